// The HTTP client answering 401 and 407 challenges: Basic against nginx's
// auth_basic and httpbin, and the NTLM handshake and its order of events against
// canned servers (tests/data/http/httpcli-*auth*.case, httpcli-ntlm*.case),
// including refused credentials and hostile challenges.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/HttpProt.h"
#include "net/NtlmMsgs.h"
#include "net/WSocket.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/net/httpCli_test_support.h"
#include "tests/support/CannedServer.h"
#include "tests/support/HttpPeers.h"

namespace {

using httpclitest::CliLog;
using httpclitest::MemoryText;
using httpclitest::WaitDone;
using larktest::CannedServer;
using larktest::HttpbinServer;
using larktest::NginxServer;

// The client with its authentication states in view.
class AuthCli : public THttpCli {
 public:
  using THttpCli::THttpCli;
  using THttpCli::StartAuthBasic;
  using THttpCli::StartAuthNTLM;
  using THttpCli::StartProxyAuthBasic;
  using THttpCli::StartProxyAuthNTLM;
  void SetStates(THttpNTLMState ntlm, THttpNTLMState proxyNtlm, THttpBasicState basic,
                 THttpBasicState proxyBasic) {
    AuthNTLMState = ntlm;
    ProxyAuthNTLMState = proxyNtlm;
    AuthBasicState = basic;
    ProxyAuthBasicState = proxyBasic;
  }
  THttpNTLMState NtlmState() const { return AuthNTLMState; }
  THttpNTLMState ProxyNtlmState() const { return ProxyAuthNTLMState; }
  THttpBasicState BasicState() const { return AuthBasicState; }
};

// Loads a case of tests/data/http/ with @CHALLENGE@ replaced by challenge and starts serving it.
bool ServeWithChallenge(CannedServer& server, const std::string& name, const std::string& challenge = {}) {
  return httpclitest::ServeCase(server, "http", name, {{"@CHALLENGE@", challenge}});
}

struct RequestSent {
  std::string head;  // up to and including the empty line
  std::string body;
};

// The requests one connection carried: each head and the body its Content-Length
// announces.
std::vector<RequestSent> SplitRequests(const std::string& raw) {
  std::vector<RequestSent> out;
  size_t at = 0;
  while (at < raw.size()) {
    const size_t end = raw.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    RequestSent r;
    r.head = raw.substr(at, end + 4 - at);
    at = end + 4;
    const size_t cl = r.head.find("\r\nContent-Length: ");
    if (cl != std::string::npos) {
      const size_t length = std::stoul(r.head.substr(cl + 18));
      r.body = raw.substr(at, length);
      at += length;
    }
    out.push_back(r);
  }
  return out;
}

// The value of the first head line named name (with its ": "), or "<none>".
std::string Field(const std::string& head, const std::string& name) {
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string FirstLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// text without blanks, for JSON whose spacing may vary.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ' && ch != '\n') out += ch;
  return out;
}

// The events without the header lines, which differ in number between responses.
std::vector<std::string> WithoutHeaderData(const CliLog& log) {
  std::vector<std::string> out;
  for (const std::string& e : log.Events)
    if (e != "header-data") out.push_back(e);
  return out;
}

// The document to fetch and the credentials for it.
void AimWithCredentials(THttpCli& cli, const std::string& url, const std::string& user = "user",
                        const std::string& password = "pass") {
  cli.SetUsername(user);
  cli.SetPassword(password);
  cli.SetURL(url);
}

const Byte CannedChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// ---- Basic, canned -----------------------------------------------------------------------

// A 401 is answered by repeating the request on the open connection: the client
// goes ready without ending the request, logs in again, and ends once.
TEST(HttpCliAuthBasic, RepeatsOnTheOpenConnectionWithEventsInOrder) {
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, "httpcli-basic-auth.case"));
  AuthCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream stream;
  cli.SetRcvdStream(&stream);
  cli.SetCookie("c=1");
  AimWithCredentials(cli, server.Url("/doc"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log)) << ::testing::PrintToString(log.Events);
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(log.LastCode, 0);
  EXPECT_EQ(MemoryText(stream), "ok");
  EXPECT_EQ(cli.BasicState(), basicDone);

  const std::vector<std::string> expected = {
      "state notconnected", "state dnslookup", "state dnslookupdone", "state connected", "connected",
      "state waitingheader", "request-header-begin", "before-header-send", "request-header-end",
      "header-begin", "header-end", "state ready",
      // The repeat, on the same connection.
      "state connected", "connected", "state waitingheader", "request-header-begin",
      "before-header-send", "request-header-end", "header-begin", "header-end", "state waitingbody",
      "doc-begin", "doc-data", "state bodyreceived", "doc-end", "closed", "state ready", "done GET 0"};
  EXPECT_EQ(WithoutHeaderData(log), expected);

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::vector<RequestSent> sent = SplitRequests(server.Requests()[0]);
  ASSERT_EQ(sent.size(), 2u);
  // Credentials go only in answer to the challenge, just before the cookie.
  EXPECT_EQ(Field(sent[0].head, "Authorization"), "<none>");
  EXPECT_NE(sent[1].head.find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\nCookie: c=1\r\n"),
            std::string::npos)
      << sent[1].head;
  EXPECT_EQ(FirstLine(sent[1].head), "GET /doc HTTP/1.0");
}

