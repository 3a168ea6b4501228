// The open dialog while it is shown: the chosen names and the preview of the chosen
// picture.
#include "image/io/ieopensavedlg.h"

#include <algorithm>
#include <vector>

#include "image/io/ieopensavedlg_internal.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"

#pragma push_macro("None")
#undef None

namespace {

// "12 Kb" above 1023 bytes, else "12 bytes".
AnsiString SizeText(Int64 bytes) {
  // The division truncates, so 1536 bytes shows as "1 Kb", while 1023 bytes still shows as "1023
  // bytes".
  return bytes > 1023 ? IntToStr(bytes / 1024) + " Kb" : IntToStr(bytes) + " bytes";
}

}  // namespace

// While an explorer dialog is on screen, the path is asked of the dialog itself. The buffer is
// zero-filled and one byte longer than the platform's path length, so the text stays terminated,
// and a reply of 0 or less gives an empty name. When the dialog is not shown, or is old-style, the
// FileName field answers; DoExecute fills it after the dialog ends.
AnsiString TOpenDadirAvDialog::GetFileName() {
  const HWND dialog = GetDialogWindow();
  if (dialog != 0 && !OldStyle()) {
    char buffer[ieopensavedlg_detail::kFileBuffer + 1] = {};
    if (::SendMessage(dialog, CDM_GETFILEPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer)) > 0)
      return buffer;
    return {};
  }
  return FileName;
}

// Works like GetFileName but with CDM_GETSPEC, which returns only the text of the name box,
// without the folder.
AnsiString TOpenDadirAvDialog::GetFileName2() {
  const HWND dialog = GetDialogWindow();
  if (dialog != 0 && !OldStyle()) {
    char buffer[ieopensavedlg_detail::kFileBuffer + 1] = {};
    if (::SendMessage(dialog, CDM_GETSPEC, sizeof buffer, reinterpret_cast<LPARAM>(buffer)) > 0) return buffer;
    return {};
  }
  return FileName;
}

// While shown, the index follows the type the person picks, as WndProc records it on CDN_INITDONE
// and CDN_TYPECHANGE; otherwise it is FilterIndex, which DoExecute updates once a name is chosen.
Integer TOpenDadirAvDialog::GetFilterIndex() const { return GetHandle() != 0 ? currentFilterIndex_ : FilterIndex; }

// Only one delimiter goes: "C:\Pictures\" becomes "C:\Pictures", "C:\" and a lone "\" stay as they
// are, and "dir//" becomes "dir/".
void TOpenDadirAvDialog::SetInitialDir(const AnsiString& dir) {
  AnsiString value = dir;
  // A trailing delimiter goes, except after a colon or as the whole text.
  if (value.size() > 1 && (value.back() == '/' || value.back() == '\\') && value[value.size() - 2] != ':')
    value.pop_back();
  initialDir_ = value;
}

// An old-style dialog's whole client area counts. The explorer placeholder's rectangle comes in
// screen coordinates, and MapWindowPoints from window 0 turns both corners into the hook window's
// client coordinates.
TRect TOpenDadirAvDialog::GetStaticRect() {
  const HWND handle = GetHandle();
  if (handle == 0) return TRect{0, 0, 0, 0};
  RECT r{};
  if (OldStyle()) {
    ::GetClientRect(handle, &r);
  } else {
    const HWND placeholder = GetDlgItem(handle, kIEPlaceholderId);
    if (placeholder == 0) return TRect{0, 0, 0, 0};
    ::GetWindowRect(placeholder, &r);
    ::MapWindowPoints(0, handle, reinterpret_cast<POINT*>(&r), 2);
  }
  return TRect{r.left, r.top, r.right, r.bottom};
}

void TOpenDadirAvDialog::SetZoom() {
  const Integer i = ZoomCombo->GetItemIndex();
  if (i < 0) return;
  // DoShow stores each zoom entry's percent as the item's object pointer; "Fit" stores null, so 0
  // means fitting and "150%" carries 150.
  const auto percent = static_cast<Integer>(reinterpret_cast<intptr_t>(ZoomCombo->GetItems()->Objects(i)));
  if (percent == 0)
    DadirAvView->Fit();
  else
    DadirAvView->SetZoom(percent);
}

// Each style pairs a background of the single view with a border: the default style has a solid
// background and a single border, and both cropped styles drop the border.
void TOpenDadirAvDialog::SetPreviewBorderStyle(TIEDBorderStyle style) {
  previewBorderStyle_ = style;
  switch (style) {
    case iepsDefault:
      DadirAvView->SetBackgroundStyle(iebsSolid);
      DadirAvView->SetBorderStyle(TBorderStyle::bsSingle);
      break;
    case iepsCropped:
      DadirAvView->SetBackgroundStyle(iebsCropped);
      DadirAvView->SetBorderStyle(TBorderStyle::bsNone);
      break;
    case iepsCropShadow:
      DadirAvView->SetBackgroundStyle(iebsCropShadow);
      DadirAvView->SetBorderStyle(TBorderStyle::bsNone);
      break;
  }
}

