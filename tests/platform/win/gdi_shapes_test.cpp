// Lines, rectangles, ellipses, polygons under clip regions, hatches, focus
// rectangles and 3-D edges, checked pixel by pixel.
#include <gtest/gtest.h>

#include "platform/win/Cursors.h"
#include "tests/platform/win/gdi_fixture.h"

using namespace gditest;

namespace {

// Draws one line with whatever pen the new canvas holds on a white 24-bit canvas and returns its
// ink picture, one text row per pixel row; the tests below read the end point and rounding rules
// from these pictures.
std::string Line(int w, int h, POINT a, POINT b) {
  Canvas c(w, h, 24);
  c.Fill(kWhite);
  MoveToEx(c.Dc(), a.x, a.y, nullptr);
  LineTo(c.Dc(), b.x, b.y);
  return c.Ink(kWhite);
}

TEST(GdiLine, EndPointIsNotDrawn) {
  // Left to right from 0 to 3 leaves x = 3 white, and right to left leaves x = 0 white: the start
  // pixel is drawn and the end pixel is not, whichever way the line runs.
  EXPECT_EQ(Line(4, 1, {0, 0}, {3, 0}), "###.\n");
  EXPECT_EQ(Line(4, 1, {3, 0}, {0, 0}), ".###\n");
  EXPECT_EQ(Line(1, 3, {0, 0}, {0, 2}), Rows({"#", "#", "."}));
  // A zero-length line draws nothing, since its only pixel is also its end.
  EXPECT_EQ(Line(2, 2, {0, 0}, {0, 0}), Rows({"..", ".."}));
  EXPECT_EQ(Line(3, 3, {0, 0}, {2, 2}), Rows({"#..", ".#.", "..."}));
}

TEST(GdiLine, TiesStayOnTheSideOfTheStart) {
  // From (0,0) to (4,2) y rises 0.5 per step, so x = 1 lands at 0.5 and x = 3 at 1.5; both ties go
  // to the start's row, giving rows "##..." and "..##.". Reversed, the ties go toward (4,2), so
  // the picture is not the forward one mirrored.
  EXPECT_EQ(Line(5, 3, {0, 0}, {4, 2}), Rows({"##...", "..##.", "....."}));
  EXPECT_EQ(Line(5, 3, {4, 2}, {0, 0}), Rows({".....", ".##..", "...##"}));
  // At 0.4 per step, x = 0..4 give y = 0, 0.4, 0.8, 1.2, 1.6, which round to rows 0, 0, 1, 1, 2,
  // and x = 5 is the undrawn end.
  EXPECT_EQ(Line(6, 3, {0, 0}, {5, 2}), Rows({"##....", "..##..", "....#."}));  // 0.4 per step
}

TEST(GdiLine, LineDDAVisitsWhatLineToDraws) {
  std::vector<POINT> pts;
  // The lambda has no captures, so it can be passed as a plain callback; it gets the vector's
  // address back through LPARAM and appends each point.
  LineDDA(0, 0, 4, 2, [](Integer x, Integer y, LPARAM data) { reinterpret_cast<std::vector<POINT>*>(data)->push_back({x, y}); },
          reinterpret_cast<LPARAM>(&pts));
  // Four points, the same pixels LineTo drew for (0,0) to (4,2) in the tie test, so the end point
  // is left out here too.
  ASSERT_EQ(pts.size(), 4u);
  const POINT want[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[i].x, want[i].x);
    EXPECT_EQ(pts[i].y, want[i].y);
  }
}

// Rectangle with the null brush and R2_NOT inverts each outline pixel once, corners included; a
// corner drawn by both of its sides would be inverted twice and stay white after the first call.
TEST(GdiLine, PolylineSharesCornersSoXorDrawsEachPixelOnce) {
  Canvas c(4, 4, 24);
  c.Fill(kWhite);
  SetROP2(c.Dc(), R2_NOT);
  SelectObject(c.Dc(), GetStockObject(NULL_BRUSH));
  Rectangle(c.Dc(), 0, 0, 4, 4);
  EXPECT_EQ(c.Ink(kWhite), Rows({"####", "#..#", "#..#", "####"}));
  Rectangle(c.Dc(), 0, 0, 4, 4);
  EXPECT_EQ(c.Ink(kWhite), Rows({"....", "....", "....", "...."})) << "drawn twice with R2_NOT restores";
}

