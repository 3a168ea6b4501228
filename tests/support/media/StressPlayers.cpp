// The players a stress run drives: ours, as a person drives it (clicks and keys on its
// transport bar), and GStreamer's own playbin, driven as gst-play-1.0 drives it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/rtl/Mutex.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "tests/support/Pump.h"
#include "tests/support/media/MediaStress.h"
#include "tests/support/media/StressPlayers.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace larktest {
namespace {

class BarPlayer : public StressPlayer {
 public:
  explicit BarPlayer(TWindowsMediaPlayer& player) : player_(player) {}

  bool Open(const std::string& address) override {
    player_.SetURL(address);
    if (!PumpUntil([&] { return player_.GetplayState() == wmppsPlaying && Position() > 0.2; }, 15000)) return false;
    // The keys go to the bar once it has the focus: a click on its text, as a person gives it.
    TMediaTransportBar* bar = player_.GetTransportBar();
    const TRect text = bar->PartRect(tpText);
    sim::Click(bar->GetHandle(), (text.left + text.right) / 2, (text.top + text.bottom) / 2);
    PumpPending();
    return bar->Focused();
  }
  bool CanSeek() override { return sim::ViewMediaPlayer(player_).seekable; }
  double Click(double fraction, bool drag) override {
    TMediaTransportBar* bar = player_.GetTransportBar();
    const TRect r = bar->PartRect(tpSeek);
    const int y = (r.top + r.bottom) / 2;
    const int x = r.left + static_cast<int>(std::lround(fraction * (r.right - r.left)));
    const double before = Position();
    if (drag) {
      // From a quarter of the bar away, in steps: key-frame seeks while it moves, then an
      // accurate one where it is let go.
      const int from = std::clamp(x + (fraction < 0.5 ? 1 : -1) * (r.right - r.left) / 4, r.left + 1, r.right - 2);
      sim::Drag(bar->GetHandle(), from, y, x, y, 5);
    } else {
      sim::Click(bar->GetHandle(), x, y);
    }
    return Asked(before);
  }
  double Key(int direction) override {
    const double before = Position();
    sim::PressKey(direction > 0 ? VK_RIGHT : direction < 0 ? VK_LEFT : VK_HOME);
    return Asked(before);
  }
  void PlayPause() override {
    sim::PressKey(VK_SPACE);
    PumpPending();
  }
  void Run(int ms) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, static_cast<uint32_t>(ms) + 1000);
  }
  double Position() override { return sim::ViewMediaPlayer(player_).position; }
  bool SaysPlaying() override { return player_.GetplayState() == wmppsPlaying; }
  bool SaysEnded() override { return player_.GetplayState() == wmppsMediaEnded; }
  uint64_t Pictures() override { return sim::ViewMediaPlayer(player_).shown; }
  void WatchPictures(std::function<void(double place, StressClock::time_point at)> shown) override {
    // The picture sink hands each picture on at its time: the moment it is shown.
    sim::OnMediaPictureShown(std::move(shown));
  }
  void Close() override {
    player_.SetURL("");
    PumpPending();
  }

 private:
  // The place the press asked for: the position the player tells once the press is
  // taken in (it tells the place of a seek under way). A press taken in moves it by
  // more than a second; one that asks for about where it stands is waited for 300 ms.
  double Asked(double before) {
    PumpPending();
    PumpUntil([&] { return std::abs(Position() - before) > 1.0; }, 300);
    return Position();
  }

  TWindowsMediaPlayer& player_;
};

