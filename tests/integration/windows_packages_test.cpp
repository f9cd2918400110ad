// Both Windows packages as scripts/windows/package makes them, started as a user starts them.
// The test bed has no WebView2 runtime, so a plain start ends in the shell-failure box, which
// is answered here; the launch's log and CSV row are written all the same. The folder form
// counts its folder; the single-file form unpacks into a private temporary folder, counts the
// unpacking and leaves nothing behind; a damaged copy is refused before anything is unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "windows_packages.h"
#include "../unit/test_desktop_driver.h"
#include "../unit/test_files.h"
#include "core/codec.h"
#include "core/csv.h"
#include "core/paths.h"
#include "platform/console_output.h"
#include "platform/platform.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

using testing::ChildProcess;
using testing::DesktopDriver;
using testing::Packages;
using testing::packages;
using testing::ScratchFolder;

const std::string kName = "カサネミ";

// Output as it arrives through a pipe: in the code page of redirected text.
std::string as_text(const std::string& bytes) {
  if (platform::redirect_code_page() == 932) return decode(bytes, Encoding::cp932).value_or("(not CP932) " + bytes);
  return bytes;
}

struct Ended {
  int status = -1;
  bool box_answered = false;
  std::string output;  // what went to standard output, as text
};

class WindowsPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    const Packages& p = packages();
    if (p.skip) GTEST_SKIP() << p.problem;
    ASSERT_TRUE(p.problem.empty()) << p.problem;
    // The single-file form unpacks into the user's temporary folder: one of the test's own.
    fs::create_directories(temp_);
    for (const char* name : {"TMP", "TEMP"}) environment_->set(name, utf8_from_path(temp_));
  }

  void TearDown() override {
    environment_.reset();
    testing::remove_once_let_go(scratch_.path());
  }

  // A fresh copy of one form; the path of its executable.
  fs::path copy_of(const std::string& kind) {
    const fs::path target = scratch_.path() / path_from_utf8(kind + std::to_string(copies_++));
    fs::copy(packages().dist() / path_from_utf8(kind), target, fs::copy_options::recursive);
    return kind == "folder" ? target / path_from_utf8(kName) / path_from_utf8(kName + ".exe")
                            : target / path_from_utf8(kName + ".exe");
  }

  // Starts the program and answers the box titled カサネミ that it shows.
  Ended run_answering_box(const fs::path& exe, const std::vector<std::string>& arguments) {
    Ended ended;
    const auto driver = DesktopDriver::find();
    if (!driver) {
      ADD_FAILURE() << "xdotool is not reachable from here to answer the box";
      return ended;
    }
    std::vector<std::string> argv{utf8_from_path(exe)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child(argv, scratch_.path() / "errors.log");
    EXPECT_TRUE(child.started());
    ended.box_answered = driver->run(
        "w=$(timeout 50 xdotool search --sync --onlyvisible --name '^カサネミ$' | head -n 1)\n"
        "[ -n \"$w\" ] || exit 3\n"
        "xdotool windowfocus --sync \"$w\"\n"
        "xdotool key --clearmodifiers Return\n");
    ended.status = child.wait(60);
    return ended;
  }

  // Started by the command interpreter from inside the executable's folder, standard output
  // sent into a file, as `カサネミ.exe --version > ver.txt` does.
  Ended run_redirected(const fs::path& exe, const std::string& arguments) {
    const fs::path out = scratch_.path() / "out.txt";
    fs::remove(out);
    const fs::path previous = fs::current_path();
    fs::current_path(exe.parent_path());
    Ended ended;
    ended.status = std::system((utf8_from_path(exe.filename()) + " " + arguments + " > \"" + utf8_from_path(out) + "\"").c_str());
    fs::current_path(previous);
    ended.output = as_text(testing::read_file(out));
    return ended;
  }

  // The last row of the launch CSV beside the executable, by column name.
  static std::map<std::string, std::string> last_launch(const fs::path& exe) {
    std::string bytes = testing::read_file(exe.parent_path() / path_from_utf8(kName + "_計測.csv"));
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    const auto rows = parse_csv(bytes);
    std::map<std::string, std::string> row;
    if (rows.size() < 2) return row;
    for (size_t i = 0; i < rows.front().size() && i < rows.back().size(); ++i) row[rows.front()[i]] = rows.back()[i];
    return row;
  }

  static std::string log_of(const fs::path& exe) {
    return testing::read_file(exe.parent_path() / path_from_utf8(kName + ".log"));
  }

  std::vector<std::string> left_in_temp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_)) names.push_back(utf8_from_path(entry.path().filename()));
    return names;
  }

  ScratchFolder scratch_{"起動"};
  fs::path temp_ = scratch_.path() / path_from_utf8("一時");
  std::unique_ptr<testing::SavedEnvironment> environment_ = std::make_unique<testing::SavedEnvironment>();
  int copies_ = 0;
};

