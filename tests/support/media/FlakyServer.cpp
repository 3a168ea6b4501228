#include "tests/support/media/FlakyServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <iterator>
#include <limits>
#include <string_view>

namespace larktest {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// The body goes out in pieces of this size at full speed, so that a client that
// closes the connection is noticed by the next send.
constexpr uint64_t kChunk = 16 * 1024;
// A slow answer sends a little every tick, and never more at once than it has earned
// in kMaxBank (a client that stopped reading for a while gets no burst afterwards).
constexpr double kTicksPerSecond = 50;
constexpr double kMaxBank = 0.1;  // seconds
// Largest request head read; more is answered 400.
constexpr size_t kMaxHead = 64 * 1024;
// How long a closing connection waits for the client to close its side, so that what
// was sent last is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);

constexpr Clock::time_point kNever = Clock::time_point::max();

bool IsTokenChar(char ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool IsToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar); }

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits; a number too large for 64 bits is taken as the largest (a range
// ending past any body is a range to the end).
bool ParseCount(std::string_view text, uint64_t* value) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (ec == std::errc::result_out_of_range) *value = std::numeric_limits<uint64_t>::max();
  return true;
}

// Whether a comma-separated header value (Connection) holds the token.
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (SameWord(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

struct RangeAsk {
  enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
  uint64_t first = 0;
  uint64_t last = 0;  // included
};

// A Range value for a body of total bytes: one range of bytes is served; anything else
// (several ranges, other units, a range that ends before it starts) is ignored, and the
// whole body answered.
RangeAsk ParseRange(std::string_view value, uint64_t total) {
  RangeAsk ask;
  value = Trim(value);
  const size_t equals = value.find('=');
  if (equals == std::string_view::npos || !SameWord(Trim(value.substr(0, equals)), "bytes")) return ask;
  const std::string_view bounds = Trim(value.substr(equals + 1));
  const size_t dash = bounds.find('-');
  if (bounds.find(',') != std::string_view::npos || dash == std::string_view::npos) return ask;
  const std::string_view left = Trim(bounds.substr(0, dash)), right = Trim(bounds.substr(dash + 1));
  uint64_t a = 0, b = 0;
  if (left.empty()) {
    // The last b bytes.
    if (!ParseCount(right, &b)) return ask;
    if (b == 0 || total == 0) {
      ask.kind = RangeAsk::Unsatisfiable;
      ask.first = total;
      return ask;
    }
    ask.kind = RangeAsk::Part;
    ask.first = total > b ? total - b : 0;
    ask.last = total - 1;
    return ask;
  }
  if (!ParseCount(left, &a)) return ask;
  if (right.empty()) {
    b = std::numeric_limits<uint64_t>::max();
  } else if (!ParseCount(right, &b) || b < a) {
    return ask;
  }
  ask.first = a;
  if (a >= total) {
    ask.kind = RangeAsk::Unsatisfiable;
    return ask;
  }
  ask.kind = RangeAsk::Part;
  ask.last = std::min(b, total - 1);
  return ask;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
  }
  return "Unknown";
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// How a wait ended: the socket is ready for what was asked, it failed or was closed
// by the client, the server is stopping, the test changed a setting (or the server
// made its connections look again), or the deadline passed.
enum class FlakyServer::Woken { Ready, Gone, Stopped, Changed, Timeout };

struct FlakyServer::Connection {
  int fd = -1;
  // Written by the server (with mutex_ held) whenever the test changes a setting and
  // when it stops; read and emptied by the connection's thread.
  int wake[2] = {-1, -1};
  size_t index = 0;  // 1 for the first accepted
  std::string in;    // received and not yet parsed
  std::thread thread;
  bool done = false;  // the thread has closed fd and will touch nothing more (mutex_)
};

// What one answer sends, and how.
struct FlakyServer::Answer {
  std::shared_ptr<const std::string> body;
  uint64_t from = 0, to = 0;  // the bytes of body sent: [from, to)
  size_t request = 0;         // its place in requests_
  // A slow start: the wait after the bytes [from, waitAt). No wait when it is zero.
  uint64_t waitAt = 0;
  std::chrono::milliseconds wait{0};
};

std::string FlakyServer::Request::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (SameWord(key, name)) return value;
  return {};
}

FlakyServer::FlakyServer(std::string body, std::string contentType)
    : body_(std::make_shared<const std::string>(std::move(body))), contentType_(std::move(contentType)) {}

FlakyServer::~FlakyServer() { Stop(); }

bool FlakyServer::Start() {
  MutexLock guard(startStop_);
  if (acceptor_.joinable()) return false;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    CloseFd(listenFd_);
    return false;
  }
  {
    MutexLock lock(mutex_);
    stopping_ = false;
    port_ = ntohs(addr.sin_port);
  }
  acceptor_ = std::thread([this, listenFd = listenFd_, wakeFd = wakeFds_[0]] { Accept(listenFd, wakeFd); });
  return true;
}

