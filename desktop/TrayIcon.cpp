/*
 * Puts icons in the shell's notification area and turns the shell's callback messages into
 * component events. All icons share one hidden window from TTrayIconHandler, which routes each
 * callback by the icon's identifier. Each icon keeps a NOTIFYICONDATAA that the setters refill and
 * send to the shell as add, modify or delete. Three timers tell clicks from double clicks, step
 * through an image list and poll for the cursor leaving the icon. Outside the designer an icon
 * hooks the main window and subclasses its owner form, so minimizing can hide to the tray; calls
 * into user code go through Survives and stop once the icon is freed.
 */
#include "desktop/TrayIcon.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/rtl/NoDestructor.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace {

// The balloon icon flags of each TBalloonIconType.
constexpr DWORD kBalloonFlags[] = {NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR};

// The message the shell's area sends every top-level window when it starts again.
UINT TaskbarCreatedMessage() {
  // Registered once and kept. Its number is known only at run time, which is why AppWindowHook
  // compares it after its switch rather than inside it.
  static const UINT message = RegisterWindowMessage("TaskbarCreated");
  return message;
}

// Copies text into a fixed field, cut to leave room for the terminator.
template <size_t N>
void CopyField(char (&field)[N], const AnsiString& text) {
  // Zeroing first leaves room for the terminator and clears stale bytes. With N of 64 and 100
  // characters, 63 are copied and the last byte stays zero.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

TShiftState ShiftStateFromKeys() {
  TShiftState shift;
  // The high bit is set while the key is held at this moment, not when the shell event happened.
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) shift.Include(ssShift);
  if (GetAsyncKeyState(VK_MENU) & 0x8000) shift.Include(ssAlt);
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) shift.Include(ssCtrl);
  return shift;
}

// The owner forms' windows while hooked: the icon that hooked each and the window
// procedure it replaced. An icon freed while another subclasser sits above it leaves
// its entry with no icon, and the window's messages pass straight through.
// The map is never destroyed: forms (and their icons) may be freed at exit after
// static destruction has begun, and an entry lives only while its window is hooked.
struct OwnerHook {
  TTrayIcon* icon = nullptr;
  WNDPROC oldProc = nullptr;
};
std::map<HWND, OwnerHook>& OwnerHooks() {
  static NoDestructor<std::map<HWND, OwnerHook>> hooks;
  return *hooks;
}

}  // namespace

// The hidden window shared by every tray icon of the process; the icons alive, by
// their identifiers (a message for an icon freed since finds nothing).
class TTrayIconHandler : public TObject {
 public:
  LARK_CLASS_NAME(TTrayIconHandler)
  TTrayIconHandler() {
    handle_ = AllocateHWnd([this](TMessage& message) { HandleIconMessage(message); });
  }
  ~TTrayIconHandler() override { DeallocateHWnd(handle_); }

  // The first icon makes the hidden window; identifiers start at 1 and grow by one for each icon.
  static UINT Acquire(TTrayIcon* icon) {
    if (!instance_) instance_ = new TTrayIconHandler();
    const UINT id = ++lastId_;
    instance_->icons_[id] = icon;
    return id;
  }
  static void Release(UINT id) {
    if (!instance_) return;
    instance_->icons_.erase(id);
    // The last icon to go takes the hidden window with it, so a later icon gets a fresh one.
    if (instance_->icons_.empty()) {
      delete instance_;
      instance_ = nullptr;
    }
  }
  static HWND Window() { return instance_ ? instance_->handle_ : 0; }

 private:
  void HandleIconMessage(TMessage& message) {
    switch (message.Msg) {
      case WM_TRAYICON_CALLBACK: {
        // The shell puts the icon's identifier in WParam. An identifier whose icon was released
        // finds no entry and is dropped.
        const auto it = icons_.find(static_cast<UINT>(message.WParam));
        if (it != icons_.end()) it->second->HandleIconMessage(message);
        return;
      }
      case WM_DESTROY:
      case WM_CLOSE:
      case WM_QUERYENDSESSION:
      case WM_QUIT:
      case WM_ENDSESSION:
      case WM_NCDESTROY:
        // Answered here without the default procedure, so default handling, such as WM_CLOSE
        // destroying the window, never runs for these.
        message.Result = 1;
        return;
      default:
        message.Result = DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
    }
  }

