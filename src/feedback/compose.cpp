/*
 * Builds the texts of a report and the record that describes the current settings. fields_of and
 * report_fields merge the payload with the desk's own values; the resulting Fields go to
 * subject_from for the mail subject and to body_from for the plain-text body, which also takes the
 * environment lines. info_record stands apart: it reloads the settings and reports the kinds,
 * templates, labels and which ways of sending are ready. The tables KINDS, TEMPLATES and LABELS
 * are built on first use and stay constant.
 */
#include "feedback/compose.h"

#include <unicode/uchar.h>

#include "core/dates.h"
#include "core/text.h"
#include "feedback/desk.h"
#include "feedback/store.h"
#include "components/payload.h"
#include "platform/local_dates.h"
#include "platform/platform.h"
#include "platform/system_info.h"

namespace kasanemi::feedback {
namespace {

// The Unicode property covers the full-width blank and line breaks too, so collapse_blanks turns
// both into a plain blank.
bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// A payload text that overrides a stored value only when it is a non-empty text.
std::string given_or(const Json& payload, std::string_view key, const std::string& fallback) {
  if (payload.is_object()) {
    const auto it = payload.find(std::string(key));
    // A number, null or "" in the payload leaves the fallback in place.
    if (it != payload.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return fallback;
}

bool is_set(const Config& cfg, std::string_view key) { return !trim(setting(cfg, key)).empty(); }

}  // namespace

// The first kind is the default that fields_of uses when the payload gives none.
const std::vector<std::string>& KINDS() {
  static const std::vector<std::string> kinds = {"問合せ", "要望", "不具合"};
  return kinds;
}

// Keyed by the words of KINDS; a kind renamed there has to be renamed here.
const std::vector<std::pair<std::string, std::string>>& TEMPLATES() {
  static const std::vector<std::pair<std::string, std::string>> templates = {
      {"問合せ",
       "＜どの場面ですか＞\n\n\n＜こうなると思っていました＞\n\n\n＜実際はこうなっていました＞\n\n\n"
       "＜聞きたいこと＞\nこれを避けるには、どうしたらよいでしょうか。\n"},
      {"要望", "＜どの場面ですか＞\n\n\n＜追加してほしい機能＞\n\n\n＜あると、どう良くなりますか＞\n\n"},
      {"不具合", "＜事象＞\n\n\n＜期待していた結果＞\n\n\n＜実際の結果＞\n\n\n＜再現の手順＞\n1. \n2. \n3. \n"},
  };
  return templates;
}

// The keys tie each label to a value in body_from, and the order here is the order of the lines in
// the body. Full-width blanks fill the labels to six characters between the brackets, so the
// values line up.
const std::vector<std::pair<std::string, std::string>>& LABELS() {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {"app", "【対象アプリ名】"},
      {"version", "【バージョン　】"},
      {"feature", "【対象機能　　】"},
      {"kind", "【種別　　　　】"},
      {"title", "【標題　　　　】"},
  };
  return labels;
}

// A missing key, a null or a record that is no object gives empty text; other values go through
// value_text.
std::string text_of(const Json& record, std::string_view key) {
  if (!record.is_object()) return {};
  const auto it = record.find(std::string(key));
  if (it == record.end() || it->is_null()) return {};
  return value_text(*it);
}

// Works on code points, since a blank such as the full-width one takes several bytes in UTF-8.
std::string collapse_blanks(std::string_view text) {
  std::u32string out;
  bool in_space = false;
  for (char32_t c : to_utf32(text)) {
    if (is_space(c)) {
      if (!in_space) out.push_back(U' ');
      in_space = true;
    } else {
      out.push_back(c);
      in_space = false;
    }
  }
  return trim(to_utf8(out));
}

Fields fields_of(const Json& payload, const std::string& app, const std::string& version, const std::string& screen) {
  Fields f;
  f.kind = trim(text_of(payload, "kind"));
  if (f.kind.empty()) f.kind = KINDS().front();
  f.version = trim(given_or(payload, "version", version));
  const std::string label = trim(given_or(payload, "screen", screen));
  // The screen label joins the version: "1.2" with "設定" gives "1.2（設定）", and without a version the
  // label stands alone.
  if (!label.empty()) f.version = f.version.empty() ? label : f.version + "（" + label + "）";
  f.app = trim(given_or(payload, "app", app));
  f.feature = trim(text_of(payload, "feature"));
  f.title = trim(text_of(payload, "title"));
  return f;
}

Fields report_fields(Desk& desk, const Json& payload) {
  return fields_of(payload, desk.app_name(), desk.app_version(), desk.identity().screen);
}

// Host, user, OS and executable lines are left out when their value cannot be had, so callers
// cannot count on a fixed number of lines. The extra lines keep their order and come just before
// the time.
std::vector<EnvLine> env_lines_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<EnvLine> lines;
  if (std::string host = platform::host_name(); !host.empty()) lines.push_back({"PC名", host});
  // The first variable that is not empty wins, so at most one user line is written.
  for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
    if (std::string user = platform::env(name); !user.empty()) {
      lines.push_back({"ユーザー名", user});
      break;
    }
  }
  if (const auto os = platform::os_parts()) lines.push_back({"OS", os->name + " " + os->release + " (" + os->version + ")"});
  if (std::string exe = platform::executable_path(); !exe.empty()) lines.push_back({"実行体", exe});
  std::string runtime = platform::runtime_text();
  lines.push_back({"ランタイム版", runtime.empty() ? "C++20" : runtime});
  for (const auto& [label, value] : extra) lines.push_back({label, value});
  lines.push_back({"日時", format_local(system_now(), "%Y/%m/%d %H:%M:%S")});
  return lines;
}

