// Loader of the feedback desk from its module, opened when a report is first asked for.
#include "html_app/components/component_module.h"

namespace kasanemi {

FeedbackLoad load_feedback_component() {
  const ComponentParts& parts = open_component_module("feedback");
  if (parts.feedback) return {parts.feedback, ""};
  return {nullptr, "ImportError: " + parts.error};
}

}  // namespace kasanemi
