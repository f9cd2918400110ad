#pragma once
// Paths written in tests with '/' separators and a leading '/' for "absolute", turned into the
// running system's own form so that one expectation holds on every system.

#include <filesystem>
#include <string>
#include "core/paths.h"

namespace kasanemi::testing {

// Every '/' replaced by the system's preferred separator.
inline std::string native_path(std::string path) {
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  for (char& c : path) {
    if (c == '/') c = separator;
  }
  return path;
}

// "/tmp/a" as an absolute path here: where paths carry a drive, the temporary folder's drive
// goes in front.
inline std::string absolute_path(const std::string& rooted) {
  return native_path(kasanemi::utf8_from_path(std::filesystem::temp_directory_path().root_name()) + rooted);
}

}  // namespace kasanemi::testing

namespace kasanemi::testing {

// True where absolute paths begin with a drive ("C:"), as on Windows.
inline bool paths_have_drives() { return !std::filesystem::temp_directory_path().root_name().empty(); }

}  // namespace kasanemi::testing
