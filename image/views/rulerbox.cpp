// The ruler box: grips and ruler drawn into a bitmap, the unit-to-pixel mapping, the
// limits of grips and view, and dragging with scrolling past the ends.
#include "image/views/rulerbox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/views/boxdrawing.h"
#include "image/views/dadiravview_internal.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiText.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"

using dadiravview::ClampSat;
using dadiravview::OnSurface;
using dadiravview::RoundSat;
using dadiravview::TruncSat;

// Starts with one grip coloured like the background and limited to the view range. It then draws
// once, so the 300 x 40 bitmap holds a picture before the first Paint.
TRulerBox::TRulerBox(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(GetControlStyle() + csOpaque);
  bitmap_ = std::make_unique<TBitmap>();
  bitmap_->SetPixelFormat(pf24bit);
  SetBounds(GetLeft(), GetTop(), 300, 40);
  bitmap_->SetSize(300, 40);
  auto grip = std::make_unique<Grip>();
  grip->color = background_;
  grip->min = viewMin_;
  grip->max = viewMax_;
  grips_.push_back(std::move(grip));
  Update();
}

TRulerBox::~TRulerBox() = default;

Integer TRulerBox::AlongExtent() const {
  return rulerDir_ == rdHorizontal ? bitmap_->GetWidth() : bitmap_->GetHeight();
}

Integer TRulerBox::CrossExtent() const {
  return rulerDir_ == rdHorizontal ? bitmap_->GetHeight() : bitmap_->GetWidth();
}

// FitDrawingToClient sizes the bitmap to the client first, so the scale, grips and ruler are
// worked out for the current size. With fitInView_, the scale is width / (viewMax_ - viewMin_): a
// 300-pixel bitmap over 0..50 gives 6 dots per unit.
void TRulerBox::Update() {
  FitDrawingToClient(this, bitmap_.get());
  // Fitting needs a range to fit.
  if (fitInView_ && viewMax_ > viewMin_ && bitmap_->GetWidth() > 0) {
    dotPerUnit_ = bitmap_->GetWidth() / (viewMax_ - viewMin_);
    AdjustViewLimits();
  }
  RepaintGrips();
  RepaintRuler();
  Invalidate();
}

void TRulerBox::Paint() {
  if (!HandleAllocated()) return;
  // When FitDrawingToClient returns true, the picture is rebuilt before it is copied to the
  // screen.
  if (FitDrawingToClient(this, bitmap_.get())) Update();
  GetCanvas()->Draw(0, 0, bitmap_.get());
}

void TRulerBox::Dispatch(TMessage& message) {
  switch (message.Msg) {
    // Erasing is skipped because Paint covers the client with the bitmap.
    case WM_ERASEBKGND:
      message.Result = 0;
      return;
    // A font change redraws, because the ruler's height and its labels depend on the font.
    case CM_FONTCHANGED:
      TCustomControl::Dispatch(message);
      Update();
      return;
    default:
      TCustomControl::Dispatch(message);
  }
}

// --- Grips ---------------------------------------------------------------------------------------

void TRulerBox::SetGripsCount(Integer n) {
  // A negative count becomes 0, and shrinking drops the last grips. New grips get the background
  // colour and the view limits, as the constructor's grip does.
  n = std::max(n, 0);
  if (n == GetGripsCount()) return;
  const size_t old = grips_.size();
  grips_.resize(static_cast<size_t>(n));
  for (size_t i = old; i < grips_.size(); ++i) {
    auto grip = std::make_unique<Grip>();
    grip->color = background_;
    grip->min = viewMin_;
    grip->max = viewMax_;
    grips_[i] = std::move(grip);
  }
  Update();
}

// The getters return 0, or gkTriangle for the kind, when the index is out of range.
double TRulerBox::GetGripsPos(Integer i) const {
  return i >= 0 && i < GetGripsCount() ? grips_[static_cast<size_t>(i)]->pos : 0;
}

void TRulerBox::FireMove(Integer grip) {
  if (OnRulerPosChange) OnRulerPosChange(this, grip);
}

// Sets the position, pulls it back inside the grip's limits, notifies and redraws.
void TRulerBox::SetGripsPos(Integer i, double v) {
  if (i < 0 || i >= GetGripsCount()) return;
  grips_[static_cast<size_t>(i)]->pos = v;
  AdjustGripLimits(i);
  FireMove(i);
  Update();
  Paint();
}

