// Opening and ending connections: Connect, Listen, Accept, the closes, linger and
// binding, Flush and WaitForClose.
#include "net/WSocket.h"
#include "platform/win/Messages.h"

using namespace winsock;

namespace {

constexpr int kOptionOn = -1;  // options are switched on with the 32-bit value -1

// setsockopt reads the int through this pointer only during the call, so the referenced value need
// live only that long.
const char* AsOption(const int& value) { return reinterpret_cast<const char*>(&value); }

}  // namespace

// Connect checks the settings, then resolves protocol, ports and address. Each is resolved only
// once, with a *Resolved flag recording it. It then creates the socket, sets options by socket
// type and asks for window-message notification. A TCP connect is then started. Each failure is
// reported through RaiseException or SocketError and ends the call.
void TCustomWSocket::Connect() {
  // A handle left over from a closed socket does not block a new connect.
  if (SocketHandle != INVALID_SOCKET && State != wsClosed) {
    RaiseException("Connect: Socket already in use");
    return;
  }
  if (!PortAssigned) {
    RaiseException("Connect: No Port Specified");
    return;
  }
  if (!AddrAssigned) {
    RaiseException("Connect: No IP Address Specified");
    return;
  }
  if (!ProtoAssigned) {
    RaiseException("Connect: No Protocol Specified");
    return;
  }
  try {
    if (!ProtoResolved) {
      ProtoNum = WSocketResolveProto(ProtoStr);
      // Example: "udp" resolves to IPPROTO_UDP and gives SOCK_DGRAM. Any protocol other than TCP
      // or UDP gives a raw socket.
      SocketType = ProtoNum == IPPROTO_TCP   ? SOCK_STREAM
                   : ProtoNum == IPPROTO_UDP ? SOCK_DGRAM
                                             : SOCK_RAW;
      ProtoResolved = true;
    }
    if (!PortResolved) {
      // The remote port is stored in network order, while LocalPortNum stays in host order until
      // BindSocket converts it.
      Sin.sin_port = WSocket_htons(WSocketResolvePort(PortStr, ProtoStr));
      PortResolved = true;
    }
    if (!LocalPortResolved) {
      LocalPortNum = WSocketResolvePort(LocalPortStr, ProtoStr);
      LocalPortResolved = true;
    }
    if (!AddrResolved) {
      Sin.sin_addr.S_un.S_addr = WSocketResolveHost(AddrStr);
      AddrResolved = true;
    }
  } catch (const ESocketException& e) {
    RaiseException("connect: " + e.Message());
    return;
  }

  // Discards anything still queued from an earlier connection so it is not sent on this one.
  DeleteBufferedData();
  SocketHandle = WSocket_socket(AF_INET, SocketType, ProtoNum);
  if (SocketHandle == INVALID_SOCKET) {
    SocketError("Connect (socket)");
    return;
  }
  // A new number for each socket created. InternalClose compares it to see whether a handler
  // opened a new connection, and CloseDelayed posts it with its message.
  ++ConnectionGeneration;
  ChangeState(wsOpened);
  // An OnChangeState handler that moved the state away from wsOpened aborts the connect, which is
  // reported as WSAEINVAL.
  if (State != wsOpened) {
    WSocket_WSASetLastError(WSAEINVAL);
    SocketError("Connect (Invalid operation in OnChangeState)");
    return;
  }

  // UDP always binds. BindSocket then stores the real local port in LocalPortStr, even when the
  // system picked it.
  if (SocketType == SOCK_DGRAM) {
    if (!BindSocket()) return;
    if (MultiCast) {
      // A TTL of 1 is the system default for multicast, so the call is skipped for it.
      if (MultiCastIpTTL != 1) {
        const int ttl = MultiCastIpTTL;
        if (WSocket_setsockopt(SocketHandle, IPPROTO_IP, IP_MULTICAST_TTL, AsOption(ttl),
                               sizeof ttl) == SOCKET_ERROR) {
          SocketError("setsockopt(IP_MULTICAST_TTL)");
          return;
        }
      }
      if (LocalAddrStr != "0.0.0.0") {
        in_addr local{};
        try {
          local.S_un.S_addr = WSocketResolveHost(LocalAddrStr);
        } catch (const ESocketException& e) {
          RaiseException("connect: " + e.Message());
          return;
        }
        if (WSocket_setsockopt(SocketHandle, IPPROTO_IP, IP_MULTICAST_IF,
                               reinterpret_cast<const char*>(&local), sizeof local) == SOCKET_ERROR) {
          SocketError("setsockopt(IP_MULTICAST_IF)");
          return;
        }
      }
    }
    if (Sin.sin_addr.S_un.S_addr == INADDR_BROADCAST) {
      if (WSocket_setsockopt(SocketHandle, SOL_SOCKET, SO_BROADCAST, AsOption(kOptionOn),
                             sizeof kOptionOn) == SOCKET_ERROR) {
        SocketError("setsockopt(SO_BROADCAST)");
        return;
      }
    }
  } else {
    if (WSocket_setsockopt(SocketHandle, SOL_SOCKET, SO_REUSEADDR, AsOption(kOptionOn),
                           sizeof kOptionOn) == SOCKET_ERROR) {
      SocketError("setsockopt(SO_REUSEADDR)");
      return;
    }
    if (ComponentOptions.Contains(wsoTcpNoDelay) &&
        WSocket_setsockopt(SocketHandle, IPPROTO_TCP, TCP_NODELAY, AsOption(kOptionOn),
                           sizeof kOptionOn) == SOCKET_ERROR) {
      SocketError("setsockopt(IPPROTO_TCP, TCP_NODELAY)");
      return;
    }
    if (!SetLingerOption()) return;
    if (WSocket_setsockopt(SocketHandle, SOL_SOCKET, SO_KEEPALIVE, AsOption(kOptionOn),
                           sizeof kOptionOn) == SOCKET_ERROR) {
      SocketError("setsockopt(SO_KEEPALIVE)");
      return;
    }
    // TCP binds only when a local port or address was asked for. Otherwise connect lets the system
    // choose both.
    if ((LocalPortNum != 0 || LocalAddrStr != "0.0.0.0") && !BindSocket()) return;
  }

  // WSAAsyncSelect also makes the socket non-blocking. That is why connect below usually fails
  // with WSAEWOULDBLOCK, and completion arrives later as FD_CONNECT.
  NotifyMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
  if (WSocket_WSAAsyncSelect(SocketHandle, WindowHandle, WM_ASYNCSELECT, NotifyMask) == SOCKET_ERROR) {
    SocketError("WSAAsyncSelect");
    return;
  }

  // UDP has no handshake, so the socket counts as connected at once.
  if (SocketType == SOCK_DGRAM) {
    ChangeState(wsConnected);
    TriggerSessionConnectedSpecial(0);
    return;
  }
  // Even an immediate success waits in wsConnecting for the FD_CONNECT notice.
  if (WSocket_connect(SocketHandle, reinterpret_cast<const sockaddr*>(&Sin), sizeof Sin) == 0) {
    ChangeState(wsConnecting);
    return;
  }
  const int error = WSocket_WSAGetLastError();
  if (error == WSAEWOULDBLOCK) {
    ChangeState(wsConnecting);
    return;
  }
  LastError = error;
  SocketError("Connect");
}

