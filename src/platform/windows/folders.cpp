/*
 * Finds the user's profile and local data folders, asking the environment first and the shell
 * second. If both fail, local data falls back to the profile folder and the profile to the drive
 * root.
 */
#include <windows.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) result = utf8_from_wide(path);
  // Needed even after a failed call; null is accepted.
  CoTaskMemFree(path);
  return result;
}

}  // namespace

std::string home_dir() {
  std::string home = env("USERPROFILE");
  if (!home.empty()) return home;
  home = known_folder(FOLDERID_Profile);
  return home.empty() ? "C:\\" : home;
}

std::string local_app_data_dir() {
  std::string value = env("LOCALAPPDATA");
  if (!value.empty()) return value;
  value = known_folder(FOLDERID_LocalAppData);
  return value.empty() ? home_dir() : value;
}

}  // namespace kasanemi::platform
