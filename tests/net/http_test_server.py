#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the HTTP client's tests.

Every request is read with h11, so a request our client formats badly is
answered 400 with h11's complaint. Responses are written raw, so that heads
and bodies h11 would never produce can be served. Prints "port N" once it
listens and runs until it is killed.

With --dump-inc FILE it writes the raw response table (RAW below) as a C++
include instead, for the tests that feed the same bytes to the parser in
process.

Routes:
  /echo              200, the request's bytes as they arrived
  /len/N             200 with a content-length body of N bytes
  /raw/NAME          the bytes of RAW[NAME]
  /trickle/N         N bytes, one every 10 ms
  /cut               a length of 10, 5 bytes, then the close
  /redirect/CODE?to  a CODE answer whose location is the query text
  /loop              302 to itself
  /silent            reads the request, then says nothing until killed
"""
import socket
import sys
import threading
import time
import urllib.parse

import h11

# name -> (response bytes, expected outcome). The outcome is
# ("ok", status, body) or ("fail", error code).
RAW = {
    "length": (b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ("ok", 200, b"hello")),
    "chunked": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                b"4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", ("ok", 200, b"Wikipedia")),
    "chunked_hex": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    b"A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n",
                    ("ok", 200, b"0123456789abcdefghijk")),
    "chunked_extension": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"3;name=value\r\nabc\r\n2 ; x\r\nde\r\n0;last\r\n\r\n", ("ok", 200, b"abcde")),
    "chunked_trailers": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"2\r\nok\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n", ("ok", 200, b"ok")),
    "chunked_negative": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n",
                         ("fail", 390)),
    "chunked_not_hex": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
                        ("fail", 390)),
    "chunked_over_cap": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"100000000000000000\r\nhello\r\n", ("fail", 390)),
    "chunked_no_crlf": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX0\r\n\r\n",
                        ("fail", 395)),
    "empty": (b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ("ok", 200, b"")),
    "no_content": (b"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", ("ok", 204, b"")),
    "not_modified": (b"HTTP/1.1 304 Not Modified\r\n\r\n", ("ok", 304, b"")),
    "interim": (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", ("ok", 200, b"ok")),
    "to_close": (b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", ("ok", 200, b"until the end")),
    "set_cookie": (b"HTTP/1.1 200 OK\r\nSet-Cookie: a\r\nSet-Cookie: b\r\nContent-Length: 1\r\n\r\nx",
                   ("ok", 200, b"x")),
    "folded": (b"HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\nContent-Length: 1\r\n\r\nx", ("ok", 200, b"x")),
    "status_no_blank": (b"HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", ("fail", 235)),
    "status_bare_lf": (b"HTTP/1.1 200 OK\nContent-Length: 1\r\n\r\nx", ("fail", 235)),
    "empty_name": (b"HTTP/1.1 200 OK\r\n: v\r\nContent-Length: 1\r\n\r\nx", ("fail", 255)),
    "bare_lf_header": (b"HTTP/1.1 200 OK\r\nX-A: 1\nContent-Length: 1\r\n\r\nx", ("fail", 269)),
    "encoding_not_chunked": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n", ("fail", 323)),
    "length_and_chunked": (b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                           b"0\r\n\r\n", ("fail", 333)),
    "length_not_decimal": (b"HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", ("fail", 333)),
    "two_lengths": (b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", ("fail", 341)),
    "length_over_memory_cap": (b"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n", ("fail", 345)),
    "post_redirect_body": (b"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nmove",
                           ("ok", 302, b"move")),
}


def response(status, body, headers=()):
    head = "HTTP/1.1 %d X\r\nContent-Length: %d\r\n" % (status, len(body))
    for key, value in headers:
        head += "%s: %s\r\n" % (key, value)
    return head.encode("latin-1") + b"\r\n" + body


def read_request(conn):
    """The request's raw bytes and h11's reading of it, or the error."""
    parser = h11.Connection(h11.SERVER)
    raw = b""
    request = None
    while True:
        try:
            event = parser.next_event()
        except h11.RemoteProtocolError as error:
            return raw, None, "h11: %s" % error
        if event is h11.NEED_DATA:
            data = conn.recv(65536)
            if not data:
                return raw, None, "closed"
            raw += data
            parser.receive_data(data)
        elif isinstance(event, h11.Request):
            request = event
        elif isinstance(event, h11.EndOfMessage):
            return raw, request, None


def serve(conn):
    with conn:
        raw, request, error = read_request(conn)
        if error == "closed":
            return
        if error:
            conn.sendall(response(400, error.encode()))
            return
        target = request.target.decode("latin-1")
        split = urllib.parse.urlsplit(target)
        path, query = split.path, split.query
        parts = path.split("/")
        if path == "/echo":
            conn.sendall(response(200, raw))
        elif parts[1:2] == ["len"]:
            size = int(parts[2])
            conn.sendall(response(200, bytes(i * 7 % 251 for i in range(size))))
        elif parts[1:2] == ["raw"]:
            conn.sendall(RAW[parts[2]][0])
        elif parts[1:2] == ["trickle"]:
            size = int(parts[2])
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
            for i in range(size):
                time.sleep(0.01)
                conn.sendall(bytes([ord("a") + i % 26]))
        elif path == "/cut":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345")
        elif parts[1:2] == ["redirect"]:
            location = urllib.parse.unquote(query)
            conn.sendall(response(int(parts[2]), b"moved", [("Location", location)]))
        elif path == "/loop":
            conn.sendall(response(302, b"", [("Location", "/loop")]))
        elif path == "/silent":
            while conn.recv(65536):
                pass
        else:
            conn.sendall(response(404, b"no such route"))


def dump_inc(out):
    def cstring(data):
        return '"' + "".join("\\x%02x" % b for b in data) + '"'
    with open(out, "w") as f:
        f.write("// Written by http_test_server.py --dump-inc.\n")
        for name, (data, expect) in RAW.items():
            if expect[0] == "ok":
                f.write('{"%s", std::string(%s, %d), true, %d, std::string(%s, %d)},\n'
                        % (name, cstring(data), len(data), expect[1], cstring(expect[2]), len(expect[2])))
            else:
                f.write('{"%s", std::string(%s, %d), false, %d, ""},\n' % (name, cstring(data), len(data), expect[1]))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--dump-inc":
        dump_inc(sys.argv[2])
        return
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
