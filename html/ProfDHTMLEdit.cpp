// The HTML control class: construction, the update lock and the loading protocol.
#include "html/ProfDHTMLEdit.h"
#include "html/HtmlUtils.h"
#include "html/SourceFormatter.h"

#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Messages.h"

namespace {

// Every title after the first is removed with its content.
WideString RemoveDuplicateTitles(WideString text) {
  // WidePosI gives a 1-based position and 0 when there is no match, so text with no title comes
  // back unchanged.
  const Integer first = WidePosI(u"<TITLE>", text);
  if (first == 0) return text;
  for (;;) {
    // The search always restarts just after the first title, so the first one is kept. Each erase
    // shifts the rest of the text, and the next pass finds the following duplicate.
    const Integer next = WidePosExI(u"<TITLE>", text, first + 1);
    if (next == 0) break;
    const Integer end = WidePosExI(u"</TITLE>", text, next);
    // A duplicate with no closing tag after it ends the loop and stays in the text.
    if (end == 0) break;
    // This converts to a 0-based start and covers the 8 characters of "</TITLE>". For example,
    // next=10 and end=20 erase 18 characters from index 9, which are 1-based positions 10 through
    // 27.
    text.erase(static_cast<size_t>(next - 1), static_cast<size_t>(end + 8 - next));
  }
  return text;
}

}  // namespace

HRESULT TProfDHTMLEditChangeSink::Notify() {
  // The inside_ flag drops a notification that arrives while OnChange is still running, so a
  // handler that edits the document cannot recurse into itself. The engine always gets S_OK.
  if (!owner_ || inside_ || !owner_->OnChange) return S_OK;
  inside_ = true;
  try {
    owner_->OnChange(owner_);
  } catch (...) {
    // Whatever a handler raises is dropped: it does not reach the engine's notification.
  }
  // This is reset after the catch, so a throwing handler does not leave later notifications
  // blocked.
  inside_ = false;
  return S_OK;
}

TCustomProfDHTMLEdit::TCustomProfDHTMLEdit(TComponent* owner)
    : TProfOleControl(owner), FTagsSubstitution(std::make_unique<TStringList>()) {
  ProfDHTMLEditStartup();
}

TCustomProfDHTMLEdit::~TCustomProfDHTMLEdit() {
  // The sink is detached before the members are released, so it stops calling into an owner that
  // is being destroyed.
  if (FChangeSink) FChangeSink->Detach();
  FChangeLog = nullptr;
  FChangeSink = nullptr;
  FLoadingDocument = nullptr;
  FResizeElement = nullptr;
}

void TCustomProfDHTMLEdit::ApplyControlStyle() {
  TControlStyle style = GetControlStyle();
  // Standard events are turned back on and click events are added.
  style = style - csNoStdEvents + csClickEvents;
  SetControlStyle(style);
}

void TCustomProfDHTMLEdit::Raise(const TNotifyEvent& event) {
  if (!event) return;
  try {
    event(this);
  } catch (...) {
    // Whatever a handler raises is dropped: it does not reach the operation that raised
    // the event.
  }
}

void TCustomProfDHTMLEdit::SetTimeout(double seconds) {
  // Zero or negative values are ignored and the previous timeout stays.
  if (seconds > 0) FTimeout = seconds;
}

// --- Update lock ------------------------------------------------------------------

Integer TCustomProfDHTMLEdit::BeginUpdate() {
  // Only the outermost call turns redraw off. The new nesting depth is returned.
  if (FUpdateCount == 0 && HandleAllocated()) Perform(WM_SETREDRAW, 0, 0);
  return ++FUpdateCount;
}

Integer TCustomProfDHTMLEdit::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate does nothing and returns the count unchanged.
  if (FUpdateCount <= 0) return FUpdateCount;
  if (--FUpdateCount == 0) {
    // When the last lock is released, redraw is turned back on and the whole client area is
    // invalidated with erase, so changes made while locked get painted.
    if (HandleAllocated()) Perform(WM_SETREDRAW, 1, 0);
    if (GetVisible()) {
      if (HWND window = GetWindowHandle()) InvalidateRect(window, nullptr, TRUE);
    }
  }
  return FUpdateCount;
}

// --- Loading ----------------------------------------------------------------------

