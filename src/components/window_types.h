#pragma once
// Plain records of the window that the shell, the launcher and the components all pass
// around: dialog filters and options, screen rectangles and pictures.
#include <string>
#include <vector>

namespace kasanemi {

struct FileFilter {
  std::string name;                   // as shown, e.g. "txt ファイル (*.txt)"
  std::vector<std::string> patterns;  // e.g. "*.txt"
};

struct SaveDialogOptions {
  std::string title;
  std::string file_name;
  std::vector<FileFilter> filters;
  std::string folder;  // first folder; empty: the dialog's own default
};

// A picture: width × height pixels of 4 bytes each (blue, green, red, unused), top row
// first, no gap between rows.
struct Pixels {
  int width = 0;
  int height = 0;
  std::string bgra;
};

// A rectangle on the screen in the pixels the system reports; left and top may be negative.
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

}  // namespace kasanemi
