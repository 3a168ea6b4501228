// TCustomForm: the top-level window, its styles and place, showing, activation and
// the focus among its controls.
#include <algorithm>

#include "platform/rtl/ScopeGuard.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

#include "platform/win/Gdi.h"
#include "platform/win/Menu.h"
#include "platform/win/Monitor.h"

TCustomForm::TCustomForm(TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>()) {
  visible_ = false;
  parentFont_ = false;
  parentColor_ = false;
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
  canvas_->SetControl(this);
  Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
  BeforeDestruction();
  destroying_ = true;
  if (menu_) menu_->RemoveFreeNotification(this);
  canvas_->SetControl(nullptr);
  Screen->RemoveForm(this);
  DestroyHandle();
}

void TCustomForm::AfterConstruction() {
  if (created_) return;
  created_ = true;
  ScaleToScreen();
  if (OnCreate) OnCreate(this);
}

void TCustomForm::SetClientWidth(Integer value) {
  TWinControl::SetClientWidth(value);
  clientWidthGiven_ = true;
}

void TCustomForm::SetClientHeight(Integer value) {
  TWinControl::SetClientHeight(value);
  clientHeightGiven_ = true;
}

TRect TCustomForm::ScaledBounds(Integer m, Integer d) {
  TRect r = TWinControl::ScaledBounds(m, d);
  const Integer clientWidth = GetClientWidth();
  const Integer clientHeight = GetClientHeight();
  if (clientWidthGiven_) r.right = r.left + MulDiv(clientWidth, m, d) + GetWidth() - clientWidth;
  if (clientHeightGiven_) r.bottom = r.top + MulDiv(clientHeight, m, d) + GetHeight() - clientHeight;
  return r;
}

void TCustomForm::ScaleToScreen() {
  const Integer screen = static_cast<Integer>(::GetDpiForSystem());
  if (!scaled_ || screen <= 0 || screen == pixelsPerInch_) return;
  ChangeScale(screen, pixelsPerInch_);
  pixelsPerInch_ = screen;
}

void TCustomForm::BeforeDestruction() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      Application->HandleException(this);
    }
  }
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == menu_) menu_ = nullptr;
}

// --- Window ---------------------------------------------------------------------------

namespace {

// A top-level window a person sees: shown and not minimised.
bool ShownTopLevel(HWND hWnd) { return hWnd != 0 && ::IsWindow(hWnd) && ::IsWindowVisible(hWnd) && !::IsIconic(hWnd); }

}  // namespace

