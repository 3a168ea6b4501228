// TUpDown: two arrows stepping a number, shown in an associated control.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/ComCtrlsBasic.h"
#include "platform/vcl/SelfPaintedMessages.h"

namespace {

// The number with a ',' between groups of three digits.
AnsiString FormatNumber(Integer value, bool thousands) {
  // Digits come from the magnitude in 64 bits, so negating the lowest Integer does not overflow.
  // Commas go in from the right, going leftwards so earlier inserts don't move later positions:
  // -1234567 gives "1234,567", then "1,234,567", then "-1,234,567".
  std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  if (thousands) {
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  }
  return value < 0 ? "-" + digits : digits;
}

// The number in text (separators allowed); false when it is none.
bool ParseSpinNumber(const AnsiString& text, Integer& value) {
  // Commas and spaces are dropped wherever they stand, so "1 2,3" reads as 123. strtoll must
  // consume the whole rest; trailing text, a value outside 32 bits or nothing left at all returns
  // false with value untouched.
  std::string s;
  for (char c : text) {
    if (c != ',' && c != ' ') s += c;
  }
  if (s.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<Integer>(v);
  return true;
}

}  // namespace

TCustomUpDown::TCustomUpDown(TComponent* owner) : TCustomControl(owner) {
  // A scroll bar's width and two arrows' height on a 96-DPI screen, as a form lays it
  // out; the form scales it.
  SetBounds(0, 0, 17, 17 * 2);
  SetControlStyle(GetControlStyle() - csClickEvents - csDoubleClicks);
  SetColor(clBtnFace);
}

// The associate's WindowProc holds a lambda capturing this, so the up-down must put the saved
// procedure back before it goes.
TCustomUpDown::~TCustomUpDown() { Unhook(); }

// Restores the associate's saved WindowProc and drops the free notification; with no associate it
// does nothing.
void TCustomUpDown::Unhook() {
  if (!associate_) return;
  associate_->SetWindowProc(associateProc_);
  associate_->RemoveFreeNotification(this);
  associate_ = nullptr;
  associateProc_ = nullptr;
}

void TCustomUpDown::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // The associate is being destroyed, so its pointer and saved procedure are dropped without
  // restoring anything.
  if (operation == TOperation::opRemove && component == associate_) {
    associate_ = nullptr;
    associateProc_ = nullptr;
  }
}

// Unhooks any old associate first, so it gets its procedure back; a null value stops there.
// Otherwise the new associate's WindowProc is saved and replaced by a lambda that takes Up and
// Down and passes every other message to the saved one, then the two are placed side by side and
// the number is written into the associate.
void TCustomUpDown::SetAssociate(TWinControl* value) {
  if (value == associate_) return;
  Unhook();
  if (!value) return;
  associate_ = value;
  associate_->FreeNotification(this);
  // The associate's keys pass here first: Up and Down step the number.
  associateProc_ = associate_->GetWindowProc();
  associate_->SetWindowProc([this](TMessage& m) {
    if (m.Msg == WM_KEYDOWN && arrowKeys_ && GetEnabled() && (m.WParam == VK_UP || m.WParam == VK_DOWN)) {
      // Up steps to the next value, Down to the previous; the key is swallowed only while
      // ArrowKeys is on and the up-down is enabled.
      Step(m.WParam == VK_UP ? btNext : btPrev);
      m.Result = 0;
      return;
    }
    if (m.Msg == WM_GETDLGCODE) {
      // The associate answers first and DLGC_WANTARROWS is added, so the form leaves the arrow
      // keys to it.
      associateProc_(m);
      if (arrowKeys_) m.Result |= DLGC_WANTARROWS;
      return;
    }
    associateProc_(m);
  });
  PlaceAgainstAssociate();
  UpdateAssociate();
}

