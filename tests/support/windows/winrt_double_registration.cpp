/*
 * Points the registry's activation entries for a fixed list of runtime classes at a DLL beside the
 * running executable, and undoes that on destruction. The constructor saves what it is about to
 * overwrite in _entries, and the destructor works from that list alone. The keys are machine-wide,
 * so overlapping objects must be destroyed in reverse order: the later one has saved the earlier
 * one's values as the originals.
 */
#include <windows.h>

#include "../winrt_double.h"

namespace kasanemi::testing {

namespace {

const wchar_t kRoot[] = L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\";
const wchar_t kLibrary[] = L"kasanemi_winrt_double.dll";

std::wstring library_path() {
  // A buffer that is too small gets a cut-off path and a length equal to its size, so only a
  // smaller length proves the path whole. The size doubles from 260 to 520 and on until it fits.
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The separator stays in the prefix. With none found, npos + 1 wraps to 0 and the bare library
  // name is returned.
  const size_t slash = path.find_last_of(L"\\/");
  return path.substr(0, slash + 1) + kLibrary;
}

bool set_value(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

const std::vector<std::wstring>& WinrtDouble::classes() {
  static const std::vector<std::wstring> names = {
      L"Windows.Globalization.Language",         L"Windows.Media.Ocr.OcrEngine",
      L"Windows.Storage.StorageFile",            L"Windows.Graphics.Imaging.BitmapDecoder",
      L"Windows.Graphics.Imaging.SoftwareBitmap", L"Windows.Data.Pdf.PdfDocument",
      L"Windows.Data.Pdf.PdfPageRenderOptions",
  };
  return names;
}

WinrtDouble::WinrtDouble() {
  const std::wstring library = library_path();
  // Leaving here keeps _active false and _entries empty, so the destructor has nothing to undo.
  if (library.empty() || GetFileAttributesW(library.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // In process, from any apartment, at base trust.
  const DWORD in_process = 0, both = 0, base_trust = 0;
  _active = true;
  for (const std::wstring& name : classes()) {
    Entry entry{name, false, {}};
    HKEY key = nullptr;
    const std::wstring path = kRoot + name;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
      _active = false;
      continue;
    }
    // Decides the undo: a key created here is deleted whole, one that was there gets its values
    // back.
    entry.existed = disposition == REG_OPENED_EXISTING_KEY;
    // What a class the system already has keeps, to give back.
    for (const wchar_t* value_name : {L"DllPath", L"ActivationType", L"Threading", L"TrustLevel"}) {
      Value saved{value_name, false, 0, {}};
      DWORD type = 0, size = 0;
      // The first query only asks for the size, the second fetches the bytes. A value that was
      // missing keeps existed false and is deleted afterwards.
      if (entry.existed && RegQueryValueExW(key, value_name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        saved.data.resize(size);
        if (RegQueryValueExW(key, value_name, nullptr, &type, saved.data.data(), &size) == ERROR_SUCCESS) {
          saved.existed = true;
          saved.type = type;
          saved.data.resize(size);
        }
      }
      entry.values.push_back(std::move(saved));
    }
    // _active comes last in the chain so that an earlier failure sticks without stopping the
    // writes for this class. The string's size is in bytes with its terminator: 30 characters give
    // 62.
    _active = set_value(key, L"DllPath", REG_SZ, library.c_str(),
                        static_cast<DWORD>((library.size() + 1) * sizeof(wchar_t))) &&
              set_value(key, L"ActivationType", REG_DWORD, &in_process, sizeof in_process) &&
              set_value(key, L"Threading", REG_DWORD, &both, sizeof both) &&
              set_value(key, L"TrustLevel", REG_DWORD, &base_trust, sizeof base_trust) && _active;
    RegCloseKey(key);
    // Recorded even when a write failed, so a half-changed key is undone too.
    _entries.push_back(std::move(entry));
  }
}

WinrtDouble::~WinrtDouble() {
  for (const Entry& entry : _entries) {
    const std::wstring path = kRoot + entry.class_name;
    if (!entry.existed) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
      continue;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) continue;
    for (const Value& value : entry.values) {
      if (value.existed) {
        RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
      } else {
        RegDeleteValueW(key, value.name.c_str());
      }
    }
    RegCloseKey(key);
  }
}

}  // namespace kasanemi::testing