void TCustomWSocket::Listen() {
  if (!PortAssigned) {
    WSocket_WSASetLastError(WSAEINVAL);
    SocketError("listen: port not assigned");
    return;
  }
  if (!ProtoAssigned) {
    WSocket_WSASetLastError(WSAEINVAL);
    SocketError("listen: protocol not assigned");
    return;
  }
  if (!AddrAssigned) {
    WSocket_WSASetLastError(WSAEINVAL);
    SocketError("listen: address not assigned");
    return;
  }
  try {
    if (!ProtoResolved) {
      // Example: "raw_icmp" gives a raw socket for "icmp". The 1-based Copy from position 5 takes
      // up to 10 characters after the prefix.
      if (SameText(Copy(ProtoStr, 1, 4), "raw_")) {
        SocketType = SOCK_RAW;
        ProtoNum = WSocketResolveProto(Copy(ProtoStr, 5, 10));
      } else {
        ProtoNum = WSocketResolveProto(ProtoStr);
        // Unlike Connect, any protocol other than UDP becomes a stream socket here; raw sockets
        // need the "raw_" prefix.
        SocketType = ProtoNum == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
      }
      ProtoResolved = true;
    }
    if (!PortResolved) {
      Sin.sin_port = WSocket_htons(WSocketResolvePort(PortStr, ProtoStr));
      PortResolved = true;
    }
    if (!AddrResolved) {
      Sin.sin_addr.S_un.S_addr = WSocketResolveHost(AddrStr);
      AddrResolved = true;
    }
  } catch (const ESocketException& e) {
    RaiseException("listen: " + e.Message());
    return;
  }

  DeleteBufferedData();
  SocketHandle = WSocket_socket(AF_INET, SocketType, ProtoNum);
  if (SocketHandle == INVALID_SOCKET) {
    SocketError("socket");
    return;
  }
  // Until wsBound is set, Listen has not changed the state. A failure reported through
  // failAndClose before then therefore reaches InternalClose's quiet path. After wsBound, Close
  // goes through the full path, which raises the closed event.
  ++ConnectionGeneration;
  // A failure before the socket is bound reports and then closes it; the socket is
  // closed even when the report raises.
  auto failAndClose = [this](const char* functionName) {
    try {
      SocketError(functionName);
    } catch (...) {
      Close();
      throw;
    }
    Close();
  };
  // SO_REUSEADDR must be set before bind to have an effect, and it is set only for UDP when
  // ReuseAddr is on.
  if (SocketType == SOCK_DGRAM && ReuseAddr &&
      WSocket_setsockopt(SocketHandle, SOL_SOCKET, SO_REUSEADDR, AsOption(kOptionOn),
                         sizeof kOptionOn) == SOCKET_ERROR) {
    failAndClose("setsockopt(SO_REUSEADDR)");
    return;
  }
  if (WSocket_bind(SocketHandle, reinterpret_cast<const sockaddr*>(&Sin), sizeof Sin) == SOCKET_ERROR) {
    failAndClose("Bind");
    return;
  }
  ChangeState(wsBound);

  if (SocketType == SOCK_STREAM) {
    if (WSocket_listen(SocketHandle, ListenBacklog) == SOCKET_ERROR) {
      SocketError("Listen");
      return;
    }
    ChangeState(wsListening);
  } else if (SocketType == SOCK_DGRAM || SocketType == SOCK_RAW) {
    if (SocketType == SOCK_DGRAM && MultiCast) {
      ip_mreq mreq{};
      // Joins the multicast group on the interface the socket was bound to.
      mreq.imr_multiaddr.S_un.S_addr = WSocket_inet_addr(MultiCastAddrStr.c_str());
      mreq.imr_interface.S_un.S_addr = Sin.sin_addr.S_un.S_addr;
      if (WSocket_setsockopt(SocketHandle, IPPROTO_IP, IP_ADD_MEMBERSHIP,
                             reinterpret_cast<const char*>(&mreq), sizeof mreq) == SOCKET_ERROR) {
        SocketError("setsockopt(IP_ADD_MEMBERSHIP)");
        return;
      }
    }
    if (SocketType == SOCK_RAW && ComponentOptions.Contains(wsoSIO_RCVALL)) {
      // An input of 1 switches SIO_RCVALL on, so the raw socket receives all IP traffic on its
      // interface.
      DWORD inValue = 1;
      DWORD outValue = 0;
      DWORD returned = 0;
      if (WSocket_WSAIoctl(SocketHandle, SIO_RCVALL, &inValue, sizeof inValue, &outValue,
                           sizeof outValue, &returned, nullptr, nullptr) == SOCKET_ERROR) {
        failAndClose("WSAIoctl(SIO_RCVALL)");
        return;
      }
    }
    // Datagram and raw listeners pass through wsListening and then count as connected at once, so
    // handlers see both changes.
    ChangeState(wsListening);
    ChangeState(wsConnected);
    TriggerSessionConnectedSpecial(0);
  } else {
    RaiseException("Listen: unexpected protocol.");
    return;
  }

  // No FD_CONNECT here, because a listening socket never connects.
  NotifyMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
  if (WSocket_WSAAsyncSelect(SocketHandle, WindowHandle, WM_ASYNCSELECT, NotifyMask) == SOCKET_ERROR)
    SocketError("WSAASyncSelect");
}

