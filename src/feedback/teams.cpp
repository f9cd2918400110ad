#include "feedback/teams.h"

#include <cstdio>

#include "core/codec.h"
#include "core/text.h"
#include "feedback/compose.h"
#include "feedback/curl_call.h"
#include "feedback/desk.h"

namespace kasanemi::feedback {
namespace {

// The hosts under which Microsoft 365 issues Incoming Webhook connector addresses.
constexpr const char* kConnectorHosts[] = {"webhook.office.com", "outlook.office.com"};
constexpr std::size_t kAnswerBytes = 400;

void escape_into(std::string_view text, std::string& out) {
  char buffer[16];
  out += '"';
  for (char32_t c : to_utf32(text)) {
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      const unsigned v = static_cast<unsigned>(c) - 0x10000;
      std::snprintf(buffer, sizeof buffer, "\\u%04x", 0xD800 + (v >> 10));
      out += buffer;
      std::snprintf(buffer, sizeof buffer, "\\u%04x", 0xDC00 + (v & 0x3FF));
      out += buffer;
    }
  }
  out += '"';
}

void json_into(const Json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      escape_into(key, out);
      out += ": ";
      json_into(item, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      json_into(value[i], out);
    }
    out += ']';
  } else if (value.is_string()) {
    escape_into(value.get_ref<const std::string&>(), out);
  } else {
    out += value.dump();
  }
}

size_t keep_answer(char* data, size_t size, size_t count, void* target) {
  auto* answer = static_cast<std::string*>(target);
  const size_t n = size * count;
  if (answer->size() < kAnswerBytes) answer->append(data, std::min(n, kAnswerBytes - answer->size()));
  return n;
}

struct Posted {
  CURLcode code = CURLE_OK;
  std::string failure;  // the user's text when code is not OK
  long status = 0;
  std::string answer;    // the first bytes of the response body
  std::string location;  // where a redirect points
};

// One POST of the JSON body, redirects not followed.
Posted post_json(const std::string& url, const std::string& json, const std::string& proxy) {
  Posted out;
  char error_buffer[CURL_ERROR_SIZE];
  CurlHandle curl = new_curl_handle(error_buffer);
  if (!curl) {
    out.code = CURLE_FAILED_INIT;
    out.failure = "通信の準備ができませんでした（CurlError: 初期化できませんでした）";
    return out;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, json.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string("feedback/") + MODULE_VERSION).c_str());
  curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
  raw = curl_slist_append(raw, "Expect:");  // the body goes at once, without a 100-continue round
  CurlList headers(raw);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The configured proxy serves every address; without it the proxy variables apply.
  if (!proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_answer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.answer);
  out.code = curl_easy_perform(c);
  if (out.code != CURLE_OK) {
    out.failure = curl_failure_message(out.code, error_buffer);
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) out.location = location;
  return out;
}

}  // namespace

