// The thumbnail grid: records, the two stores, storing with shrinking, the list
// operations, properties, its components and its messages.
#include "image/views/iemview.h"

#include <algorithm>
#include <cmath>

#include "image/io/dadiravio.h"
#include "image/io/iemio.h"
#include "image/proc/dadiravproc_component.h"
#include "image/proc/dadiravproc_resample.h"
#include "image/views/dadiravview_internal.h"
#include "image/views/iemview_internal.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

using dadiravview::TruncSat;
using iemview_detail::ThreadLock;

// What the transition effects see of the grid: its canvas, its background and its
// paint lock (the grid does not paint over a running transition).
class TDadirAvMView::TransitionSite : public TIETransitionView {
 public:
  // Forwards each call to the grid. It holds a pointer it does not own; the grid owns this object
  // and resets transition_ in its destructor.
  explicit TransitionSite(TDadirAvMView* view) : view_(view) {}
  TCanvas* GetCanvas() override { return view_->GetCanvas(); }
  TColor GetBackground() const override { return view_->GetBackground(); }
  void LockPaint() override { view_->LockPaint(); }
  void NPUnLockPaint() override { view_->NPUnLockPaint(); }
  void Update() override { view_->Update(); }

 private:
  TDadirAvMView* view_;
};

// --- Captions --------------------------------------------------------------------------------

TIEMText::TIEMText(TComponent* owner, TIEMTextPos position)
    : font_(std::make_unique<TFont>()), owner_(owner), position_(position) {
  // A caption owned by a grid takes the grid's background and font; any other owner gives it
  // kIEBtnFace.
  if (auto* view = dynamic_cast<TDadirAvMView*>(owner)) {
    Background = view->GetBackground();
    font_->Assign(view->GetFont());
  } else {
    Background = kIEBtnFace;
  }
}

TIEMText::~TIEMText() = default;

// A top or bottom caption may widen the grid's gap to the text height plus 2 (plus 4 at the bottom
// in iemsACD style). Gaps only grow here. For example, text 13 high makes UpperGap at least 15; a
// BottomGap below 15 becomes 17 under iemsACD. Info captions change no gap.
void TIEMText::SetCaption(const AnsiString& text) {
  if (auto* view = dynamic_cast<TDadirAvMView*>(owner_)) {
    TCanvas* canvas = view->GetCanvas();
    canvas->GetFont()->Assign(font_.get());
    const Integer h = canvas->TextHeight(text);
    const Integer a = h + 2;
    if (position_ == iemtpTop && view->UpperGap < a) view->UpperGap = a;
    if (position_ == iemtpBottom && view->BottomGap < a)
      view->BottomGap = view->Style == iemsACD ? h + 4 : a;
  }
  caption_ = text;
}

// --- Construction ----------------------------------------------------------------------------

TDadirAvMView::TDadirAvMView(TComponent* owner)
    : TIEView(owner),
      store_(std::make_unique<TIEVirtualDIBList>()),
      cache_(std::make_unique<TIEVirtualDIBList>()),
      wallPaper_(std::make_unique<TPicture>()),
      hScrollParams_(std::make_unique<TIEScrollBarParams>()),
      vScrollParams_(std::make_unique<TIEScrollBarParams>()),
      io_(std::make_unique<TDadirAvIO>(nullptr)) {
  // The site comes first because the transition effects are built around its pointer.
  transitionSite_ = std::make_unique<TransitionSite>(this);
  transition_ = std::make_unique<TIETransitionEffects>(transitionSite_.get());
  SetBounds(GetLeft(), GetTop(), 180, 90);
  // The store keeps at most imageCacheSize_ images mapped at once.
  store_->SetMaxMapped(imageCacheSize_);
  drawDib_ = IEDrawDibOpen();
  // The starter is started last, once both stores and the I/O component exist.
  starter_ = std::make_unique<TIEStarter>(this);
  starter_->Start();
}

