// The open dialog running: the file dialog set up and shown, its messages, and the
// preview following the selection.
#include "image/io/ieopensavedlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/io/ieopensavedlg_internal.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"

#pragma push_macro("None")
#undef None

namespace {

// The file dialog's flags of each TOpenOption, in the enumeration's order.
constexpr DWORD kOptionFlags[] = {
    OFN_READONLY,         OFN_OVERWRITEPROMPT,   OFN_HIDEREADONLY,      OFN_NOCHANGEDIR,
    OFN_SHOWHELP,         OFN_NOVALIDATE,        OFN_ALLOWMULTISELECT,  OFN_EXTENSIONDIFFERENT,
    OFN_PATHMUSTEXIST,    OFN_FILEMUSTEXIST,     OFN_CREATEPROMPT,      OFN_SHAREAWARE,
    OFN_NOREADONLYRETURN, OFN_NOTESTFILECREATE,  OFN_NONETWORKBUTTON,   OFN_NOLONGNAMES,
    OFN_EXPLORER,         OFN_NODEREFERENCELINKS, OFN_ENABLEINCLUDENOTIFY, OFN_ENABLESIZING};

}  // namespace

// Uses the template with the preview and shows the preview check box. With AutoSetFilter, Filter
// is rebuilt from the readable formats, replacing any filter the caller assigned.
bool TOpenDadirAvDialog::Execute() {
  TemplateName = kIETemplateName;
  SetLang();
  PreviewCheck->SetVisible(true);
  if (AutoSetFilter) BuildStrFilter(Filter);
  return DoExecute(false);
}

bool TOpenDadirAvDialog::DoExecute(bool save) {
  PlayButton->SetVisible(!AlwaysAnimate);
  Files->Clear();
  // A multi-select dialog returns the folder and many names in one buffer, so it gets the larger
  // size.
  const bool multi = Options.Contains(ofAllowMultiSelect);
  std::vector<char> buffer(
      multi ? ieopensavedlg_detail::kMultiFileBuffer : ieopensavedlg_detail::kFileBuffer, '\0');
  // A name that does not fit the buffer is not handed to the dialog: the box starts
  // empty rather than with a name cut short.
  if (FileName.size() < buffer.size()) std::memcpy(buffer.data(), FileName.c_str(), FileName.size());
  // The dialog takes its filter as NUL-separated strings ended by an empty one. Each "|" becomes a
  // NUL and two more NULs follow, so "JPEG|*.jpg" becomes "JPEG\0*.jpg\0\0".
  AnsiString filter = Filter;
  std::replace(filter.begin(), filter.end(), '|', '\0');
  filter.push_back('\0');
  filter.push_back('\0');
  // Without DefaultExt, the starting type's pattern supplies one, without its dot and only when it
  // has no wildcard: "*.jpg;*.jpeg" gives "jpg", while "*.*" gives none.
  AnsiString defaultExt = DefaultExt;
  if (defaultExt.empty()) {
    const AnsiString ext = ieopensavedlg_detail::PatternExtension(PatternAt(FilterIndex));
    if (!ext.empty() && ext.find_first_of("*?") == AnsiString::npos) defaultExt = ext.substr(1);
  }
  OPENFILENAME ofn;
  ofn.hwndOwner = Application->GetHandle();
  ofn.hInstance = ieopensavedlg_detail::kIEModule;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(FilterIndex);
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrInitialDir = initialDir_.empty() ? nullptr : initialDir_.c_str();
  ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  // The hook is always enabled so that WndProc receives the dialog's messages. Each option present
  // in Options adds the flag at its position in kOptionFlags.
  ofn.Flags = OFN_ENABLEHOOK;
  for (size_t i = 0; i < std::size(kOptionFlags); ++i)
    if (Options.Contains(static_cast<TOpenOption>(i))) ofn.Flags |= kOptionFlags[i];
  ofn.Flags ^= OFN_EXPLORER;  // ofOldStyleDialog clears it
  ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  // The hook must match the style: explorer dialogs go to ExplorerHook, old-style ones to
  // OldStyleHook.
  const bool explorer = (ofn.Flags & OFN_EXPLORER) != 0;
  ofn.lpfnHook = explorer ? &TIECommonDialog::ExplorerHook : &TIECommonDialog::OldStyleHook;
  if (!TemplateName.empty()) {
    ofn.Flags |= OFN_ENABLETEMPLATE;
    ofn.lpTemplateName = TemplateName.c_str();
  }
  if (!ShowPlacesBar) ofn.FlagsEx = OFN_EX_NOPLACESBAR;
  // Set before showing, so GetFilterIndex reports the starting type until CDN_INITDONE reports the
  // dialog's own.
  currentFilterIndex_ = FilterIndex;
  const BOOL chosen = TaskModalDialog(save, ofn);
  // The preview area leaves the dialog window even when its end was not heard.
  if (shown_) DoClose();
  if (!chosen) return false;
  // The names chosen.
  if (multi) {
    std::vector<AnsiString> parts;
    const char* p = buffer.data();
    while (*p != '\0') {
      parts.emplace_back(p);
      p += parts.back().size() + 1;
    }
    if (parts.size() > 1) {
      const AnsiString folder = parts.front();
      for (size_t i = 1; i < parts.size(); ++i)
        Files->Add(!parts[i].empty() && parts[i][0] == '/' ? parts[i] : IncludeTrailingPathDelimiter(folder) + parts[i]);
      FileName = Files->Strings(0);
    } else if (!parts.empty()) {
      FileName = parts.front();
      Files->Add(FileName);
    }
  } else {
    FileName = buffer.data();
    Files->Add(FileName);
  }
  // The dialog reports back in ofn.Flags whether the extension differed from the default and
  // whether read-only was ticked. Options mirrors both so that the caller can read them.
  if (ofn.Flags & OFN_EXTENSIONDIFFERENT)
    Options.Include(ofExtensionDifferent);
  else
    Options.Exclude(ofExtensionDifferent);
  if (ofn.Flags & OFN_READONLY)
    Options.Include(ofReadOnly);
  else
    Options.Exclude(ofReadOnly);
  // The type finally chosen becomes the starting type of the next run.
  FilterIndex = static_cast<Integer>(ofn.nFilterIndex);
  return true;
}

