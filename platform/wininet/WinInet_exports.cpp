// "wininet.dll" in the module registry: the exports a program looks up by name.
#include "platform/win/Modules.h"
#include "platform/wininet/WinInet.h"

namespace {

void RegisterWinInetModule() {
  RegisterModuleExports("wininet.dll", {
                                           {"InternetOpenA", ExportProc(&InternetOpen)},
                                           {"InternetConnectA", ExportProc(&InternetConnect)},
                                           {"HttpOpenRequestA", ExportProc(&HttpOpenRequest)},
                                           {"HttpSendRequestA", ExportProc(&HttpSendRequest)},
                                           {"HttpQueryInfoA", ExportProc(&HttpQueryInfo)},
                                           {"InternetReadFile", ExportProc(&InternetReadFile)},
                                           {"InternetCloseHandle", ExportProc(&InternetCloseHandle)},
                                       });
}

// WinINet makes its exports known when the program starts.
[[maybe_unused]] const bool gWinInetRegistered = (RegisterWinInetModule(), true);

}  // namespace

// Named on the link line of everything built on the platform (platform/CMakeLists.txt),
// so that the linker keeps this file, whose only work is done while the program
// starts.
extern "C" const int lark_wininet_exports = 1;
