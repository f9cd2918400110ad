// feedback.ini: any bytes, decoded and expanded as the desk reads them.
#include <cstdint>
#include <string>

#include "core/codec.h"
#include "feedback/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto text = kasanemi::decode(bytes, kasanemi::Encoding::utf8_sig);
  // Tried only when the UTF-8 reading refuses the bytes; input that neither reading accepts ends
  // here without a check.
  if (!text) text = kasanemi::decode(bytes, kasanemi::Encoding::cp932);
  if (!text) return 0;
  const auto config = kasanemi::feedback::config_from_text(*text, "/x/feedback.ini");
  // Any text that decodes, even an empty one, must leave a state text.
  if (kasanemi::feedback::setting(config, "_state").empty()) __builtin_trap();
  return 0;
}
