#!/usr/bin/python3
"""Takes the display's CLIPBOARD and answers requests for it the way some programs
do, for the clipboard tests. Prints "owns the clipboard" once it holds it, then a
line for each step named below. Runs until it is stopped (or 120 s at most).

  clipboard_owner.py image
      offers only image/png; every text target is refused.
  clipboard_owner.py latin1
      answers every text target with the type STRING: "caf\\xe9" in Latin-1.
  clipboard_owner.py late
      offers "\\u00e9" (UTF8_STRING, STRING). It holds the first request unanswered
      ("holding"); when the next request comes it answers the held one first, waits
      (10 s at most) until that answer has been taken or dropped ("stale answer
      gone"), then answers the new one and each later one at once.
  clipboard_owner.py incr BYTES
      sends a UTF-8 text of BYTES bytes (see text_of) piecewise (INCR), in pieces of
      65536 bytes; "sent N pieces" once the empty piece has been taken.
  clipboard_owner.py dies
      starts sending 300000 bytes piecewise, and ends the process ("dying") once the
      first piece has been taken.
  clipboard_owner.py mute
      never answers, and does nothing else.
  clipboard_owner.py silent WINDOW RRGGBB X Y
      never answers. On the first request it covers the window WINDOW (an X window
      id) with a green window of its own and takes it away; it then watches the
      window's middle until it shows RRGGBB again ("repainted", or "not repainted"
      after 10 s), moves the window to X, Y ("moved") and types "ab" on the
      server's keyboard ("typed").
"""

import os
import select
import sys
import time

from Xlib import X, XK, Xatom, display
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

PIECE = 65536
LIFETIME = 120.0
BOUND = 10.0


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def text_of(size):
    """Numbered records "0000000 \u00e9|" in UTF-8 (11 bytes each), at least size
    bytes: the first piece boundary falls inside an \u00e9."""
    count = (size + 10) // 11
    return "".join("%07d \u00e9|" % i for i in range(count)).encode("utf-8")


