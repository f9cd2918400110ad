// Backups of the FAQ's database and putting a damaged one back from them, on real files.
#include <fstream>
#include <string>
#include <vector>

#include "faq/api.h"
#include "faq_fixture.h"
#include "platform/local_dates.h"

namespace kasanemi::faq {
namespace {

using Strings = std::vector<std::string>;

// Adds an API on a bridge to the store fixture. No dialog host is set, so the imports and exports
// in these tests name their paths.
class FaqBackupFixture : public FaqStoreFixture {
 protected:
  void SetUp() override {
    FaqStoreFixture::SetUp();
    api.attach(bridge);
  }
  // With the error_code form a missing backups folder yields an empty list instead of an
  // exception, which the checks made before the first copy rely on. Directory order is
  // unspecified, hence the sort.
  Strings backup_names() const {
    Strings names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "app" / "backups", error))
      names.push_back(utf8_from_path(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  // The questions a copy holds, read without opening it as a store.
  static Strings questions_in(const std::string& path) {
    // Read-only, so looking into a copy can neither change it nor create a file when the name is
    // wrong.
    Database db(path, 5000, SQLITE_OPEN_READONLY);
    Statement rows(db, "SELECT question FROM faq ORDER BY sort, id");
    Strings out;
    while (rows.step()) out.push_back(rows.text(0));
    return out;
  }
  // Sets the clock to 09:30 on that day of 2024. The month comes second and defaults to May, so
  // at_day(1, 6) is 1 June. The date must exist, as the result is used unchecked.
  void at_day(int day, int month = 5) {
    store.set_clock([day, month] { return *moment_from_local(2024, month, day, 9, 30, 0); });
  }
  // Garbage over every page but the first, as a half-written copy over a share leaves it.
  void damage(const std::string& path) const {
    // Opening for both reading and writing keeps the content; opening for writing alone would
    // empty the file.
    std::fstream file(path_from_utf8(path), std::ios::in | std::ios::out | std::ios::binary);
    // Leaves the first 16384 bytes, so the file still begins like a database, and then overwrites
    // bytes 16384 to 65535. The file must be larger than that for the damage to fall on real data,
    // which is why the tests store 60 long answers first.
    file.seekp(16384);
    const std::string junk(3 * 16384, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  Json call(const std::string& method, const Json& args = Json::array()) {
    return Json::parse(bridge.call(method, args.dump()));
  }

  FaqApi api{store};
  Bridge bridge;
};

TEST_F(FaqBackupFixture, TheFirstOpenOfEachDayLeavesOneWholeCopyAndOnlySoManyAreKept) {
  store.list_items();  // a new file, then an empty store: nothing to keep yet
  store.list_items();
  EXPECT_EQ(backup_names(), Strings{});
  add("一日目の質問");
  at_day(2);
  // The day's copy is made before this entry is written, so it holds the first day's question
  // alone. The second add on the same day makes no further copy.
  add("二日目の質問");
  add("二日目の別の質問");
  EXPECT_EQ(backup_names(), Strings{"faq-20240502-093000.db"});
  EXPECT_EQ(questions_in(at("app/backups/faq-20240502-093000.db")), Strings{"一日目の質問"});

  // Two files of the user's in the same folder. Neither has the name pattern of a backup, so
  // clearing out old copies must pass them by.
  write("app/backups/メモ.txt", "利用者のメモ");
  write("app/backups/faq-old.db", "利用者の控え");
  for (int day = 3; day <= 31; ++day) {
    at_day(day);
    store.list_items();
  }
  // Days 2 to 31 have made 30 copies, and the 2 are the user's own files.
  EXPECT_EQ(backup_names().size(), BACKUPS_KEPT + 2);
  at_day(1, 6);
  store.list_items();
  Strings names = backup_names();
  EXPECT_EQ(names.size(), BACKUPS_KEPT + 2);
  EXPECT_EQ(names.front(), "faq-20240503-093000.db");  // the oldest of 31 made is gone
  // In name order the dated copies come before faq-old.db, because digits sort before letters, so
  // this index is the newest copy. From 3 May to 1 June is 30 days, the number kept.
  EXPECT_EQ(names[BACKUPS_KEPT - 1], "faq-20240601-093000.db");
  EXPECT_NE(std::find(names.begin(), names.end(), "メモ.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "faq-old.db"), names.end());
}

TEST_F(FaqBackupFixture, EveryImportIsPrecededByACopyOfWhatWasThere) {
  add("前からの質問");
  store.list_items();  // today's copy is made
  // With the daily copy gone, the files found later can only come from the imports.
  std::filesystem::remove_all(dir / "app" / "backups");
  const std::string md = write("in.md", "## 取り込む質問\n回答\n");
  EXPECT_EQ(call("faq_import", {md})["added"], 1);
  EXPECT_EQ(call("faq_import", {md, true})["updated"], 1);
  const Strings names = backup_names();
  // Both imports run at the same clock time, so the second copy gets "-2" instead of replacing the
  // first. It is listed first because "-" sorts before ".".
  EXPECT_EQ(names, (Strings{"faq-20240501-093000-2.db", "faq-20240501-093000.db"}));
  EXPECT_EQ(questions_in(at("app/backups/faq-20240501-093000.db")), Strings{"前からの質問"});
  // The second copy was taken after the first import and before the overwrite, so it already holds
  // the imported question.
  EXPECT_EQ(questions_in(at("app/backups/faq-20240501-093000-2.db")), (Strings{"前からの質問", "取り込む質問"}));
}

// Follows a damaged file through a whole recovery: the report with the backup to use, an export
// from that backup, refused names, the restore, and normal work afterwards.
TEST_F(FaqBackupFixture, ADamagedDatabaseNamesTheNewestGoodBackupAndIsPutBackFromIt) {
  for (int i = 0; i < 60; ++i) add("質問 " + std::to_string(i), std::string(2000, 'a' + i % 26));
  at_day(2);
  store.list_items();  // today's copy
  // Its name makes it the newest, but it is no database. Choosing by name alone would offer it, so
  // the report must pass over it to the copy of 2 May.
  write("app/backups/faq-20240503-000000.db", "a newer copy that is no database");
  const std::string db = store.db_file();
  damage(db);

  Store fresh;  // another run of the program: it has not seen the file whole
  // The time differs from the backup's 09:30, so the name given to the damaged file below can be
  // told from the backup's.
  fresh.set_clock([] { return *moment_from_local(2024, 5, 2, 10, 0, 0); });
  fresh.setup({.db_path = db, .seed_path = "なし"});
  FaqApi fresh_api(fresh);
  Bridge fresh_bridge;
  fresh_api.attach(fresh_bridge);
  const Json listed = Json::parse(fresh_bridge.call("faq_list", "[]"));
  EXPECT_EQ(listed["ok"], false);
  EXPECT_EQ(listed["damaged"], true);
  EXPECT_EQ(listed["backup"], "faq-20240502-093000.db");
  // The time matches the digits in the backup's name, 20240502-093000.
  EXPECT_EQ(listed["backup_time"], "2024-05-02 09:30:00");
  EXPECT_TRUE(listed["message"].get<std::string>().starts_with(
      "データベースファイルが壊れています。いちばん新しい正常なバックアップは 2024-05-02 09:30:00 のものです。"))
      << listed.dump();
  // Taken after the listing and before the restore, to show later that the damaged file was put
  // aside unchanged.
  const std::string damaged_bytes = read(db);
  // SQLite applies a leftover journal to the database of the same name. Left in place, this one
  // would be matched with the restored file, so it has to move away together with the damaged one.
  write("app/faq.db-journal", "a journal left by a PC that stopped half-way");

  // What the backup holds can be carried away before anything is put back.
  const Json exported = Json::parse(
      fresh_bridge.call("faq_export", Json::array({"", "", at("from_backup.md"), "faq-20240502-093000.db"}).dump()));
  EXPECT_EQ(exported["message"], "60件を書き出しました") << exported.dump();
  EXPECT_NE(read(at("from_backup.md")).find("## 質問 59\n"), std::string::npos);
  // A name that leads out of the backups folder is refused, even though a file exists there.
  EXPECT_EQ(Json::parse(fresh_bridge.call("faq_export", Json::array({"", "", at("x.md"), "../faq.db"}).dump()))["message"],
            "書き出せるバックアップではありません: ../faq.db");

  // Refused are names containing a folder, a backup name whose file is no database, and a plain
  // name without the backup pattern. These run before the real restore, so the damaged file is
  // still in place.
  for (const std::string name : {"../faq.db", "faq-20240503-000000.db", "/etc/passwd", "faq.db"})
    EXPECT_EQ(Json::parse(fresh_bridge.call("faq_restore", Json::array({name}).dump()))["ok"], false) << name;
  const Json restored = Json::parse(fresh_bridge.call("faq_restore", R"(["faq-20240502-093000.db"])"));
  EXPECT_EQ(restored["ok"], true) << restored.dump();
  EXPECT_EQ(restored["message"], "2024-05-02 09:30:00 のバックアップに戻しました。"
                                 "壊れていたファイルは faq.db.damaged-20240502-100000 として残してあります");
  EXPECT_EQ(read(db + ".damaged-20240502-100000"), damaged_bytes);
  EXPECT_TRUE(std::filesystem::exists(path_from_utf8(db + ".damaged-20240502-100000-journal")));
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(db + "-journal")));
  // The same store object goes on working with the restored file; no new setup is needed.
  const Json again = Json::parse(fresh_bridge.call("faq_list", "[]"));
  EXPECT_EQ(again["total"], 60) << again.dump();
  EXPECT_EQ(Json::parse(fresh_bridge.call("faq_save", R"([{"question": "戻した後の質問"}])"))["ok"], true);
}

TEST_F(FaqBackupFixture, WithoutABackupADamagedDatabaseSaysSo) {
  for (int i = 0; i < 60; ++i) add("質問 " + std::to_string(i), std::string(2000, 'x'));
  // Removes whatever copies the adds may have left, so there is nothing to offer.
  std::filesystem::remove_all(dir / "app" / "backups");
  damage(store.db_file());
  Store fresh;
  fresh.setup({.db_path = store.db_file(), .seed_path = "なし"});
  FaqApi fresh_api(fresh);
  Bridge fresh_bridge;
  fresh_api.attach(fresh_bridge);
  const Json listed = Json::parse(fresh_bridge.call("faq_list", "[]"));
  EXPECT_EQ(listed["damaged"], true);
  EXPECT_TRUE(listed.contains("message"));
  // The key is absent rather than empty, so its presence alone tells whether there is something to
  // restore.
  EXPECT_FALSE(listed.contains("backup"));
  EXPECT_TRUE(listed["message"].get<std::string>().starts_with("データベースファイルが壊れています。戻せるバックアップが見つかりません"));
}

}  // namespace
}  // namespace kasanemi::faq
