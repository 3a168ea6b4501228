/*
 * Tests the HTTP helper functions: writing and reading RFC 1123 dates, Base64, MIME and uuencode
 * output, extension replacement, integer parsing with a fallback, and the HTTP exception's code.
 * Dates come from DatesToCheck as Moments of calendar fields, and ToDateTime and FromDateTime
 * convert them to and from TDateTime. Several tests send all their dates or byte strings to a
 * python3 script as one comma-separated argument through RunPython, then compare our result with
 * Python's output line by line, in the same order. When RequireProgram gives an empty result,
 * those tests return without checking anything.
 */
#include "net/HttpFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/net/net_test_support.h"
#include "tests/support/Peers.h"

namespace {

using nettest::Python;

// Fields are Word because DecodeDate and DecodeTime fill them by reference.
struct Moment {
  Word year, month, day, hour, min, sec;
};

// Serves as the trace label and lets a single EXPECT compare a whole moment, so a mismatch shows
// every field.
std::string ToString(const Moment& m) {
  return std::to_string(m.year) + '-' + std::to_string(m.month) + '-' + std::to_string(m.day) + ' ' +
         std::to_string(m.hour) + ':' + std::to_string(m.min) + ':' + std::to_string(m.sec);
}

// Before 30 December 1899 the day counts back and the time forward.
TDateTime ToDateTime(const Moment& m) {
  const TDateTime date = EncodeDate(m.year, m.month, m.day);
  const TDateTime time = EncodeTime(m.hour, m.min, m.sec, 0);
  // Example: 29 December 1899, 06:00 has date -1 and time 0.25 and gives -1.25, while adding them
  // would give -0.75, which is 30 December, 18:00. Day 0 itself (date 0) still adds.
  return date >= 0 ? date + time : date - time;
}

Moment FromDateTime(TDateTime value) {
  Moment m{};
  Word msec = 0;
  DecodeDate(value, m.year, m.month, m.day);
  // Milliseconds are decoded but dropped, so moments compare to the second.
  DecodeTime(value, m.hour, m.min, m.sec, msec);
  return m;
}

// Runs a python3 script over one argument and answers its output lines.
std::vector<std::string> RunPython(const char* script, const std::string& argument) {
  // Starts at -1 rather than 0, so the check below passes only when a zero exit code is written.
  int exitCode = -1;
  std::istringstream out(larktest::RunCommand({Python, "-c", script, argument}, &exitCode));
  EXPECT_EQ(exitCode, 0);
  std::vector<std::string> lines;
  // Keeps every line in order, empty ones included, because callers find each answer by its
  // position.
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Month edges in every month, every weekday, leap days, the days around the
// framework's day 0 and 1 January 1900, dates far before it, and the ends of the calendar.
std::vector<Moment> DatesToCheck() {
  std::vector<Moment> moments;
  const Word leapYear = 2024;
  for (Word month = 1; month <= 12; ++month) {
    moments.push_back({leapYear, month, 1, 0, 0, 0});
    moments.push_back({leapYear, month, MonthDays[1][month], 23, 59, 59});
  }
  // 2 to 8 January 2006 are seven consecutive days starting on a Monday, so every weekday name
  // gets written.
  for (Word day = 2; day <= 8; ++day) moments.push_back({2006, 1, day, 14, 5, 9});
  const std::vector<Moment> more = {
      {2000, 2, 29, 12, 0, 0},  {1900, 2, 28, 1, 2, 3},   {1900, 3, 1, 4, 5, 6},
      {1899, 12, 29, 6, 0, 0},  {1899, 12, 30, 0, 0, 0},  {1899, 12, 30, 18, 30, 0},
      {1899, 12, 31, 23, 59, 59}, {1900, 1, 1, 0, 0, 1},  {1800, 6, 15, 7, 8, 9},
      {1582, 10, 15, 10, 10, 10}, {1000, 1, 1, 0, 0, 0},  {999, 12, 31, 23, 59, 59},
      {150, 3, 1, 13, 14, 15},  {1, 1, 1, 0, 0, 0},       {42, 7, 4, 9, 9, 9},
      {1970, 1, 1, 0, 0, 0},    {2038, 1, 19, 3, 14, 7},  {9999, 12, 31, 23, 59, 59},
  };
  moments.insert(moments.end(), more.begin(), more.end());
  return moments;
}

TEST(HttpFunctions, RFC1123DateWritesTheDocumentedExample) {
  EXPECT_EQ(RFC1123_Date(EncodeDate(2006, 1, 2) + EncodeTime(14, 5, 9, 0)), "Mon, 02 Jan 2006 14:05:09");
  // Milliseconds are dropped, not rounded into the next second.
  EXPECT_EQ(RFC1123_Date(EncodeDate(2006, 1, 2) + EncodeTime(14, 5, 9, 999)), "Mon, 02 Jan 2006 14:05:09");
}

TEST(HttpFunctions, RFC1123DateMatchesPythonEmailUtils) {
  if (larktest::RequireProgram(Python).empty()) return;
  static const char* const script = R"(
import sys, datetime, email.utils
for item in sys.argv[1].split(','):
    y, mo, d, h, mi, s = map(int, item.split('/'))
    dt = datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone.utc)
    print(email.utils.format_datetime(dt, usegmt=True))
)";
  const std::vector<Moment> moments = DatesToCheck();
  std::string list;
  for (const Moment& m : moments) {
    if (!list.empty()) list += ',';
    // Each item reads year/month/day/hour/min/sec, for example "2024/1/1/0/0/0", the layout the
    // script splits on.
    list += std::to_string(m.year) + '/' + std::to_string(m.month) + '/' + std::to_string(m.day) + '/' +
            std::to_string(m.hour) + '/' + std::to_string(m.min) + '/' + std::to_string(m.sec);
  }
  const std::vector<std::string> expected = RunPython(script, list);
  // Stops before indexing if Python printed fewer lines than there are moments.
  ASSERT_EQ(expected.size(), moments.size());
  for (size_t i = 0; i < moments.size(); ++i) {
    SCOPED_TRACE(ToString(moments[i]));
    // With usegmt=True Python adds " GMT", and RFC1123_Date writes no zone, as the first test
    // shows.
    EXPECT_EQ(RFC1123_Date(ToDateTime(moments[i])) + " GMT", expected[i]);
  }
}

