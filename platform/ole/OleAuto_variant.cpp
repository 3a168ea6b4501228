/*
 * Implements the variant lifecycle and type conversion. A variant owns its BSTR, array or
 * interface reference unless VT_BYREF is set, in which case it only points at storage owned
 * elsewhere; VariantClear, VariantCopy and VariantCopyInd keep to that rule. VariantChangeTypeEx
 * first dereferences the source with VariantCopyInd, then Convert dispatches on the target type.
 * Strings are parsed by ParseNumber or ParseDate, other values become a Scalar through ScalarOf,
 * and ToNumber or ToBstr builds the result. The result is built in a local variant and moved into
 * dest only after dest was cleared, so a conversion that fails leaves dest as it was.
 */
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/ole/OleAuto.h"
#include "platform/rtl/DateTime.h"

namespace {

// A type passes only when its base (vt & VT_TYPEMASK) is listed here and no reserved bit is set.
// BYREF and ARRAY may be added on top, except that VT_EMPTY and VT_NULL may carry neither, and
// VT_VARIANT needs one of them: e.g. VT_VARIANT|VT_BYREF passes, VT_NULL|VT_ARRAY fails.
bool IsKnownType(VARTYPE vt) {
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT:
    case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
      break;
    default:
      return false;
  }
  if ((vt & VT_RESERVED) != 0) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  // A plain variant is only ever held by reference or in an array.
  if (base == VT_VARIANT && (vt & (VT_BYREF | VT_ARRAY)) == 0) return false;
  if ((base == VT_EMPTY || base == VT_NULL) && (vt & (VT_BYREF | VT_ARRAY)) != 0) return false;
  return true;
}

}  // namespace

