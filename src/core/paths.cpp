/*
 * Handles paths as UTF-8 strings: they become filesystem paths for joining, splitting and file
 * tests, and path results are converted back. A second group builds file URLs from absolute paths
 * through percent_encode, while percent_decode turns escapes back into bytes. read_file loads a
 * whole file as raw bytes. Nothing here keeps state between calls.
 */
#include "core/paths.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kasanemi {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view utf8) {
  // char8_t marks the bytes as UTF-8; a plain char string would be read in the system's narrow
  // encoding, which on Windows is often a code page.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_from_path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

fs::path to_path(std::string_view text) { return path_from_utf8(text); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The slash is let through so that separators survive; "%" and ":" are not, so they become "%25"
// and "%3A".
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string path_join(std::string_view folder, std::string_view name) {
  const fs::path child = to_path(name);
  // An absolute name overrides the folder and is returned unchanged.
  if (child.is_absolute()) return std::string(name);
  return utf8_from_path(to_path(folder) / child);
}

std::string file_name(std::string_view path) { return utf8_from_path(to_path(path).filename()); }

std::string parent_folder(std::string_view path) { return utf8_from_path(to_path(path).parent_path()); }

std::string file_stem(std::string_view path) { return utf8_from_path(to_path(path).stem()); }

bool is_regular_file(const std::string& path) {
  // With an error_code argument a failed check gives false instead of throwing.
  std::error_code error;
  return fs::is_regular_file(to_path(path), error);
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(to_path(path), error);
}

std::string percent_encode(std::string_view text, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    // Works on bytes, not characters: "あ" is E3 81 82 and becomes "%E3%81%82". The cast matters
    // because a negative char would give a negative index into kHex.
    const auto c = static_cast<unsigned char>(raw);
    if (keep(c)) {
      out += raw;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string file_url(std::string_view absolute_path) {
  // Windows forms: C:\x is file:///C:/x and \\host\share\x is file://host/share/x;
  // the drive's colon stays as it is, which is how browsers write these URLs.
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  const bool drive = absolute_path.size() >= 3 &&
                     ((absolute_path[0] >= 'A' && absolute_path[0] <= 'Z') ||
                      (absolute_path[0] >= 'a' && absolute_path[0] <= 'z')) &&
                     absolute_path[1] == ':' && is_separator(absolute_path[2]);
  const bool unc = absolute_path.size() >= 3 && absolute_path[0] == '\\' && absolute_path[1] == '\\';
  if (!drive && !unc) return "file://" + percent_encode(absolute_path, is_unreserved);
  std::string slashed(absolute_path.substr(2));
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (unc) return "file://" + percent_encode(slashed, is_unreserved);
  return "file:///" + std::string(absolute_path.substr(0, 2)) + percent_encode(slashed, is_unreserved);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape such as "%4" or "%zz" is copied as it stands; "%41" gives 4
    // * 16 + 1 = 65, "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> read_file(const std::string& path) {
  // A stream takes a read error for the end of the file; stdio tells them apart, so a
  // file that fails half-way is never taken for a shorter one.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  // Must be asked before fclose ends the stream. An empty file passes and yields an empty string,
  // which differs from no value.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace kasanemi
