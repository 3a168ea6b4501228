// The thumbnail grid: layout, the list operations and their last-operation record,
// storing with shrinking, bad indexes, selection and keys through injected input,
// frame playing on the virtual clock, captions, and the painted grid.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/io/dadiravio.h"
#include "image/proc/dadiravproc_component.h"
#include "image/views/iemview.h"
#include "platform/sim/Clock.h"
#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "tests/image/views/views_test_util.h"

using viewtest::Pump;

namespace {

// Builds a heap bitmap of w x h in the given pixel format. Only ie24RGB bitmaps are filled with
// the colour; any other format is returned as Allocate left it, so tests of other formats look
// only at its sizes and bit count.
std::unique_ptr<TIEBitmap> Solid(Integer w, Integer h, TRGB colour, TIEPixelFormat format = ie24RGB) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(w, h, format);
  if (format == ie24RGB)
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, colour);
  return b;
}

// Gives each index its own colour, with % binding tighter than +. For example, i = 1 gives {77,
// 177, 61} and i = 5 gives {225, 85, 50}. Tests recompute it to check painted or processed pixels.
TRGB ColourOf(Integer i) {
  return TRGB{static_cast<Byte>(40 + i * 37 % 200), static_cast<Byte>(200 - i * 23 % 150),
              static_cast<Byte>(i * 61 % 255)};
}

