// The view and its controller. Page references are to the WebView2 Win32 reference on
// learn.microsoft.com (microsoft-edge/webview2/reference/win32/<interface>), DevTools methods
// to chromedevtools.github.io/devtools-protocol.
#include "view.h"

#include <cstdlib>
#include <cstring>

#include "downloads.h"
#include "event_args.h"
#include "kasanemi_webview2_double_scripts_resources.h"

namespace kasanemi::webview2_double {

namespace {

// Runtime.addBinding puts a function of this name on the page's global object, and
// Runtime.bindingCalled reports the same name back. create_view registers both names and
// binding_called tells the calls apart by them, so a script that posts or closes has to use
// exactly these.
constexpr const char* kPostBinding = "__kasanemiWebviewPost";
constexpr const char* kCloseBinding = "__kasanemiWebviewClose";
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

std::string scheme_of(const std::string& url) {
  const size_t colon = url.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Decodes only a complete escape and copies anything else as it stands: a%20b%zz becomes "a
    // b%zz", and a trailing %4 is kept. The extra step of two, with the loop's own, moves past all
    // three characters.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percent_encoded_path(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so é in UTF-8 becomes %C3%A9. The percent sign is escaped too, which keeps a
  // file named 100%.html intact as 100%25.html, and so are ? and #, which would otherwise begin a
  // query or a fragment. The unsigned type keeps both digit indexes between 0 and 15.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The Windows file a file URL names, as the runtime on Windows reads it: file://host/share/…
// is the share \\host\share\…, file:///C:/… the drive path. Query and fragment are no part.
std::optional<std::wstring> windows_file_of(const std::string& url) {
  if (scheme_of(url) != "file" || url.compare(0, 7, "file://") != 0) return std::nullopt;
  std::string rest = url.substr(7);
  // The cut comes before decoding, so an escaped # stays part of the file name: /C:/a%23b.html?x=1
  // loses only the query and is later decoded to /C:/a#b.html.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  const std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
  std::string path = percent_decoded(slash == std::string::npos ? std::string("/") : rest.substr(slash));
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!host.empty() && host != "localhost") return wide("\\\\" + host + path);
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[1])) && (path[2] == ':' || path[2] == '|')) {
    path[2] = ':';
    return wide(path.substr(1));
  }
  return std::nullopt;
}

// Errors outside this list become UNKNOWN. That does not hide the failure: the failed flag of the
// navigation is set separately and decides IsSuccess.
COREWEBVIEW2_WEB_ERROR_STATUS status_of(const std::string& error_text) {
  if (error_text == "net::ERR_ABORTED") return COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  if (error_text == "net::ERR_CONNECTION_REFUSED") return COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  if (error_text == "net::ERR_NAME_NOT_RESOLVED") return COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
  if (error_text == "net::ERR_TIMED_OUT") return COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT;
  if (error_text == "net::ERR_CONNECTION_RESET") return COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET;
  return COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
}

std::vector<unsigned char> base64_decoded(const std::string& text) {
  std::vector<unsigned char> out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else
      continue;
    // Six bits join per digit and a byte leaves as soon as eight are there. TWE= gives 19, 22 and
    // 4: after the second digit 0x4D leaves, after the third 0x61, and the two bits left over are
    // dropped. Padding and line breaks are skipped above. Old bits running out at the top of value
    // have already been written.
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((value >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

// icorewebview2settings (and 2–5): kept as set. Scripts follow IsScriptEnabled; web
// messages both ways follow IsWebMessageEnabled; the rest has nothing to act on in a
// browser without its own window furniture.
class Settings final : public ComUnknown<ICoreWebView2Settings5, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                                         IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5> {
 public:
  explicit Settings(std::function<void(bool)> scripts_changed) : _scripts_changed(std::move(scripts_changed)) {}

#define KASANEMI_DOUBLE_FLAG(Name, field)                                                        \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return give_flag(field, value); } \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                    \
    field = value != FALSE;                                                                      \
    return S_OK;                                                                                 \
  }
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override { return give_flag(scripts, value); }
  // Unlike the flags made by the macro, this one acts at once: the callback tells the page's
  // session. It runs on each put, also when the value has not changed.
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    scripts = value != FALSE;
    _scripts_changed(scripts);
    return S_OK;
  }
  KASANEMI_DOUBLE_FLAG(IsWebMessageEnabled, web_messages)
  KASANEMI_DOUBLE_FLAG(AreDefaultScriptDialogsEnabled, script_dialogs)
  KASANEMI_DOUBLE_FLAG(IsStatusBarEnabled, status_bar)
  KASANEMI_DOUBLE_FLAG(AreDevToolsEnabled, dev_tools)
  KASANEMI_DOUBLE_FLAG(AreDefaultContextMenusEnabled, context_menus)
  KASANEMI_DOUBLE_FLAG(AreHostObjectsAllowed, host_objects)
  KASANEMI_DOUBLE_FLAG(IsZoomControlEnabled, zoom_control)
  KASANEMI_DOUBLE_FLAG(IsBuiltInErrorPageEnabled, error_page)
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return give_text(user_agent, value); }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    // Null clears the text, since a std::wstring cannot be assigned from a null pointer.
    user_agent = value ? value : L"";
    return S_OK;
  }
  KASANEMI_DOUBLE_FLAG(AreBrowserAcceleratorKeysEnabled, accelerator_keys)
  KASANEMI_DOUBLE_FLAG(IsPasswordAutosaveEnabled, password_autosave)
  KASANEMI_DOUBLE_FLAG(IsGeneralAutofillEnabled, autofill)
  KASANEMI_DOUBLE_FLAG(IsPinchZoomEnabled, pinch_zoom)