// Leaves vt VT_EMPTY with a zero value. VariantClear ends with this call, so a cleared variant
// looks the same as a new one.
void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  // An unknown type is refused before anything is freed, so the variant keeps its contents.
  if (!IsKnownType(v->vt)) return DISP_E_BADVARTYPE;
  // A by-reference variant owns nothing, so only its tag and value are reset.
  if ((v->vt & VT_BYREF) == 0) {
    if ((v->vt & VT_ARRAY) != 0) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // If the array cannot be destroyed, the variant is not reset and the error is answered.
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
      if (v->punkVal != nullptr) v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  // A copy onto itself answers S_OK without touching the value, skipping a deep copy and a free.
  if (dest == src) return S_OK;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy. Owned parts are then replaced by fresh copies (array, BSTR) or gain
  // a reference (interface); by-reference variants stay shallow and point at the same storage.
  VARIANT copy = *src;
  if ((src->vt & VT_BYREF) == 0) {
    if ((src->vt & VT_ARRAY) != 0) {
      const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    } else if (src->vt == VT_BSTR) {
      // A null BSTR stays null. The length comes from the prefix, so embedded zeros are copied
      // too.
      if (src->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
      if (src->punkVal != nullptr) src->punkVal->AddRef();
    }
  }
  // dest is cleared only after the copy has succeeded. If clearing fails, the fresh copy is
  // released and dest is not overwritten.
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// Copies the value that a by-reference variant points at into dest as an owning variant. A variant
// without VT_BYREF is simply passed to VariantCopy.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if ((src->vt & VT_BYREF) == 0) return VariantCopy(dest, src);
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  if (src->byref == nullptr) return E_INVALIDARG;
  // Only VT_BYREF is stripped, so an array reference keeps VT_ARRAY and takes the parray branch
  // below.
  const VARTYPE vt = src->vt & ~VT_BYREF;
  VARIANT value;
  if (vt == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    if ((inner->vt & VT_BYREF) != 0) return E_INVALIDARG;  // one level only
    VARIANT copy;
    const HRESULT hr = VariantCopy(&copy, inner);
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = copy;
    return S_OK;
  }
  // value borrows what src points at (the same BSTR, array or interface) without owning it. It is
  // never cleared, only copied from.
  value.vt = vt;
  if ((vt & VT_ARRAY) != 0) {
    value.parray = *src->pparray;
  } else {
    switch (vt) {
      case VT_I1: case VT_UI1: value.bVal = *src->pbVal; break;
      case VT_I2: case VT_UI2: value.iVal = *src->piVal; break;
      case VT_BOOL: value.boolVal = *src->pboolVal; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: value.lVal = *src->plVal; break;
      case VT_R4: value.fltVal = *src->pfltVal; break;
      case VT_R8: value.dblVal = *src->pdblVal; break;
      case VT_DATE: value.date = *src->pdate; break;
      case VT_CY: value.cyVal = *src->pcyVal; break;
      // VT_I8 and VT_UI8 are read through the raw byref pointer as one 64-bit integer. Both share
      // llVal's storage.
      case VT_I8: case VT_UI8: value.llVal = *static_cast<int64_t*>(src->byref); break;
      case VT_BSTR: value.bstrVal = *src->pbstrVal; break;
      case VT_DISPATCH: case VT_UNKNOWN: value.punkVal = *src->ppunkVal; break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  // value refers to the same storage: copy it deeply into a fresh variant.
  VARIANT copy;
  const HRESULT hr = VariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  // dest's old contents are released only after the deep copy has succeeded.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

// --- Conversions ---

namespace {

// A value on its way between two types.
struct Scalar {
  // kind says which field holds the value: i for Int and Cy (Cy in ten-thousandths, so 1.5 is
  // 15000), u for UInt, d for Real.
  enum Kind { Int, UInt, Real, Cy } kind = Int;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};

AnsiString Narrow(BSTR s) {
  AnsiString out;
  const UINT n = SysStringLen(s);
  out.reserve(n);
  // Keeps ASCII characters and turns anything from 0x80 up into 0x7F. No parser below accepts 0x7F
  // as a digit or letter, so non-ASCII text fails to parse instead of being misread.
  for (UINT i = 0; i < n; ++i) out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '\x7F');
  return out;
}

// Only space and tab count as blanks; an all-blank string gives an empty one.
AnsiString TrimBlanks(const AnsiString& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// b must be lower case because only a is folded: EqualsNoCase("TRUE", "true") holds, but a capital
// letter in b never matches.
bool EqualsNoCase(const AnsiString& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// A number in the text: decimal with optional sign, thousands separators, fraction
// and exponent, or "&H"/"&O" followed by hexadecimal/octal digits.
std::optional<Scalar> ParseNumber(BSTR text) {
  const AnsiString s = TrimBlanks(Narrow(text));
  if (s.empty()) return std::nullopt;
  size_t at = 0;
  // The prefix needs at least one character after it. "&H" alone falls through to the decimal
  // path, which stops at the '&' and fails.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    const int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    for (at = 2; at < s.size(); ++at) {
      const char c = s[at];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0 || digit >= base) return std::nullopt;
      // A digit is refused once v is too large to take one more digit without losing top bits, so
      // an overflowing literal answers no number.
      if (v > (UINT64_MAX >> (base == 16 ? 4 : 3))) return std::nullopt;
      v = v * base + static_cast<uint64_t>(digit);
    }
    Scalar r;
    r.kind = Scalar::Int;
    // The platform reads up to 32 bits of hexadecimal as a signed 32-bit number.
    r.i = v <= 0xFFFFFFFFull ? static_cast<int32_t>(static_cast<uint32_t>(v)) : static_cast<int64_t>(v);
    return r;
  }
  std::string clean;
  bool digits = false;
  bool point = false;
  // One leading sign is kept. A comma is skipped as a separator only after a digit and before the
  // point: "1,234.5" reads as 1234.5, while ",5" and "1.2,3" stop at the comma and fail.
  if (s[at] == '+' || s[at] == '-') clean.push_back(s[at++]);
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (c >= '0' && c <= '9') {
      clean.push_back(c);
      digits = true;
    } else if (c == ',' && digits && !point) {
      continue;  // thousands separator
    } else if (c == '.' && !point) {
      clean.push_back(c);
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    std::string exponent = "e";
    size_t e = at + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) exponent.push_back(s[e++]);
    bool expDigits = false;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9') {
      exponent.push_back(s[e++]);
      expDigits = true;
    }
    if (!expDigits) return std::nullopt;
    clean += exponent;
    at = e;
  }
  if (at != s.size()) return std::nullopt;
  Scalar r;
  // Whole numbers under 19 characters (sign included) go through stoll, which cannot overflow at
  // that length. Anything with a point, an exponent or more digits becomes a double, and infinity
  // is refused. E.g. "12" is Int 12 and "1e3" is Real 1000.
  if (!point && clean.find('e') == std::string::npos && clean.size() < 19) {
    r.kind = Scalar::Int;
    r.i = std::stoll(clean);
  } else {
    r.kind = Scalar::Real;
    r.d = std::strtod(clean.c_str(), nullptr);
    if (!std::isfinite(r.d)) return std::nullopt;
  }
  return r;
}

// Dates in the user's (English, United States) forms: "M/D/YYYY", a time
// "h:mm[:ss] [AM|PM]", both separated by a blank; also "YYYY-MM-DD[ hh:mm[:ss]]".
std::optional<double> ParseDate(BSTR text) {
  const AnsiString s = TrimBlanks(Narrow(text));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char ampm[3] = {};
  int n = 0;
  bool hasDate = false;
  bool hasTime = false;
  const char* rest = s.c_str();
  // The ISO form is tried first and needs a year of at least 100, so "1-2-3" is not taken as a
  // date. The US form then reads month/day/year.
  if (std::sscanf(rest, "%d-%d-%d%n", &y, &mo, &d, &n) == 3 && y >= 100) {
    hasDate = true;
    rest += n;
  } else if (std::sscanf(rest, "%d/%d/%d%n", &mo, &d, &y, &n) == 3) {
    hasDate = true;
    // For two-digit years, 0 to 29 become 2000 to 2029 and 30 to 99 become 1930 to 1999: e.g.
    // "1/2/05" is 2 January 2005.
    if (y < 30) y += 2000; else if (y < 100) y += 1900;
    rest += n;
  }
  while (*rest == ' ' || *rest == 'T') ++rest;
  if (*rest != '\0') {
    n = 0;
    const int got = std::sscanf(rest, "%d:%d%n", &h, &mi, &n);
    if (got != 2) return std::nullopt;
    rest += n;
    if (*rest == ':') {
      int m = 0;
      if (std::sscanf(rest, ":%d%n", &se, &m) != 1) return std::nullopt;
      rest += m;
    }
    while (*rest == ' ') ++rest;
    if (*rest != '\0') {
      if (std::strlen(rest) != 2) return std::nullopt;
      // Clearing bit 5 upper-cases ASCII letters, so "am", "Pm" and "PM" all match. With a suffix
      // the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes 13.
      ampm[0] = static_cast<char>(rest[0] & ~0x20);
      ampm[1] = static_cast<char>(rest[1] & ~0x20);
      if (ampm[1] != 'M' || (ampm[0] != 'A' && ampm[0] != 'P') || h < 1 || h > 12) return std::nullopt;
      if (h == 12) h = 0;
      if (ampm[0] == 'P') h += 12;
    }
    hasTime = true;
  }
  if (!hasDate && !hasTime) return std::nullopt;
  double result = 0;
  if (hasDate) {
    TDateTime date = 0;
    if (y < 100 || y > 9999 || !TryEncodeDate(static_cast<Word>(y), static_cast<Word>(mo), static_cast<Word>(d), date))
      return std::nullopt;
    result = date;
  }
  if (hasTime) {
    TDateTime time = 0;
    if (h < 0 || mi < 0 || se < 0 ||
        !TryEncodeTime(static_cast<Word>(h), static_cast<Word>(mi), static_cast<Word>(se), 0, time))
      return std::nullopt;
    // For days before the epoch (negative values) the time is subtracted, so the fraction counts
    // away from zero: e.g. date -1 with 6:00 gives -1.25.
    result = result < 0 ? result - time : result + time;
  }
  return result;
}

// Splits the value into whole days and the fraction's magnitude in seconds, rounded to the
// nearest; a fraction that rounds to 86400 carries into the next day. The date is left out for day
// 0 and the time for midnight, but when both are zero "12:00:00 AM" is shown. E.g. 2.5 gives the
// date of day 2 followed by "12:00:00 PM".
std::string FormatDate(double date) {
  const double day = std::trunc(date);
  double fraction = std::fabs(date - day);
  long seconds = std::lround(fraction * 86400.0);
  double whole = day;
  if (seconds >= 86400) {  // rounds up into the next day
    seconds = 0;
    whole += date < 0 ? -1 : 1;
  }
  char buffer[64];
  std::string out;
  if (whole != 0) {
    Word y = 0, m = 0, d = 0;
    DecodeDate(whole, y, m, d);
    std::snprintf(buffer, sizeof buffer, "%u/%u/%u", unsigned{m}, unsigned{d}, unsigned{y});
    out = buffer;
  }
  if (seconds != 0 || whole == 0) {
    const long h = seconds / 3600;
    const long h12 = h % 12 == 0 ? 12 : h % 12;
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld %s", h12, (seconds / 60) % 60, seconds % 60,
                  h < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

std::string FormatReal(double d, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, d);
  return buffer;
}

// Currency is held in ten-thousandths. The magnitude is taken unsigned so that INT64_MIN negates
// without overflow, and trailing zeros of the fraction are dropped. E.g. -12345 gives "-1.2345",
// 15000 gives "1.5", and 20000 gives "2".
std::string FormatCy(int64_t cy) {
  const bool negative = cy < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
  std::string out = std::to_string(magnitude / 10000);
  uint64_t frac = magnitude % 10000;
  if (frac != 0) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04u", static_cast<unsigned>(frac));
    std::string f = buffer;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.' + f;
  }
  return negative ? '-' + out : out;
}

// Only scalar types map here; BSTR, objects, arrays, by-reference and NULL answer nothing, and
// callers turn that into a type mismatch. Booleans become -1 or 0.
std::optional<Scalar> ScalarOf(const VARIANT& v) {
  Scalar r;
  switch (v.vt) {
    case VT_EMPTY: r.i = 0; return r;
    case VT_I1: r.i = v.cVal; return r;
    case VT_UI1: r.i = v.bVal; return r;
    case VT_I2: r.i = v.iVal; return r;
    case VT_UI2: r.i = v.uiVal; return r;
    case VT_I4: case VT_INT: r.i = v.lVal; return r;
    case VT_UI4: case VT_UINT: r.i = v.ulVal; return r;
    case VT_I8: r.i = v.llVal; return r;
    case VT_UI8: r.kind = Scalar::UInt; r.u = v.ullVal; return r;
    case VT_BOOL: r.i = v.boolVal != 0 ? -1 : 0; return r;
    case VT_R4: r.kind = Scalar::Real; r.d = v.fltVal; return r;
    case VT_R8: r.kind = Scalar::Real; r.d = v.dblVal; return r;
    case VT_DATE: r.kind = Scalar::Real; r.d = v.date; return r;
    case VT_CY: r.kind = Scalar::Cy; r.i = v.cyVal.int64; return r;
    default: return std::nullopt;
  }
}

// The scalar as an integer in [lo, hi], rounded half to even.
HRESULT ToInteger(const Scalar& s, long double lo, long double hi, int64_t* out, uint64_t* uout) {
  long double value = 0;
  switch (s.kind) {
    case Scalar::Int: value = s.i; break;
    case Scalar::UInt: value = s.u; break;
    case Scalar::Real:
      if (!std::isfinite(s.d)) return DISP_E_OVERFLOW;
      // nearbyint in the default rounding mode rounds halves to even, so 2.5 becomes 2 and 3.5
      // becomes 4. The range test below runs on the rounded value.
      value = std::nearbyint(static_cast<long double>(s.d));
      break;
    // Currency is divided down to whole units before rounding: 25000 (2.5) rounds to 2.
    case Scalar::Cy: value = std::nearbyint(static_cast<long double>(s.i) / 10000.0L); break;
  }
  // E.g. 255.5 for a byte rounds to 256 and answers DISP_E_OVERFLOW.
  if (value < lo || value > hi) return DISP_E_OVERFLOW;
  // Integer sources are passed through unrounded so that large 64-bit values keep every bit; only
  // rounded reals and currency go through the long double.
  if (s.kind == Scalar::UInt) {
    *uout = s.u;
    *out = static_cast<int64_t>(s.u);
  } else if (s.kind == Scalar::Int) {
    *out = s.i;
    *uout = static_cast<uint64_t>(s.i);
  } else {
    *out = value < 0 ? static_cast<int64_t>(value) : static_cast<int64_t>(static_cast<uint64_t>(value));
    *uout = value < 0 ? 0 : static_cast<uint64_t>(value);
  }
  return S_OK;
}

double RealOf(const Scalar& s) {
  switch (s.kind) {
    case Scalar::Int: return static_cast<double>(s.i);
    case Scalar::UInt: return static_cast<double>(s.u);
    case Scalar::Cy: return static_cast<double>(s.i) / 10000.0;
    case Scalar::Real: break;
  }
  return s.d;
}

bool IsZero(const Scalar& s) {
  return s.kind == Scalar::UInt ? s.u == 0 : s.kind == Scalar::Real ? s.d == 0 : s.i == 0;
}

// Builds ASCII text, then widens it character by character into a new BSTR. Booleans become
// "True"/"False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL, else "-1"/"0"; VT_EMPTY gives an
// empty string.
HRESULT ToBstr(const VARIANT& v, Word flags, VARIANT* out) {
  std::string text;
  switch (v.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
      if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0)
        text = v.boolVal != 0 ? "True" : "False";
      else
        text = v.boolVal != 0 ? "-1" : "0";
      break;
    case VT_R4: text = FormatReal(v.fltVal, 7); break;
    case VT_R8: text = FormatReal(v.dblVal, 15); break;
    case VT_DATE: text = FormatDate(v.date); break;
    case VT_CY: text = FormatCy(v.cyVal.int64); break;
    case VT_UI8: text = std::to_string(v.ullVal); break;
    // The types left here all give an Int scalar, so printing i covers them.
    default: {
      const std::optional<Scalar> s = ScalarOf(v);
      if (!s) return DISP_E_TYPEMISMATCH;
      text = std::to_string(s->i);
    }
  }
  out->bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < text.size(); ++i) out->bstrVal[i] = static_cast<OLECHAR>(text[i]);
  out->vt = VT_BSTR;
  return S_OK;
}

