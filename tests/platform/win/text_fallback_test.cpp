// UTF-16 text through GDI's wide calls: characters of every script a face on the
// machine has are measured and drawn with that face (the selected face, or the one
// fontconfig ranks first among those that have the character), never as '?';
// measuring and drawing agree; a character no face has is a visible box; the
// built-in font keeps its own characters; the 8-bit calls are unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/win/SimHooks.h"
#include "tests/platform/win/ft_fixture.h"

using namespace gditest;

namespace {

// The same text in UTF-8 (for the peer).
std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Ink picture of text drawn alone at (2, 2) on a fresh canvas of the same font.
std::string InkAlone(const char* face, int height, const std::u16string& text, int w = 120, int h = 60) {
  FtCanvas tc(w, h, face, height);
  EXPECT_TRUE(TextOutW(tc.Dc(), 2, 2, text.data(), static_cast<Integer>(text.size())));
  return tc.Ink(kWhite);
}

// The face file fontconfig names for a pattern, with its index in the file.
struct PeerFace {
  std::string Path;
  int Index = 0;
};
PeerFace FcMatchWithIndex(const std::string& pattern) {
  PeerFace f;
  f.Path = FcMatch(pattern);
  f.Index = std::stoi(larktest::RunCommand({larktest::RequireProgram("fc-match"), "-f", "%{index}", pattern}));
  return f;
}

// Reads a binary PGM the peer wrote.
std::vector<unsigned char> ReadPeerPgm(const std::string& path, int w, int h) {
  std::ifstream pgm(path, std::ios::binary);
  std::string magic;
  int pw = 0, ph = 0, maxval = 0;
  pgm >> magic >> pw >> ph >> maxval;
  pgm.get();
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(pw, w);
  EXPECT_EQ(ph, h);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h);
  pgm.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  return pixels;
}

// Text of each script the machine's faces have; DejaVu Sans has all but the CJK.
struct ScriptSample {
  const char* Name;
  std::u16string Text;
  bool InDejaVu;
};
const ScriptSample kScriptSamples[] = {
    {"Polish", u"\u0105\u0119\u0142\u0144\u00F3\u015B\u017A\u017C", true},   // ąęłńóśźż
    {"Greek", u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", true},    // Ελληνικά
    {"Cyrillic", u"\u041A\u0438\u0440\u0438\u043B\u043B\u0438\u0446\u0430", true},  // Кириллица
    {"arrow", u"\u2192", true},                                                // →
    {"CJK", u"\u4E2D\u6587", false},                                           // 中文
};

}  // namespace

TEST(TextFallback, EveryScriptDrawsItsOwnGlyphsNotQuestionMarks) {
  for (int height : {-13, -20}) {
    const std::string question = InkAlone("Arial", height, u"?");
    for (const ScriptSample& s : kScriptSamples) {
      for (char16_t c : s.Text) {
        const std::u16string one(1, c);
        const std::string ink = InkAlone("Arial", height, one);
        EXPECT_NE(ink, question) << s.Name << " U+" << std::hex << static_cast<int>(c) << " looks like '?'";
        EXPECT_NE(ink.find('#'), std::string::npos) << s.Name << " U+" << std::hex << static_cast<int>(c);
      }
      // The face's box for a character it lacks is not what these draw either.
      EXPECT_NE(InkAlone("Arial", height, s.Text.substr(0, 1)), InkAlone("Arial", height, u"\U0010FFFD"))
          << s.Name << " draws as the box of a missing character";
    }
  }
}

TEST(TextFallback, CharactersTheFaceHasMeasureAsTheFaceSays) {
  // Against Pillow's reading of the face fontconfig names for the LOGFONT's face.
  const struct {
    const char* Face;
    const char* Pattern;
  } faces[] = {{"Arial", "DejaVu Sans"}, {"Times New Roman", "DejaVu Serif"}};
  for (const auto& c : faces) {
    for (int ppem : {11, 16, 27}) {
      FtCanvas tc(1, 1, c.Face, -ppem);
      if (!tc.Ok()) return;
      std::vector<std::string> args = {"advances", FcMatch(c.Pattern), std::to_string(ppem)};
      std::vector<const ScriptSample*> scripts;
      for (const ScriptSample& s : kScriptSamples)
        if (s.InDejaVu) {
          args.push_back(Utf8Of(s.Text));
          scripts.push_back(&s);
        }
      const std::vector<long> expected = Peer(args);
      ASSERT_EQ(expected.size(), scripts.size());
      for (size_t i = 0; i < scripts.size(); ++i)
        EXPECT_EQ(tc.Extent(scripts[i]->Text), expected[i]) << c.Face << " at " << ppem << ": " << scripts[i]->Name;
    }
  }
}

