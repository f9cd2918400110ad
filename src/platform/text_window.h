#pragma once
// A window that shows a text for reading, selecting and copying.
#include <string>

namespace kasanemi::platform {

// Shows `text` in a fixed-width text area of `columns` x `lines` characters, with a
// "コピー" button that puts the whole text on the clipboard and a "閉じる" button, and
// returns when the window is closed. False when no window could be shown (no display,
// no toolkit). UI thread only.
bool show_text_window(const std::string& title, const std::string& text, int columns, int lines);

}  // namespace kasanemi::platform
