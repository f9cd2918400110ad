#pragma once
// UTF-8 to UTF-16 and back at the edge of every Win32 call; the program's own text is UTF-8.
#include <string>
#include <string_view>

namespace kasanemi::platform {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// The system's message for an error code (GetLastError, HRESULT), without the line end.
std::string system_message(unsigned long code);

}  // namespace kasanemi::platform
