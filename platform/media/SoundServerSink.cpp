// The players' own sound sink for the PulseAudio server (SoundServerSink.h says why).
//
// It is an audio sink on GStreamer's ring buffer: the ring buffer's thread hands it a
// segment at a time, it writes each to a playback stream, and the pipeline's clock is
// what the ring buffer has handed over less what the card has not played yet (`delay`).
// How far the card has played is fitted to the server's timing reports, asked for every
// 100 ms while the stream plays (ReportClock.h): the bytes written and read so far and
// the sink's latency, as of a moment the report dates. The stream is made without
// libpulse's interpolation, so its smoother is never used.
//
// The mainloop's lock guards all the sink's state; the ring buffer's thread waits on it
// for room in the stream, and the mainloop's thread signals it. The mainloop runs from
// the element's first open to its end: libpulse cannot start a threaded mainloop again
// once stopped.
#include "platform/media/SoundServerSink.h"

#include <pulse/pulseaudio.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/media/ReportClock.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/audio/audio.h>
#include <gst/gst.h>

namespace {

// How long opening the connection or the stream may take before the server counts as
// not answering.
constexpr int64_t kAnswerLimitUs = 3'000'000;
// How often the server is asked how far the card has read, while the stream plays.
constexpr pa_usec_t kReportEveryUs = 100'000;
// The most a sink's latency may be (µs).
constexpr pa_usec_t kMostSinkUs = 10'000'000;

int64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

int64_t WallUs() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return int64_t(now.tv_sec) * 1'000'000 + now.tv_usec;
}

// What the sink keeps beside GStreamer's instance (made in init, freed in finalize).
struct SinkState {
  pa_threaded_mainloop* loop = nullptr;
  bool loopRunning = false;
  GstElement* element = nullptr;  // the element this is of (not a reference)
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* reportTimer = nullptr;
  pa_time_event* answerTimer = nullptr;
  bool answerLate = false;  // opening waited longer than kAnswerLimitUs

  pa_sample_spec sample{};
  size_t frameBytes = 0;

  // While the element is paused a write takes its segment without waiting for room;
  // a write under way returns at once after a stop.
  bool hold = false;
  bool interrupt = false;
  bool corked = true;
  bool failureTold = false;
  // Corks, uncorks and flushes the server has not acknowledged yet: reports asked
  // before them tell of the stream as it was, so none is taken meanwhile.
  int opsPending = 0;

  // How far the card has played, in frames of what was written (ReportClock.h): the
  // card has not played yet `written` less that. `sinkBytes` is what the server's sink
  // held at the last report (its latency), which a stream that starts must fill before
  // its first sound comes out.
  larkmedia::ReportClock clock;
  int64_t written = 0;
  int64_t sinkBytes = 0;
  // The stream's volume (linear, 1 as made) and mute, as the application set them or
  // the server's mixer last told; whether the application set either yet (else the
  // server chooses, as it would for any new stream). The stream's index in the server,
  // and its name: the one the player gives (given), else the title its tags tell.
  double volume = 1;
  bool mute = false;
  bool volumeSet = false;
  bool muteSet = false;
  uint32_t inputIndex = PA_INVALID_INDEX;
  // Changes of ours the server has not acknowledged yet: what it tells meanwhile may be
  // from before them, and is not the mixer's.
  int setsPending = 0;
  std::string given;
  std::string title;

  // What was written (frames) less what the ring buffer counts as done (it counts a
  // segment done only once its write has returned).
  double writtenPastDone = 0;

  // Where the streaming thread's last write into the ring buffer ended (a sample of the
  // ring buffer's count), and how many such writes were made so far (SinkRender).
  guint64 ringWriteEnd = 0;
  uint64_t ringWrites = 0;

  int64_t BytesIn(int64_t us) const {
    const int64_t frames = us * int64_t(sample.rate) / 1'000'000;
    return frames * int64_t(frameBytes);
  }
  double Frames(int64_t bytes) const { return frameBytes != 0 ? double(bytes) / double(frameBytes) : 0; }
};

struct LarkSoundSink {
  GstAudioSink parent;
  SinkState* state;
};

struct LarkSoundSinkClass {
  GstAudioSinkClass parent_class;
};

GType lark_sound_sink_get_type();

SinkState& StateOf(GstAudioSink* sink) { return *reinterpret_cast<LarkSoundSink*>(sink)->state; }

bool StreamGood(const SinkState& s) {
  return s.context != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(s.context)) && s.stream != nullptr &&
         PA_STREAM_IS_GOOD(pa_stream_get_state(s.stream));
}

