// Connecting, exchanging data and closing against python3 peers on 127.0.0.1: the
// events in order, refused and reset connections, and the close paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/WSocket.h"
#include "platform/sim/Resolver.h"
#include "platform/win/Messages.h"
#include "tests/net/net_test_support.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

using nettest::Aim;
using nettest::EventLog;
using nettest::PythonServer;
using larktest::PumpUntil;

// Exposes what a test needs to play Winsock's part by hand.
class ProbeSocket : public TWSocket {
 public:
  using TWSocket::TWSocket;
  // Suspended is a protected member of TWSocket. The test clears it after Pause, just before
  // posting its own WM_ASYNCSELECT, so that notification is handled.
  void ClearSuspended() { Suspended = false; }
};

// Gives EXPECT_EQ a vector of strings it can compare directly with EventLog::Events.
std::vector<std::string> Expected(std::initializer_list<const char*> events) {
  return {events.begin(), events.end()};
}

// The handler wraps the log's own, so "connected 0" is logged before "hello" is sent. The peer
// reads exactly 5 bytes, answers "world" and closes.
TEST(WSocketConnect, ConnectSendReceiveAndGracefulCloseFireEventsInOrder) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "data = recv_exactly(c, 5)\n"
      "print('got ' + data.decode(), flush=True)\n"
      "c.sendall(b'world')\n"
      "c.close()\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  auto connected = socket.OnSessionConnected;
  socket.OnSessionConnected = [&](TObject* sender, Word error) {
    connected(sender, error);
    EXPECT_EQ(socket.SendStr("hello"), 5);
  };
  Aim(socket, peer.Port());
  socket.Connect();
  // Connect returns before the connection exists; the state moves on only when pumping delivers
  // the notification.
  EXPECT_EQ(socket.GetState(), wsConnecting);
  ASSERT_TRUE(PumpUntil([&] { return log.Has("closed 0"); })) << peer.Log();

  // The FD_WRITE that follows the connection and the one posted by Send each fire
  // OnDataSent; the data comes before the close, and the close before the state.
  EXPECT_EQ(log.Events, Expected({"state closed>opened", "state opened>connecting",
                                  "state connecting>connected", "connected 0", "sent 0", "sent 0",
                                  "data", "closed 0", "state connected>closed"}));
  EXPECT_EQ(log.Received, "world");
  EXPECT_EQ(socket.GetState(), wsClosed);
  EXPECT_EQ(socket.GetSocketHandle(), winsock::INVALID_SOCKET);
  EXPECT_TRUE(peer.WaitFor("got hello"));
}

// On a refusal the state still passes through connected, and OnSessionConnected reports 10061.
// Here the state change to closed comes before "closed 0", the reverse of the graceful close
// above.
TEST(WSocketConnect, RefusedPortReports10061ThenCloses) {
  const larktest::RefusingPort refusing;
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, refusing.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("closed 0"); })) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(log.Events,
            Expected({"state closed>opened", "state opened>connecting", "state connecting>connected",
                      "connected 10061", "state connected>closed", "closed 0"}));
  EXPECT_EQ(WSocketErrorDesc(10061), "Connection refused");
}

TEST(WSocketConnect, PeerResetReports10054Once) {
  PythonServer peer;
  // SO_LINGER with a zero timeout makes the peer's close send a reset instead of an orderly
  // shutdown.
  ASSERT_TRUE(peer.Start(
      "import struct\n"
      "recv_exactly(c, 5)\n"
      "c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
      "c.close()\n"
      "print('reset', flush=True)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  // Keep sending: the reset is met either by the next send or by the close
  // notification, and is reported once either way.
  const std::string chunk(65536, 'x');
  bool greeted = false;
  // This replaces the log's OnDataSent, so no "sent" entries are logged here. The first call sends
  // the 5 bytes the peer waits for. Once the peer has printed "reset", each later call sends 64
  // KiB so a send can run into the reset.
  socket.OnDataSent = [&](TObject*, Word) {
    if (socket.GetState() != wsConnected) return;
    if (!greeted) {
      greeted = true;
      socket.SendStr("hello");
      return;
    }
    if (peer.Log().find("reset") != std::string::npos) socket.SendStr(chunk);
  };
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return socket.GetState() == wsClosed && peer.Log().find("reset") != std::string::npos; }))
      << peer.Log();
  // Handles every message still queued, so a second report of the reset would be counted.
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(log.Count("closed 10054"), 1) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(log.Count("closed 0"), 0);
}

