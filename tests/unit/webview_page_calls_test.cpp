// The page's calls as every shell hands them on: refused at once with the page's record, or
// run on a worker and answered once through the shell's reply.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "webview/page_calls.h"

namespace kasanemi::webview {
namespace {

const std::string kPage = "file:///home/u/app/kasa_nemi_v22.html";

// The href inside the message is what the call says about its own origin; receive() is told
// separately whether the sender was the page.
std::string call_from(const std::string& href) {
  return nlohmann::json{{"method", "log"}, {"args", {"画面表示完了"}}, {"href", href}}.dump();
}

struct Answer {
  bool failed;
  std::string text;
};

// A page object whose `log` answers with its arguments, from the worker.
PageObject echo() {
  // The handler replies twice on purpose, so a test can see that the second answer is dropped
  // before it reaches the shell's reply.
  return {{"log"}, [](const PageCall& call, const PageReply& reply) {
            reply(false, nlohmann::ordered_json(call.args).dump());
            reply(false, "a second answer");
          }};
}

TEST(PageCalls, ACallFromThePageRunsOnAWorkerAndIsAnsweredOnce) {
  PageCalls calls;
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  int answers = 0;
  // The "?x=1" after the page's address must not make it another document. The count goes up
  // before the promise is set, so it is visible once get() returns below.
  const auto at_once = calls.receive(call_from(kPage + "?x=1"), true, kPage, echo(), [&](bool failed, std::string text) {
    ++answers;
    answered.set_value({failed, std::move(text)});
  });
  // An empty result means the call was accepted and its answer will come through the reply.
  EXPECT_FALSE(at_once);
  const Answer got = answer.get();
  EXPECT_FALSE(got.failed);
  EXPECT_EQ(got.text, R"(["画面表示完了"])");
  EXPECT_EQ(answers, 1);
}

TEST(PageCalls, AThrowingMethodRejectsThePagesPromiseWithItsText) {
  PageCalls calls;
  std::promise<Answer> answered;
  auto answer = answered.get_future();
  const PageObject broken{{"log"}, [](const PageCall&, const PageReply&) { throw std::runtime_error("壊れた"); }};
  // run() takes a call that is already read, so the checks made by receive() play no part here.
  calls.run(*read_page_call(call_from(kPage)).call, broken,
            [&](bool failed, std::string text) { answered.set_value({failed, std::move(text)}); });
  const Answer got = answer.get();
  EXPECT_TRUE(got.failed);
  EXPECT_EQ(got.text, "壊れた");
}

TEST(PageCalls, RefusedCallsAreAnsweredAtOnceAndNeverRun) {
  struct Case {
    const char* what;
    std::string message;
    bool from_page;
    bool failed;
    std::string text_starts;
  };
  // The first two cases each break one condition only: the sender flag is false with the right
  // href, or true with a wrong href. The unreadable call differs in kind: failed stays false and
  // the text is a record with "ok":false.
  const Case cases[] = {
      {"the sender is another document", call_from(kPage), false, true, "この文書からは呼び出せません"},
      {"the call names another document", call_from("file:///home/u/other.html"), true, true,
       "この文書からは呼び出せません"},
      {"the call cannot be read", "{not json", true, false, "{\"ok\":false"},
  };
  for (const Case& c : cases) {
    PageCalls calls;
    bool ran = false;
    const PageObject object{{"log"}, [&](const PageCall&, const PageReply&) { ran = true; }};
    const auto at_once = calls.receive(c.message, c.from_page, kPage, object, [](bool, std::string) {});
    ASSERT_TRUE(at_once) << c.what;
    EXPECT_EQ(at_once->failed, c.failed) << c.what;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(at_once->text.rfind(c.text_starts, 0), 0u) << c.what << ": " << at_once->text;
    EXPECT_FALSE(ran) << c.what;
  }
}

}  // namespace
}  // namespace kasanemi::webview
