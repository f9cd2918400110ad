/*
 * Finds the LinkInfo block inside the raw bytes of a shell link, reads its paths, and can rebuild
 * the block with the ANSI paths in another code page. link_info_place locates the block for both
 * public functions. The rebuild first runs the reader, then brings each path to UTF-16, encodes it
 * anew and lays out a fresh block with recomputed offsets. A path that cannot be read or converted
 * ends in no value instead of a partial result.
 */
#include "platform/windows/link_info.h"

#include <windows.h>

#include <cstdint>

namespace kasanemi::platform {
namespace {

constexpr std::size_t kHeaderSize = 0x4C;
constexpr std::uint32_t kHasIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kVolumeAndLocalPath = 0x1;
constexpr std::uint32_t kNetworkAndSuffix = 0x2;
// Header length once the two Unicode offset fields are present: 0x1C + 2 * 4 = 0x24.
constexpr std::uint32_t kUnicodeHeaderSize = 0x24;

// Little-endian read of up to four bytes: 4C 00 00 00 gives 0x4C. Nothing is range-checked here,
// so the caller has to know that at + size lies within bytes. The step through unsigned char keeps
// a byte of 0x80 or more from being sign-extended over the higher bits.
std::uint32_t number(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

void append_number(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A NUL-terminated string inside `area`, without its NUL; no value when it runs off the end.
std::optional<std::string> ansi_at(std::string_view area, std::size_t at) {
  if (at >= area.size()) return std::nullopt;
  const std::size_t end = area.find('\0', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(area.substr(at, end - at));
}

// Reads UTF-16LE units up to a zero unit, which is left out; no value when the area ends before
// one.
std::optional<std::wstring> unicode_at(std::string_view area, std::size_t at) {
  std::wstring text;
  for (; at + 1 < area.size(); at += 2) {
    const auto unit = static_cast<wchar_t>(number(area, at, 2));
    if (unit == 0) return text;
    text += unit;
  }
  return std::nullopt;
}

std::optional<std::wstring> decoded(const std::string& bytes, unsigned code_page) {
  // MultiByteToWideChar rejects a length of 0, so empty text is answered here rather than taken
  // for a failure.
  if (bytes.empty()) return std::wstring();
  const int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return text;
}

// Nothing guessed: a character the code page lacks makes the whole text unwritable.
std::optional<std::string> encoded(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return std::string();
  const bool utf8 = code_page == CP_UTF8;
  BOOL lossy = FALSE;
  const int length = static_cast<int>(text.size());
  // WC_NO_BEST_FIT_CHARS stops a missing character from being swapped for a lookalike without
  // lossy being set. For CP_UTF8 the API demands a null lossy pointer, so neither is used there.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
  if (size <= 0 || lossy) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), length, bytes.data(), size, nullptr, utf8 ? nullptr : &lossy);
  if (lossy) return std::nullopt;
  return bytes;
}

void append_unicode(std::string& out, const std::wstring& text) {
  for (const wchar_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  }
  out += std::string(2, '\0');
}

// Where the LinkInfo starts and how long it is; no value when the bytes do not say.
std::optional<std::pair<std::size_t, std::size_t>> link_info_place(std::string_view link) {
  if (link.size() < kHeaderSize || number(link, 0, 4) != kHeaderSize) return std::nullopt;
  const std::uint32_t flags = number(link, 0x14, 4);
  if (!(flags & kHasLinkInfo)) return std::nullopt;
  std::size_t at = kHeaderSize;
  if (flags & kHasIdList) {
    if (link.size() < at + 2) return std::nullopt;
    // The IdList is a two-byte length followed by that many bytes: a length of 0x20 puts the
    // LinkInfo at 0x4C + 2 + 0x20 = 0x6E.
    at += 2 + number(link, at, 2);
  }
  if (link.size() < at + 0x1C) return std::nullopt;
  const std::size_t size = number(link, at, 4);
  // 0x1C bytes are the seven four-byte fields of the smallest header, so the fields up to offset
  // 0x18 can be read without another check.
  if (size < 0x1C || link.size() < at + size) return std::nullopt;
  return std::make_pair(at, size);
}

}  // namespace

std::optional<LinkInfoPaths> read_link_info(std::string_view link) {
  const auto place = link_info_place(link);
  if (!place) return std::nullopt;
  const std::string_view info = link.substr(place->first, place->second);
  const std::uint32_t header = number(info, 4, 4);
  const std::uint32_t flags = number(info, 8, 4);
  LinkInfoPaths paths;
  if (flags & kVolumeAndLocalPath) {
    const auto local = ansi_at(info, number(info, 0x10, 4));
    if (!local) return std::nullopt;
    paths.local_base_path_ansi = *local;
  }
  const auto suffix = ansi_at(info, number(info, 0x18, 4));
  if (!suffix) return std::nullopt;
  paths.common_path_suffix_ansi = *suffix;
  // Both conditions are needed: header is only what the block claims, while info.size() guarantees
  // that the fields at 0x1C and 0x20 exist. An offset of 0 there means no Unicode form and leaves
  // the string empty.
  if (header >= kUnicodeHeaderSize && info.size() >= kUnicodeHeaderSize) {
    if (const std::uint32_t at = number(info, 0x1C, 4); at && (flags & kVolumeAndLocalPath)) {
      const auto local = unicode_at(info, at);
      if (!local) return std::nullopt;
      paths.local_base_path_unicode = *local;
    }
    if (const std::uint32_t at = number(info, 0x20, 4); at) {
      const auto tail = unicode_at(info, at);
      if (!tail) return std::nullopt;
      paths.common_path_suffix_unicode = *tail;
    }
  }
  return paths;
}

std::optional<std::string> with_system_link_info(std::string_view link, unsigned written_code_page,
                                                 unsigned system_code_page) {
  const auto place = link_info_place(link);
  const auto paths = read_link_info(link);
  if (!place || !paths) return std::nullopt;
  const std::string_view info = link.substr(place->first, place->second);
  const std::uint32_t flags = number(info, 8, 4);

  // The text of each path: its UTF-16 form where the link has one, else its ANSI form read back.
  const auto local = !paths->local_base_path_unicode.empty() ? std::optional(paths->local_base_path_unicode)
                                                             : decoded(paths->local_base_path_ansi, written_code_page);
  const auto suffix = !paths->common_path_suffix_unicode.empty()
                          ? std::optional(paths->common_path_suffix_unicode)
                          : decoded(paths->common_path_suffix_ansi, written_code_page);
  if (!local || !suffix) return std::nullopt;
  const auto local_ansi = encoded(*local, system_code_page);
  const auto suffix_ansi = encoded(*suffix, system_code_page);
  if (!local_ansi || !suffix_ansi) return std::nullopt;

  // The blocks that carry no path text of their own go over unchanged, each with its size.
  std::string volume;
  if (flags & kVolumeAndLocalPath) {
    const std::uint32_t at = number(info, 0x0C, 4);
    if (at + 4 > info.size() || at + number(info, at, 4) > info.size()) return std::nullopt;
    volume = std::string(info.substr(at, number(info, at, 4)));
  }
  std::string network;
  if (flags & kNetworkAndSuffix) {
    const std::uint32_t at = number(info, 0x14, 4);
    if (at + 4 > info.size() || at + number(info, at, 4) > info.size()) return std::nullopt;
    network = std::string(info.substr(at, number(info, at, 4)));
  }

  std::string body;
  // Offsets count from the start of the LinkInfo, header included, and each is taken just before
  // its part is appended. With no flags and an empty suffix, suffix_at is 36, the NUL and one pad
  // byte bring the body to 2, suffix_unicode_at is 38 and the whole block takes 40 bytes.
  const auto offset = [&body] { return static_cast<std::uint32_t>(kUnicodeHeaderSize + body.size()); };
  std::uint32_t volume_at = 0, local_at = 0, network_at = 0, suffix_at = 0, local_unicode_at = 0, suffix_unicode_at = 0;
  if (flags & kVolumeAndLocalPath) {
    volume_at = offset();
    body += volume;
    local_at = offset();
    body += *local_ansi + '\0';
  }
  if (flags & kNetworkAndSuffix) {
    network_at = offset();
    body += network;
  }
  suffix_at = offset();
  body += *suffix_ansi + '\0';
  // Padding to an even length puts the UTF-16 text at an even offset, as the header length 0x24 is
  // even too.
  if (body.size() % 2) body += '\0';
  if (flags & kVolumeAndLocalPath) {
    local_unicode_at = offset();
    append_unicode(body, *local);
  }
  suffix_unicode_at = offset();
  append_unicode(body, *suffix);

  std::string rebuilt;
  append_number(rebuilt, static_cast<std::uint32_t>(kUnicodeHeaderSize + body.size()));
  append_number(rebuilt, kUnicodeHeaderSize);
  append_number(rebuilt, flags);
  // The order is that of the header fields from 0x0C to 0x20; an offset still 0 says the block has
  // no such part.
  for (const std::uint32_t at : {volume_at, local_at, network_at, suffix_at, local_unicode_at, suffix_unicode_at})
    append_number(rebuilt, at);
  rebuilt += body;
  // The old block's size, not the new one's, marks where the tail begins, since rebuilt may be
  // longer or shorter.
  return std::string(link.substr(0, place->first)) + rebuilt + std::string(link.substr(place->first + place->second));
}

}  // namespace kasanemi::platform
