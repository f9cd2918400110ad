import os
import time
import unittest

from harness import Install, answer_dialog, wait_for_window

DIALOG = "カサネミ — 保存先"


def wait_for_file(path, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size > 0:
            return True
        time.sleep(0.1)
    return False


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class DownloadsTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        self.app.place_page("download_twice.html")
        self.target = self.app.root / "保存先 フォルダ"

    def tearDown(self):
        self.app.remove()

    def run_page(self, answers):
        """Starts the page, answers each save dialog with a key, and returns when both saves are decided."""
        proc = self.app.start()
        try:
            answered = []
            for key in answers:
                answered.append(answer_dialog(proc, DIALOG, key, answered))
            return proc
        except BaseException:
            proc.kill()
            proc.wait()
            raise

    def finish(self, proc):
        proc.terminate()
        self.assertEqual(proc.wait(timeout=30), 0)

    def test_fixed_folder_without_asking_is_created_and_used(self):
        self.app.write_settings(f"[settings]\nask_save_location = いいえ\ndownload_dir = {self.target}\n")
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_file(self.target / "結果1.tsv"))
            self.assertTrue(wait_for_file(self.target / "結果2.tsv"))
            self.assertEqual((self.target / "結果2.tsv").read_text(encoding="utf-8"), "two\n")
        finally:
            self.finish(proc)

    def test_two_saves_in_a_row_both_ask(self):
        self.target.mkdir()
        self.app.write_settings(f"[settings]\nask_save_location = はい\ndownload_dir = {self.target}\n")
        proc = self.run_page(["Return", "Return"])
        try:
            self.assertTrue(wait_for_file(self.target / "結果1.tsv"))
            self.assertTrue(wait_for_file(self.target / "結果2.tsv"))
        finally:
            self.finish(proc)

    def test_cancelled_dialog_cancels_only_that_save(self):
        self.target.mkdir()
        self.app.write_settings(f"[settings]\ndownload_dir = {self.target}\n")
        proc = self.run_page(["Escape", "Return"])
        try:
            self.assertTrue(wait_for_file(self.target / "結果2.tsv"))
            self.assertFalse((self.target / "結果1.tsv").exists())
        finally:
            self.finish(proc)

    def test_logout_while_asking_still_ends_the_run(self):
        self.target.mkdir()
        self.app.write_settings(f"[settings]\ndownload_dir = {self.target}\n")
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_window(proc, DIALOG))
            proc.terminate()
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(list(self.target.iterdir()), [])
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    unittest.main()
