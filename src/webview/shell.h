#pragma once
// The web-view shell: one desktop window on one local page, with a script object whose
// methods the page calls asynchronously. Threading rule: every function here is called on
// the UI thread (the thread that loaded the shell); page calls run on worker threads and
// their replies are posted back to the UI thread by the shell.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/window_types.h"
#include "webview/page_message.h"

namespace kasanemi::webview {

using kasanemi::FileFilter;
using kasanemi::Pixels;
using kasanemi::SaveDialogOptions;
using kasanemi::ScreenArea;

// What the page's script sees as `window.Bridge`: one async function per name.
struct PageObject {
  std::vector<std::string> methods;
  // Runs on a worker thread: the call as the page's document sent it (method, its arguments as
  // read, its time origin) in, handed over so that its arguments move on unread again; the
  // answer goes to `reply`, at once or later from any thread, so that a long call can hand its
  // work on and free the worker. A thrown error reaches the page as a rejected promise.
  std::function<void(PageCall call, const PageReply& reply)> call;
};

struct WindowOptions {
  std::string title;
  std::string url;  // file:// URL of the page
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool text_select = true;
  std::optional<std::pair<int, int>> position;  // none: the shell centres the window
  PageObject page_object;
};

// Something went wrong inside the engine while the window stayed open: a process of the
// browser ended or hung (the shell has reloaded the page or made the view again), or the page
// failed to load.
struct EngineTrouble {
  std::string kind;     // short and stable, e.g. "RENDER_PROCESS_EXITED"
  std::string detail;   // what happened and what the shell did, in Japanese
  bool page_lost = false;  // the page was loaded afresh: what the user had on it is gone
};

class Window {
 public:
  virtual ~Window() = default;
  // Fired on the UI thread each time the page's document has finished loading.
  virtual void on_loaded(std::function<void()> handler) = 0;
  // Fired on the UI thread once, when the window is closing.
  virtual void on_closed(std::function<void()> handler) = 0;
  // Fired on the UI thread, outside the engine's own event, for each trouble the engine
  // reports; the handler may show a dialog. Engines that report none never fire it.
  virtual void on_trouble(std::function<void(const EngineTrouble&)> handler) { (void)handler; }
};

// One download waiting for its destination. Decided once, on the UI thread; one that is
// dropped undecided goes on under a free name beside its proposal, so that no download is
// left waiting and no file is replaced.
class PendingDownload {
 public:
  virtual ~PendingDownload() = default;
  // The engine's proposal: its downloads folder and the page's name, cleaned.
  virtual const std::string& proposed_path() const = 0;
  // A path the user chose and confirmed in a dialog; an existing file there is replaced.
  virtual void save_to(const std::string& path) = 0;
  // A path the program picked; the download fails rather than replace a file.
  virtual void save_as_new(const std::string& path) = 0;
  virtual void cancel() = 0;
  virtual void keep_proposal() = 0;
};
using DownloadHandler = std::function<void(std::shared_ptr<PendingDownload>)>;

struct RunOptions {
  bool keep_profile = false;   // false: a throw-away profile for this run only
  std::string storage_folder;  // the kept profile's folder
};

struct RunResult {
  // closed: the window was closed. profile_rejected: the engine would not start on the kept
  // profile (the caller may run again with a throw-away one). engine_failed: the engine did
  // not start, or could not be brought back after its browser ended; the user must be told.
  // failed: anything else went wrong around the loop.
  enum class Outcome { closed, profile_rejected, engine_failed, failed } outcome = Outcome::closed;
  std::string error_kind;
  std::string error;  // the failing step and the system's reason with its code
  bool runtime_too_old = false;  // the installed runtime lacks what the shell needs
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual std::string version() const = 0;
  virtual void allow_downloads() = 0;
  // Replaces the engine's own download handling; the handler runs on the UI thread inside
  // the engine's event and must not show a dialog there (post() it instead).
  virtual void set_download_handler(DownloadHandler handler) = 0;
  // Runs work on the UI thread after the current event has returned.
  virtual void post(std::function<void()> work) = 0;
  // From a worker thread: runs work on the UI thread and waits for it.
  virtual void run_on_ui(const std::function<void()>& work) = 0;
  // Modal dialogs on the window, UI thread only. No value: cancelled or no window.
  virtual std::optional<std::vector<std::string>> open_files_dialog(const std::string& title,
                                                                    const std::vector<FileFilter>& filters,
                                                                    bool multiple) = 0;
  virtual std::optional<std::string> save_file_dialog(const SaveDialogOptions& options) = 0;
  // Whether the window exists (dialogs need it as their owner).
  virtual bool has_window() const = 0;
  // Dispatches a CustomEvent on the page's window with a JSON detail. UI thread.
  virtual void page_event(const std::string& name, const std::string& detail_json) = 0;
  // Screen capture, UI thread. The whole screen (all monitors); no value when this display
  // cannot be read back (a display without X11).
  virtual std::optional<ScreenArea> screen_area() = 0;
  // The window's frame on the screen, else the active window's; no value when neither is known.
  virtual std::optional<ScreenArea> window_area() = 0;
  // What the screen shows in the area (parts outside the screen black); no value on failure.
  virtual std::optional<Pixels> screen_pixels(const ScreenArea& area) = 0;
  // The web view's own picture of its page, handed to `done` on the UI thread once; no value
  // without a window or when the engine fails.
  virtual void snapshot_view(std::function<void(std::optional<Pixels>)> done) = 0;
  // The window is shown when the loop starts.
  virtual Window& create_window(WindowOptions options) = 0;
  // Shows the window and returns when it has been closed (or the process was asked to end).
  virtual RunResult run(const RunOptions& options) = 0;
};

struct LoadResult {
  std::unique_ptr<Shell> shell;
  std::string error_kind;  // set when shell is null
  std::string error;
};

// `bundle_folder`: where the program's built-in files are (a single-file package unpacks them
// apart from the executable); an engine whose loader ships with the program looks for it
// beside the executable first, then there.
LoadResult load_shell(const std::string& bundle_folder = {});

// Text for the fatal message when the shell cannot be loaded: runtime heading, install hint.
struct RuntimeHelp {
  std::string shell_name;       // as users know it
  std::string runtime_heading;  // names the runtime in use
  std::string install_sentence;
  std::string install_command;
  std::string update_sentence;  // instead of the install sentence when the runtime is too old
};
RuntimeHelp runtime_help();

// Where the engine keeps a throw-away profile, in the words of the launcher's state texts.
struct ThrowawayProfileText {
  std::string data_state;  // the profile state recorded with a launch's environment
  std::string about;       // the profile line of the about report
};
ThrowawayProfileText throwaway_profile_text();

// The web engine installed on this machine as the launch's environment names it (usable
// without loading the shell); empty text when it cannot be told.
std::string runtime_version();

}  // namespace kasanemi::webview
