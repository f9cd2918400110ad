#pragma once
// The one function a component module exports. The launcher passes the stamp of the interfaces it
// was built with; a module built with other interfaces answers false and hands out nothing, so a
// stray module of another build is reported missing instead of being called.
#include <cstring>
#include <memory>
#include <string>

#include "components/components.h"

namespace kasanemi {

// What a module hands out: the component it carries, or why it cannot.
struct ComponentParts {
  std::shared_ptr<FeedbackDesk> feedback;
  std::shared_ptr<Faq> faq;
  std::shared_ptr<PdfOcr> ocr;
  std::string error;
};

inline constexpr char kComponentEntryName[] = "kasanemi_component";
inline constexpr char kComponentInterface[] = KASANEMI_COMPONENT_INTERFACE;

// What the program hands a module as it opens it: what the process decided before any module
// existed, which the module's own copy of the lower floors never saw. A module takes each note
// up (platform::take_noted_standard_output) before it hands anything out.
struct ProcessNotes {
  bool standard_output_noted = false;  // prepare_standard_streams has run
  bool standard_output = false;        // and found somewhere to print to
};

using ComponentEntry = bool (*)(const char* interface_stamp, const ProcessNotes* notes, ComponentParts* parts);

// Whether the program that calls the entry was built with this module's interfaces; a module
// reads nothing else of a program that was not.
inline bool same_interfaces(const char* interface_stamp) {
  return std::strcmp(interface_stamp, kComponentInterface) == 0;
}

}  // namespace kasanemi
