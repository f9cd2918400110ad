#include "platform/windows/command_line.h"

namespace kasanemi::platform {

// Backslashes are literal unless a double quote follows them: then each one is doubled, and
// the quote itself gets one more.
std::wstring command_line_argument(std::wstring_view argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += command_line_argument(argument);
  }
  return line;
}

}  // namespace kasanemi::platform
