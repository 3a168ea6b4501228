// TIETransitionEffects: timer-driven frames from a source snapshot to a target one.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/proc/dadiravproc.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Timer.h"
#include "platform/win/Gdi.h"
#include "platform/win/Messages.h"

namespace {

// Steps are fixed-point fractions of 1024: 0 is the source frame, 1024 the target, and >> 10
// divides by 1024.
constexpr Integer kFullStep = 1024;

// A 24-bit 1 x 1 placeholder that SetSizes later resizes.
std::unique_ptr<TBitmap> NewShot() {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  bitmap->SetSize(1, 1);
  return bitmap;
}

Integer RoundInt(double value) { return static_cast<Integer>(Round(value)); }

// The frame methods are public: a step outside 0..1024 draws the frame of the
// nearer end, so every kind's arithmetic stays within the frame.
Integer LimitStep(Integer step) { return std::clamp(step, 0, kFullStep); }

// Whether the three bitmaps can be made width x height.
bool BitmapsHold(Integer width, Integer height) {
  // The product is taken in 64 bits: 70000 x 70000 overflows a 32-bit Integer but is compared
  // correctly here.
  return static_cast<Int64>(width) * height <= TBitmap::kMaxPixels;
}

// (weight x n) >> 10 in 64 bits: weight is 0..1024, n a side of up to 2^28 pixels.
Integer Part(Integer weight, Integer n) {
  // Worked case: weight 512 of a side of 800 gives (512 * 800) >> 10 = 400.
  return static_cast<Integer>((static_cast<Int64>(weight) * n) >> 10);
}

HDC DcOf(TBitmap* bitmap) { return bitmap->GetCanvas()->GetHandle(); }

void CopyRgbPixels(Byte* dest, const Byte* src, Integer pixels) {
  // Three bytes per pixel; memmove lets source and destination overlap, and a count of zero or
  // less copies nothing.
  if (pixels > 0) std::memmove(dest, src, static_cast<size_t>(pixels) * 3);
}

}  // namespace

TIETransitionEffects::TIETransitionEffects(TIETransitionView* view)
    : view_(view), sourceShot_(NewShot()), targetShot_(NewShot()), currentFrame_(NewShot()) {
  // The timer belongs to the view when the view is a component, as its other parts do.
  timer_ = new TTimer(dynamic_cast<TComponent*>(view));
  // Created disabled with a 1 ms interval; how far a transition has got comes from elapsed ticks,
  // not from counting timer events.
  timer_->SetEnabled(false);
  timer_->SetInterval(1);
  timer_->SetOnTimer([this](TObject* sender) { TimerEvent(sender); });
}

TIETransitionEffects::~TIETransitionEffects() {
  // running_ is cleared first so a timer event arriving during teardown returns at once.
  running_ = false;
  delete timer_;
}

void TIETransitionEffects::SetSizes(Integer width, Integer height) {
  // Stops any run first, since its cached row pointers would outlive the resize; negative sizes
  // clamp to 0.
  Stop();
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // A size no bitmap can hold releases their pixels instead; Run, finding the
  // bitmaps of another size, then draws nothing.
  const bool held = BitmapsHold(width_, height_);
  for (TBitmap* bitmap : {currentFrame_.get(), sourceShot_.get(), targetShot_.get()})
    bitmap->SetSize(held ? width_ : 1, held ? height_ : 1);
}

void TIETransitionEffects::Run(bool updateOnStop) {
  if (transition_ == TIETransitionType::iettNone) return;
  // A run restarted while running gives back its paint lock first, so the LockPaint below is not
  // taken twice.
  if (running_) view_->NPUnLockPaint();
  updateOnStop_ = updateOnStop;
  running_ = true;
  step_ = 0;
  // drawnCount_ restarts the running total of pixels or boxes that the random dissolves have
  // already drawn.
  drawnCount_ = 0;
  bool sized = true;
  for (TBitmap* bitmap : {currentFrame_.get(), sourceShot_.get(), targetShot_.get()})
    sized = sized && bitmap->GetWidth() == width_ && bitmap->GetHeight() == height_ &&
            bitmap->GetPixelFormat() == TPixelFormat::pf24bit;
  // The rows are walked at width x height: bitmaps the owner reshaped cannot run,
  // and neither can a frame without a row or a column.
  if ((width_ < 2 && height_ < 2) || width_ <= 0 || height_ <= 0 || !sized) {
    running_ = false;
    timer_->SetEnabled(false);
    return;
  }
  view_->LockPaint();
  // Row pointers are fetched once per run and stay valid until the bitmaps are resized, which only
  // SetSizes and Stop do, and both end the run first.
  sourceRows_.assign(static_cast<size_t>(height_), nullptr);
  targetRows_.assign(static_cast<size_t>(height_), nullptr);
  frameRows_.assign(static_cast<size_t>(height_), nullptr);
  for (Integer y = 0; y < height_; ++y) {
    sourceRows_[static_cast<size_t>(y)] = static_cast<Byte*>(sourceShot_->ScanLine(y));
    targetRows_[static_cast<size_t>(y)] = static_cast<Byte*>(targetShot_->ScanLine(y));
    frameRows_[static_cast<size_t>(y)] = static_cast<Byte*>(currentFrame_->ScanLine(y));
  }
  startTick_ = GetTickCount();
  // Enabled last, after every row pointer is set, so the first event finds them ready.
  timer_->SetEnabled(true);
}

