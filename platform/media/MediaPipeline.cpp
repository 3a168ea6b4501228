// The pipeline driver: playbin driven on one wish. What the program keeps is the
// person's wish (stopped, paused or playing) and the next place asked; whether the
// element has prerolled, where it is going and what the player shows are read from the
// element and its messages. From that, Drive asks the element for what is due:
//  - paused until the stream has prerolled, and while its buffer fills (a live stream
//    does not wait for its buffer);
//  - playing only at rest, with the buffer full and no seek under way;
//  - seeks from paused: a flushing seek made while the element is going back to playing
//    by itself would make it keep the running time of the stretch before the seek (the
//    sinks then skip as much of the new place as had been played since);
//  - a seek that has not prerolled within kSeekPatienceMs (its server stalls) is
//    replaced by a newer place asked, on a fresh element (Restart), so that no server
//    holds the controls; one asked within that time waits for it to land.
// At the end of the stream the element is kept, paused there: Play and seeks after the
// end are flushing seeks on it.
// Each element's sound sink is opened off this thread (SoundOpener.h): the element waits
// for it, and nothing is asked of it meanwhile. Where no sound server answers, the
// stream plays into a silent sink (its pictures at the system clock's pace) and the
// server is watched for while playing is wished; once it answers, a fresh element plays
// on from the place with sound. A server that goes away (a resource error of the sound
// sink, whichever sink it is) fails the stream saying so, the place kept: a sink is
// asked again at once (a server started again plays on by itself), Play plays on from
// the place, and while playing was wished the server is watched for as above. The
// element's volume and mute may be changed elsewhere (the server's mixer, through a
// sink that is the stream's volume): the shared ones follow. An end of stream older than
// the last seek is not this stream's end. The bus is not given a GLib main loop: its descriptor, readable while
// messages wait, is watched by the owning thread's message loop, which pops them there.
#include "platform/media/MediaPipeline.h"

#include <sys/epoll.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/media/MediaElements.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaPicture.h"
#include "platform/media/MediaRetirer.h"
#include "platform/media/SimHooks.h"
#include "platform/win/Messages.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace larkmedia {

namespace {

// How long a seek sent is given to preroll before a newer place asked replaces it.
constexpr uint64_t kSeekPatienceMs = 250;

// What the player says when its sound server is lost.
constexpr const char* kSoundServerGone = "The sound server has gone away.";

GstElement* AsElement(void* p) { return static_cast<GstElement*>(p); }

// The element's state now: where it is, where it is going (VOID_PENDING: it rests),
// and the state last asked of it.
struct ElementStates {
  GstState current = GST_STATE_NULL;
  GstState pending = GST_STATE_VOID_PENDING;
  GstState target = GST_STATE_NULL;
  bool Rests() const { return pending == GST_STATE_VOID_PENDING; }
};

ElementStates ReadStates(GstElement* element) {
  ElementStates s;
  gst_element_get_state(element, &s.current, &s.pending, 0);
  GST_OBJECT_LOCK(element);
  s.target = GST_STATE_TARGET(element);
  GST_OBJECT_UNLOCK(element);
  return s;
}

// The pipelines whose seek timers run on this thread, by timer.
std::map<uintptr_t, Pipeline*>& SeekTimers() {
  thread_local std::map<uintptr_t, Pipeline*> timers;
  return timers;
}

// The words for an error the element posted.
std::string ErrorWords(GstElement* playbin, GstMessage* msg, const std::string& missing) {
  GError* error = nullptr;
  gst_message_parse_error(msg, &error, nullptr);
  std::string why = error != nullptr && error->message != nullptr ? error->message : "Cannot play this address";
  if (error != nullptr) {
    if (error->domain == PictureErrorQuark()) {
      // Our own words already.
    } else if (!missing.empty()) {
      why = missing;
    } else if (g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND)) {
      why = "Not found";
    } else if (g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND) ||
               g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE)) {
      why = "Not media";
    } else if (g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND)) {
      why = "No decoder for this stream";
    } else if (g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ) ||
               FromWebSource(playbin, GST_MESSAGE_SRC(msg))) {
      // The web server's connection ended before the stream did.
      why = "Connection lost";
    }
    g_error_free(error);
  }
  return why;
}

