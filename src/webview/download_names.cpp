/*
 * Turns a proposed name into one that can be created, and finds a path for it that is not in use.
 * The work is done on code points, with UTF-8 only at the edges, so replacing and cutting never
 * split a character. free_download_path takes its name as it is, so cleaning has to come first.
 */
#include "webview/download_names.h"

#include <array>
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"

namespace kasanemi::webview {
namespace {

bool refused_character(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // control characters
  // Direction marks and overrides can make "txt.exe" read as "exe.txt".
  if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  if (c == 0xFFFD) return true;  // was not UTF-8
  // The loop also visits the literal's closing zero, which changes nothing, as zero was already
  // refused above.
  for (char32_t bad : U"/\\<>:\"|?*")
    if (c == bad) return true;
  return false;
}

bool trimmed_character(char32_t c) { return c == U' ' || c == U'.' || c == U'\u3000'; }

bool reserved_on_windows(const std::u32string& name) {
  std::string stem;
  for (char32_t c : name) {
    // Only the part before the first dot counts: "NUL.tar.gz" gives "nul" and is reserved.
    if (c == U'.') break;
    if (c > 0x7F) return false;
    stem += static_cast<char>(c);
  }
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  stem = to_lower_ascii(stem);
  static const std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (auto r : plain)
    if (stem == r) return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

// Where the extension begins (at its dot), or the end when there is none.
std::size_t extension_start(const std::u32string& name) {
  const std::size_t dot = name.rfind(U'.');
  // A leading dot starts no extension, so ".profile" is all stem and is numbered ".profile (1)".
  // With several dots the last one counts: "a.tar.gz" becomes "a.tar (1).gz".
  return dot == std::u32string::npos || dot == 0 ? name.size() : dot;
}

std::size_t utf8_bytes(const std::u32string& text) { return to_utf8(text).size(); }

}  // namespace

std::string clean_download_name(std::string_view suggested, std::size_t max_bytes) {
  std::u32string name = to_utf32(suggested);
  for (char32_t& c : name)
    if (refused_character(c)) c = U'_';
  std::size_t first = 0;
  while (first < name.size() && trimmed_character(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && trimmed_character(name[last - 1])) --last;
  name = name.substr(first, last - first);
  if (name.empty()) name = U"download";
  // Has to follow the trimming, since " con" matches a reserved name only once its blank is gone.
  if (reserved_on_windows(name)) name.insert(name.begin(), U'_');

  if (utf8_bytes(name) > max_bytes) {
    std::u32string stem = name.substr(0, extension_start(name));
    std::u32string extension = name.substr(stem.size());
    // An extension too long to be one is cut like the rest.
    if (utf8_bytes(extension) > max_bytes / 4) {
      stem = name;
      extension.clear();
    }
    // With 200 bytes and ".pdf", 196 are left for the stem: 65 characters of three bytes each fit,
    // using 195. The cut may leave a blank or dot at the stem's end, hence the second trimming
    // below.
    const std::size_t room = max_bytes - utf8_bytes(extension);
    std::size_t used = 0, keep = 0;
    for (; keep < stem.size(); ++keep) {
      const std::size_t size = to_utf8(stem.substr(keep, 1)).size();
      if (used + size > room) break;
      used += size;
    }
    stem.resize(keep);
    while (!stem.empty() && trimmed_character(stem.back())) stem.pop_back();
    name = stem + extension;
  }
  return to_utf8(name);
}

std::string numbered_name(const std::string& name, int n) {
  const std::u32string wide = to_utf32(name);
  const std::size_t dot = extension_start(wide);
  return to_utf8(wide.substr(0, dot)) + " (" + std::to_string(n) + ")" + to_utf8(wide.substr(dot));
}

std::string free_download_path(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& taken) {
  const std::filesystem::path base = path_from_utf8(folder);
  std::string path = utf8_from_path(base / path_from_utf8(name));
  // Each number goes into the original name, giving "a (1).txt" and then "a (2).txt" rather than
  // stacked numbers. The loop ends only when `taken` says no.
  for (int n = 1; taken(path); ++n) path = utf8_from_path(base / path_from_utf8(numbered_name(name, n)));
  return path;
}

}  // namespace kasanemi::webview