  static inline TTrayIconHandler* instance_ = nullptr;
  // Identifiers are never reused, so a late message never reaches a newer icon.
  static inline UINT lastId_ = 0;
  HWND handle_ = 0;
  std::map<UINT, TTrayIcon*> icons_;
};

// --- construction and destruction --------------------------------------------------

TTrayIcon::TTrayIcon(TComponent* owner) : TComponent(owner) {
  // Acquired first so that Window() below already names the hidden window the shell will call
  // back.
  id_ = TTrayIconHandler::Acquire(this);
  icon_ = std::make_unique<TIcon>();
  icon_->OnChange = [this](TObject*) { ModifyTrayIcon(); };
  iconData_.cbSize = sizeof(NOTIFYICONDATAA);
  iconData_.hWnd = TTrayIconHandler::Window();
  iconData_.uID = id_;
  iconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  iconData_.uCallbackMessage = WM_TRAYICON_CALLBACK;
  cycleTimer_.reset(TSimpleTimer::Create());
  cycleTimer_->SetOnTimer([this](TObject* sender) { CycleTimerTick(sender); });
  clickTimer_.reset(TSimpleTimer::Create());
  clickTimer_->SetOnTimer([this](TObject* sender) { ClickTimerTick(sender); });
  enterExitTimer_.reset(TSimpleTimer::CreateEx(20, [this](TObject* sender) { EnterExitTimerTick(sender); }));
  // Starts outside so that the first mouse move over the icon raises MouseEnter.
  mouseOutside_ = true;
  SetDesignPreview(designPreview_);
  if (!Designing()) {
    // The hooks are set only at run time, and the destructor undoes them under the same test.
    appHookId_ = Application->HookMainWindow([this](TMessage& message) {
      AppWindowHook(message);
      return false;
    });
    if (OwnerControl()) HookOwnerWindow();
  }
}

TTrayIcon::~TTrayIcon() {
  // Whoever called out to a handler that frees the icon learns it from here on.
  life_.reset();
  // Removed from the shell while icon_ still exists, because PrepareIconData reads its handle.
  SetIconVisible(false);
  SetDesignPreview(false);
  cycleTimer_.reset();
  clickTimer_.reset();
  enterExitTimer_.reset();
  // An exception from freeing the image is swallowed so the rest of the teardown still runs, above
  // all releasing the identifier.
  try {
    icon_.reset();
  } catch (const Exception&) {
  }
  if (!Designing()) {
    Application->UnhookMainWindow(appHookId_);
    UnhookOwnerWindow();
  }
  // Done last, so the identifier stays routed until every other step is over.
  TTrayIconHandler::Release(id_);
}

HWND TTrayIcon::HandlerWindow() { return TTrayIconHandler::Window(); }

TWinControl* TTrayIcon::OwnerControl() const { return dynamic_cast<TWinControl*>(GetOwner()); }

void TTrayIcon::Loaded() {
  TComponent::Loaded();
  if (OwnerControl() && !Designing()) {
    bool showMainForm = true;
    // OnStartup may ask to keep the main form hidden. If that handler, or the hiding, frees the
    // icon, nothing more runs.
    if (OnStartup && !Survives([&] { OnStartup(this, showMainForm); })) return;
    if (!showMainForm) {
      Application->SetShowMainForm(false);
      if (!Survives([&] { HideMainForm(); })) return;
    }
  }
  // Stored property values go through their setters now that loading is over, so the shell and the
  // timers match them.
  ModifyTrayIcon();
  SetIconVisible(iconVisible_);
  SetCycleIcons(cycleIcons_);
  SetWantEnterExitEvents(wantEnterExitEvents_);
  SetNotifyVersion();
}

