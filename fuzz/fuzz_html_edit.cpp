// The HTML control's editing commands and the keys' edits run in any order on any
// small page with any selection. The input is a step count, the steps (command,
// selection start and length) and then the page's markup. No command crashes or raises; each step that
// changes the document is one undo step: undo gives back the body it started from,
// and redo the body it made (compared as markup reads back, see Normalized).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "html/ProfDHTMLEdit.h"
#include "platform/mshtml/Commands.h"
#include "platform/mshtml/TextRange.h"
#include "platform/mshtml/Undo.h"
#include "platform/ole/Com.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace {

// Failure messages from this file's checks are reported under the name "html edit".
constexpr fuzzsupport::InvariantCheck Check("html edit");

using Step = std::function<void(TCustomProfDHTMLEdit*)>;

// The commands an input can pick from: each step's first byte, modulo this table's size, chooses
// one. The table is built once, on first use.
const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      [](auto* h) { h->ToggleBold(true); },
      [](auto* h) { h->ToggleItalic(false); },
      [](auto* h) { h->ToggleUnderline(true); },
      [](auto* h) { h->ToggleStrikeOut(false); },
      [](auto* h) { h->ToggleSubScript(); },
      [](auto* h) { h->SetSuperScript(true); },
      [](auto* h) { h->SetBold(true); },
      [](auto* h) { h->SetForeColor(clRed); },
      [](auto* h) { h->SetBackColor(clBtnFace); },
      [](auto* h) { h->SetFontName(u"Arial"); },
      [](auto* h) { h->SetFontHTMLSize(5); },
      [](auto* h) { h->RemoveFormat(); },
      [](auto* h) { h->ClearSelection(); },
      [](auto* h) { h->ToggleBullets(); },
      [](auto* h) { h->ToggleNumbering(); },
      [](auto* h) { h->SetParagraphStyle(u"Heading 2"); },
      [](auto* h) { h->SetParagraphStyle(u"Normal"); },
      [](auto* h) { h->IncreaseIndentation(); },
      [](auto* h) { h->DecreaseIndentation(); },
      [](auto* h) { h->SetJustify(JustifyRight); },
      [](auto* h) { h->InsertHorizontalLine(u"r"); },
      [](auto* h) { h->InsertLineBreak(u"", ClearLeft); },
      [](auto* h) { h->InsertNoBreakSpace(); },
      [](auto* h) { h->InsertImage(u"a.png"); },
      [](auto* h) { h->InsertComment(u"c -- d -->"); },
      [](auto* h) { h->InsertTextBox(u"t"); },
      [](auto* h) { h->ApplySpanClass(u"x\"y"); },
      [](auto* h) { h->ApplyDivClass(u"d"); },
      [](auto* h) { h->ToggleSpanClass(u"x"); },
      [](auto* h) { h->RemoveSpanClass(); },
      [](auto* h) { h->CreateHyperlink(u"http://x/", u"_top"); },
      [](auto* h) { h->ModifyHyperlink(u"b.html", u""); },
      [](auto* h) { h->RemoveHyperlink(); },
      [](auto* h) { h->InsertTable(2, 2, u"cap"); },
      [](auto* h) { h->TableInsertRow(); },
      [](auto* h) { h->TableDeleteRow(); },
      [](auto* h) { h->TableInsertColumn(); },
      [](auto* h) { h->TableDeleteColumn(); },
      [](auto* h) { h->TableInsertCell(); },
      [](auto* h) { h->TableDeleteCell(); },
      [](auto* h) { h->TableSplitCell(); },
      [](auto* h) { h->TableMergeCells(); },
      [](auto* h) { h->AlterTable(3, 1, u"t"); },
      [](auto* h) { h->AlterTable(-1, 2, u""); },
      [](auto* h) {
        TProfDHTMLEditTableAttrs attrs;
        attrs.Align = haCenter;
        h->SetTableAttrs(&attrs);
      },
      [](auto* h) {
        TProfDHTMLEditTableCellAttrs attrs;
        attrs.NoWrap = true;
        h->SetTableCellAttrs(&attrs);
      },
      [](auto* h) { h->Find(u"a", true, false); },
      [](auto* h) { h->SetLeftMargin(12); },
      // The keys' edits, as the editing window runs them.
      [](auto* h) { mshtml::ExecKeyEdit(*h->ReadDOM()->GetDocument(), mshtml::KeyEdit::Type, u"q"); },
      [](auto* h) { mshtml::ExecKeyEdit(*h->ReadDOM()->GetDocument(), mshtml::KeyEdit::LineBreak); },
      [](auto* h) { mshtml::ExecKeyEdit(*h->ReadDOM()->GetDocument(), mshtml::KeyEdit::SplitParagraph); },
      [](auto* h) { mshtml::ExecKeyEdit(*h->ReadDOM()->GetDocument(), mshtml::KeyEdit::SplitParagraph, {}, true); },
      [](auto* h) { mshtml::ExecKeyEdit(*h->ReadDOM()->GetDocument(), mshtml::KeyEdit::DeleteBackward); },
      [](auto* h) { mshtml::ExecKeyEdit(*h->ReadDOM()->GetDocument(), mshtml::KeyEdit::DeleteForward); },
  };
  return steps;
}

