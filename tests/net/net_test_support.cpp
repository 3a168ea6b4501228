/*
 * Builds the peers and recorders that the socket tests share. PythonServer::Start and
 * StartPythonClient join Prelude, a listening or connecting stub, and the caller's body indented
 * under "if True:". They run the result with python3 through a PeerProcess, and a server's port is
 * read back from the "ready N" line it prints. EventLog hooks the handlers of a TCustomWSocket so
 * that each event appends a short text to Events, and its destructor sets those handlers back to
 * null. RandomBytes and Sha256Hex give repeatable payloads and a digest that can be compared with
 * what the peer computes.
 */
#include "tests/net/net_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace nettest {

namespace {

// Python source put before every peer script. recv_exactly loops until n bytes have come or recv
// returns nothing at end of stream, so it can return fewer than n bytes when the other side
// closes.
const char* const Prelude =
    "import socket, sys, time, os, hashlib\n"
    "def recv_exactly(c, n):\n"
    "    data = b''\n"
    "    while len(data) < n:\n"
    "        piece = c.recv(n - len(data))\n"
    "        if not piece: break\n"
    "        data += piece\n"
    "    return data\n";

// Puts four spaces before the first line and after each newline so body sits inside the "if True:"
// block. For example, "a\nb\n" becomes "    a\n    b\n    \n", and the trailing line of spaces
// counts as blank to Python.
std::string Indent(const std::string& body) {
  std::string out = "    ";
  for (char ch : body) {
    out += ch;
    if (ch == '\n') out += "    ";
  }
  return out + "\n";
}

}  // namespace

bool PythonServer::Start(const std::string& body, const std::vector<std::string>& args) {
  // An empty answer from RequireProgram means python3 is not available; Start then returns false
  // without recording a failure of its own.
  if (larktest::RequireProgram(Python).empty()) return false;
  // Binding port 0 lets the system pick a free port. The port is printed and flushed before
  // accept, so Start can return while the peer is still waiting for a client.
  const std::string script = std::string(Prelude) +
                             "srv = socket.socket()\n"
                             "srv.bind(('127.0.0.1', 0))\n"
                             "srv.listen(5)\n"
                             "print('ready %d' % srv.getsockname()[1], flush=True)\n"
                             "c, _ = srv.accept()\n"
                             "if True:\n" +
                             Indent(body);
  // "-u" keeps the peer's output unbuffered, and the extra args reach the script as sys.argv[1]
  // onward.
  std::vector<std::string> argv = {Python, "-u", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!process_.Start(argv)) return false;
  if (!process_.WaitForOutput("ready ")) {
    ADD_FAILURE() << "the python peer did not start:\n" << process_.Log();
    return false;
  }
  const std::string log = process_.Log();
  // Takes the digits that follow the first "ready " in the log; stoi stops at the newline after
  // them.
  port_ = static_cast<uint16_t>(std::stoi(log.substr(log.find("ready ") + 6)));
  return true;
}

// The port travels as sys.argv[1], not in the script text. Only the process start is awaited, not
// the connection.
bool StartPythonClient(larktest::PeerProcess& process, uint16_t port, const std::string& body) {
  if (larktest::RequireProgram(Python).empty()) return false;
  const std::string script = std::string(Prelude) +
                             "c = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                             "if True:\n" +
                             Indent(body);
  return process.Start({Python, "-u", "-c", script, std::to_string(port)});
}

// These names make up EventLog's "state from>to" entries; a value outside the listed cases gives
// "?".
std::string StateName(TSocketState state) {
  switch (state) {
    case wsInvalidState:
      return "invalid";
    case wsOpened:
      return "opened";
    case wsBound:
      return "bound";
    case wsConnecting:
      return "connecting";
    case wsSocksConnected:
      return "socksconnected";
    case wsConnected:
      return "connected";
    case wsAccepting:
      return "accepting";
    case wsListening:
      return "listening";
    case wsClosed:
      return "closed";
  }
  return "?";
}

