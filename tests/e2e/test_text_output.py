"""--help and --version: standard output when there is one, else the text window."""
import os
import re
import subprocess
import time
import unittest

from harness import Install, window_ids, window_pixels

EXE = "カサネミ"
WINDOW_LINE = re.compile(r"^  \d+x\d+\u3000(左上から \d+,\d+|既定（中央）)(／作業領域 \d+x\d+（タスクバーを除く）・\d+dpi)?$")

# Runs the executable with its standard output closed, as a double click would leave it.
NO_STDOUT = ["/bin/sh", "-c", 'exec "$0" "$@" >&-']


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None


def visible_window(title, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.1)
    return None


def geometry(wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def window_manager_running():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in out


def text_lines_drawn(shot, count):
    """The first `count` lines of dark ink in a shot, top to bottom, each as the sorted x of its
    dark pixel columns (blank lines draw nothing and are not among them)."""
    width, height, rows = shot
    lines, current = [], None
    for y in range(height):
        xs = {x for x in range(width) if sum(rows[y][x]) < 300}
        if xs:
            current = xs if current is None else current | xs
        elif current is not None:
            lines.append(sorted(current))
            current = None
    return lines[:count] if len(lines) >= count else None


def after_wide_gap(xs, gap=20):
    """Where the first ink after a gap wider than `gap` pixels begins."""
    return next(x for prev, x in zip(xs, xs[1:]) if x - prev > gap)


class TextOutputTest(unittest.TestCase):
    def setUp(self):
        self.app = Install(EXE)
        self.folder = self.app.folder

    def tearDown(self):
        self.app.remove()

    def test_version_into_a_file(self):
        code, out, _ = self.app.run(["--version"], timeout=30)  # a window would keep it waiting
        self.assertEqual(code, 0)
        raw = (self.app.root / "stdout.txt").read_bytes()
        self.assertEqual(raw.decode("utf-8"), out)
        self.assertTrue(out.endswith("\n") and not out.endswith("\n\n"))
        lines = out[:-1].split("\n")
        self.assertRegex(lines[12], WINDOW_LINE)
        f = str(self.folder)
        expected = [
            f"{EXE} v1.21", "", "実行体（スクリプト／スクリプト）:", f"{f}/{EXE}", "",
            "表示に使う HTML:", f"見つかりません: {f}/kasa_nemi_v22.html", "",
            "設定ファイル:", "見つかりません（既定値で動作）", "",
            "窓の位置と大きさ:", lines[12], "",
            "現在の設定:", "  保存先をきく: はい", "  保存先フォルダ: （ダウンロードフォルダ）",
            f"  WebView2プロファイル: 保存する: {self.app.appdata}/{EXE}/WebView2",
            "  計測ログ: とる（ただし、この確認起動は記録しません）", "  ログの出力先:",
            f"    {f}/{EXE}.log", f"    {f}/{EXE}_計測.csv", f"    {f}/{EXE}_比較.csv",
        ]
        self.assertEqual(lines, expected)
        self.assertFalse((self.folder / f"{EXE}.log").exists(), "the check run was logged")

    def test_help_into_a_pipe(self):
        cases = [
            (["--help"], 0, []),
            (["/?"], 0, []),
            (["-x"], 1, ["そのオプションは使えません：-x", ""]),
            (["page.html", "/nope", "-y"], 1, ["そのオプションは使えません：/nope", ""]),
        ]
        for args, code, opening in cases:
            with self.subTest(args=args):
                proc = subprocess.run([str(self.app.exe), *args], env=self.app.env(), cwd=self.app.root,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, timeout=30)
                self.assertEqual(proc.returncode, code)
                lines = proc.stdout.decode("utf-8").split("\n")
                n = len(opening)
                self.assertEqual(lines[:n], opening)
                self.assertEqual(lines[n], f"{EXE} v1.21")
                self.assertEqual(lines[n + 3:n + 6], [
                    f"  {EXE}                アプリを開く",
                    f"  {EXE} --install      デスクトップとスタートメニューに",
                    " " * 22 + "ショートカットを作る",
                ])
                self.assertEqual(lines[n + 14], f"  {EXE}.ini")
                self.assertEqual(lines[-2:], [f"  {EXE}_比較.csv    1比較＝1行（読込〜表示）", ""])

    def run_into(self, args, stdout):
        """Runs with a display and the given standard output; a text window would keep it
        waiting past the timeout."""
        proc = subprocess.run([str(self.app.exe), *args], env=self.app.env(), cwd=self.app.root,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL, timeout=30)
        return proc.returncode

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_null_device_and_a_closed_pipe_take_the_text_like_a_terminal(self):
        for args, code in ((["--version"], 0), (["--help"], 0), (["-x"], 1)):
            with self.subTest(args=args, route="/dev/null"):
                with open(os.devnull, "wb") as null:
                    self.assertEqual(self.run_into(args, null), code)
            with self.subTest(args=args, route="pipe closed by its reader"):
                read_end, write_end = os.pipe()
                os.close(read_end)  # the reader is gone before the first byte, as after `| true`
                try:
                    self.assertEqual(self.run_into(args, write_end), code)
                finally:
                    os.close(write_end)
            self.assertEqual(window_ids(EXE), [], "a text window was left open")

    def test_without_display_or_output_the_status_stays(self):
        for args, code in ((["--version"], 0), (["-x"], 1)):
            with self.subTest(args=args):
                proc = subprocess.run([*NO_STDOUT, str(self.app.exe), *args], env=self.app.env(display=False),
                                      cwd=self.app.root, stdin=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=30)
                self.assertEqual(proc.returncode, code)

    def drawn_lines(self, args):
        """The text as printed, and the x positions of ink per line the text window draws."""
        _, text, _ = self.app.run(args, timeout=30)
        lines = text[:-1].split("\n")
        drawn_count = sum(1 for line in lines if line.strip())
        proc = subprocess.Popen([*NO_STDOUT, str(self.app.exe), *args], env=self.app.env(), cwd=self.app.root,
                                stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wid = visible_window(EXE)
            self.assertIsNotNone(wid, "no text window")
            drawn, deadline = None, time.monotonic() + 15
            while drawn is None and time.monotonic() < deadline:  # until it has been painted
                drawn = text_lines_drawn(window_pixels(wid), drawn_count)
                time.sleep(0.2)
            self.assertIsNotNone(drawn, "the text window shows fewer lines than the text has")
        finally:
            proc.kill()
            proc.wait()
        ink = iter(drawn)
        return lines, {i: next(ink) for i, line in enumerate(lines) if line.strip()}

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_text_window_lines_up_columns_as_a_terminal(self):
        # A terminal gives a kana or kanji two columns and every other character one; the
        # name カサネミ takes eight.
        lines, ink = self.drawn_lines(["--help"])
        at = lambda start: next(i for i, line in enumerate(lines) if line.startswith(start))
        opens = at(f"  {EXE}   ")
        name_x, text_x = ink[opens][0], after_wide_gap(ink[opens])
        cell = (text_x - name_x) / 24  # column 2 to column 26
        self.assertGreater(cell, 4)
        for start in (f"  {EXE} --install", f"  {EXE} --version  ", f"  {EXE} --help"):
            with self.subTest(line=start):
                self.assertAlmostEqual(after_wide_gap(ink[at(start)]), text_x, delta=2)
        # 2 + 4 + 16 blanks: four columns left of the text above it, the name counted by characters.
        self.assertAlmostEqual(ink[at(" " * 22)][0], name_x + 20 * cell, delta=2)

        lines, ink = self.drawn_lines(["--version"])
        at = lambda start: next(i for i, line in enumerate(lines) if line.startswith(start))
        left = ink[at("現在の設定:")][0]
        for start, column in (("  保存先をきく", 2), ("  WebView2プロファイル", 2), ("  ログの出力先", 2),
                              ("    /", 4), ("窓の位置と大きさ", 0), ("  計測ログ", 2)):
            with self.subTest(line=start):
                self.assertAlmostEqual(ink[at(start)][0], left + column * cell, delta=2)

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_text_window_copies_the_whole_text(self):
        _, text, _ = self.app.run(["--version"], timeout=30)
        with open(self.app.root / "stderr.txt", "wb") as err:
            proc = subprocess.Popen([*NO_STDOUT, str(self.app.exe), "--version"], env=self.app.env(),
                                    cwd=self.app.root, stdin=subprocess.DEVNULL, stderr=err)
        try:
            wid = visible_window(EXE)
            self.assertIsNotNone(wid, "no text window")
            if not window_manager_running():  # a window manager's frame would shift the window
                g = geometry(wid)
                screen_w, screen_h = map(int, subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                             text=True).stdout.split())
                self.assertEqual((g["X"], g["Y"]),
                                 (max(0, (screen_w - g["WIDTH"]) // 2), max(0, (screen_h - g["HEIGHT"]) // 3)))

            # 閉じる has the focus; the button before it is コピー.
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=5)
            subprocess.run(["xdotool", "key", "shift+Tab", "space"], capture_output=True, timeout=5)
            deadline = time.monotonic() + 10
            while clipboard() != text[:-1] and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertEqual(clipboard(), text[:-1])

            subprocess.run(["xdotool", "key", "Escape"], capture_output=True, timeout=5)
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    unittest.main()
