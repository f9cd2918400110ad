// Scanned-PDF OCR as a module that the launcher opens when the page first asks for it.
#include <cstring>

#include "components/component_entry.h"

extern "C" bool kasanemi_component(const char* interface_stamp, kasanemi::ComponentParts* parts) {
  if (std::strcmp(interface_stamp, kasanemi::kComponentInterface) != 0) return false;
  parts->ocr = kasanemi::import_pdf_ocr();
  return true;
}
