// TIEVirtualDIBList: the thumbnail grid's images in one mapped temporary file.
#include "image/model/ievirtualdiblist.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "image/model/iebitmap.h"
#include "image/model/ieutils.h"
#include "platform/vcl/Graphics.h"

namespace {

// The largest multiple of kBlockUnit that a DWORD can hold, 2^32 − kBlockUnit, when kBlockUnit is
// a power of two; BlockFor rejects data above it, so rounding up never carries past 32 bits and
// the DWORD casts in AllocImage keep every bit.
constexpr UInt64 kMaxDibBlock = std::numeric_limits<DWORD>::max() - TIEVirtualDIBList::kBlockUnit + 1;

// Only 1-bit images keep their depth; every other requested count is stored as 24-bit, so the list
// holds just these two layouts.
Integer StoredBitCount(Integer bitCount) { return bitCount == 1 ? 1 : 24; }

// The bytes an image of that geometry uses in its block: header, palette and rows
// (width and height positive, bitCount as stored: at most 24, so that the product of
// any two Integers fits in 64 bits).
UInt64 DataFor(Integer width, Integer height, Integer bitCount) {
  // The row length is multiplied by the height in 64 bits before kHeaderSize is added, so a huge
  // image gives a huge count instead of wrapping; 100 rows of 300 bytes give 30000 + kHeaderSize.
  return static_cast<UInt64>(IEBitmapRowLen64(width, bitCount)) * static_cast<UInt64>(height) +
         TIEVirtualDIBList::kHeaderSize;
}

// The block such an image takes, a multiple of kBlockUnit; 0 when it is beyond what a
// block's 32-bit size can count.
UInt64 BlockFor(Integer width, Integer height, Integer bitCount) {
  const UInt64 data = DataFor(width, height, bitCount);
  // Too large is reported as 0, which every caller treats as failure.
  if (data > kMaxDibBlock) return 0;
  // Rounds up by adding kBlockUnit − 1 and masking off the low bits; with a unit of 4096, data of
  // 5000 becomes 9095 & ~4095 = 8192, while data of 8192 stays 8192.
  return (data + TIEVirtualDIBList::kBlockUnit - 1) & ~static_cast<UInt64>(TIEVirtualDIBList::kBlockUnit - 1);
}

// A framework bitmap in a depth the list stores: itself when pf1bit or pf24bit,
// else a pf24bit copy kept in holder.
TBitmap* StorableBitmap(TBitmap* bitmap, std::unique_ptr<TBitmap>& holder) {
  const TPixelFormat format = bitmap->GetPixelFormat();
  // These two formats are used without a copy, and holder stays empty.
  if (format == pf1bit || format == pf24bit) return bitmap;
  // The copy lives in holder, so the returned pointer is valid only while the caller keeps holder
  // in scope.
  holder = std::make_unique<TBitmap>();
  holder->Assign(bitmap);
  holder->SetPixelFormat(pf24bit);
  return holder.get();
}

}  // namespace

TIEVirtualDIBList::TIEVirtualDIBList() : mappedFile_(std::make_unique<TIEMemoryMapped>()) {
  // On a fresh mapping ReAllocateBits takes its FreeBits path and creates the backing file at the
  // current fileSize_.
  ReAllocateBits();
}

// FreeBits deletes the handed-out bitmaps and every image info as well as the mapping, so pointers
// obtained from GetBitmap or the Add methods dangle afterwards.
TIEVirtualDIBList::~TIEVirtualDIBList() { FreeBits(); }

void TIEVirtualDIBList::SetMaxMapped(Integer value) {
  // Values below 1 are raised to 1; surplus views are dropped from the front, which MapImage keeps
  // as the least recently used.
  maxMapped_ = std::max(value, 1);
  while (static_cast<Integer>(mapped_.size()) > maxMapped_) DiscardImage(*mapped_.front());
}