// NTLM is preferred to Basic when both are offered; the options switch either off.
struct ChallengeChoice {
  const char* name;
  THttpCliOptions options;
  std::string authorization;  // of the repeated request; "" when there is none
};

void PrintTo(const ChallengeChoice& c, std::ostream* os) { *os << c.name; }

class HttpCliAuthChoice : public ::testing::TestWithParam<ChallengeChoice> {};

TEST_P(HttpCliAuthChoice, AnswersTheChallengeTheOptionsAllow) {
  const ChallengeChoice& c = GetParam();
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, "httpcli-two-challenges.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetOptions(c.options);
  AimWithCredentials(cli, server.Url("/doc"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::vector<RequestSent> sent = SplitRequests(server.Requests()[0]);
  if (c.authorization.empty()) {
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(cli.GetStatusCode(), 401);
    return;
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Field(sent[1].head, "Authorization"), c.authorization);
  EXPECT_EQ(cli.GetStatusCode(), 200);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCliAuth, HttpCliAuthChoice,
    ::testing::Values(ChallengeChoice{"ntlm", {}, "NTLM " + NtlmGetMessage1("", "")},
                      ChallengeChoice{"basic", {httpoNoNTLMAuth}, "Basic dXNlcjpwYXNz"},
                      ChallengeChoice{"none", {httpoNoNTLMAuth, httpoNoBasicAuth}, ""}),
    [](const ::testing::TestParamInfo<ChallengeChoice>& info) { return std::string(info.param.name); });

// Abort between a challenge and the login of its repeat ends the request as aborted
// and nothing more is sent.
TEST(HttpCliAuthBasic, AbortBeforeTheRepeatEndsTheRequest) {
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, "httpcli-basic-auth.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, server.Url("/doc"));
  // A message posted from OnStateChange (ready) is handled after the repeat was
  // decided and before its login.
  bool aborted = false;
  HWND window = AllocateHWnd([&](TMessage& msg) {
    if (msg.Msg != WM_USER + 50) return;
    aborted = true;
    cli.Abort();
  });
  log.Hook = [&](const std::string& e) {
    if (e == "state ready" && cli.GetStatusCode() == 401 && !aborted)
      PostMessage(window, WM_USER + 50, 0, 0);
  };
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  httpclitest::Settle();
  DeallocateHWnd(window);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(log.Done, 1);
  EXPECT_EQ(log.LastCode, httperrAborted);
  EXPECT_EQ(cli.GetStatusCode(), 404);
  EXPECT_EQ(cli.GetState(), httpReady);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(SplitRequests(server.Requests()[0]).size(), 1u);

  // The next request does not carry on with the abandoned exchange.
  CannedServer other;
  ASSERT_TRUE(ServeWithChallenge(other, "httpcli-ok.case"));
  cli.SetURL(other.Url("/doc"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 2));
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(Field(other.Requests()[0], "Authorization"), "<none>");
}

// A request started from OnStateChange as a refused one goes ready does not carry
// on with the refused exchange: its credentials go nowhere unasked.
TEST(HttpCliAuthBasic, NewRequestStartsWithoutTheRefusedExchange) {
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, "httpcli-basic-refused.case"));
  CannedServer other;
  ASSERT_TRUE(ServeWithChallenge(other, "httpcli-ok.case"));
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, server.Url("/doc"));
  int readyWith401 = 0;
  log.Hook = [&](const std::string& e) {
    if (e != "state ready" || cli.GetStatusCode() != 401 || ++readyWith401 != 2) return;
    cli.SetURL(other.Url("/elsewhere"));
    cli.GetASync();
  };
  cli.GetASync();
  ASSERT_TRUE(larktest::PumpUntil([&] { return other.Requests().size() == 1 && log.Done >= 1; }, 10000));
  httpclitest::Settle();
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(log.Body, "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(SplitRequests(server.Requests()[0]).size(), 2u);
  EXPECT_EQ(Field(other.Requests()[0], "Authorization"), "<none>");
}

