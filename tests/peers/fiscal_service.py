"""A stand-in for the fiscal-verification service on 127.0.0.1, for the fiscal tests.

Usage: fiscal_service.py CERTS_DIR OUT_DIR

Opens one TLS listener per scripted reply, each demanding a client certificate issued by the
fixture's test CA, writes {"mode": port, ...} to OUT_DIR/ports.json and serves until killed
(or for at most 30 minutes). Every POST carrying a token is checked independently of the client
code: the RS256 signature against the presented certificate's public key (jwcrypto), the
protected header bytes against that certificate, the body's exact form, the payload's key order
and compactness, and the request headers. The echo request (/echo) carries no token: its body
must be exactly {"EchoRequest":"…"}, compact. A failed check answers 422 with
{"verify_error": …} instead of the scripted reply, so the test sees it. Every request that
passed its checks is appended to OUT_DIR/requests.jsonl as {"port", "path", "payload"}.
"""
import base64
import http.server
import json
import os
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from jwcrypto import jwk, jws


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def unsigned_serial(cert):
    """The serial's content octets read as an unsigned number, as the client writes it."""
    n = cert.serial_number
    if n >= 0:
        return n
    size = (-n - 1).bit_length() // 8 + 1
    return (1 << (8 * size)) + n


def expected_header(cert):
    return json.dumps({
        "alg": "RS256",
        "subject_name": cert.subject.rfc4514_string(),
        "issuer_name": cert.issuer.rfc4514_string(),
        "serial": unsigned_serial(cert),
    }, separators=(",", ":"), ensure_ascii=False).encode()


def check_request(handler, body):
    """The decoded payload of a well-formed request, or raises ValueError with the reason."""
    if handler.headers.get("Content-Type") != "application/json; charset=UTF-8":
        raise ValueError("content type %r" % handler.headers.get("Content-Type"))
    if "Expect" in handler.headers:
        raise ValueError("Expect header sent")
    doc = json.loads(body)
    if not isinstance(doc, dict) or list(doc) != ["token"]:
        raise ValueError("body is not {\"token\": …}")
    token = doc["token"]
    if json.dumps({"token": token}, separators=(",", ":"), ensure_ascii=False).encode() != body:
        raise ValueError("body is not compact")
    der = handler.connection.getpeercert(binary_form=True)
    if not der:
        raise ValueError("no client certificate")
    cert = x509.load_der_x509_certificate(der)
    pem = cert.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)
    sig = jws.JWS()
    sig.deserialize(token)
    sig.verify(jwk.JWK.from_pem(pem), alg="RS256")  # raises on a bad signature
    head, payload, _ = token.split(".")
    if b64url_decode(head) != expected_header(cert):
        raise ValueError("header %r" % b64url_decode(head))
    text = b64url_decode(payload).decode("utf-8")
    canonical = json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"),
                           ensure_ascii=False)
    if canonical != text:
        raise ValueError("payload not sorted and compact: " + text)
    return json.loads(text)


def check_echo(handler, body):
    """The echo request's text, or raises ValueError with the reason."""
    if handler.headers.get("Content-Type") != "application/json; charset=UTF-8":
        raise ValueError("content type %r" % handler.headers.get("Content-Type"))
    doc = json.loads(body)
    if not isinstance(doc, dict) or list(doc) != ["EchoRequest"] \
            or not isinstance(doc["EchoRequest"], str):
        raise ValueError("body is not {\"EchoRequest\": text}")
    if json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode() != body:
        raise ValueError("body is not compact")
    return doc


RECORD_LOCK = threading.Lock()
RECORD_PATH = None


def record(port, path, payload):
    with RECORD_LOCK:
        with open(RECORD_PATH, "a") as f:
            f.write(json.dumps({"port": port, "path": path, "payload": payload}) + "\n")


def answer_token(payload):
    head = b64url(b'{"alg":"RS256"}')
    return head + "." + b64url(json.dumps(payload).encode()) + "." + b64url(b"not checked")


