// Per-user folders. $LOCALAPPDATA wins so that a profile folder can be moved the same way
// on every system; otherwise the XDG data home.
#include <pwd.h>
#include <unistd.h>

#include "platform/platform.h"

namespace kasanemi::platform {

std::string home_dir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string local_app_data_dir() {
  for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
    std::string value = env(name);
    if (!value.empty()) return value;
  }
  return home_dir() + "/.local/share";
}

}  // namespace kasanemi::platform
