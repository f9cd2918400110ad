// The worker process on Windows: pipes both ways, a read that waits only so long, an end at once.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "../fixtures/ocr/ocr_worker.h"
#include "ocr/worker_protocol.h"
#include "platform/child_process.h"

namespace kasanemi {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WindowsChildProcess, AWorkerAnswersOverItsPipesAndEndsWhenItsInputDoes) {
  const OcrWorker worker = ocr_fixtures::built_worker();
  std::string error;
  auto child = platform::start_child(worker.program, worker.arguments, {1ull << 30}, error);
  ASSERT_TRUE(child) << error;
  PdfRequest request;
  request.pdf = "C:\\nowhere\\missing.pdf";
  ASSERT_TRUE(child->write(frame(FrameKind::request, request_record(request))));
  // The request must be written in full before this. The worker sees the end of its input only
  // after the whole frame, and the drain loop below relies on that to see it end.
  child->close_input();
  FrameReader reader;
  std::optional<Frame> answer;
  char buffer[4096];
  // One deadline covers both loops, so time spent waiting for the answer is taken from the time
  // left for the worker to end.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!answer && Clock::now() < deadline) {
    const long got = child->read(buffer, sizeof buffer, std::chrono::milliseconds(100));
    // Zero means nothing came within 100 ms and the loop goes on; a negative count means the
    // output has ended.
    ASSERT_GE(got, 0) << "the worker ended without an answer: " << child->wait_for_end();
    reader.feed(std::string_view(buffer, static_cast<size_t>(got)));
    // Stays empty until a whole frame has been fed, so an answer split over several reads is put
    // together here.
    answer = reader.next();
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, FrameKind::result);
  EXPECT_EQ(answer->body["ok"], false);
  EXPECT_FALSE(answer->body["message"].get<std::string>().empty());
  // Its input closed, it ends by itself.
  while (child->read(buffer, sizeof buffer, std::chrono::milliseconds(100)) >= 0 && Clock::now() < deadline) {
  }
  // A PDF that cannot be read is an answer with ok false, not a failed process, so the exit code
  // is still 0.
  EXPECT_EQ(child->wait_for_end(), "終了コード 0");
}

TEST(WindowsChildProcess, AReadWaitsOnlySoLongAndAKillEndsTheChildAtOnce) {
  const OcrWorker worker = ocr_fixtures::built_worker();
  std::string error;
  auto child = platform::start_child(worker.program, worker.arguments, {}, error);
  ASSERT_TRUE(child) << error;
  char buffer[64];
  // A worker waiting for its request says nothing.
  const auto started = Clock::now();
  EXPECT_EQ(child->read(buffer, sizeof buffer, std::chrono::milliseconds(300)), 0);
  // The lower bound leaves 50 ms of slack under the 300 ms asked for.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(250));
  child->kill();
  const auto killed = Clock::now();
  long got = 0;
  // Reads may still give 0 just after the kill, so this polls until the result is no longer 0, for
  // about 10 seconds at most.
  while ((got = child->read(buffer, sizeof buffer, std::chrono::milliseconds(100))) == 0 &&
         Clock::now() - killed < std::chrono::seconds(10)) {
  }
  EXPECT_EQ(got, -1);
  EXPECT_EQ(child->wait_for_end(), "終了コード 1");
  std::string missing;
  EXPECT_FALSE(platform::start_child("C:\\nowhere\\kasanemi.exe", {}, {}, missing));
  EXPECT_TRUE(missing.starts_with("子プロセスを始められません")) << missing;
}

}  // namespace
}  // namespace kasanemi
