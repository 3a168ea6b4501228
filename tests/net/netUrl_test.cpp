#include "net/NetUrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace {

struct UrlCase {
  const char* url;
  const char* currentPath;  // Path as it comes in
  const char* proto;
  const char* user;
  const char* pass;
  const char* host;
  const char* port;
  const char* path;
};

const UrlCase UrlCases[] = {
    // Absolute addresses: every part in its field, nothing decoded, no default port.
    {"http://joe:s3cret@feeds.example.com:8080/dir/show.xml?a=1&b=%20", "", "http", "joe", "s3cret",
     "feeds.example.com", "8080", "/dir/show.xml?a=1&b=%20"},
    {"HTTP://WWW.Example.COM/Feed", "", "http", "", "", "WWW.Example.COM", "", "/Feed"},
    {"http://example.com?q=1", "", "http", "", "", "example.com", "", "?q=1"},
    {"http://example.com", "/old/path", "http", "", "", "example.com", "", ""},
    {"http://example.com/a?b/c", "", "http", "", "", "example.com", "", "/a?b/c"},
    {"http://example.com/p#frag", "", "http", "", "", "example.com", "", "/p#frag"},
    {"ftp://anon@files.example.org/pub/", "", "ftp", "anon", "", "files.example.org", "", "/pub/"},
    {"svn+ssh://h.example/x", "", "svn+ssh", "", "", "h.example", "", "/x"},
    {"http://user@host:81/", "", "http", "user", "", "host", "81", "/"},
    // The last ":" inside the user part: the password keeps its colons.
    {"http://user:p:w@host/", "", "http", "user", "p:w", "host", "", "/"},
    // Split at the last "@": the user part may hold one.
    {"http://us@er:pw@host:81/x", "", "http", "us@er", "pw", "host", "81", "/x"},
    // IPv4 addresses.
    {"http://10.0.0.1:81/", "", "http", "", "", "10.0.0.1", "81", "/"},
    {"http://127.0.0.1/feed.rss", "", "http", "", "", "127.0.0.1", "", "/feed.rss"},
    {"192.168.1.20:8080/feed.rss", "", "", "", "", "192.168.1.20", "8080", "/feed.rss"},
    // Without a scheme.
    {"example.com", "", "", "", "", "example.com", "", ""},
    {"example.com/x", "/cur/doc", "", "", "", "example.com", "", "/x"},
    // "://" after "/" or "?" is not a scheme separator.
    {"host/feed?u=http://other/x", "", "http", "", "", "host", "", "/feed?u=http://other/x"},
    {"host?u=http://other", "", "http", "", "", "host", "", "?u=http://other"},
    // Relative to the current path.
    {"./show.xml", "/a/b/index.html", "", "", "", "", "", "/a/b/show.xml"},
    {"../show.xml", "/a/b/index.html", "", "", "", "", "", "/a/show.xml"},
    {"../../../show.xml", "/a/b/index.html", "", "", "", "", "", "/show.xml"},
    {"../../../../../x", "/a/b/index.html", "", "", "", "", "", "/x"},
    {"../../x", "/a/b/", "", "", "", "", "", "/x"},
    {"./x", "", "", "", "", "", "", "/x"},
    {"./x", "nodir", "", "", "", "", "", "/x"},
    {"../x", "/", "", "", "", "", "", "/x"},
    {"./", "/a/b", "", "", "", "", "", "/a/"},
    {"../x", "a/b/c", "", "", "", "", "", "a/x"},
    {"../../x", "a/b/c", "", "", "", "", "", "/x"},
    {"../.././x", "/a/b/c/d", "", "", "", "", "", "/a/./x"},
    {"..//x", "/a/b/c", "", "", "", "", "", "/a//x"},
    // Paths on the current server.
    {"/feed.xml", "/old", "http", "", "", "", "", "/feed.xml"},
    {"/", "/old", "http", "", "", "", "", ""},
    {"http:/feed.xml", "", "http", "", "", "", "", "/feed.xml"},
    {"Http:relative", "", "http", "", "", "", "", "relative"},
    // mailto.
    {"mailto:john@example.com", "", "mailto", "john", "", "example.com", "", ""},
    {"MAILTO:a@b?subject=x", "", "mailto", "a", "", "b", "", "?subject=x"},
    // Missing parts and odd inputs.
    {"", "/keep", "", "", "", "", "", ""},
    {"http://", "", "http", "", "", "", "", ""},
    {"http://host:/x", "", "http", "", "", "host", "", "/x"},
    {"http://:8080/x", "", "http", "", "", "", "8080", "/x"},
    {"http://@host", "", "http", "", "", "host", "", ""},
    {"://host/x", "", "", "", "", "host", "", "/x"},
    {"?", "", "", "", "", "", "", "?"},
    {"h@", "", "", "h", "", "", "", ""},
    {"http://[::1]:8080/", "", "http", "", "", "[::1]", "8080", "/"},
    {"http://h\xe9t\xe9/\x80\xff", "", "http", "", "", "h\xe9t\xe9", "", "/\x80\xff"},
};