#undef KASANEMI_DOUBLE_FLAG

  // The runtime's defaults: everything on but password autosave.
  bool scripts = true, web_messages = true, script_dialogs = true, status_bar = true, dev_tools = true,
       context_menus = true, host_objects = true, zoom_control = true, error_page = true, accelerator_keys = true,
       password_autosave = false, autofill = true, pinch_zoom = true;
  std::wstring user_agent;

  std::string summary() const {
    return std::string("devtools=") + (dev_tools ? "1" : "0") + " statusbar=" + (status_bar ? "1" : "0") +
           " zoom=" + (zoom_control ? "1" : "0") + " contextmenus=" + (context_menus ? "1" : "0") +
           " acceleratorkeys=" + (accelerator_keys ? "1" : "0") + " pinchzoom=" + (pinch_zoom ? "1" : "0");
  }

 private:
  ~Settings() override = default;
  std::function<void(bool)> _scripts_changed;
};

class WebView final
    : public ComUnknown<ICoreWebView2_4, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                        IID_ICoreWebView2_4> {
 public:
  WebView(std::shared_ptr<Browser> browser, Environment* environment, std::string target, std::string session)
      : _browser(std::move(browser)),
        _environment(environment),
        _target(std::move(target)),
        _session(std::move(session)) {
    // The protocol's flag is the inverse of the setting, so disabling scripts sends true. Nothing
    // is sent at construction, because scripts are on by default on both sides. After closing, the
    // setting is still stored but no longer sent.
    _settings = make<Settings>([this](bool enabled) {
      if (!_closed) call("Emulation.setScriptExecutionDisabled", {{"value", !enabled}});
    });
    // The link holds a bare pointer and no reference, so the browser does not keep the view alive.
    // The entry has to leave the list before the view is gone, which close() and on_browser_gone()
    // see to through view_closed().
    _browser->views.push_back({this, _target, _session});
  }

  // --- ICoreWebView2 ---
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    if (_closed) return kInvalidState;
    *settings = _settings.give();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (_closed) return kInvalidState;
    return give_text(wide(_source), uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  KASANEMI_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  KASANEMI_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  KASANEMI_DOUBLE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  KASANEMI_DOUBLE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  KASANEMI_DOUBLE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  KASANEMI_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  KASANEMI_DOUBLE_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  KASANEMI_DOUBLE_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  KASANEMI_DOUBLE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  KASANEMI_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (_closed) return kInvalidState;
    // The id is the identifier the protocol gave for the script, as handed to the completed
    // handler of AddScriptToExecuteOnDocumentCreated. A null id is accepted and does nothing.
    if (id) call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", utf8(id)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                           ICoreWebView2CapturePreviewCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (_closed) return kInvalidState;
    // A reload counts like Navigate: the document request it causes is then reported as user
    // initiated, and queued scripts wait until it has completed.
    ++_host_navigations;
    _top_in_flight = true;
    call("Page.reload", Json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (!text) return E_INVALIDARG;
    // The text travels as a JSON string literal, quotes and line breaks escaped, so both posting
    // methods share one path with the same checks. A refusal asked for by a test is therefore
    // matched against the escaped form.
    return PostWebMessageAsJson(wide(Json(utf8(text)).dump()).c_str());
  }
  KASANEMI_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override { return give_value<UINT32>(0, value); }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override { return give_flag(false, value); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override { return give_flag(false, value); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    if (_closed) return kInvalidState;
    call("Page.stopLoading", Json::object());
    return S_OK;
  }
  KASANEMI_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  KASANEMI_DOUBLE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return give_text(wide(_title), title); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  KASANEMI_DOUBLE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override { return give_flag(false, value); }
  KASANEMI_DOUBLE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  KASANEMI_DOUBLE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  // --- ICoreWebView2_2 ---
  KASANEMI_DOUBLE_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return E_NOTIMPL;
  }
  KASANEMI_DOUBLE_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override {
    if (!environment) return E_POINTER;
    *environment = _environment.give();
    return S_OK;
  }
  // --- ICoreWebView2_3 ---
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) override { return give_flag(false, value); }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
  // --- ICoreWebView2_4 ---
  KASANEMI_DOUBLE_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  KASANEMI_DOUBLE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)

  // --- for the controller and the browser ---
  void set_parent(HWND parent) { _parent = parent; }
  void set_window(std::string window) { _window = std::move(window); }
  HWND parent() const { return _parent; }
  void resize(const RECT& bounds);
  void close();
  bool closed() const { return _closed; }
  void on_event(const std::string& method, const Json& params);
  void on_crash();
  void on_browser_gone();
  void on_popup(const std::string& target);
  void on_download(const Json& params);

 private:
  // Dropping the last reference closes the page as well. The count is already zero here, so
  // nothing close() reaches may take a Ref of this view, which would delete it a second time;
  // view_closed() removes the link before it goes on to process_ended(), which does take Refs of
  // linked views.
  ~WebView() override { close(); }

  // One navigation from its start event to its completion. The network events in between may set
  // failed and status, and frame_stopped() reads them at the end. An HTTP error sets only failed,
  // so its status stays UNKNOWN.
  struct Navigation {
    UINT64 id = 0;
    bool top = false;
    std::string frame;
    bool failed = false;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  };

  // Sends a method to this page's own session. Target and Browser methods concern the whole
  // browser and go through tools directly, without the session.
  void call(const std::string& method, Json params, DevTools::Reply reply = {}) {
    _browser->tools->call(method, std::move(params), _session, std::move(reply));
  }
  void request_paused(const Json& params);
  void go_on(const std::string& request, const std::string& url);
  void navigation_started(const Json& params);
  void frame_stopped(const std::string& frame);
  void cancelled(const std::string& loader, const std::string& uri);
  void complete(const Navigation& navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  bool raise_starting(const std::string& uri, bool top, bool user, bool redirected, UINT64 id);
  void flush_scripts();
  void binding_called(const Json& params);
  void window_open(const Json& params);
  ICoreWebView2* self() { return static_cast<ICoreWebView2*>(this); }

  std::shared_ptr<Browser> _browser;
  Ref<Environment> _environment;
  std::string _target, _session;
  HWND _parent = nullptr;
  std::string _window;  // Chromium's window of the target
  Ref<Settings> _settings;
  Events _events;
  bool _closed = false;
  bool _started = false;  // the host has navigated once
  std::string _source = "about:blank";
  std::string _title;
  // The id of the top document's script context, 0 while there is none: between documents and
  // after a crash. While it is 0, posts to the page are dropped and calls of the bindings ignored.
  int _main_context = 0;
  int _host_navigations = 0;  // host calls whose navigation has not begun yet
  // Set by Navigate and Reload and cleared when a top navigation completes. It holds back queued
  // scripts; a navigation the page begins itself does not set it.
  bool _top_in_flight = false;
  std::map<std::string, bool> _gestures;            // request id → started by a user gesture
  std::map<std::string, Navigation> _navigations;   // loader id → navigation under way
  // Needed as a second step because Page.frameStoppedLoading names only the frame, while the
  // network events name only the request. frame_stopped() goes from frame to loader and from there
  // to the navigation.
  std::map<std::string, std::string> _frame_loads;  // frame id → loader id of its navigation
  UINT64 _next_navigation = 1;
  struct Script {
    std::string source;
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done;
  };
  std::vector<Script> _scripts;
  bool _flush_planned = false;
  // The engine's new target and the host's answer to NewWindowRequested can come in either order.
  // A refusal that comes first is counted here and used up by on_popup(); a target that comes
  // first waits in the list below for the answer.
  int _popups_refused = 0;
  std::vector<std::string> _popups_waiting;
  HWND _download_panel = nullptr;
};

