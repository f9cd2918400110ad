// The web-view shell on WebView2. The Win32 window, the UI queue and the loop are in
// window.cpp, the dialogs in dialogs.cpp, screen capture in capture.cpp; this file drives the
// browser. Every WebView2 call happens on the UI thread (a COM single-threaded apartment);
// page calls run on worker threads and only plain strings cross.
#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/paths.h"
#include "core/program_starts.h"
#include "platform/desktop.h"
#include "platform/open_with.h"
#include "platform/platform.h"
#include "platform/windows/com.h"
#include "platform/windows/wide.h"
#include "webview/call_pool.h"
#include "webview/download_names.h"
#include "webview/page_message.h"
#include "webview/page_rules.h"
#include "webview/posted_work.h"
#include "webview/shell.h"
#include "webview/webview2/capture.h"
#include "webview/webview2/dialogs.h"
#include "webview/webview2/handler.h"
#include "webview/webview2/loader.h"
#include "webview/webview2/make_shell.h"
#include "webview/webview2/window.h"
#include "kasanemi_webview_scripts_resources.h"

namespace kasanemi::webview {
namespace {

using platform::ComRef;
using webview2::Handler;

using EnvironmentCreated =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCreated =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using MessageReceived =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
            ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
            ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted =
    Handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
            ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
            ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using CloseRequested = Handler<ICoreWebView2WindowCloseRequestedEventHandler,
                               IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using DownloadStarting =
    Handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
            ICoreWebView2DownloadStartingEventArgs*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptDone = Handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler,
                           HRESULT, LPCWSTR>;
using PreviewDone =
    Handler<ICoreWebView2CapturePreviewCompletedHandler, IID_ICoreWebView2CapturePreviewCompletedHandler, HRESULT>;
using BrowserExited =
    Handler<ICoreWebView2BrowserProcessExitedEventHandler, IID_ICoreWebView2BrowserProcessExitedEventHandler,
            ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
            ICoreWebView2ProcessFailedEventArgs*>;
using ContextMenuRequested =
    Handler<ICoreWebView2ContextMenuRequestedEventHandler, IID_ICoreWebView2ContextMenuRequestedEventHandler,
            ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs*>;
using AcceleratorKeyPressed =
    Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*>;

// The oldest runtime with every interface the shell asks for (ICoreWebView2_4 for downloads,
// ICoreWebView2Environment5 for the browser's exit): what the environment is asked to be
// compatible with. A runtime that still lacks one is found out by asking for it.
constexpr const wchar_t* kOldestRuntime = L"94.0.992.31";

// Text handed out by WebView2 in task memory, as UTF-8; the memory is freed.
std::string take_text(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = platform::utf8_from_wide(text);
  CoTaskMemFree(text);
  return utf8;
}

LPWSTR task_copy(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// The system's text for the code, and the code in hex.
std::string hresult_text(HRESULT result) { return platform::system_message(static_cast<unsigned long>(result)); }

// Hands the address to the system's handler away from the UI thread: the call may block.
void open_outside(const std::string& uri) {
  // A page opening links in a loop gets a few browsers, not hundreds.
  if (!program_starts().take()) return;
  std::thread([uri] {
    std::string ignored;
    platform::open_url(uri, ignored);
  }).detach();
}

// Process-long: workers may post to it after the shell has gone.
webview2::UiQueue& ui_queue() {
  static auto* queue = new webview2::UiQueue();
  return *queue;
}

// The environment's options as plain COM: the oldest runtime the shell works with, and the
// system's defaults for everything else.
class EnvironmentOptions final
    : public webview2::ComUnknown<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(_arguments, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(_arguments, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(_language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(_language, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(_version, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return keep(_version, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = _single_sign_on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    _single_sign_on = allow;
    return S_OK;
  }

 private:
  static HRESULT give(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = task_copy(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT keep(std::wstring& text, LPCWSTR value) {
    text = value ? value : L"";
    return S_OK;
  }

  std::wstring _arguments;
  std::wstring _language;
  std::wstring _version = kOldestRuntime;
  BOOL _single_sign_on = FALSE;
};

// The browser of one run, shared with the replies that workers post back: a reply that
// arrives after the run (or after the view was made again) finds it empty and is dropped.
struct Browser {
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  int scripts_pending = 0;  // the page opens once every document script is in place
};

// Why the browser could not be put into the window: the failing step, and its code.
struct BrowserFailure {
  std::string step;
  HRESULT code = E_FAIL;
  bool runtime_too_old = false;
};

// Menu items of the browser's own context menu that an application window keeps.
bool kept_menu_item(const std::string& name) {
  return name == "copy" || name == "cut" || name == "paste" || name == "selectAll";
}

// Browser keys that would throw the comparison away or open the browser's own tools, for a
// runtime without the switch that turns them all off: reload, developer tools, zoom, print,
// caret browsing. Copy, paste, select all, find and typing pass.
bool blocked_browser_key(UINT key, bool control, bool shift) {
  if (key == VK_F5 || key == VK_F7 || key == VK_F12 || key == VK_BROWSER_REFRESH) return true;
  if (!control) return false;
  if (key == 'R' || key == 'P') return true;
  if (shift && (key == 'I' || key == 'J' || key == 'C')) return true;
  return key == VK_OEM_PLUS || key == VK_OEM_MINUS || key == VK_ADD || key == VK_SUBTRACT || key == '0' ||
         key == VK_NUMPAD0;
}

class WebView2Window final : public Window {
 public:
  WebView2Window(WindowOptions options, webview2::UiQueue& queue) : _options(std::move(options)), _queue(queue) {}

  void on_loaded(std::function<void()> handler) override { _loaded = std::move(handler); }
  void on_closed(std::function<void()> handler) override { _closed = std::move(handler); }
  void on_trouble(std::function<void(const EngineTrouble&)> handler) override { _trouble = std::move(handler); }

  ICoreWebView2* view() const { return _browser ? _browser->view.get() : nullptr; }
  HWND handle() const { return _top ? _top->handle() : nullptr; }
  const WindowOptions& options() const { return _options; }

  // Told later, on the UI thread, outside the engine's event (the handler may show a box).
  void tell(EngineTrouble trouble) {
    _queue.post([this, alive = std::weak_ptr<int>(_alive), trouble = std::move(trouble)] {
      if (!alive.expired() && _trouble) _trouble(trouble);
    });
  }

  void run_script(const std::string& script) {
    if (ICoreWebView2* view = this->view()) {
      auto ignore = ScriptDone::make([](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
      view->ExecuteScript(platform::wide_from_utf8(script).c_str(), ignore.get());
    }
  }

  // Makes the Win32 window for a run; the browser follows once the environment is there.
  bool open(std::function<void()> session_ending, std::string& error) {
    webview2::TopWindowOptions top;
    top.title = _options.title;
    top.width = _options.width;
    top.height = _options.height;
    top.min_width = _options.min_width;
    top.min_height = _options.min_height;
    top.position = _options.position;
    webview2::TopWindowEvents events;
    events.resized = [this](int, int) { fit_browser(); };
    events.moved = [this] {
      if (_browser && _browser->controller) _browser->controller->NotifyParentWindowPositionChanged();
    };
    events.focused = [this] {
      if (_browser && _browser->controller)
        _browser->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    };
    events.closing = [this] {
      if (!_quiet) report_closed();
      if (_browser && _browser->controller) _browser->controller->Close();
    };
    events.session_ending = std::move(session_ending);
    _top = webview2::TopWindow::create(top, std::move(events), error);
    if (!_top) return false;
    _top->show();
    return true;
  }

  // Puts the browser into the window; the page opens once the document scripts are in place.
  // `failed` hears of a failure that comes later, from a completion. False with the reason.
  bool attach(ICoreWebView2Controller* controller, std::function<void(const BrowserFailure&)> failed,
              BrowserFailure& failure) {
    _failed = std::move(failed);
    _browser = std::make_shared<Browser>();
    controller->AddRef();
    *_browser->controller.out() = controller;
    if (FAILED(controller->get_CoreWebView2(reinterpret_cast<ICoreWebView2**>(_browser->view.out()))) ||
        !_browser->view) {
      failure = {"WebView2 の表示部を取り出せません", E_NOINTERFACE};
      return false;
    }
    ICoreWebView2* view = _browser->view.get();
    // Downloads go through the launcher: a runtime without the event cannot serve this page.
    ComRef<ICoreWebView2_4> view4;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_4, view4.out()))) {
      failure = {"WebView2 ランタイムにダウンロードの扱い（ICoreWebView2_4）がありません", E_NOINTERFACE, true};
      return false;
    }
    if (const HRESULT code = configure(view); FAILED(code)) {
      failure = {"WebView2 の設定を変えられません", code};
      return false;
    }
    fit_browser();
    controller->put_IsVisible(TRUE);

    EventRegistrationToken token{};
    view->add_WebMessageReceived(
        MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          page_call(args);
          return S_OK;
        }).get(),
        &token);
    // The top as the Linux shell sees it: a blob or data address may be a download, so it
    // passes here, and loaded() sends the window back should it show as a document.
    view->add_NavigationStarting(
        NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          decide(args, Target::unknown);
          return S_OK;
        }).get(),
        &token);
    view->add_FrameNavigationStarting(
        NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          decide(args, Target::frame);
          return S_OK;
        }).get(),
        &token);
    // Raised for cancelled and failed navigations too: only a loaded document counts.
    view->add_NavigationCompleted(
        NavigationCompleted::make([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          completed(args);
          return S_OK;
        }).get(),
        &token);
    view->add_NewWindowRequested(
        NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          // No second window: web and mail addresses the user asked for go to the system's handler.
          LPWSTR raw = nullptr;
          args->get_Uri(&raw);
          const std::string uri = take_text(raw);
          BOOL user = FALSE;
          if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
          args->put_Handled(TRUE);
          if (user && opens_outside(uri)) open_outside(uri);
          return S_OK;
        }).get(),
        &token);
    // window.close() from the page takes the same road as the user closing the window.
    view->add_WindowCloseRequested(CloseRequested::make([this](ICoreWebView2*, IUnknown*) {
                                     if (_top) _top->close();
                                     return S_OK;
                                   }).get(),
                                   &token);
    trim_context_menu(view);

