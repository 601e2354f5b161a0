#!/usr/bin/python3
"""A stand-in for the maker's mail relay on loopback (Python's http.server over TLS).

  relay_peer.py --cert C --key K --out DIR --port-file F [--plain]

Every request is written to DIR as N.json: method, path, Content-Type and the raw body
(base64). The reply is scripted by the file DIR/reply.json when present:
{"status": 200, "body": "<text>"} (body sent as UTF-8), with "delay": seconds to wait first, or
{"hang": true} to close without an answer; without it the reply is 200 {"ok":true}. Runs until terminated.
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--plain", action="store_true")
    a = ap.parse_args()
    count = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
            count[0] += 1
            rec = {
                "method": self.command,
                "path": self.path,
                "content_type": self.headers.get("Content-Type"),
                "body_b64": base64.b64encode(raw).decode(),
            }
            with open(os.path.join(a.out, "%d.json.tmp" % count[0]), "w") as f:
                json.dump(rec, f)
            os.rename(os.path.join(a.out, "%d.json.tmp" % count[0]), os.path.join(a.out, "%d.json" % count[0]))
            reply = {"status": 200, "body": '{"ok":true}'}
            path = os.path.join(a.out, "reply.json")
            if os.path.exists(path):
                with open(path) as f:
                    reply = json.load(f)
            if reply.get("delay"):
                time.sleep(reply["delay"])
            if reply.get("hang"):
                self.close_connection = True
                return
            body = reply["body"].encode()
            self.send_response(reply["status"])
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_POST = handle_any
        do_GET = handle_any

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if not a.plain:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(a.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(a.port_file + ".tmp", a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