// The frames the ring buffer counts as played out of it (written to the stream).
double SamplesDone(GstAudioSink* sink) {
  GstAudioRingBuffer* ring = GST_AUDIO_BASE_SINK(sink)->ringbuffer;
  return ring != nullptr ? double(gst_audio_ring_buffer_samples_done(ring)) : 0;
}

// Mainloop callbacks (called on its thread with its lock held).

void SignalLoop(SinkState* s) { pa_threaded_mainloop_signal(s->loop, 0); }

void OnContextState(pa_context*, void* data) { SignalLoop(static_cast<SinkState*>(data)); }

void OnStreamState(pa_stream*, void* data) { SignalLoop(static_cast<SinkState*>(data)); }

void OnWritable(pa_stream*, size_t, void* data) { SignalLoop(static_cast<SinkState*>(data)); }

void OnAnswerLate(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
  auto* s = static_cast<SinkState*>(data);
  s->answerLate = true;
  SignalLoop(s);
}

void AskReport(SinkState* s) {
  if (s->stream == nullptr || pa_stream_get_state(s->stream) != PA_STREAM_READY) return;
  if (pa_operation* op = pa_stream_update_timing_info(s->stream, nullptr, nullptr)) pa_operation_unref(op);
}

void OnReportTimer(pa_mainloop_api*, pa_time_event* event, const timeval*, void* data) {
  auto* s = static_cast<SinkState*>(data);
  if (!s->corked && s->opsPending == 0) AskReport(s);
  pa_context_rttime_restart(s->context, event, pa_rtclock_now() + kReportEveryUs);
}

// A timing report: how far the card has read and how much the sink holds, as of a
// moment the report dates. Some servers refresh these once per processing cycle and
// date them by when they answer, so one report may be a cycle off: the clock is a fit
// of many (ReportClock.h).
void OnReport(pa_stream* stream, void* data) {
  auto* s = static_cast<SinkState*>(data);
  // While corked the clock stands as it was at the cork: the ring buffer places the
  // sound after a pause by the clock, which must read the same at the play as at the
  // pause for that sound to follow on without a click. What the sink played out
  // meanwhile is told by the reports after the play.
  if (s->opsPending > 0 || s->corked || s->frameBytes == 0) return;
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info == nullptr || info->read_index_corrupt || info->write_index_corrupt) return;
  // A sink's latency of more than seconds is a negative one wrapped (as some servers
  // tell while a stream starts), not a latency.
  if (info->sink_usec > kMostSinkUs) return;
  const int64_t now = MonotonicUs();
  // The report's moment is on the wall clock; its age tells where it is on ours.
  const int64_t age = std::clamp<int64_t>(WallUs() - int64_t(pa_timeval_load(&info->timestamp)), 0, 1'000'000);
  // The write index counts every write made so far (libpulse adds those the server had
  // not seen yet); the read index and the rest are as of the report. A sink holds only
  // what it has read of the stream since it last started: until then the first sound
  // has not come out yet.
  const bool playing = info->playing != 0;
  s->sinkBytes = s->BytesIn(int64_t(info->sink_usec));
  const int64_t unread = std::max<int64_t>(info->write_index - info->read_index, 0);
  const int64_t inSink = playing ? std::min<int64_t>(s->sinkBytes, std::max<int64_t>(info->since_underrun, 0)) : 0;
  s->clock.Report(now - age, s->Frames(s->written - unread - inSink), playing, now);
}

void OnOpDone(pa_stream*, int, void* data) {
  auto* s = static_cast<SinkState*>(data);
  if (s->opsPending > 0 && --s->opsPending == 0) AskReport(s);
  SignalLoop(s);
}

void Track(SinkState* s, pa_operation* op) {
  if (op == nullptr) return;
  ++s->opsPending;
  pa_operation_unref(op);
}

void Cork(SinkState* s, bool cork) {
  if (s->stream == nullptr || s->corked == cork) return;
  // A stream that stops counts what its sink held as not heard (a sink that can take
  // back what it holds, as most can, does so on a cork), so the clock stands still
  // exactly while it is corked. One that starts again fills its sink anew.
  if (cork)
    s->clock.Stop(MonotonicUs());
  else
    s->clock.Start(MonotonicUs(), s->Frames(s->sinkBytes));
  s->corked = cork;
  Track(s, pa_stream_cork(s->stream, cork ? 1 : 0, OnOpDone, s));
}

