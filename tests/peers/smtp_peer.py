#!/usr/bin/python3
"""A real SMTP server on loopback for the mail tests (Debian's python3-aiosmtpd).

  smtp_peer.py --mode plain|starttls|tls --cert C --key K --out DIR --port-file F
               [--exclude PLAIN,LOGIN] [--no-auth] [--no-starttls] [--refuse-rcpt ADDR]
               [--user U --password P]

plain     plain SMTP that also offers STARTTLS without requiring it, and AUTH without TLS
          (--no-auth: no AUTH line at all; --no-starttls: STARTTLS not offered;
          --refuse-rcpt: that recipient is refused with 550);
starttls  STARTTLS required before anything else; AUTH offered after it;
tls       TLS from the first byte.
Each accepted message is written to DIR as N.eml (the bytes received) and N.json (envelope,
whether the session was encrypted, the AUTH mechanism used). The chosen port is written to F
once the server listens. Runs until terminated.
"""
import argparse
import asyncio
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["plain", "starttls", "tls"], required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--exclude", default="")
    ap.add_argument("--no-auth", action="store_true")
    ap.add_argument("--no-starttls", action="store_true")
    ap.add_argument("--refuse-rcpt", default="")
    ap.add_argument("--user", default="shop")
    ap.add_argument("--password", default="secret")
    a = ap.parse_args()

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(a.cert, a.key)
    state = {"count": 0, "mechanism": None}

    def authenticator(server, session, envelope, mechanism, auth_data):
        state["mechanism"] = mechanism
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == a.user.encode()
              and auth_data.password == a.password.encode())
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address == a.refuse_rcpt:
                return "550 5.1.1 No such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            state["count"] += 1
            n = state["count"]
            base = os.path.join(a.out, str(n))
            with open(base + ".eml.tmp", "wb") as f:
                f.write(envelope.original_content)
            meta = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "tls": server.transport.get_extra_info("ssl_object") is not None,
                "auth_mechanism": state["mechanism"] if session.authenticated else None,
            }
            with open(base + ".json", "w") as f:
                json.dump(meta, f)
            os.rename(base + ".eml.tmp", base + ".eml")
            return "250 Message accepted"

    exclude = [m for m in a.exclude.split(",") if m]

    def factory():
        return SMTP(
            Handler(),
            hostname="localhost",
            tls_context=ctx if a.mode != "tls" and not a.no_starttls else None,
            require_starttls=a.mode == "starttls",
            authenticator=authenticator,
            auth_require_tls=a.no_auth or a.mode == "starttls",
            auth_exclude_mechanism=exclude,
            enable_SMTPUTF8=True,
        )

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, "127.0.0.1", 0, ssl=ctx if a.mode == "tls" else None)
        port = server.sockets[0].getsockname()[1]
        with open(a.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.rename(a.port_file + ".tmp", a.port_file)
        async with server:
            await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