bool TIEVirtualDIBList::Contains(PIEVirtualImageInfo image) const {
  // The set lookup turns away null, deleted and foreign pointers before any field of them is read,
  // which is why the public readers and writers start with this test.
  return image != nullptr && known_.count(image) != 0;
}

Integer TIEVirtualDIBList::IndexOf(PIEVirtualImageInfo image) const {
  if (image == nullptr) return -1;
  // A linear scan; the index is the image's position in images_, which follows the order of
  // adding.
  auto it = std::find(images_.begin(), images_.end(), image);
  return it == images_.end() ? -1 : static_cast<Integer>(it - images_.begin());
}

PIEVirtualImageInfo TIEVirtualDIBList::GetImage(Integer index) const {
  // Out-of-range indexes, negative ones included, give null.
  if (index < 0 || index >= GetImageCount()) return nullptr;
  return images_[static_cast<size_t>(index)];
}

bool TIEVirtualDIBList::IsMapped(PIEVirtualImageInfo image) const {
  return std::find(mapped_.begin(), mapped_.end(), image) != mapped_.end();
}

// --- Space -----------------------------------------------------------------------------------

bool TIEVirtualDIBList::ReAllocateBits() {
  // A live file is resized in place, but every view is unmapped first so no image keeps a View
  // into the old mapping; each image is mapped again on its next MapImage.
  if (mappedFile_->IsAllocated()) {
    DiscardAll();
    // The 64-bit fileSize_ is passed as its low DWORD, then its high DWORD.
    return mappedFile_->ReAllocateFile(static_cast<DWORD>(fileSize_), static_cast<DWORD>(fileSize_ >> 32));
  }
  // Without a live file the whole list is reset before a new file of fileSize_ bytes is created.
  FreeBits();
  return mappedFile_->AllocateFile("", static_cast<DWORD>(fileSize_), static_cast<DWORD>(fileSize_ >> 32));
}

// The order matters: handed-out bitmaps are freed from the back so the remaining indexes stay
// valid, views are unmapped before the infos that record them are deleted, and the file goes last.
void TIEVirtualDIBList::FreeBits() {
  while (!handedOut_.empty()) FreeHandedOut(static_cast<Integer>(handedOut_.size()) - 1);
  DiscardAll();
  // Each info was allocated in AddBlankImage and is owned by the list.
  for (PIEVirtualImageInfo info : images_) delete info;
  images_.clear();
  known_.clear();
  mapped_.clear();
  freeBlocks_.clear();
  // fileSize_ is left as it is; only the append position goes back to the start.
  mappedFile_->DeAllocate();
  nextFree_ = 0;
}

