// Protocol errors on the X connection (internal to the X11 backend).
//
// Xlib's own handler ends the process on any error, from inside whatever request
// read it. The backend installs a reporter for the whole connection instead: an
// error is written to standard error and the program goes on, as it must when a
// window of another client or a window manager's doing meets a request. Requests
// that are expected to fail now and then trap their errors and check them.
#pragma once

#include <functional>

#include "platform/x11/XlibIncludes.h"

namespace larkx11 {

// Makes the reporter Xlib's handler of protocol errors (for every connection), each
// kind of error reported afresh.
void ReportErrorsAndGoOn();

// Makes requests that may meet a window of another client that has just gone: their
// errors are neither reported nor fatal. True when none failed. Waits for the
// server's answer, and so may read events into Xlib's queue.
bool TrapErrors(Display* dpy, const std::function<void()>& requests);

}  // namespace larkx11