// What a missing decoder's notice says, or "" for another message.
std::string MissingWords(GstMessage* msg) {
  if (!gst_message_has_name(msg, "missing-plugin")) return "";
  const GstStructure* s = gst_message_get_structure(msg);
  const GValue* detail = gst_structure_get_value(s, "detail");
  const GstCaps* caps = detail != nullptr && GST_VALUE_HOLDS_CAPS(detail) ? gst_value_get_caps(detail) : nullptr;
  return IsMediaCaps(caps) ? "No decoder for " + DescribeCaps(caps) : "Not media";
}

}  // namespace

Loudness& SharedLoudness() {
  static Loudness loudness;
  return loudness;
}

Pipeline::Pipeline() {
  StartFramework();
  StartRetiring();
  GstElement* playbin = MakePlaybin(uri_, nullptr);
  if (playbin == nullptr) throw EMediaError("The media framework has no player (playbin)");
  Replace(playbin);
}

Pipeline::~Pipeline() {
  DisarmSeekTimer();
  sound_.Forget();
  DropSoundSink(static_cast<GstElement*>(std::exchange(spareSink_, nullptr)));
  Replace(nullptr);
}

void Pipeline::Replace(void* playbin) {
  if (playbin_ != nullptr) {
    LoopUnwatchFd(busFd_);
    busFd_ = -1;
    gst_object_unref(bus_);
    bus_ = nullptr;
    LetGo(std::exchange(playbin_, nullptr));
  }
  if (playbin == nullptr) return;
  playbin_ = playbin;
  sound_.WatchLoudness(AsElement(playbin));
  bus_ = gst_element_get_bus(AsElement(playbin));
  GPollFD pfd{};
  gst_bus_get_pollfd(static_cast<GstBus*>(bus_), &pfd);
  busFd_ = pfd.fd;
  LoopWatchFd(busFd_, EPOLLIN, [this](uint32_t) { HandleBusMessages(); });
}

void Pipeline::Reset() {
  DisarmSeekTimer();
  seekTo_ = seekSent_ = kNoTime;
  seekSeqnum_ = GST_SEQNUM_INVALID;
  buffering_ = 100;
  live_ = false;
  ended_ = false;
  seekable_ = false;
  prerolled_ = false;
  if (feed_) feed_->Clear();
  if (GstElement* fresh = MakePlaybin(uri_, feed_.get())) {
    Replace(fresh);
  } else {
    // No new element can be made (the framework lost its player): the one there is
    // stopped and kept. Its sound sink goes with what it played: a sink is not opened
    // twice.
    gst_element_set_state(AsElement(playbin_), GST_STATE_NULL);
    if (RealSoundSinks()) g_object_set(playbin_, "audio-sink", nullptr, nullptr);
  }
  AttachSound();
}

void Pipeline::AttachSound() {
  soundSink_ = nullptr;
  soundless_ = false;
  soundPending_ = false;
  sound_.Forget();
  if (!RealSoundSinks()) {
    // A test's fake sink, given with the element.
    DropSoundSink(static_cast<GstElement*>(std::exchange(spareSink_, nullptr)));
    return;
  }
  GstElement* sink = static_cast<GstElement*>(std::exchange(spareSink_, nullptr));
  if (sink == nullptr && soundRefused_) {
    sink = SilentSoundSink();
    soundless_ = true;
  }
  if (sink == nullptr) {
    soundPending_ = true;
    sound_.Ask();
    return;
  }
  g_object_set(playbin_, "audio-sink", sink, nullptr);
  if (!soundless_) {
    soundSink_ = sink;
    NameStream();
  }
  gst_object_unref(sink);
}

