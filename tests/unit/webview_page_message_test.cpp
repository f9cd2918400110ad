/*
 * Follows a page's message from raw text to reply. split_numbered_call takes the number off the
 * front, read_page_call turns the rest into a method and arguments or a refusal record, and
 * numbered_reply wraps the outcome under the same number. HeldCalls limits how much large data is
 * held at once, and reply_once lets one answer through. Refusals are themselves JSON with
 * "ok":false and a message, so the tests parse them before looking at the wording.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "webview/page_message.h"

namespace kasanemi::webview {
namespace {

using Json = nlohmann::ordered_json;

// nested(3) gives "[[[]]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The keys 側, KB, a are not in sorted order, so a reader that sorted them would change the dumped
// text.
TEST(WebviewPageMessage, CallsAreReadWithTheirKeyOrder) {
  const auto read =
      read_page_call(R"({"method":"log","args":["x",1,{"側":"左","KB":12.3,"a":true}],"href":"file:///p.html"})");
  ASSERT_TRUE(read.call) << read.refusal;
  EXPECT_EQ(read.call->method, "log");
  EXPECT_EQ(read.call->href, "file:///p.html");
  EXPECT_EQ(Json(read.call->args).dump(), R"(["x",1,{"側":"左","KB":12.3,"a":true}])");
}

// The origin comes as the script read it; anything else leaves it unknown without refusing the call.
TEST(WebviewPageMessage, TheTimeOriginIsTakenOnlyAsAPositiveNumber) {
  const struct {
    const char* origin;
    std::optional<double> expected;
  } cases[] = {
      {R"(,"origin":1767322800123.456)", 1767322800123.456},
      {R"(,"origin":5)", 5.0},
      {"", std::nullopt},
      {R"(,"origin":0)", std::nullopt},
      {R"(,"origin":-3.5)", std::nullopt},
      {R"(,"origin":"1767322800123")", std::nullopt},
      {R"(,"origin":null)", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each origin brings its own leading comma, so the empty one still leaves valid JSON.
    const auto read = read_page_call(std::string(R"({"method":"log","args":[])") + c.origin + "}");
    ASSERT_TRUE(read.call) << c.origin << ": " << read.refusal;
    EXPECT_EQ(read.call->time_origin, c.expected) << c.origin;
  }
}

TEST(WebviewPageMessage, BadCallsGetARecord) {
  // The nesting case is 34 bytes, under the 64 allowed, so only its depth can refuse it. The case
  // with 100 letters is 126 bytes and nests just two levels, so only its size can.
  PageCallLimits small;
  small.max_bytes = 64;
  small.max_depth = 4;
  const std::string deep_args = R"({"method":"log","args":)" + nested(100000) + "}";
  const struct {
    const char* label;
    std::string text;
    PageCallLimits limits;
    std::string message_start;
  } cases[] = {
      {"100,000 levels", deep_args, {}, "入れ子が深すぎます"},
      {"one level over", R"({"method":"m","args":[)" + nested(5) + "]}", small, "入れ子が深すぎます"},
      {"too large", R"({"method":"m","args":[")" + std::string(100, 'a') + R"("]})", small, "呼び出しの内容が大きすぎます"},
      {"not json", "{method", {}, "呼び出しを読めませんでした"},
      {"no method", R"({"args":[]})", {}, "呼び出しを読めませんでした"},
      {"args not a list", R"({"method":"m","args":{}})", {}, "呼び出しを読めませんでした"},
      {"empty", "", {}, "呼び出しを読めませんでした"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_call(c.text, c.limits);
    EXPECT_FALSE(read.call) << c.label;
    // parse throws if the refusal is not valid JSON, so this line is a check as well.
    const Json record = Json::parse(read.refusal);
    EXPECT_EQ(record["ok"], false) << c.label;
    EXPECT_TRUE(record["message"].get<std::string>().starts_with(c.message_start)) << c.label << ": " << read.refusal;
  }
}

// The outer object, the args list and nested(3) open five brackets in all, and that passes with
// max_depth 4. The escaped quote must not end the string early, or the brackets after it would be
// taken for structure.
TEST(WebviewPageMessage, DepthAtTheLimitPasses) {
  PageCallLimits limits;
  limits.max_depth = 4;
  // Brackets inside strings are text, not nesting.
  const auto read = read_page_call(R"({"method":"m","args":[)" + nested(3) + R"(,"[[[[[[[[\"]]"]})", limits);
  ASSERT_TRUE(read.call) << read.refusal;
  EXPECT_EQ(read.call->args[1], "[[[[[[[[\"]]");
}

TEST(WebviewPageMessage, BrokenTextBecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* label;
    std::string in;  // inside a JSON string
    std::string out;
  } cases[] = {
      {"lone high surrogate", R"(lone \ud800)", "lone " + fffd},
      {"lone low surrogate", R"(\uDC00x)", fffd + "x"},
      {"high at the end", R"(x\ud83d)", "x" + fffd},
      {"two highs", R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {"pair kept", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {"escaped quote", R"(a\"b)", "a\"b"},
      {"invalid byte", "a\xFF" "b", "a" + fffd + "b"},
      {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"cut sequence", "\xE3\x81", fffd + fffd},
      {"japanese", "左右", "左右"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_call(R"({"method":"fb_send","args":[{"title":")" + c.in + R"("}]})");
    ASSERT_TRUE(read.call) << c.label << ": " << read.refusal;
    EXPECT_EQ(read.call->args[0]["title"], c.out) << c.label;
  }
}

// The number must fit 32 bits, so 4294967295 passes and 4294967296 does not. Zero, a leading zero,
// a sign, a leading blank or a missing blank after the digits also give no split. "7 " does split,
// with an empty call: this step judges the number only, and read_page_call refuses the empty text
// later.
TEST(WebviewPageMessage, NumberedCallsSplitOnlyWithAnAnswerableNumber) {
  const struct {
    std::string message;
    std::optional<std::uint32_t> id;
    std::string call;
  } cases[] = {
      {R"(1 {"method":"log"})", 1, R"({"method":"log"})"},
      {"4294967295 {}", 4294967295u, "{}"},
      {"7 ", 7, ""},
      {"12  x", 12, " x"},  // the call starts right after the one blank
      {"4294967296 {}", std::nullopt, ""},
      {"99999999999 {}", std::nullopt, ""},
      {"0 {}", std::nullopt, ""},
      {"01 {}", std::nullopt, ""},
      {"-1 {}", std::nullopt, ""},
      {"1{}", std::nullopt, ""},
      {"12", std::nullopt, ""},
      {" 1 {}", std::nullopt, ""},
      {"", std::nullopt, ""},
      {R"({"method":"log"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto split = split_numbered_call(c.message);
    ASSERT_EQ(split.has_value(), c.id.has_value()) << c.message;
    if (!split) continue;
    EXPECT_EQ(split->id, *c.id) << c.message;
    EXPECT_EQ(split->call, c.call) << c.message;
  }
}

TEST(WebviewPageMessage, NumberedRepliesCarryTheResultAsTextAndSurviveBrokenText) {
  // The result travels as a string holding JSON, not as a nested object, so the receiver has to
  // parse it a second time.
  const Json ok = Json::parse(numbered_reply(42, true, R"({"ok":true,"value":"左"})"));
  EXPECT_EQ(ok, Json::parse(R"({"kasanemi":"reply","id":42,"ok":true,"result":"{\"ok\":true,\"value\":\"左\"}"})"));
  const Json failed = Json::parse(numbered_reply(4294967295u, false, "bad \xFF byte"));
  EXPECT_EQ(failed["id"], 4294967295u);
  EXPECT_EQ(failed["ok"], false);
  // The broken byte has to be replaced before writing, since nlohmann's dump throws on invalid
  // UTF-8 by default.
  EXPECT_EQ(failed["error"], "bad \xEF\xBF\xBD byte");
  EXPECT_FALSE(failed.contains("result"));
}

// What the page sends goes through both steps and comes out as the same call.
TEST(WebviewPageMessage, ANumberedCallReadsLikeAPlainOne) {
  const std::string call = R"({"method":"log","args":["画面表示完了"],"href":"file:///C:/p.html"})";
  const std::string message = "3 " + call;
  const auto split = split_numbered_call(message);
  ASSERT_TRUE(split);
  const auto read = read_page_call(split->call);
  ASSERT_TRUE(read.call) << read.refusal;
  EXPECT_EQ(read.call->method, "log");
  EXPECT_EQ(Json(read.call->args).dump(), R"(["画面表示完了"])");
}

// Large calls past the budget are refused while others are held; one alone always comes in,
// and small calls never count.
TEST(WebviewPageMessage, LargeCallsHeldAtOnceStayWithinTheBudget) {
  // The budget is 100 and sizes from 10 up count. After 150 is released, 60 + 40 fills the budget
  // exactly, so 10 more is refused. The 9 is never released, yet 60 + 40 still fits, which shows
  // it was not counted. Releasing 40 leaves 60, and another 40 fits again.
  HeldCalls held(100, 10);
  EXPECT_TRUE(held.admit(150));  // alone, over the budget
  EXPECT_FALSE(held.admit(10));
  EXPECT_TRUE(held.admit(9));    // small
  held.release(150);
  EXPECT_TRUE(held.admit(60));
  EXPECT_TRUE(held.admit(40));
  EXPECT_FALSE(held.admit(10));
  held.release(40);
  EXPECT_TRUE(held.admit(40));
  const Json refusal = Json::parse(busy_refusal());
  EXPECT_EQ(refusal["ok"], false);
  EXPECT_TRUE(refusal["message"].get<std::string>().starts_with("ほかの大きなデータを受け取っている最中のため")) << refusal;
}

TEST(WebviewPageMessage, OnlyTheFirstReplyGoesThrough) {
  std::vector<std::string> sent;
  // A leading "!" marks a failed reply, so one list records both the text and the flag.
  const PageReply reply = reply_once([&](bool failed, std::string text) { sent.push_back((failed ? "!" : "") + text); });
  reply(false, "first");
  reply(true, "second");
  // Copies must share the used-up state: if each copy kept its own, "third" would get through.
  PageReply copy = reply;
  copy(false, "third");
  EXPECT_EQ(sent, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace kasanemi::webview
