// The picture path of the players: the sink that takes a video stream's decoded
// pictures on the pipeline's thread (scaled there to the area they are shown in),
// the newest picture kept for the window's thread, and its paint, fitted into the
// area with its aspect kept. The pipeline's thread never waits for the window's: a
// picture not painted yet is replaced by the next one. Internal to the players.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/Mutex.h"
#include "platform/win/Gdi.h"

namespace larkmedia {

// Pictures this large or larger on a side, or of more pixels than kMaxPicturePixels,
// are refused before they are decoded: the stream fails with a text that says so.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;

// The error domain (a GQuark) of the pictures refused so.
uint32_t PictureErrorQuark();
// Watches a decoder of the player (GstElement*s; other elements are left alone): a
// picture size over the limits fails the stream before the decoder takes it. The
// player outlives its decoders.
void GuardPictureSize(void* element, void* player);

// Fills what of outer lies outside inner (inner within outer) with brush.
void FillAround(HDC dc, const RECT& outer, const RECT& inner, HBRUSH brush);

// What became of the pictures: the sink's own counts (pictures handed on in time, and
// those it dropped as late), and the window's (pictures painted, and those replaced by
// a newer one before they were painted).
struct PictureCounts {
  uint64_t rendered = 0;
  uint64_t dropped = 0;
  uint64_t shown = 0;
  uint64_t replaced = 0;
};

class PictureFeed {
 public:
  // Made on the thread whose loop is to hear of new pictures; onPicture runs there.
  static std::shared_ptr<PictureFeed> Make(std::function<void()> onPicture);
  ~PictureFeed();
  PictureFeed(const PictureFeed&) = delete;
  PictureFeed& operator=(const PictureFeed&) = delete;

  // A new sink (a floating GstElement*) whose pictures come here; pictures of the
  // sinks made before are no longer taken. With sync the sink keeps to the stream's
  // clock. Null when the framework lacks an element it needs.
  void* MakeSink(bool sync);
  // The area the pictures are shown in: they are scaled down to fit it, aspect kept.
  // Answers whether the area changed.
  bool SetArea(int width, int height);
  // Forgets the picture (a new address, a stop).
  void Clear();
  // The owner is going: no picture is taken and onPicture is not called from now on.
  void Detach();

  bool HasPicture() const;
  // Draws the newest picture on dc fitted into area (centred, aspect kept) and fills
  // the rest of area with background.
  void Paint(HDC dc, const RECT& area, COLORREF background);
  PictureCounts Counts() const;

 private:
  explicit PictureFeed(std::function<void()> onPicture);
  // On the pipeline's thread: takes the sink's newest picture.
  void Take(void* sample, uint64_t generation);
  void Heard();
  // A sink's picture taken through its signal ("pull-sample" or "pull-preroll").
  static int Pull(void* sink, const char* signal, void* tap);

  std::function<void()> onPicture_;
  int wakeFd_ = -1;
  std::weak_ptr<PictureFeed> self_;

  mutable Mutex mutex_;
  void* newest_ LARK_GUARDED_BY(mutex_) = nullptr;  // GstSample*
  uint64_t newestNumber_ LARK_GUARDED_BY(mutex_) = 0;
  uint64_t paintedNumber_ LARK_GUARDED_BY(mutex_) = 0;
  uint64_t generation_ LARK_GUARDED_BY(mutex_) = 0;
  bool detached_ LARK_GUARDED_BY(mutex_) = false;
  bool signalled_ LARK_GUARDED_BY(mutex_) = false;
  int areaWidth_ LARK_GUARDED_BY(mutex_) = 320;
  int areaHeight_ LARK_GUARDED_BY(mutex_) = 240;
  void* sink_ LARK_GUARDED_BY(mutex_) = nullptr;    // the newest sink's appsink, a GstElement* held
  void* filter_ LARK_GUARDED_BY(mutex_) = nullptr;  // its size filter, a GstElement* held
  PictureCounts counts_ LARK_GUARDED_BY(mutex_);
};

}  // namespace larkmedia