std::vector<EnvLine> env_lines(Desk& desk) { return env_lines_with(desk.identity().extra); }

std::string pad_label(std::string_view text, int width) {
  // Counts full-width blanks, two columns each, rounding up: a text 4 columns wide at width 12
  // gets (12 - 4 + 1) / 2 = 4 blanks, and one 7 wide gets 3 and ends at 13. A text wider than the
  // width gets none.
  const int fill = std::max(0, (width - display_width(text) + 1) / 2);
  std::string out(text);
  for (int i = 0; i < fill; ++i) out += "　";
  return out;
}

std::string subject_from(std::string_view subject_template, const Fields& fields) {
  std::string version_part;
  // The blank belongs to the version part, so the template has none before {版} and no gap remains
  // without a version. Both "1.2" and "v1.2" give " v1.2".
  if (!fields.version.empty()) version_part = (fields.version.starts_with('v') ? " " : " v") + fields.version;
  std::string subject(subject_template.empty() ? std::string_view("[{種別}] {アプリ}{版} {標題}") : subject_template);
  // One after the other, so text put in by an earlier step meets the later ones.
  subject = replace_all(subject, "{種別}", fields.kind);
  subject = replace_all(subject, "{アプリ}", fields.app);
  subject = replace_all(subject, "{版}", version_part);
  subject = replace_all(subject, "{標題}", fields.title);
  subject = replace_all(subject, "{対象機能}", fields.feature);
  // Removes the gaps that empty fields leave and turns line breaks from the fields into blanks, so
  // the subject is one line.
  return collapse_blanks(subject);
}

// Lists the payload's images as attached, with nothing left out; an image without a name is listed
// as image.png. Callers that dropped images pass their own ImageListing to the other overload.
std::string body_from(const Fields& fields, const Json& payload, const std::vector<EnvLine>& env) {
  ImageListing listing;
  const Json* images = payload.is_object() && payload.contains("images") ? &payload["images"] : nullptr;
  if (images && images->is_array())
    for (const auto& image : *images) {
      std::string name = text_of(image, "name");
      listing.attached.push_back(name.empty() ? "image.png" : name);
    }
  return body_from(fields, payload, env, listing);
}

std::string body_from(const Fields& fields, const Json& payload, const std::vector<EnvLine>& env,
                      const ImageListing& images) {
  const std::pair<std::string, const std::string*> values[] = {{"app", &fields.app},
                                                               {"version", &fields.version},
                                                               {"feature", &fields.feature},
                                                               {"kind", &fields.kind},
                                                               {"title", &fields.title}};
  std::vector<std::string> lines;
  for (const auto& [field, label] : LABELS()) {
    // A label whose key is not in values gives no line, so a new label needs an entry in both
    // places. An empty field still gets its label.
    for (const auto& [name, value] : values)
      if (name == field) lines.push_back(label + *value);
  }
  lines.emplace_back();
  // Blanks are cut at the end only, which keeps an indent on the first line.
  lines.push_back(trim_end(text_of(payload, "body")));
  lines.emplace_back();
  if (!images.attached.empty()) {
    lines.push_back("【添付画像　　】" + std::to_string(images.attached.size()) + " 枚");
    int position = 0;
    for (const auto& name : images.attached) lines.push_back("　 " + std::to_string(++position) + ". " + name);
  }
  if (!images.left_out.empty()) {
    lines.push_back("【外した画像　】" + std::to_string(images.left_out.size()) + " 枚");
    for (const auto& [name, why] : images.left_out) lines.push_back("　 ・ " + name + "（" + why + "）");
  }
  if (!images.attached.empty() || !images.left_out.empty()) lines.emplace_back();
  std::string rule;
  for (int i = 0; i < 30; ++i) rule += "─";
  lines.push_back(rule);
  lines.push_back("＜環境＞");
  for (const auto& line : env) lines.push_back("　" + pad_label(line.name) + " : " + line.value);
  // Whatever the last lines hold, the body ends in exactly one line break.
  return trim_end(join(lines, "\n")) + "\n";
}