// Sin is overwritten with the peer's address. The accepted handle goes to the caller, and this
// socket stays listening.
SOCKET TCustomWSocket::Accept() {
  if (State != wsListening) {
    WSocket_WSASetLastError(WSAEINVAL);
    SocketError("not a listening socket");
    return INVALID_SOCKET;
  }
  int len = sizeof Sin;
  const SOCKET accepted = WSocket_accept(SocketHandle, reinterpret_cast<sockaddr*>(&Sin), &len);
  if (accepted == INVALID_SOCKET) {
    SocketError("Accept");
    return INVALID_SOCKET;
  }
  return accepted;
}

void TCustomWSocket::Close() { InternalClose(true, 0); }

void TCustomWSocket::CloseDelayed() {
  // The posted message carries the ConnectionGeneration current at posting time.
  PostMessage(WindowHandle, WM_CLOSE_DELAYED, ConnectionGeneration, 0);
}

void TCustomWSocket::Release() { PostMessage(WindowHandle, WM_WSOCKET_RELEASE, 0, 0); }

void TCustomWSocket::Abort() { InternalAbort(0); }

// Three paths. With no handle, only the state is reset. A handle that never left wsClosed is
// closed without events. Any other handle is shut down and closed, its queue is dropped, and
// SessionClosed is raised at most once.
void TCustomWSocket::InternalClose(bool withShutdown, Word error) {
  if (SocketHandle == INVALID_SOCKET) {
    if (State != wsClosed) {
      ChangeState(wsClosed);
      AssignDefaultValue();
    }
    return;
  }
  if (State == wsClosed) {
    // A socket made but never opened (Listen's failed bind): nobody heard of it, so it
    // goes quietly.
    WSocket_closesocket(SocketHandle);
    SocketHandle = INVALID_SOCKET;
    return;
  }
  // SD_SEND stops sending only, so data already queued in Winsock can still go out before the
  // close.
  if (withShutdown) WSocket_shutdown(SocketHandle, SD_SEND);
  // On a non-blocking socket closesocket may answer WSAEWOULDBLOCK; messages are pumped and the
  // close is tried again. WSANOTINITIALISED, meaning Winsock is no longer started, ends the loop
  // without an error report.
  while (WSocket_closesocket(SocketHandle) == SOCKET_ERROR) {
    const int closeError = WSocket_WSAGetLastError();
    if (closeError == WSAEWOULDBLOCK) {
      MessagePump();
      continue;
    }
    LastError = closeError;
    SocketHandle = INVALID_SOCKET;
    DeleteBufferedData();
    if (closeError != WSANOTINITIALISED) {
      SocketError("Disconnect (closesocket)");
      return;
    }
    break;
  }
  SocketHandle = INVALID_SOCKET;
  // What was still queued can never go out now (a connection made later, by Connect
  // or Dup, must not carry it), and a large Send may hold much memory.
  DeleteBufferedData();
  const WPARAM generation = ConnectionGeneration;
  ChangeState(wsClosed);
  // ClosedReported keeps SessionClosed from being raised twice for one connection, and no event is
  // raised while the component is being destroyed.
  if (!IsDestroying() && !ClosedReported) {
    ClosedReported = true;
    TriggerSessionClosed(error);
  }
  // A handler that opened the next connection keeps it.
  if (ConnectionGeneration != generation) return;
  try {
    AssignDefaultValue();
  } catch (...) {
  }
}

