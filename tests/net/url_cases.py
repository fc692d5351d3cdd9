#!/usr/bin/env python3
"""URL cases for the URL tests, split by Python's urllib.parse.urlsplit.

Writes a C++ include of {url, scheme, host, port, path, query, fragment,
valid}, in the URL class's own forms: the scheme with "://", the query with
its "?", the fragment with its "#". Only URLs on which the two agree are
listed here; the differences are cases of their own in UrlTest.cpp.
"""
import sys
from urllib.parse import urlsplit

URLS = [
    "http://example.com/a/b.html",
    "http://example.com",
    "http://example.com/",
    "http://example.com:8080/x?y=1#z",
    "http://[::1]:8080/x?y#z",
    "http://[::1]/",
    "http://[fe80::1%25eth0]:81/p",
    "http://127.0.0.1:65535/",
    "http://h?q=1",
    "http://h#frag",
    "http://h/p?q=a/b",
    "http://h/p#f",
    "http://h/p?q#f",
    "http://h/%7Euser/index.cgi?a=%20b",
    "HTTP://h/Mixed/Case",
    "http://h:80/",
    "http://h:1/",
    "http://h:0/",
    "http://h:65536/",
    "http://h:99999999999/",
    "http://h:-1/",
    "http://h:8x/",
    "http://a.b-c.example/dir/",
    "http://h/a/b/",
]


def c(text):
    return '"' + "".join("\\x%02x" % b for b in text.encode("utf-8")) + '"'


def main():
    with open(sys.argv[1], "w") as out:
        out.write("// Written by url_cases.py from urllib.parse.urlsplit.\n")
        for url in URLS:
            s = urlsplit(url)
            try:
                port = s.port
                valid = port is None or 1 <= port <= 65535
            except ValueError:
                port, valid = None, False
            # Python takes "0" as a port; a request can never go there.
            if port == 0:
                valid = False
            host = s.hostname or ""
            # urlsplit lower-cases the host: the cases use lower-case ones.
            assert host == "" or host in url, url
            netloc_port = ""
            if ":" in s.netloc.rsplit("]", 1)[-1]:
                netloc_port = s.netloc.rsplit(":", 1)[1]
            scheme = url[: len(s.scheme) + 3] if s.scheme else ""
            query = "?" + s.query if "?" in url else ""
            fragment = "#" + s.fragment if "#" in url else ""
            out.write("{%s, %s, %s, %s, %s, %s, %s, %s},\n" % (
                c(url), c(scheme), c(host), c(netloc_port), c(s.path), c(query), c(fragment),
                "true" if valid else "false"))


if __name__ == "__main__":
    main()
