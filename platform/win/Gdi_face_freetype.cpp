// Outline faces as a face provider: fontconfig finds the face file for a LOGFONT's
// name, weight and slant, FreeType scales it and renders anti-aliased glyphs.
//
// A character the face lacks is measured and drawn with the face fontconfig ranks
// first among those that have it (FcFontSort from the face's family, weight and
// slant), at the same size, on the same baseline. Which face serves a character is
// worked out once per font for a whole block of code points and kept; a character
// that no face has is the face's own missing-glyph picture (a box).
//
// One FreeType library serves the process, started on first use. FreeType's objects
// are not safe to share between threads, and GDI is called from worker threads too,
// so every call into FreeType or fontconfig happens under one lock; glyph images leave
// the lock as shared, immutable copies.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <list>
#include <map>
#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/rtl/NoDestructor.h"
#include "platform/win/GdiFaceInternal.h"
#include "platform/win/GdiInternal.h"
#include "platform/win/GdiText.h"
#include "platform/win/SimHooks.h"

namespace gdi {

namespace {

// Bounds of what this provider keeps, whatever sizes and texts callers ask for.
constexpr size_t kMaxFaceFiles = 16;           // open face files
constexpr size_t kMaxSizedFonts = 32;          // faces at a size and style
constexpr size_t kMaxChoices = 64;             // remembered fontconfig answers
constexpr size_t kMaxGlyphBytesPerFont = 1 << 20;  // coverage kept per sized font
// A glyph larger than this is never kept: it is made again, inside what the caller
// shows, each time it is drawn, and does not push the small glyphs out.
constexpr size_t kMaxKeptGlyphBytes = kMaxGlyphBytesPerFont / 16;
constexpr size_t kMaxKeptAdvances = 1 << 16;  // characters whose advance is kept per font
constexpr Integer kMaxPixelSize = 2048;        // largest em, in pixels
constexpr size_t kMaxFallbackLists = 8;        // remembered rankings of faces for missing characters
constexpr size_t kMaxFallbackFaces = 250;      // faces in one ranking
constexpr char32_t kBlockSize = 128;           // code points whose face is found together
constexpr size_t kMaxBlocks = 512;             // blocks whose faces are kept per font

// The framework's usual faces and the DejaVu face that stands for each; an empty
// name is the framework's default UI face. Courier New is left to fontconfig, whose
// own aliases give the face made to its metrics (monospaced, of the same advance).
struct Alias {
  const char* Name;
  const char* Family;
};
constexpr Alias kAliases[] = {
    {"", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"MS Shell Dlg", "DejaVu Sans"},
    {"MS Shell Dlg 2", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Arial", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Times New Roman", "DejaVu Serif"},
};
// Faces that are monospaced: another monospaced face stands for them when fontconfig
// has none made to their metrics.
constexpr const char* kMonospacedNames[] = {"Courier New", "Courier"};
constexpr const char* kFallbackFamily = "DejaVu Sans";

// What fontconfig chose: a face in a file, and the styles FreeType has to make up
// because the family has no such face.
struct Choice {
  std::string File;
  int Index = 0;
  bool Embolden = false;
  bool Oblique = false;
  bool Monospaced = false;  // fontconfig's spacing of the face
  std::string Family;       // the face's family, as fontconfig names it
  auto Key() const { return std::tie(File, Index, Embolden, Oblique); }
};

class Engine;

std::atomic<uint64_t> gFallbackLookups{0};

// The characters a face has, copied out of fontconfig's character set: pages of 256
// code points as bit maps, in the order of their first code point.
class Coverage {
 public:
  explicit Coverage(const FcCharSet* set) {
    FcChar32 map[FC_CHARSET_MAP_SIZE];
    FcChar32 next = 0;
    for (FcChar32 base = FcCharSetFirstPage(set, map, &next); base != FC_CHARSET_DONE;
         base = FcCharSetNextPage(set, map, &next)) {
      Page p;
      p.Base = base;
      std::copy(map, map + FC_CHARSET_MAP_SIZE, p.Bits.begin());
      pages_.push_back(p);
    }
  }
  bool Has(char32_t c) const {
    const char32_t base = c & ~char32_t{0xFF};
    auto it = std::lower_bound(pages_.begin(), pages_.end(), base, [](const Page& p, char32_t b) { return p.Base < b; });
    if (it == pages_.end() || it->Base != base) return false;
    return (it->Bits[(c & 0xFF) >> 5] >> (c & 31)) & 1;
  }

