#pragma once
// GLib hands errors over as objects the caller must free; the platform layer reports text.
#include <glib.h>

#include <string>

namespace kasanemi::platform {

inline std::string take_error(GError* error) {
  std::string text = error ? error->message : "不明なエラー";
  if (error) g_error_free(error);
  return text;
}

}  // namespace kasanemi::platform
