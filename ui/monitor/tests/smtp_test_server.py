#!/usr/bin/python3
"""An SMTP server on loopback for the notification tests.

usage: smtp_test_server.py FOLDER MODE [USER]

Listens on a free port of 127.0.0.1, prints the port number on a line of its own and serves
until it is terminated. Every message it accepts is written to FOLDER as one file
(mail-0001.txt, ...): the envelope sender and recipients as "MAIL FROM:<...>" and
"RCPT TO:<...>" lines, an empty line, then the message exactly as received.

It also ends when its standard input reaches its end, so that it never outlives a test that
was killed.

MODE decides how it treats its clients:
  accept   takes every message
  refuse   refuses every recipient (550), and counts each refusal as an empty file
           refused-0001, ...
  close    drops the connection once the message text has arrived, without an answer
  slow     waits 5 s before answering the message text
  silent   accepts connections and never says a word (not even the greeting)
  tls      takes every message, but only after STARTTLS, with a certificate for 127.0.0.1 it
           makes itself (FOLDER/cert.pem, the one to trust); with USER it also demands a login
           as USER with the password in the environment variable SMTP_TEST_PASSWORD
  busy     answers every connection with "421 Service not available" and closes it, as a
           mail server does that is overloaded or going down

Each message file then also holds the lines "TLS" and "LOGIN:<user>" when the client did so.
Every connection a client opens, in any mode, is counted as an empty file connection-0001, ...
"""

import asyncio
import os
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class Connections:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def opened(self):
        self.count += 1
        open(os.path.join(self.folder, "connection-%04d" % self.count), "wb").close()


class CountingSMTP(SMTP):
    def __init__(self, connections, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.connections = connections

    def connection_made(self, transport):
        self.connections.opened()
        super().connection_made(transport)


class Recorder:
    def __init__(self, folder, mode):
        self.folder = folder
        self.mode = mode
        self.count = 0
        self.refused = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.mode == "refuse":
            self.refused += 1
            open(os.path.join(self.folder, "refused-%04d" % self.refused), "wb").close()
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.mode == "close":
            server.transport.abort()
            return "421 closing"
        if self.mode == "slow":
            await asyncio.sleep(5)
        self.count += 1
        lines = ["MAIL FROM:<%s>" % envelope.mail_from]
        lines += ["RCPT TO:<%s>" % rcpt for rcpt in envelope.rcpt_tos]
        if session.ssl is not None:
            lines.append("TLS")
        if session.authenticated:
            lines.append("LOGIN:<%s>" % session.auth_data.login.decode())
        text = ("\n".join(lines) + "\n\n").encode() + envelope.original_content
        name = os.path.join(self.folder, "mail-%04d.txt" % self.count)
        # Written under another name first, so that a reader never sees half a message.
        with open(name + ".part", "wb") as out:
            out.write(text)
        os.rename(name + ".part", name)
        return "250 Message accepted"


def silent_client(connections):
    async def serve(reader, writer):
        connections.opened()
        while await reader.read(4096):
            pass
        writer.close()
    return serve


def busy_client(connections):
    async def serve(reader, writer):
        connections.opened()
        writer.write(b"421 4.3.2 Service not available\r\n")
        await writer.drain()
        writer.close()
    return serve


def certificate(folder):
    """A self-signed certificate for 127.0.0.1, valid for a day."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login == user.encode() and
              auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return check


async def main(folder, mode, user):
    loop = asyncio.get_running_loop()
    connections = Connections(folder)
    if mode in ("silent", "busy"):
        client = silent_client if mode == "silent" else busy_client
        server = await asyncio.start_server(client(connections), "127.0.0.1", 0)
    else:
        handler = Recorder(folder, mode)
        options = {}
        if mode == "tls":
            options = dict(tls_context=certificate(folder), require_starttls=True)
            if user:
                options.update(auth_required=True, auth_require_tls=True,
                               authenticator=authenticator(
                                   user, os.environ.get("SMTP_TEST_PASSWORD", "")))
        server = await loop.create_server(
            lambda: CountingSMTP(connections, handler, hostname="vesquin-test",
                                 enable_SMTPUTF8=True, **options),
            "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    stdin_closed = asyncio.Event()
    loop.add_reader(sys.stdin.fileno(),
                    lambda: os.read(sys.stdin.fileno(), 4096) or stdin_closed.set())
    async with server:
        await stdin_closed.wait()


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in (
            "accept", "refuse", "close", "slow", "silent", "tls", "busy"):
        sys.exit(__doc__)
    asyncio.run(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else ""))