// --- navigation ----------------------------------------------------------------------------

// ICoreWebView2::Navigate: asynchronous; NavigationStarting follows for the URI as the engine
// canonicalises it. Navigations the host asks for count as user initiated
// (icorewebview2navigationstartingeventargs, IsUserInitiated).
HRESULT WebView::Navigate(LPCWSTR uri) {
  // The order of checks decides the answer: a null URI is E_INVALIDARG also on a closed view,
  // while text without a scheme gets E_INVALIDARG only on an open one.
  if (!uri) return E_INVALIDARG;
  if (_closed) return kInvalidState;
  const std::string url = utf8(uri);
  if (scheme_of(url).empty()) return E_INVALIDARG;
  // Written once, before the first navigation, so it shows the settings the host chose up to then.
  if (!_started) note("view-settings " + _settings->summary());
  // Until this is set, requests and the blank first page pass without events, so the host hears
  // only of navigations from its own first one on.
  _started = true;
  // Each host call leaves one unit here, and the next top navigation that is not a redirect takes
  // it and reports itself as user initiated. Both this and the flag are set before the call, so
  // they are in place when the engine's events arrive.
  ++_host_navigations;
  _top_in_flight = true;
  call("Page.navigate", {{"url", url}});
  return S_OK;
}

// Handlers run inside the raise and these arguments offer no deferral, so the answer is final when
// it returns. True means the caller has to stop the navigation and complete it through
// cancelled().
bool WebView::raise_starting(const std::string& uri, bool top, bool user, bool redirected, UINT64 id) {
  auto args = make<NavigationStartingArgs>(wide(uri), user, redirected, id);
  _events.raise<ICoreWebView2NavigationStartingEventHandler>(top ? "NavigationStarting" : "FrameNavigationStarting",
                                                             self(), args.get());
  return args->cancelled();
}

void WebView::complete(const Navigation& navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  auto args = make<NavigationCompletedArgs>(success, status, navigation.id);
  if (navigation.top) {
    // Cleared before the handlers run, because a handler may call Navigate again. That sets the
    // flag anew, and flush_scripts() below then leaves the scripts queued until the new navigation
    // completes.
    _top_in_flight = false;
    note(std::string("navigation-completed ") + (success ? "ok " : "failed ") + _source);
  }
  _events.raise<ICoreWebView2NavigationCompletedEventHandler>(
      navigation.top ? "NavigationCompleted" : "FrameNavigationCompleted", self(), args.get());
  if (navigation.top) flush_scripts();
}

// Every request of the page passes here (Fetch.requestPaused). A document's request is a
// navigation: NavigationStarting (the top) or FrameNavigationStarting (a frame) decides it;
// a cancelled one fails before anything is fetched and completes unsuccessfully
// (icorewebview2navigationcompletedeventargs: cancelled navigations report IsSuccess FALSE,
// OPERATION_CANCELED). File URLs are read from the host file Wine maps the Windows path to,
// while the page keeps its Windows URL.
void WebView::request_paused(const Json& params) {
  const std::string request = params.value("requestId", "");
  const Json& fetched = params["request"];
  const std::string url = fetched.value("url", "");
  // Images, scripts and other parts of a page go on without an event, and so does any request
  // before the host's first navigation. They still pass through go_on(), because their file URLs
  // need mapping too.
  if (params.value("resourceType", "") != "Document" || !_started) {
    go_on(request, url);
    return;
  }
  const std::string frame = params.value("frameId", "");
  const std::string loader = params.value("networkId", request);
  // In Chromium the top frame's id is the same as the id of its target, so this comparison tells
  // the page itself from its frames.
  const bool top = frame == _target;
  const bool redirected = _navigations.count(loader) > 0;
  Navigation& navigation = _navigations[loader];
  if (!redirected) {
    navigation.id = _next_navigation++;
    navigation.top = top;
    navigation.frame = frame;
  }
  bool user = _gestures[loader];
  if (top && _host_navigations > 0 && !redirected) {
    --_host_navigations;
    user = true;
  }
  // The protocol gives the fragment apart from the URL. It is joined on for the event, while
  // go_on() gets the URL without it.
  const std::string uri = url + fetched.value("urlFragment", "");
  if (raise_starting(uri, top, user, redirected, navigation.id)) {
    call("Fetch.failRequest", {{"requestId", request}, {"errorReason", "Aborted"}});
    cancelled(loader, uri);
    return;
  }
  // Recorded only for a navigation that goes on. A cancelled one has completed already, and with
  // no entry for its loader here, the frame's stop event does not complete it a second time.
  _frame_loads[frame] = loader;
  go_on(request, url);
}

