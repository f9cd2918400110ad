#pragma once
// Paths as people write them in settings and answers: "~", %NAME%, $NAME, ${NAME}, either
// slash. Pure text work; nothing here touches the file system.
#include <string>
#include <string_view>

namespace kasanemi::faq {

// A leading "~" (alone or before a slash) replaced by the home folder.
std::string expand_home(std::string_view path, std::string_view home);
// %NAME%, $NAME and ${NAME} replaced by the variable's value; unset names stay as written.
std::string expand_vars(std::string_view path);
// Backslashes become slashes, repeated slashes collapse (a leading pair stays, as a network
// path), "." and ".." are resolved in the text. Empty stays empty.
std::string normalise_path(std::string_view path);
// Home, then variables (the home folder is the user's own).
std::string expand_path(std::string_view path);

}  // namespace kasanemi::faq

namespace kasanemi::faq {

// A whole-file read that reports the system's reason ("No such file or directory: p").
bool read_file(const std::string& path, std::string& bytes, std::string& error);

}  // namespace kasanemi::faq
