/*
 * Wraps a SQLite connection, its prepared statements and its transactions in objects that release
 * them at the end of their scope. Failing open, exec, prepare, bind and step calls end as a
 * DatabaseError, whose sentence is picked from the result code. Statement and Transaction hold a
 * pointer or reference to their Database, so it must outlive them and stay where it is meanwhile.
 * A Statement that has been stepped needs reset() and fresh binds before its next use.
 */
#include "faq/sqlite.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace kasanemi::faq {
namespace {

[[noreturn]] void fail(sqlite3* db, int code) {
  throw DatabaseError(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

}  // namespace

std::string database_sentence(int code) {
  // Extended result codes keep the primary code in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) &
  // 0xff is 5, SQLITE_BUSY.
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "ほかの人が FAQ を保存しているところです。少し待ってからもう一度お試しください";
    case SQLITE_NOTADB:
      return "データベースファイルではありません";
    case SQLITE_CORRUPT:
      return "データベースファイルが壊れています";
    case SQLITE_CANTOPEN:
      return "データベースファイルを開けません";
    case SQLITE_READONLY:
      return "データベースに書き込めません。読み取り専用です";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "データベースへのアクセスが許可されていません";
    case SQLITE_FULL:
      return "ディスクがいっぱいでデータベースに書き込めません";
    case SQLITE_IOERR:
      return "データベースファイルの読み書きに失敗しました";
    case SQLITE_CONSTRAINT:
      return "データベースの制約に合わないため書き込めません";
    default:
      return "データベースの操作に失敗しました";
  }
}

DatabaseError::DatabaseError(int code, const std::string& detail)
    : DatabaseError(database_sentence(code), detail, code) {}

DatabaseError::DatabaseError(const std::string& sentence, const std::string& detail, int code, Json facts)
    : Failure("SqliteError", sentence + ": " + detail),
      _sentence(sentence),
      _detail(detail),
      _code(code),
      _facts(std::move(facts)) {}

Database::Database(const std::string& path, int busy_ms)
    : Database(path, busy_ms, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {}

Database::Database(const std::string& path, int busy_ms, int flags) {
  const int code = sqlite3_open_v2(path.c_str(), &_db, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. Its message is copied before the
    // close frees it, and the close has to happen here because the destructor does not run after a
    // constructor throws.
    const std::string message = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(code);
    sqlite3_close_v2(_db);
    _db = nullptr;
    throw DatabaseError(code, message + ": " + path);
  }
  sqlite3_busy_timeout(_db, busy_ms);
}

Database::~Database() {
  // Closed before the folder goes, since an open database file can block its removal. A null
  // handle, left by a move or a failed open, is a no-op.
  sqlite3_close_v2(_db);
  if (_remove_after.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_from_utf8(_remove_after), error);
}

void Database::exec(const std::string& sql) {
  char* error = nullptr;
  const int code = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) {
    // Copied into a string first, because the engine's buffer is freed on the next line.
    const std::string message = error ? error : sqlite3_errmsg(_db);
    sqlite3_free(error);
    throw DatabaseError(code, message);
  }
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(_db); }

std::string Database::text_of(const std::string& sql) {
  Statement query(*this, sql);
  return query.step() ? query.text(0) : std::string();
}

Statement::Statement(Database& db, const std::string& sql) : _db(&db) {
  // Only the first statement in `sql` is compiled. On failure SQLite leaves _stmt null, so the
  // throw leaks nothing.
  const int code = sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &_stmt, nullptr);
  if (code != SQLITE_OK) fail(db.handle(), code);
}

Statement::~Statement() { sqlite3_finalize(_stmt); }

Statement::Statement(Statement&& other) noexcept : _db(other._db), _stmt(other._stmt) { other._stmt = nullptr; }

Statement& Statement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(_stmt, index, value);
  if (code != SQLITE_OK) fail(_db->handle(), code);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass a temporary. A view with a
  // null pointer binds NULL, while an empty std::string binds empty text.
  const int code =
      sqlite3_bind_text64(_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) fail(_db->handle(), code);
  return *this;
}

bool Statement::step() {
  const int code = sqlite3_step(_stmt);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(_db->handle(), code);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // The result is ignored because it only repeats an error that step() has already thrown.
  // Clearing the bindings turns the parameters back to NULL.
  sqlite3_reset(_stmt);
  sqlite3_clear_bindings(_stmt);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(_stmt, column); }

std::string_view Statement::text_view(int column) const {
  // The text is fetched before its byte count, since this call may convert the value and so change
  // its length. NULL reads as empty.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
  return data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(_stmt, column))) : std::string_view();
}

std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
  return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(_stmt, column))) : std::string();
}

// If BEGIN throws, the destructor does not run, so no ROLLBACK is sent for a transaction that
// never started.
Transaction::Transaction(Database& db, bool write) : _db(db) { _db.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }

Transaction::~Transaction() {
  if (!_open) return;
  try {
    _db.exec("ROLLBACK");
  } catch (...) {
    // A rollback that fails is left to SQLite, which rolls back when the connection closes.
  }
}

void Transaction::commit() {
  // _open is cleared only after COMMIT succeeds; if it throws, for instance on a busy file, the
  // destructor still rolls back.
  _db.exec("COMMIT");
  _open = false;
}

}  // namespace kasanemi::faq
