// The FAQ as a module that the launcher opens when the FAQ is first needed.
#include <cstring>

#include "components/component_entry.h"
#include "faq/api.h"

extern "C" bool kasanemi_component(const char* interface_stamp, kasanemi::ComponentParts* parts) {
  if (std::strcmp(interface_stamp, kasanemi::kComponentInterface) != 0) return false;
  parts->faq = kasanemi::faq::component();
  return true;
}
