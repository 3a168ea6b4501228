// The run-time binding of Winsock: loading and starting "wsock32.dll" on first use,
// the cached entry of each function, the WSocket_ wrappers and the reference count
// that keeps the library loaded.
#include <atomic>

#include "net/WSocket.h"
#include "net/WSocket_internal.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/ScopeGuard.h"

// Number of users keeping Winsock loaded. Each wrapper adds one for the length of its call, and a
// forced load adds one until it is cancelled. An unload goes ahead only when this is 0 or less.
Integer WSocketGCount = 0;
// True while WSocketForceLoadWinsock's extra count is held, so that repeated force or cancel calls
// add or remove that count only once.
bool WSocketGForced = false;
// The two halves of the version passed to WSAStartup, joined low | high << 8. For 1 and 1 this
// gives 0x0101.
Byte GReqVerLow = 1;
Byte GReqVerHigh = 1;

namespace wsocket_internal {

// Lock over every piece of shared Winsock state here: the two module handles, GWSAData,
// WSocketGCount and WSocketGForced. A CRITICAL_SECTION can be re-entered by the thread that holds
// it. The code relies on that: WSocket2GetProc and WinsockInfo already hold the lock when they
// call WSocketGetProc or WSocketUnloadWinsock, which take it again.
CRITICAL_SECTION& WinsockLock() {
  // Never freed: sockets that outlive the unit's end still take it.
  static NoDestructor<CRITICAL_SECTION> section;
  return *section;
}

// A second lock, kept apart from WinsockLock and likewise never destroyed.
CRITICAL_SECTION& WindowClassLock() {
  static NoDestructor<CRITICAL_SECTION> section;
  return *section;
}

// Raises the count for the lifetime of the object. An unload attempted by another thread while a
// wrapper call is running then sees a count of at least 1 and leaves the library loaded.
CountHold::CountHold() {
  Lock lock(WinsockLock());
  ++WSocketGCount;
}

CountHold::~CountHold() {
  Lock lock(WinsockLock());
  --WSocketGCount;
}

}  // namespace wsocket_internal

