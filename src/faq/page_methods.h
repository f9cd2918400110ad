#pragma once
// The FAQ screen's methods as the page sees them: names and parameters, in the order the page
// lists them. Declared apart from their work so that a launcher can offer them to the page before
// it loads the FAQ; FaqApi::attach gives each its work.
#include <optional>
#include <vector>

#include "components/bridge.h"

namespace kasanemi::faq {

// Methods without work (`run` empty); names beginning with "_" are the native side's own.
inline std::vector<BridgeMethod> page_methods() {
  const Json none;      // the page may leave it out: null
  const Json empty = "";  // the page may leave it out: empty text
  const std::optional<Json> required;
  return {
      {"faq_ui", {}, {}},
      {"faq_open", {{"url", required}, {"confirmed", Json(false)}}, {}},
      {"faq_image", {{"path", empty}}, {}},
      {"faq_list", {{"q", empty}, {"category", empty}}, {}},
      {"faq_save", {{"item", required}}, {}},
      {"faq_delete", {{"ids", required}}, {}},
      {"faq_move", {{"fid", required}, {"delta", required}, {"place", none}}, {}},
      {"faq_text", {{"q", empty}, {"category", empty}}, {}},
      {"faq_import", {{"path", none}, {"overwrite", Json(false)}}, {}},
      {"faq_export", {{"q", empty}, {"category", empty}, {"path", none}, {"backup", none}}, {}},
      {"faq_restore", {{"backup", required}}, {}},
      {"_faq_window", {}, {}},
  };
}

}  // namespace kasanemi::faq
