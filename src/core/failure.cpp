#include "core/failure.h"

#include <new>
#include <typeinfo>

namespace kasanemi {

std::string error_kind(const std::exception& error) {
  if (auto* failure = dynamic_cast<const Failure*>(&error)) return failure->kind();
  if (dynamic_cast<const Json::exception*>(&error)) return "JSONError";
  if (dynamic_cast<const std::invalid_argument*>(&error) || dynamic_cast<const std::out_of_range*>(&error))
    return "ValueError";
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
  return "RuntimeError";
}

std::string error_text(const std::exception& error) {
  std::string text = error_kind(error) + ": " + error.what();
  if (const std::string detail = detail_of(error); !detail.empty()) text += "（" + detail + "）";
  return text;
}

}  // namespace kasanemi