// The one form and control that every input reuses; created turns true when the control's OnCreate
// fires.
struct World {
  std::unique_ptr<TForm> form;
  TProfDHTMLEdit* html = nullptr;
  bool created = false;
};

World& TheWorld() {
  // Built once per process and never freed, so every later input reuses the same control and
  // document. OleInitialize runs before any form or control is made.
  static World* world = [] {
    auto* w = new World;
    OleInitialize(nullptr);
    w->form = std::make_unique<TForm>(nullptr);
    w->form->SetBounds(0, 0, 480, 320);
    w->html = new TProfDHTMLEdit(w->form.get());
    w->html->SetParent(w->form.get());
    w->html->SetBounds(0, 0, 460, 300);
    w->html->OnCreate = [w](TObject*) { w->created = true; };
    w->form->Show();
    // Pumps messages until the control reports that it was created, giving up after 100000 rounds.
    // The caller checks created, so a control that never starts fails that check instead of
    // hanging the run.
    for (int i = 0; i < 100000 && !w->created; ++i) Application->ProcessMessages();
    return w;
  }();
  return *world;
}

// The body's markup as it reads back after a parse: attribute names take the case
// markup gives them (an attribute set through the model keeps its own spelling, one
// restored from markup does not; HTML does not tell them apart).
WideString Normalized(const WideString& body) {
  // A fresh document parses the body inside a full page, and its body's inner HTML is read back,
  // so both sides of a comparison pass through the same parser.
  mshtml::Document scratch;
  scratch.LoadHTML(u"<html><body>" + body + u"</body></html>");
  return scratch.GetBody()->GetInnerHTML();
}

// Fifty rounds of message processing, so that work the control posts as messages runs before the
// body is read.
void Settle() {
  for (int i = 0; i < 50; ++i) Application->ProcessMessages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte gives 0 to 7 steps of 3 bytes each, and the markup follows them. For example,
  // data[0] = 0x0B gives 3 steps, the input needs at least 10 bytes, and the markup starts at data
  // + 10.
  const size_t steps = data[0] % 8;
  if (size < 1 + 3 * steps) return 0;
  World& world = TheWorld();
  Check(world.created, "the control started");
  TProfDHTMLEdit* html = world.html;
  // Everything after the step bytes is the page, taken as ANSI text and widened.
  const std::string markup(reinterpret_cast<const char*>(data + 1 + 3 * steps), size - 1 - 3 * steps);
  html->SetSource(AnsiToWide(markup));
  Settle();
  mshtml::Document* doc = html->ReadDOM()->GetDocument();
  Check(doc != nullptr && doc->GetBody() != nullptr, "a document with a body");
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t* step = data + 1 + 3 * i;
    const Step& run = Steps()[step[0] % Steps().size()];
    auto range = doc->CreateTextRange();
    const Integer units = range->GetUnitCount();
    // The start falls in 0..units inclusive, and the length is 0 to 3 units. For example, with 10
    // units, step[1] = 25 gives start 25 % 11 = 3, and step[2] = 6 gives end 3 + 2 = 5.
    const Integer start = units > 0 ? step[1] % (units + 1) : 0;
    range->SetRange(start, start + step[2] % 4);
    doc->GetSelection()->Select(*range);
    // The body and the undo count are read after the selection is made, so setting the selection
    // is not taken for the step's change.
    const WideString before = doc->GetBody()->GetInnerHTML();
    const int undoable = mshtml::UndoCount(*doc);
    run(html);
    Settle();
    const WideString after = doc->GetBody()->GetInnerHTML();
    // A step that leaves the body as it was makes no claim about undo.
    if (after == before) continue;
    // The count must grow, unless it already stood at kUndoDepth; at that depth a new step can
    // push out the oldest one and leave the count unchanged.
    Check(mshtml::UndoCount(*doc) > 0 && (mshtml::UndoCount(*doc) > undoable || undoable == mshtml::kUndoDepth),
          "a change is an undo step");
    Check(html->Undo(), "undo runs");
    // Both sides go through Normalized because undo may rebuild attributes from markup, which
    // changes their spelling but not their meaning.
    Check(Normalized(doc->GetBody()->GetInnerHTML()) == Normalized(before),
          "undo gives back the body before the step");
    Check(html->Redo(), "redo runs");
    // After redo the body matches the state after the step, so the next step starts from that
    // state.
    Check(Normalized(doc->GetBody()->GetInnerHTML()) == Normalized(after), "redo gives back the body after the step");
  }
  return 0;
}
