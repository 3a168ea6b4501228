// Combo boxes: the edit or fixed text, the button, and the drop-down list in a popup
// window of its own.
#include <algorithm>
#include <cctype>

#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/SelfPaintedMessages.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/GdiText.h"

// The open list: a popup window under the combo that holds the mouse while it is
// open. A click outside closes it unchanged; a release on an item chooses it. The
// window has no owner, so the keys still go to the focused control (the combo or its
// edit) rather than to the control owning the window with the mouse.
class TComboDropDown {
 public:
  // Registers the window class on first use and opens the popup at screenRect, with top_ as the
  // first item shown and the combo's current item as the hot one. The object's address is stored
  // in the window data so that Proc can find it. The popup is shown without activation, so the
  // focus stays with the combo, and it then takes the mouse capture.
  TComboDropDown(TCustomComboBox* combo, const TRect& screenRect, Integer itemHeight, Integer top)
      : combo_(combo), itemHeight_(itemHeight), top_(top) {
    RegisterOnce();
    hot_ = combo->GetItemIndex();
    window_ = ::CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP | WS_BORDER,
                               screenRect.left, screenRect.top, screenRect.right - screenRect.left,
                               screenRect.bottom - screenRect.top, 0, 0, 0, nullptr);
    ::SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    ::SetCapture(window_);
  }
  // The window data is cleared first, so the WM_CAPTURECHANGED sent by ReleaseCapture and the
  // messages sent by DestroyWindow go to DefWindowProc. Without this, they would call back into
  // CloseUp while this object is being destroyed.
  ~TComboDropDown() {
    ::SetWindowLongPtr(window_, GWLP_USERDATA, 0);
    // Capture is released only if this popup still holds it, so the mouse is not taken from a
    // window that captured it since.
    if (::GetCapture() == window_) ::ReleaseCapture();
    ::DestroyWindow(window_);
  }
  TComboDropDown(const TComboDropDown&) = delete;
  TComboDropDown& operator=(const TComboDropDown&) = delete;

  HWND Window() const noexcept { return window_; }
  Integer Hot() const noexcept { return hot_; }
  // Clamps index to the list, then scrolls top_ just enough to keep the hot item in view. For
  // example, with 20 items, 8 visible and top_ at 0, SetHot(10) sets top_ to 3. With an empty list
  // nothing changes.
  void SetHot(Integer index) {
    const Integer count = combo_->GetItems()->GetCount();
    if (count == 0) return;
    hot_ = std::clamp(index, 0, count - 1);
    const Integer visible = VisibleCount();
    if (hot_ < top_) top_ = hot_;
    if (hot_ >= top_ + visible) top_ = hot_ - visible + 1;
    ::InvalidateRect(window_, nullptr, FALSE);
  }

 private:
  static constexpr const char* kClassName = "TComboDropDown";

  // GetClassInfo with no instance tests whether the class is already registered, so later popups
  // reuse the first registration.
  static void RegisterOnce() {
    WNDCLASS existing;
    if (::GetClassInfo(0, kClassName, &existing)) return;
    WNDCLASS wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = &TComboDropDown::Proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = kClassName;
    ::RegisterClass(&wc);
  }

  // Gives the number of whole rows that fit the client height, at least 1. For example, a client
  // height of 130 with 16-pixel items gives 8.
  Integer VisibleCount() const {
    RECT r;
    ::GetClientRect(window_, &r);
    return std::max(1, static_cast<Integer>(r.bottom / itemHeight_));
  }

  // The result may lie past the last item. SetHot clamps it, and the button-up handler compares it
  // with the item count.
  Integer ItemAt(Integer y) const { return top_ + y / itemHeight_; }

  // A null pointer means a message came before the constructor stored the pointer or after the
  // destructor cleared it, so it gets the default handling.
  static LRESULT Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TComboDropDown*>(::GetWindowLongPtr(hWnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProc(hWnd, msg, wParam, lParam);
    switch (msg) {
      case WM_PAINT:
        self->Paint();
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEMOVE: {
        RECT r;
        ::GetClientRect(hWnd, &r);
        // The coordinates are cast to short so that points left of or above the popup, which
        // arrive under capture, become negative and fall outside the client rectangle.
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (PtInRect(&r, p)) self->SetHot(self->ItemAt(p.y));
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        RECT r;
        ::GetClientRect(hWnd, &r);
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Because the popup holds the capture, a press anywhere else on the screen arrives here. A
        // press outside the popup closes it without a choice. A press inside does nothing, because
        // the choice is made on release.
        if (!PtInRect(&r, p)) self->combo_->CloseUp(false);
        return 0;
      }
      case WM_LBUTTONUP: {
        RECT r;
        ::GetClientRect(hWnd, &r);
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // A release below the last item of a short list is ignored. hot_ is set directly because
        // CloseUp(true) reads it through Hot().
        if (PtInRect(&r, p) && self->ItemAt(p.y) < self->combo_->GetItems()->GetCount()) {
          self->hot_ = self->ItemAt(p.y);
          self->combo_->CloseUp(true);
        }
        return 0;
      }
      case WM_MOUSEWHEEL: {
        // One wheel notch is a delta of 120 and scrolls three items; a positive delta scrolls up.
        // top_ stays between 0 and count minus the visible rows. For example, a delta of 240 moves
        // top_ back by 6, and a delta of 60 moves nothing because of integer division.
        const auto delta = static_cast<short>(HIWORD(wParam));
        const Integer count = self->combo_->GetItems()->GetCount();
        self->top_ = std::clamp(self->top_ - delta / 120 * 3, 0, std::max(0, count - self->VisibleCount()));
        ::InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
      }
      case WM_CAPTURECHANGED:
        // Another window took the mouse: the list closes.
        if (static_cast<HWND>(lParam) != hWnd) self->combo_->CloseUp(false);
        return 0;
      default:
        return ::DefWindowProc(hWnd, msg, wParam, lParam);
    }
  }

  // Draws the rows from top_ down to the bottom of the client area. Only the hot row is
  // highlighted. Owner-drawn styles paint through OnDrawItem.
  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(window_, &ps);
    TCanvas canvas;
    canvas.SetHandle(dc);
    canvas.GetFont()->Assign(combo_->GetFont());
    RECT client;
    ::GetClientRect(window_, &client);
    canvas.GetBrush()->SetColor(clWindow);
    canvas.FillRect(client);
    TStrings* items = combo_->GetItems();
    for (Integer i = top_; i < items->GetCount(); ++i) {
      const TRect r = Rect(0, (i - top_) * itemHeight_, client.right, (i - top_ + 1) * itemHeight_);
      // Rows starting below the client area are not drawn, so a long list costs only its visible
      // rows.
      if (r.top >= client.bottom) break;
      TOwnerDrawState state;
      if (i == hot_) state = TOwnerDrawState{odSelected, odFocused};
      canvas.GetBrush()->SetStyle(bsSolid);
      canvas.GetBrush()->SetColor(i == hot_ ? clHighlight : clWindow);
      canvas.FillRect(r);
      canvas.GetFont()->SetColor(i == hot_ ? clHighlightText : combo_->GetFont()->GetColor());
      // The comparison relies on the owner-draw styles coming last in TComboBoxStyle.
      if (combo_->OnDrawItem && combo_->GetStyle() >= csOwnerDrawFixed) {
        // The owner draws on the combo's canvas, which is set on this DC meanwhile.
        TCanvas* own = combo_->GetCanvas();
        own->SetHandle(dc);
        own->GetFont()->Assign(canvas.GetFont());
        own->GetBrush()->Assign(canvas.GetBrush());
        combo_->OnDrawItem(combo_, i, r, state);
        // The combo's canvas is detached again because EndPaint ends this DC, and the combo's own
        // painting must not keep using it.
        own->SetHandle(0);
      } else {
        canvas.GetBrush()->SetStyle(bsClear);
        canvas.TextRect(r, r.left + 2, r.top, items->Strings(i));
      }
    }
    canvas.SetHandle(0);
    ::EndPaint(window_, &ps);
  }

  // This is the combo that opened the popup. It owns the popup through dropDown_, not the other
  // way round.
  TCustomComboBox* combo_;
  HWND window_ = 0;
  Integer itemHeight_;
  // This is the index of the item shown in the first row. hot_ is -1 only when the combo had no
  // item chosen.
  Integer top_;
  Integer hot_ = -1;
};