TColor TRulerBox::GetGripsCol(Integer i) const {
  return i >= 0 && i < GetGripsCount() ? grips_[static_cast<size_t>(i)]->color : 0;
}

void TRulerBox::SetGripsCol(Integer i, TColor c) {
  if (i < 0 || i >= GetGripsCount()) return;
  grips_[static_cast<size_t>(i)]->color = c;
  Update();
}

TGripKind TRulerBox::GetGripsKind(Integer i) const {
  return i >= 0 && i < GetGripsCount() ? grips_[static_cast<size_t>(i)]->kind : gkTriangle;
}

void TRulerBox::SetGripsKind(Integer i, TGripKind k) {
  if (i >= 0 && i < GetGripsCount()) grips_[static_cast<size_t>(i)]->kind = k;
  Update();
}

double TRulerBox::GetGripsMin(Integer i) const {
  return i >= 0 && i < GetGripsCount() ? grips_[static_cast<size_t>(i)]->min : 0;
}

void TRulerBox::SetGripsMin(Integer i, double v) {
  if (i < 0 || i >= GetGripsCount()) return;
  grips_[static_cast<size_t>(i)]->min = v;
  // A changed limit can put any grip outside its range, so every grip is clamped again.
  for (Integer k = 0; k < GetGripsCount(); ++k) AdjustGripLimits(k);
  Update();
}

double TRulerBox::GetGripsMax(Integer i) const {
  return i >= 0 && i < GetGripsCount() ? grips_[static_cast<size_t>(i)]->max : 0;
}

void TRulerBox::SetGripsMax(Integer i, double v) {
  if (i < 0 || i >= GetGripsCount()) return;
  grips_[static_cast<size_t>(i)]->max = v;
  for (Integer k = 0; k < GetGripsCount(); ++k) AdjustGripLimits(k);
  Update();
}

// Only a grip whose max is above its min is clamped. The clamp goes through SetGripsPos, which
// calls back here with the position now at the limit, so the second call changes nothing. Example:
// with limits 0..10, a position of 12 becomes 10.
void TRulerBox::AdjustGripLimits(Integer i) {
  if (i < 0 || i >= GetGripsCount()) return;
  const Grip& g = *grips_[static_cast<size_t>(i)];
  if (!(g.max > g.min)) return;
  if (g.pos < g.min)
    SetGripsPos(i, g.min);
  else if (g.pos > g.max)
    SetGripsPos(i, g.max);
}

// --- View ------------------------------------------------------------------------------------------

void TRulerBox::AdjustViewLimits() {
  // An empty or reversed view range leaves viewPos_ alone. Otherwise the visible window is pulled
  // back inside the range: with a view of 0..100 and 40 units visible, a viewPos_ of 80 becomes
  // 60.
  if (viewMin_ >= viewMax_) return;
  if (viewPos_ < viewMin_)
    viewPos_ = viewMin_;
  else if (viewMax_ - GetWidthInUnit() < viewPos_)
    viewPos_ = viewMax_ - GetWidthInUnit();
}

void TRulerBox::SetViewPos(double v) {
  // Values that are not finite are ignored.
  if (!std::isfinite(v)) return;
  viewPos_ = v;
  AdjustViewLimits();
  Update();
  Paint();
}

void TRulerBox::SetViewMin(double v) {
  viewMin_ = v;
  AdjustViewLimits();
  // Setting a view limit also overwrites every grip's limit with it.
  for (auto& g : grips_) g->min = v;
  Update();
}

void TRulerBox::SetViewMax(double v) {
  viewMax_ = v;
  AdjustViewLimits();
  for (auto& g : grips_) g->max = v;
  Update();
}

void TRulerBox::SetDPU(double v) {
  // In design mode with fitting on, the scale comes from the view range, so a value set here is
  // ignored. A scale that is not positive, or not finite, is rejected because the scale divides
  // lengths elsewhere.
  if (GetComponentState().Contains(csDesigning) && fitInView_) return;
  if (!(v > 0) || !std::isfinite(v)) return;
  dotPerUnit_ = v;
  Update();
  Paint();
}

void TRulerBox::SetFrequency(double v) {
  if (!(v > 0) || !std::isfinite(v)) return;
  frequency_ = v;
  Update();
  Paint();
}

