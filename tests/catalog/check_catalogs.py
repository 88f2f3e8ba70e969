#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the shipped catalogs against the template and the sources.

  check_catalogs.py SOURCE_DIR LOCALE_DIR

Every catalog in po/LINGUAS passes msgfmt --check with every text translated
and none fuzzy; each translation keeps its text's placeholders, trailing line
break and the names that stay as they are; the window's three buttons have
one access key each, different within the window; a file dialog's type
keeps its patterns; the template is what
xgettext makes from the sources now (scripts/update-po --check).
"""
import re
import struct
import os
import subprocess
import sys
from pathlib import Path

PLACEHOLDER = re.compile(r"%(?:\d+\$)?s|%%")
BUTTONS = ["&Browse File", "&Upgrade", "&Cancel"]
# Names a translation keeps as they stand, where the English text has them.
KEPT = ["'Dot 5'", "'Dot 8'", "Right Panning forward button", "final.bin", "1024", "Tavix"]


def read_mo(path):
    data = path.read_bytes()
    order = "<" if struct.unpack("<I", data[:4])[0] == 0x950412DE else ">"
    _, count, originals, translations = struct.unpack(order + "4I", data[4:20])
    texts = {}
    for i in range(count):
        length, offset = struct.unpack(order + "2I", data[originals + 8 * i : originals + 8 * i + 8])
        key = data[offset : offset + length].decode()
        length, offset = struct.unpack(order + "2I", data[translations + 8 * i : translations + 8 * i + 8])
        texts[key] = data[offset : offset + length].decode()
    return texts


def access_key(label):
    at = label.find("&")
    return label[at + 1].lower() if 0 <= at < len(label) - 1 else None


def main():
    source, locales = Path(sys.argv[1]), Path(sys.argv[2])
    # The gettext tools report in English, whatever the caller's locale.
    os.environ["LC_ALL"] = "C"
    os.environ.pop("LANGUAGE", None)
    faults = []
    stale = subprocess.run([str(source / "scripts/update-po"), "--check"], capture_output=True, text=True)
    if stale.returncode != 0:
        faults.append("po/tavix.pot is stale:\n" + stale.stdout + stale.stderr)
    # The template's texts, each its own translation (msgen).
    english = subprocess.run(["msgen", str(source / "po/tavix.pot")], capture_output=True, text=True, check=True).stdout
    counted = subprocess.run(["msgfmt", "--statistics", "-o", "/dev/null", "-"], input=english,
                             capture_output=True, text=True, check=True)
    key_count = int(re.search(r"(\d+) translated", counted.stderr).group(1))
    for language in (source / "po/LINGUAS").read_text().split():
        po = source / "po" / f"{language}.po"
        check = subprocess.run(["msgfmt", "--check", "--statistics", "-o", "/dev/null", str(po)],
                               capture_output=True, text=True)
        report = (check.stdout + check.stderr).strip()
        if check.returncode != 0 or report != f"{key_count} translated messages.":
            faults.append(f"{language}: msgfmt says {report!r}, {key_count} texts expected all translated")
        texts = read_mo(locales / language / "LC_MESSAGES" / "tavix-upgrade.mo")
        for key, text in texts.items():
            if not key:
                continue
            if "\0" in key:
                # A text with a count: every form of the language keeps the
                # English plural's placeholders (its singular may leave the
                # number out, a form that serves 21 or 31 may not).
                plural = key.split("\0")[1]
                for form in text.split("\0"):
                    if sorted(PLACEHOLDER.findall(plural)) != sorted(PLACEHOLDER.findall(form)):
                        faults.append(f"{language}: placeholders differ: {plural!r} -> {form!r}")
            elif sorted(PLACEHOLDER.findall(key)) != sorted(PLACEHOLDER.findall(text)):
                faults.append(f"{language}: placeholders differ: {key!r} -> {text!r}")
            if key.endswith("\n") != text.endswith("\n"):
                faults.append(f"{language}: line break at the end differs: {key!r}")
            for name in KEPT:
                if name in key and name not in text:
                    faults.append(f"{language}: {name!r} is not kept in {text!r}")
            if "|" in key and text[text.find("|"):] != key[key.find("|"):]:
                faults.append(f"{language}: the file patterns of {key!r} changed in {text!r}")
            if "&" in key and text.count("&") != 1:
                faults.append(f"{language}: {text!r} needs one access key")
        keys_used = [access_key(texts.get(button, button)) for button in BUTTONS]
        if None in keys_used or len(set(keys_used)) != len(keys_used):
            faults.append(f"{language}: access keys {keys_used} of {[texts.get(b) for b in BUTTONS]} are not unique")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