    HRESULT added = add_script(std::string(resources::bridge_js), _options.page_object.methods);
    if (SUCCEEDED(added) && !_options.text_select) added = add_script(std::string(resources::no_select_js), {});
    if (FAILED(added)) {
      failure = {"ページ用のスクリプトを登録できません", added};
      return false;
    }
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return true;
  }

  // Reloads the page after its renderer ended or hung; the loaded event follows as usual.
  void reload() {
    if (ICoreWebView2* view = this->view()) view->Reload();
  }

  // The browser is gone (its process ended): the window stays for a new one.
  void detach() {
    if (_browser && _browser->controller) _browser->controller->Close();
    _browser.reset();
  }

  void close() {
    if (_top) _top->close();
  }

  // Ends a run that failed before the page was shown: the window goes without a closed event.
  void drop() {
    _quiet = true;
    if (_top && _top->open()) DestroyWindow(_top->handle());
  }

  // After the loop: the browser goes, the window object too; nothing of the run is left.
  void finish() {
    if (_browser) {
      if (_browser->controller) _browser->controller->Close();
      _browser->view.reset();
      _browser->controller.reset();
    }
    _browser.reset();
    _top.reset();
    _quiet = false;
    _failed = nullptr;
  }

 private:
  void fit_browser() {
    if (_browser && _browser->controller && _top) _browser->controller->put_Bounds(_top->client_area());
  }

