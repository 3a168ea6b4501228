// The magic wand: pixels whose colour is near the colour under a point, as a
// connected region (in a mask or as an outline polygon) or over the whole image.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_internal.h"

using namespace dadiravproc_detail;

namespace {

// Each of the three channels is compared on its own, and all three must lie within tolerance of
// the seed; e.g. seed (100, 50, 0) with tolerance 10 matches (110, 40, 5) but not (111, 50, 0). A
// negative tolerance matches nothing.
bool Matches(const TRGB& p, const TRGB& seed, Integer tolerance) {
  return std::abs(p.r - seed.r) <= tolerance && std::abs(p.g - seed.g) <= tolerance &&
         std::abs(p.b - seed.b) <= tolerance;
}

// Only 24-bit RGB bitmaps qualify, because Fill and the wand functions read rows as TRGB arrays.
// The seed must also lie inside the bitmap.
bool SeedUsable(TIEBitmap* bitmap, Integer x, Integer y) {
  return HasPixels(bitmap) && bitmap->GetPixelFormat() == ie24RGB && x >= 0 && y >= 0 &&
         x < bitmap->GetWidth() && y < bitmap->GetHeight();
}

// The region 4-connected to the seed through matching pixels, by a scan-line fill
// with a stack of spans; each pixel is visited a bounded number of times.
struct Region {
  // Indexed y * width + x over the whole bitmap, not only the box, so callers index it with the
  // bitmap's own width.
  std::vector<Byte> marked;  // width x height, 1 inside
  // Inclusive box of the marked pixels. It starts at the seed, so it keeps that one-pixel box even
  // when nothing matches (negative tolerance).
  Integer minX, minY, maxX, maxY;
};

// The seed colour is read once. Because inside() rejects marked pixels, no pixel is filled twice,
// and the stack empties once every reachable run is marked.
Region Fill(TIEBitmap* bitmap, Integer x, Integer y, Integer tolerance) {
  const Integer w = bitmap->GetWidth(), h = bitmap->GetHeight();
  // The size is taken as size_t so that width times height is not computed in Integer.
  Region region{std::vector<Byte>(static_cast<size_t>(w) * h, 0), x, y, x, y};
  const TRGB seed = static_cast<const TRGB*>(bitmap->GetScanLine(y))[x];
  // A pixel is inside when it is still unmarked and its colour matches the seed.
  auto inside = [&](Integer cx, Integer cy, const TRGB* row) {
    return region.marked[static_cast<size_t>(cy) * w + cx] == 0 && Matches(row[cx], seed, tolerance);
  };
  struct Span {
    Integer y, left, right;
  };
  // Rows still to scan, each with the column range of the run that queued it; taken last-in
  // first-out.
  std::vector<Span> stack;
  // Fills the run through (sx, sy) and queues the rows above and below it.
  auto fillRun = [&](Integer sx, Integer sy) {
    const TRGB* row = static_cast<const TRGB*>(bitmap->GetScanLine(sy));
    // Re-checked because a span pixel can already have been marked by a run filled earlier from
    // the same stack.
    if (!inside(sx, sy, row)) return;
    // Grows the run left and right along row sy while pixels are inside, stopping at the image
    // edges.
    Integer l = sx, r = sx;
    while (l > 0 && inside(l - 1, sy, row)) --l;
    while (r < w - 1 && inside(r + 1, sy, row)) ++r;
    // Marks columns l..r inclusive of row sy in one step.
    std::fill(region.marked.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(sy) * w + l),
              region.marked.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(sy) * w + r + 1), 1);
    region.minX = std::min(region.minX, l);
    region.maxX = std::max(region.maxX, r);
    region.minY = std::min(region.minY, sy);
    region.maxY = std::max(region.maxY, sy);
    // Only the columns under this run are tried on the rows above and below, so connection is
    // 4-way and diagonal touches never join.
    if (sy > 0) stack.push_back({sy - 1, l, r});
    if (sy < h - 1) stack.push_back({sy + 1, l, r});
  };
  fillRun(x, y);
  // Each unmarked matching pixel of a popped span starts a new run. The rest of that run is then
  // marked, so later columns of the same run fail inside() and are skipped.
  while (!stack.empty()) {
    const Span s = stack.back();
    stack.pop_back();
    const TRGB* row = static_cast<const TRGB*>(bitmap->GetScanLine(s.y));
    for (Integer cx = s.left; cx <= s.right; ++cx)
      if (inside(cx, s.y, row)) fillRun(cx, s.y);
  }
  return region;
}