HWND ModalOwnerWindow(HWND given) {
  const HWND application = Application->GetHandle();
  if (given != 0 && given != application) {
    const HWND top = ::GetAncestor(given, GA_ROOT);
    if (top != application && ShownTopLevel(top)) return top;
  }
  // The hidden application window (or nothing) was given: the form the person is
  // working in, else the main form.
  const HWND active = ::GetActiveWindow();
  for (Integer i = 0; i < Screen->GetFormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (form->HandleAllocated() && form->GetHandle() == active && ShownTopLevel(active)) return active;
  }
  TCustomForm* form = Screen->GetActiveForm();
  if (form && form->HandleAllocated() && ShownTopLevel(form->GetHandle())) return form->GetHandle();
  form = Application->GetMainForm();
  if (form && form->HandleAllocated() && ShownTopLevel(form->GetHandle())) return form->GetHandle();
  return 0;
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  params.ExStyle = 0;
  if (!GetEnabled()) params.Style |= WS_DISABLED;
  switch (borderStyle_) {
    case bsNone:
      params.Style |= WS_POPUP;
      break;
    case bsSingle:
      params.Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
      break;
    case bsSizeable:
      params.Style |= WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
      break;
    case bsDialog:
      params.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      params.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      params.Style |= WS_CAPTION | WS_SYSMENU;
      params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      params.Style |= WS_CAPTION | WS_THICKFRAME | WS_SYSMENU;
      params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (formStyle_ == fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
  // The application's window owns the forms (a modal form: the window it blocks).
  params.WndParent = Application->GetHandle();
  if (modal_) {
    if (HWND owner = ModalOwnerWindow(::GetActiveWindow())) params.WndParent = owner;
  }
  if (position_ == poDefault || position_ == poDefaultPosOnly) {
    params.X = CW_USEDEFAULT;
    params.Y = CW_USEDEFAULT;
  }
  if (position_ == poDefault || position_ == poDefaultSizeOnly) {
    params.Width = CW_USEDEFAULT;
    params.Height = CW_USEDEFAULT;
  }
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  if (menu_) menu_->SetWindowHandle(GetHandle());
  // The program's icon, on every form but a dialog.
  if (borderStyle_ != bsDialog) {
    if (const HICON icon = ApplicationIconHandle()) SendMessage(GetHandle(), WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
  }
}

TRect TCustomForm::NonClientInsets() {
  TCreateParams params;
  CreateParams(params);
  RECT r{0, 0, 0, 0};
  ::AdjustWindowRectEx(&r, params.Style, menu_ && menu_->GetHandle() ? TRUE : FALSE, params.ExStyle);
  return Rect(-r.left, -r.top, r.right, r.bottom);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle value) {
  if (value == formStyle_) return;
  formStyle_ = value;
  if (HandleAllocated()) {
    ::SetWindowPos(GetHandle(), value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TCustomForm::SetMenu(TMainMenu* value) {
  if (value == menu_) return;
  if (menu_) {
    menu_->RemoveFreeNotification(this);
    menu_->SetWindowHandle(0);
    if (HandleAllocated()) ::SetMenu(GetHandle(), 0);
  }
  menu_ = value;
  if (value) {
    value->FreeNotification(this);
    if (HandleAllocated()) value->SetWindowHandle(GetHandle());
  }
}

void TCustomForm::SetWindowState(TWindowState value) {
  if (value == windowState_) return;
  windowState_ = value;
  if (GetShowing() && HandleAllocated()) {
    static constexpr Integer kCommands[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    ::ShowWindow(GetHandle(), kCommands[static_cast<int>(value)]);
  }
}

// --- Messages -------------------------------------------------------------------------

void TCustomForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case CM_SHOWINGCHANGED:
      HandleShowingChanged();
      return;
    case WM_ACTIVATE:
      HandleActivate(message);
      return;
    case WM_COMMAND:
      // A command of the menu bar.
      if (menu_ && message.LParam == 0 && HIWORD(message.WParam) == 0 &&
          menu_->DispatchCommand(LOWORD(message.WParam))) {
        return;
      }
      TWinControl::Dispatch(message);
      return;
    case WM_INITMENUPOPUP:
      if (menu_ && menu_->DispatchPopup(static_cast<HMENU>(message.WParam))) return;
      TWinControl::Dispatch(message);
      return;
    case WM_CLOSE:
      // The window stays: Close decides what becomes of the form.
      Close();
      message.Result = 0;
      return;
    case WM_QUERYENDSESSION:
      message.Result = CloseQuery() ? 1 : 0;
      return;
    case WM_DESTROY:
      // The window went without the form's asking (another program destroyed it on
      // the display): a modal run ends as its close box ends it, and the main form's
      // going ends the program as its Close does, without a question nobody could see.
      if (!destroying_ && !GetControlState().Contains(csDestroyingHandle)) {
        if (modal_) {
          modalResult_ = mrCancel;
        } else if (OwningApplication()->GetMainForm() == this) {
          OwningApplication()->Terminate();
        }
      }
      TWinControl::Dispatch(message);
      return;
    case WM_SYSCOMMAND:
      // Restored while hidden (the desktop or another program brought the window into
      // view): the form shows as when the program shows it, not minimised.
      if ((message.WParam & 0xFFF0) == SC_RESTORE && !GetVisible()) {
        if (windowState_ == wsMinimized) SetWindowState(wsNormal);
        SetVisible(true);
        message.Result = 0;
        return;
      }
      TWinControl::Dispatch(message);
      return;
    case WM_SIZE:
      switch (message.WParam) {
        case SIZE_MINIMIZED:
          windowState_ = wsMinimized;
          break;
        case SIZE_MAXIMIZED:
          windowState_ = wsMaximized;
          break;
        case SIZE_RESTORED:
          windowState_ = wsNormal;
          break;
        default:
          break;
      }
      TWinControl::Dispatch(message);
      return;
    case CM_DIALOGKEY:
      HandleDialogKey(message);
      return;
    case WM_SETFOCUS:
      // The form's window took the focus: pass it on to the active control.
      DefaultHandler(message);
      if (activeControl_ && activeControl_ != static_cast<TWinControl*>(this)) {
        SetWindowFocus();
      } else {
        SetFocusedControl(this);
      }
      return;
    case CM_TEXTCHANGED:
      return;
    default:
      TWinControl::Dispatch(message);
  }
}

void TCustomForm::HandleShowingChanged() {
  if (showingChanging_) throw EInvalidOperation("Cannot change Visible in OnShow or OnHide");
  showingChanging_ = true;
  ScopeGuard changed([this] { showingChanging_ = false; });
  if (GetShowing()) {
    AfterConstruction();
    DoShow();
    ApplyPosition();
    static constexpr Integer kCommands[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    ::ShowWindow(GetHandle(), kCommands[static_cast<int>(windowState_)]);
  } else {
    DoHide();
    ::ShowWindow(GetHandle(), SW_HIDE);
  }
}

void TCustomForm::ApplyPosition() {
  if (positioned_) return;
  positioned_ = true;
  Integer x = GetLeft();
  Integer y = GetTop();
  Integer width = GetWidth();
  Integer height = GetHeight();
  // Centred on one monitor: the active form's, else the primary one.
  const auto centreOnMonitor = [&] {
    TCustomForm* active = Screen->GetActiveForm();
    const HMONITOR monitor = active && active != this && active->HandleAllocated()
                                 ? ::MonitorFromWindow(active->GetHandle(), MONITOR_DEFAULTTOPRIMARY)
                                 : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info;
    if (!::GetMonitorInfo(monitor, &info)) info.rcMonitor = RECT{0, 0, Screen->GetWidth(), Screen->GetHeight()};
    const RECT& m = info.rcMonitor;
    x = m.left + (m.right - m.left - width) / 2;
    y = m.top + (m.bottom - m.top - height) / 2;
  };
  bool centred = true;
  switch (position_) {
    case poScreenCenter:
      centreOnMonitor();
      break;
    case poDesktopCenter:
      x = (::GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2;
      y = (::GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2;
      break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      TCustomForm* center = OwningApplication()->GetMainForm();
      if (position_ == poOwnerFormCenter) {
        if (auto* owner = dynamic_cast<TCustomForm*>(GetOwner())) center = owner;
      }
      if (center && center != this) {
        x = center->GetLeft() + (center->GetWidth() - width) / 2;
        y = center->GetTop() + (center->GetHeight() - height) / 2;
      } else {
        centreOnMonitor();
      }
      break;
    }
    default:
      centred = false;
      break;
  }
  const bool monitors = ::GetSystemMetrics(SM_CMONITORS) > 1;
  // A form larger than the work area of the monitor it goes on (a form laid out for
  // 96 DPI, scaled up for the screen) is made to fit it whole, frame and caption
  // included, and moved onto it: past its edges the caption or the bottom rows would
  // lie off the screen or under a panel. One centred on the whole desktop of several
  // monitors spans them as it is.
  bool fitted = false;
  if (position_ != poDesktopCenter || !monitors) {
    const RECT placed{x, y, x + width, y + height};
    MONITORINFO info;
    if (::GetMonitorInfo(::MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &info)) {
      const RECT& work = info.rcWork;
      if (width > work.right - work.left || height > work.bottom - work.top) {
        width = std::min(width, work.right - work.left);
        height = std::min(height, work.bottom - work.top);
        x = std::max(work.left, std::min(x, work.right - width));
        y = std::max(work.top, std::min(y, work.bottom - height));
        fitted = true;
      }
    }
  }
  if (!centred && !fitted) return;
  // Across two monitors, a form would show on the edge between them: it goes onto
  // the one that holds most of it (one centred on the whole desktop stays there).
  if (centred && position_ != poDesktopCenter && monitors) {
    const RECT placed{x, y, x + width, y + height};
    const RECT monitor = larkwin::MonitorAreaOf(placed, false);
    if (placed.left < monitor.left || placed.top < monitor.top || placed.right > monitor.right ||
        placed.bottom > monitor.bottom) {
      const RECT work = larkwin::MonitorAreaOf(placed, true);
      x = std::max(work.left, std::min(x, work.right - width));
      y = std::max(work.top, std::min(y, work.bottom - height));
    }
  }
  // A fitted form lies in its monitor's work area, which may lie left of or above the
  // primary monitor.
  SetBounds(fitted ? x : std::max(0, x), fitted ? y : std::max(0, y), width, height);
}

void TCustomForm::HandleActivate(TMessage& message) {
  DefaultHandler(message);
  const bool activating = LOWORD(message.WParam) != WA_INACTIVE;
  if (activating == active_) return;
  active_ = activating;
  if (activating) {
    Screen->SetActiveForm(this);
    if (!activeControl_) activeControl_ = FindNextControl(nullptr, true, true, false);
    Activate();
    SetWindowFocus();
  } else {
    Deactivate();
  }
}

void TCustomForm::HandleDialogKey(TMessage& message) {
  const Word key = static_cast<Word>(message.WParam);
  if (::GetKeyState(VK_MENU) >= 0) {
    switch (key) {
      case VK_TAB:
        if (::GetKeyState(VK_CONTROL) >= 0) {
          SelectNext(activeControl_, ::GetKeyState(VK_SHIFT) >= 0, true);
          message.Result = 1;
          return;
        }
        break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if (activeControl_ && activeControl_->GetParent()) {
          activeControl_->GetParent()->SelectNext(activeControl_,
                                                  key == VK_RIGHT || key == VK_DOWN, false);
          message.Result = 1;
          return;
        }
        break;
      default:
        break;
    }
  }
  TWinControl::Dispatch(message);
}

void TCustomForm::KeyDown(Word& key, TShiftState shift) { TWinControl::KeyDown(key, shift); }

// --- Events ---------------------------------------------------------------------------

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::PaintWindow(HDC dc) {
  PaintWindowThrough(*canvas_, dc, *this, [this] { Paint(); });
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

// --- Focus ----------------------------------------------------------------------------

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == activeControl_) return;
  if (control && (control == static_cast<TWinControl*>(this) || GetParentForm(control) != this ||
                  !control->CanFocus())) {
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  }
  activeControl_ = control;
  if (active_) SetWindowFocus();
}

void TCustomForm::SetWindowFocus() {
  HWND target = activeControl_ ? activeControl_->GetHandle() : GetHandle();
  if (target && ::GetFocus() != target) ::SetFocus(target);
}

void TCustomForm::FocusControl(TWinControl* control) {
  const bool wasActive = active_;
  SetActiveControl(control);
  if (!wasActive) SetFocus();
}

void TCustomForm::SetFocus() {
  if (active_) return;
  if (!GetVisible() || !GetEnabled()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  ::SetForegroundWindow(GetHandle());
  SetWindowFocus();
}

bool TCustomForm::SetFocusedControl(TWinControl* control) {
  if (destroying_) return false;
  Screen->activeControl_ = control;
  if (control != static_cast<TWinControl*>(this)) activeControl_ = control;
  if (control == focusedControl_) return true;
  TWinControl* old = focusedControl_;
  focusedControl_ = control;
  // Leaving: from the old control up to the first container that holds the new one.
  for (TWinControl* c = old; c && c != static_cast<TWinControl*>(this) && !c->ContainsControl(control);
       c = c->GetParent()) {
    c->Perform(CM_EXIT);
  }
  // Entering: from that container down to the new control.
  std::vector<TWinControl*> chain;
  for (TWinControl* c = control; c && c != static_cast<TWinControl*>(this) && !(old && c->ContainsControl(old));
       c = c->GetParent()) {
    chain.push_back(c);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Perform(CM_ENTER);
  return true;
}

void TCustomForm::DefocusControl(TWinControl* control, bool removing) {
  if (removing && focusedControl_ && control->ContainsControl(focusedControl_)) {
    focusedControl_ = control->GetParent();
  }
  if (activeControl_ && control->ContainsControl(activeControl_)) activeControl_ = nullptr;
  if (Screen->activeControl_ && control->ContainsControl(Screen->activeControl_)) {
    Screen->activeControl_ = nullptr;
  }
}
