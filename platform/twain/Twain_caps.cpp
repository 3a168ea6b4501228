// Capability containers in global memory, and the parts of a source that every kind
// shares: answering capabilities from its table, strips gathered from its rows, and
// the packed DIB of a native transfer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/twain/TwainInternal.h"

// Rounds half away from zero to 1/65536 steps and splits the result into its whole and fraction
// halves. For example, 1.5 scales to 98304, giving Whole 1 and Frac 0x8000. For -1.5 the value is
// -98304, and the arithmetic shift gives Whole -2 with Frac 0x8000, which still reads back as -2 +
// 0.5.
TW_FIX32 DoubleToFIX32(double x) {
  const double scaled = x >= 0 ? std::trunc(x * 65536.0 + 0.5) : std::trunc(x * 65536.0 - 0.5);
  // Outside the format's range the nearest end is kept.
  const double bounded = std::clamp(scaled, -2147483648.0, 2147483647.0);
  const int32_t v = static_cast<int32_t>(bounded);
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(v >> 16);
  f.Frac = static_cast<TW_UINT16>(v & 0xFFFF);
  return f;
}

namespace larktwain {

namespace {

void Put16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t Get16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

void PutItem(uint8_t* p, TW_UINT16 itemType, uint32_t v) {
  switch (TWItemSize(itemType)) {
    case 1: *p = static_cast<uint8_t>(v); break;
    case 2: Put16(p, v); break;
    case 4: Put32(p, v); break;
    default: break;
  }
}

uint32_t GetItem(const uint8_t* p, TW_UINT16 itemType) {
  switch (TWItemSize(itemType)) {
    case 1: return *p;
    case 2: return Get16(p);
    case 4: return Get32(p);
    default: return 0;
  }
}

// Only the item types between TWTY_STR32 and TWTY_STR255 count as strings. These carry text in a
// fixed buffer and not a numeric word.
bool IsString(TW_UINT16 itemType) { return itemType >= TWTY_STR32 && itemType <= TWTY_STR255; }

}  // namespace

// The word is the TW_FIX32's four bytes copied as they lie in memory, so WordFix32 gets back the
// same fixed-point value. The word cannot be compared as a number.
uint32_t Fix32Word(double value) {
  const TW_FIX32 f = DoubleToFIX32(value);
  uint32_t word;
  std::memcpy(&word, &f, 4);
  return word;
}

double WordFix32(uint32_t word) {
  TW_FIX32 f;
  std::memcpy(static_cast<void*>(&f), &word, 4);
  return FIX32ToDouble(f);
}

// An enumeration whose Current index is past its items gives 0, and so does an empty array, so a
// malformed table never reads out of bounds.
uint32_t CapValue::CurrentValue() const {
  switch (ConType) {
    case TWON_ENUMERATION: return Current < Items.size() ? Items[Current] : 0;
    case TWON_ARRAY: return Items.empty() ? 0 : Items[0];
    default: return Current;
  }
}

// A read-only capability refuses every value. A one value accepts any value that is not read-only.
bool CapValue::Allows(uint32_t value) const {
  if (ReadOnly) return false;
  if (ConType == TWON_ENUMERATION || ConType == TWON_ARRAY)
    return std::find(Items.begin(), Items.end(), value) != Items.end();
  if (ConType == TWON_RANGE) {
    // Raw FIX32 words do not order like the numbers they hold, so the bounds are compared as
    // doubles. The small tolerance keeps a value rounded to the same word as Min or Max from being
    // refused.
    if (ItemType == TWTY_FIX32) {
      const double v = WordFix32(value);
      return v >= WordFix32(Min) - 1e-9 && v <= WordFix32(Max) + 1e-9;
    }
    // Other range types compare as unsigned words.
    return value >= Min && value <= Max;
  }
  return true;
}

CapValue CapValue::One(TW_UINT16 itemType, uint32_t value) {
  CapValue c;
  c.ConType = TWON_ONEVALUE;
  c.ItemType = itemType;
  c.Current = value;
  return c;
}

CapValue CapValue::Enum(TW_UINT16 itemType, std::vector<uint32_t> items, uint32_t currentIndex) {
  CapValue c;
  c.ConType = TWON_ENUMERATION;
  c.ItemType = itemType;
  c.Items = std::move(items);
  c.Current = currentIndex;
  return c;
}

CapValue CapValue::Range(TW_UINT16 itemType, uint32_t min, uint32_t max, uint32_t step, uint32_t current) {
  CapValue c;
  c.ConType = TWON_RANGE;
  c.ItemType = itemType;
  c.Min = min;
  c.Max = max;
  c.Step = step;
  c.Current = current;
  c.Default = current;
  return c;
}

// Text is cut to 255 characters so it fits the buffer with its terminator. The value is read-only,
// so SetCapability always refuses it.
CapValue CapValue::String(const std::string& text) {
  CapValue c;
  c.ConType = TWON_ONEVALUE;
  c.ItemType = TWTY_STR255;
  c.Text = text.substr(0, 255);
  c.ReadOnly = true;
  return c;
}

HGLOBAL EncodeContainer(const CapValue& value) {
  const size_t itemSize = TWItemSize(value.ItemType);
  size_t size = 0;
  switch (value.ConType) {
    // An array is its header up to TWON_ARRAY_ITEMS plus one slot per item, and an enumeration's
    // items start at TWON_ENUM_ITEMS. An unknown item type has size 0, so its items take no room.
    case TWON_ARRAY: size = TWON_ARRAY_ITEMS + itemSize * value.Items.size(); break;
    case TWON_ENUMERATION: size = TWON_ENUM_ITEMS + itemSize * value.Items.size(); break;
    case TWON_RANGE: size = TWON_RANGE_SIZE; break;
    // A string one value is the two-byte item type followed by the whole string buffer. Any other
    // one value is the type followed by a 32-bit word, whatever the item's own size.
    default: size = IsString(value.ItemType) ? 2 + itemSize : TWON_ONEVALUE_SIZE; break;
  }
  // GHND zero-fills the block, so unused bytes, including a string's terminator, are already 0.
  HGLOBAL h = GlobalAlloc(GHND, size);
  if (h == 0) return 0;
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  Put16(p, value.ItemType);
  switch (value.ConType) {
    case TWON_ARRAY:
    case TWON_ENUMERATION: {
      // Array and enumeration share the item count at offset 2. Only the enumeration carries its
      // current and default indexes before its items.
      Put32(p + 2, static_cast<uint32_t>(value.Items.size()));
      size_t at = TWON_ARRAY_ITEMS;
      if (value.ConType == TWON_ENUMERATION) {
        Put32(p + 6, value.Current);
        Put32(p + 10, value.Default);
        at = TWON_ENUM_ITEMS;
      }
      for (uint32_t item : value.Items) {
        PutItem(p + at, value.ItemType, item);
        at += itemSize;
      }
      break;
    }
    case TWON_RANGE:
      // The range fields are laid out in TWAIN's order: min, max, step, default, current.
      Put32(p + 2, value.Min);
      Put32(p + 6, value.Max);
      Put32(p + 10, value.Step);
      Put32(p + 14, value.Default);
      Put32(p + 18, value.Current);
      break;
    default:
      if (IsString(value.ItemType)) {
        // At most itemSize - 1 bytes are copied, so the last byte of the zeroed buffer stays as
        // the terminator.
        std::memcpy(p + 2, value.Text.data(), std::min(value.Text.size(), itemSize - 1));
      } else {
        Put32(p + 2, value.Current);
      }
      break;
  }
  GlobalUnlock(h);
  return h;
}

// The container form comes from the caller's ConType, not from the block, so the same block
// decodes differently by form. The block's real size bounds every read.
bool DecodeContainer(TW_UINT16 conType, HGLOBAL container, TW_UINT16* itemType, uint32_t* value) {
  const size_t size = GlobalSize(container);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(container));
  if (p == nullptr) return false;
  bool ok = false;
  if (size >= 2) {
    *itemType = static_cast<TW_UINT16>(Get16(p));
    const size_t itemSize = TWItemSize(*itemType);
    switch (conType) {
      case TWON_ONEVALUE:
        // A one value needs only as many bytes as its item, up to a full word. Item sizes other
        // than 1, 2 or 4 read as 0.
        ok = itemSize > 0 && size >= 2 + std::min<size_t>(itemSize, 4);
        if (ok) *value = GetItem(p + 2, *itemType);
        break;
      case TWON_RANGE:
        ok = itemSize > 0 && size >= TWON_RANGE_SIZE;
        // A range yields its current value, the 32-bit word at offset 18.
        if (ok) *value = Get32(p + 18);
        break;
      case TWON_ENUMERATION: {
        if (itemSize == 0 || size < TWON_ENUM_ITEMS) break;
        // The count is widened so the bound test below cannot wrap. For example, a block 6 bytes
        // past TWON_ENUM_ITEMS holds at most 3 two-byte items, so a count of 4, or an index of 3
        // or more, is refused.
        const uint64_t count = Get32(p + 2);
        const uint32_t index = Get32(p + 6);
        if (count > (size - TWON_ENUM_ITEMS) / itemSize || index >= count) break;
        *value = GetItem(p + TWON_ENUM_ITEMS + index * itemSize, *itemType);
        ok = true;
        break;
      }
      default: break;
    }
  }
  GlobalUnlock(container);
  return ok;
}

