#!/usr/bin/env python3
"""A reference print service on 127.0.0.1, for tests and for trying uploads by hand.

It speaks what the program's uploads need from the online print service:

  GET  /                               reachability (a short page)
  GET  /Tarnwell/CheckLogin.asp        ?Login=&Password=&Source=Tarnwell -> <ID>member</ID>
  POST /MemUploadUtilitySend.asp       the multipart form of one photo; the file is stored
  GET  /Tarnwell/DoLogin.asp           ?l=&p=&Cart=Y or ?l=&p=&Album=NAME (result pages)
  GET  /Join.asp                       ?Source=Tarnwell (sign-up page)
  GET  /dl/dotphoto_counter.php        the maker's upload counter (counts)
  GET  /updates/NAME                   the update file given with --update-file

and can be told to misbehave, per endpoint, one action per request in order:

  ok         answer normally (also once a script is used up)
  NNN        answer with that HTTP status (e.g. 500, 404)
  stall      read the request and never answer (until the client or the server goes)
  drop       read the request and close without answering
  noid       login: status 200 without an <ID> element
  unclosed   login: status 200 with "<ID>" and no end tag
  huge       status 200 with an 8 MB body
  nolength   status 200 without Content-Length, ended by closing the connection

Endpoints for scripts: root, login, upload, page, join, counter, update. Scripts come from
--script ENDPOINT=ACTION,ACTION... or at run time from GET /_control?ENDPOINT=ACTIONS.

With --record DIR every request is kept byte for byte as DIR/NNNN.request, a line
"NNNN<TAB>METHOD<TAB>PATH<TAB>ACTION<TAB>STATUS" is added to DIR/log.tsv, and uploaded
files are stored as DIR/uploads/NNNN-NAME.

Once listening it prints "port N" on its standard output. Stop it with Ctrl-C or SIGTERM.
"""

import argparse
import os
import re
import select
import signal
import socket
import socketserver
import sys
import threading
import urllib.parse

BOUNDARY_RE = re.compile(r"multipart/form-data; boundary=(.+)$")
MAX_HEAD = 64 * 1024
MAX_BODY = 256 * 1024 * 1024
ENDPOINTS = ("root", "login", "upload", "page", "join", "counter", "update")
FORM_ORDER = ["MemberID", "AlbumName", "WatermarkSize", "Quantity", "ProductID",
              "DirectPrint", "Debug", "Caption", "Description", "File1"]


class State:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.record = args.record
        self.accounts = {}
        for account in args.account or []:
            name, _, password = account.partition(":")
            self.accounts[name] = password
        self.scripts = {name: [] for name in ENDPOINTS}
        for script in args.script or []:
            self.set_script(script)
        self.update_file = args.update_file
        self.sequence = 0
        self.members = {}
        self.counter = 0
        self.stopping = threading.Event()
        if self.record:
            os.makedirs(os.path.join(self.record, "uploads"), exist_ok=True)

    def set_script(self, text):
        name, _, actions = text.partition("=")
        if name not in self.scripts:
            raise ValueError("unknown endpoint %r (one of %s)" % (name, ", ".join(ENDPOINTS)))
        with self.lock:
            self.scripts[name] = [a for a in actions.split(",") if a]

    def next_action(self, endpoint):
        with self.lock:
            script = self.scripts.get(endpoint)
            return script.pop(0) if script else "ok"

    def next_number(self):
        with self.lock:
            self.sequence += 1
            return self.sequence

    def log(self, number, method, path, action, status, raw):
        if not self.record:
            return
        with open(os.path.join(self.record, "%04d.request" % number), "wb") as f:
            f.write(raw)
        with self.lock, open(os.path.join(self.record, "log.tsv"), "a") as f:
            f.write("%04d\t%s\t%s\t%s\t%s\n" % (number, method, path, action, status))

    def check_account(self, name, password):
        if not name or not password:
            return False
        if not self.accounts:
            return True
        return self.accounts.get(name) == password

    def member_for(self, name):
        with self.lock:
            for member, user in self.members.items():
                if user == name:
                    return member
            member = "M%06d" % (len(self.members) + 1)
            self.members[member] = name
            return member

    def knows_member(self, member):
        with self.lock:
            return member in self.members


