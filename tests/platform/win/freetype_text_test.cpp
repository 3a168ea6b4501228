// Text with FreeType's outline faces: the faces fontconfig chooses, metrics and advances
// against an independent reading of the same files (fontTools and Pillow through
// tests/data/fonts/ft_peer.py), pictures against Pillow's, anti-aliasing on every
// depth, clipping, DrawText layout, and the engine switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>

#include "platform/rtl/CodePage.h"
#include "tests/platform/win/ft_fixture.h"

using namespace gditest;

namespace {

// One font request as the canvas makes it (face name, weight, italic), paired with the fontconfig
// pattern that the peer uses to find the file this request is expected to resolve to.
struct FaceCase {
  const char* Face;
  int Weight;
  bool Italic;
  const char* Pattern;  // what fc-match is asked for the same face
};

// The cases cover Windows names that resolve to DejaVu families, an empty name, bold and italic
// combinations, and Courier New in each style. For "Courier" and "No Such Face" the pattern is the
// name itself, so whatever fallback fontconfig picks, both sides are measured on the same file.
const FaceCase kFaces[] = {
    {"MS Sans Serif", FW_NORMAL, false, "DejaVu Sans"},
    {"Tahoma", FW_NORMAL, false, "DejaVu Sans"},
    {"Arial", FW_NORMAL, false, "DejaVu Sans"},
    {"Verdana", FW_NORMAL, false, "DejaVu Sans"},
    {"", FW_NORMAL, false, "DejaVu Sans"},
    {"Times New Roman", FW_NORMAL, false, "DejaVu Serif"},
    {"Courier New", FW_NORMAL, false, "Courier New"},  // fontconfig's metric-compatible face
    {"MS Sans Serif", FW_BOLD, false, "DejaVu Sans:bold"},
    {"Arial", FW_NORMAL, true, "DejaVu Sans:italic"},
    {"Times New Roman", FW_BOLD, true, "DejaVu Serif:bold:italic"},
    {"Courier New", FW_BOLD, false, "Courier New:bold"},
    {"Courier New", FW_NORMAL, true, "Courier New:italic"},
    {"Courier", FW_NORMAL, false, "Courier"},  // fontconfig's own matching
    {"No Such Face", FW_NORMAL, false, "No Such Face"},
};

// Windows-1252 text and the same in UTF-8 for the peer.
const char kSample[] = "Hamburgefonts caf\xE9 \x80 5 \x93quoted\x94 WAVE";

// For every face case at three em sizes, each text's extent on the canvas must equal the number
// the peer's "advances" command reports for that text and the file fc-match names. The results are
// compared in the order the texts were passed.
TEST(FreeTypeText, AdvancesMatchPillowOnTheFaceFontconfigChooses) {
  const std::vector<std::string> texts = {"Hello, World", "iiii", "WWWW", kSample, "MS Sans Serif 0123456789"};
  for (const FaceCase& c : kFaces) {
    for (int ppem : {11, 16, 27}) {
      // A negative height asks for an em of ppem pixels; the metrics test below checks that
      // convention.
      FtCanvas tc(1, 1, c.Face, -ppem, c.Weight, c.Italic);
      // A canvas that is not Ok ends the whole test here without a failure, so the remaining faces
      // and sizes go unchecked as well.
      if (!tc.Ok()) return;
      const std::string file = FcMatch(c.Pattern);
      // An empty path means fc-match found no file for the pattern; that is a failure, not a skip.
      ASSERT_FALSE(file.empty()) << c.Pattern;
      std::vector<std::string> args = {"advances", file, std::to_string(ppem)};
      // The peer is given UTF-8, so each Windows-1252 text is converted for it, while the canvas
      // measures the original bytes.
      for (const std::string& t : texts) args.push_back(AnsiToUtf8(t));
      const std::vector<long> expected = Peer(args);
      // Exactly one number per text is required before the results are compared by index.
      ASSERT_EQ(expected.size(), texts.size());
      for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(tc.Extent(texts[i]), expected[i]) << c.Face << " " << c.Weight << " " << c.Italic << " at "
                                                    << ppem << ": " << texts[i];
    }
  }
}

TEST(FreeTypeText, GlyphsMatchPillowsPictureOfTheSameFace) {
  // Pillow draws each character at the pen position with the face fc-match names;
  // ours must show the same glyphs there: the same face, style and size.
  for (const FaceCase& c : kFaces) {
    for (int ppem : {12, 20}) {
      // The canvas is two ems tall, with the baseline 1.25 em down. For ppem 12 that gives h 24
      // and a baseline of 15; for ppem 20 it gives h 40 and a baseline of 25. This leaves rows for
      // ascenders above the baseline and descenders below it.
      const int w = 420, h = 2 * ppem, baseline = ppem + ppem / 4;
      FtCanvas tc(w, h, c.Face, -ppem, c.Weight, c.Italic);
      if (!tc.Ok()) return;
      // With TA_BASELINE, the y given to TextOut is the baseline row, which is the same row the
      // peer is told to draw on.
      SetTextAlign(tc.Dc(), TA_BASELINE);
      ASSERT_TRUE(TextOut(tc.Dc(), 2, baseline, kSample, static_cast<Integer>(std::strlen(kSample))));
      // Every case writes the peer's picture to this one file beside the test binary, overwriting
      // the previous case's picture.
      const std::string out = std::string(LARK_TEST_BINARY_DIR) + "/ft_peer.pgm";
      // The render arguments mirror the TextOut call: canvas size w by h, pen x of 2, and the same
      // baseline row.
      Peer({"render", FcMatch(c.Pattern), std::to_string(ppem), out, std::to_string(w), std::to_string(h), "2",
            std::to_string(baseline), AnsiToUtf8(kSample)});
      std::ifstream pgm(out, std::ios::binary);
      std::string magic;
      int pw = 0, ph = 0, maxval = 0;
      // This reads a binary PGM header (magic, width, height, maximum value). The get() that
      // follows skips the single whitespace byte before the raw rows.
      pgm >> magic >> pw >> ph >> maxval;
      pgm.get();
      ASSERT_EQ(magic, "P5");
      ASSERT_EQ(pw, w);
      // The rows are read as one byte per pixel, w times h bytes in all, row after row.
      std::vector<unsigned char> theirs(static_cast<size_t>(w) * h);
      pgm.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
      // worst is the largest grey difference at any pixel. inked counts our pixels darker than
      // mid-grey.
      int worst = 0, inked = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int ours = tc.Grey(x, y), their = theirs[static_cast<size_t>(y) * w + x];
          worst = std::max(worst, std::abs(ours - their));
          inked += ours < 128;
        }
      }
      // A difference of up to 2 grey levels at a pixel is accepted.
      EXPECT_LE(worst, 2) << c.Face << " " << c.Weight << " " << c.Italic << " at " << ppem;
      // Requiring at least 20 inked pixels per ppem means two blank pictures cannot pass the
      // comparison.
      EXPECT_GT(inked, 20 * ppem) << "the text is drawn";
      // On a mismatch our picture is dumped under ft_mismatch, so it can be set beside the peer's.
      if (worst > 2) tc.Dump("ft_mismatch");
    }
  }
}

