#!/usr/bin/env python3
"""A small update server for the tests, on 127.0.0.1 at a free port.

The first segment of the request path chooses the answer, so that one server
plays every kind of update server: /three/upgrade/kelvora.upgrade answers "3".
It prints its port on a line of its own, and ends when its standard input
closes or after five minutes, whichever comes first.
"""
import http.server
import os
import socket
import sys
import threading

BODIES = {
    "three": (200, b"3"),
    "three-newline": (200, b"3\n"),
    "three-crlf": (200, b" 3\r\n"),
    "four": (200, b"4"),
    "two": (200, b"2"),
    "empty": (200, b""),
    "html": (200, b"<html><head><title>Login</title></head><body>Sign in to continue</body></html>"),
    "missing": (404, b"<html><body>Not Found</body></html>"),
    "server-error": (500, b"3"),
}
HUGE_BYTES = 8 * 1024 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        mode = self.path.strip("/").split("/")[0]
        if mode == "silent":
            # Accept, read the request, and never answer: wait for the client to give up.
            self.connection.settimeout(120)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        if mode == "headers":
            body = ("Accept: %s\nUser-Agent: %s\n" % (self.headers.get("Accept"), self.headers.get("User-Agent"))).encode()
            self.answer(200, body)
            return
        if mode in ("huge", "huge-unsized"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if mode == "huge":
                self.send_header("Content-Length", str(HUGE_BYTES))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"7" * 65536
            try:
                for _ in range(HUGE_BYTES // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        status, body = BODIES.get(mode, (404, b"unknown mode"))
        self.answer(status, body)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    # Ends with the test: when it closes our input, or at the latest after 300 s.
    watchdog = threading.Timer(300, lambda: os._exit(0))
    watchdog.daemon = True
    watchdog.start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
