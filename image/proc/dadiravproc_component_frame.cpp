// TDadirAvProc: the operation frame and the operations over the geometry, histogram
// and black-and-white workers.
#include <algorithm>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_internal.h"
#include "platform/rtl/Strings.h"

using dadiravproc_detail::HasMask;

namespace {

// A copy of the mask's box of bitmap, in its pixel format (palette included).
std::unique_ptr<TIEBitmap> CopyBox(TIEBitmap* bitmap, const TIEMask* mask) {
  // The mask's corners are inclusive: X1 = 10 and X2 = 19 give a box 10 pixels wide.
  const Integer width = mask->GetX2() - mask->GetX1() + 1;
  const Integer height = mask->GetY2() - mask->GetY1() + 1;
  auto box = std::make_unique<TIEBitmap>();
  box->Allocate(width, height, bitmap->GetPixelFormat());
  // Copies only the entries both palettes have, so a format without a palette copies none.
  for (Integer i = 0; i < std::min(bitmap->GetPaletteCount(), box->GetPaletteCount()); ++i)
    box->SetPalette(i, bitmap->GetPalette(i));
  // The box starts at the mask's top-left corner, so box pixel (0, 0) is bitmap pixel (X1, Y1).
  bitmap->CopyRectTo(box.get(), mask->GetX1(), mask->GetY1(), 0, 0, width, height);
  return box;
}

}  // namespace

// Every operation passes through here first: with no bitmap attached it fails and the caller
// returns untouched; otherwise Rewrap runs before any pixel is read.
bool TDadirAvProc::PrepareStore() {
  if (ieBitmap_ == nullptr) return false;
  Rewrap();
  return true;
}

// Callbacks built here call OnProgress with this object as Sender.
TProgressRec TDadirAvProc::MakeProgressRec() {
  TProgressRec rec;
  rec.OnProgress = OnProgress;
  rec.Sender = this;
  return rec;
}

// Shared sequence for region operations: check, undo, selection, worker, Update. It returns false
// without touching the image, or the undo list, when no bitmap is attached or when only24 is set
// and the image is not 24-bit RGB.
bool TDadirAvProc::RunFrame(const AnsiString& caption, bool only24, const TRectWorker& worker) {
  if (!PrepareStore()) return false;
  if (only24 && ieBitmap_->GetPixelFormat() != ie24RGB) return false;
  if (autoUndo_) SaveUndoCaptioned(caption, ieuImage);
  Integer x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  POINT* poly = nullptr;
  TIEMask* mask = nullptr;
  // Only the mask is used here; the rectangle and polygon that GetReSel fills are not read.
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  if (!HasMask(mask)) {
    // Without a mask the worker gets the whole image, with width and height passed where x2 and y2
    // are expected.
    worker(ieBitmap_, 0, 0, ieBitmap_->GetWidth(), ieBitmap_->GetHeight());
  } else {
    // The worker sees only the box; the mask decides which of its pixels go back.
    auto box = CopyBox(ieBitmap_, mask);
    worker(box.get(), 0, 0, box->GetWidth(), box->GetHeight());
    // The worker's result goes back only through the mask, so pixels in the box but outside the
    // mask keep their old values.
    mask->CopyIEBitmap(ieBitmap_, box.get(), false, true);
  }
  Update();
  return true;
}

void TDadirAvProc::Flip(TFlipDir dir) {
  if (!PrepareStore()) return;
  _FlipEx(ieBitmap_, dir);
  Update();
}

void TDadirAvProc::ImageResize(Integer newWidth, Integer newHeight, TIEHAlign horizontal,
                               TIEVAlign vertical) {
  if (!PrepareStore()) return;
  // A zero width or height is ignored before any undo step is saved.
  if (newWidth == 0 || newHeight == 0) return;
  if (autoUndo_)
    SaveUndoCaptioned("ImageResize " + IntToStr(newWidth) + "," + IntToStr(newHeight), ieuImage);
  ieBitmap_->Resize(newWidth, newHeight, GetReBackground(), 255, horizontal, vertical);
  Update();
}

// The worker runs over the whole image or the masked box, and only on 24-bit RGB.
void TDadirAvProc::HistAutoEqualize() {
  RunFrame("HistAutoEqualize", true,
           [this](TIEBitmap* bitmap, Integer x1, Integer y1, Integer x2, Integer y2) {
             _HistAutoEqualize(bitmap, x1, y1, x2, y2, OnProgress, this);
           });
}

void TDadirAvProc::HistEqualize(TRGB lowLimit, TRGB highLimit) {
  RunFrame("HistEqualize", true,
           [this, lowLimit, highLimit](TIEBitmap* bitmap, Integer x1, Integer y1, Integer x2,
                                       Integer y2) {
             _HistEqualize(bitmap, lowLimit, highLimit, x1, y1, x2, y2, OnProgress, this);
           });
}