TEST(HttpFunctions, RFC1123StrToDateReadsWhatPythonWrites) {
  if (larktest::RequireProgram(Python).empty()) return;
  // Python writes each date, reads it back itself, and prints both.
  static const char* const script = R"(
import sys, datetime, email.utils
for item in sys.argv[1].split(','):
    y, mo, d, h, mi, s = map(int, item.split('/'))
    text = email.utils.format_datetime(
        datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone.utc), usegmt=True)
    back = email.utils.parsedate_to_datetime(text)
    print(text)
    print(back.year, back.month, back.day, back.hour, back.minute, back.second)
)";
  std::vector<Moment> moments;
  // Python takes years below 100 as two-digit years; those are checked by the round trip.
  for (const Moment& m : DatesToCheck())
    if (m.year >= 100) moments.push_back(m);
  std::string list;
  for (const Moment& m : moments) {
    if (!list.empty()) list += ',';
    list += std::to_string(m.year) + '/' + std::to_string(m.month) + '/' + std::to_string(m.day) + '/' +
            std::to_string(m.hour) + '/' + std::to_string(m.min) + '/' + std::to_string(m.sec);
  }
  const std::vector<std::string> lines = RunPython(script, list);
  // Two lines per moment: the text Python wrote, then the fields it read back from it.
  ASSERT_EQ(lines.size(), moments.size() * 2);
  for (size_t i = 0; i < moments.size(); ++i) {
    const std::string& text = lines[i * 2];
    SCOPED_TRACE(text);
    std::istringstream parts(lines[i * 2 + 1]);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    parts >> y >> mo >> d >> h >> mi >> s;
    // Reads Python's own text, " GMT" included; the malformed-text test shows the zone is not
    // read.
    const Moment ours = FromDateTime(RFC1123_StrToDate(text));
    EXPECT_EQ(ours.year, y);
    EXPECT_EQ(ours.month, mo);
    EXPECT_EQ(ours.day, d);
    EXPECT_EQ(ours.hour, h);
    EXPECT_EQ(ours.min, mi);
    EXPECT_EQ(ours.sec, s);
  }
}

