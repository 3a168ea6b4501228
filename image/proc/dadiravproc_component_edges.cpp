// TDadirAvProc: edge detection and skew detection.
#include "image/model/iebitmap.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_internal.h"
#include "platform/vcl/Graphics.h"

using dadiravproc_detail::HoughCells;
using dadiravproc_detail::HoughSteps;
using dadiravproc_detail::StoreHolds;

// Works in place, and only on a non-empty 24-bit RGB image; any other format or an empty image
// leaves the bitmap unchanged and saves no undo step. The progress record carries OnProgress with
// this object as Sender.
void TDadirAvProc::EdgeDetect_ShenCastan(double ratio, double smoothing, Integer windowSize,
                                         Integer thinFactor, bool hysteresis) {
  if (!PrepareStore() || ieBitmap_->GetPixelFormat() != ie24RGB) return;
  if (ieBitmap_->GetWidth() <= 0 || ieBitmap_->GetHeight() <= 0) return;
  if (autoUndo_) SaveUndoCaptioned("EdgeDetect", ieuImage);
  TProgressRec progress = MakeProgressRec();
  _IEEdgeDetect_ShenCastan(ieBitmap_, ieBitmap_, ratio, smoothing, windowSize, thinFactor,
                           hysteresis, progress);
  Update();
}

double TDadirAvProc::SkewDetection(Integer resampleWidth, Integer angleRange, double precision,
                                   bool edgeDetect) {
  // With no bitmap attached the answer is 0, the same value as a refused argument or a refused
  // size.
  if (!PrepareStore()) return 0;
  const Integer width = ieBitmap_->GetWidth(), height = ieBitmap_->GetHeight();
  if (width <= 0 || height <= 0) return 0;
  // Arguments the transform refuses answer 0 before anything is made.
  const Integer steps = HoughSteps(precision);
  // angleRange is accepted from 0 to 180 inclusive; HoughSteps returning 0 means the precision
  // gives the transform nothing to step through.
  if (steps == 0 || angleRange < 0 || angleRange > 180) return 0;
  const TIEPixelFormat format = ieBitmap_->GetPixelFormat();
  // The edge-detection passes report no progress; only the transform gets a record wired to
  // OnProgress.
  TProgressRec none;
  auto detect = [&](TIEBitmap* source, TIEBitmap* dest) {
    // Fixed detector settings, so the only choice the caller has is whether, and on which copy, it
    // runs.
    _IEEdgeDetect_ShenCastan(source, dest, 0.99, 0.9, 7, 0, true, none);
  };
  TIEBitmap temp;
  temp.SetLocation(ieMemory);
  TIEBitmap* prepared = ieBitmap_;
  // A width below 1, or equal to the image's, means the transform works at full size. A 1-bit
  // image without edgeDetect is then passed on as it is, with no copy.
  if (resampleWidth < 1 || resampleWidth == width) {
    if (format != ie1g) {
      detect(ieBitmap_, &temp);
      prepared = &temp;
    } else if (edgeDetect) {
      // The 1-bit rows are widened into a 24-bit copy so the detector gets colour pixels; it then
      // runs on that copy in place.
      temp.Allocate(width, height, ie24RGB);
      for (Integer y = 0; y < height; ++y)
        _ConvRow1To24(static_cast<const Byte*>(ieBitmap_->GetScanLine(y)),
                      static_cast<Byte*>(temp.GetScanLine(y)), width);
      detect(&temp, &temp);
      prepared = &temp;
    }
  } else {
    // Keeps the aspect ratio in 64 bits: a 1000 x 750 image resampled to width 400 gives 400 * 750
    // / 1000 = 300 rows.
    const Int64 newHeight = static_cast<Int64>(resampleWidth) * height / width;
    if (newHeight < 1 || newHeight > 0x7FFFFFFF) return 0;
    // A copy larger than the image, and the transform's counters over it, must be
    // of a size a store holds.
    if (!StoreHolds(resampleWidth, newHeight, width, height)) return 0;
    // Only an enlarged copy can have more Hough cells than the original, so the cell limit is
    // checked only when growing.
    if (resampleWidth > width && HoughCells(resampleWidth, newHeight, steps) > TBitmap::kMaxPixels)
      return 0;
    const Integer h = static_cast<Integer>(newHeight);
    if (format != ie1g) {
      temp.Allocate(resampleWidth, h, format);
      _ResampleEx(ieBitmap_, &temp, rfFastLinear);
    } else if (edgeDetect) {
      temp.Allocate(resampleWidth, h, ie24RGB);
      _Resample1bitEx(ieBitmap_, &temp, rfFastLinear);
    } else {
      temp.Allocate(resampleWidth, h, ie1g);
      _IEBmpStretchEx(ieBitmap_, &temp);
    }
    if (edgeDetect) detect(&temp, &temp);
    prepared = &temp;
  }
  TProgressRec progress = MakeProgressRec();
  // The transform reads the prepared copy, or the image itself when no copy was needed; temp is
  // released on return.
  return _iehough(prepared, progress, angleRange, precision);
}
