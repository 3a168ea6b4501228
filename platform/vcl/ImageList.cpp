// TImageList: stored copies of images and masks, drawn through the masks.
#include "platform/vcl/ImageList.h"

#include <algorithm>

namespace {

// dest AND NOT source: clears what the mask marks transparent.
constexpr DWORD kMaskOutTransparent = MAKEROP3(0x22);

std::unique_ptr<TBitmap> NewListBitmap(TPixelFormat format, Integer width, Integer height) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  return bitmap;
}

}  // namespace

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

TChangeLink::~TChangeLink() {
  // A link destroyed while registered removes itself, so the list never calls a dead link.
  if (sender_) sender_->UnRegisterChanges(this);
}

TImageList::~TImageList() {
  // The list clears each link's sender_, so a link that outlives it does not call back into it.
  for (TChangeLink* link : links_) link->sender_ = nullptr;
}

void TImageList::RegisterChanges(TChangeLink* link) {
  // Registering again with the same list does nothing, so a link appears at most once in links_.
  if (!link || link->sender_ == this) return;
  if (link->sender_) link->sender_->UnRegisterChanges(link);
  link->sender_ = this;
  links_.push_back(link);
}

void TImageList::UnRegisterChanges(TChangeLink* link) {
  if (!link || link->sender_ != this) return;
  // sender_ == this guarantees the link is in links_, so find does not return end.
  links_.erase(std::find(links_.begin(), links_.end(), link));
  link->sender_ = nullptr;
}

void TImageList::Change() {
  if (OnChange) OnChange(this);
  // A handler may register or unregister links: each link still registered is told once.
  const std::vector<TChangeLink*> links = links_;
  // Links registered by a handler during this loop are not in the copy and are not told this time.
  for (TChangeLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end() && link->OnChange) link->OnChange(this);
}

void TImageList::Resize(Integer width, Integer height) {
  // The check runs before anything changes, so a throw leaves the size and the images as they
  // were.
  if (width <= 0 || height <= 0) throw EInvalidOperation("Invalid image size");
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Every image is dropped, because the stored cells have the old size.
  items_.clear();
  Change();
}

void TImageList::SetWidth(Integer value) { Resize(value, height_); }

void TImageList::SetHeight(Integer value) { Resize(width_, value); }

void TImageList::SetMasked(bool value) {
  if (value == masked_) return;
  masked_ = value;
  Change();
}

void TImageList::SetBkColor(TColor value) {
  if (value == bkColor_) return;
  bkColor_ = value;
  Change();
}

TImageList::Item TImageList::MakeItem(TBitmap* image, Integer left, TBitmap* mask, bool useColor,
                                      COLORREF maskColor) const {
  Item item;
  item.image = NewListBitmap(pf32bit, width_, height_);
  // For example, with Width 16, an image 40 wide and left 32, only 8 columns are copied.
  Integer copyWidth = std::min(width_, image->GetWidth() - left);
  Integer copyHeight = std::min(height_, image->GetHeight());
  BitBlt(item.image->GetCanvas()->GetHandle(), 0, 0, copyWidth, copyHeight, image->GetCanvas()->GetHandle(), left,
         0, SRCCOPY);
  // An unmasked list keeps no mask, and any colour key is ignored.
  if (!masked_) return item;

  item.mask = NewListBitmap(pf1bit, width_, height_);
  if (mask && !mask->GetEmpty()) {
    // Any mask goes to black and white by the nearest colour first.
    TBitmap mono;
    mono.Assign(mask);
    mono.SetMonochrome(true);
    // The mask is clipped the same way as the image, at the same left column.
    Integer maskWidth = std::min(width_, mono.GetWidth() - left);
    Integer maskHeight = std::min(height_, mono.GetHeight());
    if (maskWidth > 0 && maskHeight > 0)
      BitBlt(item.mask->GetCanvas()->GetHandle(), 0, 0, maskWidth, maskHeight, mono.GetCanvas()->GetHandle(),
             left, 0, SRCCOPY);
  }
  // Mask bits are packed eight to a byte, high bit first. For example, x = 10 uses byte 1 with bit
  // 0x80 >> 2 = 0x20. Each image pixel is four bytes, with blue first, hence RGB(pixel[2],
  // pixel[1], pixel[0]).
  for (Integer y = 0; y < height_; ++y) {
    auto* pixel = static_cast<Byte*>(item.image->ScanLine(y));
    auto* bits = static_cast<Byte*>(item.mask->ScanLine(y));
    for (Integer x = 0; x < width_; ++x, pixel += 4) {
      Byte bit = static_cast<Byte>(0x80 >> (x & 7));
      // The colour key only adds transparent bits, so it combines with any bits copied from a mask
      // bitmap.
      if (useColor && RGB(pixel[2], pixel[1], pixel[0]) == maskColor) bits[x >> 3] |= bit;
      // Transparent pixels are kept black, so the image can be ORed onto the
      // destination after the mask has cleared the opaque ones.
      if (bits[x >> 3] & bit) pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
    }
  }
  return item;
}

std::vector<TImageList::Item> TImageList::MakeItems(TBitmap* image, TBitmap* mask, bool useColor,
                                                    TColor maskColor) const {
  COLORREF key = 0;
  if (useColor) {
    // clDefault takes the colour of the bottom-left pixel, (0, Height-1).
    TColor color = maskColor == clDefault ? image->GetCanvas()->GetPixel(0, image->GetHeight() - 1) : maskColor;
    // System colours are resolved, and the top byte is cleared so the key compares equal to RGB
    // values.
    key = static_cast<COLORREF>(ColorToRGB(color)) & 0x00FFFFFF;
  }
  // Integer division drops leftover columns. For example, a 40-wide image at Width 16 gives 2
  // images and columns 32 to 39 are lost; an image narrower than Width still gives 1.
  Integer count = std::max(1, image->GetWidth() / width_);
  std::vector<Item> items;
  items.reserve(static_cast<size_t>(count));
  // Every cell uses the same key, and the mask strip is cut at the same left column.
  for (Integer i = 0; i < count; ++i) items.push_back(MakeItem(image, i * width_, mask, useColor, key));
  return items;
}

