// The thumbnail grid's loading: synchronous loads, the request queue, the starter
// thread with its pool of background loads, aborts and the placeholder picture.
#include <algorithm>
#include <chrono>
#include <thread>

#include "image/io/dadiravio.h"
#include "image/io/iemio.h"
#include "image/views/iemview.h"
#include "image/views/iemview_internal.h"
#include "platform/win/Debug.h"

using iemview_detail::ThreadLock;

namespace {

// The size of the image in the file, not of a reduced decode.
void FileSize(TDadirAvIO* io, Integer& w, Integer& h) {
  const TIOParamsVals* p = io->GetParams();
  if (p->FileType == iofnJPEG && p->JPEG_OriginalWidth > 0) {
    w = p->JPEG_OriginalWidth;
    h = p->JPEG_OriginalHeight;
  } else {
    w = p->Width;
    h = p->Height;
  }
}

// A JPEG that a load decoded at a reduction (for the cell in force when the load
// started) holds fewer pixels than its file. When the cell is now larger than that
// decode, or the grid now keeps images whole, a load started now would decode more:
// the picture has to be loaded again rather than enlarged.
bool DecodeTooSmall(TDadirAvIO* io, const TIEBitmap* bitmap, TIEStoreType storeType, Integer cellW,
                    Integer cellH) {
  const TIOParamsVals* p = io->GetParams();
  const bool reduced = p->FileType == iofnJPEG && p->JPEG_OriginalWidth > bitmap->GetWidth();
  return reduced &&
         (storeType == ietNormal || bitmap->GetWidth() < cellW || bitmap->GetHeight() < cellH);
}

// How many times a finishing load makes its thumbnail again outside the lock when the
// rules change meanwhile; after that it makes it under the lock, so that a size that
// keeps changing cannot keep it from finishing.
constexpr Integer kThumbnailTriesOutsideLock = 3;

}  // namespace

// --- The starter -----------------------------------------------------------------------------

TIEStarter::~TIEStarter() { Stop(); }

void TIEStarter::Stop() {
  if (stopped_) return;
  stopped_ = true;
  Terminate();
  view_->WakeStarter();
  WaitFor();
}

void TDadirAvMView::WakeStarter() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakePending_ = true;
  }
  wake_.notify_one();
}

void TDadirAvMView::LoadParams(TDadirAvIO* io, const TIEImageInfo* info) const {
  io->SetReBackground(info->Background);
  TIOParamsVals* p = io->GetParams();
  if (storeType_ == ietThumb) {
    p->JPEG_Scale = ioJPEG_AUTOCALC;
    p->Width = thumbWidth_;
    p->Height = thumbHeight_;
  } else {
    p->JPEG_Scale = ioJPEG_FULLSIZE;
  }
}

void TDadirAvMView::StarterLoop(TIEStarter* starter) {
  while (!starter->Terminated()) {
    {
      ThreadLock lock;
      RemoveFinishedLoaders();
      RemoveInvisibleRequests();
      while (!starter->Terminated() && !queue_.empty() && !destroying_) {
        if (static_cast<Integer>(running_.size()) >= threadPoolSize_) break;
        TIEImageInfo* info = queue_.front();
        queue_.erase(queue_.begin());
        auto* loader = new TIEGridLoader;
        loader->info = info;
        loader->fileName = info->FileName;
        loader->bitmap = std::make_unique<TIEBitmap>();
        loader->io = std::make_unique<TDadirAvIO>(nullptr);
        loader->io->SetAttachedIEBitmap(loader->bitmap.get());
        LoadParams(loader->io.get(), info);
        loader->io->OnFinishWork = [this, loader](TObject*) { ThreadFinish(loader); };
        // A load the grid no longer wants is marked -2; its own thread raises the
        // component's Aborting flag at the next progress step, so no other thread
        // writes that flag while the codec reads it.
        loader->io->OnProgress = [loader](TObject*, Integer) {
          ThreadLock lock;
          if (loader->state == -2) loader->io->SetAborting(true);
        };
        loader->io->SetAsyncMode(true);
        running_.push_back(loader);
        ++startedLoads_;
        // Starts the load on a thread of its own and returns at once.
        loader->io->LoadFromFile(loader->fileName);
      }
    }
    // Sleeps until a request comes, a load finishes or the view goes. A wake-up that
    // came while the lock was held above is kept in wakePending_, so none is lost.
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait(lock, [&] { return wakePending_ || starter->Terminated(); });
    wakePending_ = false;
  }
}

