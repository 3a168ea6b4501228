// Font families of styles and FONT face= as faces: the first family of the list that
// the machine has (fontconfig says), generic families as the faces that stand for
// them.
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

// Faces the framework always draws (its face provider names a face for each).
constexpr const char* kKnownFaces[] = {"Arial",   "Times New Roman", "Courier New",    "Courier",
                                       "Tahoma",  "Verdana",         "MS Sans Serif", "MS Shell Dlg",
                                       "MS Shell Dlg 2"};
constexpr size_t kMaxRememberedFamilies = 512;

// Whether fontconfig has a face of the family: its best match for the name is of
// that family (fontconfig answers its default face for a name it does not know).
bool FamilyInstalled(const std::string& family) {
  static std::mutex lock;
  static std::unordered_map<std::string, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  if (auto it = known.find(family); it != known.end()) return it->second;
  // fontconfig's configuration and caches, made once and freed at exit (FcInit and
  // FcFini may be called again by the face provider: both stand being called twice).
  static const bool ready = [] {
    const bool ok = FcInit() == FcTrue;
    if (ok) std::atexit([] { FcFini(); });
    return ok;
  }();
  bool found = false;
  if (!ready) return false;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* name = nullptr;
      for (int k = 0; !found && FcPatternGetString(match, FC_FAMILY, k, &name) == FcResultMatch; ++k)
        found = name && strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (known.size() < kMaxRememberedFamilies) known.emplace(family, found);
  return found;
}

WideString Unquoted(const WideString& raw) {
  size_t b = 0, e = raw.size();
  while (b < e && IsSpaceW(raw[b])) ++b;
  while (e > b && IsSpaceW(raw[e - 1])) --e;
  WideString name = raw.substr(b, e - b);
  if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front())
    name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

std::string FaceName(const WideString& list) {
  std::string first;
  size_t from = 0;
  for (int tried = 0; from <= list.size() && tried < 16; ++tried) {
    size_t comma = list.find(u',', from);
    if (comma == WideString::npos) comma = list.size();
    const WideString name = Unquoted(list.substr(from, comma - from));
    from = comma + 1;
    if (name.empty()) continue;
    if (SameTextW(name, u"monospace")) return "Courier New";
    if (SameTextW(name, u"sans-serif") || SameTextW(name, u"system-ui")) return "Arial";
    if (SameTextW(name, u"serif") || SameTextW(name, u"cursive") || SameTextW(name, u"fantasy"))
      return "Times New Roman";
    std::string face;
    for (char16_t c : name.substr(0, LF_FACESIZE - 1)) face += c < 0x80 ? static_cast<char>(c) : '?';
    if (first.empty()) first = face;
    for (const char* known : kKnownFaces)
      if (strcasecmp(known, face.c_str()) == 0) return face;
    if (FamilyInstalled(face)) return face;
  }
  // None is on the machine: the first, which the face provider matches as it can.
  return first;
}

}  // namespace mshtml
