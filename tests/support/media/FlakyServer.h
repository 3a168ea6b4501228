// An HTTP/1.1 server of the test's own for the media players: it serves one resource
// (bytes and a content type) at any path on 127.0.0.1, answers ranges and keeps
// connections alive as a real web server does, and can be told, at any moment, to hold
// the answers to ranges from some offset on (a server that has stopped answering), to
// send the bytes past an offset slowly (a slow network), or to pause a while after the
// first bytes of an answer (a stream slow to start).
//
// It runs in threads of its own (one accepting, one for each connection) with plain
// sockets and poll, never the message loop, so the test's thread is free to pump the
// player's messages. Every call is safe from any thread. A connection waits for its
// client's next request, and a held answer for the test's word, as long as they take;
// Stop ends all of them at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/Mutex.h"

namespace larktest {

class FlakyServer {
 public:
  // A request received, and what became of its answer so far.
  struct Request {
    std::string method;  // as sent ("GET", "HEAD", ...)
    std::string path;    // the request's target as sent ("/a.mp3?x=1")
    // The header fields in the order sent, names as the client spelt them.
    std::vector<std::pair<std::string, std::string>> headers;
    // A Range the server understood: answered 206, or 416 when it starts at or past the
    // end. A Range it does not serve (several ranges, other units, nonsense) is ignored
    // and answered 200 with the whole body, as web servers do.
    bool ranged = false;
    uint64_t rangeStart = 0;  // the first byte asked (0 without a range)
    int status = 0;           // of the answer: 200, 206, 400, 405, 416
    uint64_t bodyLength = 0;  // the answer's Content-Length (0 for HEAD and errors)
    uint64_t bodySent = 0;    // of those, how many were handed to the socket so far
    bool complete = false;    // the whole answer was sent
    bool stalled = false;     // the answer was held (StallRangesFrom)
    size_t connection = 0;    // which connection it came on: 1 for the first accepted
    // The answer had the slow start (SlowStart), and when its wait ended: from then on
    // the rest of its bytes went out. The clock's zero while it has not ended.
    bool slowStart = false;
    std::chrono::steady_clock::time_point waitEnded{};

    // The value of the first field of that name (any case), "" when there is none.
    std::string Header(const std::string& name) const;
  };

  explicit FlakyServer(std::string body = {}, std::string contentType = "application/octet-stream");
  ~FlakyServer();
  FlakyServer(const FlakyServer&) = delete;
  FlakyServer& operator=(const FlakyServer&) = delete;

  // Listens on 127.0.0.1 on a port the system chooses and starts serving. False when
  // the socket could not be opened or the server runs already. After Stop it may be
  // started again (on another port).
  bool Start();
  // Closes the listening socket and every connection, held and slow ones too, and
  // joins every thread before it returns. Idempotent; the destructor calls it.
  void Stop();

  // 0 before Start and after Stop.
  uint16_t Port() const;
  // "http://127.0.0.1:PORT/path" (the '/' is added when path lacks it).
  std::string Url(const std::string& path = "/") const;

  // --- Misbehaviours (from any thread, at any time) ---------------------------------

  // Answers to GET requests whose range starts at or after offset get their 206 header
  // and then nothing at all, the connection held open and silent, until Unstall or
  // Stop (a client that closes the connection meanwhile ends it). Requests starting
  // before offset, and those without a range, are answered as usual. Offset 0, or no
  // argument, holds no later answer; answers held already stay held until Unstall.
  void StallRangesFrom(uint64_t offset = 0);
  // Lets every held answer go on sending its bytes, and holds no later one.
  void Unstall();
  // The body's bytes from offset on (of the whole body, whatever range is asked) are
  // sent at bytesPerSecond, a little every 20 ms; this applies to answers under way too.
  // A rate of 0 is taken as Fast.
  void SlowAfter(uint64_t offset, uint64_t bytesPerSecond);
  // Full speed again at once, also for answers under way.
  void Fast();
  // The next answer to a GET whose body is longer than bytes sends its header and its
  // first bytes as any answer does (at full speed, or at SlowAfter's pace), then nothing
  // for wait (the connection open and silent), then the rest as any answer. Only that
  // answer: later ones, a seek's ranges among them, are sent as usual. A wait of 0 takes
  // back a slow start that no answer has taken yet.
  void SlowStart(uint64_t bytes, std::chrono::milliseconds wait);

  // --- What the test reads (from any thread) ----------------------------------------

  std::vector<Request> Requests() const;
  // How many requests have been received; never waits.
  size_t RequestCount() const;
  // Answers held at this moment.
  size_t HeldAnswers() const;

 private:
  struct Connection;
  struct Answer;
  enum class Woken;

  void Accept(int listenFd, int wakeFd);
  void Serve(Connection* c);
  // Reads until the head of a request is in c->in; false when the connection ended.
  bool ReadHead(Connection* c, size_t* headEnd);
  // Parses and answers the request whose head ends at headEnd; false when the
  // connection is to be closed.
  bool Respond(Connection* c, size_t headEnd);
  bool SendAll(Connection* c, const std::string& data);
  bool SendBody(Connection* c, const Answer& a);
  // The slow start's wait of an answer; false when the connection is to be closed.
  bool WaitToGoOn(Connection* c, const Answer& a);
  bool Hold(Connection* c, uint64_t unstalls);
  // Waits for the socket (events, plus errors), the connection's wake-up or deadline.
  Woken Wait(Connection* c, short events, std::chrono::steady_clock::time_point deadline);
  void CloseGracefully(Connection* c);
  void WakeAll() LARK_REQUIRES(mutex_);
  void ReapFinished();

  mutable Mutex mutex_;
  std::shared_ptr<const std::string> body_ LARK_GUARDED_BY(mutex_);
  std::string contentType_ LARK_GUARDED_BY(mutex_);
  bool stopping_ LARK_GUARDED_BY(mutex_) = false;
  uint16_t port_ LARK_GUARDED_BY(mutex_) = 0;
  uint64_t stallFrom_ LARK_GUARDED_BY(mutex_) = 0;  // 0: hold nothing new
  uint64_t unstalls_ LARK_GUARDED_BY(mutex_) = 0;   // Unstall calls so far
  uint64_t slowFrom_ LARK_GUARDED_BY(mutex_) = 0;
  uint64_t slowRate_ LARK_GUARDED_BY(mutex_) = 0;     // bytes a second; 0: full speed
  uint64_t paceChanges_ LARK_GUARDED_BY(mutex_) = 0;  // SlowAfter and Fast calls so far
  // The slow start the next answer takes (SlowStart); a wait of 0: none.
  uint64_t slowStartBytes_ LARK_GUARDED_BY(mutex_) = 0;
  std::chrono::milliseconds slowStartWait_ LARK_GUARDED_BY(mutex_){0};
  size_t held_ LARK_GUARDED_BY(mutex_) = 0;
  size_t accepted_ LARK_GUARDED_BY(mutex_) = 0;
  std::vector<Request> requests_ LARK_GUARDED_BY(mutex_);
  std::list<std::unique_ptr<Connection>> connections_ LARK_GUARDED_BY(mutex_);

  Mutex startStop_;  // Start and Stop one at a time
  int listenFd_ LARK_GUARDED_BY(startStop_) = -1;
  // Written once by Stop: the accepting thread ends.
  int wakeFds_[2] LARK_GUARDED_BY(startStop_) = {-1, -1};
  std::thread acceptor_ LARK_GUARDED_BY(startStop_);
};

}  // namespace larktest
