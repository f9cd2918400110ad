#include "faq/markdown.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "core/codec.h"
#include "core/japanese_guess.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/write_target.h"
#include "faq/icu_regex.h"
#include "faq/local_paths.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace kasanemi::faq {
namespace {

const Regex& category_pattern() {
  static const Regex pattern("^\\s*(?:分類|カテゴリ|category)\\s*[:：]\\s*(.*)$",
                             UREGEX_DOTALL | UREGEX_CASE_INSENSITIVE);
  return pattern;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

std::string count_text(long long n) { return std::to_string(n); }

// A question head is "##", at least one blank, then anything; the question is the rest
// trimmed. Blanks only count when there are two or more (the head is then an empty
// question). Read by hand rather than by a pattern, so a long run of blanks costs one pass.
std::optional<std::string> head_question(std::string_view line) {
  if (!line.starts_with("##")) return std::nullopt;
  const std::string_view rest = line.substr(2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
  const auto length = static_cast<int32_t>(rest.size());
  int32_t at = 0;
  UChar32 c = 0;
  if (length == 0) return std::nullopt;
  U8_NEXT(bytes, at, length, c);
  if (c < 0 || !u_isUWhiteSpace(c)) return std::nullopt;
  if (at == length) return std::nullopt;  // one blank and nothing after it
  return trim(rest);
}

// A question head: its question (trimmed) in `question`.
bool head_of(std::string_view line, std::string* question) {
  auto found = head_question(line);
  if (!found) return false;
  if (question) *question = std::move(*found);
  return true;
}

// A fence line: blanks, then three or more backticks or tildes. A backtick fence carries no
// backtick after its run; a line that can close one has only blanks after the run.
struct Fence {
  char mark = 0;
  size_t length = 0;
  bool can_close = false;
};

std::optional<Fence> fence_of(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return std::nullopt;
  const char mark = line[i];
  size_t end = i;
  while (end < line.size() && line[end] == mark) ++end;
  if (end - i < 3) return std::nullopt;
  const std::string_view rest = line.substr(end);
  if (mark == '`' && rest.find('`') != std::string_view::npos) return std::nullopt;
  return Fence{mark, end - i, rest.find_first_not_of(" \t") == std::string_view::npos};
}

// Which lines lie in a fenced block, the fence lines included. A fence that nothing closes is
// no fence, so a stray one never swallows the questions after it.
std::vector<bool> fenced_lines(const std::vector<std::string>& lines) {
  std::vector<std::optional<Fence>> fences(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) fences[i] = fence_of(lines[i]);
  // Longest closing run of each kind below every line.
  std::vector<size_t> backticks_below(lines.size() + 1, 0), tildes_below(lines.size() + 1, 0);
  for (size_t i = lines.size(); i-- > 0;) {
    backticks_below[i] = backticks_below[i + 1];
    tildes_below[i] = tildes_below[i + 1];
    if (fences[i] && fences[i]->can_close) {
      auto& below = fences[i]->mark == '`' ? backticks_below[i] : tildes_below[i];
      below = std::max(below, fences[i]->length);
    }
  }
  std::vector<bool> fenced(lines.size(), false);
  std::optional<Fence> open;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& f = fences[i];
    if (open) {
      fenced[i] = true;
      if (f && f->can_close && f->mark == open->mark && f->length >= open->length) open.reset();
    } else if (f && (f->mark == '`' ? backticks_below : tildes_below)[i + 1] >= f->length) {
      fenced[i] = true;
      open = f;
    }
  }
  return fenced;
}

// Outside fences an answer line that the reader would take for a head or a fence is written
// behind one more backslash, and read back without it.
bool needs_escape(std::string_view line) {
  const size_t slashes = std::min(line.find_first_not_of('\\'), line.size());
  const std::string_view rest = line.substr(slashes);
  return head_of(rest, nullptr) || fence_of(rest).has_value();
}

std::string unescape_line(const std::string& line) {
  return line.starts_with('\\') && needs_escape(line) ? line.substr(1) : line;
}

// Questions and categories are one line each: their line breaks travel as character references.
std::string escape_field(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') out += "&#10;";
    else if (text[i] == '\r') out += "&#13;";
    else if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') out += "&#38;";
    else out += text[i];
  }
  return out;
}

std::string unescape_field(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("&#10;")) out += '\n';
    else if (rest.starts_with("&#13;")) out += '\r';
    else if (rest.starts_with("&#38;")) out += '&';
    else {
      out += text[i++];
      continue;
    }
    i += 5;
  }
  return out;
}

}  // namespace

