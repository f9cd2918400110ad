"""OCR conversions in the real window: two at once told apart, and nothing left in the
temporary folder when the window closes or the program is terminated in the middle of one."""
import base64
import os
import re
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import BINARY, Install, built_with, wait_for_window

CAPTION = "カサネミ  1.0.0.001_20260906_143900"
SAMPLE_TOOL = BINARY.parent / "kasanemi_ocr_sample"


def scanned_pdf(path, texts):
    """An image-only PDF of small pages, one line of text each, made by the sample maker."""
    layout = "".join(f"page 300 80\ntext 20 20 18 {text}\n" for text in texts)
    subprocess.run([str(SAMPLE_TOOL), str(path)], input=layout.encode("utf-8"), check=True, timeout=120)
    return base64.b64encode(path.read_bytes()).decode("ascii")


PAGE = """<!DOCTYPE html>
<html lang="ja"><head><meta charset="utf-8"><title>ocr</title></head>
<body><p id="state">reading</p>
<script>
const PDFS = {pdfs};
{script}
</script></body></html>
"""

# Both conversions at once; every progress event is noted, then the run is reported and the
# window closed.
BOTH = """
const seen = [];
addEventListener('kasanemi:ocr-progress', (e) => seen.push(`${e.detail.id}:${e.detail.name}:${e.detail.done}/${e.detail.total}`));
(async () => {
  const [a, b] = await Promise.all([Bridge.ocr_pdf(PDFS.long, 'long.pdf', 'a'), Bridge.ocr_pdf(PDFS.short, 'short.pdf', 'b')]);
  await Bridge.log('試験結果', null, `${seen.join(' ')} | ${a.ok},${a.id},${a.pages} ${b.ok},${b.id},${b.pages}`);
  window.close();
})();
"""

# Closes the window once the first page has been read.
CLOSE_DURING = """
addEventListener('kasanemi:ocr-progress', () => window.close(), { once: true });
Bridge.ocr_pdf(PDFS.long, 'long.pdf', 'x');
"""

# Reads and waits for the test to end the program.
READ_ONLY = """
Bridge.ocr_pdf(PDFS.long, 'long.pdf', 'x');
"""

# Eight conversions of a PDF that makes the PDF library spin: the short calls are still
# answered, then one cancel ends them all.
HANGING = """
const started = performance.now();
const answers = [];
const conversions = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => Bridge.ocr_pdf(PDFS.hanging, `hang${n}.pdf`, `h${n}`)
  .then((r) => answers.push(`${r.id}:${r.ok}:${r.cancelled}:${r.message}`)));
(async () => {
  await new Promise((done) => setTimeout(done, 1500));
  const t0 = performance.now();
  await Bridge.log('途中', null, 'x');
  const about = await Bridge.about();
  const spare = await Bridge.ocr_cancel('nothing-by-this-name');
  const t1 = performance.now();
  const cancel = await Bridge.ocr_cancel('');
  await Promise.all(conversions);
  const t2 = performance.now();
  await Bridge.log('試験結果', null, [Math.round(t1 - t0), Math.round(t2 - t1), about.text ? 'about' : 'no-about',
    spare.ok, cancel.ok, answers.sort().join('|')].join(' '));
  window.close();
})();
"""

# One conversion that spins, with the window open until the test ends the program.
HANGING_ONE = """
Bridge.ocr_pdf(PDFS.hanging, 'hang.pdf', 'h');
"""

HANGING_PDF = Path(__file__).resolve().parent.parent / "fixtures" / "ocr" / "hanging_image_scale.pdf"