// The wrapper records how much was received before the log's own handler runs. All 200000 bytes
// must already be read when the close is reported.
TEST(WSocketConnect, CloseFromThePeerDeliversEveryPendingByteFirst) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "c.sendall(b'z' * 200000)\n"
      "c.close()\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  size_t receivedAtClose = 0;
  auto closed = socket.OnSessionClosed;
  socket.OnSessionClosed = [&](TObject* sender, Word error) {
    receivedAtClose = log.Received.size();
    closed(sender, error);
  };
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("closed 0"); }));
  EXPECT_EQ(receivedAtClose, 200000u);
}

// Checks one notification that carries both FD_READ and FD_CLOSE. After Pause, PeekData polls
// until the peer's 3 bytes are waiting but unread. Clearing Events leaves only what the posted
// notification causes.
TEST(WSocketConnect, ReadAndCloseInOneNotificationDeliverTheDataFirst) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "recv_exactly(c, 2)\n"
      "c.sendall(b'abc')\n"
      "c.close()\n"));
  ProbeSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  // From here on Winsock tells nothing; the test posts the notification itself.
  socket.Pause();
  socket.SendStr("go");
  char peek[3];
  ASSERT_TRUE(PumpUntil([&] { return socket.PeekData(peek, 3) == 3; }));
  log.Events.clear();
  socket.ClearSuspended();
  // wParam names the socket and lParam packs the event bits with error 0, as a real notification
  // would.
  ASSERT_TRUE(PostMessage(socket.GetWindowHandle(), WM_ASYNCSELECT, socket.GetSocketHandle(),
                          winsock::WSAMAKESELECTREPLY(winsock::FD_READ | winsock::FD_CLOSE, 0)));
  larktest::PumpPending();
  EXPECT_EQ(log.Events, Expected({"data", "closed 0", "state connected>closed"}));
  EXPECT_EQ(log.Received, "abc");
}

TEST(WSocketConnect, NotificationNamingAnotherSocketIsIgnored) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("recv_exactly(c, 1)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  log.Events.clear();
  // The handle is offset by 1000 so it matches no socket. The FD_CLOSE must be ignored: no events
  // are logged and the state stays connected.
  PostMessage(socket.GetWindowHandle(), WM_ASYNCSELECT, socket.GetSocketHandle() + 1000,
              winsock::WSAMAKESELECTREPLY(winsock::FD_CLOSE, 0));
  larktest::PumpPending();
  EXPECT_TRUE(log.Events.empty()) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(socket.GetState(), wsConnected);
}

// Abort reports at once, with no pumping: the state change first, then "closed 0". The peer's recv
// returns empty, and the pump that follows proves no second close is reported.
TEST(WSocketConnect, AbortOfAConnectedSocketFiresSessionClosedOnce) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "data = c.recv(10)\n"
      "print('eof' if data == b'' else 'data', flush=True)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  log.Events.clear();
  socket.Abort();
  EXPECT_EQ(log.Events, Expected({"state connected>closed", "closed 0"}));
  EXPECT_EQ(socket.GetState(), wsClosed);
  EXPECT_TRUE(peer.WaitFor("eof"));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(log.Count("closed 0"), 1);
}

// Close and Abort of a socket that never opened fire no event, and the state stays closed.
TEST(WSocketConnect, CloseOfANeverOpenedSocketDoesNothing) {
  TWSocket socket(nullptr);
  EventLog log(socket);
  socket.Close();
  socket.Abort();
  larktest::PumpPending();
  EXPECT_TRUE(log.Events.empty());
  EXPECT_EQ(socket.GetState(), wsClosed);
}

