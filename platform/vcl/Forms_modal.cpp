// Showing, closing and modal showing of forms.
#include <vector>

#include "platform/vcl/Forms.h"
#include "platform/win/Window.h"

namespace {

// The application's windows a modal form disables: every other visible, enabled
// form, in the order they were made (enabled again in the same order).
std::vector<HWND> DisableTaskWindows(TCustomForm* modal) {
  std::vector<HWND> disabled;
  for (Integer i = 0; i < Screen->GetFormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (form == modal || !form->HandleAllocated()) continue;
    const HWND h = form->GetHandle();
    if (!::IsWindowVisible(h) || !::IsWindowEnabled(h)) continue;
    ::EnableWindow(h, FALSE);
    disabled.push_back(h);
  }
  return disabled;
}

// Whether hWnd belongs to owner, itself or through the windows that own it.
bool OwnedBy(HWND hWnd, HWND owner) {
  for (int depth = 0; hWnd != 0 && depth < 16; ++depth) {
    hWnd = ::GetWindow(hWnd, GW_OWNER);
    if (hWnd == owner) return true;
  }
  return false;
}

// Forms that came into view while the modal form runs (a window brought back from a
// tray, or by another program) are disabled as those in view when it began were.
// The modal form, when no window in view owns it, belongs from then on to the first
// of them and comes in front of it with the focus, as if shown for it.
void DisableTaskWindowsShown(TCustomForm* modal, std::vector<HWND>& disabled) {
  const HWND box = modal->GetHandle();
  bool shown = false;
  for (Integer i = 0; i < Screen->GetFormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (form == modal || !form->HandleAllocated()) continue;
    const HWND h = form->GetHandle();
    // Its own boxes are the modal form's to run.
    if (!::IsWindowVisible(h) || !::IsWindowEnabled(h) || OwnedBy(h, box)) continue;
    ::EnableWindow(h, FALSE);
    disabled.push_back(h);
    shown = true;
    const HWND owner = ::GetWindow(box, GW_OWNER);
    const bool ownerInView = owner != 0 && ::IsWindowVisible(owner) && !::IsIconic(owner);
    if (!ownerInView && !::IsIconic(h)) ::SetWindowLongPtr(box, GWLP_HWNDPARENT, static_cast<LONG_PTR>(h));
  }
  if (shown && ::IsWindowVisible(box)) ::SetForegroundWindow(box);
}

void EnableTaskWindows(const std::vector<HWND>& windows) {
  for (HWND h : windows) {
    if (::IsWindow(h)) ::EnableWindow(h, TRUE);
  }
}

}  // namespace

TApplication* TCustomForm::OwningApplication() const {
  for (TComponent* c = GetOwner(); c; c = c->GetOwner()) {
    if (auto* app = dynamic_cast<TApplication*>(c)) return app;
  }
  return Application;
}

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Close() {
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (OwningApplication()->GetMainForm() == this) {
    OwningApplication()->Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

void TCustomForm::Release() {
  // The form goes when the loop reaches this message, after what was posted before.
  ::PostMessage(GetHandle(), CM_RELEASE, 0, 0);
}

void TCustomForm::CloseModal() {
  try {
    TCloseAction action = caNone;
    if (CloseQuery()) {
      action = caHide;
      DoClose(action);
    }
    if (action == caNone) modalResult_ = mrNone;
    if (action == caFree) Release();
  } catch (...) {
    modalResult_ = mrNone;
    Application->HandleException(this);
  }
}

TModalResult TCustomForm::ShowModal() {
  if (GetVisible() || !GetEnabled() || modal_) {
    throw EInvalidOperation("Cannot make a visible window modal");
  }
  AfterConstruction();
  if (HWND capture = ::GetCapture()) ::SendMessage(capture, WM_CANCELMODE, 0, 0);
  ::ReleaseCapture();
  modal_ = true;
  const HWND activeWindow = ::GetActiveWindow();
  const TCursor savedCursor = Screen->GetCursor();
  Screen->SetCursor(crDefault);
  std::vector<HWND> disabled = DisableTaskWindows(this);
  TModalResult result = mrNone;
  auto restore = [&] {
    EnableTaskWindows(disabled);
    Screen->SetCursor(savedCursor);
    if (activeWindow && ::IsWindow(activeWindow) && ::IsWindowVisible(activeWindow)) {
      ::SetForegroundWindow(activeWindow);
    }
    modal_ = false;
  };
  try {
    Show();
    modalResult_ = mrNone;
    TApplication* app = OwningApplication();
    do {
      try {
        app->HandleMessage();
        DisableTaskWindowsShown(this, disabled);
      } catch (...) {
        app->HandleException(this);
      }
      if (app->GetTerminated())
        modalResult_ = mrCancel;
      else if (modalResult_ != mrNone)
        CloseModal();
    } while (modalResult_ == mrNone);
    result = modalResult_;
    Hide();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}
