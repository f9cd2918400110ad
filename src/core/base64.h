#pragma once
// Standard Base64 (RFC 4648). Decoding is lenient the way pasted data needs: characters
// outside the alphabet (line breaks, blanks) are skipped.
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi {

std::string base64_encode(std::string_view bytes);

// No value when the text is not Base64 (a partial final group, or data after padding).
std::optional<std::string> base64_decode(std::string_view text);

// The stricter reading image records get: groups of four must come out whole (a short end
// group padded with "="), and padding that completes a group ends the data, whatever follows.
std::optional<std::string> base64_decode_whole_groups(std::string_view text);

}  // namespace kasanemi