void TTrayIcon::SetNotifyVersion() {
  iconData_.uVersion = UseNotifyVersion ? NOTIFYICON_VERSION : 0;
  Shell_NotifyIconA(NIM_SETVERSION, &iconData_);
}

void TTrayIcon::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // A freed image list or menu is forgotten, and the index goes back to 0 with the list.
  if (component == iconList_) {
    iconList_ = nullptr;
    iconIndex_ = 0;
  }
  if (component == popupMenu_) popupMenu_ = nullptr;
}

// --- properties ----------------------------------------------------------------------

void TTrayIcon::SetDesignPreview(bool value) {
  designPreview_ = value;
  // While this is set, AddTrayIcon and RemoveTrayIcon reach the shell at design time and leave
  // iconVisible_ alone.
  previewInProgress_ = true;
  if (Designing()) {
    // There are no stock icons to lend an empty icon: the preview shows it as it is.
    if (icon_->GetEmpty()) LoadDefaultIcon();
    if (value) {
      AddTrayIcon();
    } else {
      RemoveTrayIcon();
    }
  }
  previewInProgress_ = false;
}

void TTrayIcon::SetIconList(TImageList* value) {
  if (iconList_ == value) return;
  if (iconList_) iconList_->RemoveFreeNotification(this);
  iconList_ = value;
  if (iconList_) iconList_->FreeNotification(this);
  SetIconIndex(0);
}

void TTrayIcon::SetCycleIcons(bool value) {
  cycleIcons_ = value;
  // Turning cycling on restarts at the first image and reapplies the interval; SetCycleInterval
  // relies on this to apply a new interval.
  if (value) {
    SetIconIndex(0);
    cycleTimer_->SetInterval(cycleInterval_);
    cycleTimer_->SetEnabled(true);
  } else {
    cycleTimer_->SetEnabled(false);
  }
}

void TTrayIcon::SetCycleInterval(Cardinal value) {
  cycleInterval_ = value;
  SetCycleIcons(cycleIcons_);
}

void TTrayIcon::SetHint(const AnsiString& value) {
  hint_ = value;
  ModifyTrayIcon();
}

void TTrayIcon::SetShowHint(bool value) {
  showHint_ = value;
  ModifyTrayIcon();
}

void TTrayIcon::SetIcon(TIcon* value) {
  // OnChange is taken off during Assign so copying does not notify the shell partway; one
  // ModifyTrayIcon follows instead.
  TNotifyEvent onChange = std::move(icon_->OnChange);
  icon_->OnChange = nullptr;
  icon_->Assign(value);
  icon_->OnChange = std::move(onChange);
  ModifyTrayIcon();
}

void TTrayIcon::SetIconVisible(bool value) {
  if (value) {
    AddTrayIcon();
  } else {
    RemoveTrayIcon();
  }
}

void TTrayIcon::ShowListImage() {
  if (!iconList_ || iconList_->GetCount() == 0) return;
  // Loads the image without notifying. Callers send the result to the shell themselves, as
  // SetIconIndex does.
  TNotifyEvent onChange = std::move(icon_->OnChange);
  icon_->OnChange = nullptr;
  iconList_->GetIcon(iconIndex_, icon_.get());
  icon_->OnChange = std::move(onChange);
}

void TTrayIcon::SetIconIndex(Integer value) {
  if (iconList_ && iconList_->GetCount() > 0) {
    // Held within the list both ways: a negative index would read before its first image.
    iconIndex_ = std::clamp<Integer>(value, 0, iconList_->GetCount() - 1);
    ShowListImage();
  } else {
    iconIndex_ = 0;
  }
  ModifyTrayIcon();
}

void TTrayIcon::SetPopupMenu(TPopupMenu* value) {
  if (popupMenu_ == value) return;
  if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = value;
  if (popupMenu_) popupMenu_->FreeNotification(this);
}

void TTrayIcon::SetWantEnterExitEvents(bool value) {
  wantEnterExitEvents_ = value;
  enterExitTimer_->SetEnabled(value);
}

