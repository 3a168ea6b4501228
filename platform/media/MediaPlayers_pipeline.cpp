// The playing pipeline on GStreamer's playbin: playing, pausing, stopping, seeking,
// buffering and the volume, and what went wrong told in a few words. The bus is not
// given a GLib main loop: its descriptor, readable while messages wait, is watched by
// the owning thread's message loop, which pops them there. Nothing is asked of the
// element while it is on its way (a state, or a seek's preroll and its way back to
// playing): what is asked meanwhile is asked once it rests. The time is the system
// clock's. Players let go while their source may still wait on a server are stopped on
// a thread of their own (Retirer).
#include "platform/media/MediaInternal.h"

#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/MediaInternal.h"
#include "platform/media/MediaPicture.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/SimHooks.h"
#include "platform/rtl/Mutex.h"
#include "platform/win/Messages.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace {

std::atomic<bool> gFakeSinks{false};

// How long after the element has come to rest its buffer's level does not make playback
// wait (the refill after a seek's flush).
constexpr uint64_t kSettleMs = 500;
std::atomic<bool> gFakeSync{false};

// Elements a test hid, with the rank each had (decoders are chosen by rank; one of
// rank none is never chosen).
Mutex gHiddenMutex;
std::map<std::string, unsigned> gHiddenElements LARK_GUARDED_BY(gHiddenMutex);

void StartFramework() {
  static std::once_flag once;
  static bool started = false;
  static std::string problem;
  std::call_once(once, [] {
    GError* error = nullptr;
    started = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error != nullptr) {
      problem = error->message;
      g_error_free(error);
    }
  });
  if (!started) throw EMediaError("The media framework cannot be started: " + problem);
}

bool ElementHidden(const char* name) {
  MutexLock lock(gHiddenMutex);
  return gHiddenElements.count(name) > 0;
}

GstElement* MakeElement(const char* name) {
  return ElementHidden(name) ? nullptr : gst_element_factory_make(name, nullptr);
}

GstElement* FakeSink(bool sync) {
  GstElement* sink = MakeElement("fakesink");
  if (sink != nullptr) g_object_set(sink, "sync", sync ? TRUE : FALSE, nullptr);
  return sink;
}

GstElement* AsElement(void* p) { return static_cast<GstElement*>(p); }

// Whether the element is still on its way to paused or playing (its first data not yet
// through), so that its source may be waiting on a server's answer.
bool OnItsWayToPaused(GstElement* playbin) {
  GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
  return gst_element_get_state(playbin, &current, &pending, 0) == GST_STATE_CHANGE_ASYNC;
}

// The player's source may be waiting on the server's answer to its request while the
// player is still on its way to playing. Stopped at that moment, the HTTP source of the
// framework (libsoup's) can crash in its own thread: the cancelled request's answer,
// arriving just then, is closed after its message is gone. Such a player is therefore
// not stopped at once but handed over here, paused (so nothing is heard), and stopped
// on this thread once its way to paused has ended (the answer came, or the request
// failed), or after the settle limit whatever happened (a server that does not
// answer). Once the end has begun, every player still here, wherever it is (in the
// list, in the thread's hands, being handed over), is given kEndLimit at most from
// the end's start, or from its arrival when it came later.
constexpr std::chrono::seconds kSettleLimit{10};
constexpr std::chrono::seconds kEndLimit{2};

// Set once the Retirer has ended with the program: a player let go later still (from
// an exit handler) is stopped at once.
std::atomic<bool> gRetirerGone{false};

class Retirer {
 public:
  static Retirer& Instance() {
    static Retirer retirer;
    return retirer;
  }
  ~Retirer() {
    End(true);
    gRetirerGone = true;
  }

  // Takes over the caller's reference to the playbin.
  void Take(GstElement* playbin) {
    {
      MutexLock lock(mutex_);
      if (!over_) {
        const Clock::time_point now = Clock::now();
        players_.push_back({playbin, now, now + settleLimit_});
        // The thread runs from the first player until an end. While an end runs, the
        // end alone looks at the thread (it may have just finished): it starts another
        // for what arrived.
        if (!endStart_ && !thread_.joinable()) StartThread();
        lock.Unlock();
        wake_.NotifyAll();
        return;
      }
    }
    // The retiring is over for good (the program's last moment): stopped at once.
    Stop(playbin);
  }

