// Modules through the dynamic loader. Every symbol is bound at open, so that a module with a
// missing library or function fails here, where it can be reported, and not in the middle of a call.
#include <dlfcn.h>

#include "platform/module.h"

namespace kasanemi::platform {
namespace {

std::string loader_error() {
  const char* text = dlerror();
  return text ? text : "unknown dynamic loader error";
}

}  // namespace

std::string module_file_name(const std::string& name) { return name + ".so"; }

void* module_function(const std::string& path, const char* symbol, std::string& error) {
  // A name without a slash would be searched along the library path: always give a path.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  void* module = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = loader_error();
    return nullptr;
  }
  dlerror();
  void* function = dlsym(module, symbol);
  if (!function) {
    error = path + ": " + loader_error();
    return nullptr;
  }
  return function;
}

}  // namespace kasanemi::platform