namespace {

using wsocket_internal::CountHold;
using wsocket_internal::Lock;
using wsocket_internal::WinsockLock;

// Source of every cached entry except WSAIoctl, which comes from kWinsock2Dll.
const AnsiString kWinsockDll = "wsock32.dll";
const AnsiString kWinsock2Dll = "ws2_32.dll";

// 0 means not loaded. StartWinsock sets HWinsock before WSAStartup runs and resets it to 0 if the
// start fails. GWSAData is filled by that WSAStartup call and read by WinsockInfo.
HMODULE HWinsock = 0;
HMODULE HWinsock2 = 0;
winsock::WSADATA GWSAData{};

// The cached entries, filled at each function's first call.
std::atomic<TWSAStartup> FWSAStartup{nullptr};
std::atomic<TWSACleanup> FWSACleanup{nullptr};
std::atomic<TWSASetLastError> FWSASetLastError{nullptr};
std::atomic<TWSAGetLastError> FWSAGetLastError{nullptr};
std::atomic<TWSACancelAsyncRequest> FWSACancelAsyncRequest{nullptr};
std::atomic<TWSAAsyncGetHostByName> FWSAAsyncGetHostByName{nullptr};
std::atomic<TWSAAsyncGetHostByAddr> FWSAAsyncGetHostByAddr{nullptr};
std::atomic<TWSAAsyncSelect> FWSAAsyncSelect{nullptr};
std::atomic<TGetServByName> FGetServByName{nullptr};
std::atomic<TGetProtoByName> FGetProtoByName{nullptr};
std::atomic<TGetHostByName> FGetHostByName{nullptr};
std::atomic<TGetHostByAddr> FGetHostByAddr{nullptr};
std::atomic<TGetHostName> FGetHostName{nullptr};
std::atomic<TOpenSocket> FOpenSocket{nullptr};
std::atomic<TShutdown> FShutdown{nullptr};
std::atomic<TSetSockOpt> FSetSockOpt{nullptr};
std::atomic<TGetSockOpt> FGetSockOpt{nullptr};
std::atomic<TSendTo> FSendTo{nullptr};
std::atomic<TSend> FSend{nullptr};
std::atomic<TRecv> FRecv{nullptr};
std::atomic<TRecvFrom> FRecvFrom{nullptr};
std::atomic<Tntohs> Fntohs{nullptr};
std::atomic<Tntohl> Fntohl{nullptr};
std::atomic<TListen> FListen{nullptr};
std::atomic<TIoctlSocket> FIoctlSocket{nullptr};
std::atomic<TWSAIoctl> FWSAIoctl{nullptr};
std::atomic<TInet_ntoa> FInet_ntoa{nullptr};
std::atomic<TInet_addr> FInet_addr{nullptr};
std::atomic<Thtons> Fhtons{nullptr};
std::atomic<Thtonl> Fhtonl{nullptr};
std::atomic<TGetSockName> FGetSockName{nullptr};
std::atomic<TGetPeerName> FGetPeerName{nullptr};
std::atomic<TConnect> FConnect{nullptr};
std::atomic<TCloseSocket> FCloseSocket{nullptr};
std::atomic<TBind> FBind{nullptr};
std::atomic<TAccept> FAccept{nullptr};

// Must run whenever a module is freed. Otherwise a wrapper would take its cached address without
// any lock and call into a library that is no longer loaded. Clearing every entry makes the next
// call fetch afresh, which also loads and starts Winsock again.
void ForgetEntries() {
  FWSAStartup = nullptr;
  FWSACleanup = nullptr;
  FWSASetLastError = nullptr;
  FWSAGetLastError = nullptr;
  FWSACancelAsyncRequest = nullptr;
  FWSAAsyncGetHostByName = nullptr;
  FWSAAsyncGetHostByAddr = nullptr;
  FWSAAsyncSelect = nullptr;
  FGetServByName = nullptr;
  FGetProtoByName = nullptr;
  FGetHostByName = nullptr;
  FGetHostByAddr = nullptr;
  FGetHostName = nullptr;
  FOpenSocket = nullptr;
  FShutdown = nullptr;
  FSetSockOpt = nullptr;
  FGetSockOpt = nullptr;
  FSendTo = nullptr;
  FSend = nullptr;
  FRecv = nullptr;
  FRecvFrom = nullptr;
  Fntohs = nullptr;
  Fntohl = nullptr;
  FListen = nullptr;
  FIoctlSocket = nullptr;
  FWSAIoctl = nullptr;
  FInet_ntoa = nullptr;
  FInet_addr = nullptr;
  Fhtons = nullptr;
  Fhtonl = nullptr;
  FGetSockName = nullptr;
  FGetPeerName = nullptr;
  FConnect = nullptr;
  FCloseSocket = nullptr;
  FBind = nullptr;
  FAccept = nullptr;
}

// The internal entry: the cached address, fetched by name at the first call. Two
// threads may both fetch it; they store the same address.
template <class Fn>
Fn Entry(std::atomic<Fn>& cached, const char* name) {
  // The fast path takes no lock and does not check that Winsock is loaded, so a cached address is
  // only valid until the module is freed and ForgetEntries runs. The acquire load pairs with the
  // release store below.
  Fn fn = cached.load(std::memory_order_acquire);
  if (fn == nullptr) {
    // WSocketGetProc loads and starts Winsock if needed. It throws ESocketException when the load,
    // the start or the lookup fails, and in that case nothing is cached.
    fn = reinterpret_cast<Fn>(WSocketGetProc(name));
    cached.store(fn, std::memory_order_release);
  }
  return fn;
}

// Same as Entry, but fetched from ws2_32.dll through WSocket2GetProc, which first makes sure
// wsock32.dll is loaded and started.
template <class Fn>
Fn Entry2(std::atomic<Fn>& cached, const char* name) {
  Fn fn = cached.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = reinterpret_cast<Fn>(WSocket2GetProc(name));
    cached.store(fn, std::memory_order_release);
  }
  return fn;
}

// The unit's end: unloads Winsock at exit when no socket uses it any more. Made at
// the first load, so that it goes before the module registry it unloads from.
struct UnitEnd {
  ~UnitEnd() {
    try {
      Lock lock(WinsockLock());
      if (WSocketGCount < 1) WSocketUnloadWinsock();
    } catch (...) {
      // Nothing can be reported at exit.
    }
  }
};