void TDadirAvMView::ThreadFinish(TIEGridLoader* loader) {
  bool wanted, failed;
  ThumbRules rules;
  {
    ThreadLock lock;
    wanted = !destroying_ && loader->state >= 0 && loader->info != nullptr;
    failed = loader->io->GetAborting();
    if (failed) {
      OutputDebugString(("Aborting " + loader->fileName).c_str());
      // A load the grid stopped gets no placeholder: nobody would see it.
      if (wanted) {
        DoWrongImage(loader->bitmap.get(), IndexOfInfo(loader->info));
        loader->info->Corrupted = true;
      }
    }
    // The cell size and the rules of the thumbnail, taken together: the thumbnail is
    // made outside the lock with these, never with settings the GUI thread is changing.
    rules = ThumbRulesLocked();
  }
  auto tooSmall = [&] {
    return !failed && DecodeTooSmall(loader->io.get(), loader->bitmap.get(), rules.storeType,
                                     rules.width, rules.height);
  };
  // The picture is loaded again (the record is left empty, for the next paint to ask
  // for) when its decode is too small for the cell.
  bool loadAgain = wanted && tooSmall();
  std::unique_ptr<TIEBitmap> holder;
  TIEBaseBitmap* thumb = nullptr;
  for (Integer tries = 1;; ++tries) {
    // Outside the lock.
    if (wanted && !loadAgain) thumb = MakeThumbnail(loader->bitmap.get(), rules, holder);
    ThreadLock lock;
    bool selected = false;
    const bool still = !destroying_ && loader->state >= 0 && loader->info != nullptr;
    if (still && thumb != nullptr && ThumbRulesLocked() != rules) {
      // The size (or the rules) changed while the thumbnail was made: it is made again,
      // as a store now would make it. Thumbnails stored before the change keep their
      // size (SetThumbWidth); this one is stored after it.
      rules = ThumbRulesLocked();
      // A failed load's placeholder is drawn again at the new cell size.
      if (failed) DoWrongImage(loader->bitmap.get(), IndexOfInfo(loader->info));
      loadAgain = tooSmall();
      if (!loadAgain) {
        if (tries < kThumbnailTriesOutsideLock) continue;
        thumb = MakeThumbnail(loader->bitmap.get(), rules, holder);
      }
    }
    if (still && thumb != nullptr && !loadAgain) {
      TIEImageInfo* info = loader->info;
      if (!failed) CopyParams(IndexOfInfo(info), loader->io.get());
      info->Background = loader->io->GetReBackground();
      // As SetIEBitmapEx stores: the selected image's bitmap is taken again, never
      // left pointing at the picture this replaces.
      selected = BeginReplaceLocked(info);
      StoreInto(info, thumb, false);
      if (info->image != nullptr && !failed) {
        Integer w, h;
        FileSize(loader->io.get(), w, h);
        store_->SetImageOriginalWidth(info->image, w);
        store_->SetImageOriginalHeight(info->image, h);
      }
      EndReplaceLocked(info, selected);
    }
    // Posted before the load counts as finished: once it does, the GUI thread may
    // free the loader and wait for this thread while holding the lock. The
    // bitmap-change listeners hear of a new selected picture on the GUI thread; a
    // picture to load again is asked for by the paint this brings.
    if (wanted) PostInvalidate(selected);
    loader->state = -1;
    break;
  }
  WakeStarter();
}

void TDadirAvMView::RemoveFinishedLoaders() {
  for (size_t i = 0; i < running_.size();) {
    TIEGridLoader* loader = running_[i];
    if (loader->state == -1) {
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      delete loader;  // its component waits until its thread has left it
      continue;
    }
    if (loader->state >= 0 && (loader->info == nullptr || !VisibleLocked(loader->info))) loader->state = -2;
    ++i;
  }
}

void TDadirAvMView::RemoveInvisibleRequests() {
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [this](const TIEImageInfo* info) { return !VisibleLocked(info); }),
               queue_.end());
}

void TDadirAvMView::SnapshotVisibility() {
  ThreadLock lock;
  vis_.viewX = viewX_;
  vis_.viewY = viewY_;
  vis_.clientW = GetClientWidth();
  vis_.clientH = GetClientHeight();
  vis_.single = displayMode_ == mdSingle;
  vis_.frame = images_.empty() ? nullptr : images_[static_cast<size_t>(std::clamp(visibleFrame_, 0, GetImageCount() - 1))];
  // Requests for cells that left the control go now, not when the starter next looks.
  RemoveInvisibleRequests();
}

