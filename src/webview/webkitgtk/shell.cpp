// The web-view shell on WebKitGTK 4.1 (GTK 3). All GTK, WebKit and JavaScriptCore calls
// happen on the UI thread; page calls run on worker threads and only plain strings cross.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/program_starts.h"
#include "webview/call_pool.h"
#include "webview/download_names.h"
#include "webview/dropped_files.h"
#include "webview/page_message.h"
#include "webview/page_rules.h"
#include "webview/posted_work.h"
#include "webview/shell.h"
#include "kasanemi_webview_scripts_resources.h"

namespace kasanemi::webview {
namespace {

// The isolated script world that holds the message handler. The registration and the world script
// must name the same one, or that script finds no handler.
constexpr const char* kWorld = "kasanemi";
// Also spelled out as the detail of the signal connected in add_bridge, so the two must change
// together.
constexpr const char* kHandler = "kasanemi";

// Without either mark find_first_of gives npos and substr keeps the whole text.
// "index.html?tab=1#top" becomes "index.html".
std::string without_query(const std::string& uri) { return uri.substr(0, uri.find_first_of("?#")); }

// Both callers judge the address first; here only the number of starts is limited. The launch has
// no callback, so a failure goes unreported.
void open_outside(const std::string& uri) {
  // A page opening links in a loop gets a few browsers, not hundreds.
  if (!program_starts().take()) return;
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// A page call waiting for its worker; owns the reply until it is answered on the UI thread.
struct PendingCall {
  // A reference of its own, taken in new_pending_call and given back in answer_call, because the
  // signal handler returns before a worker has answered.
  WebKitScriptMessageReply* reply;
  // Held as well, since the text value for the reply has to be made in a JavaScript context.
  JSCContext* context;
  std::string result;
  bool failed = false;
};

// The caller must bring the result to answer_call exactly once, as that is where it is freed.
PendingCall* new_pending_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  return new PendingCall{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}, false};
}

// Works both as a direct call and as a main-loop source, which G_SOURCE_REMOVE limits to one run.
// The call is deleted at the end, so its pointer must not be used afterwards.
gboolean answer_call(gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  if (call->failed) {
    // An error message rejects the page's promise; the value returned in the other branch resolves
    // it.
    webkit_script_message_reply_return_error_message(call->reply, call->result.c_str());
  } else {
    JSCValue* value = jsc_value_new_string(call->context, call->result.c_str());
    webkit_script_message_reply_return_value(call->reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->context);
  delete call;
  return G_SOURCE_REMOVE;
}

// Holds the GTK window, its web view and the bridge between page and program. The constructor only
// stores the options: widgets exist from realise until the destroy signal, and both pointers are
// null outside that time. The signals carry a raw pointer to this object, so it has to outlive its
// widgets.
class WebKitWindow final : public Window {
 public:
  explicit WebKitWindow(WindowOptions options) : _options(std::move(options)) {}

  void on_loaded(std::function<void()> handler) override { _loaded = std::move(handler); }
  void on_closed(std::function<void()> handler) override { _closed = std::move(handler); }

  // Builds the widgets on the given context; called by the shell when its loop starts.
  void realise(WebKitWebContext* context) {
    // Scripts and style sheet go into the content manager before the first load, so that the first
    // document already gets them.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_bridge(content);
    if (!_options.text_select) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
          "* { -webkit-user-select: none; user-select: none; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }

    // Both properties can be set only at construction: the context brings the profile, the manager
    // the bridge and the style sheet.
    _view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);

    _window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(_window), _options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(_window), _options.width, _options.height);
    GdkGeometry hints{};
    hints.min_width = _options.min_width;
    hints.min_height = _options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (_options.position)
      gtk_window_move(GTK_WINDOW(_window), _options.position->first, _options.position->second);
    else
      gtk_window_set_position(GTK_WINDOW(_window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(_window), GTK_WIDGET(_view));

    // A load is committed before it is finished, so keep_page sees a foreign document before the
    // loaded handler is called for it.
    g_signal_connect(_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* w = static_cast<WebKitWindow*>(self);
                       if (event == WEBKIT_LOAD_COMMITTED) w->keep_page();
                       if (event == WEBKIT_LOAD_FINISHED && w->_loaded) w->_loaded();
                     }),
                     this);
    g_signal_connect(_view, "decide-policy", G_CALLBACK(&WebKitWindow::decide_policy), this);
    g_signal_connect(_view, "drag-data-received", G_CALLBACK(&WebKitWindow::drag_data_received), this);
    g_signal_connect(_view, "drag-drop", G_CALLBACK(&WebKitWindow::drag_drop), this);
    // The pointer moving means no drop is under way: a drop that never got its data is gone.
    g_signal_connect(_view, "drag-motion", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) {
                       static_cast<WebKitWindow*>(self)->_drop_context = nullptr;
                       // FALSE leaves the motion to the view, which still has to ask for the
                       // drag's data.
                       return FALSE;
                     }),
                     this);
    // Raised when the page asks for a new window. Returning null means no view is made, so the
    // only possible effect is a launch outside, for an address that opens_outside accepts.
    g_signal_connect(_view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer) {
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (uri && opens_outside(uri)) open_outside(uri);
                       return static_cast<GtkWidget*>(nullptr);
                     }),
                     nullptr);
    // window.close() from the page takes the same road as the user closing the window.
    g_signal_connect(_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       close(static_cast<WebKitWindow*>(self));
                     }),
                     this);
    // FALSE lets GTK go on to destroy the window, so destroy follows. Both signals report the
    // close and the first report counts; a window destroyed without this signal is still reported.
    g_signal_connect(_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<WebKitWindow*>(self)->report_closed();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* w = static_cast<WebKitWindow*>(self);
                       w->report_closed();
                       // Cleared before the loop ends, so that later page events, dialogs and
                       // snapshots find no window instead of a destroyed one.
                       w->_window = nullptr;
                       w->_view = nullptr;
                       gtk_main_quit();
                     }),
                     this);

    // Started after the signals are connected, so no load event or policy question of the first
    // page is missed.
    webkit_web_view_load_uri(_view, _options.url.c_str());
    gtk_widget_show_all(_window);
  }

  // Null before realise and after destroy, which is what has_window and the dialogs go by.
  GtkWindow* gtk_window() const { return _window ? GTK_WINDOW(_window) : nullptr; }
  WebKitWebView* web_view() const { return _view; }

  // A length of -1 means the text ends at its null byte. The null world name selects the page's
  // own world, where its listeners are. With no callback, the result and any script error are
  // dropped.
  void run_script(const std::string& script) {
    if (_view) webkit_web_view_evaluate_javascript(_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The JSON library quotes the name, so a"b goes in as "a\"b". The detail is inserted unchanged,
  // so the caller must pass complete JSON; empty text would leave a script that does not parse.
  void page_event(const std::string& name, const std::string& detail_json) {
    // Both parts go in as JSON literals, so no text from outside can become script.
    run_script("window.dispatchEvent(new CustomEvent(" + nlohmann::json(name).dump() + ", {detail: " + detail_json +
               "}));");
  }

  // Asks GTK to close the window rather than destroying it, so delete-event runs and the closed
  // handler is reached by the usual path.
  static void close(WebKitWindow* w) {
    if (w->_window) gtk_window_close(GTK_WINDOW(w->_window));
  }

 private:
  // The policy refuses every other document at the top; should one commit all the same, the
  // window goes back to its page rather than show it.
  void keep_page() {
    const char* shown = webkit_web_view_get_uri(_view);
    // The new load commits in turn and passes through this check again.
    if (shown && !is_page_url(shown, _options.url)) webkit_web_view_load_uri(_view, _options.url.c_str());
  }

  void report_closed() {
    if (_closed_reported) return;
    // Set before the handler runs, so that a close reported again from inside the handler is not
    // passed on twice.
    _closed_reported = true;
    if (_closed) _closed();
  }

  // The bridge has two halves. The handler exists only in the isolated world, so the page's own
  // scripts cannot post to it directly; the script in that world can, while the other runs in the
  // page's world and carries the method names.
  void add_bridge(WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
    g_signal_connect(content, "script-message-with-reply-received::kasanemi",
                     G_CALLBACK(&WebKitWindow::page_call), this);

    // Only the page file's own document gets the bridge scripts.
    const std::string pattern = without_query(_options.url);
    const char* const page_only[] = {pattern.c_str(), nullptr};
    // Injected at document start, ahead of the page's own scripts, and into the top frame alone,
    // so that embedded frames get no bridge.
    WebKitUserScript* world = webkit_user_script_new_for_world(
        std::string(resources::bridge_world_js).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, page_only, nullptr);
    webkit_user_content_manager_add_script(content, world);
    webkit_user_script_unref(world);

    std::string page(resources::bridge_page_js);
    const std::string token = "__KASANEMI_METHODS__";
    // The resource must contain the token: otherwise find gives npos and replace throws. Methods
    // named open and save turn it into ["open","save"].
    page.replace(page.find(token), token.size(), nlohmann::json(_options.page_object.methods).dump());
    WebKitUserScript* script = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // Takes one call from the page on the UI thread: it reserves the size, parses the text, checks
  // the document and hands the call to a worker. Each early exit answers on the spot. After a
  // granted admit, every path below releases the size once. TRUE tells WebKit that the reply is
  // taken care of, now or later.
  static gboolean page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* w = static_cast<WebKitWindow*>(self);
    // Made before the checks, because a refusal is an answer too and needs the reply.
    auto* call = new_pending_call(message, reply);
    char* raw = jsc_value_to_string(message);
    // Weighed before it is read: a large call past the budget costs no more than its copy, so
    // that a flood of them is turned away as fast as it comes.
    const std::size_t size = raw ? std::strlen(raw) : 0;
    if (!w->_held->admit(size)) {
      g_free(raw);
      // `failed` stays false here and after a refused read, so these refusals reach the page as an
      // ordinary text value, not as a rejected promise.
      call->result = busy_refusal();
      answer_call(call);
      return TRUE;
    }
    PageCallRead read = read_page_call(raw ? raw : "");
    g_free(raw);
    if (!read.call) {
      // Given back because admit had granted it; the busy exit above releases nothing.
      w->_held->release(size);
      call->result = std::move(read.refusal);
      answer_call(call);
      return TRUE;
    }
    // Checked again here: only the page file's own document may call, whatever reached it.
    const char* shown = w->_view ? webkit_web_view_get_uri(w->_view) : nullptr;
    // Two addresses must match: the one the view shows now and the one that came with the call. A
    // view that is gone has no address, so its calls are refused as well.
    if (!shown || !is_page_url(shown, w->_options.url) || !is_page_url(read.call->href, w->_options.url)) {
      w->_held->release(size);
      call->failed = true;
      call->result = "この文書からは呼び出せません";
      answer_call(call);
      return TRUE;
    }
    // The work carries a copy of the page object and a share of the counter, not the window, so it
    // reads no window state from a worker thread.
    w->_calls.submit([call, size, held = w->_held, request = std::move(*read.call), object = w->_options.page_object]() mutable {
      // The wrapped function leads to answer_call, which deletes the call, so it may run only
      // once, even when a handler replies and then throws.
      const PageReply reply = reply_once([call](bool failed, std::string text) {
        call->failed = failed;
        call->result = std::move(text);
        // On a worker, while the UI thread runs the loop, this queues answer_call there. The two
        // fields are written first, since the call may be gone as soon as it is queued.
        g_main_context_invoke(nullptr, answer_call, call);
      });
      try {
        object.call(std::move(request), reply);
      } catch (const std::exception& e) {
        reply(true, e.what());
      }
      // The worker is done with the call's text, whether or not it has been answered.
      request = {};
      // Comes after the text is dropped, so that the budget frees no room for memory still in use.
      held->release(size);
    });
    return TRUE;
  }

  // The window stays on its page: web and mail links the user follows go to the system's
  // handler; nothing else leaves the page. A navigation request does not tell the top window
  // from a frame, so a blob or data document is stopped when its response reaches the top.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self) {
    auto* w = static_cast<WebKitWindow*>(self);
    // At the response stage FALSE leaves the choice to WebKit, which covers frames, their
    // resources and the page file itself. Any other main document is settled here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (raw && is_page_url(raw, w->_options.url)) return FALSE;
      // What the view cannot show is a download, not a document.
      if (!webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_download(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A request for a new window keeps the default handling and comes up again in the create
    // signal.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    // A link click, a sent form or another user gesture counts as followed; a script that
    // navigates by itself does not.
    const bool followed = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                          webkit_navigation_action_is_user_gesture(action);
    // Only allow returns from inside the switch. The other two reach the ignore below, so an
    // address opened outside is not also loaded in the view.
    switch (decide_navigation(uri, w->_options.url, Target::unknown, followed)) {
      case Navigation::allow: webkit_policy_decision_use(decision); return TRUE;
      case Navigation::open_outside: open_outside(uri); break;
      case Navigation::refuse: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Files dropped from another program reach the page as addresses only (text/uri-list, no
  // File objects). The view asks for the drag's data while the pointer moves over it and again
  // at the drop, in either order with the drop signal: the drop is handed on once both are in.
  static void drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer self) {
    auto* w = static_cast<WebKitWindow*>(self);
    gchar** uris = gtk_selection_data_get_uris(data);
    // Data that is no list of addresses, such as dragged text, leaves the noted state as it was.
    if (!uris) return;
    w->_drag_context = context;
    // The data can arrive several times for one drag, so the list is replaced; appending would
    // hand the same file over twice.
    w->_drag_uris.clear();
    for (gchar** uri = uris; *uri; ++uri) w->_drag_uris.emplace_back(*uri);
    g_strfreev(uris);
    // True when the drop signal came first. When the data comes first, _drop_context is still null
    // here and drag_drop does the handing over.
    if (w->_drop_context == context) w->hand_over_drop();
  }

  static gboolean drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint, guint, gpointer self) {
    auto* w = static_cast<WebKitWindow*>(self);
    w->_drop_context = context;
    w->_drop_x = x;
    if (w->_drag_context == context) w->hand_over_drop();
    return FALSE;  // the view goes on with its own handling of the drop
  }

  void hand_over_drop() {
    std::vector<DroppedItem> items;
    for (const auto& uri : _drag_uris) {
      // Null for an address that names no local file; the item then has an empty path and still
      // carries its address.
      gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
      items.push_back({path ? path : "", uri});
      g_free(path);
    }
    // Cleared before the event is sent, so that one drop gives one event: data arriving again for
    // the same drag finds no drop waiting.
    _drop_context = nullptr;
    _drag_context = nullptr;
    _drag_uris.clear();
    if (items.empty() || !_view) return;
    page_event(kDroppedFilesEvent, dropped_files_detail(items, _drop_x, gtk_widget_get_allocated_width(GTK_WIDGET(_view))));
  }

  WindowOptions _options;
  std::function<void()> _loaded;
  std::function<void()> _closed;
  bool _closed_reported = false;
  // Compared only, never followed: which drag the data and the drop belong to.
  GdkDragContext* _drag_context = nullptr;
  // Set from the drop signal until the drop is handed on or the pointer moves again.
  GdkDragContext* _drop_context = nullptr;
  std::vector<std::string> _drag_uris;
  int _drop_x = 0;
  GtkWidget* _window = nullptr;
  WebKitWebView* _view = nullptr;
  // Shared with the calls, which a worker may still finish after the window has gone.
  std::shared_ptr<HeldCalls> _held = std::make_shared<HeldCalls>();
  // Declared last and so destroyed first, while the other members still exist.
  CallPool _calls;
};

// Holds a reference to the download, so the decision may come long after the signal. _decided lets
// the first decision count; later ones leave the download as it is.
class WebKitPendingDownload final : public PendingDownload {
 public:
  WebKitPendingDownload(WebKitDownload* download, std::string proposed)
      : _download(WEBKIT_DOWNLOAD(g_object_ref(download))), _proposed(std::move(proposed)) {}
  ~WebKitPendingDownload() override {
    // The class is final, so this virtual call from the destructor cannot miss an override.
    if (!_decided) keep_proposal();
    g_object_unref(_download);
  }
  const std::string& proposed_path() const override { return _proposed; }
  void save_to(const std::string& path) override { decide(path, TRUE); }
  void save_as_new(const std::string& path) override { decide(path, FALSE); }
  void cancel() override {
    if (_decided) return;
    _decided = true;
    webkit_download_cancel(_download);
  }
  void keep_proposal() override {
    const std::filesystem::path proposed(_proposed);
    // The folder may not exist yet. Mode 0700 gives a new one to its owner alone.
    g_mkdir_with_parents(proposed.parent_path().c_str(), 0700);
    // A file could still appear under the free name before the download writes there. save_as_new
    // does not allow overwriting, so that file would stay.
    save_as_new(free_download_path(proposed.parent_path().string(), proposed.filename().string(),
                                   [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }));
  }

 private:
  void decide(const std::string& path, gboolean replace) {
    if (_decided) return;
    _decided = true;
    // Set first, because naming the destination lets the download go ahead.
    webkit_download_set_allow_overwrite(_download, replace);
    webkit_download_set_destination(_download, path.c_str());
  }

  WebKitDownload* _download;
  std::string _proposed;
  bool _decided = false;
};

// The picture in a cairo image surface as blue, green, red and an unused byte per pixel.
std::optional<Pixels> pixels_of(cairo_surface_t* surface) {
  // Pending drawing has to reach the surface's memory before it is read.
  cairo_surface_flush(surface);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  // Both formats use four bytes per pixel and differ in whether the top byte is alpha. The loop
  // below would misread other formats.
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data || width <= 0 || height <= 0) return std::nullopt;
  Pixels out{width, height, std::string(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, '\0')};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t px = 0;
      // Rows lie stride bytes apart, which can be more than width * 4. The pixel is read as one
      // number in the machine's byte order, so the shifts below find the same colours on any
      // machine.
      std::memcpy(&px, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
      unsigned a = format == CAIRO_FORMAT_ARGB32 ? px >> 24 : 255;
      // For 0x80402010 alpha is 128 and the stored blue, green and red are 16, 32 and 64. Blue
      // becomes (16 * 255 + 64) / 128 = 32, and the others become 64 and 128.
      unsigned c[3] = {px & 255, (px >> 8) & 255, (px >> 16) & 255};
      // Cairo keeps colours multiplied by alpha; a picture file wants them plain.
      if (a > 0 && a < 255)
        for (unsigned& v : c) v = std::min(255u, (v * 255 + a / 2) / a);
      char* dst = out.bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
      // The fourth byte keeps the zero it was allocated with, so alpha does not reach the picture.
      dst[0] = static_cast<char>(c[0]);
      dst[1] = static_cast<char>(c[1]);
      dst[2] = static_cast<char>(c[2]);
    }
  }
  return out;
}

std::string downloads_folder() {
  // Null when no download folder is configured for the user. The text belongs to GLib and is not
  // freed.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : (std::filesystem::path(g_get_home_dir()) / "Downloads").string();
}

// The chooser takes over each filter, so none is released here. Patterns are globs such as *.png.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Ties window, dialogs, downloads and main loop together. create_window must come before run, and
// run builds the widgets that open dialogs, page events and snapshots need. The download settings
// are read when a download starts.
class WebKitShell final : public Shell {
 public:
  std::string version() const override { return runtime_version(); }

  void allow_downloads() override { _downloads_allowed = true; }

  void set_download_handler(DownloadHandler handler) override { _download_handler = std::move(handler); }

  void post(std::function<void()> work) override {
    // May be called from any thread. The work runs at default priority instead of idle priority,
    // so it does not wait for the loop to be idle. The last function deletes the heap copy, even
    // if the source is removed without having run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void run_on_ui(const std::function<void()>& work) override {
    // The thread running the default main loop owns its context, which marks it as the UI thread.
    // Posting from there and waiting would block the very loop that has to run the work.
    if (g_main_context_is_owner(g_main_context_default())) {
      work();
      return;
    }
    run_posted_and_wait([this](std::function<void()> task) { post(std::move(task)); }, work);
  }

  std::optional<std::vector<std::string>> open_files_dialog(const std::string& title,
                                                            const std::vector<FileFilter>& filters,
                                                            bool multiple) override {
    GtkWindow* parent = _window ? _window->gtk_window() : nullptr;
    // The flag stops a dialog that a page call asks for while the run is already ending.
    if (!parent || _closing) return std::nullopt;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    add_filters(chooser, filters);
    std::optional<std::vector<std::string>> chosen;
    if (run_dialog(dialog) == GTK_RESPONSE_ACCEPT) {
      // An accepted dialog gives a value even if the list turns out empty; no value is left for a
      // cancel.
      chosen.emplace();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next) {
        chosen->emplace_back(static_cast<char*>(it->data));
        // GTK hands over the strings and the list, so each string is freed once copied and the
        // list after the loop.
        g_free(it->data);
      }
      g_slist_free(files);
    }
    // run_dialog has taken the dialog off the open list by now, so close_everything cannot reach a
    // released one.
    g_object_unref(dialog);
    return chosen;
  }

  bool has_window() const override { return _window && _window->gtk_window(); }

  void page_event(const std::string& name, const std::string& detail_json) override {
    if (_window) _window->page_event(name, detail_json);
  }

  std::optional<std::string> save_file_dialog(const SaveDialogOptions& options) override {
    if (_closing) return std::nullopt;
    // May be null, unlike in open_files_dialog: the chooser then has no owner.
    GtkWindow* parent = _window ? _window->gtk_window() : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    if (!options.folder.empty()) gtk_file_chooser_set_current_folder(chooser, options.folder.c_str());
    gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
    std::optional<std::string> chosen;
    if (run_dialog(dialog) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(chooser);
      // Null when the selection has no local path; the caller then sees the same as a cancel.
      if (name) chosen = name;
      g_free(name);
    }
    g_object_unref(dialog);
    return chosen;
  }

  std::optional<ScreenArea> screen_area() override {
    GdkDisplay* display = gdk_display_get_default();
    // Only X11 has a root window that shows the real screen. screen_pixels starts from this
    // method, so it gives no value on other displays either.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return std::nullopt;
    ScreenArea area;
    gdk_window_get_geometry(root, &area.left, &area.top, &area.width, &area.height);
    return area;
  }

  std::optional<ScreenArea> window_area() override {
    GdkWindow* target = nullptr;
    GdkWindow* active = nullptr;
    // Still null while the GTK window is not realised, and then the active window is tried.
    if (GtkWindow* own = _window ? _window->gtk_window() : nullptr) target = gtk_widget_get_window(GTK_WIDGET(own));
    if (!target && gdk_screen_get_default()) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      active = gdk_screen_get_active_window(gdk_screen_get_default());
      G_GNUC_END_IGNORE_DEPRECATIONS
      target = active;
    }
    if (!target) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(target, &frame);
    // The active window came with a reference of its own. The shell's own window is only borrowed,
    // and active is null in that case.
    if (active) g_object_unref(active);
    return ScreenArea{frame.x, frame.y, frame.width, frame.height};
  }

  std::optional<Pixels> screen_pixels(const ScreenArea& area) override {
    const auto screen = screen_area();
    // Tested before the buffer is sized: a negative side cast to size_t would ask for an enormous
    // one.
    if (!screen || area.width <= 0 || area.height <= 0) return std::nullopt;
    Pixels out{area.width, area.height,
               std::string(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 4, '\0')};
    // Cuts the area to the screen. An area 100 wide from 1900 on a screen 1920 wide gives left
    // 1900 and right 1920: 20 columns are grabbed and 80 stay black.
    const int left = std::max(area.left, screen->left);
    const int top = std::max(area.top, screen->top);
    const int right = std::min(area.left + area.width, screen->left + screen->width);
    const int bottom = std::min(area.top + area.height, screen->top + screen->height);
    // No overlap is not a failure; the picture is black throughout.
    if (right <= left || bottom <= top) return out;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, right - left, bottom - top);
    if (!shot) return std::nullopt;
    // A pixbuf has three or four bytes per pixel and may pad its rows, so both steps are asked
    // for.
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* src = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < bottom - top; ++y) {
      for (int x = 0; x < right - left; ++x) {
        const guchar* p = src + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
        // The source counts from the grabbed part, the target from the asked-for area. With
        // area.left at -10 and left at 0, source column 0 lands in column 10, 40 bytes into its
        // row.
        char* dst = out.bgra.data() +
                    (static_cast<size_t>(y + top - area.top) * area.width + static_cast<size_t>(x + left - area.left)) * 4;
        dst[0] = static_cast<char>(p[2]);
        dst[1] = static_cast<char>(p[1]);
        dst[2] = static_cast<char>(p[0]);
      }
    }
    g_object_unref(shot);
    return out;
  }

  void snapshot_view(std::function<void(std::optional<Pixels>)> done) override {
    WebKitWebView* view = _window ? _window->web_view() : nullptr;
    if (!view) {
      // Without a view `done` runs before this method returns; otherwise it runs later from the
      // main loop.
      done(std::nullopt);
      return;
    }
    using Done = std::function<void(std::optional<Pixels>)>;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes ownership of the callback allocated below, so it is deleted whether the snapshot
          // worked or not.
          std::unique_ptr<Done> cb(static_cast<Done*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) g_error_free(error);
          std::optional<Pixels> pixels;
          if (surface) {
            pixels = pixels_of(surface);
            cairo_surface_destroy(surface);
          }
          (*cb)(std::move(pixels));
        },
        new Done(std::move(done)));
  }

  Window& create_window(WindowOptions options) override {
    // Widgets follow in run. A second call destroys the earlier window object, and references to
    // it become invalid.
    _window = std::make_unique<WebKitWindow>(std::move(options));
    return *_window;
  }

  // Blocks until the window's destroy signal ends the loop. A missing window is the one failure
  // reported here; otherwise the result keeps its default outcome, closed.
  RunResult run(const RunOptions& options) override {
    RunResult result;
    if (!_window) return {RunResult::Outcome::failed, "ShellError", "ウィンドウがありません"};
    WebKitWebsiteDataManager* data = nullptr;
    if (options.keep_profile) {
      const auto folder = std::filesystem::path(options.storage_folder);
      data = webkit_website_data_manager_new("base-data-directory", (folder / "data").c_str(),
                                             "base-cache-directory", (folder / "cache").c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    if (options.keep_profile) {
      const auto cookies = std::filesystem::path(options.storage_folder) / "cookies.sqlite";
      // WebKitGTK keeps cookies in memory unless given a file, so a kept profile needs this
      // besides its two folders.
      webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                                   WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // The context holds its own reference to the manager.
    g_object_unref(data);
    g_signal_connect(context, "download-started", G_CALLBACK(&WebKitShell::download_started), this);

    // A logout or kill ends the run the way closing the window does.
    std::vector<guint> sources;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      sources.push_back(g_unix_signal_add(sig, +[](gpointer shell) -> gboolean {
        // Runs as an ordinary main-loop callback, not inside the signal handler, so GTK calls are
        // allowed here.
        static_cast<WebKitShell*>(shell)->close_everything();
        // The source stays, so a further signal is handled too and the removal by id after the
        // loop still finds it.
        return G_SOURCE_CONTINUE;
      }, this));

    _window->realise(context);
    gtk_main();
    for (guint id : sources) g_source_remove(id);
    g_object_unref(context);
    return result;
  }

 private:
  // Each modal dialog runs a loop of its own, one inside the other; all are ended so that
  // the run can end, the innermost first.
  void close_everything() {
    // Set before the dialogs are hidden, because each waiting run_dialog reads it on return and
    // reports a cancel.
    _closing = true;
    // The list does not change during this loop: each run_dialog erases its entry only after
    // control has returned to it.
    for (auto it = _open_dialogs.rbegin(); it != _open_dialogs.rend(); ++it) gtk_native_dialog_hide(*it);
    if (_window) WebKitWindow::close(_window.get());
  }

  gint run_dialog(GtkFileChooserNative* dialog) {
    auto* native = GTK_NATIVE_DIALOG(dialog);
    _open_dialogs.push_back(native);
    const gint response = gtk_native_dialog_run(native);
    std::erase(_open_dialogs, native);
    return _closing ? GTK_RESPONSE_CANCEL : response;
  }

  // Without permission the download is cancelled before a destination is asked for. With
  // permission, the handler is called later, once WebKit knows a suggested name.
  static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* shell = static_cast<WebKitShell*>(self);
    if (!shell->_downloads_allowed) {
      webkit_download_cancel(download);
      return;
    }
    if (!shell->_download_handler) return;  // the engine's own handling
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer s) -> gboolean {
                       auto* me = static_cast<WebKitShell*>(s);
                       // A name from the page may hold anything: line feeds, separators, 300 characters.
                       const std::string name = clean_download_name(suggested ? suggested : "");
                       const auto proposed = (std::filesystem::path(downloads_folder()) / name).string();
                       // Deciding later (after this returns) is allowed since WebKitGTK 2.40.
                       me->_download_handler(std::make_shared<WebKitPendingDownload>(d, proposed));
                       // TRUE keeps WebKit from choosing a destination itself. If the handler has
                       // already dropped the object, its destructor has chosen one.
                       return TRUE;
                     }),
                     shell);
  }

  std::unique_ptr<WebKitWindow> _window;
  bool _downloads_allowed = false;
  // Not reset after a shutdown has begun, so this shell opens no more dialogs.
  bool _closing = false;
  std::vector<GtkNativeDialog*> _open_dialogs;
  DownloadHandler _download_handler;
};