void TOpenDadirAvDialog::WndProc(TMessage& message) {
  // Only an old-style dialog passes WM_INITDIALOG on to the base handler; an explorer dialog sets
  // up its preview on CDN_INITDONE, once its controls are in place.
  if (message.Msg == WM_INITDIALOG) {
    if (OldStyle()) TIECommonDialog::WndProc(message);
    return;
  }
  if (message.Msg != WM_NOTIFY) {
    TIECommonDialog::WndProc(message);
    return;
  }
  const auto* notify = reinterpret_cast<const OFNOTIFY*>(message.LParam);
  const UINT code = notify->hdr.code;
  if (code == CDN_INITDONE) {
    currentFilterIndex_ = notify->lpOFN != nullptr ? static_cast<Integer>(notify->lpOFN->nFilterIndex) : FilterIndex;
    currentPattern_ = PatternAt(currentFilterIndex_);
    DoShow();
  } else if (code == CDN_SELCHANGE) {
    DoSelectionChange();
  } else if (code == CDN_FOLDERCHANGE) {
    DoFolderChange();
  } else if (code == CDN_FILEOK) {
    Files->Clear();
    Files->Add(GetFileName());
    const bool allowed = DoCanClose();
    Files->Clear();
    if (!allowed) message.Result = 1;
  } else if (code == CDN_TYPECHANGE) {
    const Integer index = notify->lpOFN != nullptr ? static_cast<Integer>(notify->lpOFN->nFilterIndex) : 1;
    currentPattern_ = PatternAt(index);
    const AnsiString ext = ieopensavedlg_detail::PatternExtension(currentPattern_);
    if (!ext.empty()) {
      const AnsiString withoutDot = ext.substr(1);
      ::SendMessage(GetDialogWindow(), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(withoutDot.c_str()));
    }
    if (index != currentFilterIndex_) {
      currentFilterIndex_ = index;
      DoTypeChange();
    }
  }
}

