#!/usr/bin/env python3
"""A stand-in SMS gateway and information page on loopback, for trying the program out.

POST /sms/sms.php answers 200 and prints the message decoded from its form fields
(Windows-1251); GET /content.html serves the information page.
"""
import argparse
import http.server
import pathlib
import urllib.parse

PAGE = pathlib.Path(__file__).with_name("content.html")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if urllib.parse.urlsplit(self.path).path != "/sms/sms.php":
            self.send_error(404)
            return
        fields = dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True,
                                             encoding="cp1251"))
        print("--- message received ---", flush=True)
        print("Content-Type:", self.headers.get("Content-Type"))
        print("phone:  ", fields.get("phone", ""))
        message = fields.get("message", "").replace("\r\n", "\n").replace("\r", "\n")
        print("message:", message.replace("\n", "\n         "))
        print(flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")

    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path != "/content.html":
            self.send_error(404)
            return
        page = PAGE.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, fmt, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=8765)
    port = parser.parse_args().port
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler) as server:
        print(f"demo gateway and information page on http://127.0.0.1:{port}", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
