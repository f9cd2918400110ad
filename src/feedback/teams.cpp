/*
 * Builds the JSON body of a Teams post in one of three shapes, sends it with libcurl and turns the
 * outcome into a Leg with a Japanese message for the user. send_teams drives it: the settings give
 * the address and shape, fitted_post builds the body and cuts the user's text when the limit is
 * passed, and post_json makes one request and returns a Posted record. The status, the answer's
 * words and the Retry-After value in that record then decide the message. Nothing is kept between
 * calls; the callbacks write into the Posted of the request in progress.
 */
#include "feedback/teams.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/codec.h"
#include "core/dates.h"
#include "core/text.h"
#include "feedback/compose.h"
#include "feedback/curl_call.h"
#include "feedback/desk.h"
#include "platform/local_dates.h"

namespace kasanemi::feedback {
namespace {

// The hosts under which Microsoft 365 issues Incoming Webhook connector addresses.
constexpr const char* kConnectorHosts[] = {"webhook.office.com", "outlook.office.com"};
// Upper bound on how much of a response body is kept. The cut can fall inside a UTF-8 character,
// so the answer needs a lossy decode before it is shown.
constexpr std::size_t kAnswerBytes = 400;
// Teams refuses messages over 28 KB; the post is kept within that many bytes.
constexpr std::size_t kTeamsPostBytes = 28000;

// UTF-8 as it is; only the quote, the backslash and control characters are escaped.
void escape_into(std::string_view text, std::string& out) {
  // The longest text formatted here is a backslash, a "u" and four hex digits, seven bytes with
  // the terminator.
  char buffer[16];
  out += '"';
  // Walks code points rather than bytes, so a Japanese character is written back whole as its
  // UTF-8 sequence.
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
    if (c < 0x20) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out += to_utf8(std::u32string(1, c));
    }
  }
  out += '"';
}

// Writes the value depth first, appending to one shared string. Strings and keys go through
// escape_into; numbers, booleans and null use the library's own dump. An object holding wrap =
// true comes out as {"wrap": true}.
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

// libcurl's write callback. It must return the full byte count even when part of the data is
// dropped, because a different count makes libcurl abort the transfer. With 390 bytes kept and 50
// arriving, 10 are appended and 50 returned.
size_t keep_answer(char* data, size_t size, size_t count, void* target) {
  auto* answer = static_cast<std::string*>(target);
  const size_t n = size * count;
  // The size test keeps the unsigned subtraction from wrapping once the answer is full.
  if (answer->size() < kAnswerBytes) answer->append(data, std::min(n, kAnswerBytes - answer->size()));
  return n;
}

// Keeps the Retry-After value of the last response.
size_t keep_retry_after(char* data, size_t size, size_t count, void* target) {
  // libcurl passes one header line at a time without a terminating zero, so the length has to come
  // from size * count.
  const std::string_view line(data, size * count);
  // 12 is the length of "retry-after:". A later header of the same name replaces the earlier
  // value.
  if (starts_with_ascii_nocase(line, "retry-after:")) *static_cast<std::string*>(target) = trim(line.substr(12));
  return size * count;
}

// Result of one request. When code is not CURLE_OK, status stays 0 and failure holds the text to
// show; otherwise failure is empty and status, answer and location describe the response.
struct Posted {
  CURLcode code = CURLE_OK;
  std::string failure;  // the user's text when code is not OK
  long status = 0;
  std::string answer;       // the first bytes of the response body
  std::string location;     // where a redirect points
  std::string retry_after;  // the Retry-After header, as sent
};

