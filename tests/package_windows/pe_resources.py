#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads back what a Windows program's resources say of it: the version
record (the numbers and the texts the file's properties show) and which
kinds of resource it carries. Enough of the PE format for that, no more.

  pe_resources.py FILE.exe    prints {"types": [...], "version": {...}}
"""
import json
import struct
import sys

RT_ICON_GROUP = 14
RT_VERSION = 16
RT_MANIFEST = 24


class NotAProgram(Exception):
    pass


def _sections(data):
    if data[:2] != b"MZ":
        raise NotAProgram("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAProgram("no PE signature")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    sections = []
    for i in range(count):
        size, rva, _, raw = struct.unpack_from("<IIII", data, table + i * 40 + 8)
        sections.append((rva, size, raw))
    return resource_rva, sections


def _offset(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    raise NotAProgram(f"RVA {rva:#x} in no section")


def resources(data):
    """{type id: [bytes of each resource of that type]}; named types and
    names are skipped (the project's resources all have numbers)."""
    resource_rva, sections = _sections(data)
    if not resource_rva:
        return {}
    base = _offset(sections, resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + i * 8)
            if not name & 0x80000000:
                yield name, target

    def leaves(target):
        if target & 0x80000000:
            for _, below in entries(target & 0x7FFFFFFF):
                yield from leaves(below)
        else:
            rva, size = struct.unpack_from("<II", data, base + target)
            at = _offset(sections, rva)
            yield data[at:at + size]

    return {kind: list(leaves(target)) for kind, target in entries(0)}


def _block(record, at):
    """One block of the version record: (key, value, children, end)."""
    length, value_length, is_text = struct.unpack_from("<HHH", record, at)
    end = at + length
    key_end = at + 6
    while record[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = record[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = record[value_at:value_at + value_size]
    if is_text:
        value = value.decode("utf-16-le").rstrip("\0")
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        children.append(_block(record, child))
        child = (children[-1][3] + 3) & ~3
    return key, value, children, end


def _dotted(high, low):
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def version_record(record):
    """The fixed file and product versions and the strings of every table."""
    key, fixed, children, _ = _block(record, 0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise NotAProgram("not a version record")
    file_high, file_low, product_high, product_low = struct.unpack_from("<8xIIII", fixed)
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, values, _ in tables:
                strings.update({name: text for name, text, _, _ in values})
    return {"fileVersion": _dotted(file_high, file_low), "productVersion": _dotted(product_high, product_low),
            "strings": strings}


def describe(path):
    with open(path, "rb") as file:
        found = resources(file.read())
    versions = found.get(RT_VERSION, [])
    return {"types": sorted(found), "version": version_record(versions[0]) if versions else None}


if __name__ == "__main__":
    print(json.dumps(describe(sys.argv[1]), indent=1, ensure_ascii=False))