void TOpenDadirAvDialog::DoShow() {
  // The picture panel runs from the placeholder's right edge to the dialog's right edge at the
  // placeholder's height, with a width of no less than 0. The zoom list is rebuilt on every show,
  // with "Fit" chosen.
  if (previewEnabled_) {
    const TRect placeholder = GetStaticRect();
    RECT client{};
    ::GetClientRect(GetHandle(), &client);
    PicturePanel->SetParentWindow(GetHandle());
    PicturePanel->SetBounds(placeholder.right, placeholder.top, std::max<Integer>(client.right - placeholder.right, 0),
                            placeholder.bottom - placeholder.top);
    PicturePanel->SetVisible(true);
    ZoomCombo->GetItems()->Clear();
    ZoomCombo->GetItems()->AddObject("Fit", nullptr);
    for (intptr_t percent : {25, 50, 75, 100, 125, 150, 175, 200, 300, 400})
      ZoomCombo->GetItems()->AddObject(IntToStr(static_cast<Integer>(percent)) + "%",
                                       reinterpret_cast<TObject*>(percent));
    ZoomCombo->SetItemIndex(0);
    DadirAvView->SetBackGround(clWhite);
    DadirAvView->SetCenter(true);
    DadirAvView->Blank();
    // The views fill the panel below the buttons, above the labels; the labels wrap
    // to the panel's width (two lines each at most).
    const Integer width = std::max<Integer>(PicturePanel->GetWidth() - 12, 40);
    // The panel height loses 36 at the top for the buttons and 88 below for the labels. A 400-high
    // panel gives views 276 high at y 36, and labels at 314, 342 and 370.
    const Integer viewH = std::max<Integer>(PicturePanel->GetHeight() - 36 - 88, 40);
    DadirAvView->SetBounds(6, 36, width, viewH);
    DadirAvMView->SetBounds(6, 36, width, viewH);
    Integer top = 36 + viewH + 2;
    for (TLabel* l : {PicLabel1, PicLabel2, PicLabel3}) {
      l->SetAutoSize(false);
      l->SetWordWrap(true);
      l->SetBounds(6, top, width, 28);
      top += 28;
    }
    PlayButton->SetDown(false);
    PlayButton->SetEnabled(false);
    DadirAvMView->SetPlaying(false);
    // Without the extended dialog, the information panel is not shown, and the three picture
    // labels and the zoom list are hidden.
    if (ExtendedDialog) {
      InfoPanel->SetParentWindow(GetHandle());
      InfoPanel->SetBounds(placeholder.left, placeholder.bottom, client.right, client.bottom);
      InfoPanel->SetVisible(true);
      // The check box at the right of the dialog's controls, clear of the sizes.
      PreviewCheck->SetBounds(std::max<Integer>(placeholder.right - placeholder.left - 90, 195), 6, 80, 23);
    } else {
      for (TControl* c : std::initializer_list<TControl*>{PicLabel1, PicLabel2, PicLabel3, ZoomCombo})
        c->SetVisible(false);
    }
  }
  // shown_ lets DoExecute run DoClose itself when the dialog ended without its close being heard.
  shown_ = true;
  TIECommonDialog::DoShow();
}

// Undoes DoShow: playback stops, the AVI closes, and both panels, which this component owns, are
// hidden and taken off the dialog window by setting their parent to 0.
void TOpenDadirAvDialog::DoClose() {
  TIECommonDialog::DoClose();
  DadirAvMView->SetPlaying(false);
  DadirAvMView->Clear();
  avi_->Close();
  DadirAvView->Blank();
  PicturePanel->SetVisible(false);
  InfoPanel->SetVisible(false);
  PicturePanel->SetParentWindow(0);
  InfoPanel->SetParentWindow(0);
  shown_ = false;
}

void TOpenDadirAvDialog::DoSelectionChange() {
  // busy_ makes a selection notification that arrives while a preview is loading return at once.
  // With the preview disabled, only OnSelectionChange fires.
  if (busy_) return;
  if (!previewEnabled_) {
    if (OnSelectionChange) OnSelectionChange(this);
    return;
  }
  busy_ = true;
  const AnsiString path = GetFileName();
  struct stat st {};
  // Only an existing regular file is previewed; folders and names that do not exist clear the
  // preview.
  const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Whether the file was read: a missing file, a load that raises and a load that
  // ends with its abort flag set (a cut or damaged file) all leave the preview
  // empty rather than describing something that was never read.
  bool read = false;
  try {
    if (exists) read = PreviewFile(path, st.st_size);
  } catch (...) {
    read = false;
  }
  if (!read) ClearPreview();
  if (OnSelectionChange) OnSelectionChange(this);
  busy_ = false;
}