  // Gives every player held at most kEndLimit from now, and returns once each has been
  // stopped. For good (the program's end), a player let go afterwards is stopped at
  // once; otherwise retiring goes on as before once this returns.
  void End(bool forGood) {
    {
      MutexLock lock(mutex_);
      endStart_ = Clock::now();
    }
    wake_.NotifyAll();
    for (;;) {
      // Only End joins, and ends do not overlap: the program's is the last thing the
      // process does with the players.
      if (thread_.joinable()) thread_.join();
      MutexLock lock(mutex_);
      if (players_.empty()) {
        if (forGood) {
          over_ = true;
        } else {
          endStart_.reset();
        }
        return;
      }
      // Handed over after the thread had finished: another thread waits for these.
      StartThread();
    }
  }

  std::chrono::milliseconds SetSettleLimit(std::chrono::milliseconds limit) {
    MutexLock lock(mutex_);
    return std::exchange(settleLimit_, limit);
  }
  void OnHeld(std::function<void(size_t)> hook) {
    MutexLock lock(mutex_);
    onHeld_ = std::move(hook);
  }
  bool Ending() {
    MutexLock lock(mutex_);
    return endStart_.has_value();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Player {
    GstElement* playbin;
    Clock::time_point taken;
    Clock::time_point settleBy;
  };

  Retirer() = default;

  static void Stop(GstElement* playbin) {
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
  }

  // When the player is stopped whatever happened: its settle limit, and once the end
  // has begun at most kEndLimit from the end's start (or from its arrival, if later).
  static Clock::time_point Deadline(const Player& player, std::optional<Clock::time_point> endStart) {
    if (!endStart) return player.settleBy;
    return std::min(player.settleBy, std::max(player.taken, *endStart) + kEndLimit);
  }

  // Whether the player is no longer on its way to paused, or failed on the way.
  static bool Settled(GstElement* playbin) {
    if (!OnItsWayToPaused(playbin)) return true;
    GstBus* bus = gst_element_get_bus(playbin);
    bool failed = false;
    while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      failed = true;
      gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return failed;
  }

  void StartThread() LARK_REQUIRES(mutex_) {
    thread_ = std::thread([this] { Run(); });
  }

  void Run() {
    MutexLock lock(mutex_);
    for (;;) {
      // The players are examined outside the lock, so that a Take never waits on the
      // framework. The end's start is read anew on every pass: one that begins while
      // the players are in this thread's hands holds for them from the next pass on.
      std::vector<Player> held = std::move(players_);
      players_.clear();
      const std::optional<Clock::time_point> endStart = endStart_;
      const std::function<void(size_t)> onHeld = onHeld_;
      lock.Unlock();
      if (onHeld && !held.empty()) onHeld(held.size());
      std::vector<Player> still;
      for (const Player& player : held) {
        if (Settled(player.playbin) || Clock::now() >= Deadline(player, endStart)) {
          Stop(player.playbin);
        } else {
          still.push_back(player);
        }
      }
      lock.Lock();
      players_.insert(players_.end(), still.begin(), still.end());
      if (players_.empty()) {
        if (endStart_) return;
        wake_.Wait(mutex_);
      } else {
        wake_.WaitFor(mutex_, std::chrono::milliseconds(10));
      }
    }
  }

  Mutex mutex_;
  ConditionVariable wake_;
  std::vector<Player> players_ LARK_GUARDED_BY(mutex_);
  // When the end began; unset while none runs.
  std::optional<Clock::time_point> endStart_ LARK_GUARDED_BY(mutex_);
  // The end for good is done.
  bool over_ LARK_GUARDED_BY(mutex_) = false;
  std::chrono::milliseconds settleLimit_ LARK_GUARDED_BY(mutex_) = kSettleLimit;
  std::function<void(size_t)> onHeld_ LARK_GUARDED_BY(mutex_);
  // Started under the lock; joined by End alone, outside it, while endStart_ is set.
  std::thread thread_;
};

// Stops the element and drops it; one on its way to playing goes to the Retirer.
void LetGo(void* element) {
  GstElement* playbin = AsElement(element);
  if (OnItsWayToPaused(playbin) && !gRetirerGone) {
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    Retirer::Instance().Take(playbin);
    return;
  }
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
}

}  // namespace