// Before any connection the peer address and port read "error". While connected, setting the same
// Addr and Port is accepted, but a different Addr, Port or LocalPort throws ESocketException.
TEST(WSocketConnect, AddrCanOnlyChangeWhileClosed) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("recv_exactly(c, 1)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  EXPECT_EQ(socket.GetPeerAddr(), "error");
  EXPECT_EQ(socket.GetPeerPort(), "error");
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  EXPECT_NO_THROW(socket.SetAddr("127.0.0.1"));
  EXPECT_NO_THROW(socket.SetPort(std::to_string(peer.Port())));
  try {
    socket.SetAddr("127.0.0.2");
    ADD_FAILURE() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Cannot change Addr if not closed");
  }
  EXPECT_THROW(socket.SetPort("81"), ESocketException);
  EXPECT_THROW(socket.SetLocalPort("81"), ESocketException);
  EXPECT_EQ(socket.GetPeerAddr(), "127.0.0.1");
  EXPECT_EQ(socket.GetPeerPort(), std::to_string(peer.Port()));
  EXPECT_EQ(socket.GetXAddr(), "127.0.0.1");
  EXPECT_NE(socket.GetXPort(), "error");
}

// After a close, GetAddr and GetPort still show the old values, yet Connect throws "No Port
// Specified" until they are set again.
TEST(WSocketConnect, AfterACloseAddrAndPortMustBeSetAgain) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("c.close()\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("closed 0"); }));
  EXPECT_EQ(socket.GetAddr(), "127.0.0.1");
  EXPECT_EQ(socket.GetPort(), std::to_string(peer.Port()));
  try {
    socket.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Connect: No Port Specified");
  }
}

// A close-delayed message posted for one connection must not close the next one.
TEST(WSocketConnect, CloseDelayedPostedForAnEarlierConnectionIsDropped) {
  // CloseDelayed is requested and Close follows at once, then a second connection is made. After
  // pumping until idle, that connection is still connected and only one "closed 0" was logged. The
  // peer accepts the second connection and prints "second".
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "c2, _ = srv.accept()\n"
      "print('second', flush=True)\n"
      "c2.recv(10)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  socket.CloseDelayed();
  socket.Close();
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Count("connected 0") == 2; }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(socket.GetState(), wsConnected);
  EXPECT_EQ(log.Count("closed 0"), 1);
  EXPECT_TRUE(peer.WaitFor("second"));
}

