// Loader of a build without scanned-PDF OCR.
#include "components/components.h"

namespace kasanemi {

std::shared_ptr<PdfOcr> import_pdf_ocr() { return nullptr; }

}  // namespace kasanemi
