// TTrackBar: a thumb slid along a channel.
#include <algorithm>

#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/ComCtrlsBasic.h"
#include "platform/vcl/SelfPaintedMessages.h"

namespace {

// The margin between the control's edge and the channel's ends, and the channel's
// thickness.
constexpr Integer kEdge = 8;
// kThumbWidth is the thumb's extent along the channel; PixelOf and PositionAt shorten the usable
// channel by it so a thumb centred on either end stays inside the channel.
constexpr Integer kChannel = 4;
constexpr Integer kThumbWidth = 11;

}  // namespace

TTrackBar::TTrackBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 150, 45);
  SetTabStop(true);
  SetColor(clBtnFace);
  SetControlStyle(GetControlStyle() - csClickEvents - csDoubleClicks);
}

// Every range and position change passes through here. A max below min is raised to min, the
// position is clamped into the range, and OnChange fires only when the stored position moved,
// after all three fields are set, so the handler sees the new values. Example: position 50,
// SetParams(50, 0, 20) stores 20 and fires OnChange.
void TTrackBar::SetParams(Integer position, Integer min, Integer max) {
  if (max < min) max = min;
  const Integer clamped = std::clamp(position, min, max);
  const bool changed = clamped != position_;
  min_ = min;
  max_ = max;
  position_ = clamped;
  Invalidate();
  if (changed && OnChange) OnChange(this);
}

// Setting Min above Max drags Max up with it, and Max below Min drags Min down, so the range never
// inverts: 0..10 with SetMin(15) becomes 15..15 and the position is clamped to 15.
void TTrackBar::SetMin(Integer value) { SetParams(position_, value, std::max(value, max_)); }
void TTrackBar::SetMax(Integer value) { SetParams(position_, std::min(min_, value), value); }
void TTrackBar::SetPosition(Integer value) { SetParams(value, min_, max_); }

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
  if (value == orientation_) return;
  orientation_ = value;
  // Width and height swap, so a horizontal 150 x 45 bar becomes 45 x 150.
  SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  Invalidate();
}

void TTrackBar::SetFrequency(Integer value) {
  if (value == frequency_) return;
  // At least 1, because Paint's tick loop advances by the frequency; a step of 0 would never end.
  frequency_ = std::max(1, value);
  Invalidate();
}

void TTrackBar::SetThumbLength(Integer value) {
  if (value == thumbLength_) return;
  // The thumb length never drops below 4 pixels.
  thumbLength_ = std::max(4, value);
  Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark value) {
  if (value == tickMarks_) return;
  tickMarks_ = value;
  Invalidate();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  if (value == tickStyle_) return;
  tickStyle_ = value;
  Invalidate();
}

// Selection bounds are stored as given, neither clamped to the range nor ordered.
void TTrackBar::SetSelStart(Integer value) {
  selStart_ = value;
  Invalidate();
}

void TTrackBar::SetSelEnd(Integer value) {
  selEnd_ = value;
  Invalidate();
}

// across is the thumb's near edge from the control's top (horizontal) or left: centred in the
// client with ticks on both sides, 8 pixels in when visible ticks sit top or left, 4 otherwise.
// The channel is centred on the thumb's middle and inset kEdge from the ends; e.g. 150 x 45
// horizontal, tmBottomRight, thumb length 20: middle 14, channel (8, 12, 142, 16).
TRect TTrackBar::ChannelRect() {
  const TRect c = GetClientRect();
  // The thumb lies across the channel; the ticks go beside the thumb.
  const Integer across = tickMarks_ == tmBoth ? ((Horizontal() ? c.bottom : c.right) - thumbLength_) / 2
                         : tickMarks_ == tmTopLeft && tickStyle_ != tsNone ? 8 : 4;
  const Integer middle = across + thumbLength_ / 2;
  if (Horizontal()) return Rect(kEdge, middle - kChannel / 2, c.right - kEdge, middle + kChannel / 2);
  return Rect(middle - kChannel / 2, kEdge, middle + kChannel / 2, c.bottom - kEdge);
}