namespace sim {

void UseFakeMediaSinks(bool sync) {
  gFakeSync = sync;
  gFakeSinks = true;
}
void UseRealMediaSinks() { gFakeSinks = false; }
void ResetMediaLoudness() { larkmedia::SharedLoudness() = {}; }
bool FakeMediaSinks() { return gFakeSinks; }

void HideMediaElement(const char* name) {
  // Without the framework nothing can be made anyway.
  if (gst_init_check(nullptr, nullptr, nullptr) == FALSE) return;
  MutexLock lock(gHiddenMutex);
  if (gHiddenElements.count(name) > 0) return;
  unsigned rank = 0;
  if (GstElementFactory* factory = gst_element_factory_find(name)) {
    rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
    gst_object_unref(factory);
  }
  gHiddenElements[name] = rank;
}

void HideMediaDecoders(const char* caps) {
  if (gst_init_check(nullptr, nullptr, nullptr) == FALSE) return;
  GstCaps* wanted = gst_caps_from_string(caps);
  if (wanted == nullptr) return;
  // The decoders a player may choose: those of a rank above none.
  GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
  GList* taking = gst_element_factory_list_filter(decoders, wanted, GST_PAD_SINK, FALSE);
  for (GList* it = taking; it != nullptr; it = it->next)
    HideMediaElement(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(it->data)));
  gst_plugin_feature_list_free(taking);
  gst_plugin_feature_list_free(decoders);
  gst_caps_unref(wanted);
}

std::chrono::milliseconds SetMediaSettleLimit(std::chrono::milliseconds limit) {
  return Retirer::Instance().SetSettleLimit(limit);
}
void OnMediaPlayersInHand(std::function<void(size_t)> hook) { Retirer::Instance().OnHeld(std::move(hook)); }
void EndMediaRetiring() { Retirer::Instance().End(false); }
bool MediaRetiringEnds() { return Retirer::Instance().Ending(); }

void ShowMediaElements() {
  MutexLock lock(gHiddenMutex);
  for (const auto& [name, rank] : gHiddenElements) {
    if (GstElementFactory* factory = gst_element_factory_find(name.c_str())) {
      gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), rank);
      gst_object_unref(factory);
    }
  }
  gHiddenElements.clear();
}

}  // namespace sim

namespace larkmedia {

namespace {

// playbin's flags (its GstPlayFlags): the streams it decodes.
constexpr int kPlayVideo = 0x1;
constexpr int kPlayText = 0x4;

// What a stream of these caps is, in a person's words.
std::string DescribeCaps(const GstCaps* caps) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return "this kind of stream";
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const std::string name = gst_structure_get_name(s);
  int version = 0, layer = 0;
  gst_structure_get_int(s, "mpegversion", &version);
  gst_structure_get_int(s, "layer", &layer);
  if (name == "audio/mpeg") return version == 1 ? (layer == 3 ? "MP3 audio" : "MPEG audio") : "AAC audio";
  if (name == "video/mpeg") return version == 4 ? "MPEG-4 video" : "MPEG video";
  static const std::pair<const char*, const char*> kNames[] = {
      {"audio/x-wma", "Windows Media Audio"}, {"video/x-wmv", "Windows Media Video"},
      {"video/x-h264", "H.264 video"},        {"video/x-h265", "H.265 video"},
      {"audio/x-vorbis", "Vorbis audio"},     {"audio/x-opus", "Opus audio"},
      {"audio/x-flac", "FLAC audio"},         {"audio/x-ac3", "AC-3 audio"},
      {"video/x-vp8", "VP8 video"},           {"video/x-vp9", "VP9 video"},
      {"image/jpeg", "Motion JPEG video"},    {"video/x-theora", "Theora video"},
  };
  for (const auto& [caps_name, words] : kNames)
    if (name == caps_name) return words;
  return name;
}

bool IsMediaCaps(const GstCaps* caps) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return false;
  const std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  return name.rfind("audio/", 0) == 0 || name.rfind("video/", 0) == 0 || name == "image/jpeg";
}

// The web server's answer said it takes ranges: the source can seek in the stream.
// Noted from the source's own thread on the header event it sends downstream.
struct SourceWatch {
  std::atomic<bool> http{false};
  std::atomic<bool> ranges{false};
  // Windows Media (ASF) read from the web: its demuxer seeks such a stream by bytes and
  // then, as often as not, never plays on (the sound stops, the picture stands).
  std::atomic<bool> asf{false};
};

