"""The feedback desk driven from a page in the real window: a screenshot of the window, then
one report sent by SMTP and to a Teams address, both real servers on loopback, with the local
copy kept."""
import json
import os
import subprocess
import sys
import time
import unittest
import zlib
from pathlib import Path

from harness import BINARY, PAGE_NAME, Install, built_with

BUILT_PAGE = BINARY.parent / PAGE_NAME
FEEDBACK_BINARY = BINARY.parent / "kasanemi-feedback"

# Appended to the built comparison page: opens the feedback tab as a user would, hands its
# first state over as a download, reopens the tab until the mail box is enabled, and reports
# what it saw through Bridge.log.
TAB_DRIVER = """
<script>
(async () => {
  const seen = {};
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const tab = (name) => document.querySelector(`#help-screen [data-tab="${name}"]`);
  const mail = () => document.getElementById('fb-mail');
  const state = () => document.getElementById('fb-config-state');
  try {
    for (let i = 0; i < 200 && (!tab('feedback') || tab('feedback').hidden); ++i) await sleep(100);
    document.getElementById('help-screen').hidden = false;
    tab('feedback').click();
    for (let i = 0; i < 200 && state().hidden; ++i) await sleep(100);
    const first = { mailDisabled: mail().disabled, state: state().hidden ? '' : state().textContent };
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([JSON.stringify(first)], { type: 'application/json' }));
    link.download = 'first_state.json';
    document.body.append(link);
    link.click();
    for (let i = 0; i < 300 && mail().disabled; ++i) {
      await sleep(200);
      tab('about').click();
      tab('feedback').click();
      await sleep(200);
    }
    seen.直した後 = `${mail().disabled}/${state().hidden}`;
    seen.設定の説明 = Array.from(document.querySelectorAll('#fb-env th'))
      .map((th) => th.textContent).find((text) => text.startsWith('設定')) ?? '';
    seen.折り返し = getComputedStyle(document.getElementById('fb-result')).overflowWrap;
  } catch (error) {
    seen.例外 = String(error);
  }
  await Bridge.log('問合せタブの確認', 0, seen);
  window.close();
})();
</script>
"""

PEERS = Path(__file__).resolve().parents[1] / "integration" / "peers"


