// The picture path: a sink bin (convert and scale to the shown size, then an
// application sink) whose pictures reach the owner's thread through an eventfd that
// its loop watches, the newest picture alone kept, and the paint that fits it into
// its area through the window's surface (which the display presents through shared
// memory).
#include "platform/media/MediaPicture.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "platform/media/SimHooks.h"
#include "platform/rtl/Mutex.h"
#include "platform/win/Gdi.h"
#include "platform/win/Messages.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace larkmedia {

namespace {

// What a sink's callbacks hold: the feed, and which of its sinks they serve.
struct Tap {
  std::shared_ptr<PictureFeed> feed;
  uint64_t generation;
};

GstElement* NewElement(const char* factory) { return gst_element_factory_make(factory, nullptr); }

GstCaps* AreaCaps(int width, int height) {
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                      GST_TYPE_FRACTION, 1, 1, nullptr);
  // Up to the area's size on each side (a range needs two ends apart).
  GstStructure* s = gst_caps_get_structure(caps, 0);
  const auto side = [s](const char* name, int most) {
    if (most > 1)
      gst_structure_set(s, name, GST_TYPE_INT_RANGE, 1, most, nullptr);
    else
      gst_structure_set(s, name, G_TYPE_INT, 1, nullptr);
  };
  // Never smaller than 320 x 240 (fitted, and the paint fits it into the area): a
  // player made small for a moment, paused there and grown back shows a whole picture
  // even where no new one can come (a stream that cannot seek), and a picture that
  // small costs little to make.
  side("width", std::max(width, 320));
  side("height", std::max(height, 240));
  return caps;
}

// The size the caps give, or false when they give none.
bool CapsSize(const GstCaps* caps, int& width, int& height) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return false;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  return gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) && width > 0 &&
         height > 0;
}

bool TooLarge(int width, int height) {
  return width >= kMaxPictureSide || height >= kMaxPictureSide || int64_t{width} * int64_t{height} > kMaxPicturePixels;
}

// The hook told of each picture handed on (sim::OnMediaPictureShown); the flag keeps the
// pictures' path off the lock while no hook is set.
using ShownHook = std::function<void(double, std::chrono::steady_clock::time_point)>;
std::atomic<bool> gShownHooked{false};
Mutex gShownMutex;
ShownHook gShown LARK_GUARDED_BY(gShownMutex);

// Tells the hook of a picture the sink hands on now: its place in the stream's own time.
void TellShown(GstSample* sample, std::chrono::steady_clock::time_point at) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  if (buffer == nullptr || segment == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return;
  const guint64 place = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (place == GST_CLOCK_TIME_NONE) return;
  MutexLock lock(gShownMutex);
  if (gShown) gShown(static_cast<double>(place) / GST_SECOND, at);
}

// Set on a pad whose stream was refused: nothing more goes through it.
const char kRefused[] = "lark-refused";

GstPadProbeReturn CheckCaps(GstPad* pad, GstPadProbeInfo* info, gpointer player) {
  if ((GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) != 0)
    return g_object_get_data(G_OBJECT(pad), kRefused) != nullptr ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  int width = 0, height = 0;
  if (!CapsSize(caps, width, height) || !TooLarge(width, height)) {
    g_object_set_data(G_OBJECT(pad), kRefused, nullptr);
    return GST_PAD_PROBE_OK;
  }
  const bool first = g_object_get_data(G_OBJECT(pad), kRefused) == nullptr;
  g_object_set_data(G_OBJECT(pad), kRefused, GINT_TO_POINTER(1));
  GstElement* element = gst_pad_get_parent_element(pad);
  GstBus* bus = gst_element_get_bus(GST_ELEMENT(player));
  if (element != nullptr && bus != nullptr && first) {
    // Straight on the player's bus: the bins between would hold back an error of an
    // element they have not shown yet.
    const std::string text = "Picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    GError* error = g_error_new_literal(PictureErrorQuark(), 1, text.c_str());
    gst_bus_post(bus, gst_message_new_error(GST_OBJECT(element), error, nullptr));
    g_error_free(error);
  }
  if (bus != nullptr) gst_object_unref(bus);
  if (element != nullptr) gst_object_unref(element);
  // Neither the size nor the data behind it reach the decoder (or, on its output, what
  // follows it): nothing of that size is decoded or allocated.
  return GST_PAD_PROBE_DROP;
}

}  // namespace

