// Backups of the FAQ's database: consistent copies in a "backups" folder beside it, made before
// every import and on the first open of each day, a bounded number kept. A damaged database is
// told with the newest good copy, and put back from it with the damaged file kept beside.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "faq/store.h"
#include "platform/local_dates.h"

namespace kasanemi::faq {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<stem>-YYYYMMDD-HHMMSS[-N].db": the time it was made and its counter within that second.
std::optional<std::pair<std::string, int>> backup_stamp(std::string_view name, std::string_view stem) {
  // With stem "faq", the name "faq-20240501-093000-2.db" has 24 characters; dropping the 4 in
  // front and the 3 at the end leaves the 17 of "20240501-093000-2".
  if (!name.starts_with(std::string(stem) + "-") || !name.ends_with(".db")) return std::nullopt;
  std::string_view rest = name.substr(stem.size() + 1, name.size() - stem.size() - 4);
  if (rest.size() < 15 || rest[8] != '-' || !all_digits(rest.substr(0, 8)) || !all_digits(rest.substr(9, 6)))
    return std::nullopt;
  const std::string stamp(rest.substr(0, 15));
  rest.remove_prefix(15);
  if (rest.empty()) return std::pair(stamp, 0);
  // A dash must be followed by one to four digits, so "-" alone or "-12345" is refused and
  // std::stoi cannot overflow. A name with no counter has already returned 0, which makes it the
  // oldest of its second.
  if (rest[0] != '-' || !all_digits(rest.substr(1)) || rest.size() > 5) return std::nullopt;
  return std::pair(stamp, std::stoi(std::string(rest.substr(1))));
}

// 20240501-093000 as 2024-05-01 09:30:00.
std::string readable_stamp(const std::string& stamp) {
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(9, 2) + ":" +
         stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

// A path whose state cannot be read counts as absent, because the error goes into the code instead
// of being thrown.
bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path_from_utf8(path), error);
}

// `base` + suffix, or with "-2", "-3" … added when that is taken.
std::string free_name(const std::string& base, const std::string& suffix) {
  std::string path = base + suffix;
  for (int n = 2; exists(path) || exists(path + "-journal"); ++n) path = base + "-" + std::to_string(n) + suffix;
  return path;
}

}  // namespace

std::string Store::backup_folder() const { return path_join(parent_folder(db_file()), BACKUP_FOLDER); }

// Newest first, which make_backup, backup_once_a_day and newest_good_backup all rely on. Age comes
// from the file name, not from the file's own times, so copying the folder elsewhere does not
// change the order.
std::vector<Store::Backup> Store::backups() const {
  std::vector<Backup> found;
  const std::string folder = backup_folder(), stem = file_stem(db_file());
  std::error_code error;
  // If the folder cannot be opened, for example before the first backup, the iterator starts at
  // its end and the list is empty.
  for (const auto& entry : std::filesystem::directory_iterator(path_from_utf8(folder), error)) {
    const std::string name = utf8_from_path(entry.path().filename());
    const auto stamp = backup_stamp(name, stem);
    if (stamp && entry.is_regular_file(error))
      found.push_back({name, path_join(folder, name), stamp->first, stamp->second});
  }
  // Stamps are digits of fixed width, so text order is time order. The counter is compared as a
  // number, which puts 10 after 2 within the same second.
  std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) {
    return std::tie(a.stamp, a.counter) > std::tie(b.stamp, b.counter);
  });
  return found;
}

// Returns the path of the new copy or throws. The connection must have no transaction open, as
// SQLite refuses VACUUM inside one.
std::string Store::make_backup(Database& db) const {
  const std::string folder = backup_folder();
  std::error_code error;
  std::filesystem::create_directories(path_from_utf8(folder), error);
  if (error) throw Failure("OSError", "バックアップのフォルダを作れません: " + folder + ": " + error.message());
  const std::string target =
      free_name(path_join(folder, file_stem(db_file()) + "-" + format_local(now(), "%Y%m%d-%H%M%S")), ".db");
  // Written under a name no listing takes for a backup, and renamed once whole.
  const std::string partial = target + ".partial";
  // VACUUM INTO fails on a target that already holds data, so a partial file left by an
  // interrupted run has to go first.
  std::filesystem::remove(path_from_utf8(partial), error);
  try {
    Statement(db, "VACUUM INTO ?1").bind(1, partial).run();
  } catch (...) {
    std::filesystem::remove(path_from_utf8(partial), error);
    throw;
  }
  std::filesystem::rename(path_from_utf8(partial), path_from_utf8(target), error);
  if (error) {
    std::filesystem::remove(path_from_utf8(partial), error);
    throw Failure("OSError", "バックアップを置けません: " + target + ": " + error.message());
  }
  // The listing is newest first, so everything from index BACKUPS_KEPT on is the oldest surplus.
  // It is pruned only after the new copy is in place, and a file that cannot be deleted does not
  // fail the backup.
  const std::vector<Backup> kept = backups();
  for (size_t i = BACKUPS_KEPT; i < kept.size(); ++i) std::filesystem::remove(path_from_utf8(kept[i].path), error);
  log("バックアップ: " + target);
  return target;
}