// Courier New is monospaced in every style, as the font dialog's sample and the
// HTML engine's PRE text show it.
TEST(FreeTypeText, CourierNewIsMonospacedInEveryStyle) {
  // There are two weights, two slants and three sizes. In each, every printable ASCII character
  // from space to tilde must have the advance of W.
  for (int weight : {FW_NORMAL, FW_BOLD})
    for (bool italic : {false, true})
      for (int ppem : {11, 16, 27}) {
        FtCanvas tc(1, 1, "Courier New", -ppem, weight, italic);
        if (!tc.Ok()) return;
        const std::string what = std::to_string(weight) + (italic ? " italic" : "") + " at " + std::to_string(ppem);
        const int advance = tc.Extent("W");
        for (char ch = ' '; ch <= '~'; ++ch)
          EXPECT_EQ(tc.Extent(std::string(1, ch)), advance) << what << ": " << ch;
        // A set low bit in tmPitchAndFamily means variable pitch, so a fixed face must have it
        // clear.
        EXPECT_EQ(tc.Metrics().tmPitchAndFamily & 0x01, 0) << what << ": the pitch bit means variable";
      }
}

// Windows metrics must follow the values the peer's "metrics" command reads from the file. Units
// per em, winAscent, winDescent and the average width come first among its eleven numbers.
TEST(FreeTypeText, MetricsFollowTheFacesTables) {
  const struct {
    const char* Face;
    const char* Pattern;
    int Height;
  } cases[] = {
      {"MS Sans Serif", "DejaVu Sans", -11}, {"MS Sans Serif", "DejaVu Sans", -13}, {"Tahoma", "DejaVu Sans", 16},
      {"Times New Roman", "DejaVu Serif", -16}, {"Times New Roman", "DejaVu Serif", 20},
      {"Courier New", "Courier New", -13}, {"Arial", "DejaVu Sans", -48},
  };
  for (const auto& c : cases) {
    FtCanvas tc(1, 1, c.Face, c.Height);
    if (!tc.Ok()) return;
    const std::vector<long> t = Peer({"metrics", FcMatch(c.Pattern)});
    ASSERT_EQ(t.size(), 11u);
    // Only the first four numbers are used; they are kept as doubles so the scaling below is not
    // truncated.
    const double upem = t[0], winAscent = t[1], winDescent = t[2], avg = t[3];
    const TEXTMETRIC tm = tc.Metrics();
    // The em is the cell height minus the internal leading.
    const int em = tm.tmHeight - tm.tmInternalLeading;
    // A negative height must give exactly that em. A positive height is the cell, which may come
    // out at most one pixel short of the request.
    if (c.Height < 0) {
      EXPECT_EQ(em, -c.Height) << c.Face << " " << c.Height << ": a negative height is the em";
    } else {
      EXPECT_LE(tm.tmHeight, c.Height) << c.Face << " " << c.Height << ": a positive height is the cell";
      EXPECT_GE(tm.tmHeight, c.Height - 1) << c.Face << " " << c.Height;
    }
    // Ascent is winAscent scaled by em over upem and rounded to the nearest pixel. For example,
    // upem 2048, em 16 and winAscent 1536 give 12.
    EXPECT_EQ(tm.tmAscent, std::lround(winAscent * em / upem)) << c.Face << " " << c.Height;
    EXPECT_EQ(tm.tmDescent, std::lround(winDescent * em / upem)) << c.Face << " " << c.Height;
    // The cell is exactly ascent plus descent, so the internal leading is whatever the cell holds
    // beyond the em.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmExternalLeading, 0) << "hhea's line is the Windows cell in DejaVu";
    EXPECT_EQ(tm.tmAveCharWidth, std::lround(avg * em / upem)) << c.Face << " " << c.Height;
    // The widest character must be at least as wide as W's advance.
    EXPECT_GE(tm.tmMaxCharWidth, tc.Extent("W"));
    const bool mono = std::string(c.Face) == "Courier New";
    // Of these cases only Courier New is fixed pitch; for it, "iiii" and "WWWW" must also measure
    // the same.
    EXPECT_EQ((tm.tmPitchAndFamily & 1) == 0, mono) << c.Face << ": the low bit is clear for fixed pitch";
    if (mono) { EXPECT_EQ(tc.Extent("iiii"), tc.Extent("WWWW")); }
  }
}

