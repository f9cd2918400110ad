#include "faq/links.h"

#include <algorithm>
#include <array>

#include "core/paths.h"
#include "core/text.h"
#include "faq/images.h"
#include "faq/local_paths.h"

namespace kasanemi::faq {
namespace {

// What Windows runs (or hands to a script host) when such a file is opened, and the desktop
// files and scripts that do the same on Linux.
constexpr std::array<std::string_view, 44> kProgramExtensions = {
    "exe", "com", "bat", "cmd", "ps1", "psm1", "psd1", "vbs", "vbe", "js", "jse", "wsf", "wsh", "wsc", "msi",
    "msp", "mst", "scr", "lnk", "pif", "hta", "cpl", "jar", "reg", "url", "inf", "application", "appref-ms",
    "gadget", "msc", "scf", "sct", "chm", "ws", "settingcontent-ms", "library-ms", "search-ms", "appx", "msix",
    "sh", "desktop", "appimage", "py", "run"};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_program_name(std::string_view path) {
  std::string name = file_name(path);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = lower_ascii(std::string_view(name).substr(dot + 1));
  return std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) != kProgramExtensions.end();
}

bool is_network_path(std::string_view path) {
  return path.size() > 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\') &&
         path[2] != '/' && path[2] != '\\';
}

LinkKind local_kind(const std::string& path) {
  if (is_directory(path)) return LinkKind::folder;
  if (!is_regular_file(path)) return LinkKind::unknown;
  return is_program_name(path) ? LinkKind::program : LinkKind::file;
}

LinkTarget link_target(std::string_view link_in, const std::string& base) {
  const std::string link = trim(link_in);
  if (link.empty()) return {LinkKind::empty, {}};
  for (const char* scheme : {"http://", "https://", "mailto:"})
    if (starts_with_ascii_nocase(link, scheme)) return {LinkKind::web, link};
  // A relative link counts from the FAQ's folder, as its pictures do; paths written the
  // Windows way ("~\Documents") name the same place with slashes.
  if (is_network_path(link)) return {LinkKind::network, normalise_path(link)};
  const std::string path = starts_with_ascii_nocase(link, "file:") ? path_from_url(link)
                                                                   : normalise_path(path_join(base, expand_path(link)));
  if (is_network_path(path)) return {LinkKind::network, path};
  return {local_kind(path), path};
}

}  // namespace kasanemi::faq
