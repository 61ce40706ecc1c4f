#!/usr/bin/python3
"""What a screen reader finds of a running program, read over AT-SPI.

Run with Debian's /usr/bin/python3 (python3-pyatspi) on the session whose
accessibility bus the program uses. Every answer is one JSON object a line on
standard output, flushed at once.

  atspi_probe.py tree PID
      The application whose process is PID and everything below it, the web
      page's accessibles included (they come from the web process, through the
      view's socket), depth first: {"depth", "role", "name", "focused", "app",
      "extents"}, extents as [x, y, width, height] on the screen.
      Then {"done": true}. Nothing but {"done": false} when no such
      application appears within 20 s.

  atspi_probe.py watch SECONDS
      Listens for focus changes (what a screen reader follows) of every
      application for SECONDS (or until it is killed). Prints
      {"ready": true} once listening, then one {"event", "role", "name",
      "app"} line per event whose source says it gained focus, in order, and
      {"done": true} at the end. Start it before the program, as a screen
      reader runs before the programs it reads: a web process started
      confined hears only of the listeners that were there when it started.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib

MAX_NODES = 3000
MAX_DEPTH = 60


def emit(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def safe(call, default=""):
    try:
        value = call()
        return default if value is None else value
    except Exception:  # a node that went away meanwhile
        return default


def find_application(pid, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(safe(lambda: desktop.childCount, 0)):
            app = safe(lambda: desktop.getChildAtIndex(i), None)
            if app is not None and safe(lambda: app.get_process_id(), -1) == pid:
                return app
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.2)


def extents(acc):
    box = safe(lambda: acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS), None)
    return [box.x, box.y, box.width, box.height] if box is not None else None


def role_name(acc):
    # AT-SPI 2.56 (Debian 13) names the push-button role "button", that of
    # Debian 12 "push button": the tests go by the latter, until Debian 12 is
    # no longer tested.
    name = safe(acc.getRoleName)
    return "push button" if name == "button" else name


def describe(acc):
    app = safe(lambda: acc.getApplication(), None)
    return {
        "extents": extents(acc),
        "role": role_name(acc),
        "name": safe(lambda: acc.name),
        "focused": bool(safe(lambda: acc.getState().contains(pyatspi.STATE_FOCUSED), False)),
        "app": safe(lambda: app.get_process_id(), -1) if app is not None else -1,
    }


def tree(pid):
    app = find_application(pid, 20)
    if app is None:
        emit({"done": False})
        return
    seen = 0
    stack = [(app, 0)]
    while stack and seen < MAX_NODES:
        acc, depth = stack.pop()
        seen += 1
        entry = describe(acc)
        entry["depth"] = depth
        emit(entry)
        if depth >= MAX_DEPTH:
            continue
        count = safe(lambda: acc.childCount, 0)
        children = [safe(lambda i=i: acc.getChildAtIndex(i), None) for i in range(count)]
        for child in reversed([c for c in children if c is not None]):
            stack.append((child, depth + 1))
    emit({"done": True})


def watch(seconds):
    def on_event(event):
        # "focus:" and the focused state turning on both say "this has focus now".
        if event.type.startswith("object:state-changed:focused") and not event.detail1:
            return
        entry = describe(event.source)
        entry["event"] = str(event.type)
        emit(entry)

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "focus:")

    def stop(*_):
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(int(seconds * 1000), stop)
    GLib.idle_add(lambda: emit({"ready": True}) or False)
    pyatspi.Registry.start()
    emit({"done": True})


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    mode = argv[1]
    if mode == "tree":
        tree(int(argv[2]))
    elif mode == "watch":
        watch(float(argv[2]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