TDadirAvMView::~TDadirAvMView() {
  transition_->Stop();
  // The processing component works on the selected image's bitmap: it goes before
  // that bitmap is given back.
  delete proc_;
  proc_ = nullptr;
  // Playback stops and the selection is given back before any loader is cleared away.
  StopPlaying();
  DeselectNU();
  ClearThreadsAndRequests();
  {
    // From here on a finishing load only marks itself finished.
    ThreadLock lock;
    destroying_ = true;
  }
  // Stopping the starter keeps new loaders from being started while the running ones are
  // collected.
  starter_->Stop();
  // Each loader waits for its thread before it goes; its picture goes after it, so
  // no thread is left writing into freed memory.
  std::vector<TIEGridLoader*> loaders;
  {
    ThreadLock lock;
    // The list is taken under the lock, but the loaders are deleted outside it. A thread that
    // takes the lock while finishing is then not blocked by the wait in its loader's deletion.
    loaders.swap(running_);
  }
  for (TIEGridLoader* loader : loaders) delete loader;
  starter_.reset();
  // No load fills its entries any more; it closes a scan still open while the grid
  // is whole.
  delete mio_;
  mio_ = nullptr;
  {
    ThreadLock lock;
    // Records are deleted last first, and the request queue is emptied with them.
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) delete *it;
    images_.clear();
    queue_.clear();
  }
  // Timer 1 is killed only while a window still exists.
  if (timer_ != 0 && HandleAllocated()) KillTimer(GetHandle(), 1);
  transition_.reset();
  store_.reset();
  cache_.reset();
  // The DrawDib handle opened in the constructor is closed last.
  IEDrawDibClose(drawDib_);
}

// --- Records ---------------------------------------------------------------------------------

TIEImageInfo* TDadirAvMView::Info(Integer idx) const {
  // Any index outside the list gives null; most methods below use this as their only index check.
  if (idx < 0 || idx >= static_cast<Integer>(images_.size())) return nullptr;
  return images_[static_cast<size_t>(idx)];
}

Integer TDadirAvMView::IndexOfInfo(const TIEImageInfo* info) const {
  auto it = std::find(images_.begin(), images_.end(), info);
  // Linear search by pointer, giving -1 when the record is not in the list.
  return it == images_.end() ? -1 : static_cast<Integer>(it - images_.begin());
}

Integer TDadirAvMView::GetImageCount() const { return static_cast<Integer>(images_.size()); }

// The new record and its three captions are built before the lock is taken. A negative idx becomes
// 0, and an idx at or past the end appends. The new image is not selected.
Integer TDadirAvMView::InsertImageEx(Integer idx) {
  StopPlaying();
  auto info = std::make_unique<TIEImageInfo>();
  info->Background = GetBackground();
  info->TopText = std::make_unique<TIEMText>(this, iemtpTop);
  info->BottomText = std::make_unique<TIEMText>(this, iemtpBottom);
  info->InfoText = std::make_unique<TIEMText>(this, iemtpInfo);
  {
    ThreadLock lock;
    if (idx < 0) idx = 0;
    if (idx >= GetImageCount()) {
      images_.push_back(info.release());
      idx = GetImageCount() - 1;
    } else {
      images_.insert(images_.begin() + idx, info.release());
      // The selection follows its image.
      if (selectedIdx_ >= idx) ++selectedIdx_;
      for (Integer& m : multiSel_)
        if (m >= idx) ++m;
    }
    lastOp_ = lastOpKind_ = kIELastOpInsert;
    // lastOpNumber_ counts every operation, so a reader can tell two operations of the same kind
    // apart.
    ++lastOpNumber_;
    lastOpIdx_ = idx;
  }
  CallBitmapChangeEvents();
  Update();
  return idx;
}

Integer TDadirAvMView::InsertImage(Integer idx) {
  idx = InsertImageEx(idx);
  // Unlike InsertImageEx, the new image becomes the selected one.
  SetSelectedItemNU(idx);
  lastOpIdx_ = selectedIdx_;
  Update();
  return idx;
}

