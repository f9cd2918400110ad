#pragma once
// The optional components of a build that carries them as modules: each is opened from the
// component folder when it is first needed, so that a start pays for none of their libraries.
#include <string>

#include "components/component_entry.h"

namespace kasanemi {

// Full path of the module of component `name` ("faq", "feedback", "ocr").
std::string component_module_path(const std::string& name);

// What the module of component `name` hands out. Opened on the first call, from any thread;
// later calls give the same answer. When the module is missing, cannot be loaded or belongs to
// another build, every part is empty and `error` says why (a Japanese sentence first).
const ComponentParts& open_component_module(const std::string& name);

}  // namespace kasanemi
