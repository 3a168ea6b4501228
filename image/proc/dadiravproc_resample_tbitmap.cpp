// The resamplers on framework bitmaps: the same passes as on pixel stores, rows
// through the bitmaps' scan lines and a framework bitmap as the work buffer.
#include <cstring>
#include <vector>

#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_resample_kernels.h"

using namespace dadiravproc_resample;

namespace {

// A bitmap counts as usable only when it exists and both of its dimensions are positive.
bool HasTBitmapPixels(TBitmap* b) { return b != nullptr && b->GetWidth() > 0 && b->GetHeight() > 0; }

const Byte* Row(TBitmap* b, Integer y) { return static_cast<const Byte*>(b->ScanLine(y)); }

// A work buffer of width x height pixels of the format.
void MakeWork(TBitmap& work, Integer width, Integer height, TPixelFormat format) {
  work.SetPixelFormat(format);
  work.SetSize(width, height);
}

// Writes dw grey values into all three channels of a 24-bit row.
void PutGrey(Byte* out, const Byte* grey, Integer dw) {
  for (Integer x = 0; x < dw; ++x, out += 3) out[0] = out[1] = out[2] = grey[x];
}

// Writes the same 3-byte pixel into every pixel of every dest row, so dest must already be 24-bit.
void FillRows(TBitmap* dest, const Byte* pixel) {
  const Integer dw = dest->GetWidth();
  for (Integer y = 0; y < dest->GetHeight(); ++y) {
    Byte* out = static_cast<Byte*>(dest->ScanLine(y));
    for (Integer x = 0; x < dw; ++x, out += 3) std::memcpy(out, pixel, 3);
  }
}

}  // namespace

void _Resample(TBitmap* source, TBitmap* dest, TResampleFilter filter,
               const TIEProgressEvent& onProgress, TObject* sender) {
  if (!HasTBitmapPixels(source) || !HasTBitmapPixels(dest) || source == dest) return;
  if (source->GetPixelFormat() != pf24bit) return;
  // All three linear-family filters are served by the same fixed-point linear pass, so rfBilinear
  // and rfBicubic never reach a kernel here.
  if (filter == rfFastLinear || filter == rfBilinear || filter == rfBicubic) {
    _ResampleLinear(source, dest, onProgress, sender);
    return;
  }
  if (filter == rfNone) {
    // rfNone is a nearest-pixel stretch with no averaging.
    _IEBmpStretch(source, dest);
    return;
  }
  const TKernel kernel = KernelOf(filter);
  // A filter with no kernel function leaves dest unchanged.
  if (kernel.func == nullptr) return;
  // dest takes the source's 24-bit format before any row is written, so each of its scan lines
  // holds 3 bytes per pixel.
  dest->SetPixelFormat(source->GetPixelFormat());
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  // Both dimensions are positive here, so this case is a 1 x 1 source, and dest becomes a flat
  // fill of its single pixel.
  if (sw < 2 && sh < 2) {
    FillRows(dest, Row(source, 0));
    return;
  }
  const size_t rowBytes = static_cast<size_t>(dw) * 3;
  // Rows are read straight from the source scan lines, and each filtered row i is copied into
  // dest's scan line i.
  KernelResample<3>(
      sw, sh, dw, dh, kernel, [&](Integer y) { return Row(source, y); },
      [&](Integer i, const Byte* row) { std::memcpy(dest->ScanLine(i), row, rowBytes); },
      TReporter{onProgress, sender});
}

