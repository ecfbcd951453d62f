#!/usr/bin/env python3
"""The demo's news host: the publisher's news page over TLS, reached through a loopback proxy.

    demo-news.py DIR HOST

Makes a throw-away certificate authority in DIR (DIR/ca.pem, the only authority the demo's
launcher is told to trust through SSL_CERT_FILE) with a certificate for HOST, serves the news
page at https://HOST/news on a loopback port, and runs an HTTP proxy on another loopback port
that tunnels CONNECT requests for HOST:443, and nothing else, to it. The demo starts its
launcher with https_proxy pointing there, so no name has to resolve and nothing leaves the
machine. Prints "proxy at http://127.0.0.1:PORT" once both listen; runs until killed.
"""
import http.server
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading

directory, host = sys.argv[1], sys.argv[2]
os.makedirs(directory, exist_ok=True)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates():
    ca_key, ca = f"{directory}/ca.key", f"{directory}/ca.pem"
    key, csr, cert = f"{directory}/news.key", f"{directory}/news.csr", f"{directory}/news.pem"
    ext = f"{directory}/news.ext"
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "2", "-subj", "/CN=Talmora demo news authority", "-keyout", ca_key, "-out", ca)
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", f"/CN={host}", "-keyout", key, "-out", csr)
    with open(ext, "w") as f:
        f.write(f"subjectAltName=DNS:{host}\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
            "-extfile", ext, "-out", cert)
    return cert, key


PAGE = f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Talmora news</title></head>
<body>
<section class="news-list">
  <article class="news-item">
    <h3><a href="https://{host}/news/12">Winter Festival comes to the Ember Coast</a></h3>
    <p class="meta">December 14, 2026</p>
    <p class="body">Lanterns, ice races and a new set of festival armour: the Winter Festival
      runs until the first week of January.</p>
  </article>
  <article class="news-item">
    <h3><a href="https://{host}/news/11">Patch 1.1.0: faster loading and a calmer camera</a></h3>
    <p class="meta">December 2, 2026</p>
    <p class="body">Worlds load up to twice as fast, the camera no longer jolts on stairs, and
      the launcher now repairs a damaged install in place.</p>
  </article>
</section>
</body></html>
""".encode()


class NewsPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/news":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Tunnel(http.server.BaseHTTPRequestHandler):
    def do_CONNECT(self):
        if self.path != f"{host}:443":
            self.send_error(403)
            return
        upstream = socket.create_connection(("127.0.0.1", news.server_address[1]))
        self.send_response(200, "Connection established")
        self.end_headers()
        peers = [self.connection, upstream]
        while True:
            readable, _, _ = select.select(peers, [], [], 60)
            if not readable:
                break
            for side in readable:
                data = side.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if side is self.connection else self.connection).sendall(data)

    def log_message(self, *args):
        pass


cert, key = make_certificates()
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
news = Server(("127.0.0.1", 0), NewsPage)
news.socket = context.wrap_socket(news.socket, server_side=True)
proxy = Server(("127.0.0.1", 0), Tunnel)
threading.Thread(target=news.serve_forever, daemon=True).start()
print(f"proxy at http://127.0.0.1:{proxy.server_address[1]}", flush=True)
proxy.serve_forever()
