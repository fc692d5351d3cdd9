#!/usr/bin/python3
"""Python's ThreadingHTTPServer serving a folder, as `python3 -m http.server`
does, but with a listen queue of 128 instead of 5: with 32 clients at once
the default queue overflows and the kernel drops connections, which measures
the queue rather than the server.

usage: threading_file_server.py FOLDER (prints "port N" once it listens)"""
import functools
import http.server
import sys


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 128


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


handler = functools.partial(QuietHandler, directory=sys.argv[1])
with Server(("127.0.0.1", 0), handler) as server:
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()
