// The send queue and the receive loop: block shapes, OnDataSent from the loop, large
// and odd-sized sends read by the test itself (at once, or after later Sends have
// joined the queue, or after a close), and a large transfer to a slow python3 reader
// and back.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "net/WSocket.h"
#include "tests/net/net_test_support.h"
#include "tests/support/Pump.h"

namespace {

using larktest::PumpUntil;
using nettest::Aim;
using nettest::EventLog;
using nettest::PythonServer;
using nettest::RawPeer;

constexpr Integer kBlock = TCustomWSocket::kSendBlockSize;

// Connects and waits for the OnDataSent that follows every connection.
void ConnectAndSettle(TWSocket& socket, EventLog& log, uint16_t port) {
  Aim(socket, port);
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  log.Events.clear();
}

// Connects to a peer the test reads itself; the peer takes the connection.
void ConnectToRawPeer(TWSocket& socket, EventLog& log, RawPeer& peer) {
  ConnectAndSettle(socket, log, peer.Port());
  ASSERT_TRUE(peer.Accept());
}

// Pumps while the peer reads, until it has n bytes or the sender has closed.
bool ReadUntil(RawPeer& peer, size_t n, uint32_t timeoutMs = 60000) {
  return PumpUntil(
             [&] {
               peer.Drain();
               return peer.Received.size() >= n || peer.Ended;
             },
             timeoutMs) &&
         peer.Received.size() >= n;
}

// Every send call as OnSendData reports it; a call that runs over the end of a block
// (the stream cut into kBlock pieces from the first byte of the connection) counts
// as a crossing.
struct SendCalls {
  size_t Calls = 0;
  size_t Total = 0;
  size_t Crossings = 0;
  void Hook(TCustomWSocket& socket) {
    socket.OnSendData = [this](TObject*, Integer count) {
      if (Total % kBlock + static_cast<size_t>(count) > static_cast<size_t>(kBlock)) ++Crossings;
      ++Calls;
      Total += static_cast<size_t>(count);
    };
  }
};

TEST(WSocketSendQueue, SendQueuesWholeBlocksAndReportsTheDrainFromTheLoop) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("print('got %d' % len(recv_exactly(c, 3000)), flush=True)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectAndSettle(socket, log, peer.Port());
  log.LogSendData = true;
  const std::string data = nettest::RandomBytes(3000, 1);
  EXPECT_EQ(socket.Send(data.data(), 3000), 3000);
  // One send per block; OnDataSent only later, from the message loop.
  EXPECT_EQ(log.Events, (std::vector<std::string>{"senddata 1460", "senddata 1460", "senddata 80"}));
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(log.Count("sent 0"), 1);
  EXPECT_TRUE(peer.WaitFor("got 3000"));
}

TEST(WSocketSendQueue, SendOfNothingFlushesWhatIsQueued) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start("print('got ' + recv_exactly(c, 3).decode(), flush=True)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectAndSettle(socket, log, peer.Port());
  socket.PutStringInSendBuffer("abc");
  EXPECT_TRUE(peer.Process().Running());
  EXPECT_EQ(socket.Send(nullptr, 0), 0);
  EXPECT_TRUE(peer.WaitFor("got abc"));
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  EXPECT_EQ(socket.SendStr(""), 0);
}

TEST(WSocketSendQueue, WithoutAHandlerArrivingDataIsReadAndDropped) {
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "c.sendall(b'q' * 5000)\n"
      "print('sent', flush=True)\n"
      "recv_exactly(c, 1)\n"
      "c.sendall(b'after')\n"
      "recv_exactly(c, 1)\n"));
  TWSocket socket(nullptr);
  EventLog log(socket);
  const TDataAvailable reader = socket.OnDataAvailable;
  socket.OnDataAvailable = nullptr;
  ConnectAndSettle(socket, log, peer.Port());
  ASSERT_TRUE(peer.WaitFor("sent"));
  ASSERT_TRUE(PumpUntil([&] { return socket.GetRcvdCount() == 0; }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(socket.GetRcvdCount(), 0);
  EXPECT_EQ(socket.GetReadCount(), 0);
  // Once a handler is there, what comes next is delivered, and nothing of before.
  socket.OnDataAvailable = reader;
  socket.SendStr("!");
  ASSERT_TRUE(PumpUntil([&] { return log.Received.size() >= 5; }));
  EXPECT_EQ(log.Received, "after");
  EXPECT_EQ(socket.GetState(), wsConnected);
}

TEST(WSocketSendQueue, FlushPumpsUntilTheQueueIsHandedOver) {
  const size_t size = 8 << 20;
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "total = int(sys.argv[1])\n"
      "got = 0\n"
      "while got < total:\n"
      "    data = c.recv(65536)\n"
      "    if not data: break\n"
      "    got += len(data)\n"
      "    time.sleep(0.0005)\n"
      "print('got %d' % got, flush=True)\n",
      {std::to_string(size)}));
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectAndSettle(socket, log, peer.Port());
  const std::string data = nettest::RandomBytes(size, 2);
  EXPECT_EQ(socket.Send(data.data(), static_cast<Integer>(size)), static_cast<Integer>(size));
  socket.Flush();
  EXPECT_EQ(socket.GetState(), wsConnected);
  EXPECT_TRUE(peer.WaitFor("got " + std::to_string(size), 60000)) << peer.Log();
}

