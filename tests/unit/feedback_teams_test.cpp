/*
 * Pins the JSON made for Teams as exact text, and the choice between its three shapes. teams_shape
 * turns the setting and the address into "text", "card" or "adaptive", teams_payload builds the
 * body for that shape, and json_text writes it out. Whole strings are compared, so key order and
 * the blanks after colons and commas matter as much as the values.
 */
#include <gtest/gtest.h>

#include "feedback/teams.h"

namespace kasanemi::feedback {
namespace {

// UTF-8 as Python's json.dumps(ensure_ascii=False) writes it: only quotes, backslashes and
// control characters escaped.
TEST(FeedbackTeams, JsonIsUtf8WithPythonStyleSeparators) {
  // The slash and the byte 0x7f pass through unescaped. Control characters without a short form
  // get four lower-case hex digits, as 0x1f does.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json{{"a", 1}, {"b", Json::array({true, false, nullptr})}}, "{\"a\": 1, \"b\": [true, false, null]}"},
      {Json("カサネミ"), "\"カサネミ\""},
      {Json("😀 and 𠮷"), "\"😀 and 𠮷\""},
      {Json("q\"b\\s/\n\r\t\b\f\x01\x1f\x7f"), "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
      {Json{{"é", "\u3000"}}, "{\"é\": \"\u3000\"}"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_text(value), text) << value.dump();
}

// Only the addresses Microsoft 365 issues for Incoming Webhook connectors, by host and path.
TEST(FeedbackTeams, ConnectorAddressesByHostAndPath) {
  // Host and path are compared without regard to case, and an explicit port 443 is accepted. The
  // known name has to end the host, so one followed by ".example.net" fails, as does one that only
  // appears in the path. A right host with another path, such as "/owa/", is no connector either.
  const std::pair<std::string, bool> cases[] = {
      {"https://contoso.webhook.office.com/webhookb2/a@b/IncomingWebhook/c/d", true},
      {"HTTPS://Contoso.WEBHOOK.Office.com:443/WebhookB2/x", true},
      {"https://outlook.office.com/webhook/a@b/IncomingWebhook/c/d", true},
      {"https://outlook.office365.com/webhook/x", true},
      {"https://contoso.webhook.office.com/", false},
      {"https://outlook.office.com/owa/", false},
      {"https://webhook.office.com.example.net/webhookb2/x", false},
      {"https://example.com/webhook.office.com/webhookb2/x", false},
      {"https://prod-01.westus.logic.azure.com:443/workflows/x/triggers/manual/paths/invoke", false},
      {"https://x.environment.api.powerplatform.com/powerautomate/automations/direct/x", false},
      {"not a url", false},
  };
  for (const auto& [url, connector] : cases) EXPECT_EQ(is_connector_address(url), connector) << url;
}

// A known word in the setting beats the address; case and surrounding blanks do not matter. With
// 自動 or nothing the host decides, so "/x" on a webhook.office.com host is enough for "card",
// although is_connector_address turns such a host down when the path is just "/". The unknown word
// 図 ends as "adaptive".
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
  // Holds the five characters that HTML escaping changes and a line feed, so each shape shows how
  // it treats them.
  const std::string text = "<b>&'x'\"\n2行目";
  // The plain shape is the subject, an empty line and the text. The facts are not added, and only
  // JSON's own escaping applies.
  EXPECT_EQ(json_text(teams_payload("text", "S", facts, text)),
            "{\"text\": \"S\\n\\n<b>&'x'\\\"\\n2行目\"}");
  // Here the text is HTML: the five characters become entities and the line feed becomes <br>.
  // Escaping has to come before the line breaks are put in, or the <br> itself would be escaped.
  EXPECT_EQ(json_text(teams_payload("card", "S", facts, text)),
            "{\"@type\": \"MessageCard\", \"@context\": \"http://schema.org/extensions\", \"themeColor\": \"1A3A63\", "
            "\"summary\": \"S\", \"title\": \"S\", \"sections\": [{\"facts\": [{\"name\": \"種別\", "
            "\"value\": \"不具合\"}, {\"name\": \"アプリ\", \"value\": \"A v1\"}], "
            "\"text\": \"&lt;b&gt;&amp;&#x27;x&#x27;&quot;<br>2行目\"}]}");
  // The same facts go under "title" here, where the card uses "name". One line feed in the text
  // becomes two.
  EXPECT_EQ(json_text(teams_payload("adaptive", "S", facts, "a\nb")),
            "{\"type\": \"message\", \"attachments\": [{\"contentType\": \"application/vnd.microsoft.card.adaptive\", "
            "\"contentUrl\": null, \"content\": {\"$schema\": \"http://adaptivecards.io/schemas/adaptive-card.json\", "
            "\"type\": \"AdaptiveCard\", \"version\": \"1.4\", \"body\": [{\"type\": \"TextBlock\", \"size\": "
            "\"Medium\", \"weight\": \"Bolder\", \"text\": \"S\", \"wrap\": true}, {\"type\": \"FactSet\", "
            "\"facts\": [{\"title\": \"種別\", \"value\": \"不具合\"}, {\"title\": "
            "\"アプリ\", \"value\": \"A v1\"}]}, {\"type\": \"TextBlock\", \"wrap\": true, "
            "\"text\": \"a\\n\\nb\"}]}}]}");
}

}  // namespace
}  // namespace kasanemi::feedback
