#!/usr/bin/env python3
"""Parses a multipart/form-data body with Python's email parser.

Usage: multipart_check.py BODY_FILE BOUNDARY. Prints one line per part:
the field name, the file name ("-" when none) and the content in
hexadecimal, separated by tabs; "defects N" when the parser found any.
"""
import sys
from email import policy
from email.parser import BytesParser


def main():
    body = open(sys.argv[1], "rb").read()
    head = b"Content-Type: multipart/form-data; boundary=" + sys.argv[2].encode() + b"\r\n\r\n"
    message = BytesParser(policy=policy.HTTP).parsebytes(head + body)
    if message.defects:
        print("defects %d" % len(message.defects))
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        filename = part.get_param("filename", header="content-disposition") or "-"
        content = part.get_payload(decode=True)
        print("%s\t%s\t%s" % (name, filename, content.hex()))


if __name__ == "__main__":
    main()
