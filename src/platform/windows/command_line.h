#pragma once
// Command lines for CreateProcessW: Windows hands a program one string, which the C runtime
// (and PowerShell) split back into arguments by their own quoting rules.
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi::platform {

// One argument, always in double quotes, so that it comes back unchanged (empty, blanks,
// quotes and trailing backslashes included).
std::wstring command_line_argument(std::wstring_view argument);

// The arguments quoted one by one and joined with blanks.
std::wstring command_line(const std::vector<std::wstring>& arguments);

}  // namespace kasanemi::platform