// A height of 0 asks for the default em, 8 points at the screen's dpi. MulDiv rounds, so 96 dpi
// gives 11 (from 10.67), 120 gives 13 (from 13.33) and 144 gives 16.
TEST(FreeTypeText, DefaultHeightIsEightPointsAtTheScreensResolution) {
  FtCanvas tc(1, 1, "MS Sans Serif", 0);
  if (!tc.Ok()) return;
  for (int dpi : {96, 120, 144}) {
    // The dpi changes while the font stays selected, and the em must follow the current dpi each
    // time.
    sim::SetScreenDpi(dpi, dpi);
    const TEXTMETRIC tm = tc.Metrics();
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, MulDiv(8, dpi, 72)) << dpi << ", the same font object";
  }
}

// All ink must lie between the pen origin and origin plus extent horizontally, and inside the cell
// vertically.
TEST(FreeTypeText, AntiAliasedInkStaysInsideTheTextBox) {
  FtCanvas tc(200, 40, "Arial", -16);
  if (!tc.Ok()) return;
  const char* text = "Hamburgefonts";
  ASSERT_TRUE(TextOut(tc.Dc(), 10, 8, text, 13));
  const TEXTMETRIC tm = tc.Metrics();
  const RECT box = tc.InkBox();
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 10 + tc.Extent(text));
  EXPECT_GE(box.top, 8);
  EXPECT_LE(box.bottom, 8 + tm.tmHeight);
  int black = 0, between = 0;
  std::set<int> levels;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      const int g = tc.Grey(x, y);
      // Each pixel's red and blue equal its grey value, so black text on white blends only to
      // greys and leaves no coloured fringe.
      EXPECT_TRUE(GetRValue(tc.Pixel(x, y)) == g && GetBValue(tc.Pixel(x, y)) == g) << "grey on grey";
      black += g == 0;
      if (g > 0 && g < 255) {
        ++between;
        levels.insert(g);
      }
    }
  // More than 50 fully black pixels show solid stems. More than 50 in-between pixels across more
  // than 20 distinct levels show real coverage blending rather than a few fixed steps.
  EXPECT_GT(black, 50);
  EXPECT_GT(between, 50) << "edges are anti-aliased";
  EXPECT_GT(levels.size(), 20u) << "with many levels of grey";
}

