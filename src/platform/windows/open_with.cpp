/*
 * Hands a URL or a path to open_with_default_program and, when that fails, passes the same target
 * to start_opener; error is written only when both routes fail, with both reasons joined by " / ".
 */
#include "platform/desktop.h"
#include "platform/open_with.h"

namespace kasanemi::platform {

namespace {

bool or_explorer(const std::string& target, const std::string& reason, std::string& error) {
  std::string spawn_error;
  if (!start_opener(target, spawn_error).empty()) return true;
  error = reason + " / " + spawn_error;
  return false;
}

}  // namespace

bool open_url(const std::string& url, std::string& error) {
  std::string reason;
  if (open_with_default_program(url, reason)) return true;
  return or_explorer(url, reason, error);
}

bool open_path(const std::string& path, std::string& error) {
  std::string reason;
  if (open_with_default_program(path, reason)) return true;
  return or_explorer(path, reason, error);
}

}  // namespace kasanemi::platform
