// Start-up, errors, addresses, options and ioctls.
// The system's lookup errors; before the Winsock header, which removes the
// system's socket macros.
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/sim/Winsock.h"
// Again, for when the Winsock header was already seen before <netdb.h>.
#include "platform/winsock/NoSocketMacros.h"
#include "tests/platform/winsock/winsock_fixture.h"

namespace wstest {
namespace {

// Adds to WinsockTest one helper that builds a connected stream pair, used by the ioctl and
// threading tests below.
class WinsockBasics : public WinsockTest {
 protected:
  // A blocking client connected to the accepted (blocking) end of our own listener.
  void MakeBlockingPair(ws::SOCKET* client, ws::SOCKET* server) {
    // MakeListener writes the port it listens on through this pointer, and the client then
    // connects to that port on loopback.
    uint16_t port = 0;
    const ws::SOCKET listener = MakeListener(&port);
    *client = Track(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0));
    const ws::sockaddr_in a = Loopback(port);
    // Both ends block, so connect returns 0 only once the connection exists, and the accept that
    // follows finds it already queued. A failed ASSERT here returns only from this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(ws::connect(*client, Sa(a), sizeof a), 0);
    *server = Track(ws::accept(listener, nullptr, nullptr));
    ASSERT_NE(*server, ws::INVALID_SOCKET);
  }
};

TEST(WinsockStartup, AcceptsVersionsFromOnePointOneToTwoPointTwo) {
  struct Case {
    WORD version;  // major in the low byte
    int result;
  };
  const Case cases[] = {
      {0x0101, 0},
      {0x0201, 0},  // 1.2
      {0x0002, 0},  // 2.0
      {0x0202, 0},
      {0x0001, ws::WSAVERNOTSUPPORTED},  // 1.0
      {0x0302, ws::WSAVERNOTSUPPORTED},  // 2.3
      {0x0003, ws::WSAVERNOTSUPPORTED},  // 3.0
      {0x0000, ws::WSAVERNOTSUPPORTED},
  };
  // Taken once, so that a refused start-up can be shown to leave the count unchanged and an
  // accepted one to raise it by exactly one.
  const int before = sim::WinsockStartupCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ws::WSADATA data{};
    ASSERT_EQ(ws::WSAStartup(c.version, &data), c.result);
    if (c.result != 0) {
      EXPECT_EQ(sim::WinsockStartupCount(), before);
      continue;
    }
    EXPECT_EQ(sim::WinsockStartupCount(), before + 1);
    // WSADATA echoes the requested version in wVersion, while wHighVersion is 0x0202 (2.2) for
    // every accepted request.
    EXPECT_EQ(sim::WinsockLastRequestedVersion(), c.version);
    EXPECT_EQ(data.wVersion, c.version);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    EXPECT_STRNE(data.szDescription, "");
    // Each accepted start-up is cleaned up at once, so the count is back at `before` for the next
    // case.
    EXPECT_EQ(ws::WSACleanup(), 0);
  }
}