void TIETransitionEffects::Stop() {
  // Ends whatever runs, even when the owner changed Transition meanwhile, so the
  // timer never keeps firing with the view locked.
  if (!running_) return;
  timer_->SetEnabled(false);
  running_ = false;
  sourceRows_.clear();
  targetRows_.clear();
  frameRows_.clear();
  // The bitmaps shrink back to 1 x 1 and the sizes become 1, so a new Run needs SetSizes and fresh
  // shots; without them it stops at once.
  for (TBitmap* bitmap : {currentFrame_.get(), sourceShot_.get(), targetShot_.get()})
    bitmap->SetSize(1, 1);
  width_ = 1;
  height_ = 1;
  // Gives back the lock Run took with LockPaint.
  view_->NPUnLockPaint();
  if (updateOnStop_) view_->Update();
}

void TIETransitionEffects::TimerEvent(TObject* /*sender*/) {
  if (!running_) return;
  // The frame drawn is the step computed on the previous event; the first event draws step 0.
  DrawStep(step_);
  BitBlt(view_->GetCanvas()->GetHandle(), 0, 0, width_, height_, DcOf(currentFrame_.get()), 0, 0,
         SRCCOPY);
  const DWORD elapsed = GetTickCount() - startTick_;
  // A duration of 0 or less has nothing to show after the first frame.
  if (duration_ <= 0 || elapsed >= static_cast<DWORD>(duration_)) {
    Stop();
    return;
  }
  // Worked case: a duration of 500 ms and 250 ms elapsed give 250 / 500 * 1024 = 512.
  const double step = std::trunc(static_cast<double>(elapsed) / duration_ * kFullStep);
  step_ = step >= kFullStep ? kFullStep : static_cast<Integer>(step);
}

void TIETransitionEffects::DrawStep(Integer step) {
  using T = TIETransitionType;
  // iettNone draws nothing; every other kind gets the step unchanged and clamps it itself.
  switch (transition_) {
    case T::iettNone: break;
    case T::iettCrossDissolve: CrossDissolve(step); break;
    case T::iettFadeOut: FadeOut(step); break;
    case T::iettFadeIn: FadeIn(step); break;
    case T::iettFadeOutIn: FadeOutIn(step); break;
    case T::iettLeftRight1: LeftRight1(step); break;
    case T::iettLeftRight2: LeftRight2(step); break;
    case T::iettRightLeft1: RightLeft1(step); break;
    case T::iettRightLeft2: RightLeft2(step); break;
    case T::iettUpDown1: UpDown1(step); break;
    case T::iettUpDown2: UpDown2(step); break;
    case T::iettDownUp1: DownUp1(step); break;
    case T::iettDownUp2: DownUp2(step); break;
    case T::iettFromUpLeft: FromUpLeft(step); break;
    case T::iettFromUpRight: FromUpRight(step); break;
    case T::iettFromBottomLeft: FromBottomLeft(step); break;
    case T::iettFromBottomRight: FromBottomRight(step); break;
    case T::iettMoveLeftRight1: MoveLeftRight1(step); break;
    case T::iettMoveLeftRight2: MoveLeftRight2(step); break;
    case T::iettMoveRightLeft1: MoveRightLeft1(step); break;
    case T::iettMoveRightLeft2: MoveRightLeft2(step); break;
    case T::iettMoveUpDown1: MoveUpDown1(step); break;
    case T::iettMoveUpDown2: MoveUpDown2(step); break;
    case T::iettMoveDownUp1: MoveDownUp1(step); break;
    case T::iettMoveDownUp2: MoveDownUp2(step); break;
    case T::iettRandomPoints: RandomPoints(step); break;
    case T::iettRandomBoxes: RandomBoxes(step); break;
    case T::iettCenter1: Center1(step); break;
    case T::iettCenter2: Center2(step); break;
    case T::iettCenterZoom1: CenterZoom1(step); break;
    case T::iettCenterZoom2: CenterZoom2(step); break;
  }
}

