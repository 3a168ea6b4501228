// WinINet's HTTP calls against real servers on 127.0.0.1: nginx, tinyproxy and the
// canned server for exchanges real servers will not produce.
#include "platform/wininet/WinInet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/sim/Clock.h"
#include "platform/win/Modules.h"
#include "tests/support/CannedServer.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/Peers.h"

namespace {

using larktest::CannedServer;
using larktest::NginxServer;

// Each canned-server case is named by appending its file name to this directory, which comes from
// the LARK_TEST_DATA macro.
const std::string kCases = std::string(LARK_TEST_DATA) + "/wininet/";

// One GET, as the image loader makes it.
struct Fetch {
  // Result of HttpSendRequest; sendError is filled only when this is false.
  bool sent = false;
  DWORD sendError = 0;
  // Left at 0 when the send failed, because the status query is skipped then.
  DWORD status = 0;
  std::string body;
  // Set by the first failing InternetReadFile, which also ends the read loop; body keeps whatever
  // arrived before it.
  bool readFailed = false;
  DWORD readError = 0;
};

// Runs the whole open, connect, request, send, read and close sequence and records each outcome
// instead of stopping at the first failure. It uses EXPECT rather than ASSERT because gtest's
// fatal assertions can only be used in functions returning void, so a null handle still falls
// through to the later calls.
Fetch Get(const std::string& host, INTERNET_PORT port, const std::string& path,
          const char* proxy = nullptr, const char* user = nullptr, const char* password = nullptr) {
  Fetch f;
  // A proxy string switches the session to a named proxy and is passed on as the proxy name. The
  // agent string is what the /echo location sends back.
  HINTERNET inet = InternetOpen("Mozilla/4.*", proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                                proxy, nullptr, 0);
  EXPECT_NE(inet, nullptr);
  // user and password are given at connect time; the proxy test checks them as proxy credentials.
  HINTERNET conn = InternetConnect(inet, host.c_str(), port, user, password, INTERNET_SERVICE_HTTP, 0, 0);
  EXPECT_NE(conn, nullptr);
  HINTERNET req = HttpOpenRequest(conn, "GET", path.c_str(), "HTTP/1.1", nullptr, nullptr,
                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                      INTERNET_FLAG_KEEP_CONNECTION,
                                  1);
  EXPECT_NE(req, nullptr);
  f.sent = HttpSendRequest(req, nullptr, 0, nullptr, 0) != FALSE;
  // Taken at once, before any later call can overwrite the last error.
  if (!f.sent) f.sendError = GetLastError();
  // len is in/out for HttpQueryInfo; with HTTP_QUERY_FLAG_NUMBER the status is written as a DWORD
  // straight into f.status.
  DWORD len = sizeof f.status;
  if (f.sent) HttpQueryInfo(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &f.status, &len, nullptr);
  char buffer[65536];
  // The loop runs even after a failed send. The read then fails and sets readFailed, which
  // RefusedPortFailsTheSend relies on.
  for (;;) {
    DWORD n = 0;
    // With a 65536-byte buffer, the 300000-byte file needs at least five successful reads.
    if (!InternetReadFile(req, buffer, sizeof buffer, &n)) {
      f.readFailed = true;
      f.readError = GetLastError();
      break;
    }
    // A successful read of zero bytes marks the end of the body.
    if (n == 0) break;
    f.body.append(buffer, n);
  }
  // Handles are closed in reverse order of opening, and each close must succeed.
  EXPECT_TRUE(InternetCloseHandle(req));
  EXPECT_TRUE(InternetCloseHandle(conn));
  EXPECT_TRUE(InternetCloseHandle(inet));
  return f;
}

// wininet.dll is loaded by name and its A-suffixed entry points are found by GetProcAddress. A
// second close of the same handle must fail with ERROR_INVALID_HANDLE.
TEST(WinInet, ExportsAreReachedThroughTheModuleRegistry) {
  HMODULE m = LoadLibrary("wininet.dll");
  ASSERT_NE(m, 0u);
  for (const char* name : {"InternetOpenA", "InternetConnectA", "HttpOpenRequestA", "HttpSendRequestA",
                           "HttpQueryInfoA", "InternetReadFile", "InternetCloseHandle"})
    EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
  // decltype of the header's own functions gives pointer types that match the exports' signatures.
  auto open = reinterpret_cast<decltype(&InternetOpen)>(GetProcAddress(m, "InternetOpenA"));
  auto close = reinterpret_cast<decltype(&InternetCloseHandle)>(GetProcAddress(m, "InternetCloseHandle"));
  HINTERNET h = open("agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(close(h));
  EXPECT_FALSE(close(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(WinInet, ReadsFilesFromNginxWithStatusAndRequestHeaders) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start("location = /old { return 302 /a/b.bin; }\n"
                          "location = /hop1 { return 301 /hop2; }\n"
                          "location = /hop2 { return 307 /old; }\n"
                          "location = /https { return 302 https://127.0.0.1/x; }\n"
                          "location = /echo { return 200 \"$http_user_agent|$http_cache_control|"
                          "$http_pragma|$request_uri\"; }\n"));
  nginx.AddPatternFile("a/b.bin", 300000);
  std::string expected = larktest::PatternBytes(300000);

  // A body larger than one read buffer, reached directly and through a chain of
  // redirections.
  for (const char* path : {"/a/b.bin", "/old", "/hop1"}) {
    Fetch f = Get("127.0.0.1", nginx.Port(), path);
    EXPECT_TRUE(f.sent) << path;
    EXPECT_EQ(f.status, 200u) << path;
    EXPECT_FALSE(f.readFailed) << path;
    // Compared with == so that a mismatch prints only the size, not 300000 bytes.
    EXPECT_TRUE(f.body == expected) << path << ": " << f.body.size() << " bytes";
  }

  Fetch missing = Get("127.0.0.1", nginx.Port(), "/none.png");
  EXPECT_TRUE(missing.sent);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_NE(missing.body.find("404"), std::string::npos);

  Fetch echo = Get("127.0.0.1", nginx.Port(), "/echo?q=1");
  // The agent comes from InternetOpen, both no-cache values come from the request flags, and the
  // query string stays in the request URI.
  EXPECT_EQ(echo.body, "Mozilla/4.*|no-cache|no-cache|/echo?q=1");

  // Redirections go to http addresses only.
  Fetch https = Get("127.0.0.1", nginx.Port(), "/https");
  // The refused redirection may show up at send or at read, so the error is taken from whichever
  // stage failed.
  EXPECT_TRUE(https.readFailed || !https.sent);
  EXPECT_EQ(https.sent ? https.readError : https.sendError, ERROR_HTTP_REDIRECT_FAILURE);
}

TEST(WinInet, FollowsTenRedirectionsAndNoMore) {
  NginxServer nginx;
  std::string config;
  // /r0 to /r10 each redirect to the next number. From /r1 it takes ten hops to reach /r11, and
  // from /r0 it takes eleven.
  for (int i = 0; i < 11; ++i)
    config += "location = /r" + std::to_string(i) + " { return 302 /r" + std::to_string(i + 1) + "; }\n";
  config += "location = /r11 { return 200 \"end\"; }\n";
  ASSERT_TRUE(nginx.Start(config));
  EXPECT_EQ(Get("127.0.0.1", nginx.Port(), "/r1").body, "end");  // ten hops
  Fetch tooMany = Get("127.0.0.1", nginx.Port(), "/r0");           // eleven
  EXPECT_TRUE(tooMany.body.empty());
  EXPECT_EQ(tooMany.sent ? tooMany.readError : tooMany.sendError, ERROR_HTTP_REDIRECT_FAILURE);
}

// Each case gives the expected send result, body and read failure. An error of 0 means the error
// is not checked.
TEST(WinInet, CannedExchanges) {
  struct Case {
    const char* file;
    bool sent;
    std::string body;
    bool readFailed;
    DWORD error;
  } cases[] = {
      {"chunked.case", true, "hello, chunked world", false, 0},
      {"reset-mid-body.case", true, "0123456789", true, ERROR_INTERNET_CONNECTION_RESET},
      {"not-http.case", false, "", true, ERROR_HTTP_INVALID_SERVER_RESPONSE},
  };
  for (const Case& c : cases) {
    CannedServer server;
    // LoadCase must return an empty string; any other text fails the assertion and is printed.
    ASSERT_EQ(server.LoadCase(kCases + c.file), "");
    ASSERT_TRUE(server.Start());
    Fetch f = Get("127.0.0.1", server.Port(), "/x");
    EXPECT_EQ(f.sent, c.sent) << c.file;
    EXPECT_EQ(f.body, c.body) << c.file;
    EXPECT_EQ(f.readFailed, c.readFailed) << c.file;
    if (c.error != 0) {
      EXPECT_EQ(c.sent ? f.readError : f.sendError, c.error) << c.file;
    }
    server.Stop();
    ASSERT_FALSE(server.Requests().empty());
    // rfind from position 0 can only match at the start, so this is a prefix check on the request
    // line.
    EXPECT_EQ(server.Requests()[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u) << c.file;
  }
}

// The connect is refused, so the send fails. The read loop in Get then fails as well.
TEST(WinInet, RefusedPortFailsTheSend) {
  const larktest::RefusingPort refusing;
  Fetch f = Get("127.0.0.1", refusing.Port(), "/");
  EXPECT_FALSE(f.sent);
  EXPECT_EQ(f.sendError, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_TRUE(f.readFailed);
}

TEST(WinInet, BlanksAndControlCharactersAreNeverSpliced) {
  HINTERNET inet = InternetOpen("a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  // Hosts with a blank, a line break, a slash or an '@' are refused; so are paths with a blank, a
  // line break, a tab, DEL, or no leading '/'.
  for (const char* host : {"", "a b", "a\r\nX: y", "a/b", "user@host"}) {
    EXPECT_EQ(InternetConnect(inet, host, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr) << host;
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
  }
  // Port 0 is accepted here; nothing is ever sent on this handle.
  HINTERNET conn = InternetConnect(inet, "127.0.0.1", 0, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(conn, nullptr);
  for (const char* path : {"/a b", "/a\r\nHost: evil", "/a\tb", "/\x7f", "relative"}) {
    EXPECT_EQ(HttpOpenRequest(conn, "GET", path, "HTTP/1.1", nullptr, nullptr, 0, 1), nullptr) << path;
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
  }
  EXPECT_EQ(HttpOpenRequest(conn, "POST", "/", nullptr, nullptr, nullptr, 0, 1), nullptr);
  // A request opened on the session handle rather than the connect handle fails with
  // ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
  EXPECT_EQ(HttpOpenRequest(inet, "GET", "/", nullptr, nullptr, nullptr, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // The parent may go first.
  EXPECT_TRUE(InternetCloseHandle(inet));
  // The connect handle still works after its parent is closed, and null verb, path and version are
  // accepted.
  HINTERNET req = HttpOpenRequest(conn, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1);
  EXPECT_NE(req, nullptr);
  EXPECT_TRUE(InternetCloseHandle(req));
  EXPECT_TRUE(InternetCloseHandle(conn));
}

TEST(WinInet, NamedProxyGetsTheAbsoluteAddressAndBasicCredentials) {
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  nginx.WriteFile("p.txt", "through the proxy");
  std::string path = "/p.txt";
  {
    larktest::TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start());
    Fetch f = Get("127.0.0.1", nginx.Port(), path, proxy.HostPort().c_str());
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.body, "through the proxy");
    auto lines = proxy.RequestLines();
    ASSERT_FALSE(lines.empty());
    // Through a proxy, the request line carries the absolute address of the document.
    EXPECT_NE(lines[0].find("GET " + nginx.Url(path)), std::string::npos) << lines[0];
  }
  {
    larktest::TinyproxyServer proxy;
    // The second proxy requires basic credentials. Get passes the same user and password to
    // InternetConnect.
    ASSERT_TRUE(proxy.Start("feeder", "s3cret"));
    Fetch ok = Get("127.0.0.1", nginx.Port(), path, proxy.HostPort().c_str(), "feeder", "s3cret");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, "through the proxy");
    Fetch wrong = Get("127.0.0.1", nginx.Port(), path, proxy.HostPort().c_str(), "feeder", "nope");
    // tinyproxy refuses with 401 (some proxies say 407); either way no document.
    EXPECT_TRUE(wrong.status == 401u || wrong.status == 407u) << wrong.status;
    EXPECT_EQ(wrong.body.find("through the proxy"), std::string::npos);
    Fetch none = Get("127.0.0.1", nginx.Port(), path, proxy.HostPort().c_str());
    EXPECT_TRUE(none.status == 401u || none.status == 407u) << none.status;
  }
}

// A server that goes silent: the request gives up once the limit has passed on the
// platform's clock (here a virtual one, moved on by the test).
TEST(WinInet, SilentServerTripsTheLimitsOnTheClock) {
  // For each case, Get runs on a worker thread while this thread moves the virtual clock. The
  // worker's writes to f are seen here once join has returned.
  for (const char* file : {"never-answers.case", "stalls-mid-body.case"}) {
    CannedServer server;
    ASSERT_EQ(server.LoadCase(kCases + file), "");
    ASSERT_TRUE(server.Start());
    sim::UseVirtualClock(1000);
    std::atomic<bool> finished{false};
    Fetch f;
    std::thread worker([&] {
      f = Get("127.0.0.1", server.Port(), "/slow");
      finished = true;
    });
    // Once the request is in, nothing more comes: the limit is all that can end it.
    while (server.Requests().empty() || server.Requests()[0].find("\r\n\r\n") == std::string::npos)
      std::this_thread::yield();
    while (!finished) {
      // The clock moves in steps until the worker finishes; yielding gives the worker a chance to
      // notice that the limit has passed.
      sim::AdvanceClock(1000);
      std::this_thread::yield();
    }
    worker.join();
    // The real clock comes back before the checks and before the next case starts.
    sim::UseRealClock();
    if (std::string(file) == "never-answers.case") {
      EXPECT_FALSE(f.sent);
      EXPECT_EQ(f.sendError, ERROR_INTERNET_TIMEOUT);
    } else {
      EXPECT_TRUE(f.sent);
      EXPECT_EQ(f.body, "0123456789");
      EXPECT_EQ(f.readError, ERROR_INTERNET_TIMEOUT);
    }
    server.Stop();
  }
}

}  // namespace
