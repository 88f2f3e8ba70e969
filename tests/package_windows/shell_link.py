#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the texts a Windows shortcut (.lnk) stores: its name, relative
path, working directory, arguments and icon location.

  shell_link.py FILE.lnk    prints them as JSON
"""
import json
import struct
import sys

HEADER_SIZE = 0x4C
HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x01, 0x02, 0x80
# Each flag that says a text is there, in the order the texts follow.
TEXTS = [(0x04, "name"), (0x08, "relativePath"), (0x10, "workingDirectory"), (0x20, "arguments"),
         (0x40, "iconLocation")]


def link_texts(data):
    if struct.unpack_from("<I", data)[0] != HEADER_SIZE:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = HEADER_SIZE
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        at += struct.unpack_from("<I", data, at)[0]
    width = 2 if flags & IS_UNICODE else 1
    texts = {}
    for flag, name in TEXTS:
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            raw = data[at + 2:at + 2 + count * width]
            # Wine counts the terminating NUL too; Windows does not.
            texts[name] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            at += 2 + count * width
    return texts


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as file:
        print(json.dumps(link_texts(file.read()), ensure_ascii=False))
