// The single-file package's payload reader and packing mark on any bytes. The digest is a
// stand-in that the fuzzer can match, so the entries behind it get read too.
#include <cstdint>
#include <string>

#include "core/bundle_archive.h"

namespace {
std::string stand_in_digest(std::string_view bytes) {
  std::string digest(32, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) digest[i % 32] = static_cast<char>(digest[i % 32] ^ bytes[i]);
  return digest;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  kasanemi::packed_length(whole);
  kasanemi::mark_as_packed(std::string(whole));
  const auto trailer = kasanemi::read_bundle_trailer(whole);
  if (!trailer) return 0;
  const std::size_t before = size - kasanemi::kBundleTrailerSize;
  if (trailer->payload_size > before) return 0;
  const auto payload = whole.substr(before - trailer->payload_size, trailer->payload_size);
  const auto contents = kasanemi::read_bundle_payload(payload, *trailer, stand_in_digest);
  if (!contents.error.empty() && !contents.files.empty()) __builtin_trap();  // refused means nothing used
  for (const auto& file : contents.files)
    if (!kasanemi::is_safe_bundle_name(file.name)) __builtin_trap();
  // What was read writes back to the same payload.
  if (contents.error.empty() && kasanemi::write_bundle(contents.files, stand_in_digest).substr(0, payload.size()) != payload)
    __builtin_trap();
  return 0;
}
