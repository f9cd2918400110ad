// A second process on an FAQ database: takes the write lock, says READY, holds the lock for
// the given milliseconds and commits one row of its own. With a number of rows, it first writes
// that many more through a tiny cache, so that the unfinished write reaches the file itself
// (ended then, it leaves a journal that must be played back).
//   faq_lock_holder <database> <milliseconds> [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "faq/sqlite.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  try {
    kasanemi::faq::Database db(argv[1], 5000);
    db.exec("BEGIN IMMEDIATE");
    db.exec("INSERT INTO faq (question, created_at, updated_at) VALUES ('他の手順', 'x', 'x')");
    if (argc == 4) {
      db.exec("PRAGMA cache_size = 1");
      for (int i = std::atoi(argv[3]); i > 0; --i)
        db.exec("INSERT INTO faq (question, answer, created_at, updated_at) VALUES ('途中', printf('%.2000c', 'x'), 'x', 'x')");
    }
    std::puts("READY");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    db.exec("COMMIT");
    return 0;
  } catch (...) {
    return 1;
  }
}
