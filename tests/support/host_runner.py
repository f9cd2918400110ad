#!/usr/bin/env python3
"""Starts host programs for Windows tests under Wine, which cannot start them with pipes.

Prints "PORT <n>" and serves loopback connections: each sends one JSON line
{"argv": [...], "error_log": path}; the program's output is relayed back, and when the
connection closes the program's input is closed, then it is terminated, then killed. When
the program ends by itself, a last line NUL NUL "exit <status>" follows its output.
Ends when its own input closes, and ends the programs still running then.
"""
import json
import socket
import subprocess
import sys
import threading

running = set()
running_lock = threading.Lock()


def stop(child):
    """Closes the program's input, then asks it to end, then insists."""
    try:
        child.stdin.close()
    except OSError:
        pass
    for ask in (None, child.terminate, child.kill):
        if ask:
            ask()
        try:
            child.wait(timeout=1)
            return
        except subprocess.TimeoutExpired:
            pass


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
        with running_lock:
            running.add(child)

        def relay():
            try:
                for chunk in iter(lambda: child.stdout.read1(4096), b""):
                    conn.sendall(chunk)
                conn.sendall(f"\0\0exit {child.wait()}\n".encode())
            except OSError:
                pass

        threading.Thread(target=relay, daemon=True).start()
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        stop(child)
        with running_lock:
            running.discard(child)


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
    with running_lock:
        left = list(running)
    for child in left:
        stop(child)


if __name__ == "__main__":
    main()
