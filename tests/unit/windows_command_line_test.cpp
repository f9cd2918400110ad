// The quoting of a child's command line, read back by the system's own splitter: every
// argument comes back exactly as it was given.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/command_line.h"

namespace kasanemi {
namespace {

std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out;
  if (!parts) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(parts[i]);
  LocalFree(parts);
  return out;
}

TEST(WindowsCommandLine, ArgumentsComeBackAsGiven) {
  const std::vector<std::wstring> cases[] = {
      {L"C:\\Program Files\\カサネミ\\カサネミ.exe", L"--version"},
      {L"a.exe", L""},
      {L"a.exe", L"two words", L"\ttab"},
      {L"a.exe", L"say \"hi\"", L"\""},
      {L"a.exe", L"C:\\folder\\", L"\\\\server\\share\\"},
      {L"a.exe", L"back\\\"slash", L"\\\\\"", L"a\\\\b"},
      {L"a.exe", L"日本語 の 名前", L"%TEMP%", L"^&|<>"},
  };
  for (const auto& arguments : cases) {
    const std::wstring line = platform::command_line(arguments);
    EXPECT_EQ(split(line), arguments) << std::string(line.begin(), line.end());
  }
}

}  // namespace
}  // namespace kasanemi