// --- Helpers

void TIETransitionEffects::Blend(const std::vector<Byte*>& a, const std::vector<Byte*>& b,
                                 Integer step) {
  // Draws nothing unless RowsReady holds.
  if (!RowsReady()) return;
  // The two weights sum to 1024: with step 256, a byte 200 in a and 40 in b gives (200 * 768 + 40
  // * 256) >> 10 = 160.
  const Integer wa = kFullStep - step;
  const size_t bytes = static_cast<size_t>(width_) * 3;
  for (size_t y = 0; y < frameRows_.size(); ++y) {
    const Byte* pa = a[y];
    const Byte* pb = b[y];
    Byte* pf = frameRows_[y];
    for (size_t i = 0; i < bytes; ++i) pf[i] = static_cast<Byte>((pa[i] * wa + pb[i] * step) >> 10);
  }
}

void TIETransitionEffects::BlendColor(const std::vector<Byte*>& rows, TRGB color, Integer step,
                                      bool colorFirst) {
  if (!RowsReady()) return;
  // colorFirst: the colour weighs 1024 - step and the rows step; otherwise the reverse.
  const Integer wRows = colorFirst ? step : kFullStep - step;
  const Integer wColor = kFullStep - wRows;
  // Stored b, g, r to match the byte order of 24-bit rows; the colour's share is worked out once
  // per call rather than per pixel.
  const Integer c[3] = {color.b * wColor, color.g * wColor, color.r * wColor};
  for (size_t y = 0; y < frameRows_.size(); ++y) {
    const Byte* p = rows[y];
    Byte* pf = frameRows_[y];
    for (Integer x = 0; x < width_; ++x, p += 3, pf += 3) {
      pf[0] = static_cast<Byte>((p[0] * wRows + c[0]) >> 10);
      pf[1] = static_cast<Byte>((p[1] * wRows + c[1]) >> 10);
      pf[2] = static_cast<Byte>((p[2] * wRows + c[2]) >> 10);
    }
  }
}

void TIETransitionEffects::Blit(TBitmap* src, Integer dx, Integer dy, Integer width,
                                Integer height, Integer sx, Integer sy) {
  // Clipped to both bitmaps (all three have the frame's size).
  if (dx < 0) { width += dx; sx -= dx; dx = 0; }
  if (dy < 0) { height += dy; sy -= dy; dy = 0; }
  if (sx < 0) { width += sx; dx -= sx; sx = 0; }
  if (sy < 0) { height += sy; dy -= sy; sy = 0; }
  // Then the width is cut to what is left in both bitmaps, since all three share the frame's size.
  width = std::min({width, width_ - dx, width_ - sx});
  height = std::min({height, height_ - dy, height_ - sy});
  if (width <= 0 || height <= 0) return;
  BitBlt(DcOf(currentFrame_.get()), dx, dy, width, height, DcOf(src), sx, sy, SRCCOPY);
}

void TIETransitionEffects::SourceFirst(Integer step) {
  // Only step 0 repaints the whole source; later steps draw over the previous frame, which is left
  // as it was.
  if (step == 0) Blit(sourceShot_.get(), 0, 0, width_, height_, 0, 0);
}

void TIETransitionEffects::RedLine(Integer x1, Integer y1, Integer x2, Integer y2) {
  TCanvas* canvas = currentFrame_->GetCanvas();
  // Sets the pen for every later line on this canvas as well.
  canvas->GetPen()->SetColor(clRed);
  canvas->MoveTo(x1, y1);
  canvas->LineTo(x2, y2);
}

TRect TIETransitionEffects::CenterRect(Integer step) const {
  // A centred rectangle whose sides are the step's share of the frame: width 800 at step 512 gives
  // left 400 - 200 = 200 and right 200 + 400 = 600.
  const Integer x = width_ / 2 - Part(step, width_ / 2);
  const Integer y = height_ / 2 - Part(step, height_ / 2);
  return TRect{x, y, x + Part(step, width_), y + Part(step, height_)};
}

