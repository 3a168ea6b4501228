// Numbers to text and back: IntToStr, IntToHex, the strict StrToInt family and StrToFloat.
#include <charconv>
#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlInternal.h"
#include "platform/rtl/Strings.h"

using larkrtl::HexValue;

namespace {

// Only space and tab count as blanks; a newline or any other control character is an invalid
// character.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Reads s as an integer of `bits` bits (32 or 64) by the StrToInt rules.
bool ParseInteger(const AnsiString& s, int bits, Int64& value) {
  // Only leading blanks are skipped, so a trailing blank fails the digit loops and " 12 " is
  // rejected. value is written only on success, which lets TryStrToInt64 pass its argument
  // straight through.
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end && IsSpaceOrTab(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

  bool hex = false;
  // Either "$" or "0x"/"0X" after the sign selects hexadecimal, so "-$10" and "+0x10" both parse.
  if (p < end && *p == '$') {
    hex = true;
    ++p;
  } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    hex = true;
    p += 2;
  }
  // An empty string, a lone sign or a bare prefix such as "$" ends here with no digits.
  if (p == end) return false;

  const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t magnitude = 0;
  if (hex) {
    // Hexadecimal fills the type's bits: "$FFFFFFFF" is -1 as an Integer.
    for (; p < end; ++p) {
      const int d = HexValue(*p);
      // A digit is refused once magnitude exceeds mask >> 4, since the shift would then carry bits
      // past the type's width; leading zeros never trip this check.
      if (d < 0 || magnitude > (mask >> 4)) return false;
      magnitude = (magnitude << 4) | static_cast<uint64_t>(d);
    }
    // A minus is applied in two's complement within the width: "-$1" read as 32 bits gives
    // 0xFFFFFFFF, which the next step sign-extends to -1.
    uint64_t bitsValue = negative ? (0 - magnitude) & mask : magnitude;
    // Sign-extend from the type's width.
    if (bits < 64 && (bitsValue >> (bits - 1)) & 1) bitsValue |= ~mask;
    value = static_cast<Int64>(bitsValue);
    return true;
  }

  // The largest magnitude allowed: for 32 bits this is 2147483647, or 2147483648 when negative, so
  // "2147483648" fails but "-2147483648" parses.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto d = static_cast<uint64_t>(*p - '0');
    // Refuses a digit when magnitude * 10 + d would exceed limit, and tests this by division so
    // nothing overflows. With limit 2147483647, magnitude 214748364 and d = 8, (limit - 8) / 10 is
    // 214748363, so the digit is refused.
    if (magnitude > (limit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  // Subtracting from 0 in unsigned arithmetic gives the negative value even for the magnitude
  // 2^63.
  value = negative ? static_cast<Int64>(0 - magnitude) : static_cast<Int64>(magnitude);
  return true;
}

[[noreturn]] void ThrowNotInteger(const AnsiString& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

// Reads s by the StrToFloat rules. The text is checked here; std::from_chars, which
// knows no locale, does the conversion.
bool ParseFloat(const AnsiString& s, double& value) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end && IsSpaceOrTab(*p)) ++p;
  while (end > p && IsSpaceOrTab(end[-1])) --end;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // from_chars gets the text after the sign, and the sign is applied to its result.
  const char* const number = p;

  // Decimal exponent of the first non-zero digit, to tell overflow from underflow.
  Int64 magnitude = 0;
  bool nonZero = false;
  int digits = 0;
  // Each integer digit after the first non-zero one raises magnitude by one, and each fraction
  // digit up to the first non-zero one lowers it: "123.4" gives 2 and "0.005" gives -3.
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (nonZero) ++magnitude;
    else if (*p != '0') nonZero = true;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
      if (!nonZero) {
        --magnitude;
        nonZero = *p != '0';
      }
    }
  }
  // A digit is needed before or after the point, so ".", "inf" and "nan" fail here and never reach
  // from_chars.
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    if (p == end) return false;
    Int64 exponent = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      // Digits past a billion are still read but no longer added; this keeps exponent from
      // overflowing while the value is already far out of range.
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    }
    magnitude += negativeExponent ? -exponent : exponent;
  }
  if (p != end) return false;
  // All-zero digits give a signed zero without calling from_chars, whatever the exponent: "-0e999"
  // is -0.0.
  if (!nonZero) {
    value = negative ? -0.0 : 0.0;
    return true;
  }

  double v = 0;
  const auto r = std::from_chars(number, end, v, std::chars_format::general);
  if (r.ptr != end) return false;
  // The range error is resolved by magnitude: "1e400" (magnitude 400) is rejected, while "1e-400"
  // (magnitude -400) reads as 0.
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return false;  // too large for a double
    v = 0;                            // too small: reads as zero
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

AnsiString IntToStr(Int64 value) {
  char buf[24];
  // 24 bytes hold the longest Int64 text, "-9223372036854775808", which is 20 characters.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return AnsiString(buf, r.ptr);
}

AnsiString IntToHex(Int64 value, Integer digits) {
  char buf[16];
  char* p = buf + sizeof buf;
  // The bits are taken as unsigned, so a negative value shows its 64-bit two's complement: -1
  // gives "FFFFFFFFFFFFFFFF". The do-while writes "0" for zero.
  auto u = static_cast<uint64_t>(value);
  do {
    *--p = "0123456789ABCDEF"[u & 15];
    u >>= 4;
  } while (u != 0);
  const auto shown = static_cast<Integer>(buf + sizeof buf - p);
  AnsiString r;
  // digits only pads with zeros and never cuts: IntToHex(255, 4) is "00FF", and IntToHex(255, 1)
  // stays "FF".
  if (digits > shown) r.assign(static_cast<size_t>(digits - shown), '0');
  r.append(p, buf + sizeof buf);
  return r;
}

Integer StrToInt(const AnsiString& s) {
  Int64 v = 0;
  if (!ParseInteger(s, 32, v)) ThrowNotInteger(s);
  // ParseInteger has already kept the result within 32 bits, so the narrowing loses nothing.
  return static_cast<Integer>(v);
}

Int64 StrToInt64(const AnsiString& s) {
  Int64 v = 0;
  if (!ParseInteger(s, 64, v)) ThrowNotInteger(s);
  return v;
}

Integer StrToIntDef(const AnsiString& s, Integer def) {
  Int64 v = 0;
  return ParseInteger(s, 32, v) ? static_cast<Integer>(v) : def;
}

Int64 StrToInt64Def(const AnsiString& s, Int64 def) {
  Int64 v = 0;
  return ParseInteger(s, 64, v) ? v : def;
}

bool TryStrToInt(const AnsiString& s, Integer& value) {
  Int64 v = 0;
  // On failure value is left unchanged.
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<Integer>(v);
  return true;
}

bool TryStrToInt64(const AnsiString& s, Int64& value) { return ParseInteger(s, 64, value); }

double StrToFloat(const AnsiString& s) {
  double v = 0;
  if (!ParseFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(const AnsiString& s, double def) {
  double v = 0;
  return ParseFloat(s, v) ? v : def;
}

bool TryStrToFloat(const AnsiString& s, double& value) { return ParseFloat(s, value); }