Integer TTrackBar::PixelOf(Integer position) {
  const TRect ch = ChannelRect();
  // The thumb centre's pixel for a position, scaled linearly over the shortened channel. With the
  // channel 8..142: length 134 - 11 = 123, start 13; range 0..10, position 5 gives 13 + 615 / 10 =
  // 74. The 64-bit product keeps wide ranges from overflowing; an empty range or a too-short
  // channel puts the thumb at start.
  const Integer length = (Horizontal() ? ch.right - ch.left : ch.bottom - ch.top) - kThumbWidth;
  const Integer start = (Horizontal() ? ch.left : ch.top) + kThumbWidth / 2;
  if (max_ == min_ || length <= 0) return start;
  return start + static_cast<Integer>(static_cast<int64_t>(position - min_) * length / (max_ - min_));
}

Integer TTrackBar::PositionAt(Integer pixel) {
  const TRect ch = ChannelRect();
  const Integer length = (Horizontal() ? ch.right - ch.left : ch.bottom - ch.top) - kThumbWidth;
  const Integer start = (Horizontal() ? ch.left : ch.top) + kThumbWidth / 2;
  if (length <= 0) return min_;
  // Rounded to the nearest position.
  const int64_t offset = std::clamp<int64_t>(pixel - start, 0, length);
  // The inverse of PixelOf: the offset is clamped to 0..length so dragging past either end gives
  // min or max, and adding length / 2 rounds to the nearest position; pixel 74 above gives (610 +
  // 61) / 123 = 5.
  return min_ + static_cast<Integer>((offset * (max_ - min_) + length / 2) / length);
}

// Centred across on the channel's middle and along on PixelOf; at pixel 74 the thumb spans 69 to
// 80.
TRect TTrackBar::ThumbRect() {
  const TRect ch = ChannelRect();
  const Integer at = PixelOf(position_);
  if (Horizontal()) {
    const Integer top = (ch.top + ch.bottom) / 2 - thumbLength_ / 2;
    return Rect(at - kThumbWidth / 2, top, at - kThumbWidth / 2 + kThumbWidth, top + thumbLength_);
  }
  const Integer left = (ch.left + ch.right) / 2 - thumbLength_ / 2;
  return Rect(left, at - kThumbWidth / 2, left + thumbLength_, at - kThumbWidth / 2 + kThumbWidth);
}

// Left and Up both lower the position, Right and Down raise it. Handled keys are set to 0 to mark
// them taken; other keys return before that, unchanged.
void TTrackBar::KeyDown(Word& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  switch (key) {
    case VK_LEFT:
    case VK_UP: SetPosition(position_ - lineSize_); break;
    case VK_RIGHT:
    case VK_DOWN: SetPosition(position_ + lineSize_); break;
    case VK_PRIOR: SetPosition(position_ - pageSize_); break;
    case VK_NEXT: SetPosition(position_ + pageSize_); break;
    case VK_HOME: SetPosition(min_); break;
    case VK_END: SetPosition(max_); break;
    default: return;
  }
  key = 0;
}

void TTrackBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  // Taking the focus on a click lets the arrow keys reach KeyDown afterwards.
  if (CanFocus() && !Focused()) SetFocus();
  const TRect thumb = ThumbRect();
  const Integer along = Horizontal() ? x : y;
  if (PtInRect(&thumb, Point(x, y))) {
    dragging_ = true;
    // Remembers where in the thumb the press landed, so MouseMove keeps that point under the
    // cursor instead of jumping the thumb's centre to it.
    dragOffset_ = along - PixelOf(position_);
    return;
  }
  // Beside the thumb: a page towards the click.
  SetPosition(position_ + (along < PixelOf(position_) ? -pageSize_ : pageSize_));
}

void TTrackBar::MouseMove(TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!dragging_) return;
  // Subtracting the offset gives the thumb centre's pixel, which PositionAt turns back into a
  // position; OnChange fires only when that rounded position differs.
  SetPosition(PositionAt((Horizontal() ? x : y) - dragOffset_));
}

void TTrackBar::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button == mbLeft) dragging_ = false;
}