// The sound server asks that a stream of this role be paused for a while (a call has
// come in), or lets it play again: the element asks its application as GStreamer's own
// sound sinks do.
void OnStreamEvent(pa_stream*, const char* name, pa_proplist*, void* data) {
  auto* sink = static_cast<GstElement*>(data);
  GstState want;
  if (g_strcmp0(name, PA_STREAM_EVENT_REQUEST_CORK) == 0)
    want = GST_STATE_PAUSED;
  else if (g_strcmp0(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0)
    want = GST_STATE_PLAYING;
  else
    return;
  gst_element_post_message(sink, gst_message_new_request_state(GST_OBJECT(sink), want));
}

// Waits (the lock held) until done() or the answer limit; false at the limit.
template <typename Done>
bool AwaitAnswer(SinkState& s, Done done) {
  s.answerLate = false;
  s.answerTimer = pa_context_rttime_new(s.context, pa_rtclock_now() + kAnswerLimitUs, OnAnswerLate, &s);
  bool ok = true;
  while (!done()) {
    if (s.answerLate) {
      ok = false;
      break;
    }
    pa_threaded_mainloop_wait(s.loop);
  }
  if (s.answerTimer != nullptr) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(s.loop);
    api->time_free(s.answerTimer);
    s.answerTimer = nullptr;
  }
  return ok;
}

// The stream's volume and mute, from the application to the server's mixer and back.

pa_cvolume StreamVolume(const SinkState& s) {
  pa_cvolume v;
  pa_cvolume_set(&v, s.sample.channels != 0 ? s.sample.channels : 1, pa_sw_volume_from_linear(s.volume));
  return v;
}

// Tells the element's watchers (playbin, which tells the application) that the volume
// or mute changed, off the mainloop's thread: a watcher may read the property, which
// takes the mainloop's lock.
void NotifyVolume(GstElement* element, gpointer) { g_object_notify(G_OBJECT(element), "volume"); }
void NotifyMute(GstElement* element, gpointer) { g_object_notify(G_OBJECT(element), "mute"); }

void OnInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
  auto* s = static_cast<SinkState*>(data);
  if (eol != 0 || info == nullptr || info->index != s->inputIndex || s->element == nullptr || s->setsPending > 0)
    return;
  // A change the mixer made: a volume that is the one asked already (as each change
  // of ours comes back) tells nothing.
  if (info->has_volume && pa_cvolume_avg(&info->volume) != pa_sw_volume_from_linear(s->volume)) {
    s->volume = pa_sw_volume_to_linear(pa_cvolume_avg(&info->volume));
    s->volumeSet = true;
    gst_element_call_async(s->element, NotifyVolume, nullptr, nullptr);
  }
  if ((info->mute != 0) != s->mute) {
    s->mute = info->mute != 0;
    s->muteSet = true;
    gst_element_call_async(s->element, NotifyMute, nullptr, nullptr);
  }
}

void OnServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
  auto* s = static_cast<SinkState*>(data);
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
      (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || index != s->inputIndex ||
      index == PA_INVALID_INDEX)
    return;
  if (pa_operation* op = pa_context_get_sink_input_info(context, index, OnInputInfo, s)) pa_operation_unref(op);
}

void OnSetDone(pa_context*, int, void* data) {
  auto* s = static_cast<SinkState*>(data);
  if (s->setsPending > 0) --s->setsPending;
}

void TrackSet(SinkState& s, pa_operation* op) {
  if (op == nullptr) return;
  ++s.setsPending;
  pa_operation_unref(op);
}

// Puts the volume and mute on the stream (the lock held), when there is one.
void ApplyVolume(SinkState& s, bool volume, bool mute) {
  if (s.context == nullptr || s.inputIndex == PA_INVALID_INDEX) return;
  if (volume) {
    const pa_cvolume v = StreamVolume(s);
    TrackSet(s, pa_context_set_sink_input_volume(s.context, s.inputIndex, &v, OnSetDone, &s));
  }
  if (mute) TrackSet(s, pa_context_set_sink_input_mute(s.context, s.inputIndex, s.mute ? 1 : 0, OnSetDone, &s));
}

// The stream's name in the server's mixer: the episode's title as the player gives it,
// else the title its tags tell, "Episode" until one is known.
const char* StreamName(const SinkState& s) {
  if (!s.given.empty()) return s.given.c_str();
  return s.title.empty() ? "Episode" : s.title.c_str();
}

void ApplyTitle(SinkState& s) {
  if (s.stream == nullptr || pa_stream_get_state(s.stream) != PA_STREAM_READY) return;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, StreamName(s));
  if (pa_operation* op = pa_stream_proplist_update(s.stream, PA_UPDATE_REPLACE, props, nullptr, nullptr))
    pa_operation_unref(op);
  pa_proplist_free(props);
}

