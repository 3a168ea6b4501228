// TIEBitmap storage: allocation in memory, in a mapped temporary file or in a
// framework bitmap; moving between them; rows of file storage.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/model/iebitmap.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

// Memory limit used when IEGetFreeMemory reports zero; AllocateImage sends a memory store larger
// than the limit to a temporary file.
constexpr DWORD kDefaultMemoryLimit = 0x2000000;  // 32 MiB
// FileScanLine and MapRowView round each map offset down to a multiple of this.
constexpr UInt64 kGranularity = TIEMemoryMapped::IEAllocationGranularity;
// GetScanLine in file storage maps this much of the file at a time (at least one row).
constexpr UInt64 kWindowBytes = UInt64{64} << 20;

// Asks for huge pages over the 2 MiB-aligned inside of a large fresh block: the first
// touch of its pixels then faults once per 2 MiB instead of once per 4 KiB page. Only
// advice; nothing changes where the kernel declines it.
void AdviseHugePages(void* block, size_t size) {
  // The start rounds up and the end rounds down to a 2 MiB boundary. For example, a 6 MiB block at
  // the 1 MiB mark advises the 4 MiB from 2 MiB to 6 MiB.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // From 4 MiB on, a block always holds at least one whole aligned 2 MiB span, so smaller blocks
  // are skipped.
  if (size < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The limit is half the free memory, capped to the DWORD range. For example, 6 GiB free gives 3
// GiB, while 16 GiB free gives 8 GiB, which is cut to 0xFFFFFFFF.
DWORD InitialMemoryLimit() {
  const UInt64 free = IEGetFreeMemory();
  if (free == 0) return kDefaultMemoryLimit;
  return static_cast<DWORD>(std::min<UInt64>(free / 2, 0xFFFFFFFFu));
}

// Every format other than ie1g and ie24RGB gets an 8-bit framework bitmap. ie16g has already been
// turned into ie8g before this is called.
TPixelFormat FrameworkFormat(TIEPixelFormat format) {
  switch (format) {
    case ie1g: return pf1bit;
    case ie24RGB: return pf24bit;
    default: return pf8bit;
  }
}

}  // namespace

// memory_ comes from std::calloc, so it must be released with std::free.
void TIEBitmap::FreeDeleter::operator()(Byte* p) const noexcept { std::free(p); }

// Each bitmap owns a mapped-file object from construction on, and the code calls through
// mappedFile_ without a null check. SwitchTo therefore gives the source a fresh one after moving
// it out.
TIEBitmap::TIEBitmap()
    : mappedFile_(std::make_unique<TIEMemoryMapped>()), memoryLimit_(InitialMemoryLimit()) {}

// Builds an 8-bit grey store filled with 255 and marked as an alpha channel. An ieTBitmap request
// is stored in memory instead.
TIEBitmap::TIEBitmap(Integer width, Integer height, TIELocation location) : TIEBitmap() {
  isAlphaChannel_ = true;
  location_ = location == ieTBitmap ? ieMemory : location;
  Allocate(width, height, ie8g);
  Fill(255);
}

// With keepBitmap false, an owned framework bitmap is destroyed, while an adopted one is only
// forgotten, because ownedBitmap_ never holds it.
TIEBitmap::~TIEBitmap() { FreeImage(); }

// ---------------------------------------------------------------------------
// Allocation

void TIEBitmap::Allocate(Integer width, Integer height, TIEPixelFormat format) {
  ReleaseImage(true);
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixelFormat_ = format;
  AllocateImage();
}

// Unlike ReleaseImage, this release keeps width_, height_ and pixelFormat_, which the allocation
// below needs.
void TIEBitmap::AllocateImage() {
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == ienull) return;
  // A failed allocation leaves no half-built storage behind.
  ScopeGuard releaseOnFailure([this] { ReleaseImage(true); });
  // Whatever storage a previous allocation left goes first.
  ReleaseWindow();
  // Kept row views and the window belong to the mapped file, so they are unmapped before the file
  // is deallocated.
  for (const KeptRow& kept : keptRows_) mappedFile_->UnMap(kept.view);
  keptRows_.clear();
  mappedFile_->DeAllocate();
  memory_.reset();
  scanLines_.clear();

  // make_unique of an array value-initialises, so all 256 entries start at zero.
  if (pixelFormat_ == ie8p) {
    palette_ = std::make_unique<TRGB[]>(256);
    paletteCount_ = 256;
  } else {
    palette_.reset();
    paletteCount_ = 0;
  }
  // Framework bitmaps hold no 16-bit grey.
  if (location_ == ieTBitmap && pixelFormat_ == ie16g) pixelFormat_ = ie8g;
  bitCount_ = IEPixelFormatBits(pixelFormat_);
  // Rows are padded to 4 bytes. For example, 10 pixels at 24 bits take 30 bytes, padded to 32.
  rowLen_ = _BitmapRowLen(width_, bitCount_);
  // The product is taken in 64 bits so large pictures do not overflow; for example, 32 bytes ×
  // 200000 rows gives 6400000.
  const UInt64 size = static_cast<UInt64>(rowLen_) * static_cast<UInt64>(height_);

  // The size decides between memory and a file: a file request under the limit moves to memory,
  // and a memory request over it moves to a file. A size equal to the limit keeps what was asked
  // for, and ieTBitmap is never moved.
  if (location_ == ieFile && size < memoryLimit_) location_ = ieMemory;
  else if (location_ == ieMemory && size > memoryLimit_) location_ = ieFile;

  // The 64-bit size is passed as its low and high DWORDs. If the file cannot be created, the store
  // falls back to memory.
  if (location_ == ieFile &&
      !mappedFile_->AllocateFile("", static_cast<DWORD>(size), static_cast<DWORD>(size >> 32)))
    location_ = ieMemory;

  if (location_ == ieMemory) {
    // This matters only where size_t is narrower than 64 bits, since calloc takes a size_t.
    if (size > SIZE_MAX) throw EOutOfMemory("Out of memory");
    // calloc zeroes the pixels. File storage gets no buffer here; its rows are mapped on demand.
    memory_.reset(static_cast<Byte*>(std::calloc(static_cast<size_t>(size), 1)));
    if (!memory_) throw EOutOfMemory("Out of memory");
    AdviseHugePages(memory_.get(), static_cast<size_t>(size));
  } else if (location_ == ieTBitmap) {
    // A framework bitmap kept by ReleaseImage(true), or one that was adopted, is reused rather
    // than replaced.
    if (frameworkBitmap_ == nullptr) {
      ownedBitmap_ = std::make_unique<TBitmap>();
      frameworkBitmap_ = ownedBitmap_.get();
    }
    // Emptied first, so the new pixels start zero.
    frameworkBitmap_->SetSize(0, 0);
    frameworkBitmap_->SetPixelFormat(FrameworkFormat(pixelFormat_));
    if (pixelFormat_ == ie1g) frameworkBitmap_->SetMonochrome(true);
    frameworkBitmap_->SetSize(width_, height_);
    // The scan-line pointers are cached because SetSize has just changed every row address.
    BuildBitmapScanlines();
  }
  full_ = false;
  // From here on, the new storage stays even if nothing else runs.
  releaseOnFailure.Dismiss();
}

