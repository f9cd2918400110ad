/*
 * Checks that a bundle can be found from the end of a file and unpacked, and that damaged or
 * dishonest ones are refused. Reading takes two steps: the trailer at the very end gives the
 * payload's size and hash, then the payload before it is checked against them and split into
 * files. The tests also cover the length mark a packed program carries and the names a bundle may
 * hold.
 */
#include <gtest/gtest.h>

#include "core/bundle_archive.h"
#include "platform/package.h"

namespace kasanemi {
namespace {

const Sha256 kSha = platform::sha256;

// Works only on a bare bundle: with an executable in front, its bytes would be returned as well.
std::string payload_of(const std::string& bundle) { return bundle.substr(0, bundle.size() - kBundleTrailerSize); }

TEST(CoreBundleArchive, RoundTripsFilesBehindAnyExecutable) {
  // The zero byte and the empty file show that contents are carried by length, not by a
  // terminator.
  const std::vector<BundleFile> files = {{"kasa_nemi_v22.html", "<p>ページ</p>"},
                                         {"初期FAQ.md", std::string("a\0b", 3)},
                                         {"sub/empty.txt", ""}};
  const std::string executable = std::string(5000, '\x7f') + "ELF";
  const std::string whole = executable + write_bundle(files, kSha);
  const auto trailer = read_bundle_trailer(std::string_view(whole).substr(whole.size() - kBundleTrailerSize));
  ASSERT_TRUE(trailer);
  // Counts back from the end, so the executable's length is never needed. With 5003 bytes in
  // front, the payload starts at offset 5003.
  const std::string_view payload =
      std::string_view(whole).substr(whole.size() - kBundleTrailerSize - trailer->payload_size, trailer->payload_size);
  const auto contents = read_bundle_payload(payload, *trailer, kSha);
  ASSERT_EQ(contents.error, "");
  // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(contents.files.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(contents.files[i].name, files[i].name);
    EXPECT_EQ(contents.files[i].bytes, files[i].bytes);
  }
  EXPECT_FALSE(read_bundle_trailer(executable));  // a plain executable carries nothing
}

TEST(CoreBundleArchive, RefusesDamagedOrAlteredPayloads) {
  const std::string bundle = write_bundle({{"page.html", "0123456789"}}, kSha);
  const auto trailer = *read_bundle_trailer(bundle);
  std::string payload = payload_of(bundle);

  EXPECT_NE(read_bundle_payload(std::string_view(payload).substr(1), trailer, kSha).error, "");
  std::string altered = payload;
  // One flipped bit keeps the size right, so only the hash can give it away.
  altered.back() ^= 1;
  const auto contents = read_bundle_payload(altered, trailer, kSha);
  EXPECT_NE(contents.error, "");
  EXPECT_TRUE(contents.files.empty());

  // Well signed but lying about its own sizes: still refused, nothing half-read.
  std::string lying = payload;
  lying[0] = 100;
  // Size and hash are computed anew from the changed bytes, so the refusal has to come from
  // parsing the entries.
  const BundleTrailer resigned{lying.size(), kSha(lying)};
  EXPECT_NE(read_bundle_payload(lying, resigned, kSha).error, "");

  // Well signed but ending inside an entry: after its name length, or before its bytes.
  const std::string whole_entry = payload;
  // The first tail announces a name of 127 bytes and ends; the second names a file "x" of 5 bytes
  // and ends. A complete entry precedes both, so the empty file list shows that entries already
  // read are dropped too.
  for (const std::string& cut : {whole_entry + std::string("\x7f\0\0\0", 4),
                                 whole_entry + std::string("\x01\0\0\0", 4) + "x" + std::string("\x05\0\0\0\0\0\0\0", 8)}) {
    const auto cut_contents = read_bundle_payload(cut, BundleTrailer{cut.size(), kSha(cut)}, kSha);
    EXPECT_NE(cut_contents.error, "") << cut.size();
    EXPECT_TRUE(cut_contents.files.empty());
  }
}

TEST(CoreBundleArchive, PackingMarksTheProgramWithItsOwnLength) {
  const std::string unset = std::string("KASANEMI-PACKED1") + std::string(8, '\0');
  // The mark's 16 characters start at 300 and its eight length bytes at 316, in a program of 300 +
  // 24 + 700 = 1024 bytes.
  const std::string program = std::string(300, 'p') + unset + std::string(700, 'q');
  const auto marked = mark_as_packed(program);
  ASSERT_TRUE(marked);
  ASSERT_EQ(marked->size(), program.size());
  EXPECT_EQ(packed_length(std::string_view(*marked).substr(300, kPackedMarkSize)), program.size());
  EXPECT_EQ(packed_length(unset), 0u);
  // Only bytes 316 to 323 may differ; the rest of the program stays as it was.
  EXPECT_EQ(marked->substr(0, 316), program.substr(0, 316));
  EXPECT_EQ(marked->substr(324), program.substr(324));

  // Nowhere or twice to write: the packer refuses rather than guess.
  EXPECT_FALSE(mark_as_packed(std::string(100, 'p')));
  EXPECT_FALSE(mark_as_packed(unset + "x" + unset));
  EXPECT_FALSE(mark_as_packed(*marked));  // already packed
}

TEST(CoreBundleArchive, NamesMustStayInsideTheFolder) {
  // Refusal goes by whole path components: ".." is refused even after "sub/", while "..hidden" is
  // an ordinary name.
  const std::pair<const char*, bool> cases[] = {
      {"page.html", true},  {"sub/page.html", true}, {"../evil", false},   {"sub/../../evil", false},
      {"/etc/passwd", false}, {"a//b", false},        {"./a", false},      {"a\\b", false},
      {"", false},          {"..hidden", true}};
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_bundle_name(name), safe) << name;

  // Size and hash are right here, so the name alone must make the reader refuse.
  const std::string bundle = write_bundle({{"../escape.html", "x"}}, kSha);
  EXPECT_NE(read_bundle_payload(payload_of(bundle), *read_bundle_trailer(bundle), kSha).error, "");
}

}  // namespace
}  // namespace kasanemi
