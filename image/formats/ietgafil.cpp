// TGA reader, writer and detector.
#include "image/formats/ietgafil.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

#include "image/formats/formats_internal.h"
#include "image/formats/neurquant.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_colour.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Math.h"

using formats_detail::Le16;
using formats_detail::Le32;
using formats_detail::Put16;
using formats_detail::Put32;

namespace {

// The header is read and written as one 18-byte block; every field is taken from a fixed offset in
// it.
constexpr Integer kTgaHeaderSize = 18;
// The footer is a 4-byte extension offset, 4 more bytes, then the 18-byte signature at byte 8 (8 +
// 18 = 26).
constexpr Integer kFooterSize = 26;
// WriteTGA also stores this size as the extension area's first 16-bit field.
constexpr Integer kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // and its NUL: 18 bytes

// Types 1 to 3 are unpacked and 9 to 11 run-length coded, so `type >= 9` is the compression test
// everywhere below; TryTGA and ReadTGA both reject any other type.
bool ValidType(Integer t) { return (t >= 1 && t <= 3) || (t >= 9 && t <= 11); }
bool ValidDepth(Integer d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// An x1555 value as blue, green, red (each channel value x 8).
TRGB From1555(Word v) {
  // Each 5-bit channel is shifted left by 3, so the brightest channel is 31 << 3 = 248, not 255;
  // bit 15 is ignored.
  return TRGB{static_cast<Byte>((v & 0x1F) << 3), static_cast<Byte>(((v >> 5) & 0x1F) << 3),
              static_cast<Byte>(((v >> 10) & 0x1F) << 3)};
}

// A NUL-ended text in a fixed field.
AnsiString FieldText(const Byte* p, size_t n) {
  // The length stops at the first NUL, or takes all n bytes when the field has none.
  const size_t len = static_cast<size_t>(std::find(p, p + n, Byte{0}) - p);
  return AnsiString(reinterpret_cast<const char*>(p), len);
}

// Looks for the footer at the end of the whole stream. Every failed check returns quietly and
// leaves the defaults that ReadTGA set before the call.
void ReadExtension(TStream* Stream, Int64 start, Int64 end, TIOParamsVals& Params) {
  if (end - start < kTgaHeaderSize + kFooterSize) return;
  Byte footer[kFooterSize];
  Stream->SetPosition(end - kFooterSize);
  if (Stream->Read(footer, kFooterSize) != kFooterSize) return;
  // `sizeof kSignature` counts the trailing NUL, so all 18 bytes must match.
  if (std::memcmp(footer + 8, kSignature, sizeof kSignature) != 0) return;
  const Int64 offset = Le32(footer);
  // The offset counts from the image's start. Zero means there is no extension, and the whole
  // 495-byte area must lie before the end.
  if (offset == 0 || start + offset + kExtensionSize > end) return;
  Byte e[kExtensionSize];
  Stream->SetPosition(start + offset);
  if (Stream->Read(e, kExtensionSize) != kExtensionSize) return;
  Params.TGA_Author = FieldText(e + 2, 41);
  const Word month = Le16(e + 367), day = Le16(e + 369), year = Le16(e + 371);
  const Word hour = Le16(e + 373), minute = Le16(e + 375), second = Le16(e + 377);
  TDateTime date = 0, time = 0;
  // A date is kept only if every part is in range and both encodings succeed; otherwise TGA_Date
  // keeps the current date that ReadTGA set.
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 2499 && hour < 24 &&
      minute < 60 && second < 60 && TryEncodeDate(year, month, day, date) &&
      TryEncodeTime(hour, minute, second, 0, time))
    Params.TGA_Date = date + time;
  Params.TGA_ImageName = FieldText(e + 379, 41);
  // The file holds red, green, blue at 471 to 473. They are read in reverse into blue, green, red
  // order, which mirrors what WriteTGA writes.
  Params.TGA_Background = TRGB{e[473], e[472], e[471]};
  // A zero numerator or denominator leaves the default. This also avoids a division by zero.
  if (Le16(e + 474) != 0 && Le16(e + 476) != 0) Params.TGA_AspectRatio = double(Le16(e + 474)) / Le16(e + 476);
  if (Le16(e + 478) != 0 && Le16(e + 480) != 0) Params.TGA_Gamma = double(Le16(e + 478)) / Le16(e + 480);
}

// Pixel data decoded value by value from memory; run-length packets may carry on
// past the end of a row.
class PixelSource {
 public:
  // Only a reference to data is kept, so the vector must outlive the source. Returned pointers
  // point into it.
  PixelSource(const std::vector<Byte>& data, Integer bytesPerValue, bool rle)
      : data_(data), bpv_(static_cast<size_t>(bytesPerValue)), rle_(rle) {}
  // The next value's bytes, or null when the data ends.
  const Byte* Next() {
    // Unpacked data: each call takes the next bpv bytes.
    if (!rle_) return Take();
    if (left_ == 0) {
      if (at_ >= data_.size()) return nullptr;
      const Byte head = data_[at_++];
      // The low 7 bits plus 1 give 1 to 128 values, and the high bit marks a run. For example,
      // head 0x83 repeats one value 4 times, while 0x03 is followed by 4 literal values.
      left_ = (head & 0x7F) + 1;
      repeat_ = (head & 0x80) != 0;
      // A run's single value is read once and handed out left_ times.
      if (repeat_ && (value_ = Take()) == nullptr) return nullptr;
    }
    --left_;
    return repeat_ ? value_ : Take();
  }

