// PDFs read in the worker process, under its limits: a PDF that makes the PDF library spin, a
// worker that crashes or is killed, a cancel in the middle, and a memory limit too small.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../fixtures/ocr/ocr_pages.h"
#include "../fixtures/ocr/ocr_worker.h"
#include "../unit/test_files.h"
#include "core/failure.h"
#include "ocr/pdf_ocr.h"
#include "ocr/pdf_worker.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace kasanemi {
namespace {

const std::string kSampleTool = std::string(KASANEMI_BINARY_DIR) + "/kasanemi_ocr_sample";

WorkerSettings settings_with(std::chrono::milliseconds page_time_limit, OcrWorker worker = ocr_fixtures::built_worker()) {
  WorkerSettings settings;
  settings.command = std::move(worker);
  settings.page_time_limit = page_time_limit;
  return settings;
}

PdfRequest request_for(const std::string& pdf) {
  PdfRequest request;
  request.pdf = pdf;
  request.max_pages = MAX_PAGES;
  request.dpi = DPI;
  return request;
}

// The pids of this process's children whose command line holds the worker flag.
std::vector<pid_t> running_workers() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, command, state;
    pid_t parent = 0;
    stat >> pid >> command >> state >> parent;
    if (parent != ::getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string line((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (line.find(kOcrWorkerFlag) != std::string::npos) found.push_back(std::stoi(pid));
  }
  return found;
}

// Runs the conversion on a thread; `during` runs meanwhile on this one. The failure it ended
// with (its kind and message) and how long it took.
struct Outcome {
  std::string kind;
  std::string message;
  std::string detail;
  double seconds = 0;
};

Outcome convert(const WorkerSettings& settings, const std::string& pdf, const CancelFlag* cancel = nullptr,
                const std::function<void()>& during = nullptr) {
  Outcome outcome;
  const auto started = Clock::now();
  std::thread reader([&] {
    try {
      read_in_worker(settings, request_for(pdf), nullptr, cancel);
      outcome.kind = "none";
    } catch (const Failure& e) {
      outcome.kind = e.kind();
      outcome.message = e.what();
      outcome.detail = detail_of(e);
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  });
  if (during) during();
  reader.join();
  return outcome;
}

// Under AddressSanitizer its own handler takes a crash and ends the worker with a status, and
// the address-space limit is left off.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class PdfWorker : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(running_workers().empty()) << "a worker outlived its conversion";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(platform_temp(), ec))
      EXPECT_FALSE(entry.path().string().starts_with(page_image_prefix())) << entry.path();
  }
  static fs::path platform_temp() { return fs::path(page_image_prefix()).parent_path(); }
};

TEST_F(PdfWorker, ReadsAPdfAsTheInProcessPipelineDoes) {
  testing::ScratchFolder folder;
  const std::string pdf = folder / "scan.pdf";
  ASSERT_TRUE(ocr_fixtures::make_pdf(kSampleTool, pdf, {{300, 80, {{20, 20, 18, "一枚目です"}}}, {300, 80, {{20, 20, 18, "二枚目です"}}}}));
  std::vector<std::pair<int, int>> progress;
  const OcrPages pages = read_in_worker(settings_with(std::chrono::seconds(60)), request_for(pdf),
                                        [&](int done, int total) { progress.emplace_back(done, total); }, nullptr);
  EXPECT_EQ(pages.pages, (std::vector<std::string>{"一枚目です", "二枚目です"}));
  EXPECT_EQ(pages.total, 2);
  EXPECT_FALSE(pages.cut);
  EXPECT_TRUE(pages.engine.starts_with("Tesseract の文字認識")) << pages.engine;
  ASSERT_EQ(pages.readings.size(), 2u);
  EXPECT_EQ(pages.readings[0].by, "ocr");
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

TEST_F(PdfWorker, APageThatSpinsEndsWithAMessageWithinTheLimit) {
  const Outcome outcome = convert(settings_with(std::chrono::seconds(2)), ocr_fixtures::hanging_pdf());
  EXPECT_EQ(outcome.kind, "OcrTimeout");
  EXPECT_TRUE(outcome.message.starts_with("この PDF は 1 ページ目の読み取りに時間が掛かりすぎるため、止めました")) << outcome.message;
  EXPECT_NE(outcome.message.find("1 ページ 2 秒まで"), std::string::npos) << outcome.message;
  EXPECT_GE(outcome.seconds, 2.0);
  EXPECT_LT(outcome.seconds, 6.0);
}

TEST_F(PdfWorker, CancelEndsTheWorkerAtOnce) {
  CancelFlag cancel{false};
  Clock::time_point cancelled;
  const Outcome outcome = convert(settings_with(std::chrono::minutes(5)), ocr_fixtures::hanging_pdf(), &cancel, [&] {
    // Cancelled while the worker spins on the page.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (running_workers().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancelled = Clock::now();
    cancel = true;
  });
  EXPECT_EQ(outcome.kind, "Cancelled");
  EXPECT_EQ(outcome.message, "読み取りを取り消しました。");
  EXPECT_LT(outcome.seconds, 20.0);
}

TEST_F(PdfWorker, AWorkerThatCrashesOrIsKilledGivesThatFileAMessage) {
  const std::string crashed_text = "この PDF を読み取る途中で、読み取りの処理が止まりました。";
  // A crash delivered to the real worker while it draws, and a worker that never answers.
  const struct {
    int signal;
    std::string detail;
  } cases[] = {{SIGSEGV, "シグナル 11"}, {SIGKILL, "シグナル 9"}, {SIGABRT, "シグナル 6"}};
  for (const auto& c : cases) {
    const Outcome outcome = convert(settings_with(std::chrono::minutes(5)), ocr_fixtures::hanging_pdf(), nullptr, [&] {
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      std::vector<pid_t> workers;
      while ((workers = running_workers()).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(workers.size(), 1u);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(workers[0], c.signal);
    });
    EXPECT_EQ(outcome.kind, "OcrWorkerError") << c.signal;
    EXPECT_TRUE(outcome.message.starts_with(crashed_text)) << outcome.message;
    if (!kSanitized || c.signal == SIGKILL) {
      EXPECT_TRUE(outcome.detail.starts_with(c.detail)) << outcome.detail;
    }
  }
  // A program that ends at once without a word.
  const Outcome silent = convert(settings_with(std::chrono::seconds(5), {"/bin/sh", {"-c", "exit 3"}}),
                                 ocr_fixtures::hanging_pdf());
  EXPECT_EQ(silent.kind, "OcrWorkerError");
  EXPECT_TRUE(silent.message.starts_with(crashed_text)) << silent.message;
  EXPECT_EQ(silent.detail, "終了コード 3");
}

TEST_F(PdfWorker, AWorkerThatCannotStartOrTalksNonsenseGivesAMessage) {
  const struct {
    OcrWorker worker;
    std::string message;
  } cases[] = {
      {{"/nonexistent/kasanemi", {}}, "この PDF を読み取る途中で、読み取りの処理が止まりました。"},  // exec fails in the child
      {{"/bin/sh", {"-c", "printf 'X\\377\\377\\377\\377'; sleep 30"}}, "この PDF を読み取る途中で、読み取りの処理が止まりました。"},
      {{"/bin/sh", {"-c", "printf 'R\\002\\000\\000\\000[]'; sleep 30"}}, "この PDF を読み取る途中で、読み取りの処理が止まりました。"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = convert(settings_with(std::chrono::seconds(20), c.worker), ocr_fixtures::hanging_pdf());
    EXPECT_EQ(outcome.kind, "OcrWorkerError") << c.worker.arguments.size();
    EXPECT_TRUE(outcome.message.starts_with(c.message)) << outcome.message;
    EXPECT_LT(outcome.seconds, 10.0);
  }
}

TEST_F(PdfWorker, AWorkerOverItsMemoryLimitGivesAMessage) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
  testing::ScratchFolder folder;
  const std::string pdf = folder / "a4.pdf";
  ASSERT_TRUE(ocr_fixtures::make_pdf(kSampleTool, pdf, {{595, 842, {{60, 60, 12, "請求書の控えを送ります。"}}}}));
  WorkerSettings settings = settings_with(std::chrono::seconds(60));
  // Room for the program's libraries (about 350 MB of address space), not for an engine and
  // a drawn A4 page besides.
  settings.memory_bytes = 450ull * 1024 * 1024;
  const Outcome outcome = convert(settings, pdf);
  EXPECT_NE(outcome.kind, "none");
  EXPECT_FALSE(outcome.message.empty());
  // Every message a user reads begins in Japanese.
  EXPECT_GE(static_cast<unsigned char>(outcome.message[0]), 0xE3) << outcome.message;
}

}  // namespace
}  // namespace kasanemi
