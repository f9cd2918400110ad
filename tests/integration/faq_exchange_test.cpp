/*
 * Moves entries between the store and Markdown files and checks what survives the trip. Imports
 * match entries by their exact question and exports write the listed entries, with local images
 * carried along as data URIs so that the file stands on its own. Round trips use a second store to
 * show that nothing depends on the first one. The last tests cover seeding, which fills a new
 * store from a file once and leaves a marker in the database so that it does not happen again.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/paths.h"
#include "faq/markdown.h"
#include "faq_fixture.h"
#include "../unit/faq_generated_entries.h"

namespace kasanemi::faq {
namespace {

using Strings = std::vector<std::string>;

// The PNG signature followed by plain text. Embedding copies the bytes and does not need a picture
// that can be decoded.
const std::string kPng = "\x89PNG\r\n\x1a\nfake";

// The form in which an embedded copy of kPng must appear in an answer or an exported file.
std::string png_uri() { return "data:image/png;base64," + base64_encode(kPng); }

TEST_F(FaqStoreFixture, ImportAddsSkipsOrOverwritesByExactQuestion) {
  add("既存の質問", "古い回答", "古い分類");
  const std::string md = write("in/faq.md",
                               "# タイトル\n"
                               "## 既存の質問\n分類: 新しい分類\n新しい回答\n"
                               "## 新しい質問\n一回目\n"
                               "## 新しい質問\n二回目\n");
  // The existing question is skipped, the first 新しい質問 is added, and the second one then meets the
  // entry just added, which gives 1 added and 2 skipped.
  const Json skipped = store.import_md(md);
  EXPECT_EQ(skipped, (Json{{"ok", true}, {"path", md}, {"added", 1}, {"updated", 0}, {"skipped", 2},
                           {"message", "1件を追加しました／2件は同じ質問があるので飛ばしました"}}));
  EXPECT_EQ(store.list_items()["items"][1]["answer"], "一回目");

  // Every heading in the file counts, including the repeated one, so 3 are rewritten although the
  // store holds 2 entries.
  const Json overwritten = store.import_md(md, true);
  EXPECT_EQ(overwritten["message"], "0件を追加しました／3件を書き換えました");
  const Json items = store.list_items()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["answer"], "新しい回答");
  EXPECT_EQ(items[0]["category"], "新しい分類");
  // Overwriting changes the content and leaves the entry in its place.
  EXPECT_EQ(items[0]["sort"], 1);
  EXPECT_EQ(items[1]["answer"], "二回目");  // the second occurrence wins

  // The log lines are shared under this mutex, so it is held while they are read.
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(logged.back(), "[faq] 取り込み: 追加0 書き換え3 飛ばし0 （" + md + "）");
}

// Whatever the store holds comes back the same through a file, into an empty store.
TEST_F(FaqStoreFixture, ExportThenImportIntoAnEmptyStoreKeepsEveryEntry) {
  // A fixed seed makes a failing set of entries come back on the next run.
  std::mt19937 random(20240501);
  const std::vector<Entry> entries = generated_entries(random, 80);
  for (const auto& e : entries) add(e.question, e.answer, e.category);
  const std::string md = at("exchange.md");
  ASSERT_EQ(store.export_md(md)["count"], 80);

  Store empty;
  empty.setup({.db_path = at("other/faq.db"), .here = here});
  // Import skips a question it already has, so 80 added also shows that the generated questions
  // are distinct and none were merged.
  ASSERT_EQ(empty.import_md(md)["added"], 80);
  const Json mine = store.list_items()["items"], theirs = empty.list_items()["items"];
  ASSERT_EQ(theirs.size(), mine.size());
  // Compares by position, so the order must survive too. Ids and times belong to each store and
  // are left out.
  for (size_t i = 0; i < mine.size(); ++i)
    for (const char* key : {"question", "category", "answer"})
      EXPECT_EQ(theirs[i][key], mine[i][key]) << i << " " << key;
}

TEST_F(FaqStoreFixture, ImportRefusesFilesItCannotUse) {
  add("残る質問");
  // The second line lacks the space after ##, so it is not a question and the file has none.
  const std::string no_heads = write("plain.md", "# タイトルだけ\n##見出しではない\n");
  EXPECT_EQ(store.import_md(no_heads),
            (Json{{"ok", false}, {"path", no_heads}, {"message", "「## 」で始まる質問が見つかりませんでした"}}));
  const std::string missing = at("missing.md");
  // The system's own reason between the sentence and the path, in the system's words.
  const Json refused = store.import_md(missing);
  EXPECT_EQ(refused["ok"], false);
  const std::string message = refused["message"];
  // The length check asks for a reason between the two fixed parts: the message must be longer
  // than the sentence, both separators and the path put together.
  EXPECT_TRUE(message.starts_with("読み込めません: ") && message.ends_with(": " + missing) &&
              message.size() > std::string("読み込めません: : ").size() + missing.size())
      << message;
  EXPECT_EQ(questions(), (Strings{"残る質問"}));
}

TEST_F(FaqStoreFixture, ImportReadsShiftJisAndUnknownBytes) {
  // "## 質問\r\n分類: 設定\r\n回答" in Shift_JIS.
  const std::string sjis = write("sjis.md", "## \x8E\xBF\x96\xE2\r\n\x95\xAA\x97\xDE: \x90\xDD\x92\xE8\r\n\x89\xF1\x93\x9A\r\n");
  EXPECT_EQ(store.import_md(sjis)["added"], 1);
  // The byte 0x82 followed by a space is valid in neither UTF-8 nor Shift_JIS. The import still
  // goes through, and each byte that cannot be read becomes one U+FFFD.
  const std::string broken = write("broken.md", "## \x82\x20\xA4\x20q\n");
  EXPECT_EQ(store.import_md(broken)["added"], 1);
  const Json items = store.list_items()["items"];
  EXPECT_EQ(items[0]["question"], "質問");
  EXPECT_EQ(items[0]["category"], "設定");
  EXPECT_EQ(items[0]["answer"], "回答");
  EXPECT_EQ(items[1]["question"], "\uFFFD \uFFFD q");
}

TEST_F(FaqStoreFixture, ExportThenImportCarriesEntriesAndEmbedsLocalImages) {
  write("app/img/a.png", kPng);
  // One byte more than 12 MiB. The export below leaves this reference as it is instead of
  // embedding the file.
  write("app/img/big.png", std::string(12582913, 'x'));
  // The same image in three settings: a Markdown image with a size, an HTML tag, and inside code.
  // The first two are embedded with size and attributes kept; the text in code must stay as typed.
  add("画像つき", "見て ![図](img/a.png =300x200)\n<img src='img/a.png' width=10>\n`![コード](img/a.png)`", "画像");
  add("表つき", "| a | b |\n|---|---|\n| 1 | 2 |\n\n![遠く](https://example.invalid/x.png) ![大きい](img/big.png)");
  add("最後の質問");

  const std::string out = at("out/FAQ.md");
  // Export does not create folders, so the target's folder has to be there first.
  std::filesystem::create_directories(dir / "out");
  const Json exported = store.export_md(out);
  EXPECT_EQ(exported, (Json{{"ok", true}, {"path", out}, {"count", 3}, {"message", "3件を書き出しました"}}));
  const std::string text = read(out);
  EXPECT_TRUE(text.starts_with("# FAQ（カサネミ）\n\n<!-- 「## 」で始まる行が質問です。"));
  EXPECT_TRUE(text.ends_with("![大きい](img/big.png)\n\n## 最後の質問\n"));
  EXPECT_NE(text.find("![図](" + png_uri() + " =300x200)"), std::string::npos);
  EXPECT_NE(text.find("<img src='" + png_uri() + "' width=10>"), std::string::npos);
  EXPECT_NE(text.find("`![コード](img/a.png)`"), std::string::npos);

  Store fresh;
  fresh.setup({.db_path = at("fresh/faq.db"), .here = here});
  EXPECT_EQ(fresh.import_md(out)["added"], 3);
  const Json back = fresh.list_items()["items"];
  const Json original = store.list_items()["items"];
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i]["question"], original[i]["question"]);
    EXPECT_EQ(back[i]["category"], original[i]["category"]);
  }
  // Holds because nothing in this answer was embedded: one image is remote and the other too
  // large. The first answer did change, so the next line looks for the data URI instead.
  EXPECT_EQ(back[1]["answer"], original[1]["answer"]);
  EXPECT_NE(back[0]["answer"].get<std::string>().find(png_uri()), std::string::npos);

  // Embedding changed an answer but no question, so the first store recognises all three entries
  // as its own.
  EXPECT_EQ(store.import_md(out)["skipped"], 3);
  EXPECT_EQ(store.list_items()["total"], 3);
}

TEST_F(FaqStoreFixture, ImportEmbedsImagesTheImageFolderLacksOrHoldsDifferently) {
  // The pictures lie in two places, the application folder and the folder of the Markdown file, to
  // set up a name with different content, a name with equal content, and one found just beside the
  // file.
  write("app/shared.png", "a different picture of the same name");
  write("in/shared.png", kPng);
  write("app/same.png", kPng);
  write("in/same.png", kPng);
  write("in/pics/only_here.png", kPng);
  const std::string md = write("in/faq.md",
                               "## Q\n![a](shared.png) ![b](./pics\\only_here.png) ![c](gone.png) "
                               "![d](/abs/x.png) ![e](data:image/png;base64,AA) ![f](same.png)\n"
                               "<img data-src=\"gone.png\" src=\"pics/only_here.png\">\n");
  // shared.png is embedded because the application's picture of that name differs, and
  // only_here.png because the application has none. same.png is equal in both places, so its
  // reference still works and stays. gone.png, the absolute path and the data URI are left alone.
  // In the HTML tag src is replaced, while data-src is not mistaken for it.
  store.import_md(md);
  EXPECT_EQ(store.list_items()["items"][0]["answer"],
            "![a](" + png_uri() + ") ![b](" + png_uri() + ") ![c](gone.png) ![d](/abs/x.png) "
            "![e](data:image/png;base64,AA) ![f](same.png)\n"
            "<img data-src=\"gone.png\" src=\"" + png_uri() + "\">");
  // Import puts the picture into the answer and does not write to the application folder.
  EXPECT_EQ(read(at("app/shared.png")), "a different picture of the same name");
}

// The screen, export and import read a reference the same way.
TEST_F(FaqStoreFixture, TheScreenAndExportResolveReferencesByOneRule) {
  write("app/img/a.png", kPng);
  kasanemi::platform::set_env("FAQ_TEST_IMAGES", kasanemi::utf8_from_path(dir / "app/img"));
  const std::string absolute = at("app/img/a.png");
  // Nine spellings of one file, with backslashes, "..", three ways to write a variable, an
  // absolute path and a file URL.
  for (const std::string& ref : std::vector<std::string>{"img/a.png", "./img\\a.png", "img/../img/a.png", "$FAQ_TEST_IMAGES/a.png",
                                "${FAQ_TEST_IMAGES}/a.png", "%FAQ_TEST_IMAGES%/a.png", "%FAQ_TEST_IMAGES%\\a.png",
                                absolute, file_url(absolute)}) {
    // The path comes back in one common form whatever the spelling was.
    EXPECT_EQ(store.image_for(ref), (Json{{"ok", true}, {"path", generic(absolute)}, {"data", png_uri()}})) << ref;
    EXPECT_EQ(store.embed_images("![x](" + ref + ")"), "![x](" + png_uri() + ")") << ref;
  }
  EXPECT_EQ(store.image_for("https://example.invalid/a.png")["ok"], false);
  // The message names the place that was searched, here the application folder joined with the
  // reference.
  EXPECT_EQ(store.image_for("gone.png"),
            (Json{{"ok", false}, {"message", "画像が見つかりません: " + generic(here) + "/gone.png"}}));
}

TEST_F(FaqStoreFixture, ExportRefusesWhenNothingIsShownOrTheTargetCannotBeWritten) {
  const std::string out = at("out.md");
  EXPECT_EQ(store.export_md(out), (Json{{"ok", false}, {"message", "書き出す対象がありません"}}));
  // The refusal comes before the file is opened, so no empty file is left.
  EXPECT_FALSE(std::filesystem::exists(out));
  add("q");
  EXPECT_EQ(store.export_md(out, "no match"), (Json{{"ok", false}, {"message", "書き出す対象がありません"}}));
  const std::string bad = at("no_folder/out.md");
  EXPECT_EQ(store.export_md(bad),
            (Json{{"ok", false}, {"message", "書き出せません: No such file or directory: " + bad}}));
}

TEST_F(FaqStoreFixture, SeedsANewStoreOnceAndNeverAgain) {
  // No seed path is set, so the file of this name in the application folder is used. The third
  // question has no answer and still counts.
  write("app/初期FAQ.md", "# 初期\n## 一\nA\n## 二\n分類: x\nB\n## 三\n");
  EXPECT_EQ(store.seed_if_new(), 3);
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(store.seed_if_new(), 0);
  EXPECT_EQ(store.remove(Json{1, 2, 3})["ok"], true);
  EXPECT_EQ(store.seed_if_new(), 0);  // seeded once: an emptied store stays empty
  EXPECT_EQ(store.list_items()["total"], 0);
  {
    std::lock_guard lock(log_mutex);
    EXPECT_EQ(logged.front(), "[faq] 初期FAQを取り込みました（3件）: " + at("app/初期FAQ.md"));
  }
  // Opens the database past the store to see the marker itself. Its value is the store's clock at
  // the time of seeding.
  Database db(store.db_file(), 5000);
  Statement marker(db, "SELECT v FROM faq_meta WHERE k = 'seeded'");
  ASSERT_TRUE(marker.step());
  EXPECT_EQ(marker.text(0), "2024-05-01T09:30:00");
}

TEST_F(FaqStoreFixture, SeedingWaitsForAnEmptyUnseededStore) {
  const std::string seed = write("seed.md", "## 種\n");
  store.setup({.seed_path = seed});
  const std::string md = write("import.md", "## 取り込み\n");
  store.import_md(md);
  EXPECT_EQ(store.seed_if_new(), 0);  // entries present
  // Removes the imported entry, so the store is empty again but has not been seeded.
  store.remove(Json{1});
  EXPECT_EQ(store.seed_if_new(), 1);  // an import wrote no marker
  EXPECT_EQ(questions(), (Strings{"種"}));

  Store no_questions;
  // A seed file without a single question adds nothing, but the attempt still counts as the one
  // seeding.
  no_questions.setup({.db_path = at("other.db"), .seed_path = write("empty.md", "# 見出しのみ\n"),
                      .here = here});
  EXPECT_EQ(no_questions.seed_if_new(), 0);
  write("empty.md", "## 後から足した質問\n");
  EXPECT_EQ(no_questions.seed_if_new(), 0);  // the marker was written anyway

  Store off;
  // The value なし switches seeding off.
  off.setup({.db_path = at("never/faq.db"), .seed_path = "なし", .here = here});
  EXPECT_EQ(off.seed_if_new(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "never"));  // no seed: the store is not even opened
}

TEST_F(FaqStoreFixture, ASeedThatCannotBeReadIsLoggedAndLeavesNothing) {
  const std::string seed = write("seed.md", "## 種\n");
  store.setup({.seed_path = seed});
  // Opens the store once, so that the tables exist before one of them is replaced below.
  store.list_items();
  // The seed file itself is readable. The added column must have a value and has no default, so
  // writing the marker fails.
  raw("DROP TABLE faq_meta; CREATE TABLE faq_meta (k TEXT PRIMARY KEY, v TEXT, must NOT NULL)");
  EXPECT_EQ(store.seed_if_new(), 0);
  // The seeded entries go when the marker cannot be written, so the two stand or fall together.
  // Entries without a marker would be a store half seeded.
  EXPECT_EQ(store.list_items()["total"], 0);
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(logged.back(), "[faq] 初期FAQを読めませんでした: SqliteError: データベースの制約に合わないため書き込めません: NOT NULL constraint failed: faq_meta.must");
}

}  // namespace
}  // namespace kasanemi::faq
