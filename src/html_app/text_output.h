#pragma once
// The help and version texts of the command line, and where such text goes: standard
// output when the process has one, else a window whose text can be copied, else a box.
#include <optional>
#include <string>
#include <string_view>

#include "html_app/launcher_values.h"
#include "html_app/placement.h"
#include "platform/screen.h"

namespace kasanemi {

// Puts the message out and returns `code` unchanged, whichever way the text went.
// UI thread (it may show a window).
int show_text(const LauncherValues& values, const std::string& message, int code = 0);

// The message and one line break on standard output; false when there is none or the
// write failed. A pipe whose reader is gone counts as written.
bool write_console(const std::string& message);

// Shows the text window and returns when it is closed; false when it could not be shown.
bool copyable_dialog(const LauncherValues& values, const std::string& message);

// Lines of the text window's text area for a message: one more than the message has,
// between 10 and 34.
int text_area_lines(std::string_view message);

// The usage text, opened by a note on the offending argument when there is one.
std::string help_text(const LauncherValues& values, const std::optional<std::string>& offending);
// The version and state text with the given window line.
std::string version_text(const LauncherValues& values, const std::string& window_note);
// The window line from a placement decision and the desktop metrics, when known.
std::string window_note(const WindowPlace& place, const std::optional<platform::DesktopMetrics>& metrics);

// One line on the window's size and place, from the screen as it is now. UI thread.
std::string text_window_note(const LauncherValues& values);

// Exit status 0, or 1 when an offending argument was named.
int show_help(const LauncherValues& values, const std::optional<std::string>& offending = std::nullopt);
// Exit status 0.
int show_version(const LauncherValues& values);

}  // namespace kasanemi
