// The document's style rules for the layout: sheets read in order (STYLE text, local
// LINK and @import files, @media blocks for the screen), selectors read and matched.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/StyleCascade.h"

namespace mshtml {
namespace {

// Steps one match of a selector against an element and its ancestors may take: a
// selector of many descendant parts over a deep tree stops there (and does not match).
constexpr int kMatchBudget = 4096;

WideString Trimmed(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpaceW(s[b])) ++b;
  while (e > b && IsSpaceW(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool IsIdentChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'_' || c >= 0x80;
}

// Reads an identifier at i (escapes taken as the character they stand for).
WideString ReadIdent(const WideString& t, size_t& i) {
  WideString out;
  while (i < t.size()) {
    if (t[i] == u'\\' && i + 1 < t.size()) {
      out.push_back(t[i + 1]);
      i += 2;
    } else if (IsIdentChar(t[i])) {
      out.push_back(t[i++]);
    } else {
      break;
    }
  }
  return out;
}

// "[name]" or "[name=value]" from i (at the '['); false for any other form.
bool ReadAttributeTest(const WideString& t, size_t& i, CssCompound& c) {
  ++i;
  while (i < t.size() && IsSpaceW(t[i])) ++i;
  const WideString name = LowerW(ReadIdent(t, i));
  while (i < t.size() && IsSpaceW(t[i])) ++i;
  if (name.empty() || i >= t.size()) return false;
  if (t[i] == u']') {
    ++i;
    c.Attributes.emplace_back(name, std::nullopt);
    return true;
  }
  if (t[i] != u'=') return false;
  ++i;
  while (i < t.size() && IsSpaceW(t[i])) ++i;
  WideString value;
  if (i < t.size() && (t[i] == u'"' || t[i] == u'\'')) {
    const char16_t quote = t[i++];
    while (i < t.size() && t[i] != quote) value.push_back(t[i++]);
    if (i >= t.size()) return false;
    ++i;
  } else {
    value = ReadIdent(t, i);
    if (value.empty()) return false;
  }
  while (i < t.size() && IsSpaceW(t[i])) ++i;
  if (i >= t.size() || t[i] != u']') return false;
  ++i;
  c.Attributes.emplace_back(name, value);
  return true;
}

// One compound selector from i up to a blank, '>' or the end.
bool ReadCompound(const WideString& t, size_t& i, CssCompound& c, Cardinal& specificity) {
  const size_t start = i;
  if (i < t.size() && t[i] == u'*') {
    ++i;
  } else if (i < t.size() && IsIdentChar(t[i])) {
    c.Tag = LowerW(ReadIdent(t, i));
    specificity += 1;
  }
  while (i < t.size() && !IsSpaceW(t[i]) && t[i] != u'>') {
    const char16_t k = t[i];
    if (k == u'.' || k == u'#') {
      ++i;
      WideString name = ReadIdent(t, i);
      if (name.empty()) return false;
      (k == u'.' ? c.Classes : c.Ids).push_back(std::move(name));
      specificity += k == u'.' ? 1u << 8 : 1u << 16;
    } else if (k == u'[') {
      if (!ReadAttributeTest(t, i, c)) return false;
      specificity += 1u << 8;
    } else if (k == u':') {
      ++i;
      const WideString name = LowerW(ReadIdent(t, i));
      // The states of a pointer, a focus or a visit never hold in a laid-out page:
      // such a selector reads and matches nothing.
      if (name == u"link") c.Link = true;
      else if (name == u"visited" || name == u"hover" || name == u"active" || name == u"focus") c.Never = true;
      else return false;
      specificity += 1u << 8;
    } else {
      return false;
    }
  }
  return i > start;
}

bool HasClass(const Element* e, const WideString& name) {
  const WideString classes = e->GetClassName();
  size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && IsSpaceW(classes[i])) ++i;
    size_t j = i;
    while (j < classes.size() && !IsSpaceW(classes[j])) ++j;
    if (j > i && classes.compare(i, j - i, name) == 0) return true;
    i = j;
  }
  return false;
}

bool CompoundMatches(const CssCompound& c, const Element* e) {
  if (c.Never || !e->IsHtml()) return false;
  if (!c.Tag.empty() && !SameTextW(e->GetTagName(), c.Tag)) return false;
  for (const WideString& id : c.Ids)
    if (e->GetId() != id) return false;
  for (const WideString& name : c.Classes)
    if (!HasClass(e, name)) return false;
  for (const auto& [name, value] : c.Attributes) {
    const Attribute* a = e->FindAttribute(name);
    if (!a || (value && a->Value != *value)) return false;
  }
  if (c.Link && !(e->GetTagId() == TAGID_A && e->FindAttribute(u"href"))) return false;
  return true;
}

// Whether e matches the selector's parts up to part (e standing for that part).
bool MatchFrom(const CssSelector& s, size_t part, const Element* e, int& budget) {
  if (--budget < 0 || !CompoundMatches(s.Parts[part], e)) return false;
  if (part == 0) return true;
  const Element* parent = e->GetParentElement();
  if (s.Combinators[part - 1] == u'>') return parent && MatchFrom(s, part - 1, parent, budget);
  for (const Element* a = parent; a && budget >= 0; a = a->GetParentElement())
    if (MatchFrom(s, part - 1, a, budget)) return true;
  return false;
}

// Position of the first character of stops at or after i that stands outside quotes,
// comments and brackets; npos when there is none.
size_t FindOutside(const WideString& t, size_t i, const char16_t* stops) {
  int depth = 0;
  char16_t quote = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c == u'\\') {
      ++i;
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'/' && i + 1 < t.size() && t[i + 1] == u'*') {
      const size_t end = t.find(u"*/", i + 2);
      if (end == WideString::npos) return WideString::npos;
      i = end + 1;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'(' || c == u'[') {
      ++depth;
    } else if ((c == u')' || c == u']') && depth > 0) {
      --depth;
    } else if (depth == 0 && std::char_traits<char16_t>::find(stops, std::char_traits<char16_t>::length(stops), c)) {
      return i;
    }
  }
  return WideString::npos;
}