// playbin as gst-play-1.0 drives it: the state a person wants, paused while the buffer
// fills; a seek counts from the place of one still under way.
class PlaybinPlayer : public StressPlayer {
 public:
  explicit PlaybinPlayer(bool video) {
    playbin_ = gst_element_factory_make("playbin", nullptr);
    if (playbin_ == nullptr) return;
    gst_object_ref_sink(playbin_);
    GstElement* pictures = gst_element_factory_make("fakesink", nullptr);
    g_object_set(pictures, "sync", video ? TRUE : FALSE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(pictures, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad* pad, gpointer self) {
                       static_cast<PlaybinPlayer*>(self)->Shown(buffer, pad);
                     }),
                     this);
    g_object_set(playbin_, "video-sink", pictures, nullptr);
    if (!video) {
      int flags = 0;
      g_object_get(playbin_, "flags", &flags, nullptr);
      g_object_set(playbin_, "flags", flags & ~1, nullptr);  // no video decoded
    }
    bus_ = gst_element_get_bus(playbin_);
  }
  ~PlaybinPlayer() override {
    if (playbin_ == nullptr) return;
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(bus_);
    gst_object_unref(playbin_);
  }

  bool Open(const std::string& address) override {
    if (playbin_ == nullptr) return false;
    g_object_set(playbin_, "uri", address.c_str(), nullptr);
    wanted_ = GST_STATE_PLAYING;
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      Run(20);
      if (SaysPlaying() && Position() > 0.2) return true;
    }
    return false;
  }
  bool CanSeek() override {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(playbin_, query)) gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    return seekable != FALSE;
  }
  double Click(double fraction, bool drag) override {
    gint64 length = 0;
    gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length);
    if (drag) Seek(static_cast<gint64>(fraction * 0.9 * static_cast<double>(length)), false);
    return Seek(static_cast<gint64>(fraction * static_cast<double>(length)), true);
  }
  double Key(int direction) override {
    if (direction == 0) return Seek(0, true);
    // As ours counts: from the place the last seek asked for when it came within a
    // second, else from where playback stands.
    gint64 from = -1;
    if (asked_ >= 0 && std::chrono::steady_clock::now() - askedAt_ < std::chrono::seconds(1))
      from = asked_;
    else
      gst_element_query_position(playbin_, GST_FORMAT_TIME, &from);
    gint64 length = 0;
    gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length);
    return Seek(std::clamp<gint64>(from + direction * 5 * GST_SECOND, 0, length), true);
  }
  void PlayPause() override {
    wanted_ = wanted_ == GST_STATE_PLAYING ? GST_STATE_PAUSED : GST_STATE_PLAYING;
    if (!buffering_) gst_element_set_state(playbin_, wanted_);
  }
  void Run(int ms) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      GstMessage* msg = gst_bus_timed_pop(
          bus_, static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()));
      if (msg == nullptr) return;
      switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_BUFFERING: {
          gint percent = 0;
          gst_message_parse_buffering(msg, &percent);
          if (percent == 100 && buffering_) {
            buffering_ = false;
            gst_element_set_state(playbin_, wanted_);
          } else if (percent < 100 && !buffering_) {
            buffering_ = true;
            gst_element_set_state(playbin_, GST_STATE_PAUSED);
          }
          break;
        }
        case GST_MESSAGE_EOS:
          ended_ = true;
          break;
        default:
          break;
      }
      gst_message_unref(msg);
    }
  }
  double Position() override {
    gint64 position = -1;
    if (!gst_element_query_position(playbin_, GST_FORMAT_TIME, &position)) return -1;
    return static_cast<double>(position) / GST_SECOND;
  }
  bool SaysPlaying() override {
    GstState state = GST_STATE_NULL;
    gst_element_get_state(playbin_, &state, nullptr, 0);
    return state == GST_STATE_PLAYING && !ended_;
  }
  bool SaysEnded() override { return ended_; }
  uint64_t Pictures() override { return pictures_.load(); }
  void WatchPictures(std::function<void(double place, StressClock::time_point at)> shown) override {
    MutexLock lock(shownMutex_);
    shown_ = std::move(shown);
  }
  void Close() override { gst_element_set_state(playbin_, GST_STATE_NULL); }

 private:
  // The fake sink's hand-off: with sync it comes at the picture's time on the
  // pipeline's clock, when the picture is shown.
  void Shown(GstBuffer* buffer, GstPad* pad) {
    const StressClock::time_point now = StressClock::now();
    pictures_.fetch_add(1);
    MutexLock lock(shownMutex_);
    if (!shown_ || !GST_BUFFER_PTS_IS_VALID(buffer)) return;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (event == nullptr) return;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const guint64 place = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    gst_event_unref(event);
    if (place != GST_CLOCK_TIME_NONE) shown_(static_cast<double>(place) / GST_SECOND, now);
  }

  double Seek(gint64 position, bool accurate) {
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH |
                                                 (accurate ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT));
    if (ended_) {
      // After the end, as gst-play does: played again from there.
      ended_ = false;
      gst_element_set_state(playbin_, GST_STATE_PAUSED);
      gst_element_get_state(playbin_, nullptr, nullptr, 5 * GST_SECOND);
      gst_element_set_state(playbin_, wanted_);
    }
    if (gst_element_seek_simple(playbin_, GST_FORMAT_TIME, flags, position)) {
      asked_ = position;
      askedAt_ = std::chrono::steady_clock::now();
    }
    return static_cast<double>(position) / GST_SECOND;
  }

  GstElement* playbin_ = nullptr;
  GstBus* bus_ = nullptr;
  GstState wanted_ = GST_STATE_PLAYING;
  bool buffering_ = false;
  bool ended_ = false;
  gint64 asked_ = -1;  // the place the last seek asked for, and when
  std::chrono::steady_clock::time_point askedAt_;
  std::atomic<uint64_t> pictures_{0};
  Mutex shownMutex_;
  std::function<void(double, StressClock::time_point)> shown_ LARK_GUARDED_BY(shownMutex_);
};

}  // namespace

std::unique_ptr<StressPlayer> MakeBarPlayer(TWindowsMediaPlayer& player) { return std::make_unique<BarPlayer>(player); }

std::unique_ptr<StressPlayer> MakePlaybinPlayer(bool video) {
  gst_init(nullptr, nullptr);
  return std::make_unique<PlaybinPlayer>(video);
}

FrameworkComplaints::FrameworkComplaints() {
  handler_ = g_log_set_handler(
      "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        std::printf("GStreamer: %s\n", message);
        ++static_cast<FrameworkComplaints*>(data)->count_;
      },
      this);
}

FrameworkComplaints::~FrameworkComplaints() { g_log_remove_handler("GStreamer", handler_); }

}  // namespace larktest

// GLib's TRUE and FALSE end with this file.
#undef TRUE
#undef FALSE