void FillAround(HDC dc, const RECT& outer, const RECT& inner, HBRUSH brush) {
  const RECT bands[] = {{outer.left, outer.top, outer.right, inner.top},
                        {outer.left, inner.bottom, outer.right, outer.bottom},
                        {outer.left, inner.top, inner.left, inner.bottom},
                        {inner.right, inner.top, outer.right, inner.bottom}};
  for (const RECT& band : bands)
    if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, brush);
}

uint32_t PictureErrorQuark() { return g_quark_from_static_string("lark-picture-error"); }

void GuardPictureSize(void* element, void* player) {
  GstElement* e = static_cast<GstElement*>(element);
  GstElementFactory* factory = gst_element_get_factory(e);
  if (factory == nullptr) return;
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  if (klass == nullptr || std::strstr(klass, "Decoder") == nullptr ||
      (std::strstr(klass, "Video") == nullptr && std::strstr(klass, "Image") == nullptr))
    return;
  // Both sides: the container's word on the size before anything is decoded, and the
  // decoder's own once it has read the stream's header.
  for (const char* name : {"sink", "src"}) {
    if (GstPad* pad = gst_element_get_static_pad(e, name)) {
      gst_pad_add_probe(pad,
                        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER |
                                                     GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        CheckCaps, player, nullptr);
      gst_object_unref(pad);
    }
  }
}

std::shared_ptr<PictureFeed> PictureFeed::Make(std::function<void()> onPicture) {
  std::shared_ptr<PictureFeed> feed(new PictureFeed(std::move(onPicture)));
  feed->self_ = feed;
  return feed;
}

PictureFeed::PictureFeed(std::function<void()> onPicture) : onPicture_(std::move(onPicture)) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ >= 0) LoopWatchFd(wakeFd_, EPOLLIN, [this](uint32_t) { Heard(); });
}

PictureFeed::~PictureFeed() {
  // Detach unwatched the descriptor on the owner's thread; the last sink may let the
  // feed go on the pipeline's.
  if (wakeFd_ >= 0) close(wakeFd_);
  MutexLock lock(mutex_);
  if (newest_ != nullptr) gst_sample_unref(static_cast<GstSample*>(newest_));
  if (sink_ != nullptr) gst_object_unref(sink_);
  if (filter_ != nullptr) gst_object_unref(filter_);
}

void PictureFeed::Detach() {
  GstSample* dropped = nullptr;
  void* sink = nullptr;
  void* filter = nullptr;
  {
    MutexLock lock(mutex_);
    if (detached_) return;
    detached_ = true;
    dropped = static_cast<GstSample*>(std::exchange(newest_, nullptr));
    // The sink holds the feed (its callbacks do): held back, the two would keep each
    // other for ever.
    sink = std::exchange(sink_, nullptr);
    filter = std::exchange(filter_, nullptr);
  }
  if (dropped != nullptr) gst_sample_unref(dropped);
  if (sink != nullptr) gst_object_unref(sink);
  if (filter != nullptr) gst_object_unref(filter);
  if (wakeFd_ >= 0) LoopUnwatchFd(wakeFd_);
  onPicture_ = nullptr;
}