// --- Blends

void TIETransitionEffects::CrossDissolve(Integer step) {
  step = LimitStep(step);
  Blend(sourceRows_, targetRows_, step);
}

void TIETransitionEffects::FadeOut(Integer step) {
  step = LimitStep(step);
  // colorFirst false: step 0 shows the source and 1024 the view's background colour.
  BlendColor(sourceRows_, TColor2TRGB(view_->GetBackground()), step, false);
}

void TIETransitionEffects::FadeIn(Integer step) {
  step = LimitStep(step);
  // colorFirst true: step 0 shows the background colour and 1024 the target.
  BlendColor(targetRows_, TColor2TRGB(view_->GetBackground()), step, true);
}

void TIETransitionEffects::FadeOutIn(Integer step) {
  step = LimitStep(step);
  // Each half runs at double speed: step 256 is FadeOut(512), step 512 is FadeIn(0), plain
  // background, and step 768 is FadeIn(512).
  if (step < 512)
    FadeOut(2 * step);
  else
    FadeIn(2 * step - kFullStep);
}

// --- Wipes

void TIETransitionEffects::LeftRight1(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  // The target's left columns grow with the step: width 800 at step 256 shows 200 of them.
  Blit(targetShot_.get(), 0, 0, Part(step, width_), height_, 0, 0);
}

void TIETransitionEffects::LeftRight2(Integer step) {
  step = LimitStep(step);
  LeftRight1(step);
  const Integer x = Part(step, width_);
  RedLine(x, 0, x, height_);
}

void TIETransitionEffects::RightLeft1(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  // Rounded in floating point: width 800 at step 256 starts the target at column 600 and copies
  // 200 columns.
  const Integer x = RoundInt(static_cast<double>(width_) * (kFullStep - step) / kFullStep);
  Blit(targetShot_.get(), x, 0, RoundInt(static_cast<double>(step) * width_ / kFullStep), height_, x,
       0);
}

void TIETransitionEffects::RightLeft2(Integer step) {
  step = LimitStep(step);
  RightLeft1(step);
  const Integer x = RoundInt(static_cast<double>(width_) * (kFullStep - step) / kFullStep);
  RedLine(x, 0, x, height_);
}

void TIETransitionEffects::UpDown1(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  // The same rounding as the right-to-left wipe, applied to rows: height 600 at step 512 shows the
  // target's top 300 rows.
  Blit(targetShot_.get(), 0, 0, width_, RoundInt(static_cast<double>(step) * height_ / kFullStep), 0,
       0);
}

void TIETransitionEffects::UpDown2(Integer step) {
  step = LimitStep(step);
  UpDown1(step);
  const Integer y = RoundInt(static_cast<double>(step) * height_ / kFullStep);
  RedLine(0, y, width_, y);
}

void TIETransitionEffects::DownUp1(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  // The target's rows from y to the bottom are copied in place, so its band grows upward.
  const Integer y = RoundInt(static_cast<double>(height_) * (kFullStep - step) / kFullStep);
  Blit(targetShot_.get(), 0, y, width_, RoundInt(static_cast<double>(step) * height_ / kFullStep), 0,
       y);
}

void TIETransitionEffects::DownUp2(Integer step) {
  step = LimitStep(step);
  DownUp1(step);
  const Integer y = RoundInt(static_cast<double>(height_) * (kFullStep - step) / kFullStep);
  RedLine(0, y, width_, y);
}

// --- The target sliding in from a corner

void TIETransitionEffects::FromUpLeft(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  // The remaining share of each side is how far the target still sits off-frame; Blit clips the
  // part outside.
  const Integer dx = Part(kFullStep - step, width_);
  const Integer dy = Part(kFullStep - step, height_);
  // Width 800 at step 256 puts the target at x = -600, so its right 200 columns appear at the left
  // edge.
  Blit(targetShot_.get(), -dx, -dy, width_, height_, 0, 0);
}

void TIETransitionEffects::FromUpRight(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  const Integer dx = Part(kFullStep - step, width_);
  const Integer dy = Part(kFullStep - step, height_);
  // Shifted right and up, so the target's left-bottom part shows at the top-right corner.
  Blit(targetShot_.get(), dx, -dy, width_, height_, 0, 0);
}