void WebView::go_on(const std::string& request, const std::string& url) {
  if (scheme_of(url) != "file") {
    call("Fetch.continueRequest", {{"requestId", request}});
    return;
  }
  const auto windows = windows_file_of(url);
  const auto host = windows ? host_path_of(*windows) : std::nullopt;
  if (!host) {
    call("Fetch.failRequest", {{"requestId", request}, {"errorReason", "FileNotFound"}});
    return;
  }
  // Fetch.continueRequest: the new URL is not observable by the page.
  call("Fetch.continueRequest", {{"requestId", request}, {"url", "file://" + percent_encoded_path(*host)}});
}

// Navigations that fetch nothing (about:, data:, blob:, javascript:) are seen only as they
// begin (Page.frameStartedNavigating); NavigationStarting is raised then
// (icorewebview2navigationstartingeventargs), and a cancel stops the frame.
void WebView::navigation_started(const Json& params) {
  const std::string url = params.value("url", "");
  const std::string scheme = scheme_of(url);
  // These three schemes cause a request and are reported by request_paused(); going on here would
  // raise a second start event for the same navigation.
  if (!_started || scheme == "http" || scheme == "https" || scheme == "file") return;
  const std::string frame = params.value("frameId", "");
  const std::string loader = params.value("loaderId", "");
  const bool top = frame == _target;
  Navigation& navigation = _navigations[loader];
  // Taken from the same counter as in request_paused(), so ids stay distinct across both ways of
  // starting.
  navigation.id = _next_navigation++;
  navigation.top = top;
  navigation.frame = frame;
  bool user = false;
  if (top && _host_navigations > 0) {
    --_host_navigations;
    user = true;
  }
  if (raise_starting(url, top, user, false, navigation.id)) {
    call("Page.stopLoading", Json::object());
    cancelled(loader, url);
    return;
  }
  _frame_loads[frame] = loader;
}

// A cancelled navigation completes at once, unsuccessfully (OPERATION_CANCELED).
void WebView::cancelled(const std::string& loader, const std::string& uri) {
  // Copied and erased before the events are raised: the handlers may start further navigations,
  // and the map should no longer hold the ended one by then.
  const Navigation ended = _navigations[loader];
  _navigations.erase(loader);
  note(std::string(ended.top ? "navigation-cancelled " : "frame-navigation-cancelled ") + uri);
  complete(ended, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
}

// NavigationCompleted (icorewebview2navigationcompletedeventargs): once the document has loaded
// or its loading stopped.
void WebView::frame_stopped(const std::string& frame) {
  const auto load = _frame_loads.find(frame);
  // No entry means there is nothing to complete: the navigation was cancelled, or it belongs to
  // the time before the host's first navigation.
  if (load == _frame_loads.end()) return;
  const auto found = _navigations.find(load->second);
  _frame_loads.erase(load);
  if (found == _navigations.end()) return;
  const Navigation navigation = found->second;
  _navigations.erase(found);
  // A page answered with status 404 had failed set by on_event(), so it completes with IsSuccess
  // FALSE although its document did load.
  complete(navigation, !navigation.failed,
           navigation.failed ? navigation.status : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
}

// --- scripts -------------------------------------------------------------------------------

// AddScriptToExecuteOnDocumentCreated: applied asynchronously; only once the handler has
// been called is the script sure to run in documents created later. The double applies it
// only after any top-level navigation under way has completed, so a navigation asked before
// the completion may well load without it.
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!script) return E_INVALIDARG;
  if (_closed) return kInvalidState;
  _scripts.push_back({utf8(script), Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler)});
  // One timer serves all scripts added within its 50 ms. The Ref keeps the view alive until it
  // fires. If a top navigation is under way by then, the scripts stay queued and complete() sends
  // them.
  if (!_flush_planned) {
    _flush_planned = true;
    Ref<WebView> keep(this);
    later(50, [keep] {
      keep->_flush_planned = false;
      keep->flush_scripts();
    });
  }
  return S_OK;
}

void WebView::flush_scripts() {
  // Called both by the timer and by complete(), so it has to hold back by itself: during a top
  // navigation, while the timer is still due, and after closing. Whichever caller comes last with
  // none of these true sends the queue.
  if (_top_in_flight || _flush_planned || _closed) return;
  // The queue is moved out first, so a script added while this loop runs joins a fresh queue and
  // does not disturb the iteration.
  auto scripts = std::move(_scripts);
  _scripts.clear();
  for (Script& script : scripts) {
    auto done = script.done;
    call("Page.addScriptToEvaluateOnNewDocument", {{"source", script.source}},
         [done](const Json& result, const std::string& error) {
           if (!done) return;
           if (!error.empty()) {
             done->Invoke(E_FAIL, nullptr);
             return;
           }
           // The identifier's text is a temporary that lives only for this call, so a handler that
           // needs it later has to copy it. The reply function holds its own reference to the
           // handler, which may be null.
           done->Invoke(S_OK, wide(result.value("identifier", "")).c_str());
         });
  }
}

// ExecuteScript (icorewebview2): runs in the top document; the result is its JSON, "null" for
// undefined and for what JSON cannot carry.
HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (!script) return E_INVALIDARG;
  if (_closed) return kInvalidState;
  Ref<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
  call("Runtime.evaluate", {{"expression", utf8(script)}, {"returnByValue", true}},
       [done](const Json& result, const std::string& error) {
         if (!done) return;
         if (!error.empty()) {
           done->Invoke(E_FAIL, L"null");
           return;
         }
         const Json& value = result.contains("result") ? result["result"] : Json::object();
         std::string json = "null";
         // The expression 1+1 gives 2, and 'a' gives "a" with its quotes. undefined has no value
         // field and stays null. A script that throws also gives null, with S_OK: E_FAIL is kept
         // for a protocol call that failed.
         if (!result.contains("exceptionDetails") && value.contains("value")) json = value["value"].dump();
         done->Invoke(S_OK, wide(json).c_str());
       });
  return S_OK;
}