bool TOpenDadirAvDialog::PreviewFile(const AnsiString& path, Int64 size) {
  fileSize_ = size;
  // With the preview unchecked, only the file's parameters are read. A FileType of 0 clears the
  // labels, but the call still counts as read.
  if (!PreviewCheck->GetChecked()) {
    io_->ParamsFromFile(path.c_str());
    if (io_->GetAborting()) return false;
    frames_ = 1;
    ShowIOParams(io_->GetParams()->FileType == 0 ? nullptr : io_->GetParams());
    return true;
  }
  const TCursor cursor = Screen->GetCursor();
  Screen->SetCursor(crHourGlass);
  // The guards put back the cursor and hide the progress bar on every way out, including the early
  // false returns and exceptions.
  ScopeGuard restoreCursor([cursor] { Screen->SetCursor(cursor); });
  ScopeGuard hideProgress([this] { ProgressBar->SetVisible(false); });
  DadirAvView->SetBackGround(clWhite);
  DadirAvMView->SetBackGround(clWhite);
  DadirAvView->Blank();
  DadirAvMView->Clear();
  avi_->Close();
  PlayButton->SetDown(false);
  const AnsiString ext = LowerCase(ExtractFileExt(path));
  const PIEFileFormatInfo gif = IEFileFormatGetInfo(iofnGIF);
  const bool gifReadable = gif != nullptr && gif->ReadFunction != nullptr;
  // An AVI always takes the multi-image view, a GIF only when GIF reading is available and it
  // holds more than one image, and a TIFF when it has more than one page. A single-image GIF or
  // TIFF goes to the single view.
  const bool multi = ext == ".avi" || (ext == ".gif" && gifReadable && EnumGifIm(path) > 1) ||
                     (ext == ".tif" && EnumTIFFIm(path) > 1);
  if (multi) {
    PlayButton->SetEnabled(true);
    DadirAvMView->SetVisible(true);
    DadirAvView->SetVisible(false);
    ProgressBar->SetParent(DadirAvMView->GetParent());
    ProgressBar->SetPosition(0);
    mio_->AutoAdjustDPI = AutoAdjustDPI;
    mio_->FilteredAdjustDPI = FilteredAdjustDPI;
    if (ext == ".avi") {
      if (!PreviewAVI(path)) return false;
    } else {
      mio_->LoadFromFile(path);
      if (mio_->GetAborting()) return false;
    }
    // ShowIOParams uses the frame count for the frames text and the memory estimate.
    frames_ = mio_->GetParamsCount();
    DadirAvMView->SelectSeek(iskFirst);
    ShowIOParams(mio_->GetParams(0));
    // Playback starts by itself only for AVI and readable GIF, never for TIFF pages.
    if (AlwaysAnimate && (ext == ".avi" || (ext == ".gif" && gifReadable))) {
      PlayButton->SetDown(true);
      DadirAvMView->SetPlaying(true);
    }
  } else {
    PlayButton->SetEnabled(false);
    ZoomCombo->SetEnabled(true);
    DadirAvView->SetVisible(true);
    DadirAvMView->SetVisible(false);
    ProgressBar->SetPosition(0);
    // The view's size and automatic JPEG scaling are set on the parameters before loading.
    TIOParamsVals* params = io_->GetParams();
    params->Width = DadirAvView->GetWidth();
    params->Height = DadirAvView->GetHeight();
    params->JPEG_Scale = ioJPEG_AUTOCALC;
    io_->AutoAdjustDPI = AutoAdjustDPI;
    io_->FilteredAdjustDPI = FilteredAdjustDPI;
    io_->LoadFromFile(path.c_str());
    if (io_->GetAborting()) return false;
    frames_ = 1;
    ShowIOParams(io_->GetParams());
  }
  // The zoom list's current choice applies to each newly loaded picture.
  SetZoom();
  PreviewButton->SetEnabled(true);
  ZoomCombo->SetEnabled(true);
  return true;
}

void TOpenDadirAvDialog::DoFolderChange() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenDadirAvDialog::DoTypeChange() {
  if (OnTypeChange) OnTypeChange(this);
}

bool TOpenDadirAvDialog::DoCanClose() {
  // Starting true means that, without a handler, the name is accepted.
  bool result = true;
  if (OnCanClose) OnCanClose(this, result);
  return result;
}

// A sizeable tool window shown modally, which Escape closes through KeyPreview. The view is owned
// by the form, and the form lives on the stack until the method returns.
void TOpenDadirAvDialog::ShowFullPreview() {
  TForm form(nullptr);
  form.SetName("PreviewForm");
  form.SetCaption(PreviewFormCaption + ": " + GetFileName());
  form.SetBorderStyle(bsSizeToolWin);
  form.SetKeyPreview(true);
  form.SetPosition(poScreenCenter);
  form.OnKeyDown = [&form](TObject*, Word& key, TShiftState) {
    if (key == VK_ESCAPE) form.Close();
  };
  auto* view = new TDadirAvView(&form);
  view->SetName("DadirAvView");
  view->SetParent(&form);
  view->SetAlign(alClient);
  view->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  view->SetBackGround(clWhite);
  view->SetCenter(true);
  view->SetScrollBars(TScrollStyle::ssBoth);
  // The multi view gives its selected frame, or frame 0 when nothing is selected; otherwise the
  // single view's picture is shown.
  if (DadirAvMView->GetVisible()) {
    TIEBitmap frame;
    if (DadirAvMView->CopyToIEBitmap(std::max(DadirAvMView->GetSelectedItem(), 0), &frame))
      view->GetIEBitmap()->Assign(&frame);
  } else {
    view->GetIEBitmap()->Assign(DadirAvView->GetIEBitmap());
  }
  view->Update();
  const Integer w = view->GetIEBitmap()->GetWidth(), h = view->GetIEBitmap()->GetHeight();
  const Integer sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The client area is at least 100 and at most the screen in each direction: a 2000x50 picture on
  // a 1920-wide screen gets 1920x100.
  form.SetClientWidth(w <= 100 ? 100 : std::min(w, sw));
  form.SetClientHeight(h <= 100 ? 100 : std::min(h, sh));
  form.ShowModal();
}

#pragma pop_macro("None")