// The key joins database path and day, so switching to another database or passing midnight makes
// the check run again.
void Store::backup_once_a_day(Database& db) const {
  const std::string today = format_local(now(), "%Y%m%d"), key = db_file() + "\n" + today;
  {
    std::lock_guard lock(_mutex);
    if (_backed_up == key) return;
  }
  try {
    {
      // An empty store has nothing to keep yet.
      Statement any(db, "SELECT 1 FROM " + sql_table() + " LIMIT 1");
      // Returns without recording the key, so the store is looked at again on the next call and
      // gets its backup on the same day once it has a row. The inner block ends this query before
      // make_backup, as VACUUM cannot run beside an active statement.
      if (!any.step()) return;
    }
    // A copy already made today counts, whether by an import or by another process, because the
    // folder is read and not just the memory of this one.
    const std::vector<Backup> made = backups();
    if (made.empty() || !made.front().stamp.starts_with(today)) make_backup(db);
  } catch (const std::exception& e) {
    log("今日のバックアップを作れませんでした: " + error_text(e));
  }
  // Reached after a failure as well: the failure is logged, opening the database goes on, and this
  // key is not tried again.
  std::lock_guard lock(_mutex);
  _backed_up = key;
}

Json Store::backup_before_import() const {
  try {
    Database db = connect();
    return Json{{"ok", true}, {"path", make_backup(db)}};
  } catch (const DatabaseError& e) {
    // Damage is passed on as an exception because its facts name the backup to restore. Other
    // failures become an {ok false} answer that stops the import.
    if (e.facts().contains("damaged")) throw;
    return Json{{"ok", false}, {"message", "取り込む前のバックアップを作れなかったので、取り込みをやめました: " + e.sentence() +
                                                 "（" + e.detail() + "）"}};
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"message", "取り込む前のバックアップを作れなかったので、取り込みをやめました: " + error_text(e)}};
  }
}

// Opened read-only, so the check leaves the backup as it was. The application id rules out a sound
// SQLite file of another kind, and a file that cannot be opened or queried counts as not whole.
bool Store::is_whole_faq(const std::string& path) const {
  try {
    Database db(path, BUSY_MS, SQLITE_OPEN_READONLY);
    return db.text_of("PRAGMA quick_check") == "ok" && db.text_of("PRAGMA application_id") == std::to_string(FAQ_APPLICATION_ID);
  } catch (const std::exception&) {
    return false;
  }
}

// Runs a full quick_check on each backup in turn until one passes, so the cost grows with the
// number of bad copies at the front.
std::optional<Store::Backup> Store::newest_good_backup() const {
  for (const Backup& backup : backups())
    if (is_whole_faq(backup.path)) return backup;
  return std::nullopt;
}

// Builds the error for the caller to throw. The "damaged" fact is what backup_before_import looks
// for; "backup" and "backup_time" are present only when a good copy was found.
DatabaseError Store::damaged(const std::string& detail) const {
  const std::optional<Backup> good = newest_good_backup();
  Json facts{{"damaged", true}};
  std::string sentence = "データベースファイルが壊れています。";
  if (good) {
    facts["backup"] = good->name;
    facts["backup_time"] = readable_stamp(good->stamp);
    sentence += "いちばん新しい正常なバックアップは " + readable_stamp(good->stamp) + " のものです。そこへ戻せます";
  } else {
    sentence += "戻せるバックアップが見つかりません";
  }
  return DatabaseError(sentence, detail, SQLITE_CORRUPT, facts);
}