void Pipeline::SoundArrived(void* arrived, bool watched) {
  GstElement* sink = static_cast<GstElement*>(arrived);
  if (watched) {
    // The sound server answers again: where nothing is heard for want of it while
    // playing is wished, a fresh element plays on from the place with sound.
    const bool wanted = opened_ && wish_ == Wish::Play && !ended_ && !soundRefused_ &&
                        (error_.empty() ? soundless_ && Seekable() : soundLost_ && resumeAt_ != kNoTime);
    if (sink == nullptr || !wanted) {
      DropSoundSink(sink);
      UpdateSoundWatch();
      return;
    }
    const int64_t place = error_.empty() ? Position() : resumeAt_;
    error_.clear();
    missing_.clear();
    soundLost_ = false;
    resumeAt_ = kNoTime;
    DropSoundSink(static_cast<GstElement*>(std::exchange(spareSink_, sink)));
    RestartAt(place);
    Notify();
    return;
  }
  if (!soundPending_) {
    DropSoundSink(sink);
    return;
  }
  soundPending_ = false;
  if (sink == nullptr) {
    // No server answers: the stream plays, and nothing is heard.
    sink = SilentSoundSink();
    soundless_ = true;
  }
  if (sink != nullptr) {
    g_object_set(playbin_, "audio-sink", sink, nullptr);
    if (!soundless_) {
      soundSink_ = sink;
      NameStream();
    }
    gst_object_unref(sink);
  }
  if (soundLost_ && !soundless_) {
    // The sound server that went away answers again at once (it was started again): on
    // from the place, as the wish stands.
    const int64_t place = resumeAt_;
    error_.clear();
    soundLost_ = false;
    resumeAt_ = kNoTime;
    SeekOnceReady(place);
  }
  Drive();
  Notify();
}

void Pipeline::SetStreamTitle(const std::string& title) {
  streamTitle_ = title;
  NameStream();
}

void Pipeline::NameStream() {
  if (playbin_ == nullptr || soundSink_ == nullptr) return;
  GstElement* sink = nullptr;
  g_object_get(playbin_, "audio-sink", &sink, nullptr);
  if (sink == nullptr) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "stream-title") != nullptr)
    g_object_set(sink, "stream-title", streamTitle_.c_str(), nullptr);
  gst_object_unref(sink);
}

void Pipeline::UpdateSoundWatch() {
  // A stream that cannot be sought plays on without sound: a fresh element would start
  // it again.
  const bool wanted = RealSoundSinks() && opened_ && wish_ == Wish::Play && !ended_ && !soundPending_ &&
                      !soundRefused_ &&
                      (error_.empty() ? soundless_ && seekable_ : soundLost_ && resumeAt_ != kNoTime);
  sound_.Watch(wanted);
}

void Pipeline::RestartAt(int64_t place) {
  Reset();
  SeekOnceReady(place);
  Drive();
}

void Pipeline::SeekOnceReady(int64_t place) {
  if (place == kNoTime) return;
  // The same stream as before the fresh element: it could be sought there.
  seekable_ = true;
  seekTo_ = place;
  seekAccurate_ = true;
}

void Pipeline::LoudnessChanged() {
  if (playbin_ == nullptr) return;
  // Our own changes come back here too, and the server's round trip may round them a
  // little: only a real difference is taken.
  Loudness& shared = SharedLoudness();
  const double volume = ElementVolume();
  const bool muted = ElementMuted();
  if (std::abs(volume - shared.volume) < 0.005 && muted == shared.muted) return;
  shared.volume = std::clamp(volume, 0.0, 1.0);
  shared.muted = muted;
  Notify();
}

void Pipeline::Restart() {
  const int64_t place = seekTo_;
  const bool accurate = seekAccurate_, seekable = seekable_;
  Reset();
  // The same stream: it can be sought as before, and the place asked stands.
  seekable_ = seekable;
  seekTo_ = place;
  seekAccurate_ = accurate;
  Drive();
}