// A grid with no scroll bars in a form, client area w x h.
struct Grid : viewtest::ViewForm<TDadirAvMView> {
  // With no scroll bars the whole w x h is client area, so the layout and hit-test numbers below
  // depend only on that size.
  explicit Grid(Integer w = 420, Integer h = 316) : ViewForm(w, h, TScrollStyle::ssNone) {}
  HWND Handle() { return view->GetHandle(); }
  // The colour of each picture comes from the index AppendImage returned, not from the loop
  // counter, so ColourOf(idx) matches the cell even when the grid already held images.
  void AddSolid(Integer n, Integer w = 60, Integer h = 40) {
    for (Integer i = 0; i < n; ++i) {
      const Integer idx = view->AppendImage();
      auto b = Solid(w, h, ColourOf(idx));
      view->SetIEBitmap(idx, b.get());
    }
  }
  // The centre of cell idx in client coordinates.
  TPoint Centre(Integer idx) {
    // Image positions are in content coordinates. Subtracting the view origin turns them into
    // client coordinates, so clicks still land on the cell after scrolling.
    return TPoint{view->GetImageX(idx) - view->GetViewX() + view->GetThumbWidth() / 2,
                  view->GetImageY(idx) - view->GetViewY() + view->GetThumbHeight() / 2};
  }
  void Click(Integer idx, unsigned modifiers = 0) {
    const TPoint p = Centre(idx);
    sim::Click(Handle(), p.x, p.y, sim::Button::Left, modifiers);
    Pump();
  }
  // Sorted so that comparisons do not depend on the order in which the view reports its
  // multi-selection.
  std::vector<Integer> Multi() {
    std::vector<Integer> out;
    for (Integer i = 0; i < view->GetMultiSelectedImagesCount(); ++i) out.push_back(view->GetMultiSelectedImages(i));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The cell pitch is 104: the default thumbnail of 100 plus the default border of 4 (see the next
// test). A grid width of 0 keeps every image on one row, -1 fits as many columns as the client
// allows, and a positive width fixes the column count.
TEST(GridLayout, CellsFollowTheGridWidth) {
  struct Case {
    Integer gridWidth, clientW, count;
    Integer lastRow, lastCol;
    Integer contentW, contentH;
  };
  // Trace of the third case: (420 - 4) / 104 = 4 columns, so image 8 sits at row 2, column 0 and
  // the content is 4 + 3 * 104 + 104 = 524 wide. With no images the content is still one 104 x 104
  // cell.
  const Case cases[] = {
      {0, 420, 7, 0, 6, 4 + 6 * 104 + 104, 108},        // one row
      {-1, 80, 5, 0, 4, 4 + 4 * 104 + 104, 108},        // narrower than a cell: one row
      {-1, 420, 9, 2, 0, 4 + 3 * 104 + 104, 4 + 2 * 104 + 104},  // (420 - 4) div 104 = 4
      {3, 420, 7, 2, 0, 4 + 2 * 104 + 104, 4 + 2 * 104 + 104},
      {4, 420, 0, 0, 0, 104, 104},                      // no images
  };
  for (const Case& c : cases) {
    Grid g(c.clientW, 200);
    g.view->SetGridWidth(c.gridWidth);
    for (Integer i = 0; i < c.count; ++i) g.view->AppendImage();
    g.view->Update();
    if (c.count > 0) {
      EXPECT_EQ(g.view->GetImageRow(c.count - 1), c.lastRow) << c.gridWidth << "/" << c.clientW;
      EXPECT_EQ(g.view->GetImageCol(c.count - 1), c.lastCol) << c.gridWidth << "/" << c.clientW;
      EXPECT_EQ(g.view->GetImageX(c.count - 1), 4 + c.lastCol * 104);
      EXPECT_EQ(g.view->GetImageY(c.count - 1), 4 + c.lastRow * 104);
    }
    EXPECT_EQ(g.view->GetContentWidth(), c.contentW) << c.gridWidth << "/" << c.clientW;
    EXPECT_EQ(g.view->GetContentHeight(), c.contentH) << c.gridWidth << "/" << c.clientW;
  }
  // Single mode puts every image at 0, 0.
  Grid single;
  single.AddSolid(3);
  single.view->SetDisplayMode(mdSingle);
  EXPECT_EQ(single.view->GetImageX(2), 0);
  EXPECT_EQ(single.view->GetImageY(2), 0);
}

// Zero or negative thumbnail sizes and a negative border are refused and leave the defaults of 100
// and 4. A border of 0 is accepted.
TEST(GridLayout, SizesThatWouldDivideByZeroAreRefused) {
  Grid g;
  g.view->SetGridWidth(-1);
  g.view->SetThumbWidth(0);
  g.view->SetThumbHeight(-5);
  g.view->SetHorizBorder(-4);
  g.view->SetVertBorder(-100);
  EXPECT_EQ(g.view->GetThumbWidth(), 100);
  EXPECT_EQ(g.view->GetThumbHeight(), 100);
  EXPECT_EQ(g.view->GetHorizBorder(), 4);
  g.view->SetHorizBorder(0);
  g.view->SetVertBorder(0);
  // With zero borders the pitch is 100 and -1 fits 4 columns, so x = 150 falls in column 1 (image
  // 1). A point beyond every cell inserts at the end, index 3. Painting with zero borders must
  // still work.
  g.AddSolid(3);
  EXPECT_EQ(g.view->ImageAtPos(150, 50), 1);
  EXPECT_EQ(g.view->InsertingPoint(1000, 1000), 3);
  g.Paint();
}

// Declared here because the overflow test paints before the definition further down.
std::unique_ptr<TBitmap> PaintGrid(TDadirAvMView* view, const std::string& name);

// Cells and borders as large as an Integer: the layout, the hit-tests, the keys, the
// wheel, the scroll bars and the painting take their sums and products without
// overflowing, and positions beyond the largest Integer stop there.
TEST(GridLayout, CellsAsLargeAsAnIntegerStopAtItsEnd) {
  // The Integer limits, written without relying on a header constant. kMin is spelled as -kMax - 1
  // because the literal 2147483648 does not fit an int.
  constexpr Integer kMax = 2147483647;
  constexpr Integer kMin = -2147483647 - 1;
  struct Case {
    Integer thumb, border, gridWidth;
    Integer col1;                  // the column cell 1 is placed in
    Integer x1, x2;                // cells 1 and 2
    Integer content;               // content width
    Integer atGridMax, atGridMin;  // ImageAtGridPos(kMax, kMax) and (kMin, kMin)
    Integer atPosFar;              // ImageAtPos at the client's far corner
    Integer atPosMax;              // ImageAtPos(kMax, kMax)
    Integer visible0;              // GetImageVisibility(0)
  };
  // Worked example of the third case: a cell of kMax / 2 = 1073741823 with no border puts cell 2
  // at 2 * 1073741823 = kMax - 1. In the first case cell 1 would start at 4 + kMax + 4, so it
  // stops at kMax. visible0 is 2 for the ordinary cell that fits the client, 1 where only part of
  // cell 0 shows, and 0 where a border of kMax pushes it out of sight.
  const Case cases[] = {
      // As many columns as fit: none of this size, so one row.
      {kMax, 4, -1, 1, kMax, kMax, kMax, kMax, kMin, 0, 0, 1},
      {kMax, kMax, -1, 1, kMax, kMax, kMax, kMax, kMin, -1, 0, 0},
      {kMax / 2, 0, -1, 1, kMax / 2, kMax - 1, kMax, kMax, kMin, 0, -1, 1},
      // Two columns: the second row starts past the end.
      {kMax, 4, 2, 1, kMax, 4, kMax, kMax, kMin, 0, 0, 1},
      {kMax, kMax, kMax, 1, kMax, kMax, kMax, kMax, kMin, -1, 0, 0},
      // Ordinary sizes are as they were: four columns of 104.
      {100, 4, -1, 1, 108, 212, 4 + 2 * 104 + 104, kMax, kMin, -1, -1, 2},
      {100, 4, 1, 0, 4, 4, 108, kMax, kMin, -1, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.thumb << " / " << c.border << " / " << c.gridWidth);
    Grid g(420, 316);
    g.view->SetGridWidth(c.gridWidth);
    g.view->SetThumbWidth(c.thumb);
    g.view->SetThumbHeight(c.thumb);
    g.view->SetHorizBorder(c.border);
    g.view->SetVertBorder(c.border);
    // Pictures of 6 x 4 keep storing cheap; only the cell geometry is under test.
    g.AddSolid(3, 6, 4);
    EXPECT_EQ(g.view->GetThumbWidth(), c.thumb);
    EXPECT_EQ(g.view->GetImageCol(1), c.col1);
    EXPECT_EQ(g.view->GetImageX(1), c.x1);
    EXPECT_EQ(g.view->GetImageX(2), c.x2);
    EXPECT_EQ(g.view->GetContentWidth(), c.content);
    EXPECT_EQ(g.view->ImageAtGridPos(kMax, kMax), c.atGridMax);
    EXPECT_EQ(g.view->ImageAtGridPos(kMin, kMin), c.atGridMin);
    EXPECT_EQ(g.view->ImageAtPos(419, 315), c.atPosFar);
    EXPECT_EQ(g.view->ImageAtPos(kMax, kMax), c.atPosMax);
    EXPECT_EQ(g.view->GetImageVisibility(0), c.visible0);
    // Every extreme point must give an insertion index between 0 and the count. A y of kMin must
    // hit no image at all.
    for (const TPoint& p : {TPoint{kMax, kMax}, TPoint{kMin, kMin}, TPoint{kMax, kMin}}) {
      if (p.y == kMin) {
        EXPECT_EQ(g.view->ImageAtPos(p.x, p.y), -1);
      }
      const Integer at = g.view->InsertingPoint(p.x, p.y);
      EXPECT_TRUE(at >= 0 && at <= 3) << at;
    }

    // Moving through the grid and scrolling it by every means stays inside.
    g.view->SetSelectedItem(0);
    // Each seek in both directions, page moves included, must keep the selection on one of the
    // three images.
    for (TIESeek seek : {iskRight, iskDown, iskPagDown, iskLast, iskLeft, iskUp, iskPagUp, iskFirst}) {
      g.view->SelectSeek(seek);
      EXPECT_GE(g.view->GetSelectedItem(), 0);
      EXPECT_LE(g.view->GetSelectedItem(), 2);
    }
    g.view->SetSelectedItem(2);
    g.view->CenterSelected();
    const HWND window = g.Handle();
    // Scroll requests go to the window procedure as messages, so the scroll-bar arithmetic is
    // exercised with ssNone too. ViewX must stay within 0 and GetMaximumViewX after each request.
    for (WPARAM request : {SB_LINEDOWN, SB_PAGEDOWN, SB_BOTTOM, SB_LINEUP, SB_PAGEUP}) {
      SendMessage(window, WM_HSCROLL, request, 0);
      SendMessage(window, WM_VSCROLL, request, 0);
      EXPECT_GE(g.view->GetViewX(), 0);
      EXPECT_LE(g.view->GetViewX(), g.view->GetMaximumViewX());
    }
    // An out-of-range origin is clamped to the largest allowed, not wrapped.
    g.view->SetViewXY(kMax, kMax);
    EXPECT_EQ(g.view->GetViewX(), g.view->GetMaximumViewX());
    for (Integer delta : {-120, 120}) {
      // The wheel delta sits in the high word of wParam. Casting through Word keeps -120 as its
      // 16-bit two's complement before the shift.
      SendMessage(window, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<Word>(delta)) << 16, 0);
      EXPECT_GE(g.view->GetViewY(), 0);
    }
    g.view->SetViewXY(0, 0);
    // Painting draws the part of each cell that shows: of a cell larger than any
    // screen, the margin around its picture.
    g.view->SetBackGround(static_cast<TColor>(0x00FFFF));
    g.view->ThumbnailsBackground = static_cast<TColor>(0xC0C0C0);
    auto shot = PaintGrid(g.view, "huge_cells");
    // With a huge cell that shows at all, the far corner of the client lies in the cell's margin
    // (grey). Otherwise it is background (yellow).
    const bool inCell = c.thumb > 1000 && c.visible0 != 0;
    EXPECT_EQ(viewtest::PixelOf(shot.get(), 419, 315),
              inCell ? (viewtest::Rgb{192, 192, 192}) : (viewtest::Rgb{255, 255, 0}));
  }
}

TEST(GridStore, ShrinkingOnStoreFollowsTheOptions) {
  struct Case {
    TIEStoreType type;
    bool onMinor;
    Integer w, h;
    TIEPixelFormat format;
    Integer storedW, storedH, bits;
  };
  // Thumb storing fits the picture into 100 x 100 and keeps the aspect, for example 300 x 200
  // becomes 100 x 66 (200 * 100 / 300 truncated). A smaller picture is enlarged only with
  // resampling on minor: 50 x 20 becomes 100 x 40. A 1-bit picture already at its fit size keeps
  // its 1 bit; one that is resampled, and any 8-bit picture, is stored as 24 bits.
  const Case cases[] = {
      {ietThumb, true, 50, 20, ie24RGB, 100, 40, 24},
      {ietThumb, false, 50, 20, ie24RGB, 50, 20, 24},
      {ietThumb, true, 400, 100, ie24RGB, 100, 25, 24},
      {ietThumb, false, 400, 100, ie24RGB, 100, 25, 24},
      {ietNormal, true, 400, 100, ie24RGB, 400, 100, 24},
      {ietThumb, true, 300, 200, ie1g, 100, 66, 24},   // a 1-bit picture becomes 24-bit
      {ietThumb, true, 100, 50, ie1g, 100, 50, 1},     // already the fit size
      {ietThumb, true, 100, 100, ie8g, 100, 100, 24},  // stored as 24 bits
  };
  for (const Case& c : cases) {
    Grid g;
    g.view->SetStoreType(c.type);
    g.view->SetEnableResamplingOnMinor(c.onMinor);
    const Integer idx = g.view->AppendImage();
    auto b = Solid(c.w, c.h, TRGB{10, 20, 30}, c.format);
    g.view->SetIEBitmap(idx, b.get());
    EXPECT_EQ(g.view->GetImageWidth(idx), c.storedW) << c.w << "x" << c.h;
    EXPECT_EQ(g.view->GetImageHeight(idx), c.storedH) << c.w << "x" << c.h;
    EXPECT_EQ(g.view->GetImageBitCount(idx), c.bits) << c.w << "x" << c.h;
    // The original size is always recorded, whatever was stored.
    EXPECT_EQ(g.view->GetImageOriginalWidth(idx), c.w);
    EXPECT_EQ(g.view->GetImageOriginalHeight(idx), c.h);
  }
}

TEST(GridList, InsertDeleteMoveAndTheLastOperation) {
  Grid g;
  // InsertImage with an index past the end appends, selects the new image and records an insert at
  // its index.
  EXPECT_EQ(g.view->InsertImage(10), 0);  // appended
  EXPECT_EQ(g.view->GetSelectedItem(), 0);
  EXPECT_EQ(g.view->GetLastOp(), kIELastOpInsert);
  EXPECT_EQ(g.view->GetLastOpIdx(), 0);
  // The record is consumed by reading: once the insert and its index were read, the next GetLastOp
  // reports none.
  EXPECT_EQ(g.view->GetLastOp(), kIELastOpNone);
  g.view->Clear();
  g.AddSolid(5);
  // Each image knows its colour by its background ID.
  for (Integer i = 0; i < 5; ++i) g.view->SetImageID(i, 100 + i);

  struct Step {
    const char* what;
    std::function<void(TDadirAvMView*)> act;
    Integer op, opIdx;
    std::vector<Integer> ids;
    Integer selectedId;  // -1: nothing selected
  };
  // Reading discards the record the set-up left, so the first step sees only its own operation.
  g.view->GetLastOp();  // what the set-up left
  // Steps run in order on one grid. Worked example of "move 0 to end": in {101, 200, 102, 103}, a
  // target of 99 is clamped to the last index, so 101 ends at index 3 and the op index is 3. The
  // selection follows image 103 through every step, and InsertImageEx leaves it alone while
  // InsertImage moves it to the new image.
  const std::vector<Step> steps = {
      {"select 4", [](TDadirAvMView* v) { v->SetSelectedItem(4); }, kIELastOpNone, -1, {100, 101, 102, 103, 104}, 104},
      {"delete selected last", [](TDadirAvMView* v) { v->DeleteImage(4); }, kIELastOpDelete, 4, {100, 101, 102, 103}, 103},
      {"delete before selected", [](TDadirAvMView* v) { v->DeleteImage(0); }, kIELastOpDelete, 0, {101, 102, 103}, 103},
      {"insert ex at 1", [](TDadirAvMView* v) { v->SetImageID(v->InsertImageEx(1), 200); }, kIELastOpInsert, 1, {101, 200, 102, 103}, 103},
      {"move 0 to end", [](TDadirAvMView* v) { v->MoveImage(0, 99); }, kIELastOpMove, 3, {200, 102, 103, 101}, 103},
      {"move selected", [](TDadirAvMView* v) { v->MoveImage(2, 0); }, kIELastOpMove, 0, {103, 200, 102, 101}, 103},
      {"move to itself", [](TDadirAvMView* v) { v->MoveImage(1, 1); }, kIELastOpNone, -1, {103, 200, 102, 101}, 103},
      {"delete past the count", [](TDadirAvMView* v) { EXPECT_FALSE(v->DeleteImageNU(4)); }, kIELastOpNone, -1, {103, 200, 102, 101}, 103},
      {"insert selects", [](TDadirAvMView* v) { v->SetImageID(v->InsertImage(2), 300); }, kIELastOpInsert, 2, {103, 200, 300, 102, 101}, 300},
  };
  for (const Step& s : steps) {
    s.act(g.view);
    const Integer op = g.view->GetLastOp();
    EXPECT_EQ(op, s.op) << s.what;
    // Steps that record nothing give -1, and their index is not checked.
    if (s.opIdx >= 0) {
      EXPECT_EQ(g.view->GetLastOpIdx(), s.opIdx) << s.what;
    }
    std::vector<Integer> ids;
    for (Integer i = 0; i < g.view->GetImageCount(); ++i) ids.push_back(g.view->GetImageID(i));
    EXPECT_EQ(ids, s.ids) << s.what;
    const Integer sel = g.view->GetSelectedItem();
    EXPECT_EQ(sel >= 0 ? g.view->GetImageID(sel) : -1, s.selectedId) << s.what;
  }
  // The parameter survives the later insert and still holds the source of the last move,
  // MoveImage(2, 0).
  EXPECT_EQ(g.view->GetLastOpParam(), 2);  // the last move came from 2
}

TEST(GridList, IndexesOutOfRangeAnswerNothing) {
  Grid g;
  g.AddSolid(2);
  TIEBitmap out;
  // Indexes just past the end (2 == count), far past it and negative. Getters answer empty values
  // and setters do nothing. The count checked after the loop shows that none of them added or
  // removed an image.
  for (Integer idx : {-1, 2, 1000, -1000}) {
    EXPECT_EQ(g.view->GetBitmap(idx), nullptr);
    g.view->ReleaseBitmap(idx);
    EXPECT_FALSE(g.view->CopyToIEBitmap(idx, &out));
    EXPECT_FALSE(g.view->DeleteImageNU(idx));
    EXPECT_EQ(g.view->GetImageWidth(idx), 0);
    EXPECT_EQ(g.view->GetImageOriginalHeight(idx), 0);
    EXPECT_EQ(g.view->GetImageID(idx), -1);
    EXPECT_EQ(g.view->GetImageFileName(idx), "");
    EXPECT_EQ(g.view->GetImageTopText(idx), nullptr);
    EXPECT_EQ(g.view->GetImageVisibility(idx), 0);
    EXPECT_FALSE(g.view->ObtainImageNow(idx));
    EXPECT_FALSE(g.view->ObtainImageThreaded(idx));
    g.view->SetImageFileName(idx, "x.jpg");
    g.view->SetIEBitmap(idx, out.GetWidth() > 0 ? &out : nullptr);
    g.view->MoveImage(idx, 0);
    g.view->SetSelectedItem(idx);
    g.view->UnSelectImage(idx);
    g.view->SetVisibleFrame(idx);
    g.view->UpdateImage(idx);
  }
  EXPECT_EQ(g.view->GetImageCount(), 2);
  g.view->SetImageCacheSize(0);
  // A cache size of 0 is raised to 1.
  EXPECT_EQ(g.view->GetImageCacheSize(), 1);
  g.Paint();
}

TEST(GridList, ImageRectanglesAreOrderedAndKeptInside) {
  Grid g;
  g.view->AppendImage();
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(50, 40);
  struct Case {
    Integer x1, y1, x2, y2, w, h;
  };
  // Corners are inclusive and ordered first: (19, 29, 10, 10) gives 19 - 10 + 1 = 10 by 29 - 10 +
  // 1 = 20. A rectangle larger than the 50 x 40 source is clipped to it, and one wholly outside
  // leaves a single pixel.
  const Case cases[] = {{10, 10, 19, 29, 10, 20}, {19, 29, 10, 10, 10, 20}, {-30, -5, 500, 500, 50, 40},
                        {60, 60, 70, 70, 1, 1}};
  for (const Case& c : cases) {
    g.view->SetImageRect(0, &source, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(g.view->GetImageWidth(0), c.w) << c.x1;
    EXPECT_EQ(g.view->GetImageHeight(0), c.h) << c.x1;
    EXPECT_EQ(g.view->GetImageOriginalWidth(0), 50);
  }
}

// --- Selection and input ---------------------------------------------------------------------

struct GridInput : ::testing::Test {
  // Injected input is reset so that a key or button left down by another test cannot leak in. Four
  // columns over 12 images make 3 rows, and the selection starts empty.
  void SetUp() override {
    sim::ResetInput();
    g = std::make_unique<Grid>();
    g->view->SetGridWidth(4);
    g->AddSolid(12);
    g->view->SetEnableMultiSelect(true);
    g->view->Deselect();
    Pump();
  }
  std::unique_ptr<Grid> g;
};

TEST_F(GridInput, CtrlClickTogglesAndShiftClickSelectsRanges) {
  g->Click(2);
  EXPECT_EQ(g->view->GetSelectedItem(), 2);
  // Ctrl-clicking the selected image deselects it entirely, leaving no current item.
  g->Click(2, sim::kCtrl);
  EXPECT_EQ(g->view->GetSelectedItem(), -1);
  EXPECT_EQ(g->Multi(), std::vector<Integer>{});
  g->Click(5, sim::kCtrl);
  g->Click(7, sim::kCtrl);
  EXPECT_EQ(g->Multi(), (std::vector<Integer>{5, 7}));
  // The current item is the last one clicked.
  EXPECT_EQ(g->view->GetSelectedItem(), 7);

  g->Click(2);
  // Shift-click selects the run of indexes between the anchor 2 and 6.
  g->Click(6, sim::kShift);
  EXPECT_EQ(g->Multi(), (std::vector<Integer>{2, 3, 4, 5, 6}));

  g->view->MultiSelectionOptions = TIEMultiSelectionOptions{iemoRegion};
  g->Click(1);
  g->Click(10, sim::kShift);
  // With region selection the range is a rectangle of the grid: from image 1 (row 0, column 1) to
  // image 10 (row 2, column 2) it covers columns 1 and 2 of rows 0 to 2.
  EXPECT_EQ(g->Multi(), (std::vector<Integer>{1, 2, 5, 6, 9, 10}));
}

TEST_F(GridInput, BordersHitNothingAndDraggingSelectsARange) {
  g->Click(3);
  // The border between cells 0 and 1, and the top border.
  sim::Click(g->Handle(), 4 + 100 + 2, 50);
  sim::Click(g->Handle(), 50, 2);
  Pump();
  EXPECT_EQ(g->view->GetSelectedItem(), 3);
  EXPECT_EQ(g->view->ImageAtPos(4 + 100 + 2, 50), -1);
  EXPECT_EQ(g->view->ImageAtPos(4, 4), 0);
  EXPECT_EQ(g->view->ImageAtPos(103, 103), 0);  // last pixel of the cell
  EXPECT_EQ(g->view->ImageAtPos(104, 50), -1);

  const TPoint a = g->Centre(1), b = g->Centre(3), c = g->Centre(2);
  // Pressing on image 1 and moving to image 3 selects the range between them while the button is
  // held. Moving back to 2 drops 3, and releasing keeps the range.
  sim::MoveMouse(g->Handle(), a.x, a.y);
  sim::ButtonDown();
  Pump();
  sim::MoveMouse(g->Handle(), b.x, b.y);
  Pump();
  EXPECT_EQ(g->Multi(), (std::vector<Integer>{1, 2, 3}));
  sim::MoveMouse(g->Handle(), c.x, c.y);  // back: the range shrinks
  Pump();
  EXPECT_EQ(g->Multi(), (std::vector<Integer>{1, 2}));
  sim::ButtonUp();
  Pump();
  EXPECT_EQ(g->Multi(), (std::vector<Integer>{1, 2}));
}

TEST_F(GridInput, KeysMoveTheSelectionAndTheWheelScrollsOneCell) {
  // 40 images in 4 columns make 10 rows of 104, far taller than the 316 client.
  g->AddSolid(28);  // 40 images: 10 rows, taller than the client
  g->view->SetFocus();
  g->Click(0);
  struct Key {
    UINT vk;
    Integer expect;
  };
  // Up and down move by the column count (1 goes to 5). Down on the last image stays there. Page
  // down moves a visible page: (316 - 4) / 104 = 3 rows of 4 columns, so from 0 it goes to 12.
  // After each key the new item must be fully visible (2).
  const Key keys[] = {{VK_RIGHT, 1}, {VK_DOWN, 5}, {VK_LEFT, 4}, {VK_UP, 0}, {VK_END, 39}, {VK_DOWN, 39},
                      {VK_HOME, 0}, {VK_NEXT, 12} /* 4 columns x 3 rows a page */};
  for (const Key& k : keys) {
    sim::PressKey(k.vk);
    Pump();
    EXPECT_EQ(g->view->GetSelectedItem(), k.expect) << k.vk;
    EXPECT_EQ(g->view->GetImageVisibility(k.expect), 2) << k.vk;
  }
  // An empty key set turns keyboard interaction off, so Right leaves the selection on 12.
  g->view->SetKeyInteract(TIEMKeyInteract{});
  sim::PressKey(VK_RIGHT);
  Pump();
  EXPECT_EQ(g->view->GetSelectedItem(), 12);

  g->view->SetViewY(0);
  const TPoint p = g->Centre(0);
  sim::MoveMouse(g->Handle(), p.x, p.y);
  // One wheel notch down scrolls one cell pitch, 104, and a notch up scrolls back.
  sim::Wheel(-1);
  Pump();
  EXPECT_EQ(g->view->GetViewY(), 104);
  sim::Wheel(-1);
  Pump();
  EXPECT_EQ(g->view->GetViewY(), 208);
  sim::Wheel(1);
  Pump();
  EXPECT_EQ(g->view->GetViewY(), 104);
}

TEST_F(GridInput, MouseScrollingFollowsTheMouse) {
  g->AddSolid(28);
  g->view->SetMouseInteract(TIEMMouseInteract{mmiScroll});
  // In scroll mode, dragging the mouse 100 pixels up moves the view origin 100 pixels down.
  sim::Drag(g->Handle(), 200, 250, 200, 150);
  Pump();
  EXPECT_EQ(g->view->GetViewY(), 100);
}

// --- Frames and captions ---------------------------------------------------------------------

TEST(GridFrames, EachFrameStaysItsDelayOnTheVirtualClock) {
  // On the virtual clock, frame timers fire only when AdvanceClock is called, so each frame change
  // can be checked exactly. The real clock is restored at the end so later tests are not affected.
  sim::UseVirtualClock(1000);
  Grid g;
  g.AddSolid(3);
  g.view->SetImageDelayTime(0, 0);
  g.view->SetImageDelayTime(1, 200);
  g.view->SetImageDelayTime(2, 5);
  g.view->SetSelectedItem(1);
  g.view->SetPlaying(true);
  // Playing switches to single mode and clears the selection. Stopping restores both.
  EXPECT_EQ(g.view->GetDisplayMode(), mdSingle);
  EXPECT_EQ(g.view->GetSelectedItem(), -1);
  // Frame 0 is on screen; the next to show is 1.
  EXPECT_EQ(g.view->GetVisibleFrame(), 1);
  struct Tick {
    uint64_t ms;
    Integer next;
  };
  // Frame 0 (delay 0) stays 10 ms, frame 1 200 ms, frame 2 (delay 5) 10 ms.
  const Tick ticks[] = {{9, 1}, {1, 2}, {199, 2}, {1, 0}, {9, 0}, {1, 1}, {9, 1}, {1, 2}, {199, 2}, {1, 0}};
  for (const Tick& t : ticks) {
    sim::AdvanceClock(t.ms);
    EXPECT_EQ(g.view->GetVisibleFrame(), t.next) << t.ms;
  }
  g.view->SetPlaying(false);
  EXPECT_EQ(g.view->GetDisplayMode(), mdGrid);
  EXPECT_EQ(g.view->GetSelectedItem(), 1);

  // Without looping, playing ends once the last frame was painted.
  g.view->PlayLoop = false;
  // Without looping, from frame 0 the 10 ms and the 200 ms ticks show frames 1 and 2, and playing
  // then stops by itself. It keeps single mode and the empty selection, unlike SetPlaying(false).
  g.view->SetVisibleFrame(0);
  g.view->SetPlaying(true);
  sim::AdvanceClock(10);
  sim::AdvanceClock(200);
  EXPECT_FALSE(g.view->GetPlaying());
  EXPECT_EQ(g.view->GetVisibleFrame(), 0);
  EXPECT_EQ(g.view->GetDisplayMode(), mdSingle);
  EXPECT_EQ(g.view->GetSelectedItem(), -1);
  sim::UseRealClock();
}

TEST(GridFrames, PlayingAnEmptyGridShowsNothing) {
  Grid g;
  // Playing an empty grid is accepted and reported as playing.
  g.view->SetPlaying(true);
  EXPECT_TRUE(g.view->GetPlaying());
  g.view->SetPlaying(false);
  g.AddSolid(2);
  g.view->SetPlaying(true);
  EXPECT_EQ(g.view->GetVisibleFrame(), 1);
  // Adding an image while playing stops playback.
  g.view->AppendImage();  // inserting stops playing
  EXPECT_FALSE(g.view->GetPlaying());
}

TEST(GridFrames, ChangingTheFrameRunsTheTransitionOnTheVirtualClock) {
  // The grid lives in its own block so that its destruction, with a transition still running,
  // happens before the clock is advanced and reset.
  sim::UseVirtualClock(1000);
  {
    Grid g;
    g.view->SetBackGround(static_cast<TColor>(0x000000));
    g.view->ThumbnailsBackground = static_cast<TColor>(0x000000);
    // Black background and margins around frames that fill the 100 x 100 cell make the red channel
    // at the cell centre a direct measure of the blend.
    g.view->Style = iemsFlat;
    // Two frames that fill their cells: black, then white.
    for (TRGB c : {TRGB{0, 0, 0}, TRGB{255, 255, 255}}) {
      const Integer idx = g.view->AppendImage();
      auto b = Solid(100, 100, c);
      g.view->SetIEBitmap(idx, b.get());
    }
    g.view->SetDisplayMode(mdSingle);
    g.view->SetVisibleFrame(0);
    Pump();
    // The cell's centre as the display last got the form.
    POINT centre{50, 50};
    ClientToScreen(g.Handle(), &centre);
    RECT frame{};
    GetWindowRect(g.form->GetHandle(), &frame);
    auto grey = [&] {
      // What was drawn outside painting reaches the display once the idle loop frees
      // the controls' device contexts.
      TControlCanvas::FreeDeviceContexts();
      Pump();
      return static_cast<int>(GetRValue(sim::FramePixel(g.form->GetHandle(), centre.x - frame.left, centre.y - frame.top)));
    };
    EXPECT_EQ(grey(), 0);

    g.view->TransitionEffect = TIETransitionType::iettCrossDissolve;
    g.view->TransitionDuration = 100;
    g.view->SetVisibleFrame(1);
    EXPECT_EQ(g.view->GetVisibleFrame(), 1);
    EXPECT_TRUE(g.view->GetTransitionRunning());
    // Half-way the cell is a blend of the two frames; painting waits meanwhile. (Each
    // tick draws the step the tick before reached.)
    sim::AdvanceClock(50);
    Pump();
    sim::AdvanceClock(1);
    Pump();
    EXPECT_GT(grey(), 60);
    EXPECT_LT(grey(), 200);
    // At 111 ms the 100 ms transition has ended, and the cell shows the white frame.
    sim::AdvanceClock(60);
    Pump();
    EXPECT_FALSE(g.view->GetTransitionRunning());
    EXPECT_EQ(grey(), 255);

    // Without an effect the frame changes at once; the same frame changes nothing.
    g.view->TransitionEffect = TIETransitionType::iettNone;
    g.view->SetVisibleFrame(0);
    EXPECT_FALSE(g.view->GetTransitionRunning());
    Pump();
    EXPECT_EQ(grey(), 0);
    g.view->TransitionEffect = TIETransitionType::iettCrossDissolve;
    // The frame already shown (0), a negative index and one past the two frames (2) start no
    // transition and keep frame 0.
    for (Integer idx : {0, -1, 2}) {
      g.view->SetVisibleFrame(idx);
      EXPECT_FALSE(g.view->GetTransitionRunning()) << idx;
      EXPECT_EQ(g.view->GetVisibleFrame(), 0) << idx;
    }
    // A transition still running when the grid goes ends with it.
    g.view->SetVisibleFrame(1);
    EXPECT_TRUE(g.view->GetTransitionRunning());
  }
  // The grid and its running transition are gone by now, so any tick the transition had scheduled
  // is driven here, after destruction.
  sim::AdvanceClock(10);
  sim::UseRealClock();
}

TEST(GridComponents, TheProcessingComponentWorksOnTheSelectedImage) {
  Grid g;
  g.AddSolid(2);
  int progress = 0;
  g.view->SetOnProgress([&](TObject*, Integer) { ++progress; });
  g.view->SetSelectedItem(1);
  // The processing component is made on first request and then reused. It takes the view's
  // progress handler, which is why the counter below must grow.
  TDadirAvProc* proc = g.view->GetDadirAvProc();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(g.view->GetDadirAvProc(), proc);  // made once
  EXPECT_TRUE(static_cast<bool>(proc->OnProgress));
  proc->Negative();
  // It follows the selection.
  g.view->SetSelectedItem(0);
  proc->Negative();
  g.view->Deselect();
  // Each image was inverted once: 1 while selected, 0 after the selection moved. The red and blue
  // channels must read 255 minus the colour AddSolid gave each.
  for (Integer idx : {0, 1}) {
    TIEBitmap copy;
    ASSERT_TRUE(g.view->CopyToIEBitmap(idx, &copy));
    const TRGB c = copy.GetPixels_ie24RGB(10, 10);
    EXPECT_EQ(c.r, 255 - ColourOf(idx).r) << idx;
    EXPECT_EQ(c.b, 255 - ColourOf(idx).b) << idx;
  }
  EXPECT_GT(progress, 0);
  // With no main form the changed palette just repaints the grid.
  Pump();
  g.view->PaletteChanged();
  EXPECT_TRUE(GetUpdateRect(g.Handle(), nullptr, FALSE));
}

TEST(GridCaptions, CaptionsMakeRoomInTheGaps) {
  Grid g;
  g.AddSolid(1);
  TIEMText* bottom = g.view->GetImageBottomText(0);
  bottom->GetFont()->SetHeight(-13);
  // The canvas gets the caption's font so that TextHeight measures the same height the view uses
  // for its gaps.
  g.view->GetCanvas()->GetFont()->Assign(bottom->GetFont());
  const Integer h = g.view->GetCanvas()->TextHeight("Caption");
  g.view->Style = iemsACD;
  bottom->SetCaption("Caption");
  // Setting a bottom caption widens BottomGap to fit it: text height plus 4 in the ACD style.
  // After the gap is reset to 0, the flat style gives text height plus 2.
  EXPECT_EQ(g.view->BottomGap, h + 4);
  g.view->BottomGap = 0;
  g.view->Style = iemsFlat;
  bottom->SetCaption("Caption");
  EXPECT_EQ(g.view->BottomGap, h + 2);
  g.view->GetImageTopText(0)->SetCaption("Top");
  EXPECT_GT(g.view->UpperGap, 0);
  const Integer bottomGap = g.view->BottomGap;
  g.view->GetImageInfoText(0)->SetCaption("Info");
  // An info caption does not enlarge the bottom gap.
  EXPECT_EQ(g.view->BottomGap, bottomGap);
}

// --- Painting --------------------------------------------------------------------------------

// The grid painted into a bitmap of its client size, kept as a PNG for a person.
std::unique_ptr<TBitmap> PaintGrid(TDadirAvMView* view, const std::string& name) {
  // The bitmap is 24-bit at the client size, so PixelOf reads exactly the client coordinates the
  // layout produced. The PNG is saved for a person to inspect, and the bitmap is returned for
  // checks.
  auto target = std::make_unique<TBitmap>();
  target->SetPixelFormat(pf24bit);
  target->SetSize(view->GetClientWidth(), view->GetClientHeight());
  view->PaintTo(target->GetCanvas());
  TIEBitmap store;
  store.SetLocation(ieMemory);
  store.CopyFromTBitmap(target.get());
  TDadirAvIO io(nullptr);
  io.SetAttachedIEBitmap(&store);
  io.SaveToFile(viewtest::ShotPath("grid_" + name).c_str());
  return target;
}

TEST(GridPaint, CellsSelectionAndBackground) {
  // A client of 230 holds two rows of 104, enough for 6 images in 4 columns.
  Grid g(420, 230);
  g.view->SetGridWidth(4);
  g.view->SetBackGround(static_cast<TColor>(0x00FFFF));  // yellow around the cells
  g.view->ThumbnailsBackground = static_cast<TColor>(0xC0C0C0);
  g.view->Style = iemsFlat;
  g.view->SetStoreType(ietThumb);
  for (Integer i = 0; i < 6; ++i) {
    const Integer idx = g.view->AppendImage();
    // Even images are 200 x 100 and odd ones 100 x 200, so thumb storing fits them into landscape
    // and portrait shapes.
    auto b = Solid(i % 2 == 0 ? 200 : 100, i % 2 == 0 ? 100 : 200, ColourOf(i));
    g.view->SetIEBitmap(idx, b.get());
  }
  g.view->SetSelectedItem(1);
  g.view->SetSelectionWidth(1);
  auto shot = PaintGrid(g.view, "around");
  // Cell 0: 200 x 100 fitted to 100 x 50, centred vertically at 4 + 25.
  EXPECT_EQ(viewtest::PixelOf(shot.get(), 54, 54), (viewtest::Rgb{ColourOf(0).r, ColourOf(0).g, ColourOf(0).b}));
  EXPECT_EQ(viewtest::PixelOf(shot.get(), 54, 10), (viewtest::Rgb{192, 192, 192}));  // margin
  // The selection frame of one line (no focus) around cell 1, in pure red.
  EXPECT_EQ(viewtest::PixelOf(shot.get(), 108 - 1, 50), (viewtest::Rgb{255, 0, 0}));
  EXPECT_EQ(viewtest::PixelOf(shot.get(), 108 - 2, 50), (viewtest::Rgb{255, 255, 0}));
  // Background where no cell is.
  EXPECT_EQ(viewtest::PixelOf(shot.get(), 415, 225), (viewtest::Rgb{255, 255, 0}));
  // Every drawn image left a display copy.
  EXPECT_TRUE(g.view->HasCacheImage(0));

  // Captions, ACD styles and a thick border are only recorded as a PNG; no pixel is checked.
  g.view->SetSelectionStyle(iessACD);
  g.view->Style = iemsACD;
  g.view->GetImageBottomText(1)->SetCaption("a caption much wider than its cell");
  g.view->GetImageTopText(2)->SetCaption("top");
  g.view->GetImageInfoText(3)->SetCaption("info");
  g.view->ThumbnailsBorderWidth = 2;
  g.view->ThumbnailsBorderColor = static_cast<TColor>(0x008000);
  g.view->Update();
  PaintGrid(g.view, "acd_captions");

  g.view->SetDisplayMode(mdSingle);
  g.view->SetVisibleFrame(2);
  auto single = PaintGrid(g.view, "single");
  // In single mode frame 2 is painted at the client origin, and the area beyond it stays
  // background.
  EXPECT_EQ(viewtest::PixelOf(single.get(), 50, 50), (viewtest::Rgb{ColourOf(2).r, ColourOf(2).g, ColourOf(2).b}));
  EXPECT_EQ(viewtest::PixelOf(single.get(), 300, 150), (viewtest::Rgb{255, 255, 0}));
}

TEST(GridPaint, WallpaperStyles) {
  Grid g(300, 200);
  g.AddSolid(1);
  TPicture picture;
  auto tile = std::make_unique<TBitmap>();
  tile->SetPixelFormat(pf24bit);
  tile->SetSize(30, 20);
  // In TColor blue is the high byte, so 0xFF0000 is blue and 0x00FF00 green. The tile is blue with
  // a 10 x 10 green square at its top left.
  tile->GetCanvas()->GetBrush()->SetColor(static_cast<TColor>(0xFF0000));  // blue
  tile->GetCanvas()->FillRect(TRect{0, 0, 30, 20});
  tile->GetCanvas()->GetBrush()->SetColor(static_cast<TColor>(0x00FF00));
  tile->GetCanvas()->FillRect(TRect{0, 0, 10, 10});
  picture.Assign(tile.get());
  g.view->SetWallPaper(&picture);
  g.view->SetBackGround(static_cast<TColor>(0xFFFFFF));
  struct Case {
    TIEWallPaperStyle style;
    Integer x, y;
    viewtest::Rgb expect;
    const char* name;
  };
  // Normal draws the tile once at the origin. Tile repeats it every 30 x 20: (245, 185) is (5, 5)
  // of a tile, so green, and (255, 195) is (15, 15), so blue. Stretch scales it tenfold to 300 x
  // 200, so the green square covers 0 to 99 in both directions.
  const Case cases[] = {{iewoNormal, 250, 150, {255, 255, 255}, "wallpaper_normal"},
                        {iewoNormal, 2, 2, {0, 255, 0}, "wallpaper_normal"},
                        {iewoTile, 245, 185, {0, 255, 0}, "wallpaper_tile"},  // (5, 5) of a tile
                        {iewoTile, 255, 195, {0, 0, 255}, "wallpaper_tile"},
                        {iewoStretch, 250, 150, {0, 0, 255}, "wallpaper_stretch"},
                        {iewoStretch, 2, 2, {0, 255, 0}, "wallpaper_stretch"}};
  for (const Case& c : cases) {
    g.view->WallPaperStyle = c.style;
    auto shot = PaintGrid(g.view, c.name);
    EXPECT_EQ(viewtest::PixelOf(shot.get(), c.x, c.y), c.expect) << c.name;
    // The cell is never covered by the wallpaper.
    EXPECT_EQ(viewtest::PixelOf(shot.get(), 54, 54), (viewtest::Rgb{ColourOf(0).r, ColourOf(0).g, ColourOf(0).b}));
  }
}

}  // namespace
