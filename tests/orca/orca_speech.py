#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What Orca says while a user who only presses keys upgrades a unit.

Runs on a private desktop (tests/a11y/private_desktop.sh): starts Orca with
its default settings, a private HOME and runtime directory and its debug log,
starts the demo window on a simulated unit, presses keys with xdotool, and
reads every "SPEECH OUTPUT:" line of the log, and the "BRAILLE LINE:" lines
that show what goes to the braille line and into Orca's notification
history (the same text for a notification).

usage: orca_speech.py DEMO CASE        CASE: success, failure, several-units, note-once,
                                       explore, german, prompt
       (german: the window and Orca under TAVIX_ORCA_LANG, the catalog
       TAVIX_ORCA_CATALOG; LOCPATH may name where the locale was made)
       orca_speech.py DEMO --record    prints what Orca says for a successful
                                       run (no checks)
       orca_speech.py DEMO --record-explore
                                       prints what Orca says at each Tab of
                                       one round (no checks)
"""
import datetime
import os
import re
import shutil
import signal
import gettext
import subprocess
import sys
import time
from dataclasses import dataclass, field

CAPTION = "Tavix Firmware Upgrade Utility vB0.00.00.02r00"
FULL_SPEED = {"timing": "usb-full-speed"}

CONNECTED = "Tavix is connected"
ASK_UPGRADE = 'Do you want to upgrade the device? If yes, then press "Upgrade" button.'
UPGRADING = "Upgrading device firmware... ( Please do not unplug the cable )"
COMPLETED = "Device upgrade has been completed."
UPLOAD_FAILED = "Communication error: The upload has failed. Please try again."
SEVERAL_UNITS = "Multiple devices are attached"
SUCCEEDED = 'Device "SN000123" successfully upgraded from version "01.02.03" to "01.02.04".'
FAILED = 'Device "SN000123" failed to upgrade from version "01.02.03" to "01.02.04".'
CONNECT_NOTE = "Note: Connect the device to the PC and put it into upgrade mode."
PATH = "Tavix Target Software 01.02.04.bin"

# Orca logs a progress utterance as "N percent."; it may not come more often
# than this (Orca's own pace is one every ten seconds, and the last one).
PROGRESS = re.compile(r"^\d+ percent$")
MIN_PROGRESS_GAP_S = 3.0


@dataclass
class Case:
    profile: dict
    # (text to wait for in the speech, how many times, then the key to press)
    steps: list
    # texts that must be spoken in this order, each as often as listed here
    heard: list
    # the result sentence: spoken after every message, once
    result: str = ""
    # texts that must not be spoken more than once
    at_most_once: list = field(default_factory=lambda: [PATH])
    # messages that must each flash on the braille line as a line of their own
    braille: list = field(default_factory=list)
    # texts spoken after the result sentence, in this order (every other
    # message and the connect note come before it)
    after_result: list = field(default_factory=list)
    # seconds to go on listening after the last step
    linger: float = 3


CASES = {
    "success": Case(
        {"units": [FULL_SPEED]},
        [(ASK_UPGRADE, 1, "Return"), (SUCCEEDED, 1, None)],
        [CONNECT_NOTE, CONNECTED, ASK_UPGRADE, UPGRADING, COMPLETED],
        SUCCEEDED,
        braille=[ASK_UPGRADE, UPGRADING, COMPLETED],
        # The sentence right after the run's own message; the connect note,
        # which the window shows since, after it.
        after_result=[CONNECT_NOTE]),
    "failure": Case(
        {"units": [dict(FULL_SPEED, blocks=[{"at": 40, "do": "fail"}])]},
        [(ASK_UPGRADE, 1, "Return"), (FAILED, 1, None)],
        [CONNECTED, ASK_UPGRADE, UPGRADING, UPLOAD_FAILED],
        FAILED,
        braille=[ASK_UPGRADE, UPGRADING, UPLOAD_FAILED]),
    # Both units arrive at once: the window scans at each arrival, and each
    # scan identifies the first unit again (its state unchanged, the prompt
    # rewritten) and shows its warning box.
    "several-units": Case(
        {"units": [{}, {"serial": "SN000456"}]},
        [(SEVERAL_UNITS, 1, "Return"), (SEVERAL_UNITS, 2, "Return")],
        [CONNECTED, ASK_UPGRADE, SEVERAL_UNITS, ASK_UPGRADE, SEVERAL_UNITS],
        at_most_once=[PATH]),
    # No unit when the window opens: the connect note is said once. A unit
    # that comes and does not answer leaves the window as it was, and the
    # note is not said again.
    "note-once": Case(
        {"units": [{"arriveAfterMs": 4000, "identify": "silent"}]},
        [(CONNECT_NOTE, 1, None)],
        [CONNECT_NOTE],
        at_most_once=[PATH, CONNECT_NOTE],
        linger=12),
}


# One round of Tab through the window once the unit is identified and its
# file accepted, from the Upgrade button where that leaves the focus, in the
# order the controls are read on screen: at each stop, the control's name
# and its whole value (None for a button).
EXPLORE_STOPS = [
    ("Message", ASK_UPGRADE),
    ("Last Status", "No last status."),
    ("Device Status", CONNECTED),
    ("Device Serial No", "SN000123"),
    ("Device Software Version", "01.02.03"),
    ("Bootloader Version", "B0.00.05/00.00.07"),
    ("Upgrade Mode", "Firmware Upgrade"),
    ("Software Version of File", "01.02.04"),
    ("Browse File", None),
    ("Firmware file", PATH),
    ("Upgrade", None),
]


# A label's text lined up with blanks before its colon ("Message         :").
PADDED_LABEL = re.compile(r"\S {2,}:")


def normal(text):
    """Lower case, words only: punctuation and spacing are the reader's."""
    return " ".join(re.sub(r"[^0-9a-z]+", " ", text.lower()).split())