// Runs f with the mainloop's lock held, on any thread (the mainloop's own holds it
// already).
template <typename F>
void Locked(SinkState& s, F f) {
  const bool inLoop = pa_threaded_mainloop_in_thread(s.loop) != 0;
  if (!inLoop) pa_threaded_mainloop_lock(s.loop);
  f();
  if (!inLoop) pa_threaded_mainloop_unlock(s.loop);
}

// The element's steps, called by the ring buffer.

gboolean SinkClose(GstAudioSink* sink);
void DropStream(SinkState& s);

gboolean SinkOpen(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  SinkClose(sink);
  if (s.loop == nullptr) return FALSE;
  if (!s.loopRunning) s.loopRunning = pa_threaded_mainloop_start(s.loop) >= 0;
  if (!s.loopRunning) {
    GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("The sound server does not answer."), (nullptr));
    return FALSE;
  }
  pa_threaded_mainloop_lock(s.loop);
  // The program's name and icon, as the mixer shows them beside its streams.
  const char* name = g_get_application_name();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name != nullptr ? name : "Larkspool");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "larkspool");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "larkspool");
  s.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(s.loop), nullptr, props);
  pa_proplist_free(props);
  bool ok = s.context != nullptr;
  if (ok) {
    pa_context_set_state_callback(s.context, OnContextState, &s);
    ok = pa_context_connect(s.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0;
  }
  if (ok) {
    ok = AwaitAnswer(s, [&] {
           const pa_context_state_t st = pa_context_get_state(s.context);
           return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
         }) &&
         pa_context_get_state(s.context) == PA_CONTEXT_READY;
  }
  if (ok) {
    // Changes of the stream's volume made in the server's mixer.
    pa_context_set_subscribe_callback(s.context, OnServerEvent, &s);
    if (pa_operation* op = pa_context_subscribe(s.context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
      pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(s.loop);
  if (!ok) {
    GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("The sound server does not answer."), (nullptr));
    return FALSE;
  }
  return TRUE;
}

// The mainloop itself lives as long as the element: the clock may be read on another
// thread while the element closes, and reads take its lock. It keeps running (with no
// connection to serve) until the element ends.
gboolean SinkClose(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  if (s.loop == nullptr) return TRUE;
  pa_threaded_mainloop_lock(s.loop);
  DropStream(s);
  if (s.context != nullptr) {
    pa_context_set_state_callback(s.context, nullptr, nullptr);
    pa_context_set_subscribe_callback(s.context, nullptr, nullptr);
    pa_context_disconnect(s.context);
    pa_context_unref(s.context);
    s.context = nullptr;
  }
  s.frameBytes = 0;
  pa_threaded_mainloop_unlock(s.loop);
  return TRUE;
}

bool SampleFormat(GstAudioFormat format, pa_sample_format_t* out) {
  switch (format) {
    case GST_AUDIO_FORMAT_S16LE: *out = PA_SAMPLE_S16LE; return true;
    case GST_AUDIO_FORMAT_S32LE: *out = PA_SAMPLE_S32LE; return true;
    case GST_AUDIO_FORMAT_F32LE: *out = PA_SAMPLE_FLOAT32LE; return true;
    default: return false;
  }
}

void DropStream(SinkState& s) {
  s.inputIndex = PA_INVALID_INDEX;
  if (s.reportTimer != nullptr) {
    pa_threaded_mainloop_get_api(s.loop)->time_free(s.reportTimer);
    s.reportTimer = nullptr;
  }
  if (s.stream != nullptr) {
    pa_stream_set_state_callback(s.stream, nullptr, nullptr);
    pa_stream_set_write_callback(s.stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(s.stream, nullptr, nullptr);
    pa_stream_set_event_callback(s.stream, nullptr, nullptr);
    pa_stream_disconnect(s.stream);
    pa_stream_unref(s.stream);
    s.stream = nullptr;
  }
}

gboolean SinkPrepare(GstAudioSink* sink, GstAudioRingBufferSpec* ring) {
  SinkState& s = StateOf(sink);
  pa_sample_spec sample{};
  if (ring->type != GST_AUDIO_RING_BUFFER_FORMAT_TYPE_RAW || !SampleFormat(GST_AUDIO_INFO_FORMAT(&ring->info), &sample.format))
    return FALSE;
  sample.rate = uint32_t(GST_AUDIO_INFO_RATE(&ring->info));
  sample.channels = uint8_t(GST_AUDIO_INFO_CHANNELS(&ring->info));
  if (!pa_sample_spec_valid(&sample)) return FALSE;
  pa_channel_map map;
  if (pa_channel_map_init_auto(&map, sample.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr) return FALSE;

  pa_threaded_mainloop_lock(s.loop);
  s.sample = sample;
  s.frameBytes = pa_frame_size(&sample);
  s.hold = false;
  s.interrupt = false;
  s.corked = true;
  s.failureTold = false;
  s.opsPending = 0;
  s.written = s.sinkBytes = 0;
  s.writtenPastDone = -SamplesDone(GST_AUDIO_SINK(sink));
  s.clock.Reset(double(sample.rate), MonotonicUs(), 0);
  s.inputIndex = PA_INVALID_INDEX;
  s.setsPending = 0;
  s.stream = pa_stream_new(s.context, StreamName(s), &sample, &map);
  bool ok = s.stream != nullptr;
  const pa_buffer_attr* granted = nullptr;
  if (ok) {
    pa_stream_set_state_callback(s.stream, OnStreamState, &s);
    pa_stream_set_write_callback(s.stream, OnWritable, &s);
    pa_stream_set_latency_update_callback(s.stream, OnReport, &s);
    pa_stream_set_event_callback(s.stream, OnStreamEvent, sink);
    pa_buffer_attr asked{};
    asked.maxlength = uint32_t(-1);
    asked.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(ring->buffer_time), &sample));
    asked.prebuf = uint32_t(-1);
    asked.minreq = uint32_t(pa_usec_to_bytes(pa_usec_t(ring->latency_time), &sample));
    asked.fragsize = uint32_t(-1);
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    // The stream starts at the volume and mute the application asked, if it did.
    if (s.muteSet) flags = pa_stream_flags_t(flags | (s.mute ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED));
    const pa_cvolume volume = StreamVolume(s);
    ok = pa_stream_connect_playback(s.stream, nullptr, &asked, flags, s.volumeSet ? &volume : nullptr, nullptr) >= 0 &&
         AwaitAnswer(s, [&] {
           const pa_stream_state_t st = pa_stream_get_state(s.stream);
           return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
         }) &&
         pa_stream_get_state(s.stream) == PA_STREAM_READY && (granted = pa_stream_get_buffer_attr(s.stream)) != nullptr;
  }
  if (ok) {
    // The ring buffer's segments are the stream's requests, so each write fills one.
    size_t segment = std::max<size_t>(granted->minreq / s.frameBytes, 1) * s.frameBytes;
    ring->segsize = gint(segment);
    ring->segtotal = std::max<gint>(gint(granted->tlength / segment), 2);
    s.reportTimer = pa_context_rttime_new(s.context, pa_rtclock_now() + kReportEveryUs, OnReportTimer, &s);
    s.inputIndex = pa_stream_get_index(s.stream);
    // Asked again, as not every server takes them from the connection; and the volume
    // the server chose (or restored) for it, when the application set none.
    ApplyVolume(s, s.volumeSet, s.muteSet);
    if (!s.volumeSet || !s.muteSet) {
      if (pa_operation* op = pa_context_get_sink_input_info(s.context, s.inputIndex, OnInputInfo, &s))
        pa_operation_unref(op);
    }
  } else {
    DropStream(s);
  }
  pa_threaded_mainloop_unlock(s.loop);
  if (!ok) GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("The sound server would not take the sound."), (nullptr));
  return ok ? TRUE : FALSE;
}

gboolean SinkUnprepare(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  pa_threaded_mainloop_lock(s.loop);
  DropStream(s);
  pa_threaded_mainloop_unlock(s.loop);
  return TRUE;
}

gint SinkWrite(GstAudioSink* sink, gpointer data, guint length) {
  SinkState& s = StateOf(sink);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool failed = false;
  // Only this thread moves the ring buffer's count on, after each write: here it is as
  // of everything written so far.
  const double ringDone = SamplesDone(sink);
  pa_threaded_mainloop_lock(s.loop);
  s.writtenPastDone = s.Frames(s.written) - ringDone;
  while (done < length) {
    if (!StreamGood(s)) {
      failed = true;
      break;
    }
    if (s.interrupt) {
      s.interrupt = false;
      break;
    }
    const size_t want = length - done;
    if (!s.hold) {
      // The ring buffer writes only once started: the stream's first start, or a
      // start after a stop.
      Cork(&s, false);
      const size_t room = pa_stream_writable_size(s.stream);
      if (room == size_t(-1)) {
        failed = true;
        break;
      }
      if (room < want) {
        pa_threaded_mainloop_wait(s.loop);
        continue;
      }
    }
    // Paused, the segment is handed over all the same, to be played after the pause (a
    // pause must not keep the ring buffer's thread waiting: a stop joins it).
    if (pa_stream_write(s.stream, bytes + done, want, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      failed = true;
      break;
    }
    s.written += int64_t(want);
    done += want;
  }
  const bool tell = failed && !s.failureTold;
  if (failed) s.failureTold = true;
  const int64_t segmentUs = s.frameBytes != 0 && s.sample.rate != 0
                                ? int64_t(length / s.frameBytes) * 1'000'000 / int64_t(s.sample.rate)
                                : 10'000;
  pa_threaded_mainloop_unlock(s.loop);
  if (!failed) return gint(done);
  if (tell) GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("The sound server has gone away."), (nullptr));
  // The ring buffer's thread asks again at once: it is kept at the pace of a card.
  g_usleep(gulong(segmentUs));
  return -1;
}

// The element's clock: how far the card has played, on the ring buffer's count. The
// audio base sink's own clock is the ring buffer's count less the delay, read one after
// the other; a segment done in between (after a write, with the ring buffer's lock
// sought meanwhile) makes it a segment short for that read, so the pipeline's clock
// stood still for a moment and then jumped a segment on. This one is read whole under
// the mainloop's lock.
GstClockTime SinkClockTime(GstClock*, gpointer data) {
  auto* sink = static_cast<GstAudioSink*>(data);
  SinkState& s = StateOf(sink);
  if (s.loop == nullptr || GST_AUDIO_BASE_SINK(sink)->ringbuffer == nullptr) return GST_CLOCK_TIME_NONE;
  pa_threaded_mainloop_lock(s.loop);
  // The stream's rate, which is the ring buffer's (kept from the last prepare; 0 before
  // the first).
  const int rate = int(s.sample.rate);
  double played = 0;
  if (s.frameBytes != 0)
    played = s.clock.Read(MonotonicUs()) - s.writtenPastDone;
  else
    played = SamplesDone(sink);
  pa_threaded_mainloop_unlock(s.loop);
  if (rate == 0) return GST_CLOCK_TIME_NONE;
  return gst_util_uint64_scale_int(guint64(std::max(std::round(played), 0.0)), GST_SECOND, rate);
}

guint SinkDelay(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  if (s.loop == nullptr) return 0;
  const double done = SamplesDone(sink);
  pa_threaded_mainloop_lock(s.loop);
  const double queued = s.frameBytes != 0 ? done + s.writtenPastDone - s.clock.Read(MonotonicUs()) : 0;
  pa_threaded_mainloop_unlock(s.loop);
  return guint(std::clamp<double>(std::round(queued), 0, G_MAXUINT));
}

void SinkPause(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  pa_threaded_mainloop_lock(s.loop);
  s.hold = true;
  Cork(&s, true);
  SignalLoop(&s);
  pa_threaded_mainloop_unlock(s.loop);
}

void SinkResume(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  pa_threaded_mainloop_lock(s.loop);
  s.hold = false;
  Cork(&s, false);
  SignalLoop(&s);
  pa_threaded_mainloop_unlock(s.loop);
}

void SinkStop(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  pa_threaded_mainloop_lock(s.loop);
  s.hold = false;
  s.interrupt = true;
  Cork(&s, true);
  SignalLoop(&s);
  pa_threaded_mainloop_unlock(s.loop);
}

// A flush: what the stream holds and the server has not read yet is dropped.
void SinkFlush(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  if (s.loop == nullptr) return;
  pa_threaded_mainloop_lock(s.loop);
  if (s.stream != nullptr && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
    // What the server had not read is never heard; a playing sink still plays what it
    // holds.
    const int64_t inSink = s.clock.Running() ? s.sinkBytes : 0;
    s.clock.MoveTo(MonotonicUs(), s.Frames(s.written - inSink));
    Track(&s, pa_stream_flush(s.stream, OnOpDone, &s));
  }
  pa_threaded_mainloop_unlock(s.loop);
}

G_DEFINE_TYPE_WITH_CODE(LarkSoundSink, lark_sound_sink, GST_TYPE_AUDIO_SINK,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_STREAM_VOLUME, nullptr))

