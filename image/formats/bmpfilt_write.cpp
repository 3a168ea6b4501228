// BMP writer and its run-length encoder.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "image/formats/bmpfilt.h"
#include "image/formats/formats_internal.h"
#include "image/formats/neurquant.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc.h"
#include "platform/rtl/Math.h"

using formats_detail::Put16;
using formats_detail::Put32;

namespace {

// Writes a stretch of n literal indexes.
Byte* FlushLiteral(const Byte* idx, Integer n, Integer bits, Byte* d) {
  // BMP run-length data cannot hold an absolute stretch shorter than three, because a zero byte
  // followed by 0, 1 or 2 is the end-of-line, end-of-bitmap or delta escape. One or two indexes
  // therefore go out as encoded runs, and callers keep n at 255 or less.
  if (n <= 0) return d;
  if (n == 1) {
    *d++ = 1;
    *d++ = bits == 8 ? idx[0] : static_cast<Byte>(idx[0] << 4);
    return d;
  }
  // At 8 bits two different indexes need two runs of one. At 4 bits a single run of two takes
  // both, since the decoder alternates the high and low nibble.
  if (n == 2) {
    if (bits == 8) {
      *d++ = 1; *d++ = idx[0];
      *d++ = 1; *d++ = idx[1];
    } else {
      *d++ = 2;
      *d++ = static_cast<Byte>((idx[0] << 4) | (idx[1] & 0x0F));
    }
    return d;
  }
  *d++ = 0;
  *d++ = static_cast<Byte>(n);
  // Absolute data is padded to an even byte count. For example, 5 indexes at 4 bits pack into 3
  // bytes with the last low nibble zero, plus one pad byte: 0, 5, three data bytes, 0.
  Integer bytes = 0;
  if (bits == 8) {
    std::memcpy(d, idx, static_cast<size_t>(n));
    d += n;
    bytes = n;
  } else {
    for (Integer i = 0; i < n; i += 2) {
      const Byte lo = i + 1 < n ? (idx[i + 1] & 0x0F) : 0;
      *d++ = static_cast<Byte>((idx[i] << 4) | lo);
      ++bytes;
    }
  }
  if (bytes & 1) *d++ = 0;
  return d;
}

// Binds the stream to the abort flag, so every write goes through SafeStreamWrite with that same
// flag.
struct Writer {
  TStream* stream;
  bool& aborting;
  void Write(const void* p, Integer n) { SafeStreamWrite(stream, aborting, p, n); }
};

}  // namespace

// Returns the byte count written at dest, ending with the end-of-line pair 0, 0. For 8-bit indexes
// 3, 3, 3, 5 the run gives 3, 3, the lone 5 flushes as 1, 5, then 0, 0 follows: six bytes.
Integer BMPEncodeRLERow(const Byte* indexes, Integer count, Integer bits, Byte* dest) {
  Byte* d = dest;
  Integer i = 0;
  Integer litStart = 0;
  while (i < count) {
    if (i + 1 < count && indexes[i] == indexes[i + 1]) {
      // Flush the pending stretch, then write the run.
      for (Integer s = litStart; s < i; s += 255) d = FlushLiteral(indexes + s, std::min(255, i - s), bits, d);
      Integer run = 1;
      while (i + run < count && run < 255 && indexes[i + run] == indexes[i]) ++run;
      *d++ = static_cast<Byte>(run);
      *d++ = bits == 8 ? indexes[i] : static_cast<Byte>(indexes[i] * 16 + indexes[i]);
      i += run;
      litStart = i;
    } else {
      ++i;
    }
  }
  for (Integer s = litStart; s < count; s += 255) d = FlushLiteral(indexes + s, std::min(255, count - s), bits, d);
  *d++ = 0;
  *d++ = 0;
  return static_cast<Integer>(d - dest);
}