def reply(mode, path, payload, headers):
    """(status, content type, body bytes) of a scripted mode."""
    received = {"path": path, "payload": payload,
                "headers": {k.lower(): v for k, v in headers.items()}}
    if path.endswith("/echo"):
        if mode == "eor":
            return 200, "application/json", json.dumps({"EchoResponse": payload["EchoRequest"]})
        if mode == "s002":  # an answer that is not an echo
            return 200, "application/json", json.dumps({"EchoResponse": 7, "Note": "odd"})
    if mode == "eor":
        name = "BusinessPremiseResponse" if path.endswith("/register") else "InvoiceResponse"
        answer = {name: {"Header": {"MessageID": "m", "DateTime": "d"},
                         "UniqueInvoiceID": "eor-0001-aaaa"}, "Received": received}
        return 200, "application/json; charset=UTF-8", json.dumps({"token": answer_token(answer)})
    if mode == "s002":
        name = "BusinessPremiseResponse" if path.endswith("/register") else "InvoiceResponse"
        answer = {name: {"Error": {"ErrorCode": "S002",
                                   "ErrorMessage": "Sporočilo ni v skladu s shemo"}}}
        return 200, "application/json; charset=UTF-8", json.dumps({"token": answer_token(answer)})
    if mode == "html503":
        return 503, "text/html", "<html><body>" + "Maintenance. " * 60 + "</body></html>"
    if mode == "html404":
        return 404, "text/html", "<html><body>" + "No such page. " * 60 + "</body></html>"
    if mode == "json400":
        return 400, "application/json", json.dumps({"message": "bad request", "Received": received})
    raise ValueError("unknown mode " + mode)


RECEIVED_LOCK = threading.Lock()
RECEIVED_FILE = None  # OUT_DIR/received.jsonl: every verified request, one JSON line each


def log_received(mode, path, payload):
    """Lets a test see what was sent (the SubsequentSubmit flag of a resend, how often)."""
    if RECEIVED_FILE is None:
        return
    line = json.dumps({"mode": mode, "path": path, "payload": payload}, ensure_ascii=False)
    with RECEIVED_LOCK, open(RECEIVED_FILE, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def make_handler(mode):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            if mode == "stall":
                time.sleep(12)  # past the client's 8 s; then hang up without an answer
                self.close_connection = True
                return
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            try:
                if not self.path.startswith("/v1/cash_registers/"):
                    raise ValueError("path " + self.path)
                if self.path.endswith("/echo"):
                    payload = check_echo(self, body)
                else:
                    payload = check_request(self, body)
                log_received(mode, self.path, payload)
                record(self.server.server_address[1], self.path, payload)
                status, ctype, text = reply(mode, self.path, payload, self.headers)
            except Exception as e:  # every failed check goes back to the test
                status, ctype = 422, "application/json"
                text = json.dumps({"verify_error": "%s: %s" % (type(e).__name__, e)})
            data = text.encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    return Handler


def serve(mode, chain, key, client_ca):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(chain, key)
    ctx.load_verify_locations(client_ca)
    ctx.verify_mode = ssl.CERT_REQUIRED
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(mode))
    server.daemon_threads = True
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    global RECEIVED_FILE, RECORD_PATH
    certs, out = sys.argv[1:3]
    RECEIVED_FILE = os.path.join(out, "received.jsonl")
    RECORD_PATH = os.path.join(out, "requests.jsonl")
    c = lambda name: os.path.join(certs, name)
    srv = (c("srv.crt"), c("srv.key"))
    with open(os.path.join(out, "srv-with-root.crt"), "wb") as f:  # a chain that sends its root
        f.write(open(c("srv.crt"), "rb").read() + open(c("test-ca.crt"), "rb").read())
    ports = {mode: serve(mode, *srv, c("test-ca.crt"))
             for mode in ("eor", "s002", "html503", "html404", "json400", "stall")}
    ports["with_root"] = serve("eor", os.path.join(out, "srv-with-root.crt"), c("srv.key"),
                               c("test-ca.crt"))
    tmp = os.path.join(out, "ports.json.tmp")
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, os.path.join(out, "ports.json"))
    time.sleep(1800)


main()