TEST(TextFallback, CharactersTheFaceLacksComeFromTheFaceFontconfigFindsForThem) {
  // DejaVu Sans has no Chinese: the characters are measured and drawn with the face
  // fontconfig names for DejaVu Sans with those characters, on DejaVu's baseline.
  const std::u16string text = u"\u4E2D\u6587\u5B57";  // 中文字
  const PeerFace face = FcMatchWithIndex("DejaVu Sans:charset=4e2d 6587 5b57");
  ASSERT_EQ(face.Path.find("DejaVu"), std::string::npos) << "a CJK face is missing (scripts/install-deps installs one)";
  for (int ppem : {14, 24}) {
    const int w = 4 * ppem + 10, h = 2 * ppem, baseline = ppem + ppem / 4;
    FtCanvas tc(w, h, "Arial", -ppem);
    if (!tc.Ok()) return;
    const std::string file = face.Path + "#" + std::to_string(face.Index);
    const std::vector<long> advance = Peer({"advances", file, std::to_string(ppem), Utf8Of(text)});
    ASSERT_EQ(advance.size(), 1u);
    EXPECT_EQ(tc.Extent(text), advance[0]) << "at " << ppem;

    SetTextAlign(tc.Dc(), TA_BASELINE);
    ASSERT_TRUE(TextOutW(tc.Dc(), 2, baseline, text.data(), static_cast<Integer>(text.size())));
    const std::string out = std::string(LARK_TEST_BINARY_DIR) + "/ft_fallback_peer.pgm";
    Peer({"render", file, std::to_string(ppem), out, std::to_string(w), std::to_string(h), "2",
          std::to_string(baseline), Utf8Of(text)});
    const std::vector<unsigned char> theirs = ReadPeerPgm(out, w, h);
    int worst = 0, inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int ours = tc.Grey(x, y);
        worst = std::max(worst, std::abs(ours - theirs[static_cast<size_t>(y) * w + x]));
        inked += ours < 128;
      }
    EXPECT_LE(worst, 2) << "at " << ppem;
    EXPECT_GT(inked, 3 * ppem) << "the characters are drawn";
    if (worst > 2) tc.Dump("ft_fallback_mismatch");
  }
}

TEST(TextFallback, MeasuringAndDrawingAgree) {
  // One line mixing the face's own characters and stand-ins: its ink lies inside the
  // measured box, and drawing it at the measured advances of its pieces gives the
  // same picture as drawing it whole.
  std::u16string line;
  for (const ScriptSample& s : kScriptSamples) line += s.Text + u" ";
  line += u"\U0001D400\U0010FFFD";  // a character outside the BMP, and one no face has
  FtCanvas whole(640, 40, "Arial", -16);
  if (!whole.Ok()) return;
  ASSERT_TRUE(TextOutW(whole.Dc(), 4, 4, line.data(), static_cast<Integer>(line.size())));
  const int extent = whole.Extent(line);
  const RECT ink = whole.InkBox();
  EXPECT_GE(ink.left, 4);
  EXPECT_LE(ink.right, 4 + extent + 1) << "ink may stand out a pixel past the advance, no more";
  EXPECT_LT(extent, 640 - 8);

  std::vector<Integer> dx;
  int sum = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // Each unit's advance, as a caller measuring prefixes would find it.
    const int upTo = whole.Extent(line.substr(0, i + 1));
    dx.push_back(upTo - sum);
    sum = upTo;
  }
  EXPECT_EQ(sum, extent);
  FtCanvas pieces(640, 40, "Arial", -16);
  ASSERT_TRUE(ExtTextOutW(pieces.Dc(), 4, 4, 0, nullptr, line.data(), static_cast<UINT>(line.size()), dx.data()));
  EXPECT_EQ(pieces.Ink(kWhite), whole.Ink(kWhite));
  whole.Dump("ft_fallback_line");
}

