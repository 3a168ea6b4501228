#include "platform/x11/X11ErrorTrap.h"

#include "platform/rtl/NoDestructor.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace larkx11 {

namespace {

// The error code of the last request that failed while errors were trapped.
int gTrappedError = Success;

int TrapError(Display*, XErrorEvent* error) {
  gTrappedError = error->error_code;
  return 0;
}

// Errors of one kind (request and code) reported at most this many times: a request
// made on every repaint must not fill the log.
constexpr int kReportsOfAKind = 3;

// How many times each kind of error (request, minor code, error code) was reported
// since the reporter was installed. Only the thread that owns the connection reads
// its replies, so no lock.
std::map<std::tuple<int, int, int>, int>& Reported() {
  static NoDestructor<std::map<std::tuple<int, int, int>, int>> reported;
  return *reported;
}

int ReportError(Display* dpy, XErrorEvent* error) {
  int& count = Reported()[{error->request_code, error->minor_code, error->error_code}];
  if (count >= kReportsOfAKind) return 0;
  ++count;
  char text[160] = "";
  XGetErrorText(dpy, error->error_code, text, sizeof text);
  char number[16];
  std::snprintf(number, sizeof number, "%d", error->request_code);
  char request[80] = "";
  XGetErrorDatabaseText(dpy, "XRequest", number, "", request, sizeof request);
  std::fprintf(stderr,
               "larkspool: X error %s on request %d.%d%s%s%s (resource 0x%lx, serial %lu); the "
               "program goes on%s\n",
               text, error->request_code, error->minor_code, request[0] ? " (" : "", request,
               request[0] ? ")" : "", error->resourceid, error->serial,
               count == kReportsOfAKind ? "; more errors of this kind are not reported" : "");
  return 0;
}

}  // namespace

void ReportErrorsAndGoOn() {
  Reported().clear();
  XSetErrorHandler(&ReportError);
}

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
