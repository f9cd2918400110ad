// File manager through the freedesktop FileManager1 interface, default handlers through GIO.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "platform/desktop.h"
#include "platform/linux/glib_error.h"

namespace kasanemi::platform {
namespace {

// Going through GFile escapes blanks and non-ASCII characters in the path, which the D-Bus call
// and the GIO launcher below need in a URI.
std::string uri_of(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return text;
}

}  // namespace

// Asks the file manager over the session bus and waits up to 5 seconds for the reply. Without a
// bus or a reply it falls back to opening the parent folder.
bool show_in_file_manager(const std::string& path, std::string& error) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus) {
    const std::string uri = uri_of(path);
    const char* uris[] = {uri.c_str(), nullptr};
    // "^as" takes the null-terminated array of URIs, and the last "s" is an empty startup ID. The
    // call consumes the floating variant, so it is not released here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return true;
    }
  }
  // The bus failure is dropped; `error` is set only if the fallback fails too.
  g_clear_error(&err);
  // No file manager on the bus: open the folder, without the selection.
  char* folder = g_path_get_dirname(path.c_str());
  const bool opened = open_folder(folder, error);
  g_free(folder);
  return opened;
}

// The folder's URI goes to the handler registered for folders, just as a file's goes to the one
// for its type.
bool open_folder(const std::string& folder, std::string& error) { return open_with_default_program(folder, error); }

bool set_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // A null target list with count 0 marks all formats as storable; this has to precede the store
  // request.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  gtk_clipboard_store(clipboard);
  return true;
}

// Guesses from the name alone, with no content passed in. A guess that GIO marks as uncertain is
// given back as empty text.
std::string mime_type_for_name(const std::string& file_name) {
  gboolean uncertain = FALSE;
  char* type = g_content_type_guess(file_name.c_str(), nullptr, 0, &uncertain);
  char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = (mime && !uncertain) ? mime : "";
  g_free(mime);
  g_free(type);
  return result;
}

std::string write_temp_file(const std::string& prefix, const std::string& suffix, const std::string& bytes,
                            std::string& error) {
  GError* err = nullptr;
  char* path = nullptr;
  // g_file_open_tmp creates the file with O_EXCL and mode 0600.
  const int fd = g_file_open_tmp((prefix + "XXXXXX" + suffix).c_str(), &path, &err);
  if (fd < 0) {
    error = take_error(err);
    return {};
  }
  std::string result = path;
  g_free(path);
  size_t done = 0;
  // A write may take only part of the bytes, so each round continues after those already written.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Some write errors surface only on closing, so the result counts towards success; an incomplete
  // file is deleted.
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) {
    error = "一時ファイルに書けませんでした: " + result;
    ::unlink(result.c_str());
    return {};
  }
  return result;
}

std::string temp_folder() { return g_get_tmp_dir(); }

// `error` is written only on failure and keeps its old content on success.
bool open_with_default_program(const std::string& path, std::string& error) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri_of(path).c_str(), nullptr, &err)) return true;
  error = take_error(err);
  return false;
}

std::string default_program_call() { return "GIO"; }

std::string start_opener(const std::string& path, std::string& error) {
  // The path is a single argument and passes through no shell, so blanks and quotes in it need no
  // escaping.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(path.c_str()), nullptr};
  GError* err = nullptr;
  // Without DO_NOT_REAP_CHILD GLib spawns through an intermediate child, so none is left behind.
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) return "xdg-open";
  error = take_error(err);
  return {};
}

// GIO may give a full path, so only the part after the last slash is kept: "/usr/bin/viewer"
// becomes "viewer".
std::string default_program_name(const std::string& mime_type) {
  char* type = g_content_type_from_mime_type(mime_type.c_str());
  GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
  g_free(type);
  if (!app) return {};
  const char* exe = g_app_info_get_executable(app);
  // The executable's text belongs to the app object, so it is copied before that is released.
  std::string name = exe ? exe : "";
  g_object_unref(app);
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace kasanemi::platform
