#!/usr/bin/python3
"""Drops one file on a window the way a file manager does (XDND version 3, text/uri-list).

usage: xdnd-drop.py WINDOW X Y FILE
  WINDOW is the target's top-level window id (decimal or 0x hex), X Y the drop point in root
  coordinates. Exits 0 once the target answers XdndFinished, 1 on a refusal or a timeout.

xdotool moves the pointer but cannot carry data, so this plays the source's side itself: it owns
XdndSelection, offers text/uri-list, and serves the file's URI whenever the target converts it
(the framework converts already on XdndEnter, and again on XdndDrop if it has nothing yet).
"""
import select
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

XDND_VERSION = 3
TIMEOUT_S = 10.0


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    target_id = int(sys.argv[1], 0)
    x, y = int(sys.argv[2]), int(sys.argv[3])
    payload = ("file://" + urllib.parse.quote(sys.argv[4]) + "\r\n").encode()

    d = display.Display()
    atom = lambda name: d.intern_atom(name)
    uri_list, copy = atom("text/uri-list"), atom("XdndActionCopy")
    aware, selection = atom("XdndAware"), atom("XdndSelection")
    enter, position, status = atom("XdndEnter"), atom("XdndPosition"), atom("XdndStatus")
    drop, finished = atom("XdndDrop"), atom("XdndFinished")

    target = d.create_resource_object("window", target_id)
    version = target.get_full_property(aware, X.AnyPropertyType)
    if version is None or version.value[0] < XDND_VERSION:
        fail("the target window is not XdndAware (version 3 or later)")

    source = d.screen().root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    source.set_selection_owner(selection, X.CurrentTime)
    if d.get_selection_owner(selection) != source:
        fail("could not own XdndSelection")
    source.change_property(atom("XdndTypeList"), Xatom.ATOM, 32, [uri_list])

    def send(kind, l1=0, l2=0, l3=0, l4=0):
        target.send_event(event.ClientMessage(window=target, client_type=kind,
                                              data=(32, [source.id, l1, l2, l3, l4])))
        d.flush()

    send(enter, XDND_VERSION << 24, uri_list)
    send(position, 0, (x << 16) | y, X.CurrentTime, copy)

    dropped = served = False
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        if not d.pending_events():
            select.select([d], [], [], 0.05)
            continue
        ev = d.next_event()
        if ev.type == X.SelectionRequest and ev.selection == selection:
            prop = ev.property if ev.property != X.NONE else ev.target
            if ev.target == uri_list:
                ev.requestor.change_property(prop, uri_list, 8, payload)
                served = True
            else:
                prop = X.NONE
            ev.requestor.send_event(event.SelectionNotify(time=ev.time, requestor=ev.requestor,
                                                          selection=ev.selection, target=ev.target,
                                                          property=prop))
            d.flush()
        elif ev.type == X.ClientMessage and ev.client_type == status and not dropped:
            # The framework answers XdndEnter already; the target handles its events in order,
            # so XdndPosition (the drop point) is taken before the drop either way.
            if not ev.data[1][1] & 1:
                fail("the target refused the drop")
            send(drop, 0, X.CurrentTime)
            dropped = True
        elif ev.type == X.ClientMessage and ev.client_type == finished:
            if not served:
                fail("the target finished without asking for the data")
            return 0
    fail("no XdndFinished within %g s (dropped: %s, data served: %s)" % (TIMEOUT_S, dropped, served))


def fail(message):
    print("xdnd-drop: " + message, file=sys.stderr)
    sys.exit(1)


if __name__ == "__main__":
    sys.exit(main())