TEST(NetUrl, ParseURLSplitsAddresses) {
  for (const UrlCase& c : UrlCases) {
    SCOPED_TRACE(std::string("URL \"") + c.url + "\" in \"" + c.currentPath + "\"");
    // Outputs start with junk: every one must be set.
    AnsiString proto = "junk", user = "junk", pass = "junk", host = "junk", port = "junk";
    AnsiString path = c.currentPath;
    ParseURL(c.url, proto, user, pass, host, port, path);
    EXPECT_EQ(proto, c.proto);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(pass, c.pass);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
  }
}

TEST(NetUrl, ParseURLTakesTheSameStringAsURLAndPath) {
  // The relocation code parses the current request path into itself.
  AnsiString proto, user, pass, host, port;
  AnsiString path = "http://h:82/a/b";
  ParseURL(path, proto, user, pass, host, port, path);
  EXPECT_EQ(host, "h");
  EXPECT_EQ(port, "82");
  EXPECT_EQ(path, "/a/b");
}

// Each "../" level costs no more than its own three characters: a path of 60,000
// levels (far more than any directory has) resolves at once, to the root.
TEST(NetUrl, ParseURLResolvesManyParentLevelsInOnePass) {
  const size_t levels = 60000;
  AnsiString url;
  url.reserve(levels * 3 + 8);
  for (size_t i = 0; i < levels; ++i) url += "../";
  url += "show.xml";
  AnsiString proto, user, pass, host, port;
  AnsiString path = "/a/b/c/index.html";
  ParseURL(url, proto, user, pass, host, port, path);
  EXPECT_EQ(path, "/show.xml");

  // Exactly as many levels as the directory has stop at the root; one fewer keeps
  // the first folder.
  path = "/a/b/c/index.html";
  ParseURL("../../../x", proto, user, pass, host, port, path);
  EXPECT_EQ(path, "/x");
  path = "/a/b/c/index.html";
  ParseURL("../../x", proto, user, pass, host, port, path);
  EXPECT_EQ(path, "/a/x");
}

// Relative addresses that start with "../", resolved one level at a time as the rule
// reads: the current directory is the path up to its last "/" ("/" without one); each
// level drops the directory's trailing character and cuts after the "/" before it,
// or leaves "/" when there is none; then the rest of the address follows.
std::string ResolveLevelByLevel(const std::string& url, const std::string& currentPath) {
  const size_t last = currentPath.rfind('/');
  std::string dir = last == std::string::npos ? "/" : currentPath.substr(0, last + 1);
  std::string rest = url;
  while (rest.compare(0, 3, "../") == 0) {
    rest.erase(0, 3);
    dir.pop_back();
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "/" : dir.substr(0, slash + 1);
  }
  return dir + rest;
}

