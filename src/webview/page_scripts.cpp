#include "webview/page_scripts.h"

#include <nlohmann/json.hpp>

namespace kasanemi::webview {

namespace {

// `script` with its `token` replaced by `value` as a JSON literal.
std::string with_value(std::string_view script, std::string_view token, const nlohmann::json& value) {
  std::string text(script);
  if (const auto at = text.find(token); at != std::string::npos) text.replace(at, token.size(), value.dump());
  return text;
}

}  // namespace

std::string bridge_script(std::string_view script, const std::vector<std::string>& methods) {
  return with_value(script, "__KASANEMI_METHODS__", methods);
}

std::string style_script(std::string_view script, std::string_view style) {
  return with_value(script, "__KASANEMI_STYLE__", std::string(style));
}

std::string page_event_script(const std::string& name, const std::string& detail_json) {
  // The name goes in as a JSON literal; the detail is JSON already.
  return "window.dispatchEvent(new CustomEvent(" + nlohmann::json(name).dump() + ", {detail: " + detail_json + "}));";
}

}  // namespace kasanemi::webview