void TCustomUpDown::PlaceAgainstAssociate() {
  // Runs only when both share a parent, because bounds are in parent coordinates. Associate at
  // (10, 10, 100 x 21), width 17, udRight: associate becomes 83 wide and the up-down sits at 93,
  // 17 x 21; udLeft puts the up-down at 10 and the associate at 27. aw stops at 0 for a narrow
  // associate.
  if (!associate_ || associate_->GetParent() != GetParent()) return;
  // The up-down takes its width from the associate's edge, at its height.
  const Integer w = GetWidth();
  const TRect a = associate_->GetBoundsRect();
  const Integer aw = std::max(0, static_cast<Integer>(a.right - a.left) - w);
  if (alignButton_ == udRight) {
    associate_->SetBounds(a.left, a.top, aw, a.bottom - a.top);
    SetBounds(a.left + aw, a.top, w, a.bottom - a.top);
  } else {
    associate_->SetBounds(a.left + w, a.top, aw, a.bottom - a.top);
    SetBounds(a.left, a.top, w, a.bottom - a.top);
  }
}

void TCustomUpDown::UpdateAssociate() {
  // The associate's text is overwritten with the formatted position.
  if (associate_) associate_->SetText(FormatNumber(position_, thousands_));
}

void TCustomUpDown::SetMin(Integer value) {
  min_ = value;
  // Min may exceed Max (Step then runs the arrows backwards), so the position is clamped to the
  // ordered pair.
  position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
  Invalidate();
}

void TCustomUpDown::SetMax(Integer value) {
  max_ = value;
  position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
  Invalidate();
}

Integer TCustomUpDown::GetPosition() {
  if (associate_) {
    Integer value = 0;
    // Text the user typed becomes the position only when it parses and lies in the range;
    // otherwise the stored value stands.
    if (ParseSpinNumber(associate_->GetText(), value) && value >= std::min(min_, max_) &&
        value <= std::max(min_, max_)) {
      position_ = value;
    }
  }
  return position_;
}

void TCustomUpDown::SetPosition(Integer value) {
  position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  UpdateAssociate();
}

void TCustomUpDown::SetThousands(bool value) {
  if (value == thousands_) return;
  thousands_ = value;
  UpdateAssociate();
}

void TCustomUpDown::SetAlignButton(TUDAlignButton value) {
  if (value == alignButton_) return;
  alignButton_ = value;
  PlaceAgainstAssociate();
}

void TCustomUpDown::SetOrientation(TUDOrientation value) {
  if (value == orientation_) return;
  orientation_ = value;
  SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  Invalidate();
}

void TCustomUpDown::Step(TUDBtnType button) {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  const Integer lo = std::min(min_, max_);
  const Integer hi = std::max(min_, max_);
  // Reads the associate's text first, so a number typed in is stepped from. Example, range 0..10,
  // increment 3, position 9, next: 12 is above 10 and becomes 10, or 0 with Wrap. OnChanging may
  // veto before anything changes.
  const Integer current = GetPosition();
  // Min above Max turns the arrows round.
  const Integer dir = (button == btNext) == (min_ <= max_) ? 1 : -1;
  // The sum is taken in 64 bits so a large increment near the top of Integer cannot overflow
  // before the range checks.
  int64_t next = static_cast<int64_t>(current) + static_cast<int64_t>(dir) * increment_;
  if (next > hi) next = wrap_ ? lo : hi;
  if (next < lo) next = wrap_ ? hi : lo;
  position_ = static_cast<Integer>(next);
  UpdateAssociate();
  if (OnClick) OnClick(this, button);
}

TUDBtnType TCustomUpDown::ButtonAt(Integer x, Integer y) {
  // Vertical: the top half is next and the bottom half previous; horizontal: the right half is
  // next. Paint draws its arrows in the same halves.
  if (orientation_ == udVertical) return y < GetClientHeight() / 2 ? btNext : btPrev;
  return x >= GetClientWidth() / 2 ? btNext : btPrev;
}

void TCustomUpDown::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || !GetEnabled()) return;
  // The associate keeps (or takes) the focus.
  if (associate_ && associate_->CanFocus() && !associate_->Focused()) associate_->SetFocus();
  pressing_ = true;
  pressed_ = ButtonAt(x, y);
  pressedInside_ = true;
  Invalidate();
  // One step is taken at once on the press; pressed_ and pressedInside_ drive the pressed look in
  // Paint.
  Step(pressed_);
}

