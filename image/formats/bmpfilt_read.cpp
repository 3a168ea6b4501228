// BMP reader.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "image/formats/bmpfilt.h"
#include "image/formats/formats_internal.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Math.h"

using formats_detail::Le16;
using formats_detail::Le32;

namespace {

// Largest info header taken (the longest defined is 124 bytes).
constexpr Integer kMaxHeaderSize = 4096;

// True only when every requested byte was read.
bool ReadAll(TStream* s, void* buf, Integer count) { return s->Read(buf, count) == count; }

// Like the icon conversion, but the screen DPI is supplied by the caller: 2835 ppm gives 72. A
// value of 0 or below falls back to the screen DPI.
Integer DpiFromPpm(Integer ppm, Integer screenDpi) {
  const Int64 dpi = Round(ppm / 100.0 * 2.54);
  return dpi <= 0 || dpi > 1000000 ? screenDpi : static_cast<Integer>(dpi);
}

// Extracts one channel through a bit-field mask, scaled to 8 bits (short channels
// shifted up, long ones shifted down).
struct MaskChannel {
  DWORD mask = 0;
  Integer shift = 0;
  Integer bits = 0;
  // shift becomes the position of the lowest set bit: 0x03E0 gives 5. A zero mask returns at once,
  // which keeps the shift search from running forever.
  explicit MaskChannel(DWORD m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    bits = _GetBitCount(m);
  }
  Byte Get(DWORD v) const {
    if (bits == 0) return 0;
    const DWORD c = (v & mask) >> shift;
    // The limit avoids shifting a 32-bit value by 32, which C++ leaves undefined.
    const DWORD lim = bits >= 32 ? 0xFFFFFFFFu : ((DWORD{1} << bits) - 1);
    const DWORD x = c & lim;
    // Scales to 8 bits: with 5 bits, 31 becomes 248; with 10 bits, 1023 becomes 255.
    return static_cast<Byte>(bits >= 8 ? x >> (bits - 8) : x << (8 - bits));
  }
};

// The state the row decoders share: stream, target bitmap, parameters, progress and the image
// geometry.
struct Reader {
  TStream* stream;
  TIEBitmap* bitmap;
  TIOParamsVals& params;
  TProgressRec& progress;
  Integer width = 0;
  Integer height = 0;  // rows; positive
  bool topDown = false;
  std::array<TRGB, 256> lut{};  // palette; entries past ColorMapCount stay black

