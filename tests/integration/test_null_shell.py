"""The launcher's start-up with the null shell: no display and no engine, the page a script of
calls (KASANEMI_NULL_PAGE) whose answers the shell records (KASANEMI_NULL_RECORD). The calls
take the real road: the shell's call reader, the call pool, the page object and the log."""
import base64
import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import test_measurement as measurement  # noqa: E402 (the CSV reader; its tests are not run here)
from harness import Install  # noqa: E402 (KASANEMI_BINARY names the null-shell launcher)


BUILT = os.environ.get("KASANEMI_BUILT_COMPONENTS", "").split(",")


def nested(levels):
    value = 1
    for _ in range(levels):
        value = [value]
    return value


def blank_pdf():
    """A one-page PDF with nothing on its page, as Base64."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"]
    data, offsets = b"%PDF-1.4\n", []
    for number, text in enumerate(objects, start=1):
        offsets.append(len(data))
        data += f"{number} 0 obj\n{text}\nendobj\n".encode()
    table = len(data)
    data += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    data += b"".join(f"{offset:010d} 00000 n \n".encode() for offset in offsets)
    data += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{table}\n%%EOF\n".encode()
    return base64.b64encode(data).decode()


class NullShellStartTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        self.app.place_page("never_shown.html")  # the null shell never reads the page's text
        self.page_url = (self.app.folder / "kasa_nemi_v22.html").as_uri()
        self.log = self.app.folder / "kasanemi.log"

    def tearDown(self):
        self.app.remove()

    def run_page(self, lines):
        """Runs the launcher on a script of page lines without a display; gives the record."""
        script, record = self.app.root / "page.jsonl", self.app.root / "record.jsonl"
        record.unlink(missing_ok=True)  # the shell adds to a record that is there
        script.write_text("".join(json.dumps(line) + "\n" for line in lines), encoding="utf-8")
        env = self.app.env(display=False)
        # Its temporary files (the OCR's copies of a PDF) stay in its own folder, apart from the
        # tests that count theirs in the system's.
        temporary = self.app.root / "tmp"
        temporary.mkdir(exist_ok=True)
        env.update(KASANEMI_NULL_PAGE=str(script), KASANEMI_NULL_RECORD=str(record), TMPDIR=str(temporary))
        result = subprocess.run([str(self.app.exe)], cwd=self.app.root, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return [json.loads(line) for line in record.read_text(encoding="utf-8").splitlines()]

    def events(self):
        """(elapsed ms, name) of each line of the block's event table, in the block's order."""
        rows = []
        for line in self.log.read_text(encoding="utf-8").splitlines():
            if line[2:3].isdigit() and line[4:5] == ":":
                elapsed, _, name = line.split()[1:4]
                rows.append((float(elapsed), name))
        return rows

    def answers(self, record):
        return {entry["line"]: entry for entry in record if entry["kind"] == "answer"}

    def test_start_up_without_a_display_is_measured_from_request_to_end(self):
        record = self.run_page([
            {"method": "log", "args": ["ファイル読込開始", 0, {"側": "左", "KB": 10.5}]},
            {"do": "loaded"},
            {"method": "log", "args": ["画面表示完了", None, ""]},
            {"do": "close"},
        ])
        self.assertEqual([e["kind"] for e in record], ["answer", "loaded", "answer", "closed"])
        self.assertEqual([e["value"] for e in record if e["kind"] == "answer"], ["ok", "ok"])
        self.assertEqual([name for _, name in self.events()],
                         ["起動要求（ここを0とする）", "ランタイム初期化完了", "設定読込完了", "webview読み込み完了",
                          "ウィンドウ生成完了", "GUI開始", "ファイル読込開始", "DOM構築完了", "画面表示完了",
                          "ウィンドウを閉じた", "終了"])
        block = self.log.read_text(encoding="utf-8")
        self.assertEqual(block.count("起動ログ"), 1)
        self.assertIn("ファイル読込開始  側=左 KB=10.5", block)
        self.assertIn("画面表示完了 まで）", block)

        [row] = measurement.read_csv(self.app.folder / "kasanemi_計測.csv")
        self.assertEqual(row["通番"], "1")
        self.assertEqual(row["WebView2版"], "null shell")
        self.assertNotEqual(row["画面表示完了ms"], "")
        self.assertEqual(row["総起動ms"], row["画面表示完了ms"])
        self.assertLessEqual(float(row["DOM構築ms"]), float(row["画面表示完了ms"]))
        self.assertEqual(row["備考"], "")

    def test_each_call_gets_the_answer_a_real_page_would(self):
        elsewhere = (self.app.root / "elsewhere.html").as_uri()
        # (script line, whether the promise is fulfilled, what the answer must show)
        cases = [
            ({"method": "log", "args": ["深い", 1, nested(64)]}, True, lambda v: v == "ok"),
            ({"method": "log", "args": ["深い", 1, nested(65)]}, True,
             lambda v: v["ok"] is False and v["message"].startswith("入れ子が深すぎます")),
            ({"method": "log", "args": ["孤立", 1, "a\ud800b"]}, True, lambda v: v == "ok"),
            ({"method": "about", "args": []}, True,
             lambda v: v["viewer_found"] is True and f"■ 表示に使っている HTML（スクリプトと同じフォルダの版）\n"
                       f"{self.app.folder / 'kasa_nemi_v22.html'}\n" in v["text"]),
            ({"method": "about", "args": [], "href": elsewhere}, False, lambda e: e == "この文書からは呼び出せません"),
            ({"method": "no_such_method", "args": []}, False, lambda e: "no_such_method" in e),
        ]
        # Without a window a dialog gives what the components answer when there is none.
        if "feedback" in BUILT:
            cases.append(({"method": "fb_pick_images", "args": []}, True, lambda v: v == {"ok": True, "images": []}))
        if "faq" in BUILT:
            cases.append(({"method": "faq_import", "args": []}, True,
                          lambda v: v == {"ok": False, "message": "ファイルを選ぶ窓を出せませんでした"}))
        record = self.run_page([line for line, _, _ in cases] + [{"do": "close"}])
        answers = self.answers(record)
        for number, (line, fulfilled, shows) in enumerate(cases, start=1):
            with self.subTest(line=json.dumps(line, ensure_ascii=False)[:80]):
                answer = answers[number]
                self.assertEqual(answer["fulfilled"], fulfilled, answer)
                self.assertTrue(shows(answer["value"] if fulfilled else answer["error"]), answer)
        self.assertEqual([name for _, name in self.events() if name in ("深い", "孤立")], ["深い", "孤立"])

    def test_page_times_count_from_each_document_s_own_origin(self):
        # A sign at its arrival (no ms), then a pause, then a call whose ms 0 is its document's
        # start: the block, in time order, must put each origin before its own sign and after
        # the previous document's load.
        pause = {"do": "wait", "event": "never", "timeout_ms": 30}
        record = self.run_page([
            {"method": "log", "args": ["合図1", None, ""]}, pause,
            {"method": "log", "args": ["原点1", 0, ""]}, {"do": "loaded"},
            {"do": "navigate", "url": "https://example.com/"},
            {"do": "navigate", "url": "about:blank", "followed": False},
            {"do": "navigate", "url": self.page_url + "?again"},
            {"method": "log", "args": ["合図2", None, ""]}, pause,
            {"method": "log", "args": ["原点2", 0, ""]}, {"do": "loaded"},
        ])
        self.assertEqual([(e["url"], e["decision"]) for e in record if e["kind"] == "navigation"],
                         [("https://example.com/", "open_outside"), ("about:blank", "refuse"),
                          (self.page_url + "?again", "allow")])
        self.assertEqual(record[-1]["kind"], "closed", "the end of the script closes the window")
        order = [name for _, name in self.events()
                 if name in ("GUI開始", "原点1", "合図1", "DOM構築完了", "原点2", "合図2", "ウィンドウを閉じた")]
        self.assertEqual(order, ["GUI開始", "原点1", "合図1", "DOM構築完了", "原点2", "合図2", "DOM構築完了",
                                 "ウィンドウを閉じた"])

    @unittest.skipUnless("ocr" in BUILT, "the build carries no OCR")
    def test_the_launcher_s_page_events_reach_the_page_before_the_call_s_answer(self):
        record = self.run_page([
            {"method": "ocr_pdf", "args": [blank_pdf(), "blank.pdf", "r1"]},
            {"do": "wait", "event": "kasanemi:ocr-progress", "timeout_ms": 10000},
            {"do": "wait", "event": "kasanemi:ocr-progress", "timeout_ms": 50},
        ])
        self.assertEqual([e["kind"] for e in record], ["page_event", "answer", "waited", "waited", "closed"])
        self.assertEqual(record[0]["name"], "kasanemi:ocr-progress")
        self.assertEqual(record[0]["detail"], {"id": "r1", "name": "blank.pdf", "done": 1, "total": 1})
        self.assertEqual((record[1]["value"]["ok"], record[1]["value"]["pages"]), (True, 1), record[1])
        self.assertEqual([e["seen"] for e in record if e["kind"] == "waited"], [True, False])


    def test_downloads_go_where_the_launcher_decides_and_asking_without_a_window_cancels(self):
        target = self.app.root / "保存先"
        target.mkdir()
        (target / "報告.csv").write_text("前からある", encoding="utf-8")
        download = {"do": "download", "name": "報告.csv", "text": "新しい", "folder": str(self.app.root / "DL")}
        # (settings, the launcher's decision, the file it lands in, or None)
        cases = [
            ("", "cancel", None),
            (f"[settings]\nask_save_location = いいえ\ndownload_dir = {target}\n", "save_as_new", "報告 (1).csv"),
        ]
        for settings, decision, landed in cases:
            with self.subTest(decision=decision):
                if settings:
                    self.app.write_settings(settings)
                record = self.run_page([download])
                [outcome] = [e for e in record if e["kind"] == "download"]
                self.assertEqual(outcome["decision"], decision, outcome)
                self.assertEqual(outcome["written"], landed is not None, outcome)
                if landed:
                    self.assertEqual(Path(outcome["path"]), target / landed)
                    self.assertEqual((target / landed).read_text(encoding="utf-8"), "新しい")
        self.assertEqual((target / "報告.csv").read_text(encoding="utf-8"), "前からある")
        self.assertFalse((self.app.root / "DL").exists())


if __name__ == "__main__":
    unittest.main()
