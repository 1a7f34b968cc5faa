#!/usr/bin/env python3
"""A loopback HTTPS server for the WinHTTP tests, with a certificate from a test CA made on the spot.

    https_server.py FOLDER    writes FOLDER/ca.pem and FOLDER/port, then serves until killed

Paths: /manifest (a JSON body with Content-Length), /stream (a body without Content-Length),
/missing (404), /to-http (a redirect to plain http).
"""
import http.server
import os
import ssl
import subprocess
import sys

folder = sys.argv[1]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
ext = os.path.join(folder, "server.ext")
openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem, "-days", "2",
        "-subj", "/CN=Kalemo Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
with open(ext, "w") as f:
    f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
        "-days", "2", "-extfile", ext)

MANIFEST = b'{"version":"0.2.0","notes":"Yeni s\xc3\xbcr\xc3\xbcm"}'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/manifest":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(MANIFEST)))
            self.send_header("X-Accept-Seen", self.headers.get("Accept", ""))
            self.end_headers()
            self.wfile.write(MANIFEST)
        elif self.path == "/stream":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            for _ in range(4):
                self.wfile.write(b"x" * 1000)
            self.close_connection = True
        elif self.path == "/to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:9/manifest")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(pem, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
