"""The FAQ screen inside the real window: the seed is listed, an answer written in the editor is
saved to the real database and rendered (a Markdown table, an image read through the bridge),
nothing an answer carries ever runs, draws outside its box or reaches the network, and an edit
that meets someone else's change or deletion is told and kept."""
import contextlib
import http.server
import os
import shutil
import sqlite3
import struct
import threading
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


class CountingServer(http.server.ThreadingHTTPServer):
    """A loopback web server that counts every request it gets."""

    def __init__(self):
        self.hits = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()
                self.wfile.write(tiny_png())

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def stop(self):
        self.shutdown()
        self.server_close()


def run_the_screen(test, app):
    """Runs the fixture page, which uses the screen and reports what it saw."""
    code, out, err = app.run(timeout=120)
    test.assertEqual(code, 0, out + err)
    [line] = app.logged_events("FAQ画面の確認")
    test.assertIn("passed", line, line)


def hostile_answers(beacon):
    """Answers as a careless or hostile author of a shared FAQ writes them."""
    b = beacon
    return {
        "覆い隠す": f'<div style="position:fixed;inset:0;z-index:2147483647;background:red">更新してください'
                    f' <a href="https://example.invalid/update">こちら</a></div>',
        "はみ出す": '<div style="position:absolute;top:-500px;left:-500px;width:5000px;height:5000px;background:red">x</div>',
        "上へずらす": '<div style="margin-top:-3000px;height:4000px;background:red">上</div>',
        "拡大": '<div style="transform:scale(60);background:red">拡大</div>',
        "張り付く": '<div style="position:sticky;top:0;z-index:99999;height:100vh;background:red">張り付く</div>',
        "ダイアログ": '<dialog open style="position:fixed;inset:0">窓</dialog><div popover>上の層</div>',
        "よそのクラス": '<div class="faq-bar faq-editor" style="position:fixed;top:0;left:0;right:0">借りた形</div>',
        "遠くの画像": f'<img src="{b}/img" alt="遠くの画像1">\n\n![遠くの画像2]({b}/md.png)',
        "共有の画像": '<img src="//127.0.0.1/share/a.png" alt="共有1"><img src="\\\\127.0.0.1\\share\\b.png" alt="共有2">'
                      '\n\n![共有3](file://127.0.0.1/share/c.png)',
        "リンク": '[説明書はこちら](setup.bat) と [資料](資料.txt) と [共有の資料](//127.0.0.1/share/x.pdf)',
        "遠くの背景": f'<table background="{b}/table"><tr><td style="background-image:url({b}/css)">x</td>'
                      f'<td style="background:url({b}/short) red">y</td></tr></table>',
        "読み込む要素": f'<style>@import url({b}/import);</style><link rel="stylesheet" href="{b}/link">'
                        f'<video poster="{b}/poster" src="{b}/video"></video><audio src="{b}/audio" autoplay></audio>'
                        f'<picture><source srcset="{b}/source"><img srcset="{b}/srcset 2x" alt="s"></picture>'
                        f'<svg><image href="{b}/svg"/></svg><object data="{b}/object"></object>'
                        f'<embed src="{b}/embed"><iframe src="{b}/iframe"></iframe>'
                        f'<input type="image" src="{b}/input"><meta http-equiv="refresh" content="0;url={b}/meta">',
        "動くもの": '<img src="x" onerror="window.ran.push(\'hostile onerror\')">'
                    '<svg onload="window.ran.push(\'svg onload\')"></svg>'
                    '<details open ontoggle="window.ran.push(\'ontoggle\')">d</details>',
        "書式は残る": '<span style="color: rgb(255, 0, 0); position: fixed; top: 0">赤い字</span> **強調**\n\n'
                      '```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |',
    }


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(all(p.exists() for p in BUILT_IN), "the build carries the FAQ")
class FaqScreenTest(unittest.TestCase):
    def setUp(self):
        self.app = Install()
        for path in BUILT_IN:
            shutil.copy(path, self.app.folder / path.name)
        self.app.place_page("faq_screen.html")
        (self.app.folder / "図.png").write_bytes(tiny_png())
        (self.app.folder / "setup.bat").write_text("@echo off\n", encoding="utf-8")
        (self.app.folder / "資料.txt").write_text("資料\n", encoding="utf-8")
        self.server = CountingServer()
        with open(self.app.folder / "初期FAQ.md", "a", encoding="utf-8") as seed:
            for name, answer in hostile_answers(self.server.url).items():
                seed.write(f"\n## 敵対 {name}\n分類: 敵対\n\n{answer}\n")

    def tearDown(self):
        self.server.stop()
        self.app.remove()

    def test_lists_saves_renders_and_runs_nothing_from_an_answer(self):
        run_the_screen(self, self.app)

        seed = (self.app.folder / "初期FAQ.md").read_text(encoding="utf-8")
        with contextlib.closing(sqlite3.connect(self.app.folder / "faq.db")) as db:
            rows = db.execute("SELECT question, category, answer FROM faq ORDER BY sort, id").fetchall()
        self.assertEqual(len(rows), seed.count("\n## "))  # one was deleted under a move
        answers = {question: (category, answer) for question, category, answer in rows}
        category, answer = answers["表と図の入った回答"]
        self.assertEqual(category, "確認")
        self.assertIn("<script>", answer)  # kept as written; only its rendering is cleaned
        # The entry deleted under the editor came back as a new one, with the text written then.
        self.assertIn("消された後に書いた回答", [answer for _, _, answer in rows])
        self.assertEqual(self.server.hits, [])


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
@unittest.skipUnless(all(p.exists() for p in BUILT_IN), "the build carries the FAQ")
class FaqDamageTest(unittest.TestCase):
    """A damaged database is put back from the screen; the damaged file stays beside it."""

    def setUp(self):
        self.app = Install()
        shutil.copy(BUILT_IN[0], self.app.folder / BUILT_IN[0].name)
        self.app.place_page("faq_screen.html")
        backups = self.app.folder / "backups"
        backups.mkdir()
        self.backup = backups / "faq-20240501-093000.db"
        with contextlib.closing(sqlite3.connect(self.backup)) as db:
            db.executescript(
                "PRAGMA application_id = 1263750733; PRAGMA user_version = 1;"
                "CREATE TABLE faq (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL,"
                " answer TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0,"
                " created_at TEXT NOT NULL, updated_at TEXT NOT NULL, rev INTEGER NOT NULL DEFAULT 0);")
            db.executemany("INSERT INTO faq (question, answer, sort, created_at, updated_at) VALUES (?, ?, ?, 't', 't')",
                           [(f"質問 {i}", "回答" * 1000, i) for i in range(50)])
            db.commit()
        damaged = bytearray(self.backup.read_bytes())
        damaged[4096:4096 * 8] = b"\x5a" * (4096 * 7)
        (self.app.folder / "faq.db").write_bytes(damaged)
        self.damaged = bytes(damaged)

    def tearDown(self):
        self.app.remove()

    def test_the_screen_puts_back_the_newest_good_backup(self):
        run_the_screen(self, self.app)
        [kept] = self.app.folder.glob("faq.db.damaged-*")
        self.assertEqual(kept.read_bytes(), self.damaged)
        with contextlib.closing(sqlite3.connect(self.app.folder / "faq.db")) as db:
            self.assertEqual(db.execute("PRAGMA quick_check").fetchone(), ("ok",))
            self.assertEqual(db.execute("SELECT COUNT(*) FROM faq").fetchone(), (50,))


if __name__ == "__main__":
    unittest.main()
