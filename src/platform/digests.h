#pragma once
// Message digests from the system's own library: the package checks its payload with
// SHA-256, and SMTP's CRAM-MD5 login signs the server's challenge with HMAC-MD5.
#include <string>
#include <string_view>

namespace kasanemi::platform {

// Raw 32-byte SHA-256; empty when the system cannot compute it.
std::string sha256(std::string_view bytes);

// Raw 16-byte HMAC-MD5 of `message` under `key`; empty when the system cannot compute it.
std::string hmac_md5(std::string_view key, std::string_view message);

}  // namespace kasanemi::platform