void Pipeline::Open(const std::string& address) {
  std::string uri = address;
  if (address.find("://") == std::string::npos) {
    gchar* made = gst_filename_to_uri(address.c_str(), nullptr);
    uri = made != nullptr ? made : "";
    g_free(made);
  }
  uri_ = uri;
  wish_ = Wish::Stop;
  opened_ = true;
  duration_ = kNoTime;
  error_.clear();
  missing_.clear();
  resumeAt_ = kNoTime;
  soundLost_ = false;
  soundRefused_ = false;
  Reset();
  Notify();
}

void Pipeline::Play() {
  if (!opened_) return;
  if (!error_.empty()) {
    // On a fresh element: from where the stream stood, where it could be sought there,
    // otherwise from the start.
    const int64_t place = std::exchange(resumeAt_, kNoTime);
    error_.clear();
    missing_.clear();
    soundLost_ = false;
    Reset();
    SeekOnceReady(place);
  } else if (ended_) {
    // From the start again: a seek on the element kept at the end, or a fresh one where
    // the stream cannot be sought.
    ended_ = false;
    if (seekable_) {
      seekTo_ = 0;
      seekAccurate_ = true;
    } else {
      Reset();
    }
  }
  wish_ = Wish::Play;
  Drive();
  Notify();
}

void Pipeline::Pause() {
  if (!opened_ || wish_ == Wish::Stop || ended_) return;
  if (!error_.empty()) {
    // A failure's place stands; playing is not wished any more (the sound server is
    // not watched for).
    if (resumeAt_ != kNoTime) wish_ = Wish::Pause;
    Notify();
    return;
  }
  wish_ = Wish::Pause;
  Drive();
  Notify();
}

void Pipeline::Stop() {
  if (!opened_) return;
  wish_ = Wish::Stop;
  // Back to the start: the place a failure kept goes, and a sound server that refused
  // the sound is asked again.
  resumeAt_ = kNoTime;
  soundLost_ = false;
  soundRefused_ = false;
  // A fresh element: the one there may be waiting on its server.
  Reset();
  Notify();
}

void Pipeline::Close() {
  Stop();
  opened_ = false;
  // Nothing is to be played: no sound sink is wanted.
  sound_.Forget();
  soundPending_ = false;
  duration_ = kNoTime;
  error_.clear();
  missing_.clear();
  Notify();
}

void Pipeline::Fail(const std::string& why) {
  // Where the stream could be sought, its place outlives the failure.
  resumeAt_ = kNoTime;
  if (Seekable()) {
    const int64_t place = Position();
    if (place != kNoTime) resumeAt_ = std::clamp<int64_t>(place, 0, std::max<int64_t>(duration_, 0));
  }
  error_ = why;
  // The element is let go as it is (one still on its way to paused, whose source may
  // wait on its server, on the retiring thread); what it still posts is not read.
  Reset();
}

void Pipeline::SoundFailed(const std::string& why) {
  if (!prerolled_) {
    // The server answered but would not take the sound (it has no device, or refused
    // the stream): the stream plays on from where it was asked, and nothing is heard.
    soundRefused_ = true;
    const int64_t place = seekTo_ != kNoTime ? seekTo_ : seekSent_;
    RestartAt(place);
    Notify();
    return;
  }
  // The server went away: said so, the place kept. A sink is asked at once: a server
  // that answers again plays on from the place (SoundArrived); one that does not is
  // watched for while playing was wished.
  Fail(why);
  soundLost_ = true;
  Notify();
}

void Pipeline::Notify() {
  UpdateSoundWatch();
  if (OnChange) OnChange();
}

PipelineState Pipeline::State() const {
  if (!opened_) return PipelineState::Idle;
  if (!error_.empty()) return PipelineState::Failed;
  if (ended_) return PipelineState::Ended;
  if (wish_ == Wish::Stop) return PipelineState::Stopped;
  if (wish_ == Wish::Pause) return PipelineState::Paused;
  if (seekTo_ != kNoTime || seekSent_ != kNoTime) return PipelineState::Waiting;
  const ElementStates s = ReadStates(AsElement(playbin_));
  return s.current == GST_STATE_PLAYING && s.target == GST_STATE_PLAYING ? PipelineState::Playing
                                                                          : PipelineState::Waiting;
}

