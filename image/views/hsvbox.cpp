// The HSV colour box: the square and the bar drawn into a bitmap, inverted grips and
// the mouse.
#include "image/views/hsvbox.h"

#include <algorithm>

#include "image/proc/dadiravproc_colour.h"
#include "image/views/boxdrawing.h"
#include "platform/rtl/Math.h"
#include "platform/win/Messages.h"

namespace {

// Writes one pixel of a 24-bit bitmap, whose rows hold blue, green and red bytes in that order, so
// pixel x starts at byte x*3. Nothing here checks bounds; the loops that call it stay inside the
// bitmap.
void PutPixel(TBitmap* bitmap, Integer x, Integer y, TRGB c) {
  auto* row = static_cast<Byte*>(bitmap->ScanLine(y));
  row[x * 3] = c.b;
  row[x * 3 + 1] = c.g;
  row[x * 3 + 2] = c.r;
}

Integer RoundToInteger(double v) { return static_cast<Integer>(Round(v)); }

}  // namespace

// The control and its bitmap both start at 105 by 105. The bar, the square and the grips are drawn
// once here, so the bitmap is complete before the first Paint.
THSVBox::THSVBox(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(GetControlStyle() + csAcceptsControls + csOpaque);
  bitmap_ = std::make_unique<TBitmap>();
  bitmap_->SetPixelFormat(pf24bit);
  SetBounds(GetLeft(), GetTop(), 105, 105);
  bitmap_->SetSize(105, 105);
  DrawHue();
  DrawValSat();
  DrawGrips();
}

THSVBox::~THSVBox() = default;

// The square gets whatever width the gap and the hue bar leave. For example, a 105-pixel bitmap
// with a gap of 10 and a bar of 15 leaves a square 80 pixels wide.
Integer THSVBox::SquareWidth() const {
  return bitmap_->GetWidth() - barsDistance_ - hueBarWidth_;
}

// Fills the square for the current hue: saturation grows left to right and value grows bottom to
// top, because row b is written at H-1-b. With H=105, vStep is about 0.952, so the bottom row gets
// value 0 and the top row (b=104) gets value 99. This overwrites any grip inside the square, so
// callers draw the grips again afterwards.
void THSVBox::DrawValSat() {
  const Integer S = SquareWidth(), H = bitmap_->GetHeight();
  // Nothing to draw in a square without width or height.
  if (S <= 0 || H <= 0) return;
  const double vStep = static_cast<float>(100.0 / H);
  const double sStep = static_cast<float>(100.0 / S);
  for (Integer b = 0; b < H; ++b) {
    const Integer value = static_cast<Integer>(b * vStep);
    for (Integer e = 0; e < S; ++e) {
      TRGB c{};
      HSV2RGB(c, hue_, static_cast<Integer>(e * sStep), value);
      PutPixel(bitmap_.get(), e, H - 1 - b, c);
    }
  }
}

// Fills the gap with the background colour and the bar with one hue per row, counted from the
// bottom: hue = row*360/H, at saturation and value 99. The Int64 product keeps row*360 from
// overflowing on very tall bitmaps.
void THSVBox::DrawHue() {
  const Integer W = bitmap_->GetWidth(), H = bitmap_->GetHeight();
  if (W <= 0 || H <= 0) return;
  const Integer S = SquareWidth();
  const Integer rgb = ColorToRGB(background_);
  // TRGB is brace-initialised blue first, as in SetRGB, and red is the low byte of the RGB value,
  // as SetColor reads it.
  const TRGB back{static_cast<Byte>((rgb >> 16) & 0xFF), static_cast<Byte>((rgb >> 8) & 0xFF),
                  static_cast<Byte>(rgb & 0xFF)};
  for (Integer row = 0; row < H; ++row) {
    const Integer y = H - 1 - row;
    for (Integer x = std::max(S, 0); x < std::min(S + barsDistance_, W); ++x)
      PutPixel(bitmap_.get(), x, y, back);
    TRGB c{};
    HSV2RGB(c, static_cast<Integer>(static_cast<Int64>(row) * 360 / H), 99, 99);
    for (Integer x = std::max(S + barsDistance_, 0); x < W; ++x) PutPixel(bitmap_.get(), x, y, c);
  }
}