// --- the shell ---------------------------------------------------------------------------

bool TTrayIcon::PrepareIconData() {
  // At design time the shell is touched only while a preview is on or being switched. False tells
  // the caller to skip the shell call.
  if (Designing() && !previewInProgress_ && !designPreview_) return false;
  iconData_.hIcon = icon_->GetHandle();
  // An empty or hidden hint clears the whole tip field.
  if (!hint_.empty() && showHint_) {
    CopyField(iconData_.szTip, hint_);
  } else {
    std::memset(iconData_.szTip, 0, sizeof iconData_.szTip);
  }
  return true;
}

bool TTrayIcon::AddTrayIcon() {
  // Records the wanted visibility even when no shell call follows, so that Loaded can apply it
  // later.
  if (!previewInProgress_) iconVisible_ = true;
  if (Designing() && !previewInProgress_) return false;
  return PrepareIconData() && Shell_NotifyIconA(NIM_ADD, &iconData_) != FALSE;
}

bool TTrayIcon::RemoveTrayIcon() {
  if (!previewInProgress_) iconVisible_ = false;
  if (Designing() && !previewInProgress_) return false;
  return PrepareIconData() && Shell_NotifyIconA(NIM_DELETE, &iconData_) != FALSE;
}

bool TTrayIcon::ModifyTrayIcon() {
  return PrepareIconData() && Shell_NotifyIconA(NIM_MODIFY, &iconData_) != FALSE;
}

bool TTrayIcon::ShowBalloonHint(const AnsiString& title, const AnsiString& text, TBalloonIconType iconType,
                                Byte timeoutSeconds) {
  HideBalloonHint();
  // NIF_INFO is added for this one message only, and the flags then go back to the base three so
  // later modifies do not resend the balloon.
  iconData_.uFlags |= NIF_INFO;
  CopyField(iconData_.szInfo, text);
  CopyField(iconData_.szInfoTitle, title);
  // Seconds become milliseconds: 10 gives 10000.
  iconData_.uTimeout = static_cast<UINT>(timeoutSeconds) * 1000;
  // Indexed by the enum's order, which must match kBalloonFlags.
  iconData_.dwInfoFlags = kBalloonFlags[static_cast<int>(iconType)];
  const bool result = ModifyTrayIcon();
  iconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  return result;
}

bool TTrayIcon::HideBalloonHint() {
  iconData_.uFlags |= NIF_INFO;
  std::memset(iconData_.szInfo, 0, sizeof iconData_.szInfo);
  return ModifyTrayIcon();
}

// --- the shell's messages -------------------------------------------------------------