 private:
  struct Page {
    char32_t Base = 0;
    std::array<uint32_t, FC_CHARSET_MAP_SIZE> Bits{};
  };
  std::vector<Page> pages_;
};

// The faces fontconfig ranks for a family, weight and slant, nearest first, each with
// the characters it has: where a font looks for the characters its own face lacks.
struct FallbackFace {
  Choice Face;
  Coverage Chars;
};
using FallbackList = std::vector<FallbackFace>;

// An open face file, shared by the sizes made from it.
struct FaceFile {
  FT_Face Face = nullptr;
  std::string Path;
  int Index = 0;
  ~FaceFile();
};

class FtFont final : public RealFont {
 public:
  // A font that falls back to other faces for characters it lacks has them ranked
  // from its face's family, weight and slant; a font made to stand in for another's
  // missing characters (fallback false) draws only its own.
  FtFont(std::shared_ptr<FaceFile> file, FT_Size size, const Choice& choice, Integer ppem, Integer weight,
         bool italic, bool fallback);
  ~FtFont() override;
  const FontMetrics& Metrics() const override { return m_; }
  Integer Advance(char32_t c) const override;
  std::shared_ptr<const GlyphImage> Glyph(char32_t c, Integer cellWidth) const override;
  std::shared_ptr<const GlyphImage> GlyphIn(char32_t c, Integer cellWidth, const RECT& window) const override;

 private:
  struct Outline {
    FT_GlyphSlot Slot = nullptr;  // where the outline was loaded (this face's or a stand-in's)
    bool Loaded = false;
    Integer Advance = 0;
    // The pixels the outline can ink: columns from the pen position, rows upward
    // from the baseline ([Left, Right) x [Bottom, Top)).
    Integer Left = 0, Right = 0, Bottom = 0, Top = 0;
  };
  // The rest are called under the engine's lock.
  // Loads c's outline, from this face or the one that stands in for it, into that
  // face's glyph slot (styled as that font is).
  Outline LoadOutline(char32_t c) const;
  // Loads c's outline from this face alone.
  Outline LoadOwnOutline(char32_t c) const;
  // The font whose face draws c: this one, or the stand-in from the ranking.
  const FtFont& Source(char32_t c) const;
  // Works out which face draws each code point of a block.
  std::array<uint8_t, kBlockSize>& MapBlock(char32_t block) const;
  // The stand-in font made from the ranking's face k; null when it cannot be made.
  const FtFont* Standin(size_t k) const;
  Integer AdvanceLocked(char32_t c) const;
  // Renders the loaded outline's pixels inside [x0, x1) x [y0, y1) (y upward).
  std::shared_ptr<const GlyphImage> RenderPart(const Outline& o, Integer x0, Integer x1, Integer y0,
                                               Integer y1) const;
  // c's whole glyph: from the cache, or rendered and kept when small.
  std::shared_ptr<const GlyphImage> Whole(char32_t c, const Outline* loaded) const;

  // Codes of a block's entries: this face, no face at all (this face's missing-glyph
  // picture), or stand-in k at kFirstStandin + k.
  static constexpr uint8_t kOwn = 0, kNowhere = 1, kFirstStandin = 2;

  std::shared_ptr<FaceFile> file_;
  FT_Size size_;
  bool embolden_;
  bool oblique_;
  Integer weight_;
  bool italic_;
  bool fallback_;
  std::string family_;
  FontMetrics m_;
  mutable std::shared_ptr<const FallbackList> ranking_;  // fetched when a character is first missing
  mutable std::unordered_map<char32_t, std::array<uint8_t, kBlockSize>> blocks_;
  mutable std::vector<std::shared_ptr<const FtFont>> standins_;  // by the ranking's index
  mutable std::vector<bool> standinTried_;
  mutable std::unordered_map<char32_t, Integer> advances_;
  mutable std::unordered_map<char32_t, std::shared_ptr<const GlyphImage>> glyphs_;  // null: no ink
  mutable size_t glyphBytes_ = 0;
};

std::atomic<uint64_t> gRasterisedPixels{0};

class Engine {
 public:
  static Engine& Get() {
    static NoDestructor<Engine> e;  // never destroyed: fonts may outlive static destruction
    return *e;
  }
  std::recursive_mutex& Lock() { return lock_; }

