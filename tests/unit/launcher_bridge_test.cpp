/*
 * Drives the launcher's bridge by method name and JSON text, then checks the answers, the recorded
 * events and the files written. The fixture gives each test an App over a scratch folder; log
 * calls fill app.measurement and app.loads, and flush_log later writes the launch's log and CSV.
 * Parts with a narrower job, such as PDF input, OCR requests, Base64 and the limit on program
 * starts, are tested without the fixture. The limit behind program_starts() belongs to the whole
 * process, and the test that uses it up is the last one here.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <filesystem>
#include <fstream>

#include "test_paths.h"
#include "core/base64.h"
#include "core/program_starts.h"
#include "html_app/app.h"
#include "html_app/bridge/about.h"
#include "html_app/bridge/downloads.h"
#include "html_app/bridge/methods.h"
#include "html_app/bridge/ocr_requests.h"
#include "components/components.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// GoogleTest builds a new fixture for each test, so events, load reports and added methods do not
// carry over from one to the next.
class LauncherBridge : public ::testing::Test {
 protected:
  LauncherBridge() : app(StartClock::take()) {}
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("kasanemi_bridge_" + std::to_string(kasanemi::platform::process_id()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    auto& v = app.values;
    // The same folder for both means nothing was unpacked elsewhere. The test of the about text
    // moves BUNDLE away to get the other case.
    v.HERE = v.BUNDLE = (dir / "app").string();
    fs::create_directories(v.HERE);
    v.BASE_NAME = "kasanemi";
    v.EXE_PATH = v.HERE + "/kasanemi";
    v.CONFIG_PATH = v.HERE + "/kasanemi.ini";
    v.PACKAGING = "スクリプト";
    v.HTML_PATH = v.HERE + "/kasa_nemi_v22.html";
    // Comes after the folder and base name are set. The tests below read LOG_PATH, CSV_PATH and
    // COMPARE_PATH, which are not set by hand here.
    v.compute_measurement_paths();
    define_bridge(app);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Arguments go in as JSON text and the answer is parsed back, so each call covers the text form
  // too. A Failure thrown by the bridge reaches the test.
  Json call(const std::string& method, const Json& args = Json::array()) {
    return Json::parse(app.bridge.call(method, args.dump()));
  }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  App app;
  fs::path dir;
};

TEST_F(LauncherBridge, PublishesTheMethodsInTheirOrderAndNeverReplacesOne) {
  EXPECT_EQ(app.bridge.public_methods(),
            (std::vector<std::string>{"log", "about", "reveal", "ocr_ready", "ocr_pdf", "ocr_cancel", "copy_text",
                                      "fb_info", "fb_capture", "fb_pick_images", "fb_send", "fb_reveal_config"}));
  // add answers false for a name already taken and leaves the first method in place, which the
  // "log" call below confirms with its "ok".
  EXPECT_FALSE(app.bridge.add({"log", {}, [](auto&) { return Json("replaced"); }}));
  EXPECT_TRUE(app.bridge.add({"faq_list", {}, [](auto&) { return Json::array(); }}));
  // A name with a leading underscore can be added but is neither listed nor callable, so faq_list
  // stays the last public method.
  EXPECT_TRUE(app.bridge.add({"_faq_window", {}, [](auto&) { return Json(); }}));
  EXPECT_EQ(call("log", {"x"}), "ok");
  EXPECT_EQ(app.bridge.public_methods().back(), "faq_list");
  EXPECT_THROW(call("_faq_window"), Failure);
  EXPECT_THROW(call("no_such_method"), Failure);
  EXPECT_THROW(call("reveal"), Failure);  // a required argument is missing
}

TEST_F(LauncherBridge, LogPlacesPageTimesOnTheLauncherScaleOnceTheOriginIsKnown) {
  // The launcher's zero is 1,000,000 ms after the epoch and the page's is 200 ms later, so a page
  // time of 50 lands at 200 + 50 = 250. Before the page's origin is known, the real clock is
  // measured against this zero near 1970, which gives a huge number.
  app.measurement.set_origin(moment_from_epoch_ms(1'000'000), "test");
  call("log", {"before", 50});
  app.values.set_time_origin(1'000'000 + 200);
  call("log", {"after", 50, {{"側", "左"}, {"ms", 12.5}}});
  // A detail that is not valid JSON is kept as the text it is; an object is written as key=value
  // pairs with blanks between them.
  call("log", {"text", 1, "{broken"});
  const auto events = app.measurement.snapshot();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_GT(events[0].ms, 1000.0);  // the call's own time, not 50 ms after the origin
  EXPECT_DOUBLE_EQ(events[1].ms, 250.0);
  EXPECT_EQ(events[1].detail, "側=左 ms=12.5");
  EXPECT_EQ(events[2].detail, "{broken");
}

TEST_F(LauncherBridge, LoadReportsFillTargetsAndLoads) {
  // Reports of one side are merged: KB comes from the start event and ms from the finished one,
  // and both are in the same record at the end.
  call("log", {"ファイル読込開始", 1, {{"側", "左"}, {"KB", 4}}});
  call("log", {"読込解析完了", 2, {{"側", "左"}, {"ファイル", "a.txt"}, {"ms", 3}}});
  call("log", {"読込解析完了", 3, {{"ファイル", "b.txt"}}});  // no side: right target, empty side
  // An empty file name does not clear the target, so the left one is still a.txt.
  call("log", {"読込解析完了", 4, {{"側", "左"}, {"ファイル", ""}}});
  EXPECT_EQ(app.loads.targets[0], "a.txt");
  EXPECT_EQ(app.loads.targets[1], "b.txt");
  EXPECT_EQ(app.loads.by_side["左"]["KB"], 4);
  EXPECT_EQ(app.loads.by_side["左"]["ms"], 3);
  EXPECT_TRUE(app.loads.by_side.count(""));
}

// A build without a component still answers every method; checked in the build that leaves
// the components out.
TEST_F(LauncherBridge, AbsentComponentsAnswerWithTheirOwnTexts) {
  if (!load_feedback_component().desk) {
    const Json info = call("fb_info");
    ASSERT_TRUE(info.contains("error"));
    const std::string error = info["error"];
    // rfind with position 0 can only match at the start, so this is a "starts with" check.
    EXPECT_EQ(error.rfind("ImportError: 問合せの処理（feedback）を読み込めません。\n\n", 0), 0u) << error;
    EXPECT_NE(error.find("\n\nfeedback と feedback.ini を、この実行体と\n同じフォルダに置いてください。"),
              std::string::npos);
    // The calls that act answer ok = false instead of throwing, so the page gets an ordinary
    // answer.
    EXPECT_EQ(call("fb_send", {{{"kind", "x"}}})["ok"], false);
    EXPECT_EQ(call("fb_capture")["ok"], false);
  }
  if (!import_pdf_ocr()) {
    const Json ready = call("ocr_ready");
    EXPECT_EQ(ready["ok"], false);
    EXPECT_EQ(ready["reason"], "この実行ファイルには文字認識の処理（pdf_ocr）が入っていません。");
    EXPECT_EQ(ready["state"], "使えません: pdf_ocr がありません");
    // The argument is empty as well, yet the answer is about the absent component.
    const Json ocr = call("ocr_pdf", {""});
    EXPECT_EQ(ocr, (Json{{"ok", false}, {"message", "この実行ファイルには文字認識の処理（pdf_ocr）が入っていません。"}}));
    EXPECT_TRUE(app.measurement.snapshot().empty());  // nothing logged for an absent pipeline
  }
}

TEST(OcrInput, PdfBytesArriveInEveryFormThePageMaySend) {
  const std::string bytes = "%PDF-1.7\n\xfb\xff\xfe binary>?";  // "+" and "/" in standard Base64
  const std::string standard = base64_encode(bytes);
  // Guards the sample itself: without these characters the URL-safe form would equal the standard
  // one and prove nothing. The bytes FB FF FE start at offset 9, a multiple of three, and so
  // encode as "+//+".
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
  std::string url_safe = standard;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  const std::string unpadded = url_safe.substr(0, url_safe.find('='));
  // An empty text is a PDF of zero bytes, not a failure, so it differs from nullopt. The words
  // "data" and "base64" may be in either case and other parameters may stand between them, but
  // without the base64 mark, or without a comma, the text is refused.
  const struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {standard, bytes},
      {standard.substr(0, 8) + "\r\n" + standard.substr(8), bytes},
      {url_safe, bytes},
      {unpadded, bytes},
      {"data:application/pdf;base64," + standard, bytes},
      {"Data:application/pdf;name=a.pdf;BASE64," + url_safe, bytes},
      {"data:;base64," + standard, bytes},
      {"data:application/pdf," + standard, std::nullopt},  // not Base64 inside
      {"data:application/pdf;base64", std::nullopt},         // no data at all
      {"", std::string()},
      {"QUJD=RA==", std::nullopt},  // data after the end
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_bytes_from_page(c.text), c.bytes) << c.text;
}

// begin returns a shared flag that turns true when the conversion is to stop. It takes the id by
// reference and fills in an empty one from a counter, so two unnamed conversions get different ids
// and do not cancel each other.
TEST(OcrInput, ANewConversionUnderTheSameIdCancelsTheOldOne) {
  OcrRequests requests;
  std::string first = "左", second = "左", unnamed, other;
  const auto a = requests.begin(first);
  const auto b = requests.begin(unnamed);
  const auto c = requests.begin(other);
  EXPECT_EQ(unnamed, "ocr-1");
  EXPECT_EQ(other, "ocr-2");
  const auto replacing = requests.begin(second);
  EXPECT_TRUE(*a);  // the side chose another file: the old reading stops
  EXPECT_FALSE(*replacing);
  // The flag tells which conversion is ending. By id alone, the late end of the old one would
  // remove the new one, and the cancel below would find nothing.
  requests.end(first, a);  // the old one ending does not forget the new one
  EXPECT_TRUE(requests.cancel("左"));
  EXPECT_TRUE(*replacing);
  requests.end(second, replacing);
  // False, because no conversion is left under this id.
  EXPECT_FALSE(requests.cancel("左"));
  EXPECT_FALSE(*b);
  EXPECT_TRUE(requests.cancel(""));  // all of them
  EXPECT_TRUE(*b && *c);
}

TEST_F(LauncherBridge, RevealReportsWhatItFound) {
  const Json missing = call("reveal", {(dir / "nowhere" / "x.txt").string()});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["message"], "見つかりません: " + (dir / "nowhere" / "x.txt").string());
  // Empty text, null and a file URL without a path all count as no place given, which has a
  // message different from that of a missing file.
  for (const Json& nothing : {Json(""), Json(nullptr), Json("file://")}) {
    const Json answer = call("reveal", Json::array({nothing}));
    EXPECT_EQ(answer, (Json{{"ok", false}, {"message", "開く場所が指定されていません。"}})) << nothing.dump();
  }
}

// The detail is given once as an object and once as text holding JSON, and both must keep the
// order they were written in. A map sorted by key would give A=3 B=2 右=1 for the second.
TEST_F(LauncherBridge, LogKeepsThePagesKeyOrder) {
  call("log", Json::parse(R"(["x", 1, {"側": "左", "KB": 12.3, "a": "b"}])"));
  call("log", Json::parse(R"(["y", 1, "{\"右\": 1, \"B\": 2, \"A\": 3}"])"));
  const auto events = app.measurement.snapshot();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "側=左 KB=12.3 a=b");
  EXPECT_EQ(events[1].detail, "右=1 B=2 A=3");
}

// Percent signs are decoded only in file URLs, whose scheme may be in either case. A server name
// becomes the start of a //server path, while localhost is dropped. Plain paths come back
// unchanged, and null gives an empty text.
TEST_F(LauncherBridge, LocalPathTurnsFileUrlsIntoPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/tmp/a b.txt", "/tmp/a b.txt"},
      {"file:///tmp/%E3%82%AB%20x.txt", "/tmp/カ x.txt"},
      {"FILE:///tmp/a.txt", "/tmp/a.txt"},
      {"file://server/share/a%20b.txt", "//server/share/a b.txt"},
      {"file://localhost/tmp/a.txt", "/tmp/a.txt"},
      {"relative/x.txt", "relative/x.txt"}};
  for (const auto& [given, expected] : cases) EXPECT_EQ(local_path(given), expected) << given;
  EXPECT_EQ(local_path(Json()), "");
}

TEST_F(LauncherBridge, AboutRecordAndTextFollowTheInstallation) {
  auto& v = app.values;
  touch(v.HTML_PATH);
  // Two more viewer files beside the v22 that HTML_PATH names. They must be reported as unused,
  // and v22 itself must not.
  touch(fs::path(v.HERE) / "kasa_nemi_v9.html");
  touch(fs::path(v.HERE) / "kasa_nemi_v21.html");
  v.LOG_ENABLED = false;
  Json info = about_info(app);
  EXPECT_EQ(info["kind"], "スクリプト（ソースから実行）");
  EXPECT_EQ(info["viewer_note"], "スクリプトと同じフォルダの版");
  EXPECT_EQ(info["viewer_unused"], (Json{"kasa_nemi_v21.html", "kasa_nemi_v9.html"}));
  EXPECT_EQ(info["save_dir"], "（ダウンロードフォルダ）");
  EXPECT_EQ(info["log"], "とらない");
  EXPECT_EQ(info["feedback"], v.HERE + testing::native_path("/feedback.ini"));
  const std::string state = info["feedback_state"];
  EXPECT_EQ(state.rfind(load_feedback_component().desk ? "見つかりません（既定値で動作）" : "使えません: ", 0), 0u);
  // The state fills one line of the about text, while the message of an absent component has
  // several.
  EXPECT_EQ(state.find('\n'), std::string::npos);
  std::string text = about_text_of(info);
  EXPECT_EQ(text.rfind("カサネミ v1.21\n\n■ いま動いている実行体（スクリプト（ソースから実行））\n", 0), 0u);
  EXPECT_NE(text.find("\n■ 使っていない HTML が実行体の隣に残っています\nkasa_nemi_v21.html、kasa_nemi_v9.html\n"),
            std::string::npos);
  EXPECT_EQ(text.find("■ 内蔵ファイルの展開先"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  // Now BUNDLE is apart from HERE, and the section about the unpack folder appears.
  v.PACKAGED = true;
  v.PACKAGING = "1ファイル版";
  v.BUNDLE = (dir / "unpacked").string();
  info = about_info(app);
  EXPECT_EQ(info["kind"], "単一exe（1ファイル版）");
  EXPECT_NE(about_text_of(info).find("\n■ 内蔵ファイルの展開先\n" + v.BUNDLE + "\n"), std::string::npos);

  // Being packaged is not enough for that section: with BUNDLE equal to HERE it is gone again.
  v.PACKAGING = "1フォルダ版";
  v.BUNDLE = v.HERE;
  EXPECT_EQ(about_text_of(about_info(app)).find("■ 内蔵ファイルの展開先"), std::string::npos);
}

TEST_F(LauncherBridge, SaveDialogOffersTheFileTypeAndTheRightFirstFolder) {
  auto& v = app.values;
  // Only the folder is created. The proposed file does not exist, and the options must not depend
  // on it.
  const std::string proposed = utf8_from_path(dir / "Downloads" / path_from_utf8("結果.tsv"));
  fs::create_directories(dir / "Downloads");
  auto options = save_dialog_options(v, proposed);
  EXPECT_EQ(options.title, "カサネミ — 保存先");
  EXPECT_EQ(options.file_name, "結果.tsv");
  ASSERT_EQ(options.filters.size(), 2u);
  EXPECT_EQ(options.filters[0].name, "tsv ファイル (*.tsv)");
  EXPECT_EQ(options.filters[1].name, "すべてのファイル (*.*)");
  EXPECT_EQ(options.folder, (dir / "Downloads").string());

  // A name without an extension has no type to offer, so only the filter for all files remains.
  options = save_dialog_options(v, (dir / "README").string());
  ASSERT_EQ(options.filters.size(), 1u);

  // The first non-empty candidate decides, and only when it exists.
  v.DOWNLOAD_DIR = (dir / "missing").string();
  // Empty although the proposed Downloads folder exists: the missing fixed folder comes first and
  // decides.
  EXPECT_EQ(save_dialog_options(v, proposed).folder, "");
  // The folder last saved to comes before the fixed one, so the missing DOWNLOAD_DIR no longer
  // matters.
  v.set_last_save_dir(v.HERE);
  EXPECT_EQ(save_dialog_options(v, proposed).folder, v.HERE);
}

// Only the file name of the proposed path is used, placed in the fixed folder, which is created
// with its parents if needed. No result means no fixed folder is set or it cannot be made, here
// because a regular file is in the way.
TEST_F(LauncherBridge, FixedFolderIsCreatedOrGivenUp) {
  auto& v = app.values;
  EXPECT_FALSE(fixed_path(v, "/x/a.txt"));
  v.DOWNLOAD_DIR = (dir / "new" / "folder").string();
  EXPECT_EQ(fixed_path(v, "/x/a.txt"), v.DOWNLOAD_DIR + testing::native_path("/a.txt"));
  EXPECT_TRUE(fs::is_directory(v.DOWNLOAD_DIR));
  touch(dir / "file");
  v.DOWNLOAD_DIR = (dir / "file" / "sub").string();
  EXPECT_FALSE(fixed_path(v, "/x/a.txt"));
}

TEST_F(LauncherBridge, DownloadsWithoutAskingNeverReplaceAFile) {
  auto& v = app.values;
  std::set<std::string> handed_out;
  // A path counts as taken once it is handed out, not only when the file is there.
  // place_without_asking writes no file, so the disk alone would give two running downloads the
  // same name.
  auto taken = [&](const std::string& p) { return handed_out.count(p) > 0 || fs::exists(path_from_utf8(p)); };
  auto place = [&](const std::string& proposed) {
    auto path = place_without_asking(v, proposed, taken);
    if (path) handed_out.insert(*path);
    return path.value_or("(none)");
  };
  // No fixed folder: the proposed Downloads folder, made when the account has none yet.
  const fs::path downloads = dir / path_from_utf8("新しい利用者") / "Downloads";
  EXPECT_EQ(place((downloads / "result.txt").string()), (downloads / "result.txt").string());
  EXPECT_TRUE(fs::is_directory(downloads));
  // The same name again while the first is still being written, then a file the user has.
  EXPECT_EQ(place((downloads / "result.txt").string()), (downloads / "result (1).txt").string());
  touch(downloads / "mine.csv");
  EXPECT_EQ(place((downloads / "mine.csv").string()), (downloads / "mine (1).csv").string());

  v.DOWNLOAD_DIR = (dir / "fixed").string();
  fs::create_directories(v.DOWNLOAD_DIR);
  touch(fs::path(v.DOWNLOAD_DIR) / "result.txt");
  EXPECT_EQ(place((downloads / "result.txt").string()), v.DOWNLOAD_DIR + testing::native_path("/result (1).txt"));
  // result.txt is on disk and "result (1).txt" was handed out a moment ago, so the next free
  // number is 2.
  EXPECT_EQ(place((downloads / "result.txt").string()), v.DOWNLOAD_DIR + testing::native_path("/result (2).txt"));

  // A fixed folder that cannot be made falls back to the proposed folder; neither: no place.
  touch(dir / "file");
  v.DOWNLOAD_DIR = (dir / "file" / "sub").string();
  EXPECT_EQ(place((downloads / "x.txt").string()), (downloads / "x.txt").string());
  EXPECT_EQ(place((dir / "file" / "other" / "x.txt").string()), "(none)");
}

// Missing padding is tolerated: "QUJ" gives "AB". A single character holds too few bits for a
// byte, and anything after the padding is refused.
TEST(LauncherBase64, DecodesLenientlyAndRefusesBrokenData) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"QU\r\nJD\n", std::string("ABC")},
      {"QUJ", std::string("AB")},
      {"Q", std::nullopt},
      {"QQ==QQ==", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(base64_decode(text), expected) << text;
  // The length is given for the second sample because it starts with a zero byte, which would
  // otherwise end the string at once.
  for (const std::string& bytes : {std::string(), std::string("\0\xff\x10", 3), std::string("カサネミ")})
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  EXPECT_EQ(base64_encode("AB"), "QUI=");
}

// A page that calls the bridge in a loop: what it can make the launcher keep, write and start
// stays bounded.
std::string read_all(const std::string& p) {
  // Binary, so that CR LF and the byte order mark reach the checks unchanged on each platform.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProgramStartsTest, AFewWithinTheSpanTheRestRefusedUntilItPasses) {
  // The limiter reads this variable through the lambda, so the test moves time itself and never
  // waits.
  auto now = std::chrono::steady_clock::time_point{};
  ProgramStarts starts(3, std::chrono::milliseconds(1000), [&] { return now; });
  // Times add up from step to step: starts at 0, 100 and 200 fill the three places, and tries at
  // 200 and 900 are refused. At 1000 the first start is a full span old and its place is free.
  // Refused tries do not count, or the one at 900 would still block this one.
  const struct {
    int advance_ms;
    bool taken;
  } steps[] = {{0, true},   {100, true},  {100, true},  {0, false}, {700, false},
               {100, true},  // the first start has left the span
               {0, false},   {100, true}, {100, true}, {0, false}, {5000, true}};
  int i = 0;
  for (const auto& step : steps) {
    now += std::chrono::milliseconds(step.advance_ms);
    EXPECT_EQ(starts.take(), step.taken) << "step " << i++;
  }
}

TEST_F(LauncherBridge, LogKeepsABoundedListAndCountsTheRestInTheRemarks) {
  // Both texts carry a line break followed by what looks like a log line of its own, and both are
  // longer than what is kept of them.
  const std::string detail = "長い説明\n  12:00:00.000  偽の行" + std::string(5000, 'x');
  const std::string name = std::string(300, 'n') + "\n  12:00:00.000  偽の行";
  const Json args = Json::array({name, nullptr, detail});
  std::size_t answered = 0;
  // The page gets "ok" for the events past the bound too; they are counted, not reported back.
  for (std::size_t i = 0; i < PAGE_EVENTS_MAX + 50; ++i) answered += call("log", args) == Json("ok");
  EXPECT_EQ(answered, PAGE_EVENTS_MAX + 50);
  call("log", {"画面表示完了", 5});  // the first milestone still counts; a second one does not
  call("log", {"画面表示完了", 6});
  app.measurement.log_event("終了");  // the launcher's own events still go in

  const auto events = app.measurement.snapshot();
  // The full list, one milestone and the launcher's own event. The 50 calls too many and the
  // second milestone make the 51 dropped.
  ASSERT_EQ(events.size(), PAGE_EVENTS_MAX + 2);
  EXPECT_EQ(events[PAGE_EVENTS_MAX].name, "画面表示完了");
  EXPECT_EQ(events.front().name, std::string(EVENT_NAME_MAX, 'n'));
  // The detail is cut at EVENT_DETAIL_MAX, and a remark on the omitted bytes follows.
  EXPECT_EQ(events.front().detail.rfind(detail.substr(0, EVENT_DETAIL_MAX) + "…（", 0), 0u);
  EXPECT_NE(events.front().detail.find("バイト省略）"), std::string::npos);
  EXPECT_EQ(events.back().name, "終了");
  EXPECT_EQ(app.measurement.dropped_events(), 51u);

  app.log_files.flush_log(app, true);
  const std::string log = read_all(app.values.LOG_PATH);
  EXPECT_NE(log.find("\n  備考: 記録しきれなかったできごと: 51件（1回の起動で5000件まで）\n"), std::string::npos);
  EXPECT_NE(log.find("画面表示完了 まで）"), std::string::npos);  // the total was measured
  // Every event is one line, with its name and the rest of its detail on it; none forged.
  std::size_t event_lines = 0;
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find("偽の行") == std::string::npos) continue;
    ++event_lines;
    // The line break inside the detail is written as a backslash and an n, so the imitation stays
    // within its own event's line.
    EXPECT_NE(line.find(std::string(EVENT_NAME_MAX, 'n') + "  長い説明\\n  12:00:00.000  偽の行xxx"), std::string::npos);
  }
  EXPECT_EQ(event_lines, PAGE_EVENTS_MAX);
  EXPECT_EQ(log.find("\n  12:00:00.000"), std::string::npos);
  EXPECT_NE(read_all(app.values.CSV_PATH).find("記録しきれなかったできごと: 51件"), std::string::npos);
}

TEST_F(LauncherBridge, ComparisonsPastTheSizeBoundGoToAFreshFile) {
  // The header comes on top of MEASURE_FILE_MAX bytes, so the file is past the bound before the
  // first comparison is logged.
  const std::string old_rows = "\xEF\xBB\xBF" "比較日時\r\n" + std::string(MEASURE_FILE_MAX, 'r') + "\r\n";
  std::ofstream(app.values.COMPARE_PATH, std::ios::binary) << old_rows;
  call("log", {"比較完了", Json(), {{"左", "a.txt"}, {"右", "b.txt"}}});
  call("log", {"比較完了", Json(), {{"左", "c.txt"}, {"右", "d.txt"}}});

  // The old file is moved aside whole, byte for byte. Both comparisons then go to the same new
  // file, so the second one must not start another.
  EXPECT_EQ(read_all(old_file_name(app.values.COMPARE_PATH, 1)), old_rows);
  const std::string fresh = read_all(app.values.COMPARE_PATH);
  EXPECT_EQ(fresh.rfind("\xEF\xBB\xBF" "比較日時,包み方,", 0), 0u);
  EXPECT_NE(fresh.find("a.txt,b.txt"), std::string::npos);
  EXPECT_NE(fresh.find("c.txt,d.txt"), std::string::npos);
}

TEST_F(LauncherBridge, LaunchRowPastTheSizeBoundStartsAFreshFileAtRunNumberOne) {
  std::ofstream(app.values.CSV_PATH, std::ios::binary)
      << "\xEF\xBB\xBF" "実行日時,通番\r\n" << std::string(MEASURE_FILE_MAX, 'r') << "\r\n";
  // One byte past the bound, so one flush has to renew the log and the CSV together.
  std::ofstream(app.values.LOG_PATH, std::ios::binary) << std::string(MEASURE_FILE_MAX + 1, 'l');
  app.log_files.flush_log(app, true);
  const std::string fresh = read_all(app.values.CSV_PATH);
  ASSERT_EQ(fresh.rfind("\xEF\xBB\xBF" "実行日時,通番,", 0), 0u);
  EXPECT_NE(fresh.find("\r\n2"), std::string::npos);  // the row's date begins with the year
  // The run number starts again at 1, since the rows before it are in the file moved aside.
  EXPECT_NE(fresh.find(",1,"), std::string::npos);
  EXPECT_EQ(read_all(old_file_name(app.values.LOG_PATH, 1)).size(), MEASURE_FILE_MAX + 1);
  EXPECT_EQ(read_all(app.values.LOG_PATH).rfind(std::string(78, '='), 0), 0u);  // a whole block, header first
}

TEST_F(LauncherBridge, RevealStartsNothingOnceTheFewAreUsed) {
  const std::string file = (dir / "a.txt").string();
  std::ofstream(file) << "x";
  // Uses up whatever the process has left of its starts, so the body is empty. The calls below
  // count on no place becoming free in the meantime.
  while (program_starts().take()) {
  }
  // Sized before the threads start: each one writes through a pointer to its own element, so the
  // vector must not grow, and no lock is needed.
  std::vector<Json> answers(64);
  std::vector<std::thread> callers;
  for (auto& answer : answers)
    callers.emplace_back([&, target = &answer] { *target = call("reveal", {file}); });
  // The answers may be read only after all threads have been joined.
  for (auto& t : callers) t.join();
  for (const auto& answer : answers)
    EXPECT_EQ(answer, (Json{{"ok", false}, {"message", TOO_MANY_STARTS}}));
  // What would start nothing is answered as before.
  EXPECT_EQ(call("reveal", {(dir / "no" / "x").string()})["message"], "見つかりません: " + (dir / "no" / "x").string());
}

}  // namespace
}  // namespace kasanemi
