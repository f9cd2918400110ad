// The built programs as Windows sees them before running them: the launcher is a windowed
// program (Explorer gives it no console window), the feedback tool a console one; both carry
// the program's icon. The tool's text reaches a redirect in the system's code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "test_files.h"
#include "core/codec.h"
#include "core/paths.h"
#include "platform/console_output.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

fs::path built(const char* name) { return path_from_utf8(KASANEMI_BINARY_DIR) / name; }

std::uint32_t little_endian(const std::string& bytes, size_t at, size_t size) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// The Subsystem field of the PE optional header (2: windowed, 3: console); 0 when unreadable.
int subsystem_of(const fs::path& program) {
  const std::string bytes = testing::read_file(program);
  if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return 0;
  const size_t pe = little_endian(bytes, 0x3C, 4);
  if (bytes.size() < pe + 24 + 70 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  return static_cast<int>(little_endian(bytes, pe + 24 + 68, 2));
}

TEST(WindowsPrograms, TheLauncherIsWindowedAndTheToolAConsoleProgram) {
  const struct {
    const char* name;
    int subsystem;
  } programs[] = {
      {"kasanemi.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
      {"kasanemi-feedback.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI},
  };
  for (const auto& p : programs) {
    if (!fs::exists(built(p.name)) && std::string(p.name) != "kasanemi.exe") continue;  // built without the desk
    EXPECT_EQ(subsystem_of(built(p.name)), p.subsystem) << p.name;
  }
}

// The icon group the window class and the shortcut ("target,0") take: every size Windows
// picks from, 16 to 256 pixels (256 is written as 0).
TEST(WindowsPrograms, BothCarryTheProgramsIconInEverySize) {
  for (const char* name : {"kasanemi.exe", "kasanemi-feedback.exe"}) {
    SCOPED_TRACE(name);
    if (!fs::exists(built(name)) && std::string(name) != "kasanemi.exe") continue;
    HMODULE program = LoadLibraryExW(built(name).wstring().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC group = FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr) << "no icon group 1";
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(program, group)));
    const DWORD size = SizeofResource(program, group);
    ASSERT_GE(size, 6u);
    const unsigned count = bytes[4] | (bytes[5] << 8);
    ASSERT_GE(size, 6 + 14 * count);
    std::vector<int> widths;
    for (unsigned i = 0; i < count; ++i) widths.push_back(bytes[6 + 14 * i] ? bytes[6 + 14 * i] : 256);
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    // The system draws it at the small and large sizes from the pictures themselves.
    for (const int edge : {16, 32, 48}) {
      HICON icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, edge, edge, 0));
      EXPECT_NE(icon, nullptr) << edge;
      if (icon) DestroyIcon(icon);
    }
    FreeLibrary(program);
  }
}

TEST(WindowsPrograms, TheToolsHelpReachesARedirectInTheSystemsCodePage) {
  const fs::path tool = built("kasanemi-feedback.exe");
  if (!fs::exists(tool)) GTEST_SKIP() << "built without the feedback desk";
  testing::ScratchFolder folder("道具");
  const fs::path out = folder.path() / path_from_utf8("説明.txt");
  // cmd /c drops the outer pair of quotes; the wide call keeps the Japanese name whole.
  const std::wstring command = L"\"\"" + tool.wstring() + L"\" --help > \"" + out.wstring() + L"\"\"";
  EXPECT_EQ(_wsystem(command.c_str()), 0);
  const std::string bytes = testing::read_file(out);
  const std::string first = "kasanemi-feedback: 問い合わせ窓口の状態を調べる道具です。";
  if (platform::redirect_code_page() == 932) {
    const auto text = decode(bytes, Encoding::cp932);
    ASSERT_TRUE(text) << "not CP932: " << bytes;
    EXPECT_TRUE(text->starts_with(first)) << *text;
    EXPECT_NE(text->find("--capture --screen"), std::string::npos) << *text;
  } else {
    EXPECT_TRUE(bytes.starts_with(first)) << bytes;
  }
}

}  // namespace
}  // namespace kasanemi