// ---- NTLM, canned ------------------------------------------------------------------------

struct NtlmExchange {
  const char* name;
  const char* file;
  bool proxy;
  bool post;
};

void PrintTo(const NtlmExchange& c, std::ostream* os) { *os << c.name; }

class HttpCliNtlm : public ::testing::TestWithParam<NtlmExchange> {};

// Type 1 sent, type 2 received, type 3 sent, all on one connection; the body of a
// POST goes with the first and the third request but not with the type-1 message.
TEST_P(HttpCliNtlm, HandshakeOnOneConnection) {
  const NtlmExchange& c = GetParam();
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, c.file));
  AuthCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream received;
  TMemoryStream body;
  // The body starts after two bytes that are not part of it: each attempt sends it
  // from there.
  body.Write("xxa=1&b=2", 9);
  body.SetPosition(2);
  cli.SetRcvdStream(&received);
  if (c.post) cli.SetSendStream(&body);
  if (c.proxy) {
    cli.SetProxy("127.0.0.1:" + std::to_string(server.Port()));
    cli.SetProxyUsername("puser");
    cli.SetProxyPassword("ppass");
    cli.SetURL("http://origin.example.test/doc");
  } else {
    AimWithCredentials(cli, server.Url("/doc"));
  }
  if (c.post)
    cli.PostASync();
  else
    cli.GetASync();
  ASSERT_TRUE(WaitDone(log)) << ::testing::PrintToString(log.Events);
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
  EXPECT_EQ(log.LastCode, 0);
  EXPECT_EQ(cli.GetStatusCode(), 200);
  // The refused responses' bodies are not part of the document.
  const std::string document = c.post ? "posted" : "secret";
  EXPECT_EQ(MemoryText(received), document);
  EXPECT_EQ(log.Count("state ready"), 3);
  EXPECT_EQ(c.proxy ? cli.ProxyNtlmState() : cli.NtlmState(), ntlmDone);

  ASSERT_EQ(server.Requests().size(), 1u) << "all three requests on one connection";
  const std::vector<RequestSent> sent = SplitRequests(server.Requests()[0]);
  ASSERT_EQ(sent.size(), 3u);
  const std::string authName = c.proxy ? "Proxy-Authorization" : "Authorization";
  const std::string keepName = c.proxy ? "Proxy-Connection" : "Connection";
  const std::string user = c.proxy ? "puser" : "user";
  const std::string pass = c.proxy ? "ppass" : "pass";
  EXPECT_EQ(Field(sent[0].head, authName), "<none>");
  EXPECT_EQ(Field(sent[0].head, keepName), "<none>");
  EXPECT_EQ(Field(sent[1].head, authName), "NTLM " + NtlmGetMessage1("", ""));
  EXPECT_EQ(Field(sent[2].head, authName),
            "NTLM " + NtlmGetMessage3("", LocalHostName(), user, pass, CannedChallenge));
  for (const RequestSent& r : sent) {
    if (c.proxy) {
      EXPECT_EQ(FirstLine(r.head),
                std::string(c.post ? "POST" : "GET") + " http://origin.example.test/doc HTTP/1.0");
    }
    EXPECT_EQ(Field(r.head, c.proxy ? "Authorization" : "Proxy-Authorization"), "<none>");
  }
  EXPECT_EQ(Field(sent[1].head, keepName), "Keep-alive");
  EXPECT_EQ(Field(sent[2].head, keepName), "Keep-alive");
  if (c.post) {
    EXPECT_EQ(Field(sent[0].head, "Content-Length"), "7");
    EXPECT_EQ(sent[0].body, "a=1&b=2");
    EXPECT_EQ(Field(sent[1].head, "Content-Length"), "0");
    EXPECT_EQ(sent[1].body, "");
    EXPECT_EQ(Field(sent[2].head, "Content-Length"), "7");
    EXPECT_EQ(sent[2].body, "a=1&b=2");
    EXPECT_EQ(log.Count("send-begin"), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpCliAuth, HttpCliNtlm,
    ::testing::Values(NtlmExchange{"server", "httpcli-ntlm.case", false, false},
                      NtlmExchange{"server_post", "httpcli-ntlm-post.case", false, true},
                      NtlmExchange{"proxy", "httpcli-ntlm-proxy.case", true, false}),
    [](const ::testing::TestParamInfo<NtlmExchange>& info) { return std::string(info.param.name); });

// A type-3 message answered with the challenge again ends the request with 401 and
// the last response as its document; nothing is repeated.
TEST(HttpCliNtlmFailure, RefusedTypeThreeEndsWith401) {
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, "httpcli-ntlm-refused.case"));
  AuthCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream received;
  cli.SetRcvdStream(&received);
  AimWithCredentials(cli, server.Url("/doc"), "user", "wrong");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
  EXPECT_EQ(cli.GetStatusCode(), 401);
  EXPECT_EQ(MemoryText(received), "denied");
  EXPECT_EQ(cli.NtlmState(), ntlmNone);
  EXPECT_EQ(cli.GetState(), httpReady);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(SplitRequests(server.Requests()[0]).size(), 3u);
}