// A wide pen is the union of its squares along the line: drawn once with R2_NOT every
// pixel of the stroke is inverted once (no stripes where the squares overlap), and a
// pen far wider than the surface costs its rows, not its area at every step.
TEST(GdiLine, WidePenStrokeIsOneShapeDrawnOnce) {
  // Each case gives a raster mix, the two end points, the pen width and the expected 6 x 5
  // picture.
  const struct {
    int mix;
    POINT a, b;
    int width;
    std::string want;
  } cases[] = {
      {R2_COPYPEN, {1, 2}, {5, 2}, 3, Rows({"......", "######", "######", "######", "......"})},
      {R2_NOT, {1, 2}, {5, 2}, 3, Rows({"......", "######", "######", "######", "......"})},
      {R2_NOT, {1, 1}, {4, 4}, 2, Rows({"##....", "###...", ".###..", "..##..", "......"})},
      {R2_NOT, {-4000, 2}, {4000, 3}, 4096, Rows({"######", "######", "######", "######", "######"})},
  };
  // The R2_NOT cases expect the same solid picture as R2_COPYPEN, so a pixel covered by two
  // overlapping squares must not be inverted twice.
  for (const auto& k : cases) {
    Canvas c(6, 5, 24);
    c.Fill(kWhite);
    HPEN pen = CreatePen(PS_SOLID, k.width, kBlack);
    SelectObject(c.Dc(), pen);
    SetROP2(c.Dc(), k.mix);
    MoveToEx(c.Dc(), k.a.x, k.a.y, nullptr);
    LineTo(c.Dc(), k.b.x, k.b.y);
    EXPECT_EQ(c.Ink(kWhite), k.want) << "mix " << k.mix << " width " << k.width;
    // The stock pen goes back into the DC before the wide pen is deleted, so the DC never holds a
    // deleted pen.
    SelectObject(c.Dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiLine, DashedPensLeaveGapsOrFillThemWithTheBackground) {
  // The line runs to x = 8, past the 8-pixel canvas, so all eight pixels get the dot pattern.
  // OPAQUE paints the gaps in the blue background colour, and TRANSPARENT leaves them white.
  for (int mode : {TRANSPARENT, OPAQUE}) {
    Canvas c(8, 1, 24);
    c.Fill(kWhite);
    HPEN pen = CreatePen(PS_DOT, 1, kRed);
    SelectObject(c.Dc(), pen);
    SetBkMode(c.Dc(), mode);
    SetBkColor(c.Dc(), kBlue);
    MoveToEx(c.Dc(), 0, 0, nullptr);
    LineTo(c.Dc(), 8, 0);
    EXPECT_EQ(c.Art({{kRed, 'r'}, {kBlue, 'b'}, {kWhite, '.'}}), mode == OPAQUE ? "rrrbbbrr\n" : "rrr...rr\n");
    SelectObject(c.Dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiShape, RectangleOutlinesAndFills) {
  Canvas c(5, 4, 24);
  c.Fill(kWhite);
  HBRUSH b = CreateSolidBrush(kRed);
  SelectObject(c.Dc(), b);
  // The pen outlines the box with right and bottom edges 5 and 4, which are excluded, and the red
  // brush fills the 3 x 2 inside.
  Rectangle(c.Dc(), 0, 0, 5, 4);
  EXPECT_EQ(c.Art({{kBlack, 'k'}, {kRed, 'r'}, {kWhite, '.'}}), Rows({"kkkkk", "krrrk", "krrrk", "kkkkk"}));
  // With the null pen the fill is one pixel smaller each way.
  c.Fill(kWhite);
  // With no pen, the fill stops one pixel short on the right and bottom: x 0..3 and y 0..2.
  SelectObject(c.Dc(), GetStockObject(NULL_PEN));
  Rectangle(c.Dc(), 0, 0, 5, 4);
  EXPECT_EQ(c.Art({{kRed, 'r'}, {kWhite, '.'}}), Rows({"rrrr.", "rrrr.", "rrrr.", "....."}));
  // The white stock brush replaces the red one before the red one is deleted.
  SelectObject(c.Dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(b);
}

TEST(GdiShape, EllipseIsSymmetricInsideItsBox) {
  Canvas c(8, 6, 24);
  c.Fill(kWhite);
  SelectObject(c.Dc(), GetStockObject(BLACK_BRUSH));
  SelectObject(c.Dc(), GetStockObject(NULL_PEN));
  // With no pen, only the fill shows; the 8 x 6 box gives rows 4, 6, 8, 8, 6 and 4 pixels wide.
  Ellipse(c.Dc(), 0, 0, 8, 6);
  EXPECT_EQ(c.Ink(kWhite), Rows({"..####..", ".######.", "########", "########", ".######.", "..####.."}));
}

// Two squares in one figure, the inner one wound the same way: ALTERNATE leaves it
// empty, WINDING fills it.
const POINT kNested[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}};

// A null clip leaves the canvas unclipped; the caller deletes any region it passes.
std::string FillNested(int mode, HRGN clip) {
  Canvas c(8, 8, 24);
  c.Fill(kWhite);
  SelectObject(c.Dc(), GetStockObject(BLACK_BRUSH));
  SelectObject(c.Dc(), GetStockObject(NULL_PEN));
  SetPolyFillMode(c.Dc(), mode);
  if (clip) SelectClipRgn(c.Dc(), clip);
  // The polygon closes from (2,2) back to (0,0), so the diagonal joining the squares is walked
  // once in each direction and adds nothing to either fill.
  Polygon(c.Dc(), kNested, 10);
  SelectClipRgn(c.Dc(), 0);  // GetPixel answers CLR_INVALID outside the clip
  return c.Ink(kWhite);
}

TEST(GdiShape, PolygonFillModes) {
  // Under ALTERNATE, a point in the inner square is inside two boundaries and stays empty. Under
  // WINDING, both squares turn the same way, so its count is 2 and it is filled.
  EXPECT_EQ(FillNested(ALTERNATE, 0), Rows({"########", "########", "##....##", "##....##", "##....##", "##....##",
                                            "########", "########"}));
  EXPECT_EQ(FillNested(WINDING, 0), Rows({"########", "########", "########", "########", "########", "########",
                                          "########", "########"}));
}

TEST(GdiShape, PolygonStaysInsideTheClipRegion) {
  // Clip to a triangle region combined with a hole.
  const POINT tri[] = {{0, 0}, {8, 0}, {0, 8}};
  // The clip is the triangle minus the 2 x 2 square at its corner.
  HRGN rgn = CreatePolygonRgn(tri, 3, ALTERNATE);
  HRGN hole = CreateRectRgn(0, 0, 2, 2);
  CombineRgn(rgn, rgn, hole, RGN_DIFF);
  // The triangle keeps pixels whose centres are left of its slanted edge.
  EXPECT_EQ(FillNested(ALTERNATE, rgn), Rows({"..#####.", "..####..", "##......", "##......", "##......", "##......",
                                              "#.......", "........"}));
  // Row 0 has its centre at y = 0.5, so pixel x is kept while x + 1 < 8, which allows up to x = 6;
  // the hole then removes x = 0 and 1, giving "..#####.".
  EXPECT_EQ(FillNested(WINDING, rgn), Rows({"..#####.", "..####..", "#####...", "####....", "###.....", "##......",
                                            "#.......", "........"}));
  // Both regions are deleted here, because FillNested leaves them to its caller.
  DeleteObject(rgn);
  DeleteObject(hole);
}

// The intersect leaves x 1..4, and the exclude cuts a hole at x 2..3, y 1..2, so the clip is a
// ring: a complex region whose bounding box is 1..5.
TEST(GdiShape, ExcludeAndIntersectClipRectangles) {
  Canvas c(6, 4, 24);
  c.Fill(kWhite);
  IntersectClipRect(c.Dc(), 1, 0, 5, 4);
  ExcludeClipRect(c.Dc(), 2, 1, 4, 3);
  RECT box;
  EXPECT_EQ(GetClipBox(c.Dc(), &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 5);
  RECT all{0, 0, 6, 4};
  FillRect(c.Dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(c.Dc(), 0, 0), CLR_INVALID) << "outside the clip";
  // The clip is removed before reading, because while it is selected, pixels outside it read as
  // CLR_INVALID.
  SelectClipRgn(c.Dc(), 0);
  EXPECT_EQ(GetClipBox(c.Dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 6);
  EXPECT_EQ(c.Ink(kWhite), Rows({".####.", ".#..#.", ".#..#.", ".####."}));
}

// With the brush origin at (0,0), each hatch's lines fall on row or column 0 of these 4 x 4
// pictures.
TEST(GdiShape, HatchBrushesAlignToTheBrushOrigin) {
  const struct {
    int Hatch;
    const char* Rows;
  } cases[] = {
      {HS_HORIZONTAL, "####\n....\n....\n....\n"},
      {HS_VERTICAL, "#...\n#...\n#...\n#...\n"},
      {HS_FDIAGONAL, "#...\n.#..\n..#.\n...#\n"},
      {HS_CROSS, "####\n#...\n#...\n#...\n"},
  };
  for (const auto& c : cases) {
    Canvas cv(4, 4, 24);
    cv.Fill(kWhite);
    HBRUSH b = CreateHatchBrush(c.Hatch, kBlack);
    RECT r{0, 0, 4, 4};
    FillRect(cv.Dc(), &r, b);
    EXPECT_EQ(cv.Ink(kWhite), c.Rows) << c.Hatch;
    DeleteObject(b);
  }
  // Moving the origin moves the pattern; TRANSPARENT keeps the gaps.
  Canvas cv(4, 2, 24);
  cv.Fill(kRed);
  HBRUSH b = CreateHatchBrush(HS_VERTICAL, kBlack);
  // Moving the origin to x = 1 moves the vertical stripe from column 0 to column 1.
  SetBrushOrgEx(cv.Dc(), 1, 0, nullptr);
  SetBkMode(cv.Dc(), TRANSPARENT);
  RECT r{0, 0, 4, 2};
  FillRect(cv.Dc(), &r, b);
  EXPECT_EQ(cv.Art({{kBlack, '#'}, {kRed, 'r'}}), Rows({"r#rr", "r#rr"}));
  DeleteObject(b);
}

// The dots fall on border pixels whose x + y is even, for example (5,1) and (0,2) but not (5,0);
// drawing the same dots again restores white.
TEST(GdiShape, FocusRectangleDrawnTwiceRestores) {
  Canvas c(6, 5, 24);
  c.Fill(kWhite);
  RECT r{0, 0, 6, 5};
  DrawFocusRect(c.Dc(), &r);
  EXPECT_EQ(c.Ink(kWhite), Rows({"#.#.#.", ".....#", "#.....", ".....#", "#.#.#."}));
  DrawFocusRect(c.Dc(), &r);
  EXPECT_EQ(c.Ink(kWhite), Rows({"......", "......", "......", "......", "......"}));
}

// Five distinct near-black system colours let each pixel in the pictures name the colour that drew
// it; TearDown resets the simulated screen after each test.
class GdiDrawEdge : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SetSysColor(COLOR_3DLIGHT, RGB(1, 1, 1));
    sim::SetSysColor(COLOR_3DDKSHADOW, RGB(2, 2, 2));
    sim::SetSysColor(COLOR_BTNHIGHLIGHT, RGB(3, 3, 3));
    sim::SetSysColor(COLOR_BTNSHADOW, RGB(4, 4, 4));
    sim::SetSysColor(COLOR_BTNFACE, RGB(5, 5, 5));
  }
  void TearDown() override { sim::ResetScreen(); }
  // The rectangle is passed by address, so with BF_ADJUST the caller gets back the inside that
  // DrawEdge shrank it to.
  std::string Draw(UINT edge, UINT flags, RECT* out = nullptr) {
    Canvas c(6, 6, 24);
    c.Fill(kWhite);
    RECT r{0, 0, 6, 6};
    DrawEdge(c.Dc(), &r, edge, flags);
    if (out) *out = r;
    return c.Art({{RGB(1, 1, 1), 'L'}, {RGB(2, 2, 2), 'D'}, {RGB(3, 3, 3), 'H'}, {RGB(4, 4, 4), 'S'},
                  {RGB(5, 5, 5), 'F'}, {kWhite, '.'}});
  }
};

TEST_F(GdiDrawEdge, RaisedAndSunkenEdges) {
  // A raised edge is light and dark-shadow outside, highlight and shadow inside, with top-left
  // against bottom-right; a sunken edge swaps each pair's sides.
  EXPECT_EQ(Draw(EDGE_RAISED, BF_RECT), Rows({"LLLLLD", "LHHHSD", "LH..SD", "LH..SD", "LSSSSD", "DDDDDD"}));
  EXPECT_EQ(Draw(EDGE_SUNKEN, BF_RECT), Rows({"SSSSSH", "SDDDLH", "SD..LH", "SD..LH", "SLLLLH", "HHHHHH"}));
  EXPECT_EQ(Draw(BDR_RAISEDOUTER, BF_RECT), Rows({"LLLLLD", "L....D", "L....D", "L....D", "L....D", "DDDDDD"}));
}

TEST_F(GdiDrawEdge, SidesMiddleAndAdjust) {
  // BF_TOPLEFT draws only the top and left sides, each running full length.
  EXPECT_EQ(Draw(BDR_RAISEDINNER, BF_TOPLEFT), Rows({"HHHHHH", "H.....", "H.....", "H.....", "H.....", "H....."}));
  RECT r;
  // An etched edge is a sunken outer ring plus a raised inner ring; BF_MIDDLE fills the inside
  // with the face colour, and BF_ADJUST moves each side in by the two rings, leaving 2..4.
  EXPECT_EQ(Draw(EDGE_ETCHED, BF_RECT | BF_MIDDLE | BF_ADJUST, &r),
            Rows({"SSSSSH", "SHHHSH", "SHFFSH", "SHFFSH", "SSSSSH", "HHHHHH"}));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 4);
}

TEST(GdiShape, IconDrawsMaskThenColour) {
  // 2 x 1 icon: left pixel opaque red, right pixel transparent.
  const uint8_t maskBits[2] = {0x40, 0};  // AND: 0 keeps colour, 1 keeps background
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
  Canvas color(2, 1, 24);
  SetPixel(color.Dc(), 0, 0, kRed);
  SetPixel(color.Dc(), 1, 0, kBlack);
  ICONINFO ii;
  ii.hbmMask = mask;
  ii.hbmColor = color.Bitmap();
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, 0u);
  // The mask is deleted straight after the icon is made, and the icon still draws correctly below.
  DeleteObject(mask);
  Canvas dst(4, 2, 24);
  dst.Fill(kBlue);
  // Width and height 0 draw at the icon's own 2 x 1 size, at x = 1; the call at 369 stretches it
  // to 4 x 1, so each source pixel becomes two.
  EXPECT_TRUE(DrawIconEx(dst.Dc(), 1, 0, icon, 0, 0, 0, 0, DI_NORMAL));
  EXPECT_TRUE(DrawIconEx(dst.Dc(), 0, 1, icon, 4, 1, 0, 0, DI_NORMAL));
  EXPECT_EQ(dst.Art({{kRed, 'r'}, {kBlue, 'b'}}), Rows({"brbb", "rrbb"}));
  ICONINFO back;
  ASSERT_TRUE(GetIconInfo(icon, &back));
  EXPECT_NE(back.hbmMask, 0u);
  EXPECT_NE(back.hbmColor, 0u);
  // GetIconInfo hands back bitmaps that the caller deletes.
  DeleteObject(back.hbmMask);
  DeleteObject(back.hbmColor);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIconEx(dst.Dc(), 0, 0, icon, 0, 0, 0, 0, DI_NORMAL));
}

}  // namespace

