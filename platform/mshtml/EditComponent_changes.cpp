// The editing component's change notification: an edit made through the component
// is one change, a change made through the model one notification a pass of the loop;
// the change logs hear of each, and the window draws again what the edit changed.
#include <algorithm>

#include "platform/mshtml/EditComponent.h"
#include "platform/mshtml/EditComponentInternal.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace mshtml {

using editcomponent::kChangeFlushMessage;

// --- change notification ---

void EditComponent::DocumentChanged() {
  changedSinceNotify_ = true;
  if (editDepth_ > 0) return;
  // A change made from outside (through the model): one notification per pass.
  if (!changeFlushPosted_ && jobWindow_) {
    changeFlushPosted_ = true;
    PostMessage(jobWindow_, kChangeFlushMessage, 0, 0);
  }
  if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
  // The display changed too, as after the component's own edits.
  if (everLoaded_ && !job_) PostDisplayChanged();
}

void EditComponent::NotifyChangeLogs() {
  if (!changedSinceNotify_) return;
  changedSinceNotify_ = false;
  ComPtr<IDHTMLEdit> hold(this);
  std::vector<ComPtr<IHTMLChangeSink>> sinks;
  for (ChangeLog* log : changeLogs_) sinks.emplace_back(log->Sink());
  for (auto& sink : sinks) sink->Notify();
}

void EditComponent::RemoveChangeLog(ChangeLog* log) {
  changeLogs_.erase(std::remove(changeLogs_.begin(), changeLogs_.end(), log), changeLogs_.end());
}

void EditComponent::BeginEdit() {
  if (editDepth_++ == 0) selectionShown_ = document_->GetSelection()->GetType() != u"None";
}

void EditComponent::EndEdit() {
  if (--editDepth_ > 0) return;
  if (!changedSinceNotify_) return;
  NotifyChangeLogs();
  // The caret before the edit: its bar goes from there.
  const std::optional<RECT> caretBefore = lastCaret_;
  UpdateScrollBars();
  const Integer scrollX = layout_ ? layout_->GetScrollLeft() : 0, scrollY = layout_ ? layout_->GetScrollTop() : 0;
  ScrollCaretIntoView();
  if (docWindow_ && layout_) {
    // What the edit changed on the canvas is drawn again, the window as a whole only
    // when it scrolled or the document was laid out whole.
    RECT damage{};
    if (layout_->GetScrollLeft() != scrollX || layout_->GetScrollTop() != scrollY) {
      InvalidateRect(docWindow_, nullptr, TRUE);
    } else {
      if (layout_->TakeDamage(damage)) InvalidateRect(docWindow_, &damage, TRUE);
      if (caretBefore) InvalidateRect(docWindow_, &*caretBefore, TRUE);
      // The selection's inversion and the control frames, before the edit or after it.
      if (selectionShown_ || document_->GetSelection()->GetType() != u"None") InvalidateRect(docWindow_, nullptr, TRUE);
    }
  } else if (docWindow_) {
    InvalidateRect(docWindow_, nullptr, TRUE);
  }
  PostDisplayChanged();
}

ChangeLog::ChangeLog(EditComponent* owner, IHTMLChangeSink* sink) : owner_(owner), sink_(sink) {
  owner_->AddChangeLog(this);
}

ChangeLog::~ChangeLog() {
  if (owner_) owner_->RemoveChangeLog(this);
}

HRESULT DocumentObject::CreateChangeLog(IHTMLChangeSink* sink, IHTMLChangeLog** log, BOOL, BOOL) {
  if (log == nullptr || sink == nullptr) return E_POINTER;
  *log = nullptr;
  if (!owner_) return E_UNEXPECTED;
  ComPtr<ChangeLog> made = MakeComObject<ChangeLog>(owner_, sink);
  *log = made.Detach();
  return S_OK;
}

}  // namespace mshtml