TEST(HttpFunctions, RFC1123DateAndItsReverseRoundTrip) {
  for (const Moment& m : DatesToCheck()) {
    SCOPED_TRACE(ToString(m));
    const TDateTime value = ToDateTime(m);
    // Compares the values exactly, without a tolerance, so reading must rebuild the same number,
    // including the sign rule for dates before day 0.
    EXPECT_EQ(RFC1123_StrToDate(RFC1123_Date(value)), value);
  }
}

TEST(HttpFunctions, RFC1123DatesBeforeDayZeroKeepTheirTime) {
  // 29 December 1899, 06:00 is -1.25; adding the time to the day (-0.75) would be
  // 30 December, 18:00.
  EXPECT_EQ(RFC1123_StrToDate("Fri, 29 Dec 1899 06:00:00 GMT"), -1.25);
  EXPECT_EQ(RFC1123_Date(-1.25), "Fri, 29 Dec 1899 06:00:00");
  // -0.75 has day part 0, 30 December, and its fraction 0.75 is 18:00.
  EXPECT_EQ(RFC1123_Date(-0.75), "Sat, 30 Dec 1899 18:00:00");
}

TEST(HttpFunctions, RFC1123DateNamesTheDayItWrites) {
  // Half a millisecond before midnight decodes as the next day, and is named so.
  const TDateTime almostMidnight = EncodeDate(2006, 1, 2) + (MSecsPerDay - 0.3) / MSecsPerDay;
  // The weekday and the date must both come from the same rounded value, or the name would be
  // Monday's.
  EXPECT_EQ(RFC1123_Date(almostMidnight), "Tue, 03 Jan 2006 00:00:00");
}

TEST(HttpFunctions, RFC1123DateOutsideTheCalendarDoesNotFail) {
  // 3e6 days lie past year 9999 and -7e5 days before year 1; NaN, the infinity and ±1e300 have no
  // date at all.
  const TDateTime values[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -1e300, 1e300, 3e6, -7e5};
  for (const TDateTime value : values) {
    AnsiString text;
    EXPECT_NO_THROW(text = RFC1123_Date(value)) << value;
    EXPECT_EQ(text.substr(3, 5), ", 00 ") << text;  // no day, no month name
  }
}

// When valid is false, expected is ignored and the text must raise EConvertError.
struct ReverseCase {
  const char* text;
  bool valid;
  Moment expected;
};

TEST(HttpFunctions, RFC1123StrToDateOnMalformedTexts) {
  const ReverseCase cases[] = {
      // The zone, the day name and anything after the seconds are not read.
      {"Mon, 02 Jan 2006 14:05:09 +0100", true, {2006, 1, 2, 14, 5, 9}},
      {"Xyz, 02 Jan 2006 14:05:09", true, {2006, 1, 2, 14, 5, 9}},
      {"Mon, 02 Jan 2006 14:05:09junk", true, {2006, 1, 2, 14, 5, 9}},
      // A missing time reads as midnight.
      {"Mon, 02 Jan 2006", true, {2006, 1, 2, 0, 0, 0}},
      {"Tue, 29 Feb 2000 00:00:00", true, {2000, 2, 29, 0, 0, 0}},
      {"", false, {}},
      {"garbage", false, {}},
      {"Mon, 2 Jan 2006 14:05:09 GMT", false, {}},   // the fixed layout is required
      {"Mon, 32 Jan 2006 00:00:00", false, {}},
      {"Mon, 00 Jan 2006 00:00:00", false, {}},
      {"Wed, 29 Feb 2006 00:00:00", false, {}},
      {"Mon, 02 jan 2006 00:00:00", false, {}},     // month names are case-sensitive
      {"Mon, 02 Foo 2006 00:00:00", false, {}},
      {"Mon, 02 Jan 0000 00:00:00", false, {}},
      {"Mon, 02 Jan -999 00:00:00", false, {}},
      {"Mon, 02 Jan 2006 24:00:00", false, {}},
      {"Mon, 02 Jan 2006 23:60:00", false, {}},
      {"Mon, 02 Jan 2006 23:59:60", false, {}},
      {"Mon, 02 Jan 2006 -1:00:00", false, {}},
      {"Mon, -1 Jan 2006 00:00:00", false, {}},
  };
  for (const ReverseCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    if (!c.valid) {
      EXPECT_THROW(RFC1123_StrToDate(c.text), EConvertError);
      continue;
    }
    TDateTime value = 0;
    ASSERT_NO_THROW(value = RFC1123_StrToDate(c.text));
    const Moment m = FromDateTime(value);
    // Comparing the ToString forms shows the whole moment on a mismatch.
    EXPECT_EQ(ToString(m), ToString(c.expected));
  }
  // Bytes that are no text at all.
  EXPECT_THROW(RFC1123_StrToDate(std::string(30, '\0')), EConvertError);
  // Neither all-zero nor all-0xff bytes match the fixed layout.
  EXPECT_THROW(RFC1123_StrToDate(std::string(30, '\xff')), EConvertError);
}

