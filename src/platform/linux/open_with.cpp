// Default handlers through GIO; the xdg-open command when GIO finds none (a bare window
// manager without a registered handler still usually has xdg-utils).
#include <gio/gio.h>

#include "platform/desktop.h"
#include "platform/linux/glib_error.h"
#include "platform/open_with.h"

namespace kasanemi::platform {
namespace {

bool or_xdg_open(const std::string& target, const std::string& reason, std::string& error) {
  std::string spawn_error;
  if (!start_opener(target, spawn_error).empty()) return true;
  error = reason + " / " + spawn_error;
  return false;
}

}  // namespace

bool open_url(const std::string& url, std::string& error) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return true;
  return or_xdg_open(url, take_error(err), error);
}

bool open_path(const std::string& path, std::string& error) {
  std::string reason;
  if (open_with_default_program(path, reason)) return true;
  return or_xdg_open(path, reason, error);
}

}  // namespace kasanemi::platform
