/*
 * Gives standard framework controls the desktop's visual styles by swapping each control's window
 * procedure for one that routes its messages through the main theme manager. Only one manager is
 * main per process at a time: it is elected under a shared lock, and the others copy its options
 * and subclass nothing. The main manager keeps one TWindowProcList per control family to hold the
 * procedures it replaced, and collects every form's controls. Its main-window hook picks up new
 * forms and recreated windows, and it hands the role on when it is freed. When the theme or the
 * options change, every form and windowed child is told and repainted.
 */
#include "desktop/ThemeMgr.h"

#include <algorithm>
#include <mutex>

#include "platform/vcl/Application.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ComCtrlsBasic.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ScrollBox.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace {

// The action and flag values of WM_CHANGEUISTATE, which go in the low and high words of its
// wParam.
constexpr WPARAM UIS_CLEAR = 2;
constexpr WPARAM UISF_HIDEFOCUS = 1;
constexpr WPARAM UISF_HIDEACCEL = 2;

// The main manager and the lock around its election.
std::recursive_mutex& ElectionLock() {
  // Recursive, because methods that already hold the lock go on to call others that lock it again,
  // such as GetIsMainManager and CurrentThemeManager.
  static std::recursive_mutex lock;
  return lock;
}
TThemeManager* gMainManager = nullptr;

// The family a control belongs to (the first that matches), and its option.
bool FamilyOf(TControl* control, TControlFamily& family) {
  // The first match decides, and any windowed control matched by nothing earlier falls to
  // WinControls. Reordering these tests therefore moves controls from one list to another.
  if (dynamic_cast<TButtonControl*>(control)) family = TControlFamily::ButtonControls;
  else if (dynamic_cast<TSpeedButton*>(control)) family = TControlFamily::SpeedButtons;
  else if (dynamic_cast<TCustomGroupBox*>(control)) family = TControlFamily::GroupBoxes;
  else if (dynamic_cast<TTabSheet*>(control)) family = TControlFamily::TabSheets;
  else if (dynamic_cast<TCustomPanel*>(control)) family = TControlFamily::Panels;
  else if (dynamic_cast<TCustomListView*>(control)) family = TControlFamily::ListViews;
  else if (dynamic_cast<TTrackBar*>(control)) family = TControlFamily::TrackBars;
  else if (dynamic_cast<TCheckListBox*>(control)) family = TControlFamily::CheckListBoxes;
  else if (dynamic_cast<TStatusBar*>(control)) family = TControlFamily::StatusBars;
  else if (dynamic_cast<TSplitter*>(control)) family = TControlFamily::Splitters;
  else if (dynamic_cast<TCustomForm*>(control)) family = TControlFamily::Forms;
  else if (dynamic_cast<TWinControl*>(control)) family = TControlFamily::WinControls;
  else return false;
  return true;
}

// Forms are always subclassed; the others as their option says.
bool FamilyWanted(TControlFamily family, TThemeOptions options) {
  switch (family) {
    case TControlFamily::ButtonControls: return options.Contains(toSubclassButtons);
    case TControlFamily::SpeedButtons: return options.Contains(toSubclassSpeedButtons);
    case TControlFamily::GroupBoxes: return options.Contains(toSubclassGroupBox);
    case TControlFamily::TabSheets: return options.Contains(toSubclassTabSheet);
    case TControlFamily::Panels: return options.Contains(toSubclassPanel);
    case TControlFamily::ListViews: return options.Contains(toSubclassListView);
    case TControlFamily::TrackBars: return options.Contains(toSubclassTrackBar);
    case TControlFamily::CheckListBoxes: return options.Contains(toSubclassCheckListbox);
    case TControlFamily::StatusBars: return options.Contains(toSubclassStatusBar);
    case TControlFamily::Splitters: return options.Contains(toSubclassSplitter);
    case TControlFamily::Forms: return true;
    case TControlFamily::WinControls: return options.Contains(toSubclassWinControl);
  }
  return false;
}

TThemeOptions OptionsFromBits(uint32_t bits) {
  TThemeOptions options;
  // The 20 option enumerators are taken as bits 0 to 19; for example, bits 0x5 give
  // toAllowNonClientArea and toAllowWebContent.
  for (int i = 0; i < 20; ++i) {
    if (bits & (1u << i)) options.Include(static_cast<TThemeOption>(i));
  }
  return options;
}

bool ThemesEnabled() { return ThemeServices()->GetThemesEnabled(); }

}  // namespace

// --- TWindowProcList -------------------------------------------------------------------

