#pragma once
// A store on a real database file in a fresh temporary folder, with a fixed clock and the
// log lines collected.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.h"
#include "core/paths.h"
#include "faq/store.h"
#include "platform/local_dates.h"
#include "platform/platform.h"

namespace kasanemi::faq {

// 2024-05-01T09:30:00 on the local clock.
inline Moment fixed_moment() { return *moment_from_local(2024, 5, 1, 9, 30, 0); }

class FaqStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kasanemi_faq_" + std::to_string(kasanemi::platform::process_id()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "app");
    here = at("app");
    store.set_clock(fixed_moment);
    store.setup({.app = "カサネミ", .here = here, .bundle = here, .log = [this](const std::string& line) {
                   std::lock_guard lock(log_mutex);
                   logged.push_back(line);
                 }});
  }
  // A second process's log can stay open a moment after the process has ended (under Wine its
  // console host lets go of it later); the folder goes once it is free.
  void TearDown() override {
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code busy;
      std::filesystem::remove_all(dir, busy);
      if (!busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::filesystem::remove_all(dir);
  }

  // A path inside the test's folder, written with '/', in the system's own form.
  std::string at(const std::string& name) const {
    return utf8_from_path((dir / path_from_utf8(name)).make_preferred());
  }
  // A path the way the FAQ hands it to the page: '/' between names on every system.
  static std::string generic(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const auto path = path_from_utf8(at(name));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return utf8_from_path(path);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::int64_t add(const std::string& question, const std::string& answer = "", const std::string& category = "") {
    return store.save(Json{{"question", question}, {"answer", answer}, {"category", category}})["id"].get<std::int64_t>();
  }
  std::vector<std::string> questions(const std::string& q = "", const std::string& category = "") const {
    std::vector<std::string> out;
    const Json listed = store.list_items(q, category);
    for (const auto& item : listed["items"]) out.push_back(item["question"]);
    return out;
  }
  std::vector<std::int64_t> sorts() const {
    std::vector<std::int64_t> out;
    const Json listed = store.list_items();
    for (const auto& item : listed["items"]) out.push_back(item["sort"]);
    return out;
  }
  // Runs SQL on the file outside the store, the way another program would.
  void raw(const std::string& sql) const {
    Database db(store.db_file(), 5000);
    db.exec(sql);
  }

  std::filesystem::path dir;
  std::string here;
  Store store;
  std::mutex log_mutex;
  std::vector<std::string> logged;
};

}  // namespace kasanemi::faq