TEST_F(WindowsPackages, FolderFormCountsItsFolder) {
  const fs::path exe = copy_of("folder");
  EXPECT_TRUE(fs::is_regular_file(exe.parent_path() / "_internal" / "kasa_nemi_v22.html"));
  const Ended ended = run_answering_box(exe, {});
  EXPECT_TRUE(ended.box_answered) << "no shell-failure box titled カサネミ appeared";
  EXPECT_EQ(ended.status, 1);
  auto row = last_launch(exe);
  EXPECT_EQ(row["包み方"], "1フォルダ版");
  EXPECT_EQ(row["展開ms"], "");
  EXPECT_GE(std::atoi(row["ファイル数"].c_str()), 4) << "the executable and the built-in files";
  EXPECT_GT(std::atof(row["フォルダ合計MB"].c_str()), 0.0);
  EXPECT_EQ(row["EXEパス"], utf8_from_path(exe));
  // The machine as Windows describes it; Wine has no WebView2 runtime to name.
  EXPECT_NE(row["OS"].find("Windows"), std::string::npos) << row["OS"];
  EXPECT_NE(row["CPU"], "");
  EXPECT_GT(std::atof(row["メモリGB"].c_str()), 0.0);
  EXPECT_EQ(row["配置ドライブ"], "ローカルディスク");
  EXPECT_TRUE(row["ランタイム版"].starts_with("GCC ")) << row["ランタイム版"];
  EXPECT_EQ(row["WebView2版"], "不明");
  const std::string log = log_of(exe);
  EXPECT_NE(log.find("プロセス生成時刻"), std::string::npos) << log;
  EXPECT_EQ(log.find("展開を含む"), std::string::npos) << log;
}

TEST_F(WindowsPackages, OneFileCountsItsUnpackingAndLeavesNothingBehind) {
  const fs::path exe = copy_of("onefile");
  const Ended ended = run_answering_box(exe, {});
  EXPECT_TRUE(ended.box_answered) << "no shell-failure box titled カサネミ appeared";
  EXPECT_EQ(ended.status, 1);
  auto row = last_launch(exe);
  EXPECT_EQ(row["包み方"], "1ファイル版");
  ASSERT_NE(row["展開ms"], "");
  EXPECT_GE(std::atof(row["展開ms"].c_str()), 0.0);
  EXPECT_EQ(row["フォルダ合計MB"], "");
  const std::string log = log_of(exe);
  EXPECT_NE(log.find("起動元プロセス生成時刻（展開を含む）"), std::string::npos) << log;
  // The bundle was unpacked into the temporary folder the process was given.
  EXPECT_NE(log.find(utf8_from_path(temp_ / "kasanemi-unpack-")), std::string::npos) << log;
  EXPECT_EQ(left_in_temp(), std::vector<std::string>{}) << "the unpacked folder was left behind";
}

TEST_F(WindowsPackages, OneFileHandsItsOutputAndStatusThrough) {
  const fs::path exe = copy_of("onefile");
  const Ended version = run_redirected(exe, "--version");
  EXPECT_EQ(version.status, 0);
  const std::string& text = version.output;
  EXPECT_TRUE(text.starts_with("カサネミ v1.21\n")) << text;
  EXPECT_NE(text.find("／1ファイル版）"), std::string::npos) << text;
  EXPECT_NE(text.find(utf8_from_path(exe)), std::string::npos) << text;

  // An unknown option ends the same way through the parent as without one.
  const Ended unpacked = run_redirected(copy_of("folder"), "-x");
  const Ended packed = run_redirected(exe, "-x");
  EXPECT_NE(unpacked.status, 0);
  EXPECT_EQ(packed.status, unpacked.status);
  EXPECT_NE(packed.output, "");
  EXPECT_EQ(packed.output, unpacked.output);
  EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
}