TWindowProcList::TWindowProcList(TThemeManager* owner, TControlFamily family) : owner_(owner), family_(family) {}

TWindowProcList::~TWindowProcList() { Clear(); }

// Returns -1 both for a control of another family and for one already in the list, so callers can
// tell a first subclassing from a repeat by the result.
Integer TWindowProcList::Add(TControl* control) {
  TControlFamily family;
  Integer index = -1;
  if (!FamilyOf(control, family) || family != family_ || Find(control, index)) return -1;
  items_.push_back(Item{control, control->GetWindowProc()});
  const TControlFamily f = family_;
  // The new procedure captures only the control and the family, not this list, and looks up the
  // main manager on every message. A control subclassed by any manager is therefore served by
  // whichever manager is main at that moment, and it raises an exception if there is none.
  control->SetWindowProc([control, f](TMessage& message) {
    TThemeManager* main = TThemeManager::CurrentThemeManager();
    if (!main) throw EAssertionFailed("Assertion failure (desktop/ThemeMgr.cpp)");
    main->FamilyWindowProc(f, control, message);
  });
  // The cache is dropped because indices may have shifted.
  lastFound_ = -1;
  return static_cast<Integer>(items_.size()) - 1;
}

bool TWindowProcList::Find(TControl* control, Integer& index) {
  // The cached index is checked against the current count, because erasures can leave it pointing
  // past the end or at another item.
  if (lastFound_ >= 0 && lastFound_ < GetCount() && items_[lastFound_].control == control) {
    index = lastFound_;
    return true;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].control == control) {
      index = lastFound_ = static_cast<Integer>(i);
      return true;
    }
  }
  return false;
}

void TWindowProcList::Remove(TControl* control) {
  Integer index = -1;
  if (!Find(control, index)) return;
  // The old procedure is moved out before the erase, so it can be put back after the item is gone.
  TWndMethod old = std::move(items_[index].oldProc);
  items_.erase(items_.begin() + index);
  lastFound_ = -1;
  // A control that is being destroyed keeps the current procedure, so its last messages still
  // reach DispatchMessage, and Find fails there from now on.
  if (!control->GetComponentState().Contains(csDestroying)) control->SetWindowProc(std::move(old));
  if (auto* parent = dynamic_cast<TWinControl*>(control)) owner_->RemoveChildSubclassing(parent);
  if (TThemeManager* main = TThemeManager::CurrentThemeManager()) main->RemoveRecreationCandidate(control);
}

void TWindowProcList::DispatchMessage(TControl* control, TMessage& message) {
  Integer index = -1;
  if (!Find(control, index)) return;
  // Noting the control as a recreation candidate lets the WM_DESTROY that follows keep its
  // subclassing; the main hook later remakes the window and recollects its children.
  if (message.Msg == CM_RECREATEWND) {
    if (TThemeManager* main = TThemeManager::CurrentThemeManager()) main->AddRecreationCandidate(control);
  }
  // A copy: the old procedure may remove the control from the list.
  const TWndMethod old = items_[index].oldProc;
  if (old) old(message);
  // This check runs after the old procedure, so the control has finished its own destruction
  // handling before its old procedure is put back.
  if (message.Msg == WM_DESTROY) {
    TThemeManager* main = TThemeManager::CurrentThemeManager();
    const bool recreating = main && main->IsRecreationCandidate(control) &&
                            !control->GetComponentState().Contains(csDestroying);
    if (!recreating) Remove(control);
  }
}

// Erases by address only and calls nothing on the control, so it can be used for a component that
// is half freed.
void TWindowProcList::Forget(const TComponent* control) {
  std::erase_if(items_, [control](const Item& item) { return static_cast<const TComponent*>(item.control) == control; });
  lastFound_ = -1;
}

// Each Remove erases the front item, and may erase children from other lists too, so the loop ends
// once the list is empty.
void TWindowProcList::Clear() {
  while (!items_.empty()) Remove(items_.front().control);
}

// --- TThemeManager: election and life ----------------------------------------------------