// CapturePreview (icorewebview2): the visible page as PNG or JPEG into the stream, then the
// handler.
HRESULT WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                ICoreWebView2CapturePreviewCompletedHandler* handler) {
  if (!stream) return E_INVALIDARG;
  if (_closed) return kInvalidState;
  // The screenshot arrives later, so the reply holds its own references to the stream and the
  // handler; the host may release both as soon as this returns.
  Ref<IStream> into(stream);
  Ref<ICoreWebView2CapturePreviewCompletedHandler> done(handler);
  const bool png = format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG;
  call("Page.captureScreenshot", {{"format", png ? "png" : "jpeg"}},
       [into, done](const Json& result, const std::string& error) {
         HRESULT outcome = error.empty() ? S_OK : E_FAIL;
         if (SUCCEEDED(outcome)) {
           const auto bytes = base64_decoded(result.value("data", ""));
           ULONG written = 0;
           // Writes at the stream's current position and leaves it after the image, so a host that
           // wants to read the image back has to seek first. The result of the write is what the
           // handler gets.
           outcome = into->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
         }
         if (done) done->Invoke(outcome);
       });
  return S_OK;
}

// --- web messages --------------------------------------------------------------------------

namespace {

// A refusal a test asks for: "<hex HRESULT> <text>" refuses the messages whose JSON holds the text, as the runtime
// refuses a message it cannot take (PostWebMessageAsJson returns a failing HRESULT and delivers nothing).
HRESULT post_refusal_asked(const std::string& json) {
  // Read anew for each message, so a test can change it between two posts.
  const char* asked = std::getenv("KASANEMI_WEBVIEW2_DOUBLE_POST_FAILURE");
  if (!asked || !*asked) return S_OK;
  const std::string text = asked;
  const size_t space = text.find(' ');
  // Without a space the text to look for is empty, which is found in any message, so the code
  // alone refuses all of them.
  const std::string part = space == std::string::npos ? std::string() : text.substr(space + 1);
  if (json.find(part) == std::string::npos) return S_OK;
  // Example: "80070057 big" refuses messages that contain big with 0x80070057. The unsigned
  // conversion is needed because such a value does not fit a signed 32-bit long; the cast then
  // makes it negative, which is what FAILED tests. A code that is no failure lets the message
  // through.
  return static_cast<HRESULT>(std::strtoul(text.substr(0, space).c_str(), nullptr, 16));
}

}  // namespace

// PostWebMessageAsJson (icorewebview2; corewebview2.postwebmessageasjson): the JSON must be valid; the top document
// gets it as the data of a 'message' event on window.chrome.webview, unless it has been replaced meanwhile.
HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (!json) return E_INVALIDARG;
  if (_closed) return kInvalidState;
  const std::string text = utf8(json);
  // With exceptions off, bad JSON comes back as a discarded value, so the caller gets an error
  // code and no C++ exception crosses the COM boundary.
  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return E_INVALIDARG;
  if (const HRESULT refused = post_refusal_asked(text); FAILED(refused)) {
    note("post-refused " + std::to_string(text.size()) + " bytes");
    return refused;
  }
  // With web messages off, or while the top document has no script context, the message is dropped
  // and the call still succeeds.
  if (!_settings->web_messages || !_main_context) return S_OK;
  // The parsed value is written out again as an argument of the call, so only well-formed JSON
  // gets into the expression. The context id ties it to the present document: if that is replaced
  // first, the evaluation fails and the message does not reach the next one.
  call("Runtime.evaluate",
       {{"expression", "globalThis.__kasanemiWebviewDeliver(" + parsed.dump() + ")"}, {"contextId", _main_context}});
  return S_OK;
}

// WebMessageReceived (icorewebview2, icorewebview2webmessagereceivedeventargs): raised for the top-level document's
// window.chrome.webview.postMessage only, in the order posted, with the sender's URI as Source. window.close() of the
// top document raises WindowCloseRequested (the host decides whether the window goes).
void WebView::binding_called(const Json& params) {
  // A frame's context has another id, and a document already replaced no longer matches either.
  // The test for 0 covers the time when no document is there.
  if (params.value("executionContextId", -1) != _main_context || !_main_context) return;
  const std::string name = params.value("name", "");
  // Handled before the test of web_messages, so window.close() still reaches the host when
  // messages are switched off. This event has no arguments of its own, hence the null pointer.
  if (name == kCloseBinding) {
    _events.raise<ICoreWebView2WindowCloseRequestedEventHandler>("WindowCloseRequested", self(),
                                                                 static_cast<IUnknown*>(nullptr));
    return;
  }
  if (name != kPostBinding || !_settings->web_messages) return;
  auto args = make<WebMessageArgs>(wide(_source), params.value("payload", "null"));
  _events.raise<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", self(), args.get());
}