// With red text on blue, every pixel keeps green at 0 and red plus blue within 1 of 255. A
// half-covered edge is therefore near (128, 0, 127).
TEST(FreeTypeText, EdgesBlendTheTextColourWithTheBackground) {
  FtCanvas tc(120, 30, "Arial", -20);
  if (!tc.Ok()) return;
  tc.Fill(kBlue);
  SetTextColor(tc.Dc(), kRed);
  TextOut(tc.Dc(), 2, 2, "Wave", 4);
  int mixed = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) {
      const COLORREF p = tc.Pixel(x, y);
      EXPECT_EQ(GetGValue(p), 0);
      EXPECT_NEAR(GetRValue(p) + GetBValue(p), 255, 1) << "a mix of red and blue";
      // mixed counts the partly covered pixels, which hold both colours at once.
      mixed += GetRValue(p) > 0 && GetBValue(p) > 0;
    }
  EXPECT_GT(mixed, 20);
}

// The reference canvas uses the default depth and serves as the 32-bit picture.
TEST(FreeTypeText, DrawsOnEveryDepth) {
  // The same text on each depth shows ink where the 32-bit picture does; depths with
  // room for greys keep some of the edge levels.
  FtCanvas ref(100, 24, "Arial", -16);
  if (!ref.Ok()) return;
  TextOut(ref.Dc(), 2, 2, "Wave 42", 7);
  for (int bpp : {24, 16, 15, 8, 4, 1}) {
    // The trailing arguments are weight, italic, underline, strike-out and the depth in bits per
    // pixel.
    FtCanvas tc(100, 24, "Arial", -16, FW_NORMAL, false, false, false, bpp);
    TextOut(tc.Dc(), 2, 2, "Wave 42", 7);
    int solid = 0, greys = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 100; ++x) {
        const int want = ref.Grey(x, y), got = tc.Grey(x, y);
        // Pixels that are fully black or fully white in the 32-bit picture must be exactly black
        // or white at every depth; only partly covered pixels may differ.
        if (want == 0) {
          EXPECT_EQ(tc.Pixel(x, y), kBlack) << bpp << " at " << x << "," << y;
          ++solid;
        }
        if (want == 255) { EXPECT_EQ(tc.Pixel(x, y), kWhite) << bpp << " at " << x << "," << y; }
        greys += got > 0 && got < 255;
      }
    EXPECT_GT(solid, 30) << bpp;
    // Depths of 15 bits and up must keep more than 30 grey pixels, and 8 and 4 bits more than 5.
    // At 1 bit the greys are not checked.
    if (bpp >= 15) { EXPECT_GT(greys, 30) << bpp; }
    if (bpp == 8 || bpp == 4) { EXPECT_GT(greys, 5) << bpp << ": the table's greys stand for edge levels"; }
  }
}

TEST(FreeTypeText, UnderlineAndStrikeOutDrawFullRows) {
  // Spaces leave no ink of their own: only the strokes show.
  const char* spaces = "      ";
  FtCanvas plain(80, 30, "Arial", -16);
  if (!plain.Ok()) return;
  TextOut(plain.Dc(), 0, 0, spaces, 6);
  // An InkBox whose right edge is 0 serves as the sign that nothing was drawn.
  EXPECT_EQ(plain.InkBox().right, 0) << "spaces draw nothing";

  FtCanvas under(80, 30, "Arial", -16, FW_NORMAL, false, true);
  TextOut(under.Dc(), 0, 0, spaces, 6);
  FtCanvas strike(80, 30, "Arial", -16, FW_NORMAL, false, false, true);
  TextOut(strike.Dc(), 0, 0, spaces, 6);
  const TEXTMETRIC tm = under.Metrics();
  const int width = under.Extent(spaces);
  // Spaces carry no glyph ink, so each box holds only its stroke, which runs the full extent of
  // the six spaces.
  const RECT u = under.InkBox(), s = strike.InkBox();
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, width);
  // The underline starts on or below the first row under the baseline and ends inside the cell.
  EXPECT_GE(u.top, tm.tmAscent) << "under the baseline";
  EXPECT_LE(u.bottom, tm.tmHeight) << "inside the cell";
  EXPECT_EQ(s.right, width);
  EXPECT_LT(s.bottom, tm.tmAscent) << "above the baseline";
  // The strike-out stays above the baseline and below the internal leading plus a third of the
  // rest of the ascent. With ascent 15 and internal leading 3, that floor is row 3 + 4 = 7.
  EXPECT_GT(s.top, tm.tmInternalLeading + (tm.tmAscent - tm.tmInternalLeading) / 3) << "in the lower part of the letters";
  // Every underline row is solid black across the whole width.
  for (int y = u.top; y < u.bottom; ++y)
    for (int x = 0; x < width; ++x) EXPECT_EQ(under.Pixel(x, y), kBlack) << x << "," << y;
}