void TDadirAvProc::GetHistogram(PHistogram hist) {
  if (!PrepareStore() || ieBitmap_->GetPixelFormat() != ie24RGB) return;
  // Unlike RunFrame, the histogram takes the selection rectangle exactly as GetReSel returns it
  // and does not read the mask.
  Integer x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  POINT* poly = nullptr;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  _GetHistogram(ieBitmap_, hist, x1, y1, x2, y2);
}

Integer TDadirAvProc::CalcImageNumColors() {
  if (!PrepareStore()) return 0;
  // A 1-bit image reports 2 without counting; formats other than 1-bit and 24-bit report 0.
  if (ieBitmap_->GetPixelFormat() == ie1g) return 2;
  if (ieBitmap_->GetPixelFormat() != ie24RGB) return 0;
  Integer x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  POINT* poly = nullptr;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  return _GetImageNumColors(ieBitmap_, x1, y1, x2, y2);
}

void TDadirAvProc::CalcDensityHistogram(Integer* rowDensity, Integer* columnDensity,
                                        Integer rowScale, Integer columnScale) {
  if (!PrepareStore()) return;
  const TIEPixelFormat format = ieBitmap_->GetPixelFormat();
  if (format != ie24RGB && format != ie1g) return;
  Integer x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  POINT* poly = nullptr;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  // Without a mask the selection rectangle is measured; with one, the copied box is measured, so
  // indices count from the box's corner.
  if (!HasMask(mask)) {
    _CalcDensityHistogram(ieBitmap_, x1, y1, x2, y2, OnProgress, this, rowDensity, columnDensity,
                          rowScale, columnScale);
    return;
  }
  // The mask only fixes the box here; every pixel of the box is counted, inside the mask or not.
  auto box = CopyBox(ieBitmap_, mask);
  _CalcDensityHistogram(box.get(), 0, 0, box->GetWidth(), box->GetHeight(), OnProgress, this,
                        rowDensity, columnDensity, rowScale, columnScale);
}

std::unique_ptr<TIEBitmap> TDadirAvProc::GetRGBChannel(Integer channel) {
  // Returns nullptr when no bitmap is attached.
  if (!PrepareStore()) return nullptr;
  return _GetRGBChannel(ieBitmap_, channel, OnProgress, this);
}

std::unique_ptr<TIEBitmap> TDadirAvProc::GetHSVChannel(Integer channel) {
  if (!PrepareStore()) return nullptr;
  return _GetHSVChannel(ieBitmap_, channel, OnProgress, this);
}

void TDadirAvProc::GetRGBChannelAll(TIEBitmap* r, TIEBitmap* g, TIEBitmap* b) {
  if (!PrepareStore()) return;
  _GetRGBChannelAll(ieBitmap_, r, g, b, OnProgress, this);
}

void TDadirAvProc::GetHSVChannelAll(TIEBitmap* h, TIEBitmap* s, TIEBitmap* v) {
  if (!PrepareStore()) return;
  _GetHSVChannelAll(ieBitmap_, h, s, v, OnProgress, this);
}

void TDadirAvProc::ConvertToBWOrdered() {
  // Both black-and-white conversions accept only 24-bit RGB and do nothing otherwise.
  if (!PrepareStore() || ieBitmap_->GetPixelFormat() != ie24RGB) return;
  if (autoUndo_) SaveUndoCaptioned("ConvertToBWOrdered", ieuImage);
  TProgressRec progress = MakeProgressRec();
  _ConvertToBWOrdered(ieBitmap_, progress);
  Update();
}

void TDadirAvProc::ConvertToBWThreshold(Integer threshold) {
  if (!PrepareStore() || ieBitmap_->GetPixelFormat() != ie24RGB) return;
  if (autoUndo_) SaveUndoCaptioned("ConvertToBWThreshold " + IntToStr(threshold), ieuImage);
  TProgressRec progress = MakeProgressRec();
  _ConvertToBWThreshold(ieBitmap_, threshold, progress);
  Update();
}

// Only a 1-bit image is converted; any other format returns with no undo step saved.
void TDadirAvProc::ConvertTo24Bit() {
  if (!PrepareStore() || ieBitmap_->GetPixelFormat() != ie1g) return;
  if (autoUndo_) SaveUndoCaptioned("ConvertTo24Bit", ieuImage);
  const Integer width = ieBitmap_->GetWidth();
  const Integer height = ieBitmap_->GetHeight();
  TIEBitmap copy;
  // Allocate replaces ieBitmap_'s pixels, so the 1-bit rows are read from this copy.
  copy.Assign(ieBitmap_);
  ieBitmap_->Allocate(width, height, ie24RGB);
  for (Integer y = 0; y < height; ++y) {
    _ConvRow1To24(static_cast<const Byte*>(copy.GetScanLine(y)),
                  static_cast<Byte*>(ieBitmap_->GetScanLine(y)), width);
    // Progress is reported once per row as y + 1 of height, so the last call reports height of
    // height.
    dadiravproc_detail::ReportRow(OnProgress, this, y + 1, height);
  }
  Update();
}
