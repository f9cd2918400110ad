#include "faq/markdown.h"

#include <unicode/uchar.h>

#include <filesystem>
#include <unordered_map>

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/icu_regex.h"
#include "faq/local_paths.h"

namespace kasanemi::faq {
namespace {

// DOTALL: "." takes every character of the line, as the patterns mean it.
const Regex& head_pattern() {
  static const Regex pattern(R"(^##\s+(.+?)\s*$)", UREGEX_DOTALL);
  return pattern;
}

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

}  // namespace

std::string decode_bytes(std::string_view bytes) {
  for (const auto encoding : {Encoding::utf8_sig, Encoding::cp932, Encoding::euc_jp})
    if (auto text = decode(bytes, encoding)) return *text;
  return decode_utf8_lossy(bytes);
}

std::vector<Entry> parse_md(std::string_view text) {
  struct Open {
    std::string question, category;
    std::vector<std::string> lines;
  };
  std::vector<Open> opened;
  bool category_possible = false;
  std::vector<std::string> groups;
  for (const auto& line : lines_of(text)) {
    if (line.starts_with("##") && head_pattern().match(line, &groups)) {
      opened.push_back({trim(groups[1]), {}, {}});
      category_possible = true;
      continue;
    }
    if (opened.empty()) continue;
    if (category_possible) {
      if (trim(line).empty()) continue;
      category_possible = false;
      if (category_pattern().match(line, &groups)) {
        opened.back().category = trim(groups[1]);
        continue;
      }
    }
    opened.back().lines.push_back(line);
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
  for (const auto& e : entries) {
    text += "## " + trim(e.question) + "\n";
    const std::string category = trim(e.category);
    if (!category.empty()) text += "分類: " + category + "\n";
    text += "\n";
    const std::string answer = trim(e.answer);
    if (!answer.empty()) text += answer + "\n\n";
  }
  return trim_end(text) + "\n";
}

Json Store::import_md(const std::string& path, bool overwrite) const {
  std::string bytes, error;
  if (!read_file(path, bytes, error)) return Json{{"ok", false}, {"message", "読み込めません: " + error}};
  std::vector<Entry> entries = parse_md(decode_bytes(bytes));
  const std::string folder = utf8_from_path(std::filesystem::absolute(path_from_utf8(path)).lexically_normal().parent_path());
  for (auto& e : entries) e.answer = adopt_images(e.answer, folder);
  if (entries.empty())
    return Json{{"ok", false}, {"path", path}, {"message", "「## 」で始まる質問が見つかりませんでした"}};

  const std::string t = table(), now = now_s();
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

Json Store::export_md(const std::string& path, std::string_view q, std::string_view category) const {
  const Json listed = list_items(q, category);
  const Json& items = listed["items"];
  if (items.empty()) return Json{{"ok", false}, {"message", "書き出す対象がありません"}};
  std::string error;
  try {
    const std::string base = image_base();
    std::vector<Entry> entries;
    for (const auto& item : items)
      entries.push_back({item["question"].get<std::string>(), item["category"].get<std::string>(),
                         embed_images(item["answer"].get<std::string>(), base)});
    if (!write_file(path, to_md(entries, {}, app()), error))
      return Json{{"ok", false}, {"message", "書き出せません: " + error}};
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
    const std::string t = table();
    Database db = connect();
    // Seeded or filled: the usual case at every start, answered without taking the write lock.
    auto settled = [&] {
      Statement marker(db, "SELECT 1 FROM " + t + "_meta WHERE k = 'seeded'");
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
    Statement(db, "INSERT OR REPLACE INTO " + t + "_meta (k, v) VALUES ('seeded', ?1)").bind(1, now).run();
    write.commit();
    log("初期FAQを取り込みました（" + std::to_string(entries.size()) + "件）: " + *seed);
    return static_cast<int>(entries.size());
  } catch (const std::exception& e) {
    log("初期FAQを読めませんでした: " + error_text(e));
    return 0;
  }
}

}  // namespace kasanemi::faq