// Every event may free the icon: each row stops as soon as one has.
void TTrayIcon::HandleIconMessage(TMessage& message) {
  // LParam says which mouse or notification message the shell is reporting.
  const LPARAM what = message.LParam;
  const bool balloon = what == NIN_BALLOONSHOW || what == NIN_BALLOONHIDE || what == NIN_BALLOONTIMEOUT ||
                       what == NIN_BALLOONUSERCLICK;
  // A disabled icon still reports balloon notifications but drops mouse input.
  if (!enabled_ && !balloon) return;
  const TShiftState shift = ShiftStateFromKeys();
  POINT p{0, 0};
  // Coordinates are the cursor's screen position when the message is handled, not when the event
  // happened.
  GetCursorPos(&p);
  switch (what) {
    case WM_MOUSEMOVE:
      if (wantEnterExitEvents_ && mouseOutside_) {
        if (!Survives([&] { MouseEnter(); })) return;
        mouseOutside_ = false;
      }
      if (!Survives([&] { MouseMove(shift, p.x, p.y); })) return;
      lastMousePoint_ = p;
      break;
    case WM_LBUTTONDOWN:
      // With a double-click handler set, the timer holds the single click back for the
      // double-click time, so a double click does not also raise Click.
      if (OnDblClick) {
        clickTimer_->SetInterval(GetDoubleClickTime());
        clickTimer_->SetEnabled(true);
      }
      if (!Survives([&] { MouseDown(mbLeft, shift + ssLeft, p.x, p.y); })) return;
      leftButtonDown_ = true;
      if (leftPopup_) PopupAtCursor();
      break;
    case WM_LBUTTONUP:
      if (leftButtonDown_) {
        clickPending_ = true;
        // With no timer running, the click is raised at once; otherwise ClickTimerTick decides.
        if (!clickTimer_->GetEnabled()) {
          leftButtonDown_ = false;
          clickPending_ = false;
          if (!Survives([&] { Click(); })) return;
        }
      }
      leftButtonDown_ = false;
      MouseUp(mbLeft, shift + ssLeft, p.x, p.y);
      break;
    case WM_LBUTTONDBLCLK:
      clickPending_ = false;
      // Tells the pending timer tick to drop the single click.
      doubleClicked_ = true;
      if (!Survives([&] { DblClick(); })) return;
      // A double click runs the menu's default item, unless the menu already pops up on the left
      // button.
      if (popupMenu_ && popupMenu_->GetAutoPopup() && !leftPopup_) {
        TMenuItem* items = popupMenu_->GetItems();
        for (Integer i = 0; i < items->GetCount(); ++i) {
          if (items->Items(i)->GetDefault()) {
            items->Items(i)->Click();
            break;
          }
        }
      }
      break;
    case WM_RBUTTONDOWN:
      if (!Survives([&] { MouseDown(mbRight, shift + ssRight, p.x, p.y); })) return;
      PopupAtCursor();
      break;
    case WM_RBUTTONUP:
      // With the notify version on, the shell reports this release as WM_CONTEXTMENU or a
      // selection instead, which the next case handles.
      if (!UseNotifyVersion) MouseUp(mbRight, shift + ssRight, p.x, p.y);
      break;
    case WM_CONTEXTMENU:
    case NIN_SELECT:
    case NIN_KEYSELECT:
      if (UseNotifyVersion) MouseUp(mbRight, shift + ssRight, p.x, p.y);
      break;
    case WM_MBUTTONDOWN:
      MouseDown(mbMiddle, shift + ssMiddle, p.x, p.y);
      break;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, shift + ssMiddle, p.x, p.y);
      break;
    case NIN_BALLOONSHOW:
      if (OnBalloonHintShow) OnBalloonHintShow(this);
      break;
    case NIN_BALLOONHIDE:
      if (OnBalloonHintHide) OnBalloonHintHide(this);
      break;
    case NIN_BALLOONTIMEOUT:
      if (OnBalloonHintTimeout) OnBalloonHintTimeout(this);
      break;
    case NIN_BALLOONUSERCLICK:
      if (OnBalloonHintClick) OnBalloonHintClick(this);
      break;
    default:
      break;
  }
}

void TTrayIcon::ClickTimerTick(TObject*) {
  // Fires once per click, then stops until the next button press.
  clickTimer_->SetEnabled(false);
  if (!doubleClicked_ && clickPending_) {
    clickPending_ = false;
    if (!Survives([&] { Click(); })) return;
  }
  doubleClicked_ = false;
}

void TTrayIcon::EnterExitTimerTick(TObject*) {
  if (mouseOutside_) return;
  POINT p{0, 0};
  if (!GetCursorPos(&p)) return;
  // The shell sends no leave message. Any cursor position other than the last one reported over
  // the icon counts as having left it.
  if (p.x != lastMousePoint_.x || p.y != lastMousePoint_.y) {
    mouseOutside_ = true;
    MouseExit();
  }
}