bool TDadirAvMView::VisibleLocked(const TIEImageInfo* info) const {
  if (vis_.single) return info == vis_.frame;
  const Int64 l = Int64{info->X} - vis_.viewX;
  const Int64 t = Int64{info->Y} - vis_.viewY;
  return l + thumbWidth_ > 0 && t + thumbHeight_ > 0 && l < vis_.clientW && t < vis_.clientH;
}

Integer TDadirAvMView::GetQueuedCount() {
  ThreadLock lock;
  return static_cast<Integer>(queue_.size());
}

Integer TDadirAvMView::GetRunningCount() {
  ThreadLock lock;
  return static_cast<Integer>(running_.size());
}

std::vector<Integer> TDadirAvMView::GetQueuedIndexes() {
  ThreadLock lock;
  std::vector<Integer> out;
  for (const TIEImageInfo* info : queue_) out.push_back(IndexOfInfo(info));
  return out;
}

// --- Requests --------------------------------------------------------------------------------

bool TDadirAvMView::ObtainImageThreaded(Integer idx) {
  // The loads fill its parameter entries: it exists before the first one starts.
  {
    ThreadLock lock;
    const TIEImageInfo* info = Info(idx);
    if (info != nullptr && info->image == nullptr && !info->FileName.empty()) (void)GetDadirAvMIO();
  }
  bool result = false;
  {
    ThreadLock lock;
    TIEImageInfo* info = Info(idx);
    if (info == nullptr) return false;
    if (info->image != nullptr) {
      result = true;
    } else {
      RemoveInvisibleRequests();
      const bool queued = std::find(queue_.begin(), queue_.end(), info) != queue_.end();
      const bool loading = std::any_of(running_.begin(), running_.end(), [info](const TIEGridLoader* l) {
        return l->info == info && l->state >= 0;
      });
      if (queued || loading) {
        result = true;
      } else {
        RemoveFinishedLoaders();
        if ((info->ID >= 0 && OnImageIDRequest) || info->FileName.empty()) {
          result = false;
        } else {
          queue_.push_back(info);
          result = true;
        }
      }
    }
  }
  WakeStarter();
  return result;
}

void TDadirAvMView::CopyParams(Integer idx, TDadirAvIO* io) {
  // Made on the GUI thread before any load starts (ObtainImageThreaded); a loader
  // thread only fills an entry, under the lock the list's changes take too.
  if (mio_ == nullptr) return;
  TIOParamsVals* entry = mio_->GetParams(idx);
  if (entry == nullptr) return;
  entry->Assign(io->GetParams());
  // The entry keeps its place in the list.
  entry->GIF_ImageIndex = idx;
  entry->TIFF_ImageIndex = idx;
}

bool TDadirAvMView::ObtainImageNow(Integer idx) {
  ThreadLock lock;
  TIEImageInfo* info = Info(idx);
  if (info == nullptr) return false;
  bool result = true;
  if (info->ID >= 0 && OnImageIDRequest) {
    TBitmap* bitmap = nullptr;
    OnImageIDRequest(this, info->ID, bitmap);
    if (bitmap != nullptr) SetImageEx(idx, bitmap);
  } else if (!info->FileName.empty()) {
    // Loaded here and now: the picture is decoded once.
    CancelLoadsLocked(info);
    (void)GetDadirAvMIO();
    TIEBitmap bitmap;
    io_->SetAttachedIEBitmap(&bitmap);
    io_->SetAsyncMode(false);
    io_->OnProgress = OnIOProgress;
    LoadParams(io_.get(), info);
    try {
      io_->LoadFromFile(info->FileName);
    } catch (...) {
      io_->SetAborting(true);
    }
    const bool failed = io_->GetAborting();
    if (failed) {
      DoWrongImage(&bitmap, idx);
      result = false;
    }
    info->Corrupted = failed;
    CopyParams(idx, io_.get());
    info->Background = io_->GetReBackground();
    SetIEBitmapEx(idx, &bitmap);
    if (!failed && info->image != nullptr) {
      Integer w, h;
      FileSize(io_.get(), w, h);
      store_->SetImageOriginalWidth(info->image, w);
      store_->SetImageOriginalHeight(info->image, h);
    }
    io_->SetAttachedIEBitmap(nullptr);
  }
  return result;
}

