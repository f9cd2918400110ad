/*
 * Checks how the detail sent with an event is prepared and printed: detail_payload turns text
 * holding a JSON object into that object and leaves other text as it is, and readable_line makes
 * one line of the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "components/payload.h"

namespace kasanemi {
namespace {

TEST(LauncherPayload, DetailBecomesObjectOrText) {
  // Well-formed JSON, 100000 objects deep. It has to come back as the text it was, without the
  // nesting exhausting the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
  deep += "1" + std::string(100000, '}');
  const Json object = Json::parse(R"({"側":"左","ms":12.5})");
  const struct {
    const char* label;
    Json detail;
    Json expected;
  } cases[] = {
      {"object", object, object},
      {"object text", Json(R"({"側":"左","ms":12.5})"), object},
      {"empty object text", Json("{}"), Json::object()},
      {"broken json", Json("{not json"), Json("{not json")},
      {"object then junk", Json(R"({"a":1} x)"), Json(R"({"a":1} x)")},
      {"array text", Json("[1,2]"), Json("[1,2]")},
      {"plain text", Json("押した"), Json("押した")},
      {"null", Json(nullptr), Json("")},
      {"too deep stays text", Json(deep), Json(deep)},
  };
  for (const auto& c : cases) {
    const Json got = detail_payload(c.detail);
    EXPECT_EQ(got, c.expected) << c.label << ": " << got.dump();
    EXPECT_EQ(got.type(), c.expected.type()) << c.label;
  }
}

TEST(LauncherPayload, ReadableLine) {
  const struct {
    Json data;
    std::string expected;
  } cases[] = {
      {Json::parse(R"({"側":"左","ms":12.5})"), "側=左 ms=12.5"},
      // Keys stay in the order they were sent.
      {Json::parse(R"({"z":1,"a":2})"), "z=1 a=2"},
      {Json::parse(R"({"n":12})"), "n=12"},
      {Json::parse(R"({"n":-3})"), "n=-3"},
      {Json::parse(R"({"x":12.0})"), "x=12.0"},
      {Json::parse(R"({"x":0.1})"), "x=0.1"},
      {Json::parse(R"({"空":""})"), "空="},
      {Json::object(), ""},
      {Json(""), ""},
      {Json(nullptr), ""},
      {Json("そのまま"), "そのまま"},
      {detail_payload(Json(R"({"側":"左","ms":12.5})")), "側=左 ms=12.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(readable_line(c.data), c.expected) << c.data.dump();
}

}  // namespace
}  // namespace kasanemi
