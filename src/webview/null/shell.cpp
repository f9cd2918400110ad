// The null web-view shell: no window and no engine. Its page is a script of calls that a test
// writes (KASANEMI_NULL_PAGE); the calls reach the page object on the call pool exactly as an
// engine's do, and every answer and page event goes into a record file (KASANEMI_NULL_RECORD,
// JSON lines, added to) for the test to read. Dialogs and capture have no window to belong to and give
// the values shell.h documents for that; a download the script starts goes to the launcher's
// handler as an engine's would, and its file is written where the launcher decides.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/paths.h"
#include "webview/call_pool.h"
#include "webview/download_names.h"
#include "webview/null/pending_download.h"
#include "webview/null/page_script.h"
#include "webview/page_message.h"
#include "webview/page_rules.h"
#include "webview/posted_work.h"
#include "webview/shell.h"

namespace kasanemi::webview {
namespace {

using Json = nlohmann::json;
using null_shell::ScriptLine;

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double now_ms_since_epoch() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The UI thread's loop: work posted from any thread, run in order until the loop is ended.
// Held by everything that posts, so that a worker answering late never meets a freed queue.
class UiLoop {
 public:
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(_lock);
    _queue.push_back(std::move(work));
    _wake.notify_one();
  }

  void run() {
    std::unique_lock<std::mutex> hold(_lock);
    _ended = false;
    while (!_ended) {
      _wake.wait(hold, [this] { return !_queue.empty(); });
      auto work = std::move(_queue.front());
      _queue.pop_front();
      hold.unlock();
      work();
      hold.lock();
    }
  }

  // From inside a posted work: the loop returns once that work is done.
  void end() {
    std::lock_guard<std::mutex> hold(_lock);
    _ended = true;
  }

 private:
  std::mutex _lock;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _queue;
  bool _ended = false;
};

// The test's record of what the page received, one JSON object a line, written as it happens.
class Record {
 public:
  explicit Record(const std::string& path) {
    if (!path.empty()) _file.open(path, std::ios::binary | std::ios::app);
  }
  void write(const Json& entry) {
    std::lock_guard<std::mutex> hold(_lock);
    if (!_file.is_open()) return;
    _file << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    _file.flush();
  }

 private:
  std::mutex _lock;
  std::ofstream _file;
};

// Page events as the page's listeners see them; a wait takes the next one of its name.
class PageEvents {
 public:
  void arrived(const std::string& name) {
    std::lock_guard<std::mutex> hold(_lock);
    ++_arrived[name];
    _changed.notify_all();
  }
  bool wait_for_next(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(_lock);
    if (!_changed.wait_for(hold, timeout, [&] { return _arrived[name] > _taken[name]; })) return false;
    ++_taken[name];
    return true;
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  std::map<std::string, int> _arrived;
  std::map<std::string, int> _taken;
};

Json answer_value(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? Json(text) : value;
}

class NullWindow final : public Window {
 public:
  NullWindow(WindowOptions options, std::shared_ptr<UiLoop> loop, Record& record)
      : _options(std::move(options)), _loop(std::move(loop)), _record(record) {}

  void on_loaded(std::function<void()> handler) override { _loaded = std::move(handler); }
  void on_closed(std::function<void()> handler) override { _closed = std::move(handler); }

  // UI thread: a new document of `url` begins (its time origin is now).
  void begin_document(const std::string& url) {
    _shown = url;
    _time_origin = now_ms_since_epoch();
  }

  void report_loaded() {
    _record.write({{"kind", "loaded"}, {"url", _shown}});
    if (_loaded) _loaded();
  }

  void report_closed() {
    if (_closed_reported) return;
    _closed_reported = true;
    _record.write({{"kind", "closed"}});
    if (_closed) _closed();
    _loop->end();
  }

  bool closed() const { return _closed_reported; }

