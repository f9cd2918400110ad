import base64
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

    def test_both_forms_carry_the_component_modules_they_open(self):
        modules = sorted(BINARY.parent.glob("kasanemi_*.so"))
        if not modules:
            self.skipTest("the build carries no component modules")
        probe = ROOT / "tests/fixtures/pages/components_probe.html"
        for kind, exe in (("folder", lambda: self.copy_of("folder") / NAME / NAME),
                          ("onefile", lambda: self.copy_of("onefile") / NAME)):
            with self.subTest(kind=kind):
                exe = exe()
                # A page beside the executable wins over the built-in one of the same version.
                shutil.copy(probe, exe.parent / "kasa_nemi_v22.html")
                result = subprocess.run([str(exe)], env=self.env, capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
                log = (exe.parent / f"{NAME}.log").read_text("utf-8")
                for module in modules:
                    component = module.stem.removeprefix("kasanemi_")
                    event = {"faq": "部品FAQ", "feedback": "部品問合せ", "ocr": "部品文字認識"}[component]
                    [line] = [l for l in log.splitlines() if f"  {event}  " in l]
                    self.assertIn("  あり", line, line)
                self.assertEqual(list(self.tmp.iterdir()), [], "the unpacked folder was left behind")

    def test_both_forms_read_a_scanned_pdf_in_their_worker(self):
        if not (BINARY.parent / "kasanemi_ocr.so").exists():
            self.skipTest("the build carries no OCR module")
        pdf = self.root / "scan.pdf"
        subprocess.run([str(BINARY.parent / "kasanemi_ocr_sample"), str(pdf)], check=True, timeout=120,
                       input="page 300 80\ntext 20 20 18 包みの中で読みます\n".encode("utf-8"))
        page = ("<!DOCTYPE html><meta charset='utf-8'><title>ocr</title><script>(async () => {"
                f"const r = await Bridge.ocr_pdf('{base64.b64encode(pdf.read_bytes()).decode('ascii')}', 'scan.pdf');"
                "await Bridge.log('試験結果', null, `${r.ok} ${r.pages} ${(r.lines || []).join('|')} ${r.message || ''}`);"
                "window.close();})();</script>")
        for kind, exe in (("folder", lambda: self.copy_of("folder") / NAME / NAME),
                          ("onefile", lambda: self.copy_of("onefile") / NAME)):
            with self.subTest(kind=kind):
                exe = exe()
                (exe.parent / "kasa_nemi_v22.html").write_text(page, encoding="utf-8")
                result = subprocess.run([str(exe)], env=self.env, capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
                log = (exe.parent / f"{NAME}.log").read_text("utf-8")
                [line] = [l for l in log.splitlines() if "  試験結果  " in l]
                self.assertIn("true 1 P1", line)
                self.assertIn("包みの中で読みます", line)
                self.assertEqual(list(self.tmp.iterdir()), [], "the run left files behind")

    def test_damaged_single_file_package_refuses_to_run(self):
        program = (self.root / "dist" / "folder" / NAME / NAME).stat().st_size
        for damage in ("truncate", "flip", "tail cut", "payload cut off"):
            with self.subTest(damage=damage):
                exe = self.copy_of("onefile") / NAME
                data = bytearray(exe.read_bytes())
                if damage == "truncate":
                    del data[-200:-100]
                elif damage == "flip":
                    data[-100] ^= 0xFF
                elif damage == "tail cut":  # the trailer is gone
                    del data[-30:]
                else:  # only the program is left, as a copy that stopped early leaves it
                    del data[program:]
                exe.write_bytes(bytes(data))
                env = dict(self.env)
                env.pop("DISPLAY", None)
                result = subprocess.run([str(exe), "--version"], env=env, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn("カサネミを展開できませんでした。", result.stdout.decode("utf-8"))
                self.assertEqual(list(self.tmp.iterdir()), [])

    def run_version(self, exe, env):
        env = dict(env)
        env.pop("DISPLAY", None)
        return subprocess.run([str(exe), "--version"], env=env, capture_output=True, timeout=60)

    def test_a_missing_temporary_folder_falls_back_to_the_system_one(self):
        exe = self.copy_of("onefile") / NAME
        env = dict(self.env, TMPDIR=str(self.tmp / "no" / "such" / "folder"))
        before = set(Path("/tmp").glob("kasanemi-unpack-*"))
        result = self.run_version(exe, env)
        self.assertEqual(result.returncode, 0, result.stdout.decode("utf-8") + result.stderr.decode("utf-8"))
        self.assertIn("1ファイル版", result.stdout.decode("utf-8"))
        self.assertEqual(set(Path("/tmp").glob("kasanemi-unpack-*")) - before, set())

    def test_a_full_temporary_folder_gets_its_own_message(self):
        if os.geteuid() != 0:
            self.skipTest("needs a small file system of its own")
        exe = self.copy_of("onefile") / NAME
        small = self.tmp / "small"
        small.mkdir()
        script = ('mount -t tmpfs -o size=16k tmpfs "$1" && shift && exec "$@"')
        env = dict(self.env, TMPDIR=str(small))
        env.pop("DISPLAY", None)
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(small), str(exe), "--version"],
                                env=env, capture_output=True, timeout=60)
        out = result.stdout.decode("utf-8")
        self.assertEqual(result.returncode, 1, out + result.stderr.decode("utf-8"))
        self.assertIn("カサネミを展開できませんでした。", out)
        self.assertIn("空き", out)
        self.assertNotIn("コピーし直して", out)
        self.assertEqual(list(small.iterdir()), [])

    def test_folders_of_dead_unpackers_are_swept_and_others_kept(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        keep_alive = subprocess.Popen(["sleep", "60"])
        try:
            left = self.tmp / f"kasanemi-unpack-{dead.pid}-abc123"
            (left / "sub").mkdir(parents=True)
            (left / "sub" / "page.html").write_text("x")
            alive = self.tmp / f"kasanemi-unpack-{keep_alive.pid}-abc123"
            alive.mkdir()
            orphaned = self.tmp / f"kasanemi-unpack-{dead.pid}-def456"  # its parent died, its child runs
            orphaned.mkdir()
            holder = subprocess.Popen(["/usr/bin/python3", "-c",
                                       "import fcntl, os, sys, time\n"
                                       "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                                       "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                       "print('held', flush=True)\n"
                                       "time.sleep(60)\n", str(orphaned)], stdout=subprocess.PIPE)
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            foreign = [self.tmp / "kasanemi-unpack-notapid-abc123", self.tmp / "project_01",
                       self.tmp / f"kasanemi_{dead.pid}_abc123"]
            for folder in foreign:
                folder.mkdir()
            try:
                result = self.run_version(self.copy_of("onefile") / NAME, self.env)
                self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8"))
            finally:
                holder.kill()
                holder.wait()
                holder.stdout.close()
            self.assertFalse(left.exists())
            self.assertEqual(sorted(self.tmp.iterdir()), sorted([alive, orphaned, *foreign]))
        finally:
            keep_alive.kill()
            keep_alive.wait()


if __name__ == "__main__":
    unittest.main()
