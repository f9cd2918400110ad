// The installed WebView2 Runtime's version as its updater records it, read without loading
// anything: the machine-wide install (32-bit registry view first), then the user's own.
#include <windows.h>

#include "platform/windows/wide.h"
#include "webview/shell.h"

namespace kasanemi::webview {

namespace {

constexpr const wchar_t* kClient = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring registry_text(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t buffer[128] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
  return buffer;
}

}  // namespace

std::string runtime_version() {
  const struct {
    HKEY root;
    const wchar_t* key;
  } places[] = {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\Clients\\"},
  };
  for (const auto& place : places) {
    const std::wstring version = registry_text(place.root, std::wstring(place.key) + kClient, L"pv");
    if (!version.empty()) return platform::utf8_from_wide(version);
  }
  return {};
}

}  // namespace kasanemi::webview
