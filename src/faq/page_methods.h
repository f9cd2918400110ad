#pragma once
// The FAQ screen's methods as the page sees them. Declared apart from their work so that a
// launcher can offer them to the page before it loads the FAQ; FaqApi::attach gives each its work.
#include <optional>
#include <utility>
#include <vector>

#include "components/bridge.h"

namespace kasanemi::faq {

// Each method of the FAQ screen. FaqApi::run has one case for each, so a method declared here
// without its work (or work without its declaration) does not build.
enum class PageMethod { ui, open, image, list, save, remove, move, text, import_file, export_file, restore, window };

// The one list: names and parameters as the page sees them, in the order the page lists them.
// Names beginning with "_" are the native side's own.
inline std::vector<std::pair<PageMethod, BridgeMethod>> page_method_list() {
  const Json none;        // the page may leave it out: null
  const Json empty = "";  // the page may leave it out: empty text
  const std::optional<Json> required;
  using M = PageMethod;
  return {
      {M::ui, {"faq_ui", {}, {}}},
      {M::open, {"faq_open", {{"url", required}, {"confirmed", Json(false)}}, {}}},
      {M::image, {"faq_image", {{"path", empty}}, {}}},
      {M::list, {"faq_list", {{"q", empty}, {"category", empty}}, {}}},
      {M::save, {"faq_save", {{"item", required}}, {}}},
      {M::remove, {"faq_delete", {{"ids", required}}, {}}},
      {M::move, {"faq_move", {{"fid", required}, {"delta", required}, {"place", none}}, {}}},
      {M::text, {"faq_text", {{"q", empty}, {"category", empty}}, {}}},
      {M::import_file, {"faq_import", {{"path", none}, {"overwrite", Json(false)}}, {}}},
      {M::export_file, {"faq_export", {{"q", empty}, {"category", empty}, {"path", none}, {"backup", none}}, {}}},
      {M::restore, {"faq_restore", {{"backup", required}}, {}}},
      {M::window, {"_faq_window", {}, {}}},
  };
}

// The same methods without their work (`run` empty): what a launcher offers the page before it
// has loaded the FAQ.
inline std::vector<BridgeMethod> page_methods() {
  std::vector<BridgeMethod> methods;
  for (auto& [id, method] : page_method_list()) methods.push_back(std::move(method));
  return methods;
}

}  // namespace kasanemi::faq