void TRulerBox::SetLabelFreq(double v) {
  if (!(v > 0) || !std::isfinite(v)) return;
  labelFreq_ = v;
  Update();
  Paint();
}

void TRulerBox::SetFitInView(bool v) {
  fitInView_ = v;
  Update();
}

void TRulerBox::SetHexLabels(bool v) {
  hexLabels_ = v;
  Update();
}

void TRulerBox::SetRulerDir(TRulerDir v) {
  rulerDir_ = v;
  Update();
}

void TRulerBox::SetRulerColor(TColor v) {
  rulerColor_ = v;
  Update();
}

void TRulerBox::SetRuler(bool v) {
  ruler_ = v;
  Update();
}

void TRulerBox::SetGripsDir(TGripsDir v) {
  gripsDir_ = v;
  Update();
}

void TRulerBox::SetGripBaseDim(Integer v) {
  gripBaseDim_ = v;
  Update();
}

void TRulerBox::SetBackground(TColor v) {
  background_ = v;
  Update();
}

// --- Geometry ----------------------------------------------------------------------------------------

Integer TRulerBox::GetRulerHeight() {
  // Example: a font height of -11 gives trunc(11 * 1.7) + 3 = 21 pixels. Without the ruler the
  // height is 0.
  if (!ruler_) return 0;
  // Any font height, the most negative included, gives a height that stops at the
  // largest Integer.
  return ClampSat(Int64{TruncSat(std::fabs(static_cast<double>(GetFont()->GetHeight())) * 1.7)} + 3);
}

// Example: 300 pixels at 6 dots per unit show 50 units.
double TRulerBox::GetWidthInUnit() const { return bitmap_->GetWidth() / dotPerUnit_; }

// The grip's pixel offset from viewPos_: a grip at 15 with viewPos_ 10 and a scale of 6 lands at
// pixel 30.
Integer TRulerBox::GetXGripPos(Integer i) const {
  return RoundSat((GetGripsPos(i) - viewPos_) * dotPerUnit_);
}

// Builds the outline in horizontal terms: x runs along the ruler, the base b lies on the edge away
// from the ruler, and the tip t touches the ruler band. For a vertical ruler the coordinates are
// swapped at the end. In design mode the grips are spaced by index so that each one can be seen.
void TRulerBox::GetGripPoly(Integer i, std::vector<TPoint>& points) {
  points.clear();
  if (i < 0 || i >= GetGripsCount()) return;
  // The grip's place saturates at a view position far away, and the base may be as
  // wide as an Integer: the corners are taken in 64 bits and stop at the Integer's ends.
  const Int64 x = GetComponentState().Contains(csDesigning) ? i * (Int64{gripBaseDim_} + 5)
                                                            : GetXGripPos(i);
  const Int64 C = CrossExtent(), R = GetRulerHeight();
  const bool up = gripsDir_ == gdUp;
  const Int64 b = up ? C - 1 : 0;
  const Int64 t = up ? R : C - 1 - R;
  const Int64 half = gripBaseDim_ / 2, quarter = gripBaseDim_ / 4;
  auto pt = [](Int64 px, Int64 py) { return TPoint{ClampSat(px), ClampSat(py)}; };
  switch (GetGripsKind(i)) {
    case gkTriangle:
      points = {pt(x - half, b), pt(x + half, b), pt(x, t)};
      break;
    case gkLeftTriangle:
      points = {pt(x - half, b), pt(x, b), pt(x, t)};
      break;
    case gkRightTriangle:
      points = {pt(x, b), pt(x + half, b), pt(x, t)};
      break;
    case gkArrow: {
      // The shaft meets the head a third of the way from the tip in both directions. Example:
      // pointing up with C 40 and R 21 gives b 39, t 21 and m 27.
      const Int64 m = up ? t + (b - t) / 3 : b + (t - b) / 3 * 2;
      points = {pt(x - quarter, b), pt(x + quarter, b), pt(x + quarter, m), pt(x + half, m),
                pt(x, t),           pt(x - half, m),    pt(x - quarter, m)};
      break;
    }
    case gkArrow2: {
      const Int64 m = up ? t + (b - t) / 2 : b + (t - b) / 2;
      points = {pt(x - half, b), pt(x + half, b), pt(x + half, m), pt(x, t), pt(x - half, m)};
      break;
    }
  }
  if (rulerDir_ == rdVertical)
    for (TPoint& p : points) std::swap(p.x, p.y);
}

