#pragma once
// Files written where the page says: the place is checked against the program's own files
// first, and the bytes land through a temporary file and a rename, so a failed write never
// leaves half a file and a link never redirects the write past the check.
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi {

struct WriteTargetRules {
  std::vector<std::string> extensions;    // accepted, lower case with the dot (".md")
  std::vector<std::string> kept_files;    // never written (a database and its journals, pages)
  std::vector<std::string> kept_folders;  // new files may go inside; existing ones stay
};

struct WriteTarget {
  bool ok = false;
  std::string path;     // where the bytes will land: absolute, links resolved
  std::string message;  // why not, a Japanese sentence first
};

// Never throws; a path that cannot be examined is refused.
WriteTarget check_write_target(std::string_view path, const WriteTargetRules& rules);

// Writes beside `path` under a temporary name and renames it over `path`. On failure the
// temporary file is removed, `path` keeps what it held and `error` says why.
bool write_file_replacing(const std::string& path, std::string_view bytes, std::string& error);

// Writes a file that must not exist yet: the bytes go to a temporary file beside it, which is
// then linked in under the name only if the name is still free. False with `exists` set when
// something (a file, a link) already has the name; nothing is ever replaced.
bool write_new_file(const std::string& path, std::string_view bytes, std::string& error, bool& exists);

// Whether the path, every link in it resolved, lies inside the folder (its links resolved
// too). False when either cannot be examined.
bool resolves_inside(std::string_view path, std::string_view folder);

// The first folder on the way to `path` that is a link, or empty text. Folders that hold
// one of `kept_prefixes` (the home folder, the temporary folder: the system's own layout)
// are not asked.
std::string linked_folder_on_the_way(std::string_view path, const std::vector<std::string>& kept_prefixes);

}  // namespace kasanemi
