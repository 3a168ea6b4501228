// The module registry: loading and counting, exports, and the failures a test can ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/DebugOutput.h"
#include "platform/sim/Modules.h"
#include "platform/win/Modules.h"
#include "platform/winsock/Winsock.h"

namespace {

// Faults set by HideExport or FailModuleLoad are cleared after every test, even one that stops
// early on a failed ASSERT.
class Modules : public ::testing::Test {
 protected:
  void TearDown() override { sim::ResetModuleFaults(); }
};

// The 36 functions of the socket library, WSAIoctl last.
const char* const kWinsockNames[] = {
    "WSAStartup", "WSACleanup", "WSASetLastError", "WSAGetLastError", "WSACancelAsyncRequest",
    "WSAAsyncGetHostByName", "WSAAsyncGetHostByAddr", "WSAAsyncSelect", "getservbyname",
    "getprotobyname", "gethostbyname", "gethostbyaddr", "gethostname", "socket", "shutdown",
    "setsockopt", "getsockopt", "sendto", "send", "recv", "recvfrom", "ntohs", "ntohl", "listen",
    "ioctlsocket", "inet_ntoa", "inet_addr", "htons", "htonl", "getsockname", "getpeername",
    "connect", "closesocket", "bind", "accept", "WSAIoctl",
};

TEST_F(Modules, LoadsAreCountedAndTheLastFreeUnloads) {
  ASSERT_EQ(sim::ModuleLoadCount("wsock32.dll"), 0);
  // ModuleLoadCount is the current reference count, while ModuleLoadTimes counts real loads over
  // the run. Earlier tests may already have loaded the module, so times is kept as a baseline.
  const int times = sim::ModuleLoadTimes("wsock32.dll");
  const HMODULE first = LoadLibrary("wsock32.dll");
  ASSERT_NE(first, 0u);
  // Names are compared without case, and ".dll" is implied.
  EXPECT_EQ(LoadLibrary("WSOCK32"), first);
  EXPECT_EQ(LoadLibrary("C:\\Windows\\System32\\WSock32.DLL"), first);
  // Three loads under three spellings give one module with count 3 and only one real load.
  EXPECT_EQ(sim::ModuleLoadCount("wsock32.dll"), 3);
  EXPECT_EQ(sim::ModuleLoadTimes("wsock32.dll"), times + 1);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  // Two frees leave the count at 1, so exports are still found.
  EXPECT_NE(GetProcAddress(first, "send"), nullptr);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(sim::ModuleLoadCount("wsock32.dll"), 0);

  // Unloaded: the handle names nothing any more.
  EXPECT_EQ(GetProcAddress(first, "send"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // Loaded again: a new handle.
  const HMODULE second = LoadLibrary("wsock32.dll");
  // A reload gives a handle different from the one that was unloaded.
  EXPECT_NE(second, first);
  EXPECT_EQ(sim::ModuleLoadTimes("wsock32.dll"), times + 2);
  EXPECT_TRUE(FreeLibrary(second));
}

TEST_F(Modules, WinsockModulesExportTheFunctionsByName) {
  const HMODULE ws1 = LoadLibrary("wsock32.dll");
  const HMODULE ws2 = LoadLibrary("ws2_32.dll");
  ASSERT_NE(ws1, 0u);
  ASSERT_NE(ws2, 0u);
  EXPECT_NE(ws1, ws2);
  for (const char* name : kWinsockNames) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(ws2, name), nullptr);
    if (std::string(name) != "WSAIoctl") {
      EXPECT_NE(GetProcAddress(ws1, name), nullptr);
    }
  }
  // WSAIoctl is Winsock 2's.
  EXPECT_EQ(GetProcAddress(ws1, "WSAIoctl"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Export names are exact.
  EXPECT_EQ(GetProcAddress(ws1, "Send"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // An address is the function itself.
  using THtons = winsock::u_short (*)(winsock::u_short);
  // The returned address is called directly: 0x0102 comes back as 0x0201.
  auto htonsProc = reinterpret_cast<THtons>(GetProcAddress(ws1, "htons"));
  ASSERT_NE(htonsProc, nullptr);
  EXPECT_EQ(htonsProc(0x0102), 0x0201);
  // Both modules hand out the same function for recv.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ws1, "recv")),
            reinterpret_cast<void*>(GetProcAddress(ws2, "recv")));
  EXPECT_TRUE(FreeLibrary(ws1));
  EXPECT_TRUE(FreeLibrary(ws2));
}

// A module nobody registered (its library not linked, or the program never called
// RegisterPlatformModules) fails to load, and the debugger's output says which and why.
TEST_F(Modules, UnknownModulesAndBadArgumentsFail) {
  // Clears earlier output so that exactly one line from this failed load is counted.
  sim::ClearDebugLines();
  EXPECT_EQ(LoadLibrary("nosuch.dll"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  const std::vector<std::string> lines = sim::DebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"nosuch.dll\" is registered"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("RegisterPlatformModules"), std::string::npos) << lines[0];
  // An empty name is a parameter error, not a missing module.
  EXPECT_EQ(LoadLibrary(""), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetProcAddress(0, "send"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Neither handle 0 nor a handle that was never loaded is known to the registry.
  EXPECT_FALSE(FreeLibrary(0x1234));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Modules, ATestCanHideAnExportOrFailALoad) {
  // Fault calls take module names in the same loose form as LoadLibrary: "WS2_32" and "ws2_32.dll"
  // name the same module.
  sim::HideExport("WS2_32", "WSAIoctl");
  const HMODULE ws2 = LoadLibrary("ws2_32.dll");
  ASSERT_NE(ws2, 0u);
  EXPECT_EQ(GetProcAddress(ws2, "WSAIoctl"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(ws2, "send"), nullptr);
  // Un-hiding takes effect on a handle that is already loaded.
  sim::HideExport("ws2_32.dll", "WSAIoctl", false);
  EXPECT_NE(GetProcAddress(ws2, "WSAIoctl"), nullptr);
  EXPECT_TRUE(FreeLibrary(ws2));

  sim::FailModuleLoad("wsock32.dll");
  EXPECT_EQ(LoadLibrary("wsock32.dll"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A failed load leaves no reference behind.
  EXPECT_EQ(sim::ModuleLoadCount("wsock32.dll"), 0);
  sim::ResetModuleFaults();
  const HMODULE ws1 = LoadLibrary("wsock32.dll");
  EXPECT_NE(ws1, 0u);
  EXPECT_TRUE(FreeLibrary(ws1));
}

TEST_F(Modules, RegisteredTablesCanBeLoaded) {
  // Local::Hello cannot capture, so it counts through a function-local static. The static is reset
  // to 0 on each run because it keeps its value between repeated runs.
  static int calls;
  calls = 0;
  struct Local {
    static void Hello() { ++calls; }
  };
  // A table registered as "Greeter.DLL" loads as "greeter", under the same case and extension
  // rules as the built-in modules.
  RegisterModuleExports("Greeter.DLL", {{"Hello", &Local::Hello}});
  const HMODULE m = LoadLibrary("greeter");
  ASSERT_NE(m, 0u);
  FARPROC hello = GetProcAddress(m, "Hello");
  ASSERT_NE(hello, nullptr);
  // Hello takes no arguments, so the FARPROC can be called as it is.
  hello();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