int Pipeline::BufferingPercent() const {
  return WantsToPlay() && !live_ && buffering_ < 100 ? buffering_ : -1;
}

bool Pipeline::AskState(int state) {
  GstElement* element = AsElement(playbin_);
  const GstStateChangeReturn result = gst_element_set_state(element, static_cast<GstState>(state));
  if (result == GST_STATE_CHANGE_NO_PREROLL) {
    // A live stream: nothing to preroll, and it does not wait for its buffer.
    live_ = true;
    buffering_ = 100;
  }
  if (result != GST_STATE_CHANGE_FAILURE) return true;
  // The element's error is on the bus already and says more: its words, or a missing
  // decoder's.
  std::string why;
  GstBus* bus = static_cast<GstBus*>(bus_);
  while (GstMessage* msg =
             gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT))) {
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
      if (missing_.empty()) missing_ = MissingWords(msg);
    } else if (why.empty()) {
      why = ErrorWords(element, msg, missing_);
    }
    gst_message_unref(msg);
  }
  Fail(why.empty() ? "Cannot play this address" : why);
  return false;
}

void Pipeline::Drive() {
  // An element waiting for its sound sink is asked nothing.
  if (!opened_ || !error_.empty() || wish_ == Wish::Stop || soundPending_) return;
  const ElementStates s = ReadStates(AsElement(playbin_));
  if (s.current < GST_STATE_PAUSED) {
    // Not prerolled yet: paused until it has. A live stream has nothing to preroll and
    // is paused at once.
    if (s.target == GST_STATE_PAUSED || !AskState(GST_STATE_PAUSED)) return;
    if (live_) Drive();
    return;
  }
  if (seekTo_ != kNoTime) {
    const uint64_t now = GetTickCount64();
    if (seekSent_ != kNoTime && now - seekSentAt_ < kSeekPatienceMs) {
      // The seek before is given its time, or lands first.
      ArmSeekTimer(kSeekPatienceMs - (now - seekSentAt_));
      return;
    }
    if (seekSent_ != kNoTime) {
      // The seek before has not prerolled in its time (its server stalls, or is slow):
      // the element it is stuck in is let go, and a fresh one starts at the new place.
      // A second seek on the stuck element may not be heard where it asks: a parser
      // that seeks the web source by bytes matches the data that comes to the oldest
      // seek at the same byte, and an MP3's exact seeks over the web both start at the
      // last place it has read.
      Restart();
      return;
    }
    // Seeks are made from paused.
    if (s.target != GST_STATE_PAUSED && !AskState(GST_STATE_PAUSED)) return;
    SendSeek();
    return;
  }
  // A seek under way lands first: it prerolls paused.
  if (seekSent_ != kNoTime) return;
  if (ended_) {
    if (s.target != GST_STATE_PAUSED) AskState(GST_STATE_PAUSED);
    return;
  }
  if (wish_ == Wish::Play && (live_ || buffering_ >= 100)) {
    // Playing is asked only of an element at rest.
    if (s.target != GST_STATE_PLAYING && s.Rests()) AskState(GST_STATE_PLAYING);
  } else if (s.target != GST_STATE_PAUSED) {
    AskState(GST_STATE_PAUSED);
  }
}

void Pipeline::SendSeek() {
  DisarmSeekTimer();
  const int64_t position = std::exchange(seekTo_, kNoTime);
  const auto flags = static_cast<GstSeekFlags>(
      GST_SEEK_FLAG_FLUSH | (seekAccurate_ ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST));
  GstEvent* seek =
      gst_event_new_seek(1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, 0);
  const uint32_t seqnum = gst_event_get_seqnum(seek);
  if (!gst_element_send_event(AsElement(playbin_), seek)) {
    // Refused: the stream stays where it is (or where the seek before goes), and what
    // the element says of seeking now is shown.
    QuerySeeking();
    Drive();
    return;
  }
  seekSent_ = position;
  seekSentAt_ = GetTickCount64();
  seekSeqnum_ = seqnum;
}

