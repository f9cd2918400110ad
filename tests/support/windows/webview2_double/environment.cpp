// The loader's exports and the environment: a Chromium on the host, started through the host
// runner with its DevTools endpoint on a loopback port, per user data folder. References are
// to the WebView2 Win32 reference on learn.microsoft.com (microsoft-edge/webview2/reference/win32/).
// Winsock's header goes first: windows.h would bring the old one.
#include <winsock2.h>
// (then the rest of Windows)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "objects.h"
#include "view.h"

namespace kasanemi::webview2_double {

HRESULT give_text(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The size includes the terminating null: "ab" takes 3 * 2 = 6 bytes. The caller owns the copy
  // and frees it with CoTaskMemFree.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

HRESULT give_flag(bool value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

HRESULT Events::add(const char* name, IUnknown* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  // Tokens count upwards and are not given out again, so a token kept after its removal cannot
  // match a later handler.
  token->value = _next++;
  _handlers[name].emplace_back(token->value, Ref<IUnknown>(handler));
  return S_OK;
}

// A token that is not in the list removes nothing and still gives S_OK.
HRESULT Events::remove(const char* name, EventRegistrationToken token) {
  auto& list = _handlers[name];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == token.value) {
      list.erase(it);
      break;
    }
  }
  return S_OK;
}

bool Events::any(const char* name) const {
  const auto found = _handlers.find(name);
  return found != _handlers.end() && !found->second.empty();
}

// The copy holds its own references, so a caller can walk it while handlers add or remove entries,
// and a handler removed meanwhile stays alive until the walk is over.
std::vector<Ref<IUnknown>> Events::snapshot(const char* name) const {
  std::vector<Ref<IUnknown>> out;
  const auto found = _handlers.find(name);
  if (found != _handlers.end())
    for (const auto& entry : found->second) out.push_back(entry.second);
  return out;
}

Decision::Decision(std::function<void()> decided) : _state(std::make_shared<State>()) {
  _state->decided = std::move(decided);
}

Ref<Deferral> Decision::defer() {
  ++_state->open;
  auto state = _state;
  // The deferral captures the shared state and not the Decision, so it can be completed after the
  // Decision object is gone.
  return make<Deferral>([state] { release(state); });
}

void Decision::handlers_done() { release(_state); }

// Each defer adds one to open and each release takes one away; the release that reaches 0 runs the
// callback. With two holds open the first release leaves 1 and does nothing, the second runs it.
void Decision::release(const std::shared_ptr<State>& state) {
  if (--state->open == 0 && state->decided) {
    // The callback is moved out and cleared before it runs, so it runs once at most, even if it
    // leads back into release.
    auto decided = std::move(state->decided);
    state->decided = nullptr;
    decided();
  }
}

void note(const std::string& line) {
  const char* folder = std::getenv("KASANEMI_WEBVIEW2_DOUBLE_NOTES");
  if (!folder || !*folder) return;
  // Notes come from the UI thread and from the thread that starts a browser; the lock keeps the
  // lines of this process apart.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  const std::wstring path = wide(folder) + L"\\events.log";
  // Append access puts each write at the end of the file, and the shared modes let others read or
  // write it meanwhile. The file is opened and closed for each line, so no handle stays open
  // between notes.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// The first call runs the browser program and waits for its output. Later calls return the kept
// text, also when it is empty, so a failed first attempt is not repeated within the process.
const std::wstring& browser_version() {
  static const std::wstring version = [] {
    if (!HostProgram::available()) return std::wstring();
    const char* program = std::getenv("KASANEMI_WEBVIEW2_DOUBLE_BROWSER");
    std::string text = host_output({program && *program ? program : "chromium", "--product-version"}, 30000);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // A runtime of another version (webview2-idl, GetAvailableCoreWebView2BrowserVersionString):
    // the interfaces offered stay those every runtime since ICoreWebView2_4 / Environment5 has.
    const char* reported = std::getenv("KASANEMI_WEBVIEW2_DOUBLE_BROWSER_VERSION");
    // The reported version only replaces one that was found. Without a browser the text stays
    // empty, which the exports below turn into ERROR_FILE_NOT_FOUND.
    if (!text.empty() && reported && *reported) text = reported;
    return wide(text);
  }();
  return version;
}

// --- environment ---------------------------------------------------------------------------

Environment::Environment(std::shared_ptr<Browser> browser) : _browser(std::move(browser)) {
  // The environment shares ownership of the browser, while the browser points back without owning.
  // The destructor must therefore clear this pointer before the environment goes.
  _browser->environment = this;
}

Environment::~Environment() {
  _browser->environment = nullptr;
  // Nothing left to show: the browser ends (the runtime ends its processes once the last
  // environment and view of a user data folder are gone).
  if (_browser->views.empty() && _browser->tools && !_browser->exited) {
    _browser->closing = true;
    _browser->tools->call("Browser.close", Json::object());
  }
}

// ICoreWebView2Environment::CreateCoreWebView2Controller: asynchronous, the handler is
// called on the UI thread with the controller or the failure.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  if (_browser->exited) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The view is created after this method may have returned, so the handler needs a reference that
  // lives as long as the callback.
  Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
  create_view(_browser, this, parent,
              [keep](HRESULT result, ICoreWebView2Controller* controller) { keep->Invoke(result, controller); });
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) { return give_text(browser_version(), version); }

// --- the browser ---------------------------------------------------------------------------

namespace {

std::wstring environment_text(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
  // On success the size leaves out the terminating null. For a value that does not fit, the call
  // returns the size needed, 32768 or more, and the variable then counts as unset.
  return size && size < 32768 ? std::wstring(buffer, size) : std::wstring();
}

std::optional<std::string> read_small_file(const std::wstring& path) {
  // Full sharing lets Chromium write, replace or delete the file while it is open here.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  char buffer[4096];
  DWORD got = 0;
  // A single read, so at most the first 4096 bytes are returned.
  const BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return std::string(buffer, got);
}

std::vector<std::string> split_arguments(const std::wstring& text) {
  std::vector<std::string> out;
  std::wistringstream words(text);
  std::wstring word;
  while (words >> word) out.push_back(utf8(word));
  return out;
}

// start_browser works on a thread of its own, but its caller expects the outcome on the UI thread,
// so failures are posted there with a null environment.
void fail_later(std::function<void(HRESULT, Environment*)> done, HRESULT result) {
  post_to_ui([done = std::move(done), result] { done(result, nullptr); });
}

}  // namespace

// A detached thread does what blocks: making folders, starting Chromium, waiting for its port and
// connecting. A failure there ends in fail_later and a return. Success goes on in work posted to
// the UI thread, where the reply to the last call creates the environment and reports it through
// done.
void start_browser(const std::wstring& user_data_folder, const std::wstring& arguments, const std::wstring& language,
                   std::function<void(HRESULT, Environment*)> done) {
  std::thread([user_data_folder, arguments, language, done = std::move(done)]() mutable {
    // The folder and the runtime's own folder in it (EBWebView), made when missing; a folder
    // that cannot be made fails the creation with the system's code for it.
    const std::wstring profile = user_data_folder + L"\\EBWebView";
    // The order matters: CreateDirectoryW makes one level only, so the user data folder must be
    // there before the folder inside it.
    for (const std::wstring& folder : {user_data_folder, profile}) {
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        fail_later(std::move(done), HRESULT_FROM_WIN32(GetLastError()));
        return;
      }
    }
    const auto host_profile = host_path_of(profile);
    if (!host_profile) {
      fail_later(std::move(done), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
      return;
    }
    const std::wstring port_file = profile + L"\\DevToolsActivePort";
    // A port file left by an earlier run would be taken for this one's in the wait below, and the
    // connection would go to a port that Chromium no longer listens on.
    DeleteFileW(port_file.c_str());

    auto browser = std::make_shared<Browser>();
    browser->user_data_folder = user_data_folder;
    browser->host_profile = *host_profile;
    const std::wstring program = environment_text(L"KASANEMI_WEBVIEW2_DOUBLE_BROWSER");
    std::vector<std::string> argv = {program.empty() ? "chromium" : utf8(program),
                                     "--headless=new",
                                     "--no-sandbox",
                                     "--remote-debugging-port=0",
                                     "--user-data-dir=" + *host_profile,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-background-networking",
                                     // The runtime raises NewWindowRequested for every window.open, gesture or not
                                     // (icorewebview2newwindowrequestedeventargs, IsUserInitiated): no popup blocker.
                                     "--disable-popup-blocking"};
    if (!language.empty()) argv.push_back("--lang=" + utf8(language));
    for (const std::string& argument : split_arguments(arguments)) argv.push_back(argument);
    argv.push_back("about:blank");

    // Shared by the exit callback, process_gone and the wait for the port. It stands apart from
    // Browser because the exit callback may still run when the browser object is gone. The pointer
    // is weak because the browser owns the program and with it the callback; a strong one would
    // close a circle and keep both alive.
    struct Ending {
      std::mutex lock;
      bool ended = false;
      std::weak_ptr<Browser> browser;
    };
    auto ending = std::make_shared<Ending>();
    ending->browser = browser;
    std::string error;
    browser->program = std::make_unique<HostProgram>(
        argv, *host_profile + "/chromium.log", nullptr,
        [ending](int status) {
          {
            // The flag is set right here, not in the posted work, so the waiting thread sees an
            // early exit without depending on the UI thread's message loop.
            std::lock_guard<std::mutex> hold(ending->lock);
            ending->ended = true;
          }
          post_to_ui([ending, status] {
            if (auto browser = ending->browser.lock()) browser->process_ended(status);
          });
        },
        error);
    // Captures the ending and not the browser, which would otherwise own itself through this
    // function.
    browser->process_gone = [ending] {
      std::lock_guard<std::mutex> hold(ending->lock);
      return ending->ended;
    };
    if (!browser->program->started()) {
      note("browser-start-failed " + error);
      fail_later(std::move(done), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
      return;
    }
    // Chromium writes its port and the browser target's path once it listens.
    int port = 0;
    std::string path;
    // Looks up to 60000 / 50 = 1200 times with 50 ms between, so for about a minute, and stops
    // early when the process has ended.
    for (int waited = 0; waited < 60000 && !port; waited += 50) {
      {
        std::lock_guard<std::mutex> hold(ending->lock);
        if (ending->ended) break;
      }
      // The line break shows that the port number is whole. Without this check a half-written
      // "412" of "41234" would pass for the port.
      if (const auto text = read_small_file(port_file); text && text->find('\n') != std::string::npos) {
        std::istringstream lines(*text);
        lines >> port >> path;
      }
      if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached with no port after an early exit or when the time is up.
    if (!port || path.empty()) {
      note("browser-start-failed no DevToolsActivePort in " + *host_profile);
      fail_later(std::move(done), HRESULT_FROM_WIN32(ERROR_PROCESS_ABORTED));
      return;
    }
    browser->tools = DevTools::connect(port, path, error);
    if (!browser->tools) {
      note("browser-start-failed " + error);
      fail_later(std::move(done), HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED));
      return;
    }
    if (const wchar_t* folder = _wgetenv(L"KASANEMI_WEBVIEW2_DOUBLE_NOTES"); folder && *folder) {
      std::ofstream(std::filesystem::path(std::wstring(folder) + L"\\browser.json"))
          << Json({{"port", port}, {"path", path}, {"profile", *host_profile}}).dump() << "\n";
    }
    note("browser-started " + *host_profile);
    // The connection was opened on this thread, but listen and call belong to the UI thread. The
    // posted work holds the browser, which nothing else owns yet.
    post_to_ui([browser, done = std::move(done)] {
      // The browser owns the connection and the connection owns the listener, so the listener may
      // hold the browser only weakly.
      std::weak_ptr<Browser> weak = browser;
      browser->tools->listen([weak](const std::string& method, const Json& params, const std::string& session) {
        if (auto b = weak.lock()) b->route(method, params, session);
      });
      // Downloads land in the profile under their id and are moved to where the host decides.
      browser->tools->call("Browser.setDownloadBehavior", {{"behavior", "allowAndName"},
                                                           {"downloadPath", browser->host_profile + "/downloads"},
                                                           {"eventsEnabled", true}});
      // Comes after listen, so that the target events it switches on find the listener in place.
      // The reply keeps the browser alive until the environment takes it over.
      browser->tools->call("Target.setDiscoverTargets", {{"discover", true}}, "",
                           [browser, done](const Json&, const std::string& error) {
                             if (!error.empty()) {
                               done(E_FAIL, nullptr);
                               return;
                             }
                             // This reference ends with the reply. Unless the handler takes one of
                             // its own, the environment is destroyed here and its destructor asks
                             // Chromium to close.
                             auto environment = make<Environment>(browser);
                             done(S_OK, environment.get());
                           });
    });
  }).detach();
}

}  // namespace kasanemi::webview2_double

using namespace kasanemi::webview2_double;

namespace {

// The failure a test asks for, as a hexadecimal HRESULT ("0x80070005"); S_OK when none.
HRESULT failure_asked() {
  const char* text = std::getenv("KASANEMI_WEBVIEW2_DOUBLE_ENVIRONMENT_FAILURE");
  if (!text || !*text) return S_OK;
  // Base 16 accepts the text with or without "0x". Text that does not start with a hexadecimal
  // number gives 0, which is S_OK, so no failure is played.
  return static_cast<HRESULT>(std::strtoul(text, nullptr, 16));
}

// Reads numbers separated by dots and stops at the first other character: "120.0.2210.55 beta"
// gives 120, 0, 2210, 55. A null version gives an empty list.
std::vector<unsigned> version_parts(const wchar_t* version) {
  std::vector<unsigned> parts;
  if (!version) return parts;
  for (const wchar_t* at = version; *at;) {
    wchar_t* end = nullptr;
    parts.push_back(static_cast<unsigned>(std::wcstoul(at, &end, 10)));
    // No digits stood here. The 0 just added stays in the list, so "abc" gives a single 0.
    if (end == at) break;
    at = *end == L'.' ? end + 1 : end;
    if (*end != L'.') break;
  }
  return parts;
}

}  // namespace

// GetAvailableCoreWebView2BrowserVersionString (webview2-idl#getavailablecorewebview2browserversionstring):
// the installed runtime's version, or HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) without one.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // The output is set to null before the version is looked up, so a caller who gets a failure does
  // not hold a stale pointer.
  if (!version) return E_POINTER;
  *version = nullptr;
  const std::wstring& found = browser_version();
  if (found.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return give_text(found, version);
}

// CompareBrowserVersions: -1, 0 or 1 by the four numbers of each version.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
  if (!first || !second || !result) return E_INVALIDARG;
  const auto a = version_parts(first);
  const auto b = version_parts(second);
  *result = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()) && *result == 0; ++i) {
    const unsigned x = i < a.size() ? a[i] : 0;
    const unsigned y = i < b.size() ? b[i] : 0;
    *result = x < y ? -1 : x > y ? 1 : 0;
  }
  return S_OK;
}