  // Starts FreeType and fontconfig once; false when either fails.
  bool Start() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!tried_) {
      tried_ = true;
      ok_ = FT_Init_FreeType(&lib_) == 0 && FcInit() == FcTrue;
      // fontconfig's configuration is freed at exit (only answers copied out of it
      // are kept here), so that leak checkers see a clean process.
      if (ok_) std::atexit([] { FcFini(); });
    }
    return ok_;
  }

  bool Available() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!Start()) return false;
    Choice c;
    return Match(kFallbackFamily, FW_NORMAL, false, c) && OpenFile(c) != nullptr;
  }

  std::shared_ptr<const RealFont> Font(const LOGFONT& lf) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!Start()) return nullptr;
    const Integer weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<Integer>(lf.lfWeight, 1, 1000);
    const bool italic = lf.lfItalic != 0;
    Choice choice;
    std::shared_ptr<FaceFile> file;
    if (Resolve(lf.lfFaceName, weight, italic, choice)) file = OpenFile(choice);
    if (!file && Match(kFallbackFamily, weight, italic, choice)) file = OpenFile(choice);
    if (!file) return nullptr;
    const Integer ppem = PixelSize(file->Face, lf.lfHeight);

    auto key = std::make_tuple(choice.File, choice.Index, choice.Embolden, choice.Oblique, ppem, lf.lfWidth, weight,
                               italic);
    ++tick_;
    if (auto it = fonts_.find(key); it != fonts_.end()) {
      it->second.Used = tick_;
      return it->second.Font;
    }
    auto font = Sized(file, choice, WidthPixels(file->Face, ppem, lf.lfWidth), ppem, weight, italic, true);
    if (!font) return nullptr;
    if (fonts_.size() >= kMaxSizedFonts) EvictOldest(fonts_);
    fonts_[key] = Cached<FtFont>{font, tick_};
    return font;
  }

  // The face of choice at xppem by ppem pixels.
  std::shared_ptr<FtFont> Sized(const std::shared_ptr<FaceFile>& file, const Choice& choice, Integer xppem,
                                Integer ppem, Integer weight, bool italic, bool fallback) {
    FT_Size size = nullptr;
    if (FT_New_Size(file->Face, &size) != 0) return nullptr;
    FT_Activate_Size(size);
    if (FT_Set_Pixel_Sizes(file->Face, static_cast<FT_UInt>(xppem), static_cast<FT_UInt>(ppem)) != 0) {
      FT_Done_Size(size);
      return nullptr;
    }
    return std::make_shared<FtFont>(file, size, choice, ppem, weight, italic, fallback);
  }

  // A stand-in for another font's missing characters: the ranking's face at the
  // other font's size, its weight and slant made up when the face lacks them.
  std::shared_ptr<FtFont> Standin(const Choice& ranked, Integer xppem, Integer ppem, Integer weight, bool italic) {
    auto file = OpenFile(ranked);
    if (!file) return nullptr;
    return Sized(file, ranked, xppem, ppem, weight, italic, false);
  }

  // The faces for a family's missing characters, nearest first: fontconfig's sorted
  // list, trimmed to the faces that add characters the ones before them lack.
  std::shared_ptr<const FallbackList> Fallbacks(const std::string& family, Integer weight, bool italic) {
    const int fcWeight = FcWeightFromOpenType(weight);
    auto key = std::make_tuple(family, fcWeight, italic);
    ++tick_;
    if (auto it = rankings_.find(key); it != rankings_.end()) {
      it->second.Used = tick_;
      return it->second.Font;
    }
    ++gFallbackLookups;
    auto list = std::make_shared<FallbackList>();
    if (FcPattern* pattern = Pattern(family, fcWeight, italic)) {
      FcResult result = FcResultNoMatch;
      FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
      FcPatternDestroy(pattern);
      for (int i = 0; set && i < set->nfont && list->size() < kMaxFallbackFaces; ++i) {
        FcPattern* face = set->fonts[i];
        FcBool scalable = FcFalse;
        FcCharSet* chars = nullptr;
        if (FcPatternGetBool(face, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
        if (FcPatternGetCharSet(face, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) continue;
        Choice c;
        if (!ChoiceOf(face, fcWeight, italic, c)) continue;
        list->push_back(FallbackFace{std::move(c), Coverage(chars)});
      }
      if (set) FcFontSetDestroy(set);
    }
    if (rankings_.size() >= kMaxFallbackLists) EvictOldest(rankings_);
    rankings_[key] = Cached<const FallbackList>{list, tick_};
    return list;
  }

  FT_Library Library() const { return lib_; }

 private:
  template <class T>
  struct Cached {
    std::shared_ptr<T> Font;
    uint64_t Used = 0;
  };
  template <class Map>
  static void EvictOldest(Map& map) {
    auto oldest = map.begin();
    for (auto it = map.begin(); it != map.end(); ++it)
      if (it->second.Used < oldest->second.Used) oldest = it;
    map.erase(oldest);  // users keep their copy alive
  }

  // The face for a LOGFONT name: the framework's faces by the table, others by
  // fontconfig's own matching.
  bool Resolve(const char* name, Integer weight, bool italic, Choice& out) {
    const char* family = name;
    for (const Alias& a : kAliases)
      if (strcasecmp(a.Name, name) == 0) family = a.Family;
    bool monospaced = false;
    for (const char* mono : kMonospacedNames)
      if (strcasecmp(mono, name) == 0) monospaced = true;
    if (!Match(family, weight, italic, out)) return false;
    // Without a face made to the name's metrics fontconfig may answer a proportional
    // one: any monospaced face is nearer then.
    if (monospaced && !out.Monospaced) return Match("monospace", weight, italic, out);
    return true;
  }

  // The pattern fontconfig is asked with: a family, weight and slant, scalable faces
  // preferred, with the configuration's substitutions made.
  static FcPattern* Pattern(const std::string& family, int fcWeight, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
  }

  // The face a pattern of fontconfig's answer names, and the styles FreeType has to
  // make up for a font of fcWeight and slant drawn with it.
  static bool ChoiceOf(FcPattern* match, int fcWeight, bool italic, Choice& out) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    int index = 0, gotWeight = FC_WEIGHT_REGULAR, gotSlant = FC_SLANT_ROMAN;
    out.File = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &gotWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &gotSlant);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    FcChar8* family = nullptr;
    out.Family = FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family
                     ? reinterpret_cast<const char*>(family)
                     : "";
    out.Monospaced = spacing == FC_MONO || spacing == FC_CHARCELL;
    out.Index = index;
    out.Embolden = fcWeight >= FC_WEIGHT_DEMIBOLD && gotWeight < FC_WEIGHT_DEMIBOLD;
    out.Oblique = italic && gotSlant == FC_SLANT_ROMAN;
    return true;
  }

  bool Match(const std::string& family, Integer weight, bool italic, Choice& out) {
    auto key = std::make_tuple(family, weight, italic);
    if (auto it = choices_.find(key); it != choices_.end()) {
      out = it->second;
      return true;
    }
    const int fcWeight = FcWeightFromOpenType(weight);
    FcPattern* pattern = Pattern(family, fcWeight, italic);
    if (!pattern) return false;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    const bool found = ChoiceOf(match, fcWeight, italic, out);
    FcPatternDestroy(match);
    if (!found) return false;
    if (choices_.size() >= kMaxChoices) choices_.clear();
    choices_[key] = out;
    return true;
  }

  std::shared_ptr<FaceFile> OpenFile(const Choice& c) {
    auto key = std::make_pair(c.File, c.Index);
    ++tick_;
    if (auto it = files_.find(key); it != files_.end()) {
      it->second.Used = tick_;
      return it->second.Font;
    }
    auto file = std::make_shared<FaceFile>();
    file->Path = c.File;
    file->Index = c.Index;
    if (FT_New_Face(lib_, c.File.c_str(), c.Index, &file->Face) != 0 || !FT_IS_SCALABLE(file->Face)) return nullptr;
    if (files_.size() >= kMaxFaceFiles) EvictOldest(files_);
    files_[key] = Cached<FaceFile>{file, tick_};
    return file;
  }

  // The em in pixels for a LOGFONT height: a negative height is the character height
  // (the em), a positive one the cell (the face's Windows ascent and descent), 0 the
  // 8-point size at the screen's resolution.
  static Integer PixelSize(FT_Face face, Integer height) {
    if (height == 0) height = -MulDiv(8, CurrentScreen().DpiY, 72);
    int64_t ppem = height < 0 ? -int64_t{height} : 0;
    if (height > 0) {
      int64_t cell = 0;
      auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      cell = os2 ? int64_t{os2->usWinAscent} + os2->usWinDescent : int64_t{face->ascender} - face->descender;
      if (cell <= 0) cell = face->units_per_EM;
      ppem = (int64_t{height} * face->units_per_EM + cell / 2) / cell;
      // The cell at that size must not pass the height asked for.
      while (ppem > 1 && std::lround(static_cast<double>(cell) * ppem / face->units_per_EM) > height) --ppem;
    }
    return static_cast<Integer>(std::clamp<int64_t>(ppem, 1, kMaxPixelSize));
  }

  // The horizontal em for a width asked for: the face's average width scaled to it.
  static Integer WidthPixels(FT_Face face, Integer ppem, Integer width) {
    if (width <= 0) return ppem;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    int64_t average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2;
    int64_t x = (int64_t{width} * face->units_per_EM + average / 2) / average;
    return static_cast<Integer>(std::clamp<int64_t>(x, 1, kMaxPixelSize));
  }

  std::recursive_mutex lock_;
  bool tried_ = false;
  bool ok_ = false;
  FT_Library lib_ = nullptr;
  uint64_t tick_ = 0;
  std::map<std::tuple<std::string, Integer, bool>, Choice> choices_;
  std::map<std::pair<std::string, int>, Cached<FaceFile>> files_;
  std::map<std::tuple<std::string, int, bool, bool, Integer, Integer, Integer, bool>, Cached<FtFont>> fonts_;
  std::map<std::tuple<std::string, int, bool>, Cached<const FallbackList>> rankings_;
};

