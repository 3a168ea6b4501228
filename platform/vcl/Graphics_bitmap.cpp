// TBitmap: pixels in a DIB section, its formats, size, palette and canvas.
#include <algorithm>
#include <cstring>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/vcl/Graphics.h"

namespace {

// Default table entries; SameColor ignores rgbReserved, so these compare equal to any entry with
// the same red, green and blue.
constexpr RGBQUAD kBlack{0, 0, 0, 0};
constexpr RGBQUAD kWhite{255, 255, 255, 0};

bool SameColor(const RGBQUAD& a, const RGBQUAD& b) {
  return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

// A memory DC holding bitmap for the calls that need one (colour tables); the
// bitmap is taken out again when it goes. Empty when the bitmap cannot be selected.
class SectionDC {
 public:
  // Uses a memory DC compatible with the screen. If SelectObject fails, old_ stays zero, so Get
  // returns 0 and the destructor only deletes the DC.
  explicit SectionDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(0)) {
    if (dc_ != 0) old_ = SelectObject(dc_, bitmap);
  }
  ~SectionDC() {
    if (old_ != 0) SelectObject(dc_, old_);
    if (dc_ != 0) DeleteDC(dc_);
  }
  SectionDC(const SectionDC&) = delete;
  SectionDC& operator=(const SectionDC&) = delete;
  // Callers test this for zero before using the DC, because a DC without the bitmap selected would
  // act on the wrong surface.
  HDC Get() const { return old_ != 0 ? dc_ : 0; }

 private:
  HDC dc_;
  HGDIOBJ old_ = 0;
};

// The colour table GDI gives a palettised depth by default: black and white, the
// 16 VGA colours, or the 256 standard colours.
std::vector<RGBQUAD> StandardColorTable(Integer bitCount) {
  if (bitCount == 1) return {kBlack, kWhite};
  // One cached table per depth, indexed by bit count, so only 4 and 8 reach this point (1 returned
  // above). The lock lets the first callers on several threads fill a table once.
  static Mutex mutex;
  static std::vector<RGBQUAD> tables[9];
  MutexLock guard(mutex);
  std::vector<RGBQUAD>& table = tables[bitCount];
  // Returns a copy, so callers may resize or edit their table without touching the cache.
  if (!table.empty()) return table;
  // GetDIBits fills the table when it reads a true-colour pixel at this depth.
  BITMAPINFO source{};
  source.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  source.bmiHeader.biWidth = 1;
  source.bmiHeader.biHeight = 1;
  source.bmiHeader.biPlanes = 1;
  source.bmiHeader.biBitCount = 32;
  void* sourceBits = nullptr;
  HBITMAP bitmap = CreateDIBSection(0, &source, DIB_RGB_COLORS, &sourceBits, 0, 0);
  // Room for a 256-entry table, the largest any palettised depth can have.
  std::vector<Byte> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = 1;
  header->biHeight = 1;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bitCount);
  Byte pixel[4] = {};
  HDC dc = CreateCompatibleDC(0);
  // Filled with black first, so if the probe fails the table still has 2^bitCount entries (16 for
  // 4 bits, 256 for 8). That all-black table is then what stays cached.
  table.assign(size_t{1} << bitCount, kBlack);
  if (bitmap != 0 && dc != 0 &&
      GetDIBits(dc, bitmap, 0, 1, pixel, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS) != 0) {
    std::memcpy(table.data(), info.data() + sizeof(BITMAPINFOHEADER), table.size() * sizeof(RGBQUAD));
  }
  if (dc != 0) DeleteDC(dc);
  if (bitmap != 0) DeleteObject(bitmap);
  return table;
}

// The format of a new bitmap: the screen's depth.
Integer DeviceBitCount() {
  // The screen DC is released straight away; only its BITSPIXEL value is kept.
  HDC screen = GetDC(0);
  Integer bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(0, screen);
  // Any depth outside the six DIB depths falls back to 32 bits.
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 32;
}

