// Printing the working store: at a place and size in inches, or laid out on a page
// with margins, a position and a size mode; and the scaled-down page preview.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/io/dadiravio.h"
#include "image/model/ieutils.h"

namespace {

// A coordinate of the preview's frame, drawn on a bitmap: truncated toward zero and
// kept to what a canvas takes (margins may be typed as large as a double holds).
Integer Clamped(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<Integer>(std::clamp(std::trunc(v), -1e9, 1e9));
}

// The device pixels of a length in inches.
Integer Device(Integer dpi, double inches) { return Clamped(dpi * inches); }

// The same for the printed rectangle, which may lie far beyond any canvas: only the
// part the canvas shows is ever made, so the rectangle itself is kept in 64 bits
// (bounded so that the products below fit in 128).
Int64 DeviceSpan(Integer dpi, double inches) {
  const double v = static_cast<double>(dpi) * inches;
  if (!std::isfinite(v)) return 0;
  return static_cast<Int64>(std::clamp(std::trunc(v), -1e15, 1e15));
}

// One side of the picture laid onto the device: its count pixels stretched over
// length device pixels from at. Picture pixel s begins at device pixel
// at + ceil(s x length / count); device pixel d shows picture pixel
// floor((d - at) x count / length).
struct PrintAxis {
  Int64 at, length, count;
  Int64 DeviceOf(Int64 s) const {
    return at + static_cast<Int64>((static_cast<__int128>(s) * length + count - 1) / count);
  }
  // For d at or after at; the picture's last pixel at most.
  Int64 SourceOf(Int64 d) const {
    return std::min(count - 1, static_cast<Int64>(static_cast<__int128>(d - at) * count / length));
  }
  // The first picture pixel that begins at or after device pixel d, at most count.
  Int64 SourceEndAt(Int64 d) const {
    return std::min(count, static_cast<Int64>((static_cast<__int128>(d - at) * count + length - 1) / length));
  }
};

// Device pixels are made a band at a time, at most this many bytes of them.
constexpr Int64 kPrintBandBytes = Int64{32} << 20;

// Rows [y0, y1) and columns [x0, x1) of the store, in a new store of its pixel format
// and palette.
void CropForPrint(const TIEBitmap& source, Integer x0, Integer y0, Integer x1, Integer y1, TIEBitmap* crop) {
  crop->Allocate(x1 - x0, y1 - y0, source.GetPixelFormat());
  for (Integer i = 0; i < source.GetPaletteCount(); ++i) crop->SetPalette(i, source.GetPalette(i));
  const Integer bits = source.GetBitCount();
  for (Integer y = y0; y < y1; ++y) {
    const auto* from = static_cast<const Byte*>(source.GetScanLine(y));
    auto* to = static_cast<Byte*>(crop->GetScanLine(y - y0));
    if (bits >= 8) {
      const size_t bytes = static_cast<size_t>(bits / 8);
      std::memcpy(to, from + static_cast<size_t>(x0) * bytes, static_cast<size_t>(x1 - x0) * bytes);
      continue;
    }
    std::memset(to, 0, static_cast<size_t>(crop->GetRowLen()));
    for (Integer x = x0; x < x1; ++x)
      if (from[x >> 3] & (0x80 >> (x & 7))) to[(x - x0) >> 3] |= static_cast<Byte>(0x80 >> ((x - x0) & 7));
  }
}

// A row of device pixels made from a row of the store: pixel i is the store's
// column columns[i].
void StretchRowForPrint(const Byte* from, Byte* to, Integer bits, const std::vector<Integer>& columns) {
  const size_t n = columns.size();
  if (bits >= 8) {
    const size_t bytes = static_cast<size_t>(bits / 8);
    for (size_t i = 0; i < n; ++i)
      std::memcpy(to + i * bytes, from + static_cast<size_t>(columns[i]) * bytes, bytes);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const Integer c = columns[i];
    if (from[c >> 3] & (0x80 >> (c & 7))) to[i >> 3] |= static_cast<Byte>(0x80 >> (i & 7));
  }
}

}  // namespace

