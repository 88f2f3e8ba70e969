#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The window answers a screen reader while the unit holds an answer back.

Runs on a private desktop (private_desktop.sh): starts the demo window on a
full-speed unit that holds its answer to block 5 for 8 s, presses Enter once
the window is ready, and from then on asks the window over AT-SPI every
100 ms for its child count and the Last Status box's text, each question
timed on its own, until Last Status reads the result sentence.

usage: a11y_answers.py DEMO CASE   CASE: answers (the run to its end),
                                   cancel (Alt+C 3 s after Enter, in the hold)
"""
import json
import os
import subprocess
import sys
import time

import pyatspi
from atspi_tree import text_of, walk
from gi.repository import Atspi

CAPTION = "Tavix Firmware Upgrade Utility vB0.00.00.02r00"
ASK_UPGRADE = 'Do you want to upgrade the device? If yes, then press "Upgrade" button.'
SUCCEEDED = 'Device "SN000123" successfully upgraded from version "01.02.03" to "01.02.04".'
FAILED = 'Device "SN000123" failed to upgrade from version "01.02.03" to "01.02.04".'
DISCONTINUED = "Upgrade discontinued. Please re-connect the device in upgrade mode"
HOLD_S = 8.0
PROFILE = {"units": [{"timing": "usb-full-speed", "blocks": [{"at": 5, "do": "ack", "afterMs": int(HOLD_S * 1000)}]}]}

ASK_EVERY_S = 0.1
# What a screen reader may wait for an answer before the user hears it lag.
ANSWER_LIMIT_S = 0.25
CANCEL_AFTER_S = 3.0
CANCEL_LIMIT_S = 1.0

work = os.environ["TAVIX_DESKTOP_WORK"]
demo = None


def fail(message):
    if demo is not None and demo.poll() is None:
        demo.kill()
        demo.wait()
    print("--- demo output")
    with open(os.path.join(work, "demo.log"), errors="replace") as log:
        print(log.read())
    sys.exit("FAIL: " + message)


def wait_for(what, test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if demo.poll() is not None:
            fail("the demo ended (status %d) while waiting for %s" % (demo.returncode, what))
        try:
            value = test()
        except Exception:  # the tree is still being built
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30, check=False).stdout


def find(app, role, name):
    return next((n for n in walk(app) if n.getRole() == role and n.name == name), None)


def timed(question):
    """(seconds the answer took, the answer or the error)."""
    start = time.monotonic()
    try:
        answer = question()
    except Exception as error:  # no answer within libatspi's own timeout
        answer = error
    return time.monotonic() - start, answer


def main():
    global demo
    case = sys.argv[2] if len(sys.argv) == 3 else ""
    if case not in ("answers", "cancel"):
        sys.exit(__doc__)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    profile = os.path.join(work, "profile.json")
    with open(profile, "w") as out:
        json.dump(PROFILE, out)
    demo = subprocess.Popen([os.path.abspath(sys.argv[1]), profile], cwd=work,
                            env=dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                                     QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", CANBERRA_DRIVER="null"),
                            stdout=open(os.path.join(work, "demo.log"), "w"), stderr=subprocess.STDOUT)
    try:
        run(case, os.path.basename(sys.argv[1]))
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()


def run(case, app_name):
    # No window manager runs here: the window gets the keyboard directly.
    window = wait_for("the window", lambda: xdotool("search", "--name", CAPTION).split(), 60)[0]
    xdotool("windowfocus", "--sync", window)
    app = wait_for("the application on the accessibility bus",
                   lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == app_name),
                                None), 60)
    # Every question goes to the window, none is answered from the reader's
    # own cache.
    Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
    frame = app.getChildAtIndex(0)
    last_status = wait_for("the Last Status box", lambda: find(app, pyatspi.ROLE_TEXT, "Last Status"), 30)
    message = wait_for("the Message box", lambda: find(app, pyatspi.ROLE_TEXT, "Message"), 30)
    wait_for("the window ready to upgrade", lambda: text_of(message) == ASK_UPGRADE and find(
        app, pyatspi.ROLE_PUSH_BUTTON, "Upgrade").getState().contains(pyatspi.STATE_SENSITIVE), 60)

    result = FAILED if case == "cancel" else SUCCEEDED
    questions = {"child count": lambda: frame.childCount, "Last Status text": lambda: text_of(last_status)}
    worst = {name: 0.0 for name in questions}
    late = []
    asked = 0
    cancelled_at = ended_at = None
    entered_at = time.monotonic()
    xdotool("key", "Return")
    while ended_at is None:
        now = time.monotonic()
        if now - entered_at > 90:
            fail("the run did not end within 90 s (Last Status: %r)" % text_of(last_status))
        if demo.poll() is not None:
            fail("the demo ended (status %d) during the run" % demo.returncode)
        if case == "cancel" and cancelled_at is None and now - entered_at >= CANCEL_AFTER_S:
            cancelled_at = time.monotonic()
            xdotool("key", "alt+c")
        for name, question in questions.items():
            Atspi.Accessible.clear_cache(frame)
            took, answer = timed(question)
            asked += 1
            worst[name] = max(worst[name], took)
            if isinstance(answer, Exception) or took > ANSWER_LIMIT_S:
                late.append("%s at %.1f s: %.3f s%s" % (name, now - entered_at, took,
                                                        " (%s)" % answer if isinstance(answer, Exception) else ""))
            if name == "Last Status text" and answer == result:
                ended_at = time.monotonic()
        # After Alt+C the end is looked for more often, to time it closely.
        pace = ASK_EVERY_S if cancelled_at is None else ASK_EVERY_S / 5
        time.sleep(max(0.0, pace - (time.monotonic() - now)))

    figures = "%d questions over %.1f s; worst answer: %s" % (
        asked, ended_at - entered_at, ", ".join("%s %.3f s" % item for item in worst.items()))
    if late:
        fail("%d answers took longer than %.2f s: %s (%s)" % (len(late), ANSWER_LIMIT_S, "; ".join(late[:10]),
                                                               figures))
    if case == "answers":
        # The questions must have spanned the hold, or they proved nothing.
        if ended_at - entered_at < HOLD_S:
            fail("the run ended %.1f s after Enter, before the unit's %.0f s hold was over" % (
                ended_at - entered_at, HOLD_S))
        print("PASS: every answer within %.2f s while the unit held block 5 for %.0f s: %s" % (
            ANSWER_LIMIT_S, HOLD_S, figures))
        return
    stopped = ended_at - cancelled_at
    if stopped > CANCEL_LIMIT_S:
        fail("Last Status read the failure sentence %.2f s after Alt+C, not within %.1f s (%s)" % (
            stopped, CANCEL_LIMIT_S, figures))
    if text_of(message) != DISCONTINUED:
        fail("the message after Alt+C is %r, not %r" % (text_of(message), DISCONTINUED))
    print("PASS: Alt+C %.1f s after Enter, in the unit's hold, ended the run %.3f s later; %s" % (
        cancelled_at - entered_at, stopped, figures))


main()
