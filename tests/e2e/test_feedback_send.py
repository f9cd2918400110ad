"""The feedback desk driven from a page in the real window: a screenshot of the window, then
one report sent by SMTP and to a Teams address, both real servers on loopback, with the local
copy kept."""
import json
import os
import subprocess
import sys
import unittest
import zlib
from pathlib import Path

from harness import Install, built_with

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


if __name__ == "__main__":
    unittest.main()