// Accepts the English and Japanese words for a method in either case. An empty or unknown word
// means "draft", so a misspelt setting does not lead to direct sending.
std::string mail_method_of(const Config& cfg) {
  const std::string word = to_lower(trim(setting(cfg, "mail_method")));
  for (const char* smtp : {"smtp", "直接", "直接送信", "送信"})
    if (word == smtp) return "smtp";
  for (const char* eml : {"eml", "ファイル", "下書きファイル"})
    if (word == eml) return "eml";
  return "draft";
}

// The scheme is matched on the lowered copy but the host is cut from the original, so its case
// stays. A port stays as well. Text without http or https gives an empty host.
std::string host_of(std::string_view url) {
  const std::string text = trim(url);
  const std::string lower = to_lower(text);
  std::size_t start = 0;
  if (lower.starts_with("http://"))
    start = 7;
  else if (lower.starts_with("https://"))
    start = 8;
  else
    return {};
  const auto slash = text.find('/', start);
  return text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
}

Json info_record(Desk& desk) {
  // Reloaded first, so the record shows the settings as they are at this call.
  const auto cfg = desk.reload_config();
  const std::string method = mail_method_of(*cfg);
  std::string reason;
  // The first missing setting gives the reason, and an empty reason means ready. Ready says that
  // the settings are filled in; the addresses are not parsed and no server is tried here.
  if (!is_set(*cfg, "mail_to"))
    reason = "宛先（mail_to）が未設定です";
  else if (method == "smtp" && !is_set(*cfg, "smtp_server"))
    reason = "SMTP サーバ（smtp_server）が未設定です";
  const bool mail_ready = reason.empty();
  const bool teams_ready = is_set(*cfg, "teams_url");
  const char* method_label = method == "smtp" ? "SMTP で直接送信" : method == "eml" ? "下書きファイルを開く" : "下書きを開く";

  Json templates = Json::object();
  for (const auto& [kind, text] : TEMPLATES()) templates[kind] = text;
  Json labels = Json::array();
  for (const auto& entry : LABELS()) labels.push_back(entry.second);
  Json env = Json::array();
  for (const auto& line : env_lines(desk)) env.push_back({{"name", line.name}, {"value", line.value}});

  Json info = Json::object();
  info["module"] = MODULE_VERSION;
  info["app"] = desk.app_name();
  info["version"] = desk.app_version();
  info["screen"] = desk.identity().screen;
  info["kinds"] = KINDS();
  info["templates"] = templates;
  info["labels"] = labels;
  info["mail_ready"] = mail_ready;
  info["mail_reason"] = reason;
  info["mail_to"] = trim(setting(*cfg, "mail_to"));
  info["mail_cc"] = trim(setting(*cfg, "mail_cc"));
  info["mail_method"] = method;
  info["mail_method_label"] = method_label;
  info["teams_ready"] = teams_ready;
  // The host alone goes into the record, not the path of teams_url.
  info["teams_host"] = host_of(setting(*cfg, "teams_url"));
  // The preset is on only when the way of sending is ready too, whatever the setting says.
  info["send_mail"] = as_bool(setting(*cfg, "send_mail"), true) && mail_ready;
  info["send_teams"] = as_bool(setting(*cfg, "send_teams"), true) && teams_ready;
  info["config"] = setting(*cfg, "_path");
  info["config_state"] = setting(*cfg, "_state");
  info["save_dir"] = report_save_dir(*cfg, desk.app_name());
  info["env"] = env;
  return info;
}

}  // namespace kasanemi::feedback
