#include "platform/x11/X11ErrorTrap.h"

namespace larkx11 {

namespace {

// The error code of the last request that failed while errors were trapped.
int gTrappedError = Success;

int TrapError(Display*, XErrorEvent* error) {
  gTrappedError = error->error_code;
  return 0;
}

}  // namespace

bool TrapErrors(Display* dpy, const std::function<void()>& requests) {
  // Errors of earlier requests are not these requests' own.
  XSync(dpy, False);
  gTrappedError = Success;
  const XErrorHandler previous = XSetErrorHandler(&TrapError);
  requests();
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return gTrappedError == Success;
}

}  // namespace larkx11
