// The picture open and save dialogs: the common dialog under them and the open dialog's
// construction. What the open dialog shows is in ieopensavedlg_preview.cpp, how it runs in
// ieopensavedlg_run.cpp, and the save dialog in ieopensavedlg_save.cpp.
#include "image/io/ieopensavedlg.h"

#include <type_traits>

#include "image/io/ieopensavedlg_internal.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Application.h"
#include "platform/win/Window.h"

#pragma push_macro("None")
#undef None

namespace {

// The component whose dialog is being created: the hooks hand it the window.
thread_local TIECommonDialog* gCreationControl = nullptr;

// Registers the two dialog templates once per process: the function-local static is initialised on
// the first call only, so every later TIECommonDialog constructor finds them registered and does
// nothing.
void RegisterTemplates() {
  static const bool done = [] {
    // A dialog of cx by cy units with the placeholder the file dialog's controls go
    // beside, at x and w units wide.
    auto make = [](Integer cx, Integer cy, Integer x, Integer w) {
      DialogTemplate t;
      t.Style = 0x54000440;
      t.Cx = cx;
      t.Cy = cy;
      t.Items = {{"STATIC", "", kIEPlaceholderId, 0x50020000, x, 4, w, 145}};
      return t;
    };
    // The two templates differ only in dialog size and in where the placeholder sits: 382 by 181
    // units with it at 2, 278 wide, or 288 by 171 with it at 10, 270 wide.
    RegisterDialogTemplate(ieopensavedlg_detail::kIEModule, kIETemplateName, make(382, 181, 2, 278));
    RegisterDialogTemplate(ieopensavedlg_detail::kIEModule, kIETemplateName1, make(288, 171, 10, 270));
    return true;
  }();
  (void)done;
}

// Shorthand for the message table lookup the captions and hints use.
AnsiString W(TMsgLanguageWords word, TMsgLanguage language) { return iemsg(word, language); }

}  // namespace

