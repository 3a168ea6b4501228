// TScreen: the display's size, the forms, the active form and the cursor.
#include <algorithm>

#include "platform/rtl/NoDestructor.h"
#include "platform/vcl/Forms.h"

namespace {

// The system cursor each standard cursor number stands for.
const char* StandardCursor(TCursor cursor) {
  // Several cursor numbers share one system cursor; a number without a case here answers nullptr,
  // and Cursors then falls back to the arrow.
  switch (cursor) {
    case crDefault:
    case crArrow:
    case crDrag:
    case crMultiDrag:
      return IDC_ARROW;
    case crCross:
      return IDC_CROSS;
    case crIBeam:
      return IDC_IBEAM;
    case crSizeNESW:
      return IDC_SIZENESW;
    case crSizeNS:
    case crVSplit:
      return IDC_SIZENS;
    case crSizeNWSE:
      return IDC_SIZENWSE;
    case crSizeWE:
    case crHSplit:
      return IDC_SIZEWE;
    case crUpArrow:
      return IDC_UPARROW;
    case crHourGlass:
    case crSQLWait:
      return IDC_WAIT;
    case crNoDrop:
    case crNo:
      return IDC_NO;
    case crAppStart:
      return IDC_APPSTARTING;
    case crHelp:
      return IDC_HELP;
    case crHandPoint:
      return IDC_HAND;
    case crSizeAll:
      return IDC_SIZEALL;
    default:
      return nullptr;
  }
}

}  // namespace

TScreen::TScreen(TComponent* owner) : TComponent(owner) {}

TScreen::~TScreen() = default;

Integer TScreen::GetWidth() const { return ::GetSystemMetrics(SM_CXSCREEN); }

Integer TScreen::GetHeight() const { return ::GetSystemMetrics(SM_CYSCREEN); }

// The screen DC's vertical dots per inch; the DC is given back before the value is returned.
Integer TScreen::GetPixelsPerInch() const {
  const HDC dc = ::GetDC(0);
  const Integer dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(0, dc);
  return dpi;
}

TCustomForm* TScreen::Forms(Integer index) const {
  // The count itself is out of range: with 3 forms, index 3 raises "List index out of bounds (3)".
  if (index < 0 || index >= GetFormCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return forms_[static_cast<size_t>(index)];
}

void TScreen::AddForm(TCustomForm* form) { forms_.push_back(form); }

void TScreen::RemoveForm(TCustomForm* form) {
  // Erase-remove drops every entry of the form; the active form and active control are then
  // cleared when they belong to it.
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (activeForm_ == form) activeForm_ = nullptr;
  if (activeControl_ && form->ContainsControl(activeControl_)) activeControl_ = nullptr;
}

void TScreen::SetActiveForm(TCustomForm* form) { activeForm_ = form; }

// Cursors given through SetCursors come first, so they override a standard number.
HCURSOR TScreen::Cursors(TCursor index) const {
  for (const auto& [number, handle] : cursors_) {
    if (number == index) return handle;
  }
  // crNone means no cursor at all.
  if (index == crNone) return 0;
  const char* standard = StandardCursor(index);
  return ::LoadCursor(0, standard ? standard : IDC_ARROW);
}

// Any earlier entry for the number is dropped first, so each number has at most one; a zero handle
// only removes it, which brings back the standard cursor.
void TScreen::SetCursors(TCursor index, HCURSOR handle) {
  auto it = std::find_if(cursors_.begin(), cursors_.end(),
                         [&](const auto& entry) { return entry.first == index; });
  if (it != cursors_.end()) cursors_.erase(it);
  if (handle) cursors_.emplace_back(index, handle);
}

void TScreen::SetCursor(TCursor value) {
  if (value == cursor_) return;
  cursor_ = value;
  // Any cursor other than crDefault is set at once, whatever window is under the mouse.
  if (value != crDefault) {
    ::SetCursor(Cursors(value));
    return;
  }
  // Back to the controls' own cursors: the window under the mouse chooses again.
  POINT p;
  if (!::GetCursorPos(&p)) return;
  const HWND window = ::WindowFromPoint(p);
  // A control's window gets WM_SETCURSOR as if the mouse moved in its client area, so it sets its
  // own cursor again; any other window gets the arrow.
  if (window && FindControl(window)) {
    ::SendMessage(window, WM_SETCURSOR, window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  } else {
    ::SetCursor(Cursors(crArrow));
  }
}

TScreen* TScreenRef::operator->() const { return *this; }

// Every TScreenRef answers the same screen, made on first use.
TScreenRef::operator TScreen*() const {
  // Never freed: forms leave it as they go, up to the process's last moment.
  static NoDestructor<TScreen> screen(nullptr);
  return screen.Get();
}
