#pragma once
// Shared modules opened at run time: the optional components, which the program loads only when
// it first needs one. Any thread; never throws. A module once opened stays for the whole process.
#include <string>

namespace kasanemi::platform {

// The file name this system gives a module called `name` ("name.so", "name.dll").
std::string module_file_name(const std::string& name);

// Opens the module at `path` (UTF-8) with every library it needs, and gives the address of its
// function `symbol`. Null with `error` saying why: no such file, not a module, a library it
// needs is missing, or it has no such function.
void* module_function(const std::string& path, const char* symbol, std::string& error);

}  // namespace kasanemi::platform