// Every marked pixel also marks its 3 x 3 neighbourhood, within (x1, y1)..(x2, y2).
void Dilate(std::vector<Byte>& marked, Integer stride, Integer x1, Integer y1, Integer x2,
            Integer y2) {
  // Writes go to a copy, so pixels set in this pass do not spread further; the result is exactly
  // one 3 x 3 growth step.
  std::vector<Byte> out(marked);
  for (Integer y = y1; y <= y2; ++y)
    for (Integer x = x1; x <= x2; ++x) {
      if (marked[static_cast<size_t>(y) * stride + x] == 0) continue;
      // Neighbours are clamped to the given box, so growth never leaves it. _MakeMagicWandPoints
      // relies on this to keep region.min/max valid after dilation.
      for (Integer dy = std::max(y - 1, y1); dy <= std::min(y + 1, y2); ++dy)
        for (Integer dx = std::max(x - 1, x1); dx <= std::min(x + 1, x2); ++dx)
          out[static_cast<size_t>(dy) * stride + dx] = 1;
    }
  marked.swap(out);
}

}  // namespace

// Only sets mask pixels to 1 and never clears any, so the result adds to whatever the mask already
// holds.
void _MakeMagicWandPointsEx(TIEBitmap* bitmap, Integer x, Integer y, bool maxFilter,
                            Integer tolerance, TIEMask* mask) {
  if (mask == nullptr || !SeedUsable(bitmap, x, y)) return;
  const Integer w = bitmap->GetWidth(), h = bitmap->GetHeight();
  Region region = Fill(bitmap, x, y, tolerance);
  // Dilation here may spread over the whole image, unlike the outline variant, which stays in the
  // region's box.
  if (maxFilter) Dilate(region.marked, w, 0, 0, w - 1, h - 1);
  // Only the overlap of the mask and the bitmap is copied.
  const Integer ex1 = std::min(mask->GetWidth(), w), ey1 = std::min(mask->GetHeight(), h);
  for (Integer cy = 0; cy < ey1; ++cy)
    for (Integer cx = 0; cx < ex1; ++cx)
      if (region.marked[static_cast<size_t>(cy) * w + cx] != 0) mask->SetPixel(cx, cy, 1);
}

// The global wand: every pixel in the mask/bitmap overlap that matches the seed colour is set,
// connected to the seed or not. Like the Ex variant, it only ever sets mask pixels.
void _MakeMagicWandPointsEx2(TIEBitmap* bitmap, Integer x, Integer y, Integer tolerance,
                             TIEMask* mask) {
  if (mask == nullptr || !SeedUsable(bitmap, x, y)) return;
  const TRGB seed = static_cast<const TRGB*>(bitmap->GetScanLine(y))[x];
  const Integer w = std::min(mask->GetWidth(), bitmap->GetWidth());
  const Integer h = std::min(mask->GetHeight(), bitmap->GetHeight());
  for (Integer cy = 0; cy < h; ++cy) {
    const TRGB* row = static_cast<const TRGB*>(bitmap->GetScanLine(cy));
    for (Integer cx = 0; cx < w; ++cx)
      if (Matches(row[cx], seed, tolerance)) mask->SetPixel(cx, cy, 1);
  }
}

