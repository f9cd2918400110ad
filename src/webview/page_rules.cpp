#include "webview/page_rules.h"

#include "core/paths.h"
#include "core/text.h"

namespace kasanemi::webview {
namespace {

bool has_scheme(std::string_view url, std::string_view lower_scheme) { return starts_with_ascii_nocase(url, lower_scheme); }

// The file path a file:// URL names, decoded; empty for anything else.
std::string file_path_of(std::string_view url) {
  if (!has_scheme(url, "file://")) return {};
  std::string_view rest = url.substr(7);
  rest = rest.substr(0, rest.find_first_of("?#"));
  // "file://localhost/x" and "file:///x" name the same file.
  if (starts_with_ascii_nocase(rest, "localhost/")) rest.remove_prefix(9);
  if (rest.empty()) return {};
  // "file://host/share/x" is a file on a network share.
  std::string path = percent_decode(rest.starts_with('/') ? std::string(rest) : "//" + std::string(rest));
  // Browsers write a Windows drive letter in capitals; both spellings name the same file.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':' && path[1] >= 'a' && path[1] <= 'z') path[1] = static_cast<char>(path[1] - 'a' + 'A');
  return path;
}

}  // namespace

bool is_page_url(std::string_view url, std::string_view page_url) {
  const std::string path = file_path_of(url);
  return !path.empty() && path == file_path_of(page_url);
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