namespace {

TEST(GdiShape, HugeFiguresDrawOnlyTheirVisiblePart) {
  Canvas c(8, 8, 24);
  c.Fill(kWhite);
  const int big = 1 << 30;
  SelectObject(c.Dc(), GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Ellipse(c.Dc(), -big, -big, big, big));
  EXPECT_EQ(c.Pixel(4, 4), kBlack);
  c.Fill(kWhite);
  EXPECT_TRUE(Rectangle(c.Dc(), -big, 2, big, 4));
  // Each ink row is 8 characters plus a newline, so offset 18 skips rows 0 and 1, and 18
  // characters cover rows 2 and 3.
  EXPECT_EQ(c.Ink(kWhite).substr(2 * 9, 18), "########\n########\n");
  HPEN dash = CreatePen(PS_DASH, 1, kRed);
  SelectObject(c.Dc(), dash);
  MoveToEx(c.Dc(), -big, 6, nullptr);
  EXPECT_TRUE(LineTo(c.Dc(), big, 6));
  const POINT tall[] = {{0, -big}, {4, big}, {8, -big}};
  EXPECT_TRUE(Polygon(c.Dc(), tall, 3));
  SelectObject(c.Dc(), GetStockObject(BLACK_PEN));
  DeleteObject(dash);
  // CreatePolygonRgn refuses the same tall triangle that Polygon drew above.
  EXPECT_EQ(CreatePolygonRgn(tall, 3, ALTERNATE), 0u) << "too tall for a region";
}

}  // namespace