// The line under a prefixed letter lies below the baseline with a clear row between
// it and the letter: an underlined F must not merge into an E, at menu sizes too,
// where the face's own underline position rounds to the baseline's row.
TEST(FreeTypeText, PrefixUnderlineLeavesAClearRowUnderTheLetter) {
  // The check covers four faces at six heights from menu size up to 27 pixels.
  for (const char* face : {"MS Sans Serif", "Tahoma", "Times New Roman", "Courier New"}) {
    for (int height : {-11, -12, -13, -16, -20, -27}) {
      FtCanvas prefixed(40, 40, face, height);
      if (!prefixed.Ok()) return;
      FtCanvas plain(40, 40, face, height);
      RECT r{0, 0, 40, 40};
      // Both calls start at the same rectangle's corner, so the F lands in the same place.
      // DT_NOPREFIX in the plain drawing, with no & in its text, keeps it free of any underline.
      DrawText(prefixed.Dc(), "&F", -1, &r, DT_SINGLELINE | DT_NOCLIP);
      DrawText(plain.Dc(), "F", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
      const TEXTMETRIC tm = plain.Metrics();
      const int width = plain.Extent("F");
      // Rows where the two differ are the line's.
      int first = -1, last = -1;
      // Only columns within F's advance are compared, and any row where the two pictures differ
      // belongs to the line.
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < width; ++x)
          if (prefixed.Pixel(x, y) != plain.Pixel(x, y)) {
            if (first < 0) first = y;
            last = y;
          }
      const std::string what = std::string(face) + " " + std::to_string(height);
      ASSERT_GE(first, 0) << what << ": no line";
      // The line may start no higher than ascent + 1, which leaves the first row under the
      // baseline free of it.
      EXPECT_GE(first, tm.tmAscent + 1) << what << ": the line touches the letter";
      EXPECT_LT(last, tm.tmHeight) << what << ": the line leaves the cell";
      // The row directly above the line must be white across the letter's width, so the line
      // cannot join the F's foot.
      for (int x = 0; x < width; ++x)
        EXPECT_EQ(prefixed.Pixel(x, first - 1), kWhite) << what << ": the row above the line at " << x;
    }
  }
}

TEST(FreeTypeText, DrawingKeepsToTheClipRegion) {
  FtCanvas tc(160, 30, "Arial", -20);
  if (!tc.Ok()) return;
  // The clip region can be deleted once selected, because selecting it is what the drawing relies
  // on.
  HRGN clip = CreateRectRgn(30, 0, 70, 30);
  SelectClipRgn(tc.Dc(), clip);
  DeleteObject(clip);
  TextOut(tc.Dc(), 0, 2, "WWWWWWWWWW", 10);
  SelectClipRgn(tc.Dc(), 0);  // GetPixel answers only inside the clip region
  RECT box = tc.InkBox();
  // A row of W's covers the whole clip box, so the ink must start and stop exactly at its edges,
  // 30 and 70.
  EXPECT_EQ(box.left, 30);
  EXPECT_EQ(box.right, 70);

  FtCanvas tc2(160, 30, "Arial", -20);
  RECT r{10, 0, 50, 12};
  // ETO_CLIPPED limits drawing to x 10 to 50 and y 0 to 12. The ink's right and bottom must meet
  // those edges, while its left only has to stay inside.
  ExtTextOut(tc2.Dc(), 0, 2, ETO_CLIPPED, &r, "WWWWWWWWWW", 10, nullptr);
  box = tc2.InkBox();
  EXPECT_GE(box.left, 10);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 12);
}