GstPadProbeReturn WatchHttpHeaders(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM_STICKY) return GST_PAD_PROBE_OK;
  const GstStructure* s = gst_event_get_structure(event);
  if (s == nullptr || !gst_structure_has_name(s, "http-headers")) return GST_PAD_PROBE_OK;
  auto* watch = static_cast<SourceWatch*>(data);
  const GstStructure* response = nullptr;
  const GValue* value = gst_structure_get_value(s, "response-headers");
  if (value != nullptr && G_VALUE_HOLDS(value, GST_TYPE_STRUCTURE)) response = gst_value_get_structure(value);
  bool ranges = false;
  if (response != nullptr) {
    // Header names as the server wrote them; compared without regard to case.
    const gint n = gst_structure_n_fields(response);
    for (gint i = 0; i < n; ++i) {
      const gchar* field = gst_structure_nth_field_name(response, i);
      if (g_ascii_strcasecmp(field, "Accept-Ranges") != 0 && g_ascii_strcasecmp(field, "Content-Range") != 0) continue;
      const GValue* v = gst_structure_get_value(response, field);
      const gchar* text = v != nullptr && G_VALUE_HOLDS_STRING(v) ? g_value_get_string(v) : nullptr;
      if (g_ascii_strcasecmp(field, "Content-Range") == 0 ||
          (text != nullptr && g_ascii_strcasecmp(text, "bytes") == 0))
        ranges = true;
    }
  }
  watch->ranges = ranges;
  return GST_PAD_PROBE_OK;
}

void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
  auto* watch = static_cast<SourceWatch*>(data);
  GObjectClass* klass = G_OBJECT_GET_CLASS(source);
  const bool http = g_object_class_find_property(klass, "ssl-strict") != nullptr ||
                    g_object_class_find_property(klass, "user-agent") != nullptr;
  watch->http = http;
  watch->ranges = false;
  if (!http) return;
  if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, WatchHttpHeaders, watch, nullptr);
    gst_object_unref(pad);
  }
}

SourceWatch* WatchOf(GstElement* playbin) {
  return static_cast<SourceWatch*>(g_object_get_data(G_OBJECT(playbin), "lark-source-watch"));
}

void OnElementSetup(GstElement* playbin, GstElement* element, gpointer) {
  GuardPictureSize(element, playbin);
  GstElementFactory* made = gst_element_get_factory(element);
  if (made != nullptr && std::string_view(GST_OBJECT_NAME(made)) == "asfdemux")
    if (SourceWatch* watch = WatchOf(playbin)) watch->asf = true;
  // A sound sink keeps its own clock from its stream's timing reports. The sound
  // server's, read just after a flushing seek has started the sound again, can answer
  // once a time hundreds of years ahead; as that clock never goes back, it then stands
  // still for good: as the pipeline's clock, the position and the pictures stand while
  // the sound plays on; read to steer the sink against another clock (its skew or
  // resampling corrections), the sound goes silent for good. So the pipeline keeps the
  // system's clock (MakePlaybin), and the sink only starts each stretch of sound on it
  // and is not steered afterwards. The sound card's drift from the system clock (a
  // tenth of a second or so in an hour of unbroken play) stays until the next pause or
  // seek.
  GObjectClass* klass = G_OBJECT_GET_CLASS(element);
  if (g_object_class_find_property(klass, "provide-clock") != nullptr &&
      g_object_class_find_property(klass, "slave-method") != nullptr) {
    g_object_set(element, "provide-clock", FALSE, nullptr);
    gst_util_set_object_arg(G_OBJECT(element), "slave-method", "none");
  }
}

// The shared volume and mute on the element: its volume property is linear, the
// shared volume cubic (as loud as a person hears it).
void SetLoudness(GstElement* playbin) {
  const Loudness& loudness = SharedLoudness();
  const double v = std::clamp(loudness.volume, 0.0, 1.0);
  g_object_set(playbin, "volume", v * v * v, "mute", loudness.muted ? TRUE : FALSE, nullptr);
}

// Whether what sent a message is the player's web source.
bool FromWebSource(GstElement* playbin, GstObject* sender) {
  GstElement* source = nullptr;
  g_object_get(playbin, "source", &source, nullptr);
  if (source == nullptr) return false;
  const bool web =
      GST_OBJECT(source) == sender && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "user-agent") != nullptr;
  gst_object_unref(source);
  return web;
}

}  // namespace

Loudness& SharedLoudness() {
  static Loudness loudness;
  return loudness;
}

Pipeline::Pipeline() {
  StartFramework();
  // Made before any player is whole, so that it ends after every player made in a
  // static's constructor.
  if (!gRetirerGone) Retirer::Instance();
  void* playbin = MakePlaybin();
  if (playbin == nullptr) throw EMediaError("The media framework has no player (playbin)");
  Attach(playbin);
}