void TIEBitmap::FreeImage() { ReleaseImage(false); }

// When keepBitmap is true, it only matters for ieTBitmap storage. location_ and pixelFormat_
// survive the release, so AllocateImage can rebuild the same kind of store.
void TIEBitmap::ReleaseImage(bool keepBitmap) {
  ReleaseWindow();
  for (const KeptRow& kept : keptRows_) mappedFile_->UnMap(kept.view);
  keptRows_.clear();
  mappedFile_->DeAllocate();
  alphaPlane_.reset();
  palette_.reset();
  paletteCount_ = 0;
  memory_.reset();
  scanLines_.clear();
  if (!keepBitmap || location_ != ieTBitmap) {
    ownedBitmap_.reset();
    frameworkBitmap_ = nullptr;
    adopted_ = false;
  }
  width_ = height_ = rowLen_ = bitCount_ = 0;
  full_ = false;
}

// Hands every buffer, view and the mapped file to dest after emptying dest, and leaves this empty.
// location_ and pixelFormat_ stay as they were in the source, and memoryLimit_ is not passed on.
void TIEBitmap::SwitchTo(TIEBitmap* dest) {
  if (dest == nullptr || dest == this) return;
  dest->FreeImage();
  dest->width_ = width_;
  dest->height_ = height_;
  dest->bitCount_ = bitCount_;
  dest->rowLen_ = rowLen_;
  dest->pixelFormat_ = pixelFormat_;
  dest->palette_ = std::move(palette_);
  dest->paletteCount_ = paletteCount_;
  dest->alphaPlane_ = std::move(alphaPlane_);
  dest->isAlphaChannel_ = isAlphaChannel_;
  dest->memory_ = std::move(memory_);
  dest->ownedBitmap_ = std::move(ownedBitmap_);
  dest->frameworkBitmap_ = frameworkBitmap_;
  dest->scanLines_ = std::move(scanLines_);
  dest->location_ = location_;
  dest->full_ = full_;
  dest->adopted_ = adopted_;
  dest->mappedFile_ = std::move(mappedFile_);
  // The window pointer stays valid in dest because the mapped file that owns the view moves along
  // with it.
  dest->window_ = window_;
  dest->windowStart_ = windowStart_;
  dest->windowEnd_ = windowEnd_;
  dest->keptRows_ = std::move(keptRows_);
  dest->defaultDitherMethod_ = defaultDitherMethod_;

  // The old mapped file now belongs to dest, so the source needs a fresh one for later calls.
  mappedFile_ = std::make_unique<TIEMemoryMapped>();
  keptRows_.clear();
  scanLines_.clear();
  window_ = nullptr;
  windowStart_ = windowEnd_ = 0;
  frameworkBitmap_ = nullptr;
  width_ = height_ = bitCount_ = rowLen_ = paletteCount_ = 0;
  isAlphaChannel_ = full_ = adopted_ = false;
}