// CreateCoreWebView2EnvironmentWithOptions (webview2-idl#createcorewebview2environmentwithoptions):
// the handler is called later on this (UI) thread with the environment or the failure; the
// user data folder defaults to "<executable>.WebView2" beside the executable.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  (void)browser_folder;
  if (!handler) return E_POINTER;
  // Comes before anything is posted, since the posted work, the handler's call included, has to
  // run on this thread.
  adopt_ui_thread();
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
  // Without a browser the failure is the return value and the handler is not called, unlike the
  // failures further down, which reach the handler after S_OK was returned.
  if (browser_version().empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::wstring folder = user_data_folder ? user_data_folder : L"";
  if (folder.empty()) {
    wchar_t exe[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The whole file name stays in front: C:\app\host.exe gives C:\app\host.exe.WebView2.
    folder = std::wstring(exe, size) + L".WebView2";
  }
  std::wstring arguments, language;
  if (options) {
    LPWSTR text = nullptr;
    // The option getters hand over memory that this function must free. A getter that fails or
    // gives null leaves the setting empty.
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)) && text) {
      arguments = text;
      CoTaskMemFree(text);
    }
    // The old pointer has been freed; if get_Language succeeded without setting it, it would be
    // read and freed a second time.
    text = nullptr;
    if (SUCCEEDED(options->get_Language(&text)) && text) {
      language = text;
      CoTaskMemFree(text);
    }
  }
  note("environment " + utf8(folder));
  // Only failure codes count: an unset variable or a success code goes on to start the browser.
  // The handler's call is posted, so it comes after this function has returned, as with a real
  // start.
  if (const HRESULT failure = failure_asked(); FAILED(failure)) {
    post_to_ui([keep, failure] { keep->Invoke(failure, nullptr); });
    return S_OK;
  }
  start_browser(folder, arguments, language,
                [keep](HRESULT result, Environment* environment) { keep->Invoke(result, environment); });
  return S_OK;
}

// The short form: the folder defaults to the one beside the executable, and no extra arguments or
// language are passed to Chromium.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}