bool TDadirAvMView::DeleteImageNU(Integer idx) {
  StopPlaying();
  if (Info(idx) == nullptr) return false;
  // s is the selection before deletion; DeselectNU clears it, and it is chosen again once the
  // record is gone.
  const Integer s = selectedIdx_;
  DeselectNU();
  {
    ThreadLock lock;
    TIEImageInfo* info = images_[static_cast<size_t>(idx)];
    // A queued request goes; a running load is told to stop (its own thread raises
    // its Aborting flag) and forgets the record.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), info), queue_.end());
    for (TIEGridLoader* loader : running_) {
      if (loader->info != info) continue;
      loader->info = nullptr;
      if (loader->state >= 0) loader->state = -2;
    }
    // Both stored copies are removed before the record is erased and freed.
    DropImage(info);
    images_.erase(images_.begin() + idx);
    delete info;
    lastOp_ = lastOpKind_ = kIELastOpDelete;
    ++lastOpNumber_;
    lastOpIdx_ = idx;
  }
  const Integer count = GetImageCount();
  Integer next = -1;
  // If an earlier image was deleted, the selection moves down one; if the selected image itself
  // went, the one that took its index is selected, or the new last one at the end. For example, 5
  // images with s=4 and idx=4 leave count 4, so next=3; s=2 with idx=0 gives next=1.
  if (s >= 0) {
    if (idx != s || s < count)
      next = idx < s ? s - 1 : s;
    else
      next = count - 1;
    if (next >= count) next = count - 1;
  }
  if (next >= 0) SetSelectedItemNU(next);
  CallBitmapChangeEvents();
  return true;
}

void TDadirAvMView::DeleteImage(Integer idx) {
  // Repaints only when an image was actually deleted.
  if (DeleteImageNU(idx)) Update();
}

void TDadirAvMView::DeleteSelectedImages() {
  // The sorted list is copied because every deletion changes the selection. Deleting from the
  // highest index down keeps the remaining indices valid: {1,3} deletes 3, then 1.
  MultiSelectSortList();
  const std::vector<Integer> list = multiSel_;
  LockPaint();
  for (auto it = list.rbegin(); it != list.rend(); ++it) DeleteImageNU(*it);
  UnLockPaint();
  Update();
}

// newIdx is a position in the list after the image is removed, and any value at or past its end
// appends. For example, with 5 images, MoveImage(0,2) puts the image at 2, and MoveImage(0,9) puts
// it at 4. An invalid idx, a negative newIdx or newIdx equal to idx does nothing.
void TDadirAvMView::MoveImage(Integer idx, Integer newIdx) {
  if (Info(idx) == nullptr || newIdx < 0 || newIdx == idx) return;
  StopPlaying();
  // The selection stays on its image wherever the move puts it.
  const TIEImageInfo* selected = Info(selectedIdx_);
  DeselectNU();
  {
    ThreadLock lock;
    TIEImageInfo* info = images_[static_cast<size_t>(idx)];
    images_.erase(images_.begin() + idx);
    if (newIdx >= GetImageCount()) {
      images_.push_back(info);
      newIdx = GetImageCount() - 1;
    } else {
      images_.insert(images_.begin() + newIdx, info);
    }
    // Recorded so that whoever keeps data per image (the multi-image component's
    // parameters) can move it along.
    lastOp_ = lastOpKind_ = kIELastOpMove;
    ++lastOpNumber_;
    lastOpIdx_ = newIdx;
    lastOpParam_ = idx;
  }
  if (selected != nullptr) SetSelectedItemNU(IndexOfInfo(selected));
  Update();
}

void TDadirAvMView::Clear() {
  StopPlaying();
  Deselect();
  ClearThreadsAndRequests();
  LockPaint();
  {
    ThreadLock lock;
    // Running loaders lose their records before those records are freed, so no finishing load
    // writes into them.
    for (TIEGridLoader* loader : running_) loader->info = nullptr;
    while (!images_.empty()) {
      TIEImageInfo* info = images_.back();
      images_.pop_back();
      delete info;
    }
    queue_.clear();
    multiSel_.clear();
    // The stores are replaced by new empty lists rather than emptied entry by entry, and the
    // mapping limit is applied to the new store.
    store_ = std::make_unique<TIEVirtualDIBList>();
    store_->SetMaxMapped(imageCacheSize_);
    cache_ = std::make_unique<TIEVirtualDIBList>();
  }
  NPUnLockPaint();
  Update();
}

// --- Storing ---------------------------------------------------------------------------------