// NewWindowRequested (icorewebview2newwindowrequestedeventargs): window.open, target=_blank and the like, with
// IsUserInitiated from the engine's user gesture; Handled without a NewWindow opens nothing (the engine's new target is
// closed).
void WebView::window_open(const Json& params) {
  Ref<WebView> keep(this);
  // The arguments need the decision and the decision needs the arguments, so an empty holder is
  // made first and filled afterwards. That is a cycle of references: arguments, decision,
  // callback, holder. The callback breaks it by emptying the holder as its last act.
  auto args = std::make_shared<Ref<NewWindowArgs>>();
  Decision decision([keep, args] {
    // Refused: a target already announced is closed now, and otherwise the refusal is counted for
    // on_popup(). In the other case the waiting target is only taken off the list and stays open.
    if ((*args)->handled() && !(*args)->has_window()) {
      if (!keep->_popups_waiting.empty()) {
        keep->_browser->tools->call("Target.closeTarget", {{"targetId", keep->_popups_waiting.front()}});
        keep->_popups_waiting.erase(keep->_popups_waiting.begin());
      } else {
        ++keep->_popups_refused;
      }
    } else if (!keep->_popups_waiting.empty()) {
      keep->_popups_waiting.erase(keep->_popups_waiting.begin());
    }
    *args = Ref<NewWindowArgs>();
  });
  *args = make<NewWindowArgs>(wide(params.value("url", "")), params.value("userGesture", false), decision);
  _events.raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", self(), args->get());
  // Has to come before handlers_done(), which may run the decision and empty the holder. While the
  // raise runs the holder stays filled, because the handlers' own round counts as open. With a
  // deferral outstanding, the note shows Handled as it was when the handlers returned.
  note(std::string("new-window ") + params.value("url", "") + ((*args)->handled() ? " handled" : ""));
  decision.handlers_done();
}

void WebView::on_popup(const std::string& target) {
  // Uses up one refusal for each target. With a count of 1, the first target announced is closed
  // and the second one waits for its own answer.
  if (_popups_refused > 0) {
    --_popups_refused;
    _browser->tools->call("Target.closeTarget", {{"targetId", target}});
    return;
  }
  _popups_waiting.push_back(target);
}

// --- downloads -----------------------------------------------------------------------------

// DownloadStarting (icorewebview2_4, icorewebview2downloadstartingeventargs): the handlers decide, with a deferral if
// they need time; without Handled the browser's own download dialog shows.
void WebView::on_download(const Json& params) {
  const std::string guid = params.value("guid", "");
  auto operation = make<DownloadOperation>(_browser->tools, guid, wide(params.value("url", "")),
                                           default_download_path(wide(params.value("suggestedFilename", ""))));
  // Registered before the handlers run, so progress that arrives while they decide already finds
  // its operation. The entry holds a reference, which keeps the operation alive beyond this
  // method.
  _browser->downloads[guid] = [operation](const Json& progress) { operation->progress(progress); };
  LPWSTR first_path = nullptr;
  // The getter hands out a string that the caller frees with CoTaskMemFree, so it is copied first.
  // A null pointer from a failed call becomes an empty path.
  operation->get_ResultFilePath(&first_path);
  const std::wstring proposed = first_path ? first_path : L"";
  CoTaskMemFree(first_path);
  Ref<WebView> keep(this);
  auto args = std::make_shared<Ref<DownloadStartingArgs>>();
  // Built like the decision in window_open(), with a holder that the callback empties at its end.
  // It may run long after this method, when the host completes its deferral, so it holds the view
  // and the operation too.
  Decision decision([keep, args, operation] {
    const bool cancel = (*args)->cancelled();
    // The panel stands for the browser's own dialog and shows only if the host neither cancelled
    // nor handled the download. A view makes it once and reuses it for later downloads; without a
    // parent window there is none. The operation is told the outcome in each case.
    if (!cancel && !(*args)->handled()) {
      note("download-panel " + utf8((*args)->path()));
      if (!keep->_download_panel && keep->_parent)
        keep->_download_panel = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"ダウンロード",
                                                WS_POPUP | WS_CAPTION | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 360,
                                                120, keep->_parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    note(std::string(cancel ? "download-cancelled " : "download-decided ") + utf8((*args)->path()));
    operation->decided(cancel, (*args)->path());
    *args = Ref<DownloadStartingArgs>();
  });
  *args = make<DownloadStartingArgs>(operation, proposed, decision);
  if (_events.any("DownloadStarting"))
    _events.raise<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", self(), args->get());
  // Without a deferral the decision runs inside this call.
  decision.handlers_done();
}

// --- process failures ----------------------------------------------------------------------

// ProcessFailed, RENDER_PROCESS_EXITED (corewebview2processfailedkind): the main frame's renderer ended (the protocol's
// Page.crash, or a real crash); Reload brings the page back.
void WebView::on_crash() {
  if (_closed) return;
  // The script context died with the renderer. Posts are dropped until a new document announces
  // its own context. The view stays open, so Reload still works.
  _main_context = 0;
  note("render-process-exited " + _source);
  auto args = make<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  _events.raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", self(), args.get());
}

// ProcessFailed, BROWSER_PROCESS_EXITED (corewebview2processfailedkind): the browser ended; the view is closed and has
// to be made again.
void WebView::on_browser_gone() {
  if (_closed) return;
  // The handlers or view_closed() may drop the last outside reference, and the lines after them
  // still use the view.
  Ref<WebView> keep(this);
  auto args = make<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  _events.raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", self(), args.get());
  // Set after the raise, so handlers can still read the view's state. A handler that calls Close
  // itself does no harm here: the link is then already gone and exited keeps the browser from
  // being told to close.
  _closed = true;
  _events.clear();
  _browser->view_closed(this);
}

// --- the rest of the protocol's events -----------------------------------------------------

void WebView::on_event(const std::string& method, const Json& params) {
  if (_closed) return;
  if (method == "Fetch.requestPaused") {
    request_paused(params);
  } else if (method == "Network.requestWillBeSent") {
    // Keyed by request id, which request_paused() looks up as the network id. This event has to
    // come before the pause for the gesture to count; otherwise the lookup gives false.
    if (params.value("type", "") == "Document")
      _gestures[params.value("requestId", "")] = params.value("hasUserGesture", false);
  } else if (method == "Network.loadingFailed") {
    const auto found = _navigations.find(params.value("requestId", ""));
    // An id that is not in the map belongs to an image, script or other part of the page, whose
    // failure does not fail the navigation.
    if (found != _navigations.end()) {
      found->second.failed = true;
      found->second.status = params.value("canceled", false) ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
                                                             : status_of(params.value("errorText", ""));
    }
  } else if (method == "Network.responseReceived") {
    const auto found = _navigations.find(params.value("requestId", ""));
    // Only the flag changes, so the status stays at whatever it was, normally UNKNOWN. A response
    // without a status counts as 200.
    if (found != _navigations.end() && params["response"].value("status", 200) >= 400) found->second.failed = true;
  } else if (method == "Page.frameStartedNavigating") {
    navigation_started(params);
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params["frame"];
    if (!frame.contains("parentId")) {
      // On an error page unreachableUrl holds the address that was asked for, and Source should
      // give that. Otherwise the URL is put together with its fragment, which the protocol gives
      // apart.
      _source = frame.value("unreachableUrl", frame.value("url", "") + frame.value("urlFragment", ""));
      _gestures.clear();
    }
  } else if (method == "Page.navigatedWithinDocument") {
    // Fragment changes and history.pushState move the URL without a new document, so no navigation
    // completes and only the source changes.
    if (params.value("frameId", "") == _target) _source = params.value("url", _source);
  } else if (method == "Page.frameStoppedLoading") {
    frame_stopped(params.value("frameId", ""));
  } else if (method == "Page.windowOpen") {
    window_open(params);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = params["context"];
    const Json aux = context.value("auxData", Json::object());
    // isDefault leaves out isolated worlds in the same frame, and the frame id leaves out the
    // page's other frames.
    if (aux.value("frameId", "") == _target && aux.value("isDefault", false)) _main_context = context.value("id", 0);
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params.value("executionContextId", 0) == _main_context) _main_context = 0;
  } else if (method == "Runtime.executionContextsCleared") {
    _main_context = 0;
  } else if (method == "Runtime.bindingCalled") {
    binding_called(params);
  }
}