SPEECH_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)$")
SPEECH_END = re.compile(r"^(.*)'(?: voice=\S+)?\s*\{[^{}]*\}\s*$", re.S)


def spoken(log_path):
    """Every utterance of the log, as (seconds of the day, text)."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            lines = log.read().split("\n")
    except FileNotFoundError:
        return []
    result = []
    i = 0
    while i < len(lines):
        match = SPEECH_LINE.match(lines[i])
        i += 1
        if not match:
            continue
        # A text with line breaks goes on in lines indented by 18 blanks.
        text = match.group(4)
        while i < len(lines) and lines[i].startswith(" " * 18):
            text += "\n" + lines[i][18:]
            i += 1
        end = SPEECH_END.match(text)
        when = int(match.group(1)) * 3600 + int(match.group(2)) * 60 + float(match.group(3))
        result.append((when, end.group(1) if end else text))
    return result


BRAILLE_LINE = re.compile(r" - BRAILLE LINE:  '(.*)'\s*$")


def brailled(log_path):
    """Every line Orca put on the braille display, in order."""
    try:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            return [m.group(1) for m in map(BRAILLE_LINE.search, log.read().split("\n")) if m]
    except FileNotFoundError:
        return []


class Session:
    """Orca and the demo window on the private desktop."""

    def __init__(self, demo, profile, environment=None):
        self.orca = self.demo = None
        self.work = os.environ["TAVIX_DESKTOP_WORK"]
        self.log = os.path.join(self.work, "orca.log")
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        prefs = os.path.join(self.work, "orca-prefs")
        for path in (home, runtime, prefs):
            os.makedirs(path, mode=0o700, exist_ok=True)
        # Orca writes its debug log in blocks; the test reads it while Orca
        # runs and ends Orca with SIGKILL, so the log is made line-buffered
        # from Orca's own customisation file.
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as custom:
            custom.write("import orca.debug\n"
                         "if orca.debug.debugFile:\n"
                         "    orca.debug.debugFile.reconfigure(line_buffering=True)\n")
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"), CANBERRA_DRIVER="null")
        self.env.update(environment or {})
        self.runtime = runtime
        self.orca = subprocess.Popen(["orca", "-u", prefs, "--debug-file", self.log], env=self.env,
                                     stdout=open(os.path.join(self.work, "orca.out"), "w"),
                                     stderr=subprocess.STDOUT)
        self.demo = None
        self.wait_for("Orca's first utterance", lambda: spoken(self.log), 120)

        profile_path = os.path.join(self.work, "profile.json")
        with open(profile_path, "w") as out:
            import json
            json.dump(profile, out)
        self.demo = subprocess.Popen([os.path.abspath(demo), profile_path], cwd=self.work,
                                     env=dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
                                     stdout=open(os.path.join(self.work, "demo.log"), "w"),
                                     stderr=subprocess.STDOUT)
        window = self.wait_for("the window", self.find_window, 60)
        # No window manager runs here: the window gets the keyboard focus
        # directly, which makes it the active window for Orca.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, timeout=30, check=False)

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--name", CAPTION], env=self.env, capture_output=True,
                               text=True, check=False)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def wait_for(self, what, test, seconds, required=True):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            value = test()
            if value:
                return value
            for process, name in ((self.orca, "Orca"), (self.demo, "the demo")):
                if process is not None and process.poll() is not None:
                    self.fail("%s ended (status %d) while waiting for %s" % (name, process.returncode, what))
            time.sleep(0.2)
        if required:
            self.fail("timed out waiting for " + what)
        return None

    def wait_spoken(self, text, times, seconds, required=True):
        wanted = normal(text)
        self.wait_for('"%s" to be spoken (%d times)' % (text, times),
                      lambda: sum(wanted in normal(said) for _, said in spoken(self.log)) >= times, seconds,
                      required)

    def settle(self, quiet_s=1.5, seconds=30):
        """Waits until Orca has logged nothing for a while: it has said what
        it had to say, as a listener waits before pressing the next key."""
        last = [-1, time.monotonic()]

        def quiet():
            size = os.path.getsize(self.log)
            if size != last[0]:
                last[0], last[1] = size, time.monotonic()
            return time.monotonic() - last[1] >= quiet_s

        self.wait_for("Orca to fall silent", quiet, seconds, required=False)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.env, timeout=30, check=True)

    def fail(self, message):
        self.close()
        print("--- Orca said:")
        for _, said in spoken(self.log):
            print("  " + said)
        sys.exit("FAIL: " + message)

    def close(self):
        # Orca ignores SIGTERM; speech-dispatcher, which Orca started, is
        # found by the pid file in the private runtime directory.
        for process in (self.demo, self.orca):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGKILL)
                process.wait()
        # TAVIX_ORCA_LOG keeps Orca's whole log for a look afterwards.
        if os.environ.get("TAVIX_ORCA_LOG") and os.path.exists(self.log):
            shutil.copyfile(self.log, os.environ["TAVIX_ORCA_LOG"])
        pid_file = os.path.join(self.runtime, "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(pid_file) as pid:
                os.kill(int(pid.read().strip()), signal.SIGKILL)
        except (OSError, ValueError):
            pass


def check(case, said, braille=()):
    """The failures of one run, as texts."""
    failures = []
    # A notification flashes its text alone (an empty line when the text
    # is not where Orca takes braille from).
    flashed = [normal(line) for line in braille]
    for text in case.braille:
        if normal(text) not in flashed:
            failures.append('not on the braille line: "%s"' % text)
    texts = [normal(text) for _, text in said]

    def where(text):
        return [i for i, t in enumerate(texts) if normal(text) in t]

    at = -1
    for text in case.heard + ([case.result] if case.result else []):
        places = where(text)
        expected = case.heard.count(text) + (text == case.result) + case.after_result.count(text)
        if len(places) != expected:
            failures.append('spoken %d times, not %d: "%s"' % (len(places), expected, text))
        later = [i for i in places if i > at]
        if not later:
            failures.append('not spoken in its place: "%s"' % text)
            continue
        at = later[0]
    for text in case.at_most_once:
        if len(where(text)) > 1:
            failures.append('spoken %d times: "%s"' % (len(where(text)), text))
    if case.result and where(case.result):
        # The sentence comes right after the run's last message; after it
        # only what the window showed since, in its order.
        result_at = where(case.result)[0]
        for text in case.heard + [CONNECT_NOTE]:
            late = [i for i in where(text) if i > result_at]
            if late and text not in case.after_result:
                failures.append('"%s" spoken after the result sentence' % text)
        at = result_at
        for text in case.after_result:
            later = [i for i in where(text) if i > at]
            if not later:
                failures.append('not spoken after the result sentence: "%s"' % text)
                continue
            at = later[0]
    progress = [when for (when, _), text in zip(said, texts) if PROGRESS.match(text)]
    for before, after in zip(progress, progress[1:-1]):
        if after - before < MIN_PROGRESS_GAP_S:
            failures.append("progress spoken %.1f s after the one before" % (after - before))
            break
    return failures


def words(text):
    return normal(text).split()


def check_stop(name, value, said):
    """The failures at one Tab stop: the name heard without the label's
    layout padding, the whole value heard once and never cut short, and no
    "selected"."""
    failures = []
    heard = [word for text in said for word in words(text)]
    where = "at %s (heard: %s)" % (name, " | ".join(said))

    def count(phrase):
        n = len(phrase)
        return sum(heard[i:i + n] == phrase for i in range(len(heard) - n + 1))

    if count(words(name)) < 1:
        failures.append("name not spoken " + where)
    if any(PADDED_LABEL.search(text) for text in said):
        failures.append("label padding spoken " + where)
    if value is not None:
        whole = words(value)
        if count(whole) != 1:
            failures.append("value spoken %d times, not once %s" % (count(whole), where))
        # A word of the value heard shorter than it is ("01 02 0" for
        # "01.02.03") is the value cut short.
        if any(word not in whole and any(full.startswith(word) for full in whole) for word in heard):
            failures.append('"%s" cut short %s' % (value, where))
    if "selected" in heard:
        failures.append('"selected" spoken ' + where)
    return failures


def explore(demo, recording):
    """Tabs once round the window; returns the failures."""
    session = Session(demo, {"units": [{}]})
    rounds = []
    try:
        session.wait_spoken(ASK_UPGRADE, 1, 120)
        session.settle()
        for name, value in EXPLORE_STOPS:
            before = len(spoken(session.log))
            session.key("Tab")
            session.settle()
            rounds.append((name, value, [text for _, text in spoken(session.log)[before:]]))
    finally:
        session.close()
    failures = []
    for name, value, said in rounds:
        if recording:
            print("Tab -> %s: %s" % (name, " | ".join(said)))
        failures += check_stop(name, value, said)
    return failures


# The spoken name of each stop of the Tab round as the catalog has it: the
# template's text, padding and access key included.
CATALOG_KEYS = {"Last Status": "Last Status        :", "Message": "Message         :",
                "Browse File": "&Browse File", "Upgrade": "&Upgrade"}


def unicode_normal(text):
    """Lower case, words only, in any script."""
    return " ".join(re.sub(r"[\W_]+", " ", text.casefold()).split())


def german(demo):
    """Tabs once round the window under a German locale; returns the failures.

    Orca's speech is German: its log names the desktop's locale, and Orca
    says the controls' roles in German. (No audio device here: the speech
    server does not start, so the log's speech lines are what Orca would
    send it.) The window's labels and buttons are heard as the German
    catalog has them, and the window's caption stays as it is."""
    language = os.environ.get("TAVIX_ORCA_LANG", "de_DE.UTF-8")
    with open(os.environ["TAVIX_ORCA_CATALOG"], "rb") as mo:
        catalog = gettext.GNUTranslations(mo)
    environment = {"LANG": language, "LC_ALL": "", "LC_MESSAGES": "", "LANGUAGE": ""}
    session = Session(demo, {"units": [{}]}, environment)
    heard = []
    try:
        # The unit's state is a catalog text too: heard in German.
        session.wait_spoken(catalog.gettext(CONNECTED), 1, 120, required=False)
        session.settle()
        for name, _ in EXPLORE_STOPS:
            before = len(spoken(session.log))
            session.key("Tab")
            session.settle()
            heard.append((name, " ".join(text for _, text in spoken(session.log)[before:])))
        with open(session.log, encoding="utf-8", errors="replace") as log:
            whole_log = log.read()
    finally:
        session.close()
    failures = []
    if "User locale is " + language.split(".")[0] not in whole_log:
        failures.append("Orca's log names no %s locale" % language)
    said = [text for _, text in spoken(session.log)]
    if not any(CAPTION in text for text in said):
        failures.append("the caption was not heard as it stands")
    for name, text in heard:
        german_name = catalog.gettext(CATALOG_KEYS.get(name, name)).replace("&", "").rstrip(" :")
        if german_name == name:
            failures.append("the catalog has no German for %r" % name)
        elif unicode_normal(german_name) not in unicode_normal(text):
            failures.append("Tab to %r: heard %r, not %r" % (name, text, german_name))
    # Orca's own words for the buttons, in German.
    if not any("Druckknopf" in text for _, text in heard):
        failures.append("Orca did not name a button in German (Druckknopf)")
    return failures


