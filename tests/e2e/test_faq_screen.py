"""The FAQ screen inside the real window: the seed is listed, an answer written in the editor is
saved to the real database and rendered (a Markdown table, an image read through the bridge),
and nothing an answer carries ever runs."""
import contextlib
import os
import shutil
import sqlite3
import struct
import unittest
import zlib

from harness import BINARY, Install

BUILT_IN = [BINARY.parent / "faq_ui.html", BINARY.parent / "初期FAQ.md"]


def tiny_png(width=3, height=2):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(all(p.exists() for p in BUILT_IN), "the build carries the FAQ")
class FaqScreenTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        for path in BUILT_IN:
            shutil.copy(path, self.app.folder / path.name)
        self.app.place_page("faq_screen.html")
        (self.app.folder / "図.png").write_bytes(tiny_png())

    def tearDown(self):
        self.app.remove()

    def test_lists_saves_renders_and_runs_nothing_from_an_answer(self):
        code, out, err = self.app.run(timeout=120)
        self.assertEqual(code, 0, out + err)
        [line] = self.app.logged_events("FAQ画面の確認")
        self.assertIn("passed", line, line)

        seed = (self.app.folder / "初期FAQ.md").read_text(encoding="utf-8")
        with contextlib.closing(sqlite3.connect(self.app.folder / "faq.db")) as db:
            rows = db.execute("SELECT question, category, answer FROM faq ORDER BY sort, id").fetchall()
        self.assertEqual(len(rows), seed.count("\n## ") + 1)
        question, category, answer = rows[-1]
        self.assertEqual((question, category), ("表と図の入った回答", "確認"))
        self.assertIn("<script>", answer)  # kept as written; only its rendering is cleaned


if __name__ == "__main__":
    unittest.main()