TEST(NetUrl, ParentLevelsResolveAsLevelByLevel) {
  const char* const currentPaths[] = {
      "/a/b/c/index.html", "/a/b/c/", "/a/b/c", "/a", "/", "", "nodir", "a/b/c", "a/b/",
      "//", "//x//y//", "/a//b/", "/a/./b/../c/d", "/a/b?q=/x/y", "/\xe9t\xe9/\x80/p",
  };
  const char* const rests[] = {
      "x", "", "show.xml?a=1&b=../c", "./x", "/x", "//x", "..", "..x", "../", ".../x",
      "a/../b", "%2E%2E/x", "#frag", "?q=1",
  };
  for (const char* current : currentPaths) {
    for (int levels = 1; levels <= 7; ++levels) {
      for (const char* rest : rests) {
        std::string url;
        for (int i = 0; i < levels; ++i) url += "../";
        url += rest;
        SCOPED_TRACE("URL \"" + url + "\" in \"" + current + "\"");
        AnsiString proto = "junk", user = "junk", pass = "junk", host = "junk", port = "junk";
        AnsiString path = current;
        ParseURL(url, proto, user, pass, host, port, path);
        EXPECT_EQ(path, ResolveLevelByLevel(url, current));
        EXPECT_EQ(proto, "");
        EXPECT_EQ(user, "");
        EXPECT_EQ(pass, "");
        EXPECT_EQ(host, "");
        EXPECT_EQ(port, "");
      }
    }
  }
}

struct PosnCase {
  const char* s;
  const char* t;
  Integer count;
  Integer expected;
};

TEST(NetUrl, PosnCountsFromBothEnds) {
  const PosnCase cases[] = {
      {"/", "/a/b", 1, 1},
      {"/", "/a/b", 2, 3},
      {"/", "/a/b", 3, 5},  // fewer occurrences: past the end
      {"/", "/a/b", -1, 3},
      {"/", "/a/b", -2, 1},
      {"/", "/a/b", -3, 0},
      {"x", "/a/b", 1, 5},
      {"x", "/a/b", -1, 0},
      {"/", "/a/b", 0, 0},
      // Forward finds may overlap; backward each start position counts once.
      {"aa", "aaaa", 1, 1},
      {"aa", "aaaa", 2, 2},
      {"aa", "aaaa", 3, 3},
      {"aa", "aaaa", 4, 5},
      {"aa", "aaaa", -1, 3},
      {"aa", "aaaa", -2, 2},
      {"aa", "aaaa", -3, 1},
      {"aa", "aaaa", -4, 0},
      {"ab", "xab", -1, 2},
      {"abc", "ab", 1, 3},
      {"abc", "ab", -1, 0},
      {"", "abc", 1, 4},
      {"", "abc", -1, 0},
      {"a", "", 1, 1},
      {"a", "", -1, 0},
      {"a", "aaa", INT32_MAX, 4},
      {"a", "aaa", INT32_MIN, 0},
  };
  for (const PosnCase& c : cases) {
    SCOPED_TRACE(std::string("Posn(\"") + c.s + "\", \"" + c.t + "\", " + std::to_string(c.count) + ")");
    EXPECT_EQ(Posn(c.s, c.t, c.count), c.expected);
  }
}

TEST(NetUrl, UrlEncodeKeepsOnlyLettersAndDigits) {
  EXPECT_EQ(UrlEncode(""), "");
  EXPECT_EQ(UrlEncode("AZaz09"), "AZaz09");
  EXPECT_EQ(UrlEncode("a b"), "a%20b");
  EXPECT_EQ(UrlEncode("-_.~+&%"), "%2D%5F%2E%7E%2B%26%25");
  EXPECT_EQ(UrlEncode(std::string("\xff\x00\x0a\xe9", 4)), "%FF%00%0A%E9");
}

TEST(NetUrl, UrlDecodeFixedCases) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a+b", "a b"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"x%20y", "x y"},
      {"a=1&b=2", "a=1"},
      {"&x", ""},
      {"%", std::string(1, '\0')},           // a "%" at the very end: a zero byte
      {"%4", "\x04"},                        // one digit left
      {"%zzq", std::string("\0q", 2)},       // not hexadecimal: 0, both skipped
      {"%G1x", std::string("\0x", 2)},
      {"% 4x", "\x04x"},                     // a leading blank of the digits is skipped
      {"%&ab", std::string("\0b", 2)},       // the "&" belongs to the escape
      {"%ff%00z", std::string("\xff\0z", 3)},
      {"caf\xe9", "caf\xe9"},
  };
  for (const auto& [encoded, decoded] : cases) {
    SCOPED_TRACE("UrlDecode(\"" + encoded + "\")");
    EXPECT_EQ(UrlDecode(encoded), decoded);
  }
}