def parse_form(body, boundary):
    """The parts of the program's multipart form, checked against its exact layout.

    Returns (fields, filename, file bytes) or raises ValueError naming what is wrong."""
    opener = b"--" + boundary + b"\n"
    trailer = b"\r\n--" + boundary + b"--\r\n\r\n"
    if not body.endswith(trailer):
        raise ValueError("the form does not end with the closing boundary")
    body = body[:-len(trailer)]
    fields = {}
    order = []
    at = 0
    while at < len(body):
        if not body.startswith(opener, at):
            raise ValueError("part %d does not start with the boundary and a bare LF" % len(order))
        at += len(opener)
        head_end = body.find(b"\r\n\r\n", at)
        if head_end < 0:
            raise ValueError("part %d has no blank line" % len(order))
        head = body[at:head_end].decode("latin-1")
        at = head_end + 4
        match = re.match(r'Content-Disposition: form-data; name="([^"]*)"(; filename="([^"]*)")?', head)
        if not match:
            raise ValueError("part %d has no Content-Disposition" % len(order))
        name = match.group(1)
        order.append(name)
        if name == "File1":
            if match.group(3) is None:
                raise ValueError("File1 has no filename")
            if "\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: binary" not in head:
                raise ValueError("File1 is not sent as binary image/jpeg")
            data = body[at:]
            if not data.startswith(b"\xff\xd8"):
                raise ValueError("File1 is not a JPEG file")
            return fields, match.group(3), data, order
        end = body.find(b"\r\n", at)
        if end < 0:
            raise ValueError("part %s has no line end" % name)
        fields[name] = body[at:end].decode("latin-1")
        at = end + 2
    raise ValueError("the form has no File1 part")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        state = self.server.state
        sock = self.request
        sock.settimeout(30)
        raw = b""
        try:
            while b"\r\n\r\n" not in raw:
                chunk = sock.recv(65536)
                if not chunk:
                    return
                raw += chunk
                if len(raw) > MAX_HEAD and b"\r\n\r\n" not in raw:
                    return
            head, _, body = raw.partition(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            method, target, _ = (lines[0].split(" ") + ["", "", ""])[:3]
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            length = int(headers.get("content-length", "0") or 0)
            if length > MAX_BODY:
                return
            while len(body) < length:
                chunk = sock.recv(min(1 << 20, length - len(body)))
                if not chunk:
                    break
                body += chunk
        except (OSError, ValueError):
            return
        raw = head + b"\r\n\r\n" + body
        number = state.next_number()
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        endpoint, status, text, extra = self.route(method, url.path, query, headers, body, number)
        action = "ok" if endpoint is None else state.next_action(endpoint)
        if action == "stall":
            state.log(number, method, url.path, action, "-", raw)
            self.stall(sock)
            return
        if action == "drop":
            state.log(number, method, url.path, action, "-", raw)
            return
        with_length = True
        if action.isdigit():
            status, text = int(action), "<html><body>Error %s</body></html>" % action
        elif action == "noid" and endpoint == "login":
            status, text = 200, "<Login><Member>none</Member></Login>"
        elif action == "unclosed" and endpoint == "login":
            status, text = 200, "<Login><ID>M999999</Login>"
        elif action == "huge":
            status, text = 200, "<ID>" + "x" * (8 * 1024 * 1024) + "</ID>"
        elif action == "nolength":
            with_length = False
        state.log(number, method, url.path, action, str(status), raw)
        if extra is not None and action in ("ok", "nolength"):
            extra()
        self.answer(sock, status, text, with_length)

    def route(self, method, path, query, headers, body, number):
        """(endpoint, status, body text, work to do when answering normally)."""
        state = self.server.state
        if path == "/_control":
            for name, actions in query.items():
                try:
                    state.set_script(name + "=" + actions)
                except ValueError as e:
                    return None, 400, str(e), None
            return None, 200, "ok", None
        if path == "/":
            return "root", 200, "<html><body>Kestrova reference print service</body></html>", None
        if path == "/Tarnwell/CheckLogin.asp":
            if query.get("Source") != "Tarnwell":
                return "login", 400, "missing Source", None
            if not state.check_account(query.get("Login", ""), query.get("Password", "")):
                return "login", 200, "<Login><ID></ID></Login>", None
            member = state.member_for(query["Login"])
            return "login", 200, "<Login><ID>%s</ID></Login>" % member, None
        if path == "/MemUploadUtilitySend.asp":
            if method != "POST":
                return "upload", 405, "POST only", None
            match = BOUNDARY_RE.match(headers.get("content-type", ""))
            if not match:
                return "upload", 400, "not a multipart form", None
            try:
                fields, filename, data, order = parse_form(body, match.group(1).encode("latin-1"))
            except ValueError as e:
                return "upload", 400, str(e), None
            expected = [n for n in FORM_ORDER if n in order]
            if order != expected:
                return "upload", 400, "parts out of order: " + ",".join(order), None
            if not state.knows_member(fields.get("MemberID", "")):
                return "upload", 403, "unknown member", None
            base = os.path.basename(filename.replace("\\", "/")) or "photo.jpg"
            base = re.sub(r"[^A-Za-z0-9._-]", "_", base)

            def store():
                if state.record:
                    target = os.path.join(state.record, "uploads", "%04d-%s" % (number, base))
                    with open(target, "wb") as f:
                        f.write(data)
            return "upload", 200, "<Upload><Status>OK</Status></Upload>", store
        if path == "/Tarnwell/DoLogin.asp":
            if not state.check_account(query.get("l", ""), query.get("p", "")):
                return "page", 403, "<html><body>Wrong user name or password</body></html>", None
            if query.get("Cart") == "Y":
                return "page", 200, "<html><body>Cart of %s</body></html>" % query["l"], None
            return "page", 200, "<html><body>Album %s</body></html>" % query.get("Album", ""), None
        if path == "/Join.asp":
            return "join", 200, "<html><body>Join (from %s)</body></html>" % query.get("Source"), None
        if path == "/dl/dotphoto_counter.php":
            with state.lock:
                state.counter += 1
            return "counter", 200, "%d" % state.counter, None
        if path.startswith("/updates/") and state.update_file:
            try:
                with open(state.update_file, "rb") as f:
                    return "update", 200, f.read().decode("latin-1"), None
            except OSError:
                return "update", 404, "no update file", None
        return None, 404, "<html><body>Not found</body></html>", None

    def answer(self, sock, status, text, with_length):
        data = text.encode("latin-1", "replace")
        head = "HTTP/1.1 %d Answer\r\nContent-Type: text/html\r\nConnection: close\r\n" % status
        if with_length:
            head += "Content-Length: %d\r\n" % len(data)
        try:
            sock.sendall(head.encode("latin-1") + b"\r\n" + data)
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def stall(self, sock):
        state = self.server.state
        while not state.stopping.is_set():
            readable, _, _ = select.select([sock], [], [], 0.05)
            if readable:
                try:
                    if not sock.recv(65536):
                        return
                except OSError:
                    return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=8080, help="0: any free port")
    parser.add_argument("--record", help="folder for requests and uploaded files")
    parser.add_argument("--account", action="append", help="NAME:PASSWORD accepted by the login "
                        "(repeatable; without one every non-empty pair is accepted)")
    parser.add_argument("--script", action="append", help="ENDPOINT=ACTION,ACTION...")
    parser.add_argument("--update-file", help="the file served under /updates/")
    args = parser.parse_args()
    state = State(args)
    server = Server(("127.0.0.1", args.port), Handler)
    server.state = state

    def stop(*_):
        state.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