TEST(TextFallback, SurrogatePairsAreOneCharacter) {
  FtCanvas tc(200, 40, "Arial", -20);
  if (!tc.Ok()) return;
  const std::u16string pair = u"\U0001D400";  // MATHEMATICAL BOLD CAPITAL A
  ASSERT_EQ(pair.size(), 2u);
  const int advance = tc.Extent(pair);
  EXPECT_GT(advance, 0);
  EXPECT_EQ(tc.Extent(pair + u"A"), advance + tc.Extent(u"A"));
  // Cut in two, the first half is a surrogate alone: the replacement character.
  EXPECT_EQ(tc.Extent(pair.substr(0, 1)), tc.Extent(u"\uFFFD"));
  EXPECT_EQ(tc.Extent(pair.substr(1)), tc.Extent(u"\uFFFD"));
  EXPECT_EQ(InkAlone("Arial", -20, pair.substr(1)), InkAlone("Arial", -20, u"\uFFFD"));
  EXPECT_NE(InkAlone("Arial", -20, pair), InkAlone("Arial", -20, u"\uFFFD"));
  // DrawText breaks lines between characters, never inside a pair.
  RECT r{0, 0, 1, 100};
  std::u16string three = pair + pair + pair;
  ASSERT_GT(DrawTextW(tc.Dc(), three.data(), static_cast<Integer>(three.size()), &r, DT_WORDBREAK | DT_CALCRECT), 0);
  EXPECT_EQ(r.right, advance);
  EXPECT_EQ(r.bottom, 3 * tc.Metrics().tmHeight);
}

TEST(TextFallback, ACharacterNoFaceHasIsAVisibleBox) {
  for (const std::u16string& missing : {std::u16string(u"\U0010FFFD"), std::u16string(u"\U000F0001")}) {
    FtCanvas tc(80, 40, "Arial", -20);
    if (!tc.Ok()) return;
    EXPECT_GT(tc.Extent(missing), 4);
    ASSERT_TRUE(TextOutW(tc.Dc(), 2, 2, missing.data(), static_cast<Integer>(missing.size())));
    const RECT box = tc.InkBox();
    EXPECT_GT(box.right - box.left, 4);
    EXPECT_GT(box.bottom - box.top, 8);
    EXPECT_NE(tc.Ink(kWhite), InkAlone("Arial", -20, u"?", 80, 40));
    // The box is hollow: the middle of its ink is paper.
    EXPECT_EQ(tc.Pixel((box.left + box.right) / 2, (box.top + box.bottom) / 2), kWhite);
  }
}

TEST(TextFallback, FacesAreFoundOncePerBlockNeverPerGlyph) {
  FtCanvas tc(400, 40, "Verdana", -17, FW_BOLD);
  if (!tc.Ok()) return;
  std::u16string text;
  for (char16_t c = 0x4E00; c < 0x4E00 + 40; ++c) text += c;  // one block of 128
  text += u"\u0105\u2192\u041A";
  const uint64_t first = sim::FontFallbackLookups();
  ASSERT_TRUE(TextOutW(tc.Dc(), 0, 0, text.data(), static_cast<Integer>(text.size())));
  const uint64_t after = sim::FontFallbackLookups();
  EXPECT_LE(after - first, 5u) << "the ranking of faces and the four blocks the text touches";
  for (int i = 0; i < 3; ++i) {
    tc.Fill(kWhite);
    ASSERT_TRUE(TextOutW(tc.Dc(), 0, 0, text.data(), static_cast<Integer>(text.size())));
    EXPECT_GT(tc.Extent(text), 0);
  }
  EXPECT_EQ(sim::FontFallbackLookups(), after) << "painting again looks nothing up";
}

TEST(TextFallback, StandInsFollowTheFontsSizeAndStyle) {
  // A stand-in face is drawn at the font's size (taller text, taller glyphs) and
  // in its style (a bold font's stand-in glyphs carry more ink).
  const std::u16string text = u"\u4E2D";
  auto inkCount = [&](int height, int weight) {
    FtCanvas tc(100, 100, "Arial", height, weight);
    TextOutW(tc.Dc(), 2, 2, text.data(), 1);
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) n += 255 - tc.Grey(x, y);
    return std::make_pair(n, tc.InkBox());
  };
  const auto small = inkCount(-16, FW_NORMAL), large = inkCount(-32, FW_NORMAL), bold = inkCount(-16, FW_BOLD);
  EXPECT_GE(large.second.bottom - large.second.top, 2 * (small.second.bottom - small.second.top) - 2);
  EXPECT_GT(bold.first, small.first * 11 / 10);
}