FaceFile::~FaceFile() {
  std::lock_guard<std::recursive_mutex> hold(Engine::Get().Lock());
  if (Face) FT_Done_Face(Face);
}

Integer Round26(FT_Pos v) { return static_cast<Integer>((v + 32) >> 6); }

FtFont::FtFont(std::shared_ptr<FaceFile> file, FT_Size size, const Choice& choice, Integer ppem, Integer weight,
               bool italic, bool fallback)
    : file_(std::move(file)),
      size_(size),
      embolden_(choice.Embolden),
      oblique_(choice.Oblique),
      weight_(weight),
      italic_(italic),
      fallback_(fallback),
      family_(choice.Family) {
  FT_Face face = file_->Face;
  const double upem = face->units_per_EM;
  const double sy = ppem / upem;
  const double sx = static_cast<double>(size->metrics.x_ppem) / upem;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const double winAscent = os2 ? os2->usWinAscent : face->ascender;
  const double winDescent = os2 ? os2->usWinDescent : -face->descender;
  m_.Ascent = static_cast<Integer>(std::lround(winAscent * sy));
  const Integer descent = static_cast<Integer>(std::lround(winDescent * sy));
  m_.Height = m_.Ascent + descent;
  m_.InternalLeading = std::max<Integer>(0, m_.Height - ppem);
  if (hhea) {
    const double gap = static_cast<double>(hhea->Ascender) - hhea->Descender + hhea->Line_Gap - winAscent - winDescent;
    m_.ExternalLeading = std::max<Integer>(0, static_cast<Integer>(std::lround(gap * sy)));
  }
  m_.AveCharWidth = os2 && os2->xAvgCharWidth > 0 ? static_cast<Integer>(std::lround(os2->xAvgCharWidth * sx)) : 0;
  m_.MaxCharWidth = static_cast<Integer>(std::lround(face->max_advance_width * sx));
  m_.Weight = weight;
  m_.FixedPitch = FT_IS_FIXED_WIDTH(face);
  m_.Outline = true;
  const std::string family = face->family_name ? face->family_name : "";
  m_.Family = m_.FixedPitch ? FF_MODERN
              : (family.find("Serif") != std::string::npos && family.find("Sans") == std::string::npos) ? FF_ROMAN
                                                                                                        : FF_SWISS;
  // The underline's position is the middle of its stroke; the strike-out's the top.
  m_.UnderlineSize = std::max<Integer>(1, static_cast<Integer>(std::lround(face->underline_thickness * sy)));
  m_.UnderlineTop = m_.Ascent + static_cast<Integer>(std::lround(-face->underline_position * sy)) - m_.UnderlineSize / 2;
  // At small sizes the face's position rounds onto the row just under the baseline,
  // where the line would join the letters' feet (an underlined F reads as an E): a
  // clear row stays between them wherever the cell has room for it.
  m_.UnderlineTop = std::max<Integer>(m_.Ascent + 1, m_.UnderlineTop);
  m_.UnderlineTop = std::max<Integer>(m_.Ascent, std::min(m_.UnderlineTop, m_.Height - m_.UnderlineSize));
  if (os2 && os2->yStrikeoutSize > 0) {
    m_.StrikeSize = std::max<Integer>(1, static_cast<Integer>(std::lround(os2->yStrikeoutSize * sy)));
    m_.StrikeTop = m_.Ascent - static_cast<Integer>(std::lround(os2->yStrikeoutPosition * sy));
  } else {
    m_.StrikeSize = m_.UnderlineSize;
    m_.StrikeTop = m_.Ascent - static_cast<Integer>(std::lround(ppem * 0.3));
  }
  if (m_.AveCharWidth <= 0) m_.AveCharWidth = std::max<Integer>(1, AdvanceLocked('x'));
}

