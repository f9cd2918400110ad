"""The built comparison page in the real window: files are opened the way a user opens them,
through the page's file buttons (Ctrl+O, Ctrl+Shift+O) and the file chooser."""
import csv
import io
import json
import os
import shutil
import subprocess
import time
import unittest

from harness import BINARY, FIXTURES, PAGE_NAME, Install, built_with, window_titles

PAGE = BINARY.parent / PAGE_NAME
DRAG_SOURCE = os.environ.get("KASANEMI_DRAG_SOURCE", "")
COMPARE_FIXTURES = FIXTURES / "compare"


def visible_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True).stdout
    return set(out.split())


def window_named(prefix):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{prefix}"], capture_output=True, text=True).stdout
    ids = out.split()
    return ids[0] if ids else None


def xdotool(*args):
    subprocess.run(["xdotool", *args], capture_output=True, timeout=10)


def wait_until(check, timeout=30, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(step)
    return None


# Appended to the built page: watches what the user's keys did and hands it over as downloads.
# The find bar's count and the row it took the view to, once the count shows; the text put up
# for printing, when the engine prints.
WATCH_FIND_AND_PRINT = """
<script>
(() => {
  const save = (name, data) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([JSON.stringify(data)], { type: 'application/json' }));
    link.download = name;
    document.body.append(link);
    link.click();
  };
  const timer = setInterval(() => {
    const count = document.getElementById('find-count').textContent;
    const row = document.querySelector('#rows .row.selected');
    if (!count.includes('件') || !row) return;
    clearInterval(timer);
    save('find_state.json', { count, row: row.textContent, marked: row.querySelectorAll('mark.found').length });
  }, 200);
  // Whether the engine tells of printing or the page's script waits while its dialog is open,
  // the text put up is taken as soon as the script runs again.
  let printed = '';
  let saved = false;
  const placed = [];
  window.addEventListener('kasanemi:download-placed', (event) => placed.push(event.detail));
  const take = () => {
    printed ||= document.getElementById('print-area').innerText;
  };
  const hand = () => {
    take();
    if (printed && !saved) {
      saved = true;
      save('print_state.json', { printed, placed, message: document.getElementById('message').textContent });
    }
  };
  window.addEventListener('beforeprint', take);
  window.addEventListener('afterprint', hand);
  setInterval(hand, 200);
})();
</script>
"""


def compare_rows(path):
    if not path.exists():
        return []
    data = path.read_bytes()
    return list(csv.DictReader(io.StringIO(data[3:].decode("utf-8"), newline="")))


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(PAGE.exists(), f"the page is built into {PAGE}")
class ComparePageTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        shutil.copy(PAGE, self.app.folder / PAGE_NAME)
        self.inputs = self.app.root / "inputs"
        self.inputs.mkdir()
        self.saved = self.app.root / "saved results"
        self.app.write_settings(f"[settings]\nask_save_location = いいえ\ndownload_dir = {self.saved}\n")
        self.compares = self.app.folder / "kasanemi_比較.csv"
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.app.remove()

    def start(self):
        self.proc = self.app.start()
        self.window = wait_until(lambda: window_named("カサネミ"), timeout=60)
        self.assertIsNotNone(self.window, f"no main window among {window_titles()}")
        # The page has drawn itself once it has reported "画面表示完了", which the log then holds.
        log = self.app.folder / "kasanemi.log"
        shown = wait_until(lambda: log.exists() and "画面表示完了" in log.read_text(encoding="utf-8"), timeout=60)
        self.assertTrue(shown, "the page never reported 画面表示完了")

    def press(self, keys):
        """Keys go to the web view: focus the window and click into the view's middle first."""
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, "600", "400", "click", "1")
        xdotool("key", "--window", self.window, keys)

    def open_file(self, keys, name):
        path = self.inputs / name
        shutil.copy(COMPARE_FIXTURES / name, path)
        self.open_path(keys, path)

    def open_path(self, keys, path):
        before = visible_windows()
        self.press(keys)
        chooser = wait_until(lambda: next(iter(visible_windows() - before), None), timeout=30)
        self.assertIsNotNone(chooser, f"no file chooser after {keys}")
        # A busy machine may show the chooser before it takes keys, or drop a typed key: type the
        # path into its location entry again until the chooser takes it.
        for _ in range(4):
            time.sleep(0.5)
            xdotool("windowfocus", "--sync", chooser)
            xdotool("key", "ctrl+l")
            time.sleep(0.3)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "30", str(path))
            time.sleep(0.3)
            xdotool("key", "Return")
            if wait_until(lambda: chooser not in visible_windows(), timeout=10):
                return
        self.fail(f"the file chooser did not take {path}")

    def compare(self, left, right):
        self.open_file("ctrl+o", left)
        self.open_file("ctrl+shift+o", right)
        rows = wait_until(lambda: compare_rows(self.compares), timeout=60)
        self.assertTrue(rows, "no comparison row was written")
        return rows[-1]

    def window_box(self, wid):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def drag_files(self, names, to_x):
        """Drags the files from another program's window and drops them at to_x across the view."""
        uris = []
        for name in names:
            path = self.inputs / name
            shutil.copy(COMPARE_FIXTURES / name, path)
            uris.append(path.as_uri())
        source = subprocess.Popen([DRAG_SOURCE, *uris], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (source.kill(), source.wait(), source.stdout.close()))
        wid = wait_until(lambda: window_named("drag source"), timeout=30)
        self.assertIsNotNone(wid, "the drag source window did not show")
        # Side by side: the source at the top left, the launcher's window right of it.
        xdotool("windowmove", "--sync", wid, "0", "0")
        xdotool("windowmove", "--sync", self.window, "220", "0")
        time.sleep(0.5)
        sx, sy, sw, sh = self.window_box(wid)
        wx, wy, ww, wh = self.window_box(self.window)
        xdotool("mousemove", "--sync", str(sx + sw // 2), str(sy + sh // 2))
        xdotool("mousedown", "1")
        # GTK starts a drag once the pointer has moved a few pixels with the button held.
        target = (wx + int(ww * to_x), wy + wh // 2)
        start = (sx + sw // 2, sy + sh // 2)
        for step in range(1, 21):
            x = start[0] + (target[0] - start[0]) * step // 20
            y = start[1] + (target[1] - start[1]) * step // 20
            xdotool("mousemove", "--sync", str(x), str(y))
            time.sleep(0.05)
        time.sleep(0.5)
        xdotool("mouseup", "1")
        line = wait_until(lambda: source.stdout.readline().strip(), timeout=15)
        self.assertEqual(line, "drag-end")

    def saved_file(self, pattern):
        return wait_until(lambda: next((p for p in self.saved.glob(pattern) if p.stat().st_size > 0), None), timeout=30)

    def finish(self):
        self.proc.terminate()
        self.assertEqual(self.proc.wait(timeout=30), 0)

    def test_text_files_in_two_encodings_are_compared_counted_and_saved(self):
        self.start()
        row = self.compare("left.txt", "right_sjis.txt")
        expected = {"左ファイル": "left.txt", "右ファイル": "right_sjis.txt", "左KB": "0.2", "右KB": "0.1",
                    "左行数": "6", "右行数": "6", "差分箇所": "2", "変更": "1", "削除": "1", "追加": "1"}
        self.assertEqual({key: row[key] for key in expected}, expected)
        for key in ("左読込ms", "右読込ms", "差分計算ms", "描画ms", "読込開始から表示までms"):
            self.assertRegex(row[key], r"^\d+(\.\d)?$", key)

        self.press("ctrl+shift+s")
        tsv = self.saved_file("比較結果_*.tsv")
        self.assertIsNotNone(tsv, "the TSV did not land in the download folder")
        self.assertEqual(tsv.read_bytes().decode("utf-8"), "\ufeff" + "\r\n".join([
            "種別\t左行\t左: left.txt\t右行\t右: right_sjis.txt",
            "変更\t3\t二行目は変わります\t3\t二行目は変わりました",
            "削除\t4\t三行目は消えます\t\t",
            "追加\t\t\t6\t六行目を足しました",
            "",
        ]))

        self.press("ctrl+s")
        report = self.saved_file("比較結果_*.html")
        self.assertIsNotNone(report, "the HTML report did not land in the download folder")
        html = report.read_text(encoding="utf-8")
        self.assertIn("差分 2 か所（変更 1 行・削除 1 行・追加 1 行）", html)
        self.assertIn("Shift_JIS", html)
        self.finish()

    def test_find_reaches_rows_out_of_sight_and_print_puts_up_the_report(self):
        (self.app.folder / PAGE_NAME).write_bytes(PAGE.read_bytes() + WATCH_FIND_AND_PRINT.encode("utf-8"))
        left = [f"line {i} of the log" for i in range(3000)]
        right = list(left)
        right[2500] = "line 2500 carries needle-2500 now"
        for name, lines in (("long_left.txt", left), ("long_right.txt", right)):
            (self.inputs / name).write_text("\n".join(lines) + "\n", encoding="utf-8")
        self.start()
        self.open_path("ctrl+o", self.inputs / "long_left.txt")
        self.open_path("ctrl+shift+o", self.inputs / "long_right.txt")
        self.assertTrue(wait_until(lambda: compare_rows(self.compares), timeout=60), "no comparison row was written")
        self.press("ctrl+f")
        time.sleep(0.5)
        xdotool("type", "--delay", "30", "NEEDLE-2500")
        xdotool("key", "Return")
        state = self.saved_file("find_state*.json")
        self.assertIsNotNone(state, "the find bar never showed a count with a row selected")
        found = json.loads(state.read_text(encoding="utf-8"))
        self.assertEqual(found["count"], "1 / 1 件")
        self.assertIn("needle-2500", found["row"])
        self.assertEqual(found["marked"], 1)

        before = visible_windows()
        xdotool("key", "Escape")
        self.press("ctrl+p")
        dialog = wait_until(lambda: next(iter(visible_windows() - before), None), timeout=30)
        self.assertIsNotNone(dialog, "Ctrl+P showed no print dialog")
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "Escape")
        printed = self.saved_file("print_state*.json")
        self.assertIsNotNone(printed, "nothing was put up for printing")
        seen = json.loads(printed.read_text(encoding="utf-8"))
        for part in ("比較結果", "long_left.txt", "long_right.txt", "差分 1 か所", "needle-2500"):
            self.assertIn(part, seen["printed"])
        # The launcher told the page where the first download went, and the page said so.
        self.assertEqual(seen["placed"][0], {"name": state.name, "path": str(state)})
        self.assertEqual(seen["message"], f"保存しました: {state}")
        self.finish()

    @unittest.skipUnless(DRAG_SOURCE, "the drag source helper is built with the tests")
    def test_files_dragged_from_another_program_are_compared(self):
        self.start()
        # Two files at once fill both sides, left then right, wherever they land.
        self.drag_files(["left.txt", "right_eucjp.txt"], to_x=0.75)
        rows = wait_until(lambda: compare_rows(self.compares), timeout=60)
        self.assertTrue(rows, "no comparison row was written after the drop")
        expected = {"左ファイル": "left.txt", "右ファイル": "right_eucjp.txt", "左行数": "6", "右行数": "6",
                    "差分箇所": "2", "変更": "1", "削除": "1", "追加": "1"}
        self.assertEqual({key: rows[-1][key] for key in expected}, expected)
        # One file goes to the half it is dropped on: the right one is replaced.
        self.drag_files(["right_iso2022jp.txt"], to_x=0.8)
        rows = wait_until(lambda: len(compare_rows(self.compares)) >= 2 and compare_rows(self.compares), timeout=60)
        self.assertTrue(rows, "no second comparison after dropping one file")
        self.assertEqual((rows[-1]["左ファイル"], rows[-1]["右ファイル"], rows[-1]["差分箇所"]),
                         ("left.txt", "right_iso2022jp.txt", "2"))
        self.finish()

    def test_pdfs_are_read_by_the_inlined_pdf_reader(self):
        self.start()
        row = self.compare("text_left.pdf", "text_right.pdf")
        expected = {"左ファイル": "text_left.pdf", "右ファイル": "text_right.pdf", "左行数": "5", "右行数": "5",
                    "差分箇所": "2", "変更": "2", "削除": "0", "追加": "0"}
        self.assertEqual({key: row[key] for key in expected}, expected)
        self.finish()

    def test_a_word_document_is_compared_with_a_text_file_by_its_text(self):
        self.start()
        # The Word reader is packed into the page and started only now, for this file.
        row = self.compare("minutes.docx", "minutes.txt")
        expected = {"左ファイル": "minutes.docx", "右ファイル": "minutes.txt", "左行数": "6", "右行数": "6",
                    "差分箇所": "1", "変更": "1", "削除": "0", "追加": "0"}
        self.assertEqual({key: row[key] for key in expected}, expected)
        self.press("ctrl+shift+s")
        tsv = self.saved_file("比較結果_*.tsv")
        self.assertIsNotNone(tsv, "the TSV did not land in the download folder")
        self.assertEqual(tsv.read_bytes().decode("utf-8").split("\r\n")[1], "変更\t3\t出席者：山田、佐藤\t3\t出席者：山田、鈴木")
        self.finish()

    def test_excel_workbooks_compare_by_the_values_their_cells_show(self):
        self.start()
        # ExcelJS and numfmt run inside the page's packed Office part in the real engine.
        row = self.compare("invoice_old.xlsx", "invoice_new.xlsx")
        expected = {"左行数": "4", "右行数": "4", "差分箇所": "1", "変更": "2", "削除": "0", "追加": "0"}
        self.assertEqual({key: row[key] for key in expected}, expected)
        self.press("ctrl+shift+s")
        tsv = self.saved_file("比較結果_*.tsv")
        self.assertIsNotNone(tsv, "the TSV did not land in the download folder")
        self.assertEqual(tsv.read_bytes().decode("utf-8").split("\r\n")[1:3], [
            "変更\t3\t\"保守\t¥1,234,567\t10%\t一行目↵二行目\"\t3\t\"保守\t¥1,300,000\t10%\t一行目↵二行目を変更\"",
            "変更\t4\t\"合計\t¥1,358,024\t12.5%\"\t4\t\"合計\t¥1,430,000\t12.5%\"",
        ])
        self.finish()

    def test_a_pdf_matches_the_text_it_was_printed_from_line_for_line(self):
        self.start()
        # Two pages, blank lines between paragraphs: page numbers stay beside the lines, not in them.
        row = self.compare("source.pdf", "source.txt")
        expected = {"左ファイル": "source.pdf", "右ファイル": "source.txt", "左行数": "10", "右行数": "10",
                    "差分箇所": "0", "変更": "0", "削除": "0", "追加": "0"}
        self.assertEqual({key: row[key] for key in expected}, expected)
        self.finish()

    @unittest.skipUnless(built_with("OCR"), "the build has no OCR component")
    def test_a_scanned_pdf_is_read_by_ocr_and_labelled_in_what_is_saved(self):
        self.start()
        # The text file holds the scanned page's lines.
        row = self.compare("scanned_expected.txt", "scanned.pdf")
        self.assertEqual((row["左ファイル"], row["右ファイル"], row["左行数"], row["右行数"]),
                         ("scanned_expected.txt", "scanned.pdf", "2", "2"))
        self.press("ctrl+shift+s")
        tsv = self.saved_file("比較結果_*_文字認識.tsv")
        self.assertIsNotNone(tsv, "the TSV did not land in the download folder")
        header = tsv.read_bytes().decode("utf-8").split("\r\n")[0]
        self.assertEqual(header, "\ufeff種別\t左行\t左: scanned_expected.txt\t右行\t右: scanned.pdf（文字認識で読み取り）")
        self.finish()
        # The launcher read the PDF: its event reaches the log with the final flush.
        self.assertIn("OCR読取完了", (self.app.folder / "kasanemi.log").read_text(encoding="utf-8"))


if __name__ == "__main__":
    unittest.main()
