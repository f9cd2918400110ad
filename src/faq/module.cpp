// The FAQ as a module that the launcher opens when the FAQ is first needed.
#include "components/component_entry.h"
#include "platform/platform.h"
#include "faq/api.h"

extern "C" bool kasanemi_component(const char* interface_stamp, const kasanemi::ProcessNotes* notes,
                                   kasanemi::ComponentParts* parts) {
  if (!kasanemi::same_interfaces(interface_stamp)) return false;
  if (notes->standard_output_noted) kasanemi::platform::take_noted_standard_output(notes->standard_output);
  parts->faq = kasanemi::faq::component();
  return true;
}
