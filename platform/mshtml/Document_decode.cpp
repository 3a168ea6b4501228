// Bytes of a page to text: the byte-order mark, then the charset the HTTP response
// named, then the one the page declares near its start (<meta charset> or the
// http-equiv Content-Type) choose the decoder. A page that declares nothing is read
// as UTF-8 when its bytes are well-formed UTF-8, otherwise as Windows-1252.
#include <string>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/rtl/CodePage.h"

namespace mshtml {
namespace {

// How far into the page a declaration is looked for.
constexpr size_t kCharsetScanBytes = 1024;

enum class PageEncoding { Unknown, Utf8, Windows1252 };

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The decoder for a charset label; Unknown for labels the engine has no decoder for
// (the page is then read as if it declared nothing). Latin-1 and ASCII are read as
// Windows-1252, of which they are subsets.
PageEncoding EncodingOfLabel(std::string label) {
  label = LowerAscii(label);
  while (!label.empty() && (IsBlankByte(label.back()) || label.back() == '"' || label.back() == '\'')) label.pop_back();
  size_t from = 0;
  while (from < label.size() && (IsBlankByte(label[from]) || label[from] == '"' || label[from] == '\'')) ++from;
  label.erase(0, from);
  static const char* const kUtf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8",
                                      // A page that says it is UTF-16 but reached the
                                      // decoder without a mark is read as UTF-8.
                                      "utf-16", "utf-16le", "utf-16be"};
  static const char* const kLatin[] = {"windows-1252", "cp1252",    "x-cp1252",   "iso-8859-1", "iso8859-1",
                                       "iso_8859-1",   "latin1",    "l1",         "us-ascii",   "ascii",
                                       "iso-ir-100",   "csisolatin1", "ibm819",   "cp819",      "iso_8859-1:1987"};
  for (const char* name : kUtf8)
    if (label == name) return PageEncoding::Utf8;
  for (const char* name : kLatin)
    if (label == name) return PageEncoding::Windows1252;
  return PageEncoding::Unknown;
}

// The charset parameter of a Content-Type value ("text/html; charset=ISO-8859-1").
PageEncoding EncodingOfContentType(const std::string& value) {
  const std::string lower = LowerAscii(value);
  size_t at = lower.find("charset");
  while (at != std::string::npos) {
    size_t i = at + 7;
    while (i < lower.size() && IsBlankByte(lower[i])) ++i;
    if (i < lower.size() && lower[i] == '=') {
      ++i;
      while (i < lower.size() && IsBlankByte(lower[i])) ++i;
      size_t end = i;
      if (end < lower.size() && (lower[end] == '"' || lower[end] == '\'')) {
        const char quote = lower[end];
        end = lower.find(quote, end + 1);
        return EncodingOfLabel(lower.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      }
      while (end < lower.size() && lower[end] != ';' && !IsBlankByte(lower[end])) ++end;
      return EncodingOfLabel(lower.substr(i, end - i));
    }
    at = lower.find("charset", at + 7);
  }
  return PageEncoding::Unknown;
}

// The attributes of a tag from just after its name, as a browser's pre-scan reads
// them; pos ends after the tag.
void ReadTagAttributes(const std::string& page, size_t& pos, std::string& charset, std::string& httpEquiv,
                       std::string& content) {
  const size_t n = page.size();
  while (pos < n) {
    while (pos < n && (IsBlankByte(page[pos]) || page[pos] == '/')) ++pos;
    if (pos >= n) return;
    if (page[pos] == '>') {
      ++pos;
      return;
    }
    size_t nameStart = pos;
    while (pos < n && !IsBlankByte(page[pos]) && page[pos] != '=' && page[pos] != '>' && page[pos] != '/') ++pos;
    const std::string name = LowerAscii(page.substr(nameStart, pos - nameStart));
    while (pos < n && IsBlankByte(page[pos])) ++pos;
    std::string value;
    if (pos < n && page[pos] == '=') {
      ++pos;
      while (pos < n && IsBlankByte(page[pos])) ++pos;
      if (pos < n && (page[pos] == '"' || page[pos] == '\'')) {
        const char quote = page[pos++];
        const size_t end = page.find(quote, pos);
        value = page.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? n : end + 1;
      } else {
        const size_t valueStart = pos;
        while (pos < n && !IsBlankByte(page[pos]) && page[pos] != '>') ++pos;
        value = page.substr(valueStart, pos - valueStart);
      }
    }
    if (name == "charset" && charset.empty()) charset = value;
    else if (name == "http-equiv" && httpEquiv.empty()) httpEquiv = LowerAscii(value);
    else if (name == "content" && content.empty()) content = value;
  }
}

// The charset the page declares in a META near its start.
PageEncoding DeclaredEncoding(const std::string& bytes) {
  const std::string page = bytes.substr(0, kCharsetScanBytes);
  const std::string lower = LowerAscii(page);
  size_t pos = 0;
  while (pos < lower.size()) {
    const size_t lt = lower.find('<', pos);
    if (lt == std::string::npos) break;
    if (lower.compare(lt, 4, "<!--") == 0) {
      const size_t end = lower.find("-->", lt + 4);
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    if (lower.compare(lt, 5, "<meta") == 0 && lt + 5 < lower.size() &&
        (IsBlankByte(lower[lt + 5]) || lower[lt + 5] == '/')) {
      pos = lt + 5;
      std::string charset, httpEquiv, content;
      ReadTagAttributes(page, pos, charset, httpEquiv, content);
      if (!charset.empty()) {
        const PageEncoding e = EncodingOfLabel(charset);
        if (e != PageEncoding::Unknown) return e;
      } else if (httpEquiv == "content-type" && !content.empty()) {
        const PageEncoding e = EncodingOfContentType(content);
        if (e != PageEncoding::Unknown) return e;
      }
      continue;
    }
    pos = lt + 1;
  }
  return PageEncoding::Unknown;
}

bool IsWellFormedUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07, min = 0x10000;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

WideString Utf16Text(const std::string& bytes, bool little) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  WideString text;
  text.reserve(n / 2);
  for (size_t i = 2; i + 1 < n; i += 2)
    text.push_back(static_cast<char16_t>(little ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1]));
  if (n % 2) text.push_back(0xFFFD);
  return text;
}

}  // namespace

WideString DecodePageBytes(const std::string& bytes, const std::string& contentType) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return Utf16Text(bytes, p[0] == 0xFF);
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return Utf8ToWide(bytes.substr(3));
  PageEncoding encoding = EncodingOfContentType(contentType);
  if (encoding == PageEncoding::Unknown) encoding = DeclaredEncoding(bytes);
  if (encoding == PageEncoding::Unknown) encoding = IsWellFormedUtf8(bytes) ? PageEncoding::Utf8 : PageEncoding::Windows1252;
  return encoding == PageEncoding::Utf8 ? Utf8ToWide(bytes) : AnsiToWide(bytes);
}

}  // namespace mshtml