void _ResampleLinear(TBitmap* source, TBitmap* dest, const TIEProgressEvent& onProgress,
                     TObject* sender) {
  if (!HasTBitmapPixels(source) || !HasTBitmapPixels(dest) || source == dest) return;
  if (source->GetPixelFormat() != pf24bit) return;
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  if (sw == dw && sh == dh) {
    IECopyBitmap(source, dest);
    return;
  }
  // dest is set to 24-bit before the pass, matching the 3-byte rows the writer copies into it.
  dest->SetPixelFormat(pf24bit);
  TBitmap work;
  // The work buffer is dw x sh: the width is already changed and the height not yet.
  MakeWork(work, dw, sh, pf24bit);
  const size_t rowBytes = static_cast<size_t>(dw) * 3;
  LinearResample<3, false>(
      sw, sh, dw, dh, [&](Integer y) { return Row(source, y); },
      [&](Integer y) { return static_cast<Byte*>(work.ScanLine(y)); },
      [&](Integer j, const Byte* row) { std::memcpy(dest->ScanLine(j), row, rowBytes); },
      TReporter{onProgress, sender});
}

void _Resample1bit(TBitmap* source, TBitmap* dest, TResampleFilter filter) {
  if (!HasTBitmapPixels(source) || !HasTBitmapPixels(dest) || source == dest) return;
  if (source->GetPixelFormat() != pf1bit) return;
  // As with colour, every linear-family filter goes to the linear 1-bit pass.
  if (filter == rfFastLinear || filter == rfBilinear || filter == rfBicubic) {
    _ResampleLinear1Bit(source, dest);
    return;
  }
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  // From here dest is 24-bit grey: the 1-bit source is unpacked into grey bytes, and each byte is
  // written to all three channels.
  dest->SetPixelFormat(pf24bit);
  // Holds one unpacked source row, reused by every reader below.
  std::vector<Byte> bytes(static_cast<size_t>(sw));
  const auto put = [&](Integer i, const Byte* grey) {
    PutGrey(static_cast<Byte*>(dest->ScanLine(i)), grey, dw);
  };
  if (filter == rfNone) {
    // NearestMap gives the source column to copy for each dest column, and the source row to copy
    // for each dest row.
    const std::vector<Integer> cols = NearestMap(sw, dw);
    const std::vector<Integer> rows = NearestMap(sh, dh);
    std::vector<Byte> grey(static_cast<size_t>(dw));
    for (Integer i = 0; i < dh; ++i) {
      // The whole chosen source row is unpacked, then the mapped columns are picked from it.
      ExpandBits(Row(source, rows[static_cast<size_t>(i)]), sw, bytes.data());
      for (Integer x = 0; x < dw; ++x)
        grey[static_cast<size_t>(x)] = bytes[static_cast<size_t>(cols[static_cast<size_t>(x)])];
      put(i, grey.data());
    }
    return;
  }
  const TKernel kernel = KernelOf(filter);
  if (kernel.func == nullptr) return;
  // A 1 x 1 source: its single bit is unpacked and dest is filled with that grey.
  if (sw < 2 && sh < 2) {
    ExpandBits(Row(source, 0), 1, bytes.data());
    const Byte pixel[3] = {bytes[0], bytes[0], bytes[0]};
    FillRows(dest, pixel);
    return;
  }
  // A single-channel kernel pass that sends no progress reports.
  KernelResample<1>(
      sw, sh, dw, dh, kernel,
      [&](Integer y) {
        ExpandBits(Row(source, y), sw, bytes.data());
        return static_cast<const Byte*>(bytes.data());
      },
      put, TNoReport{});
}