// Case-insensitive, with or without a leading dot: ".JPEG" becomes "jpeg" and gives ppJPEG. An
// unknown extension returns false and leaves page untouched.
bool IEExtensionPage(const AnsiString& extension, TPreviewParamsItems& page) {
  AnsiString ext = LowerCase(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  auto in = [&ext](std::initializer_list<const char*> list) {
    for (const char* e : list)
      if (ext == e) return true;
    return false;
  };
  // GIF gets a page only while a GIF write function is registered, so the status is refreshed
  // before the format info is read.
  IEUpdateGIFStatus();
  const PIEFileFormatInfo gif = IEFileFormatGetInfo(iofnGIF);
  if (in({"jpg", "jpeg", "jpe"})) page = ppJPEG;
  else if (in({"jp2", "j2k", "jpc", "j2c"})) page = ppJ2000;
  else if (in({"tif", "tiff", "fax", "g3f", "g3n"})) page = ppTIFF;
  else if (ext == "gif" && gif != nullptr && gif->WriteFunction != nullptr) page = ppGIF;
  else if (in({"bmp", "dib", "rle"})) page = ppBMP;
  else if (ext == "pcx") page = ppPCX;
  else if (ext == "png") page = ppPNG;
  else if (in({"tga", "targa", "vda", "icb", "vst", "win"})) page = ppTGA;
  else return false;
  return true;
}

// A pattern with no extension, or with a wildcard in it, leaves the name unchanged. A name with no
// extension has an empty current part, so the new extension is simply appended.
AnsiString IEReplaceExtension(const AnsiString& name, const AnsiString& pattern) {
  const AnsiString ext = ieopensavedlg_detail::PatternExtension(pattern);
  if (ext.empty() || ext.find_first_of("*?") != AnsiString::npos) return name;
  // Only the last extension goes: "trip.2009.jpg" becomes "trip.2009.tif".
  const AnsiString current = ExtractFileExt(name);
  return name.substr(0, name.size() - current.size()) + ext;
}

// ---------------------------------------------------------------------------
// TIECommonDialog

TIECommonDialog::TIECommonDialog(TComponent* owner) : TComponent(owner) {
  RegisterTemplates();
  // The helper window receives the message CentreWhenShown posts and centres the dialog a second
  // time, once it is laid out and shown, provided the window still exists.
  helper_ = AllocateHWnd([this](TMessage& m) {
    const auto window = static_cast<HWND>(m.WParam);
    if (m.Msg == WM_USER && ::IsWindow(window)) Centre(window);
  });
}

TIECommonDialog::~TIECommonDialog() {
  // The hooks reach the component through this pointer, so a component destroyed during creation
  // must not be left in it.
  if (gCreationControl == this) gCreationControl = nullptr;
  DeallocateHWnd(helper_);
}

void TIECommonDialog::CentreWhenShown(HWND window) {
  // Centres at once, then again when the posted WM_USER is processed.
  Centre(window);
  ::PostMessage(helper_, WM_USER, static_cast<WPARAM>(window), 0);
}

HWND TIECommonDialog::GetDialogWindow() const noexcept {
  // Explorer-style hooks are handed the child dialog holding the custom controls, so the visible
  // window is its parent; the old-style hook gets the dialog itself.
  if (handle_ == 0) return 0;
  return oldStyle_ ? handle_ : ::GetParent(handle_);
}

void TIECommonDialog::Centre(HWND window) {
  RECT r;
  ::GetWindowRect(window, &r);
  // Horizontally centred, a third of the way down. Example: a 600 by 400 window on a 1920 by 1080
  // screen goes to x = 660 and y = 680 / 3 = 226.
  const Integer w = r.right - r.left, h = r.bottom - r.top;
  const Integer x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const Integer y = (GetSystemMetrics(SM_CYSCREEN) - h) / 3;
  ::SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TIECommonDialog::TakeWindow(HWND window) {
  handle_ = window;
  // A WM_INITDIALOG passed through WndProc, so OnShow fires once the window is known.
  TMessage m{WM_INITDIALOG, 0, 0, 0};
  WndProc(m);
}

// The hook carries no per-dialog data, so it acts on the component TaskModalDialog put in
// gCreationControl; before that is set, every message is ignored.
UINT_PTR TIECommonDialog::OldStyleHook(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  TIECommonDialog* self = gCreationControl;
  if (self == nullptr) return 0;
  // Only the first WM_INITDIALOG, while no window is held yet, takes the dialog; every other
  // message goes to WndProc. The hook always returns 0, so default processing continues.
  if (msg == WM_INITDIALOG && self->handle_ == 0) {
    self->CentreWhenShown(dialog);
    self->oldStyle_ = true;
    self->TakeWindow(dialog);
    return 0;
  }
  TMessage m{msg, wParam, lParam, 0};
  self->WndProc(m);
  return 0;
}

UINT_PTR TIECommonDialog::ExplorerHook(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  TIECommonDialog* self = gCreationControl;
  if (self == nullptr) return 0;
  // Here WM_INITDIALOG only records the child dialog and is not passed to WndProc.
  if (msg == WM_INITDIALOG) {
    self->oldStyle_ = false;
    self->handle_ = dialog;
    return 0;
  }
  // CDN_INITDONE arrives once the dialog is fully built, which is when its parent can be centred.
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE)
    self->CentreWhenShown(::GetParent(dialog));
  TMessage m{msg, wParam, lParam, 0};
  self->WndProc(m);
  // A refusal of CDN_FILEOK goes back as the notification's result.
  if (msg == WM_NOTIFY && m.Result != 0) ::SetWindowLongPtr(dialog, DWL_MSGRESULT, m.Result);
  // A non-zero result tells the dialog the message was handled.
  return m.Result != 0 ? 1 : 0;
}

// The base handling turns the dialog's creation into OnShow and its destruction into OnClose.
void TIECommonDialog::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_INITDIALOG: DoShow(); break;
    case WM_DESTROY: DoClose(); break;
    default: break;
  }
}

void TIECommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

void TIECommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

bool TIECommonDialog::MessageHook(TMessage& message) {
  // Answers the common dialog's help message by opening HelpContext; without a context, or for any
  // other message, false lets other hooks see it.
  if (HelpContext == 0 || message.Msg != RegisterWindowMessage(HELPMSGSTRING)) return false;
  Application->HelpContext(HelpContext);
  return true;
}

BOOL TIECommonDialog::TaskModalDialog(bool save, OPENFILENAME& ofn) {
  // The previous component is restored afterwards, so a dialog opened from inside another dialog's
  // handlers hands the hooks back to the outer one.
  TIECommonDialog* previous = gCreationControl;
  gCreationControl = this;
  handle_ = 0;
  const int hook = Application->HookMainWindow([this](TMessage& message) { return MessageHook(message); });
  // Runs on the normal return and when the dialog call raises, so the main-window hook never
  // outlives the dialog.
  ScopeGuard restore([&] {
    Application->UnhookMainWindow(hook);
    gCreationControl = previous;
    handle_ = 0;
  });
  // Blocks until the dialog closes; the hooks above run in the meantime.
  return save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
}

