// A library that the tests load at run time and that asks for asynchronous
// cancellation, as the thread helper of SANE's backends does. It is built twice:
// named as a SANE backend (libsane-probe.so) and as any other library
// (libcancel-probe.so).
#include <pthread.h>

// Asks for asynchronous cancellation and answers the type the request left in force
// (PTHREAD_CANCEL_ASYNCHRONOUS or PTHREAD_CANCEL_DEFERRED), -1 when it failed; the
// calling thread's own type is given back.
extern "C" __attribute__((visibility("default"))) int ProbeAsynchronousCancellation() {
  int before = 0, after = 0;
  if (pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &before) != 0) return -1;
  if (pthread_setcanceltype(before, &after) != 0) return -1;
  return after;
}
