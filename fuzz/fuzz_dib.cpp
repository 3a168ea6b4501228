// Packed DIBs come from the clipboard, capture drivers and AVI frames, written by
// other programs: the three readers take any bytes, with their count known. Each
// answers 0 with its destination exactly as it was, or the DIB's bit count with a
// picture of the header's size that the bytes can describe. The store and section
// readers judge the same header alike, and the framework bitmap reader reads what
// the store reader reads.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_codec_support.h"
#include "fuzz/fuzz_support.h"
#include "image/model/iebitmap.h"
#include "image/proc/dadiravproc.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/GlobalMemory.h"

namespace {

constexpr fuzzsupport::InvariantCheck Check("DIB");

// Pictures compared pixel for pixel between readers are kept small.
constexpr Int64 kMaxComparedPixels = 4096;

// Whether the header names a layout of rows (BI_RGB to BI_BITFIELDS): YUV frames (a
// FOURCC in biCompression) are for the store readers alone.
bool RowLayout(const BITMAPINFOHEADER& header) { return header.biCompression <= BI_BITFIELDS; }

std::string StoreBytes(TIEBitmap& b) {
  std::string out = std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()) + "/" +
                    std::to_string(static_cast<int>(b.GetPixelFormat())) + ":";
  if (b.GetWidth() <= 0 || b.GetHeight() <= 0) return out;
  const size_t rowBytes =
      b.GetPixelFormat() == ie1g ? (static_cast<size_t>(b.GetWidth()) + 7) / 8 : static_cast<size_t>(b.GetWidth()) * 3;
  for (Integer y = 0; y < b.GetHeight(); ++y) out.append(static_cast<const char*>(b.GetScanLine(y)), rowBytes);
  return out;
}

std::string SectionBytes(TIEDibbitmap& b) {
  std::string out =
      std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()) + "/" + std::to_string(b.GetBitCount()) + ":";
  if (b.GetBits() == nullptr) return out;
  for (Integer y = 0; y < b.GetHeight(); ++y)
    out.append(static_cast<const char*>(b.GetScanLine(y)), static_cast<size_t>(b.GetRowLen()));
  return out;
}

// A framework bitmap's pixels, seen through a store that wraps it.
std::string FrameworkBytes(TBitmap& b) {
  TIEBitmap view;
  view.EncapsulateTBitmap(&b, false);
  return StoreBytes(view);
}

// The store's picture and the framework bitmap's are the same.
bool SamePicture(TIEBitmap& store, TBitmap& framework) {
  TIEBitmap view;
  view.EncapsulateTBitmap(&framework, false);
  return fuzzsupport::SamePixels(store, view);
}

// A picture read from size bytes holds at most 8 pixels a byte (1-bit rows).
bool DescribedByTheBytes(Integer width, Integer height, size_t size) {
  return static_cast<Int64>(width) * height <= static_cast<Int64>(size) * 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // At the input's exact size, as the readers are told.
  const uintptr_t dib = reinterpret_cast<uintptr_t>(data);
  const Int64 dibSize = static_cast<Int64>(size);
  BITMAPINFOHEADER header{};
  if (size >= sizeof header) std::memcpy(&header, data, sizeof header);
  const Word declared = header.biBitCount;

  // Destinations that already hold a picture, so a refusal that touched them shows.
  TIEBitmap store;
  store.Allocate(3, 2, ie24RGB);
  store.Fill(0x123456);
  const std::string storeBefore = StoreBytes(store);
  const Word intoStore = _CopyDIB2BitmapEx(dib, &store, nullptr, true, dibSize);
  if (intoStore == 0) {
    Check(StoreBytes(store) == storeBefore, "a refused DIB changed the store");
  } else {
    Check(intoStore == declared, "the store reader answered another bit count");
    Check(store.GetWidth() == header.biWidth &&
              store.GetHeight() == (header.biHeight < 0 ? -static_cast<Int64>(header.biHeight) : header.biHeight),
          "the store differs from the header's size");
    Check(DescribedByTheBytes(store.GetWidth(), store.GetHeight(), size), "a picture larger than its bytes");
  }

  TIEDibbitmap section;
  section.AllocateBits(3, 2, 24);
  std::memset(section.GetBits(), 0x5A, static_cast<size_t>(section.GetRowLen()) * 2);
  const std::string sectionBefore = SectionBytes(section);
  const Word intoSection = _IECopyDIB2Bitmap2Ex(dib, &section, nullptr, true, dibSize);
  if (intoSection == 0) {
    Check(SectionBytes(section) == sectionBefore, "a refused DIB changed the section");
  } else {
    Check(intoSection == declared, "the section reader answered another bit count");
    Check(DescribedByTheBytes(section.GetWidth(), section.GetHeight(), size), "a section larger than its bytes");
  }
  if (size >= sizeof header && RowLayout(header))
    Check((intoStore == 0) == (intoSection == 0), "the store and section readers judged the header apart");

  // The framework bitmap reader, through a global memory block of the same bytes.
  const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
  if (mem == 0) return 0;
  if (size > 0) {
    std::memcpy(GlobalLock(mem), data, size);
    GlobalUnlock(mem);
  }
  TBitmap framework;
  framework.SetPixelFormat(pf24bit);
  framework.SetSize(3, 2);
  std::memset(framework.ScanLine(1), 0x77, 9);
  const std::string frameworkBefore = FrameworkBytes(framework);
  const Word intoFramework = _CopyDIB2Bitmap(mem, &framework, nullptr, false);
  GlobalFree(mem);
  Check(intoFramework == intoStore, "the framework bitmap and store readers answered apart");
  if (intoFramework == 0) {
    Check(FrameworkBytes(framework) == frameworkBefore, "a refused DIB changed the framework bitmap");
  } else if (static_cast<Int64>(store.GetWidth()) * store.GetHeight() <= kMaxComparedPixels) {
    Check(SamePicture(store, framework), "the framework bitmap and store readers read apart");
  }
  return 0;
}