// Drops pending lookups and queued data, then closes without shutdown. For a connected TCP socket,
// LingerOnOff is first set to wsLingerOff, and that setting stays for later connections.
void TCustomWSocket::InternalAbort(Word errCode) {
  CancelDnsLookup();
  DeleteBufferedData();
  if (SocketHandle != INVALID_SOCKET && State == wsConnected && SocketType == SOCK_STREAM) {
    LingerOnOff = wsLingerOff;
    SetLingerOption();
  }
  InternalClose(false, errCode);
}

bool TCustomWSocket::SetLingerOption() {
  // wsLingerNoSet leaves the system's linger setting as it is.
  if (LingerOnOff == wsLingerNoSet) return true;
  if (SocketHandle == INVALID_SOCKET) {
    RaiseException("Cannot set linger option at this time");
    return false;
  }
  linger value{};
  value.l_onoff = LingerOnOff == wsLingerOn ? 1 : 0;
  // The timeout is cut to 16 bits, so 65536 becomes 0.
  value.l_linger = static_cast<winsock::u_short>(LingerTimeout);
  if (WSocket_setsockopt(SocketHandle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value),
                         sizeof value) == SOCKET_ERROR) {
    SocketError("setsockopt(SO_LINGER)");
    return false;
  }
  return true;
}