// ---- Large and odd-sized sends -----------------------------------------------------------

struct LargeSendCase {
  const char* name;
  size_t size;
  // With an OnSendData handler, every send call is seen.
  bool heard;
  friend void PrintTo(const LargeSendCase& c, std::ostream* os) { *os << c.name; }
};

class WSocketLargeSend : public testing::TestWithParam<LargeSendCase> {};

// The bytes arrive whole and in order; with an OnSendData handler they go out one
// block (or the rest of one) per send call, as a queue of kBlock blocks sends them;
// OnDataSent fires once, after Send has returned.
TEST_P(WSocketLargeSend, ArrivesWholeAndInOrderABlockPerSendCall) {
  const LargeSendCase& c = GetParam();
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectToRawPeer(socket, log, peer);
  SendCalls calls;
  if (c.heard)
    calls.Hook(socket);
  else
    socket.OnSendData = nullptr;
  const std::string data = nettest::RandomBytes(c.size, static_cast<uint32_t>(c.size));
  EXPECT_EQ(socket.Send(data.data(), static_cast<Integer>(c.size)), static_cast<Integer>(c.size));
  EXPECT_FALSE(log.Has("sent 0"));
  ASSERT_TRUE(ReadUntil(peer, c.size)) << peer.Received.size() << " of " << c.size;
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  peer.Drain();
  ASSERT_EQ(peer.Received.size(), c.size);
  EXPECT_TRUE(peer.Received == data) << "the bytes differ";
  EXPECT_EQ(log.Count("sent 0"), 1);
  EXPECT_FALSE(peer.Ended);
  if (c.heard) {
    EXPECT_EQ(calls.Total, c.size);
    EXPECT_EQ(calls.Crossings, 0u);
    EXPECT_GE(calls.Calls, (c.size + kBlock - 1) / kBlock);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WSocketLargeSend,
    testing::Values(LargeSendCase{"OneByte", 1, true}, LargeSendCase{"OneShortOfABlock", 1459, true},
                    LargeSendCase{"OneBlock", 1460, true}, LargeSendCase{"OneOverABlock", 1461, true},
                    LargeSendCase{"TwoBlocksAndOne", 2921, true},
                    LargeSendCase{"Odd64K", 65537, true},
                    LargeSendCase{"OddMegabyte", (1u << 20) + 7, true},
                    LargeSendCase{"OddMegabyteUnheard", (1u << 20) + 7, false},
                    LargeSendCase{"Large", (24u << 20) + 13, true},
                    LargeSendCase{"LargeUnheard", (24u << 20) + 13, false}),
    [](const testing::TestParamInfo<LargeSendCase>& info) { return std::string(info.param.name); });

class WSocketSendBehindPending : public testing::TestWithParam<bool> {};

// While the peer reads nothing, a large Send waits in the queue; every later Send,
// a PutStringInSendBuffer and a SendLine join it behind, and the peer gets it all in
// order, still one block per heard send call, with one OnDataSent at the end.
TEST_P(WSocketSendBehindPending, LaterSendsJoinTheQueueInOrder) {
  const bool heard = GetParam();
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectToRawPeer(socket, log, peer);
  SendCalls calls;
  if (heard)
    calls.Hook(socket);
  else
    socket.OnSendData = nullptr;

  std::string expected = nettest::RandomBytes((16u << 20) + 3, 11);
  EXPECT_EQ(socket.Send(expected.data(), static_cast<Integer>(expected.size())),
            static_cast<Integer>(expected.size()));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  ASSERT_FALSE(log.Has("sent 0")) << "the first Send was taken whole; nothing waits in the queue";

  const std::string small = nettest::RandomBytes(100, 12);
  EXPECT_EQ(socket.Send(small.data(), 100), 100);
  expected += small;
  socket.PutStringInSendBuffer("xyz");
  EXPECT_EQ(socket.Send(nullptr, 0), 0);
  expected += "xyz";
  const std::string odd = nettest::RandomBytes((3u << 20) + 1, 13);
  EXPECT_EQ(socket.Send(odd.data(), static_cast<Integer>(odd.size())), static_cast<Integer>(odd.size()));
  expected += odd;
  const std::string line = nettest::RandomBytes(5000, 14);
  EXPECT_EQ(socket.SendLine(line), 5002);
  expected += line + "\r\n";
  EXPECT_FALSE(log.Has("sent 0"));

  ASSERT_TRUE(ReadUntil(peer, expected.size())) << peer.Received.size() << " of " << expected.size();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  peer.Drain();
  ASSERT_EQ(peer.Received.size(), expected.size());
  EXPECT_TRUE(peer.Received == expected) << "the bytes differ";
  EXPECT_EQ(log.Count("sent 0"), 1);
  if (heard) {
    EXPECT_EQ(calls.Total, expected.size());
    EXPECT_EQ(calls.Crossings, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(OnSendData, WSocketSendBehindPending, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Heard" : "Unheard");
                         });

// A line longer than many blocks goes out whole with its end; the end shares the
// last block of the line, as if both had been queued together.
TEST(WSocketSendLine, LongLineArrivesWholeWithItsEnd) {
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectToRawPeer(socket, log, peer);
  SendCalls calls;
  calls.Hook(socket);
  const std::string line = nettest::RandomBytes((3u << 20) + 5, 31);
  EXPECT_EQ(socket.SendLine(line), static_cast<Integer>(line.size() + 2));
  socket.SetLineEnd("");
  EXPECT_EQ(socket.SendLine("tail"), 4);
  ASSERT_TRUE(ReadUntil(peer, line.size() + 6));
  ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") == 2; }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  peer.Drain();
  EXPECT_TRUE(peer.Received == line + "\r\ntail") << peer.Received.size() << " bytes";
  EXPECT_EQ(calls.Total, line.size() + 6);
  EXPECT_EQ(calls.Crossings, 0u);

  // A short line and its end are one send call.
  std::vector<Integer> counts;
  socket.OnSendData = [&](TObject*, Integer count) { counts.push_back(count); };
  socket.SetLineEnd("\r\n");
  EXPECT_EQ(socket.SendLine(std::string(1000, 'l')), 1002);
  EXPECT_EQ(counts, (std::vector<Integer>{1002}));
}

// A handler of OnSendData that drops the queue and queues new bytes: the send loop
// goes on with the new bytes only, and nothing of the dropped ones follows.
TEST(WSocketSendQueue, QueueDroppedFromOnSendDataGoesOnWithTheNewBytes) {
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  ConnectToRawPeer(socket, log, peer);
  const std::string data = nettest::RandomBytes((4u << 20) + 9, 51);
  size_t first = 0;
  socket.OnSendData = [&](TObject*, Integer count) {
    if (first != 0) return;
    first = static_cast<size_t>(count);
    socket.DeleteBufferedData();
    socket.PutStringInSendBuffer("new");
  };
  EXPECT_EQ(socket.Send(data.data(), static_cast<Integer>(data.size())), static_cast<Integer>(data.size()));
  ASSERT_GT(first, 0u);
  ASSERT_TRUE(ReadUntil(peer, first + 3));
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  peer.Drain();
  EXPECT_TRUE(peer.Received == data.substr(0, first) + "new") << peer.Received.size() << " bytes";
}

// A handler of OnSendData that closes the socket in the middle of a large Send.
TEST(WSocketSendQueue, CloseFromOnSendDataEndsTheSendQuietly) {
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  socket.SetLingerOnOff(wsLingerOff);
  ConnectToRawPeer(socket, log, peer);
  const std::string data = nettest::RandomBytes((4u << 20) + 9, 52);
  size_t handedOver = 0;
  socket.OnSendData = [&](TObject*, Integer count) {
    handedOver += static_cast<size_t>(count);
    if (handedOver > 100000) socket.Close();
  };
  EXPECT_EQ(socket.Send(data.data(), static_cast<Integer>(data.size())), static_cast<Integer>(data.size()));
  EXPECT_EQ(socket.GetState(), wsClosed);
  EXPECT_EQ(log.Count("closed 0"), 1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        peer.Drain();
        return peer.Ended;
      },
      30000));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_FALSE(log.Has("sent 0"));
  EXPECT_EQ(peer.EndError, 0);
  ASSERT_EQ(peer.Received.size(), handedOver);
  EXPECT_TRUE(peer.Received == data.substr(0, handedOver)) << "the bytes differ";
}

// ---- Closing with data queued -------------------------------------------------------------

struct CloseCase {
  const char* name;
  TSocketLingerOnOff linger;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class WSocketCloseWithDataQueued : public testing::TestWithParam<CloseCase> {};

// A close drops what is still queued: the peer gets a prefix of the data, in order
// (with the linger off, exactly what Winsock had taken, then an orderly end; with
// the default linger of 0 s, the connection is reset and the prefix may be
// shorter). A connection that the socket adopts afterwards carries only new bytes.
TEST_P(WSocketCloseWithDataQueued, ThePeerGetsAPrefixAndTheNextConnectionNothingOld) {
  const CloseCase& c = GetParam();
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  socket.SetLingerOnOff(c.linger);
  ConnectToRawPeer(socket, log, peer);
  size_t handedOver = 0;
  socket.OnSendData = [&](TObject*, Integer count) { handedOver += static_cast<size_t>(count); };
  const std::string data = nettest::RandomBytes((16u << 20) + 5, 21);
  EXPECT_EQ(socket.Send(data.data(), static_cast<Integer>(data.size())), static_cast<Integer>(data.size()));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  ASSERT_FALSE(log.Has("sent 0")) << "the Send was taken whole; nothing waits in the queue";

  socket.Close();
  EXPECT_EQ(socket.GetState(), wsClosed);
  EXPECT_EQ(log.Count("closed 0"), 1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        peer.Drain();
        return peer.Ended;
      },
      30000));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(log.Count("closed 0"), 1);
  EXPECT_FALSE(log.Has("sent 0"));
  EXPECT_LT(handedOver, data.size());
  ASSERT_LE(peer.Received.size(), handedOver);
  EXPECT_EQ(std::memcmp(peer.Received.data(), data.data(), peer.Received.size()), 0)
      << "what arrived is not the start of the data";
  if (c.linger == wsLingerOff) {
    EXPECT_EQ(peer.Received.size(), handedOver);
    EXPECT_EQ(peer.EndError, 0);
  }

  // The same component adopts an accepted connection: only what is sent now goes.
  TWSocket listener(nullptr);
  listener.SetAddr("127.0.0.1");
  listener.SetPort("0");
  winsock::SOCKET accepted = winsock::INVALID_SOCKET;
  listener.OnSessionAvailable = [&](TObject*, Word) { accepted = listener.Accept(); };
  listener.Listen();
  larktest::PeerProcess client;
  ASSERT_TRUE(nettest::StartPythonClient(client, static_cast<uint16_t>(std::stoi(listener.GetXPort())),
                                         "data = b''\n"
                                         "while True:\n"
                                         "    piece = c.recv(65536)\n"
                                         "    if not piece: break\n"
                                         "    data += piece\n"
                                         "print('got %d %s' % (len(data), data[:8].decode('latin-1')), flush=True)\n"));
  ASSERT_TRUE(PumpUntil([&] { return accepted != winsock::INVALID_SOCKET; }));
  log.Events.clear();
  socket.Dup(accepted);
  ASSERT_EQ(socket.GetState(), wsConnected);
  socket.SetLingerOnOff(wsLingerOff);
  EXPECT_EQ(socket.SendStr("fresh"), 5);
  ASSERT_TRUE(PumpUntil([&] { return log.Has("sent 0"); }));
  socket.Close();
  EXPECT_TRUE(client.WaitForOutput("got 5 fresh", 10000)) << client.Log();
}