TEST(NetUrl, UrlEncodeAndDecodeRoundTripEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
  // Texts with the characters that decoding treats specially.
  const std::string texts[] = {"a&b=c", "1+1 = 2", "100%", "%41", "", " ", "&&&", "+%+"};
  for (const std::string& text : texts) EXPECT_EQ(UrlDecode(UrlEncode(text)), text) << text;
}

TEST(NetUrl, DigitHelpersOverAllCharacters) {
  for (int code = 0; code < 256; ++code) {
    const char ch = static_cast<char>(code);
    const bool digit = code >= '0' && code <= '9';
    const bool hex = digit || (code >= 'A' && code <= 'F') || (code >= 'a' && code <= 'f');
    EXPECT_EQ(IsDigit(ch), digit) << code;
    EXPECT_EQ(IsXDigit(ch), hex) << code;
    if (digit) EXPECT_EQ(XDigit(ch), code - '0');
    else EXPECT_EQ(XDigit(ch), (code & 15) + 9) << code;
  }
  EXPECT_EQ(XDigit('a'), 10);
  EXPECT_EQ(XDigit('F'), 15);
  EXPECT_EQ(XDigit('G'), 16);  // outside the digits the rule still holds
}

struct HexCase {
  const char* text;
  Integer len;
  Integer expected;
};

TEST(NetUrl, HtoinReadsHexadecimalNumbers) {
  const HexCase cases[] = {
      {"  1aZ", 5, 26},
      {"ff", 2, 255},
      {"ff", 1, 15},     // at most len characters
      {"   1", 3, 0},    // blanks count towards len
      {"", 0, 0},
      {" ", 1, 0},
      {"zz", 2, 0},
      {"\t1", 2, 0},     // only the blank is skipped
      {"12", 0, 0},
      {"12", -3, 0},
      {"00000000001", 11, 1},
      {"7FFFFFFF", 8, INT32_MAX},
      {"7fffffff", 8, INT32_MAX},
      // Numbers that do not fit an Integer are refused, not wrapped to a negative size.
      {"80000000", 8, -1},
      {"FFFFFFFF", 8, -1},
      {"123456789abcdef0", 16, -1},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(std::string("htoin(\"") + c.text + "\", " + std::to_string(c.len) + ")");
    EXPECT_EQ(htoin(c.text, c.len), c.expected);
  }
  EXPECT_EQ(htoin(nullptr, 5), 0);
  EXPECT_EQ(htoi2("123"), 0x12);
  EXPECT_EQ(htoi2("4"), 4);
  EXPECT_EQ(htoi2(""), 0);
  EXPECT_EQ(htoi2(" 9"), 9);
  EXPECT_EQ(htoi2(nullptr), 0);
}

TEST(NetUrl, HtoinReadsNoMoreThanLenCharacters) {
  // Exactly sized buffers without a terminator: AddressSanitizer reports a read past them.
  for (Integer len = 1; len <= 8; ++len) {
    auto digits = std::make_unique<char[]>(static_cast<size_t>(len));
    auto blanks = std::make_unique<char[]>(static_cast<size_t>(len));
    for (Integer i = 0; i < len; ++i) {
      digits[i] = '1';
      blanks[i] = ' ';
    }
    Integer expected = 0;
    for (Integer i = 0; i < len; ++i) expected = expected * 16 + 1;
    EXPECT_EQ(htoin(digits.get(), len), expected);
    EXPECT_EQ(htoin(blanks.get(), len), 0);
  }
  auto two = std::make_unique<char[]>(2);
  two[0] = 'a';
  two[1] = 'b';
  EXPECT_EQ(htoi2(two.get()), 0xab);
}

}  // namespace
