// Kept apart from the reader so that the marker's text is linked into the packer only: the
// program being packed must hold it exactly once, in its own mark.
#include "core/bundle_archive.h"

namespace kasanemi {

std::optional<std::string> mark_as_packed(std::string program) {
  const std::string unset = std::string("KASANEMI-PACKED1") + std::string(8, '\0');
  const size_t at = program.find(unset);
  if (at == std::string::npos || program.find(unset, at + 1) != std::string::npos) return std::nullopt;
  std::uint64_t length = program.size();
  for (size_t i = 0; i < 8; ++i, length >>= 8) program[at + 16 + i] = static_cast<char>(length & 0xFF);
  return program;
}

}  // namespace kasanemi