FtFont::~FtFont() {
  std::lock_guard<std::recursive_mutex> hold(Engine::Get().Lock());
  FT_Done_Size(size_);
}

FtFont::Outline FtFont::LoadOutline(char32_t c) const { return Source(c).LoadOwnOutline(c); }

FtFont::Outline FtFont::LoadOwnOutline(char32_t c) const {
  Outline o;
  FT_Face face = file_->Face;
  FT_Activate_Size(size_);
  const FT_UInt index = FT_Get_Char_Index(face, c);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return o;
  FT_GlyphSlot slot = face->glyph;
  if (oblique_) FT_GlyphSlot_Oblique(slot);
  if (embolden_) FT_GlyphSlot_Embolden(slot);
  o.Slot = slot;
  o.Loaded = true;
  o.Advance = Round26(slot->advance.x);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    // Whole pixels around the control box: the rasteriser inks nothing outside it.
    o.Left = static_cast<Integer>(box.xMin >> 6);
    o.Bottom = static_cast<Integer>(box.yMin >> 6);
    o.Right = static_cast<Integer>((box.xMax + 63) >> 6);
    o.Top = static_cast<Integer>((box.yMax + 63) >> 6);
  }
  return o;
}

const FtFont& FtFont::Source(char32_t c) const {
  if (!fallback_) return *this;
  const char32_t block = c / kBlockSize;
  auto it = blocks_.find(block);
  const uint8_t code = (it != blocks_.end() ? it->second : MapBlock(block))[c % kBlockSize];
  if (code < kFirstStandin) return *this;
  const FtFont* standin = Standin(code - kFirstStandin);
  return standin ? *standin : *this;
}