// Gives info a block and a mapped view: the first free block large enough is reused, otherwise the
// block is appended at nextFree_ and the file grown as needed; if mapping fails the block is
// handed back and BlockSize cleared.
bool TIEVirtualDIBList::AllocImage(TIEVirtualImageInfo& info, Integer width, Integer height,
                                   Integer bitCount) {
  // Empty or negative sizes fail before any space is touched.
  if (width < 1 || height < 1) return false;
  bitCount = StoredBitCount(bitCount);
  const UInt64 block = BlockFor(width, height, bitCount);
  if (block == 0) return false;
  const auto blockSize = static_cast<DWORD>(block);
  const UInt64 data = DataFor(width, height, bitCount);

  UInt64 offset = 0;
  bool reused = false;
  // First fit, not best fit: a small image can take a large free block.
  auto fit = std::find_if(freeBlocks_.begin(), freeBlocks_.end(),
                          [blockSize](const FreeBlock& b) { return b.Size >= blockSize; });
  FreeBlock taken{};
  if (fit != freeBlocks_.end()) {
    taken = *fit;
    offset = fit->Offset;
    freeBlocks_.erase(fit);
    reused = true;
  } else {
    // The growth step only widens: when a block exceeds it, the step becomes the previous block
    // plus this one, capped at kMaxDibBlock; a last block of 64 KB and a new one of 128 KB with a
    // 96 KB step give a 192 KB step.
    if (growthStep_ < blockSize) {
      const UInt64 widened = static_cast<UInt64>(lastBlockSize_) + blockSize;
      growthStep_ = static_cast<DWORD>(std::min<UInt64>(widened, kMaxDibBlock));
    }
    // Remembered for the next widening of the step.
    lastBlockSize_ = blockSize;
    const UInt64 newEnd = nextFree_ + blockSize;
    // A wrapped 64-bit end offset fails instead of overlapping the start of the file.
    if (newEnd < nextFree_) return false;
    if (newEnd > fileSize_) {
      const UInt64 oldSize = fileSize_;
      UInt64 size = fileSize_;
      // The file grows in whole steps: with fileSize_ 1024 KB, nextFree_ 1000 KB, a 128 KB block
      // and a 192 KB step, newEnd 1128 KB needs one step, giving 1216 KB.
      while (newEnd > size) {
        if (size + growthStep_ < size) return false;
        size += growthStep_;
      }
      fileSize_ = size;
      // Resizing unmaps every image; on failure the old size is put back so fileSize_ still
      // describes the file.
      if (!ReAllocateBits()) {
        fileSize_ = oldSize;
        return false;
      }
    }
    offset = nextFree_;
    nextFree_ = newEnd;
  }
  info.Offset = offset;
  // DataSize fits 32 bits because BlockFor already held the data to kMaxDibBlock.
  info.DataSize = static_cast<DWORD>(data);
  info.BlockSize = blockSize;
  // View and HandedOut are reset because CopyFromBitmap passes an info that was already in use.
  info.View = nullptr;
  info.HandedOut = false;
  info.OriginalWidth = width;
  info.OriginalHeight = height;
  info.Width = width;
  info.Height = height;
  info.BitCount = bitCount;
  // Neither caller has this info in mapped_ at this point, so MapImage maps the new block and may
  // evict the least recently used view.
  if (!MapImage(info)) {
    // The block goes back where it came from, so nothing is lost or shared.
    if (reused)
      freeBlocks_.push_back(taken);
    else if (nextFree_ == offset + blockSize)
      nextFree_ = offset;
    else
      freeBlocks_.push_back(FreeBlock{offset, blockSize});
    // BlockSize 0 is what MapImage tests to refuse an image without storage.
    info.BlockSize = 0;
    info.DataSize = 0;
    return false;
  }
  // The header can only be written once View points into the block.
  WriteHeader(info);
  return true;
}

void TIEVirtualDIBList::WriteHeader(TIEVirtualImageInfo& info) {
  // Zeroed first, so every field not set below is 0.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = info.Width;
  // A positive height marks a bottom-up DIB, so every copy in this file stores source row h − k −
  // 1 as the view's row k.
  header.biHeight = info.Height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(info.BitCount);
  header.biCompression = BI_RGB;
  std::memcpy(info.View, &header, sizeof(header));
  // Two RGBQUAD entries, black then white, follow the 40-byte header; they are written for 24-bit
  // images too, so the header area spans 48 bytes.
  const Byte palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  std::memcpy(info.View + 40, palette, sizeof(palette));
}

bool TIEVirtualDIBList::MapImage(TIEVirtualImageInfo& info) {
  // An image already mapped only moves to the back, which keeps mapped_ ordered from least to most
  // recently used.
  auto it = std::find(mapped_.begin(), mapped_.end(), &info);
  if (it != mapped_.end()) {
    mapped_.erase(it);
    mapped_.push_back(&info);
    return true;
  }
  if (info.BlockSize == 0) return false;
  // Views are dropped from the front until one more fits, so the count stays at most maxMapped_.
  while (!mapped_.empty() && static_cast<Integer>(mapped_.size()) + 1 > maxMapped_)
    DiscardImage(*mapped_.front());
  // The 64-bit offset is split into high and low DWORDs, and the view covers the whole block.
  void* view = mappedFile_->Map(static_cast<DWORD>(info.Offset >> 32), static_cast<DWORD>(info.Offset),
                                info.BlockSize);
  if (view == nullptr) {
    mappedFile_->UnMap(nullptr);  // a refused view is listed all the same
    return false;
  }
  info.View = static_cast<Byte*>(view);
  mapped_.push_back(&info);
  return true;
}