void TIEBitmap::TakeAlphaFrom(TIEBitmap& from) {
  alphaPlane_ = std::move(from.alphaPlane_);
  isAlphaChannel_ = from.isAlphaChannel_;
}

// Moves the contents into a temporary, reallocates here under the new location, and copies the
// pixels back. When old goes out of scope, the old storage is freed.
void TIEBitmap::SetLocation(TIELocation location) {
  if (location == location_) return;
  TIEBitmap old;
  SwitchTo(&old);
  location_ = location;
  {
    // The guard moves the pixels back into this, including their previous location, if Allocate
    // throws.
    ScopeGuard putBack([&] { old.SwitchTo(this); });  // the pixels stay where they were
    // Allocate may still choose another location, because of the memory limit or a failed file
    // allocation.
    Allocate(old.width_, old.height_, old.pixelFormat_);
    putBack.Dismiss();
  }
  // Allocate's release dropped the alpha plane, so it is taken back from the temporary.
  TakeAlphaFrom(old);
  if (width_ > 0 && height_ > 0 && bitCount_ > 0) CopyPixelsFrom(&old);
  // Only as many entries as both palettes hold are copied.
  if (paletteCount_ > 0 && old.palette_)
    std::memcpy(palette_.get(), old.palette_.get(),
                sizeof(TRGB) * static_cast<size_t>(std::min(paletteCount_, old.paletteCount_)));
  UpdateTBitmapPalette();
  // AllocateImage cleared full_, so the old value is restored here.
  full_ = old.full_;
}

// ---------------------------------------------------------------------------
// Framework bitmaps

void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeOld) {
  if (bitmap != nullptr && bitmap == ownedBitmap_.get()) {
    // Our own framework bitmap stays ours (freeing it first would free the argument):
    // its fields are read again.
    if (freeOld) RemoveAlphaChannel();
    RefreshFromFramework();
    return;
  }
  if (freeOld) FreeImage();
  if (bitmap == nullptr) return;
  // The pixels held so far go; an alpha plane stays unless freeOld dropped it.
  std::unique_ptr<TIEBitmap> alpha = std::move(alphaPlane_);
  const bool isAlpha = isAlphaChannel_;
  ReleaseImage(false);
  alphaPlane_ = std::move(alpha);
  isAlphaChannel_ = isAlpha;
  frameworkBitmap_ = bitmap;
  // adopted_ marks a bitmap the caller handed in; ownedBitmap_ stays empty, so this bitmap is
  // never deleted here.
  adopted_ = true;
  location_ = ieTBitmap;
  // Because the format is reset here, a pf8bit bitmap adopted through this path maps to ienull in
  // RefreshFromFramework.
  pixelFormat_ = ienull;
  RefreshFromFramework();
}