// One POST of the JSON body, redirects not followed.
Posted post_json(const std::string& url, const std::string& json, const std::string& proxy,
                 const std::string& extra_authority) {
  Posted out;
  // Declared before the handle so that it is destroyed after it: libcurl may write error text here
  // for as long as the handle uses the buffer.
  char error_buffer[CURL_ERROR_SIZE];
  CurlHandle curl = new_curl_handle(error_buffer);
  if (!curl) {
    out.code = CURLE_FAILED_INIT;
    out.failure = "通信の準備ができませんでした（CurlError: 初期化できませんでした）";
    return out;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Limits the transfer to these two schemes; libcurl refuses an address with another one.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so json must stay unchanged until the transfer ends. The
  // explicit size below spares libcurl from measuring the string itself.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, json.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
  // The temporary string may die at the end of this statement because libcurl copies the user
  // agent.
  curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string("feedback/") + MODULE_VERSION).c_str());
  curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
  raw = curl_slist_append(raw, "Expect:");  // the body goes at once, without a 100-continue round
  // libcurl keeps a pointer to the list rather than a copy, so headers has to live until
  // perform_checked returns.
  CurlList headers(raw);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The configured proxy serves every address; without it the proxy variables apply.
  if (!proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    // An empty list overrides the no_proxy environment variable, which could otherwise exempt some
    // hosts from the configured proxy.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_answer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.answer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep_retry_after);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.retry_after);
  out.code = perform_checked(c, extra_authority);
  if (out.code != CURLE_OK) {
    out.failure = curl_failure_message(out.code, error_buffer);
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  // With following turned off, libcurl reports here the absolute address it would have gone to, or
  // null when there is no redirect. The string belongs to the handle, so it is copied before the
  // handle is released.
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) out.location = location;
  return out;
}

// The status that the connector puts in its words ("… returned HTTP error 429 …"), or 0.
int status_in_words(std::string_view words) {
  // The phrase is 11 characters long, so the digits sit at offsets 11 to 13 and at + 14 must not
  // pass the end. "HTTP error 429" builds 4, 42, 429; "HTTP error 42" is too short and gives 0.
  const auto at = words.find("HTTP error ");
  if (at == std::string_view::npos || at + 14 > words.size()) return 0;
  int code = 0;
  for (std::size_t i = at + 11; i < at + 14; ++i) {
    if (words[i] < '0' || words[i] > '9') return 0;
    code = code * 10 + (words[i] - '0');
  }
  return code;
}