TEST(FreeTypeText, DrawTextBreaksLinesByTheFacesWidths) {
  const std::string text = "The quick brown fox jumps over the lazy dog, and then it rests by the river";
  for (int width : {90, 150, 260}) {
    FtCanvas tc(300, 200, "Times New Roman", -15);
    if (!tc.Ok()) return;
    // The peer's "wrap" answers with two numbers: the count of lines and the width of the widest
    // one.
    const std::vector<long> expected = Peer({"wrap", FcMatch("DejaVu Serif"), "15", std::to_string(width), text});
    ASSERT_EQ(expected.size(), 2u);
    RECT r{0, 0, width, 0};
    // DT_CALCRECT draws nothing. It returns the height and sets r.right to the widest line.
    const int h = DrawText(tc.Dc(), text.c_str(), -1, &r, DT_WORDBREAK | DT_CALCRECT);
    const TEXTMETRIC tm = tc.Metrics();
    // The height must be the line count times tmHeight, so lines are spaced by the cell alone.
    EXPECT_EQ(h, expected[0] * tm.tmHeight) << width;
    EXPECT_EQ(r.right, expected[1]) << width;

    // Drawn right-aligned, each line ends at the rectangle's right edge.
    RECT box{0, 0, width, 200};
    // Drawn right-aligned, the ink must reach within 2 pixels of the right edge and start at most
    // 2 pixels left of where the widest line begins.
    DrawText(tc.Dc(), text.c_str(), -1, &box, DT_WORDBREAK | DT_RIGHT);
    const RECT ink = tc.InkBox();
    EXPECT_LE(ink.right, width);
    EXPECT_GE(ink.right, width - 2);
    EXPECT_GE(ink.left, width - expected[1] - 2) << "glyphs may reach a little left of the pen";
    EXPECT_LE(ink.bottom, h);
  }
}