void TDadirAvMView::FitSize(Integer w, Integer h, Integer boxW, Integer boxH, Integer& outW,
                            Integer& outH) {
  // Scales to fit inside the box while keeping the aspect ratio, with at least 1 pixel per side.
  // For example, 400x300 into 100x100 gives s = min(0.333, 0.25) = 0.25, so 100x75. A zero or
  // negative source size returns the box size.
  if (w <= 0 || h <= 0) {
    outW = boxW;
    outH = boxH;
    return;
  }
  const double s = std::min(static_cast<double>(boxH) / h, static_cast<double>(boxW) / w);
  outW = std::max(TruncSat(w * s), 1);
  outH = std::max(TruncSat(h * s), 1);
}

TDadirAvMView::ThumbRules TDadirAvMView::ThumbRulesLocked() const {
  // A snapshot of the thumbnail settings; the callers here hold the lock, since these settings are
  // written under it.
  return ThumbRules{storeType_, thumbWidth_, thumbHeight_, enableResamplingOnMinor_,
                    thumbnailResampleFilter_};
}

TIEBaseBitmap* TDadirAvMView::MakeThumbnail(TIEBaseBitmap* bitmap, const ThumbRules& rules,
                                            std::unique_ptr<TIEBitmap>& holder) {
  // The returned pointer is either bitmap or the object in holder, so it is valid only while both
  // live. With ietNormal, or a small image when resampleOnMinor is off, or when the fit equals the
  // current size, the original is returned. Otherwise a new 24-bit image is made; with
  // resampleOnMinor on, small images are enlarged to fit.
  holder.reset();
  const Integer w = bitmap->GetWidth();
  const Integer h = bitmap->GetHeight();
  if (rules.storeType == ietNormal) return bitmap;
  if (!rules.resampleOnMinor && w <= rules.width && h <= rules.height) return bitmap;
  Integer tw, th;
  FitSize(w, h, rules.width, rules.height, tw, th);
  if (tw == w && th == h) return bitmap;
  if (w <= 0 || h <= 0) return bitmap;
  holder = std::make_unique<TIEBitmap>();
  holder->SetLocation(ieMemory);
  holder->Allocate(tw, th, ie24RGB);
  // 1-bit sources use the 1-bit filtered resample; rfNone means a plain stretch.
  if (bitmap->GetPixelFormat() == ie1g)
    _SubResample1bitFilteredEx(bitmap, 0, 0, w - 1, h - 1, holder.get());
  else if (rules.filter == rfNone)
    _IEBmpStretchEx(bitmap, holder.get());
  else
    _ResampleEx(bitmap, holder.get(), rules.filter);
  return holder.get();
}

void TDadirAvMView::DropCache(TIEImageInfo* info) {
  if (info->cacheImage != nullptr) {
    cache_->Delete(info->cacheImage);
    info->cacheImage = nullptr;
  }
}

void TDadirAvMView::DropImage(TIEImageInfo* info) {
  if (info->image != nullptr) {
    store_->Delete(info->image);
    info->image = nullptr;
  }
  DropCache(info);
}

void TDadirAvMView::StoreInto(TIEImageInfo* info, TIEBaseBitmap* bitmap, bool resample) {
  DropImage(info);
  if (bitmap == nullptr) return;
  std::unique_ptr<TIEBitmap> holder;
  // holder lives until this method returns, so thumb stays valid through AddIEBitmap.
  TIEBaseBitmap* thumb = resample ? MakeThumbnail(bitmap, ThumbRulesLocked(), holder) : bitmap;
  info->image = store_->AddIEBitmap(thumb);
  if (info->image != nullptr) {
    // The original size is the source's, not the thumbnail's, so GetImageOriginalWidth reports the
    // full picture.
    store_->SetImageOriginalWidth(info->image, bitmap->GetWidth());
    store_->SetImageOriginalHeight(info->image, bitmap->GetHeight());
  }
}

bool TDadirAvMView::BeginReplaceLocked(const TIEImageInfo* info) {
  // Only the selected record counts. Its bitmap is given back with false, and the result tells
  // EndReplaceLocked whether to fetch the new one.
  if (info == nullptr || info != Info(selectedIdx_)) return false;
  // Its picture is about to be replaced: nothing to write back.
  if (selectedBitmap_ != nullptr) store_->ReleaseBitmap(selectedBitmap_, false);
  selectedBitmap_ = nullptr;
  return true;
}

