#pragma once
// The one function a component module exports. The launcher passes the stamp of the interfaces it
// was built with; a module built with other interfaces answers false and hands out nothing, so a
// stray module of another build is reported missing instead of being called.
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

using ComponentEntry = bool (*)(const char* interface_stamp, ComponentParts* parts);

}  // namespace kasanemi