// The bounding box of the outline, with right and bottom one past the outermost points, the
// exclusive form GetClickedGrip tests against.
TRect TRulerBox::GetGripRect(Integer i) {
  std::vector<TPoint> pts;
  GetGripPoly(i, pts);
  if (pts.empty()) return TRect{0, 0, 0, 0};
  TRect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const TPoint& p : pts) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  r.right = ClampSat(Int64{r.right} + 1);
  r.bottom = ClampSat(Int64{r.bottom} + 1);
  return r;
}

Integer TRulerBox::GetClickedGrip(Integer x, Integer y) {
  // The search runs from the last grip, because later grips are drawn over earlier ones and the
  // one on top should win.
  for (Integer i = GetGripsCount() - 1; i >= 0; --i) {
    const TRect r = GetGripRect(i);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

// --- Drawing -----------------------------------------------------------------------------------------

void TRulerBox::RepaintGrips() {
  // Clears only the grips' area, the part outside the ruler band of R + 1 pixels. It then draws
  // every grip in index order with a black outline, so later grips cover earlier ones.
  const Integer W = bitmap_->GetWidth(), H = bitmap_->GetHeight();
  if (W <= 0 || H <= 0) return;
  TCanvas* canvas = bitmap_->GetCanvas();
  const Int64 R = GetRulerHeight();
  const Int64 band = ruler_ ? R + 1 : 0;
  TRect area{0, 0, W, H};
  if (rulerDir_ == rdHorizontal) {
    if (gripsDir_ == gdUp)
      area.top = OnSurface(band);
    else
      area.bottom = OnSurface(H - band);
  } else {
    if (gripsDir_ == gdUp)
      area.left = OnSurface(band);
    else
      area.right = OnSurface(W - band);
  }
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(background_);
  canvas->FillRect(area);
  canvas->GetPen()->SetMode(pmCopy);
  canvas->GetPen()->SetStyle(psSolid);
  canvas->GetPen()->SetColor(0);
  std::vector<TPoint> pts;
  for (Integer i = 0; i < GetGripsCount(); ++i) {
    GetGripPoly(i, pts);
    for (TPoint& p : pts) p = TPoint{OnSurface(p.x), OnSurface(p.y)};
    canvas->GetBrush()->SetColor(grips_[static_cast<size_t>(i)]->color);
    canvas->Polygon(std::span<const TPoint>(pts.data(), pts.size()));
  }
}

// Hex labels use the absolute value, capped at 4294967295 and truncated, with leading zeros
// removed and the sign put back. Example: -26.7 gives "00001A", then "-1A"; 0 gives "0".
AnsiString TRulerBox::LabelText(double v) const {
  if (!hexLabels_) return FloatToStr(v);
  const double a = std::min(std::fabs(v), 4294967295.0);
  AnsiString hex = IntToHex(static_cast<Int64>(a), 6);
  size_t k = 0;
  while (k < hex.size() && hex[k] == '0') ++k;
  AnsiString out = k == hex.size() ? AnsiString("0") : AnsiString(hex.substr(k));
  return v < 0 ? "-" + out : out;
}

void TRulerBox::RepaintRuler() {
  // These hold the pixel positions and texts of the last drawing. They are emptied first, so a
  // hidden ruler leaves them empty.
  ticks_.clear();
  labels_.clear();
  labelTexts_.clear();
  if (!ruler_) return;
  const Integer W = bitmap_->GetWidth(), H = bitmap_->GetHeight();
  if (W <= 0 || H <= 0) return;
  const Integer E = AlongExtent();
  const Int64 R = GetRulerHeight();
  const bool horizontal = rulerDir_ == rdHorizontal, up = gripsDir_ == gdUp;
  TCanvas* canvas = bitmap_->GetCanvas();
  TRect band{0, 0, W, H};
  if (horizontal) {
    if (up)
      band.bottom = OnSurface(R + 1);
    else
      band.top = OnSurface(H - R - 1);
  } else {
    if (up)
      band.right = OnSurface(R + 1);
    else
      band.left = OnSurface(W - R - 1);
  }
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(rulerColor_);
  canvas->FillRect(band);
  canvas->SetFont(GetFont());
  canvas->GetPen()->SetMode(pmCopy);
  canvas->GetPen()->SetStyle(psSolid);
  canvas->GetPen()->SetColor(GetFont()->GetColor());
  canvas->GetBrush()->SetStyle(bsClear);
  // Plain ticks are a quarter of the ruler's height long; labelled ticks are half.
  const Int64 half = R / 2, quarter = R / 4;
  const Int64 fontHeight = std::abs(Int64{GetFont()->GetHeight()});

  // Marks far outside the ruler (a huge scale or font) are drawn just as far out.
  auto tick = [&](Integer p, Int64 len) {
    const Integer along = OnSurface(p);
    if (horizontal) {
      const Int64 y0 = up ? R : H - R;
      canvas->MoveTo(along, OnSurface(y0));
      canvas->LineTo(along, OnSurface(up ? y0 - len : y0 + len));
    } else {
      const Int64 x0 = up ? R : W - R;
      canvas->MoveTo(OnSurface(x0), along);
      canvas->LineTo(OnSurface(up ? x0 - len : x0 + len), along);
    }
  };
  // The multiples of freq from the one at or before ViewPos; at most one per pixel.
  auto marks = [&](double freq, std::vector<Integer>& out, std::vector<double>* values) {
    // count is the number of freq steps across the ruler's length, and n is capped at that length
    // in pixels. k runs to n + 1 so that the partial steps at both ends get marks. Example:
    // viewPos_ 7.3 and freq 5 give q 1.46 and first 5, so marks fall at 5, 10, 15, and so on.
    const double count = std::floor(E / dotPerUnit_ / freq);
    if (!std::isfinite(count) || count < 0) return;
    const Int64 n = static_cast<Int64>(std::min(count, static_cast<double>(E)));
    const double q = viewPos_ / freq;
    const double first = viewPos_ - freq * (q - std::trunc(q));
    for (Int64 k = 0; k <= n + 1; ++k) {
      const double v = static_cast<double>(k) * freq + first;
      out.push_back(RoundSat((v - viewPos_) * dotPerUnit_));
      if (values != nullptr) values->push_back(v);
    }
  };
  marks(frequency_, ticks_, nullptr);
  for (Integer p : ticks_) tick(p, quarter);
  std::vector<double> values;
  marks(labelFreq_, labels_, &values);
  // Vertical labels use a turned copy of the font. Escapement is in tenths of a degree, so 900 is
  // a quarter turn, one way for each side.
  HFONT rotated = 0;
  if (!horizontal) {
    LOGFONT lf{};
    GetObject(GetFont()->GetHandle(), sizeof(lf), &lf);
    lf.lfEscapement = up ? 900 : -900;
    lf.lfOrientation = lf.lfEscapement;
    lf.lfPitchAndFamily = 1;
    rotated = CreateFontIndirect(&lf);
  }
  for (size_t k = 0; k < labels_.size(); ++k) {
    const Integer p = labels_[k];
    tick(p, half);
    const AnsiString text = LabelText(values[k]);
    labelTexts_.push_back(text);
    const Integer tw = canvas->TextWidth(text);
    if (horizontal) {
      // Horizontal labels are centred on their tick: at the top when grips point up, otherwise one
      // font height above the bottom.
      canvas->TextOut(OnSurface(Int64{p} - tw / 2), up ? 0 : OnSurface(H - fontHeight), text);
      continue;
    }
    // The turned copy of the font goes straight to the device context and back out,
    // so the canvas keeps its own font.
    HDC dc = canvas->GetHandle();
    HGDIOBJ oldFont = SelectObject(dc, rotated);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(GetFont()->GetColor())));
    // The turned text runs from p + tw / 2 upward, or from p - tw / 2 downward from the right
    // edge, which centres it on the tick.
    if (up)
      ::TextOut(dc, 0, OnSurface(Int64{p} + tw / 2), text.c_str(), static_cast<Integer>(text.size()));
    else
      ::TextOut(dc, W, OnSurface(Int64{p} - tw / 2), text.c_str(), static_cast<Integer>(text.size()));
    SelectObject(dc, oldFont);
  }
  // The turned font is deleted once, after all labels are drawn.
  if (rotated != 0) DeleteObject(rotated);
  canvas->GetBrush()->SetStyle(bsSolid);
}

