// Scanned-PDF OCR as a module that the launcher opens when the page first asks for it.
#include "components/component_entry.h"
#include "platform/platform.h"

extern "C" bool kasanemi_component(const char* interface_stamp, const kasanemi::ProcessNotes* notes,
                                   kasanemi::ComponentParts* parts) {
  if (!kasanemi::same_interfaces(interface_stamp)) return false;
  if (notes->standard_output_noted) kasanemi::platform::take_noted_standard_output(notes->standard_output);
  parts->ocr = kasanemi::import_pdf_ocr();
  return true;
}