// When the peer asks to wait: "30 秒ほど待って（12:34:56 以降に）", or "" when it did not say.
std::string wait_text(const std::string& retry_after) {
  if (retry_after.empty()) return {};
  const Moment now = system_now();
  std::optional<Moment> until;
  // Retry-After is either a number of seconds or an HTTP date. At most eight digits are taken as
  // seconds, so std::stoll cannot overflow and the product with a million fits in 64 bits;
  // everything else is tried as a date.
  if (retry_after.find_first_not_of("0123456789") == std::string::npos && retry_after.size() < 9)
    until = Moment{now.us + std::stoll(retry_after) * 1'000'000};
  else
    until = moment_from_http_date(retry_after);
  if (!until) return {};
  // Rounds up to whole seconds, so 1.2 s becomes 2, and a moment already past becomes 0.
  const std::int64_t seconds = std::max<std::int64_t>(0, (until->us - now.us + 999'999) / 1'000'000);
  // Each unit is rounded up as well, so the user is not told to return too early: 119 stays "119
  // 秒", 120 becomes "2 分", 7200 "2 時間" and 172800 "2 日".
  const std::string amount = seconds < 120          ? std::to_string(seconds) + " 秒"
                             : seconds < 120 * 60   ? std::to_string((seconds + 59) / 60) + " 分"
                             : seconds < 48 * 3600 ? std::to_string((seconds + 3599) / 3600) + " 時間"
                                                   : std::to_string((seconds + 86399) / 86400) + " 日";
  // From one day on, the time alone would be ambiguous, so the date is shown too.
  const char* when = seconds < 86400 ? "%H:%M:%S" : "%Y/%m/%d %H:%M";
  return amount + "ほど待って（" + format_local(*until, when) + " 以降に）";
}

// A Japanese sentence for the statuses a user can act on.
std::string advice_for(int status, const std::string& retry_after) {
  // The status may come from the response itself or from status_in_words. The 0 that the latter
  // gives for "no status found" falls to default and adds no advice.
  switch (status) {
    case 400:
      return "Teams が投稿の形を受け付けませんでした。";
    case 413:
      return "投稿が大きすぎると Teams に断られました。";
    case 429: {
      const std::string wait = wait_text(retry_after);
      return "Teams が混み合っています。" + (wait.empty() ? std::string("しばらく待ってから") : wait) +
             "送り直してください。";
    }
    default:
      return {};
  }
}

// The note that closes a shortened post; it says where the whole text is.
std::string cut_note(bool mail_sent) {
  return mail_sent ? "…（全文はメールと控えにあります）" : "…（全文は控えにあります）";
}

// The post, with the user's text shortened just enough for Teams' limit when it is over.
std::string fitted_post(const std::string& shape, const std::string& subject, const std::vector<Fact>& facts,
                        const std::string& text, const std::string& image_note, bool mail_sent) {
  // The limit is checked on the finished JSON, because escaping, <br> tags and doubled newlines
  // make it longer than the user's text.
  std::string json = json_text(teams_payload(shape, subject, facts, text + image_note));
  if (json.size() <= kTeamsPostBytes) return json;
  // Cutting happens between code points, so a shortened text cannot end in half a UTF-8 character.
  const std::u32string chars = to_utf32(text);
  // Builds the complete post for a given number of kept characters. The cut note and the image
  // note are added after the cut, so shortening does not remove them.
  const auto post_keeping = [&](std::size_t kept) {
    return json_text(teams_payload(shape, subject, facts,
                                    trim_end(to_utf8(chars.substr(0, kept))) + cut_note(mail_sent) + image_note));
  };
  // The size grows with every character kept, so the longest start that fits is found by halving.
  std::size_t low = 0;
  std::size_t high = chars.size();
  while (low < high) {
    // Rounding up makes the loop end: with low 3 and high 4, middle is 4, and either low becomes 4
    // or high becomes 3. Rounding down would give 3 again and again.
    const std::size_t middle = (low + high + 1) / 2;
    if (post_keeping(middle).size() <= kTeamsPostBytes)
      low = middle;
    else
      high = middle - 1;
  }
  return post_keeping(low);
}

// Picks the sentence about the pictures. The "all of them" cases are tested before the partial
// one, which would otherwise also catch them: 3 of 3 in the sent mail gives the plain sentence, 2
// of 3 gives "3 枚のうち 2 枚".
std::string image_note(const ImagesForTeams& images) {
  if (images.stored == 0) return {};
  const std::string stored = std::to_string(images.stored);
  if (images.in_sent_mail == images.stored) return "\n\n（画像 " + stored + " 枚はメールに添付しています）";
  if (images.in_draft == images.stored) return "\n\n（画像 " + stored + " 枚はメールの下書きに添付しています）";
  if (images.in_sent_mail > 0)
    return "\n\n（画像 " + stored + " 枚のうち " + std::to_string(images.in_sent_mail) + " 枚はメールに添付しています）";
  return "\n\n（画像 " + stored + " 枚はメールで届いていません。送った人の控えにあります）";
}

}  // namespace

std::string json_text(const Json& value) {
  std::string out;
  json_into(value, out);
  return out;
}

// Works byte by byte, which is fine for UTF-8 since the five characters are ASCII and do not occur
// inside longer sequences. One pass means the ampersands it inserts are not escaped again.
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

// Returns "card", "adaptive" or "text", the words teams_payload tests for. A recognised
// teams_format setting wins; an empty or unknown one leaves the choice to the address's host, and
// "adaptive" is the fallback.
std::string teams_shape(const Config& cfg, std::string_view url) {
  const std::string word = to_lower(trim(setting(cfg, "teams_format")));
  for (const char* card : {"カード", "card", "messagecard", "コネクタ"})
    if (word == card) return "card";
  for (const char* adaptive : {"アダプティブ", "adaptive", "workflows", "ワークフロー"})
    if (word == adaptive) return "adaptive";
  for (const char* text : {"文字だけ", "text", "テキスト"})
    if (word == text) return "text";
  const std::string host = to_lower(host_of(url));
  // A substring test, so a tenant's own subdomain of a listed host matches too.
  for (const char* connector : kConnectorHosts)
    if (host.find(connector) != std::string::npos) return "card";
  return "adaptive";
}

bool is_connector_address(std::string_view url) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool connector = false;
  const std::string text(trim(url));
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* path = nullptr;
    // Both pointers start as null and curl_free accepts null, so the clean-up below holds even
    // when one of these calls fails.
    if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      const std::string name = to_lower_ascii(host);
      // A view into libcurl's string: it must not be used after path is freed.
      const std::string_view where(path);
      // The addresses Microsoft 365 issues: https://<tenant>.webhook.office.com/webhookb2/…
      // now, https://outlook.office.com/webhook/… before.
      const bool current = (name.ends_with(".webhook.office.com") || name == "webhook.office.com") &&
                           starts_with_ascii_nocase(where, "/webhookb2/");
      const bool legacy = (name == "outlook.office.com" || name == "outlook.office365.com") &&
                          starts_with_ascii_nocase(where, "/webhook/");
      connector = current || legacy;
    }
    curl_free(host);
    curl_free(path);
  }
  curl_url_cleanup(parsed);
  return connector;
}