void* PictureFeed::MakeSink(bool sync) {
  GstElement* convert = NewElement("videoconvertscale");
  GstElement* scale = nullptr;
  const bool apart = convert == nullptr;
  if (apart) {
    // Older frameworks: scaling and conversion apart, scaled first (fewer pixels to
    // convert).
    scale = NewElement("videoscale");
    convert = NewElement("videoconvert");
  }
  GstElement* filter = NewElement("capsfilter");
  GstElement* app = NewElement("appsink");
  GstElement* bin = gst_bin_new(nullptr);
  if (convert == nullptr || filter == nullptr || app == nullptr || bin == nullptr || (apart && scale == nullptr)) {
    for (GstElement* e : {convert, scale, filter, app, bin})
      if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    return nullptr;
  }
  uint64_t generation = 0;
  {
    MutexLock lock(mutex_);
    generation = ++generation_;
    GstCaps* caps = AreaCaps(areaWidth_, areaHeight_);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (sink_ != nullptr) gst_object_unref(sink_);
    if (filter_ != nullptr) gst_object_unref(filter_);
    sink_ = gst_object_ref(app);
    filter_ = gst_object_ref(filter);
  }
  // Only the newest picture waits in the sink; a late one is dropped as a video
  // sink drops it (20 ms late), and the sink tells upstream of its lateness (QoS).
  g_object_set(app, "emit-signals", TRUE, "sync", sync ? TRUE : FALSE, "max-buffers", 1u, "drop", TRUE, "qos", TRUE,
               "max-lateness", gint64{20000000}, "enable-last-sample", FALSE, nullptr);
  auto* tap = new Tap{self_.lock(), generation};
  g_signal_connect_data(
      app, "new-sample", G_CALLBACK(+[](GstElement* sink, gpointer data) -> GstFlowReturn {
        return static_cast<GstFlowReturn>(Pull(sink, "pull-sample", data));
      }),
      tap, [](gpointer data, GClosure*) { delete static_cast<Tap*>(data); }, GConnectFlags{});
  g_signal_connect(app, "new-preroll", G_CALLBACK(+[](GstElement* sink, gpointer data) -> GstFlowReturn {
                     return static_cast<GstFlowReturn>(Pull(sink, "pull-preroll", data));
                   }),
                   tap);
  if (scale != nullptr) {
    gst_bin_add_many(GST_BIN(bin), scale, convert, filter, app, nullptr);
    gst_element_link_many(scale, convert, filter, app, nullptr);
  } else {
    gst_bin_add_many(GST_BIN(bin), convert, filter, app, nullptr);
    gst_element_link_many(convert, filter, app, nullptr);
  }
  GstPad* target = gst_element_get_static_pad(scale != nullptr ? scale : convert, "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
  gst_object_unref(target);
  return bin;
}

int PictureFeed::Pull(void* sink, const char* signal, void* tap) {
  // A sink that keeps to the clock hands a sample on once its time has come: now is
  // when it is shown (a preroll's picture stands still until the pipeline plays, and
  // is handed on again then).
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  GstSample* sample = nullptr;
  g_signal_emit_by_name(sink, signal, &sample);
  // The sink is ending (a flush, or the end of the stream): nothing to take.
  if (sample == nullptr) return GST_FLOW_OK;
  if (gShownHooked.load(std::memory_order_relaxed) && std::strcmp(signal, "pull-sample") == 0)
    TellShown(sample, now);
  auto* t = static_cast<Tap*>(tap);
  t->feed->Take(sample, t->generation);
  return GST_FLOW_OK;
}

void PictureFeed::Take(void* sample, uint64_t generation) {
  GstSample* old = nullptr;
  bool wake = false;
  {
    MutexLock lock(mutex_);
    if (detached_ || generation != generation_) {
      old = static_cast<GstSample*>(sample);
    } else {
      old = static_cast<GstSample*>(std::exchange(newest_, sample));
      if (old != nullptr && paintedNumber_ != newestNumber_) ++counts_.replaced;
      ++newestNumber_;
      wake = !std::exchange(signalled_, true);
    }
  }
  if (wake) {
    const uint64_t one = 1;
    // A full counter already wakes the loop; nothing to do when the write fails.
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
  }
  if (old != nullptr) gst_sample_unref(old);
}

void PictureFeed::Heard() {
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = read(wakeFd_, &value, sizeof value);
  {
    MutexLock lock(mutex_);
    signalled_ = false;
    if (detached_) return;
  }
  if (onPicture_) onPicture_();
}

bool PictureFeed::SetArea(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  GstElement* filter = nullptr;
  {
    MutexLock lock(mutex_);
    if (width == areaWidth_ && height == areaHeight_) return false;
    areaWidth_ = width;
    areaHeight_ = height;
    if (filter_ != nullptr) filter = GST_ELEMENT(gst_object_ref(filter_));
  }
  if (filter == nullptr) return true;
  // The scaler hears of the new size and negotiates it with the next picture.
  GstCaps* caps = AreaCaps(width, height);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_object_unref(filter);
  return true;
}

void PictureFeed::Clear() {
  GstSample* old = nullptr;
  {
    MutexLock lock(mutex_);
    old = static_cast<GstSample*>(std::exchange(newest_, nullptr));
    paintedNumber_ = newestNumber_;
  }
  if (old != nullptr) gst_sample_unref(old);
}

bool PictureFeed::HasPicture() const {
  MutexLock lock(mutex_);
  return newest_ != nullptr;
}

PictureCounts PictureFeed::Counts() const {
  GstElement* sink = nullptr;
  PictureCounts counts;
  {
    MutexLock lock(mutex_);
    counts = counts_;
    if (sink_ != nullptr) sink = GST_ELEMENT(gst_object_ref(sink_));
  }
  if (sink == nullptr) return counts;
  GstStructure* stats = nullptr;
  g_object_get(sink, "stats", &stats, nullptr);
  if (stats != nullptr) {
    guint64 rendered = 0, dropped = 0;
    gst_structure_get_uint64(stats, "rendered", &rendered);
    gst_structure_get_uint64(stats, "dropped", &dropped);
    counts.rendered = rendered;
    counts.dropped = dropped;
    gst_structure_free(stats);
  }
  gst_object_unref(sink);
  return counts;
}

void PictureFeed::Paint(HDC dc, const RECT& area, COLORREF background) {
  GstSample* sample = nullptr;
  {
    MutexLock lock(mutex_);
    if (newest_ != nullptr) {
      sample = gst_sample_ref(static_cast<GstSample*>(newest_));
      if (paintedNumber_ != newestNumber_) {
        paintedNumber_ = newestNumber_;
        ++counts_.shown;
      }
    }
  }
  const int areaW = area.right - area.left, areaH = area.bottom - area.top;
  HBRUSH brush = CreateSolidBrush(background);
  int width = 0, height = 0;
  GstBuffer* buffer = sample != nullptr ? gst_sample_get_buffer(sample) : nullptr;
  GstMapInfo map{};
  const bool mapped = buffer != nullptr && CapsSize(gst_sample_get_caps(sample), width, height) &&
                      !TooLarge(width, height) && gst_buffer_map(buffer, &map, GST_MAP_READ);
  const size_t stride = static_cast<size_t>(width) * 4;
  if (!mapped || areaW <= 0 || areaH <= 0 || map.size < stride * static_cast<size_t>(height)) {
    FillRect(dc, &area, brush);
  } else {
    // Fitted: the larger scale at which the whole picture shows, centred.
    int w = areaW, h = static_cast<int>(int64_t{areaW} * height / width);
    if (h > areaH) {
      h = areaH;
      w = static_cast<int>(int64_t{areaH} * width / height);
    }
    w = std::max(1, w);
    h = std::max(1, h);
    const int x = area.left + (areaW - w) / 2, y = area.top + (areaH - h) / 2;
    FillAround(dc, area, RECT{x, y, x + w, y + h}, brush);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as the framework's pictures are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (w == width && h == height) {
      SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(height),
                        map.data, &info, DIB_RGB_COLORS);
    } else {
      const Integer mode = SetStretchBltMode(dc, HALFTONE);
      StretchDIBits(dc, x, y, w, h, 0, 0, width, height, map.data, &info, DIB_RGB_COLORS, SRCCOPY);
      SetStretchBltMode(dc, mode);
    }
  }
  if (mapped) gst_buffer_unmap(buffer, &map);
  if (sample != nullptr) gst_sample_unref(sample);
  DeleteObject(brush);
}

}  // namespace larkmedia

namespace sim {

void OnMediaPictureShown(std::function<void(double place, std::chrono::steady_clock::time_point at)> hook) {
  MutexLock lock(larkmedia::gShownMutex);
  larkmedia::gShownHooked = static_cast<bool>(hook);
  larkmedia::gShown = std::move(hook);
}

}  // namespace sim

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