// Runs only from WSocketGetProc, with the lock held and HWinsock at 0.
void StartWinsock() {
  HWinsock = LoadLibrary(kWinsockDll.c_str());
  if (HWinsock == 0)
    throw ESocketException("Unable to load " + kWinsockDll + " Error #" + IntToStr(::GetLastError()));
  // Built once, at the first successful load, even though Winsock may later be unloaded and loaded
  // again many times.
  static UnitEnd unitEnd;
  int result = 0;
  try {
    const WORD version = static_cast<WORD>(GReqVerLow | (GReqVerHigh << 8));
    // HWinsock is already set here, so the WSocketGetProc call inside Entry finds the module
    // loaded and does not enter StartWinsock again. Setting it only after this call would recurse
    // without end.
    result = Entry(FWSAStartup, "WSAStartup")(version, &GWSAData);
  } catch (...) {
    // GetProcAddress failed for WSAStartup. Free the module and clear the cache so that state
    // reads "not loaded" again.
    FreeLibrary(HWinsock);
    HWinsock = 0;
    ForgetEntries();
    throw;
  }
  if (result != 0) {
    // Not started: unload again, so that the next call starts afresh.
    FreeLibrary(HWinsock);
    HWinsock = 0;
    ForgetEntries();
    // result is the error code returned by WSAStartup itself, not GetLastError.
    throw ESocketException(Format("%s: WSAStartup error #%d", {kWinsockDll, result}));
  }
}

}  // namespace

// Reports whether the module is loaded, without loading it.
bool wsocket_internal::WinsockLoaded() {
  Lock lock(WinsockLock());
  return HWinsock != 0;
}

// Loads and starts Winsock on first use. An empty name only makes sure Winsock is started and
// returns nullptr; WSocket2GetProc, WSocketForceLoadWinsock and WinsockInfo use it that way.
FARPROC WSocketGetProc(const AnsiString& procName) {
  Lock lock(WinsockLock());
  if (HWinsock == 0) StartWinsock();
  if (procName.empty()) return nullptr;
  FARPROC proc = GetProcAddress(HWinsock, procName.c_str());
  if (proc == nullptr)
    throw ESocketException("Procedure " + procName + " not found in " + kWinsockDll + " Error #" +
                           IntToStr(::GetLastError()));
  return proc;
}

FARPROC WSocket2GetProc(const AnsiString& procName) {
  Lock lock(WinsockLock());
  // Starts wsock32.dll first: WSAStartup is only ever called from that module, before anything is
  // taken from ws2_32.dll.
  WSocketGetProc("");
  if (HWinsock2 == 0) {
    HWinsock2 = LoadLibrary(kWinsock2Dll.c_str());
    if (HWinsock2 == 0)
      throw ESocketException("Unable to load " + kWinsock2Dll + " Error #" +
                             IntToStr(::GetLastError()));
  }
  if (procName.empty()) return nullptr;
  FARPROC proc = GetProcAddress(HWinsock2, procName.c_str());
  if (proc == nullptr)
    throw ESocketException("Procedure " + procName + " not found in " + kWinsock2Dll + " Error #" +
                           IntToStr(::GetLastError()));
  return proc;
}

// Holds one extra count so the unloads in WinsockInfo and at the unit's end are skipped until
// WSocketCancelForceLoadWinsock. If loading throws, the guard gives back the flag and the count,
// and the exception goes on to the caller.
void WSocketForceLoadWinsock() {
  Lock lock(WinsockLock());
  if (WSocketGForced) return;
  WSocketGForced = true;
  ++WSocketGCount;
  ScopeGuard undo([] {
    WSocketGForced = false;
    --WSocketGCount;
  });
  WSocketGetProc("");
  undo.Dismiss();
}

// Gives back the forced count, then unloads if no other holder remains. It does nothing when no
// forced load is active.
void WSocketCancelForceLoadWinsock() {
  Lock lock(WinsockLock());
  if (!WSocketGForced) return;
  WSocketGForced = false;
  --WSocketGCount;
  if (WSocketGCount <= 0) WSocketUnloadWinsock();
}

void WSocketUnloadWinsock() {
  Lock lock(WinsockLock());
  // Unloads only when the module is loaded and no holder remains. A call made while a wrapper's
  // CountHold is alive does nothing here.
  if (HWinsock != 0 && WSocketGCount <= 0) {
    try {
      // HWinsock is nonzero, so fetching WSACleanup never starts Winsock again.
      Entry(FWSACleanup, "WSACleanup")();
    } catch (const ESocketException&) {
      // A module without WSACleanup is unloaded all the same.
    }
    // ws2_32.dll is freed before wsock32.dll, and its one cached entry is cleared together with
    // the module.
    if (HWinsock2 != 0) {
      FreeLibrary(HWinsock2);
      HWinsock2 = 0;
      FWSAIoctl = nullptr;
    }
    FreeLibrary(HWinsock);
    HWinsock = 0;
    ForgetEntries();
  }
  // The forced flag is cleared whether or not anything was unloaded; the count is not changed
  // here.
  WSocketGForced = false;
}