# Enter pressed when Orca has been quiet this long after the window was
# ready; the first message of the run must be spoken this soon after it.
PROMPT_QUIET_S = 5.0
PROMPT_LIMIT_S = 1.5


def seconds_of_day(moment):
    return moment.hour * 3600 + moment.minute * 60 + moment.second + moment.microsecond / 1e6


def prompt(demo):
    """Presses Enter on a quiet window; returns the failures and the figures."""
    session = Session(demo, {"units": [FULL_SPEED]})
    try:
        session.wait_spoken(ASK_UPGRADE, 1, 120)
        session.settle(quiet_s=PROMPT_QUIET_S, seconds=60)
        before = len(spoken(session.log))
        # Orca stamps its log with the local time of day.
        pressed_at = seconds_of_day(datetime.datetime.now())
        pressed = time.monotonic()
        session.key("Return")
        wanted = normal(UPGRADING)
        heard = session.wait_for('"%s" to be spoken' % UPGRADING, lambda: next(
            (when for when, said in spoken(session.log)[before:] if wanted in normal(said)), None), 30)
        seen = time.monotonic() - pressed
    finally:
        session.close()
    logged = (heard - pressed_at) % 86400
    # Orca queues its utterances: what it said first is heard first.
    ahead = [said for when, said in spoken(session.log)[before:] if when < heard]
    figures = "spoken %.3f s after Enter by Orca's log (seen in it %.3f s after), behind: %s" % (
        logged, seen, " | ".join(ahead) or "nothing")
    return ([] if logged <= PROMPT_LIMIT_S else ["%s, not within %.1f s" % (figures, PROMPT_LIMIT_S)]), figures


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "german":
        failures = german(sys.argv[1])
        if failures:
            sys.exit("FAIL: " + "; ".join(failures))
        print("PASS: Orca speaks German and the window's labels and buttons are the German catalog's")
        return
    if len(sys.argv) == 3 and sys.argv[2] == "prompt":
        failures, figures = prompt(sys.argv[1])
        if failures:
            sys.exit("FAIL: " + "; ".join(failures))
        print('PASS: after %.0f s of quiet, Enter: "%s" %s' % (PROMPT_QUIET_S, UPGRADING, figures))
        return
    if len(sys.argv) == 3 and sys.argv[2] in ("explore", "--record-explore"):
        failures = explore(sys.argv[1], sys.argv[2] == "--record-explore")
        if sys.argv[2] == "explore" and failures:
            sys.exit("FAIL: " + "; ".join(failures))
        if sys.argv[2] == "explore":
            print("PASS: each Tab stop heard by its name and its whole value, once")
        return
    if len(sys.argv) != 3 or (sys.argv[2] not in CASES and sys.argv[2] != "--record"):
        sys.exit(__doc__)
    demo, name = sys.argv[1], sys.argv[2]
    case = CASES["success" if name == "--record" else name]

    session = Session(demo, case.profile)
    try:
        # Recording the window as it is, the texts may never be spoken: each
        # step then goes on after a while.
        recording = name == "--record"
        for text, times, key in case.steps:
            session.wait_spoken(text, times, 60 if recording else 120, required=not recording)
            if key:
                session.settle()
                session.key(key)
        # Whatever Orca still has to say about the last change.
        time.sleep(case.linger)
    finally:
        session.close()
    said = spoken(session.log)
    braille = brailled(session.log)

    if name == "--record":
        for _, text in said:
            print(text)
        return
    failures = check(case, said, braille)
    if failures:
        print("--- Orca said:")
        for _, text in said:
            print("  " + text)
        print("--- on the braille line:")
        for text in braille:
            print("  " + text)
        sys.exit("FAIL: " + "; ".join(failures))
    print("PASS: Orca said, in order: " + " | ".join(case.heard + ([case.result] if case.result else []) + case.after_result))


main()