void TIETransitionEffects::FromBottomLeft(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  const Integer dx = Part(kFullStep - step, width_);
  const Integer dy = Part(kFullStep - step, height_);
  Blit(targetShot_.get(), -dx, dy, width_, height_, 0, 0);
}

void TIETransitionEffects::FromBottomRight(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  const Integer dx = Part(kFullStep - step, width_);
  const Integer dy = Part(kFullStep - step, height_);
  Blit(targetShot_.get(), dx, dy, width_, height_, 0, 0);
}

// --- Pushes and slides, row by row

void TIETransitionEffects::MoveLeftRight1(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  // Push: c = the step's share of the width; the target's last c columns enter at the left while
  // the source moves right by c and loses its last c columns. Width 800 at step 256 gives c = 200.
  const Integer c = Part(step, width_);
  for (size_t y = 0; y < frameRows_.size(); ++y) {
    CopyRgbPixels(frameRows_[y], targetRows_[y] + 3 * (width_ - c), c);
    CopyRgbPixels(frameRows_[y] + 3 * c, sourceRows_[y], width_ - c);
  }
}

void TIETransitionEffects::MoveLeftRight2(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  const Integer c = Part(step, width_);
  for (size_t y = 0; y < frameRows_.size(); ++y) {
    // Here the target does not move: its first c columns are uncovered in place while the source
    // is pushed out to the right.
    CopyRgbPixels(frameRows_[y], targetRows_[y], c);
    CopyRgbPixels(frameRows_[y] + 3 * c, sourceRows_[y], width_ - c);
  }
}

void TIETransitionEffects::MoveRightLeft1(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  // c is the source's remaining width: its last c columns sit at the left and the target's first
  // width - c columns follow.
  const Integer c = Part(kFullStep - step, width_);
  for (size_t y = 0; y < frameRows_.size(); ++y) {
    CopyRgbPixels(frameRows_[y], sourceRows_[y] + 3 * (width_ - c), c);
    CopyRgbPixels(frameRows_[y] + 3 * c, targetRows_[y], width_ - c);
  }
}

void TIETransitionEffects::MoveRightLeft2(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  const Integer c = Part(kFullStep - step, width_);
  for (size_t y = 0; y < frameRows_.size(); ++y) {
    // The source keeps its place and is covered from the right by the target's first columns
    // sliding in.
    CopyRgbPixels(frameRows_[y], sourceRows_[y], c);
    CopyRgbPixels(frameRows_[y] + 3 * c, targetRows_[y], width_ - c);
  }
}

void TIETransitionEffects::MoveUpDown1(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  // Rows above c come from the target's last c rows; the rest are source rows moved down by c.
  const Integer c = Part(step, height_);
  for (Integer y = 0; y < height_; ++y) {
    const Byte* src = y < c ? targetRows_[static_cast<size_t>(height_ - c + y)]
                            : sourceRows_[static_cast<size_t>(y - c)];
    CopyRgbPixels(frameRows_[static_cast<size_t>(y)], src, width_);
  }
}

void TIETransitionEffects::MoveUpDown2(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  const Integer c = Part(step, height_);
  for (Integer y = 0; y < height_; ++y) {
    const Byte* src =
        y < c ? targetRows_[static_cast<size_t>(y)] : sourceRows_[static_cast<size_t>(y - c)];
    CopyRgbPixels(frameRows_[static_cast<size_t>(y)], src, width_);
  }
}

void TIETransitionEffects::MoveDownUp1(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  // c is the source's remaining height: its last c rows sit at the top and the target's rows
  // follow from row 0.
  const Integer c = Part(kFullStep - step, height_);
  for (Integer y = 0; y < height_; ++y) {
    const Byte* src = y < c ? sourceRows_[static_cast<size_t>(height_ - c + y)]
                            : targetRows_[static_cast<size_t>(y - c)];
    CopyRgbPixels(frameRows_[static_cast<size_t>(y)], src, width_);
  }
}

void TIETransitionEffects::MoveDownUp2(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  const Integer c = Part(kFullStep - step, height_);
  for (Integer y = 0; y < height_; ++y) {
    const Byte* src = y < c ? sourceRows_[static_cast<size_t>(height_ - c + y)]
                            : targetRows_[static_cast<size_t>(y)];
    CopyRgbPixels(frameRows_[static_cast<size_t>(y)], src, width_);
  }
}

