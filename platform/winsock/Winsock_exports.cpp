// The export tables of "wsock32.dll" and "ws2_32.dll".
#include "platform/win/Modules.h"
#include "platform/winsock/Winsock.h"
#include "platform/winsock/WinsockInternal.h"

namespace larkwin {

namespace {

// Builds the list of name and procedure pairs shared by both modules. Each entry binds an exported
// name to a function in the winsock namespace. The list is returned by value, so every caller gets
// its own copy to extend.
ModuleExports Winsock1Exports() {
  return {
      {"accept", ExportProc(&winsock::accept)},
      {"bind", ExportProc(&winsock::bind)},
      {"closesocket", ExportProc(&winsock::closesocket)},
      {"connect", ExportProc(&winsock::connect)},
      {"ioctlsocket", ExportProc(&winsock::ioctlsocket)},
      {"getpeername", ExportProc(&winsock::getpeername)},
      {"getsockname", ExportProc(&winsock::getsockname)},
      {"getsockopt", ExportProc(&winsock::getsockopt)},
      {"htonl", ExportProc(&winsock::htonl)},
      {"htons", ExportProc(&winsock::htons)},
      {"inet_addr", ExportProc(&winsock::inet_addr)},
      {"inet_ntoa", ExportProc(&winsock::inet_ntoa)},
      {"listen", ExportProc(&winsock::listen)},
      {"ntohl", ExportProc(&winsock::ntohl)},
      {"ntohs", ExportProc(&winsock::ntohs)},
      {"recv", ExportProc(&winsock::recv)},
      {"recvfrom", ExportProc(&winsock::recvfrom)},
      {"send", ExportProc(&winsock::send)},
      {"sendto", ExportProc(&winsock::sendto)},
      {"setsockopt", ExportProc(&winsock::setsockopt)},
      {"shutdown", ExportProc(&winsock::shutdown)},
      {"socket", ExportProc(&winsock::socket)},
      {"gethostbyaddr", ExportProc(&winsock::gethostbyaddr)},
      {"gethostbyname", ExportProc(&winsock::gethostbyname)},
      {"getprotobyname", ExportProc(&winsock::getprotobyname)},
      {"getservbyname", ExportProc(&winsock::getservbyname)},
      {"gethostname", ExportProc(&winsock::gethostname)},
      {"WSAAsyncSelect", ExportProc(&winsock::WSAAsyncSelect)},
      {"WSAAsyncGetHostByAddr", ExportProc(&winsock::WSAAsyncGetHostByAddr)},
      {"WSAAsyncGetHostByName", ExportProc(&winsock::WSAAsyncGetHostByName)},
      {"WSACancelAsyncRequest", ExportProc(&winsock::WSACancelAsyncRequest)},
      {"WSASetLastError", ExportProc(&winsock::WSASetLastError)},
      {"WSAGetLastError", ExportProc(&winsock::WSAGetLastError)},
      {"WSAStartup", ExportProc(&winsock::WSAStartup)},
      {"WSACleanup", ExportProc(&winsock::WSACleanup)},
  };
}

}  // namespace

// ws2_32.dll gets every wsock32.dll export plus WSAIoctl. wsock32.dll does not offer WSAIoctl.
void RegisterWinsockModules() {
  ModuleExports winsock1 = Winsock1Exports();
  // The copy has to be taken before winsock1 is moved into the registry below. Otherwise winsock2
  // would be copied from a moved-from list.
  ModuleExports winsock2 = winsock1;
  winsock2.emplace_back("WSAIoctl", ExportProc(&winsock::WSAIoctl));
  RegisterModuleExports("wsock32.dll", std::move(winsock1));
  RegisterModuleExports("ws2_32.dll", std::move(winsock2));
}

}  // namespace larkwin

// Forwards to larkwin::RegisterWinsockModules for callers outside that namespace.
void RegisterWinsockModule() { larkwin::RegisterWinsockModules(); }