TEST(HttpFunctions, EncodeStrFixedCases) {
  EXPECT_EQ(EncodeStr(encBase64, ""), "");
  EXPECT_EQ(EncodeStr(encBase64, "abc"), "YWJj");
  // One input byte gives two Base64 characters and two '=' pads; two bytes give three and one pad.
  EXPECT_EQ(EncodeStr(encBase64, "a"), "YQ==");
  EXPECT_EQ(EncodeStr(encBase64, "ab"), "YWI=");
  EXPECT_EQ(EncodeStr(encMime, "user:pass"), "dXNlcjpwYXNz");
  // The first uuencode character is the length plus 32, so 3 bytes gives '#'; a zero length is
  // written as '`' instead of a space.
  EXPECT_EQ(EncodeStr(encUUEncode, "abc"), "#86)C");
  EXPECT_EQ(EncodeStr(encUUEncode, "a"), "!80``");
  EXPECT_EQ(EncodeStr(encUUEncode, ""), "`");
  // The length character wraps modulo 64.
  EXPECT_EQ(EncodeStr(encUUEncode, std::string(64, 'x')).front(), '`');
  EXPECT_EQ(EncodeStr(encUUEncode, std::string(65, 'x')).front(), '!');
  // 65 bytes round up to 22 groups of three, each written as four characters, after the length
  // character.
  EXPECT_EQ(EncodeStr(encUUEncode, std::string(65, 'x')).size(), 1u + 22 * 4);
}

TEST(HttpFunctions, EncodeStrMatchesPythonBase64AndUuencode) {
  if (larktest::RequireProgram(Python).empty()) return;
  static const char* const script = R"(
import sys, base64, binascii
for item in sys.argv[1].split(','):
    data = bytes.fromhex(item)
    print(base64.b64encode(data).decode('ascii'))
    print(binascii.b2a_uu(data, backtick=True).decode('ascii').rstrip('\n'))
)";
  // Every length a uuencoded line can hold, with bytes of every value.
  std::vector<std::string> inputs;
  uint32_t seed = 2024;
  // Lengths 0 to 45 cover every length a single uuencoded line holds.
  for (size_t len = 0; len <= 45; ++len) {
    std::string data;
    for (size_t i = 0; i < len; ++i) {
      // A fixed seed in a linear congruential step makes the bytes the same on every run; each
      // byte comes from bits 16 to 23 of the seed.
      seed = seed * 1103515245u + 12345u;
      data += static_cast<char>((seed >> 16) & 0xff);
    }
    inputs.push_back(data);
  }
  // All-zero and all-0xff inputs test the lowest and highest byte values in every position.
  inputs.push_back(std::string(45, '\0'));
  inputs.push_back(std::string(45, '\xff'));
  std::string list;
  for (size_t i = 0; i < inputs.size(); ++i) {
    static const char Hex[] = "0123456789abcdef";
    if (i > 0) list += ',';  // the first input is empty
    for (const char ch : inputs[i]) {
      // High nibble first, the order bytes.fromhex reads.
      list += Hex[static_cast<unsigned char>(ch) >> 4];
      list += Hex[static_cast<unsigned char>(ch) & 15];
    }
  }
  const std::vector<std::string> lines = RunPython(script, list);
  // Two lines per input, Base64 first and uuencode second.
  ASSERT_EQ(lines.size(), inputs.size() * 2);
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("length " + std::to_string(inputs[i].size()));
    EXPECT_EQ(EncodeStr(encBase64, inputs[i]), lines[i * 2]);
    // backtick=True makes Python write zero as '`' as well, and rstrip removes the newline b2a_uu
    // adds.
    EXPECT_EQ(EncodeStr(encUUEncode, inputs[i]), lines[i * 2 + 1]);
  }
}

