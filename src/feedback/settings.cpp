/*
 * Turns the text of feedback.ini into a flat map of settings. read_config loads and decodes the
 * file, and config_from_text starts from the defaults and overwrites each key it finds, expanding
 * references first and cleaning quotes afterwards. Errors during expansion travel as ExpandError
 * and are caught there, so the caller gets a usable record with the outcome in "_state". The
 * remaining helpers interpret single values from that record.
 */
#include "feedback/settings.h"

#include <filesystem>

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "feedback/addresses.h"

namespace kasanemi::feedback {
namespace {

// The outermost value counts as level 1, so level 10 still expands and level 11 throws.
constexpr int kMaxDepth = 10;
// Ten levels of a few references each can still multiply into gigabytes, so one value's
// expansion is bounded both in what it produces and in how many references it follows.
constexpr std::size_t kMaxExpandedBytes = 64 * 1024;
constexpr std::size_t kMaxReferences = 4096;

ExpandError too_large(std::string_view section, std::string_view key, const std::string& what) {
  return ExpandError{"InterpolationSizeError",
                     "[" + std::string(section) + "] " + std::string(key) + ": %(…)s の置き換えが" + what};
}

void append_bounded(std::string& out, std::string_view piece, std::string_view section, std::string_view key) {
  // Tested before appending, so the output never grows past the limit; exactly 65536 bytes still
  // pass.
  if (out.size() + piece.size() > kMaxExpandedBytes)
    throw too_large(section, key, "長すぎます（" + std::to_string(kMaxExpandedBytes) + " バイトまで）");
  out += piece;
}

// Copies plain text and replaces each "%" form from left to right: with name set to Kasa,
// "%(name)s 50%%" becomes "Kasa 50%". The output and the reference count are shared by all levels
// of the recursion, which makes the limits hold for the value as a whole. Section and key stay
// those of the setting first asked for, so errors name that one.
void expand_into(const IniDocument& doc, std::string_view section, std::string_view key, std::string_view rest,
                 int depth, std::size_t& references, std::string& out) {
  if (depth > kMaxDepth) {
    throw ExpandError{"InterpolationDepthError", "[" + std::string(section) + "] " + std::string(key) +
                                                     ": %(…)s の置き換えが " + std::to_string(kMaxDepth) +
                                                     " 段を超えました"};
  }
  while (!rest.empty()) {
    const auto percent = rest.find('%');
    if (percent == std::string_view::npos) {
      append_bounded(out, rest, section, key);
      return;
    }
    append_bounded(out, rest.substr(0, percent), section, key);
    rest.remove_prefix(percent);
    if (rest.starts_with("%%")) {
      append_bounded(out, "%", section, key);
      rest.remove_prefix(2);
      continue;
    }
    // In "%(a)s" the bracket is at 3, the name is one character long and five characters are
    // consumed. A bracket at 2 means an empty name, and one at the very end leaves no room for the
    // "s".
    const auto close = rest.find(')');
    if (!rest.starts_with("%(") || close == std::string_view::npos || close == 2 || close + 1 >= rest.size() ||
        rest[close + 1] != 's') {
      throw ExpandError{"InterpolationSyntaxError", "[" + std::string(section) + "] " + std::string(key) +
                                                        ": % の後には % か (名前)s が要ります: '" +
                                                        std::string(rest) + "'"};
    }
    // Counted separately from the bytes, because references to empty values add no output and
    // would never reach the size limit.
    if (++references > kMaxReferences)
      throw too_large(section, key, "多すぎます（" + std::to_string(kMaxReferences) + " 回まで）");
    const std::string name(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);
    // The name is looked up in the section of the original setting. A value that refers to itself
    // isn't detected as such; it recurses until the depth limit throws.
    const auto value = doc.get(section, name);
    if (!value) {
      throw ExpandError{"InterpolationMissingOptionError", "[" + std::string(section) + "] " + std::string(key) +
                                                               ": %(" + name + ")s の " + name + " がありません"};
    }
    // Only a value that holds "%" goes one level deeper, as the reader counts levels.
    if (value->find('%') != std::string::npos)
      expand_into(doc, section, key, *value, depth + 1, references, out);
    else
      append_bounded(out, *value, section, key);
  }
}

}  // namespace

// config_from_text looks up only these keys and their aliases, so a setting without a row here is
// ignored when the file has it, and setting() then returns "".
const std::vector<SettingKey>& DEFAULTS() {
  static const std::vector<SettingKey> keys = {
      {"app_name", "", {"アプリ名"}},
      {"app_version", "", {"バージョン", "版"}},
      {"mail_method", "下書き", {"メールの送り方", "送り方"}},
      {"mail_to", "", {"宛先", "メール宛先"}},
      {"mail_cc", "", {"CC", "写し"}},
      {"mail_from", "", {"差出人"}},
      {"mail_subject", "[{種別}] {アプリ}{版} {標題}", {"件名"}},
      {"smtp_server", "", {"SMTPサーバ", "サーバ"}},
      {"smtp_port", "25", {"SMTPポート", "ポート"}},
      {"smtp_security", "なし", {"SMTP暗号化", "暗号化"}},
      {"smtp_user", "", {"SMTPユーザー"}},
      {"smtp_password", "", {"SMTPパスワード"}},
      {"teams_url", "", {"TeamsのURL", "Webhook", "WebhookURL"}},
      {"teams_format", "自動", {"Teamsの形"}},
      {"send_mail", "はい", {"メールに送る"}},
      {"send_teams", "はい", {"Teamsに送る"}},
      {"save_dir", "", {"控えの置き場所", "控え"}},
      {"proxy", "", {"プロキシ"}},
      {"ca_file", "", {"証明書ファイル", "認証局ファイル"}},
  };
  return keys;
}

// The order sets priority: the first section in which a key or one of its aliases is found
// supplies the value.
const std::vector<std::string>& SECTIONS() {
  static const std::vector<std::string> sections = {"settings", "設定", "Settings", "SETTINGS", "feedback", "問合せ"};
  return sections;
}

std::string config_path(const std::string& here, const std::string& bundle) {
  const std::string beside = path_join(here, CONFIG_NAME);
  if (is_regular_file(beside)) return beside;
  if (!bundle.empty()) {
    const std::string built_in = path_join(bundle, CONFIG_NAME);
    if (is_regular_file(built_in)) return built_in;
  }
  // With neither file present the path is still returned, and read_config then names it in the
  // state line.
  return beside;
}

std::optional<std::string> read_text(const std::string& path) {
  const auto raw = read_file(path);
  if (!raw) return std::nullopt;
  // UTF-8 has to be tried first: its rules are strict, while many UTF-8 texts would also pass as
  // code page 932 and come out garbled.
  if (auto text = decode(*raw, Encoding::utf8_sig)) return text;
  return decode(*raw, Encoding::cp932);
}

std::string expanded_value(const IniDocument& doc, std::string_view section, std::string_view key) {
  const auto raw = doc.get(section, key);
  if (!raw) return {};
  std::string out;
  std::size_t references = 0;
  expand_into(doc, section, key, *raw, 1, references, out);
  return out;
}

// Trimming comes first, so spaces inside the quotes survive. The order of the quotes matters too:
// "'x'" becomes x, but '"x"' keeps its double quotes.
std::string clean_value(std::string_view raw) { return strip_chars(strip_chars(trim(raw), "\""), "'"); }

std::string clean_value_of(std::string_view key, std::string_view raw) {
  // Quotes at either end of an address list belong to a display name ("Boss, The" <b@x>).
  if (key == "mail_to" || key == "mail_cc" || key == "mail_from") {
    std::string trimmed = trim(raw);
    // Stripping the opening quote from "Boss, The" <b@x> would expose the comma as a separator.
    // Text that is empty or doesn't parse falls through to the ordinary cleaning.
    if (const AddressList list = parse_address_list(trimmed); list.ok && !list.entries.empty()) return trimmed;
  }
  return clean_value(raw);
}

Config default_config(const std::string& path) {
  Config cfg;
  for (const auto& k : DEFAULTS()) cfg[k.key] = k.fallback;
  cfg["_path"] = path;
  // Assumes the file is missing; callers that got further overwrite this line.
  cfg["_state"] = "見つかりません（既定値で動作）: " + path;
  return cfg;
}

Config config_from_text(std::string_view text, const std::string& path) {
  Config cfg = default_config(path);
  // Starts again from the defaults instead of using cfg, which may be half filled when an
  // expansion throws. One bad value therefore discards the values already read.
  const auto failed = [&](const std::string& kind, const std::string& description) {
    Config fallback = default_config(path);
    fallback["_state"] = "読み込みに失敗しました（既定値で動作）: " + kind + ": " + description;
    return fallback;
  };
  const IniParseResult parsed = parse_ini(text);
  if (!parsed.ok) return failed(parsed.error.kind, parsed.error.description);
  try {
    for (const auto& k : DEFAULTS()) {
      std::vector<std::string> names{k.key};
      names.insert(names.end(), k.aliases.begin(), k.aliases.end());
      bool found = false;
      // Sections are the outer loop, so an alias in "settings" beats the key itself in "設定".
      for (const auto& section : SECTIONS()) {
        if (!parsed.document.has_section(section)) continue;
        for (const auto& name : names) {
          if (!parsed.document.get(section, name)) continue;
          // A value that cleans to nothing still replaces the default: smtp_port = "" gives an
          // empty port, not 25.
          cfg[k.key] = clean_value_of(k.key, expanded_value(parsed.document, section, name));
          found = true;
          break;
        }
        if (found) break;
      }
    }
  } catch (const ExpandError& e) {
    return failed(e.kind, e.description);
  }
  cfg["_state"] = "読み込みました: " + path;
  return cfg;
}

Config read_config(const std::string& path) {
  if (!is_regular_file(path)) return default_config(path);
  const auto text = read_text(path);
  if (!text) {
    Config cfg = default_config(path);
    cfg["_state"] = "読めませんでした: " + path;
    return cfg;
  }
  return config_from_text(*text, path);
}

// Case and outer spaces don't matter, so " YES " is true. Empty or unknown words give the
// fallback.
bool as_bool(std::string_view text, bool fallback) {
  const std::string word = to_lower(trim(text));
  for (const char* yes : {"はい", "する", "yes", "y", "true", "on", "1"})
    if (word == yes) return true;
  for (const char* no : {"いいえ", "しない", "no", "n", "false", "off", "0"})
    if (word == no) return false;
  return fallback;
}

// The path is only worked out here; whether the file exists isn't checked. With "_path" at
// /x/feedback.ini, ca.pem means the one in /x.
std::string extra_authority_file(const Config& cfg) {
  const std::string given = trim(setting(cfg, "ca_file"));
  if (given.empty()) return {};
  const std::filesystem::path path = path_from_utf8(given);
  if (path.is_absolute()) return given;
  // A relative name is read from beside feedback.ini, wherever the program was started.
  return path_join(parent_folder(setting(cfg, "_path")), given);
}

const std::string& setting(const Config& cfg, std::string_view key) {
  // Static because a reference is returned. For a known key the reference points into cfg, so it
  // must not outlive that record.
  static const std::string empty;
  const auto it = cfg.find(key);
  return it == cfg.end() ? empty : it->second;
}

}  // namespace kasanemi::feedback
