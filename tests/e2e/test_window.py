import os
import unittest

from harness import PAGE_NAME, Install, answer_dialog, wait_for_window

CAPTION = "カサネミ  1.0.0.001_20260906_143900"


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class WindowTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()

    def tearDown(self):
        self.app.remove()

    def test_page_calls_the_bridge_and_closes_its_window(self):
        self.app.place_page("log_and_close.html")
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, CAPTION), "window with the caption never appeared")
            self.assertEqual(proc.wait(timeout=60), 0)

    def test_pages_that_check_the_bridge_close_their_window(self):
        # Each page closes its window only when every answer it got was right.
        for page in ("bridge_methods.html", "iframe_probe.html"):
            with self.subTest(page=page):
                self.app.place_page(page)
                with self.app.running() as proc:
                    self.assertEqual(proc.wait(timeout=60), 0)

    def test_an_absolute_path_argument_opens_the_window_unmeasured(self):
        self.app.place_page("log_and_close.html")
        for argument in (self.app.folder / PAGE_NAME, self.app.folder, self.app.exe):
            with self.subTest(argument=argument):
                with self.app.running([str(argument)]) as proc:
                    self.assertTrue(wait_for_window(proc, CAPTION), "window with the caption never appeared")
                    self.assertEqual(proc.wait(timeout=60), 0)
                self.assertNotIn("そのオプションは使えません", self.app.output()[0])
        self.assertFalse((self.app.folder / "kasanemi.log").exists(), "a run with an argument was logged")

    def test_bounded_calls_answer_with_records_and_the_run_ends_whole(self):
        self.app.place_page("bounded_calls.html")
        with self.app.running() as proc:
            self.assertEqual(proc.wait(timeout=90), 0)
        log = (self.app.folder / "kasanemi.log").read_text(encoding="utf-8")
        self.assertIn("側=左 KB=12.3", log)
        self.assertIn("t=a\ufffdb", log)
        self.assertIn("終了", log)
        self.assertTrue((self.app.folder / "kasanemi_計測.csv").exists())

    def test_terminate_ends_the_run_like_closing(self):
        self.app.place_page("log_and_close.html", "kasa_nemi_v23.html")
        (self.app.folder / "kasa_nemi_v23.html").write_text("<!DOCTYPE html><p>stays open</p>", encoding="utf-8")
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, CAPTION))
            proc.terminate()
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_missing_page_shows_the_error_box_and_exits_1(self):
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, "カサネミ"), "no message box")
            answer_dialog(proc, "カサネミ", "Return")
            self.assertEqual(proc.wait(timeout=30), 1)


class NoDisplayTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()

    def tearDown(self):
        self.app.remove()

    def test_without_display_the_shell_failure_is_printed(self):
        self.app.place_page("log_and_close.html")
        code, out, _ = self.app.run(display=False)
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertIn("の読み込みに失敗しました。", lines[0])
        self.assertEqual(lines[2], "エラー内容:")
        self.assertTrue(lines[3].startswith("DisplayError: "))
        self.assertIn(str(self.app.exe), lines)
        self.assertTrue(lines[-1].startswith("    "))

    def test_options_are_dispatched_in_stage_order(self):
        cases = [
            (["--version", "--help"], 0, "使い方"),
            (["--bogus", "--help"], 0, "使い方"),
            (["-V"], 1, "そのオプションは使えません：-V"),
            (["/x"], 1, "そのオプションは使えません：/x"),
            (["-"], 1, "そのオプションは使えません：-"),
            (["--version"], 0, "1.21"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                code, out, _ = self.app.run(args, display=False)
                self.assertEqual(code, status)
                self.assertIn(text, out)
                if args[0] == "--bogus":
                    self.assertNotIn("そのオプションは使えません", out)


if __name__ == "__main__":
    unittest.main()
