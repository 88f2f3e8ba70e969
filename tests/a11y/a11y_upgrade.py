#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The upgrade window as a screen reader sees it, over AT-SPI.

Checks that every box is named by its label and takes the focus, that Tab
goes round the controls in the order they are read on screen, presses
"Upgrade" through its accessibility action once the unit has arrived, and
waits until the Last Status box reads the result sentence. The message
area's texts must be announced by notification objects that show, the result
by the focus moving to the Last Status box, and the progress by the bar's
value.

usage: a11y_upgrade.py APP_NAME
"""
import subprocess
import sys
import time

import pyatspi
from atspi_tree import text_of, walk
from gi.repository import GLib

APP = sys.argv[1]
SENTENCE = 'Device "SN000123" successfully upgraded from version "01.02.03" to "01.02.04".'
# The label's name (its words: the text's layout blanks and colon are not
# read) -> the name of the box it labels.
LABELLED = {
    "Device Status": "Device Status",
    "Device Serial No": "Device Serial No",
    "Software Version of File": "Software Version of File",
    "Device Software Version": "Device Software Version",
    "Bootloader Version": "Bootloader Version",
    "Upgrade Mode": "Upgrade Mode",
    "Last Status": "Last Status",
    "Message": "Message",
}
# The tab stops once the unit is identified, as read on screen: top to
# bottom, left to right.
SCREEN_ORDER = ["Device Status", "Device Serial No", "Device Software Version", "Bootloader Version", "Upgrade Mode",
                "Software Version of File", "Browse File", "Firmware file", "Upgrade", "Message", "Last Status"]
NOTICES = ["Upgrading device firmware... ( Please do not unplug the cable )", "Device upgrade has been completed."]

events = {}
notices = []


def note(event):
    try:
        name = event.source.name
        role = event.source.getRole()
    except Exception:  # the source may be gone already
        return
    events.setdefault(event.type.klass + ":" + event.type.major, set()).add(name)
    if event.type.minor == "showing" and event.detail1 and role == pyatspi.ROLE_NOTIFICATION:
        # The text is a label's inside the notice (what goes to braille).
        try:
            notices.append(" ".join(child.name for child in event.source if child.getRole() == pyatspi.ROLE_LABEL))
        except Exception:
            notices.append(None)
    if event.type.minor == "focused" and event.detail1:
        events.setdefault("focused", []).append(name)


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def wait_for(what, test, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = test()
        if value:
            return value
        pump(0.1)
    sys.exit("FAIL: timed out waiting for " + what)


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP:
            return app
    return None


def related(node, kind):
    return [r.getTarget(i) for r in node.getRelationSet() if r.getRelationType() == kind
            for i in range(r.getNTargets())]


def main():
    for kind in ("object:state-changed:showing", "object:state-changed:focused",
                 "object:property-change:accessible-value", "object:value-changed"):
        pyatspi.Registry.registerEventListener(note, kind)

    app = wait_for("the application on the accessibility bus", find_app, 30)
    nodes = list(walk(app))

    failures = []
    for label_name, box_name in LABELLED.items():
        labels = [n for n in nodes if n.getRole() == pyatspi.ROLE_LABEL and n.name == label_name]
        if not labels:
            failures.append("no label %r" % label_name)
            continue
        targets = related(labels[0], pyatspi.RELATION_LABEL_FOR)
        if not targets or targets[0].name != box_name:
            failures.append("label %r names %r" % (label_name, [t.name for t in targets]))
            continue
        if labels[0] not in related(targets[0], pyatspi.RELATION_LABELLED_BY):
            failures.append("box %r is not labelled by %r" % (box_name, label_name))
        # Every box is reached by the keyboard, not by the mouse alone.
        if not targets[0].getState().contains(pyatspi.STATE_FOCUSABLE):
            failures.append("box %r cannot take the focus" % box_name)
    for node in nodes:
        if node.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_PROGRESS_BAR) \
                and node.getState().contains(pyatspi.STATE_SHOWING) and not node.name:
            failures.append("unnamed %s" % node.getRoleName())
    if failures:
        sys.exit("FAIL: " + "; ".join(failures))

    def upgrade_ready():
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Upgrade" \
                    and node.getState().contains(pyatspi.STATE_SENSITIVE):
                return node
        return None

    button = wait_for("an enabled Upgrade button", upgrade_ready, 60)
    # Once round with Tab, from wherever the focus is: the names reached are
    # the screen's order, started somewhere in it.
    pump(0.5)
    reached = []
    for _ in SCREEN_ORDER:
        before = len(events.get("focused", []))
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        wait_for("the focus to move", lambda: pump(0.05) or len(events.get("focused", [])) > before, 10)
        reached.append(events["focused"][-1])
    start = SCREEN_ORDER.index(reached[0]) if reached[0] in SCREEN_ORDER else 0
    if reached != SCREEN_ORDER[start:] + SCREEN_ORDER[:start]:
        sys.exit("FAIL: Tab went %s, not round %s" % (reached, SCREEN_ORDER))
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)

    last_status = [n for n in walk(app) if n.getRole() == pyatspi.ROLE_TEXT and n.name == "Last Status"][0]
    wait_for("the result sentence in Last Status", lambda: text_of(last_status) == SENTENCE, 90)
    pump(0.5)

    missing = [text for text in NOTICES if text not in notices]
    if missing:
        sys.exit("FAIL: no notices for %s (seen: %s)" % (missing, notices))
    if events.get("focused", [""])[-1] != "Last Status":
        sys.exit("FAIL: the focus did not end on Last Status (moves: %s)" % events.get("focused"))
    values = events.get("object:property-change", set()) | events.get("object:value-changed", set())
    if "Upgrade progress" not in values:
        sys.exit("FAIL: the progress bar announced no value (seen: %s)" % sorted(values))
    print("PASS: boxes named by their labels; Tab in the screen's order; Upgrade pressed; Last Status reads: " + SENTENCE)


main()