// The web process and its helpers ship apart from the library; without them no page loads.
std::string missing_runtime_part() {
  // The folder differs between systems and processors; the first one with an executable helper is
  // enough. Empty text means that nothing is missing.
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1", "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1",
                          "/usr/lib/webkit2gtk-4.1", "/usr/libexec/webkit2gtk-4.1"}) {
    if (g_file_test((std::string(dir) + "/WebKitWebProcess").c_str(), G_FILE_TEST_IS_EXECUTABLE)) return {};
  }
  return "WebKitWebProcess が見つかりません";
}

}  // namespace

LoadResult load_shell(const std::string&) {
  LoadResult result;
  // Has to come before other GTK work. Without a display it returns false instead of ending the
  // program, so the caller can still report the error.
  if (!gtk_init_check(nullptr, nullptr)) {
    result.error_kind = "DisplayError";
    result.error = "画面（ディスプレイ）に接続できません";
    return result;
  }
  if (auto missing = missing_runtime_part(); !missing.empty()) {
    result.error_kind = "RuntimeError";
    result.error = missing;
    return result;
  }
  result.shell = std::make_unique<WebKitShell>();
  return result;
}

// The numbers come from the library loaded at run time, not from the headers used for the build.
std::string runtime_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// An ephemeral data manager keeps everything in memory; nothing is written to disk.
ThrowawayProfileText throwaway_profile_text() {
  return {"使い捨て（毎回メモリ上に作成し、終了時に破棄）", "使い捨て（起動のたびにメモリ上へ作成）"};
}

RuntimeHelp runtime_help() {
  // The texts are matched to the fields of RuntimeHelp by position. All are strings, so a swapped
  // pair would still compile.
  return {"表示部品（WebKitGTK）", "使用中の実行体:", "WebKitGTK が入っていない場合は、次のコマンドで入れてください:",
          "sudo apt install libwebkit2gtk-4.1-0",
          "WebKitGTK が古い場合は、次のコマンドで新しくしてください:"};
}

}  // namespace kasanemi::webview