INSTANTIATE_TEST_SUITE_P(Linger, WSocketCloseWithDataQueued,
                         testing::Values(CloseCase{"LingerOff", wsLingerOff},
                                         CloseCase{"DefaultLinger", wsLingerOn}),
                         [](const testing::TestParamInfo<CloseCase>& info) {
                           return std::string(info.param.name);
                         });

// Everything handed over before a graceful close arrives whole, then the end.
TEST(WSocketCloseAfterSend, EverythingSentBeforeTheCloseArrives) {
  RawPeer peer;
  TWSocket socket(nullptr);
  EventLog log(socket);
  socket.SetLingerOnOff(wsLingerOff);
  ConnectToRawPeer(socket, log, peer);
  const std::string data = nettest::RandomBytes((5u << 20) + 7, 41);
  EXPECT_EQ(socket.Send(data.data(), static_cast<Integer>(data.size())), static_cast<Integer>(data.size()));
  ASSERT_TRUE(PumpUntil(
      [&] {
        peer.Drain();
        return log.Has("sent 0");
      },
      60000));
  socket.Close();
  EXPECT_EQ(log.Count("closed 0"), 1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        peer.Drain();
        return peer.Ended;
      },
      30000));
  EXPECT_EQ(peer.EndError, 0);
  ASSERT_EQ(peer.Received.size(), data.size());
  EXPECT_TRUE(peer.Received == data) << "the bytes differ";
}