  // Bitmap row of the n-th file row.
  Integer RowOf(Integer n) const { return topDown ? n : height - 1 - n; }
  // Reports percent done through per1, which must be set first, and returns false once the read
  // has been aborted.
  bool Step(Integer done) {
    progress.Report(static_cast<Integer>(Trunc(progress.per1 * done)));
    return !progress.Aborted();
  }
};

// Each file row is read whole, padding included, then converted to the bitmap's row. The masks are
// used only for 16-bit rows, and for 32-bit rows when the red mask is non-zero.
bool ReadUncompressed(Reader& r, Integer bits, DWORD rmask, DWORD gmask, DWORD bmask) {
  const Integer fileRowLen = _BitmapRowLen(r.width, bits);
  std::vector<Byte> row(static_cast<size_t>(fileRowLen));  // one file row
  const MaskChannel rc(rmask), gc(gmask), bc(bmask);
  for (Integer n = 0; n < r.height; ++n) {
    if (!r.Step(n)) return false;
    if (!ReadAll(r.stream, row.data(), fileRowLen)) return false;
    Byte* dst = static_cast<Byte*>(r.bitmap->GetScanLine(r.RowOf(n)));
    const Byte* src = row.data();
    switch (bits) {
      case 1:
        // A 1-bit row is copied raw into the 1-bit bitmap, limited to the shorter of the two row
        // lengths.
        std::memcpy(dst, src, static_cast<size_t>(std::min(fileRowLen, r.bitmap->GetRowLen())));
        break;
      case 4:
        for (Integer x = 0; x < r.width; ++x) {
          const Byte b = src[x >> 1];
          const TRGB c = r.lut[(x & 1) ? (b & 0x0F) : (b >> 4)];
          *dst++ = c.b; *dst++ = c.g; *dst++ = c.r;
        }
        break;
      case 8:
        for (Integer x = 0; x < r.width; ++x) {
          const TRGB c = r.lut[src[x]];
          *dst++ = c.b; *dst++ = c.g; *dst++ = c.r;
        }
        break;
      case 16:
        for (Integer x = 0; x < r.width; ++x, src += 2) {
          const DWORD v = Le16(src);
          *dst++ = bc.Get(v); *dst++ = gc.Get(v); *dst++ = rc.Get(v);
        }
        break;
      case 24:
        // 24-bit file rows are already blue-green-red triples.
        std::memcpy(dst, src, static_cast<size_t>(r.width) * 3);
        break;
      case 32:
        if (rmask != 0) {
          for (Integer x = 0; x < r.width; ++x, src += 4) {
            const DWORD v = Le32(src);
            *dst++ = bc.Get(v); *dst++ = gc.Get(v); *dst++ = rc.Get(v);
          }
        } else {
          // Without masks, the first three bytes of each pixel are taken and the fourth is
          // dropped.
          for (Integer x = 0; x < r.width; ++x, src += 4) {
            *dst++ = src[0]; *dst++ = src[1]; *dst++ = src[2];
          }
        }
        break;
      default:
        return false;
    }
  }
  return r.Step(r.height);
}

// Decodes RLE8 (bits 8) or RLE4 (bits 4) data into the 24-bit bitmap. Pixels
// outside the image are dropped; data that ends before the end-of-bitmap code
// without covering every row is a failure.
bool DecodeRLE(Reader& r, const std::vector<Byte>& data, Integer bits) {
  const size_t len = data.size();
  size_t p = 0;
  Int64 x = 0;
  Int64 n = 0;  // file row, 0 = bottom
  // Writes one palette colour at the current position and then always advances x. Positions past
  // the width or above the top row are dropped.
  auto put = [&](Integer index) {
    if (x >= 0 && x < r.width && n < r.height) {
      TRGB* row = static_cast<TRGB*>(r.bitmap->GetScanLine(r.RowOf(static_cast<Integer>(n))));
      row[x] = r.lut[index & 0xFF];
    }
    ++x;
  };
  while (n < r.height) {
    if (r.progress.Aborted()) return false;
    // p never passes len, so the unsigned difference cannot wrap.
    if (len - p < 2) return false;  // data used up before the end
    const Byte c0 = data[p];
    const Byte c1 = data[p + 1];
    p += 2;
    // An encoded run: c0 copies of c1. In RLE4 the copies alternate between the high and low
    // nibble.
    if (c0 > 0) {
      // Pixels past the row's end are dropped by put.
      for (Integer i = 0; i < c0; ++i)
        put(bits == 8 ? c1 : ((i & 1) ? (c1 & 0x0F) : (c1 >> 4)));
      continue;
    }
    if (c1 == 0) {  // end of line
      x = 0;
      ++n;
      if (!r.Step(static_cast<Integer>(n))) return false;
      continue;
    }
    if (c1 == 1) return true;  // end of bitmap
    // A delta moves right by the first byte and up by the second number of rows. Any x it leaves
    // past the width only drops pixels.
    if (c1 == 2) {             // delta
      if (len - p < 2) return false;
      x += data[p];
      n += data[p + 1];
      p += 2;
      continue;
    }
    // Absolute run of c1 pixels, padded to a whole word.
    const size_t bytes = bits == 8 ? c1 : (static_cast<size_t>(c1) + 1) / 2;
    const size_t padded = (bytes + 1) & ~size_t{1};
    if (len - p < bytes) return false;
    for (Integer i = 0; i < c1; ++i)
      put(bits == 8 ? data[p + i] : ((i & 1) ? (data[p + i / 2] & 0x0F) : (data[p + i / 2] >> 4)));
    // A final pad byte missing at the end of the data is tolerated.
    p += std::min(padded, len - p);
  }
  // Reaching the row count without an end-of-bitmap code also counts as success.
  return true;  // the row above the top was entered
}

// Reads the file header, then either a 12-byte core header or a longer info header with its
// palette and masks. It checks depth and compression, fills Params, and finally decodes RLE,
// expanded 1-bit or plain rows.
void ReadBMP(TStream* Stream, TIEBitmap* Bitmap, Int64 BlockLen, TIOParamsVals& Params,
             TProgressRec& Progress, bool Preview) {
  const Int64 start = Stream->GetPosition();
  const Int64 streamEnd = Stream->GetSize();
  Byte fh[14];
  if (!ReadAll(Stream, fh, 14) || fh[0] != 'B' || fh[1] != 'M') return Progress.Abort();
  const DWORD fileSize = Le32(fh + 2);
  const DWORD dataOffset = Le32(fh + 10);
  // A BlockLen below 1 means the caller's length is unknown; the file's own size field is used
  // when non-zero.
  if (fileSize != 0 && BlockLen < 1) BlockLen = fileSize;

  Byte sizeBuf[4];
  if (!ReadAll(Stream, sizeBuf, 4)) return Progress.Abort();
  // Only peeks at the header size; the header read that follows includes those 4 bytes.
  Stream->Seek(-4, soCurrent);
  const DWORD headerSize = Le32(sizeBuf);
  Params.ColorMap.reset();
  Params.ColorMapCount = 0;

  Reader r{Stream, Bitmap, Params, Progress};
  Int64 width = 0, height = 0;
  Integer bits = 0;
  DWORD compression = 0, imageSize = 0;
  DWORD masks[3] = {0, 0, 0};
  Integer palCount = 0;
  bool masksInHeader = false;
  // The 12-byte core header has 16-bit dimensions and 3-byte palette entries.
  if (headerSize == 12) {
    Byte h[12];
    if (!ReadAll(Stream, h, 12)) return Progress.Abort();
    Params.BMP_Version = ioBMP_BMOS2V1;
    width = Le16(h + 4);
    height = Le16(h + 6);
    bits = Le16(h + 10);
    Params.DpiX = IEScreenDpiX();
    Params.DpiY = IEScreenDpiY();
    if (bits <= 8) {
      palCount = 1 << bits;
      Byte pal[256 * 3];
      if (!ReadAll(Stream, pal, palCount * 3)) return Progress.Abort();
      for (Integer i = 0; i < palCount; ++i)
        r.lut[i] = TRGB{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
    }
  } else {
    if (headerSize < 16 || headerSize > kMaxHeaderSize) return Progress.Abort();
    Byte h[64] = {};
    // Only the first 64 bytes are kept, and h is zero-filled, so fields past a short header read
    // as 0.
    const Integer take = std::min<Integer>(64, static_cast<Integer>(headerSize));
    if (!ReadAll(Stream, h, take)) return Progress.Abort();
    // The rest of a long header is skipped, but only after checking that it lies inside the
    // stream.
    if (headerSize > 64) {
      if (Stream->GetPosition() + (headerSize - 64) > streamEnd) return Progress.Abort();
      Stream->Seek(static_cast<Int64>(headerSize) - 64, soCurrent);
    }
    Params.BMP_Version =
        headerSize == 64 ? ioBMP_BMOS2V2 : (headerSize == 40 ? ioBMP_BM3 : ioBMP_BM);
    width = static_cast<Integer>(Le32(h + 4));
    height = static_cast<Integer>(Le32(h + 8));
    bits = Le16(h + 14);
    compression = Le32(h + 16);
    imageSize = Le32(h + 20);
    Params.DpiX = DpiFromPpm(static_cast<Integer>(Le32(h + 24)), IEScreenDpiX());
    Params.DpiY = DpiFromPpm(static_cast<Integer>(Le32(h + 28)), IEScreenDpiY());
    DWORD used = Le32(h + 32);
    // A count above 256 is ignored. Up to 8 bits, a count of 0 means the full 2^bits, and min
    // keeps the shift small. Deeper images with a count of 0 have no palette.
    if (used > 256) used = 0;
    if (used == 0 && bits <= 8) used = 1u << std::min(bits, 8);
    palCount = static_cast<Integer>(used);
    // Version 4 and 5 headers carry the masks themselves.
    masksInHeader = headerSize >= 52 && headerSize != 64;
    if (masksInHeader) {
      masks[0] = Le32(h + 40);
      masks[1] = Le32(h + 44);
      masks[2] = Le32(h + 48);
    }
    auto readMasks = [&] {
      Byte m[12];
      if (!ReadAll(Stream, m, 12)) return false;
      masks[0] = Le32(m);
      masks[1] = Le32(m + 4);
      masks[2] = Le32(m + 8);
      return true;
    };
    // Behind a 40-byte header the three masks come first and the colour table after
    // them (a 16- or 32-bit picture keeps its table only as a hint for 8-bit
    // displays). Other headers without masks of their own are read table first.
    const bool masksFollow = compression == 3 && !masksInHeader;
    if (masksFollow && headerSize == 40 && !readMasks()) return Progress.Abort();
    if (palCount > 0) {
      std::vector<Byte> pal(static_cast<size_t>(palCount) * 4);  // at most 256 entries
      if (!ReadAll(Stream, pal.data(), palCount * 4)) return Progress.Abort();
      for (Integer i = 0; i < palCount; ++i) r.lut[i] = TRGB{pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]};
    }
    if (masksFollow && headerSize != 40 && !readMasks()) return Progress.Abort();
  }

  // Depth and compression must agree; anything else is not a BMP this reads.
  const bool ok = (compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 ||
                                         bits == 24 || bits == 32)) ||
                  (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
                  (compression == 3 && (bits == 16 || bits == 32));
  if (!ok) return Progress.Abort();
  // A negative height means the rows are stored top down. Compressed data is rejected in that
  // case.
  if (height < 0) {
    if (compression == 1 || compression == 2) return Progress.Abort();
    height = -height;
    r.topDown = true;
  }
  if (!IESizeWithinLimits(width, height)) return Progress.Abort();
  // Uncompressed 16-bit pixels use 5 bits each for red, green and blue.
  if (compression == 0 && bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  // Clearing the masks makes ReadUncompressed copy the first three bytes of each pixel directly.
  if (bits == 32 && compression == 0) masks[0] = masks[1] = masks[2] = 0;

  r.width = static_cast<Integer>(width);
  r.height = static_cast<Integer>(height);
  Params.Width = r.width;
  Params.Height = r.height;
  Params.BMP_Compression = (compression == 1 || compression == 2) ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
  if (palCount > 0) {
    Params.ColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(palCount));
    std::copy(r.lut.begin(), r.lut.begin() + palCount, Params.ColorMap.get());
    Params.ColorMapCount = palCount;
  }
  switch (bits) {
    // 16-bit images are reported as three samples of 5 bits.
    case 16: Params.BitsPerSample = 5; Params.SamplesPerPixel = 3; break;
    case 24:
    case 32: Params.BitsPerSample = 8; Params.SamplesPerPixel = 3; break;
    default: Params.BitsPerSample = bits; Params.SamplesPerPixel = 1; break;
  }

  // An offset of 0 leaves the pixel data where the header and palette ended.
  if (dataOffset != 0) {
    if (start + dataOffset > streamEnd) return Progress.Abort();
    Stream->SetPosition(start + dataOffset);
  }
  const Int64 remaining = streamEnd - Stream->GetPosition();
  // Only uncompressed and bit-field data can be checked up front; RLE data has no fixed size.
  if (compression == 0 || compression == 3) {
    // Every row must be present.
    if (static_cast<Int64>(_BitmapRowLen(r.width, bits)) * height > remaining)
      return Progress.Abort();
  }
  // A preview ends after Params is filled, before any allocation or pixel read.
  if (Preview) return;

  // A 1-bit image stays bilevel when its palette is black and white (either order);
  // any other two colours are expanded through the palette.
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  bool bilevel = false, invert = false;
  if (bits == 1) {
    bilevel = (r.lut[0] == black && r.lut[1] == white) || (r.lut[0] == white && r.lut[1] == black);
    // A palette of white then black is read as raw bits and then inverted as a whole after
    // decoding.
    invert = r.lut[0] == white && r.lut[1] == black;
  }
  Bitmap->Allocate(r.width, r.height, bilevel ? ie1g : ie24RGB);
  Progress.per1 = 100.0 / r.height;

  bool done = false;
  if (compression == 1 || compression == 2) {
    // The RLE data runs to the caller's block end, or else is as long as the header's image size,
    // capped at what the stream holds. Example: BlockLen 1000 with 118 bytes already read gives
    // 882.
    Int64 dataLen = BlockLen > 0 ? BlockLen - (Stream->GetPosition() - start) : imageSize;
    dataLen = std::min(dataLen, remaining);
    if (dataLen <= 0) return Progress.Abort();
    std::vector<Byte> data(static_cast<size_t>(dataLen));  // bounded by the stream's bytes
    if (!ReadAll(Stream, data.data(), static_cast<Integer>(dataLen))) return Progress.Abort();
    done = DecodeRLE(r, data, bits);
  } else if (bits == 1 && !bilevel) {
    // Two colours other than black and white: expand each row through the palette.
    const Integer fileRowLen = _BitmapRowLen(r.width, 1);
    std::vector<Byte> row(static_cast<size_t>(fileRowLen));
    done = true;
    for (Integer n = 0; n < r.height && done; ++n) {
      if (!r.Step(n) || !ReadAll(Stream, row.data(), fileRowLen)) {
        done = false;
        break;
      }
      TRGB* dst = static_cast<TRGB*>(Bitmap->GetScanLine(r.RowOf(n)));
      for (Integer x = 0; x < r.width; ++x) dst[x] = r.lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
    }
  } else {
    done = ReadUncompressed(r, bits, masks[0], masks[1], masks[2]);
  }
  if (!done) return Progress.Abort();
  // Every byte of every row is inverted, row padding included.
  if (invert) {
    for (Integer y = 0; y < r.height; ++y) {
      Byte* row = static_cast<Byte*>(Bitmap->GetScanLine(y));
      for (Integer i = 0; i < Bitmap->GetRowLen(); ++i) row[i] = static_cast<Byte>(~row[i]);
    }
  }
}

}  // namespace

void BMPReadStream(TStream* Stream, TIEBitmap* Bitmap, Int64 BlockLen, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview) {
  // Any standard exception, such as a failed allocation, becomes an abort.
  try {
    ReadBMP(Stream, Bitmap, BlockLen, Params, Progress, Preview);
  } catch (const std::exception&) {
    Progress.Abort();
  }
}