  // UI thread: the top window is asked to go elsewhere; only the page file is shown.
  void navigate(const std::string& url, bool followed) {
    const Navigation decision = decide_navigation(url, _options.url, Target::top, followed);
    const char* said = decision == Navigation::allow          ? "allow"
                       : decision == Navigation::open_outside ? "open_outside"
                                                              : "refuse";
    _record.write({{"kind", "navigation"}, {"url", url}, {"decision", said}});
    if (decision == Navigation::allow) begin_document(url);
  }

  // UI thread: a call from the shown document, answered through `answered` on the UI thread
  // with (whether the promise is fulfilled, the text).
  void page_call(const std::string& line, std::function<void(bool, std::string)> answered) {
    PageCallRead read = read_page_call(null_shell::call_from_document(line, _shown, _time_origin));
    if (!read.call) return answered(true, std::move(read.refusal));
    if (!is_page_url(_shown, _options.url) || !is_page_url(read.call->href, _options.url))
      return answered(false, "この文書からは呼び出せません");
    const auto& methods = _options.page_object.methods;
    if (std::find(methods.begin(), methods.end(), read.call->method) == methods.end())
      return answered(false, "Bridge." + read.call->method + " is not a function");
    _calls.submit([loop = _loop, answered = std::move(answered), request = std::move(*read.call),
                   object = _options.page_object]() mutable {
      // Answered at once or later from any thread, as the engines' shells allow.
      const PageReply reply = reply_once([loop, answered](bool failed, std::string text) {
        loop->post([answered, failed, text = std::move(text)] { answered(!failed, text); });
      });
      try {
        object.call(std::move(request), reply);
      } catch (const std::exception& e) {
        reply(true, e.what());
      }
    });
  }

  const std::string& page_url() const { return _options.url; }

 private:
  WindowOptions _options;
  std::shared_ptr<UiLoop> _loop;
  Record& _record;
  std::function<void()> _loaded;
  std::function<void()> _closed;
  bool _closed_reported = false;
  std::string _shown;
  double _time_origin = 0;
  CallPool _calls;
};

class NullShell final : public Shell {
 public:
  NullShell() : _ui_thread(std::this_thread::get_id()), _record(env_text("KASANEMI_NULL_RECORD")) {}

  std::string version() const override { return runtime_version(); }
  void allow_downloads() override { _downloads_allowed = true; }
  void set_download_handler(DownloadHandler handler) override { _download_handler = std::move(handler); }

  void post(std::function<void()> work) override { _loop->post(std::move(work)); }

  void run_on_ui(const std::function<void()>& work) override {
    if (std::this_thread::get_id() == _ui_thread) {
      work();
      return;
    }
    run_posted_and_wait([this](std::function<void()> posted) { post(std::move(posted)); }, work);
  }

  std::optional<std::vector<std::string>> open_files_dialog(const std::string&, const std::vector<FileFilter>&,
                                                            bool) override {
    return std::nullopt;
  }
  std::optional<std::string> save_file_dialog(const SaveDialogOptions&) override { return std::nullopt; }
  bool has_window() const override { return false; }

  void page_event(const std::string& name, const std::string& detail_json) override {
    _record.write({{"kind", "page_event"}, {"name", name}, {"detail", answer_value(detail_json)}});
    _events.arrived(name);
  }

  std::optional<ScreenArea> screen_area() override { return std::nullopt; }
  std::optional<ScreenArea> window_area() override { return std::nullopt; }
  std::optional<Pixels> screen_pixels(const ScreenArea&) override { return std::nullopt; }
  void snapshot_view(std::function<void(std::optional<Pixels>)> done) override { done(std::nullopt); }

  Window& create_window(WindowOptions options) override {
    _window = std::make_unique<NullWindow>(std::move(options), _loop, _record);
    return *_window;
  }

  RunResult run(const RunOptions&) override {
    if (!_window) return {RunResult::Outcome::failed, "ShellError", "ウィンドウがありません"};
    const std::string script_path = env_text("KASANEMI_NULL_PAGE");
    std::ifstream script(script_path, std::ios::binary);
    if (!script_path.empty() && !script)
      return {RunResult::Outcome::failed, "ShellError", "ページの台本を開けません: " + script_path};
    _ui_thread = std::this_thread::get_id();
    _window->begin_document(_window->page_url());
    std::thread page([this, &script] { play(script); });
    _loop->run();
    page.join();
    return {};
  }

