"""HTTP server for the feedback desk's tests, on 127.0.0.1 only.

Prints "PORT <n>" once it listens. Answers every request to /status/<code> with that
status, and to /status/<code>/<bytes> with a body of that many bytes of Japanese text (so
that a cut can fall inside a character); "?retry_after=<value>" adds a Retry-After header.
/redirect/<code>/<rest> answers <code> with a Location of /<rest> on this server.
/webhookb2/… answers as Teams' Incoming Webhook connector does: 200 with the body "1" when
it posted, and 200 with its error words when it did not (a post over 28 KB, or a path with
/fail/<code> in it); /workflows/… answers 202 with no body, as a Power Automate trigger.
Other paths answer 200. GET is answered and recorded like POST. Each request goes to
request_<n>.json in the output folder: method, path, headers in order, body as Base64,
and the body as json.dumps writes it after reading it back (ASCII and UTF-8).
Stops when its standard input closes or after --lifetime seconds.
"""
import argparse
import base64
import json
import os
import ssl
import sys
import threading
from urllib.parse import parse_qs, urlsplit
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()
    lock = threading.Lock()
    counter = {"n": 0}

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            self.do_POST()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            with lock:
                counter["n"] += 1
                n = counter["n"]
            try:
                # The standard library's own serialisation of what arrived, for comparison.
                python_dump = json.dumps(json.loads(body))
                python_dump_utf8 = json.dumps(json.loads(body), ensure_ascii=False)
            except ValueError:
                python_dump = python_dump_utf8 = None
            record = {"method": self.command, "path": self.path,
                      "headers": [[k, v] for k, v in self.headers.items()],
                      "body": base64.b64encode(body).decode(), "python_dump": python_dump,
                      "python_dump_utf8": python_dump_utf8}
            with open(os.path.join(args.out, f"request_{n}.json"), "w", encoding="utf-8") as f:
                json.dump(record, f)
            url = urlsplit(self.path)
            query = parse_qs(url.query)
            parts = url.path.strip("/").split("/")
            status, answer, location = 200, b"1", None
            if parts[0] == "webhookb2":
                failed = None
                if "fail" in parts[:-1]:
                    failed = parts[parts.index("fail") + 1]
                elif len(body) > 28 * 1024:
                    failed = "413"
                if failed:
                    answer = (f"Webhook message delivery failed with error: Microsoft Teams endpoint returned "
                              f"HTTP error {failed} with ContextId tcid=0,server=msgapi-peer,cv=peer.0..").encode()
            elif parts[0] == "workflows":
                status, answer = 202, b""
            elif len(parts) >= 2 and parts[0] == "redirect":
                status = int(parts[1])
                host, port = self.server.server_address[:2]
                location = f"{'https' if args.cert else 'http'}://{host}:{port}/" + "/".join(parts[2:])
                answer = b""
            elif len(parts) >= 2 and parts[0] == "status":
                status = int(parts[1])
                size = int(parts[2]) if len(parts) > 2 else 0
                answer = ("エラーです" * (size // 15 + 1)).encode()[:size] if size else b""
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(answer)))
            if location:
                self.send_header("Location", location)
            if "retry_after" in query:
                self.send_header("Retry-After", query["retry_after"][0])
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *a):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)

    def watch_stdin():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=watch_stdin, daemon=True).start()
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever()


if __name__ == "__main__":
    main()