void FlakyServer::Stop() {
  MutexLock guard(startStop_);
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    WakeAll();
  }
  if (acceptor_.joinable()) {
    const char byte = 1;
    while (write(wakeFds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
  }
  // The accepting thread has ended, so no connection is added any more; each has been
  // woken and sees stopping_.
  std::list<std::unique_ptr<Connection>> connections;
  {
    MutexLock lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& c : connections) {
    c->thread.join();
    CloseFd(c->wake[0]);
    CloseFd(c->wake[1]);
  }
  CloseFd(listenFd_);
  CloseFd(wakeFds_[0]);
  CloseFd(wakeFds_[1]);
  MutexLock lock(mutex_);
  port_ = 0;
}

uint16_t FlakyServer::Port() const {
  MutexLock lock(mutex_);
  return port_;
}

std::string FlakyServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void FlakyServer::StallRangesFrom(uint64_t offset) {
  MutexLock lock(mutex_);
  stallFrom_ = offset;
}

void FlakyServer::Unstall() {
  MutexLock lock(mutex_);
  stallFrom_ = 0;
  ++unstalls_;
  WakeAll();
}

void FlakyServer::SlowAfter(uint64_t offset, uint64_t bytesPerSecond) {
  MutexLock lock(mutex_);
  slowFrom_ = offset;
  slowRate_ = bytesPerSecond;
  ++paceChanges_;
  WakeAll();
}

void FlakyServer::Fast() {
  MutexLock lock(mutex_);
  slowRate_ = 0;
  ++paceChanges_;
  WakeAll();
}

void FlakyServer::SlowStart(uint64_t bytes, std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  slowStartBytes_ = bytes;
  slowStartWait_ = std::max(wait, std::chrono::milliseconds(0));
}

std::vector<FlakyServer::Request> FlakyServer::Requests() const {
  MutexLock lock(mutex_);
  return requests_;
}

size_t FlakyServer::RequestCount() const {
  MutexLock lock(mutex_);
  return requests_.size();
}

size_t FlakyServer::HeldAnswers() const {
  MutexLock lock(mutex_);
  return held_;
}

void FlakyServer::WakeAll() {
  const char byte = 1;
  // A full pipe is readable already: the byte is not needed.
  for (auto& c : connections_)
    while (write(c->wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

// --- The accepting thread ----------------------------------------------------------

void FlakyServer::Accept(int listenFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    ReapFinished();
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: look again a little later (or end on Stop).
      pollfd wake = {wakeFd, POLLIN, 0};
      if (poll(&wake, 1, 50) > 0) return;
      continue;
    }
    // Small pieces (the slow answers') go out at once rather than waiting for the
    // client's acknowledgement.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    if (pipe2(c->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      close(fd);
      continue;
    }
    MutexLock lock(mutex_);
    if (stopping_) {
      close(fd);
      CloseFd(c->wake[0]);
      CloseFd(c->wake[1]);
      return;
    }
    c->index = ++accepted_;
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

void FlakyServer::ReapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    MutexLock lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if ((*it)->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : finished) {
    c->thread.join();
    CloseFd(c->wake[0]);
    CloseFd(c->wake[1]);
  }
}

// --- A connection's thread ---------------------------------------------------------

FlakyServer::Woken FlakyServer::Wait(Connection* c, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{c->fd, events, 0}, {c->wake[0], POLLIN, 0}};
    timespec limit{};
    timespec* timeout = nullptr;
    if (deadline != kNever) {
      const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      limit.tv_sec = static_cast<time_t>(ns / 1000000000);
      limit.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &limit;
    }
    const int n = ppoll(fds, 2, timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Woken::Gone;
    if (fds[1].revents != 0) {
      char bytes[64];
      while (read(c->wake[0], bytes, sizeof bytes) > 0) {
      }
      MutexLock lock(mutex_);
      return stopping_ ? Woken::Stopped : Woken::Changed;
    }
    if ((fds[0].revents & events) != 0) return Woken::Ready;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Woken::Gone;
    if (n == 0) return Woken::Timeout;
  }
}

void FlakyServer::Serve(Connection* c) {
  for (;;) {
    size_t headEnd = 0;
    if (!ReadHead(c, &headEnd) || !Respond(c, headEnd)) break;
  }
  close(c->fd);
  MutexLock lock(mutex_);
  c->fd = -1;
  c->done = true;
}

bool FlakyServer::ReadHead(Connection* c, size_t* headEnd) {
  for (;;) {
    // Empty lines before a request are ignored, as clients may send one after a body.
    const size_t start = c->in.find_first_not_of("\r\n");
    c->in.erase(0, start == std::string::npos ? c->in.size() : start);
    size_t end = std::string::npos;
    for (size_t at = c->in.find('\n'); at != std::string::npos; at = c->in.find('\n', at + 1)) {
      if (at + 1 < c->in.size() && c->in[at + 1] == '\n') end = at + 2;
      if (at + 2 < c->in.size() && c->in[at + 1] == '\r' && c->in[at + 2] == '\n') end = at + 3;
      if (end != std::string::npos) break;
    }
    if (end != std::string::npos && end <= kMaxHead) {
      *headEnd = end;
      return true;
    }
    if (c->in.size() > kMaxHead) {
      // Answered as a malformed request: Respond finds no end to its head.
      *headEnd = std::string::npos;
      return true;
    }
    const Woken w = Wait(c, POLLIN, kNever);
    if (w == Woken::Stopped || w == Woken::Gone) return false;
    if (w != Woken::Ready) continue;
    char buffer[16 * 1024];
    const ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;  // the client closed, or a reset
    c->in.append(buffer, static_cast<size_t>(n));
  }
}

bool FlakyServer::Respond(Connection* c, size_t headEnd) {
  Request request;
  request.connection = c->index;
  bool bad = headEnd == std::string::npos;
  std::string head;
  if (!bad) {
    head = c->in.substr(0, headEnd);
    c->in.erase(0, headEnd);
  }

  // The request line, then a field a line, up to the empty line.
  bool keepAlive = false;
  bool http10 = false;
  bool hasBody = false;
  size_t at = 0;
  for (bool first = true; !bad && at < head.size(); first = false) {
    size_t eol = head.find('\n', at);
    std::string_view line(head.data() + at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (first) {
      const size_t space1 = line.find(' '), space2 = line.rfind(' ');
      if (space1 == std::string_view::npos || space1 == space2) {
        bad = true;
        break;
      }
      const std::string_view method = line.substr(0, space1), target = line.substr(space1 + 1, space2 - space1 - 1),
                             version = line.substr(space2 + 1);
      request.method = std::string(method);
      request.path = std::string(target);
      const bool targetOk = !target.empty() && std::all_of(target.begin(), target.end(), [](char ch) {
        return static_cast<unsigned char>(ch) > ' ' && ch != 0x7f;
      });
      const bool versionOk =
          version.size() == 8 && version.substr(0, 7) == "HTTP/1." && version[7] >= '0' && version[7] <= '9';
      if (!IsToken(method) || !targetOk || !versionOk) {
        bad = true;
        break;
      }
      http10 = version == "HTTP/1.0";
      keepAlive = !http10;
      continue;
    }
    // A field: a name, a colon, a value. Folded lines are no longer HTTP.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
      bad = true;
      break;
    }
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
  }
  if (!bad) {
    const std::string connection = request.Header("Connection");
    if (HasToken(connection, "close")) keepAlive = false;
    if (HasToken(connection, "keep-alive")) keepAlive = true;
    const std::string length = request.Header("Content-Length");
    hasBody = (!length.empty() && length != "0") || !request.Header("Transfer-Encoding").empty();
  }
  // A request with a body is answered and its connection closed: its body is not read.
  if (hasBody) keepAlive = false;
  const bool get = request.method == "GET", headOnly = request.method == "HEAD";
  if (bad || !(get || headOnly)) keepAlive = false;

  // Decide the answer, and record the request, in one step: a setting changed
  // meanwhile applies wholly or not at all.
  std::string answer;
  Answer a;
  bool hold = false;
  uint64_t unstalls = 0;
  int status = 0;
  {
    MutexLock lock(mutex_);
    a.body = body_;
    const uint64_t total = a.body->size();
    if (bad) {
      request.status = 400;
    } else if (!(get || headOnly)) {
      request.status = 405;
    } else {
      const std::string rangeValue = request.Header("Range");
      const RangeAsk ask = rangeValue.empty() ? RangeAsk{} : ParseRange(rangeValue, total);
      request.ranged = ask.kind != RangeAsk::Whole;
      request.rangeStart = ask.first;
      if (ask.kind == RangeAsk::Unsatisfiable) {
        request.status = 416;
      } else {
        request.status = ask.kind == RangeAsk::Part ? 206 : 200;
        a.from = ask.kind == RangeAsk::Part ? ask.first : 0;
        a.to = ask.kind == RangeAsk::Part ? ask.last + 1 : total;
        answer = "Content-Type: " + contentType_ + "\r\nContent-Length: " + std::to_string(a.to - a.from) + "\r\n";
        if (request.status == 206)
          answer += "Content-Range: bytes " + std::to_string(a.from) + "-" + std::to_string(a.to - 1) + "/" +
                    std::to_string(total) + "\r\n";
        if (get) {
          request.bodyLength = a.to - a.from;
          hold = request.status == 206 && stallFrom_ > 0 && a.from >= stallFrom_;
          request.stalled = hold;
          unstalls = unstalls_;
          if (slowStartWait_.count() > 0 && a.to - a.from > slowStartBytes_) {
            request.slowStart = true;
            a.waitAt = a.from + slowStartBytes_;
            a.wait = slowStartWait_;
            slowStartWait_ = std::chrono::milliseconds(0);
          }
        } else {
          a.to = a.from;
        }
      }
    }
    switch (request.status) {
      case 400:
      case 405:
        answer = "Content-Type: text/plain\r\nContent-Length: " +
                 std::to_string(std::string_view(Reason(request.status)).size() + 1) + "\r\n";
        if (request.status == 405) answer += "Allow: GET, HEAD\r\n";
        break;
      case 416:
        answer = "Content-Range: bytes */" + std::to_string(total) + "\r\nContent-Length: 0\r\n";
        break;
    }
    status = request.status;
    a.request = requests_.size();
    requests_.push_back(std::move(request));
  }

  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  if (status != 400 && status != 405) out += "Accept-Ranges: bytes\r\n";
  out += answer;
  if (!keepAlive) {
    out += "Connection: close\r\n";
  } else if (http10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  if (status == 400 || status == 405) out += std::string(Reason(status)) + "\n";
  if (!SendAll(c, out) || (hold && !Hold(c, unstalls)) || !SendBody(c, a)) return false;
  if (keepAlive) return true;
  CloseGracefully(c);
  return false;
}

bool FlakyServer::SendAll(Connection* c, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(c->fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;  // EPIPE, ECONNRESET: the client has gone
    const Woken w = Wait(c, POLLOUT, kNever);
    if (w == Woken::Stopped || w == Woken::Gone) return false;
  }
  return true;
}

// Holds the answer, after its header, until Unstall (the count of them differs from
// unstalls, the count when the answer was decided), Stop, or the client closes.
bool FlakyServer::Hold(Connection* c, uint64_t unstalls) {
  {
    MutexLock lock(mutex_);
    if (stopping_) return false;
    if (unstalls_ != unstalls) return true;
    ++held_;
  }
  bool go = false;
  for (;;) {
    // Only the client's closing wakes the wait on the socket: a request it sends
    // meanwhile waits its turn.
    const Woken w = Wait(c, POLLRDHUP, kNever);
    if (w == Woken::Changed) {
      MutexLock lock(mutex_);
      if (unstalls_ == unstalls) continue;
      go = true;
    }
    break;
  }
  MutexLock lock(mutex_);
  --held_;
  return go && !stopping_;
}

bool FlakyServer::SendBody(Connection* c, const Answer& a) {
  uint64_t pos = a.from;
  // The pacing of the slow part: bytes earned and not yet sent, as of when, and the
  // settings they were earned under.
  bool pacing = false;
  uint64_t paceChanges = 0;
  double credit = 0;
  Clock::time_point earned{};
  bool waited = a.wait.count() == 0;
  while (pos < a.to) {
    if (!waited && pos >= a.waitAt) {
      if (!WaitToGoOn(c, a)) return false;
      waited = true;
      // Nothing was earned by the pace meanwhile.
      pacing = false;
    }
    uint64_t slowFrom = 0, rate = 0, changes = 0;
    {
      MutexLock lock(mutex_);
      if (stopping_) return false;
      slowFrom = slowFrom_;
      rate = slowRate_;
      changes = paceChanges_;
    }
    uint64_t n = std::min(a.to - pos, kChunk);
    if (rate > 0 && pos >= slowFrom) {
      const Clock::time_point now = Clock::now();
      if (!pacing || changes != paceChanges) {
        pacing = true;
        paceChanges = changes;
        credit = 0;
        earned = now;
      }
      const double perSecond = static_cast<double>(rate);
      credit = std::min(credit + perSecond * std::chrono::duration<double>(now - earned).count(),
                        std::max(perSecond * kMaxBank, 1.0));
      earned = now;
      // A tick's worth (a byte at least) goes at once.
      const double step = std::min(std::max(perSecond / kTicksPerSecond, 1.0), static_cast<double>(a.to - pos));
      if (credit < step) {
        const auto wait =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((step - credit) / perSecond));
        const Woken w = Wait(c, 0, now + wait);
        if (w == Woken::Stopped || w == Woken::Gone || w == Woken::Ready) return false;
        continue;
      }
      n = std::min(n, static_cast<uint64_t>(credit));
    } else {
      pacing = false;
      // Full speed up to where the slow part begins.
      if (rate > 0) n = std::min(n, slowFrom - pos);
    }
    // Up to where the slow start waits.
    if (!waited) n = std::min(n, a.waitAt - pos);
    const ssize_t sent = send(c->fd, a.body->data() + pos, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;  // the client has gone
      const Woken w = Wait(c, POLLOUT, kNever);
      if (w == Woken::Stopped || w == Woken::Gone) return false;
      continue;
    }
    pos += static_cast<uint64_t>(sent);
    if (pacing) credit -= static_cast<double>(sent);
    MutexLock lock(mutex_);
    requests_[a.request].bodySent += static_cast<uint64_t>(sent);
  }
  MutexLock lock(mutex_);
  requests_[a.request].complete = true;
  return true;
}

// Sends nothing for the answer's wait, the connection open; only Stop or the client's
// closing ends it early. Notes when it ended.
bool FlakyServer::WaitToGoOn(Connection* c, const Answer& a) {
  const Clock::time_point deadline = Clock::now() + a.wait;
  for (;;) {
    // As in Hold, a request the client sends meanwhile waits its turn.
    const Woken w = Wait(c, POLLRDHUP, deadline);
    if (w == Woken::Changed) continue;
    if (w != Woken::Timeout) return false;
    break;
  }
  MutexLock lock(mutex_);
  if (stopping_) return false;
  requests_[a.request].waitEnded = Clock::now();
  return true;
}

// Sends nothing more, and reads until the client closes (kLinger at most), so that the
// last answer reaches it rather than a reset for what it sent after.
void FlakyServer::CloseGracefully(Connection* c) {
  shutdown(c->fd, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + kLinger;
  for (;;) {
    const Woken w = Wait(c, POLLIN, deadline);
    if (w == Woken::Changed) continue;
    if (w != Woken::Ready) return;
    char buffer[4096];
    const ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
  }
}

}  // namespace larktest