// The position after the "}" that closes the block whose "{" is at open; the end of
// the text when it is never closed.
size_t BlockEnd(const WideString& t, size_t open) {
  int depth = 0;
  size_t i = open;
  while (i < t.size()) {
    const size_t k = FindOutside(t, i, u"{}");
    if (k == WideString::npos) return t.size();
    depth += t[k] == u'{' ? 1 : -1;
    i = k + 1;
    if (depth == 0) return i;
  }
  return t.size();
}

// Whether a media list ("screen, print", "all") takes in the screen. Media queries
// with features ("screen and (...)") are not read: they do not match.
bool MediaForScreen(const WideString& list) {
  const WideString lower = LowerW(Trimmed(list));
  if (lower.empty()) return true;
  size_t from = 0;
  while (from <= lower.size()) {
    size_t comma = lower.find(u',', from);
    if (comma == WideString::npos) comma = lower.size();
    WideString medium = Trimmed(lower.substr(from, comma - from));
    if (medium.compare(0, 5, u"only ") == 0) medium = Trimmed(medium.substr(5));
    if (medium == u"screen" || medium == u"all") return true;
    from = comma + 1;
  }
  return false;
}

// Blanks, comments and the markup comment marks a STYLE's text may be wrapped in.
size_t SkipBlank(const WideString& t, size_t i) {
  while (i < t.size()) {
    if (IsSpaceW(t[i])) {
      ++i;
    } else if (t.compare(i, 2, u"/*") == 0) {
      const size_t end = t.find(u"*/", i + 2);
      i = end == WideString::npos ? t.size() : end + 2;
    } else if (t.compare(i, 4, u"<!--") == 0) {
      i += 4;
    } else if (t.compare(i, 3, u"-->") == 0) {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

bool HasPrefixNoCase(const WideString& text, const char16_t* prefix) {
  const WideString p(prefix);
  return text.size() >= p.size() && SameTextW(text.substr(0, p.size()), p);
}

WideString ElementText(const Element* e) {
  WideString text;
  for (const Node* n : e->GetChildNodes())
    if (n->GetNodeType() == NODE_TEXT) text += static_cast<const TextNode*>(n)->GetData();
  return text;
}

}  // namespace

bool ParseCssSelector(const WideString& text, CssSelector& out) {
  out = CssSelector();
  const WideString t = Trimmed(text);
  size_t i = 0;
  while (i < t.size()) {
    CssCompound c;
    if (!ReadCompound(t, i, c, out.Specificity)) return false;
    out.Parts.push_back(std::move(c));
    if (out.Parts.size() > kMaxSelectorParts) return false;
    char16_t combinator = u' ';
    while (i < t.size() && (IsSpaceW(t[i]) || t[i] == u'>')) {
      if (t[i] == u'>') {
        if (combinator == u'>') return false;
        combinator = u'>';
      }
      ++i;
    }
    if (i >= t.size()) return combinator == u' ' && !out.Parts.empty();
    out.Combinators.push_back(combinator);
  }
  return !out.Parts.empty();
}

namespace {

bool MatchWithin(const CssSelector& selector, const Element* e, int& budget) {
  return !selector.Parts.empty() && MatchFrom(selector, selector.Parts.size() - 1, e, budget);
}

}  // namespace

bool SelectorMatches(const CssSelector& selector, const Element* e) {
  int budget = kMatchBudget;
  return MatchWithin(selector, e, budget);
}

void CssRuleSet::AddRule(const WideString& selectors, const WideString& body) {
  std::vector<CssSelector> read;
  size_t from = 0;
  while (from <= selectors.size()) {
    size_t comma = FindOutside(selectors, from, u",");
    if (comma == WideString::npos) comma = selectors.size();
    CssSelector s;
    if (!ParseCssSelector(selectors.substr(from, comma - from), s)) return;  // the whole rule goes
    read.push_back(std::move(s));
    from = comma + 1;
  }
  if (read.empty() || rules_.size() + read.size() > kMaxCssRules) return;
  styles_.emplace_back(body);
  if (styles_.back().GetDeclarations().empty()) return;
  for (CssSelector& s : read) rules_.push_back({std::move(s), &styles_.back(), rules_.size()});
}

void CssRuleSet::Import(const WideString& prelude, const WideString& address, int importDepth) {
  // url(x), url("x") or "x", then a media list.
  WideString p = Trimmed(prelude);
  WideString href, media;
  if (p.size() > 4 && SameTextW(p.substr(0, 4), u"url(")) {
    const size_t close = p.find(u')');
    if (close == WideString::npos) return;
    href = Trimmed(p.substr(4, close - 4));
    media = p.substr(close + 1);
  } else if (!p.empty() && (p[0] == u'"' || p[0] == u'\'')) {
    const size_t close = p.find(p[0], 1);
    if (close == WideString::npos) return;
    href = p.substr(0, close + 1);
    media = p.substr(close + 1);
  } else {
    return;
  }
  if (href.size() >= 2 && (href[0] == u'"' || href[0] == u'\'') && href.back() == href[0])
    href = href.substr(1, href.size() - 2);
  if (href.empty() || !MediaForScreen(media) || importDepth >= kMaxImportDepth) return;
  const WideString target = JoinAddress(address, href);
  if (LocalPath(target).empty() || static_cast<int>(read_.size()) >= kMaxSheetFiles) return;
  if (std::find(read_.begin(), read_.end(), target) != read_.end()) return;
  read_.push_back(target);
  if (std::optional<WideString> text = (*reader_)(target)) ReadSheet(*text, target, importDepth + 1, 0);
}

void CssRuleSet::ReadSheet(const WideString& t, const WideString& address, int importDepth, int mediaDepth) {
  size_t i = 0;
  while ((i = SkipBlank(t, i)) < t.size()) {
    if (t[i] == u'}' || t[i] == u';') {
      ++i;
      continue;
    }
    const size_t k = FindOutside(t, i, t[i] == u'@' ? u"{;" : u"{");
    if (t[i] == u'@') {
      size_t n = i + 1;
      const WideString name = LowerW(ReadIdent(t, n));
      const size_t stop = k == WideString::npos ? t.size() : k;
      const WideString prelude = t.substr(n, stop - n);
      if (k == WideString::npos || t[k] == u';') {
        if (name == u"import") Import(prelude, address, importDepth);
        i = stop + 1;
        continue;
      }
      const size_t end = BlockEnd(t, k);
      if (name == u"media" && mediaDepth < kMaxMediaDepth && MediaForScreen(prelude)) {
        const size_t close = end > k + 1 && end <= t.size() && t[end - 1] == u'}' ? end - 1 : end;
        ReadSheet(t.substr(k + 1, close - k - 1), address, importDepth, mediaDepth + 1);
      }
      i = end;
      continue;
    }
    if (k == WideString::npos) break;  // a selector without a block
    const size_t end = BlockEnd(t, k);
    const size_t close = end > k + 1 && t[end - 1] == u'}' ? end - 1 : end;
    AddRule(t.substr(i, k - i), t.substr(k + 1, close - k - 1));
    i = end;
  }
}

void CssRuleSet::Build(const Document* doc, const SheetReader& reader) {
  rules_.clear();
  styles_.clear();
  read_.clear();
  steps_ = 0;
  // Only a page that is itself a local file reads local sheets: a page from elsewhere,
  // or markup given as text, never reaches into the machine's files.
  const SheetReader none = [](const WideString&) { return std::optional<WideString>(); };
  const bool localPage = !doc->GetLocation().empty() && !LocalPath(doc->GetLocation()).empty();
  reader_ = localPage ? &reader : &none;
  for (StyleSheet* sheet : doc->GetStyleSheets()) {
    const Element* owner = sheet ? sheet->GetOwningElement() : nullptr;
    if (!owner || !owner->IsInDocument()) continue;
    const Attribute* media = owner->FindAttribute(u"media");
    if (media && !MediaForScreen(media->Value)) continue;
    const Attribute* type = owner->FindAttribute(u"type");
    if (type && !Trimmed(type->Value).empty() && !SameTextW(Trimmed(type->Value), u"text/css")) continue;
    if (owner->GetTagId() == TAGID_STYLE) {
      // Its @import addresses resolve as the page's own do: from a file beside it.
      ReadSheet(ElementText(owner), doc->ResolveAddress(u"style"), 0, 0);
      continue;
    }
    // A LINK: an alternate sheet is not shown; a remote one is never fetched.
    const Attribute* rel = owner->FindAttribute(u"rel");
    if (rel && LowerW(rel->Value).find(u"alternate") != WideString::npos) continue;
    const WideString href = Trimmed(sheet->GetHref());
    if (href.empty()) continue;
    const WideString target = doc->ResolveAddress(href);
    if (LocalPath(target).empty() || static_cast<int>(read_.size()) >= kMaxSheetFiles) continue;
    if (std::find(read_.begin(), read_.end(), target) != read_.end()) continue;
    read_.push_back(target);
    if (std::optional<WideString> text = (*reader_)(target)) ReadSheet(*text, target, 1, 0);
  }
  reader_ = nullptr;
}

void CssRuleSet::Matching(const Element* e, std::vector<const Style*>& out) const {
  std::vector<const Rule*> hits;
  for (const Rule& r : rules_) {
    if (steps_ >= kMaxMatchSteps) break;
    int budget = static_cast<int>(std::min<Int64>(kMatchBudget, kMaxMatchSteps - steps_));
    const int given = budget;
    if (MatchWithin(r.Selector, e, budget)) hits.push_back(&r);
    steps_ += given - std::max(budget, 0);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Rule* a, const Rule* b) {
    return a->Selector.Specificity != b->Selector.Specificity ? a->Selector.Specificity < b->Selector.Specificity
                                                              : a->Order < b->Order;
  });
  out.clear();
  for (const Rule* r : hits) out.push_back(r->Declarations);
}

void CssRuleSet::KeepOnly(const WideString& property) {
  std::erase_if(rules_, [&](const Rule& r) { return r.Declarations->GetPropertyValue(property).empty(); });
}

bool StyleKeepsWhiteSpace(const CssRuleSet* rules, const Element* e) {
  WideString value;
  if (const Attribute* a = e->FindAttribute(u"style"); a && !a->Value.empty())
    value = Style(a->Value).GetPropertyValue(u"white-space");
  if (value.empty() && rules) {
    std::vector<const Style*> matched;
    rules->Matching(e, matched);
    for (const Style* st : matched)
      if (WideString v = st->GetPropertyValue(u"white-space"); !v.empty()) value = v;
  }
  value = LowerW(Trimmed(value.substr(0, value.find(u'!'))));
  return value == u"pre" || value == u"pre-wrap";
}

WideString LocalPath(const WideString& address) {
  if (HasPrefixNoCase(address, u"file:")) {
    WideString rest = address.substr(5);
    if (rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/') {
      // "file://host/..." names a file on another machine: only this one's
      // ("localhost" or no host) is read.
      const size_t end = rest.find(u'/', 2);
      const WideString host = rest.substr(2, end == WideString::npos ? WideString::npos : end - 2);
      if (!host.empty() && !(host.size() == 9 && HasPrefixNoCase(host, u"localhost"))) return {};
      if (!host.empty()) rest.erase(0, 2 + host.size());
    }
    while (rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/') rest.erase(0, 1);
    // "file:///tmp/x" leaves "/tmp/x"; "%20" and the like are decoded.
    WideString out;
    for (size_t i = 0; i < rest.size(); ++i) {
      auto hex = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
      };
      if (rest[i] == u'%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
        out.push_back(static_cast<char16_t>(hex(rest[i + 1]) * 16 + hex(rest[i + 2])));
        i += 2;
      } else {
        out.push_back(rest[i]);
      }
    }
    return out;
  }
  const size_t colon = address.find(u':');
  // A scheme of two letters or more is an address; "C:" alone is a drive.
  if (colon != WideString::npos && colon > 1) return {};
  return address;
}

std::optional<WideString> ReadLocalSheet(const WideString& address) {
  const WideString path = LocalPath(address);
  if (path.empty()) return std::nullopt;
  const std::string name = WideToUtf8(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(name, error);
  if (error || size > kMaxSheetBytes) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return DecodePageBytes(bytes.substr(0, kMaxSheetBytes), "text/css");
}

}  // namespace mshtml