void TIEVirtualDIBList::DiscardImage(TIEVirtualImageInfo& info) {
  // Only a listed image is unmapped, but View is cleared either way so no stale pointer survives.
  auto it = std::find(mapped_.begin(), mapped_.end(), &info);
  if (it != mapped_.end()) {
    mapped_.erase(it);
    if (info.View != nullptr) mappedFile_->UnMap(info.View);
  }
  info.View = nullptr;
}

// Drains from the back; each DiscardImage removes its entry, so the loop ends.
void TIEVirtualDIBList::DiscardAll() {
  while (!mapped_.empty()) DiscardImage(*mapped_.back());
}

void TIEVirtualDIBList::PrepareSpaceFor(Integer width, Integer height, Integer bitCount,
                                        Integer count) {
  // Reserves room for count images of one size in a single resize, so later appends do not each
  // grow the file.
  if (width < 1 || height < 1 || count < 1) return;
  const UInt64 block = BlockFor(width, height, StoredBitCount(bitCount));
  // Keeps fileSize_ + block × count within 64 bits; 10 images of a 64 KB block add 640 KB.
  if (block == 0 || static_cast<UInt64>(count) > (std::numeric_limits<UInt64>::max() - fileSize_) / block)
    return;
  const UInt64 oldSize = fileSize_;
  fileSize_ += block * static_cast<UInt64>(count);
  // Resizing drops every view; on failure the size is restored.
  if (!ReAllocateBits()) fileSize_ = oldSize;
}

// --- Adding and deleting ---------------------------------------------------------------------

PIEVirtualImageInfo TIEVirtualDIBList::AddBlankImage(Integer width, Integer height, Integer bitCount) {
  // Owned by the unique_ptr until AllocImage succeeds, so a failure frees it; afterwards images_
  // and known_ hold the raw pointer until RemoveImageInfo or FreeBits deletes it.
  auto info = std::make_unique<TIEVirtualImageInfo>();
  if (!AllocImage(*info, width, height, bitCount)) return nullptr;
  images_.push_back(info.get());
  known_.insert(info.get());
  return info.release();
}

PIEVirtualImageInfo TIEVirtualDIBList::AddIEBitmap(TIEBaseBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  const Integer w = bitmap->GetWidth();
  const Integer h = bitmap->GetHeight();
  const TIEPixelFormat format = bitmap->GetPixelFormat();
  auto* store = dynamic_cast<TIEBitmap*>(bitmap);
  // Formats other than 1 and 24 bits are read pixel by pixel, which only a full
  // pixel store offers.
  if (format != ie1g && format != ie24RGB && store == nullptr) return nullptr;
  // A 1-bit source stays 1-bit; every other format is stored at 24 bits.
  PIEVirtualImageInfo info = AddBlankImage(w, h, format == ie1g ? 1 : 24);
  if (info == nullptr) return nullptr;
  const auto rowLen = static_cast<size_t>(_BitmapRowLen(w, info->BitCount));
  for (Integer k = 0; k < h; ++k) {
    // View row k takes source row h − k − 1 because the header marks the DIB bottom-up.
    Byte* dst = info->View + kHeaderSize + static_cast<size_t>(k) * rowLen;
    const Integer row = h - k - 1;
    if (format == ie1g || format == ie24RGB) {
      // Copies at most the shorter of the two row lengths.
      std::memcpy(dst, bitmap->GetScanLine(row), std::min(rowLen, static_cast<size_t>(bitmap->GetRowLen())));
    } else {
      auto* px = reinterpret_cast<TRGB*>(dst);
      // Any other format is converted one pixel at a time through GetPixels.
      for (Integer x = 0; x < w; ++x) px[x] = store->GetPixels(x, row);
    }
  }
  return info;
}