// --- Random dissolves

void TIETransitionEffects::RandomPoints(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  // Step 0 lays down the source, which later frames only add target pixels to.
  if (step == 0) {
    for (size_t y = 0; y < frameRows_.size(); ++y) CopyRgbPixels(frameRows_[y], sourceRows_[y], width_);
    return;
  }
  // Total points per row grow with the square of the step: width 180 at step 1024 gives 1024 * 180
  // * (1024 / 180) / 1024 = 1024.
  const Integer total = RoundInt(static_cast<double>(step) * width_ * (step / 180.0) / kFullStep);
  const Integer n = total - drawnCount_;
  // Only the points not yet drawn since Run are added; columns are drawn at random and may repeat,
  // so some pixels can stay source at the end.
  drawnCount_ = total;
  if (n <= 0 || width_ <= 0) return;
  std::uniform_int_distribution<Integer> column(0, width_ - 1);
  for (size_t y = 0; y < frameRows_.size(); ++y)
    for (Integer i = 0; i < n; ++i) {
      const Integer x = column(random_);
      CopyRgbPixels(frameRows_[y] + 3 * x, targetRows_[y] + 3 * x, 1);
    }
}

void TIETransitionEffects::RandomBoxes(Integer step) {
  step = LimitStep(step);
  if (!RowsReady()) return;
  if (step == 0) {
    for (size_t y = 0; y < frameRows_.size(); ++y) CopyRgbPixels(frameRows_[y], sourceRows_[y], width_);
    return;
  }
  // The number of 8 x 8 blocks in the frame: 800 x 600 gives 7500.
  const double blocks = static_cast<double>((static_cast<Int64>(width_) * height_) / 64);
  const Integer total = RoundInt(step * blocks * (step / 180.0) / kFullStep);
  const Integer n = total - drawnCount_;
  drawnCount_ = total;
  if (n <= 0 || width_ <= 0 || height_ <= 0) return;
  std::uniform_int_distribution<Integer> column(0, width_ - 1);
  std::uniform_int_distribution<Integer> row(0, height_ - 1);
  for (Integer i = 0; i < n; ++i) {
    // Masking with ~7 aligns each box to a multiple of 8, and boxes at the right and bottom edges
    // are cut to the frame.
    const Integer x = column(random_) & ~7;
    const Integer y = row(random_) & ~7;
    const Integer w = std::min(8, width_ - x);
    for (Integer r = y; r < std::min(y + 8, height_); ++r)
      CopyRgbPixels(frameRows_[static_cast<size_t>(r)] + 3 * x,
                 targetRows_[static_cast<size_t>(r)] + 3 * x, w);
  }
}

// --- From the centre

void TIETransitionEffects::Center1(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  const TRect r = CenterRect(step);
  Blit(targetShot_.get(), r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top);
}

void TIETransitionEffects::Center2(Integer step) {
  step = LimitStep(step);
  // The whole target is redrawn every step, and the centred source rectangle over it shrinks from
  // full size at step 0 to nothing at 1024.
  Blit(targetShot_.get(), 0, 0, width_, height_, 0, 0);
  const TRect r = CenterRect(kFullStep - step);
  Blit(sourceShot_.get(), r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top);
}

void TIETransitionEffects::CenterZoom1(Integer step) {
  step = LimitStep(step);
  SourceFirst(step);
  const TRect r = CenterRect(step);
  // At step 0 the rectangle is empty and nothing is stretched; after that the whole target is
  // scaled into the growing rectangle.
  if (r.right <= r.left || r.bottom <= r.top) return;
  StretchBlt(DcOf(currentFrame_.get()), r.left, r.top, r.right - r.left, r.bottom - r.top,
             DcOf(targetShot_.get()), 0, 0, width_, height_, SRCCOPY);
}

void TIETransitionEffects::CenterZoom2(Integer step) {
  step = LimitStep(step);
  Blit(targetShot_.get(), 0, 0, width_, height_, 0, 0);
  const TRect r = CenterRect(kFullStep - step);
  // The whole source is scaled into a rectangle that shrinks over the target; at step 1024 it is
  // empty and only the target shows.
  if (r.right <= r.left || r.bottom <= r.top) return;
  StretchBlt(DcOf(currentFrame_.get()), r.left, r.top, r.right - r.left, r.bottom - r.top,
             DcOf(sourceShot_.get()), 0, 0, width_, height_, SRCCOPY);
}
