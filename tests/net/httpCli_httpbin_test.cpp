// The HTTP client against httpbin under gunicorn: chunked bodies, the three kinds of
// redirect, the relocation limit, status codes, slow bodies, POST and PUT.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "net/HttpProt.h"
#include "platform/rtl/Streams.h"
#include "tests/net/httpCli_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/Peers.h"

namespace {

using httpclitest::CliLog;
using httpclitest::WaitDone;
using larktest::HttpbinServer;

// Runs curl silently and returns its output as the reference body. A non-zero exit marks the test
// failed, but whatever curl wrote is still returned.
std::string CurlFetch(const std::string& url) {
  int code = -1;
  std::string out = larktest::RunCommand({larktest::RequireProgram("curl"), "-s", url}, &code);
  EXPECT_EQ(code, 0) << "curl " << url;
  return out;
}

// The value at a path of keys in a JSON document, read by Python's json module: a
// string as it is, anything else as JSON; "<missing>" when the path leads nowhere
// and "<not JSON>" when the document does not parse. httpbin lays its answers out
// as its version pleases (compact or indented), so the tests read what they say.
std::string JsonValue(const std::string& document, const std::vector<std::string>& keys) {
  // The document goes to a file in a temporary directory. Binary mode writes its bytes unchanged,
  // and the script reads the file from sys.argv[1].
  larktest::TempDir dir;
  const std::string path = dir.Path() + "answer.json";
  std::ofstream(path, std::ios::binary) << document;
  std::vector<std::string> argv = {nettest::Python, "-c",
                                   "import json, sys\n"
                                   "try:\n"
                                   "    value = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                   "except ValueError:\n"
                                   "    sys.stdout.write('<not JSON>'); sys.exit(0)\n"
                                   "for key in sys.argv[2:]:\n"
                                   "    if not isinstance(value, dict) or key not in value:\n"
                                   "        sys.stdout.write('<missing>'); sys.exit(0)\n"
                                   "    value = value[key]\n"
                                   "sys.stdout.write(value if isinstance(value, str) else json.dumps(value))\n",
                                   path};
  // The keys follow as sys.argv[2:]: for example, {"form", "a"} walks value["form"]["a"].
  argv.insert(argv.end(), keys.begin(), keys.end());
  int code = -1;
  const std::string value = larktest::RunCommand(argv, &code);
  EXPECT_EQ(code, 0) << "python3 reading " << path;
  return value;
}

// One httpbin serves the whole suite. If it fails to start, the pointer stays null and each test
// stops in SetUp with a message instead of dereferencing null.
class HttpCliHttpbin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new HttpbinServer();
    if (!server->Start()) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_NE(server, nullptr) << "httpbin did not start"; }
  static HttpbinServer* server;
};
HttpbinServer* HttpCliHttpbin::server = nullptr;

TEST_F(HttpCliHttpbin, ChunkedBodiesMatchWhatCurlFetches) {
  struct Case {
    int bytes;
    int chunk;
  };
  // Pairs of body size and chunk size, from a single byte up to 20000 one-byte chunks. The last
  // case is 102400 bytes in 65536-byte chunks, which is two chunks.
  const std::vector<Case> cases = {{1, 1}, {100, 7}, {20000, 4096}, {20000, 1}, {102400, 65536}};
  THttpCli cli(nullptr);
  CliLog log(cli);
  log.LogDocData = false;
  // Each case expects a chunked answer with no declared content length (-1).
  cli.SetRequestVer("1.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " in chunks of " + std::to_string(c.chunk));
    const std::string path = "/stream-bytes/" + std::to_string(c.bytes) +
                             "?seed=7&chunk_size=" + std::to_string(c.chunk);
    // A fresh stream per case, so its size reflects only that case's bytes.
    TMemoryStream stream;
    cli.SetRcvdStream(&stream);
    cli.SetURL(server->Url(path));
    log.Clear();
    cli.GetASync();
    ASSERT_TRUE(WaitDone(log, 1, 60000));
    EXPECT_EQ(cli.GetStatusCode(), 200);
    EXPECT_EQ(cli.GetTransferCoding(), "chunked");
    EXPECT_EQ(cli.GetContentLength(), -1);
    EXPECT_EQ(cli.GetRcvdCount(), c.bytes);
    const std::string curl = CurlFetch(server->Url(path));
    ASSERT_EQ(curl.size(), static_cast<size_t>(c.bytes));
    EXPECT_TRUE(log.Body == curl);
    // The body must reach both the log's data events and the receive stream, and each must equal
    // curl's bytes.
    EXPECT_TRUE(std::string(static_cast<const char*>(stream.Memory()), stream.GetSize()) == curl);
    // The document ends with its last chunk, not with the connection.
    EXPECT_EQ(log.Count("state bodyreceived"), 1);
    EXPECT_FALSE(log.Has("closed"));
  }
}