std::array<uint8_t, kBlockSize>& FtFont::MapBlock(char32_t block) const {
  if (blocks_.size() >= kMaxBlocks) blocks_.clear();
  std::array<uint8_t, kBlockSize>& codes = blocks_[block];
  FT_Face face = file_->Face;
  for (char32_t i = 0; i < kBlockSize; ++i) {
    const char32_t c = block * kBlockSize + i;
    codes[i] = kOwn;
    if (c > 0x10FFFF || FT_Get_Char_Index(face, c) != 0) continue;
    if (!ranking_) ranking_ = Engine::Get().Fallbacks(family_, weight_, italic_);
    codes[i] = kNowhere;
    for (size_t k = 0; k < ranking_->size(); ++k) {
      const Choice& other = (*ranking_)[k].Face;
      if (other.File == file_->Path && other.Index == file_->Index) continue;
      if (!(*ranking_)[k].Chars.Has(c)) continue;
      codes[i] = static_cast<uint8_t>(kFirstStandin + k);
      break;
    }
  }
  ++gFallbackLookups;
  return codes;
}

const FtFont* FtFont::Standin(size_t k) const {
  if (standins_.size() <= k) {
    standins_.resize(k + 1);
    standinTried_.resize(k + 1, false);
  }
  if (!standinTried_[k]) {
    standinTried_[k] = true;
    standins_[k] = Engine::Get().Standin((*ranking_)[k].Face, static_cast<Integer>(size_->metrics.x_ppem),
                                         static_cast<Integer>(size_->metrics.y_ppem), weight_, italic_);
  }
  return standins_[k].get();
}

Integer FtFont::AdvanceLocked(char32_t c) const {
  if (auto it = advances_.find(c); it != advances_.end()) return it->second;
  const Integer advance = LoadOutline(c).Advance;
  if (advances_.size() >= kMaxKeptAdvances) advances_.clear();
  advances_[c] = advance;
  return advance;
}

