// The save dialog, and the input/output component's entry points to both dialogs.
#include "image/io/ieopensavedlg.h"

#include <vector>

#include "image/io/ieopensavedlg_internal.h"
#include "image/io/iopreviews.h"
#include "platform/rtl/Files.h"
#include "platform/win/Window.h"

#pragma push_macro("None")
#undef None

// The filter is built once, here: a GIF entry is added only when the GIF format has a write
// function. IEUpdateGIFStatus runs first so that the format info read next is current. With
// AutoSetFilter, Execute rebuilds the filter through BuildStrFilter.
TSaveDadirAvDialog::TSaveDadirAvDialog(TComponent* owner)
    : TOpenDadirAvDialog(owner) {
  previewEnabled_ = true;
  IEUpdateGIFStatus();
  const PIEFileFormatInfo gif = IEFileFormatGetInfo(iofnGIF);
  Filter = "JPEG Bitmap (JPG)|*.jpg";
  if (gif != nullptr && gif->WriteFunction != nullptr) Filter += "|CompuServe Bitmap (GIF)|*.gif";
  Filter +=
      "|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable Network Graphics (PNG)|*.png"
      "|Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga"
      "|Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm"
      "|Portable Bitmap (PBM)|*.pbm|JPEG2000 (JP2)|*.jp2|JPEG2000 Code Stream (J2K)|*.j2k";
  // The Advanced button opens the format's parameter page through DoAdvanced, for whatever
  // component SetAttachedDadirAvIO attached.
  AdvancedButton->OnClick = [this](TObject*) { DoAdvanced(); };
}

TSaveDadirAvDialog::~TSaveDadirAvDialog() = default;

// Only an IO, MIO, view or multi-view is accepted; null or any other component is ignored and the
// earlier attachment stays. The free notification moves to the new component, so Notification can
// clear attached_ if that component is destroyed first. MsgLanguage is taken only from an IO or
// MIO; a view leaves the dialog's own language.
void TSaveDadirAvDialog::SetAttachedDadirAvIO(TComponent* component) {
  if (component == nullptr) return;
  auto* io = dynamic_cast<TDadirAvIO*>(component);
  auto* mio = dynamic_cast<TDadirAvMIO*>(component);
  if (io == nullptr && mio == nullptr && dynamic_cast<TDadirAvView*>(component) == nullptr &&
      dynamic_cast<TDadirAvMView*>(component) == nullptr)
    return;
  if (attached_ != nullptr) attached_->RemoveFreeNotification(this);
  attached_ = component;
  attached_->FreeNotification(this);
  if (io != nullptr) MsgLanguage = io->MsgLanguage;
  if (mio != nullptr) MsgLanguage = mio->MsgLanguage;
}

void TSaveDadirAvDialog::Notification(TComponent* component, TOperation operation) {
  TOpenDadirAvDialog::Notification(component, operation);
  // Without this, attached_ would keep pointing at a destroyed component.
  if (operation == TOperation::opRemove && component == attached_) attached_ = nullptr;
}

// A multi-view is resolved to the MIO it owns. An IO or single view yields null.
TDadirAvMIO* TSaveDadirAvDialog::AttachedMIO() const {
  if (auto* mio = dynamic_cast<TDadirAvMIO*>(attached_)) return mio;
  if (auto* mview = dynamic_cast<TDadirAvMView*>(attached_)) return mview->GetDadirAvMIO();
  return nullptr;
}

TDadirAvIO* TSaveDadirAvDialog::AttachedIO() const {
  if (auto* io = dynamic_cast<TDadirAvIO*>(attached_)) return io;
  if (auto* view = dynamic_cast<TDadirAvView*>(attached_)) return view->GetDadirAvIO();
  return nullptr;
}

// An IO, or a view's IO, gives one parameter set; an MIO gives one per image, in index order. The
// IO is checked first, so a component that is both counts as single. The result is empty when an
// MIO has no images.
std::vector<TIOParamsVals*> TSaveDadirAvDialog::AttachedParams() const {
  std::vector<TIOParamsVals*> params;
  if (TDadirAvIO* io = AttachedIO()) {
    params.push_back(io->GetParams());
  } else if (TDadirAvMIO* mio = AttachedMIO()) {
    for (Integer i = 0; i < mio->GetParamsCount(); ++i) params.push_back(mio->GetParams(i));
  }
  return params;
}

