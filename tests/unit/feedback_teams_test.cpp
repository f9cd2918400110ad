#include <gtest/gtest.h>

#include "feedback/teams.h"

namespace kasanemi::feedback {
namespace {

TEST(FeedbackTeams, JsonIsAsciiWithPythonStyleSeparators) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json{{"a", 1}, {"b", Json::array({true, false, nullptr})}}, "{\"a\": 1, \"b\": [true, false, null]}"},
      {Json("カサネミ"), "\"\\u30ab\\u30b5\\u30cd\\u30df\""},
      {Json("😀 and 𠮷"), "\"\\ud83d\\ude00 and \\ud842\\udfb7\""},
      {Json("q\"b\\s/\n\r\t\b\f\x01\x7f"), "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u007f\""},
      {Json{{"é", "\u3000"}}, "{\"\\u00e9\": \"\\u3000\"}"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(ascii_json(value), text) << value.dump();
}

TEST(FeedbackTeams, ShapeFromTheSettingOrFromTheAddress) {
  const struct {
    std::string format;
    std::string url;
    std::string shape;
  } cases[] = {
      {"自動", "https://contoso.webhook.office.com/webhookb2/abc", "card"},
      {"", "https://outlook.office.com/webhook/abc", "card"},
      {"自動", "HTTPS://Contoso.WEBHOOK.Office.com:443/x", "card"},
      {"自動", "https://prod-01.westus.logic.azure.com/workflows/x", "adaptive"},
      {"自動", "https://example.com/webhook.office.com", "adaptive"},
      {" Card ", "https://x", "card"}, {"MessageCard", "https://x", "card"}, {"カード", "https://x", "card"},
      {"コネクタ", "https://x", "card"}, {"アダプティブ", "https://contoso.webhook.office.com/", "adaptive"},
      {"workflows", "https://x", "adaptive"}, {"ワークフロー", "https://x", "adaptive"},
      {"テキスト", "https://contoso.webhook.office.com/", "text"}, {"TEXT", "https://x", "text"},
      {"文字だけ", "https://x", "text"}, {"図", "https://x", "adaptive"},
  };
  for (const auto& c : cases) {
    Config cfg = default_config("/x");
    cfg["teams_format"] = c.format;
    EXPECT_EQ(teams_shape(cfg, c.url), c.shape) << c.format << " " << c.url;
  }
}

TEST(FeedbackTeams, BodiesOfTheThreeShapesKeyByKey) {
  const std::vector<Fact> facts = {{"種別", "不具合"}, {"アプリ", "A v1"}};
  const std::string text = "<b>&'x'\"\n2行目";
  EXPECT_EQ(ascii_json(teams_payload("text", "S", facts, text)),
            "{\"text\": \"S\\n\\n<b>&'x'\\\"\\n2\\u884c\\u76ee\"}");
  EXPECT_EQ(ascii_json(teams_payload("card", "S", facts, text)),
            "{\"@type\": \"MessageCard\", \"@context\": \"http://schema.org/extensions\", \"themeColor\": \"1A3A63\", "
            "\"summary\": \"S\", \"title\": \"S\", \"sections\": [{\"facts\": [{\"name\": \"\\u7a2e\\u5225\", "
            "\"value\": \"\\u4e0d\\u5177\\u5408\"}, {\"name\": \"\\u30a2\\u30d7\\u30ea\", \"value\": \"A v1\"}], "
            "\"text\": \"&lt;b&gt;&amp;&#x27;x&#x27;&quot;<br>2\\u884c\\u76ee\"}]}");
  EXPECT_EQ(ascii_json(teams_payload("adaptive", "S", facts, "a\nb")),
            "{\"type\": \"message\", \"attachments\": [{\"contentType\": \"application/vnd.microsoft.card.adaptive\", "
            "\"contentUrl\": null, \"content\": {\"$schema\": \"http://adaptivecards.io/schemas/adaptive-card.json\", "
            "\"type\": \"AdaptiveCard\", \"version\": \"1.4\", \"body\": [{\"type\": \"TextBlock\", \"size\": "
            "\"Medium\", \"weight\": \"Bolder\", \"text\": \"S\", \"wrap\": true}, {\"type\": \"FactSet\", "
            "\"facts\": [{\"title\": \"\\u7a2e\\u5225\", \"value\": \"\\u4e0d\\u5177\\u5408\"}, {\"title\": "
            "\"\\u30a2\\u30d7\\u30ea\", \"value\": \"A v1\"}]}, {\"type\": \"TextBlock\", \"wrap\": true, "
            "\"text\": \"a\\n\\nb\"}]}}]}");
}

}  // namespace
}  // namespace kasanemi::feedback
