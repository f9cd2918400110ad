#pragma once
// The built-in files of a single-file package, appended to the executable:
//   [entries][payload size: u64 LE][SHA-256 of the entries: 32 bytes][magic: 16 bytes]
// Each entry is [name length: u32 LE][name: UTF-8, relative, "/" separated][size: u64 LE][bytes].
// A reader trusts nothing until size and digest agree, so a truncated or altered file is
// refused before a single file is unpacked.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi {

inline constexpr std::string_view kBundleMagic{"KASANEMI-BUNDLE1", 16};
inline constexpr size_t kBundleTrailerSize = 8 + 32 + 16;

struct BundleFile {
  std::string name;
  std::string bytes;
};

// Raw 32-byte SHA-256 of the given bytes; supplied by the platform layer.
using Sha256 = std::function<std::string(std::string_view)>;

// Entries and trailer, ready to be appended to an executable.
std::string write_bundle(const std::vector<BundleFile>& files, const Sha256& sha256);

struct BundleTrailer {
  std::uint64_t payload_size = 0;
  std::string digest;
};
// No value when the bytes do not end in a trailer (an executable without a payload).
std::optional<BundleTrailer> read_bundle_trailer(std::string_view last_bytes);

struct BundleContents {
  std::vector<BundleFile> files;
  std::string error;  // set when the payload must not be used
};
BundleContents read_bundle_payload(std::string_view payload, const BundleTrailer& trailer, const Sha256& sha256);

// The executable also carries a mark inside its own image, so that a copy whose tail (and
// with it the trailer) was cut off still knows it was packed:
//   [marker: 16 bytes][length of the program before the payload: u64 LE, 0 until packed]
// The packer writes the length into the one unset mark it finds in the program.
inline constexpr size_t kPackedMarkSize = 16 + 8;

// The program length recorded in a mark's bytes; 0 for a program that was never packed.
std::uint64_t packed_length(std::string_view mark);

// The program with its one unset mark recording its own length; no value when the
// program holds no unset mark or more than one.
std::optional<std::string> mark_as_packed(std::string program);

// A name that stays inside the folder it is unpacked into: relative, no "." or ".." parts.
bool is_safe_bundle_name(std::string_view name);

}  // namespace kasanemi
