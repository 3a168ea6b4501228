// The command table and its dispatch by number and by name.
#include "platform/mshtml/Commands.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/mshtml/CommandDialogs.h"
#include "platform/mshtml/CommandsInternal.h"
#include "platform/mshtml/HtmlClipboard.h"
#include "platform/ole/OleVariant.h"
#include "platform/ole/Stream.h"

namespace mshtml {

namespace {

// The arguments of one run, built by Exec, ExecCommand or ExecKeyEdit. In and Out stay the
// caller's. Exec sets Prompt for every option except OLECMDEXECOPT_DONTPROMPTUSER, and ExecCommand
// sets it from its showUI flag.
struct Call {
  DWORD Option = 0;
  const VARIANT* In = nullptr;
  VARIANT* Out = nullptr;
  bool Prompt = false;  // the platform's dialog is wanted
  WideString Text;             // a key command's typed text
  bool DivParagraphs = false;  // a key command's new paragraphs are DIVs
};

// One entry of the table. FindById matches Id together with Component, FindByName matches Name,
// and ExecKeyEdit matches Key. Every entry sets Enabled, because IsEnabled calls it without a
// check. Latched, Ninched and Value are optional: Flags skips an empty one, and QueryCommandValue
// falls back to the latched state when Value is empty.
struct CommandDef {
  const char16_t* Name = nullptr;  // null: by number only
  DWORD Id = 0;                    // 0: by name only
  bool Component = false;          // the editing component's group
  bool Edits = true;               // needs edit mode
  std::function<bool(Document&)> Enabled;
  std::function<bool(Document&)> Latched;
  // The mixed state: some of the selection has the state and some does not.
  std::function<bool(Document&)> Ninched;
  std::function<HRESULT(Document&, const Call&)> Run;
  std::function<HRESULT(Document&, VARIANT*)> Value;
  bool Undoable = true;  // the run is an undo unit
  // A key's edit (ExecKeyEdit): neither a name nor a number reaches it; its unit is
  // a typing unit, and its runs are not recorded.
  std::optional<KeyEdit> Key;
};

// The test for commands that need nothing beyond what IsEnabled already checks (edit mode and a
// body, for an entry that Edits).
bool Always(Document&) { return true; }

// A read failure is passed on as it is. A required argument that is absent gives E_INVALIDARG. An
// optional one that is absent still answers S_OK.
HRESULT TextArg(const Call& call, WideString* text, bool required) {
  bool present = false;
  const HRESULT hr = ReadTextArgument(call.In, text, &present);
  if (FAILED(hr)) return hr;
  if (required && !present) return E_INVALIDARG;
  return S_OK;
}

// The clear comes first so that whatever the VARIANT held is released before vt and the value are
// overwritten.
HRESULT BoolValue(VARIANT* out, bool value) {
  VariantClear(out);
  out->vt = VT_BOOL;
  out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A dialog request from a command; answers the dialog's answer.
DialogAnswer Ask(DWORD command, const Call& call, const WideString& text = {}) {
  // The request carries the caller's option, so the dialog side sees the same execution option the
  // command was given.
  DialogRequest request;
  request.Command = command;
  request.Option = call.Option;
  request.Text = text;
  return AskDialog(request);
}

// A command's optional text argument; when the dialog is wanted, the dialog shows it
// and its answer takes its place (a cancelled dialog cancels the command).
HRESULT PromptedText(DWORD command, const Call& call, WideString* text) {
  // For example, CreateLink run with "x.htm" and Prompt set shows "x.htm" in the dialog, and an
  // answer of "y.htm" becomes the href. Without Prompt, the argument is used as it is, and it is
  // empty when absent.
  const HRESULT hr = TextArg(call, text, false);
  if (FAILED(hr) || !call.Prompt) return hr;
  const DialogAnswer a = Ask(command, call, *text);
  if (!a.Ok) return OLECMDERR_E_CANCELED;
  *text = a.Value;
  return S_OK;
}

// A command by name that runs an edit of the document with no argument.
CommandDef NamedDef(const char16_t* name, std::function<bool(Document&)> enabled, HRESULT (*run)(Document&)) {
  // Id stays 0, so only a name reaches this command; Edits and Undoable keep their default of
  // true.
  CommandDef d;
  d.Name = name;
  d.Enabled = std::move(enabled);
  d.Run = [run](Document& doc, const Call&) { return run(doc); };
  return d;
}

// --- Format commands ---

CommandDef Format(const char16_t* name, DWORD id, InlineFormat format, bool triState = false) {
  // The tri-state variants are latched when any part of the selection has the format, and they
  // have no mixed state. The plain ones are latched only when all of it has the format, and mixed
  // when some but not all does. For example, a half-bold selection leaves Bold mixed but not
  // latched, and TriStateBold latched.
  CommandDef d;
  d.Name = name;
  d.Id = id;
  d.Enabled = [](Document& doc) { return SelectionRange(doc) != nullptr; };
  d.Latched = [format, triState](Document& doc) {
    bool all, any;
    InlineFormatState(doc, format, &all, &any);
    return triState ? any : all;
  };
  if (!triState)
    d.Ninched = [format](Document& doc) {
      bool all, any;
      InlineFormatState(doc, format, &all, &any);
      return any && !all;
    };
  d.Run = [format](Document& doc, const Call&) { return ToggleInlineFormat(doc, format); };
  return d;
}

// Only a name reaches this command. The input VARIANT goes to ApplyFont unread, and Value reports
// the selection's current value of the attribute.
CommandDef Font(const char16_t* name, const WideString& attribute) {
  CommandDef d;
  d.Name = name;
  d.Enabled = [](Document& doc) { return SelectionRange(doc) != nullptr; };
  d.Run = [attribute](Document& doc, const Call& call) { return ApplyFont(doc, attribute, call.In); };
  d.Value = [attribute](Document& doc, VARIANT* out) { return FontValue(doc, attribute, out); };
  return d;
}

// An empty align is JustifyNone, which is latched when no alignment is set. JustifyLeft is latched
// then too, so a block with no alignment latches both JustifyLeft and JustifyNone.
CommandDef JustifyDef(const char16_t* name, DWORD id, const WideString& align) {
  CommandDef d;
  d.Name = name;
  d.Id = id;
  d.Enabled = Always;
  d.Latched = [align](Document& doc) {
    const WideString state = JustifyState(doc);
    if (align.empty()) return state.empty();
    return state == align || (align == u"left" && state.empty());
  };
  d.Run = [align](Document& doc, const Call&) { return Justify(doc, align); };
  return d;
}

// The number decides which element is inserted. An optional text argument goes along with it and
// is empty when absent.
CommandDef InsertDef(const char16_t* name, DWORD id) {
  CommandDef d;
  d.Name = name;
  d.Id = id;
  d.Enabled = Always;
  d.Run = [id](Document& doc, const Call& call) {
    WideString text;
    const HRESULT hr = TextArg(call, &text, false);
    if (FAILED(hr)) return hr;
    return InsertElement(doc, id, text);
  };
  return d;
}

// A command by number that leaves the document's content alone: it runs outside
// edit mode too, is always enabled and makes no undo unit.
CommandDef PlainDef(DWORD id) {
  // PlainDef sets no Run. Each caller adds its own before the entry is used.
  CommandDef d;
  d.Id = id;
  d.Edits = false;
  d.Undoable = false;
  d.Enabled = Always;
  return d;
}

// A view switch stored beside the document; a Boolean input (true when absent).
CommandDef Switch(DWORD id, bool ViewSwitches::*field) {
  // field points at a member of ViewSwitches. Latched reads it, and Run writes the same member of
  // the document's state. Unlike Overwrite, an absent argument sets the switch rather than
  // toggling it.
  CommandDef d = PlainDef(id);
  d.Latched = [field](Document& doc) { return GetViewSwitches(doc).*field; };
  d.Run = [field](Document& doc, const Call& call) {
    bool value = true, present = false;
    const HRESULT hr = ReadBoolArgument(call.In, &value, &present);
    if (FAILED(hr)) return hr;
    StateOf(doc).View.*field = present ? value : true;
    return S_OK;
  };
  return d;
}

// A command that opens one of the platform's dialogs and does nothing more.
CommandDef DialogDef(DWORD id, bool edits) {
  // The edits flag both requires edit mode and wraps the run in an undo unit. The argument's text,
  // if any, is shown in the dialog, and only a cancel fails the command.
  CommandDef d;
  d.Id = id;
  d.Edits = edits;
  d.Undoable = edits;
  d.Enabled = Always;
  d.Run = [id](Document&, const Call& call) {
    WideString text;
    bool present = false;
    ReadTextArgument(call.In, &text, &present);
    return Ask(id, call, text).Ok ? S_OK : OLECMDERR_E_CANCELED;
  };
  return d;
}

// A dialog whose answer, when it holds a value, the command then uses; an answer
// without one does nothing more.
CommandDef AnsweredDialogDef(DWORD id, bool edits, std::function<HRESULT(Document&, const WideString&)> use) {
  // The dialog opens with no text. An answer whose value is empty ends with S_OK without calling
  // use.
  CommandDef d = DialogDef(id, edits);
  d.Run = [id, use](Document& doc, const Call& call) {
    const DialogAnswer a = Ask(id, call);
    if (!a.Ok) return OLECMDERR_E_CANCELED;
    return a.Value.empty() ? S_OK : use(doc, a.Value);
  };
  return d;
}

// Any object that answers for IStream is accepted. It is read in 4 KB pieces until a read fails or
// returns nothing. The limit is checked before each read, so the total can pass 1 MiB by up to
// 4095 bytes. A failing read stops quietly and keeps what was read.
HRESULT ReadStreamBytes(IUnknown* unknown, std::string* bytes) {
  if (!unknown) return DISP_E_TYPEMISMATCH;
  ComPtr<IStream> stream;
  if (FAILED(ComPtr<IUnknown>(unknown).As(&stream))) return DISP_E_TYPEMISMATCH;
  char buffer[4096];
  // Header markup larger than this is not read further.
  while (bytes->size() < (1u << 20)) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    bytes->append(buffer, read);
  }
  return S_OK;
}

// The optional argument is an array of up to three items. The first two (strings or empty) become
// PrintTexts, and the third is a stream of header markup. Items after the third are ignored. An
// empty VARIANT, or the DISP_E_PARAMNOTFOUND error that marks an omitted optional argument, counts
// as no argument.
HRESULT PrintCommand(Document& document, const Call& call) {
  DialogRequest request;
  request.Command = IDM_PRINT;
  request.Option = call.Option;
  const VARIANT* in = call.In;
  if (in && in->vt != VT_EMPTY && !(in->vt == VT_ERROR && in->scode == DISP_E_PARAMNOTFOUND)) {
    SAFEARRAY* array = nullptr;
    const HRESULT read = ReadVariantArray(in, &array);
    if (FAILED(read)) return read;
    // These starting bounds make the loop run zero times if the bound calls leave them unchanged.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high && i - low < 3; ++i) {
      OleVariant item;
      if (FAILED(SafeArrayGetElement(array, &i, &item))) return E_INVALIDARG;
      // Indexes are taken relative to the lower bound, so an array based at 1 is read the same way
      // as one based at 0.
      if (i - low < 2) {
        if (item.vt != VT_BSTR && item.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        request.PrintTexts.push_back(item.vt == VT_BSTR ? BstrToWide(item.bstrVal) : WideString());
      } else {
        if (item.vt != VT_UNKNOWN && item.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        const HRESULT hr = ReadStreamBytes(item.punkVal, &request.PrintHeaderHtml);
        if (FAILED(hr)) return hr;
        request.HasPrintStream = true;
      }
    }
  }
  // The option is tested here, not call.Prompt. A silent print records the request instead of
  // asking, and either way the document is then printed.
  if (call.Option == OLECMDEXECOPT_DONTPROMPTUSER) {
    RecordSilentRequest(request);
  } else if (!AskDialog(request).Ok) {
    return OLECMDERR_E_CANCELED;
  }
  return PrintDocument(document, request);
}

// Character formats, fonts and justification.
void AddFormatCommands(std::vector<CommandDef>& t) {
  // Each tri-state entry has no name, so only its number reaches it.
  t.push_back(Format(u"Bold", IDM_BOLD, InlineFormat::Bold));
  t.push_back(Format(nullptr, IDM_TRISTATEBOLD, InlineFormat::Bold, true));
  t.push_back(Format(u"Italic", IDM_ITALIC, InlineFormat::Italic));
  t.push_back(Format(nullptr, IDM_TRISTATEITALIC, InlineFormat::Italic, true));
  t.push_back(Format(u"Underline", IDM_UNDERLINE, InlineFormat::Underline));
  t.push_back(Format(nullptr, IDM_TRISTATEUNDERLINE, InlineFormat::Underline, true));
  t.push_back(Format(u"StrikeThrough", IDM_STRIKETHROUGH, InlineFormat::Strike));
  t.push_back(Format(u"SubScript", IDM_SUBSCRIPT, InlineFormat::Sub));
  t.push_back(Format(u"SuperScript", IDM_SUPERSCRIPT, InlineFormat::Sup));
  t.push_back(Font(u"ForeColor", u"color"));
  t.push_back(Font(u"BackColor", u"background-color"));
  t.push_back(Font(u"FontName", u"face"));
  t.push_back(Font(u"FontSize", u"size"));
  t.push_back(NamedDef(u"RemoveFormat", [](Document& doc) { return !SelectionIsEmpty(doc); }, RemoveFormat));
  t.push_back(JustifyDef(u"JustifyLeft", IDM_JUSTIFYLEFT, u"left"));
  t.push_back(JustifyDef(u"JustifyCenter", IDM_JUSTIFYCENTER, u"center"));
  t.push_back(JustifyDef(u"JustifyRight", IDM_JUSTIFYRIGHT, u"right"));
  t.push_back(JustifyDef(u"JustifyFull", IDM_JUSTIFYFULL, u"justify"));
  t.push_back(JustifyDef(u"JustifyNone", IDM_JUSTIFYNONE, u""));
}

// Block formats, lists, indents, paragraphs, direction and positioning.
void AddBlockCommands(std::vector<CommandDef>& t) {
  {
    // A block name is required. The Value answers the current block format as a BSTR that the
    // caller's VARIANT then owns.
    CommandDef d;
    d.Name = u"FormatBlock";
    d.Enabled = Always;
    d.Run = [](Document& doc, const Call& call) {
      WideString name;
      const HRESULT hr = TextArg(call, &name, true);
      return FAILED(hr) ? hr : FormatBlock(doc, name);
    };
    d.Value = [](Document& doc, VARIANT* out) {
      VariantClear(out);
      out->vt = VT_BSTR;
      out->bstrVal = WideToBstr(BlockFormatValue(doc));
      return S_OK;
    };
    t.push_back(d);
  }
  {
    // Built from PlainDef, so it runs outside edit mode. It fills a zero-based BSTR vector of the
    // format names. SafeArrayPutElement stores its own copy of each string, which is why the local
    // one is freed. The array then belongs to the caller's Out.
    CommandDef d = PlainDef(IDM_GETBLOCKFMTS);
    d.Run = [](Document&, const Call& call) {
      if (!call.Out) return E_INVALIDARG;
      const auto& names = BlockFormatNames();
      SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
      if (!array) return E_OUTOFMEMORY;
      for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i) {
        BSTR s = WideToBstr(names[static_cast<size_t>(i)]);
        SafeArrayPutElement(array, &i, &s);
        SysFreeString(s);
      }
      VariantClear(call.Out);
      call.Out->vt = VT_ARRAY | VT_BSTR;
      call.Out->parray = array;
      return S_OK;
    };
    t.push_back(d);
  }
  for (bool ordered : {true, false}) {
    CommandDef d;
    d.Name = ordered ? u"InsertOrderedList" : u"InsertUnorderedList";
    d.Enabled = Always;
    // ListState answers 1 for an ordered list and 2 for an unordered one.
    d.Latched = [ordered](Document& doc) { return ListState(doc) == (ordered ? 1 : 2); };
    d.Run = [ordered](Document& doc, const Call&) { return ToggleList(doc, ordered); };
    t.push_back(d);
  }
  t.push_back(NamedDef(u"Indent", Always, Indent));
  t.push_back(NamedDef(u"Outdent", CanOutdent, Outdent));
  {
    CommandDef d;
    d.Name = u"InsertParagraph";
    d.Id = IDM_PARAGRAPH;
    d.Enabled = Always;
    d.Run = [](Document& doc, const Call& call) {
      WideString id;
      const HRESULT hr = TextArg(call, &id, false);
      return FAILED(hr) ? hr : InsertParagraph(doc, id);
    };
    t.push_back(d);
  }
  for (bool rtl : {false, true}) {
    CommandDef d;
    d.Name = rtl ? u"DirRTL" : u"DirLTR";
    d.Enabled = Always;
    // DirLTR is latched whenever the body's dir is not rtl, including when there is no body or no
    // dir attribute at all.
    d.Latched = [rtl](Document& doc) {
      const Attribute* a = doc.GetBody() ? doc.GetBody()->FindAttribute(u"dir") : nullptr;
      return rtl ? (a && SameTextW(a->Value, u"rtl")) : !(a && SameTextW(a->Value, u"rtl"));
    };
    d.Run = [rtl](Document& doc, const Call&) { return SetDirection(doc, rtl ? u"rtl" : u"ltr"); };
    t.push_back(d);
  }
  {
    CommandDef d;
    d.Name = u"AbsolutePosition";
    d.Enabled = [](Document& doc) { return !SelectedControls(doc).empty(); };
    // Only the first selected control's position is checked.
    d.Latched = [](Document& doc) {
      const ElementList c = SelectedControls(doc);
      return !c.empty() && SameTextW(c.front()->GetStyle()->GetPropertyValue(u"position"), u"absolute");
    };
    d.Run = [](Document& doc, const Call&) { return ToggleAbsolutePosition(doc); };
    t.push_back(d);
  }
}

// Inserted elements, images and links.
void AddInsertCommands(std::vector<CommandDef>& t) {
  t.push_back(InsertDef(u"InsertHorizontalRule", IDM_HORIZONTALLINE));
  // These inserts have no name, so only their numbers reach them.
  for (DWORD id : {IDM_LINEBREAKNORMAL, IDM_LINEBREAKLEFT, IDM_LINEBREAKRIGHT, IDM_LINEBREAKBOTH, IDM_NONBREAK,
                   IDM_IFRAME, IDM_TEXTBOX, IDM_TEXTAREA, IDM_CHECKBOX, IDM_RADIOBUTTON, IDM_DROPDOWNBOX, IDM_LISTBOX,
                   IDM_BUTTON, IDM_DIVISION, IDM_MARQUEE})
    t.push_back(InsertDef(nullptr, id));
  {
    CommandDef d;
    d.Name = u"InsertImage";
    d.Id = IDM_IMAGE;
    d.Enabled = Always;
    d.Run = [](Document& doc, const Call& call) {
      WideString src;
      const HRESULT hr = PromptedText(IDM_IMAGE, call, &src);
      if (FAILED(hr)) return hr;
      // An empty source fails even when it is the dialog's answer.
      if (src.empty()) return E_INVALIDARG;
      return InsertImage(doc, src);
    };
    t.push_back(d);
  }
  for (bool byName : {true, false}) {
    CommandDef d;
    // By name it links the selection, or puts the address at a caret; the dialog by
    // number needs something to link, or a link to change.
    d.Name = byName ? u"CreateLink" : nullptr;
    d.Id = byName ? DWORD{0} : DWORD{IDM_HYPERLINK};
    // Both entries share one Run. The command by name has Id 0, and the command by number has no
    // name, so each is reached only one way.
    d.Enabled = byName ? std::function<bool(Document&)>(Always)
                       : [](Document& doc) { return !SelectionIsEmpty(doc) || SelectionInLink(doc); };
    d.Run = [](Document& doc, const Call& call) {
      WideString href;
      const HRESULT hr = PromptedText(IDM_HYPERLINK, call, &href);
      return FAILED(hr) ? hr : CreateLink(doc, href);
    };
    t.push_back(d);
  }
  t.push_back(NamedDef(u"Unlink", SelectionInLink, Unlink));
}

// The clipboard, deletion, selection, undo, overwrite and the modified flag.
void AddEditCommands(std::vector<CommandDef>& t) {
  {
    // One definition is changed and pushed again. push_back copies the entry, so each table entry
    // keeps the fields it had when pushed, and each change carries forward. Cut turns Edits and
    // Undoable back on, and Paste, Delete and IDM_DELETEWORD keep that. IDM_DELETEWORD keeps
    // Delete's Enabled, with its name cleared.
    CommandDef d;
    d.Name = u"Copy";
    d.Edits = false;
    d.Undoable = false;
    d.Enabled = [](Document& doc) { return !SelectionIsEmpty(doc); };
    d.Run = [](Document& doc, const Call&) { return CopySelection(doc); };
    t.push_back(d);
    d.Name = u"Cut";
    d.Edits = true;
    d.Undoable = true;
    d.Run = [](Document& doc, const Call&) {
      // When the copy fails, nothing is deleted.
      const HRESULT hr = CopySelection(doc);
      return FAILED(hr) ? hr : DeleteSelection(doc, false);
    };
    t.push_back(d);
    d.Name = u"Paste";
    d.Enabled = [](Document& doc) { return SelectionRange(doc) != nullptr && ClipboardHasFragment(); };
    d.Run = [](Document& doc, const Call&) { return Paste(doc); };
    t.push_back(d);
    d.Name = u"Delete";
    d.Enabled = [](Document& doc) { return SelectionRange(doc) != nullptr; };
    d.Run = [](Document& doc, const Call&) { return DeleteSelection(doc, false); };
    t.push_back(d);
    d.Name = nullptr;
    d.Id = IDM_DELETEWORD;
    d.Run = [](Document& doc, const Call&) { return DeleteSelection(doc, true); };
    t.push_back(d);
  }
  {
    CommandDef d;
    d.Name = u"SelectAll";
    d.Id = IDM_SELECTALL;
    d.Edits = false;
    d.Undoable = false;
    d.Enabled = [](Document& doc) { return doc.GetBody() != nullptr; };
    d.Run = [](Document& doc, const Call&) {
      // Selects units 0 through the body's unit count.
      SelectUnits(doc, 0, TextRange(doc.GetBody()).GetUnitCount());
      return S_OK;
    };
    t.push_back(d);
    d.Name = u"Unselect";
    // Id 0 leaves Unselect reachable only by name. It keeps SelectAll's body test and collapses
    // the selection to its start.
    d.Id = 0;
    d.Run = [](Document& doc, const Call&) {
      auto range = SelectionRange(doc);
      SelectUnits(doc, range->GetStart(), range->GetStart());
      return S_OK;
    };
    t.push_back(d);
  }
  {
    CommandDef d;
    d.Name = u"Undo";
    d.Id = IDM_UNDO;
    // Not undoable, so the undo or redo is not itself wrapped in a new unit. Redo inherits this
    // through the reused entry. A false result from Undo or Redo reports the command as disabled.
    d.Undoable = false;
    d.Enabled = CanUndo;
    d.Run = [](Document& doc, const Call&) { return Undo(doc) ? S_OK : OLECMDERR_E_DISABLED; };
    t.push_back(d);
    d.Name = u"Redo";
    d.Id = IDM_REDO;
    d.Enabled = CanRedo;
    d.Run = [](Document& doc, const Call&) { return Redo(doc) ? S_OK : OLECMDERR_E_DISABLED; };
    t.push_back(d);
  }
  {
    CommandDef d;
    d.Name = u"Overwrite";
    d.Id = IDM_OVERWRITE;
    d.Undoable = false;
    d.Enabled = Always;
    d.Latched = IsOverwriteMode;
    d.Run = [](Document& doc, const Call& call) {
      bool value = false, present = false;
      const HRESULT hr = ReadBoolArgument(call.In, &value, &present);
      if (FAILED(hr)) return hr;
      EditState& state = StateOf(doc);
      // An absent argument toggles the mode, unlike a view switch.
      state.Overwrite = present ? value : !state.Overwrite;
      return S_OK;
    };
    t.push_back(d);
  }
  {
    CommandDef d = PlainDef(IDM_SETDIRTY);
    d.Latched = IsModified;
    d.Run = [](Document& doc, const Call& call) {
      bool value = false, present = false;
      const HRESULT hr = ReadBoolArgument(call.In, &value, &present);
      if (FAILED(hr)) return hr;
      // The new modified state must be given; there is no toggle.
      if (!present) return E_INVALIDARG;
      SetModified(doc, value);
      return S_OK;
    };
    t.push_back(d);
  }
}

// The view switches and values kept beside the document.
void AddViewCommands(std::vector<CommandDef>& t) {
  t.push_back(Switch(IDM_SHOWCOMMENTGLYPHS, &ViewSwitches::ShowCommentGlyphs));
  t.push_back(Switch(IDM_SHOWLINEBREAKGLYPHS, &ViewSwitches::ShowLineBreakGlyphs));
  t.push_back(Switch(IDM_SHOWGLYPHS, &ViewSwitches::ShowGlyphs));
  t.push_back(Switch(IDM_SHOWZEROBORDERS, &ViewSwitches::ShowZeroBorders));
  t.push_back(Switch(IDM_OVERRIDECURSOR, &ViewSwitches::CursorOverridden));
  {
    CommandDef d = PlainDef(IDM_EMPTYGLYPHTABLE);
    d.Run = [](Document& doc, const Call&) {
      // Written is set even when the table is emptied, marking that the command set it.
      StateOf(doc).View.GlyphTable.clear();
      StateOf(doc).View.GlyphTableWritten = true;
      return S_OK;
    };
    t.push_back(d);
    d.Id = IDM_REPLACEGLYPHTABLE;
    d.Run = [](Document& doc, const Call& call) {
      WideString text;
      const HRESULT hr = TextArg(call, &text, true);
      if (FAILED(hr)) return hr;
      StateOf(doc).View.GlyphTable = text;
      StateOf(doc).View.GlyphTableWritten = true;
      return S_OK;
    };
    t.push_back(d);
    // The sizes 0 to 4 come from each number's offset from IDM_BASELINEFONT1, so the loop relies
    // on the five numbers being consecutive.
    for (DWORD id = IDM_BASELINEFONT1; id <= IDM_BASELINEFONT5; ++id) {
      d.Id = id;
      const int size = static_cast<int>(id - IDM_BASELINEFONT1);
      d.Latched = [size](Document& doc) { return GetViewSwitches(doc).TextSize == size; };
      d.Run = [size](Document& doc, const Call&) {
        StateOf(doc).View.TextSize = size;
        return S_OK;
      };
      t.push_back(d);
    }
    // The reused entry still holds the last font size's latch, and Stop must not inherit it.
    d.Latched = nullptr;
    // Stopping a load is the component's; the document has nothing to stop.
    d.Name = u"Stop";
    d.Id = IDM_STOP;
    d.Run = [](Document&, const Call&) { return S_OK; };
    t.push_back(d);
  }
}

// The platform's dialogs and printing.
void AddDialogCommands(std::vector<CommandDef>& t) {
  // Inserting an object needs edit mode and makes an undo unit; the other four dialogs do neither.
  t.push_back(DialogDef(IDM_INSERTOBJECT, true));
  t.push_back(DialogDef(IDM_PROPERTIES, false));
  t.push_back(DialogDef(IDM_PRINTPREVIEW, false));
  t.push_back(DialogDef(IDM_PAGESETUP, false));
  t.push_back(DialogDef(IDM_ABOUTBOX, false));
  {
    // PrintCommand fits Run's signature as it is. Being a PlainDef, printing works outside edit
    // mode and makes no undo unit.
    CommandDef d = PlainDef(IDM_PRINT);
    d.Run = PrintCommand;
    t.push_back(d);
  }
  // An answer with a text searches for it from the selection on and selects it.
  t.push_back(AnsweredDialogDef(IDM_FIND, false, [](Document& doc, const WideString& text) {
    auto range = SelectionRange(doc);
    if (!range) return E_FAIL;
    // The search runs from the selection's end to the end of the document. When the text is not
    // found, the selection stays as it was and the command still succeeds.
    range->SetRange(range->GetEnd(), range->GetUnitCount());
    if (range->FindText(text)) doc.GetSelection()->Select(*range);
    return S_OK;
  }));
  // An answer with a name puts that font on the selection.
  t.push_back(AnsweredDialogDef(IDM_FONT, true, [](Document& doc, const WideString& text) {
    // The dialog's answer is used as the face, in the same way the FontName command uses its
    // argument.
    OleVariant name(text);
    return ApplyFont(doc, u"face", &name);
  }));
  {
    CommandDef d = DialogDef(IDM_SAVEPICTURE, false);
    // Run uses c.front() without a check. This relies on Run being reached only after IsEnabled
    // has passed this test.
    d.Enabled = [](Document& doc) {
      const ElementList c = SelectedControls(doc);
      return c.size() == 1 && c.front()->GetTagId() == TAGID_IMG;
    };
    d.Run = [](Document& doc, const Call& call) {
      const ElementList c = SelectedControls(doc);
      DialogRequest request;
      request.Command = IDM_SAVEPICTURE;
      request.Option = call.Option;
      request.ElementTag = c.front()->GetTagName();
      // The src is empty when the image has no src attribute.
      request.ElementSrc = c.front()->GetAttribute(u"src").value_or(WideString());
      return AskDialog(request).Ok ? S_OK : OLECMDERR_E_CANCELED;
    };
    t.push_back(d);
  }
}

// The keys' edits and the editing component's table commands.
void AddKeyAndTableCommands(std::vector<CommandDef>& t) {
  // These entries have no name and no number, so only ExecKeyEdit reaches them.
  for (KeyEdit key :
       {KeyEdit::Type, KeyEdit::LineBreak, KeyEdit::SplitParagraph, KeyEdit::DeleteBackward, KeyEdit::DeleteForward}) {
    CommandDef d;
    d.Key = key;
    d.Enabled = Always;
    d.Run = [key](Document& doc, const Call& call) { return RunKeyEdit(doc, key, call.Text, call.DivParagraphs); };
    t.push_back(d);
  }
  // The editing component's table commands.
  for (DWORD id = DECMD_INSERTROW; id <= DECMD_INSERTTABLE; ++id) {
    CommandDef d;
    d.Id = id;
    d.Component = true;
    d.Enabled = [id](Document& doc) { return TableCommandEnabled(doc, id); };
    d.Run = [id](Document& doc, const Call& call) { return TableCommand(doc, id, call.In); };
    t.push_back(d);
  }
}

// In FindById, FindByName and ExecKeyEdit the first match wins, so the order of the groups is the
// order of lookup.
std::vector<CommandDef> BuildTable() {
  std::vector<CommandDef> t;
  AddFormatCommands(t);
  AddBlockCommands(t);
  AddInsertCommands(t);
  AddEditCommands(t);
  AddViewCommands(t);
  AddDialogCommands(t);
  AddKeyAndTableCommands(t);
  return t;
}

const std::vector<CommandDef>& Table() {
  // The table is built once, on the first use, and is then shared by every document.
  static const std::vector<CommandDef> table = BuildTable();
  return table;
}

// The command of a group by number: null when the group holds none; *knownGroup
// false for a group other than the two.
const CommandDef* FindById(const GUID* group, DWORD id, bool* knownGroup) {
  // A null group counts as CGID_MSHTML. Id 0 never matches, because 0 marks a command reached only
  // by name. QueryStatus uses an id of 0 purely to test the group.
  const bool component = group && *group == CGID_DHTMLEDIT;
  *knownGroup = !group || *group == CGID_MSHTML || component;
  if (!*knownGroup || id == 0) return nullptr;
  for (const CommandDef& d : Table())
    if (d.Id == id && d.Component == component) return &d;
  return nullptr;
}

const CommandDef* FindByName(const WideString& name) {
  for (const CommandDef& d : Table())
    if (d.Name && SameTextW(name, d.Name)) return &d;
  return nullptr;
}

bool IsEnabled(Document& document, const CommandDef& d) {
  // An EOleSysError raised by the document while testing counts as disabled.
  try {
    // Edits need a body to edit (a document before its first load has none).
    if (d.Edits && (!IsEditMode(document) || !document.GetBody())) return false;
    return d.Enabled(document);
  } catch (const EOleSysError&) {
    return false;
  }
}

DWORD Flags(Document& document, const CommandDef& d) {
  // ForcedFlags, when it answers, replaces all of the computed flags.
  if (d.Id)
    if (const std::optional<DWORD> forced = ForcedFlags(d.Id)) return *forced;
  DWORD flags = OLECMDF_SUPPORTED;
  // An exception from a latch or mixed test keeps the flags gathered before it.
  try {
    if (IsEnabled(document, d)) flags |= OLECMDF_ENABLED;
    if (d.Latched && d.Latched(document)) flags |= OLECMDF_LATCHED;
    if (d.Ninched && d.Ninched(document)) flags |= OLECMDF_NINCHED;
  } catch (const EOleSysError&) {
  }
  return flags;
}

HRESULT Run(Document& document, const CommandDef& d, const Call& call, const WideString& name) {
  HRESULT result;
  // ForcedFailure comes before the enabled test, so it answers even for a disabled command.
  if (const std::optional<HRESULT> forced = d.Id ? ForcedFailure(d.Id) : std::nullopt) {
    result = *forced;
  } else if (!IsEnabled(document, d)) {
    result = OLECMDERR_E_DISABLED;
  } else {
    try {
      if (d.Key) {
        // A run of keys (typing, Enter, Backspace, Delete) undoes as one.
        UndoUnit unit(document, u"Typing", true);
        result = d.Run(document, call);
      } else if (d.Undoable) {
        // The undo unit is named after the entry's name, else the caller's name, else "Edit". Exec
        // passes NameOfId, so a table command gets names such as "Insert Row".
        UndoUnit unit(document, d.Name ? WideString(d.Name) : name.empty() ? WideString(u"Edit") : name);
        result = d.Run(document, call);
      } else {
        result = d.Run(document, call);
      }
    } catch (const EOleSysError& e) {
      result = e.ErrorCode;
    } catch (const std::exception&) {
      result = E_FAIL;
    }
  }
  // Every run that is not a key edit is recorded, including forced failures and disabled runs,
  // together with its result.
  if (!d.Key) RecordExec(d.Component, d.Id, d.Name ? WideString(d.Name) : name, call.Option, call.In, result);
  return result;
}

// The undo names of commands known by number only.
WideString NameOfId(DWORD id) {
  switch (id) {
    case DECMD_INSERTROW: return u"Insert Row";
    case DECMD_INSERTCOL: return u"Insert Column";
    case DECMD_DELETEROWS: return u"Delete Rows";
    case DECMD_DELETECOLS: return u"Delete Columns";
    case DECMD_MERGECELLS: return u"Merge Cells";
    case DECMD_SPLITCELL: return u"Split Cell";
    case DECMD_INSERTCELL: return u"Insert Cell";
    case DECMD_DELETECELLS: return u"Delete Cells";
    case DECMD_INSERTTABLE: return u"Insert Table";
    case IDM_DELETEWORD: return u"Delete";
    default: return u"Insert";
  }
}

}  // namespace

// An unknown group fails before anything is written. Ids that are not in the table get flags of 0.
// Only the first command's undo or redo name goes into text, cut to fit and terminated. For
// example, with cwBuf 5 and the name "Typing", room is 4, so "Typi" and a zero are written and
// cwActual is 4. With cwBuf 0 nothing is written.
HRESULT QueryStatus(Document& document, const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  if (count > 0 && !commands) return E_POINTER;
  bool knownGroup = true;
  FindById(group, 0, &knownGroup);
  if (!knownGroup) return OLECMDERR_E_UNKNOWNGROUP;
  for (ULONG i = 0; i < count; ++i) {
    const CommandDef* d = FindById(group, commands[i].cmdID, &knownGroup);
    commands[i].cmdf = d ? Flags(document, *d) : 0;
  }
  if (text) {
    WideString name;
    if (count > 0 && (text->cmdtextf & OLECMDTEXTF_NAME)) {
      if (commands[0].cmdID == IDM_UNDO && (!group || *group == CGID_MSHTML)) name = UndoText(document);
      if (commands[0].cmdID == IDM_REDO && (!group || *group == CGID_MSHTML)) name = RedoText(document);
    }
    const ULONG room = text->cwBuf > 0 ? text->cwBuf - 1 : 0;
    const ULONG n = std::min<ULONG>(room, static_cast<ULONG>(name.size()));
    if (text->cwBuf > 0) {
      std::copy_n(name.data(), n, text->rgwz);
      text->rgwz[n] = 0;
    }
    text->cwActual = n;
  }
  return S_OK;
}

// A failure, such as an unknown group, reads as flags 0.
DWORD CommandFlags(Document& document, const GUID* group, DWORD id) {
  OLECMD command{id, 0};
  return SUCCEEDED(QueryStatus(document, group, 1, &command, nullptr)) ? command.cmdf : 0;
}

HRESULT Exec(Document& document, const GUID* group, DWORD id, DWORD option, const VARIANT* in, VARIANT* out) {
  bool knownGroup = true;
  const CommandDef* d = FindById(group, id, &knownGroup);
  if (!knownGroup) return OLECMDERR_E_UNKNOWNGROUP;
  if (!d) return OLECMDERR_E_NOTSUPPORTED;
  Call call;
  call.Option = option;
  call.In = in;
  call.Out = out;
  // Every option other than OLECMDEXECOPT_DONTPROMPTUSER, the default included, asks for the
  // dialog.
  call.Prompt = option != OLECMDEXECOPT_DONTPROMPTUSER;
  return Run(document, *d, call, NameOfId(id));
}

// Selects the given controls for the length of one CGID_MSHTML Exec. Whatever the result, it then
// restores the earlier control selection, or else the earlier range, or else an empty selection.
HRESULT ExecOnControls(Document& document, const ElementList& controls, DWORD id, DWORD option, const VARIANT* in,
                       VARIANT* out) {
  if (controls.empty()) return E_INVALIDARG;
  Selection* selection = document.GetSelection();
  const ElementList heldControls = selection->GetControls();
  auto heldRange = selection->CreateRange();
  selection->SelectControls(controls);
  const HRESULT hr = Exec(document, &CGID_MSHTML, id, option, in, out);
  if (!heldControls.empty())
    selection->SelectControls(heldControls);
  else if (heldRange)
    selection->Select(*heldRange);
  else
    selection->Empty();
  return hr;
}

HRESULT ExecKeyEdit(Document& document, KeyEdit key, const WideString& text, bool divParagraphs) {
  // A key edit's unit is always named "Typing", so no name is passed.
  for (const CommandDef& d : Table())
    if (d.Key == key) {
      Call call;
      call.Text = text;
      call.DivParagraphs = divParagraphs;
      return Run(document, d, call, WideString());
    }
  return E_INVALIDARG;
}

// Only names are looked up here, so number-only commands are never supported by name.
bool QueryCommandSupported(Document&, const WideString& name) { return FindByName(name) != nullptr; }

HRESULT QueryCommandEnabled(Document& document, const WideString& name, bool* enabled) {
  if (!enabled) return E_POINTER;
  *enabled = false;
  const CommandDef* d = FindByName(name);
  if (!d) return OLECMDERR_E_NOTSUPPORTED;
  *enabled = (Flags(document, *d) & OLECMDF_ENABLED) != 0;
  return S_OK;
}

HRESULT QueryCommandState(Document& document, const WideString& name, bool* state) {
  if (!state) return E_POINTER;
  *state = false;
  const CommandDef* d = FindByName(name);
  if (!d) return OLECMDERR_E_NOTSUPPORTED;
  *state = (Flags(document, *d) & OLECMDF_LATCHED) != 0;
  return S_OK;
}

HRESULT QueryCommandValue(Document& document, const WideString& name, VARIANT* value) {
  if (!value) return E_POINTER;
  const CommandDef* d = FindByName(name);
  if (!d) return OLECMDERR_E_NOTSUPPORTED;
  try {
    // An entry with no Value, such as Bold, answers its latched state as a Boolean.
    if (d->Value) return d->Value(document, value);
  } catch (const EOleSysError& e) {
    return e.ErrorCode;
  }
  return BoolValue(value, (Flags(document, *d) & OLECMDF_LATCHED) != 0);
}

HRESULT ExecCommand(Document& document, const WideString& name, bool showUI, const VARIANT* value, bool* done) {
  if (done) *done = false;
  const CommandDef* d = FindByName(name);
  if (!d) return OLECMDERR_E_NOTSUPPORTED;
  Call call;
  // showUI picks both the execution option and whether the dialog is wanted.
  call.Option = showUI ? OLECMDEXECOPT_PROMPTUSER : OLECMDEXECOPT_DONTPROMPTUSER;
  call.In = value;
  call.Prompt = showUI;
  const HRESULT hr = Run(document, *d, call, name);
  // A disabled or cancelled command answers S_OK and leaves done false.
  if (hr == OLECMDERR_E_DISABLED || hr == OLECMDERR_E_CANCELED) return S_OK;
  if (done) *done = SUCCEEDED(hr);
  return hr;
}

}  // namespace mshtml