namespace {

// The edit of a csDropDown combo: its keys go to the combo first (arrows, F4, Enter
// and Escape while the list is open), and its changes are the combo's.
class TComboEdit : public TCustomEdit {
 public:
  // The edit has no border of its own because it sits inside the combo's frame.
  explicit TComboEdit(TCustomComboBox* combo) : TCustomEdit(combo), combo_(combo) {
    SetBorderStyle(TBorderStyle::bsNone);
    SetTabStop(true);
  }
  // While the list is open, the edit claims Return and Escape, so they come through KeyDown to the
  // combo's EditKey to accept or cancel the list.
  void Dispatch(TMessage& message) override {
    if (message.Msg == CM_WANTSPECIALKEY && combo_->GetDroppedDown() &&
        (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
      message.Result = 1;
      return;
    }
    TCustomEdit::Dispatch(message);
  }
  // This is called before the edit's own key handling. Setting the key to 0 stops the edit from
  // acting on it.
  std::function<void(Word&, TShiftState)> OnComboKey;

 protected:
  void KeyDown(Word& key, TShiftState shift) override {
    if (OnComboKey) OnComboKey(key, shift);
    if (key != 0) TCustomEdit::KeyDown(key, shift);
  }
  // The Enter and Escape characters (27) are dropped, so they neither edit the text nor reach the
  // base handling. The combo has already acted on their key-down.
  void KeyPress(char& key) override {
    if (key == '\r' || key == 27) {
      key = 0;
      return;
    }
    TCustomEdit::KeyPress(key);
  }

 private:
  TCustomComboBox* combo_;
};

}  // namespace

// Each change to the items calls ItemsChanged. OnDeleting keeps itemIndex_ on the same item.
// Deleting the chosen item, or an index below 0, clears the choice. Deleting an earlier item moves
// the choice down, so item 5 becomes 4 when item 2 is deleted.
TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TCustomControl(owner),
      items_(std::make_unique<TListControlStrings>([this] { ItemsChanged(); })) {
  items_->OnDeleting = [this](Integer index) {
    if (index < 0 || index == itemIndex_) {
      itemIndex_ = -1;
    } else if (index < itemIndex_) {
      --itemIndex_;
    }
  };
  SetTabStop(true);
  SetColor(clWindow);
  SetParentColor(false);
  SetControlStyle(GetControlStyle() - csSetCaption);
  // The height passed here is ignored by SetBounds below. SetStyle creates the edit, because no
  // edit exists yet.
  SetBounds(0, 0, 145, 21);
  SetStyle(csDropDown);
}

// The popup is destroyed first, while the combo is still whole, so its window and mouse capture go
// away before the rest of the combo is torn down.
TCustomComboBox::~TCustomComboBox() { dropDown_.reset(); }

void TCustomComboBox::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.ExStyle |= WS_EX_CLIENTEDGE;
  // WS_CLIPCHILDREN keeps the combo's painting from drawing over its edit.
  params.Style |= WS_CLIPCHILDREN;
}