bool TCustomProfDHTMLEdit::CallAndWait(const THtmlDocument& document, TProfDHTMLEditDocumentCompleteReason reason,
                                       TProfDHTMLEditPrivateMethod method, const WideString& param) {
  // A program that is ending starts no load and waits for none.
  if (Application->GetTerminated()) return false;
  // The document is recorded before the load starts, so Stop can reach it during the wait.
  FLoadingDocument = document;
  try {
    FReason = reason;
    (this->*method)(param);
    const TWaitEnd end = WaitUntil([this] { return !GetBusy(); });
    FLoadingDocument = nullptr;
    if (end == TWaitEnd::Done) return true;
    // A failed wait whose reason is dcrTimeout is already the blank-document recovery from
    // RaiseTimeout. Returning here stops that recovery from raising another timeout.
    if (end == TWaitEnd::Ending || reason == dcrTimeout) {
      // Given up: the blank document that replaces a timed-out load did not come
      // either, or the program ends. The control is not left waiting for a completion.
      FReason = dcrUndefined;
      return false;
    }
    // On an ordinary timeout a blank document is loaded with its own wait. The caller still gets
    // false whatever that load returns.
    RaiseTimeout();
    return false;
  } catch (Exception& e) {
    FReason = dcrUndefined;
    FLoadingDocument = nullptr;
    ShowMessage(e.Message());
    return false;
  }
}

bool TCustomProfDHTMLEdit::RaiseTimeout() {
  return CallAndWait(nullptr, dcrTimeout, &TCustomProfDHTMLEdit::private_NewDocument, {});
}

void TCustomProfDHTMLEdit::SetSource(const WideString& text) {
  THtmlDocument document;
  if (!GetDOM(document)) return;
  // Empty text is loaded as a single space.
  const WideString load = text.empty() ? WideString(u" ") : RemoveDuplicateTitles(text);
  // The base URL is read before the load and set again afterwards, with its own reason, so the
  // base in effect before the call is kept.
  const WideString base = GetBaseURL();
  if (!CallAndWait(document, dcrSetSource, &TCustomProfDHTMLEdit::private_SetSource, load)) return;
  if (!base.empty() && !CallAndWait(document, dcrSetSource3, &TCustomProfDHTMLEdit::private_SetBaseURL, base))
    return;
  Raise(OnSetSource);
}

bool TCustomProfDHTMLEdit::LoadURL(const WideString& url) {
  const WideString scheme = u"file://";
  if (WideSameText(url.substr(0, scheme.size()), scheme)) return false;
  if (FileExists(WideToAnsi(url))) return false;
  THtmlDocument document;
  if (!GetDOM(document)) return false;
  // Redraw is suspended for the whole load. EndUpdate runs whether or not the load succeeded.
  BeginUpdate();
  const bool done = CallAndWait(document, dcrLoadURL, &TCustomProfDHTMLEdit::private_LoadURL, url);
  EndUpdate();
  if (done) Raise(OnLoadURL);
  return done;
}

AnsiString TCustomProfDHTMLEdit::ResolvePath(const AnsiString& fileName) {
  // A name with any directory part is used as given.
  if (!ExtractFilePath(fileName).empty()) return fileName;
  return ProgramFolder() + fileName;
}

bool TCustomProfDHTMLEdit::LoadFromFile(const AnsiString& fileName) {
  // The file tested is the file loaded: a bare name lives in the program folder.
  const AnsiString path = ResolvePath(fileName);
  // An empty name is refused even though the program folder itself exists.
  if (fileName.empty() || !FileExists(path)) return false;
  THtmlDocument document;
  if (!GetDOM(document)) return false;
  if (!CallAndWait(document, dcrLoadFromFile, &TCustomProfDHTMLEdit::private_LoadFromFile, AnsiToWide(path)))
    return false;
  Raise(OnLoadFromFile);
  return true;
}

bool TCustomProfDHTMLEdit::Stop() {
  // With no load in progress there is nothing to stop.
  if (!FLoadingDocument) return false;
  return CallAndWait(FLoadingDocument, dcrStop, &TCustomProfDHTMLEdit::private_Stop, {});
}