// The grips are drawn with an inverting pen, so drawing them twice at the same place restores the
// pixels underneath. That is why the setters and XMouseMove call this once before changing hue,
// saturation or value (erasing the old grips) and once after (drawing the new ones). Pen mode and
// brush style are restored at the end.
void THSVBox::DrawGrips() {
  const Integer W = bitmap_->GetWidth(), H = bitmap_->GetHeight();
  const Integer S = SquareWidth();
  if (W <= 0 || H <= 0) return;
  TCanvas* canvas = bitmap_->GetCanvas();
  canvas->GetPen()->SetStyle(psSolid);
  canvas->GetPen()->SetMode(pmNot);
  canvas->GetPen()->SetWidth(1);
  canvas->GetBrush()->SetStyle(bsClear);
  // Hue 359 sits at the top row. For example, with H=105 and hue 180 the grip centre is
  // round(104*179/360) = 52.
  const Integer hy = RoundToInteger((H - 1) * (359 - hue_) / 360.0);
  canvas->Rectangle(W - hueBarWidth_, hy - 2, GetWidth(), hy + 2);
  // Saturation 0..99 maps onto 0..S-1, and value 99 maps to the top: val 99 gives sy = H-(H-1) =
  // 1.
  const Integer sx = RoundToInteger(sat_ / 99.0 * (S - 1));
  const Integer sy = H - RoundToInteger((H - 1) * val_ / 99.0);
  canvas->Rectangle(sx - 3, sy - 4, sx + 3, sy + 2);
  canvas->GetPen()->SetMode(pmCopy);
  canvas->GetBrush()->SetStyle(bsSolid);
}

// Derives the three channels and the TColor, red in the low byte, from the current hue, saturation
// and value.
void THSVBox::RecomputeRGB() {
  TRGB c{};
  HSV2RGB(c, hue_, sat_, val_);
  red_ = c.r;
  green_ = c.g;
  blue_ = c.b;
  color_ = static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16));
}

// Takes a point in bitmap coordinates. Left of the square's edge it sets saturation and value; in
// the bar it sets hue and repaints the square; in the gap it changes nothing. For example, with
// S=80, x=40 gives sat = round(40/79*99) = 50. OnChange fires after the RGB values are recomputed,
// and the new grips are drawn before Paint.
void THSVBox::XMouseMove(Integer x, Integer y) {
  const Integer W = bitmap_->GetWidth(), H = bitmap_->GetHeight();
  const Integer S = SquareWidth();
  // A square or a bar of one pixel or less has no scale to read.
  if (S <= 1 || H <= 1) return;
  if (x < S) {
    DrawGrips();
    sat_ = std::clamp(RoundToInteger(static_cast<double>(x) / (S - 1) * 99), 0, 99);
    val_ = std::clamp(99 - RoundToInteger(static_cast<double>(y) / (H - 1) * 99), 0, 99);
  } else if (x >= W - hueBarWidth_) {
    DrawGrips();
    // y=0 (top) gives hue 359, and y=H-1 gives hue 0, matching the bar drawn by DrawHue.
    hue_ = std::clamp(359 - RoundToInteger(static_cast<double>(y) / (H - 1) * 359), 0, 359);
    DrawValSat();
  } else {
    return;  // the gap between square and bar
  }
  RecomputeRGB();
  if (OnChange) OnChange(this);
  DrawGrips();
  Paint();
}

// Does nothing until the window exists. When FitDrawingToClient reports a change, everything is
// redrawn before the bitmap is copied to the canvas.
void THSVBox::Paint() {
  if (!HandleAllocated()) return;
  if (FitDrawingToClient(this, bitmap_.get())) Redraw();
  GetCanvas()->Draw(0, 0, bitmap_.get());
}

void THSVBox::Redraw() {
  DrawHue();
  DrawValSat();
  DrawGrips();
  Invalidate();
}