// Runs quick_check until a path has passed once, then skips it for the life of this store. A
// failed verdict is not remembered, so the next call checks again; restore clears the entry.
void Store::check_health(Database& db) const {
  const std::string path = db_file();
  {
    std::lock_guard lock(_mutex);
    if (_healthy.contains(path)) return;
  }
  const std::string verdict = db.text_of("PRAGMA quick_check");
  if (verdict != "ok") throw damaged(verdict);
  std::lock_guard lock(_mutex);
  _healthy.insert(path);
}

// Only a backup of this database, named as the backup folder lists it.
std::optional<Store::Backup> Store::whole_backup(const std::string& name) const {
  const auto stamp = backup_stamp(name, file_stem(db_file()));
  const std::string path = path_join(backup_folder(), name);
  // The file is touched only after the name has parsed as a backup of this database and shown no
  // separators, so the joined path stays directly in the backup folder.
  if (!stamp || name.find_first_of("/\\") != std::string::npos || !is_regular_file(path) || !is_whole_faq(path))
    return std::nullopt;
  return Backup{name, path, stamp->first, stamp->second};
}

// Gives a second store that reads the backup with this store's settings and clock, or null when
// the name is not a whole backup.
std::unique_ptr<Store> Store::backup_store(const Json& name) const {
  const std::optional<Backup> backup = whole_backup(text_of(name));
  if (!backup) return nullptr;
  auto copy = std::make_unique<Store>();
  copy->_settings = settings();
  copy->_settings.db_path = backup->path;
  copy->_settings.image_dir = image_base();  // pictures count from where the FAQ's do
  copy->_clock = _clock;
  copy->_reads_backup = true;
  return copy;
}

// The order protects the data: copy the backup beside the database, move the damaged files away,
// then rename the copy into place. Until the copy is complete the damaged database has not been
// touched.
Json Store::restore(const Json& name_in) const {
  const std::string name = text_of(name_in);
  const std::optional<Backup> backup = whole_backup(name);
  if (!backup) return Json{{"ok", false}, {"message", "戻せるバックアップではありません: " + first_chars(name, 80)}};
  const std::string& source = backup->path;
  const std::string db = db_file();
  const std::string kept = free_name(db + ".damaged-" + format_local(now(), "%Y%m%d-%H%M%S"), "");
  std::error_code error;
  const std::string restoring = db + ".restoring";
  std::filesystem::copy_file(path_from_utf8(source), path_from_utf8(restoring),
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::filesystem::remove(path_from_utf8(restoring), error);
    return Json{{"ok", false}, {"message", "バックアップを写せませんでした: " + error.message()}};
  }
  // The damaged file and its journals stay beside, under one new name: a journal left with the
  // restored file would be played back into it.
  std::vector<std::pair<std::string, std::string>> moved;
  // SQLite finds journals by the database's name plus a suffix, so "faq.db-wal" becomes
  // "faq.db.damaged-20240501-093000-wal" and still belongs to the file it came with.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    if (!exists(db + suffix)) continue;
    std::filesystem::rename(path_from_utf8(db + suffix), path_from_utf8(kept + suffix), error);
    if (error) {
      // Only completed moves are in the list, so this puts the earlier files back under their
      // names and leaves the one that failed where it is.
      for (const auto& [from, to] : moved) std::filesystem::rename(path_from_utf8(to), path_from_utf8(from), error);
      std::filesystem::remove(path_from_utf8(restoring), error);
      return Json{{"ok", false}, {"message", "壊れたファイルをよけられませんでした（ほかの人が開いているかもしれません）: " +
                                                 error.message()}};
    }
    moved.emplace_back(db + suffix, kept + suffix);
  }
  std::filesystem::rename(path_from_utf8(restoring), path_from_utf8(db), error);
  if (error) {
    for (const auto& [from, to] : moved) std::filesystem::rename(path_from_utf8(to), path_from_utf8(from), error);
    return Json{{"ok", false}, {"message", "バックアップを置けませんでした: " + error.message()}};
  }
  {
    std::lock_guard lock(_mutex);
    // Forgets the earlier verdict, so the next check_health examines the file that has just been
    // put in place.
    _healthy.erase(db);
  }
  const std::string when = readable_stamp(backup->stamp);
  log("バックアップから戻しました: " + source + "（壊れたファイル: " + kept + "）");
  return Json{{"ok", true},
              {"kept", kept},
              {"message", when + " のバックアップに戻しました。壊れていたファイルは " + file_name(kept) + " として残してあります"}};
}

}  // namespace kasanemi::faq