std::string decode_bytes(std::string_view bytes) {
  if (auto text = decode(bytes, Encoding::utf8_sig)) return *text;
  auto cp932 = decode(bytes, Encoding::cp932);
  auto euc_jp = decode(bytes, Encoding::euc_jp);
  // Kana written in EUC-JP is valid Shift_JIS as well, as half-width katakana.
  if (cp932 && euc_jp && japanese_likeness(*euc_jp) > japanese_likeness(*cp932)) return *euc_jp;
  if (cp932) return *cp932;
  if (euc_jp) return *euc_jp;
  return decode_utf8_lossy(bytes);
}

std::vector<Entry> parse_md(std::string_view text) {
  struct Open {
    std::string question, category;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> lines = lines_of(text);
  const std::vector<bool> fenced = fenced_lines(lines);
  std::vector<Open> opened;
  bool category_possible = false;
  std::vector<std::string> groups;
  std::string question;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!fenced[i] && head_of(line, &question)) {
      opened.push_back({unescape_field(question), {}, {}});
      category_possible = true;
      continue;
    }
    if (opened.empty()) continue;
    if (category_possible) {
      if (trim(line).empty()) continue;
      category_possible = false;
      if (category_pattern().match(line, &groups)) {
        opened.back().category = unescape_field(trim(groups[1]));
        continue;
      }
    }
    opened.back().lines.push_back(fenced[i] ? line : unescape_line(line));
  }

  std::vector<Entry> entries;
  for (auto& o : opened) {
    if (o.question.empty()) continue;
    std::string answer;
    for (size_t i = 0; i < o.lines.size(); ++i) {
      if (i) answer += '\n';
      answer += o.lines[i];
    }
    const size_t first = answer.find_first_not_of('\n');
    answer = first == std::string::npos ? std::string() : answer.substr(first);
    answer.erase(answer.find_last_not_of('\n') + 1);
    entries.push_back({std::move(o.question), std::move(o.category), trim_end(answer)});
  }
  return entries;
}

std::string to_md(const std::vector<Entry>& entries, std::string_view title, std::string_view app) {
  std::string head = !title.empty() ? std::string(title) : !app.empty() ? "FAQ（" + std::string(app) + "）" : "FAQ";
  std::string text = "# " + head + "\n\n";
  text += "<!-- 「## 」で始まる行が質問です。その次の「分類:」の行は任意。\n";
  text += "     回答の中で見出しを使うときは ### 以下にしてください。 -->\n\n";
  std::vector<std::string> groups;
  for (const auto& e : entries) {
    text += "## " + escape_field(trim(e.question)) + "\n";
    // Lines as the reader splits them (a lone CR too). Blank lines before the answer go; the
    // indentation of its first line stays.
    std::vector<std::string> lines = lines_of(trim_end(e.answer));
    size_t first = 0;
    while (first < lines.size() && trim(lines[first]).empty()) ++first;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    const std::string category = trim(e.category);
    if (!category.empty()) {
      text += "分類: " + escape_field(category) + "\n";
    } else if (!lines.empty() && category_pattern().match(lines.front(), &groups)) {
      text += "分類:\n";  // an empty category, so that the first answer line stays an answer line
    }
    text += "\n";
    if (lines.empty()) continue;
    const std::vector<bool> fenced = fenced_lines(lines);
    for (size_t i = 0; i < lines.size(); ++i)
      text += (!fenced[i] && needs_escape(lines[i]) ? "\\" : "") + lines[i] + "\n";
    text += "\n";
  }
  return trim_end(text) + "\n";
}

