// The undo history, the per-document editing state and the snapshots it is made of.
#include "platform/mshtml/Undo.h"

#include <algorithm>

#include "platform/mshtml/CommandsInternal.h"

namespace mshtml {

// Every function here reaches the editing state through this one. The state is made on first use
// and stamped with the load count. Whenever that count has moved on, both histories, the nesting
// depth, the typing run, the pending result, the modified flag and the typing formats are dropped
// before the state is answered, so a reload is noticed at the next call.
EditState& StateOf(Document& document) {
  auto& slot = document.EditingState();
  if (!slot) {
    auto state = std::make_shared<EditState>();
    state->LoadCount = document.GetLoadCount();
    slot = state;
  }
  auto& state = *static_cast<EditState*>(slot.get());
  if (state.LoadCount != document.GetLoadCount()) {
    // New content: what was done to the old one can neither be undone nor counts
    // as a change of this one.
    state.LoadCount = document.GetLoadCount();
    state.UndoStack.clear();
    state.RedoStack.clear();
    state.Depth = 0;
    state.TypingRunOpen = false;
    state.AfterPending = false;
    state.Modified = false;
    state.Typing = {};
  }
  return state;
}

namespace {

// The selection part of a snapshot.
void TakeSelection(Document& document, EditSnapshot& s) {
  // Controls are cleared first, so a reused snapshot (OpenBefore, or a merged entry's After)
  // carries no stale indexes. Start and End are left alone for a control selection or when no
  // range can be made.
  s.Controls.clear();
  Selection* selection = document.GetSelection();
  // Controls are kept as source indexes rather than pointers, because RestoreSnapshot rebuilds the
  // body from markup and looks the elements up again by index in GetAll.
  if (selection->GetType() == u"Control") {
    for (Element* e : selection->GetControls()) s.Controls.push_back(e->GetSourceIndex());
  } else if (auto range = selection->CreateRange()) {
    s.Start = range->GetStart();
    s.End = range->GetEnd();
  }
}

// Writes out the markup of a pending After: the document as the last typing left it.
void SettleAfter(Document& document, EditState& state) {
  // Typing units record only the selection in After and leave AfterPending set. The body markup is
  // written once the run is over, before a new non-merging unit opens or before Undo, so a run of
  // keystrokes costs one serialisation. Clearing the flag first keeps a second call from writing
  // again.
  if (!state.AfterPending) return;
  state.AfterPending = false;
  if (state.UndoStack.empty()) return;
  EditSnapshot& after = state.UndoStack.back().After;
  if (Element* body = document.GetBody()) {
    after.BodyHtml = body->GetInnerHTML();
    after.BodyAttributes = body->GetAttributes();
  }
}

}  // namespace

// Without a body the snapshot stays default: empty markup, no attributes, no controls.
EditSnapshot TakeSnapshot(Document& document) {
  EditSnapshot s;
  Element* body = document.GetBody();
  if (!body) return s;
  s.BodyHtml = body->GetInnerHTML();
  s.BodyAttributes = body->GetAttributes();
  TakeSelection(document, s);
  return s;
}

void RestoreSnapshot(Document& document, const EditSnapshot& snapshot) {
  Element* body = document.GetBody();
  if (!body) return;
  // Attributes first (dir, colours), then the content.
  while (!body->GetAttributes().empty()) body->RemoveAttribute(body->GetAttributes().front().Name);
  for (const Attribute& a : snapshot.BodyAttributes) body->SetAttribute(a.Name, a.Value);
  body->SetInnerHTML(snapshot.BodyHtml);
  Selection* selection = document.GetSelection();
  // Indexes outside the current GetAll are dropped. If none remain, the saved unit boundaries are
  // used instead.
  if (!snapshot.Controls.empty()) {
    const ElementList all = document.GetAll();
    ElementList chosen;
    for (Integer index : snapshot.Controls)
      if (index >= 0 && index < static_cast<Integer>(all.size())) chosen.push_back(all[static_cast<size_t>(index)]);
    if (!chosen.empty()) {
      selection->SelectControls(chosen);
      return;
    }
  }
  SelectUnits(document, snapshot.Start, snapshot.End);
}

// Units nest. Only the outermost call (Depth going from 0 to 1) records the name, typing flag,
// change count and starting point; inner calls only raise Depth, so their edits fold into one
// entry. Each call needs a matching EndUndoUnit.
void BeginUndoUnit(Document& document, const WideString& name, bool mergeTyping) {
  EditState& state = StateOf(document);
  if (state.Depth++ > 0) return;
  state.OpenName = name;
  state.OpenTyping = mergeTyping;
  state.OpenChangeCount = document.GetChangeCount();
  // For example, typing "a" and then "b" as units of the same name with typing set, with no
  // BreakTypingRun between them, gives one entry whose Before is the document before "a".
  const bool merging = mergeTyping && state.TypingRunOpen && !state.UndoStack.empty() &&
                       state.UndoStack.back().Typing && state.UndoStack.back().Name == name;
  // A typing unit that goes on with the one before leaves its result unwritten.
  if (!merging) SettleAfter(document, state);
  // A typing unit that joins the one before keeps that one's starting point.
  if (!merging) {
    // Right after a unit whose result is the document as it stands, that result is
    // this unit's start (but for the selection): written out once for both.
    if (!state.UndoStack.empty() && state.LastEndChangeCount == document.GetChangeCount() &&
        !state.UndoStack.back().After.BodyHtml.empty()) {
      // This reuse holds only when the change count has not moved since the last EndUndoUnit and
      // that entry's After has markup. It saves a second serialisation of the body; only the
      // selection is taken afresh.
      state.OpenBefore.BodyHtml = state.UndoStack.back().After.BodyHtml;
      state.OpenBefore.BodyAttributes = state.UndoStack.back().After.BodyAttributes;
      TakeSelection(document, state.OpenBefore);
    } else {
      state.OpenBefore = TakeSnapshot(document);
    }
  }
}

// Only the outermost close acts, and an unbalanced call at Depth 0 is ignored. If the change count
// is the same as at BeginUndoUnit, no entry is made, the redo history is kept and Modified is left
// as it was.
void EndUndoUnit(Document& document) {
  EditState& state = StateOf(document);
  if (state.Depth == 0 || --state.Depth > 0) return;
  if (document.GetChangeCount() == state.OpenChangeCount) return;  // nothing changed
  state.Modified = true;
  // Any real change drops the redo history.
  state.RedoStack.clear();
  const bool merging = state.OpenTyping && state.TypingRunOpen && !state.UndoStack.empty() &&
                       state.UndoStack.back().Typing && state.UndoStack.back().Name == state.OpenName;
  if (merging) {
    // A merged typing unit only moves the entry's recorded selection on; its markup is written
    // later by SettleAfter.
    TakeSelection(document, state.UndoStack.back().After);
  } else {
    UndoEntry entry;
    entry.Name = state.OpenName;
    entry.Typing = state.OpenTyping;
    entry.Before = std::move(state.OpenBefore);
    if (state.OpenTyping)
      TakeSelection(document, entry.After);
    else
      entry.After = TakeSnapshot(document);
    state.UndoStack.push_back(std::move(entry));
    // At most kUndoDepth entries are kept; the oldest goes first.
    if (state.UndoStack.size() > static_cast<size_t>(kUndoDepth)) state.UndoStack.erase(state.UndoStack.begin());
  }
  state.AfterPending = state.OpenTyping;
  // The next BeginUndoUnit compares against this to tell whether the document is still as this
  // unit left it.
  state.LastEndChangeCount = document.GetChangeCount();
  state.TypingRunOpen = state.OpenTyping;
}

// After this, the next typing unit starts its own entry even under the same name.
void BreakTypingRun(Document& document) { StateOf(document).TypingRunOpen = false; }

bool CanUndo(Document& document) {
  const EditState& state = StateOf(document);
  // While a unit is open (Depth above 0), undo and redo are refused, so the histories are not
  // rearranged in the middle of an edit.
  return state.Depth == 0 && !state.UndoStack.empty();
}

bool CanRedo(Document& document) {
  const EditState& state = StateOf(document);
  return state.Depth == 0 && !state.RedoStack.empty();
}

WideString UndoText(Document& document) {
  const EditState& state = StateOf(document);
  return state.UndoStack.empty() ? WideString() : u"Undo " + state.UndoStack.back().Name;
}

WideString RedoText(Document& document) {
  const EditState& state = StateOf(document);
  return state.RedoStack.empty() ? WideString() : u"Redo " + state.RedoStack.back().Name;
}

// The pending result is settled first, so the entry moved to the redo stack holds the full markup
// that Redo restores. Ending the typing run keeps later typing from merging into an entry that is
// no longer on top.
bool Undo(Document& document) {
  if (!CanUndo(document)) return false;
  EditState& state = StateOf(document);
  SettleAfter(document, state);
  UndoEntry entry = std::move(state.UndoStack.back());
  state.UndoStack.pop_back();
  RestoreSnapshot(document, entry.Before);
  state.RedoStack.push_back(std::move(entry));
  state.TypingRunOpen = false;
  state.Modified = true;
  return true;
}

bool Redo(Document& document) {
  if (!CanRedo(document)) return false;
  EditState& state = StateOf(document);
  UndoEntry entry = std::move(state.RedoStack.back());
  state.RedoStack.pop_back();
  RestoreSnapshot(document, entry.After);
  state.UndoStack.push_back(std::move(entry));
  state.TypingRunOpen = false;
  state.Modified = true;
  return true;
}

// Modified and Depth are left as they are. AfterPending is cleared because the entry it refers to
// is gone.
void ClearUndo(Document& document) {
  EditState& state = StateOf(document);
  state.UndoStack.clear();
  state.RedoStack.clear();
  state.TypingRunOpen = false;
  state.AfterPending = false;
}

int UndoCount(Document& document) { return static_cast<int>(StateOf(document).UndoStack.size()); }
int RedoCount(Document& document) { return static_cast<int>(StateOf(document).RedoStack.size()); }

bool IsModified(Document& document) { return StateOf(document).Modified; }
void SetModified(Document& document, bool modified) { StateOf(document).Modified = modified; }
bool IsOverwriteMode(Document& document) { return StateOf(document).Overwrite; }
void SetOverwriteMode(Document& document, bool overwrite) { StateOf(document).Overwrite = overwrite; }
const ViewSwitches& GetViewSwitches(Document& document) { return StateOf(document).View; }

void ClearCommentAndBreakGlyphs(Document& document) {
  StateOf(document).View.ShowCommentGlyphs = false;
  StateOf(document).View.ShowLineBreakGlyphs = false;
}

TypingFormats GetTypingFormats(Document& document) {
  EditState& state = StateOf(document);
  auto range = SelectionRange(document);
  // -2 marks "no collapsed caret". It can never equal a unit boundary, because boundaries run from
  // 0 upward.
  const Integer at = range && range->IsCollapsed() ? range->GetStart() : -2;
  // The stored typing formats hold only while both the change count and the caret's boundary match
  // what was recorded; otherwise they fall back to defaults.
  if (state.TypingChangeCount != document.GetChangeCount() || state.TypingAt != at) state.Typing = {};
  return state.Typing;
}

}  // namespace mshtml
