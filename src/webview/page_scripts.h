#pragma once
// The scripts a shell runs in the page, made from plain data: no text from outside can
// become script.
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi::webview {

// The bridge page script (a resource) with the page object's method names put in.
std::string bridge_script(std::string_view script, const std::vector<std::string>& methods);

// A script with the style sheet `style` put in as a string, for an engine without user style
// sheets of its own.
std::string style_script(std::string_view script, std::string_view style);

// Raises the page event `name` on the page's window with `detail_json` (JSON text the
// launcher made) as the event's detail.
std::string page_event_script(const std::string& name, const std::string& detail_json);

}  // namespace kasanemi::webview