namespace {

void WriteBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  bool localAbort = false;
  // With no caller flag, a local one still lets failed writes stop the row loops.
  bool& aborting = Progress.Aborting != nullptr ? *Progress.Aborting : localAbort;
  Writer w{Stream, aborting};
  const Integer width = Bitmap->GetWidth();
  const Integer height = Bitmap->GetHeight();
  // An empty image sets the abort flag before anything is written.
  if (width <= 0 || height <= 0) return Progress.Abort();
  const bool core = Params.BMP_Version == ioBMP_BMOS2V1;
  // The OS/2 version 1 header stores width and height in 16 bits each.
  if (core && (width > 0xFFFF || height > 0xFFFF)) return Progress.Abort();

  Integer bits = 24;
  if (Params.BitsPerSample == 1 || Params.BitsPerSample == 4) bits = Params.BitsPerSample;
  else if (Params.SamplesPerPixel == 1) bits = 8;
  // RLE needs a non-core header and 4 or 8 bits; otherwise rows go out uncompressed whatever
  // BMP_Compression asks.
  const bool rle = !core && Params.BMP_Compression == ioBMP_RLE && (bits == 4 || bits == 8);

  const Int64 start = Stream->GetPosition();
  // File size and data offset stay zero here and are patched once the data has been written.
  Byte fh[14] = {'B', 'M'};
  w.Write(fh, 14);
  const Integer hsize = core ? 12 : (Params.BMP_Version == ioBMP_BMOS2V2 ? 64 : 40);
  Byte ih[64] = {};
  Put32(ih, hsize);
  if (core) {
    Put16(ih + 4, width);
    Put16(ih + 6, height);
    Put16(ih + 8, 1);
  } else {
    Put32(ih + 4, width);
    Put32(ih + 8, height);
    Put16(ih + 12, 1);
    // Compression code 2 is RLE4, 1 is RLE8, 0 is none.
    Put32(ih + 16, rle ? (bits == 4 ? 2 : 1) : 0);
    // Converts dots per inch to pixels per metre: 96 / 2.54 * 100 = 3779.5, which rounds to 3780.
    Put32(ih + 24, Round(Params.DpiX / 2.54 * 100));
    Put32(ih + 28, Round(Params.DpiY / 2.54 * 100));
    Put32(ih + 32, bits <= 8 ? (1 << bits) : 0);
    Put32(ih + 36, Int64{1} << bits);
  }
  w.Write(ih, hsize);

  // Palette entries are blue, green, red, then a reserved zero; the core header drops the fourth
  // byte.
  auto writePalette = [&](const TRGB* pal, Integer n) {
    for (Integer i = 0; i < n; ++i) {
      const Byte e[4] = {pal[i].b, pal[i].g, pal[i].r, 0};
      w.Write(e, core ? 3 : 4);
    }
  };
  Int64 dataStart = 0;
  const Integer rowLen = _BitmapRowLen(width, bits);
  Progress.per1 = 100.0 / height;
  // Holds either a padded row or one row of RLE output, whichever needs more room.
  std::vector<Byte> out(static_cast<size_t>(std::max(rowLen, 10 * width)));

