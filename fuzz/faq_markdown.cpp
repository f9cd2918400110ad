// The FAQ Markdown reader on any bytes, and the writer on what it read.
#include <cstdint>
#include <string>

#include "faq/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = kasanemi::faq::decode_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto entries = kasanemi::faq::parse_md(text);
  for (const auto& entry : entries)
    if (entry.question.empty()) __builtin_trap();  // an empty head never becomes an entry
  kasanemi::faq::parse_md(kasanemi::faq::to_md(entries));
  return 0;
}
