// The HTTP client's name lookup and connection: failures end the request with a
// status and a reason, never with an exception from an asynchronous request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpProt.h"
#include "platform/sim/Resolver.h"
#include "tests/net/httpCli_test_support.h"
#include "tests/support/CannedServer.h"
#include "tests/support/Peers.h"

namespace {

using httpclitest::CliLog;
using httpclitest::WaitDone;

// Answers every name lookup with an error, or with 127.0.0.1 after a delay.
class ResolverGuard {
 public:
  // The hook is process-wide and lives as long as the guard. The destructor sets it to nullptr
  // rather than back to any earlier resolver, so when two guards overlap, the inner one's end
  // leaves no hook for the outer.
  explicit ResolverGuard(int error, uint32_t delayMs = 0) {
    sim::SetNameResolver([error, delayMs](const std::string& name) {
      // "localhost" still goes to the system resolver, so only other names get the faked answer.
      if (name == "localhost") return sim::SystemResolveName(name);
      sim::ResolverAnswer answer;
      answer.error = error;
      answer.delayMs = delayMs;
      // Only a successful answer carries an address: loopback in network byte order. Any name then
      // reaches the local machine, e.g. a server started by the test.
      if (error == 0) answer.addresses.push_back(winsock::htonl(winsock::INADDR_LOOPBACK));
      return answer;
    });
  }
  ~ResolverGuard() { sim::SetNameResolver(nullptr); }
};

// Every lookup fails with WSAHOST_NOT_FOUND. The log shows the client leaving notconnected for
// dnslookup, closing, returning to ready, and only then reporting done with that lookup error as
// the request's code.
TEST(HttpCliConnect, FailedLookupEndsWith404AndTheLookupError) {
  ResolverGuard resolver(winsock::WSAHOST_NOT_FOUND);
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL("http://nowhere.example.test/doc");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 404);
  EXPECT_EQ(cli.GetReasonPhrase(), "can't resolve hostname to IP address");
  EXPECT_EQ(log.Events, (std::vector<std::string>{"state notconnected", "state dnslookup", "closed",
                                                  "state ready", "done GET 11001"}));
}

// With an empty host the failure arrives as a socket-error event (WSAEINVAL) before the close. The
// status and reason are still the same as for a failed lookup.
TEST(HttpCliConnect, UrlWithoutHostReportsTheSocketErrorThen404) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL("http:///doc");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 404);
  EXPECT_EQ(cli.GetReasonPhrase(), "can't resolve hostname to IP address");
  EXPECT_EQ(log.LastCode, winsock::WSAEINVAL);
  EXPECT_LT(log.Index("socket-error"), log.Index("closed"));
}

// The "connected" event fires even though the connect was refused, and it comes before "closed".
// The reason phrase carries the Winsock message with its error number.
TEST(HttpCliConnect, RefusedConnectionEndsWith404AndTheWinsockError) {
  larktest::RefusingPort port;
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL("http://127.0.0.1:" + std::to_string(port.Port()) + "/");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 404);
  EXPECT_EQ(cli.GetReasonPhrase(), "Connection refused (Error #10061)");
  EXPECT_EQ(log.LastCode, winsock::WSAECONNREFUSED);
  EXPECT_TRUE(log.Has("connected"));
  EXPECT_LT(log.Index("connected"), log.Index("closed"));
  // The synchronous form raises with the status.
  try {
    // The same client is reused after the asynchronous failure. The blocking call raises
    // EHttpException, whose ErrorCode is the HTTP status rather than the socket error.
    cli.Get();
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode, 404);
  }
}

// https gets as far as name resolution and then stops with 501 before any connect is attempted.
TEST(HttpCliConnect, HttpsEndsWith501AfterTheLookup) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL("https://127.0.0.1/");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 501);
  EXPECT_EQ(cli.GetReasonPhrase(), "Protocol \"https\" not implemented");
  EXPECT_TRUE(log.Has("state dnslookupdone"));
  EXPECT_FALSE(log.Has("connected"));
}

// The URL has no scheme and a fake name, which resolves to loopback after 50 ms. The request line
// carries only the path, while the Host header keeps the name and port from the URL.
TEST(HttpCliConnect, UrlWithoutSchemeIsRequestedAsHttp) {
  larktest::CannedServer server;
  ASSERT_EQ(server.LoadCase(httpclitest::DataPath("http/httpcli-ok.case")), "");
  ASSERT_TRUE(server.Start());
  ResolverGuard resolver(0, 50);
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL("www.example.test:" + std::to_string(server.Port()) + "/dir/");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Body, "ok");
  // A path ending in a slash has no file name, so the default document name is used.
  EXPECT_EQ(cli.GetDocName(), "document.htm");
  // Pumping until the server is done makes sure Requests() holds the request before it is read.
  ASSERT_TRUE(larktest::PumpUntil([&] { return server.Done(); }));
  const std::string request = server.Requests()[0];
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /dir/ HTTP/1.0");
  EXPECT_NE(request.find("\r\nHost: www.example.test:" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos);
}

TEST(HttpCliConnect, DocNameIsTheFileNameOfThePath) {
  struct Case {
    std::string path;
    std::string docName;
  };
  // The document name is the last path segment before any query, or "document.htm" when that
  // segment is empty. A 300-character name is cut to 255 characters.
  const std::vector<Case> cases = {{"/", "document.htm"},
                                   {"/a/b/", "document.htm"},
                                   {"/a/report.pdf?x=1/y", "report.pdf"},
                                   {"?only=query", "document.htm"},
                                   {"/a/" + std::string(300, 'n'), std::string(255, 'n')}};
  // Every lookup fails, so each request ends without network traffic. The name is checked right
  // after GetASync, before the request is done, so it is set when the request starts.
  ResolverGuard resolver(winsock::WSAHOST_NOT_FOUND);
  THttpCli cli(nullptr);
  CliLog log(cli);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    log.Clear();
    cli.SetURL("http://host.example.test" + c.path);
    cli.GetASync();
    EXPECT_EQ(cli.GetDocName(), c.docName);
    ASSERT_TRUE(WaitDone(log));
  }
}

}  // namespace
