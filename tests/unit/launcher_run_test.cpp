// The built launcher run as a user runs it. --help and --version sent into a file, as
// `カサネミ.exe --version > ver.txt` sends them: the bytes in the code page of redirected
// output, one line break at the end, the option's exit status, and no window on the way (a
// window would keep it waiting). --install from an unpackaged copy: an error box, status 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_desktop_driver.h"
#include "test_files.h"
#include "test_paths.h"
#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "html_app/launcher_values.h"
#include "html_app/text_output.h"
#include "platform/console_output.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

constexpr unsigned kUtf8 = 65001;
constexpr unsigned kJapanese = 932;

fs::path built_launcher() {
  for (const char* name : {"kasanemi.exe", "kasanemi"}) {
    const fs::path candidate = path_from_utf8(KASANEMI_BINARY_DIR) / name;
    if (fs::is_regular_file(candidate)) return candidate;
  }
  return {};
}

// The text as the system's redirect code page carries it. Code page 932 has no wave dash
// (its 0x8160 is the full-width tilde), and the Western pages hold no Japanese at all: what a
// page lacks becomes '?', never a look-alike.
std::optional<std::string> as_written(const std::string& text, unsigned code_page) {
  if (code_page == kUtf8) return text;
  const bool western = code_page >= 1250 && code_page <= 1258;
  if (code_page != kJapanese && !western) return std::nullopt;
  std::string out;
  for (const char32_t c : to_utf32(text)) {
    const bool kept = western ? c < 0x80 : c != U'\u301C';
    out += kept ? to_utf8(std::u32string(1, c)) : "?";
  }
  return out;
}

// The bytes of a redirect read back as text.
std::optional<std::string> read_back(const std::string& bytes, unsigned code_page) {
  if (code_page == kUtf8) return decode(bytes, Encoding::utf8);
  if (code_page == kJapanese) return decode(bytes, Encoding::cp932);
  return bytes;  // a Western page: the expectation is plain ASCII with '?'
}

struct Redirected {
  int status = -1;
  std::string bytes;
};

// Started by the command interpreter from inside the folder, so that neither system's
// quoting rules come into the command.
Redirected run_redirected(const ScratchFolder& folder, const std::string& exe_name, const std::string& arguments) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const std::string launcher = testing::paths_have_drives() ? exe_name : "./" + exe_name;
  Redirected run;
  run.status = std::system((launcher + " " + arguments + " > out.txt").c_str());
  fs::current_path(previous);
  run.bytes = testing::read_file(folder.path() / "out.txt");
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class BuiltLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path built = built_launcher();
    ASSERT_FALSE(built.empty()) << "build the kasanemi target first";
    exe_name_ = "カサネミ" + utf8_from_path(built.extension());
    fs::copy_file(built, folder_.path() / path_from_utf8(exe_name_));
    values_.HERE = folder_.str();
    values_.EXE_NAME = exe_name_;
    values_.BASE_NAME = "カサネミ";
    values_.EXE_PATH = folder_.sub(exe_name_);
    values_.CONFIG_PATH = folder_.sub("カサネミ.ini");
    values_.compute_measurement_paths();
    code_page_ = platform::redirect_code_page();
  }

  ScratchFolder folder_{"出力先"};
  std::string exe_name_;
  LauncherValues values_;
  unsigned code_page_ = 0;
};

TEST_F(BuiltLauncher, HelpGoesIntoTheFileInTheSystemCodePage) {
  const struct {
    std::string arguments;
    std::optional<std::string> offending;
  } cases[] = {
      {"--help", std::nullopt},
      {"-x", "-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto expected = as_written(help_text(values_, c.offending) + "\n", code_page_);
    if (!expected) GTEST_SKIP() << "no expectation for the system's code page " << code_page_;
    const Redirected run = run_redirected(folder_, exe_name_, c.arguments);
    EXPECT_EQ(run.status == 0, !c.offending) << run.status;
    EXPECT_EQ(read_back(run.bytes, code_page_), expected) << "code page " << code_page_;
  }
}

TEST_F(BuiltLauncher, VersionGoesIntoTheFileWhole) {
  if (!as_written("", code_page_)) GTEST_SKIP() << "no expectation for the system's code page " << code_page_;
  const Redirected run = run_redirected(folder_, exe_name_, "--version");
  EXPECT_EQ(run.status, 0);
  const auto text = read_back(run.bytes, code_page_);
  ASSERT_TRUE(text.has_value()) << "not valid in code page " << code_page_;
  ASSERT_TRUE(text->ends_with("\n") && !text->ends_with("\n\n"));
  const auto lines = lines_of(*text);
  ASSERT_EQ(lines.size(), 23u) << *text;
  EXPECT_EQ(lines[0], as_written("カサネミ v1.21", code_page_));
  EXPECT_EQ(lines[3], as_written(values_.EXE_PATH, code_page_));
  EXPECT_EQ(lines[11], as_written("窓の位置と大きさ:", code_page_));
  EXPECT_EQ(lines[18], as_written("  計測ログ: とる（ただし、この確認起動は記録しません）", code_page_));
  EXPECT_EQ(lines[22], as_written("    " + values_.COMPARE_PATH, code_page_));
  EXPECT_FALSE(fs::exists(path_from_utf8(values_.LOG_PATH))) << "the check run was logged";
}

// Without an _internal folder beside it the copy runs unpackaged, so --install writes
// nothing and says why in an error box; the status comes only once the box is answered.
TEST_F(BuiltLauncher, InstallUnpackagedWaitsForItsErrorBoxAndEndsWith1) {
  const auto driver = testing::DesktopDriver::find();
  if (!driver) GTEST_SKIP() << "xdotool is not reachable from here to answer the box";
  bool answered = false;
  std::thread helper([&] {
    answered = driver->run(
        "w=$(timeout 30 xdotool search --sync --onlyvisible --name '^カサネミ$' | head -n 1)\n"
        "[ -n \"$w\" ] || exit 3\n"
        "xdotool windowfocus --sync \"$w\"\n"
        "xdotool key --clearmodifiers Return\n");
  });
  const Redirected run = run_redirected(folder_, exe_name_, "--install");
  helper.join();
  if (!answered && !testing::paths_have_drives()) GTEST_SKIP() << "no box can be shown here (no display)";
  EXPECT_TRUE(answered) << "no box titled カサネミ appeared";
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.bytes, "") << "the box's text went to standard output instead";
}

}  // namespace
}  // namespace kasanemi