bool IsStandardDepth(Integer bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Squared RGB distance, where the first of equal entries wins and an empty table gives 0. Example:
// (10,10,10) is 300 from black and 3·245² = 180075 from white, so black wins.
Integer NearestEntry(const std::vector<RGBQUAD>& table, const RGBQUAD& color) {
  Integer best = 0;
  Integer bestDistance = 0x7FFFFFFF;
  for (size_t i = 0; i < table.size(); ++i) {
    Integer dr = table[i].rgbRed - color.rgbRed;
    Integer dg = table[i].rgbGreen - color.rgbGreen;
    Integer db = table[i].rgbBlue - color.rgbBlue;
    Integer distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = static_cast<Integer>(i);
      bestDistance = distance;
    }
  }
  return best;
}

// Same-depth palettised pixels from one colour table to another: each index becomes
// the new table's entry nearest to its old colour.
void RemapIndexes(const Byte* from, Byte* to, Integer width, Integer height, Integer bitCount,
                  const std::vector<RGBQUAD>& oldTable, const std::vector<RGBQUAD>& newTable) {
  // Old indexes past the old table, or past 256, map to entry 0.
  Byte map[256] = {};
  for (size_t i = 0; i < oldTable.size() && i < 256; ++i)
    map[i] = static_cast<Byte>(NearestEntry(newTable, oldTable[i]));
  Integer stride = TBitmap::RowBytesFor(width, bitCount);
  // Works only for depths that divide 8: 8, 2 and 1 pixels per byte for 1, 4 and 8 bits.
  Integer perByte = 8 / bitCount;
  Byte valueMask = static_cast<Byte>((1 << bitCount) - 1);
  for (Integer y = 0; y < height; ++y) {
    const Byte* src = from + static_cast<size_t>(y) * stride;
    Byte* dst = to + static_cast<size_t>(y) * stride;
    for (Integer x = 0; x < width; ++x) {
      // The leftmost pixel sits in the high bits. Example: at 4 bits, x = 3 is in byte 1 with
      // shift 8 − 4·2 = 0, so it is the low nibble.
      Integer shift = 8 - bitCount * (x % perByte + 1);
      Byte index = static_cast<Byte>((src[x / perByte] >> shift) & valueMask);
      // Only this pixel's bits are cleared and set, so padding bytes at the row end are left as
      // they were in the new section.
      dst[x / perByte] = static_cast<Byte>((dst[x / perByte] & ~(valueMask << shift)) | (map[index] << shift));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Construction and format.

TBitmap::TBitmap() {
  bitCount_ = DeviceBitCount();
  rgb565_ = bitCount_ == 16;  // the screen's 16 bits are 5-6-5
  // A new palettised bitmap starts with the default table that GDI would give that depth.
  if (bitCount_ <= 8) colors_ = StandardColorTable(bitCount_);
}

TBitmap::~TBitmap() {
  // The canvas goes first so its DC lets go of the section before DeleteObject. A bitmap still
  // selected into a DC cannot be deleted.
  canvas_.reset();
  if (dib_ != 0) DeleteObject(dib_);
  FreePalette();
}

// Builds a BITMAPINFO: the header, then a colour table for palettised depths or three masks for
// 5-6-5. The buffer is at least one RGBQUAD longer than the header, so it always has a full
// BITMAPINFO. Sixteen bits without masks is plain BI_RGB, which GDI takes as 5-5-5.
std::vector<Byte> TBitmap::MakeInfo(const Format& format, Integer width, Integer height) {
  size_t extra = 0;
  if (format.bitCount <= 8) extra = format.colors.size() * sizeof(RGBQUAD);
  else if (format.bitCount == 16 && format.rgb565) extra = 3 * sizeof(DWORD);
  std::vector<Byte> info(sizeof(BITMAPINFOHEADER) + std::max(extra, sizeof(RGBQUAD)));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  // Positive height means bottom-up rows. ScanLine and the row copy in Reshape depend on this.
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(format.bitCount);
  header->biCompression = BI_RGB;
  // Computed in 64 bits, then narrowed; Reshape has already capped the pixel count.
  header->biSizeImage = static_cast<DWORD>(static_cast<Int64>(RowBytesFor(width, format.bitCount)) * height);
  Byte* tail = info.data() + sizeof(BITMAPINFOHEADER);
  if (format.bitCount <= 8) {
    header->biClrUsed = static_cast<DWORD>(format.colors.size());
    std::memcpy(tail, format.colors.data(), extra);
  } else if (format.bitCount == 16 && format.rgb565) {
    header->biCompression = BI_BITFIELDS;
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(tail, masks, sizeof(masks));
  }
  return info;
}

// Example: 4-bit to 8-bit keeps the 16 colours and pads them with black to 256. 8-bit with 256
// colours to 4-bit does not fit, so it takes the 16 standard VGA colours.
TBitmap::Format TBitmap::TargetFormat(Integer bitCount, bool rgb565) const {
  Format format;
  format.bitCount = bitCount;
  format.rgb565 = bitCount == 16 && rgb565;
  if (bitCount <= 8) {
    size_t entries = size_t{1} << bitCount;
    if (bitCount_ <= 8 && colors_.size() <= entries) {
      // A smaller table still holds every colour the pixels use.
      format.colors = colors_;
      format.colors.resize(entries, kBlack);
    } else {
      format.colors = StandardColorTable(bitCount);
    }
  }
  return format;
}

// Zero or negative size drops the section, with sizes clamped to 0. Otherwise it builds a new
// section and carries pixels over in one of three ways. Nothing in this object changes until
// ReplaceSection, so a throw leaves the bitmap as it was.
void TBitmap::Reshape(const Format& format, Integer width, Integer height, bool convert) {
  if (width <= 0 || height <= 0) {
    ReplaceSection(0, nullptr, format, std::max(width, 0), std::max(height, 0));
    return;
  }
  // The product is taken in 64 bits so large sides cannot overflow before the check.
  if (static_cast<Int64>(width) * height > kMaxPixels)
    throw EOutOfResources("A bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is too large");
  std::vector<Byte> info = MakeInfo(format, width, height);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(0, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, 0, 0);
  if (dib == 0 || bits == nullptr) throw EOutOfResources("Out of system resources");
  auto* newBits = static_cast<Byte*>(bits);
  if (dib_ != 0 && bits_ != nullptr) {
    // Same size and depth with a new table: indexes are remapped by colour, because GDI would copy
    // them unchanged.
    if (convert && width == width_ && height == height_ && format.bitCount == bitCount_ && bitCount_ <= 8) {
      RemapIndexes(bits_, newBits, width, height, bitCount_, colors_, format.colors);
    } else if (convert && width == width_ && height == height_) {
      std::vector<Byte> oldInfo = MakeInfo(CurrentFormat(), width_, height_);
      // SetDIBits reads the old pixels through a header describing the old format, and GDI
      // converts them to the new section's depth and table.
      SetDIBits(0, dib, 0, static_cast<UINT>(height), bits_, reinterpret_cast<BITMAPINFO*>(oldInfo.data()),
                DIB_RGB_COLORS);
    } else if (format.bitCount == bitCount_) {
      // The top-left overlap, row by row; bits past the narrower width stay zero.
      Integer oldStride = RowBytes();
      Integer newStride = RowBytesFor(width, format.bitCount);
      Integer rows = std::min(height, height_);
      Int64 rowBits = static_cast<Int64>(std::min(width, width_)) * bitCount_;
      size_t fullBytes = static_cast<size_t>(rowBits / 8);
      Integer restBits = static_cast<Integer>(rowBits % 8);
      for (Integer r = 0; r < rows; ++r) {
        // Rows are counted from the top, and bottom-up storage puts top row r at index height−1−r.
        const Byte* src = bits_ + static_cast<size_t>(height_ - 1 - r) * oldStride;
        Byte* dst = newBits + static_cast<size_t>(height - 1 - r) * newStride;
        std::memcpy(dst, src, fullBytes);
        // Keeps only the high restBits bits of the last partial byte. Example: 1 bit and an
        // overlap of 13 pixels give fullBytes 1, restBits 5 and mask 0xF8.
        if (restBits != 0) dst[fullBytes] = static_cast<Byte>(src[fullBytes] & (0xFF << (8 - restBits)));
      }
    }
  }
  ReplaceSection(dib, newBits, format, width, height);
}

// The canvas deselects the old section before it is deleted and selects the new one afterwards.
// Passing the current handle back does not delete it.
void TBitmap::ReplaceSection(HBITMAP dib, Byte* bits, const Format& format, Integer width, Integer height) {
  if (canvas_) canvas_->DeselectBitmap();
  if (dib_ != 0 && dib_ != dib) DeleteObject(dib_);
  // A palette made from the old colour table no longer matches.
  if (bitCount_ <= 8 || format.bitCount <= 8) FreePalette();
  dib_ = dib;
  bits_ = bits;
  width_ = width;
  height_ = height;
  bitCount_ = format.bitCount;
  rgb565_ = format.rgb565;
  colors_ = format.colors;
  if (canvas_) canvas_->SelectBitmap();
}

// Moves other's section here and leaves other empty, so other's destructor will not delete the
// handle. Other keeps its format fields.
void TBitmap::TakeImage(TBitmap& other) {
  if (&other == this) return;
  // The section is deselected from other's DC so it can be selected into this bitmap's canvas.
  if (other.canvas_) other.canvas_->DeselectBitmap();
  HBITMAP dib = other.dib_;
  Byte* bits = other.bits_;
  Format format = other.CurrentFormat();
  Integer width = other.width_;
  Integer height = other.height_;
  other.dib_ = 0;
  other.bits_ = nullptr;
  other.width_ = 0;
  other.height_ = 0;
  ReplaceSection(dib, bits, format, width, height);
  handleType_ = other.handleType_;
}

void TBitmap::FreePalette() {
  if (palette_ != 0) DeleteObject(palette_);
  palette_ = 0;
}

void TBitmap::SetSize(Integer width, Integer height) {
  if (width < 0 || height < 0)
    throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
  // Unchanged size returns early with no Changed event. Resizing keeps the top-left pixels and
  // does not convert them.
  if (width == width_ && height == height_) return;
  Reshape(CurrentFormat(), width, height, false);
  Changed(this);
}

TPixelFormat TBitmap::GetPixelFormat() const {
  // A DDB-typed bitmap reports pfDevice whatever its depth; its pixels are still held in a DIB
  // section.
  if (handleType_ == bmDDB) return pfDevice;
  switch (bitCount_) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return rgb565_ ? pf16bit : pf15bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
  }
}

// pf15bit and pf16bit both use 16 bits and differ only in rgb565 (5-5-5 versus 5-6-5 masks).
// pfDevice gives 1 bit when the bitmap is monochrome, else the screen depth.
void TBitmap::SetPixelFormat(TPixelFormat value) {
  Integer bits = 0;
  bool rgb565 = false;
  switch (value) {
    case pfDevice:
      bits = GetMonochrome() ? 1 : DeviceBitCount();
      rgb565 = bits == 16;
      break;
    case pf1bit: bits = 1; break;
    case pf4bit: bits = 4; break;
    case pf8bit: bits = 8; break;
    case pf15bit: bits = 16; break;
    case pf16bit: bits = 16; rgb565 = true; break;
    case pf24bit: bits = 24; break;
    case pf32bit: bits = 32; break;
    case pfCustom: throw EInvalidGraphic("Invalid pixel format");
  }
  TBitmapHandleType handleType = value == pfDevice ? bmDDB : bmDIB;
  // At 16 bits the mask layout also counts, so 5-5-5 to 5-6-5 converts.
  bool sameFormat = bits == bitCount_ && (bits != 16 || rgb565 == rgb565_);
  if (sameFormat && handleType == handleType_) return;
  handleType_ = handleType;
  // A change of handle type alone still fires Changed but keeps the pixels.
  if (!sameFormat) Reshape(TargetFormat(bits, rgb565), width_, height_, true);
  Changed(this);
}

// Only the flag changes. The section is not rebuilt.
void TBitmap::SetHandleType(TBitmapHandleType value) {
  if (value == handleType_) return;
  handleType_ = value;
  Changed(this);
}

bool TBitmap::GetMonochrome() const {
  // Needs exactly two entries, black then white, so a 1-bit bitmap with any other table is not
  // monochrome.
  return bitCount_ == 1 && colors_.size() == 2 && SameColor(colors_[0], kBlack) && SameColor(colors_[1], kWhite);
}

void TBitmap::SetMonochrome(bool value) {
  if (value == GetMonochrome()) return;
  if (value) {
    // Example: a 1-bit bitmap with table {red, blue} takes the remap path, so each index goes to
    // whichever of black or white is nearer its colour.
    Reshape(Format{1, false, {kBlack, kWhite}}, width_, height_, true);
  } else {
    Integer bits = DeviceBitCount();
    // A 1-bit screen would keep the bitmap monochrome, so 32 bits is used instead.
    Reshape(TargetFormat(bits == 1 ? 32 : bits, bits == 16), width_, height_, true);
  }
  Changed(this);
}

// ---------------------------------------------------------------------------------
// Palette and colour table.

void TBitmap::SetColorTable(const RGBQUAD* entries, Integer count, Integer start) {
  // Writes entries to [start, start+count), clipped to the current table; negative slots are
  // skipped. Example: size 16, start 14, count 4 writes slots 14 and 15 only. The table never
  // grows.
  Integer size = static_cast<Integer>(colors_.size());
  for (Integer i = 0; i < count && start + i < size; ++i) {
    if (start + i < 0) continue;
    colors_[start + i] = entries[i];
    colors_[start + i].rgbReserved = 0;
  }
  FreePalette();
  // The cached palette is dropped even when no section exists, because it was built from the old
  // table.
  if (dib_ == 0 || size == 0) return;
  // The section keeps its own table, changed through a DC that holds it.
  if (canvas_ && canvas_->dc_ != 0 && canvas_->oldBitmap_ != 0) {
    SetDIBColorTable(canvas_->dc_, 0, static_cast<UINT>(size), colors_.data());
    return;
  }
  SectionDC dc(dib_);
  if (dc.Get() != 0) SetDIBColorTable(dc.Get(), 0, static_cast<UINT>(size), colors_.data());
}

HPALETTE TBitmap::GetPalette() {
  // Built lazily from the table and cached until FreePalette. True-colour bitmaps return only a
  // palette given through SetPalette or Assign.
  if (palette_ != 0 || bitCount_ > 8 || colors_.empty()) return palette_;
  std::vector<Byte> buffer(sizeof(LOGPALETTE) + colors_.size() * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(colors_.size());
  for (size_t i = 0; i < colors_.size(); ++i) {
    log->palPalEntry[i] = PALETTEENTRY{colors_[i].rgbRed, colors_[i].rgbGreen, colors_[i].rgbBlue, 0};
  }
  palette_ = CreatePalette(log);
  return palette_;
}

void TBitmap::SetPalette(HPALETTE value) {
  if (value == palette_) return;
  if (value != 0 && bitCount_ <= 8) {
    WORD count = 0;
    // For a palette, GetObject yields its entry count as a WORD.
    GetObject(value, sizeof(count), &count);
    std::vector<PALETTEENTRY> entries(count);
    if (count != 0) GetPaletteEntries(value, 0, count, entries.data());
    std::vector<RGBQUAD> table(count);
    for (size_t i = 0; i < entries.size(); ++i) {
      // RGBQUAD stores blue, green, red, the reverse of PALETTEENTRY.
      table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }
    // Entries beyond the current table are dropped by SetColorTable's clipping.
    SetColorTable(table.data(), count, 0);
    // The table is what counts from now on; GetPalette makes a palette of all of it.
    DeleteObject(value);
    value = 0;
  }
  // Whichever path is taken, the bitmap owns the handle now: a palettised one has already deleted
  // it, and a true-colour one keeps it to be deleted by FreePalette.
  FreePalette();
  palette_ = value;
  Changed(this);
}

// ---------------------------------------------------------------------------------
// Handles, rows and canvas.

void TBitmap::SetHandle(HBITMAP value) {
  // The bitmap always takes ownership of value: it is adopted as the section, or copied and then
  // deleted.
  if (value == dib_) return;
  if (value == 0) {
    ReplaceSection(0, nullptr, CurrentFormat(), 0, 0);
    Changed(this);
    return;
  }
  DIBSECTION ds;
  Integer got = GetObject(value, sizeof(ds), &ds);
  // GetObject returns sizeof(DIBSECTION) for a DIB section and sizeof(BITMAP) for a device bitmap;
  // less means the handle is not a bitmap.
  if (got < static_cast<Integer>(sizeof(BITMAP))) throw EInvalidGraphic("Invalid bitmap handle");
  bool isSection = got == static_cast<Integer>(sizeof(DIBSECTION)) && ds.dsBm.bmBits != nullptr;
  Integer width = ds.dsBm.bmWidth;
  Integer height = ds.dsBm.bmHeight;
  Integer bits = ds.dsBm.bmBitsPixel;

  // Only bottom-up sections are adopted, as ScanLine's row arithmetic needs.
  if (isSection && ds.dsBmih.biHeight > 0 && IsStandardDepth(bits)) {
    bool bitfields = ds.dsBmih.biCompression == BI_BITFIELDS;
    // The green mask tells 5-6-5 (0x07E0) from 5-5-5 (0x03E0). At 32 bits, only the standard 8-8-8
    // masks are adopted.
    bool rgb565 = bits == 16 && bitfields && ds.dsBitfields[1] == 0x07E0;
    bool standardMasks =
        !bitfields || rgb565 || (bits == 16 && ds.dsBitfields[1] == 0x03E0) ||
        (bits == 32 && ds.dsBitfields[0] == 0xFF0000 && ds.dsBitfields[1] == 0xFF00 && ds.dsBitfields[2] == 0xFF);
    Format format{bits, rgb565, {}};
    bool adopted = standardMasks;
    if (adopted && bits <= 8) {
      format.colors.assign(size_t{1} << bits, kBlack);
      SectionDC dc(value);
      // If the section cannot be selected to read its table, it falls through to the copy path.
      adopted = dc.Get() != 0;
      if (adopted) GetDIBColorTable(dc.Get(), 0, static_cast<UINT>(format.colors.size()), format.colors.data());
    }
    if (adopted) {
      ReplaceSection(value, static_cast<Byte*>(ds.dsBm.bmBits), format, width, height);
      handleType_ = bmDIB;
      Changed(this);
      return;
    }
  }

  // Anything else is copied into a section of its own depth (or 32 bits).
  HDC dc = CreateCompatibleDC(0);
  std::vector<Byte> query(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(query.data());
  Format format;
  format.bitCount = IsStandardDepth(bits) ? bits : 32;
  if (format.bitCount == 16) {
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 16;
    header->biCompression = BI_BITFIELDS;
    // With null bits and BI_BITFIELDS, GetDIBits writes the three masks after the header; green is
    // the second DWORD.
    GetDIBits(dc, value, 0, static_cast<UINT>(height), nullptr, reinterpret_cast<BITMAPINFO*>(query.data()),
              DIB_RGB_COLORS);
    DWORD green = 0;
    std::memcpy(&green, query.data() + sizeof(BITMAPINFOHEADER) + sizeof(DWORD), sizeof(green));
    format.rgb565 = green == 0x07E0;
  } else if (format.bitCount <= 8) {
    format.colors.assign(size_t{1} << format.bitCount, kBlack);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(format.bitCount);
    header->biCompression = BI_RGB;
    GetDIBits(dc, value, 0, static_cast<UINT>(height), nullptr, reinterpret_cast<BITMAPINFO*>(query.data()),
              DIB_RGB_COLORS);
    // This GetDIBits call fills the colour table behind the header.
    std::memcpy(format.colors.data(), query.data() + sizeof(BITMAPINFOHEADER),
                format.colors.size() * sizeof(RGBQUAD));
  }
  TBitmap copy;
  {
    // If Reshape throws (for example too large), the guard deletes the DC; on success it is
    // dismissed so the DeleteDC below runs once.
    ScopeGuard release([dc] { DeleteDC(dc); });
    copy.Reshape(format, width, height, false);
    release.Dismiss();
  }
  std::vector<Byte> info = MakeInfo(format, width, height);
  // The copy's own header makes GetDIBits convert the pixels to the copy's format as it writes
  // them.
  GetDIBits(dc, value, 0, static_cast<UINT>(height), copy.bits_, reinterpret_cast<BITMAPINFO*>(info.data()),
            DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(value);
  // The copy gives up its section here and is destroyed empty.
  TakeImage(copy);
  // Set after TakeImage, which copies the empty copy's handle type.
  handleType_ = isSection ? bmDIB : bmDDB;
  Changed(this);
}

// The caller owns the returned handle. The bitmap becomes empty but keeps its depth and table for
// the next section.
HBITMAP TBitmap::ReleaseHandle() {
  if (canvas_) canvas_->DeselectBitmap();
  HBITMAP handle = dib_;
  dib_ = 0;
  bits_ = nullptr;
  width_ = 0;
  height_ = 0;
  if (bitCount_ <= 8) FreePalette();
  return handle;
}

void* TBitmap::ScanLine(Integer row) {
  if (row < 0 || row >= height_ || bits_ == nullptr)
    throw EInvalidGraphicOperation("Scan line index out of range");
  // Row 0 is the top. Example: height 10, row 0 is the tenth stored row. The pointer is valid only
  // until the section is replaced.
  return bits_ + static_cast<size_t>(height_ - 1 - row) * RowBytes();
}

TCanvas* TBitmap::GetCanvas() {
  // Created on first use; the canvas makes its DC only when its handle is asked for.
  if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(this);
  return canvas_.get();
}

// ---------------------------------------------------------------------------------
// Transparency, copying and drawing.

TColor TBitmap::GetTransparentColor() {
  if (transparentMode_ == tmFixed) return transparentColor_;
  if (GetEmpty()) return clDefault;
  // In auto mode the key is the bottom-left pixel.
  return GetCanvas()->GetPixel(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor value) {
  if (value == transparentColor_) return;
  transparentColor_ = value;
  // Setting clDefault switches back to auto mode.
  transparentMode_ = value == clDefault ? tmAuto : tmFixed;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
  if (value == transparentMode_) return;
  transparentMode_ = value;
  if (value == tmAuto) transparentColor_ = clDefault;
  Changed(this);
}

// Null empties the bitmap; another graphic type goes to TGraphic::Assign. A TBitmap source is
// copied into a fresh section, so a failed Reshape leaves this bitmap unchanged.
void TBitmap::Assign(TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    ReplaceSection(0, nullptr, CurrentFormat(), 0, 0);
    Changed(this);
    return;
  }
  auto* bitmap = dynamic_cast<TBitmap*>(source);
  if (!bitmap) {
    TGraphic::Assign(source);
    return;
  }
  Format format = bitmap->CurrentFormat();
  if (bitmap->bits_ != nullptr) {
    TBitmap copy;
    copy.Reshape(format, bitmap->width_, bitmap->height_, false);
    // Same format and width give the same stride, so one copy moves the whole image.
    std::memcpy(copy.bits_, bitmap->bits_, static_cast<size_t>(bitmap->RowBytes()) * bitmap->height_);
    TakeImage(copy);
  } else {
    // A source without a section passes on its format and recorded size only.
    ReplaceSection(0, nullptr, format, bitmap->width_, bitmap->height_);
  }
  handleType_ = bitmap->handleType_;
  transparent_ = bitmap->transparent_;
  transparentColor_ = bitmap->transparentColor_;
  transparentMode_ = bitmap->transparentMode_;
  ignorePalette_ = bitmap->ignorePalette_;
  // Palettised bitmaps need no copy, since GetPalette rebuilds theirs from the table.
  if (bitCount_ > 8 && bitmap->palette_ != 0) {
    // A palette given to a true-colour bitmap goes with it, as a copy.
    WORD count = 0;
    GetObject(bitmap->palette_, sizeof(count), &count);
    std::vector<Byte> buffer(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = 0x300;
    log->palNumEntries = count;
    if (count != 0) GetPaletteEntries(bitmap->palette_, 0, count, log->palPalEntry);
    FreePalette();
    palette_ = CreatePalette(log);
  }
  Changed(this);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
  if (GetEmpty()) return;
  if (GetTransparent()) {
    DrawTransparent(canvas, rect);
    return;
  }
  HDC dest = canvas->GetHandle();
  HDC source = GetCanvas()->GetHandle();
  // Shrinking a colour picture drops rows and columns instead of mixing them.
  Integer oldMode = SetStretchBltMode(dest, GetMonochrome() ? BLACKONWHITE : COLORONCOLOR);
  StretchBlt(dest, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source, 0, 0, width_,
             height_, static_cast<DWORD>(canvas->GetCopyMode()));
  // SetStretchBltMode returns 0 on failure, so there is no old mode to restore.
  if (oldMode != 0) SetStretchBltMode(dest, oldMode);
}

void TBitmap::DrawTransparent(TCanvas* canvas, const TRect& rect) {
  COLORREF key = static_cast<COLORREF>(ColorToRGB(GetTransparentColor())) & 0x00FFFFFF;
  // The picture in 32 bits with the transparent pixels made black, and a mask that
  // is white where they are: the mask ANDed onto the destination clears the opaque
  // pixels, the picture ORed on fills them.
  TBitmap image;
  // The format is set before the size, so SetSize allocates 32 bits once with no conversion.
  image.SetPixelFormat(pf32bit);
  image.SetSize(width_, height_);
  // BitBlt converts the source's depth or table into plain 32-bit pixels.
  BitBlt(image.GetCanvas()->GetHandle(), 0, 0, width_, height_, GetCanvas()->GetHandle(), 0, 0, SRCCOPY);
  TBitmap mask;
  mask.SetPixelFormat(pf1bit);
  mask.SetSize(width_, height_);
  for (Integer y = 0; y < height_; ++y) {
    auto* pixel = static_cast<Byte*>(image.ScanLine(y));
    auto* bitsRow = static_cast<Byte*>(mask.ScanLine(y));
    for (Integer x = 0; x < width_; ++x, pixel += 4) {
      // 32-bit DIB pixels are stored blue, green, red, unused.
      COLORREF color = RGB(pixel[2], pixel[1], pixel[0]);
      if (color != key) continue;
      pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
      // Mask bits run from the high bit. Example: x = 10 sets 0x20 in byte 1, which shows as white
      // through the black-and-white table.
      bitsRow[x >> 3] = static_cast<Byte>(bitsRow[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  HDC dest = canvas->GetHandle();
  Integer width = rect.right - rect.left;
  Integer height = rect.bottom - rect.top;
  Integer oldMode = SetStretchBltMode(dest, COLORONCOLOR);
  // The AND must come first; ORing first would mix the destination into the opaque pixels.
  StretchBlt(dest, rect.left, rect.top, width, height, mask.GetCanvas()->GetHandle(), 0, 0, width_, height_,
             SRCAND);
  StretchBlt(dest, rect.left, rect.top, width, height, image.GetCanvas()->GetHandle(), 0, 0, width_, height_,
             SRCPAINT);
  if (oldMode != 0) SetStretchBltMode(dest, oldMode);
}

// ---------------------------------------------------------------------------------
// TBitmapCanvas

TBitmapCanvas::~TBitmapCanvas() {
  // The handle is dropped from TCanvas first, then the section is restored out of the DC before
  // the DC is deleted.
  SetHandle(0);
  DeselectBitmap();
  if (dc_ != 0) DeleteDC(dc_);
}

void TBitmapCanvas::CreateHandle() {
  if (dc_ == 0) {
    dc_ = CreateCompatibleDC(0);
    // If the DC cannot be made, no handle is set and drawing has no surface.
    if (dc_ == 0) return;
    SelectBitmap();
  }
  SetHandle(dc_);
}

void TBitmapCanvas::DeselectBitmap() {
  // A zero oldBitmap_ marks that no section is selected, so repeated calls do nothing.
  if (dc_ == 0 || oldBitmap_ == 0) return;
  SelectObject(dc_, oldBitmap_);
  oldBitmap_ = 0;
}

void TBitmapCanvas::SelectBitmap() {
  // Does nothing without a DC or section, or when the section is already selected, so the original
  // bitmap saved in oldBitmap_ is never overwritten.
  if (dc_ == 0 || bitmap_->dib_ == 0 || oldBitmap_ != 0) return;
  oldBitmap_ = SelectObject(dc_, bitmap_->dib_);
}

void TBitmapCanvas::Changed() {
  TCanvas::Changed();
  // The canvas is passed as the sender to the bitmap's Changed, so drawing through the canvas
  // fires the bitmap's change event.
  bitmap_->Changed(this);
}
