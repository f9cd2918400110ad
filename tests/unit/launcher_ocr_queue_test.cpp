// Conversions wait in a queue of their own; a method that answers later frees its caller.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "components/bridge.h"
#include "html_app/bridge/ocr_queue.h"

namespace kasanemi {
namespace {

using namespace std::chrono_literals;

// One conversion runs at a time and two may wait, so a runs, b and c take the waiting places and d
// is one too many.
TEST(LauncherOcrQueue, AFewRunTheRestWaitAndACancelledOneAnswersWithoutRunning) {
  OcrQueue queue(1, 2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_running;
  std::mutex lock;
  std::vector<std::string> seen;
  const auto note = [&](const std::string& what) {
    std::lock_guard guard(lock);
    seen.push_back(what);
  };
  const auto flag = [] { return std::make_shared<std::atomic<bool>>(false); };

  ASSERT_TRUE(queue.submit({flag(), [&] { first_running.set_value(); released.wait(); note("run a"); }, [&] { note("drop a"); }}));
  // a has to be running, not waiting, before b and c come in; otherwise it could still hold one of
  // the two waiting places and c would be refused.
  first_running.get_future().wait();
  const auto b_flag = flag();
  std::promise<void> c_done;
  ASSERT_TRUE(queue.submit({b_flag, [&] { note("run b"); }, [&] { note("drop b"); }}));
  ASSERT_TRUE(queue.submit({flag(), [&] { note("run c"); c_done.set_value(); }, [&] { note("drop c"); }}));
  // Two wait already: a third is refused, and left untouched.
  EXPECT_FALSE(queue.submit({flag(), [&] { note("run d"); }, [&] { note("drop d"); }}));

  *b_flag = true;
  queue.drop_cancelled();
  {
    // The lock is given back before a is released: a's own note needs it, and while it is held c
    // cannot get its turn.
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, std::vector<std::string>{"drop b"});  // at once, while a still runs
  }
  release.set_value();
  // c notes itself before it sets c_done, and with one conversion at a time a has finished by
  // then, so the list is complete.
  ASSERT_EQ(c_done.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard guard(lock);
  EXPECT_EQ(seen, (std::vector<std::string>{"drop b", "run a", "run c"}));
}

TEST(LauncherOcrQueue, AMethodThatAnswersLaterFreesTheThreadItCameOn) {
  Bridge bridge;
  // The slow handler passes its answer function out through this promise and returns, so the test
  // chooses when and on which thread the answer is given.
  std::promise<BridgeAnswer> handed;
  bridge.add({"slow", {{"x", std::nullopt}}, nullptr, nullptr,
              [&](const std::vector<Json>& args, BridgeAnswer answer) {
                EXPECT_EQ(args[0], "given");
                handed.set_value(std::move(answer));
              }});
  bridge.add({"quick", {}, [](const std::vector<Json>&) { return Json{{"ok", true}}; }});

  std::promise<std::string> slow_result;
  bridge.call_later("slow", R"(["given"])", [&](std::string text) { slow_result.set_value(std::move(text)); });
  // call_later came back; the answer follows from elsewhere.
  auto pending = slow_result.get_future();
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  std::string quick;
  // The result is read on the next line without waiting, so a method with a plain handler must be
  // answered before call_later returns.
  bridge.call_later("quick", "[]", [&](std::string text) { quick = std::move(text); });
  EXPECT_EQ(quick, R"({"ok":true})");
  std::thread([answer = handed.get_future().get()] { answer(R"({"ok":"later"})"); }).join();
  EXPECT_EQ(pending.get(), R"({"ok":"later"})");

  // The plain call waits for a later answer.
  std::promise<BridgeAnswer> again;
  // A promise takes one value only; the handler holds this one by reference, so it finds a fresh
  // one at its second call.
  handed = std::move(again);
  std::thread answering([&] { handed.get_future().get()(R"({"ok":1})"); });
  EXPECT_EQ(bridge.call("slow", R"(["given"])"), R"({"ok":1})");
  answering.join();
  EXPECT_THROW(bridge.call_later("missing", "[]", [](std::string) {}), Failure);
}

}  // namespace
}  // namespace kasanemi
