#pragma once
// File-system paths as UTF-8 strings.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi {

// The one seam between UTF-8 text and std::filesystem::path. A path built from a plain
// std::string is read in the system's narrow code page, which on Windows garbles Japanese
// names; these two read and write UTF-8 on every system.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_from_path(const std::filesystem::path& path);

// `name` inside `folder`; a `name` that is already absolute is returned unchanged.
std::string path_join(std::string_view folder, std::string_view name);

std::string file_name(std::string_view path);
std::string parent_folder(std::string_view path);
// The file name without its last extension ("a.tar.gz" -> "a.tar").
std::string file_stem(std::string_view path);

// Never throw; false whenever the path cannot be examined.
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// "file://" + the absolute path, every byte outside [A-Za-z0-9-._~/] percent-encoded. A Windows
// path (C:\x, \\host\share) becomes file:///C:/x or file://host/share.
std::string file_url(std::string_view absolute_path);

// Every byte for which `keep` is false written as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text, bool (*keep)(unsigned char));

// "%XX" sequences turned back into bytes; a malformed "%" is kept as it is.
std::string percent_decode(std::string_view text);

// The whole file's bytes, or no value when it cannot be opened or a read fails part-way.
std::optional<std::string> read_file(const std::string& path);

}  // namespace kasanemi