  // What an application window has no use for: developer tools, the browser's status bar,
  // zoom, its keys for reload, print and find, and its menu beyond copy and paste.
  HRESULT configure(ICoreWebView2* view) {
    ComRef<ICoreWebView2Settings> settings;
    HRESULT code = view->get_Settings(reinterpret_cast<ICoreWebView2Settings**>(settings.out()));
    if (FAILED(code) || !settings) return FAILED(code) ? code : E_NOINTERFACE;
    for (const HRESULT step : {settings->put_AreDevToolsEnabled(FALSE), settings->put_IsStatusBarEnabled(FALSE),
                               settings->put_IsZoomControlEnabled(FALSE)}) {
      if (FAILED(step)) return step;
    }
    ComRef<ICoreWebView2Settings5> pinch;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, pinch.out()))) pinch->put_IsPinchZoomEnabled(FALSE);
    ComRef<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, keys.out()))) {
      // Editing keys (copy, paste, select all) are not browser keys and keep working.
      if (FAILED(code = keys->put_AreBrowserAcceleratorKeysEnabled(FALSE))) return code;
    } else {
      filter_browser_keys();
    }
    ComRef<ICoreWebView2_11> menus;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_11, menus.out()))) {
      // No way to trim the menu: none at all; copy and paste stay on the keyboard.
      if (FAILED(code = settings->put_AreDefaultContextMenusEnabled(FALSE))) return code;
    }
    return S_OK;
  }

  void filter_browser_keys() {
    EventRegistrationToken token{};
    _browser->controller->add_AcceleratorKeyPressed(
        AcceleratorKeyPressed::make([](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          COREWEBVIEW2_KEY_EVENT_KIND kind{};
          UINT key = 0;
          if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
          if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
            return S_OK;
          const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
          const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
          if (blocked_browser_key(key, control, shift)) args->put_Handled(TRUE);
          return S_OK;
        }).get(),
        &token);
  }

  void trim_context_menu(ICoreWebView2* view) {
    ComRef<ICoreWebView2_11> menus;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_11, menus.out()))) return;
    EventRegistrationToken token{};
    menus->add_ContextMenuRequested(
        ContextMenuRequested::make([](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
          ComRef<ICoreWebView2ContextMenuItemCollection> items;
          if (FAILED(args->get_MenuItems(reinterpret_cast<ICoreWebView2ContextMenuItemCollection**>(items.out()))) ||
              !items) {
            args->put_Handled(TRUE);
            return S_OK;
          }
          UINT32 count = 0;
          items->get_Count(&count);
          bool kept_before = false;  // a separator stays only between kept items
          UINT32 kept = 0;
          for (UINT32 at = 0; at < count;) {
            ComRef<ICoreWebView2ContextMenuItem> item;
            LPWSTR name = nullptr;
            COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
            bool keep = false;
            if (SUCCEEDED(items->GetValueAtIndex(at, reinterpret_cast<ICoreWebView2ContextMenuItem**>(item.out()))) &&
                item) {
              item->get_Kind(&kind);
              if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
                keep = kept_before;
                kept_before = false;
              } else if (SUCCEEDED(item->get_Name(&name))) {
                keep = kept_menu_item(take_text(name));
                if (keep) kept_before = true;
              }
            }
            if (keep) {
              ++at;
              ++kept;
            } else if (FAILED(items->RemoveValueAtIndex(at))) {
              break;
            } else {
              --count;
            }
          }
          // A trailing separator, or nothing left at all: no menu.
          if (kept > 0 && !kept_before) {
            items->RemoveValueAtIndex(count - 1);
            --kept;
          }
          if (kept == 0) args->put_Handled(TRUE);
          return S_OK;
        }).get(),
        &token);
  }

  HRESULT add_script(std::string script, const std::vector<std::string>& methods) {
    const std::string token = "__KASANEMI_METHODS__";
    if (const auto at = script.find(token); at != std::string::npos)
      script.replace(at, token.size(), nlohmann::json(methods).dump());
    ++_browser->scripts_pending;
    // The script is in place for new documents only once this completion has come.
    auto done = ScriptAdded::make([this, browser = std::weak_ptr<Browser>(_browser)](HRESULT code, LPCWSTR) -> HRESULT {
      const auto alive = browser.lock();
      if (!alive || alive != _browser) return S_OK;
      if (FAILED(code)) {
        alive->scripts_pending = -1;
        if (_failed) _failed({"ページ用のスクリプトを登録できません", code});
        return S_OK;
      }
      if (alive->scripts_pending > 0 && --alive->scripts_pending == 0) navigate_to_page();
      return S_OK;
    });
    return view()->AddScriptToExecuteOnDocumentCreated(platform::wide_from_utf8(script).c_str(), done.get());
  }

  void navigate_to_page() {
    const HRESULT code = view()->Navigate(platform::wide_from_utf8(_options.url).c_str());
    if (FAILED(code) && _failed) _failed({"ページを開けません: " + _options.url, code});
  }

  void report_closed() {
    if (_closed_reported) return;
    _closed_reported = true;
    if (_closed) _closed();
  }

  std::string shown() const {
    LPWSTR raw = nullptr;
    if (!view() || FAILED(view()->get_Source(&raw))) return {};
    return take_text(raw);
  }

  void completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
    if (success) {
      loaded();
      return;
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    // A navigation this shell refused ends here too, with nothing to tell.
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return;
    tell({"NAVIGATION_FAILED", "ページを読み込めませんでした（WebErrorStatus " + std::to_string(status) + "）", false});
  }

  // The window stays on its page: should another document reach the top all the same (a
  // blob or data address lets through as a possible download), the page comes back.
  void loaded() {
    if (!is_page_url(shown(), _options.url)) {
      view()->Navigate(platform::wide_from_utf8(_options.url).c_str());
      return;
    }
    if (_loaded) _loaded();
  }

  void decide(ICoreWebView2NavigationStartingEventArgs* args, Target target) {
    LPWSTR raw = nullptr;
    args->get_Uri(&raw);
    const std::string uri = take_text(raw);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    switch (decide_navigation(uri, _options.url, target, user != FALSE)) {
      case Navigation::allow:
        return;
      case Navigation::open_outside:
        open_outside(uri);
        break;
      case Navigation::refuse:
        break;
    }
    args->put_Cancel(TRUE);
  }

  void page_call(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw = nullptr;
    // Only text messages belong to the bridge; anything else cannot be answered.
    if (FAILED(args->TryGetWebMessageAsString(&raw)) || !raw) return;
    const std::string message = take_text(raw);
    const auto numbered = split_numbered_call(message);
    if (!numbered) return;
    const std::uint32_t id = numbered->id;
    // Weighed before it is read: a large call past the budget costs no more than its copy, so
    // that a flood of them is turned away as fast as it comes.
    const std::size_t size = numbered->call.size();
    if (!_held->admit(size)) {
      answer(id, true, busy_refusal());
      return;
    }
    PageCallRead read = read_page_call(numbered->call);
    if (!read.call) {
      _held->release(size);
      answer(id, true, read.refusal);
      return;
    }
    // The sender's document, as the browser saw it, and the top document must both be the page.
    LPWSTR source = nullptr;
    args->get_Source(&source);
    if (!is_page_url(take_text(source), _options.url) || !is_page_url(shown(), _options.url) ||
        !is_page_url(read.call->href, _options.url)) {
      _held->release(size);
      answer(id, false, "この文書からは呼び出せません");
      return;
    }
    std::weak_ptr<Browser> browser = _browser;
    _calls.submit([queue = &_queue, browser, id, size, held = _held, request = std::move(*read.call),
                   object = _options.page_object]() mutable {
      const PageReply reply = reply_once([queue, browser, id](bool failed, std::string text) {
        queue->post([browser, id, ok = !failed, text = std::move(text)] { post_reply(browser, id, ok, text); });
      });
      try {
        object.call(std::move(request), reply);
      } catch (const std::exception& e) {
        reply(true, e.what());
      }
      // The worker is done with the call's text, whether or not it has been answered.
      request = {};
      held->release(size);
    });
  }

  void answer(std::uint32_t id, bool ok, const std::string& text) { post_reply(_browser, id, ok, text); }

  // A reply the browser refuses still ends the page's call: a short failure in its place.
  static void post_reply(const std::weak_ptr<Browser>& weak, std::uint32_t id, bool ok, const std::string& text) {
    const auto browser = weak.lock();
    if (!browser || !browser->view) return;
    const HRESULT code = browser->view->PostWebMessageAsJson(platform::wide_from_utf8(numbered_reply(id, ok, text)).c_str());
    if (FAILED(code)) {
      browser->view->PostWebMessageAsJson(
          platform::wide_from_utf8(numbered_reply(id, false, "返事を渡せませんでした: " + hresult_text(code))).c_str());
    }
  }

  WindowOptions _options;
  webview2::UiQueue& _queue;
  std::function<void()> _loaded;
  std::function<void()> _closed;
  std::function<void(const EngineTrouble&)> _trouble;
  std::function<void(const BrowserFailure&)> _failed;
  bool _closed_reported = false;
  bool _quiet = false;
  std::unique_ptr<webview2::TopWindow> _top;
  std::shared_ptr<Browser> _browser;
  // Shared with the calls, which a worker may still finish after the window has gone.
  std::shared_ptr<HeldCalls> _held = std::make_shared<HeldCalls>();
  std::shared_ptr<int> _alive = std::make_shared<int>(0);  // for work posted to the queue
  CallPool _calls;
};

