/*
 * Packs named files into one byte string with a trailer and reads them back. A reader first gets
 * the trailer from the end of the bytes, cuts out the payload by its size, and passes both on;
 * size and digest are compared before any entry is parsed. Each refusal sets error and leaves the
 * file list empty.
 */
#include "core/bundle_archive.h"

namespace kasanemi {
namespace {

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads from the highest byte down, so 34 12 gives 0x1234. The caller must have checked that the
// bytes are there.
std::uint64_t get_le(std::string_view in, size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}

}  // namespace

std::uint64_t packed_length(std::string_view mark) {
  return mark.size() < kPackedMarkSize ? 0 : get_le(mark, kPackedMarkSize - 8, 8);
}

bool is_safe_bundle_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  // Runs up to and including size(), so that a trailing "/" yields an empty last part and is
  // refused, as "a//b" is.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string write_bundle(const std::vector<BundleFile>& files, const Sha256& sha256) {
  std::string payload;
  for (const auto& f : files) {
    put_le(payload, f.name.size(), 4);
    payload += f.name;
    put_le(payload, f.bytes.size(), 8);
    payload += f.bytes;
  }
  std::string out = payload;
  put_le(out, payload.size(), 8);
  // The digest covers the entries only and must be 32 bytes long, because the trailer is read at
  // fixed distances from the end.
  out += sha256(payload);
  out += kBundleMagic;
  return out;
}

std::optional<BundleTrailer> read_bundle_trailer(std::string_view last) {
  if (last.size() < kBundleTrailerSize || last.substr(last.size() - kBundleMagic.size()) != kBundleMagic)
    return std::nullopt;
  const size_t at = last.size() - kBundleTrailerSize;
  return BundleTrailer{get_le(last, at, 8), std::string(last.substr(at + 8, 32))};
}

BundleContents read_bundle_payload(std::string_view payload, const BundleTrailer& trailer, const Sha256& sha256) {
  BundleContents contents;
  if (payload.size() != trailer.payload_size) {
    contents.error = "内蔵ファイルが途中で切れています";
    return contents;
  }
  if (sha256(payload) != trailer.digest) {
    contents.error = "内蔵ファイルが壊れているか、書き換えられています";
    return contents;
  }
  // `at` moves past an entry only once the whole entry is there: a cut entry stops the
  // loop short of the end and so refuses the payload.
  size_t at = 0;
  while (at < payload.size()) {
    const size_t left = payload.size() - at;
    if (left < 4) break;
    const auto name_size = get_le(payload, at, 4);
    // name_size comes from four bytes, so adding 8 cannot overflow 64 bits. The file size below
    // can be any 64-bit value and is therefore compared alone, with the subtractions on the side
    // already checked.
    if (left - 4 < name_size + 8) break;
    const auto size = get_le(payload, at + 4 + name_size, 8);
    if (left - 4 - name_size - 8 < size) break;
    std::string name(payload.substr(at + 4, name_size));
    at += 4 + name_size + 8;
    if (!is_safe_bundle_name(name)) {
      contents.error = "内蔵ファイルの名前が不正です: " + name;
      // One bad name also drops the entries read before it.
      contents.files.clear();
      return contents;
    }
    contents.files.push_back({std::move(name), std::string(payload.substr(at, size))});
    at += size;
  }
  // Reached with bytes left over when a check above broke out of the loop. An empty payload
  // passes, giving no files and no error.
  if (at != payload.size()) {
    contents.error = "内蔵ファイルの並びが壊れています";
    contents.files.clear();
  }
  return contents;
}

}  // namespace kasanemi
