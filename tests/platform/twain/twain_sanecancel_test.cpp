// The threads of SANE's backends are cancelled deferred: a library loaded at run
// time under a SANE backend's name that asks for asynchronous cancellation gets
// deferred cancellation, while other libraries and the program itself get what they
// ask for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace {

int AskFromTheProgram() {
  int before = 0, after = 0;
  if (pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &before) != 0) return -1;
  if (pthread_setcanceltype(before, &after) != 0) return -1;
  return after;
}

TEST(SaneBackendThreads, AsynchronousCancellationIsDeferredForSaneAlone) {
  struct Case {
    const char* library;  // loaded at run time; nullptr: the program asks itself
    int type;             // the type in force after asking for asynchronous cancellation
  };
  const Case cases[] = {
      {LARK_SANE_PROBE, PTHREAD_CANCEL_DEFERRED},
      {LARK_OTHER_PROBE, PTHREAD_CANCEL_ASYNCHRONOUS},
      {nullptr, PTHREAD_CANCEL_ASYNCHRONOUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library != nullptr ? c.library : "the program");
    int (*ask)() = AskFromTheProgram;
    void* module = nullptr;
    if (c.library != nullptr) {
      // As libsane loads its backends.
      module = dlopen(c.library, RTLD_LAZY | RTLD_LOCAL);
      ASSERT_NE(module, nullptr) << dlerror();
      ask = reinterpret_cast<int (*)()>(dlsym(module, "ProbeAsynchronousCancellation"));
      ASSERT_NE(ask, nullptr);
    }
    // On a thread of its own, as a backend's reader runs.
    int type = -2;
    std::thread([&] { type = ask(); }).join();
    EXPECT_EQ(type, c.type);
    if (module != nullptr) dlclose(module);
  }
}

}  // namespace