// Every handler captures this, so the log must stay alive for as long as its handlers are
// installed on the socket.
EventLog::EventLog(TCustomWSocket& socket) : socket_(socket) {
  socket.OnChangeState = [this](TObject*, TSocketState from, TSocketState to) {
    Events.push_back("state " + StateName(from) + ">" + StateName(to));
  };
  socket.OnSessionConnected = [this](TObject*, Word error) {
    Events.push_back("connected " + std::to_string(error));
  };
  socket.OnSessionClosed = [this](TObject*, Word error) {
    Events.push_back("closed " + std::to_string(error));
  };
  socket.OnSessionAvailable = [this](TObject*, Word error) {
    Events.push_back("available " + std::to_string(error));
  };
  socket.OnDataSent = [this](TObject*, Word error) { Events.push_back("sent " + std::to_string(error)); };
  socket.OnSendData = [this](TObject*, Integer count) {
    if (LogSendData) Events.push_back("senddata " + std::to_string(count));
  };
  socket.OnDnsLookupDone = [this](TObject*, Word error) {
    Events.push_back("dns " + std::to_string(error));
  };
  socket.OnDataAvailable = [this](TObject*, Word error) {
    // Back-to-back notifications collapse into one "data" entry, so tests see bursts rather than
    // single notifications. A nonzero error still adds its own entry.
    if (Events.empty() || Events.back() != "data") Events.push_back("data");
    if (error != 0) Events.push_back("data error " + std::to_string(error));
    if (!ReadOnData) return;
    char buffer[65536];
    // Drains the socket in chunks of up to 64 KiB until Receive answers zero or less, so each
    // notification leaves nothing unread.
    for (;;) {
      const Integer n = socket_.Receive(buffer, sizeof buffer);
      if (n <= 0) break;
      Received.append(buffer, static_cast<size_t>(n));
    }
  };
  // The bool argument is left as the socket passed it.
  socket.OnBgException = [this](TObject*, Exception* e, bool&) {
    Events.push_back("bg " + e->Message());
  };
}

// Sets every handler that the constructor installed back to null, so no lambda holding a dangling
// this stays on the socket.
EventLog::~EventLog() {
  socket_.OnChangeState = nullptr;
  socket_.OnSessionConnected = nullptr;
  socket_.OnSessionClosed = nullptr;
  socket_.OnSessionAvailable = nullptr;
  socket_.OnDataSent = nullptr;
  socket_.OnSendData = nullptr;
  socket_.OnDnsLookupDone = nullptr;
  socket_.OnDataAvailable = nullptr;
  socket_.OnBgException = nullptr;
}

// Matches whole entries only, so "closed" does not match "closed 0".
bool EventLog::Has(const std::string& event) const {
  return std::find(Events.begin(), Events.end(), event) != Events.end();
}

int EventLog::Count(const std::string& event) const {
  return static_cast<int>(std::count(Events.begin(), Events.end(), event));
}

// Each generator output fills four bytes, lowest byte first; the last n % 4 bytes take the low
// byte of one output each. With n = 6, one output fills bytes 0 to 3 and two more outputs give
// bytes 4 and 5. mt19937 is fully defined by the standard, so a seed gives the same bytes
// everywhere.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string data(n, '\0');
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t value = generator();
    data[i] = static_cast<char>(value);
    data[i + 1] = static_cast<char>(value >> 8);
    data[i + 2] = static_cast<char>(value >> 16);
    data[i + 3] = static_cast<char>(value >> 24);
  }
  for (; i < n; ++i) data[i] = static_cast<char>(generator());
  return data;
}

// Writes the data to a temporary file and runs sha256sum on it. The temporary ofstream is closed
// at the end of its statement, before the command reads the file. The tool prints the hex digest
// and then a space, so only the text before the first space is kept.
std::string Sha256Hex(const std::string& data) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "data.bin";
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  const std::string out = larktest::RunCommand({"sha256sum", path});
  return out.substr(0, out.find(' '));
}

}  // namespace nettest