// A monochrome cursor from AND and XOR planes: black, white, the screen, and the
// screen inverted, with its hot spot.
TEST(GdiShape, MonochromeCursorFromTwoPlanes) {
  // 4 x 1: AND 0011, XOR 0101 (rows padded to 16 bits).
  const uint8_t andBits[2] = {0x30, 0};
  const uint8_t xorBits[2] = {0x50, 0};
  // Hot spot (3,0), size 4 x 1. Pixel by pixel, AND and XOR give 0,0 black; 0,1 white; 1,0 the
  // screen; and 1,1 the screen inverted.
  HCURSOR cursor = CreateCursor(0, 3, 0, 4, 1, andBits, xorBits);
  ASSERT_NE(cursor, 0u);
  Canvas dst(4, 1, 24);
  dst.Fill(kRed);
  EXPECT_TRUE(DrawIconEx(dst.Dc(), 0, 0, cursor, 0, 0, 0, 0, DI_NORMAL));
  EXPECT_EQ(GetPixel(dst.Dc(), 0, 0), kBlack);
  EXPECT_EQ(GetPixel(dst.Dc(), 1, 0), kWhite);
  EXPECT_EQ(GetPixel(dst.Dc(), 2, 0), kRed);
  EXPECT_EQ(GetPixel(dst.Dc(), 3, 0), RGB(0, 255, 255));  // red inverted
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 3u);
  EXPECT_EQ(info.yHotspot, 0u);
  EXPECT_EQ(info.hbmColor, 0u);
  BITMAP bm{};
  ASSERT_NE(GetObject(info.hbmMask, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 2);  // AND above XOR
  DeleteObject(info.hbmMask);
  EXPECT_TRUE(DestroyCursor(cursor));
  // Destroying the cursor a second time fails.
  EXPECT_FALSE(DestroyCursor(cursor));
  // Bad sizes and missing planes make nothing.
  EXPECT_EQ(CreateCursor(0, 0, 0, 0, 1, andBits, xorBits), 0u);
  EXPECT_EQ(CreateCursor(0, 0, 0, 4, 1, nullptr, xorBits), 0u);
}