def workers_of(pid):
    """The worker processes the launcher of this pid started."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            command = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if int(fields[1]) == pid and b"--ocr-worker" in command:
            found.append(int(entry.name))
    return found


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(built_with("OCR"), "the build has no OCR component")
class OcrConversionsTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        # A temporary folder of the run's own, so that whatever the run leaves there shows.
        self.temp = Path(tempfile.mkdtemp(prefix="temp_", dir=self.app.root))
        environment = self.app.env

        def env(display=True):
            values = environment(display)
            values["TMPDIR"] = str(self.temp)
            return values

        self.app.env = env

    def tearDown(self):
        self.app.remove()

    def write_page(self, script, **pdfs):
        texts = {name: [f"{name}の{n + 1}枚目です" for n in range(count)] for name, count in pdfs.items()}
        encoded = ", ".join(f"{name}: '{scanned_pdf(self.app.root / (name + '.pdf'), lines)}'"
                            for name, lines in texts.items())
        page = PAGE.replace("{pdfs}", "{" + encoded + "}").replace("{script}", script)
        (self.app.folder / "kasa_nemi_v22.html").write_text(page, encoding="utf-8")

    def write_hanging_page(self, script):
        encoded = base64.b64encode(HANGING_PDF.read_bytes()).decode("ascii")
        page = PAGE.replace("{pdfs}", "{hanging: '" + encoded + "'}").replace("{script}", script)
        (self.app.folder / "kasa_nemi_v22.html").write_text(page, encoding="utf-8")

    @staticmethod
    def still_a_worker(pid):
        try:
            return b"--ocr-worker" in Path(f"/proc/{pid}/cmdline").read_bytes()
        except OSError:
            return False

    def ocr_leftovers(self):
        return sorted(p.name for p in self.temp.iterdir() if p.name.startswith("kasanemi_"))

    def test_two_conversions_at_once_have_their_own_progress_and_take_turns(self):
        # More pages than there are readers (up to eight), so that the long conversion cannot
        # read them all in one round and the short one's page has a turn to take.
        long_pages = 24
        self.write_page(BOTH, long=long_pages, short=1)
        with self.app.running() as proc:
            self.assertEqual(proc.wait(timeout=300), 0)
        [line] = self.app.logged_events("試験結果")
        events, answers = line.split("試験結果", 1)[1].strip().split(" | ")
        seen = events.split()
        self.assertEqual([e for e in seen if e.startswith("a:")],
                         [f"a:long.pdf:{n}/{long_pages}" for n in range(1, long_pages + 1)])
        self.assertEqual([e for e in seen if e.startswith("b:")], ["b:short.pdf:1/1"])
        self.assertEqual(answers, f"true,a,{long_pages} true,b,1")
        # The one-page conversion did not wait for the whole long one.
        self.assertLess(seen.index("b:short.pdf:1/1"), seen.index(f"a:long.pdf:{long_pages}/{long_pages}"), events)
        self.assertEqual(self.ocr_leftovers(), [])

    def test_closing_the_window_during_a_conversion_leaves_nothing(self):
        self.write_page(CLOSE_DURING, long=30)
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, CAPTION))
            self.assertEqual(proc.wait(timeout=300), 0)
        self.assertEqual(self.ocr_leftovers(), [])

    def test_terminating_during_a_conversion_leaves_nothing(self):
        self.write_page(READ_ONLY, long=30)
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, CAPTION))
            # The copy of the PDF and the page-image folder show the conversion under way.
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and len(self.ocr_leftovers()) < 2:
                time.sleep(0.05)
            names = self.ocr_leftovers()
            self.assertTrue(any(re.fullmatch(rf"kasanemi_{proc.pid}_\w+\.pdf", n) for n in names), names)
            self.assertTrue(any(n.startswith(f"kasanemi_ocr_{proc.pid}_") for n in names), names)
            proc.terminate()
            self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(self.ocr_leftovers(), [])

    def test_eight_spinning_conversions_leave_the_short_calls_answered_and_one_cancel_ends_them(self):
        self.write_hanging_page(HANGING)
        with self.app.running() as proc:
            self.assertEqual(proc.wait(timeout=120), 0)
        [line] = self.app.logged_events("試験結果")
        short_ms, cancel_ms, about, spare, cancel, answers = line.split("試験結果", 1)[1].split()
        # log, about and a cancel of nothing came back while all eight conversions were stuck.
        self.assertEqual(about, "about")
        self.assertEqual((spare, cancel), ("false", "true"))
        self.assertLess(int(short_ms), 3000)
        # The cancel ended the running ones and answered the waiting ones at once.
        self.assertLess(int(cancel_ms), 3000)
        self.assertEqual(answers.split("|"),
                         [f"h{n}:false:true:読み取りを取り消しました。" for n in range(1, 9)])
        self.assertEqual(self.ocr_leftovers(), [])

    def test_ending_the_program_during_a_spinning_conversion_ends_its_worker(self):
        self.write_hanging_page(HANGING_ONE)
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, CAPTION))
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not workers_of(proc.pid):
                time.sleep(0.05)
            [worker] = workers_of(proc.pid)
            time.sleep(0.5)
            started = time.monotonic()
            proc.terminate()
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertLess(time.monotonic() - started, 5)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.still_a_worker(worker):
            time.sleep(0.05)
        self.assertFalse(self.still_a_worker(worker))
        self.assertEqual(self.ocr_leftovers(), [])

    def test_leftovers_of_a_run_that_died_go_at_the_next_start(self):
        self.write_page(READ_ONLY, long=1)
        dead = subprocess.Popen(["true"])
        dead.wait()
        left = [self.temp / f"kasanemi_ocr_{dead.pid}_3_4242", self.temp / f"kasanemi_{dead.pid}_x1Y2z3.pdf"]
        left[0].mkdir()
        (left[0] / "page_0.bmp").write_bytes(b"BM")
        left[1].write_bytes(b"%PDF")
        living = self.temp / f"kasanemi_{os.getpid()}_a1B2c3.pdf"
        living.write_bytes(b"%PDF")
        with self.app.running() as proc:
            self.assertTrue(wait_for_window(proc, CAPTION))
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and any(p.exists() for p in left):
                time.sleep(0.1)
            proc.terminate()
            proc.wait(timeout=60)
        self.assertEqual([p for p in left if p.exists()], [])
        self.assertTrue(living.exists())


if __name__ == "__main__":
    unittest.main()