TEST_F(WindowsPackages, DamagedOneFileIsRefused) {
  const fs::path program = packages().dist() / "folder" / path_from_utf8(kName) / path_from_utf8(kName + ".exe");
  const auto program_size = static_cast<size_t>(fs::file_size(program));
  const char* damages[] = {"truncate", "flip", "tail cut", "payload cut off"};
  for (const std::string damage : damages) {
    SCOPED_TRACE(damage);
    const fs::path exe = copy_of("onefile");
    std::string bytes = testing::read_file(exe);
    ASSERT_GT(bytes.size(), program_size + 200);
    if (damage == "truncate") {
      bytes.erase(bytes.size() - 200, 100);
    } else if (damage == "flip") {
      bytes[bytes.size() - 100] = static_cast<char>(bytes[bytes.size() - 100] ^ 0xFF);
    } else if (damage == "tail cut") {  // the trailer is gone
      bytes.resize(bytes.size() - 30);
    } else {  // only the program is left, as a copy that stopped early leaves it
      bytes.resize(program_size);
    }
    testing::write_file(exe, bytes);
    const Ended ended = run_answering_box(exe, {"--version"});
    EXPECT_TRUE(ended.box_answered) << "no refusal box titled カサネミ appeared";
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
  }
}

TEST_F(WindowsPackages, FoldersOfDeadUnpackersAreSweptAndOthersKept) {
  int dead = 999'999'996;
  while (!platform::process_gone(dead)) dead -= 4;
  const std::string live = std::to_string(platform::process_id());
  const fs::path left = temp_ / ("kasanemi-unpack-" + std::to_string(dead) + "-abc123");
  testing::write_file(left / "sub" / "page.html", "x");
  testing::write_file(left / "read-only.md", "x");
  fs::permissions(left / "read-only.md", fs::perms::owner_write, fs::perm_options::remove);
  const std::vector<std::string> kept = {
      "kasanemi-unpack-" + live + "-abc123",                       // its unpacker runs
      "kasanemi-unpack-notapid-abc123",                            // not a name of ours
      "kasanemi-unpack-" + std::to_string(dead) + "-toolong123",  // not a name of ours
      "project_01",
  };
  for (const auto& name : kept) fs::create_directories(temp_ / name);

  const Ended ended = run_redirected(copy_of("onefile"), "--version");
  EXPECT_EQ(ended.status, 0);
  EXPECT_FALSE(fs::exists(left));
  auto remaining = left_in_temp();
  std::sort(remaining.begin(), remaining.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(remaining, expected);
}

TEST_F(WindowsPackages, AnUnpackerEndedFromOutsideTakesItsChildAlong) {
  const auto driver = DesktopDriver::find();
  if (!driver) GTEST_SKIP() << "xdotool is not reachable from here to see the child's box";
  const fs::path exe = copy_of("onefile");
  {
    ChildProcess parent({utf8_from_path(exe)}, scratch_.path() / "errors.log");
    ASSERT_TRUE(parent.started());
    ASSERT_TRUE(driver->run("timeout 50 xdotool search --sync --onlyvisible --name '^カサネミ$' >/dev/null\n"))
        << "the child's shell-failure box did not appear";
    ASSERT_EQ(left_in_temp().size(), 1u);
    parent.stop();  // ends the unpacker the hard way: no time to clean up
  }
  // The job the child ran in ended it with its parent: its box goes away unanswered.
  const bool gone = driver->run(
      "for i in $(seq 100); do\n"
      "  xdotool search --onlyvisible --name '^カサネミ$' >/dev/null || exit 0\n"
      "  sleep 0.2\n"
      "done\n"
      "exit 1\n");
  EXPECT_TRUE(gone) << "the child outlived its unpacker";
  if (!gone) {
    // Answered, so that the orphan ends and no longer holds the test's output open.
    driver->run(
        "w=$(xdotool search --onlyvisible --name '^カサネミ$' | head -n 1)\n"
        "xdotool windowfocus --sync \"$w\"\n"
        "xdotool key --clearmodifiers Return\n");
  }
  // What the dead unpacker left is swept by the next start.
  const Ended next = run_redirected(exe, "--version");
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kasanemi