// Two request versions times three redirect kinds gives six runs. Each run follows 5 hops ending
// at /get.
TEST_F(HttpCliHttpbin, FollowsEachKindOfRedirect) {
  for (const char* version : {"1.0", "1.1"}) {
    for (const char* kind : {"/redirect/", "/relative-redirect/", "/absolute-redirect/"}) {
      SCOPED_TRACE(std::string(version) + " " + kind);
      THttpCli cli(nullptr);
      CliLog log(cli);
      // Where the last document's data starts in the log's body (the relocations'
      // pages come before it).
      size_t lastDocument = 0;
      // The handler already installed is saved and called after recording, so its own effect on
      // the log still happens.
      const TNotifyEvent docBegin = cli.OnDocBegin;
      cli.OnDocBegin = [&](TObject* sender) {
        // Each relocation's page also begins a document, so only the last assignment counts. For
        // example, if the redirect pages put 900 bytes in the body, lastDocument is 900 and
        // substr(900) is just /get's JSON.
        lastDocument = log.Body.size();
        docBegin(sender);
      };
      cli.SetRequestVer(version);
      cli.SetURL(server->Url(std::string(kind) + "5"));
      cli.GetASync();
      ASSERT_TRUE(WaitDone(log));
      EXPECT_EQ(cli.GetStatusCode(), 200);
      EXPECT_EQ(log.Count("location"), 5);
      EXPECT_EQ(log.LastCode, 0);
      // After the hops, Location holds the final URL, and the document name is its last segment,
      // "get".
      EXPECT_EQ(cli.GetLocation(), server->Url("/get"));
      EXPECT_EQ(cli.GetDocName(), "get");
      EXPECT_EQ(JsonValue(log.Body.substr(lastDocument), {"url"}), server->Url("/get")) << log.Body;
      EXPECT_EQ(log.Done, 1);
    }
  }
}

// Twenty hops are still allowed; /redirect/21 needs one more, so it stops after twenty with
// httperrTooManyRelocations.
TEST_F(HttpCliHttpbin, TwentyRelocationsAreFollowedAndTheTwentyFirstFails) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetRequestVer("1.1");
  cli.SetURL(server->Url("/redirect/20"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 30000));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(log.LastCode, 0);
  EXPECT_EQ(log.Count("location"), 20);

  log.Clear();
  cli.SetURL(server->Url("/redirect/21"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 30000));
  EXPECT_EQ(log.Count("location"), 20);
  EXPECT_EQ(log.LastCode, httperrTooManyRelocations);
  // A failed relocation is reported as 404, with the reason phrase naming the limit.
  EXPECT_EQ(cli.GetStatusCode(), 404);
  EXPECT_EQ(cli.GetReasonPhrase(), "Too many relocations");
  // The limit is per request: the next one starts from nothing.
  log.Clear();
  cli.SetURL(server->Url("/redirect/3"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 30000));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(log.Count("location"), 3);
}

