/*
 * Turns the ini file at CONFIG_PATH into launcher values. load_config decodes the bytes, parses
 * the text and picks a section, and each check that can reject the file comes before the first
 * setting is written, so a rejected file changes CONFIG_STATE alone. After that each key is
 * applied by itself: the current value is the fallback for an unknown yes/no or keep word, so such
 * a word leaves its setting as it was. A missing file returns at once and leaves CONFIG_STATE
 * untouched too.
 */
#include "html_app/settings.h"

#include <array>
#include <initializer_list>
#include <iterator>

#include "core/codec.h"
#include "core/ini.h"
#include "core/paths.h"
#include "core/text.h"

namespace kasanemi {
namespace {

// Tried in this order, and only the first section found is read: with both [settings] and [設定] in
// the file, the keys under [設定] are ignored.
constexpr std::array kSectionNames{"settings", "設定", "Settings", "SETTINGS"};

bool word_in(std::string_view word, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (w == word) return true;
  return false;
}

// The first key of the list that the section has decides, even when its value is unusable.
std::optional<std::string> first_key(const IniDocument& doc, std::string_view section,
                                     std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (auto value = doc.get(section, key)) return value;
  return std::nullopt;
}

}  // namespace

bool as_bool(std::optional<std::string_view> text, bool fallback) {
  const std::string word = to_lower(trim(text.value_or("")));
  if (word_in(word, {"はい", "yes", "y", "true", "on", "1"})) return true;
  if (word_in(word, {"いいえ", "no", "n", "false", "off", "0"})) return false;
  return fallback;
}

std::optional<bool> as_keep(std::string_view text) {
  const std::string word = to_lower(trim(text));
  if (word_in(word, {"保存する", "保存", "keep", "reuse", "はい", "yes", "true", "on", "1"})) return true;
  if (word_in(word, {"使い捨て", "毎回作成", "temp", "いいえ", "no", "false", "off", "0"})) return false;
  return std::nullopt;
}

std::string clean_folder(std::string_view value) {
  // The last trim takes the blanks that stood inside the quotes: "D:\logs " becomes D:\logs.
  return trim(strip_chars(strip_chars(trim(value), "\""), "'"));
}

void load_config(LauncherValues& v) {
  if (!is_regular_file(v.CONFIG_PATH)) return;

  std::optional<std::string> text;
  if (auto bytes = read_file(v.CONFIG_PATH)) {
    // The first encoding that accepts the bytes decides, so changing the order can change how the
    // same file is read.
    for (auto encoding : {Encoding::utf8_sig, Encoding::cp932, Encoding::utf8})
      if ((text = decode(*bytes, encoding))) break;
  }
  if (!text) {
    v.CONFIG_STATE = "文字コードを判別できませんでした（既定値で動作）: " + v.CONFIG_PATH;
    return;
  }

  const IniParseResult parsed = parse_ini(*text);
  if (!parsed.ok) {
    v.CONFIG_STATE = "書式に誤りがあります（既定値で動作）: " + parsed.error.kind + ": " + parsed.error.description;
    return;
  }
  const IniDocument& doc = parsed.document;

  std::string_view section;
  for (const char* name : kSectionNames)
    if (doc.has_section(name)) {
      section = name;
      break;
    }
  if (section.empty()) {
    v.CONFIG_STATE = "[settings] が見つかりません（既定値で動作）: " + v.CONFIG_PATH;
    return;
  }

  if (auto value = first_key(doc, section, {"ask_save_location", "保存先をきく"}))
    v.ASK_SAVE_LOCATION = as_bool(*value, v.ASK_SAVE_LOCATION);
  // Unlike the profile and log folders below, an empty value is applied here: version_text shows
  // it as the download folder.
  if (auto value = first_key(doc, section, {"download_dir", "保存先フォルダ"}))
    v.DOWNLOAD_DIR = clean_folder(*value);
  if (auto value = first_key(doc, section, {"html_name", "HTMLファイル名"})) {
    if (std::string name = trim(*value); !name.empty()) {
      v.HTML_NAME = name;
      v.HTML_NAME_FIXED = true;
    }
  }
  if (auto value = first_key(doc, section, {"log", "計測ログ", "ログ"}))
    v.LOG_ENABLED = as_bool(*value, v.LOG_ENABLED);
  if (auto value = first_key(doc, section, {"webview_profile", "WebView2プロファイル", "プロファイル"}))
    v.KEEP_PROFILE = as_keep(*value).value_or(v.KEEP_PROFILE);
  if (auto value = first_key(doc, section, {"profile_dir", "プロファイルフォルダ"}))
    if (std::string dir = clean_folder(*value); !dir.empty()) v.PROFILE_DIR = dir;
  if (auto value = first_key(doc, section, {"log_dir", "ログ出力先"}))
    if (std::string dir = clean_folder(*value); !dir.empty()) v.LOG_DIR = dir;

  // Must follow the keys: load_app's earlier call ran before log_dir could be read.
  v.compute_measurement_paths();
  v.CONFIG_STATE = "読み込みました: " + v.CONFIG_PATH;
}

}  // namespace kasanemi