Integer TImageList::Add(TBitmap* image, TBitmap* mask) {
  if (!image || image->GetEmpty()) throw EInvalidOperation("Unable to insert an image");
  // All items are built before any is appended, so if MakeItems throws the list is unchanged.
  std::vector<Item> items = MakeItems(image, mask, false, clNone);
  // The first new index is the old count.
  Integer first = GetCount();
  for (Item& item : items) items_.push_back(std::move(item));
  Change();
  return first;
}

Integer TImageList::AddMasked(TBitmap* image, TColor maskColor) {
  if (!image || image->GetEmpty()) throw EInvalidOperation("Unable to insert an image");
  std::vector<Item> items = MakeItems(image, nullptr, true, maskColor);
  Integer first = GetCount();
  for (Item& item : items) items_.push_back(std::move(item));
  Change();
  return first;
}

void TImageList::Replace(Integer index, TBitmap* image, TBitmap* mask) {
  if (!image || image->GetEmpty() || index < 0 || index >= GetCount())
    throw EInvalidOperation("Unable to replace image");
  // Left 0 means only the leftmost cell of a strip is used.
  items_[static_cast<size_t>(index)] = MakeItem(image, 0, mask, false, 0);
  Change();
}

void TImageList::Delete(Integer index) {
  if (index < 0 || index >= GetCount()) throw EInvalidOperation("Invalid image list index");
  items_.erase(items_.begin() + index);
  Change();
}

void TImageList::Clear() {
  items_.clear();
  Change();
}

void TImageList::Draw(TCanvas* canvas, Integer x, Integer y, Integer index, bool enabled) {
  // A null canvas or a bad index draws nothing and raises nothing.
  if (!canvas || index < 0 || index >= GetCount()) return;
  Item& item = items_[static_cast<size_t>(index)];
  HDC dc = canvas->GetHandle();
  // The item is copied whole if the list is no longer masked or the item has no mask.
  bool useMask = masked_ && item.mask;
  HDC maskDC = useMask ? item.mask->GetCanvas()->GetHandle() : 0;
  if (bkColor_ != clNone) {
    // The whole cell is filled first, so with a mask the transparent pixels show BkColor.
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(bkColor_)));
    TRect cell = Bounds(x, y, width_, height_);
    ::FillRect(dc, &cell, brush);
    DeleteObject(brush);
  }
  std::unique_ptr<TBitmap> shade;
  HDC imageDC = item.image->GetCanvas()->GetHandle();
  if (!enabled) {
    // The opaque pixels in the shadow colour, the transparent ones black.
    shade = NewListBitmap(pf32bit, width_, height_);
    TCanvas* shadeCanvas = shade->GetCanvas();
    shadeCanvas->GetBrush()->SetColor(clBtnShadow);
    shadeCanvas->FillRect(Rect(0, 0, width_, height_));
    imageDC = shadeCanvas->GetHandle();
    // Mask AND NOT: the shade's transparent pixels become black, so the SRCPAINT below adds
    // nothing there.
    if (useMask) BitBlt(imageDC, 0, 0, width_, height_, maskDC, 0, 0, kMaskOutTransparent);
  }
  if (useMask) {
    // SRCAND keeps the destination where the mask is 1 and clears it where the mask is 0. SRCPAINT
    // then ORs in the image, whose transparent pixels are black, so the destination is unchanged
    // under them.
    BitBlt(dc, x, y, width_, height_, maskDC, 0, 0, SRCAND);
    BitBlt(dc, x, y, width_, height_, imageDC, 0, 0, SRCPAINT);
  } else {
    // Without a mask the whole cell is copied, transparent pixels included.
    BitBlt(dc, x, y, width_, height_, imageDC, 0, 0, SRCCOPY);
  }
}

bool TImageList::GetBitmap(Integer index, TBitmap* image) {
  if (!image || index < 0 || index >= GetCount()) return false;
  // The target is resized, and the cell is drawn through its canvas.
  image->SetSize(width_, height_);
  image->GetCanvas()->Draw(0, 0, items_[static_cast<size_t>(index)].image.get());
  return true;
}

bool TImageList::GetIcon(Integer index, TIcon* icon) {
  if (!icon || index < 0 || index >= GetCount()) return false;
  Item& item = items_[static_cast<size_t>(index)];
  std::unique_ptr<TBitmap> opaque;
  TBitmap* mask = item.mask.get();
  if (!mask) {
    // An item without a mask gets a new 1-bit bitmap to serve as its icon mask.
    opaque = NewListBitmap(pf1bit, width_, height_);
    mask = opaque.get();
  }
  ICONINFO info;
  info.fIcon = TRUE;
  // The hotspot is set to the centre, but with fIcon TRUE it is not used.
  info.xHotspot = static_cast<DWORD>(width_ / 2);
  info.yHotspot = static_cast<DWORD>(height_ / 2);
  info.hbmMask = mask->GetHandle();
  info.hbmColor = item.image->GetHandle();
  HICON handle = CreateIconIndirect(&info);
  // On failure the icon is left untouched.
  if (handle == 0) return false;
  icon->SetHandle(handle);
  return true;
}