// Returns the outline of the connected region as polygon vertices on pixel edges. count is 0 and
// the result is null whenever no outline is made.
std::unique_ptr<POINT[]> _MakeMagicWandPoints(TIEBitmap* bitmap, Integer x, Integer y,
                                              bool maxFilter, Integer tolerance, Integer& count) {
  // Set before any early return, so callers can read count even on failure.
  count = 0;
  if (!SeedUsable(bitmap, x, y)) return nullptr;
  const Integer w = bitmap->GetWidth();
  Region region = Fill(bitmap, x, y, tolerance);
  // Dilating within the box keeps the box a bound on every marked pixel, which the grid below
  // depends on.
  if (maxFilter) Dilate(region.marked, w, region.minX, region.minY, region.maxX, region.maxY);
  // Inclusive box size; e.g. minX 3, maxX 12 gives bw 10.
  const Integer bw = region.maxX - region.minX + 1, bh = region.maxY - region.minY + 1;
  // The outline grid: 4 x 4 cells per pixel and a margin of two cells. Its size is
  // 16 times the region's box; refuse boxes whose grid would not fit in memory.
  const Int64 gw = static_cast<Int64>(bw) * 4 + 4, gh = static_cast<Int64>(bh) * 4 + 4;
  // e.g. a 10 x 10 box gives a 44 x 44 grid of 1936 cells; a box of about 23200 x 23200 or more
  // exceeds 2^31 cells and is refused.
  if (gw * gh > (Int64{1} << 31)) return nullptr;
  const Integer gridW = static_cast<Integer>(gw), gridH = static_cast<Integer>(gh);
  // Cell values: 0 empty, 1 inside, 3 unvisited boundary, 2 boundary already traced.
  std::vector<Byte> grid(static_cast<size_t>(gw * gh), 0);
  // Column c, row r.
  auto cell = [&](Integer c, Integer r) -> Byte& { return grid[static_cast<size_t>(r) * gridW + c]; };
  // A marked pixel at box offset (c, r) fills cells 4c+2..4c+5 and 4r+2..4r+5. That leaves two
  // empty cells of margin on each side, so the boundary ring never touches the grid edge.
  for (Integer r = 0; r < bh; ++r)
    for (Integer c = 0; c < bw; ++c) {
      if (region.marked[static_cast<size_t>(r + region.minY) * w + c + region.minX] == 0) continue;
      for (Integer i = 0; i < 4; ++i)
        for (Integer j = 0; j < 4; ++j) cell(4 * c + 2 + j, 4 * r + 2 + i) = 1;
    }
  // Boundary cells: the empty cell before each run of 1, seen from all four sides.
  for (Integer r = 0; r < gridH; ++r) {
    // The forward and backward passes on rows, then on columns, mark every empty cell 4-adjacent
    // to a filled cell. This forms a one-cell ring outside the filled area.
    for (Integer c = 1; c < gridW; ++c)
      if (cell(c, r) == 1 && cell(c - 1, r) == 0) cell(c - 1, r) = 3;
    for (Integer c = gridW - 2; c >= 0; --c)
      if (cell(c, r) == 1 && cell(c + 1, r) == 0) cell(c + 1, r) = 3;
  }
  for (Integer c = 0; c < gridW; ++c) {
    for (Integer r = 1; r < gridH; ++r)
      if (cell(c, r) == 1 && cell(c, r - 1) == 0) cell(c, r - 1) = 3;
    for (Integer r = gridH - 2; r >= 0; --r)
      if (cell(c, r) == 1 && cell(c, r + 1) == 0) cell(c, r + 1) = 3;
  }
  // Start: the boundary cell nearest the corner of the smallest column and row.
  Integer minC = gridW, minR = gridH;
  // minC and minR are found independently: together they are the top-left corner of the boundary's
  // bounding box, not necessarily a boundary cell. Column 0 is margin and never holds a boundary
  // cell.
  for (Integer r = 0; r < gridH; ++r)
    for (Integer c = 1; c < gridW; ++c)
      if (cell(c, r) == 3) {
        minC = std::min(minC, c);
        minR = std::min(minR, r);
      }
  // No boundary means nothing was filled, as with a negative tolerance.
  if (minC == gridW) return nullptr;
  Integer startC = 0, startR = 0;
  Int64 bestD = -1;
  // The start is the boundary cell with the smallest squared distance to that corner; ties keep
  // the first cell in row-major order.
  for (Integer r = 0; r < gridH; ++r)
    for (Integer c = 1; c < gridW; ++c)
      if (cell(c, r) == 3) {
        const Int64 d = static_cast<Int64>(c - minC) * (c - minC) + static_cast<Int64>(r - minR) * (r - minR);
        if (bestD < 0 || d < bestD) {
          bestD = d;
          startC = c;
          startR = r;
        }
      }
  // Marked as visited so the walk cannot step back onto the start before the end.
  cell(startC, startR) = 2;
  // Trace the boundary with chain codes.
  static constexpr Integer kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
  // The first four offsets are the orthogonal moves (right, up, left, down) and the last four the
  // diagonals, so the search order prefers orthogonal steps. Screen y grows downward, so up is -1.
  static constexpr Integer kDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
  // Chain code of each search direction, counter-clockwise from right in steps of 45 degrees; e.g.
  // direction 4, (1, -1), is code 1.
  static constexpr Integer kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  // kStepX and kStepY are indexed by chain code, not by search direction, and give the same
  // offsets as kDx and kDy through kCode.
  static constexpr Integer kStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr Integer kStepY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  // Only unvisited boundary cells count, so the walk never reuses a cell.
  auto boundary = [&](Integer c, Integer r) {
    return c >= 0 && r >= 0 && c < gridW && r < gridH && cell(c, r) == 3;
  };
  std::vector<Integer> codes;
  // last starts at search direction 4, up-right.
  Integer cc = startC, cr = startR, last = 4;
  for (;;) {
    // Each turn first tries to repeat the previous direction, then takes the first free neighbour
    // in search order. One turn can therefore add two codes.
    if (boundary(cc + kDx[last], cr + kDy[last])) {
      cc += kDx[last];
      cr += kDy[last];
      cell(cc, cr) = 2;
      codes.push_back(kCode[last]);
    }
    Integer d = 0;
    while (d < 8 && !boundary(cc + kDx[d], cr + kDy[d])) ++d;
    // The walk ends when no unvisited boundary cell is adjacent, which includes arriving back next
    // to the already visited start.
    if (d == 8) break;
    cc += kDx[d];
    cr += kDy[d];
    cell(cc, cr) = 2;
    codes.push_back(kCode[d]);
    last = d;
  }
  // A closing code is added only when the end cell is one step from the start; otherwise the list
  // closes without it.
  for (Integer d = 0; d < 8; ++d)
    if (kDx[d] == startC - cc && kDy[d] == startR - cr) {
      codes.push_back(kCode[d]);
      break;
    }
  // Vertices where the direction changes, in grid cells, then in pixel edges.
  std::vector<POINT> vertices;
  // Grid column c of pixel column x's left boundary is 4(x - minX) + 1, so px becomes 4x, which
  // divides to x, the pixel's left edge. The right boundary cell 4(x - minX) + 6 gives 4x + 5,
  // which divides to x + 1.
  Integer px = startC + 4 * region.minX - 1, py = startR + 4 * region.minY - 1;
  vertices.push_back({px, py});
  // Starting from the first code means the start point is not pushed a second time.
  Integer previous = codes.empty() ? -1 : codes.front();
  for (Integer code : codes) {
    // A vertex is recorded where the direction changes, at the point before the new step is taken.
    if (code != previous) vertices.push_back({px, py});
    previous = code;
    px += kStepX[code];
    py += kStepY[code];
  }
  // Boundary cells start at grid column and row 1, so px and py are never below 0 and the division
  // by 4 rounds down onto pixel edges.
  count = static_cast<Integer>(vertices.size());
  auto result = std::make_unique<POINT[]>(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i)
    result[i] = {static_cast<Integer>(static_cast<uint32_t>(vertices[i].x) / 4),
                 static_cast<Integer>(static_cast<uint32_t>(vertices[i].y) / 4)};
  return result;
}