void TCustomProfDHTMLEdit::private_Stop(const WideString&) {
  // The document is moved out of the member first, so the control no longer counts as loading once
  // the stop is issued.
  THtmlDocument document = std::move(FLoadingDocument);
  FLoadingDocument = nullptr;
  if (!document) return;
  mshtml::Document* doc = ModelOf(document);
  if (!doc) return;
  // FUseExecStop chooses between the document's "Stop" command and the MSHTML IDM_STOP command
  // target.
  if (FUseExecStop) {
    mshtml::ExecCommand(*doc, u"Stop", false, nullptr, nullptr);
  } else if (auto target = document.As<IOleCommandTarget>()) {
    target->Exec(&mshtml::CGID_MSHTML, mshtml::IDM_STOP, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
  }
}

void TCustomProfDHTMLEdit::SetBaseURL(const WideString& url) {
  THtmlDocument document;
  // If the base is unchanged, no reload is triggered.
  if (!GetDOM(document) || GetBaseURL() == url) return;
  CallAndWait(document, dcrSetBaseURL, &TCustomProfDHTMLEdit::private_SetBaseURL, url);
}

bool TCustomProfDHTMLEdit::UseSourceCodePreservation() {
  return FSourceLoaded && RuntimeSourceCodePreservation();
}

// One pass handles all pending messages, which lets the engine's completion events run during a
// wait.
void TCustomProfDHTMLEdit::WaitPass() { Application->ProcessMessages(); }

TCustomProfDHTMLEdit::TWaitEnd TCustomProfDHTMLEdit::WaitUntil(const std::function<bool()>& done) {
  // Elapsed time on the monotonic clock: a change of the wall clock neither cuts a
  // wait short nor stretches it.
  const UInt64 start = GetTickCount64();
  // The limit is in milliseconds, so an FTimeout of 2.5 gives 2500.
  const UInt64 limit = static_cast<UInt64>(FTimeout * 1000.0);
  while (!done()) {
    WaitPass();
    // This is checked again after the pass, so a completion handled in that pass is not reported
    // as a timeout.
    if (done()) break;
    if (Application->GetTerminated()) return TWaitEnd::Ending;
    const UInt64 elapsed = GetTickCount64() - start;
    if (elapsed > limit) return TWaitEnd::TimedOut;
    // Asleep until a message, a timer or a watched descriptor has something, or the
    // limit: the wait never spins on an idle loop.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<UInt64>(limit - elapsed + 1, INFINITE - 1)),
                              QS_ALLINPUT);
  }
  return TWaitEnd::Done;
}

bool TCustomProfDHTMLEdit::WaitForReason() {
  // Succeeds only once FReason has gone back to dcrUndefined within the timeout.
  return WaitUntil([this] { return FReason == dcrUndefined; }) == TWaitEnd::Done;
}

// --- Source -----------------------------------------------------------------------

TSourceFormatContext TCustomProfDHTMLEdit::FormatContext() {
  TSourceFormatContext context;
  THtmlDocument document;
  // Without a DOM, Document is left at its default.
  if (GetDOM(document)) context.Document = ModelOf(document);
  context.Options = FSourceCodeOptions;
  context.BaseURL = GetBaseURL();
  // Each name=value line of the substitution list becomes a pair of wide strings.
  for (Integer i = 0; i < FTagsSubstitution->GetCount(); ++i)
    context.TagsSubstitution.push_back(
        {AnsiToWide(FTagsSubstitution->Names(i)), AnsiToWide(FTagsSubstitution->ValueFromIndex(i))});
  context.UseSourceCodePreservation = UseSourceCodePreservation();
  // The callbacks capture this, so the context must not outlive the control.
  context.EngineHTML = [this] { return GetHTML(); };
  context.MSSource = [this] { return MSSource(); };
  context.Title = [this] { return GetTitle(); };
  return context;
}

// Each getter builds a fresh context, so the result reflects the options and document at the time
// of the call.
WideString TCustomProfDHTMLEdit::GetSource() { return TSourceFormatter(FormatContext()).GetSource(); }
WideString TCustomProfDHTMLEdit::GetHead() { return TSourceFormatter(FormatContext()).GetHead(); }
WideString TCustomProfDHTMLEdit::GetBody() { return TSourceFormatter(FormatContext()).GetBody(); }
