#pragma once
// A store on a real database file in a fresh temporary folder, with a fixed clock and the
// log lines collected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/dates.h"
#include "faq/store.h"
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
    here = (dir / "app").string();
    store.set_clock(fixed_moment);
    store.setup({.app = "カサネミ", .here = here, .bundle = here, .log = [this](const std::string& line) {
                   std::lock_guard lock(log_mutex);
                   logged.push_back(line);
                 }});
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write(const std::string& name, const std::string& bytes) const {
    const auto path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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
