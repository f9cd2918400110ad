import csv
import io
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import BINARY, wait_for_window

ROOT = Path(__file__).resolve().parents[2]
NAME = "カサネミ"
CAPTION = "カサネミ  1.0.0.001_20260906_143900"


def launch_rows(folder):
    data = (folder / f"{NAME}_計測.csv").read_bytes()[3:].decode("utf-8")
    return list(csv.DictReader(io.StringIO(data, newline="")))


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class PackagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="kasanemi_pkg_"))
        subprocess.run(["bash", str(ROOT / "scripts/package"), str(BINARY.parent), str(cls.root / "dist")],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="tmp_", dir=self.root))
        self.env = dict(os.environ, TMPDIR=str(self.tmp), LOCALAPPDATA=str(self.root / "appdata"),
                        GSETTINGS_BACKEND="memory")

    def run_shown(self, exe):
        """Starts a package, waits until its page has been shown, then ends it as a logout would."""
        proc = subprocess.Popen([str(exe)], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for_window(proc, CAPTION, timeout=60))
            log = exe.parent / f"{NAME}.log"
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and "画面表示完了" not in (log.read_text("utf-8") if log.exists() else ""):
                time.sleep(0.2)
            proc.terminate()
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return launch_rows(exe.parent)[-1], (exe.parent / f"{NAME}.log").read_text("utf-8")

    def copy_of(self, kind):
        target = self.root / f"run_{kind}_{time.monotonic_ns()}"
        shutil.copytree(self.root / "dist" / kind, target)
        return target

    def test_single_file_package_counts_its_unpacking_and_leaves_nothing_behind(self):
        exe = self.copy_of("onefile") / NAME
        row, log = self.run_shown(exe)
        self.assertEqual(row["包み方"], "1ファイル版")
        self.assertIn("起動元プロセス生成時刻（展開を含む）", log)
        self.assertNotEqual(row["展開ms"], "")
        self.assertGreaterEqual(float(row["展開ms"]), 0.0)
        self.assertIn("展開先", log)
        self.assertEqual(list(self.tmp.iterdir()), [], "the unpacked folder was left behind")

    def test_folder_package_counts_its_folder(self):
        exe = self.copy_of("folder") / NAME / NAME
        row, log = self.run_shown(exe)
        self.assertEqual(row["包み方"], "1フォルダ版")
        self.assertEqual(row["展開ms"], "")
        self.assertGreaterEqual(int(row["ファイル数"]), 2)
        self.assertGreater(float(row["フォルダ合計MB"]), 0.0)
        self.assertIn("プロセス生成時刻", log)

    def test_damaged_single_file_package_refuses_to_run(self):
        for damage in ("truncate", "flip"):
            with self.subTest(damage=damage):
                exe = self.copy_of("onefile") / NAME
                data = bytearray(exe.read_bytes())
                if damage == "truncate":
                    del data[-200:-100]
                else:
                    data[-100] ^= 0xFF
                exe.write_bytes(bytes(data))
                env = dict(self.env)
                env.pop("DISPLAY", None)
                result = subprocess.run([str(exe), "--version"], env=env, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn("カサネミを展開できませんでした。", result.stdout.decode("utf-8"))
                self.assertEqual(list(self.tmp.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