TThemeManager::TThemeManager(TComponent* owner) : TComponent(owner) {
  // The defaults are set first; a manager that loses the election replaces them with the main
  // manager's options below.
  options_ = OptionsFromBits(kDefaultThemeOptions);
  for (int i = 0; i < kControlFamilyCount; ++i) {
    lists_.push_back(std::make_unique<TWindowProcList>(this, static_cast<TControlFamily>(i)));
  }
  // At design time a manager installs no hook, takes no part in the election and subclasses
  // nothing.
  if (Designing()) {
    subclassingDisabled_ = true;
    return;
  }
  if (ThemesEnabled()) {
    // The hook is installed only when themes are enabled at construction. Without it, pending
    // inserts are never drained and CM_MAINMANAGERRELEASED is never seen.
    hookId_ = Application->HookMainWindow([this](TMessage& message) { return MainWindowHook(message); });
  }
  std::lock_guard<std::recursive_mutex> lock(ElectionLock());
  if (gMainManager) {
    subclassingDisabled_ = true;
    options_ = gMainManager->options_;
  } else {
    gMainManager = this;
  }
}

TThemeManager::~TThemeManager() {
  // The old procedures are restored while the lists still exist, before the main role is given up.
  for (auto& list : lists_) list->Clear();
  if (!Designing()) {
    if (hookId_) Application->UnhookMainWindow(hookId_);
    std::lock_guard<std::recursive_mutex> lock(ElectionLock());
    if (gMainManager == this) {
      gMainManager = nullptr;
      // SendMessage is synchronous, so before this destructor returns, the first other manager
      // whose hook sees the message becomes main.
      SendMessage(Application->GetHandle(), CM_MAINMANAGERRELEASED, 0, 0);
    }
  }
  lists_.clear();
}

bool TThemeManager::GetIsMainManager() const {
  std::lock_guard<std::recursive_mutex> lock(ElectionLock());
  return gMainManager == this;
}

TThemeManager* TThemeManager::CurrentThemeManager() {
  std::lock_guard<std::recursive_mutex> lock(ElectionLock());
  return gMainManager;
}

void TThemeManager::Loaded() {
  // The main manager collects every form once loading has finished.
  if (GetIsMainManager() && !Designing()) CollectForms(nullptr);
  TComponent::Loaded();
}

void TThemeManager::ForceAsMainManager() {
  std::lock_guard<std::recursive_mutex> lock(ElectionLock());
  if (gMainManager == this) return;
  // The previous main manager is disabled and its lists cleared, restoring its controls'
  // procedures, before this one takes the role and collects every form again.
  if (gMainManager) {
    gMainManager->subclassingDisabled_ = true;
    gMainManager->ClearLists();
  }
  gMainManager = this;
  subclassingDisabled_ = false;
  CollectForms(nullptr);
}

void TThemeManager::SetThemeOptions(TThemeOptions value) {
  std::lock_guard<std::recursive_mutex> lock(ElectionLock());
  // Options live on the main manager, so setting them on any other manager forwards the value and
  // leaves this copy unchanged.
  if (gMainManager && gMainManager != this) {
    gMainManager->SetThemeOptions(value);
    return;
  }
  if (value.Bits() == options_.Bits()) return;
  options_ = value;
  TThemeServices* services = ThemeServices();
  if (services->GetThemesAvailable() && !subclassingDisabled_ && !Designing() && SetThemeAppProperties) {
    // The first three options sit at bits 0 to 2, the same bits as these three flags, so masking
    // the options' bits gives the flag value directly.
    SetThemeAppProperties(value.Bits() & (STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT));
  }
  const TComponentState state = GetComponentState();
  // While loading or reading, only the value is stored, and nothing is broadcast or redrawn.
  if (state.Contains(csLoading) || state.Contains(csReading)) return;
  UpdateThemes();
  BroadcastThemeChange();
  SendMessage(Application->GetHandle(), WM_THEMECHANGED, 0, 0);
  for (Integer i = 0; i < Screen->GetFormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (form->HandleAllocated()) RedrawWindow(form->GetHandle(), nullptr, 0, 0x787);
  }
}

void TThemeManager::UpdateThemes() {
  TThemeServices* services = ThemeServices();
  services->UpdateThemes();
  if (!services->GetThemesAvailable() || Designing() || !GetThemeAppProperties) return;
  const DWORD properties = GetThemeAppProperties();
  // The low three bits, the three allow options, are replaced by what GetThemeAppProperties
  // reports. For example, options 0x7FFF7 with properties 0x3 become 0x7FFF3, which drops
  // toAllowWebContent.
  uint32_t bits = options_.Bits() & ~uint32_t{7};
  bits |= properties & 7;
  options_ = OptionsFromBits(bits);
}

