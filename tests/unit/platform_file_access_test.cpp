// Reading what the page names without blocking or reading without end, and keeping the
// user's files private.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/paths.h"
#include "platform/file_access.h"
#include "platform/platform.h"
#include "test_paths.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

// Tries the platform's file functions on real files, in a folder made before each test and removed
// with its contents afterwards. file() writes the given bytes there and returns the UTF-8 path,
// which the tests pass to read_regular_file, make_private and owned_by_current_user.
class PlatformFileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("kasanemi_file_access_" + std::to_string(platform::process_id()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps the size equal to the bytes given, and the temporary stream closes at the
    // end of this statement, so the file is complete before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return utf8_from_path(dir / name);
  }
  fs::path dir;
};

TEST_F(PlatformFileAccess, ReadsOnlyOrdinaryFilesUpToTheBound) {
  using platform::ReadOutcome;
  // The bound is inclusive, and a file past it gives no bytes at all, not its first part: 6 bytes
  // against a bound of 5 is too_large with an empty result.
  const struct {
    std::string path;
    std::uintmax_t bound;
    ReadOutcome outcome;
    std::string bytes;
  } cases[] = {
      {file("a.txt", "12345"), 5, ReadOutcome::ok, "12345"},  // exactly the bound
      {file("b.txt", "123456"), 5, ReadOutcome::too_large, ""},
      {file("empty.txt", ""), 0, ReadOutcome::ok, ""},
      {utf8_from_path(dir), 100, ReadOutcome::not_regular, ""},
      {utf8_from_path(dir / "missing.txt"), 100, ReadOutcome::unreadable, ""},
  };
  for (const auto& c : cases) {
    const platform::FileBytes read = platform::read_regular_file(c.path, c.bound);
    EXPECT_EQ(read.outcome, c.outcome) << c.path;
    EXPECT_EQ(read.bytes, c.bytes) << c.path;
  }
  EXPECT_FALSE(platform::read_regular_file(utf8_from_path(dir / "missing.txt"), 1).error.empty());
  // A device that never ends is refused at once, not read.
  if (fs::exists("/dev/zero")) {
    // The outcome is not_regular and not too_large, so the kind of file decides here and not the
    // 1048576-byte bound.
    EXPECT_EQ(platform::read_regular_file("/dev/zero", 1 << 20).outcome, ReadOutcome::not_regular);
  }
}

TEST_F(PlatformFileAccess, PrivateFilesAndFoldersAreTheUsersAlone) {
  const std::string text = file("copy.txt", "x");
  fs::create_directories(dir / "folder");
  std::string error;
  EXPECT_TRUE(platform::make_private(text, error)) << error;
  EXPECT_TRUE(platform::make_private(utf8_from_path(dir / "folder"), error)) << error;
  EXPECT_TRUE(platform::owned_by_current_user(text));
  if (testing::paths_have_drives()) return;  // Windows: the per-user folders keep them private
  EXPECT_EQ(fs::status(text).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The folder also keeps the owner's execute bit, without which its files could not be reached.
  EXPECT_EQ(fs::status(dir / "folder").permissions(), fs::perms::owner_all);
  // A link is left as it is, and so is what it points at.
  const std::string other = file("other.txt", "y");
  // Set outright because the umask may already have removed the read bit for others that is
  // checked below.
  fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::create_symlink(other, dir / "link.txt");
  EXPECT_TRUE(platform::make_private(utf8_from_path(dir / "link.txt"), error));
  // status() follows links, but the target is asked directly here: had make_private gone through
  // the link, this bit would be gone.
  EXPECT_EQ(fs::status(other).permissions() & fs::perms::others_read, fs::perms::others_read);
  EXPECT_FALSE(platform::make_private(utf8_from_path(dir / "missing"), error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace kasanemi