// --- Mouse -----------------------------------------------------------------------------------------

void TRulerBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  // The pointer's position and the grip's pixel offset at the moment of grabbing are kept, so
  // later moves shift the grip by the pointer's travel. A click away from any grip reports a unit
  // value: x 30 at a scale of 6 with viewPos_ 10 gives 15.
  grabbed_ = GetClickedGrip(x, y);
  downX_ = x;
  downY_ = y;
  if (grabbed_ >= 0) {
    if (shift.Contains(ssDouble) && OnRulerGripDblClick) OnRulerGripDblClick(this, grabbed_);
    grabbedPixel_ = GetXGripPos(grabbed_);
  } else if (OnRulerClick) {
    OnRulerClick(this, x / dotPerUnit_ + viewPos_);
  }
}

// Moves the grabbed grip and the view by one pixel's worth of units in dir, redraws without
// refitting the bitmap, and notifies. It returns false when the view did not move (at a view
// limit), which ends the caller's loop.
bool TRulerBox::ScrollStep(Integer dir, double gripPos) {
  const double before = viewPos_;
  Grip& g = *grips_[static_cast<size_t>(grabbed_)];
  g.pos = gripPos + dir / dotPerUnit_;
  AdjustGripLimits(grabbed_);
  viewPos_ += dir / dotPerUnit_;
  AdjustViewLimits();
  RepaintGrips();
  RepaintRuler();
  Paint();
  FireMove(grabbed_);
  return viewPos_ != before;
}