namespace {

void BroadcastTo(TWinControl* parent) {
  for (Integer i = 0; i < parent->GetControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(parent->Controls(i));
    if (!child) continue;
    if (child->HandleAllocated()) SendMessage(child->GetHandle(), WM_THEMECHANGED, 0, 0);
    // A list view is recreated rather than descended into, and the continue skips its children.
    if (dynamic_cast<TCustomListView*>(child)) {
      if (child->HandleAllocated()) child->RecreateWnd();
      continue;
    }
    BroadcastTo(child);
  }
}

}  // namespace

void TThemeManager::BroadcastThemeChange() {
  for (Integer i = 0; i < Screen->GetFormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (form->HandleAllocated()) SendMessage(form->GetHandle(), WM_THEMECHANGED, 0, 0);
    BroadcastTo(form);
  }
}

// --- collecting controls -----------------------------------------------------------------

void TThemeManager::HandleControlChange(TControl* control, bool inserting) {
  TControlFamily family;
  if (!FamilyOf(control, family)) return;
  // Without themes only list views are subclassed (their column fix holds always).
  if (!ThemesEnabled() && family != TControlFamily::ListViews) {
    if (!inserting) List(family).Remove(control);
    return;
  }
  if (family == TControlFamily::Forms && inserting) {
    // A form collected here is taken off the pending inserts so the hook does not add it a second
    // time.
    std::erase(pendingInserts_, static_cast<TComponent*>(control));
  }
  // Only insertions check the option, so turning an option off never stops controls from being
  // released later.
  if (!FamilyWanted(family, options_) && inserting) return;
  TWindowProcList& list = List(family);
  if (!inserting) {
    list.Remove(control);
    return;
  }
  // OnAllowSubclassing and a non-zero CM_DENYSUBCLASSING answer can both refuse, and a refused
  // control that was already subclassed is released.
  if (DoAllowSubclassing(control) && control->Perform(CM_DENYSUBCLASSING) == 0) {
    // The free notification is requested only on the first add, because Add returns -1 for a
    // repeat.
    if (list.Add(control) >= 0) control->FreeNotification(this);
    auto* parent = dynamic_cast<TWinControl*>(control);
    if (parent && parent->GetControlCount() > 0) CollectControls(parent);
  } else {
    list.Remove(control);
  }
}

void TThemeManager::RemoveChildSubclassing(TWinControl* parent) {
  for (Integer i = 0; i < parent->GetControlCount(); ++i) {
    TControl* child = parent->Controls(i);
    if (auto* w = dynamic_cast<TWinControl*>(child)) RemoveChildSubclassing(w);
    // The children are released before the parent itself, depth first.
    HandleControlChange(child, false);
  }
}

void TThemeManager::CollectForm(TCustomForm* form) {
  HandleControlChange(form, true);
  // A form subclassed has had its controls collected; one left alone (always without
  // visual styles, where only list views are taken) still has its controls looked at.
  if (!IsSubclassed(form)) CollectControls(form);
}

void TThemeManager::CollectForms(TCustomForm* form) {
  if (subclassingDisabled_ || Designing()) return;
  if (form) {
    CollectForm(form);
  } else {
    // A full collection starts from empty lists, so controls that are gone or no longer wanted are
    // released first.
    ClearLists();
    for (Integer i = 0; i < Screen->GetFormCount(); ++i) CollectForm(Screen->Forms(i));
  }
  // FixControls receives the same form, so a null form fixes every form on the screen.
  if (options_.Contains(toResetMouseCapture) || options_.Contains(toSetTransparency)) FixControls(form);
}

void TThemeManager::CollectControls(TWinControl* parent) {
  if (!parent) throw EAssertionFailed("Parent of controls to be collected must be valid.");
  if (subclassingDisabled_ || Designing()) return;
  for (Integer i = 0; i < parent->GetControlCount(); ++i) {
    TControl* child = parent->Controls(i);
    HandleControlChange(child, true);
    // HandleControlChange collects the children of what it subclasses; the others'
    // children are looked at here.
    auto* w = dynamic_cast<TWinControl*>(child);
    // This checks the children of controls that were not subclassed, for example ones the options
    // exclude, so their descendants are still reached.
    if (w && w->GetControlCount() > 0 && !IsSubclassed(w)) CollectControls(w);
  }
}

