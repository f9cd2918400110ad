// The system's digests give the published test vectors on every platform.
#include <gtest/gtest.h>

#include <string>

#include "platform/digests.h"

namespace kasanemi::platform {
namespace {

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(PlatformDigests, Sha256MatchesTheStandardVectors) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PlatformDigests, HmacMd5MatchesTheStandardVectors) {
  struct Case {
    std::string key, message, expected;
  };
  const Case cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      // Longer than the block: the key is hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      // An empty key is padded like any short key.
      {"", "", "74e6f7298a9c2d168935f58c001bad88"},
      // The challenge of the SMTP login example.
      {"tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>", "b913a602c7eda7a495b4e6e7334d3890"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(hmac_md5(c.key, c.message)), c.expected) << c.message;
}

}  // namespace
}  // namespace kasanemi::platform
