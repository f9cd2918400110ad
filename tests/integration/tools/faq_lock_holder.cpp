// A second process on an FAQ database: takes the write lock, says READY, holds the lock for
// the given milliseconds and commits one row of its own.
//   faq_lock_holder <database> <milliseconds>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "faq/sqlite.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    kasanemi::faq::Database db(argv[1], 5000);
    db.exec("BEGIN IMMEDIATE");
    db.exec("INSERT INTO faq (question, created_at, updated_at) VALUES ('他の手順', 'x', 'x')");
    std::puts("READY");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    db.exec("COMMIT");
    return 0;
  } catch (...) {
    return 1;
  }
}
