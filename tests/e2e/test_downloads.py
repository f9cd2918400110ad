import csv
import io
import os
import time
import unittest

from harness import Install, answer_dialog, wait_for_window, window_ids

DIALOG = "カサネミ — 保存先"


def launch_rows(app):
    data = (app.folder / "kasanemi_計測.csv").read_bytes()
    return list(csv.DictReader(io.StringIO(data[3:].decode("utf-8"), newline="")))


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

    def wait_for_names(self, folder, count):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            done = [p for p in folder.iterdir() if not p.name.endswith(".wkdownload") and p.stat().st_size > 0]
            if len(done) >= count:
                return sorted(p.name for p in done)
            time.sleep(0.1)
        return sorted(p.name for p in folder.iterdir())

    def test_without_asking_nothing_is_replaced_and_every_name_lands(self):
        self.app.place_page("download_names.html")
        self.target.mkdir()
        (self.target / "result.txt").write_text("mine", encoding="utf-8")
        self.app.write_settings(f"[settings]\nask_save_location = いいえ\ndownload_dir = {self.target}\n")
        proc = self.app.start()
        try:
            names = self.wait_for_names(self.target, 5)
        finally:
            self.finish(proc)
        self.assertEqual(len(names), 5, names)
        self.assertEqual((self.target / "result.txt").read_text(encoding="utf-8"), "mine")
        self.assertEqual((self.target / "result (1).txt").read_text(encoding="utf-8"), "one")
        self.assertEqual((self.target / "result (2).txt").read_text(encoding="utf-8"), "two")
        self.assertEqual((self.target / "line_feed.txt").read_text(encoding="utf-8"), "lf")
        [long] = [n for n in names if n.startswith("aaa")]
        self.assertTrue(long.endswith(".txt") and len(long.encode()) <= 255, long)

    def test_without_asking_a_missing_downloads_folder_is_made(self):
        home = self.app.root / "home"
        home.mkdir()
        self.app.write_settings("[settings]\nask_save_location = いいえ\n")
        plain_env = self.app.env
        self.app.env = lambda display=True: {**plain_env(display), "HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config")}
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_file(home / "Downloads" / "結果1.tsv"))
        finally:
            self.finish(proc)

    def test_logout_with_two_saves_waiting_writes_the_launch_row(self):
        self.target.mkdir()
        self.app.write_settings(f"[settings]\ndownload_dir = {self.target}\n")
        proc = self.app.start()
        try:
            self.assertTrue(wait_for_window(proc, DIALOG))
            time.sleep(2)  # the second save has started and waits for its turn
            self.assertEqual(len(window_ids(DIALOG)), 1, "dialogs asked at once")
            proc.terminate()
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(list(self.target.iterdir()), [])
        self.assertEqual(len(launch_rows(self.app)), 1)


if __name__ == "__main__":
    unittest.main()