void THSVBox::Dispatch(TMessage& message) {
  switch (message.Msg) {
    // The background is never erased; Paint draws the bitmap at the origin instead.
    case WM_ERASEBKGND:
      message.Result = 0;
      return;
    default:
      TCustomControl::Dispatch(message);
  }
}

// A left click picks the drag mode: 2 in the hue bar, 1 in the square, 0 (no drag) in the gap. A
// click outside the gap is applied at once.
void THSVBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const Integer W = bitmap_->GetWidth(), S = SquareWidth();
  if (x >= S && x < W - hueBarWidth_) {
    dragMode_ = 0;
    return;
  }
  dragMode_ = x >= W - hueBarWidth_ ? 2 : 1;
  XMouseMove(x, y);
}

// While the mouse is captured, the point is held inside the area the drag began in. A square drag
// keeps x below S, and a hue drag keeps x at or above S+barsDistance_, which equals
// W-hueBarWidth_, the bar's left edge. Either way the drag keeps working after the pointer leaves
// that area.
void THSVBox::MouseMove(TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!GetMouseCapture() || dragMode_ == 0) return;
  const Integer W = bitmap_->GetWidth(), H = bitmap_->GetHeight(), S = SquareWidth();
  x = std::max(x, 0);
  y = std::clamp(y, 0, std::max(H - 1, 0));
  if (dragMode_ == 1)
    x = std::min(x, S - 1);
  else
    x = std::clamp(x, S + barsDistance_, std::max(W - 1, S + barsDistance_));
  XMouseMove(x, y);
}

void THSVBox::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseUp(button, shift, x, y);
  // Any button release ends the drag.
  dragMode_ = 0;
}

// Clamps to 0..359 and repaints the square, which depends on hue.
void THSVBox::SetHue(Integer h) {
  h = std::clamp(h, 0, 359);
  DrawGrips();
  hue_ = h;
  RecomputeRGB();
  DrawValSat();
  DrawGrips();
  Paint();
}

// Saturation does not change the square's colours, so only the grips move.
void THSVBox::SetSat(Integer s) {
  DrawGrips();
  sat_ = std::clamp(s, 0, 99);
  RecomputeRGB();
  DrawGrips();
  Paint();
}

void THSVBox::SetVal(Integer v) {
  DrawGrips();
  val_ = std::clamp(v, 0, 99);
  RecomputeRGB();
  DrawGrips();
  Paint();
}

void THSVBox::SetRGB(Byte r, Byte g, Byte b) {
  DrawGrips();
  red_ = r;
  green_ = g;
  blue_ = b;
  // RGB2HSV writes hue_, sat_ and val_ directly; the square is then repainted for the new hue.
  RGB2HSV(TRGB{b, g, r}, hue_, sat_, val_);
  color_ = static_cast<TColor>(r | (g << 8) | (b << 16));
  DrawValSat();
  DrawGrips();
  Paint();
}

void THSVBox::SetColor(TColor c) {
  DrawGrips();
  // ColorToRGB resolves c to plain RGB, red in the low byte, while color_ keeps c exactly as
  // given.
  const Integer rgb = ColorToRGB(c);
  red_ = static_cast<Byte>(rgb & 0xFF);
  green_ = static_cast<Byte>((rgb >> 8) & 0xFF);
  blue_ = static_cast<Byte>((rgb >> 16) & 0xFF);
  RGB2HSV(TRGB{blue_, green_, red_}, hue_, sat_, val_);
  color_ = c;
  DrawValSat();
  DrawGrips();
  Paint();
}

void THSVBox::SetBackground(TColor value) {
  background_ = value;
  Redraw();
}

void THSVBox::SetHueBarWidth(Integer value) {
  // Negative widths are ignored; any other value redraws everything.
  if (value < 0) return;
  hueBarWidth_ = value;
  Redraw();
}

void THSVBox::SetBarsDistance(Integer value) {
  if (value < 0) return;
  barsDistance_ = value;
  Redraw();
}

// After the inherited resize, the bitmap is refitted to the client and fully redrawn if it
// changed.
void THSVBox::Resize() {
  TCustomControl::Resize();
  if (FitDrawingToClient(this, bitmap_.get())) Redraw();
}
