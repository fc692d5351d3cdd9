#!/usr/bin/env python3
"""Requests for the HTTP actor and the answers the test actor must give.

The test actor answers GET with "GET <path>|<x-test header>" and POST with
"POST <path> <length>:<body>"; GET /close is answered with "Connection:
close". Run as
  server_cases.py --dump-inc OUT   the table for the in-process cut cases
  server_cases.py --dump-dates OUT moments and Python's Date texts
  server_cases.py cases PORT       sends each case to a server, checks the
                                   answers with h11, prints "ok"/"FAIL" lines
  server_cases.py many PORT N      N clients at once, one GET each
"""
import socket
import sys
import threading

import h11

HOST = b"Host: 127.0.0.1\r\n"
BIG_HEADER = b"X-Big: " + b"a" * 17000 + b"\r\n"

# name, request bytes, [(status, body)] answered in order
CASES = [
    ("get", b"GET /a HTTP/1.1\r\n" + HOST + b"\r\n", [(200, b"GET /a|")]),
    ("two_gets_one_packet", b"GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
     [(200, b"GET /a|"), (200, b"GET /b|")]),
    ("lower_case_method", b"get /l HTTP/1.1\r\n\r\n", [(200, b"GET /l|")]),
    ("header_any_case", b"GET /h HTTP/1.1\r\nX-TeSt: Value\r\n\r\n", [(200, b"GET /h|Value")]),
    ("continuation", b"GET /c HTTP/1.1\r\nX-Test: one\r\n \t two\r\n\r\n", [(200, b"GET /c|onetwo")]),
    ("post_empty", b"POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n", [(200, b"POST /p 0:")]),
    ("post_body", b"POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", [(200, b"POST /p 5:hello")]),
    ("post_zero_byte", b"POST /z HTTP/1.1\r\nContent-Length: 3\r\n\r\na\x00b", [(200, b"POST /z 3:a\x00b")]),
    ("post_then_get", b"POST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nokGET /n HTTP/1.1\r\n\r\n",
     [(200, b"POST /p 2:ok"), (200, b"GET /n|")]),
    ("get_with_body", b"GET /g HTTP/1.1\r\nContent-Length: 4\r\n\r\nGET GET /n HTTP/1.1\r\n\r\n",
     [(200, b"GET /g|"), (200, b"GET /n|")]),
    ("close_answer", b"GET /close HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\n", [(200, b"GET /close|")]),
    ("put", b"PUT /p HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", [(501, b"Not Implemented\n")]),
    ("bare_lf_request_line", b"GET /a HTTP/1.1\n\r\n", [(400, b"Bad Request\n")]),
    ("cr_without_lf", b"GET /a HTTP/1.1\r\nX-A: 1\rX-B: 2\r\n\r\n", [(400, b"Bad Request\n")]),
    ("zero_byte_in_head", b"GET /a\x00 HTTP/1.1\r\n\r\n", [(400, b"Bad Request\n")]),
    ("post_without_length", b"POST /p HTTP/1.1\r\n\r\n", [(400, b"Bad Request\n")]),
    ("post_length_not_decimal", b"POST /p HTTP/1.1\r\nContent-Length: 1x\r\n\r\n1", [(400, b"Bad Request\n")]),
    ("post_length_negative", b"POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n", [(400, b"Bad Request\n")]),
    ("early_continuation", b"GET /a HTTP/1.1\r\n X-A: 1\r\n\r\n", [(400, b"Bad Request\n")]),
    ("header_without_colon", b"GET /a HTTP/1.1\r\nnocolon\r\n\r\n", [(400, b"Bad Request\n")]),
    ("no_version", b"GET /a\r\n\r\n", [(400, b"Bad Request\n")]),
    ("chunked", b"POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     [(501, b"Not Implemented\n")]),
    ("body_too_large", b"POST /p HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
     [(413, b"Content Too Large\n")]),
    ("head_too_large", b"GET /a HTTP/1.1\r\n" + BIG_HEADER + b"\r\n",
     [(431, b"Request Header Fields Too Large\n")]),
]


def c_bytes(data):
    return '"' + "".join("\\x%02x" % b for b in data) + '"'


def dump_inc(path):
    with open(path, "w") as out:
        for name, request, answers in CASES:
            if len(request) > 4096:
                continue  # cut at every offset only for the short ones
            parts = ", ".join("{%d, std::string(%s, %d)}" % (s, c_bytes(b), len(b)) for s, b in answers)
            out.write('{"%s", std::string(%s, %d), {%s}},\n' % (name, c_bytes(request), len(request), parts))


def dump_dates(path):
    """Moments across the weekdays, months, leap days and far years, with
    the Date text Python writes for them."""
    import email.utils
    moments = [0, 1, 59, 86399, 86400, 951782400, 951868800, 1234567890, 1700000000,
               2147483647, 2147483648, 4102444800, 253402300799]
    moments += [1767225600 + day * 86400 + day * 3671 for day in range(0, 400, 29)]
    with open(path, "w") as out:
        for t in moments:
            out.write('{%dLL, "%s"},\n' % (t, email.utils.formatdate(t, usegmt=True)))


def read_answers(sock, count):
    """The answers as h11 parses them; stops at count or at the close."""
    conn = h11.Connection(h11.CLIENT)
    got = []
    status = None
    body = b""
    conn.send(h11.Request(method="GET", target="/", headers=[("Host", "x")]))
    conn.send(h11.EndOfMessage())
    while len(got) < count:
        event = conn.next_event()
        if event is h11.NEED_DATA:
            data = sock.recv(65536)
            conn.receive_data(data)
            continue
        if isinstance(event, h11.Response):
            status = event.status_code
            body = b""
        elif isinstance(event, h11.Data):
            body += event.data
        elif isinstance(event, h11.EndOfMessage):
            got.append((status, body))
            if conn.our_state is h11.DONE and conn.their_state is h11.DONE:
                conn.start_next_cycle()
                conn.send(h11.Request(method="GET", target="/", headers=[("Host", "x")]))
                conn.send(h11.EndOfMessage())
            else:
                break
        elif isinstance(event, h11.ConnectionClosed):
            break
    return got


def run_cases(port):
    for name, request, answers in CASES:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
                sock.sendall(request)
                got = read_answers(sock, len(answers))
                if got != answers:
                    print("FAIL %s %r" % (name, got), flush=True)
                else:
                    print("ok %s" % name, flush=True)
        except Exception as error:  # noqa: BLE001 - reported to the test
            print("FAIL %s %r" % (name, error), flush=True)
    print("done", flush=True)


def run_many(port, count):
    answered = []
    lock = threading.Lock()
    socks = []
    for i in range(count):
        socks.append(socket.create_connection(("127.0.0.1", port), timeout=30))

    def one(i):
        try:
            sock = socks[i]
            sock.sendall(b"GET /m%d HTTP/1.1\r\n\r\n" % i)
            got = read_answers(sock, 1)
            if got == [(200, b"GET /m%d|" % i)]:
                with lock:
                    answered.append(i)
        except Exception:  # noqa: BLE001 - counted as unanswered
            pass
        finally:
            socks[i].close()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("answered %d" % len(answered), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "--dump-inc":
        dump_inc(sys.argv[2])
    elif sys.argv[1] == "--dump-dates":
        dump_dates(sys.argv[2])
    elif sys.argv[1] == "cases":
        run_cases(int(sys.argv[2]))
    else:
        run_many(int(sys.argv[2]), int(sys.argv[3]))
