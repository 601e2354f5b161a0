#!/usr/bin/python3
"""Reads a message received by smtp_peer.py back with Python's email package and prints what a
mail reader sees, as JSON, for the mail tests to compare.

  check_mail.py N.eml
"""
import email
import email.policy
import json
import sys


def main():
    raw = open(sys.argv[1], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = [str(d) for part in msg.walk() for d in part.defects]
    lines = raw.split(b"\r\n")
    out = {
        "defects": defects,
        "crlf_only": b"\n" not in raw.replace(b"\r\n", b"") and b"\r" not in raw.replace(b"\r\n", b""),
        "max_line": max(len(l) for l in lines),
        "header_names": [k for k in msg.keys()],
        "subject": str(msg["Subject"]),
        "subject_count": len(msg.get_all("Subject") or []),
        "from_name": msg["From"].addresses[0].display_name,
        "from_addr": msg["From"].addresses[0].addr_spec,
        "to_name": msg["To"].addresses[0].display_name,
        "to_addr": msg["To"].addresses[0].addr_spec,
        "reply_to": msg["Reply-To"] is not None,
        "content_type": msg.get_content_type(),
        "parts": [],
    }
    parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
    for p in parts:
        content = p.get_content()
        item = {
            "type": p.get_content_type(),
            "charset": p.get_content_charset(),
            "disposition": p.get_content_disposition(),
            "filename": p.get_filename(),
        }
        if isinstance(content, bytes):
            item["hex"] = content.hex()
        else:
            item["text"] = content.replace("\r\n", "\n")
        out["parts"].append(item)
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
