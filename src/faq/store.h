#pragma once
// The FAQ store: settings and file locations, the schema, and the operations on entries.
// Every operation opens its own connection, works in one transaction and closes it; the
// settings are written at start-up and only read afterwards.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.h"
#include "core/write_target.h"
#include "faq/import_file.h"
#include "faq/sqlite.h"
#include "core/failure.h"

namespace kasanemi::faq {

inline constexpr std::string_view UI_NAME = "faq_ui.html";
inline constexpr std::string_view SEED_NAME = "初期FAQ.md";
inline constexpr std::string_view DB_NAME = "faq.db";
inline constexpr int BUSY_MS = 5000;
inline constexpr std::string_view BACKUP_FOLDER = "backups";
// What the list says when the database can only be read here.
inline constexpr std::string_view READ_ONLY_NOTICE =
    "この FAQ はここでは読むことしかできません（ファイルかフォルダが読み取り専用です）。編集はできません";
inline constexpr size_t BACKUPS_KEPT = 30;
// "KSNM" in the header's application id marks a file as the FAQ's.
inline constexpr std::int64_t FAQ_APPLICATION_ID = 0x4B534E4D;

using LogFn = std::function<void(const std::string&)>;

// Every field optional: empty text (or no callback) leaves the current setting.
struct SetupArgs {
  std::string app{}, version{}, db_path{}, table{}, seed_path{}, image_dir{}, here{}, bundle{};
  LogFn log{};
};

// True for a plain SQL identifier: an ASCII letter or "_", then letters, digits, "_".
bool is_plain_identifier(std::string_view name);
// A plain identifier in double quotes.
std::string sql_name(std::string_view name);

// An entry as it travels between Markdown and the store.
struct Entry {
  std::string question, category, answer;
  friend bool operator==(const Entry&, const Entry&) = default;
};

class Store {
 public:
  Store();

  Json setup(const SetupArgs& args);

  std::string db_file() const;
  std::string ui_file() const;
  std::optional<std::string> seed_file() const;
  std::string image_base() const;
  std::string now_s() const;
  std::string app() const;
  std::string here() const;

  // An open connection with the schema in place.
  Database connect() const;

  Json list_items(std::string_view q = {}, std::string_view category = {}) const;
  // The same record as JSON text, written row by row without a tree (listing.cpp): the
  // screen lists the whole store on every change.
  std::string list_json(std::string_view q = {}, std::string_view category = {}) const;
  Json save(const Json& item) const;
  Json remove(const Json& ids) const;  // the store's `delete`
  // By one step (`delta`), or, with `place`, by intent: "first", "last" or {"after": id}.
  Json move(const Json& fid, const Json& delta, const Json& place = Json()) const;
  Json to_text(std::string_view q = {}, std::string_view category = {}) const;

  // Markdown exchange (markdown.cpp).
  // A path the page named (not one the user chose in a dialog) is read only when it is the
  // user's own text file, and written only as a new file reached through no linked folder.
  Json import_md(const std::string& path, bool overwrite = false, FileOrigin origin = FileOrigin::picked) const;
  Json export_md(const std::string& path, std::string_view q = {}, std::string_view category = {},
                 FileOrigin origin = FileOrigin::picked) const;
  int seed_if_new() const;

  // Backups (backups.cpp), in a folder beside the database.
  std::string backup_folder() const;
  // A copy of what is there before an import: `ok` and `path`, or `ok` false and why.
  Json backup_before_import() const;
  // Puts the named backup in the database's place; the damaged file stays beside, renamed.
  Json restore(const Json& name) const;
  // The error for a damaged database, naming the newest good backup.
  DatabaseError damaged(const std::string& detail) const;
  // The same error when `e` tells of damage; `e` itself otherwise.
  DatabaseError as_damage(const DatabaseError& e) const;
  // A store that reads the named backup and nothing else (for export); none when the name
  // is no whole backup of this database.
  std::unique_ptr<Store> backup_store(const Json& name) const;
  bool reads_backup() const { return _reads_backup; }

  // Where exports may go: Markdown files only, never the database (and its journals), the
  // screen's page, or an existing file among the program's own.
  WriteTargetRules export_rules() const;

  // Images (images.cpp).
  std::string embed_images(std::string_view text, const std::string& base = {}) const;
  std::string adopt_images(std::string_view text, const std::string& md_folder) const;
  // The screen's picture for a reference as the answer writes it (image_data's record).
  Json image_for(std::string_view ref) const;

  // A built-in file: the exe folder first, then the bundle folder; empty when neither has it.
  std::string find(std::string_view name) const;
  void log(const std::string& line) const;

  // The clock behind every timestamp; replaced by tests.
  void set_clock(std::function<Moment()> clock);
  Moment now() const;

 private:
  struct Settings {
    std::string app, version, db_path, table = "faq", seed_path, image_dir, here, bundle;
    LogFn log;
  };
  Settings settings() const;
  std::string table() const;
  std::string sql_table() const;  // the table's name and its meta table's, quoted for SQL
  std::string sql_meta() const;
  struct Listing {
    std::int64_t total = 0, hit = 0;
    bool read_only = false;
    std::vector<std::string> categories;
  };
  // The listing's reads in one transaction: every matching entry goes to `row` in display
  // order (columns id, question, answer, category, sort, created_at, updated_at, rev).
  Listing read_listing(std::string_view q, std::string_view category,
                       const std::function<void(const Statement&)>& row) const;
  struct Backup {
    std::string name, path, stamp;  // stamp: YYYYMMDD-HHMMSS
    int counter = 0;
  };
  std::vector<Backup> backups() const;  // newest first
  std::optional<Backup> newest_good_backup() const;
  std::optional<Backup> whole_backup(const std::string& name) const;
  bool is_whole_faq(const std::string& path) const;
  std::string make_backup(Database& db) const;
  void backup_once_a_day(Database& db) const;
  // A quick integrity check on the first open of each file in this process.
  void check_health(Database& db) const;
  // Opening (opening.cpp). prepare: whose file, journal mode, marks and schema; true unless the
  // file was new.
  bool prepare(Database& db, const std::string& name, const std::string& path) const;
  Database read_copy(const std::string& path, const std::string& name) const;
  Database open_backup(const std::string& path, const std::string& name) const;
  DatabaseError foreign(const std::string& path) const;
  Json place_entry(const Json& fid, const Json& place) const;
  std::vector<std::int64_t> display_order(Database& db) const;  // ids by sort, then id
  void renumber(Database& db, const std::vector<std::int64_t>& order) const;
  // The next display position: the largest sort + 1, or 1 in an empty store.
  std::int64_t next_sort(Database& db, const std::string& table) const;

  mutable std::mutex _mutex;
  Settings _settings;
  std::function<Moment()> _clock;
  mutable std::string _backed_up;  // database and day of the last daily backup check
  mutable std::set<std::string> _healthy;  // databases checked whole in this process
  bool _reads_backup = false;
};

// A JSON argument as a whole number, the way people pass ids: integers, whole-number texts
// (blanks around allowed), truncated floats, booleans. Throws ValueError otherwise.
std::int64_t whole_number(const Json& value);
// Python's truth test of a value: null, false, 0, "" and empty lists count as false.
bool truthy(const Json& value);
// The first `count` characters (code points) of a text.
std::string first_chars(std::string_view text, size_t count);
// A JSON argument as text: null gives empty text, a string itself, anything else its JSON.
std::string text_of(const Json& value);

}  // namespace kasanemi::faq