// Loads Winsock if needed to read the start-up data. Afterwards it unloads again when the count is
// below 1, even if the module was already loaded before this call. The copy is taken before that
// unload.
winsock::WSADATA WinsockInfo() {
  Lock lock(WinsockLock());
  WSocketGetProc("");
  const winsock::WSADATA data = GWSAData;
  if (WSocketGCount < 1) WSocketUnloadWinsock();
  return data;
}

// ---- The wrappers -------------------------------------------------------------------

int WSocket_WSAStartup(WORD versionRequested, winsock::WSADATA* data) {
  // The same pattern runs through every wrapper below: a CountHold for the length of the call,
  // then the cached entry. The first call of any wrapper may therefore load and start Winsock, or
  // throw ESocketException when that fails.
  CountHold hold;
  return Entry(FWSAStartup, "WSAStartup")(versionRequested, data);
}

int WSocket_WSACleanup() {
  CountHold hold;
  return Entry(FWSACleanup, "WSACleanup")();
}

void WSocket_WSASetLastError(int error) {
  CountHold hold;
  Entry(FWSASetLastError, "WSASetLastError")(error);
}

int WSocket_WSAGetLastError() {
  CountHold hold;
  return Entry(FWSAGetLastError, "WSAGetLastError")();
}

int WSocket_WSACancelAsyncRequest(HANDLE asyncTaskHandle) {
  CountHold hold;
  return Entry(FWSACancelAsyncRequest, "WSACancelAsyncRequest")(asyncTaskHandle);
}

HANDLE WSocket_WSAAsyncGetHostByName(HWND hWnd, winsock::u_int wMsg, const char* name, char* buf,
                                     int buflen) {
  CountHold hold;
  return Entry(FWSAAsyncGetHostByName, "WSAAsyncGetHostByName")(hWnd, wMsg, name, buf, buflen);
}

HANDLE WSocket_WSAAsyncGetHostByAddr(HWND hWnd, winsock::u_int wMsg, const char* addr, int len,
                                     int type, char* buf, int buflen) {
  CountHold hold;
  return Entry(FWSAAsyncGetHostByAddr, "WSAAsyncGetHostByAddr")(hWnd, wMsg, addr, len, type, buf,
                                                                buflen);
}

int WSocket_WSAAsyncSelect(winsock::SOCKET s, HWND hWnd, winsock::u_int wMsg, int32_t lEvent) {
  CountHold hold;
  return Entry(FWSAAsyncSelect, "WSAAsyncSelect")(s, hWnd, wMsg, lEvent);
}

winsock::servent* WSocket_getservbyname(const char* name, const char* proto) {
  CountHold hold;
  return Entry(FGetServByName, "getservbyname")(name, proto);
}

winsock::protoent* WSocket_getprotobyname(const char* name) {
  CountHold hold;
  return Entry(FGetProtoByName, "getprotobyname")(name);
}

winsock::hostent* WSocket_gethostbyname(const char* name) {
  CountHold hold;
  return Entry(FGetHostByName, "gethostbyname")(name);
}

winsock::hostent* WSocket_gethostbyaddr(const char* addr, int len, int type) {
  CountHold hold;
  return Entry(FGetHostByAddr, "gethostbyaddr")(addr, len, type);
}

int WSocket_gethostname(char* name, int namelen) {
  CountHold hold;
  return Entry(FGetHostName, "gethostname")(name, namelen);
}

winsock::SOCKET WSocket_socket(int af, int type, int protocol) {
  CountHold hold;
  return Entry(FOpenSocket, "socket")(af, type, protocol);
}

int WSocket_shutdown(winsock::SOCKET s, int how) {
  CountHold hold;
  return Entry(FShutdown, "shutdown")(s, how);
}

int WSocket_setsockopt(winsock::SOCKET s, int level, int optname, const char* optval, int optlen) {
  CountHold hold;
  return Entry(FSetSockOpt, "setsockopt")(s, level, optname, optval, optlen);
}

int WSocket_getsockopt(winsock::SOCKET s, int level, int optname, char* optval, int* optlen) {
  CountHold hold;
  return Entry(FGetSockOpt, "getsockopt")(s, level, optname, optval, optlen);
}