TEST(FreeTypeText, DrawTextCentresAndEndsWithAnEllipsis) {
  FtCanvas tc(200, 40, "Arial", -14);
  if (!tc.Ok()) return;
  RECT r{0, 0, 200, 40};
  DrawText(tc.Dc(), "Centre", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  const int w = tc.Extent("Centre");
  const TEXTMETRIC tm = tc.Metrics();
  RECT ink = tc.InkBox();
  // Centring puts the pen at (200 - w) / 2, so a 44-pixel word starts at 78. The vertical position
  // follows the same rule with the cell height in the 40-pixel box.
  EXPECT_GE(ink.left, (200 - w) / 2);
  EXPECT_LE(ink.right, (200 - w) / 2 + w);
  EXPECT_GE(ink.top, (40 - tm.tmHeight) / 2);
  EXPECT_LE(ink.bottom, (40 - tm.tmHeight) / 2 + tm.tmHeight);

  FtCanvas tc2(200, 40, "Arial", -14);
  RECT narrow{0, 0, 60, 40};
  RECT calc = narrow;
  const char* longText = "A title much too long for the box";
  // With DT_CALCRECT and an end ellipsis, the width must fit in 60 pixels. It must also come
  // within one W plus "..." of 60, so the text was cut to fit rather than dropped.
  DrawText(tc2.Dc(), longText, -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
  EXPECT_LE(calc.right, 60);
  EXPECT_GT(calc.right, 60 - tc2.Extent("W") - tc2.Extent("..."));
  DrawText(tc2.Dc(), longText, -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(tc2.InkBox().right, 60);
}

TEST(FreeTypeText, OpaqueBackgroundAlignmentAndTheCurrentPosition) {
  FtCanvas tc(200, 40, "Arial", -16);
  if (!tc.Ok()) return;
  SetBkMode(tc.Dc(), OPAQUE);
  SetBkColor(tc.Dc(), kBlue);
  // With TA_RIGHT and TA_BOTTOM, (150, 35) is just outside the cell's bottom-right corner. The
  // opaque cell spans x from 150 - w to 149 and y from 35 - tmHeight to 34.
  SetTextAlign(tc.Dc(), TA_RIGHT | TA_BOTTOM);
  TextOut(tc.Dc(), 150, 35, "Wave", 4);
  const TEXTMETRIC tm = tc.Metrics();
  const int w = tc.Extent("Wave");
  // The cell is filled with the background: its corners are blue, outside is white.
  EXPECT_EQ(tc.Pixel(150 - w, 35 - tm.tmHeight), kBlue);
  EXPECT_EQ(tc.Pixel(149, 34), kBlue);
  EXPECT_EQ(tc.Pixel(150, 34), kWhite);
  EXPECT_EQ(tc.Pixel(149, 35), kWhite);
  EXPECT_EQ(tc.Pixel(150 - w - 1, 34), kWhite);

  FtCanvas tc2(200, 40, "Arial", -16);
  // TA_UPDATECP makes TextOut ignore its x and y, draw at the current position and then move that
  // position past the text.
  SetTextAlign(tc2.Dc(), TA_UPDATECP);
  MoveToEx(tc2.Dc(), 5, 5, nullptr);
  TextOut(tc2.Dc(), 0, 0, "ab", 2);
  TextOut(tc2.Dc(), 0, 0, "cd", 2);
  POINT p;
  GetCurrentPositionEx(tc2.Dc(), &p);
  // After both calls the position must be 5 plus the combined extent of "abcd".
  EXPECT_EQ(p.x, 5 + tc2.Extent("abcd"));
}

TEST(FreeTypeText, Windows1252CharactersDrawTheirOwnGlyphs) {
  // Each of these has a glyph unlike the box of a character the face lacks, and
  // unlike its neighbours' bytes read as Latin-1 controls.
  FtCanvas tc(40, 30, "Arial", -20);
  if (!tc.Ok()) return;
  // The glyph this byte draws is the reference every other character's ink must differ from.
  TextOut(tc.Dc(), 2, 2, "\x81", 1);  // undefined in Windows-1252: the face's box
  // Ink(kWhite) gives a text picture of the non-white pixels, and whole pictures are compared.
  const std::string box = tc.Ink(kWhite);
  for (const char* c : {"\xE9", "\x80", "\x93", "\x94", "\x8A"}) {
    FtCanvas one(40, 30, "Arial", -20);
    TextOut(one.Dc(), 2, 2, c, 1);
    // On failure the byte is printed as a number.
    EXPECT_NE(one.Ink(kWhite), box) << static_cast<int>(static_cast<unsigned char>(c[0]));
    EXPECT_NE(one.InkBox().right, 0);
  }
}

TEST(FreeTypeText, TheEngineSwitchesExistingFontsAndResetsToTheBuiltInFont) {
  // A plain Canvas draws with whatever engine is current, and that starts as the built-in one.
  Canvas c(1, 1, 32);
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(c.Dc(), font);
  SIZE builtIn{}, outline{};
  EXPECT_EQ(GetFontEngine(), FontEngine::BuiltIn) << "tests start with the built-in font";
  GetTextExtentPoint32(c.Dc(), "iiii", 4, &builtIn);
  // The built-in font at this height makes each 'i' 7 pixels wide, so 4 of them measure 28.
  EXPECT_EQ(builtIn.cx, 4 * 7);
  // Switching engines changes how the already selected font measures, without selecting it again.
  ASSERT_TRUE(sim::UseFreeTypeFonts(true));
  GetTextExtentPoint32(c.Dc(), "iiii", 4, &outline);
  EXPECT_LT(outline.cx, builtIn.cx) << "a proportional face";
  // After ResetScreen the built-in engine must be current again, and the same selected font must
  // measure 28 once more.
  sim::ResetScreen();
  EXPECT_EQ(GetFontEngine(), FontEngine::BuiltIn);
  GetTextExtentPoint32(c.Dc(), "iiii", 4, &builtIn);
  EXPECT_EQ(builtIn.cx, 4 * 7);
  SelectObject(c.Dc(), old);
  DeleteObject(font);
}

TEST(FreeTypeText, ThreadsDrawTheSamePixelsAtOnce) {
  // The image library draws text on bitmaps off the GUI thread: fonts and faces are
  // shared, glyphs come from one cache.
  FtCanvas ref(300, 30, "Times New Roman", -18, FW_BOLD);
  if (!ref.Ok()) return;
  TextOut(ref.Dc(), 2, 2, kSample, static_cast<Integer>(std::strlen(kSample)));
  const std::string want = ref.Ink(kWhite);
  HFONT shared = CreateFont(-18, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Times New Roman");
  // There are six threads of five rounds each. Each thread writes only its own slot of got, so the
  // results need no locking.
  std::vector<std::string> got(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // The lambda takes shared, want and got by reference, and i by value.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        Canvas c(300, 30, 32);
        c.Fill(kWhite);
        HGDIOBJ old = SelectObject(c.Dc(), shared);
        SetBkMode(c.Dc(), TRANSPARENT);
        // Other sizes at the same time, so the caches fill and turn over.
        HFONT other = CreateFont(-(8 + static_cast<int>(i) * 7 + round), 0, 0, 0, FW_NORMAL, round & 1, 0, 0,
                                 ANSI_CHARSET, 0, 0, 0, 0, "Arial");
        HDC dc2 = CreateCompatibleDC(c.Dc());
        HGDIOBJ old2 = SelectObject(dc2, other);
        SIZE sz;
        GetTextExtentPoint32(dc2, kSample, static_cast<Integer>(std::strlen(kSample)), &sz);
        SelectObject(dc2, old2);
        DeleteDC(dc2);
        DeleteObject(other);
        TextOut(c.Dc(), 2, 2, kSample, static_cast<Integer>(std::strlen(kSample)));
        got[i] = c.Ink(kWhite);
        SelectObject(c.Dc(), old);
        // A thread stops at its first mismatch, leaving that picture in its slot for the check
        // after join.
        if (got[i] != want) return;
      }
    });
  }
  for (auto& t : threads) t.join();
  DeleteObject(shared);
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

TEST(FreeTypeText, ManySizesAndHugeSizesKeepTheCachesBounded) {
  // More sizes than the provider keeps, then the first again: fonts realised before
  // their cache entry went away keep drawing the same glyphs.
  FtCanvas first(120, 30, "Arial", -14);
  if (!first.Ok()) return;
  TextOut(first.Dc(), 2, 2, kSample, static_cast<Integer>(std::strlen(kSample)));
  const std::string want = first.Ink(kWhite);
  // This creates 75 fonts at sizes 5 to 79. Times New Roman is used unless px is a multiple of 3,
  // when Courier New is used, and odd sizes are bold.
  for (int px = 5; px < 80; ++px) {
    FtCanvas other(60, 20, px % 3 ? "Times New Roman" : "Courier New", -px, px % 2 ? FW_BOLD : FW_NORMAL);
    EXPECT_GT(other.Extent("Wave"), 0);
  }
  // Redrawn after all that churn, the first font must still give the same picture.
  first.Fill(kWhite);
  TextOut(first.Dc(), 2, 2, kSample, static_cast<Integer>(std::strlen(kSample)));
  EXPECT_EQ(first.Ink(kWhite), want);
  FtCanvas again(120, 30, "Arial", -14);
  TextOut(again.Dc(), 2, 2, kSample, static_cast<Integer>(std::strlen(kSample)));
  EXPECT_EQ(again.Ink(kWhite), want) << "a fresh font of the same size";

  // Heights past the largest em are drawn at the largest; glyphs bigger than a
  // font's whole glyph cache are drawn all the same.
  FtCanvas huge(64, 64, "Arial", -100000);
  // A height of -100000 must come out with an em of exactly 2048.
  const TEXTMETRIC tm = huge.Metrics();
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 2048);
  SetTextAlign(huge.Dc(), TA_BASELINE);
  TextOut(huge.Dc(), -250, 1000, "II", 2);  // the stem of the first I covers the canvas
  std::string solid;
  // The expected picture is 64 rows of 64 '#' characters, each row ending in a newline: every
  // pixel inked.
  for (int y = 0; y < 64; ++y) solid += std::string(64, '#') + "\n";
  EXPECT_EQ(huge.Ink(kWhite), solid);
}

TEST(FreeTypeText, SampleSheetForAPersonToRead) {
  // Lines in several faces and sizes on white, written beside the test binary; the
  // picture kept in tests/data/fonts/freetype-sample.png was made by this test.
  const struct {
    const char* Face;
    int Height, Weight;
    bool Italic, Underline;
  } lines[] = {
      {"MS Sans Serif", -11, FW_NORMAL, false, false}, {"Tahoma", -13, FW_NORMAL, false, false},
      {"Arial", -16, FW_BOLD, false, false},           {"Verdana", -13, FW_NORMAL, true, false},
      {"Times New Roman", -16, FW_NORMAL, false, false}, {"Times New Roman", -20, FW_BOLD, true, false},
      {"Courier New", -13, FW_NORMAL, false, false},   {"MS Sans Serif", -11, FW_NORMAL, false, true},
  };
  Canvas sheet(660, 170, 32);
  sheet.Fill(kWhite);
  // The engine is switched on here because the sheet is a plain Canvas.
  ASSERT_TRUE(sim::UseFreeTypeFonts(true));
  SetBkMode(sheet.Dc(), TRANSPARENT);
  int y = 4;
  for (const auto& l : lines) {
    HFONT f = CreateFont(l.Height, 0, 0, 0, l.Weight, l.Italic, l.Underline, 0, ANSI_CHARSET, 0, 0, 0, 0, l.Face);
    HGDIOBJ old = SelectObject(sheet.Dc(), f);
    char text[160];
    // The line's text names its face and its em in pixels, taken from -Height.
    std::snprintf(text, sizeof text, "%s %d: Caf\xE9 \x93na\xEFve\x94 costs \x80 5, the quick brown fox",
                  l.Face, -l.Height);
    TextOut(sheet.Dc(), 4, y, text, static_cast<Integer>(std::strlen(text)));
    TEXTMETRIC tm;
    GetTextMetrics(sheet.Dc(), &tm);
    // Lines are stacked by each font's cell height plus a 2-pixel gap, and the total must fit the
    // sheet's 170 rows.
    y += tm.tmHeight + 2;
    SelectObject(sheet.Dc(), old);
    DeleteObject(f);
  }
  EXPECT_LE(y, 170);
  // The finished sheet is written out under freetype-sample.
  sheet.Dump("freetype-sample");
}

}  // namespace