// CloseDelayed does not close at once; the state stays connected until pumping. Two requests still
// give a single "closed 0".
TEST(WSocketConnect, CloseDelayedTwiceClosesOnce) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("c.recv(10)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  socket.CloseDelayed();
  socket.CloseDelayed();
  EXPECT_EQ(socket.GetState(), wsConnected);
  ASSERT_TRUE(PumpUntil([&] { return socket.GetState() == wsClosed; }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(log.Count("closed 0"), 1);
}

// A handler of OnSessionClosed that connects again keeps that connection, however
// the first one ended: closed here, closed by the peer (the close notification), or
// failed by a send before it was connected (Winsock's "not connected").
enum class FirstEnd { LocalClose, PeerClose, SendBeforeConnected };

// closedEvent is the entry that the end of the first connection must log exactly once.
struct ReconnectCase {
  const char* name;
  FirstEnd end;
  const char* closedEvent;
};

void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.name; }

class WSocketReconnect : public ::testing::TestWithParam<ReconnectCase> {};

// The peer closes its first accepted connection at once for PeerClose. Otherwise it waits in recv
// and ignores an OSError from a dropped connection, then accepts the second. The guard makes the
// handler reconnect only once.
TEST_P(WSocketReconnect, FromOnSessionClosedKeepsTheNewConnection) {
  const ReconnectCase& c = GetParam();
  PythonServer peer;
  // The first connection the peer accepts may be either of the two when the first
  // was dropped before it was established; it waits for the client on both.
  ASSERT_TRUE(peer.Start(std::string(c.end == FirstEnd::PeerClose ? "c.close()\n"
                                                                   : "try:\n"
                                                                     "  c.recv(10)\n"
                                                                     "except OSError:\n"
                                                                     "  pass\n") +
                         "c2, _ = srv.accept()\n"
                         "print('second', flush=True)\n"
                         "c2.recv(10)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  int errors = 0;
  socket.OnError = [&](TObject*) { ++errors; };
  auto closed = socket.OnSessionClosed;
  bool reconnected = false;
  TSocketState stateAfterReconnect = wsInvalidState;
  size_t eventsAtReconnect = 0;
  socket.OnSessionClosed = [&](TObject* sender, Word error) {
    // The log's handler runs first, so the close entry comes before the events of the new
    // connection.
    closed(sender, error);
    if (reconnected) return;
    reconnected = true;
    // The close notification reports before the socket is closed.
    if (socket.GetState() != wsClosed) socket.Close();
    Aim(socket, peer.Port());
    socket.Connect();
    stateAfterReconnect = socket.GetState();
    eventsAtReconnect = log.Events.size();
  };
  Aim(socket, peer.Port());
  socket.Connect();
  switch (c.end) {
    case FirstEnd::LocalClose:
      ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
      // Close fires OnSessionClosed in place, so reconnected is already true when the switch ends.
      socket.Close();
      break;
    case FirstEnd::PeerClose:
      ASSERT_TRUE(PumpUntil([&] { return reconnected; }));
      break;
    case FirstEnd::SendBeforeConnected:
      ASSERT_EQ(socket.GetState(), wsConnecting);
      // Because OnError is set, SendStr returns -1 instead of throwing. That failure ends the
      // first connection with "closed 10057", and the handler reconnects before SendStr returns.
      EXPECT_EQ(socket.SendStr("early"), -1);
      EXPECT_EQ(errors, 1);
      EXPECT_EQ(socket.GetLastError(), 10057);
      break;
  }
  ASSERT_TRUE(reconnected);
  EXPECT_EQ(stateAfterReconnect, wsConnecting);
  // Nothing after the handler touches the new connection.
  if (c.end != FirstEnd::PeerClose) {
    EXPECT_EQ(socket.GetState(), wsConnecting) << ::testing::PrintToString(log.Events);
  }
  ASSERT_TRUE(PumpUntil([&] { return socket.GetState() == wsConnected && log.Has("connected 0"); }))
      << ::testing::PrintToString(log.Events);
  EXPECT_TRUE(peer.WaitFor("second")) << peer.Log();
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(socket.GetState(), wsConnected) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(log.Count(c.closedEvent), 1) << ::testing::PrintToString(log.Events);
  // After the handler the new connection only ever moved on to connected.
  for (size_t i = eventsAtReconnect; i < log.Events.size(); ++i)
    EXPECT_EQ(log.Events[i].find("closed"), std::string::npos) << ::testing::PrintToString(log.Events);
}

INSTANTIATE_TEST_SUITE_P(
    FirstConnectionEnds, WSocketReconnect,
    ::testing::Values(ReconnectCase{"LocalClose", FirstEnd::LocalClose, "closed 0"},
                      ReconnectCase{"PeerClose", FirstEnd::PeerClose, "closed 0"},
                      ReconnectCase{"SendBeforeConnected", FirstEnd::SendBeforeConnected, "closed 10057"}),
    [](const ::testing::TestParamInfo<ReconnectCase>& info) { return std::string(info.param.name); });

// A handler of OnSessionConnected told of a refusal that connects elsewhere keeps
// the new connection.
TEST(WSocketConnect, ReconnectFromOnSessionConnectedAfterARefusalKeepsTheNewConnection) {
  // The refusal reports "connected 10061", and the handler's Close of that socket logs the single
  // "closed 0" before it connects to the peer.
  const larktest::RefusingPort refusing;
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "print('accepted', flush=True)\n"
      "c.recv(10)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  auto connected = socket.OnSessionConnected;
  bool reconnected = false;
  socket.OnSessionConnected = [&](TObject* sender, Word error) {
    connected(sender, error);
    if (error == 0 || reconnected) return;
    reconnected = true;
    socket.Close();
    Aim(socket, peer.Port());
    socket.Connect();
  };
  Aim(socket, refusing.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return reconnected; }));
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); })) << ::testing::PrintToString(log.Events);
  EXPECT_TRUE(peer.WaitFor("accepted"));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(socket.GetState(), wsConnected) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(log.Count("connected 10061"), 1);
  EXPECT_EQ(log.Count("closed 0"), 1) << ::testing::PrintToString(log.Events);
}