void _ResampleLinear1Bit(TBitmap* source, TBitmap* dest, const TIEProgressEvent& onProgress,
                         TObject* sender) {
  if (!HasTBitmapPixels(source) || !HasTBitmapPixels(dest) || source == dest) return;
  if (source->GetPixelFormat() != pf1bit) return;
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  if (sw == dw && sh == dh) {
    // Equal sizes copy the bitmap outright, so dest stays 1-bit and no grey conversion happens.
    IECopyBitmap(source, dest);
    return;
  }
  // Shrinking on both axes uses the filtered subsampler over the whole source.
  if (dw < sw && dh < sh) {
    _SubResample1bitFiltered(source, 0, 0, sw - 1, sh - 1, dest);
    return;
  }
  dest->SetPixelFormat(pf24bit);
  TBitmap work;
  // Work rows are 8-bit, one grey byte per pixel.
  MakeWork(work, dw, sh, pf8bit);
  std::vector<Byte> bytes(static_cast<size_t>(sw));
  LinearResample<1, true>(
      sw, sh, dw, dh,
      [&](Integer y) {
        ExpandBits(Row(source, y), sw, bytes.data());
        return static_cast<const Byte*>(bytes.data());
      },
      [&](Integer y) { return static_cast<Byte*>(work.ScanLine(y)); },
      [&](Integer j, const Byte* grey) { PutGrey(static_cast<Byte*>(dest->ScanLine(j)), grey, dw); },
      TReporter{onProgress, sender});
}

void _SubResample1bitFiltered(TBitmap* source, Integer x1, Integer y1, Integer x2, Integer y2,
                              TBitmap* dest) {
  if (source == nullptr || dest == nullptr || source == dest) return;
  // dest is switched to 24-bit before the emptiness and format checks, so it changes format even
  // when nothing is drawn afterwards.
  dest->SetPixelFormat(pf24bit);
  if (!HasTBitmapPixels(source) || !HasTBitmapPixels(dest)) return;
  if (source->GetPixelFormat() != pf1bit) return;
  const Integer dw = dest->GetWidth();
  // The inclusive source rectangle (x1, y1)-(x2, y2) is mapped onto the whole dest. Each output
  // row arrives as grey bytes and is widened by PutGrey.
  SubResample1bit(source->GetWidth(), source->GetHeight(), x1, y1, x2, y2, dw, dest->GetHeight(),
                  [&](Integer y) { return Row(source, y); },
                  [&](Integer i, const Byte* grey) {
                    PutGrey(static_cast<Byte*>(dest->ScanLine(i)), grey, dw);
                  });
}

void _IEBmpStretch(TBitmap* source, TBitmap* dest) {
  if (source == nullptr || dest == nullptr || source == dest) return;
  const TPixelFormat format = source->GetPixelFormat();
  size_t bytes = 0;
  // Sets the bytes per pixel for each supported format. pf1bit is marked by 0 and handled bit by
  // bit; any other format leaves dest untouched.
  switch (format) {
    case pf1bit: bytes = 0; break;
    case pf8bit: bytes = 1; break;
    case pf15bit:
    case pf16bit: bytes = 2; break;
    case pf24bit: bytes = 3; break;
    case pf32bit: bytes = 4; break;
    default: return;
  }
  // dest takes the source format before the size check, so its rows have the same layout as the
  // source's.
  dest->SetPixelFormat(format);
  if (!HasTBitmapPixels(source) || !HasTBitmapPixels(dest)) return;
  const Integer sw = source->GetWidth(), sh = source->GetHeight();
  const Integer dw = dest->GetWidth(), dh = dest->GetHeight();
  const std::vector<Integer> cols = NearestMap(sw, dw);
  const std::vector<Integer> rows = NearestMap(sh, dh);
  for (Integer y = 0; y < dh; ++y) {
    const Byte* s = Row(source, rows[static_cast<size_t>(y)]);
    Byte* d = static_cast<Byte*>(dest->ScanLine(y));
    // For 1-bit rows, each dest bit takes the bit of its mapped source column.
    if (bytes == 0) {
      for (Integer x = 0; x < dw; ++x) _SetPixelbw(d, x, _GetPixelbw(s, cols[static_cast<size_t>(x)]));
      continue;
    }
    // Other formats copy whole pixels; with pf24bit, source column 5 starts at byte 15.
    for (Integer x = 0; x < dw; ++x, d += bytes)
      std::memcpy(d, s + static_cast<size_t>(cols[static_cast<size_t>(x)]) * bytes, bytes);
  }
}