// ---------------------------------------------------------------------------
// Source defaults

TW_UINT16 Source::GetCapability(TW_CAPABILITY& cap) {
  // The caption is not kept in Caps. Each get builds it anew from Caption() as a read-only string,
  // and the new block goes to the caller in hContainer.
  if (cap.Cap == CAP_CAPTION) {
    const std::string caption = Caption();
    cap.ConType = TWON_ONEVALUE;
    cap.hContainer = EncodeContainer(CapValue::String(caption));
    return cap.hContainer != 0 ? TWRC_SUCCESS : TWRC_FAILURE;
  }
  auto it = Caps.find(cap.Cap);
  if (it == Caps.end()) return TWRC_FAILURE;
  cap.ConType = it->second.ConType;
  cap.hContainer = EncodeContainer(it->second);
  return cap.hContainer != 0 ? TWRC_SUCCESS : TWRC_FAILURE;
}

// The application's container may be in a different form from the stored one. Only its decoded
// value matters, and it is stored in the table's own form.
TW_UINT16 Source::SetCapability(TW_CAPABILITY& cap) {
  auto it = Caps.find(cap.Cap);
  if (it == Caps.end()) return TWRC_FAILURE;
  TW_UINT16 itemType = 0;
  uint32_t value = 0;
  if (!DecodeContainer(cap.ConType, cap.hContainer, &itemType, &value)) return TWRC_FAILURE;
  CapValue& c = it->second;
  // The order matters. A wrong item type or a disallowed value never reaches Apply, and a value
  // Apply refuses is never stored, so the table keeps its old value.
  if (itemType != c.ItemType || !c.Allows(value) || !Apply(cap.Cap, value)) return TWRC_FAILURE;
  if (c.ConType == TWON_ENUMERATION) {
    // For an enumeration, Current holds an index. Allows has already found the value among the
    // items, so the search cannot run off the end.
    c.Current = static_cast<uint32_t>(std::find(c.Items.begin(), c.Items.end(), value) - c.Items.begin());
  } else if (c.ConType == TWON_ARRAY) {
    // An array is replaced by the single value that was set.
    c.Items.assign(1, value);
  } else {
    c.Current = value;
  }
  return TWRC_SUCCESS;
}