// The value is at least 1, because the popup divides by it in VisibleCount and ItemAt.
Integer TCustomComboBox::GetItemHeight() { return std::max(1, classic::ScreenTextHeight(GetFont())); }

// The height is always derived from the font. For example, a 13-pixel text height gives 21, the
// size the constructor asks for.
void TCustomComboBox::SetBounds(Integer left, Integer top, Integer width, Integer /*height*/) {
  // The height follows the font: the text, its margins and the frame.
  TCustomControl::SetBounds(left, top, width, GetItemHeight() + 8);
  LayoutEdit();
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
  // The call returns early only when both the style and the presence of the edit already match. So
  // the constructor's call still creates the edit even if style_ starts at csDropDown.
  if (value == style_ && (edit_ != nullptr) == (value == csDropDown || value == csSimple)) return;
  style_ = value;
  const bool wantsEdit = value == csDropDown || value == csSimple;
  if (wantsEdit && !edit_) {
    auto* edit = new TComboEdit(this);
    edit->SetParentColor(false);
    edit->OnComboKey = [this](Word& key, TShiftState shift) { EditKey(key, shift); };
    // settingText_ is set while the combo writes the edit's text itself, so only typing reaches
    // this handler. Typed text chooses the item with the same text, or -1, and fires the combo's
    // OnChange.
    edit->OnChange = [this](TObject*) {
      if (settingText_) return;
      itemIndex_ = items_->IndexOf(edit_->GetText());
      if (OnChange) OnChange(this);
    };
    edit->SetParent(this);
    edit_ = edit;
    LayoutEdit();
  } else if (!wantsEdit && edit_) {
    // The edit is a child the combo created itself, so it is deleted here when the style no longer
    // needs one.
    delete edit_;
    edit_ = nullptr;
  }
  // With an edit the focus stops on the edit instead of the combo.
  SetTabStop(!wantsEdit);
  Invalidate();
}

