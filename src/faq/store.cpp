/*
 * Keeps the FAQ's settings and carries out the page's listing, saving, deleting, moving and text
 * output on its SQLite table. Settings and clock are shared under _mutex; methods work on copies,
 * so the lock is not held during database work. An operation checks its input, opens its own
 * connection with connect(), and does its reads and writes in one transaction. Returning early
 * without commit() rolls back, which is how refusals found inside a transaction leave the table as
 * it was. Refusals the user can act on come back as records with ok false, while malformed values
 * can throw Failure.
 */
#include "faq/store.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "faq/local_paths.h"
#include "platform/local_dates.h"
#include "platform/platform.h"

namespace kasanemi::faq {
namespace {

// row_of reads these columns by position, so a change in their order or number must be made in
// both places.
constexpr const char* kItemColumns = "id, question, answer, category, sort, created_at, updated_at, rev";

Json row_of(const Statement& row) {  // the item record, built in place: listing 10,000 of them is hot
  Json item(Json::value_t::object);
  // emplace_back appends without looking for an existing key, so the keys below must stay
  // distinct.
  auto& fields = item.get_ref<Json::object_t&>();
  fields.reserve(8);
  fields.emplace_back("id", row.integer(0));
  fields.emplace_back("question", row.text(1));
  fields.emplace_back("answer", row.text(2));
  fields.emplace_back("category", row.text(3));
  fields.emplace_back("sort", row.integer(4));
  fields.emplace_back("created_at", row.text(5));
  fields.emplace_back("updated_at", row.text(6));
  fields.emplace_back("rev", row.integer(7));
  return item;
}

// The text a refused save hands back, so that nothing the user wrote is lost.
Json yours(const std::string& question, const std::string& answer, const std::string& category) {
  return Json{{"question", question}, {"answer", answer}, {"category", category}};
}

}  // namespace

std::string first_chars(std::string_view text, size_t count) {
  // Counts code points, not bytes, so a character is never cut in half: 50 kanji of three bytes
  // each, cut to 40, give 120 bytes of valid UTF-8.
  const std::u32string wide = to_utf32(text);
  return wide.size() <= count ? std::string(text) : to_utf8(std::u32string_view(wide).substr(0, count));
}

// Null, false, zero, empty text and empty lists or objects count as false. The text "0" is not
// empty, so it counts as true.
bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

namespace {

std::string field(const Json& item, const char* key) {
  // A value that is not an object, or lacks the key, reads as empty text. Other types go through
  // text_of, so the number 12 becomes "12".
  if (!item.is_object() || !item.contains(key)) return {};
  return trim(text_of(item[key]));
}

}  // namespace

// Accepts ASCII only: "faq_2" passes, while "2faq" and "" do not. Table names are pasted into the
// SQL because they cannot be bound as parameters, and sql_name adds quotes without escaping, so it
// relies on this check.
bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (const char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::int64_t whole_number(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw Failure("ValueError", "整数が大きすぎます: " + value.dump());
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The limit lies just below 2^63 (about 9.223e18), which keeps the cast below in range. The
    // cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) throw Failure("ValueError", "整数ではありません: " + value.dump());
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    const std::string text = trim(value.get_ref<const std::string&>());
    size_t i = 0;
    bool negative = false;
    // Takes one optional sign and steps past it, so " -12 " gives -12 after the trim.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Catches empty text and a lone sign, which would otherwise come out as 0.
    if (i == text.size()) throw Failure("ValueError", "整数ではありません: " + value.dump());
    std::uint64_t n = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') throw Failure("ValueError", "整数ではありません: " + value.dump());
      n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw Failure("ValueError", "整数が大きすぎます: " + value.dump());
    }
    // n is at most the largest int64 here, so negating it cannot overflow.
    return negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
  }
  throw Failure("ValueError", "整数ではありません: " + value.dump());
}

