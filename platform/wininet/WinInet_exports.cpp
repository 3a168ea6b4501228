// "wininet.dll" in the module registry: the exports a program looks up by name.
#include "platform/win/Modules.h"
#include "platform/wininet/WinInet.h"

// Binds seven export names to the functions declared in WinInet.h: the five that take strings
// carry the "A" suffix a program asks for, while InternetReadFile and InternetCloseHandle keep
// their bare names.
void RegisterWinInetModule() {
  // Each pair is the exported name and the function it reaches, wrapped by ExportProc.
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