void TCustomUpDown::MouseMove(TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!pressing_) return;
  const TRect r = GetClientRect();
  // The button looks pressed only while the pointer stays over the half first pressed; repaints
  // happen only when that changes.
  const bool inside = PtInRect(&r, Point(x, y)) && ButtonAt(x, y) == pressed_;
  if (inside != pressedInside_) {
    pressedInside_ = inside;
    Invalidate();
  }
}

void TCustomUpDown::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft || !pressing_) return;
  pressing_ = false;
  Invalidate();
}

void TCustomUpDown::Dispatch(TMessage& message) {
  if (DispatchSelfPaintedMessage(*this, message, kPaintCoversBackground | kRepaintWhenEnabledChanges)) return;
  switch (message.Msg) {
    case UDM_SETRANGE:
      // Unlike TBM_SETRANGE, the high word carries min and the low word max, each signed 16-bit.
      SetMin(static_cast<short>(HIWORD(message.LParam)));
      SetMax(static_cast<short>(LOWORD(message.LParam)));
      return;
    case UDM_GETRANGE:
      // Max goes in the low word and min in the high word, each cut to 16 bits.
      message.Result = MAKELONG(static_cast<Word>(max_), static_cast<Word>(min_));
      return;
    case UDM_SETRANGE32:
      SetMin(static_cast<Integer>(message.WParam));
      SetMax(static_cast<Integer>(message.LParam));
      return;
    case UDM_GETRANGE32:
      // Each bound is written only through a non-null pointer.
      if (message.WParam) *reinterpret_cast<Integer*>(message.WParam) = min_;
      if (message.LParam) *reinterpret_cast<Integer*>(message.LParam) = max_;
      return;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const Integer old = position_;
      // Result is the previous position; UDM_SETPOS reads a signed 16-bit value from the low word.
      SetPosition(message.Msg == UDM_SETPOS ? static_cast<short>(LOWORD(message.LParam))
                                             : static_cast<Integer>(message.LParam));
      message.Result = old;
      return;
    }
    case UDM_GETPOS:
      // GetPosition may first take the position from the associate's text; it is cut to 16 bits
      // with a high word of 0.
      message.Result = MAKELONG(static_cast<Word>(GetPosition()), 0);
      return;
    case UDM_GETPOS32:
      message.Result = GetPosition();
      return;
    case UDM_SETBUDDY: {
      TWinControl* old = associate_;
      // FindControl gives null for a window that is not a control's, which just unhooks; Result is
      // the old associate's window handle, or 0.
      SetAssociate(::FindControl(static_cast<HWND>(message.WParam)));
      message.Result = old && old->HandleAllocated() ? static_cast<LRESULT>(old->GetHandle()) : 0;
      return;
    }
    case UDM_GETBUDDY:
      message.Result = associate_ && associate_->HandleAllocated() ? static_cast<LRESULT>(associate_->GetHandle()) : 0;
      return;
    default:
      TCustomControl::Dispatch(message);
  }
}

void TCustomUpDown::Paint() {
  TCanvas* canvas = GetCanvas();
  const TRect r = GetClientRect();
  // The client is split into two halves by orientation, each an arrow button pressed only while
  // the mouse is held inside it.
  TRect first, second;
  if (orientation_ == udVertical) {
    const Integer mid = r.bottom / 2;
    first = Rect(0, 0, r.right, mid);
    second = Rect(0, mid, r.right, r.bottom);
  } else {
    const Integer mid = r.right / 2;
    first = Rect(0, 0, mid, r.bottom);
    second = Rect(mid, 0, r.right, r.bottom);
  }
  const bool vertical = orientation_ == udVertical;
  // first: up (or left, the previous); second: down (or right, the next).
  const TUDBtnType firstButton = vertical ? btNext : btPrev;
  const bool enabled = GetEnabled();
  classic::DrawArrowButton(canvas, first, vertical ? adUp : adLeft,
                           pressing_ && pressedInside_ && pressed_ == firstButton, enabled);
  classic::DrawArrowButton(canvas, second, vertical ? adDown : adRight,
                           pressing_ && pressedInside_ && pressed_ != firstButton, enabled);
}
