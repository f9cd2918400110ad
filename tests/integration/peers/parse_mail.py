"""Reads a mail message file with Python's standard MIME parser and prints what it found
as JSON: header names in order, subject, addresses, plain-text body, attachments."""
import hashlib
import json
import sys
from email import policy
from email.parser import BytesParser

with open(sys.argv[1], "rb") as f:
    raw = f.read()
msg = BytesParser(policy=policy.default).parsebytes(raw)
body = msg.get_body(preferencelist=("plain",))
print(json.dumps({
    "headers": [k for k, _ in msg.items()],
    "subject": str(msg["subject"]),
    "from": str(msg["from"]) if msg["from"] is not None else None,
    "to": str(msg["to"]),
    "cc": str(msg["cc"]) if msg["cc"] is not None else None,
    "x_unsent": msg["x-unsent"],
    "body": body.get_content() if body is not None else None,
    "attachments": [
        {"filename": p.get_filename(), "content_type": p.get_content_type(),
         "sha256": hashlib.sha256(p.get_payload(decode=True)).hexdigest()}
        for p in msg.iter_attachments()
    ],
    "defects": [type(d).__name__ for d in msg.defects],
    "header_defects": {k: [type(d).__name__ for d in v.defects] for k, v in msg.items()
                       if getattr(v, "defects", None)},
    "to_addresses": [[a.display_name, a.addr_spec] for a in msg["to"].addresses] if msg["to"] is not None else None,
    "cc_addresses": [[a.display_name, a.addr_spec] for a in msg["cc"].addresses] if msg["cc"] is not None else None,
    "from_addresses": [[a.display_name, a.addr_spec] for a in msg["from"].addresses]
    if msg["from"] is not None else None,
    "crlf_only": b"\n" not in raw.replace(b"\r\n", b""),
    "longest_line": max(len(line) for line in raw.split(b"\r\n")),
}, ensure_ascii=False))