  if (bits == 4 || bits == 8) {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = Bitmap;
    // The quantizer reads 24-bit rows, so other formats are converted on a copy and the caller's
    // bitmap is left as it is.
    if (Bitmap->GetPixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(Bitmap);
      copy->SetPixelFormat(ie24RGB);
      src = copy.get();
    }
    const Integer ncol = 1 << bits;
    // The chosen palette stays in Params for the caller.
    Params.ColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(ncol));
    Params.ColorMapCount = ncol;
    TIEQuantizer q(src, std::span<TRGB>(Params.ColorMap.get(), static_cast<size_t>(ncol)), ncol);
    writePalette(Params.ColorMap.get(), ncol);
    dataStart = Stream->GetPosition();
    std::vector<Byte> idx(static_cast<size_t>(width));
    for (Integer n = 0; n < height && !aborting; ++n) {
      // BMP rows run bottom-up: file row n is scanline height - 1 - n.
      const TRGB* row = static_cast<const TRGB*>(src->GetScanLine(height - 1 - n));
      // A negative index from the quantizer is written as 0.
      for (Integer x = 0; x < width; ++x) idx[x] = static_cast<Byte>(std::max(0, q.GetRGBIndex(row[x])));
      if (rle) {
        w.Write(out.data(), BMPEncodeRLERow(idx.data(), width, bits, out.data()));
      } else {
        // Clearing makes the padding zero and lets the 4-bit packing OR nibbles into place.
        std::fill(out.begin(), out.end(), 0);
        if (bits == 8) {
          std::memcpy(out.data(), idx.data(), static_cast<size_t>(width));
        } else {
          for (Integer x = 0; x < width; ++x)
            out[x >> 1] |= static_cast<Byte>((x & 1) ? idx[x] : idx[x] << 4);
        }
        w.Write(out.data(), rowLen);
      }
      Progress.Report(static_cast<Integer>(Trunc(Progress.per1 * (n + 1))));
    }
    // The end-of-bitmap pair 0, 1 follows the last row's end-of-line.
    if (rle && !aborting) {
      const Byte eob[2] = {0, 1};
      w.Write(eob, 2);
    }
  } else if (bits == 1) {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = Bitmap;
    TRGB pal[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (Bitmap->GetPixelFormat() != ie1g) {
      // On a null result the palette goes back to black and white and a plain ie1g copy is used.
      copy = _ConvertTo1bitEx(Bitmap, pal[0], pal[1]);
      if (!copy) {
        pal[0] = TRGB{0, 0, 0};
        pal[1] = TRGB{255, 255, 255};
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(Bitmap);
        copy->SetPixelFormat(ie1g);
      }
      src = copy.get();
    }
    Params.ColorMap = std::make_unique<TRGB[]>(2);
    Params.ColorMap[0] = pal[0];
    Params.ColorMap[1] = pal[1];
    Params.ColorMapCount = 2;
    writePalette(pal, 2);
    dataStart = Stream->GetPosition();
    for (Integer n = 0; n < height && !aborting; ++n) {
      std::fill(out.begin(), out.end(), 0);
      // Copies no more than either row length; the rest of the row stays zero padding.
      std::memcpy(out.data(), src->GetScanLine(height - 1 - n),
                  static_cast<size_t>(std::min(rowLen, src->GetRowLen())));
      w.Write(out.data(), rowLen);
      Progress.Report(static_cast<Integer>(Trunc(Progress.per1 * (n + 1))));
    }
  } else {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = Bitmap;
    if (Bitmap->GetPixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(Bitmap);
      copy->SetPixelFormat(ie24RGB);
      src = copy.get();
    }
    dataStart = Stream->GetPosition();
    for (Integer n = 0; n < height && !aborting; ++n) {
      std::fill(out.begin(), out.end(), 0);
      std::memcpy(out.data(), src->GetScanLine(height - 1 - n), static_cast<size_t>(width) * 3);
      w.Write(out.data(), rowLen);
      Progress.Report(static_cast<Integer>(Trunc(Progress.per1 * (n + 1))));
    }
  }
  // On abort the headers keep their zero placeholders and the stream is not rewound.
  if (aborting) return;

  // Sizes and offsets are taken from start, so the image need not begin at stream position 0.
  const Int64 end = Stream->GetPosition();
  Put32(fh + 2, end - start);
  Put32(fh + 10, dataStart - start);
  if (core) {
    Put16(ih + 10, bits);
  } else {
    Put16(ih + 14, bits);
    Put32(ih + 20, end - dataStart);
  }
  // The headers are rewritten in place, then the stream returns to the end so its position follows
  // the image.
  Stream->SetPosition(start);
  w.Write(fh, 14);
  w.Write(ih, hsize);
  Stream->SetPosition(end);
}

}  // namespace

void BMPWriteStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                    TProgressRec& Progress) {
  // By the codec convention an exception is turned into the abort flag and never leaves the
  // writer.
  try {
    WriteBMP(Stream, Bitmap, Params, Progress);
  } catch (const std::exception&) {
    Progress.Abort();
  }
}