 private:
  const Byte* Take() {
    // at_ never passes size, so the subtraction cannot wrap; a partial value at the end counts as
    // the end of the data.
    if (data_.size() - at_ < bpv_) return nullptr;
    const Byte* p = data_.data() + at_;
    at_ += bpv_;
    return p;
  }
  const std::vector<Byte>& data_;
  size_t bpv_;
  bool rle_;
  size_t at_ = 0;
  // Values still owed by the current packet. It carries over between rows.
  Integer left_ = 0;
  bool repeat_ = false;
  const Byte* value_ = nullptr;
};

void ReadTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
             bool Preview, std::unique_ptr<TIEMask>& Mask, bool IgnoreAlpha) {
  // All extension offsets are relative to this position, not to the stream's beginning.
  const Int64 start = Stream->GetPosition();
  const Int64 end = Stream->GetSize();
  Params.TGA_Author.clear();
  Params.TGA_ImageName.clear();
  // These are the defaults that stand when no valid extension area is found.
  Params.TGA_Date = Date();
  Params.TGA_Background = TRGB{0, 0, 0};
  Params.TGA_AspectRatio = 1.0;
  Params.TGA_Gamma = 2.2;
  ReadExtension(Stream, start, end, Params);

  // ReadExtension moved the position, so it is set back before the header is read.
  Stream->SetPosition(start);
  Byte h[kTgaHeaderSize];
  if (Stream->Read(h, kTgaHeaderSize) != kTgaHeaderSize) return Progress.Abort();
  const Integer idLength = h[0], mapType = h[1], type = h[2];
  const Integer mapFirst = Le16(h + 3), mapLength = Le16(h + 5), mapEntryBits = h[7];
  const Integer width = Le16(h + 12), height = Le16(h + 14), depth = h[16], desc = h[17];
  Params.TGA_XPos = Le16(h + 8);
  Params.TGA_YPos = Le16(h + 10);
  if (!ValidType(type) || !ValidDepth(depth) || mapType > 1) return Progress.Abort();
  // The product is taken in 64 bits, since 65535 × 65535 overflows 32 bits.
  if (width == 0 || height == 0 || Int64{width} * height > TGA_MaxPixels) return Progress.Abort();
  // The ID length is one byte, at most 255, so 256 bytes always hold it.
  Byte id[256] = {};
  if (Stream->Read(id, idLength) != idLength) return Progress.Abort();
  Params.TGA_Descriptor = FieldText(id, static_cast<size_t>(idLength));

  // The default table: 3-3-2 colours for index bits rrrgggbb.
  std::array<TRGB, 256> table{};
  // This table stays in use only for map entries the file does not supply. For example, i = 255
  // gives 252 in every channel and i = 0 gives blue 60, green 28, red 28.
  for (Integer i = 0; i < 256; ++i)
    table[static_cast<size_t>(i)] = TRGB{static_cast<Byte>((i & 3) * 64 + 60), static_cast<Byte>(((i >> 2) & 7) * 32 + 28),
                                          static_cast<Byte>((i >> 5) * 32 + 28)};
  Params.ColorMap.reset();
  Params.ColorMapCount = 0;
  Params.TGA_GrayLevel = false;
  if (mapType == 1) {
    // Entry sizes: 15 or 16 bits give 2 bytes, 24 gives 3 and 32 gives 4.
    const Integer entryBytes = (mapEntryBits + 7) / 8;
    if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
      return Progress.Abort();
    std::vector<Byte> map(static_cast<size_t>(mapLength) * static_cast<size_t>(entryBytes));  // at most 256 KB
    // Every entry is read, even those that are skipped, so the position ends at the pixel data.
    if (Stream->Read(map.data(), static_cast<Integer>(map.size())) != static_cast<Integer>(map.size()))
      return Progress.Abort();
    // Entries past the 256 the pixels can index are skipped.
    for (Integer i = 0; i < mapLength && mapFirst + i < 256; ++i) {
      const Byte* p = map.data() + static_cast<size_t>(i) * static_cast<size_t>(entryBytes);
      // 24- and 32-bit entries are taken as blue, green, red from their first three bytes; a
      // 32-bit entry's fourth byte is dropped.
      table[static_cast<size_t>(mapFirst + i)] = entryBytes == 2 ? From1555(Le16(p)) : TRGB{p[0], p[1], p[2]};
    }
    // ColorMap copies table entries from index 0 onward, whatever mapFirst is.
    const Integer count = std::min(mapLength, 256);
    if (count > 0) {
      Params.ColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(count));
      std::copy_n(table.begin(), count, Params.ColorMap.get());
      Params.ColorMapCount = count;
    }
  } else if (depth == 8) {
    // Any 8-bit image without a map, whatever its type, is read as grey.
    for (Integer i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = TRGB{Byte(i), Byte(i), Byte(i)};
    Params.TGA_GrayLevel = true;
  } else if (depth == 1 || depth == 4) {
    // Without a map: black and white, or a grey ramp of 16 levels.
    const Integer levels = 1 << depth;
    for (Integer i = 0; i < levels; ++i) {
      // Depth 1 gives 0 and 255; depth 4 gives i × 17, from 0 to 255.
      const Byte v = static_cast<Byte>(i * 255 / (levels - 1));
      table[static_cast<size_t>(i)] = TRGB{v, v, v};
    }
  }

  Params.TGA_Compressed = type >= 9;
  // 16-bit grey pixels are a grey level and an alpha byte.
  const bool greyAlpha = depth == 16 && (type == 3 || type == 11);
  Params.Width = width;
  Params.Height = height;
  Params.DpiX = IEScreenDpiX();
  Params.DpiY = IEScreenDpiY();
  switch (depth) {
    case 1: Params.BitsPerSample = 1; Params.SamplesPerPixel = 1; break;
    case 4: Params.BitsPerSample = 4; Params.SamplesPerPixel = 1; break;
    case 8: Params.BitsPerSample = 8; Params.SamplesPerPixel = 1; break;
    case 16:
      // 16-bit colour is reported as three samples of 5 bits.
      Params.BitsPerSample = greyAlpha ? 8 : 5;
      Params.SamplesPerPixel = greyAlpha ? 1 : 3;
      break;
    case 24: Params.BitsPerSample = 8; Params.SamplesPerPixel = 3; break;
    // Only depth 32 reaches this case, since ValidDepth has already filtered the depth.
    default: Params.BitsPerSample = 8; Params.SamplesPerPixel = 4; break;
  }

  // Sub-byte depths are coded byte by byte: a value is a byte holding 8 / depth
  // pixels (first pixel in the high bits).
  const Integer bytesPerValue = depth < 8 ? 1 : depth / 8;
  // Depth 1 with width 10 gives (10 + 7) / 8 = 2 bytes per row; depth 4 with width 5 gives 3.
  const Int64 valuesPerRow = depth < 8 ? (Int64{width} * depth + 7) / 8 : width;
  const Int64 values = valuesPerRow * height;
  // These are the bytes left after the header, the ID and the map.
  const Int64 present = end - Stream->GetPosition();
  // Uncompressed, every value is there; compressed, one packet of at most 128
  // values takes at least 1 + bytesPerValue bytes.
  const Int64 needed = type >= 9 ? (values + 127) / 128 * (1 + bytesPerValue) : values * bytesPerValue;
  // A file too short for its pixels is rejected before any large allocation.
  if (needed > present) return Progress.Abort();
  // A preview ends once Params is filled, without reading pixels or touching Bitmap.
  if (Preview) return;

  // Compressed data takes at most 129 bytes per 128 values of 1 byte (and less
  // for wider values), so twice the raw size bounds what the pixels can need.
  const Int64 take = std::min(present, type >= 9 ? 2 * values * bytesPerValue + 2 : values * bytesPerValue);
  std::vector<Byte> data(static_cast<size_t>(take));  // bounded by the stream's bytes
  if (Stream->Read(data.data(), static_cast<Integer>(take)) != take) return Progress.Abort();

  // 1-bit images stay packed 1-bit; every other depth becomes 24-bit.
  Bitmap->Allocate(width, height, depth == 1 ? ie1g : ie24RGB);
  TIEMask* mask = nullptr;
  // A mask is made only when the descriptor's low four bits are non-zero, so alpha bytes declared
  // as unused are not applied.
  if ((depth == 32 || greyAlpha) && (desc & 0x0F) != 0 && !IgnoreAlpha) {
    if (!Mask) Mask = std::make_unique<TIEMask>();
    Mask->AllocateBits(width, height, 8);
    // The mask is filled first, so any rows a failed decode never reaches stay opaque.
    Mask->Fill(255);
    Mask->SetFull(false);
    mask = Mask.get();
  }
  // With bit 5 clear, the rows are stored bottom-up, so row n goes to height - 1 - n. Bit 4 means
  // each row is stored right to left.
  const bool topDown = (desc & 0x20) != 0;
  const bool mirror = (desc & 0x10) != 0;
  // One source spans the whole image, so a run-length packet may cross rows.
  PixelSource source(data, bytesPerValue, type >= 9);
  // Holds blue, green, red triples, or for depth 1 the packed bytes as read.
  std::vector<Byte> row(static_cast<size_t>(width) * 3 + 8);  // one decoded row
  std::vector<Byte> alpha(static_cast<size_t>(width));
  Progress.per1 = 100.0 / height;
  for (Integer n = 0; n < height; ++n) {
    if (Progress.Aborted()) return;
    Byte* dst = row.data();
    for (Int64 v = 0; v < valuesPerRow; ++v) {
      const Byte* p = source.Next();
      if (p == nullptr) return Progress.Abort();
      switch (depth) {
        // Packed bits are copied as they are, first pixel in the high bit; the table is not
        // applied.
        case 1: *dst++ = *p; break;
        case 4: {
          const TRGB a = table[*p >> 4], b = table[*p & 0x0F];
          *dst++ = a.b; *dst++ = a.g; *dst++ = a.r;
          // The last byte of an odd-width row holds one pixel. With width 5, v = 2 gives 2 × 2 + 1
          // = 5, so the low nibble is dropped.
          if (2 * v + 1 < width) { *dst++ = b.b; *dst++ = b.g; *dst++ = b.r; }
          break;
        }
        case 8: { const TRGB c = table[*p]; *dst++ = c.b; *dst++ = c.g; *dst++ = c.r; break; }
        case 16:
          if (greyAlpha) {  // grey level and alpha
            *dst++ = p[0]; *dst++ = p[0]; *dst++ = p[0];
            alpha[static_cast<size_t>(v)] = p[1];
          } else {
            const TRGB c = From1555(Le16(p));
            *dst++ = c.b; *dst++ = c.g; *dst++ = c.r;
          }
          break;
        // TGA stores blue, green, red, the same order the 24-bit scan line uses.
        case 24: *dst++ = p[0]; *dst++ = p[1]; *dst++ = p[2]; break;
        // Depth 32: the fourth byte is the alpha, kept per pixel for the mask.
        default: *dst++ = p[0]; *dst++ = p[1]; *dst++ = p[2]; alpha[static_cast<size_t>(v)] = p[3]; break;
      }
    }
    const Integer y = topDown ? n : height - 1 - n;
    Byte* out = static_cast<Byte*>(Bitmap->GetScanLine(y));
    if (depth == 1) {
      const Integer bytes = (width + 7) / 8;
      if (!mirror) {
        std::memcpy(out, row.data(), static_cast<size_t>(bytes));
      } else {
        std::memset(out, 0, static_cast<size_t>(bytes));
        for (Integer x = 0; x < width; ++x) {
          const Integer sx = width - 1 - x;
          // Source bit sx moves to destination bit x, high bit first in each byte.
          if ((row[static_cast<size_t>(sx >> 3)] >> (7 - (sx & 7))) & 1) out[x >> 3] |= static_cast<Byte>(0x80 >> (x & 7));
        }
      }
    } else if (!mirror) {
      std::memcpy(out, row.data(), static_cast<size_t>(width) * 3);
    } else {
      for (Integer x = 0; x < width; ++x) std::memcpy(out + 3 * x, row.data() + 3 * (width - 1 - x), 3);
      // The alpha buffer is refilled for every row, so reversing it here mirrors only this row, in
      // step with the colours.
      std::reverse(alpha.begin(), alpha.end());
    }
    if (mask != nullptr) std::memcpy(mask->GetScanLine(y), alpha.data(), static_cast<size_t>(width));
    // Reports the percentage of rows done, from per1 × rows.
    Progress.Report(static_cast<Integer>(Trunc(Progress.per1 * (n + 1))));
  }
}