// One download waiting for its destination, holding the engine's deferral until decided.
class WebView2PendingDownload final : public PendingDownload {
 public:
  WebView2PendingDownload(ICoreWebView2DownloadStartingEventArgs* args, std::string proposed)
      : _proposed(std::move(proposed)) {
    args->AddRef();
    *_args.out() = args;
    args->GetDeferral(reinterpret_cast<ICoreWebView2Deferral**>(_deferral.out()));
  }
  ~WebView2PendingDownload() override {
    if (!_decided) keep_proposal();
  }
  const std::string& proposed_path() const override { return _proposed; }
  void save_to(const std::string& path) override { decide(path); }
  void save_as_new(const std::string& path) override {
    std::error_code ignored;
    if (!std::filesystem::exists(path_from_utf8(path), ignored)) {
      decide(path);
      return;
    }
    // The engine would write over the file: a free name beside it instead.
    decide(free_download_path(parent_folder(path), file_name(path), [](const std::string& p) {
      std::error_code e;
      return std::filesystem::exists(path_from_utf8(p), e);
    }));
  }
  void cancel() override {
    if (_decided) return;
    _decided = true;
    _args->put_Cancel(TRUE);
    complete();
  }
  void keep_proposal() override {
    std::error_code ignored;
    std::filesystem::create_directories(path_from_utf8(parent_folder(_proposed)), ignored);
    save_as_new(_proposed);
  }