TEST(HttpFunctions, EncodeLineReadsNoMoreThanLenBytes) {
  // Exactly sized buffers: AddressSanitizer reports a read past them.
  for (Integer len = 1; len <= 7; ++len) {
    // An exactly sized heap buffer, so a read one byte past its end falls outside the allocation.
    auto data = std::make_unique<unsigned char[]>(static_cast<size_t>(len));
    for (Integer i = 0; i < len; ++i) data[i] = static_cast<unsigned char>('a' + i);
    const std::string text(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(len));
    EXPECT_EQ(EncodeLine(encBase64, data.get(), len), EncodeStr(encBase64, text));
    EXPECT_EQ(EncodeLine(encUUEncode, data.get(), len), EncodeStr(encUUEncode, text));
  }
  // Nothing to read.
  EXPECT_EQ(EncodeLine(encBase64, "abc", 0), "");
  // A negative length counts as nothing to read, yet uuencode still writes its zero-length
  // character.
  EXPECT_EQ(EncodeLine(encBase64, "abc", -5), "");
  EXPECT_EQ(EncodeLine(encUUEncode, "abc", -5), "`");
  EXPECT_EQ(EncodeLine(encBase64, nullptr, 10), "");
}

TEST(HttpFunctions, ReplaceExtChangesTheLastExtension) {
  // Only the text after the last dot is replaced, a name with no dot gets ".htm" appended, and
  // ".profile" is taken as all extension.
  const std::pair<std::string, std::string> cases[] = {
      {"archive.tar.gz", "archive.tar.htm"},
      {"README", "README.htm"},
      {"name.", "name.htm"},
      {"", ".htm"},
      {".profile", ".htm"},
      {"/docs/index.exe", "/docs/index.htm"},
  };
  for (const auto& [name, expected] : cases) {
    AnsiString changed = name;
    ReplaceExt(changed, "htm");
    EXPECT_EQ(changed, expected) << name;
  }
}

TEST(HttpFunctions, StrToIntDefaultFallsBackOnInvalidText) {
  EXPECT_EQ(StrToIntDefault("12", -1), 12);
  EXPECT_EQ(StrToIntDefault("-7", 0), -7);
  // '$' marks hexadecimal, so "$1F" is 31.
  EXPECT_EQ(StrToIntDefault("$1F", 0), 31);
  EXPECT_EQ(StrToIntDefault("", 5), 5);
  EXPECT_EQ(StrToIntDefault("12abc", 5), 5);
  // One past the largest 32-bit signed value falls back to the default, while 2147483647 itself is
  // read.
  EXPECT_EQ(StrToIntDefault("2147483648", 5), 5);
  EXPECT_EQ(StrToIntDefault("2147483647", 5), 2147483647);
}

TEST(HttpFunctions, EHttpExceptionCarriesItsCode) {
  try {
    throw EHttpException("Not Found", 404);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Not Found");
    EXPECT_STREQ(e.ClassName(), "EHttpException");
    const auto* http = dynamic_cast<const EHttpException*>(&e);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->ErrorCode, 404);
  }
  // Checks at compile time that ErrorCode is a Word.
  static_assert(std::is_same_v<decltype(EHttpException("", 0).ErrorCode), Word>);
}

}  // namespace