namespace {

void FixChildren(TWinControl* parent, TThemeOptions options, bool themed) {
  for (Integer i = 0; i < parent->GetControlCount(); ++i) {
    TControl* child = parent->Controls(i);
    // Labels are not windowed, so they get only the transparency option and are not descended
    // into.
    if (auto* label = dynamic_cast<TCustomLabel*>(child)) {
      if (options.Contains(toSetTransparency)) label->SetTransparent(true);
      continue;
    }
    auto* w = dynamic_cast<TWinControl*>(child);
    if (!w) continue;
    // The tab texture is enabled only on windows that already exist, because the call needs a
    // handle.
    if (themed && EnableThemeDialogTexture && w->HandleAllocated()) {
      EnableThemeDialogTexture(w->GetHandle(), ETDT_ENABLETAB);
    }
    if (w->GetControlCount() > 0) FixChildren(w, options, themed);
  }
}

}  // namespace

void TThemeManager::FixControls(TCustomForm* form) {
  const bool themed = ThemesEnabled();
  if (form) {
    FixChildren(form, options_, themed);
    return;
  }
  for (Integer i = 0; i < Screen->GetFormCount(); ++i) FixChildren(Screen->Forms(i), options_, themed);
}

void TThemeManager::ClearLists() {
  // The list-view list is cleared even without themes, since it is the only one filled then; the
  // other lists are cleared only while themes are enabled.
  List(TControlFamily::ListViews).Clear();
  if (!ThemesEnabled()) return;
  for (int i = 0; i < kControlFamilyCount; ++i) lists_[i]->Clear();
}

Integer TThemeManager::SubclassedCount(TControlFamily family) const {
  return lists_[static_cast<int>(family)]->GetCount();
}

bool TThemeManager::IsSubclassed(TControl* control) const {
  Integer index = -1;
  for (const auto& list : lists_) {
    // Searches every family's list, so the answer does not depend on which family the control
    // matches now.
    if (list->Find(control, index)) return true;
  }
  return false;
}

// --- recreation, notifications, hooks --------------------------------------------------------

void TThemeManager::AddRecreationCandidate(TControl* control) {
  auto* w = dynamic_cast<TWinControl*>(control);
  // Only windowed controls are kept, and each one only once.
  if (w && !IsRecreationCandidate(w)) pendingRecreation_.push_back(w);
}

bool TThemeManager::IsRecreationCandidate(TControl* control) const {
  return std::find(pendingRecreation_.begin(), pendingRecreation_.end(), control) != pendingRecreation_.end();
}

void TThemeManager::RemoveRecreationCandidate(TControl* control) {
  // A control that is not windowed casts to null, which matches nothing here since only non-null
  // controls are added.
  std::erase(pendingRecreation_, static_cast<TWinControl*>(dynamic_cast<TWinControl*>(control)));
}

void TThemeManager::Notification(TComponent* component, TOperation operation) {
  if (!Designing()) {
    if (operation == opInsert) {
      // A component is told of while its owner takes it in, which happens inside its
      // base class's constructor: a form cannot be seen as one yet. It waits, and the
      // hook looks at what it is once it is made (the posted WM_NULL wakes the hook).
      if (std::find(pendingInserts_.begin(), pendingInserts_.end(), component) == pendingInserts_.end()) {
        if (GetIsMainManager()) {
          // Without the hook nothing would ever take it out again.
          if (hookId_) {
            pendingInserts_.push_back(component);
            // Told when it is freed, also when its owner frees it without a word.
            component->FreeNotification(this);
            // One hook run drains the whole list, so a wake-up is posted only when the list goes
            // from empty to one entry.
            if (pendingInserts_.size() == 1) PostMessage(Application->GetHandle(), WM_NULL, 0, 0);
          }
        } else if (TThemeManager* main = CurrentThemeManager()) {
          // A manager that is not main passes the insertion to the main manager, which owns the
          // pending list.
          main->Notification(component, operation);
        }
      }
    } else if (operation == opRemove && GetIsMainManager()) {
      // The component may be half gone: compare addresses, and take it out of the lists.
      std::erase(pendingInserts_, component);
      std::erase_if(pendingRecreation_,
                    [component](TWinControl* c) { return static_cast<TComponent*>(c) == component; });
      for (auto& list : lists_) list->Forget(component);
    }
  }
  TComponent::Notification(component, operation);
}