 private:
  void decide(const std::string& path) {
    if (_decided) return;
    _decided = true;
    _args->put_ResultFilePath(platform::wide_from_utf8(path).c_str());
    complete();
  }
  void complete() {
    if (_deferral) _deferral->Complete();
    _deferral.reset();
  }

  ComRef<ICoreWebView2DownloadStartingEventArgs> _args;
  ComRef<ICoreWebView2Deferral> _deferral;
  std::string _proposed;
  bool _decided = false;
};

// A fresh folder for a throw-away profile; empty text with a reason when none can be made.
std::string new_throwaway_folder(std::string& error) {
  const std::string base =
      path_join(platform::temp_folder(), "kasanemi-webview2-" + std::to_string(platform::process_id()));
  for (int n = 0; n < 100; ++n) {
    const std::string folder = n ? base + "-" + std::to_string(n) : base;
    std::error_code code;
    if (std::filesystem::create_directory(path_from_utf8(folder), code)) return folder;
    if (code) error = code.message() + ": " + folder;
  }
  if (error.empty()) error = "使える名前がありません: " + base;
  return {};
}

class WebView2Shell final : public Shell {
 public:
  explicit WebView2Shell(webview2::CreateEnvironmentFunction create) : _create(create) {}

  std::string version() const override { return "WebView2 " + webview2::loader_state().runtime_version; }
  void allow_downloads() override { _downloads_allowed = true; }
  void set_download_handler(DownloadHandler handler) override { _download_handler = std::move(handler); }