Pipeline::~Pipeline() { LetGo(Detach()); }

void* Pipeline::MakePlaybin() {
  GstElement* playbin = MakeElement("playbin");
  if (playbin == nullptr) return nullptr;
  gst_object_ref_sink(playbin);
  int flags = 0;
  g_object_get(playbin, "flags", &flags, nullptr);
  flags &= ~kPlayText;
  GstElement* video = feed_ ? static_cast<GstElement*>(feed_->MakeSink(!gFakeSinks || gFakeSync)) : nullptr;
  if (video != nullptr) {
    g_object_set(playbin, "video-sink", video, nullptr);
  } else {
    // No picture to show: the video of a stream is not decoded at all.
    flags &= ~kPlayVideo;
    if (GstElement* none = FakeSink(false)) g_object_set(playbin, "video-sink", none, nullptr);
  }
  g_object_set(playbin, "flags", flags, nullptr);
  // The system's clock keeps the time, not the sound sink's (OnElementSetup).
  GstClock* system = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(playbin), system);
  gst_object_unref(system);
  g_signal_connect(playbin, "element-setup", G_CALLBACK(OnElementSetup), nullptr);
  if (gFakeSinks) {
    if (GstElement* audio = FakeSink(gFakeSync)) g_object_set(playbin, "audio-sink", audio, nullptr);
  }
  auto* watch = new SourceWatch;
  g_object_set_data_full(G_OBJECT(playbin), "lark-source-watch", watch,
                         [](gpointer p) { delete static_cast<SourceWatch*>(p); });
  g_signal_connect(playbin, "source-setup", G_CALLBACK(OnSourceSetup), watch);
  SetLoudness(playbin);
  if (!uri_.empty()) g_object_set(playbin, "uri", uri_.c_str(), nullptr);
  return playbin;
}

void Pipeline::Attach(void* playbin) {
  playbin_ = playbin;
  elementState_ = GST_STATE_NULL;
  target_ = GST_STATE_NULL;
  changing_ = false;
  prerolled_ = false;
  bus_ = gst_element_get_bus(AsElement(playbin));
  GPollFD pfd{};
  gst_bus_get_pollfd(static_cast<GstBus*>(bus_), &pfd);
  busFd_ = pfd.fd;
  LoopWatchFd(busFd_, EPOLLIN, [this](uint32_t) { HandleBusMessages(); });
}

void* Pipeline::Detach() {
  LoopUnwatchFd(busFd_);
  busFd_ = -1;
  gst_object_unref(bus_);
  bus_ = nullptr;
  return std::exchange(playbin_, nullptr);
}

void Pipeline::Reset() {
  buffering_ = -1;
  bufferWait_ = false;
  seekTarget_ = kNoTime;
  seekWaiting_ = false;
  startAt_ = kNoTime;
  showAgain_ = false;
  seekable_ = false;
  if (feed_) feed_->Clear();
  // A fresh element: one on its way to playing is let go (its source may be waiting on
  // the server), and the sinks follow what the player wants now (a picture or none).
  if (GstElement* fresh = static_cast<GstElement*>(MakePlaybin())) {
    LetGo(Detach());
    Attach(fresh);
    return;
  }
  gst_element_set_state(AsElement(playbin_), GST_STATE_NULL);
  elementState_ = target_ = GST_STATE_NULL;
  changing_ = prerolled_ = false;
}

void Pipeline::Open(const std::string& address) {
  std::string uri = address;
  if (address.find("://") == std::string::npos) {
    gchar* made = gst_filename_to_uri(address.c_str(), nullptr);
    uri = made != nullptr ? made : "";
    g_free(made);
  }
  uri_ = uri;
  Reset();
  // Messages of the earlier address must not speak for this one.
  DropBusMessages();
  opened_ = true;
  wantPlay_ = false;
  wantPause_ = false;
  duration_ = kNoTime;
  error_.clear();
  missing_.clear();
  SetState(PipelineState::Stopped);
  Notify();
}

void Pipeline::Play() {
  if (!opened_) return;
  if (state_ == PipelineState::Ended || state_ == PipelineState::Failed) {
    // From the start again: stopped at the start until it plays, so that its playing
    // is told (an ended or failed player takes no state news).
    Reset();
    DropBusMessages();
    error_.clear();
    missing_.clear();
    SetState(PipelineState::Stopped);
  }
  wantPlay_ = true;
  wantPause_ = false;
  Drive();
  Notify();
}