void WebView::resize(const RECT& bounds) {
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  // Only the size is used: bounds from 10,20 to 810,620 give 800 by 600. An empty or inverted
  // rectangle, as of a minimised window, leaves the last size in place. The window id is empty
  // until create_view has learnt it.
  if (_closed || _window.empty() || width <= 0 || height <= 0) return;
  _browser->tools->call("Browser.setWindowBounds",
                        {{"windowId", std::stoi(_window)}, {"bounds", {{"width", width}, {"height", height}}}});
}

// ICoreWebView2Controller::Close (icorewebview2controller): the view goes; later calls fail with ERROR_INVALID_STATE.
void WebView::close() {
  if (_closed) return;
  _closed = true;
  // Releases the handlers, which may in turn hold the view or the host's objects; references in a
  // circle would otherwise keep both sides alive.
  _events.clear();
  if (_download_panel) DestroyWindow(_download_panel);
  _download_panel = nullptr;
  // Once the browser has exited there is no target left to close.
  if (!_browser->exited) _browser->tools->call("Target.closeTarget", {{"targetId", _target}});
  // Comes last because it may end the browser, and with the at-close setting it even raises
  // BrowserProcessExited before it returns. The view has to be fully closed by then.
  _browser->view_closed(this);
}

// --- the controller ------------------------------------------------------------------------

// icorewebview2controller: bounds size the browser's window of the page; visibility, zoom
// and focus are kept as set.
class Controller final : public ComUnknown<ICoreWebView2Controller, IID_ICoreWebView2Controller> {
 public:
  explicit Controller(Ref<WebView> view) : _view(std::move(view)) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return give_flag(_visible, visible); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    _visible = visible != FALSE;
    return _view->closed() ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return give_value<RECT>(_bounds, bounds); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (_view->closed()) return kInvalidState;
    _bounds = bounds;
    _view->resize(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override { return give_value<double>(_zoom, zoom); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    // A refused factor leaves the old one in place.
    if (zoom <= 0) return E_INVALIDARG;
    _zoom = zoom;
    return S_OK;
  }
  KASANEMI_DOUBLE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    put_ZoomFactor(zoom);
    return put_Bounds(bounds);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    return _view->closed() ? kInvalidState : S_OK;
  }
  KASANEMI_DOUBLE_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  KASANEMI_DOUBLE_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  KASANEMI_DOUBLE_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  KASANEMI_DOUBLE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    return give_value<HWND>(_view->parent(), parent);
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    _view->set_parent(parent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    _view->close();
    _events.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (!view) return E_POINTER;
    *view = nullptr;
    // The output is already null at this point, so a caller that ignores the error does not hold
    // an old pointer.
    if (_view->closed()) return kInvalidState;
    *view = static_cast<ICoreWebView2*>(_view.give());
    return S_OK;
  }

 private:
  ~Controller() override = default;
  // Kept after Close as well, so that later calls find a closed view and can answer
  // ERROR_INVALID_STATE.
  Ref<WebView> _view;
  Events _events;
  bool _visible = true;
  RECT _bounds{};
  double _zoom = 1.0;
};

// --- the browser's routing -----------------------------------------------------------------

WebView* Browser::view_of_target(const std::string& target) const {
  for (const ViewLink& link : views)
    if (link.target == target) return link.view;
  return nullptr;
}

void Browser::route(const std::string& method, const Json& params, const std::string& session) {
  // Events with a session belong to one page, those without to the whole browser. An event for a
  // session that no longer has a view is dropped.
  if (!session.empty()) {
    for (const ViewLink& link : views) {
      if (link.session == session) {
        // A handler may close the view and release it, so a reference is held until on_event() has
        // returned. The loop ends right after, since the list may have changed meanwhile.
        Ref<WebView> keep(link.view);
        link.view->on_event(method, params);
        return;
      }
    }
    return;
  }
  if (method == "Target.targetCrashed") {
    if (WebView* view = view_of_target(params.value("targetId", ""))) {
      Ref<WebView> keep(view);
      view->on_crash();
    }
  } else if (method == "Target.targetCreated") {
    const Json& info = params["targetInfo"];
    // The opener is the page that asked for the window. A target without a known opener, such as
    // one made by create_view, is left alone.
    if (WebView* view = view_of_target(info.value("openerId", ""))) view->on_popup(info.value("targetId", ""));
  } else if (method == "Browser.downloadWillBegin") {
    WebView* view = view_of_target(params.value("frameId", ""));
    // A top frame's id matches its target, but a frame inside the page matches none, so its
    // download goes to the first view.
    if (!view && !views.empty()) view = views.front().view;  // a frame's download
    if (view) {
      Ref<WebView> keep(view);
      view->on_download(params);
    } else {
      tools->call("Browser.cancelDownload", {{"guid", params.value("guid", "")}});
    }
  } else if (method == "Browser.downloadProgress") {
    const auto found = downloads.find(params.value("guid", ""));
    if (found != downloads.end()) {
      // Copied before the call, because the callback may change the map and so destroy the
      // function it is running in.
      auto progress = found->second;
      progress(params);
    }
  }
}