std::string text_of(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  // Numbers, lists and objects become compact JSON. The replace handler swaps invalid UTF-8 for
  // U+FFFD, where the default one would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Store::Store() : _clock(system_now) {}

Json Store::setup(const SetupArgs& args) {
  // Checked before any setting is touched, so a refused table name leaves the earlier settings
  // whole.
  if (!args.table.empty() && !is_plain_identifier(args.table))
    throw Failure("ValueError", "FAQ のテーブル名には英字・数字・_ だけが使えます（先頭は数字以外）: " + args.table);
  {
    // The inner block ends this lock before settings() and the path methods below take the same
    // mutex.
    std::lock_guard lock(_mutex);
    // An empty argument keeps the present value, so setup can be called again with only the
    // settings that change.
    auto take = [](std::string& setting, const std::string& given) {
      if (!given.empty()) setting = given;
    };
    take(_settings.app, args.app);
    take(_settings.version, args.version);
    take(_settings.db_path, args.db_path);
    take(_settings.table, args.table);
    take(_settings.seed_path, args.seed_path);
    take(_settings.image_dir, args.image_dir);
    take(_settings.here, args.here);
    take(_settings.bundle, args.bundle);
    if (args.log) _settings.log = args.log;
  }
  const Settings s = settings();
  return Json{{"app", s.app}, {"version", s.version}, {"db", db_file()}, {"ui", ui_file()}, {"image_dir", image_base()}};
}

Store::Settings Store::settings() const {
  // Returns a copy, so callers read it without the lock. Two calls in a row may differ if setup()
  // runs between them.
  std::lock_guard lock(_mutex);
  return _settings;
}

std::string Store::table() const { return settings().table; }

// Quoted, so that a name the engine reserves ("order") still names the table.
std::string sql_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string Store::sql_table() const { return sql_name(table()); }

// The suffix is added before quoting, so that faq gives "faq_meta" as a single quoted name.
std::string Store::sql_meta() const { return sql_name(table() + "_meta"); }

std::string Store::app() const { return settings().app; }

std::string Store::here() const {
  const std::string here = settings().here;
  return here.empty() ? parent_folder(platform::executable_path()) : here;
}

void Store::set_clock(std::function<Moment()> clock) {
  std::lock_guard lock(_mutex);
  _clock = std::move(clock);
}

Moment Store::now() const {
  std::function<Moment()> clock;
  {
    std::lock_guard lock(_mutex);
    // The clock is copied under the lock and called outside it, so a clock that itself calls the
    // Store does not deadlock.
    clock = _clock;
  }
  return clock();
}

std::string Store::now_s() const { return iso_local(now()); }

void Store::log(const std::string& line) const {
  const LogFn log = settings().log;
  if (!log) return;
  try {
    log("[faq] " + line);
  } catch (...) {
    // The log is what failed: there is nowhere left to tell, and the FAQ's work goes on.
  }
}

std::string Store::find(std::string_view name) const {
  const std::string exe = here();
  std::string bundle = settings().bundle;
  // The program's own folder comes first, so a file there wins over one of the same name in the
  // bundle. The result is empty when neither holds a regular file.
  std::vector<std::string> dirs{exe};
  if (!bundle.empty() && bundle != exe) dirs.push_back(bundle);
  for (const auto& dir : dirs) {
    const std::string path = path_join(dir, name);
    if (is_regular_file(path)) return path;
  }
  return {};
}

std::string Store::db_file() const {
  const std::string db = settings().db_path;
  if (!db.empty()) return expand_path(db);
  return path_join(here(), DB_NAME);
}

std::string Store::image_base() const {
  const std::string dir = trim(settings().image_dir);
  if (!dir.empty()) return expand_path(dir);
  // With no image folder set, images sit beside the database; here() serves only when its path has
  // no folder part.
  const std::string folder = parent_folder(db_file());
  return folder.empty() ? here() : folder;
}

std::string Store::ui_file() const { return find(UI_NAME); }

WriteTargetRules Store::export_rules() const {
  const std::string db = db_file();
  WriteTargetRules rules;
  rules.extensions = {".md", ".markdown"};
  // SQLite keeps its write-ahead log, shared memory and rollback journal beside the database under
  // these suffixes. ui_file() is empty when no UI file is found, so the list can hold empty text.
  rules.kept_files = {db, db + "-wal", db + "-shm", db + "-journal", ui_file()};
  rules.kept_folders = {here(), settings().bundle};
  return rules;
}

std::optional<std::string> Store::seed_file() const {
  const std::string seed = trim(settings().seed_path);
  // These words switch seeding off. The match is exact after trimming, so "NONE" is taken as a
  // path.
  for (const char* off : {"なし", "無し", "none", "None", "0"})
    if (seed == off) return std::nullopt;
  if (!seed.empty()) {
    const std::string path = expand_path(seed);
    // A path that was given but is not a file yields no seed; it does not fall back to SEED_NAME.
    if (is_regular_file(path)) return path;
    return std::nullopt;
  }
  std::string found = find(SEED_NAME);
  if (found.empty()) return std::nullopt;
  return found;
}

std::int64_t Store::next_sort(Database& db, const std::string& t) const {
  // COALESCE turns the NULL of an empty table into 0, so the first entry gets 1; with a top of 7
  // the next gets 8. save() calls this inside its write transaction, so two writers cannot be
  // given the same number.
  Statement top(db, "SELECT COALESCE(MAX(sort), 0) FROM " + t);
  top.step();
  return top.integer(0) + 1;
}

Store::Listing Store::read_listing(std::string_view q_in, std::string_view category_in,
                                  const std::function<void(const Statement&)>& row) const {
  const std::string q = trim(q_in), category = trim(category_in), t = sql_table();
  Database db = connect();
  // One read transaction makes the total, the rows and the categories come from the same state of
  // the table, even if someone saves in between.
  Transaction read(db, false);
  std::string sql = std::string("SELECT ") + kItemColumns + " FROM " + t;
  std::vector<std::string> where;
  // ?1 stands three times but is bound once. The category keeps number 2 even when q is empty;
  // each bind below has the same condition as its clause, because binding a parameter the SQL
  // lacks is an error.
  if (!q.empty()) where.push_back("(question LIKE ?1 OR answer LIKE ?1 OR category LIKE ?1)");
  if (!category.empty()) where.push_back("category = ?2");
  for (size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
  // The id settles equal sort values. display_order() uses the same order, so moves act on the
  // order the list shows.
  sql += " ORDER BY sort, id";
  Listing listing;
  Statement count(db, "SELECT COUNT(*) FROM " + t);
  count.step();
  // Counts the whole table whatever the filters, while `hit` counts only the rows that match.
  listing.total = count.integer(0);
  Statement rows(db, sql);
  if (!q.empty()) rows.bind(1, "%" + q + "%");
  if (!category.empty()) rows.bind(2, category);
  while (rows.step()) {
    // The callback gets the live statement on its current row, so it must copy what it wants to
    // keep before the next step.
    row(rows);
    ++listing.hit;
  }
  // Taken from the whole table, so the choice of categories does not shrink while a filter is on.
  // Entries without a category add none.
  Statement cats(db, "SELECT DISTINCT category FROM " + t + " WHERE category <> '' ORDER BY category");
  while (cats.step()) listing.categories.push_back(cats.text(0));
  listing.read_only = db.read_only();
  read.commit();
  return listing;
}

Json Store::list_items(std::string_view q, std::string_view category) const {
  Json items = Json::array();
  Listing listing = read_listing(q, category, [&items](const Statement& row) { items.push_back(row_of(row)); });
  Json categories = Json::array();
  for (auto& c : listing.categories) categories.push_back(std::move(c));
  Json record{{"ok", true},           {"items", std::move(items)}, {"categories", std::move(categories)},
              {"total", listing.total}, {"hit", listing.hit},      {"app", app()},
              {"image_base", image_base()}};
  // Both keys are present only when the database cannot be written.
  if (listing.read_only) {
    record["read_only"] = true;
    record["notice"] = READ_ONLY_NOTICE;
  }
  return record;
}

Json Store::save(const Json& item) const {
  const std::string question = field(item, "question"), answer = field(item, "answer"),
                    category = field(item, "category");
  if (question.empty()) return Json{{"ok", false}, {"message", "質問を書いてください"}};
  const Json given_id = item.is_object() && item.contains("id") ? item["id"] : Json();
  // A missing, null, 0 or empty id means a new entry. Other ids go through whole_number, which
  // throws on text such as "abc" before the database is opened.
  const bool update = truthy(given_id);
  const std::int64_t fid = update ? whole_number(given_id) : 0;
  // The revision the screen read the entry at; without one the save writes by id alone.
  const Json given_rev = item.is_object() && item.contains("rev") ? item["rev"] : Json();
  const bool has_rev = update && !given_rev.is_null();
  const std::int64_t read_rev = has_rev ? whole_number(given_rev) : 0;

  const std::string t = sql_table(), now = now_s();
  Database db = connect();
  // The write lock is taken before the entry is read, so no other writer can change it between the
  // revision check and the UPDATE.
  Transaction write(db, true);
  Json id;
  std::string message;
  if (update) {
    Statement current(db, std::string("SELECT ") + kItemColumns + " FROM " + t + " WHERE id = ?1");
    current.bind(1, fid);
    // The row is gone, so an UPDATE would match nothing and still look like success. The text goes
    // back to the page instead.
    if (!current.step()) {
      log("保存できません（削除済み）: " + first_chars(question, 40));
      return Json{{"ok", false},
                  {"deleted", true},
                  {"id", given_id},
                  {"message", "この質問はほかの人が削除していました。書いた内容は残っています。新しい質問として保存できます"},
                  {"yours", yours(question, answer, category)}};
    }
    const Json theirs = row_of(current);
    // If the screen read revision 3 and the row is now at 4, someone has saved in between. Without
    // a revision from the page this stays false and the save overwrites.
    const bool changed = has_rev && read_rev != theirs["rev"].get<std::int64_t>();
    const bool same_text = theirs["question"] == question && theirs["answer"] == answer && theirs["category"] == category;
    // A newer revision that already holds the same three texts is no conflict, and the save goes
    // on. Otherwise `theirs` carries the current rev, and a further save sent with that rev passes
    // this check unless the row changes again.
    if (changed && !same_text) {
      log("保存できません（先に書き換えあり）: " + first_chars(question, 40));
      return Json{{"ok", false},
                  {"conflict", true},
                  {"id", given_id},
                  {"message", "この質問はほかの人が先に書き換えていました。書いた内容は残っています。"
                              "相手の内容と見比べて、よければもう一度保存してください"},
                  {"theirs", theirs},
                  {"yours", yours(question, answer, category)}};
    }
    // The revision goes up by the table's trigger, for every writer of these columns.
    Statement(db, "UPDATE " + t + " SET question = ?1, answer = ?2, category = ?3, updated_at = ?4 WHERE id = ?5")
        .bind(1, question).bind(2, answer).bind(3, category).bind(4, now).bind(5, fid).run();
    // Handed back in the form it came, so an id sent as text returns as text.
    id = given_id;
    message = "書き換えました";
  } else {
    const std::int64_t sort = next_sort(db, t);
    // ?5 fills both time columns, so a new entry starts with updated_at equal to created_at. It
    // goes to the end of the list through next_sort().
    Statement(db, "INSERT INTO " + t +
                      " (question, answer, category, sort, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)")
        .bind(1, question).bind(2, answer).bind(3, category).bind(4, sort).bind(5, now).run();
    // SQLite keeps this id per connection, so inserts made by other users do not affect it.
    id = db.last_insert_id();
    message = "登録しました";
  }
  write.commit();
  // Logged after the commit, so the line appears only for text that was stored.
  log(message + ": " + first_chars(question, 40));
  return Json{{"ok", true}, {"id", id}, {"message", message}};
}

Json Store::remove(const Json& ids) const {
  std::vector<std::int64_t> numbers;
  if (ids.is_array()) {
    // All ids are converted before the database is opened, so one bad id throws with nothing
    // deleted.
    for (const auto& id : ids) numbers.push_back(whole_number(id));
  } else if (!ids.is_null()) {
    throw Failure("TypeError", "ids には id のリストを渡してください");
  }
  if (numbers.empty()) return Json{{"ok", false}, {"message", "選ばれていません"}};
  Database db = connect();
  Transaction write(db, true);
  Statement del(db, "DELETE FROM " + sql_table() + " WHERE id = ?1");
  for (const auto id : numbers) {
    del.bind(1, id).run();
    // SQLite refuses new bindings on a statement that has run until it is reset.
    del.reset();
  }
  write.commit();
  const std::string n = std::to_string(numbers.size());
  log("削除: " + n + "件");
  return Json{{"ok", true}, {"count", numbers.size()}, {"message", n + "件を消しました"}};
}

Json Store::move(const Json& fid_in, const Json& delta_in, const Json& place) const {
  // When a place is given it decides alone, and delta is ignored.
  if (!place.is_null()) return place_entry(fid_in, place);
  std::int64_t fid = 0, delta = 0;
  try {
    fid = whole_number(fid_in);
    // Only the sign counts: -5 moves one step up, and 0 or more moves one step down.
    delta = whole_number(delta_in) < 0 ? -1 : 1;
  } catch (const Failure&) {
    return Json{{"ok", false}};
  }
  Database db = connect();
  Transaction write(db, true);
  std::vector<std::int64_t> order = display_order(db);
  const auto at = std::find(order.begin(), order.end(), fid);
  if (at == order.end()) return Json{{"ok", false}};
  const auto pos = static_cast<std::int64_t>(at - order.begin());
  // In the order 4, 7, 9, moving 7 by -1 goes from position 1 to 0 and gives 7, 4, 9. Moving 4 up
  // would aim at -1 and is refused below. Neighbours are those of the whole table, not of a
  // filtered list.
  const std::int64_t target = pos + delta;
  if (target < 0 || target >= static_cast<std::int64_t>(order.size())) return Json{{"ok", false}};
  std::swap(order[static_cast<size_t>(pos)], order[static_cast<size_t>(target)]);
  renumber(db, order);
  write.commit();
  return Json{{"ok", true}};
}

// A move says where the entry should go in terms of what the user saw ("just after that one",
// first, last), so that someone else's reordering in between cannot send it elsewhere.
Json Store::place_entry(const Json& fid_in, const Json& place) const {
  const auto refuse = [](const std::string& message) { return Json{{"ok", false}, {"message", message}}; };
  std::int64_t fid = 0, after = 0;
  bool first = false, last = false;
  // whole_number throws on ids that are not numbers; the catch turns that into a refusal the page
  // can show, before a connection is opened.
  try {
    fid = whole_number(fid_in);
    if (place.is_string() && place == "first") first = true;
    else if (place.is_string() && place == "last") last = true;
    else if (place.is_object() && place.contains("after")) after = whole_number(place["after"]);
    else return refuse("移す先が正しくありません: " + first_chars(text_of(place), 80));
  } catch (const Failure&) {
    return refuse("移す質問や移す先が正しくありません");
  }
  Database db = connect();
  Transaction write(db, true);
  std::vector<std::int64_t> order = display_order(db);
  const auto at = std::find(order.begin(), order.end(), fid);
  if (at == order.end())
    return Json{{"ok", false}, {"gone", true}, {"message", "移そうとした質問はほかの人が削除していました。一覧を新しくしました"}};
  // Must come before the erase: once the entry is taken out it could not be found as its own
  // landmark and would be reported as deleted.
  if (!first && !last && after == fid) return Json{{"ok", true}};
  order.erase(at);
  // Set only after the erase, which invalidates earlier iterators. This end is also the answer for
  // "last".
  auto to = order.end();
  if (first) to = order.begin();
  if (!first && !last) {
    const auto anchor = std::find(order.begin(), order.end(), after);
    if (anchor == order.end())
      return Json{{"ok", false}, {"gone", true},
                  {"message", "移す先の目印にした質問はほかの人が削除していました。一覧を新しくしました"}};
    // In 4, 7, 9, placing 4 after 9 leaves 7, 9 once 4 is erased, and inserting behind 9 gives 7,
    // 9, 4. Behind the final entry this is end(), which insert accepts.
    to = anchor + 1;
  }
  order.insert(to, fid);
  renumber(db, order);
  write.commit();
  return Json{{"ok", true}};
}

std::vector<std::int64_t> Store::display_order(Database& db) const {
  std::vector<std::int64_t> order;
  Statement rows(db, "SELECT id FROM " + sql_table() + " ORDER BY sort, id");
  while (rows.step()) order.push_back(rows.integer(0));
  return order;
}

// Entries are numbered 1, 2, 3, ... in the given order; only numbers that change are written.
void Store::renumber(Database& db, const std::vector<std::int64_t>& order) const {
  const std::string t = sql_table();
  std::unordered_map<std::int64_t, std::int64_t> sort_of;
  {
    // Reads the present numbers in one query, and the block finishes that query before the updates
    // begin. Callers hold the write transaction, so the numbers cannot change meanwhile.
    Statement rows(db, "SELECT id, sort FROM " + t);
    while (rows.step()) sort_of.emplace(rows.integer(0), rows.integer(1));
  }
  Statement update(db, "UPDATE " + t + " SET sort = ?1 WHERE id = ?2");
  for (size_t i = 0; i < order.size(); ++i) {
    const auto number = static_cast<std::int64_t>(i + 1);
    // Swapping two neighbours in a list numbered 1 to 100 writes two rows. Gaps and duplicates are
    // closed on the way: 5, 5, 9 becomes 1, 2, 3.
    if (sort_of[order[i]] == number) continue;
    update.bind(1, number).bind(2, order[i]).run();
    update.reset();
  }
}

Json Store::to_text(std::string_view q, std::string_view category) const {
  const Json listed = list_items(q, category);
  // The heading also ends in two line breaks, so removing the final one works when nothing
  // matches.
  std::string text = "FAQ（" + std::to_string(listed["hit"].get<std::int64_t>()) + "件）\n\n";
  int n = 0;
  for (const auto& item : listed["items"]) {
    // Numbers count the listed entries from 1, so a filtered text has no gaps; they are not the
    // stored sort values.
    text += std::to_string(++n) + ". " + item["question"].get<std::string>();
    const auto& category_text = item["category"].get_ref<const std::string&>();
    if (!category_text.empty()) text += "  ［" + category_text + "］";
    text += "\n";
    const auto& answer = item["answer"].get_ref<const std::string&>();
    text += (answer.empty() ? std::string("（回答はまだありません）") : answer) + "\n\n";
  }
  // The lines end with an empty one; joined by LF that leaves exactly one LF at the end.
  text.pop_back();
  return Json{{"ok", true}, {"text", text}};
}

}  // namespace kasanemi::faq