// ---------------------------------------------------------------------------
// TOpenDadirAvDialog: construction

TOpenDadirAvDialog::TOpenDadirAvDialog(TComponent* owner)
    : TIECommonDialog(owner), Files(std::make_unique<TStringList>()), HistoryList(std::make_unique<TStringList>()) {
  IEUpdateGIFStatus();
  // The filter needs the GIF status refreshed first, because a GIF entry depends on it.
  BuildStrFilter(Filter);

  // The controls must exist before the readers attach to DadirAvView and DadirAvMView and before
  // the progress handlers reach ProgressBar.
  MakePreviewControls();
  io_ = new TDadirAvIO(this);
  io_->SetAttachedDadirAv(DadirAvView);
  io_->OnProgress = [this](TObject*, Integer per) { ProgressBar->SetPosition(per); };
  mio_ = new TDadirAvMIO(this);
  mio_->SetAttachedMView(DadirAvMView);
  avi_ = std::make_unique<TIEAVIFrames>();
  aviFrame_ = std::make_unique<TBitmap>();
  DadirAvMView->OnImageIDRequest = [this](TObject*, Integer id, TBitmap*& bitmap) { AVIFrameRequest(id, bitmap); };
  mio_->OnProgress = [this](TObject*, Integer per) { ProgressBar->SetPosition(per); };
  // Captions and hints are set last, when every control they name exists.
  SetLang();
}

namespace ieopensavedlg_table {

// A control of the preview area beside the file dialog; the rows are made in order.
struct Row {
  enum class Kind { Panel, Label, Button, Check, Combo, SpeedButton, View, MView, Progress };
  enum class Parent { None, Picture, Info };
  Kind kind;
  // Stores the created control into its dialog member; see Keep.
  void (*keep)(TOpenDadirAvDialog&, TControl*);  // the member it is kept in
  Parent parent;
  Integer x, y, w, h;
  const char* caption = nullptr;
  bool visible = true, enabled = true;
  Integer groupIndex = 0;  // a speed button that stays down: its group
  const char* hint = nullptr;
  void (TOpenDadirAvDialog::*on)() = nullptr;  // a click (the picture view's: a double click)
};

// One instantiation per member: it casts the created control to that member's pointer type, so a
// row's kind must match the type of the member it keeps.
template <auto M>
void Keep(TOpenDadirAvDialog& d, TControl* c) {
  d.*M = static_cast<std::remove_reference_t<decltype(d.*M)>>(c);
}

}  // namespace ieopensavedlg_table

void TOpenDadirAvDialog::MakePreviewControls() {
  using ieopensavedlg_table::Keep;
  using Row = ieopensavedlg_table::Row;
  using K = Row::Kind;
  using P = Row::Parent;
  using D = TOpenDadirAvDialog;
  // Made in this order: both panels come first because every later row is placed on one of them.
  // The two panels share the same bounds.
  static const Row kRows[] = {
      {K::Panel, Keep<&D::PicturePanel>, P::None, 204, 5, 169, 200, ""},
      {K::Panel, Keep<&D::InfoPanel>, P::None, 204, 5, 169, 200, ""},
      {K::Label, Keep<&D::InfoLabel1>, P::Info, 6, 6, 157, 23, ""},
      {K::Label, Keep<&D::InfoLabel2>, P::Info, 6, 29, 157, 23, ""},
      {K::Button, Keep<&D::AdvancedButton>, P::Info, 474, 0, 75, 23, nullptr, false},
      {K::Check, Keep<&D::PreviewCheck>, P::Info, 195, 24, 80, 23, nullptr, false, true, 0, nullptr,
       &D::PreviewCheckClick},
      {K::Combo, Keep<&D::ZoomCombo>, P::Picture, 6, 5, 50, 21, nullptr, true, true, 0, "Zoom", &D::SetZoom},
      {K::SpeedButton, Keep<&D::PreviewButton>, P::Picture, 60, 5, 23, 22, "[]", true, false, 0, nullptr,
       &D::ShowFullPreview},
      {K::SpeedButton, Keep<&D::PlayButton>, P::Picture, 85, 5, 23, 22, ">", true, false, 1, nullptr,
       &D::PlayClick},
      {K::View, Keep<&D::DadirAvView>, P::Picture, 6, 36, 133, 139, nullptr, true, true, 0, nullptr,
       &D::ShowFullPreview},
      {K::MView, Keep<&D::DadirAvMView>, P::Picture, 6, 36, 133, 139, nullptr, false},
      {K::Label, Keep<&D::PicLabel1>, P::Picture, 6, 180, 157, 23, ""},
      {K::Label, Keep<&D::PicLabel2>, P::Picture, 6, 203, 157, 23, ""},
      {K::Label, Keep<&D::PicLabel3>, P::Picture, 6, 226, 157, 23, ""},
      {K::Progress, Keep<&D::ProgressBar>, P::Picture, 0, 55, 127, 19, nullptr, false},
  };
  for (const Row& r : kRows) {
    TControl* c = MakePreviewControl(r);
    r.keep(*this, c);
  }
}

