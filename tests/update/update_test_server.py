#!/usr/bin/env python3
"""HTTPS stand-in for the update server, for the tests of the update check.

usage: update_test_server.py --dir DIR --serve CERT KEY [--serve CERT KEY ...]

Serves on 127.0.0.1, one port per --serve pair (printed one per line). A
request for "/NAME.php?QUERY" answers the file DIR/NAME and writes QUERY to
DIR/NAME.query. Special names:
  slow       answers "OK>" after 5 s
  close      closes the connection without an answer
  drip       sends the first 2000 bytes of DIR/drip, waits 1.5 s, then the rest
  status500  answers 500 with the body "OK>"
Ends when its standard input closes.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


def make_handler(folder):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_body(self, code, body, pause_after=None):
            self.send_response(code)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if pause_after is not None:
                self.wfile.write(body[:pause_after])
                self.wfile.flush()
                time.sleep(1.5)
                body = body[pause_after:]
            self.wfile.write(body)
            self.wfile.flush()

        def do_GET(self):
            parts = urllib.parse.urlsplit(self.path)
            name = os.path.basename(parts.path)
            if name.endswith(".php"):
                name = name[:-4]
            if not name or name.startswith("."):
                self.send_body(404, b"not found")
                return
            with open(os.path.join(folder, name + ".query"), "w") as f:
                f.write(parts.query)
            if name == "slow":
                time.sleep(5)
                self.send_body(200, b"OK>")
            elif name == "close":
                self.close_connection = True
            elif name == "status500":
                self.send_body(500, b"OK>")
            else:
                path = os.path.join(folder, name)
                if not os.path.isfile(path):
                    self.send_body(404, b"not found")
                    return
                with open(path, "rb") as f:
                    body = f.read()
                self.send_body(200, body, 2000 if name == "drip" else None)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--serve", nargs=2, action="append", required=True, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    for cert, key in args.serve:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.dir))
        server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        print(server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