void TDadirAvMView::CancelLoadsLocked(const TIEImageInfo* info) {
  queue_.erase(std::remove(queue_.begin(), queue_.end(), info), queue_.end());
  for (TIEGridLoader* loader : running_)
    if (loader->info == info && loader->state >= 0) loader->state = -2;
}

void TDadirAvMView::ClearThreadsAndRequests() {
  {
    ThreadLock lock;
    queue_.clear();
    for (TIEGridLoader* loader : running_) {
      if (loader->state < 0) continue;
      loader->state = -2;
    }
  }
  // The starter prunes the loads as they finish; about a second at most is given.
  for (int i = 0; i < 100; ++i) {
    {
      ThreadLock lock;
      if (running_.empty()) return;
    }
    WakeStarter();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TDadirAvMView::DoWrongImage(TIEBitmap* bitmap, Integer idx) {
  if (bitmap == nullptr) return;
  if (OnWrongImage) {
    bitmap->Allocate(thumbWidth_, thumbHeight_, ie24RGB);
    bool handled = false;
    OnWrongImage(this, bitmap, idx, handled);
    if (handled) return;
  }
  TIEDibbitmap dib;
  dib.AllocateBits(thumbWidth_, thumbHeight_, 24);
  if (dib.GetDC() == 0) {
    bitmap->Allocate(thumbWidth_, thumbHeight_, ie24RGB);
    bitmap->Fill(0xFFFFFF);
    return;
  }
  TCanvas canvas;
  canvas.SetHandle(dib.GetDC());
  canvas.GetBrush()->SetColor(static_cast<TColor>(0xFFFFFF));
  canvas.GetBrush()->SetStyle(bsSolid);
  canvas.FillRect(TRect{0, 0, thumbWidth_, thumbHeight_});
  canvas.GetFont()->SetName("Arial");
  canvas.GetFont()->SetSize(thumbHeight_);
  canvas.GetFont()->SetStyle(TFontStyles{fsBold});
  const TSize extent = canvas.TextExtent("?");
  canvas.GetBrush()->SetStyle(bsClear);
  canvas.GetFont()->SetColor(static_cast<TColor>(0x808080));
  canvas.TextOut((thumbWidth_ - extent.cx) / 2 + 3, (thumbHeight_ - extent.cy) / 2 + 3, "?");
  canvas.GetFont()->SetColor(static_cast<TColor>(0xFF0000));
  canvas.TextOut((thumbWidth_ - extent.cx) / 2, (thumbHeight_ - extent.cy) / 2, "?");
  canvas.SetHandle(0);
  bitmap->CopyFromTDibBitmap(&dib);
}

// --- Explicit loads --------------------------------------------------------------------------

bool TDadirAvMView::SetImageFromStreamOrFile(Integer idx, TStream* stream, const AnsiString& fileName) {
  TIEImageInfo* info = Info(idx);
  if (info == nullptr) return false;
  (void)GetDadirAvMIO();
  TIEBitmap bitmap;
  io_->SetAttachedIEBitmap(&bitmap);
  io_->SetAsyncMode(false);
  io_->OnProgress = OnIOProgress;
  {
    // A background load of the record may write its Background meanwhile.
    ThreadLock lock;
    LoadParams(io_.get(), info);
  }
  try {
    if (stream != nullptr)
      io_->LoadFromStream(stream);
    else
      io_->LoadFromFile(fileName);
  } catch (...) {
    io_->SetAborting(true);
  }
  const bool failed = io_->GetAborting();
  if (failed) DoWrongImage(&bitmap, idx);
  {
    // Loader threads store under the same lock.
    ThreadLock lock;
    info = Info(idx);
    if (info != nullptr) {
      CopyParams(idx, io_.get());
      info->Background = io_->GetReBackground();
      info->Corrupted = failed;
      SetIEBitmapEx(idx, &bitmap);
    }
  }
  io_->SetAttachedIEBitmap(nullptr);
  Update();
  return !failed;
}

bool TDadirAvMView::SetImageFromFile(Integer idx, const AnsiString& fileName) {
  return SetImageFromStreamOrFile(idx, nullptr, fileName);
}

bool TDadirAvMView::SetImageFromStream(Integer idx, TStream* stream) {
  return SetImageFromStreamOrFile(idx, stream, AnsiString());
}