// Stores into the member for vt and sets vt only when the range check has passed. Integer targets
// go through ToInteger with that type's limits, VT_R4 refuses magnitudes beyond FLT_MAX, and
// VT_DATE accepts only values strictly between the two bounds below.
HRESULT ToNumber(const Scalar& s, VARTYPE vt, VARIANT* out) {
  int64_t i = 0;
  uint64_t u = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = ToInteger(s, -128, 127, &i, &u); out->cVal = static_cast<signed char>(i); break;
    case VT_UI1: hr = ToInteger(s, 0, 255, &i, &u); out->bVal = static_cast<Byte>(i); break;
    case VT_I2: hr = ToInteger(s, -32768, 32767, &i, &u); out->iVal = static_cast<SmallInt>(i); break;
    case VT_UI2: hr = ToInteger(s, 0, 65535, &i, &u); out->uiVal = static_cast<Word>(i); break;
    case VT_I4: case VT_INT:
      hr = ToInteger(s, INT32_MIN, INT32_MAX, &i, &u);
      out->lVal = static_cast<LONG>(i);
      break;
    case VT_UI4: case VT_UINT:
      hr = ToInteger(s, 0, UINT32_MAX, &i, &u);
      // i carries the value here even for unsigned 32-bit targets. u is used only for VT_UI8,
      // where a value above INT64_MAX needs it.
      out->ulVal = static_cast<ULONG>(i);
      break;
    case VT_I8:
      hr = ToInteger(s, static_cast<long double>(INT64_MIN), static_cast<long double>(INT64_MAX), &i, &u);
      out->llVal = i;
      break;
    case VT_UI8:
      hr = ToInteger(s, 0, static_cast<long double>(UINT64_MAX), &i, &u);
      out->ullVal = u;
      break;
    case VT_R4: {
      const double d = RealOf(s);
      if (std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: out->dblVal = RealOf(s); break;
    case VT_DATE: {
      const double d = RealOf(s);
      if (!(d > -657435.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
      out->date = d;
      break;
    }
    case VT_CY:
      if (s.kind == Scalar::Cy) {
        out->cyVal.int64 = s.i;
      } else {
        // Other values are scaled by 10000 and rounded half to even. Integers are range-checked
        // against INT64_MAX / 10000 and multiplied exactly, so no precision is lost through the
        // double. E.g. Int 3 gives 30000 and Real 0.5 gives 5000.
        const long double scaled = std::nearbyint(static_cast<long double>(RealOf(s)) * 10000.0L);
        if (s.kind == Scalar::Int && (s.i > INT64_MAX / 10000 || s.i < INT64_MIN / 10000)) return DISP_E_OVERFLOW;
        if (!(scaled >= -9223372036854775807.0L && scaled <= 9223372036854775807.0L)) return DISP_E_OVERFLOW;
        out->cyVal.int64 = s.kind == Scalar::Int ? s.i * 10000 : static_cast<int64_t>(scaled);
      }
      break;
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

// Declared ahead because ConvertObject and Convert call each other.
HRESULT Convert(VARIANT* out, const VARIANT& v, Word flags, VARTYPE vt);

// An object's value property (DISPID_VALUE), converted.
HRESULT ConvertObject(VARIANT* out, const VARIANT& v, Word flags, VARTYPE vt) {
  // Reads the object's default value through IDispatch and converts that. VARIANT_NOVALUEPROP is
  // added for the inner call, so an object whose value is itself an object answers
  // DISP_E_TYPEMISMATCH rather than recursing further.
  if (v.punkVal == nullptr || (flags & VARIANT_NOVALUEPROP) != 0) return DISP_E_TYPEMISMATCH;
  ComPtr<IDispatch> dispatch;
  if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress())))
    return DISP_E_TYPEMISMATCH;
  DISPPARAMS none;
  VARIANT value;
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                &value, nullptr, nullptr);
  // A failure of Invoke, like one of QueryInterface, is reported as a type mismatch rather than as
  // the object's own error.
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  hr = Convert(out, value, flags | VARIANT_NOVALUEPROP, vt);
  VariantClear(&value);
  return hr;
}

HRESULT Convert(VARIANT* out, const VARIANT& v, Word flags, VARTYPE vt) {
  // The order of checks matters: same-type copies come first, then arrays (never converted), the
  // NULL and ERROR rules, object targets, object sources, strings, booleans, and finally numbers
  // and dates.
  if (v.vt == vt) return VariantCopy(out, &v);
  if (vt == VT_EMPTY) return S_OK;
  if (((v.vt | vt) & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
  // Only an empty value becomes NULL. NULL and ERROR sources, and ERROR targets, are never
  // converted.
  if (vt == VT_NULL) {
    if (v.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (v.vt == VT_NULL || v.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    // A null interface pointer converts only to VT_UNKNOWN, as a null; VT_DISPATCH needs an object
    // that answers IDispatch.
    if (v.punkVal == nullptr) {
      if (vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      out->vt = VT_UNKNOWN;
      out->punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    // QueryInterface adds the reference that the new variant owns.
    if (FAILED(v.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)))
      return DISP_E_TYPEMISMATCH;
    out->vt = vt;
    out->punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return ConvertObject(out, v, flags, vt);
  if (vt == VT_BSTR) return ToBstr(v, flags, out);
  // A string becomes a boolean when, after trimming, it is "true" or "false" in any case, with or
  // without # marks; otherwise it must be a number, and a nonzero number is True. E.g. " 0 " is
  // False, "&H1" is True, and "yes" is a mismatch.
  if (vt == VT_BOOL) {
    std::optional<Scalar> s;
    if (v.vt == VT_BSTR) {
      const AnsiString text = TrimBlanks(Narrow(v.bstrVal));
      if (EqualsNoCase(text, "true") || EqualsNoCase(text, "#true#")) {
        out->boolVal = VARIANT_TRUE;
        out->vt = VT_BOOL;
        return S_OK;
      }
      if (EqualsNoCase(text, "false") || EqualsNoCase(text, "#false#")) {
        out->boolVal = VARIANT_FALSE;
        out->vt = VT_BOOL;
        return S_OK;
      }
      s = ParseNumber(v.bstrVal);
    } else {
      s = ScalarOf(v);
    }
    if (!s) return DISP_E_TYPEMISMATCH;
    out->boolVal = IsZero(*s) ? VARIANT_FALSE : VARIANT_TRUE;
    out->vt = VT_BOOL;
    return S_OK;
  }
  std::optional<Scalar> s;
  if (v.vt == VT_BSTR) {
    // Only a VT_DATE target parses a string as a date. Every other numeric target reads it with
    // ParseNumber, so "1/2/2005" converted to VT_R8 is a mismatch.
    if (vt == VT_DATE) {
      const std::optional<double> date = ParseDate(v.bstrVal);
      if (!date) return DISP_E_TYPEMISMATCH;
      out->date = *date;
      out->vt = VT_DATE;
      return S_OK;
    }
    s = ParseNumber(v.bstrVal);
  } else {
    s = ScalarOf(v);
  }
  if (!s) return DISP_E_TYPEMISMATCH;
  return ToNumber(*s, vt, out);
}

}  // namespace

// Works on a dereferenced private copy of src, so src and dest may be the same variant. The result
// is built in out, and dest is cleared only once the conversion has succeeded. The lcid is not
// consulted.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID /*lcid*/, Word flags, VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  // A plain VT_VARIANT is no type of a value (IsKnownType refuses it).
  if ((vt & VT_BYREF) != 0 || !IsKnownType(vt)) return DISP_E_BADVARTYPE;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  HRESULT hr = VariantCopyInd(&value, src);
  if (FAILED(hr)) return hr;
  VARIANT out;
  hr = Convert(&out, value, flags, vt);
  VariantClear(&value);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  *dest = out;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, Word flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

// Both answer the same fixed locale id.
LCID GetUserDefaultLCID() { return 0x0409; }
LCID GetSystemDefaultLCID() { return 0x0409; }
