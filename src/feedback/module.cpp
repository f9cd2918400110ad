// The feedback desk as a module that the launcher opens when a report is first asked for.
#include "components/component_entry.h"
#include "platform/platform.h"

extern "C" bool kasanemi_component(const char* interface_stamp, const kasanemi::ProcessNotes* notes,
                                   kasanemi::ComponentParts* parts) {
  if (!kasanemi::same_interfaces(interface_stamp)) return false;
  if (notes->standard_output_noted) kasanemi::platform::take_noted_standard_output(notes->standard_output);
  kasanemi::FeedbackLoad load = kasanemi::load_feedback_component();
  parts->feedback = std::move(load.desk);
  parts->error = std::move(load.error);
  return true;
}