PIEVirtualImageInfo TIEVirtualDIBList::AddBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  return AddBitmapRect(bitmap, 0, 0, bitmap->GetWidth(), bitmap->GetHeight());
}

PIEVirtualImageInfo TIEVirtualDIBList::AddBitmapRect(TBitmap* bitmap, Integer x, Integer y,
                                                     Integer width, Integer height) {
  if (bitmap == nullptr) return nullptr;
  // Cut to the bitmap.
  const Integer x1 = std::max(x, 0);
  const Integer y1 = std::max(y, 0);
  // The sums are taken in Int64 so x + width cannot overflow, and a negative right edge becomes 0;
  // x −5 and width 20 on a 10-pixel bitmap give x1 0 and x2 min(15, 10) = 10, so 10 columns.
  const Integer x2 = std::min(static_cast<Int64>(x) + width, static_cast<Int64>(bitmap->GetWidth())) > 0
                         ? static_cast<Integer>(std::min(static_cast<Int64>(x) + width, static_cast<Int64>(bitmap->GetWidth())))
                         : 0;
  const Integer y2 = std::min(static_cast<Int64>(y) + height, static_cast<Int64>(bitmap->GetHeight())) > 0
                         ? static_cast<Integer>(std::min(static_cast<Int64>(y) + height, static_cast<Int64>(bitmap->GetHeight())))
                         : 0;
  // An empty rectangle or one wholly outside the bitmap adds nothing.
  if (x2 <= x1 || y2 <= y1) return nullptr;
  std::unique_ptr<TBitmap> holder;
  // A converted copy lives until this method returns, after its pixels are in the block.
  TBitmap* source = StorableBitmap(bitmap, holder);
  const Integer bits = source->GetPixelFormat() == pf1bit ? 1 : 24;
  PIEVirtualImageInfo info = AddBlankImage(x2 - x1, y2 - y1, bits);
  if (info == nullptr) return nullptr;
  IEBitmapMapXCopy(info->View + kHeaderSize, _BitmapRowLen(info->Width, bits), bits, source, 0, 0,
                   x1, y1, info->Width, info->Height, 1);
  return info;
}

void TIEVirtualDIBList::RemoveImageInfo(Integer index) {
  // index must be a valid position; Delete passes IndexOf of a contained image.
  PIEVirtualImageInfo info = images_[static_cast<size_t>(index)];
  // The image's handed-out bitmap is freed first, since it refers to the image.
  const Integer r = ReleaseIndexOfImage(info);
  if (r >= 0) FreeHandedOut(r);
  // The block itself is not returned here; Delete does that before calling.
  DiscardImage(*info);
  images_.erase(images_.begin() + index);
  known_.erase(info);
  delete info;
}

void TIEVirtualDIBList::Delete(PIEVirtualImageInfo image) {
  if (!Contains(image)) return;
  const Integer index = IndexOf(image);
  // The block is listed before RemoveImageInfo deletes the info holding its offset.
  if (image->BlockSize != 0) freeBlocks_.push_back(FreeBlock{image->Offset, image->BlockSize});
  RemoveImageInfo(index);
  // With the last image gone, the file shrinks to one growth step and all free blocks are dropped,
  // since no block is in use.
  if (images_.empty()) {
    fileSize_ = growthStep_;
    nextFree_ = 0;
    ReAllocateBits();
    freeBlocks_.clear();
  }
}

// --- Reading ---------------------------------------------------------------------------------

