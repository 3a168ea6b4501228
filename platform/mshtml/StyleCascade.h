// The document's style rules as the layout applies them: the STYLE sheets and the
// local sheets that LINK and @import name, read in document order, with the rules of
// @media blocks for the screen. Selectors are read into a form that matches elements
// quickly; a rule whose selector list the engine cannot read as a whole is dropped
// as a whole.
//
// What a selector may be: compound selectors of a type (or "*"), classes, ids,
// attribute tests ([x] and [x=value]) and :link (:visited, :hover, :active and
// :focus read and never match: no such state holds in a laid-out page), joined by
// blanks (descendant) or ">" (child). Anything else (other pseudo-classes,
// pseudo-elements, "+", "~") makes the selector unreadable.
//
// Bounds, so that no sheet hangs the engine: @import nests at most kMaxImportDepth
// deep and reads each file once per cascade (a cycle ends there), at most
// kMaxSheetFiles files of at most kMaxSheetBytes each; @media nests at most
// kMaxMediaDepth deep; a selector has at most kMaxSelectorParts compound parts; at
// most kMaxCssRules rules are kept. Matching takes at most kMaxMatchSteps steps over
// a whole cascade (a step: one element tested against one compound selector); past
// that no rule matches any more element.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/mshtml/Style.h"

namespace mshtml {

class Document;
class Element;

inline constexpr int kMaxImportDepth = 8;
inline constexpr int kMaxSheetFiles = 64;
inline constexpr size_t kMaxSheetBytes = 4u << 20;
inline constexpr int kMaxMediaDepth = 8;
inline constexpr size_t kMaxSelectorParts = 32;
inline constexpr size_t kMaxCssRules = 100000;
inline constexpr Int64 kMaxMatchSteps = Int64{1} << 25;

struct CssCompound {
  WideString Tag;  // lower case; empty for any
  std::vector<WideString> Classes, Ids;
  std::vector<std::pair<WideString, std::optional<WideString>>> Attributes;  // name (lower case), value
  bool Link = false;     // :link
  bool Never = false;    // :visited, :hover, :active, :focus
};

struct CssSelector {
  std::vector<CssCompound> Parts;       // left to right
  std::vector<char16_t> Combinators;    // [i] joins Parts[i] and Parts[i + 1]: ' ' or '>'
  Cardinal Specificity = 0;               // ids << 16 | classes, attributes, pseudo-classes << 8 | types
};

// Reads one selector (no list); false when the engine cannot read it.
bool ParseCssSelector(const WideString& text, CssSelector& out);
bool SelectorMatches(const CssSelector& selector, const Element* e);

// The text of a local sheet by its address (a path or a file: address), or nullopt
// when there is none to read.
using SheetReader = std::function<std::optional<WideString>(const WideString& address)>;

class CssRuleSet {
 public:
  // Reads the sheets of the document. LINK and @import addresses that are no local
  // file are passed over; reader answers the text of the others. A document that is
  // not itself a local file (no location, or an address of another scheme) reads
  // no sheet but its STYLE text.
  void Build(const Document* doc, const SheetReader& reader);
  // The declarations of the rules that match e, in cascade order: by specificity,
  // then as written.
  void Matching(const Element* e, std::vector<const Style*>& out) const;
  size_t Size() const noexcept { return rules_.size(); }
  // Drops the rules that do not declare the property.
  void KeepOnly(const WideString& property);

 private:
  struct Rule {
    CssSelector Selector;
    const Style* Declarations;
    size_t Order;
  };
  // Reads a sheet's text; address is where relative @import addresses resolve from.
  void ReadSheet(const WideString& text, const WideString& address, int importDepth, int mediaDepth);
  void Import(const WideString& prelude, const WideString& address, int importDepth);
  void AddRule(const WideString& selectors, const WideString& body);

  const SheetReader* reader_ = nullptr;
  std::vector<WideString> read_;  // addresses read in this cascade
  std::vector<Rule> rules_;
  std::deque<Style> styles_;
  mutable Int64 steps_ = 0;  // matching steps taken since Build
};

// Whether an element's style keeps its white space as written (white-space pre or
// pre-wrap): by its style attribute, else by the last rule of the set that says.
bool StyleKeepsWhiteSpace(const CssRuleSet* rules, const Element* e);

// Reads a local sheet: its bytes decoded as a page's (a byte-order mark, else UTF-8
// when well-formed, else Windows-1252); nullopt when it cannot be read or is larger
// than kMaxSheetBytes.
std::optional<WideString> ReadLocalSheet(const WideString& address);

}  // namespace mshtml
