#!/usr/bin/env python3
"""HTTPS servers on 127.0.0.1 for the certificate tests of the Windows build.

    tls_test_server.py DIR NAME...

For each NAME it serves HTTPS with the certificate DIR/NAME.pem and the key
DIR/NAME.key on a free port. Once all of them listen it writes one line
"NAME PORT" per server to DIR/ports. Every request that arrives is appended
to DIR/requests.log as one line, "<method> <target> <Authorization value>",
so a test can tell whether a request (and its token) reached the server.
GET /redirect?to=URL answers 302 to URL; any other GET answers 200 with a
small JSON body. Runs until it is terminated. TLS_TEST_PORT, when set,
is the port of the first server instead of a free one (the portable
build's test serves the compiled-in https:// address in a network
namespace of its own).
"""
import http.server
import os
import ssl
import sys
import threading
import urllib.parse

directory = sys.argv[1]
names = sys.argv[2:]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with log_lock, open(os.path.join(directory, "requests.log"), "a") as log:
            log.write(f"GET {self.path} {self.headers.get('Authorization', '-')}\n")
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b'{"served":true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that refuses the certificate hangs up mid-handshake or
        # before its request; that is what the tests want, not an error.
        pass


ports = []
fixed_port = int(os.environ.get("TLS_TEST_PORT", "0"))
for name in names:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"),
                            os.path.join(directory, name + ".key"))
    server = Server(("127.0.0.1", fixed_port), Handler)
    fixed_port = 0
    # The handshake happens on the connection's own thread, at its first read.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    ports.append(f"{name} {server.server_address[1]}\n")

with open(os.path.join(directory, "ports.new"), "w") as f:
    f.writelines(ports)
os.rename(os.path.join(directory, "ports.new"), os.path.join(directory, "ports"))
threading.Event().wait()  # until terminated
