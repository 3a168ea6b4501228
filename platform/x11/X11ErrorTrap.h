// Requests whose errors the X11 backend survives (internal to the backend): those
// made on another client's window, which that client may destroy at any moment.
#pragma once

#include <functional>

#include "platform/x11/XlibIncludes.h"

namespace larkx11 {

// Makes requests that may meet a window of another client that has just gone: their
// errors do not end the program (as Xlib's default handler would). True when none
// failed. Waits for the server's answer, and so may read events into Xlib's queue.
bool TrapErrors(Display* dpy, const std::function<void()>& requests);

}  // namespace larkx11