// The ring buffer: the audio sink's own, which also notes where each write of the
// streaming thread into it ended. Its type is made at run time, derived from the type of
// the audio sink's ring buffer (which GStreamer does not export).
GstAudioRingBufferClass* gRingParent = nullptr;

guint RingCommit(GstAudioRingBuffer* ring, guint64* sample, guint8* data, gint in, gint out, gint* accum) {
  const guint written = gRingParent->commit(ring, sample, data, in, out, accum);
  GstObject* owner = GST_OBJECT_PARENT(ring);
  if (owner != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(owner, lark_sound_sink_get_type())) {
    SinkState& s = StateOf(GST_AUDIO_SINK(owner));
    s.ringWriteEnd = *sample;
    ++s.ringWrites;
  }
  return written;
}

void RingClassInit(gpointer klass, gpointer) {
  gRingParent = GST_AUDIO_RING_BUFFER_CLASS(g_type_class_peek_parent(klass));
  GST_AUDIO_RING_BUFFER_CLASS(klass)->commit = RingCommit;
}

GType RingType(GType audioSinkRing) {
  static GType type = 0;
  static std::once_flag made;
  std::call_once(made, [&] {
    GTypeQuery query{};
    g_type_query(audioSinkRing, &query);
    if (query.type == 0) return;
    GTypeInfo info{};
    info.class_size = guint16(query.class_size);
    info.class_init = RingClassInit;
    info.instance_size = guint16(query.instance_size);
    type = g_type_register_static(audioSinkRing, "LarkSoundSinkRing", &info, GTypeFlags(0));
  });
  return type;
}

