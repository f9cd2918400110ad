// Shortcuts as freedesktop Desktop Entry files. The desktop folder is the XDG user dir
// DESKTOP (often redirected, so ~/Desktop is only the caller's fallback); the menu folder is
// $XDG_DATA_HOME/applications.
#include "platform/shortcuts.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <utility>

#include "core/paths.h"
#include "platform/linux/write_all.h"
#include "platform/platform.h"

namespace kasanemi::platform {
namespace {

// An XDG base folder: the variable when it holds an absolute path, the default otherwise.
std::string base_folder(const char* variable, std::string_view fallback_under_home) {
  std::string value = env(variable);
  if (!value.empty() && value.front() == '/') return value;
  return path_join(home_dir(), fallback_under_home);
}

// Route 1: a temporary file beside the link, made durable, then renamed over it, so a reader
// never sees half a file and an old shortcut survives a failed write.
bool write_atomically(const std::string& link_path, const std::string& text) {
  const std::string folder = parent_folder(link_path);
  std::string temp = path_join(folder, "." + file_name(link_path) + ".XXXXXX");
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Desktops refuse to start a launcher file that is not executable.
  bool ok = linux_io::write_all(fd, text) && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), link_path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The first argument of an Exec value, unquoted, and the raw text after it.
std::pair<std::string, std::string> split_exec(std::string_view exec) {
  std::string first;
  std::size_t i = 0;
  if (!exec.empty() && exec.front() == '"') {
    for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      first += exec[i];
    }
    if (i < exec.size()) ++i;
  } else {
    for (; i < exec.size() && exec[i] != ' '; ++i) first += exec[i];
  }
  std::string target;
  for (std::size_t k = 0; k < first.size(); ++k) {
    target += first[k];
    if (first[k] == '%' && k + 1 < first.size() && first[k + 1] == '%') ++k;
  }
  while (i < exec.size() && exec[i] == ' ') ++i;
  return {target, std::string(exec.substr(i))};
}

std::string entry_text(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

}  // namespace

std::optional<Shortcut> read_shortcut(const std::string& link_path) {
  GKeyFile* file = g_key_file_new();
  std::optional<Shortcut> shortcut;
  if (g_key_file_load_from_file(file, link_path.c_str(), G_KEY_FILE_NONE, nullptr) &&
      g_key_file_has_key(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)) {
    auto [target, arguments] = split_exec(entry_text(file, G_KEY_FILE_DESKTOP_KEY_EXEC));
    shortcut = Shortcut{link_path, target, entry_text(file, G_KEY_FILE_DESKTOP_KEY_PATH),
                        entry_text(file, G_KEY_FILE_DESKTOP_KEY_NAME), entry_text(file, G_KEY_FILE_DESKTOP_KEY_COMMENT),
                        arguments};
  }
  g_key_file_free(file);
  return shortcut;
}

std::optional<std::string> registered_folder(ShortcutPlace place) {
  if (place == ShortcutPlace::menu) return path_join(base_folder("XDG_DATA_HOME", ".local/share"), "applications");
  const std::string dirs_file = path_join(base_folder("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs");
  return xdg::user_dir(dirs_file, "DESKTOP", home_dir());
}

bool make_standard_folder(ShortcutPlace place) {
  if (place != ShortcutPlace::menu) return false;
  const auto folder = registered_folder(place);
  if (!folder) return false;
  // Made 0700 where missing, as the XDG base directory rules ask of a program that needs one.
  g_mkdir_with_parents(folder->c_str(), 0700);
  return is_directory(*folder);
}

std::string shortcut_suffix() { return ".desktop"; }

bool create_shortcut(ShortcutPlace place, const Shortcut& shortcut) {
  if (write_atomically(shortcut.link_path, xdg::desktop_entry(shortcut)) && is_regular_file(shortcut.link_path))
    return true;
  return xdg::install_with_tool(place, shortcut);
}

namespace xdg {

bool install_with_tool(ShortcutPlace place, const Shortcut& shortcut) {
  // The tools name the installed file after their source, so the source gets the link's name.
  char* folder = g_dir_make_tmp("kasanemi_XXXXXX", nullptr);
  if (!folder) return false;
  const std::string source = path_join(folder, file_name(shortcut.link_path));
  const std::string text = desktop_entry(shortcut);
  if (g_file_set_contents(source.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr)) {
    g_chmod(source.c_str(), 0755);
    // As root the menu tool would otherwise install for every user.
    const char* menu_argv[] = {"xdg-desktop-menu", "install", "--mode", "user", "--novendor", source.c_str(), nullptr};
    const char* icon_argv[] = {"xdg-desktop-icon", "install", "--novendor", source.c_str(), nullptr};
    const char** argv = place == ShortcutPlace::menu ? menu_argv : icon_argv;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    // Its exit status is not trusted either way: only the file counts.
    g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr);
    g_unlink(source.c_str());
  }
  g_rmdir(folder);
  g_free(folder);
  return is_regular_file(shortcut.link_path);
}

}  // namespace xdg
}  // namespace kasanemi::platform