void TDadirAvMView::EndReplaceLocked(const TIEImageInfo* info, bool selected) {
  if (!selected || info == nullptr || info->image == nullptr) return;
  // The new picture, without loading: this may be the end of a load.
  selectedBitmap_ = store_->GetBitmap(info->image);
}

void TDadirAvMView::SetIEBitmapEx(Integer idx, TIEBaseBitmap* bitmap) {
  // Loads for the record are cancelled first, so no load overwrites the new picture. Cancelling,
  // storing and re-fetching the selected bitmap all happen under one hold of the lock, and change
  // events fire only after it is released, and only for the selected image.
  bool selected = false;
  {
    ThreadLock lock;
    TIEImageInfo* info = Info(idx);
    if (info == nullptr) return;
    CancelLoadsLocked(info);
    selected = BeginReplaceLocked(info);
    StoreInto(info, bitmap, true);
    EndReplaceLocked(info, selected);
  }
  if (selected) CallBitmapChangeEvents();
}

void TDadirAvMView::SetIEBitmap(Integer idx, TIEBaseBitmap* bitmap) {
  SetIEBitmapEx(idx, bitmap);
  Update();
}

void TDadirAvMView::SetImageEx(Integer idx, TBitmap* bitmap) {
  if (bitmap == nullptr || Info(idx) == nullptr) return;
  TIEBitmap wrap;
  // 1-bit and 24-bit bitmaps are wrapped, and any other format is copied into memory.
  if (bitmap->GetPixelFormat() == pf1bit || bitmap->GetPixelFormat() == pf24bit) {
    wrap.EncapsulateTBitmap(bitmap, true);
  } else {
    wrap.SetLocation(ieMemory);
    wrap.CopyFromTBitmap(bitmap);
  }
  SetIEBitmapEx(idx, &wrap);
  // Detaching with nullptr leaves the wrapper no longer referring to the caller's bitmap when it
  // is destroyed.
  wrap.EncapsulateTBitmap(nullptr, true);
}

void TDadirAvMView::SetImage(Integer idx, TBitmap* bitmap) {
  SetImageEx(idx, bitmap);
  Update();
}