Json Store::import_md(const std::string& path, bool overwrite, FileOrigin origin) const {
  const ImportFile file = read_import_file(path, origin);
  if (!file.ok) return Json{{"ok", false}, {"message", file.message}};
  std::vector<Entry> entries = parse_md(decode_bytes(file.bytes));
  const std::string folder = utf8_from_path(std::filesystem::absolute(path_from_utf8(path)).lexically_normal().parent_path());
  for (auto& e : entries) e.answer = adopt_images(e.answer, folder);
  if (entries.empty())
    return Json{{"ok", false}, {"path", path}, {"message", "「## 」で始まる質問が見つかりませんでした"}};

  const std::string t = sql_table(), now = now_s();
  Database db = connect();
  Transaction write(db, true);
  // Questions already stored, first match by id; entries added here count as stored too.
  std::unordered_map<std::string, std::int64_t> stored;
  {
    Statement rows(db, "SELECT id, question FROM " + t + " ORDER BY id");
    while (rows.step()) stored.emplace(rows.text(1), rows.integer(0));
  }
  std::int64_t sort = next_sort(db, t);
  Statement update(db, "UPDATE " + t + " SET answer = ?1, category = ?2, updated_at = ?3 WHERE id = ?4");
  Statement insert(db, "INSERT INTO " + t +
                           " (question, answer, category, sort, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
  long long added = 0, updated = 0, skipped = 0;
  for (const auto& e : entries) {
    const auto found = stored.find(e.question);
    if (found != stored.end() && overwrite) {
      update.bind(1, e.answer).bind(2, e.category).bind(3, now).bind(4, found->second).run();
      update.reset();
      ++updated;
    } else if (found != stored.end()) {
      ++skipped;
    } else {
      insert.bind(1, e.question).bind(2, e.answer).bind(3, e.category).bind(4, sort++).bind(5, now).run();
      insert.reset();
      stored.emplace(e.question, db.last_insert_id());
      ++added;
    }
  }
  write.commit();
  log("取り込み: 追加" + count_text(added) + " 書き換え" + count_text(updated) + " 飛ばし" + count_text(skipped) +
      " （" + path + "）");
  std::string message = count_text(added) + "件を追加しました";
  if (updated) message += "／" + count_text(updated) + "件を書き換えました";
  if (skipped) message += "／" + count_text(skipped) + "件は同じ質問があるので飛ばしました";
  return Json{{"ok", true},         {"path", path},       {"added", added},
              {"updated", updated}, {"skipped", skipped}, {"message", message}};
}

Json Store::export_md(const std::string& path, std::string_view q, std::string_view category,
                      FileOrigin origin) const {
  const Json listed = list_items(q, category);
  const Json& items = listed["items"];
  if (items.empty()) return Json{{"ok", false}, {"message", "書き出す対象がありません"}};
  const WriteTarget target = check_write_target(path, export_rules());
  if (!target.ok) return Json{{"ok", false}, {"message", target.message}};
  const bool new_only = origin == FileOrigin::named;
  if (new_only) {
    // Without the dialog's own question about replacing, nothing is replaced, and a folder
    // link cannot carry the file somewhere the page did not name.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path_from_utf8(path), ec)))
      return Json{{"ok", false}, {"message", "同じ名前のファイルがすでにあります。別の名前にしてください: " + path}};
    const std::string link = linked_folder_on_the_way(path, {platform::home_dir(), platform::temp_folder()});
    if (!link.empty())
      return Json{{"ok", false}, {"message", "リンクになっているフォルダを通しては書き出せません: " + link}};
  }
  std::string error;
  try {
    const std::string base = image_base();
    std::vector<Entry> entries;
    for (const auto& item : items)
      entries.push_back({item["question"].get<std::string>(), item["category"].get<std::string>(),
                         embed_images(item["answer"].get<std::string>(), base)});
    const std::string text = to_md(entries, {}, app());
    bool exists = false;
    if (new_only ? !write_new_file(target.path, text, error, exists) : !write_file_replacing(target.path, text, error))
      return Json{{"ok", false},
                  {"message", exists ? "同じ名前のファイルがすでにあります。別の名前にしてください: " + path
                                     : "書き出せません: " + error}};
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"message", "書き出せません: " + std::string(e.what())}};
  }
  const std::string n = std::to_string(items.size());
  log("書き出し: " + n + "件 " + path);
  return Json{{"ok", true}, {"path", path}, {"count", items.size()}, {"message", n + "件を書き出しました"}};
}

int Store::seed_if_new() const {
  const std::optional<std::string> seed = seed_file();
  if (!seed) return 0;
  try {
    const std::string t = sql_table(), meta = sql_meta();
    Database db = connect();
    // Seeded or filled: the usual case at every start, answered without taking the write lock.
    auto settled = [&] {
      Statement marker(db, "SELECT 1 FROM " + meta + " WHERE k = 'seeded'");
      if (marker.step()) return true;
      Statement any(db, "SELECT 1 FROM " + t + " LIMIT 1");
      return any.step();
    };
    if (settled()) return 0;
    Transaction write(db, true);
    if (settled()) return 0;

    std::string bytes, error;
    if (!read_file(*seed, bytes, error)) throw Failure("OSError", error);
    const std::vector<Entry> entries = parse_md(decode_bytes(bytes));
    const std::string now = now_s();
    Statement insert(db, "INSERT INTO " + t +
                             " (question, answer, category, sort, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
    std::int64_t sort = 0;
    for (const auto& e : entries) {
      insert.bind(1, e.question).bind(2, e.answer).bind(3, e.category).bind(4, ++sort).bind(5, now).run();
      insert.reset();
    }
    Statement(db, "INSERT OR REPLACE INTO " + meta + " (k, v) VALUES ('seeded', ?1)").bind(1, now).run();
    write.commit();
    log("初期FAQを取り込みました（" + std::to_string(entries.size()) + "件）: " + *seed);
    return static_cast<int>(entries.size());
  } catch (const std::exception& e) {
    log("初期FAQを読めませんでした: " + error_text(e));
    return 0;
  }
}

}  // namespace kasanemi::faq
