#include "webview/page_scripts.h"

#include <nlohmann/json.hpp>

namespace kasanemi::webview {

std::string bridge_script(std::string_view script, const std::vector<std::string>& methods) {
  std::string text(script);
  const std::string_view token = "__KASANEMI_METHODS__";
  if (const auto at = text.find(token); at != std::string::npos)
    text.replace(at, token.size(), nlohmann::json(methods).dump());
  return text;
}

std::string page_event_script(const std::string& name, const std::string& detail_json) {
  // The name goes in as a JSON literal; the detail is JSON already.
  return "window.dispatchEvent(new CustomEvent(" + nlohmann::json(name).dump() + ", {detail: " + detail_json + "}));";
}

}  // namespace kasanemi::webview
