// Default handlers through GIO; the xdg-open command when GIO finds none (a bare window
// manager without a registered handler still usually has xdg-utils).
#include <gio/gio.h>

#include "platform/open_with.h"
#include "platform/linux/glib_error.h"

namespace kasanemi::platform {
namespace {

bool xdg_open(const std::string& target, std::string& error) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* err = nullptr;
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) return true;
  error = take_error(err);
  return false;
}

bool launch(const std::string& uri, const std::string& fallback, std::string& error) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return true;
  const std::string reason = take_error(err);
  if (xdg_open(fallback, error)) return true;
  error = reason + " / " + error;
  return false;
}

}  // namespace

bool open_url(const std::string& url, std::string& error) { return launch(url, url, error); }

bool open_path(const std::string& path, std::string& error) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  const std::string text = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return launch(text, path, error);
}

}  // namespace kasanemi::platform