class Peer:
    """One of the integration tests' loopback servers; it stops when its input closes."""

    def __init__(self, script, out, *args):
        out.mkdir()
        self.proc = subprocess.Popen([sys.executable, str(PEERS / script), "--out", str(out), "--lifetime", "300", *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            self.stop()
            raise AssertionError(f"{script} did not start: {line!r}")
        self.port = int(line.split()[1])

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


def png_pixels(data):
    """RGB rows of a PNG whose rows all use filter 0, as the desk writes them."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8:10] == b"\x08\x02", "8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    assert all(row[0] == 0 for row in rows)
    return width, height, rows


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(built_with("FEEDBACK"), "the build carries the feedback desk")
class FeedbackSendTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        self.app.place_page("feedback_send.html")
        self.smtp = Peer("smtp_peer.py", self.app.root / "smtp", "--mode", "plain")
        self.http = Peer("http_peer.py", self.app.root / "http")
        self.copies = self.app.root / "控え"
        (self.app.folder / "feedback.ini").write_text(
            "[settings]\n"
            "mail_method = 直接送信\n"
            "mail_to = support@example.com\n"
            "mail_from = user@example.com\n"
            f"smtp_server = 127.0.0.1\nsmtp_port = {self.smtp.port}\nsmtp_security = なし\n"
            f"teams_url = http://127.0.0.1:{self.http.port}/webhook\n"
            f"save_dir = {self.copies}\n", encoding="utf-8")

    def tearDown(self):
        self.smtp.stop()
        self.http.stop()
        self.app.remove()

    def test_report_with_a_window_picture_reaches_mail_teams_and_the_local_copy(self):
        code, out, err = self.app.run(timeout=120)
        self.assertEqual(code, 0, out + err)
        [line] = self.app.logged_events("問合せ送信の確認")
        self.assertIn("準備=true/true", line)
        self.assertIn("画面=ok", line)
        self.assertIn("送信=ok", line)
        self.assertIn("画面全体=ok", line)

        [folder] = list(self.copies.iterdir())
        self.assertTrue(folder.name.endswith("_不具合"), folder.name)
        [picture] = [p for p in folder.iterdir() if p.suffix == ".png"]
        self.assertTrue(picture.name.startswith("01_画面_"), picture.name)
        width, height, rows = png_pixels(picture.read_bytes())
        middle = rows[height // 2][1 + 3 * (width // 2):4 + 3 * (width // 2)]
        self.assertEqual(tuple(middle), (0xd0, 0, 0), "the picture shows the page, not an empty screen")
        body = (folder / "本文.txt").read_bytes().decode("utf-8")
        self.assertIn("2. 結果が空のまま\r\n", body)

        message = json.loads((self.app.root / "smtp" / "message_1.json").read_text(encoding="utf-8"))
        self.assertEqual(message["rcpt_tos"], ["support@example.com"])
        self.assertIn("比較結果が空になる", message["subject"])
        self.assertIn("2. 結果が空のまま", message["body"])
        self.assertEqual([a["content_type"] for a in message["attachments"]], ["image/png"])
        self.assertEqual(message["defects"], [])

        request = json.loads((self.app.root / "http" / "request_1.json").read_text(encoding="utf-8"))
        self.assertEqual(request["path"], "/webhook")
        self.assertIn("比較結果が空になる", request["python_dump"].encode().decode("unicode_escape"))


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(built_with("FEEDBACK"), "the build carries the feedback desk")
@unittest.skipUnless(BUILT_PAGE.exists(), f"the page is built into {BUILT_PAGE}")
class FeedbackTabStateTest(unittest.TestCase):
    """The feedback tab of the built page shows the desk as it is now: a broken feedback.ini
    shows its state, and a file fixed while the window is open enables the boxes when the tab
    opens again."""

    def setUp(self):
        self.app = Install()
        (self.app.folder / PAGE_NAME).write_bytes(BUILT_PAGE.read_bytes() + TAB_DRIVER.encode("utf-8"))
        self.saved = self.app.root / "saved"
        self.app.write_settings(f"[settings]\nask_save_location = いいえ\ndownload_dir = {self.saved}\n")
        self.ini = self.app.folder / "feedback.ini"
        # A section given twice: the whole file fails and the defaults apply.
        self.ini.write_text("[settings]\nmail_to = a@example.com\n[settings]\nmail_to = b@example.com\n",
                            encoding="utf-8")

    def tearDown(self):
        self.app.remove()

    def test_broken_file_shows_its_state_and_a_fixed_file_enables_the_boxes(self):
        with self.app.running() as proc:
            first = self.saved / "first_state.json"
            deadline = time.monotonic() + 90
            while not first.exists() and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertTrue(first.exists(), "the page handed over the tab's first state")
            time.sleep(0.5)  # the download may still be landing
            state = json.loads(first.read_text(encoding="utf-8"))
            self.assertTrue(state["mailDisabled"])
            self.assertTrue(state["state"].startswith("設定ファイル feedback.ini: 読み込みに失敗しました（既定値で動作）"),
                            state["state"])
            self.ini.write_text("[settings]\nmail_method = eml\nmail_to = desk@example.com\n", encoding="utf-8")
            proc.wait(timeout=120)
        [line] = self.app.logged_events("問合せタブの確認")
        self.assertIn("直した後=false/true", line)
        self.assertIn("設定の説明=設定（カサネミの設定ファイル。feedback.ini ではありません）", line)
        self.assertIn("折り返し=anywhere", line)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(FEEDBACK_BINARY.exists(), f"the desk's own program is built into {FEEDBACK_BINARY}")
class FeedbackDiagnosticCaptureTest(unittest.TestCase):
    """The desk's own program takes a test picture with no launcher window on the screen."""

    def test_capture_without_the_launcher_window_takes_the_screen_in_front(self):
        app = Install()
        try:
            for args in (["--capture"], ["--capture", "--screen"]):
                out = subprocess.run([str(FEEDBACK_BINARY), *args], cwd=app.root, env=app.env(), capture_output=True,
                                     timeout=60)
                text = out.stdout.decode("utf-8", "replace")
                self.assertEqual(out.returncode, 0, text + out.stderr.decode("utf-8", "replace"))
                self.assertIn("画面を取り込みました（", text)
                self.assertIn("test_capture.png に置きました", text)
                width, height, _ = png_pixels((app.root / "test_capture.png").read_bytes())
                self.assertGreater(width * height, 0)
                (app.root / "test_capture.png").unlink()
        finally:
            app.remove()


if __name__ == "__main__":
    unittest.main()