Integer TIEVirtualDIBList::GetImageWidth(PIEVirtualImageInfo image) {
  // A handed-out image answers from its bitmap, which its holder may have resized; otherwise the
  // header in the view is read, which maps the image and marks it most recently used, and a failed
  // mapping gives 0.
  if (!Contains(image)) return 0;
  if (image->HandedOut) return handedOut_[static_cast<size_t>(ReleaseIndexOfImage(image))].Bitmap->GetWidth();
  return MapImage(*image) ? reinterpret_cast<BITMAPINFOHEADER*>(image->View)->biWidth : 0;
}

Integer TIEVirtualDIBList::GetImageHeight(PIEVirtualImageInfo image) {
  if (!Contains(image)) return 0;
  if (image->HandedOut) return handedOut_[static_cast<size_t>(ReleaseIndexOfImage(image))].Bitmap->GetHeight();
  return MapImage(*image) ? reinterpret_cast<BITMAPINFOHEADER*>(image->View)->biHeight : 0;
}

Integer TIEVirtualDIBList::GetImageBitCount(PIEVirtualImageInfo image) {
  if (!Contains(image)) return 0;
  if (image->HandedOut)
    return handedOut_[static_cast<size_t>(ReleaseIndexOfImage(image))].Bitmap->GetPixelFormat() == pf1bit ? 1 : 24;
  return MapImage(*image) ? reinterpret_cast<BITMAPINFOHEADER*>(image->View)->biBitCount : 0;
}

void* TIEVirtualDIBList::GetImageBits(PIEVirtualImageInfo image) {
  if (!Contains(image)) return nullptr;
  if (image->HandedOut) {
    TBitmap* b = handedOut_[static_cast<size_t>(ReleaseIndexOfImage(image))].Bitmap;
    // The last row's scan line matches the view's layout, which starts with the bottom row.
    return b->GetHeight() > 0 ? b->ScanLine(b->GetHeight() - 1) : nullptr;
  }
  return MapImage(*image) ? image->View + kHeaderSize : nullptr;
}

BITMAPINFOHEADER* TIEVirtualDIBList::GetImageInfoHeader(PIEVirtualImageInfo image) {
  if (!Contains(image)) return nullptr;
  // The header is built in headerBuffer_, a single member, so the returned pointer is overwritten
  // by the next such call; colors[0] stays black from the zeroing.
  if (image->HandedOut) {
    TBitmap* b = handedOut_[static_cast<size_t>(ReleaseIndexOfImage(image))].Bitmap;
    headerBuffer_ = {};
    headerBuffer_.header.biSize = sizeof(BITMAPINFOHEADER);
    headerBuffer_.header.biWidth = b->GetWidth();
    headerBuffer_.header.biHeight = b->GetHeight();
    headerBuffer_.header.biPlanes = 1;
    headerBuffer_.header.biBitCount = static_cast<WORD>(b->GetPixelFormat() == pf1bit ? 1 : 24);
    headerBuffer_.header.biCompression = BI_RGB;
    headerBuffer_.colors[1] = RGBQUAD{255, 255, 255, 0};
    return &headerBuffer_.header;
  }
  return MapImage(*image) ? reinterpret_cast<BITMAPINFOHEADER*>(image->View) : nullptr;
}

Integer TIEVirtualDIBList::GetImageOriginalWidth(PIEVirtualImageInfo image) const {
  // The original size is plain data on the info, kept apart from the stored Width and Height.
  return Contains(image) ? image->OriginalWidth : 0;
}

Integer TIEVirtualDIBList::GetImageOriginalHeight(PIEVirtualImageInfo image) const {
  return Contains(image) ? image->OriginalHeight : 0;
}

void TIEVirtualDIBList::SetImageOriginalWidth(PIEVirtualImageInfo image, Integer value) {
  if (Contains(image)) image->OriginalWidth = value;
}

void TIEVirtualDIBList::SetImageOriginalHeight(PIEVirtualImageInfo image, Integer value) {
  if (Contains(image)) image->OriginalHeight = value;
}

// --- Copies ----------------------------------------------------------------------------------

