#pragma once
// A thin RAII layer over the SQLite C API: every failure becomes a DatabaseError, a Japanese
// sentence for the user followed by the engine's own message.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace kasanemi::faq {

// Kind "SqliteError"; what() is "{sentence}: {detail}".
class DatabaseError : public Failure {
 public:
  DatabaseError(int code, const std::string& detail);
  // A sentence of the FAQ's own; `facts` are keys the page's record carries besides `message`.
  DatabaseError(const std::string& sentence, const std::string& detail, int code = SQLITE_ERROR, Json facts = {});
  const std::string& sentence() const { return _sentence; }
  const std::string& detail() const { return _detail; }
  int code() const { return _code; }
  const Json& facts() const { return _facts; }

 private:
  std::string _sentence, _detail;
  int _code = SQLITE_ERROR;
  Json _facts;
};

// What an engine result code means to the person using the FAQ.
std::string database_sentence(int code);

class Statement;

class Database {
 public:
  // Opens (creating when missing) with the given busy wait in milliseconds.
  Database(const std::string& path, int busy_ms);
  // Opens with the engine's open flags; `path` may be a file: URI when they name SQLITE_OPEN_URI.
  Database(const std::string& path, int busy_ms, int flags);
  ~Database();
  Database(Database&& other) noexcept : _db(other._db), _remove_after(std::move(other._remove_after)) {
    other._db = nullptr;
    other._remove_after.clear();
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql);
  // The first column of the first row as text (empty when there is none).
  std::string text_of(const std::string& sql);
  std::int64_t last_insert_id() const;
  sqlite3* handle() const { return _db; }
  // True when the engine can only read the file (a read-only file, folder or share).
  bool read_only() const { return sqlite3_db_readonly(_db, "main") == 1; }
  // A folder of the connection's own (a copy it reads), removed once the connection is closed.
  void remove_after_close(std::string folder) { _remove_after = std::move(folder); }

 private:
  sqlite3* _db = nullptr;
  std::string _remove_after;
};

class Statement {
 public:
  Statement(Database& db, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  // True while a row is available; false when done.
  bool step();
  // Runs to completion (for statements that return no rows).
  void run();
  void reset();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  // Valid until the next step or reset.
  std::string_view text_view(int column) const;

 private:
  Database* _db;
  sqlite3_stmt* _stmt = nullptr;
};

// BEGIN on construction; rolled back when it goes out of scope without commit().
class Transaction {
 public:
  // `write`: take the write lock at once, so that a second writer waits at BEGIN instead
  // of failing half-way.
  Transaction(Database& db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& _db;
  bool _open = true;
};

}  // namespace kasanemi::faq