int WSocket_sendto(winsock::SOCKET s, const char* buf, int len, int flags,
                   const winsock::sockaddr* to, int tolen) {
  CountHold hold;
  return Entry(FSendTo, "sendto")(s, buf, len, flags, to, tolen);
}

int WSocket_send(winsock::SOCKET s, const char* buf, int len, int flags) {
  CountHold hold;
  return Entry(FSend, "send")(s, buf, len, flags);
}

int WSocket_recv(winsock::SOCKET s, char* buf, int len, int flags) {
  CountHold hold;
  return Entry(FRecv, "recv")(s, buf, len, flags);
}

int WSocket_recvfrom(winsock::SOCKET s, char* buf, int len, int flags, winsock::sockaddr* from,
                     int* fromlen) {
  CountHold hold;
  return Entry(FRecvFrom, "recvfrom")(s, buf, len, flags, from, fromlen);
}

winsock::u_short WSocket_ntohs(winsock::u_short netshort) {
  CountHold hold;
  // Even a byte-order conversion goes through the library, so it can load and start Winsock.
  return Entry(Fntohs, "ntohs")(netshort);
}

winsock::u_long WSocket_ntohl(winsock::u_long netlong) {
  CountHold hold;
  return Entry(Fntohl, "ntohl")(netlong);
}

int WSocket_listen(winsock::SOCKET s, int backlog) {
  CountHold hold;
  return Entry(FListen, "listen")(s, backlog);
}

int WSocket_ioctlsocket(winsock::SOCKET s, int32_t cmd, winsock::u_long* argp) {
  CountHold hold;
  return Entry(FIoctlSocket, "ioctlsocket")(s, cmd, argp);
}

int WSocket_WSAIoctl(winsock::SOCKET s, DWORD ioControlCode, void* inBuffer, DWORD inSize,
                     void* outBuffer, DWORD outSize, DWORD* bytesReturned,
                     winsock::WSAOVERLAPPED* overlapped,
                     winsock::LPWSAOVERLAPPED_COMPLETION_ROUTINE completion) {
  CountHold hold;
  // Taken from ws2_32.dll, which is loaded on its first use here and freed only by
  // WSocketUnloadWinsock.
  return Entry2(FWSAIoctl, "WSAIoctl")(s, ioControlCode, inBuffer, inSize, outBuffer, outSize,
                                       bytesReturned, overlapped, completion);
}

char* WSocket_inet_ntoa(winsock::in_addr in) {
  CountHold hold;
  // Winsock's inet_ntoa returns a pointer into a buffer it owns and reuses, so callers copy the
  // text before the next call.
  return Entry(FInet_ntoa, "inet_ntoa")(in);
}

winsock::u_long WSocket_inet_addr(const char* cp) {
  CountHold hold;
  return Entry(FInet_addr, "inet_addr")(cp);
}

winsock::u_short WSocket_htons(winsock::u_short hostshort) {
  CountHold hold;
  return Entry(Fhtons, "htons")(hostshort);
}

winsock::u_long WSocket_htonl(winsock::u_long hostlong) {
  CountHold hold;
  return Entry(Fhtonl, "htonl")(hostlong);
}

int WSocket_getsockname(winsock::SOCKET s, winsock::sockaddr* name, int* namelen) {
  CountHold hold;
  return Entry(FGetSockName, "getsockname")(s, name, namelen);
}

int WSocket_getpeername(winsock::SOCKET s, winsock::sockaddr* name, int* namelen) {
  CountHold hold;
  return Entry(FGetPeerName, "getpeername")(s, name, namelen);
}

int WSocket_connect(winsock::SOCKET s, const winsock::sockaddr* name, int namelen) {
  CountHold hold;
  return Entry(FConnect, "connect")(s, name, namelen);
}

int WSocket_closesocket(winsock::SOCKET s) {
  CountHold hold;
  // Bare closesocket: the state and event handling are left to callers such as InternalClose.
  return Entry(FCloseSocket, "closesocket")(s);
}

int WSocket_bind(winsock::SOCKET s, const winsock::sockaddr* name, int namelen) {
  CountHold hold;
  return Entry(FBind, "bind")(s, name, namelen);
}

winsock::SOCKET WSocket_accept(winsock::SOCKET s, winsock::sockaddr* addr, int* addrlen) {
  CountHold hold;
  // The returned handle belongs to the caller, which must close it with WSocket_closesocket.
  return Entry(FAccept, "accept")(s, addr, addrlen);
}