void TOpenDadirAvDialog::ShowIOParams(const TIOParamsVals* params) {
  if (params == nullptr) {
    for (TLabel* l : {PicLabel1, PicLabel2, PicLabel3, InfoLabel1, InfoLabel2}) l->SetCaption("");
    return;
  }
  // For JPEG the original size from the JPEG fields is shown, since PreviewFile loads with Width,
  // Height and JPEG_Scale set to the view's size and automatic scaling.
  const bool jpeg = params->FileType == iofnJPEG;
  const Int64 w = jpeg ? params->JPEG_OriginalWidth : params->Width;
  const Int64 h = jpeg ? params->JPEG_OriginalHeight : params->Height;
  AnsiString size = IntToStr(w) + " x " + IntToStr(h) + " pixel";
  if (frames_ > 1) size += " , " + IntToStr(frames_) + " frames";
  PicLabel1->SetCaption(size);
  PicLabel3->SetCaption(IntToStr(params->DpiX) + " x " + IntToStr(params->DpiY) + " dpi");
  const Integer s = params->SamplesPerPixel, b = params->BitsPerSample;
  AnsiString colours;
  // Apart from the two fixed texts, the count is 2 to the total bits, clamped to 0..62 so the
  // shift stays inside Int64: 1 sample of 8 bits gives 256.
  if (s == 4 && b == 8)
    colours = "16777216";
  else if (s == 3 && b == 16)
    colours = "2^48";
  else
    colours = IntToStr(Int64{1} << std::clamp(s * b, 0, 62));
  PicLabel2->SetCaption(colours + " " + iemsg(IEMSG_COLORS, MsgLanguage) + " (" + IntToStr(s * b) + " bit)");
  // The memory estimate uses 1 bit per pixel for bilevel images, else 24, with rows padded to 32
  // bits. At 24 bits, width 100 gives (2400+31)/32*4 = 300 bytes; height 50 and one frame give
  // 15000, shown as "14 Kb".
  const Int64 bits = s == 1 && b == 1 ? 1 : 24;
  const Int64 row = (w * bits + 31) / 32 * 4;
  const Int64 memory = std::max<Int64>(frames_, 1) * h * row;
  InfoLabel2->SetCaption("File: " + SizeText(fileSize_) + "   Mem: " + SizeText(memory));
  InfoLabel1->SetCaption(params->GetFileTypeStr());
}

// A zero bit count from frame 0 means nothing decodes, so the file is closed again and the caller
// clears the preview. Painting stays locked while every entry is inserted.
bool TOpenDadirAvDialog::PreviewAVI(const AnsiString& path) {
  if (!avi_->Open(path)) return false;
  TIEDibbitmap dib;
  const Word bitCount = avi_->Read(0, dib);
  if (bitCount == 0) {
    avi_->Close();
    return false;
  }
  const Integer count = avi_->GetCount();
  DadirAvMView->LockPaint();
  const Integer first = DadirAvMView->InsertImageEx(0);
  DadirAvMView->SetIEBitmapEx(first, &dib);
  DadirAvMView->SetImageDelayTime(first, avi_->GetDelay());
  if (TIOParamsVals* p = mio_->GetParams(first)) avi_->Describe(*p, dib, bitCount, first);
  // The other frames' entries are copies of the first's (every frame has its size).
  for (Integer i = 1; i < count; ++i) {
    const Integer idx = DadirAvMView->InsertImageEx(i);
    // Only the ID is set here; AVIFrameRequest reads the frame later with that ID as its number,
    // which is why avi_ stays open.
    DadirAvMView->SetImageID(idx, i);
    DadirAvMView->SetImageDelayTime(idx, avi_->GetDelay());
  }
  DadirAvMView->UnLockPaint();
  return true;
}

// The same aviFrame_ bitmap is handed out on every request and overwritten by the next one; bitmap
// stays null when the frame cannot be read.
void TOpenDadirAvDialog::AVIFrameRequest(Integer frame, TBitmap*& bitmap) {
  bitmap = nullptr;
  TIEDibbitmap dib;
  if (avi_->Read(frame, dib) == 0) return;
  dib.CopyToTBitmap(aviFrame_.get());
  bitmap = aviFrame_.get();
}

// Also disables the preview, zoom and play buttons so they do not act on a cleared view.
void TOpenDadirAvDialog::ClearPreview() {
  avi_->Close();
  frames_ = 0;
  ShowIOParams(nullptr);
  DadirAvView->Blank();
  DadirAvMView->Clear();
  PreviewButton->SetEnabled(false);
  ZoomCombo->SetEnabled(false);
  PlayButton->SetEnabled(false);
}

// Splitting runs while start <= size, so a trailing "|" yields an empty last field. Example:
// "Bitmap|*.bmp|JPEG|*.jpg;*.jpeg" at index 2 gives at = 3, "*.jpg;*.jpeg". An index below 1
// counts as 1, and one past the last entry gives empty.
AnsiString TOpenDadirAvDialog::PatternAt(Integer index) const {
  // Fields of the filter: description, pattern, description, pattern...
  std::vector<AnsiString> fields;
  size_t start = 0;
  while (start <= Filter.size()) {
    size_t end = Filter.find('|', start);
    if (end == AnsiString::npos) end = Filter.size();
    fields.push_back(Filter.substr(start, end - start));
    start = end + 1;
  }
  const size_t at = static_cast<size_t>(std::max(index, 1)) * 2 - 1;
  return at < fields.size() ? fields[at] : AnsiString();
}

#pragma pop_macro("None")