std::shared_ptr<const GlyphImage> FtFont::RenderPart(const Outline& o, Integer x0, Integer x1, Integer y0,
                                                     Integer y1) const {
  if (x1 <= x0 || y1 <= y0) return nullptr;
  // Rows count from this font's cell, whichever face the outline came from: a
  // stand-in's glyph sits on this font's baseline.
  FT_GlyphSlot slot = o.Slot;
  auto g = std::make_shared<GlyphImage>();
  g->Left = x0;
  g->Top = m_.Ascent - y1;
  g->Width = x1 - x0;
  g->Height = y1 - y0;
  g->Coverage.assign(static_cast<size_t>(g->Width) * static_cast<size_t>(g->Height), 0);
  // The part's bottom-left pixel moves to the bitmap's origin; the bitmap's first
  // row is its top one.
  FT_Outline_Translate(&slot->outline, -static_cast<FT_Pos>(x0) * 64, -static_cast<FT_Pos>(y0) * 64);
  FT_Bitmap b;
  FT_Bitmap_Init(&b);
  b.width = static_cast<unsigned>(g->Width);
  b.rows = static_cast<unsigned>(g->Height);
  b.pitch = g->Width;
  b.buffer = g->Coverage.data();
  b.num_grays = 256;
  b.pixel_mode = FT_PIXEL_MODE_GRAY;
  const FT_Error err = FT_Outline_Get_Bitmap(Engine::Get().Library(), &slot->outline, &b);
  FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(x0) * 64, static_cast<FT_Pos>(y0) * 64);
  gRasterisedPixels += g->Coverage.size();
  if (err != 0) return nullptr;
  if (std::all_of(g->Coverage.begin(), g->Coverage.end(), [](uint8_t v) { return v == 0; })) return nullptr;
  return g;
}

std::shared_ptr<const GlyphImage> FtFont::Whole(char32_t c, const Outline* loaded) const {
  if (auto it = glyphs_.find(c); it != glyphs_.end()) return it->second;
  const Outline o = loaded ? *loaded : LoadOutline(c);
  if (!o.Loaded) return nullptr;
  auto image = RenderPart(o, o.Left, o.Right, o.Bottom, o.Top);
  const size_t bytes = image ? image->Coverage.size() + sizeof(GlyphImage) : 0;
  if (bytes > kMaxKeptGlyphBytes) return image;
  if (glyphBytes_ + bytes > kMaxGlyphBytesPerFont) {
    glyphs_.clear();
    glyphBytes_ = 0;
  }
  glyphBytes_ += bytes;
  return glyphs_[c] = std::move(image);
}

Integer FtFont::Advance(char32_t c) const {
  std::lock_guard<std::recursive_mutex> hold(Engine::Get().Lock());
  return AdvanceLocked(c);
}

std::shared_ptr<const GlyphImage> FtFont::Glyph(char32_t c, Integer) const {
  std::lock_guard<std::recursive_mutex> hold(Engine::Get().Lock());
  return Whole(c, nullptr);
}

std::shared_ptr<const GlyphImage> FtFont::GlyphIn(char32_t c, Integer, const RECT& window) const {
  std::lock_guard<std::recursive_mutex> hold(Engine::Get().Lock());
  if (auto it = glyphs_.find(c); it != glyphs_.end()) return it->second;
  const Outline o = LoadOutline(c);
  if (!o.Loaded) return nullptr;
  // The window in the outline's pixels (rows upward from the baseline).
  const Integer x0 = std::max(o.Left, window.left), x1 = std::min(o.Right, window.right);
  const Integer y0 = std::max(o.Bottom, m_.Ascent - window.bottom), y1 = std::min(o.Top, m_.Ascent - window.top);
  if (x0 >= x1 || y0 >= y1) return nullptr;
  const size_t whole = static_cast<size_t>(o.Right - o.Left) * static_cast<size_t>(o.Top - o.Bottom);
  if (whole + sizeof(GlyphImage) <= kMaxKeptGlyphBytes) return Whole(c, &o);
  return RenderPart(o, x0, x1, y0, y1);
}

}  // namespace

std::shared_ptr<const RealFont> FreeTypeFont(const LOGFONT& lf) { return Engine::Get().Font(lf); }

bool FreeTypeAvailable() { return Engine::Get().Available(); }

}  // namespace gdi

uint64_t sim::RasterisedGlyphPixels() { return gdi::gRasterisedPixels.load(); }

uint64_t sim::FontFallbackLookups() { return gdi::gFallbackLookups.load(); }
