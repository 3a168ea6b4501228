// rfFastLinear on pixel stores: 17-bit fixed-point interpolation when enlarging, box
// average when shrinking; and its 1-bit variant.
#include <cstring>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_resample_kernels.h"

using namespace dadiravproc_resample;

namespace {

// dest takes a copy of the source: Assign between pixel stores, rows otherwise.
void CopyStore(TIEBaseBitmap* source, TIEBaseBitmap* dest) {
  // Both casts succeed only when both stores are TIEBitmap objects; then Assign does the whole
  // copy.
  auto* s = dynamic_cast<TIEBitmap*>(source);
  auto* d = dynamic_cast<TIEBitmap*>(dest);
  if (s != nullptr && d != nullptr) {
    d->Assign(s);
    return;
  }
  // Otherwise rows are copied as raw bytes, so the formats must match; with differing formats dest
  // is left as it was.
  if (dest->GetPixelFormat() != source->GetPixelFormat()) return;
  // Each row copy is bounded by the shorter of the two row lengths. The loop runs over the source
  // height, which the caller has already matched to the dest height.
  const size_t n = static_cast<size_t>(std::min(source->GetRowLen(), dest->GetRowLen()));
  for (Integer y = 0; y < source->GetHeight(); ++y)
    std::memcpy(dest->GetScanLine(y), source->GetScanLine(y), n);
}

}  // namespace

void _ResampleLinearEx(TIEBaseBitmap* source, TIEBaseBitmap* dest,
                       const TIEProgressEvent& onProgress, TObject* sender) {
  // If either store is unusable, or source and dest are the same object, dest is left untouched.
  if (!Usable(source) || !Usable(dest) || source == dest) return;
  if (source->GetPixelFormat() != ie24RGB || dest->GetPixelFormat() != ie24RGB) return;
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  if (sw == dw && sh == dh) {
    CopyStore(source, dest);
    return;
  }
  // The work store is dw x sh: source rows already resized to the new width but not yet to the new
  // height. LinearResample gets its rows through the second lambda and hands each finished dest
  // row to the third.
  TIEWorkBitmap work(dw, sh, 24);
  // Three bytes per pixel: dw = 100 copies 300 bytes into each dest row.
  const size_t rowBytes = static_cast<size_t>(dw) * 3;
  LinearResample<3, false>(
      sw, sh, dw, dh, [&](Integer y) { return static_cast<const Byte*>(source->GetScanLine(y)); },
      [&](Integer y) { return work.GetScanline(y); },
      [&](Integer j, const Byte* row) { std::memcpy(dest->GetScanLine(j), row, rowBytes); },
      TReporter{onProgress, sender});
}

void _ResampleLinear1BitEx(TIEBitmap* source, TIEBitmap* dest, const TIEProgressEvent& onProgress,
                           TObject* sender) {
  if (!Usable(source) || !Usable(dest) || source == dest) return;
  if (source->GetPixelFormat() != ie1g) return;
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  if (sw == dw && sh == dh) {
    dest->Assign(source);  // dest becomes 1-bit again
    return;
  }
  // Apart from the equal-size copy, the result is written as 24-bit grey, so dest must already be
  // ie24RGB.
  if (dest->GetPixelFormat() != ie24RGB) return;
  // Shrinking on both axes goes to the filtered subsampler over the whole source, whose corners
  // are given inclusively as (0, 0) and (sw - 1, sh - 1).
  if (dw < sw && dh < sh) {
    _SubResample1bitFilteredEx(source, 0, 0, sw - 1, sh - 1, dest);
    return;
  }
  TIEMask work;
  // One grey byte per pixel of the width-resized rows.
  work.AllocateBits(dw, sh, 8);
  // Holds one unpacked source row and is reused for every row read, so the pointer the reader
  // returns is valid only until the next read.
  std::vector<Byte> bytes(static_cast<size_t>(sw));
  LinearResample<1, true>(
      sw, sh, dw, dh,
      [&](Integer y) {
        ExpandBits(static_cast<const Byte*>(source->GetScanLine(y)), sw, bytes.data());
        return static_cast<const Byte*>(bytes.data());
      },
      [&](Integer y) { return work.GetScanLine(y); },
      [&](Integer j, const Byte* grey) {
        Byte* out = static_cast<Byte*>(dest->GetScanLine(j));
        // Each grey value fills blue, green and red alike.
        for (Integer x = 0; x < dw; ++x, out += 3) out[0] = out[1] = out[2] = grey[x];
      },
      TReporter{onProgress, sender});
}