// The edit fills the client area inside a 1-pixel gap and stops one pixel left of the button. For
// example, if the button is 17 pixels wide on a 145 by 21 combo, the client area is 141 by 17, the
// button starts at 124, and the edit is 123 by 15.
void TCustomComboBox::LayoutEdit() {
  if (!edit_) return;
  const TRect b = ButtonRect();
  // The client area is inside the control's 2-pixel client edge.
  const Integer clientHeight = GetHeight() - 4;
  edit_->SetBounds(1, 1, std::max(0, static_cast<Integer>(b.left) - 1), std::max(0, clientHeight - 2));
}

// This is in client coordinates: a column as wide as a vertical scroll bar at the right, as tall
// as the client area. On a very narrow combo the left edge is clamped to 0.
TRect TCustomComboBox::ButtonRect() {
  const Integer w = ::GetSystemMetrics(SM_CXVSCROLL);
  const Integer cw = GetWidth() - 4;
  const Integer ch = GetHeight() - 4;
  return Rect(std::max(0, cw - w), 0, cw, ch);
}

void TCustomComboBox::ItemsChanged() {
  // A choice past the new end of the list is dropped. The open popup is repainted too.
  if (itemIndex_ >= items_->GetCount()) itemIndex_ = -1;
  Invalidate();
  if (dropDown_) ::InvalidateRect(dropDown_->Window(), nullptr, FALSE);
}

void TCustomComboBox::SetItemIndex(Integer value) {
  // Any value outside -1 to count-1 becomes -1. No OnChange is fired here, and the settingText_
  // guard keeps the edit's handler quiet too; Choose fires the events.
  if (value < -1 || value >= items_->GetCount()) value = -1;
  itemIndex_ = value;
  if (edit_) {
    settingText_ = true;
    edit_->SetText(value >= 0 ? items_->Strings(value) : AnsiString());
    edit_->SelectAll();
    settingText_ = false;
  }
  Invalidate();
}

// maxLength_ keeps the value for a combo without an edit. When there is an edit, its own limit is
// read.
Integer TCustomComboBox::GetMaxLength() const { return edit_ ? edit_->GetMaxLength() : maxLength_; }

void TCustomComboBox::SetMaxLength(Integer value) {
  maxLength_ = value;
  if (edit_) edit_->SetMaxLength(value);
}

