// Loader of scanned-PDF OCR from its module, opened when the page first asks for OCR.
#include "html_app/components/component_module.h"

namespace kasanemi {

std::shared_ptr<PdfOcr> import_pdf_ocr() { return open_component_module("ocr").ocr; }

}  // namespace kasanemi
