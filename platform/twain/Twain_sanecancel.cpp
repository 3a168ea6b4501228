// How the threads of SANE backends may be cancelled. A backend reads its device on a
// thread of its own, which the backends' common thread helper starts with
// asynchronous cancellation, and it cancels that thread at the end of every frame
// and on sane_cancel. Cancelled asynchronously, the thread can die anywhere, inside
// malloc or free too, holding its allocator arena's lock: the next thread given that
// arena then blocks for ever, and the program with it, joining that thread inside
// sane_read or sane_cancel.
//
// The program answers pthread_setcanceltype itself (it exports the name: the link
// option of lark_twain in platform/CMakeLists.txt), so the backends that libsane
// loads at run time call this function instead of the C library's. A backend's
// request for asynchronous cancellation is made deferred: its thread then ends at
// the next cancellation point it reaches (the reads, writes and sleeps of its loop,
// where it holds no lock), and a thread that has already left its loop simply ends.
// Every other caller gets what it asked for: other libraries the process may load
// (audio back ends of the media framework among them) rely on asynchronous
// cancellation for threads that may never reach a cancellation point.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/twain/TwainInternal.h"

namespace {

using SetCancelType = int (*)(int, int*);

std::atomic<SetCancelType> g_nextSetCancelType{nullptr};

// The definition after the program's own: the C library's, or a sanitizer's in
// front of it. Looked up once; called with cancellation disabled, as the lookup
// takes the dynamic linker's locks.
SetCancelType NextSetCancelType() {
  SetCancelType next = g_nextSetCancelType.load(std::memory_order_acquire);
  if (next == nullptr) {
    next = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    g_nextSetCancelType.store(next, std::memory_order_release);
  }
  return next;
}

// Whether code at address belongs to SANE: libsane, or one of the backends its dll
// backend loads, which it names libsane-<backend>.so.<version>.
bool InSane(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  const char* slash = std::strrchr(info.dli_fname, '/');
  const char* base = slash != nullptr ? slash + 1 : info.dli_fname;
  return std::strncmp(base, "libsane-", 8) == 0 || std::strncmp(base, "libsane.", 8) == 0;
}

}  // namespace

// The C library's function with one change: asked for asynchronous cancellation by
// SANE's code, it sets deferred cancellation. The old type it reports is the one
// that was in force.
extern "C" [[gnu::noinline]] int pthread_setcanceltype(int type, int* oldtype) {
  const void* caller = __builtin_return_address(0);
  // Nothing below may be cancelled half-way (the caller may be asynchronously
  // cancellable already); a cancellation that arrives meanwhile acts when the
  // state is given back.
  int state = PTHREAD_CANCEL_ENABLE, unused = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  if (type == PTHREAD_CANCEL_ASYNCHRONOUS && InSane(caller)) type = PTHREAD_CANCEL_DEFERRED;
  const SetCancelType next = NextSetCancelType();
  const int result = next != nullptr ? next(type, oldtype) : ENOSYS;
  pthread_setcancelstate(state, &unused);
  return result;
}

namespace larktwain {

void PrepareSaneThreads() {
  int state = PTHREAD_CANCEL_ENABLE, unused = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  NextSetCancelType();
  pthread_setcancelstate(state, &unused);
}

}  // namespace larktwain
