#pragma once
// Where a link in an answer may lead. An answer is one colleague's text read by everyone who
// shares the FAQ, so the decision is made here, whatever the page does: web and mail links
// leave for their programs, a file or folder is opened only once the reader has seen where it
// leads, and a program or script is never started from an answer: its folder is shown.
#include <string>
#include <string_view>

namespace kasanemi::faq {

enum class LinkKind {
  empty,    // nothing to follow
  web,      // http, https, mailto: the URL itself
  file,     // an existing local file
  folder,   // an existing local folder
  program,  // a local program, script or shortcut: `target` is the file, shown in its folder
  network,  // a path on another computer: not touched before the reader says so
  unknown,  // neither a web link nor an existing path
};

struct LinkTarget {
  LinkKind kind = LinkKind::unknown;
  std::string target;  // the URL or the full path
};

// True for file names that run something when opened (".exe", ".bat", ".ps1", ".lnk", …),
// compared the way Windows does: in any letter case, trailing dots and blanks ignored.
bool is_program_name(std::string_view path);
// True for \\host\share and //host/share paths.
bool is_network_path(std::string_view path);

// A link as written in an answer; relative paths count from `base`. Looks at the file system
// only for local paths.
LinkTarget link_target(std::string_view link, const std::string& base);
// The kind of an existing local path, or of a network path once the reader agreed to reach it.
LinkKind local_kind(const std::string& path);

}  // namespace kasanemi::faq