void TIEVirtualDIBList::DirectCopyToBitmap(PIEVirtualImageInfo image, TBitmap* bitmap) {
  // Reads the stored pixels even for a handed-out image; GetBitmap relies on this before setting
  // HandedOut.
  if (bitmap == nullptr || !Contains(image) || !MapImage(*image)) return;
  const TPixelFormat format = image->BitCount == 1 ? pf1bit : pf24bit;
  if (bitmap->GetPixelFormat() != format || bitmap->GetWidth() != image->Width ||
      bitmap->GetHeight() != image->Height) {
    // The format is changed while the bitmap is 1×1, and the final size is set afterwards.
    bitmap->SetSize(1, 1);
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(image->Width, image->Height);
  }
  const auto rowLen = static_cast<size_t>(_BitmapRowLen(image->Width, image->BitCount));
  for (Integer k = 0; k < image->Height; ++k)
    std::memcpy(bitmap->ScanLine(image->Height - k - 1),
                image->View + kHeaderSize + static_cast<size_t>(k) * rowLen, rowLen);
}

void TIEVirtualDIBList::CopyToIEBitmap(PIEVirtualImageInfo image, TIEBitmap* bitmap) {
  // MapImage runs even for a handed-out image, so the copy still fails without a mapping.
  if (bitmap == nullptr || !Contains(image) || !MapImage(*image)) return;
  if (image->HandedOut) {
    // For a handed-out image the bitmap holds the current picture.
    bitmap->CopyFromTBitmap(handedOut_[static_cast<size_t>(ReleaseIndexOfImage(image))].Bitmap);
    return;
  }
  bitmap->Allocate(image->Width, image->Height, image->BitCount == 1 ? ie1g : ie24RGB);
  const auto rowLen = static_cast<size_t>(_BitmapRowLen(image->Width, image->BitCount));
  for (Integer k = 0; k < image->Height; ++k)
    std::memcpy(bitmap->GetScanLine(image->Height - k - 1),
                image->View + kHeaderSize + static_cast<size_t>(k) * rowLen, rowLen);
}

void TIEVirtualDIBList::CopyFromBitmap(PIEVirtualImageInfo image, TBitmap* bitmap) {
  // Writes the bitmap into the image's storage, taking a new block first when the size or depth
  // differs.
  if (bitmap == nullptr || !Contains(image)) return;
  std::unique_ptr<TBitmap> holder;
  TBitmap* source = StorableBitmap(bitmap, holder);
  const Integer bits = source->GetPixelFormat() == pf1bit ? 1 : 24;
  const Integer w = source->GetWidth();
  const Integer h = source->GetHeight();
  if (w < 1 || h < 1) return;
  if (w != image->Width || h != image->Height || bits != image->BitCount) {
    // The old view goes before the block does: a stale view would write into a block
    // that may soon hold another image.
    DiscardImage(*image);
    const TIEVirtualImageInfo before = *image;
    // Offering the old block first lets AllocImage reuse it when the new size fits.
    if (image->BlockSize != 0) freeBlocks_.push_back(FreeBlock{image->Offset, image->BlockSize});
    if (!AllocImage(*image, w, h, bits)) {
      // Nothing could be had: the image keeps its old block and picture.
      if (before.BlockSize != 0) {
        // The old block is taken back out of the free list, so no other image can be given it
        // while this one still points at it.
        auto it = std::find_if(freeBlocks_.begin(), freeBlocks_.end(), [&](const FreeBlock& b) {
          return b.Offset == before.Offset && b.Size == before.BlockSize;
        });
        if (it != freeBlocks_.end()) freeBlocks_.erase(it);
      }
      const bool handed = image->HandedOut;
      *image = before;
      image->View = nullptr;
      image->HandedOut = handed;
      return;
    }
  }
  // A failed mapping here leaves the stored pixels unchanged.
  if (!MapImage(*image)) return;
  const auto rowLen = static_cast<size_t>(_BitmapRowLen(w, bits));
  for (Integer k = 0; k < h; ++k)
    std::memcpy(image->View + kHeaderSize + static_cast<size_t>(k) * rowLen,
                source->ScanLine(h - k - 1), rowLen);
}