bool TSaveDadirAvDialog::Execute() {
  // The preview option chooses the dialog template, and the preview checkbox is shown with it.
  previewEnabled_ = ExOptions.Contains(sdShowPreview);
  TemplateName = previewEnabled_ ? kIETemplateName : kIETemplateName1;
  if (AutoSetFilter) BuildStrFilter(Filter, true);
  AdvancedButton->SetVisible(ExOptions.Contains(sdShowAdvanced));
  AdvancedButton->SetBounds(ShowPlacesBar ? 474 : 333, 0, 75, 23);
  SetLang();
  PreviewCheck->SetVisible(previewEnabled_);
  std::vector<TIOParamsVals*> params;
  // copies_ is filled in the same order as params, so index i of one matches index i of the other
  // in the restore loop below.
  copies_.clear();
  if (attached_ != nullptr) {
    params = AttachedParams();
    // A grid without images has nothing to save.
    if (params.empty()) return false;
    for (const TIOParamsVals* p : params) {
      // Each copy is a standalone parameter set with no owner, filled by Assign. It is a snapshot
      // taken before the user can press Advanced.
      copies_.push_back(std::make_unique<TIOParamsVals>(nullptr));
      copies_.back()->Assign(p);
    }
  }
  const bool chosen = DoExecute(true);
  if (!chosen) {
    // Cancelled: what "Advanced" changed is undone, on every image.
    for (size_t i = 0; i < params.size(); ++i) params[i]->Assign(copies_[i].get());
  }
  // The snapshots live only for one Execute call; they are dropped whether the dialog was accepted
  // or cancelled.
  copies_.clear();
  if (!chosen) return false;
  // A chosen name without an extension gets the extension of the filter pattern the user selected.
  // A name that already has one is left as typed.
  if (ExtractFileExt(ExtractFileName(FileName)).empty())
    FileName += ieopensavedlg_detail::PatternExtension(PatternAt(FilterIndex));
  return true;
}

// The format is taken from the typed name's extension, falling back to DefaultExt. With no
// attachment, or no parameter page for that extension, nothing opens. An MIO is passed -1 as its
// image index.
void TSaveDadirAvDialog::DoAdvanced() {
  AnsiString ext = ExtractFileExt(GetFileName());
  if (ext.empty()) ext = DefaultExt;
  TPreviewParamsItems page;
  if (attached_ == nullptr || !IEExtensionPage(ext, page)) return;
  if (TDadirAvIO* io = AttachedIO())
    io->DoPreviews({page});
  else if (TDadirAvMIO* mio = AttachedMIO())
    mio->DoPreviews(-1, {page});
}

// When the file type changes, the name in the dialog's file-name edit control gets the extension
// of currentPattern_. An empty name is left alone.
void TSaveDadirAvDialog::SetFileNameExt() {
  const AnsiString name = ExtractFileName(GetFileName2());
  if (name.empty()) return;
  const AnsiString replaced = IEReplaceExtension(name, currentPattern_);
  ::SendMessage(GetDialogWindow(), CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(replaced.c_str()));
}

void TSaveDadirAvDialog::DoTypeChange() {
  // The name is rewritten before the base class handles the type change.
  SetFileNameExt();
  TOpenDadirAvDialog::DoTypeChange();
}

// ---------------------------------------------------------------------------
// The input/output component's entry points

namespace {

// Both entry points' dialog: set up from the component and the arguments, run, and
// the name chosen, or "" when it was cancelled.
AnsiString RunPictureFileDialog(TOpenDadirAvDialog& dialog, const TDadirAvIO& io, const AnsiString& InitialDir,
                                const AnsiString& InitialFileName, bool AlwaysAnimate, Integer FilterIndex,
                                const AnsiString& ExtendedFilters) {
  // Every dialog property is set before Execute. A cancelled dialog gives an empty string, so
  // callers cannot tell a cancel from an empty name.
  dialog.SetInitialDir(InitialDir);
  dialog.FileName = InitialFileName;
  dialog.AlwaysAnimate = AlwaysAnimate;
  dialog.SetPreviewBorderStyle(iepsCropShadow);
  dialog.FilterIndex = FilterIndex;
  dialog.AutoAdjustDPI = io.AutoAdjustDPI;
  dialog.FilteredAdjustDPI = io.FilteredAdjustDPI;
  dialog.MsgLanguage = io.MsgLanguage;
  dialog.ExtendedFilters = ExtendedFilters;
  return dialog.Execute() ? dialog.FileName : AnsiString();
}

}  // namespace

AnsiString TDadirAvIO::ExecuteOpenDialog(const AnsiString& InitialDir, const AnsiString& InitialFileName,
                                         bool AlwaysAnimate, Integer FilterIndex, const AnsiString& ExtendedFilters) {
  // The open dialog gets no attachment, so it has no parameters to snapshot or restore.
  TOpenDadirAvDialog dialog(this);
  return RunPictureFileDialog(dialog, *this, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex,
                              ExtendedFilters);
}

AnsiString TDadirAvIO::ExecuteSaveDialog(const AnsiString& InitialDir, const AnsiString& InitialFileName,
                                         bool AlwaysAnimate, Integer FilterIndex, const AnsiString& ExtendedFilters) {
  // Attaching the component lets the Advanced page edit its parameters, and lets a cancel restore
  // them to the values they had when the dialog opened.
  TSaveDadirAvDialog dialog(this);
  dialog.SetAttachedDadirAvIO(this);
  return RunPictureFileDialog(dialog, *this, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex,
                              ExtendedFilters);
}

#pragma pop_macro("None")