// A LocalPortNum of 0 lets the system pick the port. getsockname then reads back the real one, so
// LocalPortStr "0" becomes, say, "50123".
bool TCustomWSocket::BindSocket() {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = WSocket_htons(LocalPortNum);
  try {
    local.sin_addr.S_un.S_addr = WSocketResolveHost(LocalAddrStr);
  } catch (const ESocketException& e) {
    RaiseException(e.Message());
    return false;
  }
  if (WSocket_bind(SocketHandle, reinterpret_cast<const sockaddr*>(&local), sizeof local) ==
      SOCKET_ERROR) {
    LastError = WSocket_WSAGetLastError();
    RaiseExceptionFmt("winsock.bind failed, error #%d", {LastError});
    return false;
  }
  int len = sizeof local;
  if (WSocket_getsockname(SocketHandle, reinterpret_cast<sockaddr*>(&local), &len) == SOCKET_ERROR) {
    LastError = WSocket_WSAGetLastError();
    RaiseExceptionFmt("winsock.getsockname failed, error #%d", {LastError});
    return false;
  }
  LocalPortStr = IntToStr(WSocket_ntohs(local.sin_port));
  return true;
}

void TCustomWSocket::Flush() {
  // Loops until the queue is empty or the socket has closed. Messages are pumped between sends, so
  // handlers may run and close the socket.
  while (SocketHandle != INVALID_SOCKET && !QueueEmpty) {
    TryToSend();
    MessagePump();
  }
}

// Keeps delivering data that has arrived until the peer closes or an error occurs. Handles are
// checked again after each pump and after each data event, since handlers may close the socket.
void TCustomWSocket::WaitForClose() {
  while (SocketHandle != INVALID_SOCKET && State != wsClosed) {
    MessagePump();
    if (SocketHandle == INVALID_SOCKET) break;
    winsock::u_long waiting = 0;
    if (WSocket_ioctlsocket(SocketHandle, FIONREAD, &waiting) == SOCKET_ERROR) break;
    if (waiting > 0) TriggerDataAvailable(0);
    if (SocketHandle == INVALID_SOCKET) break;
    // Probe the connection: a peek answers 0 once the peer has closed.
    char probe;
    const Integer probed = DoRecv(&probe, 1, MSG_PEEK);
    // 0 means the peer has closed, and any error other than WSAEWOULDBLOCK also ends the wait.
    if (probed == 0) break;
    if (probed < 0) {
      LastError = WSocket_WSAGetLastError();
      if (LastError != WSAEWOULDBLOCK) break;
    }
    MessagePump();
  }
}