void TTrackBar::Dispatch(TMessage& message) {
  // WM_GETDLGCODE claims the arrow keys so the form does not take them as dialog keys; the TBM_
  // messages are answered straight from the fields.
  if (DispatchSelfPaintedMessage(*this, message, kRepaintOnFocus | kPaintCoversBackground | kRepaintWhenEnabledChanges)) return;
  switch (message.Msg) {
    case WM_GETDLGCODE:
      message.Result = DLGC_WANTARROWS;
      return;
    case TBM_GETPOS:
      message.Result = position_;
      return;
    case TBM_SETPOS:
      SetPosition(static_cast<Integer>(message.LParam));
      return;
    case TBM_GETRANGEMIN:
      message.Result = min_;
      return;
    case TBM_GETRANGEMAX:
      message.Result = max_;
      return;
    case TBM_SETRANGE:
      // lParam holds min in its low word and max in its high word, each read as a signed 16-bit
      // value, so a low word of 0xFFF6 gives a min of -10.
      SetParams(position_, static_cast<short>(LOWORD(message.LParam)), static_cast<short>(HIWORD(message.LParam)));
      return;
    case TBM_SETRANGEMIN:
      SetMin(static_cast<Integer>(message.LParam));
      return;
    case TBM_SETRANGEMAX:
      SetMax(static_cast<Integer>(message.LParam));
      return;
    case TBM_SETPAGESIZE:
      // Result carries the old page size, read before the setter changes it; line size below does
      // the same.
      message.Result = pageSize_;
      SetPageSize(static_cast<Integer>(message.LParam));
      return;
    case TBM_GETPAGESIZE:
      message.Result = pageSize_;
      return;
    case TBM_SETLINESIZE:
      message.Result = lineSize_;
      SetLineSize(static_cast<Integer>(message.LParam));
      return;
    case TBM_GETLINESIZE:
      message.Result = lineSize_;
      return;
    case TBM_GETTHUMBRECT:
      // The rectangle is written through the pointer in lParam only when it is non-null.
      if (message.LParam) *reinterpret_cast<RECT*>(message.LParam) = ThumbRect();
      return;
    case TBM_GETCHANNELRECT:
      if (message.LParam) *reinterpret_cast<RECT*>(message.LParam) = ChannelRect();
      return;
    case TBM_SETTHUMBLENGTH:
      // The thumb length comes in wParam, where the other setters here read lParam.
      SetThumbLength(static_cast<Integer>(message.WParam));
      return;
    case TBM_GETTHUMBLENGTH:
      message.Result = thumbLength_;
      return;
    default:
      TCustomControl::Dispatch(message);
  }
}

void TTrackBar::Paint() {
  TCanvas* canvas = GetCanvas();
  const TRect client = GetClientRect();
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(GetColor());
  canvas->FillRect(client);
  // The channel, sunk.
  const TRect channel = ChannelRect();
  // DrawFrame returns the rectangle inside the frame, which is filled with clWindow.
  const TRect inside = classic::DrawFrame(canvas, channel, cfSunken);
  canvas->GetBrush()->SetColor(clWindow);
  canvas->FillRect(inside);
  // The ticks: every Frequency positions, and always at both ends.
  const TRect thumb = ThumbRect();
  if (tickStyle_ != tsNone) {
    canvas->GetBrush()->SetColor(clBtnText);
    auto tick = [&](Integer position, Integer size) {
      const Integer at = PixelOf(position);
      if (tickMarks_ == tmBottomRight || tickMarks_ == tmBoth) {
        if (Horizontal()) canvas->FillRect(Rect(at, thumb.bottom + 2, at + 1, thumb.bottom + 2 + size));
        else canvas->FillRect(Rect(thumb.right + 2, at, thumb.right + 2 + size, at + 1));
      }
      if (tickMarks_ == tmTopLeft || tickMarks_ == tmBoth) {
        if (Horizontal()) canvas->FillRect(Rect(at, thumb.top - 2 - size, at + 1, thumb.top - 2));
        else canvas->FillRect(Rect(thumb.left - 2 - size, at, thumb.left - 2, at + 1));
      }
    };
    // A 64-bit counter keeps p += frequency from overflowing near the top of Integer. Each tick is
    // 3 pixels long, 2 pixels off the thumb's edge. The extra tick at max covers a range that is
    // not a multiple of the frequency: 0..10 step 3 marks 0, 3, 6, 9 and 10.
    for (int64_t p = min_; p <= max_; p += frequency_) tick(static_cast<Integer>(p), 3);
    tick(max_, 3);
  }
  // The thumb: a raised block.
  const TRect face = classic::DrawFrame(canvas, thumb, cfRaised);
  // A disabled thumb is filled by FillTrack instead of the flat button face.
  if (GetEnabled()) {
    canvas->GetBrush()->SetStyle(bsSolid);
    canvas->GetBrush()->SetColor(clBtnFace);
    canvas->FillRect(face);
  } else {
    classic::FillTrack(canvas, face);
  }
  // HandleAllocated is tested first, so a control without a window draws no focus rectangle.
  if (HandleAllocated() && Focused()) classic::DrawFocusRect(canvas, client);
}