  void post(std::function<void()> work) override { _queue.post(std::move(work)); }

  void run_on_ui(const std::function<void()>& work) override {
    if (_queue.on_ui_thread()) {
      work();
      return;
    }
    run_posted_and_wait([this](std::function<void()> task) { post(std::move(task)); }, work);
  }

  std::optional<std::vector<std::string>> open_files_dialog(const std::string& title,
                                                            const std::vector<FileFilter>& filters,
                                                            bool multiple) override {
    if (!has_window() || _closing) return std::nullopt;
    return webview2::open_files(_window->handle(), title, filters, multiple);
  }

  std::optional<std::string> save_file_dialog(const SaveDialogOptions& options) override {
    if (_closing) return std::nullopt;
    return webview2::save_file(_window ? _window->handle() : nullptr, options);
  }

  bool has_window() const override { return _window && _window->handle(); }

  void page_event(const std::string& name, const std::string& detail_json) override {
    if (!_window) return;
    // Both parts go in as JSON literals, so no text from outside can become script.
    _window->run_script("window.dispatchEvent(new CustomEvent(" + nlohmann::json(name).dump() +
                        ", {detail: " + detail_json + "}));");
  }

  std::optional<ScreenArea> screen_area() override { return webview2::virtual_screen(); }
  std::optional<ScreenArea> window_area() override { return webview2::frame_of(_window ? _window->handle() : nullptr); }
  std::optional<Pixels> screen_pixels(const ScreenArea& area) override { return webview2::screen_pixels_in(area); }