// Start-ups nest: two of them need two clean-ups, and only the last clean-up closes the sockets
// and ends Winsock.
TEST(WinsockStartup, CleanupCountsDownAndEndsWinsockAtTheLastOne) {
  ws::WSADATA data;
  // The test needs a process with no start-up left over from earlier tests.
  ASSERT_EQ(sim::WinsockStartupCount(), 0);
  ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
  ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
  const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ASSERT_NE(s, ws::INVALID_SOCKET);
  EXPECT_EQ(ws::WSACleanup(), 0);
  // The socket stays open after the first clean-up because one start-up still holds.
  EXPECT_EQ(sim::WinsockOpenSockets(), 1);  // one start-up is left
  EXPECT_EQ(ws::WSACleanup(), 0);
  // The last clean-up closed what was open, and nothing works until a new start.
  EXPECT_EQ(sim::WinsockOpenSockets(), 0);
  EXPECT_EQ(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
  EXPECT_EQ(ws::gethostbyname("localhost"), nullptr);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
  // A clean-up beyond the number of start-ups fails in the same way as any other call made without
  // a start-up.
  EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
  // Byte order and address texts need no start-up.
  EXPECT_EQ(ws::htons(0x1234), 0x3412);
}

// The spawned thread starts with a last error of 0, and the error it sets does not reach this
// thread, whose WSAECONNRESET survives the join.
TEST(WinsockErrors, LastErrorBelongsToTheThread) {
  ws::WSASetLastError(ws::WSAECONNRESET);
  int other = -1;
  std::thread([&other] {
    other = ws::WSAGetLastError();
    ws::WSASetLastError(ws::WSAEINTR);
  }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
}

// Several system errors share one Winsock number: EWOULDBLOCK, EAGAIN and EINPROGRESS all give
// 10035, ENOTSOCK and EBADF give 10038, and ECONNRESET and EPIPE give 10054. Errno 0 maps to 0.
TEST(WinsockErrors, SystemErrorsMapToWinsockNumbers) {
  struct Case {
    int err;
    int wsa;
  };
  const Case cases[] = {
      {EWOULDBLOCK, 10035}, {EAGAIN, 10035},     {EINPROGRESS, 10035}, {EALREADY, 10037},
      {ENOTSOCK, 10038},    {EBADF, 10038},      {EINVAL, 10022},      {EMSGSIZE, 10040},
      {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050}, {ENETUNREACH, 10051},
      {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {EPIPE, 10054},      {ENOBUFS, 10055},
      {EISCONN, 10056},     {ENOTCONN, 10057},   {ESHUTDOWN, 10058},   {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {EINTR, 10004},    {EACCES, 10013},
      {EFAULT, 10014},      {EMFILE, 10024},     {EAFNOSUPPORT, 10047}, {ENOPROTOOPT, 10042},
      {EOPNOTSUPP, 10045},  {0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ws::WSAErrorFromErrno(c.err), c.wsa) << "errno " << c.err;
  }
}

// The EAI_ codes are the getaddrinfo results from <netdb.h>, which is why that header is included
// ahead of the Winsock header.
TEST(WinsockErrors, LookupErrorsMapToWinsockNumbers) {
  EXPECT_EQ(ws::WSAErrorFromGai(EAI_NONAME), ws::WSAHOST_NOT_FOUND);
  EXPECT_EQ(ws::WSAErrorFromGai(EAI_AGAIN), ws::WSATRY_AGAIN);
  EXPECT_EQ(ws::WSAErrorFromGai(EAI_FAIL), ws::WSANO_RECOVERY);
  EXPECT_EQ(ws::WSAErrorFromGai(EAI_NODATA), ws::WSANO_DATA);
}

TEST(WinsockAddresses, InetAddrAndInetNtoaFollowWinsock) {
  struct Case {
    const char* text;
    const char* dotted;  // null: INADDR_NONE
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},     {"10.0.0.255", "10.0.0.255"},
      {"255.255.255.255", "255.255.255.255"},
      {"10.1", "10.0.0.1"},           {"0x7f.1", "127.0.0.1"},
      {"256.1.1.1", nullptr},         {"1.2.3.4.5", nullptr},
      {"host.example", nullptr},      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ws::u_long a = ws::inet_addr(c.text);
    if (c.dotted == nullptr) {
      EXPECT_EQ(a, ws::INADDR_NONE);
      continue;
    }
    ws::in_addr in;
    // The address is kept in network order, so inet_ntoa prints its bytes in memory order.
    in.S_un.S_addr = a;
    EXPECT_STREQ(ws::inet_ntoa(in), c.dotted);
  }
  EXPECT_EQ(ws::inet_addr(nullptr), ws::INADDR_NONE);
  ws::in_addr in;
  in.S_un.S_addr = ws::inet_addr("1.2.3.4");
  EXPECT_EQ(in.S_un.S_un_b.s_b1, 1);
  EXPECT_EQ(in.S_un.S_un_b.s_b4, 4);
  EXPECT_EQ(ws::ntohl(in.S_un.S_addr), 0x01020304u);
}

// Each flag starts off, is switched on, and reads back non-zero as a 4-byte value, using Winsock's
// own level and option numbers.
TEST_F(WinsockBasics, OptionsUseWinsocksLevelsAndNumbers) {
  const ws::SOCKET s = Track(ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP));
  ASSERT_NE(s, ws::INVALID_SOCKET);
  struct Case {
    int level;
    int name;
  };
  const Case flags[] = {
      {ws::SOL_SOCKET, ws::SO_REUSEADDR},
      {ws::SOL_SOCKET, ws::SO_KEEPALIVE},
      {ws::SOL_SOCKET, ws::SO_BROADCAST},
      {ws::IPPROTO_TCP, ws::TCP_NODELAY},
  };
  for (const Case& c : flags) {
    SCOPED_TRACE(c.name);
    int32_t value = 0;
    // len is set before the first getsockopt, and getsockopt writes the value's size back into it,
    // which must be 4.
    int len = sizeof value;
    ASSERT_EQ(ws::getsockopt(s, c.level, c.name, reinterpret_cast<char*>(&value), &len), 0);
    EXPECT_EQ(value, 0);
    const int32_t on = -1;  // any non-zero value switches an option on
    ASSERT_EQ(ws::setsockopt(s, c.level, c.name, reinterpret_cast<const char*>(&on), sizeof on), 0);
    ASSERT_EQ(ws::getsockopt(s, c.level, c.name, reinterpret_cast<char*>(&value), &len), 0);
    EXPECT_NE(value, 0);
    EXPECT_EQ(len, 4);
  }
  int32_t type = 0;
  int len = sizeof type;
  ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_TYPE, reinterpret_cast<char*>(&type), &len), 0);
  EXPECT_EQ(type, ws::SOCK_STREAM);

  const int32_t one = 1;
  // The system's own numbers mean nothing here (SO_REUSEADDR is 2 there, 4 here).
  EXPECT_EQ(ws::setsockopt(s, 1, 2, reinterpret_cast<const char*>(&one), 4), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOPROTOOPT);
  // SO_ERROR can only be read, so setting it is refused with the same error as an unknown option.
  EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<const char*>(&one), 4),
            ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOPROTOOPT);
  // A null value pointer with a non-zero length is reported as WSAEFAULT rather than as a bad
  // option.
  EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_KEEPALIVE, nullptr, 4), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
}