// Derives the store format from the framework's pixel format. pf8bit keeps ie8p or ie8g only when
// the store already had that format, and the palette survives only for ie8p.
void TIEBitmap::RefreshFromFramework() {
  const TPixelFormat framework = frameworkBitmap_->GetPixelFormat();
  TIEPixelFormat format = ienull;
  if (framework == pf1bit) format = ie1g;
  else if (framework == pf24bit) format = ie24RGB;
  else if (framework == pf8bit && (pixelFormat_ == ie8p || pixelFormat_ == ie8g)) format = pixelFormat_;
  if (format != ie8p) {
    palette_.reset();
    paletteCount_ = 0;
  }
  pixelFormat_ = format;
  scanLines_.clear();
  if (format == ienull) {
    // Rows of any other format do not match a store format: no pixels.
    width_ = height_ = bitCount_ = rowLen_ = 0;
    return;
  }
  // The size is read back from the framework bitmap, so rowLen_ and scanLines_ match its actual
  // rows.
  width_ = frameworkBitmap_->GetWidth();
  height_ = frameworkBitmap_->GetHeight();
  bitCount_ = IEPixelFormatBits(pixelFormat_);
  rowLen_ = _BitmapRowLen(width_, bitCount_);
  BuildBitmapScanlines();
}

// Caches one pointer per framework row. The cache must be rebuilt after every SetSize, and it
// follows the framework's own height and width rather than width_ and height_.
void TIEBitmap::BuildBitmapScanlines() {
  scanLines_.clear();
  if (frameworkBitmap_ == nullptr) return;
  const Integer height = frameworkBitmap_->GetHeight();
  if (height <= 0 || frameworkBitmap_->GetWidth() <= 0) return;
  scanLines_.resize(static_cast<size_t>(height));
  for (Integer r = 0; r < height; ++r)
    scanLines_[static_cast<size_t>(r)] = static_cast<Byte*>(frameworkBitmap_->ScanLine(r));
}

void TIEBitmap::FreeBitmapScanlines() { scanLines_.clear(); }

// SetLocation returns early when the store is already ieTBitmap, and an empty store allocates
// nothing, so a bitmap may still be missing after it.
TCanvas* TIEBitmap::GetCanvas() {
  SetLocation(ieTBitmap);
  if (frameworkBitmap_ == nullptr) {
    ownedBitmap_ = std::make_unique<TBitmap>();
    frameworkBitmap_ = ownedBitmap_.get();
  }
  return frameworkBitmap_->GetCanvas();
}