// Builds the body for one shape. A shape other than "text" and "card" yields the Adaptive Card
// message. The same facts are keyed by "name" in a MessageCard and by "title" in an Adaptive Card.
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
    // Escaping has to come first, or the inserted tags would be escaped too: "a<b", a newline and
    // "c" become "a&lt;b<br>c".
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
  // TextBlock text is read as Markdown, where a lone newline does not start a new line; an empty
  // line between does.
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
  // Without wrap a TextBlock stays on one line and long text is clipped.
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
               const ImagesForTeams& images) {
  const std::string url = trim(setting(cfg, "teams_url"));
  if (url.empty()) return {false, "Teams の URL が設定されていません（feedback.ini の teams_url）"};
  const Fields fields = report_fields(desk, payload);
  std::vector<Fact> facts = {
      {"種別", fields.kind},
      {"アプリ", fields.app + (fields.version.empty() ? "" : " v" + fields.version)},
      {"対象機能", fields.feature.empty() ? "（未記入）" : fields.feature}};
  for (const auto& line : env_lines(desk)) {
    // Of the environment lines, these three go into the post; the names must match those env_lines
    // gives.
    if (line.name == "PC名" || line.name == "ユーザー名" || line.name == "日時") facts.emplace_back(line.name, line.value);
  }
  const std::string shape = teams_shape(cfg, url);
  const std::string json = fitted_post(shape, subject, facts, trim_end(text_of(payload, "body")), image_note(images),
                                       images.mail_sent);

  const std::string proxy = trim(setting(cfg, "proxy"));
  const std::string authority = extra_authority_file(cfg);
  Posted posted = post_json(url, json, proxy, authority);
  // A redirect that keeps the method (307, 308) is followed once; the body never goes to a
  // place reached by other redirects, which would turn the POST into a GET.
  std::string answered_by = url;
  if ((posted.status == 307 || posted.status == 308) && posted.code == CURLE_OK && !posted.location.empty() &&
      (starts_with_ascii_nocase(posted.location, "http://") || starts_with_ascii_nocase(posted.location, "https://"))) {
    // The later check for a connector has to judge the address that really answered, not the
    // configured one.
    answered_by = posted.location;
    // Replaces the first result completely. A second redirect is not followed and ends in the 3xx
    // message below.
    posted = post_json(posted.location, json, proxy, authority);
  }
  if (posted.code != CURLE_OK) return {false, "Teams へ送れません: " + posted.failure};
  const std::string status = "Teams へ送れません（HTTP " + std::to_string(posted.status) + "）";
  const std::string words = decode_utf8_lossy(posted.answer);
  if (posted.status >= 200 && posted.status <= 299) {
    // A connector answers its failures with 200 and its words; only "1" means posted.
    if (!is_connector_address(answered_by) || trim(posted.answer) == "1")
      return {true, "Teams へ投稿しました（" + shape + "）"};
    // The HTTP status is a success here, so the real cause is sought in the answer: words
    // containing "HTTP error 429" bring the advice to wait, with the Retry-After time if one was
    // sent.
    return {false, status + "Teams が投稿を受け付けませんでした。" +
                       advice_for(status_in_words(posted.answer), posted.retry_after) +
                       (words.empty() ? std::string("（Teams の答えは空でした）") : "（Teams の答え: " + words + "）")};
  }
  // Reached by redirects that were not followed, such as 301 and 302, and by a 307 or 308 without
  // a usable location or after the one allowed hop.
  if (posted.status >= 300 && posted.status <= 399) {
    return {false, status + "送り先が別の場所" + (posted.location.empty() ? std::string() : "（" + posted.location + "）") +
                       "を指しています。feedback.ini の teams_url を確かめてください。"};
  }
  // Only "too many requests" needs a word of advice: the status and the answer say the rest.
  return {false, status + (posted.status == 429 ? advice_for(429, posted.retry_after) : std::string()) + words};
}

}  // namespace kasanemi::feedback
