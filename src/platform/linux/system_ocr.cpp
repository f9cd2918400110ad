// Linux has no recognition of its own: every call answers as where binding failed.
#include "platform/system_ocr.h"

namespace kasanemi::platform {

std::string system_ocr_unavailable() { return "Linux には OS 自身の文字認識がありません"; }

std::vector<std::string> system_ocr_languages() { return {}; }

int system_ocr_max_dimension() { return 0; }

SystemOcrReading system_ocr_read(const std::string&, const std::string&) {
  return {{}, system_ocr_unavailable(), false};
}

}  // namespace kasanemi::platform