class Owner:
    def __init__(self, mode, args):
        self.mode = mode
        self.args = args
        self.d = display.Display()
        self.d.set_error_handler(lambda *a: None)  # requestors may go at any time
        root = self.d.screen().root
        self.root = root
        self.win = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly,
                                      X.CopyFromParent)
        atom = lambda name: self.d.intern_atom(name)
        self.clipboard = atom("CLIPBOARD")
        self.targets = atom("TARGETS")
        self.utf8 = atom("UTF8_STRING")
        self.text = atom("TEXT")
        self.incr = atom("INCR")
        self.png = atom("image/png")
        self.held = None
        self.released = False
        self.covered = False
        self.win.set_selection_owner(self.clipboard, X.CurrentTime)
        self.d.sync()
        if self.d.get_selection_owner(self.clipboard) != self.win:
            say("could not take the clipboard")
            sys.exit(1)
        say("owns the clipboard")

    # --- events -------------------------------------------------------------

    def next_event(self, until):
        """The next event, or None once the time until has come."""
        while True:
            if self.d.pending_events():
                return self.d.next_event()
            left = until - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], left)

    def wait_property(self, window, prop, state, until):
        """Waits for a PropertyNotify of prop on window in state; requests that come
        meanwhile are refused."""
        while True:
            e = self.next_event(until)
            if e is None:
                return False
            if (e.type == X.PropertyNotify and e.window == window and e.atom == prop
                    and e.state == state):
                return True
            if e.type == X.SelectionRequest:
                self.notify(e, X.NONE)

    # --- answers ------------------------------------------------------------

    def notify(self, req, prop):
        ev = xevent.SelectionNotify(time=req.time, requestor=req.requestor,
                                    selection=req.selection, target=req.target,
                                    property=prop)
        req.requestor.send_event(ev, event_mask=0)
        self.d.flush()

    def prop_of(self, req):
        return req.property if req.property != X.NONE else req.target

    def put(self, req, type_, data, format_=8):
        prop = self.prop_of(req)
        req.requestor.change_property(prop, type_, format_, data)
        self.notify(req, prop)

    def answer_text(self, req, text):
        if req.target == self.targets:
            self.put(req, Xatom.ATOM, [self.targets, self.utf8, Xatom.STRING], 32)
        elif req.target == self.utf8:
            self.put(req, self.utf8, text.encode("utf-8"))
        elif req.target in (Xatom.STRING, self.text):
            self.put(req, Xatom.STRING, text.encode("latin-1"))
        else:
            self.notify(req, X.NONE)

    def send_pieces(self, req, data, die_after_first=False):
        prop = self.prop_of(req)
        requestor = req.requestor
        requestor.change_attributes(event_mask=X.PropertyChangeMask)
        requestor.change_property(prop, self.incr, 32, [len(data)])
        self.notify(req, prop)
        until = lambda: time.monotonic() + BOUND
        if not self.wait_property(requestor, prop, X.PropertyDelete, until()):
            say("transfer not started")
            return
        pieces = [data[at:at + PIECE] for at in range(0, len(data), PIECE)] + [b""]
        for count, piece in enumerate(pieces):
            requestor.change_property(prop, self.utf8, 8, piece)
            self.d.flush()
            if not self.wait_property(requestor, prop, X.PropertyDelete, until()):
                say("piece %d not taken" % count)
                return
            if die_after_first:
                say("dying")
                os._exit(0)
        requestor.change_attributes(event_mask=0)
        self.d.flush()
        say("sent %d pieces" % len(pieces))

    def cover_and_watch(self):
        target = self.d.create_resource_object("window", int(self.args[0], 0))
        colour = int(self.args[1], 16)
        geometry = target.get_geometry()
        at = target.translate_coords(self.root, 0, 0)
        x, y = -at.x, -at.y
        w, h = geometry.width, geometry.height
        cover = self.root.create_window(x, y, w, h, 0, X.CopyFromParent, X.InputOutput,
                                        X.CopyFromParent, background_pixel=0x00ff00,
                                        override_redirect=True)
        cover.map()
        self.d.sync()
        cover.destroy()
        self.d.sync()
        mx, my = x + w // 2, y + h // 2
        until = time.monotonic() + BOUND
        while True:
            raw = self.root.get_image(mx, my, 1, 1, X.ZPixmap, 0xffffffff).data
            shown = raw[0] | (raw[1] << 8) | (raw[2] << 16)
            if shown == colour:
                say("repainted")
                break
            if time.monotonic() >= until:
                say("not repainted: %06x" % shown)
                break
            time.sleep(0.02)
        target.configure(x=int(self.args[2]), y=int(self.args[3]))
        self.d.sync()
        say("moved")
        for letter in "ab":
            code = self.d.keysym_to_keycode(XK.string_to_keysym(letter))
            xtest.fake_input(self.d, X.KeyPress, code)
            xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()
        say("typed")

    def request(self, req):
        mode = self.mode
        if req.selection != self.clipboard:
            self.notify(req, X.NONE)
        elif mode == "image":
            if req.target == self.targets:
                self.put(req, Xatom.ATOM, [self.targets, self.png], 32)
            elif req.target == self.png:
                self.put(req, self.png, b"\x89PNG\r\n\x1a\n")
            else:
                self.notify(req, X.NONE)
        elif mode == "latin1":
            if req.target in (self.utf8, Xatom.STRING, self.text):
                self.put(req, Xatom.STRING, "caf\u00e9".encode("latin-1"))
            else:
                self.answer_text(req, "caf\u00e9")
        elif mode == "late":
            if self.held is None and not self.released:
                self.held = req
                say("holding")
                return
            if self.held is not None:
                stale, self.held = self.held, None
                self.released = True
                prop = self.prop_of(stale)
                stale.requestor.change_attributes(event_mask=X.PropertyChangeMask)
                self.answer_text(stale, "\u00e9")
                if self.wait_property(stale.requestor, prop, X.PropertyDelete,
                                      time.monotonic() + BOUND):
                    say("stale answer gone")
                else:
                    say("stale answer left")
            self.answer_text(req, "\u00e9")
        elif mode in ("incr", "dies"):
            if req.target == self.utf8:
                size = int(self.args[0]) if mode == "incr" else 300000
                self.send_pieces(req, text_of(size), die_after_first=mode == "dies")
            elif req.target == self.targets:
                self.answer_text(req, "")
            else:
                self.notify(req, X.NONE)
        elif mode == "silent":
            if not self.covered:
                self.covered = True
                self.cover_and_watch()

    def run(self):
        end = time.monotonic() + LIFETIME
        while True:
            e = self.next_event(end)
            if e is None:
                return
            if e.type == X.SelectionRequest:
                self.request(e)
            elif e.type == X.SelectionClear:
                say("lost the clipboard")


if __name__ == "__main__":
    Owner(sys.argv[1], sys.argv[2:]).run()
