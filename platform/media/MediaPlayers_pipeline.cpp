// The playing pipeline on GStreamer's playbin. The bus is not given a GLib main loop:
// its descriptor, readable while messages wait, is watched by the owning thread's
// message loop, which pops them there.
#include "platform/media/MediaInternal.h"

#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/MediaPlayers.h"
#include "platform/media/SimHooks.h"
#include "platform/rtl/Mutex.h"
#include "platform/win/Messages.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace {

std::atomic<bool> gFakeSinks{false};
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

// A playing element with the sinks tests asked for, taking the address; null when the
// framework has none.
GstElement* NewPlaybin(const std::string& uri) {
  GstElement* playbin = MakeElement("playbin");
  if (playbin == nullptr) return nullptr;
  gst_object_ref_sink(playbin);
  // Pictures are not shown: they are decoded and dropped.
  if (GstElement* video = FakeSink(false)) g_object_set(playbin, "video-sink", video, nullptr);
  if (gFakeSinks) {
    if (GstElement* audio = FakeSink(gFakeSync)) g_object_set(playbin, "audio-sink", audio, nullptr);
  }
  if (!uri.empty()) g_object_set(playbin, "uri", uri.c_str(), nullptr);
  return playbin;
}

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

Pipeline::Pipeline() {
  StartFramework();
  // Made before any player is whole, so that it ends after every player made in a
  // static's constructor.
  if (!gRetirerGone) Retirer::Instance();
  GstElement* playbin = NewPlaybin("");
  if (playbin == nullptr) throw EMediaError("The media framework has no player (playbin)");
  Attach(playbin);
}

Pipeline::~Pipeline() { LetGo(Detach()); }

void Pipeline::Attach(void* playbin) {
  playbin_ = playbin;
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
  if (OnItsWayToPaused(AsElement(playbin_))) {
    if (GstElement* fresh = NewPlaybin(uri_)) {
      LetGo(Detach());
      Attach(fresh);
      return;
    }
  }
  gst_element_set_state(AsElement(playbin_), GST_STATE_NULL);
}

void Pipeline::Open(const std::string& address) {
  Reset();
  std::string uri = address;
  if (address.find("://") == std::string::npos) {
    gchar* made = gst_filename_to_uri(address.c_str(), nullptr);
    uri = made != nullptr ? made : "";
    g_free(made);
  }
  uri_ = uri;
  g_object_set(playbin_, "uri", uri.c_str(), nullptr);
  // Messages of the earlier address must not speak for this one.
  DropBusMessages();
  opened_ = true;
  error_.clear();
  SetState(PipelineState::Stopped);
}

void Pipeline::Play() {
  if (!opened_) return;
  if (state_ == PipelineState::Ended || state_ == PipelineState::Failed) {
    // From the start again: stopped at the start until it plays, so that its playing
    // is told (an ended or failed player takes no state news).
    Reset();
    DropBusMessages();
    error_.clear();
    SetState(PipelineState::Stopped);
  }
  wantPause_ = false;
  if (gst_element_set_state(AsElement(playbin_), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
      error_.empty()) {
    // The error message itself arrives on the bus and says more.
    HandleBusMessages();
    if (state_ != PipelineState::Failed) {
      error_ = "Cannot play this address";
      SetState(PipelineState::Failed);
    }
  }
}

void Pipeline::Pause() {
  if (!opened_ || state_ == PipelineState::Ended || state_ == PipelineState::Failed ||
      state_ == PipelineState::Stopped)
    return;
  wantPause_ = true;
  gst_element_set_state(AsElement(playbin_), GST_STATE_PAUSED);
}

void Pipeline::Stop() {
  if (!opened_) return;
  wantPause_ = false;
  Reset();
  // A "playing" still queued from before must not take the stop back.
  DropBusMessages();
  if (state_ != PipelineState::Failed) SetState(PipelineState::Stopped);
}

void Pipeline::Close() {
  Stop();
  opened_ = false;
  error_.clear();
  SetState(PipelineState::Idle);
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

void Pipeline::HandleBusMessages() {
  GstBus* bus = static_cast<GstBus*>(bus_);
  while (GstMessage* msg = gst_bus_pop(bus)) {
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(playbin_) && opened_ && state_ != PipelineState::Ended &&
            state_ != PipelineState::Failed) {
          GstState oldState, newState, pending;
          gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
          if (newState == GST_STATE_PLAYING) SetState(PipelineState::Playing);
          else if (newState == GST_STATE_PAUSED && wantPause_) SetState(PipelineState::Paused);
        }
        break;
      case GST_MESSAGE_EOS:
        if (opened_) {
          gst_element_set_state(AsElement(playbin_), GST_STATE_READY);
          SetState(PipelineState::Ended);
        }
        break;
      case GST_MESSAGE_ERROR:
        if (opened_ && state_ != PipelineState::Failed) {
          GError* error = nullptr;
          gst_message_parse_error(msg, &error, nullptr);
          error_ = error != nullptr && error->message != nullptr ? error->message : "Cannot play this address";
          if (error != nullptr) g_error_free(error);
          gst_element_set_state(AsElement(playbin_), GST_STATE_NULL);
          SetState(PipelineState::Failed);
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
