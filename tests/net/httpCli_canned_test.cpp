// The HTTP client against canned exchanges (tests/data/http/*.case): responses
// that real servers do not send, the exact request head, header fields, chunking,
// surplus bytes and relocations with and without a proxy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/HttpProt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "tests/net/httpCli_test_support.h"
#include "tests/support/CannedServer.h"

namespace {

using httpclitest::CliLog;
using httpclitest::MemoryText;
using httpclitest::WaitDone;
using larktest::CannedServer;

// Loads a case file (with @LOCATION@ replaced when location is given) and starts serving it.
bool Serve(CannedServer& server, const std::string& name, const std::string& location = {}) {
  return httpclitest::ServeCase(server, "http", name, {{"@LOCATION@", location}});
}

// ---- Responses that real servers do not send --------------------------------------------

struct OddResponse {
  const char* file;
  Integer status;
  Integer contentLength;
  std::string body;
  Word doneCode;
  std::function<void(THttpCli&, CliLog&)> check;
};

void PrintTo(const OddResponse& c, std::ostream* os) { *os << c.file; }

class HttpCliOddResponse : public ::testing::TestWithParam<OddResponse> {};

TEST_P(HttpCliOddResponse, EndsWithWhatArrivedAndNoHang) {
  const OddResponse& c = GetParam();
  CannedServer server;
  ASSERT_TRUE(Serve(server, c.file));
  THttpCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream stream;
  cli.SetRcvdStream(&stream);
  cli.SetURL(server.Url("/doc"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 10000)) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(cli.GetStatusCode(), c.status);
  EXPECT_EQ(cli.GetContentLength(), c.contentLength);
  EXPECT_TRUE(log.Body == c.body) << "body: " << ::testing::PrintToString(log.Body);
  EXPECT_TRUE(MemoryText(stream) == c.body);
  EXPECT_EQ(cli.GetRcvdCount(), static_cast<Integer>(c.body.size()));
  EXPECT_EQ(log.LastCode, c.doneCode);
  EXPECT_EQ(cli.GetState(), httpReady);
  // A document that began also ended, once.
  EXPECT_EQ(log.Count("doc-begin"), log.Count("doc-end"));
  EXPECT_LE(log.Count("doc-end"), 1);
  if (c.check) c.check(cli, log);
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
}

// The cases of this kind whose checks are data live in their case files (the
// client lines, run by httpCli_cases_test.cpp); these need code.
INSTANTIATE_TEST_SUITE_P(
    HttpCliCanned, HttpCliOddResponse,
    ::testing::Values(
        // A header line longer than the buffer is kept cut short; the lines after it count.
        OddResponse{"long-header-line.case", 200, 5, "hello", 0,
                    [](THttpCli& cli, CliLog&) {
                      const AnsiString line = cli.GetResponseHeaderLines()->Strings(1);
                      EXPECT_EQ(line.substr(0, 12), "X-Long: aaaa");
                      EXPECT_LE(line.size(), static_cast<size_t>(THttpCli::kReceiveBufferSize));
                      EXPECT_GT(line.size(), 8000u);
                      EXPECT_EQ(line.find_first_not_of('a', 8), std::string::npos);
                      EXPECT_EQ(cli.GetContentType(), "text/plain");
                    }}));

// The header's byte count never passes its bound, also when the line that crosses
// it ends the connection.
TEST(HttpCliResponse, HeaderCountStaysWithinItsBound) {
  class Probe : public THttpCli {
   public:
    using THttpCli::THttpCli;
    Integer HeaderBytes() const { return HeaderSize; }
  };
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-header-flood.case"));
  Probe cli(nullptr);
  CliLog log(cli);
  cli.SetURL(server.Url("/doc"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 10000));
  EXPECT_EQ(log.LastCode, winsock::WSAECONNABORTED);
  EXPECT_LE(cli.HeaderBytes(), THttpCli::kMaxHeaderSize);
  EXPECT_GT(cli.HeaderBytes(), THttpCli::kMaxHeaderSize - 100);
}

// ---- The request ---------------------------------------------------------------------------

TEST(HttpCliRequest, HeadCarriesTheFieldsInTheirFixedOrder) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-ok.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream body;
  body.Write("a=1&b=2", 7);
  body.SetPosition(2);
  cli.SetSendStream(&body);
  cli.SetSender("me@example.test");
  cli.SetReference("http://example.test/page");
  cli.SetConnection("Keep-Alive");
  cli.SetProxyConnection("Keep-Alive");
  cli.SetAcceptLanguage("fr");
  cli.SetNoCache(true);
  cli.SetModifiedSince(EncodeDate(2006, 1, 2) + EncodeTime(14, 5, 9, 0));
  cli.SetCookie("id=42");
  cli.SetContentRangeBegin("100");
  cli.SetContentRangeEnd("199");
  // A query without a path still gets its "/".
  cli.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + "?x=1");
  cli.PostASync();
  ASSERT_TRUE(WaitDone(log));
  const std::string expected =
      "POST /?x=1 HTTP/1.0\r\n"
      "From: me@example.test\r\n"
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
      "Referer: http://example.test/page\r\n"
      "Connection: Keep-Alive\r\n"
      "Proxy-Connection: Keep-Alive\r\n"
      "Accept-Language: fr\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "User-Agent: Mozilla/4.0 (compatible; Larkspool)\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(server.Port()) +
      "\r\n"
      "Pragma: no-cache\r\n"
      "Content-Length: 5\r\n"
      "If-Modified-Since: Mon, 02 Jan 2006 14:05:09 GMT\r\n"
      "Cookie: id=42\r\n"
      "Range: bytes=100-199\r\n"
      "\r\n"
      "1&b=2";
  ASSERT_TRUE(larktest::PumpUntil([&] { return server.Done(); }));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], expected);
  EXPECT_EQ(cli.GetBodySentCount(), 5);
  // The range goes with one request only.
  EXPECT_EQ(cli.GetContentRangeBegin(), "");
  EXPECT_EQ(cli.GetContentRangeEnd(), "");
  const std::vector<std::string> sending = {"request-header-begin", "before-header-send",
                                            "request-header-end", "send-begin", "send-data",
                                            "send-end"};
  std::vector<std::string> seen;
  for (const std::string& e : log.Events)
    if (e.rfind("request-", 0) == 0 || e.rfind("send-", 0) == 0 || e == "before-header-send")
      seen.push_back(e);
  EXPECT_EQ(seen, sending);
}

