#!/usr/bin/python3
"""Watches, through the server's RECORD extension, the requests to move or size a
window (ConfigureWindow with a position or a size) that one client sends: the client
that created the window WINDOW (an X window id). Prints "recording" once the server
records, then a line for each such request, on any window of that client:

  configure WINDOW X Y WIDTH HEIGHT

with "-" for what the request leaves as it is. On SIGUSR1 it moves a window of its
own, and prints "mark N" (N counting from 1) once the server has recorded that move:
every request that the server took in before the signal has been printed by then.
Runs until it is stopped (or 300 s at most). The display is DISPLAY's.

  configure_recorder.py WINDOW
"""

import signal
import struct
import sys

from Xlib import X, display
from Xlib.ext import record

LIFETIME = 300
CONFIGURE_WINDOW = 12
# ConfigureWindow's value mask: x, y, width and height come first, in that order.
PLACE = 0xF


def requests(data, swapped):
    """The requests in a block of recorded client data, one (opcode, bytes, byte
    order) each."""
    order = ">" if swapped != (sys.byteorder == "big") else "<"
    at = 0
    while at + 4 <= len(data):
        length = struct.unpack_from(order + "H", data, at + 2)[0] * 4
        if length == 0 and at + 8 <= len(data):  # BIG-REQUESTS: the length follows
            length = struct.unpack_from(order + "I", data, at + 4)[0] * 4
        if length < 4:
            return
        yield data[at], data[at:at + length], order
        at += length


def main():
    window = int(sys.argv[1], 0)
    signal.alarm(LIFETIME)
    control = display.Display()
    if not control.has_extension("RECORD"):
        print("no RECORD extension", flush=True)
        return 1
    # Never mapped: its moves only mark the stream of recorded requests.
    mark = control.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    marks = [0]
    context = control.record_create_context(
        0, [window, mark.id],
        [{
            "core_requests": (CONFIGURE_WINDOW, CONFIGURE_WINDOW),
            "core_replies": (0, 0),
            "ext_requests": (0, 0, 0, 0),
            "ext_replies": (0, 0, 0, 0),
            "delivered_events": (0, 0),
            "device_events": (0, 0),
            "errors": (0, 0),
            "client_started": False,
            "client_died": False,
        }])
    control.sync()

    def on_signal(number, frame):
        marks[0] += 1
        mark.configure(x=marks[0], y=0)
        # The server passes what it recorded on when it next writes to a client: the
        # reply to this round trip.
        control.sync()

    seen = [0]

    def recorded(reply):
        if reply.category == record.StartOfData:
            print("recording", flush=True)
            return
        if reply.category != record.FromClient:
            return
        for opcode, request, order in requests(reply.data, reply.client_swapped):
            if opcode != CONFIGURE_WINDOW or len(request) < 12:
                continue
            target, mask = struct.unpack_from(order + "IH", request, 4)
            if not mask & PLACE:
                continue
            values = list(struct.unpack_from(order + "%di" % ((len(request) - 12) // 4), request, 12))
            if target == mark.id:
                seen[0] += 1
                print("mark %d" % seen[0], flush=True)
                continue
            fields = []
            for bit in range(4):
                fields.append(str(values.pop(0)) if mask & (1 << bit) and values else "-")
            print("configure %d %s" % (target, " ".join(fields)), flush=True)

    signal.signal(signal.SIGUSR1, on_signal)
    # The data come on a connection of their own, which this call keeps until the end.
    data = display.Display()
    data.record_enable_context(context, recorded)
    return 0


if __name__ == "__main__":
    sys.exit(main())