// An empty addr or port means the test leaves that setting unset.
struct ConnectRefusal {
  const char* name;
  const char* addr;
  const char* port;
  const char* message;
};

class WSocketConnectRefusals : public ::testing::TestWithParam<ConnectRefusal> {};

void PrintTo(const ConnectRefusal& c, std::ostream* os) { *os << c.name; }

TEST_P(WSocketConnectRefusals, RaiseOrFireOnError) {
  const ConnectRefusal& c = GetParam();
  // Every name lookup answers error 11001, so the UnknownHost and BadDottedAddress cases do not
  // depend on real name resolution.
  sim::SetNameResolver([](const std::string&) {
    sim::ResolverAnswer answer;
    answer.error = 11001;
    return answer;
  });
  TWSocket socket(nullptr);
  if (*c.addr) socket.SetAddr(c.addr);
  if (*c.port) socket.SetPort(c.port);
  // Without OnError the failure throws and leaves the socket closed.
  try {
    socket.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), c.message);
  }
  EXPECT_EQ(socket.GetState(), wsClosed);

  int errors = 0;
  socket.OnError = [&](TObject* sender) {
    EXPECT_EQ(sender, &socket);
    ++errors;
  };
  // With OnError set, the same failure calls it once, passing the socket as sender, instead of
  // throwing.
  EXPECT_NO_THROW(socket.Connect());
  EXPECT_EQ(errors, 1);
  sim::SetNameResolver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    WSocketConnect, WSocketConnectRefusals,
    ::testing::Values(
        ConnectRefusal{"NoPort", "127.0.0.1", "", "Connect: No Port Specified"},
        ConnectRefusal{"NoAddr", "", "80", "Connect: No IP Address Specified"},
        ConnectRefusal{"PortBeyond65535", "127.0.0.1", "70000",
                       "connect: WSocketResolvePort: Invalid Port."},
        ConnectRefusal{"UnknownService", "127.0.0.1", "no-such-service-here",
                       "connect: WSocketResolvePort: Cannot convert port 'no-such-service-here', "
                       "Error #11004"},
        ConnectRefusal{"UnknownHost", "feeds.invalid", "80",
                       "connect: WSocketResolveHost: Cannot convert host address 'feeds.invalid', "
                       "Error #11001"},
        ConnectRefusal{"BadDottedAddress", "10.0.0.256", "80",
                       "connect: WSocketResolveHost: Cannot convert host address '10.0.0.256', "
                       "Error #11001"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second Connect while connected throws, and the existing connection is kept.
TEST(WSocketConnect, SecondConnectWhileConnectedIsRefused) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("c.recv(10)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("connected 0"); }));
  try {
    socket.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Connect: Socket already in use");
  }
  EXPECT_EQ(socket.GetState(), wsConnected);
}

// With OnError set, a send on an unconnected socket returns -1 and records 10057. Without OnError
// it throws, with the error number, the function name and a description in the message.
TEST(WSocketConnect, SendWhenNotConnectedReports10057AndQueuesNothing) {
  TWSocket socket(nullptr);
  int errors = 0;
  socket.OnError = [&](TObject*) { ++errors; };
  EXPECT_EQ(socket.SendStr("lost"), -1);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(socket.GetLastError(), 10057);

  TWSocket raising(nullptr);
  try {
    raising.SendStr("lost");
    ADD_FAILURE() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Error 10057 in function Send\r\nSocket is not connected");
  }
}

}  // namespace