TEST(HttpCliRequest, OnCommandMayChangeOrEmptyEachHeadLine) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-ok.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetAccept("");
  cli.SetAgent("");
  cli.OnCommand = [](TObject*, AnsiString& s) {
    if (s.rfind("Host:", 0) == 0) s.clear();
  };
  cli.OnBeforeHeaderSend = [](TObject*, const AnsiString& method, TStrings* headers) {
    EXPECT_EQ(method, "GET");
    headers->Add("X-Extra: 1");
  };
  cli.SetURL(server.Url("/a/b.txt"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  ASSERT_TRUE(larktest::PumpUntil([&] { return server.Done(); }));
  EXPECT_EQ(server.Requests()[0], "GET /a/b.txt HTTP/1.0\r\n\r\nX-Extra: 1\r\n\r\n");
}

TEST(HttpCliRequest, RefusesWhatItCannotStart) {
  THttpCli cli(nullptr);
  try {
    cli.PostASync();
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode, 2);
    EXPECT_EQ(e.Message(), "HTTP component has nothing to post or put");
  }
  try {
    cli.SetRequestVer("2.0");
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode, 5);
  }
  EXPECT_EQ(cli.GetRequestVer(), "1.0");

  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-silent.case"));
  CliLog log(cli);
  cli.SetURL(server.Url("/"));
  cli.GetASync();
  ASSERT_TRUE(larktest::PumpUntil([&] { return log.Has("request-header-end"); }));
  try {
    cli.GetASync();
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode, 1);
    EXPECT_EQ(e.Message(), "HTTP component is busy");
  }
  // The running request goes on.
  EXPECT_EQ(cli.GetState(), httpWaitingHeader);
  // Until Abort, which reports it later as aborted.
  log.Clear();
  cli.Abort();
  EXPECT_EQ(log.Events, (std::vector<std::string>{"state aborting", "closed", "state ready"}));
  EXPECT_EQ(cli.GetStatusCode(), 404);
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Events.back(), "done GET 3");
}

// ---- Header fields and bytes around the document --------------------------------------------