  // The browser's own picture of its page: a PNG preview into a memory stream, read back.
  void snapshot_view(std::function<void(std::optional<Pixels>)> done) override {
    ICoreWebView2* view = _window ? _window->view() : nullptr;
    auto stream = std::make_shared<ComRef<IStream>>();
    if (!view || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream->out())))) {
      done(std::nullopt);
      return;
    }
    auto shared = std::make_shared<std::function<void(std::optional<Pixels>)>>(std::move(done));
    auto captured = PreviewDone::make([stream, shared](HRESULT code) -> HRESULT {
      (*shared)(SUCCEEDED(code) ? webview2::pixels_of_image(stream->get()) : std::nullopt);
      return S_OK;
    });
    if (FAILED(view->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream->get(), captured.get())))
      (*shared)(std::nullopt);
  }

  Window& create_window(WindowOptions options) override {
    _window = std::make_unique<WebView2Window>(std::move(options), _queue);
    return *_window;
  }

  RunResult run(const RunOptions& options) override {
    if (!_window) return {RunResult::Outcome::failed, "ShellError", "ウィンドウがありません"};
    std::string folder = options.keep_profile ? options.storage_folder : std::string();
    if (!options.keep_profile) {
      std::string error;
      folder = new_throwaway_folder(error);
      if (folder.empty()) return {RunResult::Outcome::failed, "OSError", "使い捨てプロファイルを作れません: " + error};
    }
    std::string error;
    if (!_window->open([this] { end_session(); }, error)) {
      if (!options.keep_profile) {
        std::error_code ignored;
        std::filesystem::remove_all(path_from_utf8(folder), ignored);
      }
      return {RunResult::Outcome::failed, "ShellError", error};
    }

    // Completions may come after the loop has ended (the window closed while the browser
    // started): they find the run over and let go of what they were given.
    auto run = std::make_shared<RunState>();
    run->keep_profile = options.keep_profile;
    run->folder = folder;
    start_browser(run);

    webview2::TopWindow::run_loop();
    run->over = true;
    _closing = false;
    finish(*run, options.keep_profile ? std::string() : folder);
    return run->result;
  }

 private:
  // One environment with its browser process; the run makes another when that process ends.
  struct Engine {
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Environment5> environment5;  // absent on runtimes without the exit event
    EventRegistrationToken exit_token{};
    std::shared_ptr<std::atomic<bool>> exited = std::make_shared<std::atomic<bool>>(false);
  };

  struct RunState {
    RunResult result;
    Engine engine;
    bool keep_profile = false;
    std::string folder;
    bool over = false;
    bool shown = false;  // the browser has been in the window once
  };

  // Environment, then controller, then the browser in the window; each step's failure ends the run.
  void start_browser(const std::shared_ptr<RunState>& run) {
    auto created = EnvironmentCreated::make([this, run](HRESULT code, ICoreWebView2Environment* env) -> HRESULT {
      if (run->over) return S_OK;
      if (FAILED(code) || !env) {
        stop(*run, {"WebView2 の環境を作れません", FAILED(code) ? code : E_FAIL});
        return S_OK;
      }
      watch_exit(run->engine, env);
      auto attached =
          ControllerCreated::make([this, run](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
            if (run->over) {
              if (controller) controller->Close();
              return S_OK;
            }
            if (FAILED(code) || !controller) {
              stop(*run, {"WebView2 の表示部を作れません", FAILED(code) ? code : E_FAIL});
              return S_OK;
            }
            BrowserFailure failure;
            const std::weak_ptr<RunState> weak = run;
            auto failed = [this, weak](const BrowserFailure& later) {
              if (auto live = weak.lock(); live && !live->over) stop(*live, later);
            };
            if (!_window->attach(controller, failed, failure)) {
              stop(*run, failure);
              return S_OK;
            }
            run->shown = true;
            watch_processes(run, _window->view());
            watch_downloads(_window->view());
            return S_OK;
          });
      const HRESULT asked = env->CreateCoreWebView2Controller(_window->handle(), attached.get());
      if (FAILED(asked)) stop(*run, {"WebView2 の表示部を作れません", asked});
      return S_OK;
    });
    auto* options_object = new EnvironmentOptions();
    const HRESULT asked = _create(nullptr, platform::wide_from_utf8(run->folder).c_str(), options_object, created.get());
    options_object->Release();
    if (FAILED(asked)) stop(*run, {"WebView2 の環境を作れません", asked});
  }

  // The browser process's exit, heard from the environment's creation on: at the end of the
  // run a throw-away profile is removed once it has let go, and not a moment before.
  static void watch_exit(Engine& engine, ICoreWebView2Environment* env) {
    env->AddRef();
    *engine.environment.out() = env;
    if (FAILED(env->QueryInterface(IID_ICoreWebView2Environment5, engine.environment5.out()))) return;
    engine.environment5->add_BrowserProcessExited(
        BrowserExited::make([exited = engine.exited](ICoreWebView2Environment*,
                                                     ICoreWebView2BrowserProcessExitedEventArgs*) {
          exited->store(true);
          return S_OK;
        }).get(),
        &engine.exit_token);
  }

  static void forget_engine(Engine& engine) {
    if (engine.environment5) engine.environment5->remove_BrowserProcessExited(engine.exit_token);
    engine.environment5.reset();
    engine.environment.reset();
  }

  // A process of the browser ended or hangs. The renderer's page is loaded again; a browser
  // that ended takes the view with it, which is made again on the same profile. Either way
  // the comparison on screen is gone, and the user is told.
  void watch_processes(const std::shared_ptr<RunState>& run, ICoreWebView2* view) {
    EventRegistrationToken token{};
    const std::weak_ptr<RunState> weak = run;
    view->add_ProcessFailed(
        ProcessFailed::make([this, weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          const auto live = weak.lock();
          if (!live || live->over) return S_OK;
          COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
          args->get_ProcessFailedKind(&kind);
          process_failed(live, kind);
          return S_OK;
        }).get(),
        &token);
  }

  void process_failed(const std::shared_ptr<RunState>& run, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // Not from inside the dead view's own event: the new one is made from the queue.
        _queue.post([this, weak = std::weak_ptr<RunState>(run)] {
          const auto live = weak.lock();
          if (!live || live->over) return;
          _window->detach();
          forget_engine(live->engine);
          live->engine.exit_token = {};
          live->engine.exited = std::make_shared<std::atomic<bool>>(false);
          start_browser(live);
        });
        _window->tell({"BROWSER_PROCESS_EXITED", "ブラウザーのプロセスが終了したため、表示部を作り直しました", true});
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        _window->reload();
        _window->tell({"RENDER_PROCESS_EXITED", "ページを描くプロセスが終了したため、読み込み直しました", true});
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        _window->reload();
        _window->tell({"RENDER_PROCESS_UNRESPONSIVE", "ページが応答しなくなったため、読み込み直しました", true});
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
        _window->tell({"FRAME_RENDER_PROCESS_EXITED", "ページ内の枠を描くプロセスが終了しました", false});
        return;
      default:
        // The browser starts its helpers (GPU, utilities) again by itself.
        _window->tell({"OTHER_PROCESS_EXITED", "補助のプロセスが終了しました（種類 " + std::to_string(kind) + "）", false});
        return;
    }
  }

  // A failure on the way to the page ends the loop. Before the page was first shown, a kept
  // profile's failure may be the profile's: the launcher then tries a throw-away one.
  void stop(RunState& run, const BrowserFailure& failure) {
    const bool first_start = run.keep_profile && !run.shown;
    run.result.outcome = first_start && !failure.runtime_too_old ? RunResult::Outcome::profile_rejected
                                                                 : RunResult::Outcome::engine_failed;
    run.result.error_kind = failure.runtime_too_old ? "RuntimeError" : "WebView2Error";
    run.result.error = failure.step + ": " + hresult_text(failure.code);
    run.result.runtime_too_old = failure.runtime_too_old;
    if (failure.runtime_too_old) {
      const std::string version = webview2::loader_state().runtime_version;
      run.result.error = failure.step + "（入っている版 " + (version.empty() ? "不明" : version) + "）";
    }
    _window->drop();
  }

  void watch_downloads(ICoreWebView2* view) {
    ComRef<ICoreWebView2_4> view4;
    if (!view || FAILED(view->QueryInterface(IID_ICoreWebView2_4, view4.out()))) return;
    EventRegistrationToken token{};
    view4->add_DownloadStarting(
        DownloadStarting::make([this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          download_starting(args);
          return S_OK;
        }).get(),
        &token);
  }

  void download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    if (!_downloads_allowed) {
      args->put_Cancel(TRUE);
      args->put_Handled(TRUE);
      return;
    }
    if (!_download_handler) return;  // the engine's own handling, its panel included
    // The launcher tells the user where the file went: no browser download panel beside it.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    args->get_ResultFilePath(&raw);
    const std::string engine_path = take_text(raw);
    // A name from the page may hold anything: line feeds, separators, 300 characters.
    const std::string proposed = path_join(parent_folder(engine_path), clean_download_name(file_name(engine_path)));
    _download_handler(std::make_shared<WebView2PendingDownload>(args, proposed));
  }

  // The user's session ends: the closed event has been reported; the process ends here so
  // that its exit hook writes the launch's last lines before the system stops it.
  void end_session() {
    _closing = true;
    std::exit(0);
  }

  // The browser goes; a throw-away profile's folder goes once its processes have let go of it.
  void finish(RunState& run, const std::string& throwaway) {
    const bool had_browser = _window->view() != nullptr;
    _window->finish();
    Engine& engine = run.engine;
    if (!throwaway.empty() && engine.environment5 && had_browser) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!engine.exited->load() && std::chrono::steady_clock::now() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
      }
    }
    forget_engine(engine);
    if (!throwaway.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_from_utf8(throwaway), ignored);
    }
  }

  platform::ComApartment _com;
  webview2::CreateEnvironmentFunction _create;
  webview2::UiQueue& _queue = ui_queue();
  std::unique_ptr<WebView2Window> _window;
  bool _downloads_allowed = false;
  bool _closing = false;
  DownloadHandler _download_handler;
};

}  // namespace

std::unique_ptr<Shell> webview2::make_shell(CreateEnvironmentFunction create) {
  return std::make_unique<WebView2Shell>(create);
}

LoadResult load_shell(const std::string& bundle_folder) {
  LoadResult result;
  const auto& loader = webview2::loader_state(bundle_folder);
  if (!loader.runtime_found) {
    result.error_kind = "RuntimeError";
    result.error = loader.failure;
    return result;
  }
  result.shell = webview2::make_shell(loader.create_environment);
  return result;
}

// Private mode makes a fresh profile in the temporary folder and removes it at the end.
ThrowawayProfileText throwaway_profile_text() {
  return {"使い捨て（毎回 %TEMP% に作成し、終了時に破棄）", "使い捨て（起動のたびに %TEMP% へ作成）"};
}

RuntimeHelp runtime_help() {
  return {"表示部品（WebView2）",
          "使用中の実行体:", "WebView2 ランタイムが入っていない場合は、次のページから入れてください:",
          "https://go.microsoft.com/fwlink/p/?LinkId=2124703",
          "WebView2 ランタイムを新しくしてください。次のページから最新版を入れられます:"};
}

}  // namespace kasanemi::webview
