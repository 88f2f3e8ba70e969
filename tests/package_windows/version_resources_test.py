#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every program of the Windows build says the project's version in its
file properties (the fixed numbers and the texts) and in its manifest, and
carries the icon.

  version_resources_test.py VERSION PROGRAM.exe...
"""
import pathlib
import re
import sys

import pe_resources


def faults_of(path, version):
    found = pe_resources.resources(pathlib.Path(path).read_bytes())
    name = pathlib.Path(path).stem
    faults = []
    if pe_resources.RT_ICON_GROUP not in found:
        faults.append("no icon")
    if pe_resources.RT_VERSION not in found:
        return faults + ["no version record"]
    record = pe_resources.version_record(found[pe_resources.RT_VERSION][0])
    four = version + ".0"
    wanted = {"fileVersion": four, "productVersion": four}
    wanted |= {f"strings.{key}": version for key in ("FileVersion", "ProductVersion")}
    wanted |= {"strings.InternalName": name, "strings.OriginalFilename": name + ".exe"}
    for key, value in wanted.items():
        section, _, field = key.partition(".")
        got = record[section][field] if field else record[section]
        if got != value:
            faults.append(f"{key} is {got!r}, not {value!r}")
    manifests = found.get(pe_resources.RT_MANIFEST, [])
    identity = re.search(rb'<assemblyIdentity type="win32" name="Tavix[^"]*" version="([^"]*)"',
                         manifests[0] if manifests else b"")
    if not identity or identity.group(1).decode() != four:
        faults.append(f"the manifest's version is {identity.group(1).decode() if identity else None!r}, not {four!r}")
    return faults


def main():
    version, programs = sys.argv[1], sys.argv[2:]
    failed = False
    for program in programs:
        for fault in faults_of(program, version):
            print(f"{pathlib.Path(program).name}: {fault}")
            failed = True
    if not failed:
        print(f"{len(programs)} programs at version {version}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