TW_UINT16 Source::GetLayout(TW_IMAGELAYOUT& layout) {
  layout = Layout;
  return TWRC_SUCCESS;
}

// The layout is stored as given, with no check of the frame. SetSettings' area goes through here
// too, so a source that overrides it sees both.
TW_UINT16 Source::SetLayout(const TW_IMAGELAYOUT& layout) {
  Layout = layout;
  return TWRC_SUCCESS;
}

namespace {

// Default stream formatting gives up to six significant digits, so 300 prints as "300" and 8.5 as
// "8.5".
std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// Builds text such as "mode=Gray;resolution=300;area=0,0,8.5,11". Any pixel type other than BW or
// GRAY shows as Color. Resolution is read from the X axis only, and the area is the layout frame
// in its own units.
std::string Source::Settings() {
  std::string text;
  auto pt = Caps.find(ICAP_PIXELTYPE);
  if (pt != Caps.end()) {
    const uint32_t t = pt->second.CurrentValue();
    text += std::string("mode=") + (t == TWPT_BW ? "Lineart" : t == TWPT_GRAY ? "Gray" : "Color");
  }
  auto res = Caps.find(ICAP_XRESOLUTION);
  if (res != Caps.end()) text += ";resolution=" + Num(WordFix32(res->second.CurrentValue()));
  const TW_FRAME& f = Layout.Frame;
  text += ";area=" + Num(FIX32ToDouble(f.Left)) + "," + Num(FIX32ToDouble(f.Top)) + "," +
          Num(FIX32ToDouble(f.Right)) + "," + Num(FIX32ToDouble(f.Bottom));
  return text;
}

std::vector<std::string> Source::Modes() { return {"Lineart", "Gray", "Color"}; }

// Parts are split on ';'. Parts without '=' and unknown keys are skipped, so one bad part does not
// stop the rest.
void Source::SetSettings(const std::string& text) {
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ';')) {
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = part.substr(0, eq);
    const std::string value = part.substr(eq + 1);
    if (key == "mode") {
      // Any mode text other than "Lineart" or "Gray" asks for RGB.
      const uint32_t t = value == "Lineart" ? TWPT_BW : value == "Gray" ? TWPT_GRAY : TWPT_RGB;
      auto it = Caps.find(ICAP_PIXELTYPE);
      if (it != Caps.end() && it->second.Allows(t) && Apply(ICAP_PIXELTYPE, t)) {
        CapValue& c = it->second;
        if (c.ConType == TWON_ENUMERATION)
          c.Current = static_cast<uint32_t>(std::find(c.Items.begin(), c.Items.end(), t) - c.Items.begin());
        else
          c.Current = t;
      }
    } else if (key == "resolution") {
      char* end = nullptr;
      const double dpi = std::strtod(value.c_str(), &end);
      // Text that does not start with a number, zero, a negative value or NaN leaves both
      // resolutions unchanged.
      if (end == value.c_str() || !(dpi > 0)) continue;
      // X and Y get the same word, but each is checked and applied on its own, so one can change
      // while the other refuses.
      for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
        auto it = Caps.find(cap);
        const uint32_t w = Fix32Word(dpi);
        if (it == Caps.end() || !it->second.Allows(w) || !Apply(cap, w)) continue;
        CapValue& c = it->second;
        if (c.ConType == TWON_ENUMERATION)
          c.Current = static_cast<uint32_t>(std::find(c.Items.begin(), c.Items.end(), w) - c.Items.begin());
        else
          c.Current = w;
      }
    } else if (key == "area") {
      double v[4] = {0, 0, 0, 0};
      std::istringstream nums(value);
      std::string n;
      int i = 0;
      // Only the first four comma fields are read, and a field that is not a number reads as 0.
      for (; i < 4 && std::getline(nums, n, ','); ++i) v[i] = std::strtod(n.c_str(), nullptr);
      // Fewer than four fields, or a frame whose right is not past its left or whose bottom is not
      // below its top, is ignored.
      if (i != 4 || v[2] <= v[0] || v[3] <= v[1]) continue;
      TW_IMAGELAYOUT layout = Layout;
      layout.Frame.Left = DoubleToFIX32(v[0]);
      layout.Frame.Top = DoubleToFIX32(v[1]);
      layout.Frame.Right = DoubleToFIX32(v[2]);
      layout.Frame.Bottom = DoubleToFIX32(v[3]);
      SetLayout(layout);
    }
  }
}