void Pipeline::Drive() {
  if (!opened_ || !wantPlay_ || state_ == PipelineState::Failed || state_ == PipelineState::Ended) return;
  // Paused until the stream has prerolled and while its buffer fills (or the person
  // paused it); playing otherwise. A state is asked for only while the element rests:
  // one asked for while it is still on its way to another can be lost (the bin does
  // not always go on once its way is done), so the wish waits for that way's end.
  const GstState wanted = wantPause_ || bufferWait_ || !prerolled_ ? GST_STATE_PAUSED : GST_STATE_PLAYING;
  if (changing_ || wanted == target_) return;
  target_ = wanted;
  const GstStateChangeReturn result = gst_element_set_state(AsElement(playbin_), wanted);
  switch (result) {
    case GST_STATE_CHANGE_ASYNC:
      changing_ = true;
      break;
    case GST_STATE_CHANGE_NO_PREROLL:
      // A live stream: nothing to preroll, and it does not wait for its buffer.
      buffering_ = -1;
      bufferWait_ = false;
      prerolled_ = true;
      TakeElementState();
      Drive();
      break;
    case GST_STATE_CHANGE_SUCCESS:
      // Done at once: no message may tell of it.
      TakeElementState();
      break;
    case GST_STATE_CHANGE_FAILURE:
      if (error_.empty()) {
        // The error message itself arrives on the bus and says more.
        HandleBusMessages();
        if (state_ != PipelineState::Failed) Fail("Cannot play this address");
      }
      break;
  }
}

void Pipeline::TakeElementState() {
  GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
  if (gst_element_get_state(AsElement(playbin_), &current, &pending, 0) != GST_STATE_CHANGE_SUCCESS) return;
  elementState_ = current;
  if (!opened_ || state_ == PipelineState::Ended || state_ == PipelineState::Failed) return;
  if (current == GST_STATE_PLAYING && !wantPause_)
    SetState(PipelineState::Playing);
  else if (current == GST_STATE_PAUSED && wantPause_)
    SetState(PipelineState::Paused);
}

void Pipeline::Pause() {
  if (!opened_ || !wantPlay_ || state_ == PipelineState::Ended || state_ == PipelineState::Failed) return;
  wantPause_ = true;
  Drive();
  Notify();
}

void Pipeline::Stop() {
  if (!opened_) return;
  wantPause_ = false;
  wantPlay_ = false;
  Reset();
  // A "playing" still queued from before must not take the stop back.
  DropBusMessages();
  if (state_ != PipelineState::Failed) SetState(PipelineState::Stopped);
  Notify();
}

void Pipeline::Close() {
  Stop();
  opened_ = false;
  duration_ = kNoTime;
  error_.clear();
  SetState(PipelineState::Idle);
  Notify();
}

void Pipeline::DropBusMessages() {
  gst_bus_set_flushing(static_cast<GstBus*>(bus_), TRUE);
  gst_bus_set_flushing(static_cast<GstBus*>(bus_), FALSE);
}

void Pipeline::SetState(PipelineState state) {
  if (state == state_) return;
  state_ = state;
  if (OnChange) OnChange();
}

void Pipeline::Notify() {
  if (OnChange) OnChange();
}

void Pipeline::Fail(const std::string& why) {
  error_ = why;
  wantPlay_ = false;
  buffering_ = -1;
  bufferWait_ = false;
  seekTarget_ = kNoTime;
  seekWaiting_ = false;
  startAt_ = kNoTime;
  gst_element_set_state(AsElement(playbin_), GST_STATE_NULL);
  elementState_ = target_ = GST_STATE_NULL;
  changing_ = prerolled_ = false;
  SetState(PipelineState::Failed);
}

int64_t Pipeline::Position() {
  if (state_ == PipelineState::Ended) return Duration();
  if (seekTarget_ != kNoTime) return seekTarget_;
  if (elementState_ < GST_STATE_PAUSED) return state_ == PipelineState::Idle ? kNoTime : 0;
  gint64 position = 0;
  if (!gst_element_query_position(AsElement(playbin_), GST_FORMAT_TIME, &position) || position < 0) return kNoTime;
  return position;
}

int64_t Pipeline::Duration() {
  if (elementState_ >= GST_STATE_PAUSED) {
    gint64 duration = 0;
    if (gst_element_query_duration(AsElement(playbin_), GST_FORMAT_TIME, &duration) && duration > 0)
      duration_ = duration;
  }
  return duration_;
}

