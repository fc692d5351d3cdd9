#!/usr/bin/env python3
"""A save server for the "unison" tests on 127.0.0.1.

unison_server.py MODE SERVER_TIME LOG APPNAME ID PASS FILENAME
prints "port N" once it listens. Every request is checked against what the
engine must send: query values quoted as urllib.parse.quote(safe='-._~'),
the upload form as Python's email parser reads it. Each finding goes to LOG
as one line ("info", "down", "up", "query ok", "form ok", "... bad ...").
MODE picks the answers: newer, equal, older, ng_msg, ng, garbage, 404
(download answered 404), cut (download cut short), silent (never answers).
"""
import email.parser
import email.policy
import http.server
import sys
import time
import urllib.parse

MODE, SERVER_TIME, LOG, APPNAME, ID, PASS, FILENAME = sys.argv[1:8]
DOWNLOAD = b"downloaded save\x00\x01\xff"


def log(line):
    with open(LOG, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def quoted(value):
    return urllib.parse.quote(value.encode("utf-8"), safe="-._~")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if MODE == "silent":
            time.sleep(3600)
            return
        path, _, query = self.path.partition("?")
        mode = query.split("&")[0]
        expected = "&appname=%s&id=%s&pass=%s&filename=%s" % (
            quoted(APPNAME), quoted(ID), quoted(PASS), quoted(FILENAME))
        rest = query[len(mode):]
        log("query ok" if rest == expected and path == "/save.cgi" else "query bad %s" % query)
        if mode == "mode=info":
            log("info")
            replies = {
                "newer": "OK,%s" % SERVER_TIME, "equal": "OK,%s" % SERVER_TIME, "older": "OK,0",
                "404": "OK,%s" % SERVER_TIME, "cut": "OK,%s" % SERVER_TIME,
                "ng_msg": "NG,アカウントがありません", "ng": "NG", "garbage": "<html>hello</html>",
            }
            self.answer(200, replies[MODE].encode("utf-8"))
        elif mode == "mode=down":
            log("down")
            if MODE == "404":
                self.answer(404, b"<html>not here</html>")
            elif MODE == "cut":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"only the start")
                self.wfile.flush()
                self.close_connection = True
            else:
                self.answer(200, DOWNLOAD)
        else:
            self.answer(400, b"")

    def do_POST(self):
        log("up")
        length = int(self.headers["Content-Length"])
        body = self.rfile.read(length)
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
        parts = list(message.iter_parts())
        names = [p.get_param("name", header="content-disposition") for p in parts]
        values = [p.get_payload(decode=True) for p in parts]
        wanted = ["mode", "appname", "id", "pass", "filename", "filetime", "file"]
        problems = []
        if self.path != "/save.cgi":
            problems.append("path " + self.path)
        if names != wanted:
            problems.append("names %r" % names)
        else:
            if values[:5] != [b"up", APPNAME.encode(), ID.encode(), PASS.encode(), FILENAME.encode()]:
                problems.append("values %r" % values[:5])
            if not values[5].isdigit() or int(values[5]) == 0:
                problems.append("filetime %r" % values[5])
            if parts[6].get_content_type() != "application/octet-stream":
                problems.append("type " + parts[6].get_content_type())
            log("file name %s" % parts[6].get_param("filename", header="content-disposition"))
            log("file bytes %s" % values[6].hex())
        log("form ok" if not problems else "form bad " + "; ".join(problems))
        self.answer(200, b"OK")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