// The application is offered a buffer size from 1 KiB to 1 MiB and asked for 64 KiB.
TW_UINT16 Source::SetupMemXfer(TW_SETUPMEMXFER& setup) {
  setup.MinBufSize = 1024;
  setup.MaxBufSize = 1 << 20;
  setup.Preferred = 64 * 1024;
  return TWRC_SUCCESS;
}

namespace {

// The multiplication is widened to 64 bits so a wide page cannot overflow. For example, width 2550
// at 1 bit gives (2550 + 7) / 8 = 320 bytes, and at 24 bits it gives 7650.
uint32_t RowBytes(const TW_IMAGEINFO& info) {
  return static_cast<uint32_t>((static_cast<uint64_t>(info.ImageWidth) * info.BitsPerPixel + 7) / 8);
}

}  // namespace

TW_UINT16 Source::MemXfer(PageState& page, TW_IMAGEMEMXFER& xfer) {
  const uint32_t bpr = RowBytes(page.Info);
  // The buffer must hold at least one whole row, because a strip never splits a row.
  if (bpr == 0 || xfer.Memory.TheMem == nullptr || xfer.Memory.Length < bpr) return TWRC_FAILURE;
  // The application's buffer: a global handle (TWMF_HANDLE, locked for the strip and
  // no longer than its block) or an address.
  const bool isHandle = (xfer.Memory.Flags & TWMF_HANDLE) != 0;
  const HGLOBAL handle = isHandle ? reinterpret_cast<HGLOBAL>(xfer.Memory.TheMem) : 0;
  if (isHandle && GlobalSize(handle) < xfer.Memory.Length) return TWRC_FAILURE;
  uint8_t* mem = isHandle ? static_cast<uint8_t*>(GlobalLock(handle)) : static_cast<uint8_t*>(xfer.Memory.TheMem);
  if (mem == nullptr) return TWRC_FAILURE;
  // Unlocks the handle on every return after the lock, the failures from ReadPage included.
  struct Unlock {
    HGLOBAL h;
    ~Unlock() {
      if (h != 0) GlobalUnlock(h);
    }
  } unlock{handle};
  // For example, a 65536-byte buffer with 7650-byte rows takes 8 rows, or 61200 bytes. For a page
  // of known length, the rows still owed cap this.
  uint32_t rows = xfer.Memory.Length / bpr;
  if (!page.LengthUnknown) rows = std::min<uint32_t>(rows, static_cast<uint32_t>(page.Info.ImageLength) - page.RowsRead);
  const size_t want = static_cast<size_t>(rows) * bpr;
  size_t got = 0;
  bool ended = false;
  // Short reads are normal, so the loop reads until the strip is full, the page ends, or the
  // device fails.
  while (got < want) {
    const long n = ReadPage(mem + got, want - got);
    if (n < 0) return TWRC_FAILURE;
    if (n == 0) {
      ended = true;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // A row cut short by the page's end is dropped.
  const uint32_t whole = static_cast<uint32_t>(got / bpr);
  xfer.Compression = 0;
  xfer.BytesPerRow = bpr;
  xfer.Columns = static_cast<uint32_t>(page.Info.ImageWidth);
  xfer.Rows = whole;
  xfer.XOffset = 0;
  // YOffset is the count of rows already delivered, so strips stack in order.
  xfer.YOffset = page.RowsRead;
  xfer.BytesWritten = whole * bpr;
  page.RowsRead += whole;
  if (!page.LengthUnknown && page.RowsRead >= static_cast<uint32_t>(page.Info.ImageLength)) ended = true;
  if (!ended) return TWRC_SUCCESS;
  // A page of known length that the device ended short is a failed transfer, as the
  // native transfer answers it: its rows are not the picture the page announced.
  if (!page.LengthUnknown && page.RowsRead < static_cast<uint32_t>(page.Info.ImageLength)) return TWRC_FAILURE;
  // Once a page of unknown length ends, its real height is written back into the page's info.
  if (page.LengthUnknown) page.Info.ImageLength = static_cast<TW_INT32>(page.RowsRead);
  page.Done = true;
  return TWRC_XFERDONE;
}

// The rows are read in 32 KiB chunks. The bound is checked before each append, so the vector never
// grows past maxBytes.
bool ReadWholePage(Source& source, PageState& page, std::vector<uint8_t>& rows, size_t maxBytes) {
  const uint32_t bpr = RowBytes(page.Info);
  if (bpr == 0) return false;
  rows.clear();
  uint8_t chunk[32768];
  for (;;) {
    const long n = source.ReadPage(chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) break;
    if (rows.size() + static_cast<size_t>(n) > maxBytes) return false;
    rows.insert(rows.end(), chunk, chunk + n);
  }
  const uint32_t height = static_cast<uint32_t>(rows.size() / bpr);
  // Too few whole rows for a known length fails. Surplus bytes, including a trailing partial row,
  // are cut by the resize. For example, 32100 bytes of 320-byte rows for a 100-row page become
  // 32000.
  if (!page.LengthUnknown && height < static_cast<uint32_t>(page.Info.ImageLength)) return false;
  if (page.LengthUnknown) page.Info.ImageLength = static_cast<TW_INT32>(height);
  rows.resize(static_cast<size_t>(page.Info.ImageLength) * bpr);
  page.RowsRead = static_cast<uint32_t>(page.Info.ImageLength);
  page.Done = true;
  return true;
}

TW_UINT16 Source::NativeXfer(PageState& page, TW_HANDLE* dib) {
  const Integer bits = page.Info.BitsPerPixel;
  // Only 1, 8 and 24 bits per pixel have a DIB layout here.
  if (bits != 1 && bits != 8 && bits != 24) return TWRC_FAILURE;
  std::vector<uint8_t> rows;
  // A native page is held whole; the bound keeps a lying device from taking all memory.
  if (!ReadWholePage(*this, page, rows, size_t{1} << 30)) return TWRC_FAILURE;
  const uint32_t width = static_cast<uint32_t>(page.Info.ImageWidth);
  const uint32_t height = static_cast<uint32_t>(page.Info.ImageLength);
  const uint32_t bpr = RowBytes(page.Info);
  // DIB rows are padded to four bytes, so 7650 becomes 7652. The padding stays 0 from GHND.
  const uint32_t stride = (bpr + 3) & ~3u;
  // The palette has 2 entries at 1 bit and 256 at 8 bits, and 24 bits has none. So the header is
  // 48 bytes at 1 bit and 1064 at 8 bits.
  const uint32_t colours = bits == 24 ? 0 : (1u << bits);
  const size_t header = 40 + colours * 4;
  HGLOBAL h = GlobalAlloc(GHND, header + static_cast<size_t>(stride) * height);
  if (h == 0) return TWRC_FAILURE;
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  const int32_t w = static_cast<int32_t>(width), hgt = static_cast<int32_t>(height);
  const uint32_t size40 = 40;
  const uint16_t planes = 1, bitCount = static_cast<uint16_t>(bits);
  // These are the BITMAPINFOHEADER fields. A positive height makes the DIB bottom-up. Compression,
  // resolution and important colours stay 0 in the zeroed block.
  std::memcpy(p, &size40, 4);
  std::memcpy(p + 4, &w, 4);
  std::memcpy(p + 8, &hgt, 4);
  std::memcpy(p + 12, &planes, 2);
  std::memcpy(p + 14, &bitCount, 2);
  const uint32_t imageSize = stride * height;
  std::memcpy(p + 20, &imageSize, 4);
  const uint32_t used = colours;
  std::memcpy(p + 32, &used, 4);
  // Grey ramps, black first. A 1-bit page keeps the source's bits in its pixel
  // flavour (vanilla: 1 is black), as the memory transfer gives them; the
  // application inverts such pages itself.
  for (uint32_t i = 0; i < colours; ++i) {
    // At 1 bit the entries are 0 and 255, and at 8 bits entry i is grey i. Blue, green and red are
    // equal, so their order does not matter.
    const uint8_t g = static_cast<uint8_t>(colours == 2 ? i * 255 : i);
    p[40 + i * 4] = g;
    p[40 + i * 4 + 1] = g;
    p[40 + i * 4 + 2] = g;
  }
  for (uint32_t y = 0; y < height; ++y) {
    // The page arrives top first, but a bottom-up DIB stores its last row first.
    uint8_t* dst = p + header + static_cast<size_t>(height - 1 - y) * stride;
    const uint8_t* src = rows.data() + static_cast<size_t>(y) * bpr;
    if (bits == 24) {
      for (uint32_t x = 0; x < width; ++x) {
        // The source gives red-green-blue, and DIB pixels are blue-green-red.
        dst[x * 3] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3];
      }
    } else {
      std::memcpy(dst, src, bpr);
    }
  }
  GlobalUnlock(h);
  *dib = h;
  return TWRC_XFERDONE;
}

}  // namespace larktwain