void TTrayIcon::CycleTimerTick(TObject*) {
  // Nothing to cycle through in an empty list.
  if (!iconList_ || iconList_->GetCount() == 0) return;
  // Clamped in case the list shrank since the last tick.
  iconIndex_ = std::clamp<Integer>(iconIndex_, 0, iconList_->GetCount() - 1);
  ShowListImage();
  // CycleIcon is told the next index; the step then wraps, so with 3 images index 2 goes to 0.
  if (!Survives([&] { CycleIcon(); })) return;
  // The handler may have taken the list away or emptied it.
  if (!iconList_ || iconList_->GetCount() == 0) return;
  // Through the property, so that the shell shows the image of the index just set.
  SetIconIndex(iconIndex_ < iconList_->GetCount() - 1 ? iconIndex_ + 1 : 0);
}

void TTrayIcon::PopupAtCursor() {
  if (!popupMenu_ || !popupMenu_->GetAutoPopup()) return;
  POINT p{0, 0};
  if (!GetCursorPos(&p)) return;
  // The application is brought to the foreground before the menu opens, and WM_NULL is posted to
  // the owner after it closes.
  SetForegroundWindow(Application->GetHandle());
  // The icon, or its menu, may go while messages are handled or the menu is up.
  if (!Survives([] { Application->ProcessMessages(); })) return;
  // ProcessMessages may have freed the menu.
  if (!popupMenu_) return;
  popupMenu_->SetPopupComponent(this);
  if (!Survives([&] { popupMenu_->Popup(p.x, p.y); })) return;
  if (TWinControl* owner = OwnerControl()) PostMessage(owner->GetHandle(), WM_NULL, 0, 0);
}

// --- events ----------------------------------------------------------------------------

void TTrayIcon::Click() {
  if (OnClick) OnClick(this);
}
void TTrayIcon::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TTrayIcon::CycleIcon() {
  if (!OnCycle) return;
  const Integer next = iconIndex_ < iconList_->GetCount() - 1 ? iconIndex_ + 1 : 0;
  OnCycle(this, next);
}
void TTrayIcon::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}
void TTrayIcon::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}
void TTrayIcon::MouseMove(TShiftState shift, Integer x, Integer y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}
void TTrayIcon::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TTrayIcon::MouseExit() {
  if (OnMouseExit) OnMouseExit(this);
}
void TTrayIcon::DoMinimizeToTray() {
  // Hiding the form runs its OnHide, which may free the icon.
  if (!Survives([&] { HideMainForm(); })) return;
  // The icon is shown after the form is hidden, so the application stays reachable.
  SetIconVisible(true);
}

// --- the main form ---------------------------------------------------------------------

void TTrayIcon::HideApplicationWindow() {
  const HWND app = Application->GetHandle();
  // Hides the application's own window as well as the form, if it is still visible.
  if (IsWindowVisible(app)) ShowWindow(app, SW_HIDE);
}

void TTrayIcon::HideMainForm() {
  TCustomForm* form = Application->GetMainForm();
  if (!OwnerControl() || !form) return;
  form->SetVisible(false);
  HideApplicationWindow();
}

void TTrayIcon::RestoreMainForm() {
  TCustomForm* form = Application->GetMainForm();
  if (!OwnerControl() || !form) return;
  // The application is restored first, and a minimized form is set back to normal before it is
  // shown.
  Application->Restore();
  if (form->GetWindowState() == wsMinimized) form->SetWindowState(wsNormal);
  form->SetVisible(true);
  SetForegroundWindow(Application->GetHandle());
}

// --- hooks -------------------------------------------------------------------------------

void TTrayIcon::AppWindowHook(TMessage& message) {
  TCustomForm* form = Application->GetMainForm();
  switch (message.Msg) {
    case WM_SIZE:
      // Minimizing the application also goes to the tray when minimizeToTray_ is set.
      if (message.WParam == SIZE_MINIMIZED && minimizeToTray_ && !Survives([&] { DoMinimizeToTray(); })) return;
      break;
    case WM_WINDOWPOSCHANGED:
      // Runs once, at the first position change. For an MDI main form OnStartup is asked here, and
      // a false answer hides the application window.
      if (firstShowPending_ && form) {
        if (form->GetFormStyle() == fsMDIForm) {
          bool showMainForm = true;
          if (OnStartup && !Survives([&] { OnStartup(this, showMainForm); })) return;
          if (!showMainForm) HideApplicationWindow();
        }
        firstShowPending_ = false;
      }
      break;
    case WM_SYSCOMMAND:
      if (message.WParam == SC_RESTORE && form) form->SetVisible(true);
      break;
    default:
      break;
  }
  // After the shell restarts its notification area, the icon is gone from it, so a visible icon
  // adds itself again.
  if (message.Msg == TaskbarCreatedMessage() && iconVisible_) AddTrayIcon();
}