TControl* TOpenDadirAvDialog::MakePreviewControl(const ieopensavedlg_table::Row& r) {
  using K = ieopensavedlg_table::Row::Kind;
  using P = ieopensavedlg_table::Row::Parent;
  // Calls the row's handler; only the control kinds that wire it (check box, combo, speed button,
  // picture view) use it.
  auto on = [this, f = r.on](TObject*) { (this->*f)(); };
  TControl* c = nullptr;
  switch (r.kind) {
    // A panel is returned before parenting and the visibility step, so the panels get no parent
    // here.
    case K::Panel: {
      auto* p = new TPanel(this);
      p->SetBounds(r.x, r.y, r.w, r.h);
      p->SetBevelOuter(bvNone);
      p->SetBorderWidth(6);
      p->SetCaption(r.caption);
      return p;
    }
    case K::Label: c = new TLabel(this); break;
    case K::Button: c = new TButton(this); break;
    case K::Check: c = new TCheckBox(this); break;
    case K::Combo: c = new TComboBox(this); break;
    case K::SpeedButton: c = new TSpeedButton(this); break;
    case K::View: c = new TDadirAvView(this); break;
    case K::MView: c = new TDadirAvMView(this); break;
    case K::Progress: c = new TProgressBar(this); break;
  }
  // Any row not marked Info goes on the picture panel.
  c->SetParent(r.parent == P::Info ? InfoPanel : PicturePanel);
  c->SetBounds(r.x, r.y, r.w, r.h);
  switch (r.kind) {
    case K::Label: {
      auto* l = static_cast<TLabel*>(c);
      l->SetAutoSize(true);
      l->SetCaption(r.caption);
      break;
    }
    case K::Check: {
      auto* b = static_cast<TCheckBox*>(c);
      b->SetChecked(true);
      b->OnClick = on;
      break;
    }
    case K::Combo: {
      auto* b = static_cast<TComboBox*>(c);
      b->SetStyle(csDropDownList);
      b->SetHint(r.hint);
      b->OnChange = on;
      break;
    }
    case K::SpeedButton: {
      auto* b = static_cast<TSpeedButton*>(c);
      b->SetFlat(true);
      b->SetEnabled(r.enabled);
      // A non-zero group makes the button stay down when clicked, and AllowAllUp lets a second
      // click raise it again, so PlayButton works as a toggle.
      if (r.groupIndex != 0) {
        b->SetGroupIndex(r.groupIndex);
        b->SetAllowAllUp(true);
      }
      b->SetCaption(r.caption);
      b->OnClick = on;
      break;
    }
    case K::View: {
      auto* v = static_cast<TDadirAvView*>(c);
      v->SetMouseInteract(TIEMouseInteract{miScroll});
      v->SetBackGround(clWhite);
      v->SetCenter(true);
      v->SetZoomFilter(rfFastLinear);
      v->OnDblClick = on;
      break;
    }
    case K::MView: {
      auto* v = static_cast<TDadirAvMView*>(c);
      v->SetThumbWidth(100);
      v->SetThumbHeight(109);
      v->SetMouseInteract(TIEMMouseInteract{mmiScroll, mmiSelect});
      v->SetKeyInteract(TIEMKeyInteract{mkiMoveSelected});
      v->SetScrollBars(TScrollStyle::ssHorizontal);
      v->SetBackGround(clWhite);
      // Shows the selected image's parameter entry; GetParams gives null for an index out of
      // range.
      v->OnImageSelect = [this](TObject*, Integer idx) { ShowIOParams(mio_->GetParams(idx)); };
      break;
    }
    case K::Progress: static_cast<TProgressBar*>(c)->SetRange(0, 100); break;
    default: break;
  }
  // Hidden only after setup, so hidden controls are fully configured when later shown.
  if (!r.visible) c->SetVisible(false);
  return c;
}

