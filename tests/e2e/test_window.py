import os
import unittest

from harness import Install, wait_for_window, press_return

CAPTION = "カサネミ  1.0.0.001_20260906_143900"


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class WindowTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()

    def tearDown(self):
        self.app.remove()

    def test_page_calls_the_bridge_and_closes_its_window(self):
        self.app.place_page("log_and_close.html")
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_window(proc, CAPTION), "window with the caption never appeared")
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_every_method_answers_without_the_components(self):
        self.app.place_page("bridge_methods.html")
        proc = self.app.start()
        try:
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_iframe_cannot_call_the_bridge(self):
        self.app.place_page("iframe_probe.html")
        proc = self.app.start()
        try:
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_terminate_ends_the_run_like_closing(self):
        self.app.place_page("log_and_close.html", "kasa_nemi_v23.html")
        (self.app.folder / "kasa_nemi_v23.html").write_text("<!DOCTYPE html><p>stays open</p>", encoding="utf-8")
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_window(proc, CAPTION))
            proc.terminate()
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_missing_page_shows_the_error_box_and_exits_1(self):
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_window(proc, "カサネミ"), "no message box")
            press_return("カサネミ")
            self.assertEqual(proc.wait(timeout=30), 1)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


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