void TRulerBox::MouseMove(TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!GetMouseCapture() || grabbed_ < 0 || grabbed_ >= GetGripsCount()) return;
  const bool horizontal = rulerDir_ == rdHorizontal;
  // The grip's new position is (c + grabbedPixel_ - down) / scale + viewPos_. Example: grabbed at
  // pixel 30 with the button pressed at 32 and the pointer now at 50, at scale 6 and viewPos_ 10,
  // the grip goes to 18.
  const Integer c = horizontal ? x : y;
  const Integer down = horizontal ? downX_ : downY_;
  const Integer extent = horizontal ? bitmap_->GetWidth() : bitmap_->GetHeight();
  const bool inRange = horizontal ? c <= extent : c < extent;
  // Past an end the view follows the grip one pixel a step while the button stays
  // down and the pointer stays out; the steps end at the view's limits and are at
  // most the ruler's length for one move, so an unlimited view never loops forever.
  auto pointerCoord = [&]() {
    POINT p{0, 0};
    GetCursorPos(&p);
    if (HandleAllocated()) ::ScreenToClient(GetHandle(), &p);
    return horizontal ? p.x : p.y;
  };
  if (c < 0) {
    for (Integer step = 0; step <= std::max(extent, 1); ++step) {
      // With the pointer before the start, the grip is held at the edge, as if c were 0, while the
      // view moves.
      const double pos = (static_cast<double>(grabbedPixel_) - down) / dotPerUnit_ + viewPos_;
      if (!ScrollStep(-1, pos)) break;
      // A non-negative GetAsyncKeyState means the high bit is clear, so the left button has been
      // released.
      if (pointerCoord() >= 0 || GetAsyncKeyState(VK_LBUTTON) >= 0) break;
    }
  } else if (inRange) {
    SetGripsPos(grabbed_, (static_cast<double>(c) + grabbedPixel_ - down) / dotPerUnit_ + viewPos_);
    Paint();
  } else {
    for (Integer step = 0; step <= std::max(extent, 1); ++step) {
      const double pos = (static_cast<double>(extent) + grabbedPixel_ - down - 1) / dotPerUnit_ + viewPos_;
      if (!ScrollStep(1, pos)) break;
      if (pointerCoord() < extent || GetAsyncKeyState(VK_LBUTTON) >= 0) break;
    }
  }
}

void TRulerBox::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseUp(button, shift, x, y);
  // A grip click is reported only when the pointer came up exactly where it went down.
  if (grabbed_ >= 0 && x == downX_ && y == downY_ && OnRulerGripClick)
    OnRulerGripClick(this, grabbed_);
  if (button == mbLeft) grabbed_ = -1;
}

void TRulerBox::Resize() {
  TCustomControl::Resize();
  // Redraws only when FitDrawingToClient returns true.
  if (FitDrawingToClient(this, bitmap_.get())) Update();
}