// The TTL of 7 reads back unchanged, and IP_MULTICAST_IF takes a 4-byte in_addr, here the loopback
// address in network order.
TEST_F(WinsockBasics, MulticastOptionsOfADatagramSocket) {
  const ws::SOCKET s = Track(ws::socket(ws::AF_INET, ws::SOCK_DGRAM, ws::IPPROTO_UDP));
  ASSERT_NE(s, ws::INVALID_SOCKET);
  const int32_t ttl = 7;
  ASSERT_EQ(ws::setsockopt(s, ws::IPPROTO_IP, ws::IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), 4), 0);
  int32_t back = 0;
  int len = sizeof back;
  ASSERT_EQ(ws::getsockopt(s, ws::IPPROTO_IP, ws::IP_MULTICAST_TTL, reinterpret_cast<char*>(&back), &len), 0);
  EXPECT_EQ(back, 7);
  const ws::in_addr iface{{.S_addr = ws::htonl(ws::INADDR_LOOPBACK)}};
  EXPECT_EQ(ws::setsockopt(s, ws::IPPROTO_IP, ws::IP_MULTICAST_IF, reinterpret_cast<const char*>(&iface), 4), 0);
}

// Binding b to port 0 lets the system pick a port, and getsockname writes that port back into
// `where` before sendto uses it. Socket a is never bound, yet recvfrom still reports a loopback
// sender.
TEST_F(WinsockBasics, DatagramsTravelWithTheirAddresses) {
  const ws::SOCKET a = Track(ws::socket(ws::AF_INET, ws::SOCK_DGRAM, ws::IPPROTO_UDP));
  const ws::SOCKET b = Track(ws::socket(ws::AF_INET, ws::SOCK_DGRAM, ws::IPPROTO_UDP));
  ws::sockaddr_in where = Loopback(0);
  ASSERT_EQ(ws::bind(b, Sa(where), sizeof where), 0);
  int len = sizeof where;
  ASSERT_EQ(ws::getsockname(b, reinterpret_cast<ws::sockaddr*>(&where), &len), 0);
  ASSERT_EQ(ws::sendto(a, "hi", 2, 0, Sa(where), sizeof where), 2);
  char buf[8];
  ws::sockaddr_in from{};
  int fromLen = sizeof from;
  ASSERT_EQ(ws::recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<ws::sockaddr*>(&from), &fromLen), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  EXPECT_EQ(from.sin_family, ws::AF_INET);
  EXPECT_STREQ(ws::inet_ntoa(from.sin_addr), "127.0.0.1");
}