void TDadirAvIO::PrintImagePosEx(TCanvas* Canvas, Integer DpiX, Integer DpiY, double X, double Y,
                                 double Width, double Height, double GammaCorrection) {
  ReEncapsulate();
  if (Canvas == nullptr || ieBitmap_ == nullptr) return;
  const Integer imageWidth = ieBitmap_->GetWidth();
  // An empty store has nothing to print (and no width to compare the size with).
  if (imageWidth <= 0 || ieBitmap_->GetHeight() <= 0) return;
  const Int64 x = DeviceSpan(DpiX, X), y = DeviceSpan(DpiY, Y);
  const Int64 w = DeviceSpan(DpiX, Width), h = DeviceSpan(DpiY, Height);
  if (w <= 0 || h <= 0) return;
  const TResampleFilter filter =
      PrintFilterOnShrink && static_cast<double>(w) / imageWidth < 1.0 ? rfFastLinear : rfNone;
  // No gamma (or a nonsense one) means no correction.
  const double gamma = GammaCorrection > 0 && std::isfinite(GammaCorrection) ? GammaCorrection : 1.0;

  // Only the part of the picture on the canvas (a printer's page) is made, and at
  // the device's resolution a band at a time: a photograph at its own size on a
  // 600 DPI page would otherwise take gigabytes for a picture mostly off the page.
  RECT box{};
  const bool boxKnown = ::GetClipBox(Canvas->GetHandle(), &box) != ERROR;
  // A canvas that cannot tell what it shows: nothing beyond the device's coordinates.
  if (!boxKnown) box = RECT{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
  const Int64 vx0 = std::max<Int64>(x, box.left), vy0 = std::max<Int64>(y, box.top);
  const Int64 vx1 = std::min<Int64>(x + w, box.right), vy1 = std::min<Int64>(y + h, box.bottom);
  if (vx0 >= vx1 || vy0 >= vy1) return;
  const bool whole = vx0 == x && vy0 == y && vx1 == x + w && vy1 == y + h;
  if (whole && static_cast<__int128>(w) * h * 3 <= kPrintBandBytes) {
    ieBitmap_->RenderToCanvas(Canvas, static_cast<Integer>(x), static_cast<Integer>(y), static_cast<Integer>(w),
                              static_cast<Integer>(h), filter, gamma);
    return;
  }
  const Int64 iw = imageWidth, ih = ieBitmap_->GetHeight();
  const PrintAxis across{x, w, iw}, down{y, h, ih};
  // The store's columns and rows whose pixels land in the visible part.
  const Int64 sx0 = across.SourceOf(vx0), sx1 = across.SourceEndAt(vx1);
  const Int64 sy0 = down.SourceOf(vy0), sy1 = down.SourceEndAt(vy1);
  const Int64 bandWidth = across.DeviceOf(sx1) - across.DeviceOf(sx0);
  if (bandWidth <= 0) return;
  // Device rows of one store row, at most.
  const Int64 devicePerRow = (h + ih - 1) / ih;
  if (static_cast<__int128>(bandWidth) * 3 * devicePerRow <= kPrintBandBytes) {
    // Whole store rows at a time, cropped to the visible columns, each band drawn by
    // the store's own rendering (and filter).
    const Int64 rowsPerBand = kPrintBandBytes / (bandWidth * 3 * devicePerRow);
    TIEBitmap crop;
    for (Int64 r = sy0; r < sy1; r += rowsPerBand) {
      const Int64 r1 = std::min(sy1, r + rowsPerBand);
      const Int64 top = down.DeviceOf(r), bottom = down.DeviceOf(r1);
      if (bottom <= top) continue;
      CropForPrint(*ieBitmap_, static_cast<Integer>(sx0), static_cast<Integer>(r), static_cast<Integer>(sx1),
                   static_cast<Integer>(r1), &crop);
      crop.RenderToCanvas(Canvas, static_cast<Integer>(across.DeviceOf(sx0)), static_cast<Integer>(top),
                          static_cast<Integer>(bandWidth), static_cast<Integer>(bottom - top), filter, gamma);
    }
    return;
  }
  // One store row makes more than a band (a picture printed thousands of inches
  // across, or a few pixels over a whole page): only its visible device pixels are
  // made, in bands of device rows, each pixel from the store pixel that the band of
  // that one row would show there (the nearest-pixel stretch of the visible columns;
  // no filter). That needs to know which part is visible.
  if (!boxKnown) return;
  const Int64 visibleWidth = vx1 - vx0;
  const Int64 bandLeft = across.DeviceOf(sx0), span = sx1 - sx0;
  const double step = static_cast<double>(span) / static_cast<double>(bandWidth);
  std::vector<Integer> columns(static_cast<size_t>(visibleWidth));
  for (Int64 i = 0; i < visibleWidth; ++i) {
    const auto at = static_cast<Int64>(static_cast<double>(vx0 + i - bandLeft) * step);
    columns[static_cast<size_t>(i)] = static_cast<Integer>(sx0 + std::clamp<Int64>(at, 0, span - 1));
  }
  const Int64 rowsPerBand = std::max<Int64>(1, kPrintBandBytes / (visibleWidth * 3));
  const Integer bits = ieBitmap_->GetBitCount();
  TIEBitmap band;
  std::vector<Byte> line;
  Int64 last = -1;
  for (Int64 top = vy0; top < vy1; top += rowsPerBand) {
    const Integer rows = static_cast<Integer>(std::min(rowsPerBand, vy1 - top));
    band.Allocate(static_cast<Integer>(visibleWidth), rows, ieBitmap_->GetPixelFormat());
    for (Integer i = 0; i < ieBitmap_->GetPaletteCount(); ++i) band.SetPalette(i, ieBitmap_->GetPalette(i));
    line.resize(static_cast<size_t>(band.GetRowLen()));
    for (Integer r = 0; r < rows; ++r) {
      const Int64 sy = down.SourceOf(top + r);
      if (sy != last) {
        last = sy;
        std::fill(line.begin(), line.end(), Byte{0});
        StretchRowForPrint(static_cast<const Byte*>(ieBitmap_->GetScanLine(static_cast<Integer>(sy))), line.data(),
                           bits, columns);
      }
      std::memcpy(band.GetScanLine(r), line.data(), line.size());
    }
    band.RenderToCanvas(Canvas, static_cast<Integer>(vx0), static_cast<Integer>(top), static_cast<Integer>(visibleWidth),
                        rows, rfNone, gamma);
  }
}

void TDadirAvIO::PrintImagePos(TCanvas* Canvas, double X, double Y, double Width, double Height,
                               double GammaCorrection) {
  if (Canvas == nullptr) return;
  const HDC dc = Canvas->GetHandle();
  PrintImagePosEx(Canvas, ::GetDeviceCaps(dc, LOGPIXELSX), ::GetDeviceCaps(dc, LOGPIXELSY), X, Y, Width,
                  Height, GammaCorrection);
}

void TDadirAvIO::PrintImageEx(TCanvas* Canvas, Integer DpiX, Integer DpiY, double PageWidth,
                              double PageHeight, double MarginLeft, double MarginTop, double MarginRight,
                              double MarginBottom, TIEVerticalPos VerticalPos,
                              TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                              double SpecHeight, double GammaCorrection) {
  ReEncapsulate();
  if (ieBitmap_ == nullptr || DpiX <= 0 || DpiY <= 0) return;
  const Integer iw = ieBitmap_->GetWidth(), ih = ieBitmap_->GetHeight();
  if (iw <= 0 || ih <= 0) return;
  // The image's own resolution: the view's, else the parameters', else the screen's.
  Integer imageDpiX = view_ != nullptr ? view_->GetDPIX() : params_->DpiX;
  Integer imageDpiY = view_ != nullptr ? view_->GetDPIY() : params_->DpiY;
  if (imageDpiX <= 0) imageDpiX = gSystemDPIX > 0 ? gSystemDPIX : 96;
  if (imageDpiY <= 0) imageDpiY = gSystemDPIY > 0 ? gSystemDPIY : 96;

  const double aw = PageWidth - (MarginLeft + MarginRight);
  const double ah = PageHeight - (MarginTop + MarginBottom);
  double w = 0, h = 0;
  switch (Size) {
    case iesNORMAL:
      w = static_cast<double>(iw) / imageDpiX;
      h = static_cast<double>(ih) / imageDpiY;
      break;
    case iesFITTOPAGE: {
      const double a = static_cast<double>(iw) / DpiX, b = static_cast<double>(ih) / DpiY;
      const double z = std::min(aw / a, ah / b);
      w = a * z;
      h = b * z;
      break;
    }
    case iesFITTOPAGESTRETCH:
      w = aw;
      h = ah;
      break;
    case iesSPECIFIEDSIZE:
      w = SpecWidth;
      h = SpecHeight;
      break;
  }
  double x = 0, y = 0;
  switch (HorizontalPos) {
    case iehpLEFT: x = MarginLeft; break;
    case iehpCENTER: x = MarginLeft + (aw - w) / 2; break;
    case iehpRIGHT: x = MarginLeft + aw - w; break;
  }
  switch (VerticalPos) {
    case ievpTOP: y = MarginTop; break;
    case ievpCENTER: y = MarginTop + (ah - h) / 2; break;
    case ievpBOTTOM: y = MarginTop + ah - h; break;
  }
  PrintImagePosEx(Canvas, DpiX, DpiY, x, y, w, h, GammaCorrection);
}

void TDadirAvIO::PrintImage(TCanvas* Canvas, double MarginLeft, double MarginTop, double MarginRight,
                            double MarginBottom, TIEVerticalPos VerticalPos,
                            TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                            double SpecHeight, double GammaCorrection) {
  if (Canvas == nullptr) Canvas = Printer()->GetCanvas();
  const HDC dc = Canvas->GetHandle();
  const Integer dpiX = ::GetDeviceCaps(dc, LOGPIXELSX), dpiY = ::GetDeviceCaps(dc, LOGPIXELSY);
  if (dpiX <= 0 || dpiY <= 0) return;
  const double pageWidth = static_cast<double>(::GetDeviceCaps(dc, HORZRES)) / dpiX;
  const double pageHeight = static_cast<double>(::GetDeviceCaps(dc, VERTRES)) / dpiY;
  PrintImageEx(Canvas, dpiX, dpiY, pageWidth, pageHeight, MarginLeft, MarginTop, MarginRight, MarginBottom,
               VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, GammaCorrection);
}

void TDadirAvIO::PreviewPrintImage(TBitmap* Bitmap, Integer MaxBitmapWidth, Integer MaxBitmapHeight,
                                   TPrinter* Printer_, double MarginLeft, double MarginTop,
                                   double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                                   TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth,
                                   double SpecHeight, double GammaCorrection) {
  if (Bitmap == nullptr) return;
  TPrinter* printer = Printer_ != nullptr ? Printer_ : Printer();
  const Integer pageW = printer->GetPageWidth(), pageH = printer->GetPageHeight();
  // A zero-size page or a preview area of 5 pixels or less: nothing to show.
  if (pageW <= 0 || pageH <= 0 || MaxBitmapWidth <= 5 || MaxBitmapHeight <= 5) return;
  const HDC dc = printer->GetCanvas()->GetHandle();
  const Integer logX = ::GetDeviceCaps(dc, LOGPIXELSX), logY = ::GetDeviceCaps(dc, LOGPIXELSY);
  const double zx = (MaxBitmapWidth - 5) / (pageW / 100.0);
  const double zy = (MaxBitmapHeight - 5) / (pageH / 100.0);
  const double f = std::min(zx, zy) / 100.0;
  const auto bw = static_cast<Integer>(std::trunc(pageW * f));
  const auto bh = static_cast<Integer>(std::trunc(pageH * f));
  const auto dx = static_cast<Integer>(std::trunc(logX * f));
  const auto dy = static_cast<Integer>(std::trunc(logY * f));

  Bitmap->SetWidth(1);
  Bitmap->SetHeight(1);
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetWidth(std::max(bw, 0));
  Bitmap->SetHeight(std::max(bh, 0));
  if (bw <= 0 || bh <= 0) return;
  TCanvas* canvas = Bitmap->GetCanvas();
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(static_cast<TColor>(0xFFFFFF));
  canvas->FillRect(Rect(0, 0, bw, bh));
  // Below one preview pixel per inch the page has no scale to lay the image out at.
  if (dx <= 0 || dy <= 0) return;

  PrintImageEx(canvas, dx, dy, static_cast<double>(bw) / dx, static_cast<double>(bh) / dy, MarginLeft,
               MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight,
               GammaCorrection);

  canvas->GetBrush()->SetStyle(bsClear);
  canvas->GetPen()->SetColor(clBlack);
  canvas->GetPen()->SetMode(pmNot);
  canvas->GetPen()->SetStyle(psDash);
  canvas->GetPen()->SetWidth(1);
  canvas->Rectangle(Device(dx, MarginLeft), Device(dy, MarginTop), Clamped(bw - dx * MarginRight),
                    Clamped(bh - dy * MarginBottom));
  canvas->GetPen()->SetMode(pmCopy);
  canvas->GetPen()->SetStyle(psSolid);
}