namespace {

LRESULT HookedOwnerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto it = OwnerHooks().find(hWnd);
  if (it == OwnerHooks().end()) return DefWindowProc(hWnd, msg, wParam, lParam);
  // Copied out because the handler may erase this entry, as UnhookOwnerWindow does.
  const OwnerHook hook = it->second;
  if (hook.icon) {
    TMessage message{msg, wParam, lParam, 0};
    // A handled message returns its own result and never reaches the original procedure.
    if (hook.icon->HandleOwnerMessage(message)) return message.Result;
  }
  const LRESULT result = CallWindowProc(hook.oldProc, hWnd, msg, wParam, lParam);
  // WM_NCDESTROY is a window's last message, so its entry is dropped after passing the message on.
  if (msg == WM_NCDESTROY) OwnerHooks().erase(hWnd);
  return result;
}

}  // namespace

bool TTrayIcon::HandleOwnerMessage(TMessage& message) {
  switch (message.Msg) {
    case WM_SHOWWINDOW:
      // The window is being shown by a ShowWindow call: the application and then the owner are
      // brought forward, and the message still goes on.
      if (message.WParam == 1 && message.LParam == 0) {
        SetForegroundWindow(Application->GetHandle());
        SetForegroundWindow(ownerWindow_);
        return false;
      }
      // The window is hidden because its owner is being minimized, and the application is not
      // shutting down; this is treated like a minimize.
      if (message.WParam == 0 && message.LParam == SW_PARENTCLOSING && !Application->GetTerminated()) {
        return InterceptMinimize(message);
      }
      return false;
    case WM_SYSCOMMAND:
      if (message.WParam == SC_MINIMIZE) return InterceptMinimize(message);
      return false;
    default:
      return false;
  }
}

bool TTrayIcon::InterceptMinimize(TMessage& message) {
  // Nothing is intercepted unless minimizing to the tray is on and OnMinimizeToTray is set.
  if (!minimizeToTray_ || !OnMinimizeToTray) return false;
  message.Result = 1;
  // The message stays swallowed even when the handler frees the icon.
  if (!Survives([&] { OnMinimizeToTray(this); })) return true;
  DoMinimizeToTray();
  return true;
}

void TTrayIcon::HookOwnerWindow() {
  ownerWindow_ = OwnerControl()->GetHandle();
  OwnerHook& hook = OwnerHooks()[ownerWindow_];
  // Only the first icon on a window subclasses it; later icons on that window just take over the
  // entry's icon.
  if (hook.oldProc == nullptr) {
    hook.oldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(ownerWindow_, GWL_WNDPROC));
    SetWindowLongPtr(ownerWindow_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&HookedOwnerProc));
  }
  hook.icon = this;
}

void TTrayIcon::UnhookOwnerWindow() {
  // ownerWindow_ is cleared before the checks, so a second call does nothing.
  if (ownerWindow_ == 0) return;
  const auto it = OwnerHooks().find(ownerWindow_);
  ownerWindow_ = 0;
  // Only the icon that the entry names undoes the hook.
  if (it == OwnerHooks().end() || it->second.icon != this) return;
  // Put the old procedure back unless someone subclassed the window after us; then
  // the entry stays, without an icon, and passes every message on.
  if (IsWindow(it->first) &&
      GetWindowLongPtr(it->first, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&HookedOwnerProc)) {
    SetWindowLongPtr(it->first, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.oldProc));
    OwnerHooks().erase(it);
  } else {
    it->second.icon = nullptr;
  }
}
