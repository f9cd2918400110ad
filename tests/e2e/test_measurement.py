import csv
import io
import os
import subprocess
import unittest

from harness import Install

LAUNCH_COLUMNS = 41
COMPARE_COLUMNS = 21


def read_records(path):
    """The rows as a spreadsheet reads them, line breaks inside quoted cells included."""
    data = path.read_bytes()
    assert data.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
    return list(csv.DictReader(io.StringIO(data[3:].decode("utf-8"), newline="")))


def run_with_read_only(app, folder, args=(), display=True, timeout=90):
    """Runs the launcher while `folder` cannot be written to: a read-only mount of its own
    for root (who may write anywhere), its mode bits for anyone else."""
    if os.geteuid() == 0:
        script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"'
        command = ["unshare", "-m", "sh", "-c", script, "sh", str(folder), str(app.exe), *args]
    else:
        folder.chmod(0o555)
        command = [str(app.exe), *args]
    try:
        result = subprocess.run(command, cwd=app.root, env=app.env(display), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
    finally:
        folder.chmod(0o755)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def read_csv(path):
    data = path.read_bytes()
    assert data.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
    assert b"\r\n" in data and b"\n" not in data.replace(b"\r\n", b""), "line ends are not CR LF"
    return list(csv.DictReader(io.StringIO(data[3:].decode("utf-8"), newline="")))


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class MeasurementFilesTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        self.log = self.app.folder / "kasanemi.log"
        self.launches = self.app.folder / "kasanemi_計測.csv"
        self.compares = self.app.folder / "kasanemi_比較.csv"

    def tearDown(self):
        self.app.remove()

    def launch(self, args=()):
        code, out, err = self.app.run(args, timeout=90)
        self.assertEqual(code, 0, out + err)

    def test_a_session_leaves_one_block_one_launch_row_and_two_comparison_rows(self):
        self.app.place_page("measured_session.html")
        self.launch()

        block = self.log.read_text(encoding="utf-8")
        self.assertTrue(block.startswith("=" * 78 + "\n"))
        self.assertEqual(block.count("起動ログ"), 1)
        names = [line[38:].split("  ")[0] for line in block.splitlines() if line[2:3].isdigit() and line[4:5] == ":"]
        for earlier, later in [("起動要求（ここを0とする）", "ランタイム初期化完了"), ("ランタイム初期化完了", "設定読込完了"),
                               ("設定読込完了", "webview読み込み完了"), ("webview読み込み完了", "ウィンドウ生成完了"),
                               ("ウィンドウ生成完了", "GUI開始"), ("ウィンドウを閉じた", "終了")]:
            self.assertLess(names.index(earlier), names.index(later), names)
        self.assertIn("DOM構築完了", names)
        self.assertIn("  立ち上がり合計: ", block)
        self.assertIn("画面表示完了 まで）", block)
        self.assertIn('  読み込んだファイル: 左 a,"b".txt ／ 右 右.txt', block)
        self.assertTrue(block.endswith("\n\n"))

        header = self.launches.read_bytes()[3:].split(b"\r\n")[0].decode("utf-8").split(",")
        self.assertEqual(len(header), LAUNCH_COLUMNS)
        [row] = read_csv(self.launches)
        self.assertEqual(row["通番"], "1")
        self.assertEqual(row["起動区分"], "初回（この PC で1回目）")
        self.assertEqual(row["包み方"], "スクリプト")
        self.assertEqual(row["アプリ版"], "カサネミ v1.21")
        self.assertEqual(row["EXEパス"], str(self.app.exe))
        self.assertEqual(row["対象ファイル左"], 'a,"b".txt')
        self.assertEqual(row["対象ファイル右"], "右.txt")
        self.assertEqual(row["総起動ms"], row["画面表示完了ms"])
        self.assertNotEqual(row["画面表示完了ms"], "")
        self.assertEqual(row["展開ms"], "")
        self.assertNotIn("画面表示完了を受け取れませんでした", row["備考"])

        first, second = read_csv(self.compares)
        self.assertEqual(len(first), COMPARE_COLUMNS)
        expected = {"左ファイル": 'a,"b".txt', "右ファイル": "右.txt", "左KB": "10.5", "右KB": "3", "左行数": "100",
                    "右行数": "98", "差分計算ms": "1.5", "描画ms": "2", "読込開始から表示までms": "12.5",
                    "差分箇所": "3", "変更": "1", "削除": "1", "追加": "1", "包み方": "スクリプト",
                    "EXEパス": str(self.app.exe)}
        for key, value in expected.items():
            self.assertEqual(first[key], value, key)
            self.assertEqual(second[key], value, key)
        self.assertEqual((first["左読込ms"], first["右読込ms"]), ("4.5", "3.25"))
        self.assertEqual((second["左読込ms"], second["右読込ms"]), ("", ""))

    def test_second_launch_is_numbered_and_warm(self):
        self.app.place_page("measured_session.html")
        self.launch()
        self.launch()
        first, second = read_csv(self.launches)
        self.assertEqual(second["通番"], "2")
        self.assertEqual(second["起動区分"], "2回目以降")
        self.assertNotEqual(second["前回起動からの分"], "")
        self.assertEqual(self.log.read_text(encoding="utf-8").count("起動ログ"), 2)

    def test_unmeasured_runs_write_nothing(self):
        self.app.place_page("measured_session.html")
        self.launch(["some-file.txt"])
        self.app.write_settings("[settings]\nlog = いいえ\n")
        self.launch()
        for path in (self.log, self.launches, self.compares):
            self.assertFalse(path.exists(), path)

    def test_page_that_never_reports_shown_gets_the_remark_and_the_fallback_total(self):
        self.app.place_page("never_shown.html")
        self.launch()
        [row] = read_csv(self.launches)
        self.assertTrue(row["備考"].startswith("画面表示完了を受け取れませんでした（HTML が計測に対応していない可能性）"))
        self.assertEqual(row["画面表示完了ms"], "")
        self.assertEqual(row["総起動ms"], row["DOM構築ms"])
        self.assertIn("DOM構築完了 まで）", self.log.read_text(encoding="utf-8"))

    def test_page_times_count_from_the_calling_document_s_own_origin_across_a_new_load(self):
        self.app.place_page("origin_per_document.html")
        self.launch()
        events = [line.split()[1:4] for line in self.log.read_text(encoding="utf-8").splitlines()
                  if line[2:3].isdigit() and line[4:5] == ":"]
        at = {}
        for elapsed, _, name in events:
            at.setdefault(name, []).append(float(elapsed))
        # Time 0 of each document lies between the start of its load and its load's end, well
        # before the call that reported it; after the new load it is the new document's.
        [gui], loads, [first], [second] = at["GUI開始"], at["DOM構築完了"], at["原点1"], at["原点2"]
        self.assertEqual(len(loads), 2, events)
        self.assertLessEqual(gui, first, events)
        self.assertLess(first, loads[0], events)
        self.assertLess(loads[0], second, events)
        self.assertLess(second, loads[1], events)

    def test_log_folder_from_settings(self):
        self.app.place_page("never_shown.html")
        logs = self.app.root / "ログ 置き場"
        logs.mkdir()
        self.app.write_settings(f'[設定]\nログ出力先 = "{logs}"\n'.replace("\n", "\r\n"), encoding="cp932")
        self.launch()
        self.assertTrue((logs / "kasanemi_計測.csv").exists())
        self.assertFalse(self.launches.exists())


    def test_line_breaks_in_cells_stay_in_their_row_and_rows_are_numbered_in_turn(self):
        self.app.place_page("measured_breaks.html")
        self.launch()
        self.launch()
        rows = read_records(self.launches)
        self.assertEqual([row["通番"] for row in rows], ["1", "2"])
        for row in rows:
            self.assertEqual(row["対象ファイル左"], "report\r2024.txt")
            self.assertEqual(row["対象ファイル右"], "two\nlines\r\nname.txt")
            self.assertEqual(len(row), LAUNCH_COLUMNS)
        compares = read_records(self.compares)
        self.assertEqual([(r["左ファイル"], r["右ファイル"]) for r in compares],
                         [("report\r2024.txt", "two\nlines\r\nname.txt")] * 2)

    def test_an_empty_launch_csv_gets_its_header_back(self):
        self.app.place_page("measured_session.html")
        self.launches.write_bytes(b"")
        self.launch()
        self.launch()
        rows = read_csv(self.launches)
        self.assertEqual([row["通番"] for row in rows], ["1", "2"])
        self.assertEqual(self.launches.read_bytes().count("実行日時".encode("utf-8")), 1)

    def test_a_launch_csv_that_cannot_be_opened_is_told_once_in_the_block_and_the_about_report(self):
        self.app.place_page("about_and_close.html")
        self.launches.mkdir()  # in the way of the file, as a locked file would be
        self.launch()
        block = self.log.read_text(encoding="utf-8")
        problem = "計測ファイルを書けませんでした: " + str(self.launches)
        self.assertEqual(block.count("立ち上がり合計"), 1, block)
        self.assertEqual(block.count("  備考: "), 1, block)
        [about] = [line for line in block.splitlines() if "  about  " in line]
        self.assertIn(problem, about)
        [remark] = [line for line in block.splitlines() if line.startswith("  備考: ")]
        self.assertIn(problem, remark)

    def test_a_read_only_log_folder_is_told_by_version(self):
        logs = self.app.root / "logs"
        logs.mkdir()
        self.app.write_settings(f"[settings]\nlog_dir = {logs}\n")
        code, out, err = run_with_read_only(self.app, logs, ["--version"])
        self.assertEqual(code, 0, out + err)
        self.assertIn("計測ファイルを書けませんでした: " + str(logs / "kasanemi.log"), out)

        # A measured run goes on without its files.
        self.app.place_page("measured_session.html")
        code, out, err = run_with_read_only(self.app, logs)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(list(logs.iterdir()), [])

    def test_a_throw_away_profile_is_said_to_live_in_memory(self):
        self.app.place_page("about_and_close.html")
        self.app.write_settings("[settings]\nwebview_profile = 使い捨て\n")
        self.launch()
        block = self.log.read_text(encoding="utf-8")
        self.assertIn("使い捨て（毎回メモリ上に作成し、終了時に破棄）", block)
        [about] = [line for line in block.splitlines() if "  about  " in line]
        self.assertIn("使い捨て（起動のたびにメモリ上へ作成）", about)
        self.assertNotIn("%TEMP%", block)
        self.assertEqual(list(self.app.appdata.iterdir()), [], "a throw-away profile left files behind")

    def test_a_page_that_floods_the_log_leaves_a_bounded_block_of_one_line_events(self):
        self.app.place_page("flood_and_close.html")
        self.launch()
        block = self.log.read_text(encoding="utf-8")
        lines = block.splitlines()
        flooded = [line for line in lines if "あふれ" in line]
        self.assertTrue(4900 <= len(flooded) <= 5000, len(flooded))
        for line in flooded:
            self.assertIn("あふれ\\n  12:00:00.000", line)  # the name's line feed, written as an escape
            self.assertTrue(line.endswith("バイト省略）"), line[-80:])  # the detail, cut
        self.assertFalse([line for line in lines if line.startswith("  12:00:00.000")])
        self.assertLess(len(block.encode("utf-8")), 5000 * 2300, "details are cut")
        [remark] = [line for line in lines if line.startswith("  備考: ")]
        self.assertIn("記録しきれなかったできごと: ", remark)
        self.assertIn("画面表示完了 まで）", block)
        [row] = read_csv(self.launches)
        self.assertNotEqual(row["画面表示完了ms"], "")
        self.assertIn("記録しきれなかったできごと: ", row["備考"])

    def test_a_kept_profile_is_readable_by_its_user_alone(self):
        self.app.place_page("about_and_close.html")
        self.launch()
        profile = self.app.appdata / "kasanemi" / "WebView2"
        self.assertTrue(profile.is_dir(), list(self.app.appdata.rglob("*")))
        self.assertEqual(profile.stat().st_mode & 0o777, 0o700)

    def test_a_read_only_local_data_folder_runs_with_a_throw_away_profile(self):
        self.app.place_page("about_and_close.html")
        code, out, err = run_with_read_only(self.app, self.app.appdata)
        self.assertEqual(code, 0, out + err)
        block = self.log.read_text(encoding="utf-8")
        self.assertIn("プロファイルフォルダを作れず使い捨てで起動", block)
        [about] = [line for line in block.splitlines() if "  about  " in line]
        self.assertIn("プロファイルフォルダを作れないため、今回は使い捨て", about)
        [row] = read_csv(self.launches)
        self.assertNotEqual(row["画面表示完了ms"], "")
        self.assertIn("プロファイルフォルダを作れず使い捨てで起動", row["備考"])


class FatalStartTest(unittest.TestCase):
    def test_a_failed_start_still_gets_its_block_and_row(self):
        app = Install()
        try:
            code, _, _ = app.run(display=False)
            self.assertEqual(code, 1)
            [row] = read_csv(app.folder / "kasanemi_計測.csv")
            self.assertEqual(row["総起動ms"], "")
            self.assertIn("測定できませんでした", (app.folder / "kasanemi.log").read_text(encoding="utf-8"))
        finally:
            app.remove()


if __name__ == "__main__":
    unittest.main()
