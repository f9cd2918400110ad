"""SMTP server for the feedback desk's tests, on 127.0.0.1 only.

Prints "PORT <n>" once it listens. Every command of interest goes to events.log in the
output folder, one line each; every message that arrives is parsed with Python's standard
MIME parser and described in message_<n>.json (the raw bytes beside it in message_<n>.eml).
--size-limit advertises SIZE with that limit and refuses larger messages; --greeting makes
a server that greets with that line (a refusal such as "554 …") and answers nothing else
but QUIT.
Stops when its standard input closes or after --lifetime seconds, whichever comes first.
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import ssl
import sys
import threading
import time
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

MECHANISMS = ("CRAM-MD5", "PLAIN", "LOGIN")


def addresses_of(header):
    """[display name, address] of every mailbox in an address header, group members included."""
    if header is None:
        return None
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def header_defects(msg):
    """Defects the parser found inside each header value, by header name."""
    return {k: [type(d).__name__ for d in v.defects] for k, v in msg.items() if getattr(v, "defects", None)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", choices=("plain", "starttls", "ssl"), default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--offer", default=",".join(MECHANISMS))
    parser.add_argument("--refuse", default="", help="mechanisms that always fail")
    parser.add_argument("--refuse-rcpt", default="", help="recipients (comma-separated) answered with 550")
    parser.add_argument("--size-limit", type=int, default=0)
    parser.add_argument("--greeting", default="")
    parser.add_argument("--lifetime", type=float, default=60)
    args = parser.parse_args()

    offered = [m for m in args.offer.split(",") if m]
    refused = {m for m in args.refuse.split(",") if m}
    refused_rcpt = {r for r in args.refuse_rcpt.split(",") if r}
    log_lock = threading.Lock()
    counter = {"n": 0}

    def log(line):
        with log_lock:
            with open(os.path.join(args.out, "events.log"), "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def tls_of(server, session):
        return session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None

    def authenticator(server, session, envelope, mechanism, auth_data):
        if mechanism in refused:
            log(f"AUTH {mechanism} refused")
            return AuthResult(success=False, handled=False, message="504 5.5.4 Mechanism not available")
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        log(f"AUTH {mechanism} {'ok' if ok else 'bad'}")
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            session.host_name = hostname  # a hook that answers EHLO records the greeting itself
            log(f"EHLO tls={int(tls_of(server, session))}")
            return responses

        def handle_STARTTLS(self, server, session, envelope):
            log("STARTTLS")
            return True

        async def handle_MAIL(self, server, session, envelope, address, options):
            log(f"MAIL {address} tls={int(tls_of(server, session))} auth={int(bool(session.authenticated))}")
            for option in options:
                if option.upper().startswith("SIZE="):
                    log(f"MAIL-SIZE {option[5:]}")
            envelope.mail_from = address
            return "250 OK"

        async def handle_RCPT(self, server, session, envelope, address, options):
            log(f"RCPT {address}")
            if address in refused_rcpt:
                return f"550 5.1.1 <{address}>: Recipient address rejected: User unknown"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            n = counter["n"]
            raw = envelope.original_content or envelope.content
            with open(os.path.join(args.out, f"message_{n}.eml"), "wb") as f:
                f.write(raw)
            msg = BytesParser(policy=policy.default).parsebytes(raw)
            body = msg.get_body(preferencelist=("plain",))
            record = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "headers": [k for k, _ in msg.items()],
                "subject": str(msg["subject"]),
                "from": str(msg["from"]),
                "to": str(msg["to"]),
                "cc": str(msg["cc"]) if msg["cc"] is not None else None,
                "body": body.get_content() if body is not None else None,
                "attachments": [
                    {"filename": part.get_filename(), "content_type": part.get_content_type(),
                     "sha256": hashlib.sha256(part.get_payload(decode=True)).hexdigest()}
                    for part in msg.iter_attachments()
                ],
                "defects": [type(d).__name__ for d in msg.defects],
                "header_defects": header_defects(msg),
                "to_addresses": addresses_of(msg["to"]),
                "cc_addresses": addresses_of(msg["cc"]),
                "from_addresses": addresses_of(msg["from"]),
                "date": str(msg["date"]) if msg["date"] is not None else None,
                "date_parsed": msg["date"] is not None and msg["date"].datetime is not None,
                "message_id": str(msg["message-id"]) if msg["message-id"] is not None else None,
                "longest_line": max(len(line) for line in raw.split(b"\r\n")),
            }
            with open(os.path.join(args.out, f"message_{n}.json"), "w", encoding="utf-8") as f:
                json.dump(record, f, ensure_ascii=False)
            log(f"DATA {n}")
            return "250 OK"

        async def handle_QUIT(self, server, session, envelope):
            log("QUIT")
            return "221 Bye"

        async def auth_CRAM__MD5(self, server, args_):
            challenge = f"<{os.getpid()}.{time.time()}@peer.test>".encode()
            answer = await server.challenge_auth(challenge)
            if answer is MISSING:
                return AuthResult(success=False, handled=True)
            if "CRAM-MD5" in refused:
                log("AUTH CRAM-MD5 refused")
                return AuthResult(success=False, handled=False, message="504 5.5.4 Mechanism not available")
            user, _, digest = answer.decode().rpartition(" ")
            expected = hmac.new(args.password.encode(), challenge, hashlib.md5).hexdigest()
            ok = user == args.user and hmac.compare_digest(digest, expected)
            log(f"AUTH CRAM-MD5 {'ok' if ok else 'bad'}")
            return AuthResult(success=ok, handled=False)

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    class Refusing(asyncio.Protocol):
        """Greets with the given line, answers QUIT with 221 and everything else with 503."""

        def connection_made(self, transport):
            self.transport = transport
            self.buffer = b""
            log("GREETING")
            transport.write(args.greeting.encode() + b"\r\n")

        def data_received(self, data):
            self.buffer += data
            while b"\r\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\r\n", 1)
                log(f"COMMAND {line.decode(errors='replace')}")
                if line.upper().startswith(b"QUIT"):
                    self.transport.write(b"221 Bye\r\n")
                    self.transport.close()
                    return
                self.transport.write(b"503 5.5.1 No service\r\n")

    def factory():
        if args.greeting:
            return Refusing()
        return SMTP(Handler(), hostname="peer.test", loop=loop, data_size_limit=args.size_limit or 33554432,
                    tls_context=context if args.mode == "starttls" else None,
                    require_starttls=args.mode == "starttls",
                    auth_require_tls=args.mode == "starttls",
                    auth_exclude_mechanism=[m for m in MECHANISMS if m not in offered],
                    authenticator=authenticator)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if args.mode == "ssl" else None))
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)

    def watch_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.call_later(args.lifetime, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    main()
