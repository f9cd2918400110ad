// Linux has no PDF classes of its own: every call answers as where binding failed.
#include "platform/system_pdf.h"

namespace kasanemi::platform {

std::string system_pdf_unavailable() { return "Linux には OS 自身の PDF 描画がありません"; }

SystemPdfOpening open_system_pdf(const std::string&) { return {nullptr, system_pdf_unavailable(), false}; }

}  // namespace kasanemi::platform