 private:
  // The page's side, on a thread of its own as the engine's page process is: each call is
  // awaited before the next line, as `await Bridge.…` would.
  void play(std::istream& script) {
    std::string text;
    int number = 0;
    while (std::getline(script, text)) {
      ++number;
      null_shell::ScriptRead read = null_shell::read_script_line(text);
      if (!read.error.empty()) _record.write({{"kind", "script_error"}, {"line", number}, {"message", read.error}});
      if (!read.line) continue;
      if (!step(*read.line, number)) return;
    }
    run_on_ui([this] { _window->report_closed(); });
  }

  // False once the window has closed.
  bool step(const ScriptLine& line, int number) {
    switch (line.kind) {
      case ScriptLine::Kind::call: call(line.text, number); return true;
      case ScriptLine::Kind::loaded: run_on_ui([this] { _window->report_loaded(); }); return true;
      case ScriptLine::Kind::navigate: run_on_ui([&] { _window->navigate(line.url, line.followed); }); return true;
      case ScriptLine::Kind::wait: {
        const bool seen = _events.wait_for_next(line.event, std::chrono::milliseconds(line.timeout_ms));
        _record.write({{"kind", "waited"}, {"line", number}, {"event", line.event}, {"seen", seen}});
        return true;
      }
      case ScriptLine::Kind::download: run_on_ui([&] { download(line); }); return true;
      case ScriptLine::Kind::close: run_on_ui([this] { _window->report_closed(); }); return false;
    }
    return true;
  }

  // UI thread: the page has started a download, as the engine's download event would say.
  void download(const ScriptLine& line) {
    if (!_downloads_allowed) {
      _record.write({{"kind", "download"}, {"name", line.name}, {"decision", "refused"}});
      return;
    }
    const std::string folder = line.folder.empty() ? path_join(env_text("HOME"), "Downloads") : line.folder;
    const std::string proposed = path_join(folder, clean_download_name(line.name));
    auto pending = std::make_shared<null_shell::NullPendingDownload>(
        proposed, line.content, [this, proposed](const null_shell::DownloadOutcome& outcome) {
          _record.write({{"kind", "download"}, {"proposed", proposed}, {"decision", outcome.decision},
                         {"path", outcome.path}, {"written", outcome.written}});
        });
    if (_download_handler)
      _download_handler(std::move(pending));
    else
      pending->keep_proposal();  // the engine's own handling
  }

  void call(const std::string& text, int number) {
    auto answer = std::make_shared<std::promise<void>>();
    auto answered = answer->get_future();
    post([this, text, number, answer] {
      _window->page_call(text, [this, number, answer](bool fulfilled, std::string result) {
        Json entry{{"kind", "answer"}, {"line", number}, {"fulfilled", fulfilled}};
        if (fulfilled)
          entry["value"] = answer_value(result);
        else
          entry["error"] = result;
        _record.write(entry);
        answer->set_value();
      });
    });
    answered.wait();
  }

  std::thread::id _ui_thread;
  std::shared_ptr<UiLoop> _loop = std::make_shared<UiLoop>();
  Record _record;
  PageEvents _events;
  bool _downloads_allowed = false;
  DownloadHandler _download_handler;
  std::unique_ptr<NullWindow> _window;
};

}  // namespace

LoadResult load_shell(const std::string&) {
  LoadResult result;
  result.shell = std::make_unique<NullShell>();
  return result;
}

std::string runtime_version() { return "null shell"; }

ThrowawayProfileText throwaway_profile_text() {
  return {"使い捨て（表示部品なし、何も保存しない）", "使い捨て（表示部品なし）"};
}

RuntimeHelp runtime_help() {
  return {"表示部品なし（null シェル）", "使用中の実行体:", "null シェルは試験用で、入れるものはありません。", "", ""};
}

}  // namespace kasanemi::webview