void TIEBitmap::UpdateTBitmapPalette() {
  if (location_ != ieTBitmap || frameworkBitmap_ == nullptr) return;
  if (frameworkBitmap_->GetPixelFormat() != pf8bit) return;
  // An ie8g store shows through a grey ramp.
  if (pixelFormat_ != ie8p && pixelFormat_ != ie8g) return;
  if (pixelFormat_ == ie8p && paletteCount_ < 1) return;
  const Integer count = pixelFormat_ == ie8p ? paletteCount_ : 256;
  // The buffer holds LOGPALETTE and count entries, which is enough for palPalEntry to be indexed
  // up to count - 1.
  std::vector<Byte> buffer(sizeof(LOGPALETTE) + static_cast<size_t>(count) * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
  // 0x300 is the palette version GDI's CreatePalette expects.
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(count);
  for (Integer i = 0; i < count; ++i) {
    PALETTEENTRY& e = log->palPalEntry[i];
    if (pixelFormat_ == ie8p) {
      e = PALETTEENTRY{palette_[static_cast<size_t>(i)].r, palette_[static_cast<size_t>(i)].g,
                       palette_[static_cast<size_t>(i)].b, 0};
    } else {
      const auto v = static_cast<Byte>(i);
      e = PALETTEENTRY{v, v, v, 0};
    }
  }
  frameworkBitmap_->SetPalette(CreatePalette(log));
}

// ---------------------------------------------------------------------------
// Rows of file storage

void TIEBitmap::ReleaseWindow() const {
  if (window_ == nullptr) return;
  mappedFile_->UnMap(window_);
  window_ = nullptr;
  windowStart_ = windowEnd_ = 0;
}

// One window of up to 64 MiB is kept mapped at a time. Rows inside it are returned directly, and
// any other row replaces it, so an earlier pointer from here becomes invalid.
void* TIEBitmap::FileScanLine(Integer row) const {
  const UInt64 offset = static_cast<UInt64>(row) * static_cast<UInt64>(rowLen_);
  const UInt64 end = offset + static_cast<UInt64>(rowLen_);
  if (window_ != nullptr && offset >= windowStart_ && end <= windowEnd_)
    return window_ + (offset - windowStart_);

  // Walking up the picture, the window ends at the row asked for; otherwise it
  // starts there.
  const bool backwards = window_ != nullptr && offset < windowStart_;
  ReleaseWindow();
  const UInt64 fileSize = static_cast<UInt64>(rowLen_) * static_cast<UInt64>(height_);
  UInt64 start = offset - offset % kGranularity;
  // The window covers at least the whole row and otherwise runs up to 64 MiB, without passing the
  // end of the file.
  UInt64 length = std::max(end - start, std::min(kWindowBytes, fileSize - start));
  if (backwards) {
    // Walking backwards, the window is the 64 MiB ending at the requested row, with its start
    // rounded down to the granularity. Near the top of the file it begins at 0.
    const UInt64 low = end > kWindowBytes ? end - kWindowBytes : 0;
    start = low - low % kGranularity;
    length = end - start;
  }
  // The 64-bit start is split into its high and low DWORDs.
  void* view = mappedFile_->Map(static_cast<DWORD>(start >> 32), static_cast<DWORD>(start),
                                static_cast<DWORD>(length));
  if (view == nullptr) {
    mappedFile_->UnMap(nullptr);
    throw EOutOfMemory("Cannot map a row of the image file");
  }
  window_ = static_cast<Byte*>(view);
  windowStart_ = start;
  windowEnd_ = start + length;
  return window_ + (offset - start);
}

// Maps a view of just one row. The view starts at the granularity boundary below the row, and
// shift is the row's offset inside it. The view is returned through the parameter so that it can
// be unmapped later.
void* TIEBitmap::MapRowView(Integer row, void*& view) {
  const UInt64 offset = static_cast<UInt64>(row) * static_cast<UInt64>(rowLen_);
  const UInt64 start = offset - offset % kGranularity;
  const auto shift = static_cast<DWORD>(offset - start);
  view = mappedFile_->Map(static_cast<DWORD>(start >> 32), static_cast<DWORD>(start),
                          shift + static_cast<DWORD>(rowLen_));
  if (view == nullptr) {
    mappedFile_->UnMap(nullptr);
    throw EOutOfMemory("Cannot map a row of the image file");
  }
  return static_cast<Byte*>(view) + shift;
}

// For file storage, each call maps its own view and records it, so several rows stay valid at
// once, unlike the rows from the single window. Each call must be paired with FreeRow.
void* TIEBitmap::GetRow(Integer row) {
  if (location_ != ieFile) return GetScanLine(row);
  void* view = nullptr;
  void* address = MapRowView(row, view);
  keptRows_.push_back({row, view});
  return address;
}

void TIEBitmap::FreeRow(Integer row) {
  if (location_ != ieFile) return;
  // The search runs from the newest entry, so a row fetched twice frees its latest view first.
  for (auto it = keptRows_.rbegin(); it != keptRows_.rend(); ++it) {
    if (it->row != row) continue;
    mappedFile_->UnMap(it->view);
    // std::next(it).base() is the forward iterator to the same element that it points to.
    keptRows_.erase(std::next(it).base());
    return;
  }
}