TEST(HttpCliResponse, ReadsItsHeaderFields) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-header-fields.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL(server.Url("/setup.exe"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 206);
  EXPECT_EQ(cli.GetReasonPhrase(), "Partial Content");
  EXPECT_EQ(cli.GetResponseVersion(), "1.0");
  EXPECT_EQ(cli.GetContentRangeBegin(), "100");
  EXPECT_EQ(cli.GetContentRangeEnd(), "199");
  EXPECT_EQ(cli.GetAcceptRanges(), "bytes");
  EXPECT_TRUE(log.Has("cookie id=42; Path=/"));
  EXPECT_EQ(cli.GetContentType(), "text/html");
  // An HTML document named as a program gets the HTML extension.
  EXPECT_EQ(cli.GetDocName(), "setup.htm");
  // "Keep-Alive" kept the HTTP/1.0 connection open: the next request uses it, and
  // carries the range the response named.
  log.Clear();
  cli.SetURL(server.Url("/index"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_FALSE(log.Has("state dnslookup"));
  EXPECT_EQ(log.Body, "ok");
  ASSERT_TRUE(larktest::PumpUntil([&] { return server.Done(); }));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("GET /index HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(server.Requests()[0].find("Range: bytes=100-199\r\n"), std::string::npos);
  EXPECT_EQ(cli.GetDocName(), "index");
}

TEST(HttpCliResponse, BytesAfterTheDocumentAreAnnouncedAsLines) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-length-with-surplus.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetRequestVer("1.1");
  cli.SetURL(server.Url("/"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Body, "0123456789");
  EXPECT_EQ(log.DocDataCount, 1);
  EXPECT_TRUE(log.Has("push"));
  EXPECT_EQ(cli.GetLastResponseLine(), "more");
  EXPECT_LT(log.Index("doc-end"), log.Index("push"));
}

// A negative length is no length: a 304 with one ends at its header instead of
// waiting for a body that never comes.
TEST(HttpCliResponse, NegativeLengthCountsAsNone) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-negative-length-304.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetRequestVer("1.1");
  cli.SetURL(server.Url("/cached"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 5000)) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(cli.GetStatusCode(), 304);
  EXPECT_EQ(cli.GetContentLength(), -1);
  EXPECT_FALSE(log.Has("doc-begin"));
  EXPECT_FALSE(log.Has("closed"));
}

TEST(HttpCliResponse, KeptAliveConnectionCarriesTwoExchanges) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "keep-alive-two-responses.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetRequestVer("1.1");
  for (const char* expected : {"first", "second"}) {
    log.Clear();
    cli.SetURL(server.Url("/x"));
    cli.GetASync();
    ASSERT_TRUE(WaitDone(log));
    EXPECT_EQ(log.Body, expected);
  }
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

// ---- How HTTP/1.1 frames a response -----------------------------------------------------

// One reply to a GET on a kept connection (RequestVer 1.1), followed by a second GET
// on the same client that must get its own answer ("second"): on the same connection
// when the first reply keeps it, else on a connection of its own.
enum class After {
  Kept,          // the connection carries the second request
  ServerCloses,  // the reply ends with the server's close
  ClientDrops,   // the server keeps the connection; the client must drop it
};

struct FramedReply {
  const char* name;
  const char* reply;  // the first connection's script after its first request, case syntax
  After after;
  Integer status;
  Integer contentLength;
  std::string body;
  Word doneCode;
};

void PrintTo(const FramedReply& c, std::ostream* os) { *os << c.name; }

class HttpCliFraming : public ::testing::TestWithParam<FramedReply> {};

TEST_P(HttpCliFraming, EndsWhereTheHeadSaysAndTheNextRequestGetsItsOwnAnswer) {
  const FramedReply& c = GetParam();
  const std::string second = "<<< send\nHTTP/1.1 200 OK\\r\\nContent-Length: 6\\r\\n\\r\\nsecond\n";
  std::string script = std::string("--- connection\n>>> expect\n") + c.reply + "\n";
  switch (c.after) {
    case After::Kept: script += ">>> expect\n" + second; break;
    case After::ServerCloses: script += "=== close\n--- connection\n>>> expect\n" + second; break;
    case After::ClientDrops: script += "--- connection\n>>> expect\n" + second; break;
  }
  CannedServer server;
  const std::string error = server.LoadCaseText(script, c.name);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(server.Start());
  THttpCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream stream;
  cli.SetRcvdStream(&stream);
  cli.SetRequestVer("1.1");
  cli.SetURL(server.Url("/first"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 10000)) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(cli.GetStatusCode(), c.status);
  EXPECT_EQ(cli.GetContentLength(), c.contentLength);
  EXPECT_TRUE(log.Body == c.body) << "body: " << ::testing::PrintToString(log.Body);
  EXPECT_TRUE(MemoryText(stream) == c.body);
  EXPECT_EQ(log.LastCode, c.doneCode);
  EXPECT_EQ(cli.GetState(), httpReady);
  // A document begins at most once and ends as often as it began.
  EXPECT_EQ(log.Count("doc-begin"), c.body.empty() ? log.Count("doc-begin") : 1);
  EXPECT_LE(log.Count("doc-begin"), 1);
  EXPECT_EQ(log.Count("doc-end"), log.Count("doc-begin"));
  // A head that began ends once, also when the close cuts it short.
  EXPECT_EQ(log.Count("header-begin"), c.reply[0] == '\0' ? 0 : 1);
  EXPECT_EQ(log.Count("header-end"), log.Count("header-begin"));
  EXPECT_FALSE(log.Has("push"));

  log.Clear();
  cli.SetRcvdStream(nullptr);
  cli.SetURL(server.Url("/second"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 10000)) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(log.Body, "second");
  EXPECT_EQ(log.LastCode, 0);
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
  ASSERT_EQ(server.Requests().size(), c.after == After::Kept ? 1u : 2u);
  EXPECT_NE(server.Requests().back().find("GET /second HTTP/1.1\r\n"), std::string::npos);
  EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

INSTANTIATE_TEST_SUITE_P(
    HttpCliCanned, HttpCliFraming,
    ::testing::Values(
        // Interim responses come before the answer; a 1.1 client reads past them.
        FramedReply{"EarlyHints103",
                    "<<< send\n"
                    "HTTP/1.1 103 Early Hints\\r\\nLink: </style.css>; rel=preload\\r\\n\\r\\n\n"
                    "HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nhello",
                    After::Kept, 200, 5, "hello", 0},
        FramedReply{"TwoProcessing102",
                    "<<< send\nHTTP/1.1 102 Processing\\r\\n\\r\\n\n"
                    "... delay 20\n"
                    "<<< send\nHTTP/1.1 102 Processing\\r\\n\\r\\n"
                    "HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nhello",
                    After::Kept, 200, 5, "hello", 0},
        // Switching protocols is final and has no body.
        FramedReply{"SwitchingProtocols101",
                    "<<< send\nHTTP/1.1 101 Switching Protocols\\r\\nUpgrade: x\\r\\n\\r\\n", After::Kept,
                    101, -1, "", 0},
        // A 1.0 response has no interim responses: its 1xx is final, and has no body
        // whatever its length says.
        FramedReply{"Hints103OfA10Response",
                    "<<< send\nHTTP/1.0 103 Early Hints\\r\\nContent-Length: 5\\r\\n\\r\\n", After::Kept, 103, 5,
                    "", 0},
        // 204 and 304 end at their empty line whatever their length or coding say.
        FramedReply{"NoContentChunked204",
                    "<<< send\nHTTP/1.1 204 No Content\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n",
                    After::Kept, 204, -1, "", 0},
        FramedReply{"NotModifiedWithLength304",
                    "<<< send\nHTTP/1.1 304 Not Modified\\r\\nETag: \"v1\"\\r\\n"
                    "Content-Length: 5120\\r\\n\\r\\n",
                    After::Kept, 304, 5120, "", 0},
        // The coding that frames the body is the last of the list.
        FramedReply{"CodingListEndingInChunked",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: identity, Chunked\\r\\n\\r\\n"
                    "5\\r\\nhello\\r\\n6\\r\\n world\\r\\n0\\r\\n\\r\\n",
                    After::Kept, 200, -1, "hello world", 0},
        FramedReply{"ChunkedWithAnEmptyLastElement",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: gzip, chunked, \\r\\n\\r\\n"
                    "5\\r\\nhello\\r\\n0\\r\\n\\r\\n",
                    After::Kept, 200, -1, "hello", 0},
        FramedReply{"ChunkedTwice",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked,chunked\\r\\n\\r\\n"
                    "5\\r\\nhello\\r\\n0\\r\\n\\r\\n",
                    After::Kept, 200, -1, "hello", 0},
        // A framed body that the close cuts short: what came is delivered, the
        // request fails.
        FramedReply{"ChunkedCutByClose",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n"
                    "5\\r\\nhello\\r\\n20\\r\\nonly-part",
                    After::ServerCloses, 200, -1, "helloonly-part", httperrBodyCut},
        FramedReply{"LengthCutByClose",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\n"
                    "0123456789012345678901234567890123456789",
                    After::ServerCloses, 200, 100, "0123456789012345678901234567890123456789", httperrBodyCut},
        FramedReply{"LengthCutBeforeAnyByte",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\n", After::ServerCloses, 200, 100,
                    "", httperrBodyCut},
        // A body that only the close ends is whole when the close comes.
        FramedReply{"EndedByTheClose",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\nuntil the close",
                    After::ServerCloses, 200, -1, "until the close", 0},
        // A close before the final head has ended: no byte, part of the head, or only
        // an interim head came. The request fails.
        FramedReply{"HeadCutBeforeAnyByte", "", After::ServerCloses, 0, -1, "", httperrHeaderCut},
        FramedReply{"HeadCutAfterTheStatusLine", "<<< send\nHTTP/1.1 200 OK\\r\\n",
                    After::ServerCloses, 200, -1, "", httperrHeaderCut},
        FramedReply{"HeadCutInAFieldLine",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nContent-Type: text/pl", After::ServerCloses,
                    200, -1, "", httperrHeaderCut},
        FramedReply{"OnlyAnInterimHeadBeforeTheClose",
                    "<<< send\n"
                    "HTTP/1.1 103 Early Hints\\r\\nLink: </style.css>; rel=preload\\r\\n\\r\\n",
                    After::ServerCloses, 103, -1, "", httperrHeaderCut},
        // A chunk-size line that does not start with a size: the framing is lost, so
        // the client drops the connection (what came before the line is delivered).
        FramedReply{"ChunkSizeLineWithoutASize",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n"
                    "zz\\r\\nhello\\r\\n0\\r\\n\\r\\n",
                    After::ClientDrops, 200, -1, "", winsock::WSAECONNABORTED},
        FramedReply{"ChunkSizeLineWithoutASizeAfterAChunk",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n"
                    "5\\r\\nhello\\r\\nnot a size\\r\\n\\r\\n",
                    After::ClientDrops, 200, -1, "hello", winsock::WSAECONNABORTED},
        FramedReply{"UnchunkedBodyUnderACodingListEndingInChunked",
                    "<<< send\nHTTP/1.1 200 OK\\r\\nTransfer-Encoding: gzip, chunked\\r\\n"
                    "Content-Length: 19\\r\\n\\r\\nstuff server sends\\n",
                    After::ClientDrops, 200, 19, "", winsock::WSAECONNABORTED}),
    [](const ::testing::TestParamInfo<FramedReply>& info) { return std::string(info.param.name); });

// A request aborted in the middle of a header line leaves nothing behind for the
// next response.
TEST(HttpCliResponse, NewRequestStartsWithAnEmptyReceiveBuffer) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-partial-header.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL(server.Url("/first"));
  cli.GetASync();
  ASSERT_TRUE(larktest::PumpUntil([&] { return log.Has("header-data"); }));
  httpclitest::Settle();
  cli.Abort();
  log.Clear();
  cli.SetURL(server.Url("/second"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(cli.GetResponseHeaderLines()->Strings(0), "HTTP/1.0 200 OK");
  EXPECT_EQ(log.Body, "ok");
}

// ---- Relocation ---------------------------------------------------------------------------

struct LocationCase {
  const char* name;
  std::string url;       // ${PORT} is the server's
  std::string location;  // the Location header
  std::string target;    // request line target of the second request
  std::string resolved;  // Location afterwards
  std::string docName;
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

std::string WithPort(std::string s, uint16_t port) {
  for (size_t at; (at = s.find("${PORT}")) != std::string::npos;) s.replace(at, 7, std::to_string(port));
  return s;
}

class HttpCliLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(HttpCliLocation, ResolvesTheNextRequest) {
  const LocationCase& c = GetParam();
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-relocate.case", c.location));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL(WithPort(c.url, server.Port()));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Body, "target");
  EXPECT_EQ(log.Count("location"), 1);
  ASSERT_TRUE(larktest::PumpUntil([&] { return server.Done(); }));
  ASSERT_EQ(server.Requests().size(), 2u);
  const std::string second = server.Requests()[1];
  EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET " + WithPort(c.target, server.Port()) + " HTTP/1.0");
  EXPECT_NE(second.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"), std::string::npos);
  EXPECT_EQ(cli.GetLocation(), WithPort(c.resolved, server.Port()));
  EXPECT_EQ(cli.GetDocName(), c.docName);
  EXPECT_EQ(cli.GetURL(), WithPort(c.url, server.Port()));
}

INSTANTIATE_TEST_SUITE_P(
    HttpCliCanned, HttpCliLocation,
    ::testing::Values(
        LocationCase{"Rooted", "http://127.0.0.1:${PORT}/a/x.htm", "/news", "/news",
                     "http://127.0.0.1:${PORT}/news", "news"},
        LocationCase{"Relative", "http://127.0.0.1:${PORT}/a/x.htm?q=/z", "b/c.txt", "/a/b/c.txt",
                     "http://127.0.0.1:${PORT}/a/b/c.txt", "c.txt"},
        LocationCase{"Absolute", "http://127.0.0.1:${PORT}/a", "http://127.0.0.1:${PORT}/t/doc?v=1",
                     "/t/doc?v=1", "http://127.0.0.1:${PORT}/t/doc?v=1", "doc"},
        LocationCase{"AbsoluteWithQueryOnly", "http://127.0.0.1:${PORT}/a", "http://127.0.0.1:${PORT}?v=1",
                     "/?v=1", "http://127.0.0.1:${PORT}/?v=1", "document.htm"},
        // The fragment stays in the target; only the document name goes without it.
        LocationCase{"Fragment", "http://127.0.0.1:${PORT}/a", "/doc.txt#part", "/doc.txt#part",
                     "http://127.0.0.1:${PORT}/doc.txt#part", "doc.txt"}));

TEST(HttpCliRelocation, KeptAliveResponseRelocatesOnTheSameConnection) {
  for (const char* file : {"httpcli-relocate-keepalive.case", "httpcli-relocate-chunked.case"}) {
    SCOPED_TRACE(file);
    CannedServer server;
    ASSERT_TRUE(Serve(server, file));
    THttpCli cli(nullptr);
    CliLog log(cli);
    TMemoryStream stream;
    cli.SetRcvdStream(&stream);
    cli.SetRequestVer("1.1");
    cli.SetURL(server.Url("/first"));
    cli.GetASync();
    ASSERT_TRUE(WaitDone(log));
    EXPECT_EQ(cli.GetStatusCode(), 200);
    EXPECT_EQ(MemoryText(stream), "next");
    EXPECT_EQ(log.Count("state dnslookup"), 1);
    EXPECT_EQ(log.Count("location"), 1);
    // A chunked relocation notice is a document of its own.
    const bool chunked = std::string(file).find("chunked") != std::string::npos;
    EXPECT_EQ(log.Body, chunked ? "movednext" : "next");
    EXPECT_EQ(log.Count("doc-begin"), chunked ? 2 : 1);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string requests = server.Requests()[0];
    EXPECT_NE(requests.find("GET /next HTTP/1.1\r\n"), std::string::npos) << requests;
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
  }
}

TEST(HttpCliRelocation, PostBecomesGetAndPutIsNotRelocated) {
  {
    CannedServer server;
    ASSERT_TRUE(Serve(server, "httpcli-relocate.case", "/next"));
    THttpCli cli(nullptr);
    CliLog log(cli);
    TMemoryStream body;
    body.Write("data", 4);
    body.SetPosition(0);
    cli.SetSendStream(&body);
    cli.SetURL(server.Url("/form"));
    cli.PostASync();
    ASSERT_TRUE(WaitDone(log));
    EXPECT_EQ(log.Body, "target");
    EXPECT_EQ(log.LastKind, httpGET);
    ASSERT_TRUE(larktest::PumpUntil([&] { return server.Done(); }));
    EXPECT_EQ(server.Requests()[0].substr(0, 16), "POST /form HTTP/");
    EXPECT_EQ(server.Requests()[1].substr(0, 15), "GET /next HTTP/");
  }
  {
    CannedServer server;
    ASSERT_TRUE(Serve(server, "httpcli-relocate.case", "/next"));
    THttpCli cli(nullptr);
    CliLog log(cli);
    TMemoryStream body;
    body.Write("data", 4);
    body.SetPosition(0);
    cli.SetSendStream(&body);
    cli.SetURL(server.Url("/file"));
    cli.PutASync();
    ASSERT_TRUE(WaitDone(log));
    EXPECT_EQ(cli.GetStatusCode(), 302);
    EXPECT_EQ(cli.GetLocation(), "/next");
    EXPECT_FALSE(log.Has("location"));
    EXPECT_EQ(log.LastKind, httpPUT);
  }
}

TEST(HttpCliRelocation, NotFollowedWhenFollowRelocationIsOff) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-relocate.case", "/next"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetFollowRelocation(false);
  cli.SetURL(server.Url("/a"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 302);
  EXPECT_FALSE(log.Has("location"));
  EXPECT_EQ(cli.GetLocation(), server.Url("/a"));
}

TEST(HttpCliRelocation, HttpsLocationEndsWithStatus501) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-relocate.case", "https://127.0.0.1:${PORT}/secure"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL(server.Url("/a"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 501);
  EXPECT_EQ(cli.GetReasonPhrase(), "Protocol \"https\" not implemented");
  EXPECT_TRUE(log.Has("state dnslookupdone"));
}

// Through a proxy: the request line carries the absolute URL, the Host header the
// target's own port, and a relocation to a path keeps that port and goes to the
// proxy's port again.
TEST(HttpCliRelocation, ThroughAProxyKeepsTheTargetAndTheProxyPorts) {
  CannedServer proxy;
  ASSERT_TRUE(Serve(proxy, "httpcli-relocate.case", "/other?x=1"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetProxy("127.0.0.1:" + std::to_string(proxy.Port()));
  cli.SetProxyPort("80");
  cli.SetURL("http://origin.example.test:8080/dir/doc.txt");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Body, "target");
  ASSERT_TRUE(larktest::PumpUntil([&] { return proxy.Done(); }));
  ASSERT_EQ(proxy.Requests().size(), 2u);
  const std::string first = proxy.Requests()[0];
  const std::string second = proxy.Requests()[1];
  EXPECT_EQ(first.substr(0, first.find("\r\n")), "GET http://origin.example.test:8080/dir/doc.txt HTTP/1.0");
  EXPECT_NE(first.find("\r\nHost: origin.example.test:8080\r\n"), std::string::npos) << first;
  EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET http://origin.example.test:8080/other?x=1 HTTP/1.0");
  EXPECT_NE(second.find("\r\nHost: origin.example.test:8080\r\n"), std::string::npos) << second;
  EXPECT_EQ(cli.GetLocation(), "http://origin.example.test:8080/other?x=1");
  EXPECT_EQ(cli.GetDocName(), "other");
}

TEST(HttpCliRelocation, ThroughAProxyToAnotherOrigin) {
  CannedServer proxy;
  ASSERT_TRUE(Serve(proxy, "httpcli-relocate.case", "http://second.example.test/x"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetProxy("http://127.0.0.1:" + std::to_string(proxy.Port()));
  cli.SetURL("http://first.example.test:81/");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Body, "target");
  ASSERT_TRUE(larktest::PumpUntil([&] { return proxy.Done(); }));
  ASSERT_EQ(proxy.Requests().size(), 2u);
  const std::string second = proxy.Requests()[1];
  EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET http://second.example.test/x HTTP/1.0");
  EXPECT_NE(second.find("\r\nHost: second.example.test\r\n"), std::string::npos) << second;
}

// Credentials written in a URL are the request's, not the component's.
TEST(HttpCliRelocation, UrlCredentialsLeaveTheComponentsOwnAlone) {
  CannedServer server;
  ASSERT_TRUE(Serve(server, "httpcli-ok.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetUsername("own");
  cli.SetPassword("secret");
  cli.SetURL("http://url-user:url-pass@127.0.0.1:" + std::to_string(server.Port()) + "/");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(log.Body, "ok");
  EXPECT_EQ(cli.GetUsername(), "own");
  EXPECT_EQ(cli.GetPassword(), "secret");
  // Credentials go only in answer to a challenge.
  EXPECT_EQ(server.Requests()[0].find("Authorization"), std::string::npos);
}

}  // namespace
