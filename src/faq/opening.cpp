// Opening the store's file: whose file it is, its journal, its schema. A file that belongs to
// another program is refused before anything is written to it.
#include <atomic>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/paths.h"
#include "faq/store.h"
#include "platform/platform.h"

namespace kasanemi::faq {
namespace {

// The user version counts the schema's revisions (1: entries carry a revision).
constexpr std::int64_t SCHEMA_VERSION = 1;

const char* const kFaqColumns[] = {"id", "question", "answer", "category", "sort", "created_at", "updated_at"};

std::int64_t pragma_number(Database& db, const char* name) {
  Statement query(db, std::string("PRAGMA ") + name);
  return query.step() ? query.integer(0) : 0;
}

bool has_faq_columns(Database& db, const std::string& table) {
  std::set<std::string> columns;
  Statement query(db, "SELECT name FROM pragma_table_info(?1)");
  query.bind(1, table);
  while (query.step()) columns.insert(query.text(0));
  for (const char* column : kFaqColumns)
    if (!columns.contains(column)) return false;
  return true;
}

enum class Owner { faq, unmarked_faq, nobody, other };

// Files made before the mark existed carry only FAQ tables (with their meta tables, indexes and
// the engine's own objects); anything else in an unmarked file is another program's.
Owner owner_of(Database& db, const std::string& table) {
  const std::int64_t id = pragma_number(db, "application_id");
  if (id == FAQ_APPLICATION_ID) return Owner::faq;
  if (id != 0) return Owner::other;
  std::set<std::string> tables, faq_tables;
  std::vector<std::pair<std::string, std::string>> objects;  // name, table
  {
    Statement query(db, "SELECT type, name, tbl_name FROM sqlite_master");
    while (query.step()) {
      objects.emplace_back(query.text(1), query.text(2));
      if (query.text(0) == "table") tables.insert(query.text(1));
    }
  }
  if (objects.empty()) return Owner::nobody;
  for (const auto& name : tables)
    if (!name.starts_with("sqlite_") && has_faq_columns(db, name)) faq_tables.insert(name);
  if (tables.contains(table) && !faq_tables.contains(table)) return Owner::other;
  for (const auto& [name, of_table] : objects) {
    if (name.starts_with("sqlite_")) continue;
    const bool meta = of_table.ends_with("_meta") && faq_tables.contains(of_table.substr(0, of_table.size() - 5));
    if (!faq_tables.contains(of_table) && !meta) return Owner::other;
  }
  return Owner::unmarked_faq;
}

// A rollback journal beside the file works wherever the file's locks do; a write-ahead log needs
// shared memory that PCs on a share do not have. Switching back needs the file to itself: when
// others have it open, the next connection tries again.
void leave_write_ahead_log(Database& db) {
  if (db.text_of("PRAGMA journal_mode") != "wal") return;
  try {
    db.exec("PRAGMA journal_mode = DELETE");
  } catch (const DatabaseError&) {
    // Others have the file open: the write-ahead log stays until a later connection.
  }
}

// Each entry carries a revision that goes up whenever its question, answer or category changes,
// whoever writes them; a save names the revision it was read at. Files made before revisions
// existed gain the column (0 for every entry) the first time they are opened.
void add_revisions(Database& db, const std::string& name) {
  const std::string t = sql_name(name), trigger = "tr_" + name + "_rev";
  const auto has_column = [&] {
    Statement column(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = 'rev'");
    column.bind(1, name);
    return column.step();
  };
  const auto has_trigger = [&] {
    Statement found(db, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
    found.bind(1, trigger);
    return found.step();
  };
  if (has_column() && has_trigger()) return;
  Transaction write(db, true);
  if (!has_column()) db.exec("ALTER TABLE " + t + " ADD COLUMN rev INTEGER NOT NULL DEFAULT 0");
  db.exec("CREATE TRIGGER IF NOT EXISTS " + sql_name(trigger) + " AFTER UPDATE OF question, answer, category ON " + t +
          " BEGIN UPDATE " + t + " SET rev = rev + 1 WHERE id = NEW.id; END");
  write.commit();
}

}  // namespace

Database Store::connect() const {
  const std::string name = table();
  if (!is_plain_identifier(name)) throw Failure("ValueError", "FAQ のテーブル名が正しくありません: " + name);
  const std::string path = db_file();
  if (reads_backup()) return open_backup(path, name);
  const std::string folder = parent_folder(path);
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(path_from_utf8(folder), error);
    if (error) throw Failure("OSError", "フォルダを作れません: " + folder + ": " + error.message());
  }
  try {
    try {
      Database db(path, BUSY_MS);
      if (prepare(db, name, path)) backup_once_a_day(db);
      return db;
    } catch (const DatabaseError& e) {
      // A share that cannot be written to: a journal left by a PC that stopped half-way cannot
      // be played back there, and an older file cannot gain its columns. A private copy can.
      if ((e.code() & 0xff) != SQLITE_READONLY) throw;
      return read_copy(path, name);
    }
  } catch (const DatabaseError& e) {
    throw as_damage(e);
  }
}

bool Store::prepare(Database& db, const std::string& name, const std::string& path) const {
  const std::string t = sql_name(name), meta = sql_name(name + "_meta"), by_sort = sql_name("ix_" + name + "_sort"),
                    by_category = sql_name("ix_" + name + "_category");
  const Owner owner = owner_of(db, name);
  if (owner == Owner::other) throw foreign(path);
  if (owner != Owner::nobody) check_health(db);
  leave_write_ahead_log(db);
  // Only a new file takes it: listing reads the whole table, and larger pages mean fewer reads.
  if (owner == Owner::nobody) db.exec("PRAGMA page_size = 16384");
  if (owner != Owner::faq) {
    Transaction write(db, true);
    if (owner_of(db, name) == Owner::other) throw foreign(path);
    db.exec("PRAGMA application_id = " + std::to_string(FAQ_APPLICATION_ID));
    if (pragma_number(db, "user_version") < SCHEMA_VERSION)
      db.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
    write.commit();
  }
  db.exec("CREATE TABLE IF NOT EXISTS " + t +
          " (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL, answer TEXT NOT NULL DEFAULT '',"
          " category TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0,"
          " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
          "CREATE INDEX IF NOT EXISTS " + by_sort + " ON " + t + " (sort, id);"
          "CREATE TABLE IF NOT EXISTS " + meta + " (k TEXT PRIMARY KEY, v TEXT);");
  add_revisions(db, name);
  // Every listing reads the distinct categories; this index spares it the whole table. It only
  // speeds things up, so a store made elsewhere that cannot be written to still lists without it.
  try {
    db.exec("CREATE INDEX IF NOT EXISTS " + by_category + " ON " + t + " (category)");
  } catch (const Failure&) {
    // A store that cannot be written to lists without the index, only more slowly.
  }
  return owner != Owner::nobody;
}

// The file and its journal copied into a folder of the connection's own, made whole there, and
// opened for reading only: every write fails as it would on the share.
Database Store::read_copy(const std::string& path, const std::string& name) const {
  static std::atomic<int> copies{0};
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kasanemi-faq-" + std::to_string(platform::process_id()) + "-" + std::to_string(++copies));
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  const auto copy = folder / path_from_utf8(file_name(path));
  for (const char* suffix : {"", "-journal"}) {
    const auto from = path_from_utf8(path + suffix);
    if (suffix[0] && !std::filesystem::exists(from, error)) continue;
    std::filesystem::copy_file(from, copy.string() + suffix, error);
    if (error) {
      std::filesystem::remove_all(folder, error);
      throw Failure("OSError", "読み取り専用の FAQ を読むための写しを作れません: " + error.message());
    }
  }
  try {
    {
      Database whole(utf8_from_path(copy), BUSY_MS);
      prepare(whole, name, path);
    }
    Database db(utf8_from_path(copy), BUSY_MS, SQLITE_OPEN_READONLY);
    db.remove_after_close(utf8_from_path(folder));
    return db;
  } catch (...) {
    std::filesystem::remove_all(folder, error);
    throw;
  }
}

Database Store::open_backup(const std::string& path, const std::string& name) const {
  Database db(path, BUSY_MS, SQLITE_OPEN_READONLY);
  if (owner_of(db, name) != Owner::faq) throw foreign(path);
  return db;
}

DatabaseError Store::foreign(const std::string& path) const {
  return DatabaseError("このファイルはほかのアプリのデータベースなので、FAQ には使えません。FAQ には別のファイルを指定してください",
                       path, SQLITE_ERROR, Json{{"foreign", true}});
}

DatabaseError Store::as_damage(const DatabaseError& e) const {
  if (e.facts().contains("damaged")) return e;
  // A file that is no database at all is damage only when it was an FAQ with backups.
  const int code = e.code() & 0xff;
  if (code == SQLITE_CORRUPT || (code == SQLITE_NOTADB && newest_good_backup())) return damaged(e.detail());
  return e;
}

}  // namespace kasanemi::faq
