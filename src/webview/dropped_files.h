#pragma once
// Files dropped on the window from another program, for an engine that hands the page only
// their addresses (WebKitGTK gives text/uri-list and no File objects). The shell reads them and
// dispatches kDroppedFilesEvent with this detail; the page's drop code takes it like a drop of
// File objects.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kasanemi::webview {

inline constexpr const char* kDroppedFilesEvent = "kasanemi:files-dropped";
// The page compares two files; more are named in the detail but not read.
inline constexpr std::size_t kDroppedFilesRead = 2;
// A file larger than this is refused with a message; the page's open buttons take any size.
inline constexpr std::uintmax_t kDroppedFileMaxBytes = 100ull * 1024 * 1024;

struct DroppedItem {
  std::string path;   // local path; empty when the address is not a local file
  std::string label;  // what the user knows it by: the file name, or the address itself
};

// {"x", "width", "files": [{"name", "size", "data" (Base64)} or {"name", "message"}], "more"}:
// x is where the drop landed and width the view's width, in the page's pixels; more counts the
// items after the first kDroppedFilesRead.
std::string dropped_files_detail(const std::vector<DroppedItem>& items, int x, int width);

}  // namespace kasanemi::webview