// A challenge that is empty, not Base64, cut short, or whose fields point outside
// the message is read within the message; the exchange ends cleanly with 401.
class HttpCliNtlmHostile : public ::testing::TestWithParam<const char*> {};

TEST_P(HttpCliNtlmHostile, ChallengeEndsCleanly) {
  CannedServer server;
  ASSERT_TRUE(ServeWithChallenge(server, "httpcli-ntlm-hostile.case", GetParam()));
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, server.Url("/doc"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
  EXPECT_EQ(cli.GetStatusCode(), 401);
  EXPECT_EQ(cli.GetState(), httpReady);
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::vector<RequestSent> sent = SplitRequests(server.Requests()[0]);
  ASSERT_EQ(sent.size(), 3u);
  // A type-3 message was sent all the same ("TlRMTVNTUAADAAAA" is its header).
  EXPECT_EQ(Field(sent[2].head, "Authorization").substr(0, 21), "NTLM TlRMTVNTUAADAAAA");
}

INSTANTIATE_TEST_SUITE_P(
    HttpCliAuth, HttpCliNtlmHostile,
    ::testing::Values(
        // Nothing after "NTLM ".
        "",
        // Not Base64.
        "!!!!****",
        // The signature and type only.
        "TlRMTVNTUAACAAAA",
        // Cut inside the challenge.
        "TlRMTVNTUAACAAAACAAIADAAAAABAoEAASNFZw==",
        // Target name at offset 0xFFFFFFF0, 65535 bytes long.
        "TlRMTVNTUAACAAAA//////D///8BAoEAAQIDBAUGBwgAAAAAAAAAAAAAAAA4AAAATABBAFIASwA=",
        // Target information at offset 0x7FFFFFFF.
        "TlRMTVNTUAACAAAAAAAAADAAAAABAoEAAQIDBAUGBwgAAAAAAAAAAP////////9/AgAIAEwAQQBSAEsAAQAMAFMARQBSAFYARQBSAAAAAAA=",
        // A target-information entry of 65520 bytes in a message of 60.
        "TlRMTVNTUAACAAAAAAAAADAAAAABAoEAAQIDBAUGBwgAAAAAAAAAAAgACAAwAAAAAQDw/1MARQA="));

// A step asked for in a state it has no move for raises code 6.
TEST(HttpCliAuthSteps, UnexpectedStateRaisesCodeSix) {
  AuthCli cli(nullptr);
  cli.SetStates(ntlmMsg2, ntlmDone, basicDone, basicDone);
  struct Step {
    void (AuthCli::*step)();
    const char* message;
  };
  const Step steps[] = {{&AuthCli::StartAuthNTLM, "Unexpected AuthNTLMState"},
                        {&AuthCli::StartProxyAuthNTLM, "Unexpected ProxyAuthNTLMState"},
                        {&AuthCli::StartAuthBasic, "Unexpected AuthBasicState"},
                        {&AuthCli::StartProxyAuthBasic, "Unexpected ProxyAuthBasicState"}};
  for (const Step& s : steps) {
    try {
      (cli.*s.step)();
      ADD_FAILURE() << s.message << " not raised";
    } catch (const EHttpException& e) {
      EXPECT_EQ(e.Message(), s.message);
      EXPECT_EQ(e.ErrorCode, 6);
    }
  }
}

// ---- Basic against real servers -------------------------------------------------------------

class HttpCliBasicNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(larktest::WriteHtpasswd(nginx.Dir() + "htpasswd", {{"user", "pass"}, {"other", "word"}}));
    ASSERT_TRUE(nginx.Start("location /private/ {\n"
                            "  auth_basic \"Larkspool\";\n"
                            "  auth_basic_user_file " +
                            nginx.Dir() + "htpasswd;\n}\n"));
    nginx.WriteFile("private/doc.txt", "the protected document\n");
  }

  // The statuses nginx logged for the protected document, in order, once count
  // lines are there (nginx writes each when its response has gone).
  std::vector<int> Statuses(size_t count) {
    std::vector<int> statuses;
    larktest::PumpUntil(
        [&] {
          statuses = ParseStatuses();
          return statuses.size() >= count;
        },
        5000);
    httpclitest::Settle();
    return ParseStatuses();
  }

  // The connection numbers nginx logged, in order.
  std::vector<std::string> Connections() {
    std::vector<std::string> out;
    std::istringstream lines(nginx.AccessLog());
    std::string line;
    while (std::getline(lines, line)) out.push_back(line.substr(0, line.find(' ')));
    return out;
  }

  NginxServer nginx;

 private:
  std::vector<int> ParseStatuses() {
    std::vector<int> out;
    std::istringstream lines(nginx.AccessLog());
    std::string line;
    while (std::getline(lines, line)) {
      const size_t quote = line.rfind('"');
      if (quote == std::string::npos) continue;
      out.push_back(std::stoi(line.substr(quote + 2)));
    }
    return out;
  }
};