AnsiString TCustomComboBox::GetSelText() const {
  if (edit_) return edit_->GetSelText();
  // Without an edit, the selected text is the whole text of the chosen item.
  return itemIndex_ >= 0 ? items_->Strings(itemIndex_) : AnsiString();
}

void TCustomComboBox::SelectAll() {
  if (edit_) edit_->SelectAll();
}

// For edit styles the focus goes to the edit, which receives the keys.
void TCustomComboBox::SetFocus() {
  if (edit_ && edit_->CanFocus()) {
    edit_->SetFocus();
    return;
  }
  TCustomControl::SetFocus();
}

void TCustomComboBox::Choose(Integer index) {
  if (index < 0 || index >= items_->GetCount()) return;
  // A choice counts as changed even when the index stays the same, if the user has typed different
  // text into the edit. OnChange fires only on a change, while OnSelect fires on every valid
  // choice.
  const bool changed = index != itemIndex_ || (edit_ && edit_->GetText() != items_->Strings(index));
  SetItemIndex(index);
  if (changed && OnChange) OnChange(this);
  if (OnSelect) OnSelect(this);
}

void TCustomComboBox::SetDroppedDown(bool value) {
  if (value == GetDroppedDown()) return;
  if (!value) {
    CloseUp(false);
    return;
  }
  // OnDropDown runs before the list is measured, so a handler may still fill the items.
  if (OnDropDown) OnDropDown(this);
  const Integer itemHeight = GetItemHeight();
  // The popup has between 1 and dropDownCount_ rows. For example, 30 items with dropDownCount_ 8
  // give 8 rows, so with 16-pixel items the popup is 130 pixels tall including its 2-pixel border.
  const Integer count = std::max<Integer>(1, std::min(items_->GetCount(), std::max(1, dropDownCount_)));
  // The client origin lies inside the 2-pixel client edge. Moving -2 and height-2 from it puts the
  // popup's corner at the combo's outer left edge and bottom edge.
  const TPoint origin = ClientToScreen(Point(-2, GetHeight() - 2));
  TRect r = Rect(origin.x, origin.y, origin.x + GetWidth(), origin.y + count * itemHeight + 2);
  // Above the combo when there is no room below it.
  if (r.bottom > Screen->GetHeight()) OffsetRect(&r, 0, -(r.bottom - r.top) - GetHeight());
  // The chosen item is placed on the last row when it lies further down. For example, item 12 with
  // 8 rows shows items 5 to 12.
  Integer top = std::max(0, itemIndex_ - count + 1);
  dropDown_ = std::make_unique<TComboDropDown>(this, r, itemHeight, top);
  Invalidate();
}