bool TThemeManager::MainWindowHook(TMessage& message) {
  if (message.Msg == CM_MAINMANAGERRELEASED) {
    std::lock_guard<std::recursive_mutex> lock(ElectionLock());
    // The first manager whose hook sees the release takes the role and collects every form; later
    // hooks find the role taken and do nothing.
    if (!gMainManager) {
      gMainManager = this;
      subclassingDisabled_ = false;
      CollectForms(nullptr);
    }
  }
  // The hook runs on each message to the application window, so pending work is done on the next
  // message; the posted WM_NULL makes sure one arrives.
  while (!pendingInserts_.empty()) {
    TComponent* component = pendingInserts_.front();
    pendingInserts_.erase(pendingInserts_.begin());
    // Made by now: only the forms among them are taken.
    auto* form = dynamic_cast<TCustomForm*>(component);
    if (!form) continue;
    // Added directly to the forms list, without asking OnAllowSubclassing or sending
    // CM_DENYSUBCLASSING as HandleControlChange does.
    List(TControlFamily::Forms).Add(form);
    if (GetIsMainManager()) CollectControls(form);
    if (options_.Contains(toResetMouseCapture) || options_.Contains(toSetTransparency)) FixControls(form);
    if (form->HandleAllocated()) RedrawWindow(form->GetHandle(), nullptr, 0, 0x189);
  }
  while (!pendingRecreation_.empty()) {
    TWinControl* control = pendingRecreation_.front();
    pendingRecreation_.erase(pendingRecreation_.begin());
    // The control stayed in its list through the WM_DESTROY, so after its new window is made only
    // its children need collecting again.
    control->HandleNeeded();
    CollectControls(control);
  }
  if (message.Msg == WM_THEMECHANGED) {
    UpdateThemes();
    DoOnThemeChange();
  }
  // Returning false lets every message go on to the application's normal handling.
  return false;
}

// --- events and listeners -----------------------------------------------------------------

bool TThemeManager::DoAllowSubclassing(TControl* control) {
  bool allow = true;
  if (OnAllowSubclassing) OnAllowSubclassing(this, control, allow);
  return allow;
}

bool TThemeManager::DoControlMessage(TControl* control, TMessage& message) {
  bool handled = false;
  // OnControlMessage runs first, and the listeners run in order only until one of them sets
  // handled.
  if (OnControlMessage) OnControlMessage(this, control, message, handled);
  for (size_t i = 0; !handled && i < listeners_.size();) {
    // The listener is copied, because unregistering it erases the vector element during the call.
    const TThemeListener listener = listeners_[i];
    try {
      // On success the index moves on; after a failure the erase shifts the next listener into the
      // same index.
      listener.method(this, control, message, handled);
      ++i;
    } catch (...) {
      // A listener that fails is dropped; the next one takes its place.
      UnregisterListener(listener.id);
    }
  }
  return handled;
}

void TThemeManager::DoOnThemeChange() {
  if (OnThemeChange) OnThemeChange(this);
}

void TThemeManager::RegisterListener(const TThemeListener& listener) {
  const bool known = std::any_of(listeners_.begin(), listeners_.end(),
                                 [&](const TThemeListener& l) { return l.id == listener.id; });
  // Ids are unique, so registering the same id again keeps the first method.
  if (!known) listeners_.push_back(listener);
}

void TThemeManager::UnregisterListener(const void* id) {
  std::erase_if(listeners_, [id](const TThemeListener& l) { return l.id == id; });
}

bool TThemeManager::NeedsBorderPaint(TControl* control) { return dynamic_cast<TScrollBox*>(control) != nullptr; }

void TThemeManager::UpdateUIState(TControl* control, Word key) {
  TCustomForm* form = GetParentForm(control);
  if (!form || !form->HandleAllocated()) return;
  if (key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    // The focus-hiding flag is cleared for navigation keys, giving a wParam of 2 | (1 << 16) =
    // 0x10002; Alt clears the accelerator flag instead, giving 0x20002.
    SendMessage(form->GetHandle(), WM_CHANGEUISTATE, UIS_CLEAR | (UISF_HIDEFOCUS << 16), 0);
  } else if (key == VK_MENU) {
    SendMessage(form->GetHandle(), WM_CHANGEUISTATE, UIS_CLEAR | (UISF_HIDEACCEL << 16), 0);
  }
}

void TThemeManager::PerformEraseBackground(TControl* control, HDC dc) {
  TWinControl* parent = control->GetParent();
  if (!parent || !parent->HandleAllocated()) return;
  POINT old{};
  // The origin is shifted by the control's position so the parent paints in its own coordinates.
  // For a control at (10, 20), the parent's point (10, 20) lands on the dc's (0, 0).
  OffsetWindowOrgEx(dc, control->GetLeft(), control->GetTop(), &old);
  SendMessage(parent->GetHandle(), WM_ERASEBKGND, static_cast<WPARAM>(dc), 0);
  // The old origin is restored so the caller's drawing into the same dc is not shifted.
  SetWindowOrgEx(dc, old.x, old.y, nullptr);
}