void Pipeline::QuerySeeking() {
  seekable_ = false;
  if (elementState_ < GST_STATE_PAUSED) return;
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  if (gst_element_query(AsElement(playbin_), query)) {
    gboolean seekable = FALSE;
    gint64 start = 0, end = 0;
    gst_query_parse_seeking(query, nullptr, &seekable, &start, &end);
    seekable_ = seekable != FALSE;
  }
  gst_query_unref(query);
  // A web server that does not take ranges would send the stream from its start again;
  // Windows Media from the web does not play on after a seek.
  const SourceWatch* watch = WatchOf(AsElement(playbin_));
  if (watch != nullptr && watch->http && (!watch->ranges || watch->asf)) seekable_ = false;
}

bool Pipeline::Seekable() {
  return seekable_ &&
         (state_ == PipelineState::Playing || state_ == PipelineState::Paused || state_ == PipelineState::Ended ||
          (wantPlay_ && elementState_ >= GST_STATE_PAUSED)) &&
         Duration() > 0;
}

bool Pipeline::Seek(int64_t position, bool accurate) {
  if (!Seekable()) return false;
  const int64_t length = Duration();
  position = std::clamp<int64_t>(position, 0, length);
  if (state_ == PipelineState::Ended) {
    // Played again, from there once it has prerolled.
    Play();
    if (position > 0) startAt_ = seekTarget_ = position;
    return true;
  }
  return SeekElement(position, accurate);
}

bool Pipeline::SeekElement(int64_t position, bool accurate) {
  if (!changing_) return StartSeek(position, accurate);
  // Made once the element rests; until then the place asked is where it stands.
  seekTarget_ = position;
  seekWaiting_ = true;
  seekAccurate_ = accurate;
  return true;
}

bool Pipeline::StartSeek(int64_t position, bool accurate) {
  seekWaiting_ = false;
  const auto flags = static_cast<GstSeekFlags>(
      GST_SEEK_FLAG_FLUSH | (accurate ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST));
  if (!gst_element_seek_simple(AsElement(playbin_), GST_FORMAT_TIME, flags, position)) {
    seekTarget_ = kNoTime;
    return false;
  }
  seekTarget_ = position;
  // The flush takes the element off its rest until the new place has prerolled and it
  // is back in its state: a pause or a seek asked for meanwhile waits for that.
  changing_ = true;
  return true;
}

bool Pipeline::ElementRests() {
  GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
  const GstStateChangeReturn result = gst_element_get_state(AsElement(playbin_), &current, &pending, 0);
  // What it answers is the way of its last change; whether one is under way is told
  // by its pending state alone (the answer stays "on its way" after some changes that
  // the element made by itself are done).
  if (result == GST_STATE_CHANGE_FAILURE) return true;  // its error message follows
  if (pending != GST_STATE_VOID_PENDING) return false;
  elementState_ = target_ = current;
  return true;
}

void Pipeline::Rested() {
  changing_ = false;
  settledAt_ = GetTickCount64();
  const bool live = opened_ && state_ != PipelineState::Ended && state_ != PipelineState::Failed;
  if (!live) return;
  if (seekWaiting_) {
    // Seeks asked while the element was on its way: the last of them.
    if (StartSeek(seekTarget_, seekAccurate_)) return;
  }
  seekTarget_ = kNoTime;
  if (startAt_ != kNoTime) {
    // Played again after its end: on from where it was asked, still paused.
    QuerySeeking();
    if (seekable_ && StartSeek(std::exchange(startAt_, kNoTime), true)) return;
    startAt_ = kNoTime;
  }
  TakeElementState();
  Drive();
  if (!changing_ && std::exchange(showAgain_, false)) ShowAgain();
}

void Pipeline::ShowAgain() {
  if (!opened_ || state_ != PipelineState::Paused || !seekable_) return;
  if (changing_ || elementState_ != GST_STATE_PAUSED) {
    // Once the element rests (a window dragged to a new size asks many times).
    showAgain_ = true;
    return;
  }
  showAgain_ = false;
  gint64 position = 0;
  if (gst_element_query_position(AsElement(playbin_), GST_FORMAT_TIME, &position) && position >= 0)
    StartSeek(position, true);
}

void Pipeline::ApplyLoudness() { SetLoudness(AsElement(playbin_)); }

double Pipeline::ElementVolume() const {
  gdouble linear = 0;
  g_object_get(playbin_, "volume", &linear, nullptr);
  return std::cbrt(linear);
}

