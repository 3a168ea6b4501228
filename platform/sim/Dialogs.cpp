/*
 * Lets tests answer the platform's dialogs and help requests without a person. A test queues
 * answers that match a caption or text; Answer takes the first queued answer that fits, removes it
 * and appends what was asked and answered to the log. An answer carrying an action makes Answer
 * return kDialogOnScreen and parks the action in Pending, so that Shown can run it on the real
 * dialog window when that appears. Each queueing call installs the three hooks first. All state
 * lives in never-destroyed singletons, each guarded by its own mutex.
 */
#include "platform/sim/Dialogs.h"

#include <cstdio>
#include <deque>
#include <optional>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"

namespace sim {
namespace {

// Match empty fits every dialog; Result is not used when Action is set, and Value, when present,
// replaces the caller's text.
struct QueuedAnswer {
  AnsiString Match;
  int32_t Result;
  std::optional<AnsiString> Value;
  DialogAction Action;  // set: the dialog goes on screen and this acts on it
};

struct Responder {
  Mutex Lock;
  std::deque<QueuedAnswer> Answers LARK_GUARDED_BY(Lock);
  std::vector<DialogRecord> Log LARK_GUARDED_BY(Lock);
  // Actions of dialogs answered "on screen" that are not shown yet, latest last
  // (a dialog opened from another's action is shown before the outer one returns).
  std::vector<DialogAction> Pending LARK_GUARDED_BY(Lock);
  bool Echo LARK_GUARDED_BY(Lock) = true;
};

// Lives for the whole process: dialogs may still be shown while it shuts down.
Responder& TheResponder() {
  static NoDestructor<Responder> responder;
  return *responder;
}

// The caption must equal Match as a whole, while the text only has to contain it: Match "Save"
// fits caption "Save" or text "Save changes?", but not caption "Save As".
bool Fits(const QueuedAnswer& answer, const AnsiString& caption, const AnsiString& text) {
  return answer.Match.empty() || answer.Match == caption ||
         text.find(answer.Match) != AnsiString::npos;
}

const char* KindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::MessageBox: return "message box";
    case DialogKind::ShowMessage: return "message";
    case DialogKind::InputQuery: return "input query";
    case DialogKind::OpenFile: return "open dialog";
    case DialogKind::SaveFile: return "save dialog";
    case DialogKind::Color: return "colour dialog";
    case DialogKind::Font: return "font dialog";
    case DialogKind::PrinterSetup: return "printer set-up";
  }
  return "dialog";
}

// With no fitting answer the record keeps defaultResult and *value is written back unchanged, so
// an unscripted dialog behaves as if its default were chosen.
int32_t Answer(DialogKind kind, const AnsiString& caption, const AnsiString& text,
               uint32_t flags, int32_t defaultResult, AnsiString* value) {
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  DialogRecord record{kind, caption, text, flags, defaultResult, value ? *value : AnsiString()};
  for (auto it = r.Answers.begin(); it != r.Answers.end(); ++it) {
    if (!Fits(*it, caption, text)) continue;
    record.Result = it->Action ? kDialogOnScreen : it->Result;
    if (it->Action) r.Pending.push_back(std::move(it->Action));
    if (value && it->Value) record.Value = *it->Value;
    // erase invalidates the iterator, so the loop must stop here; only the first fitting answer,
    // in queue order, is used.
    r.Answers.erase(it);
    break;
  }
  if (value) *value = record.Value;
  if (r.Echo) {
    std::fprintf(stderr, "[%s] %s: %s -> %d\n", KindName(kind), AnsiToUtf8(caption).c_str(),
                 AnsiToUtf8(text).c_str(), record.Result);
  }
  r.Log.push_back(std::move(record));
  // record was moved into the log, so the result is read back from its last entry.
  return r.Log.back().Result;
}

// Pending is used last-in first-out, so a dialog opened from an action gets its own action before
// the outer dialog's is reached.
void Shown(DialogKind /*kind*/, HWND dialog) {
  DialogAction action;
  {
    Responder& r = TheResponder();
    MutexLock lock(r.Lock);
    if (r.Pending.empty()) return;
    action = std::move(r.Pending.back());
    r.Pending.pop_back();
  }
  action(dialog);
}

// Both unnamed namespaces in this file are the same namespace, so this declaration names the
// Record defined with the help log below.
void Record(const AnsiString& file, int32_t context);

}  // namespace

void InstallDialogResponder() {
  SetDialogResponder(&Answer);
  SetDialogShownHook(&Shown);
  SetHelpRecorder(&Record);
}

// Answers are appended and searched from the front, so answers that fit the same dialog are used
// in the order they were queued.
void QueueDialogAction(const AnsiString& match, DialogAction action) {
  InstallDialogResponder();
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  r.Answers.push_back({match, kDialogOnScreen, std::nullopt, std::move(action)});
}

void QueueDialogAnswer(const AnsiString& match, int32_t result) {
  InstallDialogResponder();
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  r.Answers.push_back({match, result, std::nullopt, nullptr});
}

void QueueDialogAnswer(const AnsiString& match, int32_t result, const AnsiString& value) {
  InstallDialogResponder();
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  r.Answers.push_back({match, result, value, nullptr});
}

// WorldLeftovers reports a non-zero count as answers a test queued but never used.
int QueuedDialogAnswers() {
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  return static_cast<int>(r.Answers.size());
}

std::vector<DialogRecord> DialogLog() {
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  return r.Log;
}

// Echo is left as it is; SetDialogEcho sets it separately.
void ClearDialogs() {
  InstallDialogResponder();
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  r.Answers.clear();
  r.Log.clear();
  r.Pending.clear();
}

void SetDialogEcho(bool on) {
  InstallDialogResponder();
  Responder& r = TheResponder();
  MutexLock lock(r.Lock);
  r.Echo = on;
}

namespace {

// The help log has its own lock, so Record never waits on the dialog responder.
struct HelpState {
  Mutex Lock;
  std::vector<HelpRecord> Log LARK_GUARDED_BY(Lock);
};

HelpState& TheHelp() {
  static NoDestructor<HelpState> state;
  return *state;
}

void Record(const AnsiString& file, int32_t context) {
  HelpState& h = TheHelp();
  MutexLock lock(h.Lock);
  h.Log.push_back({file, context});
}

}  // namespace

std::vector<HelpRecord> HelpLog() {
  HelpState& h = TheHelp();
  MutexLock lock(h.Lock);
  return h.Log;
}

void ClearHelpLog() {
  HelpState& h = TheHelp();
  MutexLock lock(h.Lock);
  h.Log.clear();
}

}  // namespace sim