GstAudioRingBuffer* SinkCreateRing(GstAudioBaseSink* sink) {
  GstAudioRingBuffer* ring = GST_AUDIO_BASE_SINK_CLASS(lark_sound_sink_parent_class)->create_ringbuffer(sink);
  if (ring == nullptr) return nullptr;
  const GType ours = RingType(G_OBJECT_TYPE(ring));
  if (ours == 0 || G_OBJECT_TYPE(ring) != g_type_parent(ours)) return ring;
  // Made floating, as ours is: taken, then dropped.
  gst_object_ref_sink(ring);
  gst_object_unref(ring);
  return GST_AUDIO_RING_BUFFER(g_object_new(ours, nullptr));
}

// A buffer's rendering. The audio base sink places each buffer right after the one before
// in the ring buffer (while its timestamps stay within the alignment threshold), except
// after a buffer whose write into the ring buffer a pause interrupted: it then forgets
// where that buffer ended and places the next by its timestamp alone. The places the
// ring buffer holds and the timestamps drift apart by rounding (the first buffer loses a
// sample to it) and by coarse timestamps (some containers count milliseconds), so about
// a ring buffer and a stream's length after every play, that next buffer left a gap of
// silence or wrote over sound not yet played: a click, or a moment from elsewhere. A
// pause breaks nothing in the stream itself, so the next buffer follows on from where
// this one's write ended, as it would have without the pause; a flush, a discontinuity
// or timestamps too far from that place are handled by the base sink as before.
GstFlowReturn SinkRender(GstBaseSink* sink, GstBuffer* buffer) {
  SinkState& s = StateOf(GST_AUDIO_SINK(sink));
  GstAudioBaseSink* base = GST_AUDIO_BASE_SINK(sink);
  const uint64_t writes = s.ringWrites;
  const GstFlowReturn result = GST_BASE_SINK_CLASS(lark_sound_sink_parent_class)->render(sink, buffer);
  // Written in more than one go without a flush (which ends a render with FLUSHING):
  // the first write was interrupted, by a pause.
  if (result == GST_FLOW_OK && base->next_sample == guint64(-1) && s.ringWrites - writes >= 2)
    base->next_sample = s.ringWriteEnd;
  return result;
}