// The browser process ended: every open view first learns it through ProcessFailed, then the
// environment through BrowserProcessExited, normal when every view had been closed
// (icorewebview2environment5, BrowserProcessExited).
void Browser::process_ended(int status) {
  if (exited) return;
  // Set before any event is raised. view_closed() then sends no Browser.close to a browser that
  // has gone and leaves closing as it was, and a second report of the same exit returns at the
  // top.
  exited = true;
  // Whether the host was listening when it happened: an event raised before add_ is not heard.
  const bool heard = environment && environment->events().any("BrowserProcessExited");
  note("browser-exited " + std::to_string(status) + (closing ? " normal" : " failed") + (heard ? "" : " unheard"));
  // The views hold the browser too, and closing them below may release the last outside reference
  // to it.
  auto keep = shared_from_this();
  // Runs over a copy, because on_browser_gone() removes its view from the list.
  for (const ViewLink& link : std::vector<ViewLink>(views)) {
    Ref<WebView> view(link.view);
    view->on_browser_gone();
  }
  if (environment) {
    Ref<Environment> env(environment);
    auto args = make<BrowserExitedArgs>(closing ? COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL
                                                : COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    env->events().raise<ICoreWebView2BrowserProcessExitedEventHandler>(
        "BrowserProcessExited", static_cast<ICoreWebView2Environment*>(env.get()), args.get());
  }
  // Closed after the events, when the handlers have returned.
  if (tools) tools->close();
}

void Browser::view_closed(WebView* view) {
  for (auto it = views.begin(); it != views.end(); ++it) {
    if (it->view == view) {
      views.erase(it);
      break;
    }
  }
  // The last view gone: the browser ends, as the runtime's does once nothing uses it.
  if (views.empty() && !exited && tools) {
    // Set before the browser is asked to close, so that its exit is reported as normal. A browser
    // that ends while views are open finds this false and is reported as failed.
    closing = true;
    tools->call("Browser.close", Json::object());
    // The runtime's processes may be gone before Close returns, and BrowserProcessExited raised then
    // (icorewebview2environment5): KASANEMI_WEBVIEW2_DOUBLE_BROWSER_EXIT=at-close makes it so.
    const char* when = std::getenv("KASANEMI_WEBVIEW2_DOUBLE_BROWSER_EXIT");
    if (when && std::string(when) == "at-close" && process_gone) {
      // Blocks the calling thread in steps of 50 ms, for at most 30 seconds, and then reports the
      // exit from inside Close. The exit noticed later in the usual way finds exited set and does
      // nothing.
      for (int waited = 0; waited < 30000 && !process_gone(); waited += 50) Sleep(50);
      process_ended(0);
    }
  }
}

// --- making a view -------------------------------------------------------------------------

void create_view(const std::shared_ptr<Browser>& browser, Environment* environment, HWND parent,
                 std::function<void(HRESULT, ICoreWebView2Controller*)> done) {
  // Each step runs in the reply to the one before, long after this function has returned. The
  // replies therefore hold their own references to the environment, the browser and the callback.
  Ref<Environment> env(environment);
  auto tools = browser->tools;
  auto fail = [done](const std::string& why) {
    note("controller-failed " + why);
    done(E_FAIL, nullptr);
  };
  tools->call(
      "Target.createTarget", {{"url", "about:blank"}}, "",
      [browser, env, parent, done, fail, tools](const Json& created, const std::string& error) {
        if (!error.empty()) return fail(error);
        const std::string target = created.value("targetId", "");
        tools->call(
            "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "",
            [browser, env, parent, done, fail, tools, target](const Json& attached, const std::string& error) {
              if (!error.empty()) return fail(error);
              const std::string session = attached.value("sessionId", "");
              // Made before the domains are enabled: route() finds a view by its session, so
              // events that the steps below set off would otherwise be dropped.
              auto view = make<WebView>(browser, env.get(), target, session);
              view->set_parent(parent);
              // In order: the domains, window.chrome.webview for every document, then every request
              // through the double (Fetch.enable), then the browser window that holds the page.
              const std::vector<std::pair<std::string, Json>> steps = {
                  {"Page.enable", Json::object()},
                  {"Runtime.enable", Json::object()},
                  {"Network.enable", Json::object()},
                  {"Runtime.addBinding", {{"name", kPostBinding}}},
                  {"Runtime.addBinding", {{"name", kCloseBinding}}},
                  {"Page.addScriptToEvaluateOnNewDocument", {{"source", std::string(resources::webview_page_js)}}},
                  {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}},
              };
              // Sent without waiting for replies, and an error in one of them is not reported.
              for (const auto& [method, params] : steps) tools->call(method, params, session);
              tools->call("Browser.getWindowForTarget", {{"targetId", target}}, "",
                          [view, done, fail](const Json& window, const std::string& error) {
                            if (!error.empty()) return fail(error);
                            view->set_window(std::to_string(window.value("windowId", 0)));
                            auto controller = make<Controller>(view);
                            // The pointer is only lent: the local reference goes when this reply
                            // returns, so the callback has to add its own if it wants to keep the
                            // controller.
                            done(S_OK, controller.get());
                          });
            });
      });
}

}  // namespace kasanemi::webview2_double
