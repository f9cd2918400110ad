#include "webview/page_rules.h"

#include <optional>
#include <vector>

#include "core/text.h"

namespace kasanemi::webview {
namespace {

bool has_scheme(std::string_view url, std::string_view lower_scheme) { return starts_with_ascii_nocase(url, lower_scheme); }

// A file:// URL as the engine writes it once it has canonicalised it, so that two spellings of
// one file compare equal: the host in lower case ("localhost" is no host), the drive letter
// in capitals with ':', backslashes as slashes, "." and ".." segments resolved, and every
// escape that cannot change where the path leads decoded (the others in capital hex).
struct FileAddress {
  std::string host;
  std::string path;
  bool operator==(const FileAddress&) const = default;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decoded, these would split or end the path differently, or are no file name's characters.
bool keeps_escaped(unsigned char byte) { return byte == '/' || byte == '\\' || byte == '?' || byte == '#' || byte < 0x20 || byte == 0x7F; }

std::string folded_path(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      const auto byte = static_cast<unsigned char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
      if (keeps_escaped(byte)) {
        constexpr const char* kHex = "0123456789ABCDEF";
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      } else {
        out += static_cast<char>(byte);
      }
    } else {
      out += c == '\\' ? '/' : c;
    }
  }
  return out;
}

// "/a/./b/../c" is "/a/c"; a drive's root is never left.
std::string without_dot_segments(const std::string& path) {
  std::vector<std::string> kept;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == ".") {
      if (last) kept.emplace_back();
    } else if (segment == "..") {
      const bool at_drive = kept.size() == 1 && kept[0].size() == 2 && kept[0][1] == ':';
      if (!kept.empty() && !at_drive) kept.pop_back();
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : kept) out += "/" + segment;
  return out.empty() ? "/" : out;
}

bool is_drive(std::string_view segment) {
  return segment.size() == 2 && ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z')) &&
         (segment[1] == ':' || segment[1] == '|');
}

std::optional<FileAddress> file_address_of(std::string_view url) {
  if (!has_scheme(url, "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  size_t slashes = 0;
  while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
  rest.remove_prefix(slashes);
  FileAddress address;
  const std::string_view first = rest.substr(0, rest.find_first_of("/\\"));
  // "file://server/share" (and "file:////server/share") is a share; "file:///x" a local path.
  if ((slashes == 2 || slashes >= 4) && !is_drive(first)) {
    address.host = to_lower_ascii(std::string(first));
    if (address.host == "localhost") address.host.clear();
    rest.remove_prefix(first.size());
  }
  std::string path = folded_path(rest);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  if (path.size() >= 3 && is_drive(std::string_view(path).substr(1, 2)) && (path.size() == 3 || path[3] == '/')) {
    if (path[1] >= 'a' && path[1] <= 'z') path[1] = static_cast<char>(path[1] - 'a' + 'A');
    path[2] = ':';
  }
  address.path = without_dot_segments(path);
  if (address.path == "/") return std::nullopt;  // no file
  return address;
}

}  // namespace

bool is_page_url(std::string_view url, std::string_view page_url) {
  const auto address = file_address_of(url);
  return address && address == file_address_of(page_url);
}

bool opens_outside(std::string_view url) {
  return has_scheme(url, "http:") || has_scheme(url, "https:") || has_scheme(url, "mailto:");
}

bool is_made_by_page(std::string_view url) {
  return has_scheme(url, "about:") || has_scheme(url, "blob:") || has_scheme(url, "data:");
}

Navigation decide_navigation(std::string_view url, std::string_view page_url, Target target, bool followed) {
  if (is_page_url(url, page_url)) return Navigation::allow;
  if (target == Target::frame && is_made_by_page(url)) return Navigation::allow;
  if (target == Target::unknown && (has_scheme(url, "blob:") || has_scheme(url, "data:"))) return Navigation::allow;
  if (followed && opens_outside(url)) return Navigation::open_outside;
  return Navigation::refuse;
}

}  // namespace kasanemi::webview