// A flushing seek starts: the ring buffer pauses (the stream is corked) and the sound
// the stream still holds from before is dropped, so the new place is heard at once.
gboolean SinkEvent(GstBaseSink* sink, GstEvent* event) {
  SinkState& s = StateOf(GST_AUDIO_SINK(sink));
  // A new stream is named by its title when its tags tell one, "Episode" until then.
  if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START || GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
    std::string title;
    bool named = GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START;
    if (!named) {
      GstTagList* tags = nullptr;
      gst_event_parse_tag(event, &tags);
      gchar* text = nullptr;
      if (tags != nullptr && gst_tag_list_get_string(tags, GST_TAG_TITLE, &text) && text != nullptr && *text != 0) {
        title = text;
        named = true;
      }
      g_free(text);
    }
    if (named && s.loop != nullptr) {
      Locked(s, [&] {
        if (title == s.title) return;
        s.title = title;
        ApplyTitle(s);
      });
    }
  }
  const bool flush = GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_START;
  const gboolean handled = GST_BASE_SINK_CLASS(lark_sound_sink_parent_class)->event(sink, event);
  if (flush) SinkFlush(GST_AUDIO_SINK(sink));
  return handled;
}

// The stream's volume and mute, as GStreamer's stream volume interface has them
// (playbin then leaves the volume to the sink).
enum { kPropVolume = 1, kPropMute, kPropStreamTitle };
constexpr double kMostVolume = 10;

void SinkSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  SinkState& s = *reinterpret_cast<LarkSoundSink*>(object)->state;
  switch (id) {
    case kPropVolume:
      Locked(s, [&] {
        s.volume = std::clamp(g_value_get_double(value), 0.0, kMostVolume);
        s.volumeSet = true;
        ApplyVolume(s, true, false);
      });
      break;
    case kPropMute:
      Locked(s, [&] {
        s.mute = g_value_get_boolean(value) != 0;
        s.muteSet = true;
        ApplyVolume(s, false, true);
      });
      break;
    case kPropStreamTitle:
      Locked(s, [&] {
        const gchar* text = g_value_get_string(value);
        s.given = text != nullptr ? text : "";
        ApplyTitle(s);
      });
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
  }
}

void SinkGetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  SinkState& s = *reinterpret_cast<LarkSoundSink*>(object)->state;
  switch (id) {
    case kPropVolume: Locked(s, [&] { g_value_set_double(value, s.volume); }); break;
    case kPropMute: Locked(s, [&] { g_value_set_boolean(value, s.mute ? TRUE : FALSE); }); break;
    case kPropStreamTitle: Locked(s, [&] { g_value_set_string(value, StreamName(s)); }); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
  }
}

void LarkSoundSinkFinalize(GObject* object) {
  auto* self = reinterpret_cast<LarkSoundSink*>(object);
  SinkClose(GST_AUDIO_SINK(object));
  if (self->state->loop != nullptr) {
    if (self->state->loopRunning) pa_threaded_mainloop_stop(self->state->loop);
    pa_threaded_mainloop_free(self->state->loop);
  }
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(lark_sound_sink_parent_class)->finalize(object);
}

GstStaticPadTemplate gSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string){ S16LE, F32LE, S32LE }, layout=(string)interleaved, "
                    "rate=(int)[ 1, 384000 ], channels=(int)[ 1, 2 ]"));

void lark_sound_sink_class_init(LarkSoundSinkClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->finalize = LarkSoundSinkFinalize;
  object->set_property = SinkSetProperty;
  object->get_property = SinkGetProperty;
  g_object_class_install_property(
      object, kPropVolume,
      g_param_spec_double("volume", "Volume", "The stream's volume (linear, 1 as made)", 0, kMostVolume, 1,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(object, kPropMute,
                                  g_param_spec_boolean("mute", "Mute", "Whether the stream is muted", FALSE,
                                                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, kPropStreamTitle,
      g_param_spec_string("stream-title", "Stream title",
                          "The stream's name in the server's mixer, before the title its tags tell (reads the "
                          "name it has)",
                          nullptr, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &gSinkTemplate);
  gst_element_class_set_static_metadata(element, "Sound server sink", "Sink/Audio",
                                        "Plays into the PulseAudio server, keeping the card's time from the "
                                        "server's timing reports",
                                        "Larkspool");
  GstAudioSinkClass* audio = GST_AUDIO_SINK_CLASS(klass);
  audio->open = SinkOpen;
  audio->close = SinkClose;
  audio->prepare = SinkPrepare;
  audio->unprepare = SinkUnprepare;
  audio->write = SinkWrite;
  audio->delay = SinkDelay;
  audio->pause = SinkPause;
  audio->resume = SinkResume;
  audio->stop = SinkStop;
  GST_BASE_SINK_CLASS(klass)->event = SinkEvent;
  GST_BASE_SINK_CLASS(klass)->render = SinkRender;
  GST_AUDIO_BASE_SINK_CLASS(klass)->create_ringbuffer = SinkCreateRing;
}

void lark_sound_sink_init(LarkSoundSink* self) {
  self->state = new SinkState;
  self->state->loop = pa_threaded_mainloop_new();
  self->state->element = GST_ELEMENT(self);
  // The base sink made its clock in its own init; ours takes its place (the base sink
  // invalidates and drops it when it is disposed, before the state is freed).
  GstAudioBaseSink* base = GST_AUDIO_BASE_SINK(self);
  if (base->provided_clock != nullptr) gst_object_unref(base->provided_clock);
  base->provided_clock = gst_audio_clock_new("LarkSoundSinkClock", SinkClockTime, self, nullptr);
}

}  // namespace

namespace larkmedia {

GstElement* OpenSoundServerSink() {
  static std::once_flag registered;
  std::call_once(registered, [] { gst_element_register(nullptr, "larksoundsink", GST_RANK_NONE, lark_sound_sink_get_type()); });
  GstElement* sink = gst_element_factory_make("larksoundsink", nullptr);
  if (sink == nullptr) return nullptr;
  gst_object_ref_sink(sink);
  // No server: a quiet failure, as the caller goes on without this sink. The
  // element's error message goes nowhere (it has no bus yet).
  if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return nullptr;
  }
  return sink;
}

}  // namespace larkmedia
