#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tavix-upgrade-cli.exe run under Wine as a user would run it: exit codes,
the JSON stream, and the images the simulated unit rebuilt compared with the
firmware file's own. One case per call, so CTest runs them side by side.

  cli_windows_test.py CASE WINE_RUN CLI_EXE MAKE_FIRMWARE_EXE WORK_DIR PRINT_CODE_PAGE_EXE
"""
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

SUCCESS = 0
FAILURE = 1
USAGE = 2
NO_UNIT = 3


class Harness:
    def __init__(self, wine_run, cli, make_firmware, work, print_code_page):
        self.wine_run, self.cli, self.make_firmware = wine_run, cli, make_firmware
        self.print_code_page = print_code_page
        self.work = pathlib.Path(work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)

    def run(self, program, *args, cwd=None, env=None):
        """Runs a Windows program; pathlib.Path arguments are given as Windows paths. `env`: variables to change."""
        words = [windows_path(a) if isinstance(a, pathlib.PurePath) else str(a) for a in args]
        environment = {**os.environ, **env} if env else None
        done = subprocess.run([self.wine_run, program, *words], cwd=cwd or self.work, capture_output=True, timeout=120,
                              env=environment)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def firmware(self, path, form):
        # Set 1 fits the default simulated unit.
        code, out, err = self.run(self.make_firmware, path, "--form", form, "--m1", 5000, "--s1", 3000,
                                  "--m2", 4000, "--s2", 2000, "--version1", "01.02.04", "--version2", "01.02.04")
        expect(code == 0, f"tavix-make-firmware failed: {out}{err}")
        expect(path.is_file(), f"tavix-make-firmware wrote no {path}")
        return path

    def set1_images(self, path):
        """Mother and slave image of set 1, cut from the file as its header says."""
        code, out, err = self.run(self.cli, "info", path, "--json")
        expect(code == SUCCESS, f"info failed ({code}): {err}")
        info = json.loads(out)
        data = pathlib.Path(path).read_bytes()
        mother_size, slave_size = info["sets"][0]["motherSize"], info["sets"][0]["slaveSize"]
        if info["form"] == "Header128":
            mother_at, slave_at = info["imageOffsets"]["M1"], info["imageOffsets"]["S1"]
        else:
            expect(info["form"] == "Header64", f"form {info['form']!r}")
            mother_at, slave_at = 64, 64 + mother_size
        return data[mother_at:mother_at + mother_size], data[slave_at:slave_at + slave_size]


class Failed(Exception):
    pass


def windows_path(path):
    """PATH as a Windows program under Wine names it: the prefix's drive Z: is
    the root of this machine. (The programs' option parsers take a word that
    begins with "/" for an option, as on Windows.)"""
    return "Z:" + str(path).replace("/", "\\")


def expect(condition, message):
    if not condition:
        raise Failed(message)


def json_lines(out):
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def expect_result(out, result, exit_code):
    """The event stream starts with "start" and ends with the result."""
    events = json_lines(out)
    expect(events and events[0].get("event") == "start", f"first line is no start event:\n{out}")
    last = events[-1]
    expect(last.get("event") == "result" and last.get("result") == result and last.get("exitCode") == exit_code,
           f"last line {last}, expected a {result} result with exit code {exit_code}")
    return events


def upgrade_case(form):
    def case(h):
        file = h.firmware(h.work / f"fw{form}.bin", form)
        received = h.work / "received"
        code, out, err = h.run(h.cli, "upgrade", file, "--simulate", "--json", "--sim-received", received)
        expect(code == SUCCESS, f"exit {code}\n{out}{err}")
        events = expect_result(out, "success", SUCCESS)
        files = [e for e in events if e.get("event") == "file"]
        expect(len(files) == 1 and files[0]["form"] == f"Header{form}", f"file events {files}")
        mother, slave = h.set1_images(file)
        expect((received / "mother.bin").read_bytes() == mother, "the mother image differs from the file's")
        expect((received / "slave.bin").read_bytes() == slave, "the slave image differs from the file's")
        expect(not (h.work / "final.bin").exists(), "final.bin left in the working directory")
    return case


def failed_block(h):
    file = h.firmware(h.work / "fw.bin", "128")
    profile = h.work / "fail.json"
    profile.write_text('{"units": [{"blocks": [{"at": 2, "do": "fail"}]}]}')
    code, out, err = h.run(h.cli, "upgrade", file, f"--simulate={windows_path(profile)}", "--json")
    expect(code == FAILURE, f"exit {code}\n{out}{err}")
    expect_result(out, "failure", FAILURE)


def exit_codes(h):
    none = h.work / "none.json"
    none.write_text('{"units": []}')
    cases = [
        (["list", f"--simulate={windows_path(none)}"], NO_UNIT),
        (["upgrade", "--bogus", "--simulate"], USAGE),
        (["info", h.work / "missing.bin"], FAILURE),
        (["identify", "--simulate"], SUCCESS),
    ]
    for args, wanted in cases:
        code, out, err = h.run(h.cli, *args)
        expect(code == wanted, f"{args}: exit {code}, expected {wanted}\n{out}{err}")


def wait_for_unit(h):
    # A unit plugged in after the command started wakes its wait through the
    # hotplug event; one that never comes ends the wait at its limit.
    later = h.work / "later.json"
    later.write_text('{"units": [{"arriveAfterMs": 1500}]}')
    never = h.work / "never.json"
    never.write_text('{"units": [{"arriveAfterMs": 600000}]}')
    code, out, err = h.run(h.cli, "identify", f"--simulate={windows_path(later)}", "--wait=60", "--trace")
    expect(code == SUCCESS, f"identify --wait: exit {code}\n{out}{err}")
    expect("trace: hotplug: a HID interface arrived" in err, err)
    code, out, err = h.run(h.cli, "identify", f"--simulate={windows_path(never)}", "--wait=1")
    expect(code == NO_UNIT, f"identify --wait=1: exit {code}\n{out}{err}")
    expect("no Tavix unit arrived within 1 s" in err, err)


def no_unit_under_wine(h):
    # The real backend: Wine has HID interfaces of its own, never a Tavix unit.
    code, out, err = h.run(h.cli, "list", "--json")
    expect(code == NO_UNIT, f"exit {code}\n{out}{err}")
    expect(json_lines(out) == [{"schema": 1, "units": []}], out)


def unicode_long_path(h):
    # A folder name outside any ANSI code page, and a whole path past 260
    # characters: the command line is read as UTF-8 and the path taken whole.
    folder = h.work / "Zürich-東京-Ωμέγα"
    while len(str(folder)) < 300:
        folder = folder / "a-rather-long-folder-name-for-the-firmware"
    folder.mkdir(parents=True)
    file = folder / "Tavix Target Software 01.02.04.bin"
    shutil.copy(h.firmware(h.work / "fw.bin", "128"), file)
    code, out, err = h.run(h.cli, "info", file, "--json")
    expect(code == SUCCESS, f"info: exit {code}\n{out}{err}")
    info = json.loads(out)
    expect(info["form"] == "Header128" and info["problems"] == [], out)
    code, out, err = h.run(h.cli, "upgrade", file, "--simulate", "--json")
    expect(code == SUCCESS, f"upgrade: exit {code}\n{out}{err}")
    events = expect_result(out, "success", SUCCESS)
    # The file the upgrade took is the one named, whole and unmangled.
    files = [e for e in events if e.get("event") == "file"]
    expect(len(files) == 1 and files[0]["path"] == windows_path(file),
           f"file events {files}, expected the path {windows_path(file)}")


def help_by_slash_question(h):
    # "/?" asks as Windows programs are asked: the help of --help, for the
    # program and for a command.
    for words in ([], ["upgrade"]):
        code, out, err = h.run(h.cli, *words, "/?")
        expect(code == SUCCESS, f"{words} /?: exit {code}\n{out}{err}")
        _, wanted, _ = h.run(h.cli, *words, "--help")
        expect(out == wanted and "Usage" in out, f"{words} /? printed:\n{out}{err}\ninstead of:\n{wanted}")


def code_page_put_back(h):
    # The output code page is the console's: a program run after the CLI in
    # the same console finds the page the shell set, after a normal end and
    # after bad usage. Wine gives a console only to a terminal, hence the
    # pseudo-terminal of script(1); its screen drawing moves the cursor in
    # place of spaces, so the probe prints none.
    cli, probe = windows_path(pathlib.Path(h.cli)), windows_path(pathlib.Path(h.print_code_page))
    line = f"chcp 437 & {probe} & {cli} --version & {probe} & {cli} upgrade --bogus & {probe}"
    done = subprocess.run(["script", "-qec", shlex.join([h.wine_run, "cmd", "/c", line]), "/dev/null"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    screen = re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07)", "", done.stdout.decode("utf-8", "replace"))
    pages = re.findall(r"code-page=(\d+)", screen)
    expect("tavix-upgrade-cli" in screen, f"the CLI did not run:\n{screen}")
    expect(pages == ["437"] * 3, f"code pages {pages} before and after the CLI, expected 437 each time:\n{screen}")


def german(h):
    # Under a German display language (Wine takes it from LANG, the test
    # sets LOCPATH to the locales it made) the messages and the result
    # sentence are the catalog's; --json is the same as under C.
    file = h.firmware(h.work / "fw.bin", "128")
    code, out, err = h.run(h.cli, "upgrade", file, "--simulate")
    expect(code == SUCCESS, f"exit {code}\n{out}{err}")
    for text in ("Die Aktualisierung des Geräts ist abgeschlossen.",
                 "Letzter Status: Gerät „SN000123“ wurde erfolgreich von Version „01.02.03“ auf „01.02.04“ aktualisiert."):
        expect(text in out, f"{text!r} not in:\n{out}")
    german_json = h.run(h.cli, "upgrade", file, "--simulate", "--json")
    english_json = h.run(h.cli, "upgrade", file, "--simulate", "--json", env={"LANG": "C"})
    expect(german_json == english_json, f"--json differs under German:\n{german_json}\n{english_json}")


CASES = {
    "upgrade_128": upgrade_case("128"),
    "upgrade_64": upgrade_case("64"),
    "failed_block": failed_block,
    "exit_codes": exit_codes,
    "no_unit_under_wine": no_unit_under_wine,
    "wait_for_unit": wait_for_unit,
    "unicode_long_path": unicode_long_path,
    "help_by_slash_question": help_by_slash_question,
    "code_page_put_back": code_page_put_back,
    "german": german,
}

if __name__ == "__main__":
    name, wine_run, cli, make_firmware, work, print_code_page = sys.argv[1:7]
    try:
        CASES[name](Harness(wine_run, cli, make_firmware, work, print_code_page))
    except Failed as failure:
        print(f"{name}: {failure}")
        sys.exit(1)
    print(f"{name}: passed")
