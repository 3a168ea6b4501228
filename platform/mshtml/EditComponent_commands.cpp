// The editing component's commands: IDHTMLEdit's and IOleCommandTarget's calls run
// the engine's command table (RouteEditCommand) as one edit, and the tag glyphs
// follow what a command switched.
#include "platform/mshtml/Commands.h"
#include "platform/mshtml/EditComponent.h"
#include "platform/mshtml/EditComponentInternal.h"
#include "platform/win/Window.h"

namespace mshtml {

using editcomponent::AsText;
using editcomponent::Failure;
using editcomponent::TheKnobs;

// --- commands ---

EditCommandContext EditComponent::CommandContext() {
  EditCommandContext c;
  c.TheDocument = document_.get();
  c.TheLayout = layout_.get();
  c.Window = docWindow_;
  c.DesignMode = DesignMode();
  c.SetModified = [this](bool modified) {
    modifiedByCommand_ = modified;
    if (!modified) savedChangeCount_ = document_->GetChangeCount();
  };
  return c;
}

HRESULT EditComponent::RunCommand(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  sim::EditExecRecord record;
  record.HasGroup = group != nullptr;
  if (group) record.Group = *group;
  record.Id = id;
  record.Option = option;
  if (in) {
    record.InType = in->vt;
    WideString text;
    if (SUCCEEDED(AsText(*in, &text, VARIANT_ALPHABOOL))) record.In = text;
  }
  TheKnobs().Records.push_back(record);
  if (const HRESULT failure = Failure(TheKnobs().FailedCommands, id); FAILED(failure)) return failure;
  ComPtr<IDHTMLEdit> hold(this);
  BeginEdit();
  HRESULT hr;
  try {
    hr = RouteEditCommand(CommandContext(), group, id, option, in, out);
  } catch (const EOleSysError& e) {
    hr = e.ErrorCode;
  }
  EndEdit();
  // A command may move the selection or switch what is drawn (borders, glyphs)
  // without changing the document.
  if (SUCCEEDED(hr)) SyncGlyphs();
  if (SUCCEEDED(hr) && docWindow_) InvalidateRect(docWindow_, nullptr, FALSE);
  return hr;
}

void EditComponent::SyncGlyphs() {
  if (!layout_) return;
  // The tag glyphs are an edit view: browse mode shows the page as it reads.
  GlyphView view;
  if (DesignMode()) {
    const ViewSwitches& switches = GetViewSwitches(*document_);
    view.Comments = switches.ShowCommentGlyphs;
    view.LineBreaks = switches.ShowLineBreakGlyphs;
    view.Tags = switches.ShowGlyphs;
    if (view.Tags)
      view.Table = switches.GlyphTableWritten ? ParseGlyphTable(switches.GlyphTable) : BuiltInGlyphTable();
  }
  if (layout_->SetGlyphView(view)) {
    UpdateScrollBars();
    if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
  }
}

HRESULT EditComponent::CommandStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  if (commands == nullptr && count > 0) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) {
    commands[i].cmdf = 0;
    const HRESULT hr = RouteEditCommandStatus(CommandContext(), group, &commands[i]);
    if (FAILED(hr)) return hr;
  }
  if (text != nullptr && count > 0) {
    // The name comes from the command table; the flags stay the ones routed above.
    OLECMD first = commands[0];
    return mshtml::QueryStatus(*document_, group, 1, &first, text);
  }
  return S_OK;
}

HRESULT EditComponent::ExecCommand(DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  return RunCommand(&CGID_DHTMLEDIT, id, option, in, out);
}

HRESULT EditComponent::QueryStatus(DWORD id, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  OLECMD command;
  command.cmdID = id;
  const HRESULT hr = CommandStatus(&CGID_DHTMLEDIT, 1, &command);
  *status = command.cmdf;
  return hr;
}

HRESULT EditComponent::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  return CommandStatus(group, count, commands, text);
}

HRESULT EditComponent::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  return RunCommand(group, id, option, in, out);
}

}  // namespace mshtml