// Run-length codes count values of size bytes each.
void EncodeRow(const Byte* src, Integer count, Integer size, std::vector<Byte>& out) {
  // Each row is coded on its own, so the packets written never cross rows.
  out.clear();
  auto same = [&](Integer a, Integer b) { return std::memcmp(src + a * size, src + b * size, static_cast<size_t>(size)) == 0; };
  Integer i = 0;
  while (i < count) {
    Integer run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      // The run header is 0x80 plus count - 1; a run of 5 gives 0x84.
      out.push_back(static_cast<Byte>(0x80 + run - 1));
      out.insert(out.end(), src + i * size, src + (i + 1) * size);
      i += run;
      continue;
    }
    // A raw packet: values that each differ from the next.
    Integer n = 1;
    while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
    out.push_back(static_cast<Byte>(n - 1));
    out.insert(out.end(), src + i * size, src + (i + n) * size);
    i += n;
  }
}

void WriteTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
              TIEMask* Mask) {
  bool localAbort = false;
  // Uses the caller's abort flag when there is one, otherwise a local flag; the writes set it on
  // failure and the loop checks it.
  bool& aborting = Progress.Aborting != nullptr ? *Progress.Aborting : localAbort;
  const Integer width = Bitmap->GetWidth();
  const Integer height = Bitmap->GetHeight();
  // Both sizes must fit the header's 16-bit fields.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return Progress.Abort();
  const Int64 start = Stream->GetPosition();

  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = Bitmap;
  Integer depth = 24;
  bool grey = false;
  Integer ncol = 0;
  if (Params.SamplesPerPixel == 1 && Params.BitsPerSample == 1) {
    depth = 1;
    // 1-bit output is always written unpacked, and Params is changed to say so.
    Params.TGA_Compressed = false;
    if (Bitmap->GetPixelFormat() != ie1g) {
      TRGB c0, c1;
      // When the 1-bit conversion returns nothing, a plain pixel-format conversion is used
      // instead.
      copy = _ConvertTo1bitEx(Bitmap, c0, c1);
      if (!copy) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(Bitmap);
        copy->SetPixelFormat(ie1g);
      }
      src = copy.get();
    }
  } else {
    if (Bitmap->GetPixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(Bitmap);
      copy->SetPixelFormat(ie24RGB);
      src = copy.get();
    }
    // 4- or 8-bit single-sample output becomes an 8-bit image: grey with no map, or colour-mapped
    // with 16 or 256 entries.
    if (Params.SamplesPerPixel == 1 && (Params.BitsPerSample == 4 || Params.BitsPerSample == 8)) {
      // 16 colours are written as an 8-bit colour-mapped image: 4-bit TGA files
      // are outside the format and other readers refuse them.
      depth = 8;
      grey = Params.TGA_GrayLevel;
      ncol = grey ? 0 : (Params.BitsPerSample == 4 ? 16 : 256);
    } else if (Mask != nullptr && !Mask->GetFull() && Mask->GetWidth() == width && Mask->GetHeight() == height) {
      depth = 32;
      Params.TGA_Compressed = false;
    }
  }
  // Only depths 8 and 24 are ever run-length coded; 1- and 32-bit data is written raw.
  const bool rle = Params.TGA_Compressed && (depth == 8 || depth == 24);

  std::array<TRGB, 256> palette{};
  std::unique_ptr<TIEQuantizer> quantizer;
  if (ncol > 0) {
    // The quantizer is given the first ncol palette entries; that palette is then copied to
    // Params.ColorMap and written as the file's map.
    quantizer = std::make_unique<TIEQuantizer>(src, std::span<TRGB>(palette.data(), static_cast<size_t>(ncol)), ncol);
    Params.ColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(ncol));
    std::copy_n(palette.begin(), ncol, Params.ColorMap.get());
    Params.ColorMapCount = ncol;
  }

  // At most 254 characters, so the length plus its NUL fits the one-byte ID length.
  const AnsiString descriptor = Params.TGA_Descriptor.substr(0, 254);
  Byte h[kTgaHeaderSize] = {};
  h[0] = static_cast<Byte>(descriptor.size() + 1);
  h[1] = ncol > 0 ? 1 : 0;
  // Type 3 for grey or 1-bit, 1 for mapped, 2 for true colour, plus 8 for run-length coding;
  // compressed 24-bit gives 10.
  h[2] = static_cast<Byte>((depth == 1 || grey ? 3 : (ncol > 0 ? 1 : 2)) + (rle ? 8 : 0));
  if (ncol > 0) {
    // The map starts at index 0 and holds ncol entries of 24 bits each.
    Put16(h + 5, ncol);
    h[7] = 24;
  }
  Put16(h + 8, Params.TGA_XPos);
  Put16(h + 10, Params.TGA_YPos);
  Put16(h + 12, width);
  Put16(h + 14, height);
  h[16] = static_cast<Byte>(depth);
  // 0x20 marks the rows as top-down, matching the loop that writes from y = 0. Depth 32 adds 8
  // attribute bits, giving 0x28.
  h[17] = static_cast<Byte>(depth == 32 ? 0x28 : 0x20);
  SafeStreamWrite(Stream, aborting, h, kTgaHeaderSize);
  // The ID is written with its NUL, matching the length in h[0].
  SafeStreamWrite(Stream, aborting, descriptor.c_str(), static_cast<Integer>(descriptor.size() + 1));
  for (Integer i = 0; i < ncol; ++i) {
    // Map entries go out as blue, green, red.
    const Byte e[3] = {palette[static_cast<size_t>(i)].b, palette[static_cast<size_t>(i)].g, palette[static_cast<size_t>(i)].r};
    SafeStreamWrite(Stream, aborting, e, 3);
  }

  const auto indexOf = [&](TRGB c) {
    const Integer i = quantizer->GetRGBIndex(c);
    // When the quantizer's index is out of range, the nearest palette colour is used.
    return i >= 0 && i < ncol ? i : _GetSimilColor(palette.data(), ncol, c);
  };
  const Integer valueSize = depth == 32 ? 4 : (depth == 24 ? 3 : 1);
  // For depth 1, the values are the packed bytes of a row.
  const Integer values = depth == 1 ? (width + 7) / 8 : width;
  std::vector<Byte> row(static_cast<size_t>(values) * static_cast<size_t>(valueSize));
  std::vector<Byte> packed;
  Progress.per1 = 100.0 / height;
  for (Integer y = 0; y < height && !aborting; ++y) {
    const Byte* s = static_cast<const Byte*>(src->GetScanLine(y));
    if (depth == 1 || depth == 24) {
      // The scan line already has the file's layout: packed bits, or blue, green, red.
      std::memcpy(row.data(), s, row.size());
    } else if (depth == 32) {
      const Byte* a = Mask->GetScanLine(y);
      for (Integer x = 0; x < width; ++x) {
        // The colour bytes are followed by that pixel's mask value as alpha.
        std::memcpy(&row[static_cast<size_t>(4 * x)], s + 3 * x, 3);
        row[static_cast<size_t>(4 * x + 3)] = a[x];
      }
    } else {
      const TRGB* px = reinterpret_cast<const TRGB*>(s);
      for (Integer x = 0; x < width; ++x)
        row[static_cast<size_t>(x)] = static_cast<Byte>(grey ? _RGBToGray(px[x]) : indexOf(px[x]));
    }
    if (rle) {
      EncodeRow(row.data(), values, valueSize, packed);
      SafeStreamWrite(Stream, aborting, packed.data(), static_cast<Integer>(packed.size()));
    } else {
      SafeStreamWrite(Stream, aborting, row.data(), static_cast<Integer>(row.size()));
    }
    Progress.Report(static_cast<Integer>(Trunc(Progress.per1 * (y + 1))));
  }
  // After an abort, no extension area or footer is written.
  if (aborting) return;

  // The extension offset counts from the image's start, as ReadExtension expects.
  const Int64 extension = Stream->GetPosition() - start;
  Byte e[kExtensionSize] = {};
  Put16(e, kExtensionSize);
  // At most 40 characters are copied, so the zeroed buffer leaves a NUL in the 41-byte field.
  std::memcpy(e + 2, Params.TGA_Author.c_str(), std::min<size_t>(40, Params.TGA_Author.size()));
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  // A date that is zero or less is written as all-zero fields.
  if (Params.TGA_Date > 0) {
    DecodeDate(Params.TGA_Date, year, month, day);
    DecodeTime(Params.TGA_Date, hour, minute, second, msec);
  }
  Put16(e + 367, month);
  Put16(e + 369, day);
  Put16(e + 371, year);
  Put16(e + 373, hour);
  Put16(e + 375, minute);
  Put16(e + 377, second);
  std::memcpy(e + 379, Params.TGA_ImageName.c_str(), std::min<size_t>(40, Params.TGA_ImageName.size()));
  e[470] = 0;
  e[471] = Params.TGA_Background.r;
  e[472] = Params.TGA_Background.g;
  e[473] = Params.TGA_Background.b;
  // Ratios as n / 10000; a value too large for 16 bits is kept as the largest.
  auto ratio = [](double v) { return static_cast<Integer>(std::clamp<double>(Trunc(v * 10000), 0, 65535)); };
  Put16(e + 474, ratio(Params.TGA_AspectRatio));
  Put16(e + 476, 10000);
  Put16(e + 478, ratio(Params.TGA_Gamma));
  Put16(e + 480, 10000);
  SafeStreamWrite(Stream, aborting, e, kExtensionSize);
  Byte f[kFooterSize] = {};
  // Only the extension offset is set; the other footer offset stays zero.
  Put32(f, extension);
  std::memcpy(f + 8, kSignature, sizeof kSignature);
  SafeStreamWrite(Stream, aborting, f, kFooterSize);
}

}  // namespace

// Checks only the type, depth and map type, then restores the position, so a truncated or
// odd-sized image can still pass.
bool TryTGA(TStream* Stream) {
  const Int64 start = Stream->GetPosition();
  Byte h[kTgaHeaderSize];
  const bool got = Stream->Read(h, kTgaHeaderSize) == kTgaHeaderSize;
  Stream->SetPosition(start);
  return got && ValidType(h[2]) && ValidDepth(h[16]) && h[1] <= 1;
}

void ReadTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& Mask,
                   bool IgnoreAlpha) {
  // Any standard exception from reading ends as the abort flag, not as a throw to the caller.
  try {
    ReadTGA(Stream, Bitmap, Params, Progress, Preview, Mask, IgnoreAlpha);
  } catch (const std::exception&) {
    Progress.Abort();
  }
}

void WriteTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                    TProgressRec& Progress, TIEMask* Mask) {
  try {
    // As with reading, a standard exception becomes the abort flag.
    WriteTGA(Stream, Bitmap, Params, Progress, Mask);
  } catch (const std::exception&) {
    Progress.Abort();
  }
}