void Pipeline::ArmSeekTimer(uint64_t delayMs) {
  if (seekTimer_ != 0) return;
  seekTimer_ = SetTimer(0, 0, static_cast<UINT>(std::max<uint64_t>(delayMs, 1)),
                        [](HWND, UINT, uintptr_t id, DWORD) { SeekTimerFired(id); });
  if (seekTimer_ != 0) SeekTimers()[seekTimer_] = this;
}

void Pipeline::DisarmSeekTimer() {
  if (seekTimer_ == 0) return;
  KillTimer(0, seekTimer_);
  SeekTimers().erase(seekTimer_);
  seekTimer_ = 0;
}

void Pipeline::SeekTimerFired(uintptr_t id) {
  const auto it = SeekTimers().find(id);
  if (it == SeekTimers().end()) {
    KillTimer(0, id);
    return;
  }
  Pipeline* self = it->second;
  self->DisarmSeekTimer();
  self->Drive();
  self->Notify();
}

bool Pipeline::Seek(int64_t position, bool accurate) {
  if (!Seekable()) return false;
  position = std::clamp<int64_t>(position, 0, Duration());
  if (!error_.empty()) {
    // After a failure: plays from the place asked, on a fresh element.
    resumeAt_ = position;
    Play();
    return true;
  }
  if (ended_) {
    // Played again, from there.
    ended_ = false;
    wish_ = Wish::Play;
  }
  seekTo_ = position;
  seekAccurate_ = accurate;
  Drive();
  Notify();
  return true;
}

void Pipeline::ShowAgain() {
  if (!opened_ || wish_ != Wish::Pause || ended_ || !error_.empty() || !seekable_) return;
  // A seek under way brings a picture of its own, at the size asked now.
  if (seekTo_ != kNoTime || seekSent_ != kNoTime) return;
  if (ReadStates(AsElement(playbin_)).current < GST_STATE_PAUSED) return;
  gint64 position = 0;
  if (!gst_element_query_position(AsElement(playbin_), GST_FORMAT_TIME, &position) || position < 0) return;
  seekTo_ = position;
  seekAccurate_ = true;
  Drive();
}

int64_t Pipeline::Position() {
  if (!opened_) return kNoTime;
  if (!error_.empty()) return resumeAt_;
  if (ended_) return Duration();
  if (seekTo_ != kNoTime) return seekTo_;
  if (seekSent_ != kNoTime) return seekSent_;
  if (wish_ == Wish::Stop || ReadStates(AsElement(playbin_)).current < GST_STATE_PAUSED) return 0;
  gint64 position = 0;
  if (!gst_element_query_position(AsElement(playbin_), GST_FORMAT_TIME, &position) || position < 0) return kNoTime;
  return position;
}

int64_t Pipeline::Duration() {
  if (opened_ && ReadStates(AsElement(playbin_)).current >= GST_STATE_PAUSED) {
    gint64 duration = 0;
    if (gst_element_query_duration(AsElement(playbin_), GST_FORMAT_TIME, &duration) && duration > 0)
      duration_ = duration;
  }
  return duration_;
}

void Pipeline::QuerySeeking() {
  GstElement* element = AsElement(playbin_);
  if (ReadStates(element).current < GST_STATE_PAUSED) return;
  // What the element answers while a seek flushes it may be nothing: the answer before
  // stands then.
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  if (gst_element_query(element, query)) {
    gboolean seekable = FALSE;
    gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    seekable_ = seekable != FALSE && SourceCanSeek(element);
  }
  gst_query_unref(query);
}