// A linear scan of handedOut_; -1 when the bitmap was not handed out here.
Integer TIEVirtualDIBList::BmpToReleaseIndexOf(TBitmap* bitmap) const {
  for (size_t i = 0; i < handedOut_.size(); ++i)
    if (handedOut_[i].Bitmap == bitmap) return static_cast<Integer>(i);
  return -1;
}

Integer TIEVirtualDIBList::ReleaseIndexOfImage(PIEVirtualImageInfo image) const {
  for (size_t i = 0; i < handedOut_.size(); ++i)
    if (handedOut_[i].Image == image) return static_cast<Integer>(i);
  return -1;
}

void TIEVirtualDIBList::FreeHandedOut(Integer index) {
  // The entry is copied before the erase, which would invalidate a reference into handedOut_.
  ToRelease entry = handedOut_[static_cast<size_t>(index)];
  handedOut_.erase(handedOut_.begin() + index);
  if (entry.Image != nullptr) entry.Image->HandedOut = false;
  delete entry.Bitmap;
}

TBitmap* TIEVirtualDIBList::GetBitmap(PIEVirtualImageInfo image) {
  // The image is mapped first so the copy below reads its pixels.
  if (!Contains(image) || !MapImage(*image)) return nullptr;
  const Integer r = ReleaseIndexOfImage(image);
  // Repeated requests share one bitmap and count references.
  if (r >= 0) {
    ++handedOut_[static_cast<size_t>(r)].RefCount;
    return handedOut_[static_cast<size_t>(r)].Bitmap;
  }
  auto bitmap = std::make_unique<TBitmap>();
  // The copy is made before HandedOut is set, so it is read from the view.
  DirectCopyToBitmap(image, bitmap.get());
  handedOut_.push_back(ToRelease{image, bitmap.get(), 1});
  image->HandedOut = true;
  // The caller gets the raw pointer, but FreeHandedOut deletes it; it is given back through
  // ReleaseBitmap.
  return bitmap.release();
}

void TIEVirtualDIBList::ReleaseBitmap(TBitmap* bitmap, bool writeBack) {
  if (bitmap == nullptr) return;
  // Bitmaps not handed out by GetBitmap are ignored.
  const Integer r = BmpToReleaseIndexOf(bitmap);
  if (r < 0) return;
  ToRelease& entry = handedOut_[static_cast<size_t>(r)];
  // Each release drops one reference; with writeBack the bitmap's pixels are copied into storage
  // first.
  --entry.RefCount;
  if (writeBack) CopyFromBitmap(entry.Image, bitmap);
  // At zero references the bitmap is deleted, so the caller's pointer is invalid afterwards.
  if (entry.RefCount <= 0) FreeHandedOut(r);
}

void TIEVirtualDIBList::ReleaseBitmapByImage(PIEVirtualImageInfo image, bool writeBack) {
  const Integer r = ReleaseIndexOfImage(image);
  if (r >= 0) ReleaseBitmap(handedOut_[static_cast<size_t>(r)].Bitmap, writeBack);
}

Integer TIEVirtualDIBList::RenderTo(PIEVirtualImageInfo image, TCanvas* canvas, HDRAWDIB drawDib,
                                    Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                                    Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc) {
  // The Win32 DrawDibDraw gets the header and the bits straight from the mapped view; 0 is
  // returned when there is no canvas or mapping.
  if (canvas == nullptr || !Contains(image) || !MapImage(*image)) return 0;
  return DrawDibDraw(drawDib, canvas->GetHandle(), xDst, yDst, dxDst, dyDst,
                     reinterpret_cast<const BITMAPINFOHEADER*>(image->View), image->View + kHeaderSize,
                     xSrc, ySrc, dxSrc, dySrc, 0);
}