// 64 MB of random bytes go through the queue to a reader that starts slowly (so the
// queue backs up and sending waits for FD_WRITE), come back, and match.
TEST(WSocketTransfer, LargeTransferToASlowReaderAndBackIsByteExact) {
  const size_t size = 64u << 20;
  PythonServer peer;
  ASSERT_TRUE(peer.Start(
      "total = int(sys.argv[1])\n"
      "slow = 4 << 20\n"
      "h = hashlib.sha256()\n"
      "got = 0\n"
      "while got < total:\n"
      "    data = c.recv(4096 if got < slow else 262144)\n"
      "    if not data: break\n"
      "    h.update(data)\n"
      "    c.sendall(data)\n"
      "    got += len(data)\n"
      "    if got < slow: time.sleep(0.001)\n"
      "print('sha ' + h.hexdigest(), flush=True)\n"
      "c.close()\n",
      {std::to_string(size)}));
  TWSocket socket(nullptr);
  EventLog log(socket);
  log.Received.reserve(size);
  const std::string data = nettest::RandomBytes(size, 64);
  auto connected = socket.OnSessionConnected;
  Integer answer = 0;
  socket.OnSessionConnected = [&](TObject* sender, Word error) {
    connected(sender, error);
    answer = socket.Send(data.data(), static_cast<Integer>(size));
  };
  Aim(socket, peer.Port());
  socket.Connect();
  ASSERT_TRUE(PumpUntil([&] { return log.Has("closed 0"); }, 60000))
      << log.Received.size() << " bytes back\n" << peer.Log();
  EXPECT_EQ(answer, static_cast<Integer>(size));
  ASSERT_EQ(log.Received.size(), size);
  EXPECT_TRUE(log.Received == data) << "the bytes that came back differ";
  EXPECT_EQ(socket.GetReadCount(), 0);  // reset by the close
  EXPECT_TRUE(peer.WaitFor("sha " + nettest::Sha256Hex(data))) << peer.Log();
}

}  // namespace