bool Pipeline::Seekable() {
  if (!opened_) return false;
  if (!error_.empty()) return resumeAt_ != kNoTime && duration_ > 0;
  return wish_ != Wish::Stop && seekable_ && Duration() > 0;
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
  // A handler may let this element go (a failure, or a host that opens another address
  // or frees the player from its event): the messages of an element let go are not
  // read, and nothing is read of a pipeline that is gone.
  const std::weak_ptr<int> alive = alive_;
  GstBus* bus = static_cast<GstBus*>(bus_);
  gst_object_ref(bus);
  while (!alive.expired() && bus == bus_) {
    GstMessage* msg = gst_bus_pop(bus);
    if (msg == nullptr) break;
    GstElement* playbin = AsElement(playbin_);
    const bool live = opened_ && error_.empty();
    const bool fromPlaybin = GST_MESSAGE_SRC(msg) == GST_OBJECT(playbin);
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_STATE_CHANGED:
      case GST_MESSAGE_ASYNC_DONE:
        if (fromPlaybin && live) {
          // A seek has landed once the element rests after it (a message may be older
          // than the seek: the element itself is asked).
          const ElementStates s = ReadStates(playbin);
          if (s.current >= GST_STATE_PAUSED) prerolled_ = true;
          if (seekSent_ != kNoTime && s.Rests() && s.current >= GST_STATE_PAUSED) seekSent_ = kNoTime;
          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE || seekSent_ == kNoTime) QuerySeeking();
          Duration();
          Drive();
          Notify();
        }
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        if (live) {
          Duration();
          Notify();
        }
        break;
      case GST_MESSAGE_BUFFERING:
        if (live && !live_) {
          gint percent = 0;
          gst_message_parse_buffering(msg, &percent);
          if (percent != buffering_) {
            buffering_ = percent;
            Drive();
            Notify();
          }
        }
        break;
      case GST_MESSAGE_EOS:
        if (live && !ended_) {
          // An end older than the last seek, or with a place asked since, is not where
          // the stream now stands.
          const auto age = static_cast<int32_t>(gst_message_get_seqnum(msg) - seekSeqnum_);
          if ((seekSeqnum_ != GST_SEQNUM_INVALID && age < 0) || seekTo_ != kNoTime) break;
          ended_ = true;
          seekSent_ = kNoTime;
          DisarmSeekTimer();
          buffering_ = 100;
          Drive();
          Notify();
        }
        break;
      case GST_MESSAGE_REQUEST_STATE:
        // The sound server asks the stream to pause (another stream took the sound) or
        // to play on: as if the person had asked.
        if (live) {
          GstState wanted = GST_STATE_VOID_PENDING;
          gst_message_parse_request_state(msg, &wanted);
          if (wanted == GST_STATE_PAUSED) {
            Pause();
          } else if (wanted == GST_STATE_PLAYING) {
            if (wish_ == Wish::Pause) Play();
          } else if (wanted != GST_STATE_VOID_PENDING) {
            Stop();
          }
        }
        break;
      case GST_MESSAGE_ELEMENT:
        // A stream that needs a decoder the machine lacks: the error follows.
        if (live && missing_.empty()) {
          missing_ = MissingWords(msg);
          if (!missing_.empty()) Notify();
        }
        break;
      case GST_MESSAGE_ERROR:
        if (live) {
          GstObject* sender = GST_MESSAGE_SRC(msg);
          auto* sound = static_cast<GstObject*>(soundSink_);
          if (sound != nullptr && sender != nullptr &&
              (sender == sound || gst_object_has_as_ancestor(sender, sound))) {
            // A resource error of the sound sink is its server's (the connection or the
            // stream lost), whichever sink it is and however it words it.
            GError* error = nullptr;
            gst_message_parse_error(msg, &error, nullptr);
            std::string why = kSoundServerGone;
            if (error != nullptr && error->domain != GST_RESOURCE_ERROR && error->message != nullptr)
              why = error->message;
            if (error != nullptr) g_error_free(error);
            SoundFailed(why);
          } else {
            Fail(ErrorWords(playbin, msg, missing_));
            Notify();
          }
        }
        break;
      default:
        break;
    }
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
}

}  // namespace larkmedia

namespace sim {

void ResetMediaLoudness() { larkmedia::SharedLoudness() = {}; }

}  // namespace sim

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