struct BasicCase {
  const char* name;
  std::string user;
  std::string password;
  std::string requestVer;
  int status;
  std::vector<int> logged;
};

void PrintTo(const BasicCase& c, std::ostream* os) { *os << c.name; }

class HttpCliBasicNginxCases : public HttpCliBasicNginx, public ::testing::WithParamInterface<BasicCase> {};

// Right credentials: the 401, then the document. Refused ones: the 401 of the
// repeat ends the request. Without a user or a password there is no repeat.
TEST_P(HttpCliBasicNginxCases, EndsAsTheCredentialsDeserve) {
  const BasicCase& c = GetParam();
  THttpCli cli(nullptr);
  CliLog log(cli);
  TMemoryStream received;
  cli.SetRcvdStream(&received);
  cli.SetRequestVer(c.requestVer);
  AimWithCredentials(cli, nginx.Url("/private/doc.txt"), c.user, c.password);
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log)) << ::testing::PrintToString(log.Events);
  EXPECT_EQ(Statuses(c.logged.size()), c.logged);
  EXPECT_EQ(log.Done, 1);
  EXPECT_EQ(log.LastCode, 0);
  EXPECT_EQ(cli.GetStatusCode(), c.status);
  if (c.status == 200) {
    EXPECT_EQ(MemoryText(received), "the protected document\n");
  }
  if (c.requestVer == "1.1") {
    // The repeat went on the kept-alive connection.
    const std::vector<std::string> connections = Connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0], connections[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpCliAuth, HttpCliBasicNginxCases,
    ::testing::Values(BasicCase{"right", "user", "pass", "1.0", 200, {401, 200}},
                      BasicCase{"right_keepalive", "other", "word", "1.1", 200, {401, 200}},
                      BasicCase{"wrong_password", "user", "nope", "1.0", 401, {401, 401}},
                      BasicCase{"unknown_user", "nobody", "pass", "1.1", 401, {401, 401}},
                      BasicCase{"no_credentials", "", "", "1.0", 401, {401}},
                      BasicCase{"no_password", "user", "", "1.0", 401, {401}}),
    [](const ::testing::TestParamInfo<BasicCase>& info) { return std::string(info.param.name); });

