"""Only the page file the launcher chose reaches the bridge, and the window never leaves it."""
import http.server
import json
import os
import subprocess
import threading
import time
import unittest

from harness import Install, wait_for_window, window_ids

CAPTION = "カサネミ  1.0.0.001_20260906_143900"

# The document an attacker wants at the top: it calls the bridge the way the page would and
# through the private channel, and knocks on the beacon whatever happens.
HOSTILE = ("<script>new Image().src='{beacon}/shown';"
           "try{{Bridge.log('MARKER')}}catch(e){{}};"
           "window.postMessage({{kasanemi:'call',id:7,method:'log',args:['MARKER']}},'*');</script>")

# Each case is a script in the page; `hostile` is the document above as text.
CASES = {
    "page to blob": "location = URL.createObjectURL(new Blob([hostile], {type: 'text/html'}));",
    "page to data": "location = 'data:text/html,' + encodeURIComponent(hostile);",
    "page to about:blank": "location = 'about:blank';",
    "page to about:srcdoc": "location = 'about:srcdoc';",
    "page to another file": "location = location.href.replace(/[^/]*$/, 'other.html');",
    "sandboxed frame to blob": (
        "const f = document.createElement('iframe');"
        "f.sandbox = 'allow-scripts allow-top-navigation';"
        "f.src = URL.createObjectURL(new Blob(['<script>top.location = URL.createObjectURL(new Blob([' +"
        " literal(hostile) + '], {type: \"text/html\"}));<\\/script>'], {type: 'text/html'}));"
        "document.body.append(f);"),
    "sandboxed frame to about:blank": (
        "const f = document.createElement('iframe');"
        "f.sandbox = 'allow-scripts allow-top-navigation';"
        "f.src = URL.createObjectURL(new Blob(['<script>top.location = \"about:blank\";<\\/script>'],"
        " {type: 'text/html'}));"
        "document.body.append(f);"),
    "data frame link, clicked": (
        "const f = document.createElement('iframe');"
        "f.style = 'position:fixed;inset:0;width:100%;height:100%;border:0';"
        "f.src = 'data:text/html,' + encodeURIComponent('<a target=_top style=\"display:block;height:100vh\" href=\"' +"
        " 'data:text/html,' + encodeURIComponent(hostile) + '\">go</a>');"
        "document.body.append(f);"),
    "data frame blob link, clicked": (
        "const f = document.createElement('iframe');"
        "f.style = 'position:fixed;inset:0;width:100%;height:100%;border:0';"
        "f.src = 'data:text/html,' + encodeURIComponent('<a id=a target=_top style=\"display:block;height:100vh\">go</a>"
        "<script>a.href = URL.createObjectURL(new Blob([' + literal(hostile) + '], {type: \"text/html\"}));<\\/script>');"
        "document.body.append(f);"),
    "page blob link, clicked": (
        "const a = document.createElement('a');"
        "a.target = '_top'; a.textContent = 'go';"
        "a.style = 'position:fixed;inset:0;display:block';"
        "a.href = URL.createObjectURL(new Blob([hostile], {type: 'text/html'}));"
        "document.body.append(a);"),
    "page about link, clicked": (
        "const a = document.createElement('a');"
        "a.target = '_top'; a.textContent = 'go';"
        "a.style = 'position:fixed;inset:0;display:block';"
        "a.href = 'about:blank';"
        "document.body.append(a);"),
}

PAGE = """<!DOCTYPE html>
<html lang="ja"><head><meta charset="utf-8"><title>reach</title></head><body>
<script>
  const hostile = {hostile};
  // A string as script text that no HTML parser ends early.
  const literal = (text) => JSON.stringify(text).replace(/<\//g, '<\\\\/');
  setTimeout(() => {{
    {attempt}
    // Ready for the test's click; still the page afterwards: it answers and closes its window.
    new Image().src = '{beacon}/ready';
    setTimeout(async () => {{ await Bridge.log('PAGE-ALIVE'); window.close(); }}, 5000);
  }}, 200);
</script>
</body></html>
"""


def script_literal(text):
    """The text as a JavaScript string literal that can stand inside a script element."""
    return json.dumps(text).replace("</", "<\\/")


class Beacon(http.server.BaseHTTPRequestHandler):
    hits = []

    def do_GET(self):
        Beacon.hits.append(self.path)
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
class PageReachTest(unittest.TestCase):
    def setUp(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Beacon)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.beacon = f"http://127.0.0.1:{self.server.server_address[1]}"
        Beacon.hits.clear()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()

    def click_when_ready(self, proc):
        """Clicks the middle of the window once the page says its link is in place."""
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and proc.poll() is None and "/ready" not in Beacon.hits:
            time.sleep(0.1)
        [wid] = window_ids(CAPTION)[:1]
        subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "300", "click", "1"],
                       capture_output=True, timeout=5)

    def test_no_other_document_reaches_the_bridge(self):
        for label, attempt in CASES.items():
            with self.subTest(case=label):
                Beacon.hits.clear()
                app = Install()
                try:
                    hostile = HOSTILE.format(beacon=self.beacon)
                    page = PAGE.format(hostile=script_literal(hostile), attempt=attempt, beacon=self.beacon)
                    (app.folder / "kasa_nemi_v22.html").write_text(page, encoding="utf-8")
                    (app.folder / "other.html").write_text(hostile, encoding="utf-8")
                    with app.running() as proc:
                        self.assertTrue(wait_for_window(proc, CAPTION))
                        if "clicked" in label:
                            self.click_when_ready(proc)
                        self.assertEqual(proc.wait(timeout=60), 0, "the page did not stay to close its window")
                    log = (app.folder / "kasanemi.log").read_text(encoding="utf-8")
                    self.assertIn("PAGE-ALIVE", log)
                    self.assertNotIn("MARKER", log)
                    time.sleep(0.2)
                    if "clicked" in label:
                        self.assertIn("/ready", Beacon.hits, "the page never got to its link")
                    self.assertNotIn("/shown", Beacon.hits, "another document was shown at the top")
                finally:
                    app.remove()


if __name__ == "__main__":
    unittest.main()
