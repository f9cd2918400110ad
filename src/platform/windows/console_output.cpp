// Text for a command prompt from a windowed program: its own console when it has one, the
// redirect target of its standard output, else the console of the program that started it.
#include "platform/console_output.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

constexpr DWORD kChunk = 1u << 16;

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// The console's Unicode interface shows the text whatever the console's code page is.
bool write_to_console(HANDLE console, const std::wstring& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, kChunk));
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool write_bytes(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kChunk));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  FlushFileBuffers(file);  // a pipe may refuse; the bytes are written either way
  return true;
}

// The code page as a number from a REG_SZ value such as "932"; 0 when absent or not a number.
unsigned registry_code_page() {
  wchar_t value[16] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return 0;
  unsigned number = 0;
  for (const wchar_t* c = value; *c; ++c) {
    if (*c < L'0' || *c > L'9' || number > 100000) return 0;
    number = number * 10 + static_cast<unsigned>(*c - L'0');
  }
  return number;
}

unsigned locale_code_page() {
  DWORD number = 0;
  if (!GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&number), sizeof number / sizeof(wchar_t)))
    return 0;
  return number;
}

// Characters the code page lacks become '?', never a look-alike.
std::string encode(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return {};
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* replacement = utf8 ? nullptr : "?";
  const int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, replacement, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  size = WideCharToMultiByte(code_page, flags, text.data(), length, bytes.data(), size, replacement, nullptr);
  if (size <= 0) return {};
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

}  // namespace

// The system's setting, not GetACP(): the program's manifest makes GetACP() answer UTF-8 for
// this process alone, while Notepad and the type command read the file in the system's page.
unsigned redirect_code_page() {
  for (const unsigned code_page : {registry_code_page(), locale_code_page()}) {
    if (code_page != 0 && IsValidCodePage(code_page)) return code_page;
  }
  return CP_UTF8;
}

bool write_printed_text(const std::string& text) {
  const std::wstring wide = wide_from_utf8(text);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (usable(out)) {
    if (is_console(out)) {
      if (write_to_console(out, wide)) return true;
    } else {
      // A file or a pipe; it must come before the parent's console, which would leave it empty.
      const std::string bytes = encode(wide, redirect_code_page());
      if ((!bytes.empty() || wide.empty()) && write_bytes(out, bytes)) return true;
    }
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (!usable(console)) return false;
  const bool written = write_to_console(console, wide);
  CloseHandle(console);
  return written;
}

}  // namespace kasanemi::platform