// FIONBIO with a non-zero value makes the accepted end non-blocking, so a receive on an empty
// socket fails with WSAEWOULDBLOCK instead of waiting.
TEST_F(WinsockBasics, IoctlsCountWaitingBytesAndSwitchBlocking) {
  ws::SOCKET client = ws::INVALID_SOCKET;
  ws::SOCKET server = ws::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(MakeBlockingPair(&client, &server));

  ws::u_long on = 1;
  ASSERT_EQ(ws::ioctlsocket(server, ws::FIONBIO, &on), 0);
  char buf[16];
  EXPECT_EQ(ws::recv(server, buf, sizeof buf, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
  // A receive of 0 bytes probes: would block while open and empty.
  EXPECT_EQ(ws::recv(server, buf, 0, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);

  ASSERT_EQ(ws::send(client, "12345", 5, 0), 5);
  // The wait ends only once all five bytes are queued. The MSG_PEEK receive copies 2 of them and
  // leaves the count at 5, and the plain receive then takes all five.
  ASSERT_TRUE(larktest::PumpUntil([&] { return Waiting(server) == 5; }));
  EXPECT_EQ(ws::recv(server, buf, 2, ws::MSG_PEEK), 2);
  EXPECT_EQ(Waiting(server), 5u);
  EXPECT_EQ(ws::recv(server, buf, sizeof buf, 0), 5);

  // After SD_SEND the client's own sends fail with WSAESHUTDOWN. Once the FIN reaches the server,
  // its zero-byte probe returns 0 instead of would-block.
  ASSERT_EQ(ws::shutdown(client, ws::SD_SEND), 0);
  EXPECT_EQ(ws::send(client, "x", 1, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAESHUTDOWN);
  ASSERT_TRUE(larktest::PumpUntil([&] { return ws::recv(server, buf, 0, 0) == 0; }));

  // An ioctl command the socket does not know fails with WSAEINVAL.
  EXPECT_EQ(ws::ioctlsocket(server, 0x12345678, &on), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

// The blocking mode is switched on one thread while another sends and receives on the
// socket: each call reads the mode it works in under the table's lock (ThreadSanitizer
// sees any that does not).
TEST_F(WinsockBasics, SendAndReceiveWhileAnotherThreadSwitchesBlocking) {
  ws::SOCKET client = ws::INVALID_SOCKET;
  ws::SOCKET server = ws::INVALID_SOCKET;
  ASSERT_NO_FATAL_FAILURE(MakeBlockingPair(&client, &server));

  // The switcher alternates the client between blocking (0) and non-blocking (1) 200 times while
  // this thread sends 200 one-byte messages.
  constexpr int kBytes = 200;
  std::thread switcher([client] {
    for (int i = 0; i < kBytes; ++i) {
      ws::u_long mode = i % 2;
      EXPECT_EQ(ws::ioctlsocket(client, ws::FIONBIO, &mode), 0);
    }
  });
  // One byte at a time always fits the send buffer, blocking or not.
  int sent = 0;
  for (int i = 0; i < kBytes; ++i) sent += ws::send(client, "x", 1, 0) == 1 ? 1 : 0;
  switcher.join();
  EXPECT_EQ(sent, kBytes);

  // The server receives (the bytes are there: a blocking receive returns at once)
  // while another thread makes it non-blocking.
  std::thread serverSwitcher([server] {
    // This thread only ever sets non-blocking, so each receive below may run in either mode,
    // depending on when the switch lands.
    for (int i = 0; i < kBytes; ++i) {
      ws::u_long on = 1;
      EXPECT_EQ(ws::ioctlsocket(server, ws::FIONBIO, &on), 0);
    }
  });
  int received = 0;
  char buf[64];
  // In non-blocking mode a receive can find the queue momentarily empty. WSAEWOULDBLOCK is then
  // the only error accepted, and the loop waits for more bytes before trying again.
  while (received < kBytes) {
    const int n = ws::recv(server, buf, sizeof buf, 0);
    if (n > 0) {
      received += n;
    } else {
      ASSERT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
      ASSERT_TRUE(larktest::PumpUntil([&] { return Waiting(server) > 0; }));
    }
  }
  serverSwitcher.join();
  EXPECT_EQ(received, kBytes);
}

TEST_F(WinsockBasics, CallsOutOfStateAnswerWinsocksErrors) {
  const ws::SOCKET s = Track(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0));
  // Each call is made in a state where it cannot work: a send before any connect gives
  // WSAENOTCONN, and an accept on a socket that is not listening gives WSAEINVAL.
  EXPECT_EQ(ws::send(s, "x", 1, 0), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTCONN);
  EXPECT_EQ(ws::accept(s, nullptr, nullptr), ws::INVALID_SOCKET);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
  // An all-zero address with port 80 gives WSAEADDRNOTAVAIL, a length of 8 (shorter than
  // sockaddr_in) gives WSAEFAULT, and an unsupported family number gives WSAEAFNOSUPPORT.
  const ws::sockaddr_in any{ws::AF_INET, ws::htons(80), {}, {}};
  EXPECT_EQ(ws::connect(s, Sa(any), sizeof any), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRNOTAVAIL);
  ws::sockaddr_in small = Loopback(80);
  EXPECT_EQ(ws::connect(s, Sa(small), 8), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
  EXPECT_EQ(ws::socket(23, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEAFNOSUPPORT);

  // Two sockets on one address.
  uint16_t port = 0;
  // The listener stays open, so its port is still taken when `other` tries to bind to it.
  MakeListener(&port);
  const ws::SOCKET other = Track(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0));
  const ws::sockaddr_in taken = Loopback(port);
  EXPECT_EQ(ws::bind(other, Sa(taken), sizeof taken), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
}

TEST_F(WinsockBasics, RawCaptureIsNotOffered) {
  const ws::SOCKET s = Track(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0));
  int32_t in = 1, out = 0;
  // Starting at 99 shows that the failed call writes 0 into the returned-bytes count.
  DWORD returned = 99;
  EXPECT_EQ(ws::WSAIoctl(s, ws::SIO_RCVALL, &in, 4, &out, 4, &returned, nullptr, nullptr),
            ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEOPNOTSUPP);
  EXPECT_EQ(returned, 0u);
}

TEST_F(WinsockBasics, HostNameFitsOrIsRefused) {
  char name[256];
  ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
  // The host name is non-empty, so with its terminator it cannot fit a 1-byte buffer, and the call
  // fails with WSAEFAULT.
  EXPECT_EQ(ws::gethostname(name, 1), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
}

}  // namespace
}  // namespace wstest
