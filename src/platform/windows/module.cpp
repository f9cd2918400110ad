// Modules as DLLs. The module's own folder is searched first for the DLLs it needs.
#include <windows.h>

#include "platform/module.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

std::string module_file_name(const std::string& name) { return name + ".dll"; }

void* module_function(const std::string& path, const char* symbol, std::string& error) {
  HMODULE module = LoadLibraryExW(wide_from_utf8(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error = path + ": " + system_message(GetLastError());
    return nullptr;
  }
  FARPROC function = GetProcAddress(module, symbol);
  if (!function) {
    error = path + ": " + symbol + ": " + system_message(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<void*>(function);
}

}  // namespace kasanemi::platform