TEST(TextFallback, DrawTextWrapsAndPrefixesWholeCharacters) {
  FtCanvas tc(300, 120, "Arial", -16);
  if (!tc.Ok()) return;
  const std::u16string word = u"\u4E2D\u6587";
  const int w = tc.Extent(word), space = tc.Extent(u" ");
  std::u16string text = word + u" " + word + u" " + word;
  RECT r{0, 0, 2 * w + space, 200};
  DrawTextW(tc.Dc(), text.data(), -1, &r, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(r.right, 2 * w + space);
  EXPECT_EQ(r.bottom, 2 * tc.Metrics().tmHeight);
  // "&" underlines the character after it, a stand-in's too.
  const std::u16string prefixed = u"&\u4E2D";
  RECT box{0, 0, 100, 40};
  DrawTextW(tc.Dc(), prefixed.data(), -1, &box, 0);
  const TEXTMETRIC tm = tc.Metrics();
  int underline = 0;
  for (int x = 0; x < tc.Extent(u"\u4E2D"); ++x)
    for (int y = tm.tmAscent; y < tm.tmHeight; ++y) underline += tc.Pixel(x, y) == kBlack;
  EXPECT_GE(underline, tc.Extent(u"\u4E2D") - 1);
}

TEST(TextFallback, WideAndEightBitCallsAgreeOnWindows1252Text) {
  // Text that the code page can write draws the same through either call, with
  // either engine; the 8-bit calls read their bytes by the code page as before.
  const std::string ansi = "caf\xE9 \x80 \x93quoted\x94 \x8A\x9F";
  const std::u16string wide = AnsiToWide(ansi);
  for (bool outline : {false, true}) {
    Canvas a(300, 30, 32), w(300, 30, 32);
    ASSERT_TRUE(sim::UseFreeTypeFonts(outline));
    for (Canvas* c : {&a, &w}) {
      c->Fill(kWhite);
      SetBkMode(c->Dc(), TRANSPARENT);
    }
    HFONT font = CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldA = SelectObject(a.Dc(), font), oldW = SelectObject(w.Dc(), font);
    SIZE sa{}, sw{};
    GetTextExtentPoint32(a.Dc(), ansi.data(), static_cast<Integer>(ansi.size()), &sa);
    GetTextExtentPoint32W(w.Dc(), wide.data(), static_cast<Integer>(wide.size()), &sw);
    EXPECT_EQ(sa.cx, sw.cx) << outline;
    EXPECT_EQ(sa.cy, sw.cy) << outline;
    TextOut(a.Dc(), 2, 2, ansi.data(), static_cast<Integer>(ansi.size()));
    TextOutW(w.Dc(), 2, 2, wide.data(), static_cast<Integer>(wide.size()));
    EXPECT_EQ(a.Ink(kWhite), w.Ink(kWhite)) << outline;
    RECT ra{0, 0, 300, 30}, rw{0, 0, 300, 30};
    EXPECT_EQ(DrawText(a.Dc(), ansi.c_str(), -1, &ra, DT_CALCRECT), DrawTextW(w.Dc(), wide.c_str(), -1, &rw, DT_CALCRECT));
    EXPECT_EQ(ra.right, rw.right);
    SelectObject(a.Dc(), oldA);
    SelectObject(w.Dc(), oldW);
    DeleteObject(font);
  }
  sim::UseFreeTypeFonts(false);
}

TEST(TextFallback, TheBuiltInFontDrawsItsBoxForCharactersOutsideTheCodePage) {
  // The bitmap font has the code page's characters and a few look-alikes: other
  // characters are its box, one advance wide whatever their script, a pair one box.
  ASSERT_TRUE(sim::UseFreeTypeFonts(false));
  Canvas a(200, 20, 32), w(200, 20, 32);
  for (Canvas* c : {&a, &w}) {
    c->Fill(kWhite);
    SetBkMode(c->Dc(), TRANSPARENT);
  }
  const std::u16string wide = u"\u0105\u2192\u4E2D\U0001D400\u2010x";
  const std::string ansi = "\x7F\x7F\x7F\x7F-x";  // 0x7F is a byte the font has no glyph for
  TextOutW(w.Dc(), 0, 0, wide.data(), static_cast<Integer>(wide.size()));
  TextOut(a.Dc(), 0, 0, ansi.data(), static_cast<Integer>(ansi.size()));
  EXPECT_EQ(w.Ink(kWhite), a.Ink(kWhite));
  SIZE sw{}, sa{};
  GetTextExtentPoint32W(w.Dc(), wide.data(), static_cast<Integer>(wide.size()), &sw);
  GetTextExtentPoint32(a.Dc(), ansi.data(), static_cast<Integer>(ansi.size()), &sa);
  EXPECT_EQ(sw.cx, sa.cx);
}
