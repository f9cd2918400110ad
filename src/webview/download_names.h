#pragma once
// How a download is named on disk. The page and the web decide the proposed name; these
// make it a name that every system can create, and never the name of a file that is there.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kasanemi::webview {

// Longest name in bytes; leaves room for " (999)" within the 255 bytes file systems allow.
constexpr std::size_t kDownloadNameMaxBytes = 200;

// One file name: control and direction characters, path separators and the characters
// Windows refuses become "_"; blanks and dots at either end go; a name Windows reserves
// (CON, NUL, COM1, …) gets a leading "_"; a long name is cut in its stem, at a character
// boundary, so that the extension stays. Nothing left: "download".
std::string clean_download_name(std::string_view suggested, std::size_t max_bytes = kDownloadNameMaxBytes);

// The name with " (n)" before its extension, as browsers number a second copy.
std::string numbered_name(const std::string& name, int n);

// `folder`/`name` when that path is free, else the first free numbered one. `taken` tells
// whether a path is in use (on disk or already handed to another download).
std::string free_download_path(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& taken);

}  // namespace kasanemi::webview
