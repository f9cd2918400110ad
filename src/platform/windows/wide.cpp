/*
 * Converts between UTF-8 and UTF-16 in two passes, one to measure and one to fill, and words
 * system error codes through the same conversion. Lengths are passed explicitly, so a view needs
 * no terminating null and the result counts none. Empty input or a failed measurement gives an
 * empty string.
 */
#include "platform/windows/wide.h"

#include <windows.h>

namespace kasanemi::platform {

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  // The system allocated the buffer with LocalAlloc; its text has been copied by now.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  char code_text[16];
  wsprintfA(code_text, "0x%08lX", code);
  // Code 5 gives the system's text followed by " (0x00000005)"; a code without a message gives the
  // number alone.
  return text.empty() ? std::string(code_text) : utf8_from_wide(text) + " (" + code_text + ")";
}

}  // namespace kasanemi::platform