// A completed authentication lasts as long as its connection: the next request on a
// new connection goes without credentials and is repeated after its 401.
TEST_F(HttpCliBasicNginx, NewConnectionStartsWithoutCredentials) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, nginx.Url("/private/doc.txt"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 2));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(Statuses(4), (std::vector<int>{401, 200, 401, 200}));
}

// Credentials written in the URL serve that request; the next request without them
// uses the component's own, which stay as they were.
TEST_F(HttpCliBasicNginx, UrlCredentialsApplyToThatRequestOnly) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, "http://other:word@127.0.0.1:" + std::to_string(nginx.Port()) + "/private/doc.txt",
                     "user", "wrong");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(cli.GetUsername(), "user");
  EXPECT_EQ(cli.GetPassword(), "wrong");

  cli.SetURL(nginx.Url("/private/doc.txt"));
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 2));
  EXPECT_EQ(cli.GetStatusCode(), 401);

  // Without credentials of its own the client does not repeat at all.
  cli.SetUsername("");
  cli.SetPassword("");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log, 3));
  EXPECT_EQ(cli.GetStatusCode(), 401);
  EXPECT_EQ(Statuses(5), (std::vector<int>{401, 200, 401, 401, 401}));
}

class HttpCliBasicHttpbin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(httpbin.Start()); }
  HttpbinServer httpbin;
};

TEST_F(HttpCliBasicHttpbin, AsyncRequestAuthenticates) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, httpbin.Url("/basic-auth/lark/spool"), "lark", "spool");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_NE(Squeezed(log.Body).find("\"authenticated\":true"), std::string::npos) << log.Body;
  EXPECT_NE(Squeezed(log.Body).find("\"user\":\"lark\""), std::string::npos) << log.Body;
  EXPECT_EQ(log.Done, 1);
}

// The synchronous wait covers the repeat: it returns with the document, and refused
// credentials end with 401 without raising.
TEST_F(HttpCliBasicHttpbin, SynchronousRequestWaitsForTheRepeat) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  AimWithCredentials(cli, httpbin.Url("/basic-auth/lark/spool"), "lark", "spool");
  cli.Get();
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_NE(Squeezed(log.Body).find("\"authenticated\":true"), std::string::npos) << log.Body;
  ASSERT_TRUE(WaitDone(log));

  log.Clear();
  cli.SetPassword("wrong");
  EXPECT_NO_THROW(cli.Get());
  EXPECT_EQ(cli.GetStatusCode(), 401);
  ASSERT_TRUE(WaitDone(log));
  httpclitest::Settle();
  EXPECT_EQ(log.Done, 1);
}

TEST_F(HttpCliBasicHttpbin, UrlCredentialsAuthenticate) {
  THttpCli cli(nullptr);
  CliLog log(cli);
  cli.SetURL("http://lark:spool@127.0.0.1:" + std::to_string(httpbin.Port()) + "/basic-auth/lark/spool");
  cli.GetASync();
  ASSERT_TRUE(WaitDone(log));
  EXPECT_EQ(cli.GetStatusCode(), 200);
  EXPECT_EQ(cli.GetUsername(), "");
}

}  // namespace