std::string ascii_json(const Json& value) {
  std::string out;
  json_into(value, out);
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string teams_shape(const Config& cfg, std::string_view url) {
  const std::string word = to_lower(trim(setting(cfg, "teams_format")));
  for (const char* card : {"カード", "card", "messagecard", "コネクタ"})
    if (word == card) return "card";
  for (const char* adaptive : {"アダプティブ", "adaptive", "workflows", "ワークフロー"})
    if (word == adaptive) return "adaptive";
  for (const char* text : {"文字だけ", "text", "テキスト"})
    if (word == text) return "text";
  const std::string host = to_lower(host_of(url));
  for (const char* connector : kConnectorHosts)
    if (host.find(connector) != std::string::npos) return "card";
  return "adaptive";
}

Json teams_payload(const std::string& shape, const std::string& subject, const std::vector<Fact>& facts,
                    const std::string& text) {
  Json record = Json::object();
  if (shape == "text") {
    record["text"] = subject + "\n\n" + text;
    return record;
  }
  if (shape == "card") {
    Json fact_list = Json::array();
    for (const auto& [name, value] : facts) fact_list.push_back({{"name", name}, {"value", value}});
    Json section = Json::object();
    section["facts"] = fact_list;
    section["text"] = replace_all(html_escape(text), "\n", "<br>");
    record["@type"] = "MessageCard";
    record["@context"] = "http://schema.org/extensions";
    record["themeColor"] = "1A3A63";
    record["summary"] = subject;
    record["title"] = subject;
    record["sections"] = Json::array({section});
    return record;
  }
  Json fact_list = Json::array();
  for (const auto& [name, value] : facts) fact_list.push_back({{"title", name}, {"value", value}});
  const std::string doubled = replace_all(text, "\n", "\n\n");
  Json heading = Json::object();
  heading["type"] = "TextBlock";
  heading["size"] = "Medium";
  heading["weight"] = "Bolder";
  heading["text"] = subject;
  heading["wrap"] = true;
  Json fact_set = Json::object();
  fact_set["type"] = "FactSet";
  fact_set["facts"] = fact_list;
  Json message = Json::object();
  message["type"] = "TextBlock";
  message["wrap"] = true;
  message["text"] = doubled;
  Json card = Json::object();
  card["$schema"] = "http://adaptivecards.io/schemas/adaptive-card.json";
  card["type"] = "AdaptiveCard";
  card["version"] = "1.4";
  card["body"] = Json::array({heading, fact_set, message});
  Json attachment = Json::object();
  attachment["contentType"] = "application/vnd.microsoft.card.adaptive";
  attachment["contentUrl"] = nullptr;
  attachment["content"] = card;
  record["type"] = "message";
  record["attachments"] = Json::array({attachment});
  return record;
}

Leg send_teams(Desk& desk, const Config& cfg, const Json& payload, const std::string& subject,
               std::size_t image_count) {
  const std::string url = trim(setting(cfg, "teams_url"));
  if (url.empty()) return {false, "Teams の URL が設定されていません（feedback.ini の teams_url）"};
  const Fields fields = report_fields(desk, payload);
  std::vector<Fact> facts = {
      {"種別", fields.kind},
      {"アプリ", fields.app + (fields.version.empty() ? "" : " v" + fields.version)},
      {"対象機能", fields.feature.empty() ? "（未記入）" : fields.feature}};
  for (const auto& line : env_lines(desk)) {
    if (line.name == "PC名" || line.name == "ユーザー名" || line.name == "日時") facts.emplace_back(line.name, line.value);
  }
  std::string text = trim_end(text_of(payload, "body"));
  if (image_count > 0) text += "\n\n（画像 " + std::to_string(image_count) + " 枚はメールに添付しています）";
  const std::string shape = teams_shape(cfg, url);
  const std::string json = ascii_json(teams_payload(shape, subject, facts, text));

  const std::string proxy = trim(setting(cfg, "proxy"));
  Posted posted = post_json(url, json, proxy);
  // A redirect that keeps the method (307, 308) is followed once; the body never goes to a
  // place reached by other redirects, which would turn the POST into a GET.
  if ((posted.status == 307 || posted.status == 308) && posted.code == CURLE_OK && !posted.location.empty() &&
      (starts_with_ascii_nocase(posted.location, "http://") || starts_with_ascii_nocase(posted.location, "https://")))
    posted = post_json(posted.location, json, proxy);
  if (posted.code != CURLE_OK) return {false, "Teams へ送れません: " + posted.failure};
  if (posted.status >= 200 && posted.status <= 299) return {true, "Teams へ投稿しました（" + shape + "）"};
  if (posted.status >= 300 && posted.status <= 399) {
    return {false, "Teams へ送れません（HTTP " + std::to_string(posted.status) + "）送り先が別の場所" +
                       (posted.location.empty() ? std::string() : "（" + posted.location + "）") +
                       "を指しています。feedback.ini の teams_url を確かめてください。"};
  }
  return {false, "Teams へ送れません（HTTP " + std::to_string(posted.status) + "）" + decode_utf8_lossy(posted.answer)};
}

}  // namespace kasanemi::feedback
