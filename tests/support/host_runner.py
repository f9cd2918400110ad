#!/usr/bin/env python3
"""Starts host programs for Windows tests under Wine, which cannot start them with pipes.

Prints "PORT <n>" and serves loopback connections: each sends one JSON line
{"argv": [...], "error_log": path}; the program's output is relayed back, and when the
connection closes the program's input is closed, then it is terminated, then killed. When
the program ends by itself, a last line NUL NUL "exit <status>" follows its output.
Ends when its own input closes.
"""
import json
import socket
import subprocess
import sys
import threading


def serve(conn):
    with conn:
        reader = conn.makefile("rb")
        try:
            request = json.loads(reader.readline())
            with open(request["error_log"], "ab") as errors:
                child = subprocess.Popen(request["argv"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=errors)
        except (OSError, ValueError, KeyError) as e:
            print(f"host runner: {e}", file=sys.stderr)
            return

        def relay():
            try:
                for chunk in iter(lambda: child.stdout.read1(4096), b""):
                    conn.sendall(chunk)
                conn.sendall(f"\0\0exit {child.wait()}\n".encode())
            except OSError:
                pass

        threading.Thread(target=relay, daemon=True).start()
        while conn.recv(4096):
            pass
        child.stdin.close()
        for stop in (None, child.terminate, child.kill):
            if stop:
                stop()
            try:
                child.wait(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(f"PORT {listener.getsockname()[1]}", flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