// The hot item is read before reset destroys the popup. The choice and OnCloseUp come after the
// popup is gone. reset clears dropDown_ before the popup's destructor runs, so a reentrant CloseUp
// returns at the first check.
void TCustomComboBox::CloseUp(bool accept) {
  if (!dropDown_) return;
  const Integer chosen = dropDown_->Hot();
  dropDown_.reset();
  Invalidate();
  if (accept) Choose(chosen);
  if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::EditKey(Word& key, TShiftState shift) {
  const Integer count = items_->GetCount();
  // Alt+Down and F4 toggle the list in either state.
  if ((key == VK_DOWN && shift.Contains(ssAlt)) || key == VK_F4) {
    SetDroppedDown(!GetDroppedDown());
    key = 0;
    return;
  }
  // While the list is open, the navigation keys move only the highlight. Nothing is chosen until
  // Enter, or a release on an item, accepts it. Other keys are left for the edit.
  if (dropDown_) {
    switch (key) {
      case VK_UP: dropDown_->SetHot(dropDown_->Hot() - 1); break;
      case VK_DOWN: dropDown_->SetHot(dropDown_->Hot() + 1); break;
      case VK_PRIOR: dropDown_->SetHot(dropDown_->Hot() - dropDownCount_); break;
      case VK_NEXT: dropDown_->SetHot(dropDown_->Hot() + dropDownCount_); break;
      case VK_HOME: dropDown_->SetHot(0); break;
      case VK_END: dropDown_->SetHot(count - 1); break;
      case VK_RETURN: CloseUp(true); break;
      case VK_ESCAPE: CloseUp(false); break;
      default: return;
    }
    key = 0;
    return;
  }
  // With an empty list, every key goes on to the edit or the base handling.
  if (count == 0) return;
  // The closed combo moves its choice at once.
  switch (key) {
    // With no choice (-1), both Up and Down choose item 0.
    case VK_UP: Choose(std::max(0, itemIndex_ - 1)); break;
    case VK_DOWN: Choose(std::min(count - 1, itemIndex_ + 1)); break;
    case VK_PRIOR: Choose(std::max(0, itemIndex_ - dropDownCount_)); break;
    case VK_NEXT: Choose(std::min(count - 1, std::max(0, itemIndex_) + dropDownCount_)); break;
    case VK_HOME:
      // In edit styles, Home and End are left to the edit to move its caret.
      if (edit_) return;
      Choose(0);
      break;
    case VK_END:
      if (edit_) return;
      Choose(count - 1);
      break;
    default: return;
  }
  key = 0;
}

void TCustomComboBox::KeyDown(Word& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // For the styles without an edit, the combo receives the keys itself and handles them like the
  // edit's keys.
  if (key != 0) EditKey(key, shift);
}

// Only styles without an edit search by letter. The search wraps around, starts after the current
// item and ignores case. For example, with 5 items and item 3 current, it tries 4, 0, 1, 2 and 3.
// With no current item, it starts at 0. The key is used up even if no item matches.
void TCustomComboBox::KeyPress(char& key) {
  TCustomControl::KeyPress(key);
  const auto c = static_cast<unsigned char>(key);
  if (c < 32 || edit_) return;
  // A letter chooses the next item starting with it.
  const Integer count = items_->GetCount();
  const Integer from = dropDown_ ? dropDown_->Hot() : itemIndex_;
  for (Integer step = 1; step <= count; ++step) {
    const Integer i = (std::max(from, -1) + step + count) % count;
    const AnsiString s = items_->Strings(i);
    if (!s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == std::toupper(c)) {
      if (dropDown_) dropDown_->SetHot(i); else Choose(i);
      break;
    }
  }
  key = 0;
}

void TCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (button == mbLeft) {
    if (CanFocus()) SetFocus();
    const TRect b = ButtonRect();
    // On list styles a click anywhere toggles the list. On edit styles only the button does.
    if (style_ == csDropDownList || style_ >= csOwnerDrawFixed || PtInRect(&b, Point(x, y))) {
      SetDroppedDown(!GetDroppedDown());
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomComboBox::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TCustomComboBox::DoExit() {
  // Leaving the combo closes the list without choosing.
  CloseUp(false);
  Invalidate();
  TCustomControl::DoExit();
}

void TCustomComboBox::Dispatch(TMessage& message) {
  if (DispatchSelfPaintedMessage(*this, message, kRepaintOnFocus | kPaintCoversBackground)) return;
  switch (message.Msg) {
    case WM_GETDLGCODE:
      // DLGC_WANTALLKEYS is asked for only while the list is open, so Enter and Escape reach the
      // combo and not the dialog.
      message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (dropDown_ ? DLGC_WANTALLKEYS : 0);
      return;
    case CM_WANTSPECIALKEY:
      message.Result = dropDown_ && (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE) ? 1 : 0;
      return;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(message.LParam);
      // With an edit, the text is taken as it is and the choice becomes the matching item or -1.
      // Without an edit, only text equal to an item changes the choice, and other text is ignored.
      const AnsiString value = text ? text : "";
      if (edit_) {
        settingText_ = true;
        edit_->SetText(value);
        settingText_ = false;
        itemIndex_ = items_->IndexOf(value);
      } else {
        const Integer index = items_->IndexOf(value);
        if (index >= 0) itemIndex_ = index;
      }
      Invalidate();
      message.Result = 1;
      return;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      const AnsiString text = edit_ ? edit_->GetText() : itemIndex_ >= 0 ? items_->Strings(itemIndex_) : AnsiString();
      if (message.Msg == WM_GETTEXTLENGTH) {
        message.Result = static_cast<LRESULT>(text.size());
        return;
      }
      char* buffer = reinterpret_cast<char*>(message.LParam);
      message.Result = 0;
      if (!buffer || message.WParam == 0) return;
      // At most WParam-1 characters are copied, followed by a NUL, and the result leaves the NUL
      // out. For example, "Apple" into a buffer of 4 gives "App" and 3.
      const size_t n = std::min(text.size(), static_cast<size_t>(message.WParam) - 1);
      std::copy_n(text.data(), n, buffer);
      buffer[n] = '\0';
      message.Result = static_cast<LRESULT>(n);
      return;
    }
    case CM_FONTCHANGED:
      TCustomControl::Dispatch(message);
      // The same bounds are set again so that SetBounds recomputes the height for the new font and
      // lays out the edit again.
      SetBounds(GetLeft(), GetTop(), GetWidth(), GetHeight());
      if (edit_) edit_->SetFont(GetFont());
      return;
    case CM_ENABLEDCHANGED:
      TCustomControl::Dispatch(message);
      if (edit_) edit_->SetEnabled(GetEnabled());
      Invalidate();
      return;
    case WM_SIZE:
      TCustomControl::Dispatch(message);
      LayoutEdit();
      return;
    default:
      TCustomControl::Dispatch(message);
  }
}

// The background and the arrow button, pressed while the list is open, are always drawn. In edit
// styles the edit draws the text.
void TCustomComboBox::Paint() {
  TCanvas* canvas = GetCanvas();
  const TRect client = GetClientRect();
  const bool enabled = GetEnabled();
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(enabled ? GetColor() : clBtnFace);
  canvas->FillRect(client);
  const TRect button = ButtonRect();
  classic::DrawArrowButton(canvas, button, adDown, GetDroppedDown(), enabled);
  if (edit_) return;
  // The fixed text of a drop-down list, highlighted while the combo has the focus.
  TRect text = Rect(client.left + 1, client.top + 1, button.left - 1, client.bottom - 1);
  // No focus highlight is shown while the list is open, because the popup shows the highlight.
  const bool focused = HandleAllocated() && Focused() && !GetDroppedDown();
  const AnsiString caption = itemIndex_ >= 0 ? items_->Strings(itemIndex_) : AnsiString();
  canvas->GetBrush()->SetColor(focused ? clHighlight : enabled ? GetColor() : clBtnFace);
  canvas->FillRect(text);
  // Owner drawing is used only when an item is chosen. Otherwise the empty caption is drawn as
  // text.
  if (OnDrawItem && style_ >= csOwnerDrawFixed && itemIndex_ >= 0) {
    TOwnerDrawState state{odComboBoxEdit};
    if (focused) state = state + odSelected + odFocused;
    canvas->GetFont()->SetColor(focused ? clHighlightText : GetFont()->GetColor());
    OnDrawItem(this, itemIndex_, text, state);
  } else {
    canvas->GetBrush()->SetStyle(bsClear);
    canvas->GetFont()->SetColor(!enabled ? clGrayText : focused ? clHighlightText : GetFont()->GetColor());
    // The text is centred vertically using the height of "Wg", a string with both a tall letter
    // and a descending one.
    canvas->TextRect(text, text.left + 1, text.top + (text.bottom - text.top - canvas->TextHeight("Wg")) / 2, caption);
  }
  if (focused) classic::DrawFocusRect(canvas, text);
}
