#pragma once
// The launcher's optional settings file beside the executable. A bad file never stops the
// start: the defaults stay and CONFIG_STATE says why.
#include <optional>
#include <string>
#include <string_view>

#include "html_app/launcher_values.h"

namespace kasanemi {

// Reads CONFIG_PATH and applies it whole or not at all.
void load_config(LauncherValues& values);

// Yes and no words; any other text gives `fallback`.
bool as_bool(std::optional<std::string_view> text, bool fallback);

// Keep and throw-away words of the profile setting; no value for any other text.
std::optional<bool> as_keep(std::string_view text);

// A folder value with its surrounding blanks and quotes removed.
std::string clean_folder(std::string_view value);

}  // namespace kasanemi