void TDadirAvMView::SetImageRect(Integer idx, TBitmap* bitmap, Integer x1, Integer y1, Integer x2,
                                 Integer y2) {
  if (bitmap == nullptr || Info(idx) == nullptr) return;
  const Integer w = bitmap->GetWidth();
  const Integer h = bitmap->GetHeight();
  if (w <= 0 || h <= 0) return;
  // Corners in either order, each kept inside the bitmap.
  x1 = std::clamp(x1, 0, w - 1);
  x2 = std::clamp(x2, 0, w - 1);
  y1 = std::clamp(y1, 0, h - 1);
  y2 = std::clamp(y2, 0, h - 1);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  {
    ThreadLock lock;
    TIEImageInfo* info = Info(idx);
    CancelLoadsLocked(info);
    const bool selected = BeginReplaceLocked(info);
    DropImage(info);
    // The rectangle is stored as it is, without MakeThumbnail, while the original size recorded is
    // that of the whole bitmap.
    info->image = store_->AddBitmapRect(bitmap, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    if (info->image != nullptr) {
      store_->SetImageOriginalWidth(info->image, w);
      store_->SetImageOriginalHeight(info->image, h);
    }
    EndReplaceLocked(info, selected);
  }
  Update();
}

bool TDadirAvMView::IsImageLoaded(Integer idx) const {
  // The lock is needed because loader threads change info->image.
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  return info != nullptr && info->image != nullptr;
}

bool TDadirAvMView::HasCacheImage(Integer idx) const {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  return info != nullptr && info->cacheImage != nullptr;
}

TBitmap* TDadirAvMView::GetBitmap(Integer idx) {
  if (Info(idx) == nullptr) return nullptr;
  // A picture not yet stored is obtained synchronously. The record is then looked up again under
  // the lock, because the list may have changed in between; null means there is still no picture.
  if (!IsImageLoaded(idx)) ObtainImageNow(idx);
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  if (info == nullptr || info->image == nullptr) return nullptr;
  return store_->GetBitmap(info->image);
}

void TDadirAvMView::ReleaseBitmap(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  if (info == nullptr || info->image == nullptr) return;
  // The bitmap is written back (true), and the display copy made from the old picture is dropped.
  store_->ReleaseBitmapByImage(info->image, true);
  DropCache(info);
}

bool TDadirAvMView::CopyToIEBitmap(Integer idx, TIEBitmap* bitmap) {
  if (bitmap == nullptr || Info(idx) == nullptr) return false;
  // Same pattern as GetBitmap: obtain the picture if needed, then look it up again under the lock.
  if (!IsImageLoaded(idx)) ObtainImageNow(idx);
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  if (info == nullptr || info->image == nullptr) return false;
  store_->CopyToIEBitmap(info->image, bitmap);
  return true;
}

Integer TDadirAvMView::GetImageWidth(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  // Sizes and bit counts are 0 when the record has no stored picture.
  return info != nullptr && info->image != nullptr ? store_->GetImageWidth(info->image) : 0;
}

Integer TDadirAvMView::GetImageHeight(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  return info != nullptr && info->image != nullptr ? store_->GetImageHeight(info->image) : 0;
}

Integer TDadirAvMView::GetImageBitCount(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  return info != nullptr && info->image != nullptr ? store_->GetImageBitCount(info->image) : 0;
}

Integer TDadirAvMView::GetImageOriginalWidth(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  return info != nullptr ? store_->GetImageOriginalWidth(info->image) : 0;
}

Integer TDadirAvMView::GetImageOriginalHeight(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  return info != nullptr ? store_->GetImageOriginalHeight(info->image) : 0;
}

void TDadirAvMView::SetImageOriginalWidth(Integer idx, Integer value) {
  ThreadLock lock;
  if (TIEImageInfo* info = Info(idx)) store_->SetImageOriginalWidth(info->image, value);
}

void TDadirAvMView::SetImageOriginalHeight(Integer idx, Integer value) {
  ThreadLock lock;
  if (TIEImageInfo* info = Info(idx)) store_->SetImageOriginalHeight(info->image, value);
}

Integer TDadirAvMView::GetImageX(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->X : 0;
}
Integer TDadirAvMView::GetImageY(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->Y : 0;
}
Integer TDadirAvMView::GetImageRow(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->Row : 0;
}
Integer TDadirAvMView::GetImageCol(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->Col : 0;
}

void TDadirAvMView::SetImageFileName(Integer idx, const AnsiString& name) {
  ThreadLock lock;
  // A file name and an ID replace each other: setting a name resets the ID to -1.
  if (TIEImageInfo* info = Info(idx)) {
    info->FileName = name;
    info->ID = -1;
  }
}

AnsiString TDadirAvMView::GetImageFileName(Integer idx) const {
  ThreadLock lock;
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->FileName : AnsiString();
}

void TDadirAvMView::SetImageID(Integer idx, Integer id) {
  ThreadLock lock;
  if (TIEImageInfo* info = Info(idx)) {
    info->ID = id;
    // Setting an ID clears the file name.
    info->FileName.clear();
  }
}

Integer TDadirAvMView::GetImageID(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->ID : -1;
}

// A load reads the record's Background when it starts and writes what it read when
// it finishes: both under the lock.
void TDadirAvMView::SetImageBackground(Integer idx, TColor color) {
  {
    ThreadLock lock;
    TIEImageInfo* info = Info(idx);
    if (info == nullptr) return;
    info->Background = color;
  }
  Update();
}

TColor TDadirAvMView::GetImageBackground(Integer idx) const {
  ThreadLock lock;
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->Background : static_cast<TColor>(0);
}

void TDadirAvMView::SetImageDelayTime(Integer idx, Integer ms) {
  if (TIEImageInfo* info = Info(idx)) info->DelayTime = ms;
}

Integer TDadirAvMView::GetImageDelayTime(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->DelayTime : 0;
}

void TDadirAvMView::PrepareSpaceFor(Integer width, Integer height, Integer bitCount, Integer count) {
  ThreadLock lock;
  store_->PrepareSpaceFor(width, height, bitCount, count);
}

void TDadirAvMView::SetImageCacheSize(Integer n) {
  ThreadLock lock;
  // Never less than one mapped image.
  imageCacheSize_ = std::max(n, 1);
  store_->SetMaxMapped(imageCacheSize_);
}

Integer TDadirAvMView::GetLastOp() {
  // Read-and-clear: each operation is reported once, then kIELastOpNone, while lastOpKind_ keeps
  // the kind.
  const Integer op = lastOp_;
  lastOp_ = kIELastOpNone;
  return op;
}

void TDadirAvMView::ClearImageCache(Integer idx) {
  ThreadLock lock;
  if (TIEImageInfo* info = Info(idx)) DropCache(info);
}

void TDadirAvMView::ClearCache() {
  ThreadLock lock;
  // An empty cache is left alone; otherwise every record forgets its display copy and the list is
  // replaced in one step.
  if (cache_->GetImageCount() == 0) return;
  for (TIEImageInfo* info : images_) info->cacheImage = nullptr;
  cache_ = std::make_unique<TIEVirtualDIBList>();
}

void TDadirAvMView::SetEnableImageCaching(bool value) {
  enableImageCaching_ = value;
  // Only turning caching off clears the cache and repaints.
  if (!value) {
    ClearCache();
    Update();
  }
}

// The settings below are read by finishing loads (MakeThumbnail, LoadParams,
// DoWrongImage, the visibility of a cell): written under the lock.
void TDadirAvMView::SetEnableResamplingOnMinor(bool value) {
  {
    ThreadLock lock;
    enableResamplingOnMinor_ = value;
  }
  Update();
}

// --- Properties ------------------------------------------------------------------------------

void TDadirAvMView::SetStoreType(TIEStoreType value) {
  ThreadLock lock;
  storeType_ = value;
}

void TDadirAvMView::SetThumbnailResampleFilter(TResampleFilter value) {
  ThreadLock lock;
  thumbnailResampleFilter_ = value;
}

void TDadirAvMView::SetThumbWidth(Integer value) {
  // Non-positive or unchanged values are ignored.
  if (value <= 0 || value == thumbWidth_) return;
  {
    // The stored thumbnails stay; their display copies go with the old size.
    ThreadLock lock;
    thumbWidth_ = value;
    ClearCache();
  }
  Update();
}

void TDadirAvMView::SetThumbHeight(Integer value) {
  if (value <= 0 || value == thumbHeight_) return;
  {
    ThreadLock lock;
    thumbHeight_ = value;
    ClearCache();
  }
  Update();
}

void TDadirAvMView::SetHorizBorder(Integer value) {
  if (value < 0) return;
  horizBorder_ = value;
  Update();
}

void TDadirAvMView::SetVertBorder(Integer value) {
  if (value < 0) return;
  vertBorder_ = value;
  Update();
}

void TDadirAvMView::SetGridWidth(Integer value) {
  // Values below -1 become -1.
  gridWidth_ = std::max(value, -1);
  Update();
}

void TDadirAvMView::SetVisibleSelection(bool value) {
  visibleSelection_ = value;
  Update();
}

void TDadirAvMView::SetSelectionWidth(Integer value) {
  selectionWidth_ = std::max(value, 0);
  Update();
}

void TDadirAvMView::SetSelectionColor(TColor value) {
  selectionColor_ = value;
  Update();
}

void TDadirAvMView::SetSelectionStyle(TIESStyle value) {
  selectionStyle_ = value;
  Update();
}

void TDadirAvMView::SetEnableMultiSelect(bool value) {
  if (value == enableMultiSelect_) return;
  enableMultiSelect_ = value;
  Update();
}

void TDadirAvMView::SetWallPaper(TPicture* picture) {
  wallPaper_->Assign(picture);
  Update();
}

void TDadirAvMView::SetThreadPoolSize(Integer value) {
  {
    ThreadLock lock;
    // Negative sizes become 0. The starter is woken outside the lock so it can act on the new
    // size.
    threadPoolSize_ = std::max(value, 0);
  }
  WakeStarter();
}

void TDadirAvMView::SetBackGround(TColor value) {
  TIEView::SetBackGround(value);
  Update();
}

TBitmap* TDadirAvMView::GetFBitmap() {
  ThreadLock lock;
  // Gives null while nothing is selected, even if selectedBitmap_ still holds a pointer.
  return selectedIdx_ >= 0 ? selectedBitmap_ : nullptr;
}

// --- The input/output and processing components ------------------------------------------

TDadirAvMIO* TDadirAvMView::GetDadirAvMIO() {
  // Created on first request, attached to this grid, and handed the current progress handler.
  if (mio_ == nullptr) {
    mio_ = new TDadirAvMIO(this);  // owned through the component tree
    mio_->SetAttachedMView(this);
    mio_->OnProgress = onProgress_;
  }
  return mio_;
}

TDadirAvProc* TDadirAvMView::GetDadirAvProc() {
  if (proc_ == nullptr) {
    proc_ = new TDadirAvProc(this);  // owned through the component tree
    proc_->SetAttachedDadirAv(this);
    proc_->OnProgress = onProgress_;
  }
  return proc_;
}

void TDadirAvMView::SetOnProgress(TIEProgressEvent value) {
  onProgress_ = std::move(value);
  // Components created later get the handler when they are created.
  if (proc_ != nullptr) proc_->OnProgress = onProgress_;
  if (mio_ != nullptr) mio_->OnProgress = onProgress_;
}

// --- Messages --------------------------------------------------------------------------------

namespace {
// Posted by loader threads: the view repaints on its own thread; a WParam of 1 says
// that a load replaced the selected image.
constexpr UINT kGridInvalidate = WM_USER + 7001;
}  // namespace

void TDadirAvMView::CreateWnd() {
  TIEView::CreateWnd();
  // Loader threads post to this copy of the handle rather than asking the control for it.
  postWindow_ = GetHandle();
}

void TDadirAvMView::DestroyWnd() {
  postWindow_ = 0;
  TIEView::DestroyWnd();
}

void TDadirAvMView::PostInvalidate(bool selectedChanged) {
  // A window destroyed meanwhile (by the form, without DestroyWnd) takes no message;
  // window handles are never reused.
  const HWND window = postWindow_;
  if (!destroying_ && window != 0) PostMessage(window, kGridInvalidate, selectedChanged ? 1 : 0, 0);
}

void TDadirAvMView::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_ERASEBKGND:
      message.Result = 0;
      return;
    case WM_SIZE:
      TIEView::Dispatch(message);
      Update();
      return;
    case WM_HSCROLL:
      TIEView::Dispatch(message);
      ScrollMessage(true, message.WParam);
      return;
    case WM_VSCROLL:
      TIEView::Dispatch(message);
      ScrollMessage(false, message.WParam);
      return;
    case WM_MOUSEWHEEL: {
      TIEView::Dispatch(message);
      // The wheel delta is the signed high word of WParam. Each notch moves by one row pitch,
      // thumbnail height plus vertical border, and the Int64 sum is clamped back into Integer. For
      // example, with height 96, border 4 and viewY 200, wheel up gives 100.
      const auto delta = static_cast<int16_t>((message.WParam >> 16) & 0xFFFF);
      const Int64 pitch = Int64{thumbHeight_} + vertBorder_;
      SetViewY(dadiravview::ClampSat(delta > 0 ? viewY_ - pitch : viewY_ + pitch));
      return;
    }
    case WM_LBUTTONDBLCLK:
      dblClick_ = true;
      TIEView::Dispatch(message);
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TIEView::Dispatch(message);
      Invalidate();
      return;
    case CM_WANTSPECIALKEY:
      // Virtual-key codes 33 to 40 (page keys, End, Home and the arrows) are claimed by the grid
      // instead of the form.
      if (message.WParam >= 33 && message.WParam <= 40) {
        message.Result = 1;
        return;
      }
      TIEView::Dispatch(message);
      return;
    case WM_TIMER:
      // Every timer message advances playback by one frame; timer 1 is the one killed in the
      // destructor.
      PlayFrame();
      return;
    case kGridInvalidate:
      // Posted by loader threads and handled here on the window's thread, so the change events run
      // on that thread.
      if (message.WParam == 1) CallBitmapChangeEvents();
      Invalidate();
      return;
    default:
      TIEView::Dispatch(message);
  }
}