void TOpenDadirAvDialog::PreviewCheckClick() {
  // Ticking re-runs the selection handler to fill the previews again; unticking empties both views
  // and the info, and disables the preview and zoom controls.
  if (PreviewCheck->GetChecked()) {
    DoSelectionChange();
  } else {
    ShowIOParams(nullptr);
    DadirAvView->Blank();
    DadirAvView->SetZoom(100);
    DadirAvMView->Clear();
    PreviewButton->SetEnabled(false);
    ZoomCombo->SetEnabled(false);
  }
}

void TOpenDadirAvDialog::PlayClick() {
  // While the grid plays, the full preview and zoom are disabled.
  const bool down = PlayButton->GetDown();
  DadirAvMView->SetPlaying(down);
  PreviewButton->SetEnabled(!down);
  ZoomCombo->SetEnabled(!down);
}

TOpenDadirAvDialog::~TOpenDadirAvDialog() {
  // The grid outlives the AVI reader (the component frees it later).
  DadirAvMView->OnImageIDRequest = nullptr;
  // The preview controls may sit in a dialog window that is gone.
  PicturePanel->SetParentWindow(0);
  InfoPanel->SetParentWindow(0);
}

TResampleFilter TOpenDadirAvDialog::GetZoomFilter() const { return DadirAvView->GetZoomFilter(); }
void TOpenDadirAvDialog::SetZoomFilter(TResampleFilter filter) { DadirAvView->SetZoomFilter(filter); }

void TOpenDadirAvDialog::SetLang() {
  // The Advanced button's caption gets "..." added; the other strings are used as they are.
  PreviewButton->SetHint(W(IEMSG_PREVIEW, MsgLanguage));
  PreviewCheck->SetCaption(W(IEMSG_PREVIEW, MsgLanguage));
  AdvancedButton->SetCaption(W(IEMSG_ADVANCED, MsgLanguage) + "...");
  PlayButton->SetHint(W(IEMSG_ANIMATE, MsgLanguage));
}

// Builds a "description|patterns" list. Example: a readable format "TIFF Bitmap" with Extensions
// "TIF;TIFF" adds "|TIFF Bitmap (TIF;TIFF)|*.tif;*.tiff", and "*.tif;*.tiff" goes into the
// all-graphics list.
void TOpenDadirAvDialog::BuildStrFilter(AnsiString& filter, bool saving) {
  IEUpdateGIFStatus();
  AnsiString all, entries;
  const Integer count = IEFileFormatCount();
  for (Integer i = 0; i < count; ++i) {
    const PIEFileFormatInfo info = IEFileFormatGetByIndex(i);
    // Opening lists formats that can be read, saving formats that can be written.
    if (info == nullptr || (saving ? info->WriteFunction == nullptr : info->ReadFunction == nullptr)) continue;
    AnsiString patterns, upper;
    size_t start = 0;
    const AnsiString& exts = info->Extensions;
    // The <= takes in the segment after the last ';'; empty segments are skipped.
    while (start <= exts.size()) {
      size_t end = exts.find(';', start);
      if (end == AnsiString::npos) end = exts.size();
      const AnsiString ext = Trim(exts.substr(start, end - start));
      if (!ext.empty()) {
        patterns += (patterns.empty() ? "" : ";") + ("*." + LowerCase(ext));
        upper += (upper.empty() ? "" : ";") + UpperCase(ext);
      }
      start = end + 1;
    }
    entries += "|" + info->FullName + " (" + upper + ")|" + patterns;
    all += patterns;
    if (i != count - 1) all += ";";
  }
  // When the last format is skipped, the separator added after the one before it is left dangling.
  if (!all.empty() && all.back() == ';') all.pop_back();
  // AVI appears in the open filter only.
  if (ShowAVIFilter && !saving) {
    all += ";*.avi";
    entries += "|Video for Windows (AVI)|*.avi";
  }
  const AnsiString extended = Trim(ExtendedFilters);
  if (!extended.empty()) {
    entries += "|" + extended;
    // The patterns are every second field.
    AnsiString patterns;
    size_t start = 0;
    Integer field = 0;
    // "Raw|*.raw|Foo|*.foo" contributes "*.raw;*.foo" to the all-graphics list.
    while (start <= extended.size()) {
      size_t end = extended.find('|', start);
      if (end == AnsiString::npos) end = extended.size();
      if (field % 2 == 1) patterns += (patterns.empty() ? "" : ";") + Trim(extended.substr(start, end - start));
      ++field;
      start = end + 1;
    }
    if (!patterns.empty()) all += ";" + Trim(patterns);
  }
  // Saving drops the leading '|' and has no all-graphics entry; opening puts "All graphics" first.
  filter = saving ? entries.substr(entries.empty() ? 0 : 1) : "All graphics|" + all + entries;
}

#pragma pop_macro("None")
