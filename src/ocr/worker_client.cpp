// The launcher's side of a conversion in a worker process.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/paths.h"
#include "core/failure.h"
#include "ocr/pdf_ocr.h"
#include "ocr/pdf_worker.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// Workers and their page folders while they run, for end_worker_processes.
struct LiveWorkers {
  // Guards both sets: conversion threads change them while end_worker_processes may walk them from
  // another thread.
  std::mutex lock;
  // Borrowed pointers. Each child belongs to its WorkerRun, which takes it out of this set before
  // destroying it.
  std::set<platform::ChildProcess*> children;
  std::set<fs::path> folders;
};

LiveWorkers& live_workers() {
  static auto* live = new LiveWorkers;  // never destroyed: the process may end during a conversion
  return *live;
}

std::atomic<unsigned> g_workers{0};

// A worker with its page folder, known to end_worker_processes for as long as it lives.
class WorkerRun {
 public:
  // The folder is registered before a child exists, so end_worker_processes can remove it even if
  // start() is never reached. The atomic counter gives each run in this process its own number in
  // the folder name.
  WorkerRun() {
    folder = new_private_folder(page_image_prefix() + "w" + std::to_string(++g_workers) + "_",
                                "ページ画像を置く一時フォルダを作れませんでした: ");
    std::lock_guard guard(live_workers().lock);
    live_workers().folders.insert(folder);
  }
  ~WorkerRun() {
    if (child) {
      {
        // The pointer leaves the set before the child is destroyed; otherwise end_worker_processes
        // could call kill() on a deleted object.
        std::lock_guard guard(live_workers().lock);
        live_workers().children.erase(child.get());
      }
      // Done outside the lock, since waiting for a process to end would hold up other conversions
      // that start or finish.
      child.reset();  // ended and waited for
    }
    // The folder goes only after the child has ended, so nothing is still writing into it. A
    // failed removal lands in `ec` and is ignored, as a destructor must not throw.
    std::error_code ec;
    fs::remove_all(folder, ec);
    std::lock_guard guard(live_workers().lock);
    live_workers().folders.erase(folder);
  }
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

  // When the process cannot start, this throws with `child` still null, and the destructor then
  // has only the folder to remove.
  void start(const WorkerSettings& settings) {
    std::string error;
    auto started = platform::start_child(settings.command.program, settings.command.arguments,
                                         {settings.memory_bytes}, error);
    if (!started)
      throw DetailedFailure("OcrWorkerError", "PDF を読み取る処理を始められませんでした。",
                            error + ": " + settings.command.program);
    std::lock_guard guard(live_workers().lock);
    child = std::move(started);
    live_workers().children.insert(child.get());
  }

  fs::path folder;
  std::unique_ptr<platform::ChildProcess> child;
};

[[noreturn]] void stopped_worker(const std::string& how) {
  throw DetailedFailure("OcrWorkerError",
                        "この PDF を読み取る途中で、読み取りの処理が止まりました。壊れているか、"
                        "読み取りに向かない作りの PDF の可能性があります。",
                        how);
}

// Throws here what the worker reported. A field that is absent or not text counts as empty, and an
// empty kind or message gets a default: a record holding only ok = false becomes "OcrError" with
// the general message and an empty detail.
[[noreturn]] void failure_from(const Json& result) {
  const auto text = [&](const char* key) {
    const auto found = result.find(key);
    return found != result.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  std::string message = text("message");
  if (message.empty()) message = "PDF を読み取れませんでした。";
  const std::string kind = text("kind").empty() ? "OcrError" : text("kind");
  throw DetailedFailure(kind, message, text("detail"));
}

}  // namespace

void end_worker_processes() {
  LiveWorkers& live = live_workers();
  std::lock_guard guard(live.lock);
  // All children are told to end before the first wait, so they shut down side by side. The set is
  // not cleared, because each WorkerRun still owns its child and erases it itself.
  for (auto* child : live.children) child->kill();
  // Ended, they write no more into their folders.
  for (auto* child : live.children) child->wait_for_end();
  for (const auto& folder : live.folders) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  live.folders.clear();
}

OcrPages read_in_worker(const WorkerSettings& settings, PdfRequest request,
                        const std::function<void(int, int)>& progress, const CancelFlag* cancel) {
  if (settings.command.program.empty())
    throw Failure("OcrWorkerError", "PDF を読み取る処理の場所が決まっていません。");
  const auto cancelled = [&] { return cancel && cancel->load(); };
  if (cancelled()) throw Failure("Cancelled", "読み取りを取り消しました。");

  // Its destructor ends the worker and deletes the folder on every way out below, whether by
  // return or by throw.
  WorkerRun run;
  request.images = utf8_from_path(run.folder);
  run.start(settings);
  platform::ChildProcess& child = *run.child;
  if (!child.write(frame(FrameKind::request, request_record(request)))) stopped_worker(child.wait_for_end());
  child.close_input();  // one request: the worker ends after its answer

  FrameReader reader;
  char buffer[64 * 1024];
  int pages_done = 0;
  auto deadline = std::chrono::steady_clock::now() + settings.page_time_limit;
  while (true) {
    if (cancelled()) {
      child.kill();
      throw Failure("Cancelled", "読み取りを取り消しました。");
    }
    // The short wait keeps the loop turning, so a cancel is noticed within about 50 ms even while
    // the worker is silent.
    const long got = child.read(buffer, sizeof buffer, std::chrono::milliseconds(50));
    if (got < 0) stopped_worker(child.wait_for_end());
    if (got == 0) {
      // Silence is an error only past the deadline. With three pages done, the message below names
      // page 4 as the one that took too long.
      if (std::chrono::steady_clock::now() < deadline) continue;
      child.kill();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.page_time_limit).count();
      throw Failure("OcrTimeout", "この PDF は " + std::to_string(pages_done + 1) +
                                      " ページ目の読み取りに時間が掛かりすぎるため、止めました（1 ページ " +
                                      std::to_string(seconds) +
                                      " 秒まで）。描くのに手間の掛かりすぎる作りか、壊れた PDF の可能性があります。");
    }
    reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    // One read may bring several frames or just a piece of one, so this takes out whatever is
    // complete and leaves the rest for the next read.
    while (auto message = reader.next()) {
      if (message->kind == FrameKind::result) {
        const auto ok = message->body.find("ok");
        // A missing or non-boolean "ok" counts as a failure, so an incomplete record is not taken
        // for an empty reading.
        if (ok == message->body.end() || !ok->is_boolean() || !ok->get<bool>()) failure_from(message->body);
        return pages_from_record(message->body);
      }
      if (message->kind != FrameKind::progress) {
        child.kill();
        stopped_worker("応答の種類が違います");
      }
      const Json& body = message->body;
      const int done = progress_field(body, "done");
      const int total = progress_field(body, "total");
      pages_done = done;
      // A progress frame starts a new full wait, so the limit applies to each page and not to the
      // whole PDF.
      deadline = std::chrono::steady_clock::now() + settings.page_time_limit;
      if (!progress) continue;
      try {
        progress(done, total);
      } catch (...) {
        // The caller's display must never stop the reading.
      }
    }
    // next() gives no value both for an unfinished frame and for a bad one; only this check tells
    // them apart.
    if (reader.broken()) {
      child.kill();
      stopped_worker("応答を読めません");
    }
  }
}

}  // namespace kasanemi