bool Pipeline::ElementMuted() const {
  gboolean muted = FALSE;
  g_object_get(playbin_, "mute", &muted, nullptr);
  return muted != FALSE;
}

void Pipeline::HandleBusMessages() {
  GstBus* bus = static_cast<GstBus*>(bus_);
  while (GstMessage* msg = gst_bus_pop(bus)) {
    const bool live = opened_ && state_ != PipelineState::Ended && state_ != PipelineState::Failed;
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(playbin_)) {
          GstState oldState, newState, pending;
          gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
          elementState_ = newState;
          // The message may be older than what was asked since (a seek made just
          // before it was read): whether the element rests is asked of it now.
          // What was asked while it was on its way is asked for once it rests.
          if (changing_ && ElementRests()) Rested();
          if (!live) break;
          if (newState >= GST_STATE_PAUSED && oldState < GST_STATE_PAUSED) QuerySeeking();
          if (newState == GST_STATE_PLAYING)
            SetState(PipelineState::Playing);
          else if (newState == GST_STATE_PAUSED && wantPause_)
            SetState(PipelineState::Paused);
          Notify();
        }
        break;
      case GST_MESSAGE_BUFFERING:
        if (live && wantPlay_) {
          gint percent = 0;
          gst_message_parse_buffering(msg, &percent);
          const int before = buffering_;
          buffering_ = percent < 100 ? percent : -1;
          // Playback waits for the buffer when it runs low, but not for the refill
          // after a seek's flush emptied it, nor in the moments after: that buffer
          // fills from the server at once, and a pause and a play asked just as the
          // sound starts again make the sound server's sink read its own clock at the
          // wrong moment (OnElementSetup) and stay silent for good.
          const bool settling = (changing_ && prerolled_) || GetTickCount64() < settledAt_ + kSettleMs;
          const bool wait = buffering_ >= 0 && (bufferWait_ || !settling);
          if (wait != bufferWait_) {
            bufferWait_ = wait;
            Drive();
          }
          if (before != buffering_) Notify();
        }
        break;
      case GST_MESSAGE_DURATION_CHANGED:
      case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE) {
          // Prerolled (or a seek's new place has): the element rests unless it is
          // still on its way back to playing, which a state message will tell.
          prerolled_ = true;
          if (ElementRests()) Rested();
        }
        if (live) {
          QuerySeeking();
          Duration();
          Notify();
        }
        break;
      case GST_MESSAGE_EOS:
        if (opened_) {
          gst_element_set_state(AsElement(playbin_), GST_STATE_READY);
          elementState_ = target_ = GST_STATE_READY;
          changing_ = prerolled_ = false;
          wantPlay_ = false;
          buffering_ = -1;
          bufferWait_ = false;
          seekTarget_ = kNoTime;
          seekWaiting_ = false;
          SetState(PipelineState::Ended);
          Notify();
        }
        break;
      case GST_MESSAGE_ELEMENT:
        // A stream that needs a decoder the machine lacks: the error follows.
        if (live && gst_message_has_name(msg, "missing-plugin") && missing_.empty()) {
          const GstStructure* s = gst_message_get_structure(msg);
          const GValue* detail = gst_structure_get_value(s, "detail");
          const GstCaps* caps =
              detail != nullptr && GST_VALUE_HOLDS_CAPS(detail) ? gst_value_get_caps(detail) : nullptr;
          missing_ = IsMediaCaps(caps) ? "No decoder for " + DescribeCaps(caps) : "Not media";
          Notify();
        }
        break;
      case GST_MESSAGE_ERROR:
        if (live) {
          GError* error = nullptr;
          gst_message_parse_error(msg, &error, nullptr);
          std::string why = error != nullptr && error->message != nullptr ? error->message : "Cannot play this address";
          if (error != nullptr) {
            if (error->domain == PictureErrorQuark()) {
              // Our own words already.
            } else if (!missing_.empty()) {
              why = missing_;
            } else if (g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND)) {
              why = "Not found";
            } else if (g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND) ||
                       g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE)) {
              why = "Not media";
            } else if (g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND)) {
              why = "No decoder for this stream";
            } else if (g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ) ||
                       FromWebSource(AsElement(playbin_), GST_MESSAGE_SRC(msg))) {
              // The web server's connection ended before the stream did.
              why = "Connection lost";
            }
            g_error_free(error);
          }
          Fail(why);
          Notify();
        }
        break;
      default:
        break;
    }
    gst_message_unref(msg);
  }
}

}  // namespace larkmedia

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
