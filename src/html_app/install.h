#pragma once
// --install: shortcuts to the running executable on the desktop and in the applications menu.
#include <optional>
#include <string>
#include <vector>

#include "html_app/launcher_values.h"

namespace kasanemi {

enum class PlaceResult { made, no_folder, not_made };

struct PlaceOutcome {
  std::string label;      // "デスクトップ", "スタートメニュー"
  PlaceResult result;
  std::string link_path;  // the shortcut file, when made
};

struct InstallReport {
  std::string text;
  bool made_any = false;
};

// The report of a run, from the outcome of each place in place order.
InstallReport install_report(const LauncherValues& values, const std::vector<PlaceOutcome>& outcomes);

// The refusal shown when the program runs unpackaged.
std::string unpackaged_install_message();

// The registered folder when it is an existing folder, otherwise the fallback.
std::optional<std::string> shell_folder(const std::optional<std::string>& registered,
                                        const std::optional<std::string>& fallback);

// Makes the shortcuts and shows the report; the exit status: 0 when at least one was made.
int do_install(const LauncherValues& values);

}  // namespace kasanemi
