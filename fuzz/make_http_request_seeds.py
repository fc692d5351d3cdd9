#!/usr/bin/python3
"""Writes the seed corpus of http_request_fuzz: the server test's requests
(tests/net/server_cases.py), each behind a byte that picks the size of the
pieces it arrives in (7 bytes, so that most requests are cut).

usage: make_http_request_seeds.py <corpus folder>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net"))
from server_cases import CASES  # noqa: E402

corpus = sys.argv[1]
os.makedirs(corpus, exist_ok=True)
for name, request, _ in CASES:
    # The largest cases only repeat a header or a body; a short form seeds them.
    if len(request) > 4096:
        request = request[:4096]
    with open(os.path.join(corpus, name), "wb") as out:
        out.write(bytes([6]) + request)
