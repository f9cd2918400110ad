// The feedback desk as a module that the launcher opens when a report is first asked for.
#include <cstring>

#include "components/component_entry.h"

extern "C" bool kasanemi_component(const char* interface_stamp, kasanemi::ComponentParts* parts) {
  if (std::strcmp(interface_stamp, kasanemi::kComponentInterface) != 0) return false;
  kasanemi::FeedbackLoad load = kasanemi::load_feedback_component();
  parts->feedback = std::move(load.desk);
  parts->error = std::move(load.error);
  return true;
}