// Each status is requested under both request versions on one client per version.
TEST_F(HttpCliHttpbin, StatusCodesWithAndWithoutABody) {
  struct Case {
    int status;
    bool document;
  };
  const std::vector<Case> cases = {{200, false}, {204, false}, {304, false},
                                   {404, false}, {418, true},  {500, false}};
  for (const char* version : {"1.0", "1.1"}) {
    THttpCli cli(nullptr);
    CliLog log(cli);
    cli.SetRequestVer(version);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version) + " " + std::to_string(c.status));
      log.Clear();
      cli.SetURL(server->Url("/status/" + std::to_string(c.status)));
      cli.GetASync();
      ASSERT_TRUE(WaitDone(log));
      EXPECT_EQ(cli.GetStatusCode(), c.status);
      // Even 404 and 500 end with code 0 here: an error status alone does not fail an asynchronous
      // request.
      EXPECT_EQ(log.LastCode, 0);
      // httpbin gives a body only to its teapot.
      EXPECT_EQ(log.Has("doc-begin"), c.document);
      // Every document that begins also ends, so begin and end events are paired.
      EXPECT_EQ(log.Count("doc-begin"), log.Count("doc-end"));
    }
  }
}

TEST_F(HttpCliHttpbin, SlowBodyArrivesPieceByPiece) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  // httpbin sends 20 bytes spread over one second, so the data should arrive in more than one
  // event.
  cli.SetURL(server->Url("/drip?numbytes=20&duration=1&delay=0&code=200"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 1, 20000));
  EXPECT_EQ(log.Body, std::string(20, '*'));
  EXPECT_GT(log.DocDataCount, 1);
  EXPECT_EQ(cli.GetRcvdCount(), 20);
  EXPECT_EQ(log.Count("doc-end"), 1);
}

TEST_F(HttpCliHttpbin, PostAndPutSendTheirBody) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream body;
  const std::string form = "a=1&b=" + std::string(20000, 'x');
  body.Write(form.data(), static_cast<Integer>(form.size()));
  // Write leaves the position at the end; rewinding makes the stream readable from its first byte.
  body.SetPosition(0);
  cli.SetSendStream(&body);
  cli.SetURL(server->Url("/post"));
  cli.PostASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  // All 20004 bytes ("a=1&b=" plus 20000 x's) must be counted as sent.
  EXPECT_EQ(cli.GetBodySentCount(), static_cast<Integer>(form.size()));
  EXPECT_EQ(JsonValue(log.Body, {"form", "a"}), "1") << log.Body.substr(0, 300);
  EXPECT_EQ(JsonValue(log.Body, {"form", "b"}), std::string(20000, 'x'));
  EXPECT_EQ(log.Count("send-begin"), 1);
  EXPECT_EQ(log.Count("send-end"), 1);
  // At least three send-data events show the 20004-byte body going out in several pieces.
  EXPECT_GE(log.Count("send-data"), 3);
  EXPECT_EQ(log.LastKind, httpPOST);

  // PUT, synchronously.
  log.Clear();
  TMemoryStream data;
  data.Write("raw put data", 12);
  data.SetPosition(0);
  cli.SetSendStream(&data);
  // The POST content type is also sent with PUT; httpbin echoes it back in its headers.
  cli.SetContentTypePost("text/plain");
  cli.SetURL(server->Url("/put"));
  cli.Put();
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(JsonValue(log.Body, {"data"}), "raw put data") << log.Body;
  EXPECT_EQ(JsonValue(log.Body, {"headers", "Content-Type"}), "text/plain") << log.Body;

  // HEAD, synchronously.
  log.Clear();
  cli.SetURL(server->Url("/get"));
  cli.Head();
  EXPECT_EQ(cli.GetStatusCode(), 200);
  // HEAD gets a positive Content-Length from the headers, but no document events follow.
  EXPECT_GT(cli.GetContentLength(), 0);
  EXPECT_FALSE(log.Has("doc-begin"));

  // A synchronous GET of an error status raises.
  cli.SetURL(server->Url("/status/500"));
  try {
    // The client is reused after the PUT and HEAD. Unlike the asynchronous form, the blocking GET
    // raises with the status.
    cli.Get();
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode, 500);
  }
}

}  // namespace
