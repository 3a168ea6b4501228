// The players' own sound sink for the PulseAudio server (SoundServerSink.h says why).
//
// It is an audio sink on GStreamer's ring buffer: the ring buffer's thread hands it a
// segment at a time, it writes each to a playback stream, and the pipeline's clock is
// what the ring buffer has handed over less what the card has not played yet (`delay`).
// That count is kept from the server's timing reports, asked for every 100 ms while the
// stream plays: the bytes written and read so far and the sink's latency, as of the
// moment the server answered. Between reports it runs on at the stream's rate; each
// report puts it right again, so the pipeline follows the card's own clock. The stream
// is made without libpulse's interpolation, so its smoother is never used.
//
// The mainloop's lock guards all the sink's state; the ring buffer's thread waits on it
// for room in the stream, and the mainloop's thread signals it.
#include "platform/media/SoundServerSink.h"

#include <pulse/pulseaudio.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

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

  // The account of what the card has not played yet, as of `at` (monotonic µs), when
  // `written` bytes had been written: `unread` of them the server had not read yet,
  // the sink's own buffer held `sinkBytes` (its latency) and the stream had played
  // `since` bytes since it last started, and whether the card was reading it. A sink
  // holds only what it has read of the stream since it started: until then the first
  // sound has not come out yet.
  int64_t written = 0;
  int64_t atWritten = 0;
  int64_t unread = 0;
  int64_t sinkBytes = 0;
  int64_t since = 0;
  int64_t at = 0;
  bool playing = false;

  int64_t BytesIn(int64_t us) const {
    const int64_t frames = us * int64_t(sample.rate) / 1'000'000;
    return frames * int64_t(frameBytes);
  }

  // What the server has read since `at`, and has not read yet at now.
  int64_t ReadBy(int64_t now) const {
    if (!playing || now <= at) return 0;
    return std::min(BytesIn(now - at), unread + (written - atWritten));
  }

  int64_t QueuedAt(int64_t now) const {
    const int64_t read = ReadBy(now);
    const int64_t inSink = playing ? std::min(sinkBytes, since + read) : 0;
    return std::max<int64_t>(unread + (written - atWritten) - read + inSink, 0);
  }

  // Takes the account anew at now, the card reading from here on or not. A stream that
  // stops counts what its sink held as not heard (a sink that can take back what it
  // holds, as most can, does so on a cork), so the clock stands still exactly while it
  // is corked. One that starts again starts filling its sink anew.
  void Account(int64_t now, bool reading) {
    const int64_t read = ReadBy(now);
    const int64_t inSink = playing ? std::min(sinkBytes, since + read) : 0;
    unread = std::max<int64_t>(unread + (written - atWritten) - read + (reading ? 0 : inSink), 0);
    since = reading && playing ? since + read : 0;
    atWritten = written;
    at = now;
    playing = reading;
  }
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

// A timing report: how far the card has read and how much the sink holds, as of the
// moment the server answered.
void OnReport(pa_stream* stream, void* data) {
  auto* s = static_cast<SinkState*>(data);
  // While corked the account stands as it was taken at the cork: the ring buffer places
  // the sound after a pause by the clock, which must read the same at the play as at
  // the pause for that sound to follow on without a click. What the sink played out
  // meanwhile is told by the first report after the play.
  if (s->opsPending > 0 || s->corked) return;
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info == nullptr || info->read_index_corrupt || info->write_index_corrupt) return;
  const int64_t now = MonotonicUs();
  // The report's moment is on the wall clock; its age tells where it is on ours.
  const int64_t age = std::clamp<int64_t>(WallUs() - int64_t(pa_timeval_load(&info->timestamp)), 0, 1'000'000);
  // The write index counts every write made so far (libpulse adds those the server had
  // not seen yet); the read index and the rest are as of the report.
  s->playing = info->playing != 0;
  s->sinkBytes = s->BytesIn(int64_t(info->sink_usec));
  s->since = s->playing ? info->since_underrun : 0;
  s->unread = std::max<int64_t>(info->write_index - info->read_index, 0);
  s->atWritten = s->written;
  s->at = now - age;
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
  s->Account(MonotonicUs(), !cork);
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

// The element's steps, called by the ring buffer.

gboolean SinkClose(GstAudioSink* sink);

gboolean SinkOpen(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  SinkClose(sink);
  if (s.loop == nullptr) return FALSE;
  pa_threaded_mainloop_lock(s.loop);
  const char* name = g_get_application_name();
  s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), name != nullptr ? name : "Larkspool");
  bool ok = s.context != nullptr;
  if (ok) {
    pa_context_set_state_callback(s.context, OnContextState, &s);
    ok = pa_context_connect(s.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0;
  }
  pa_threaded_mainloop_unlock(s.loop);
  if (ok) ok = pa_threaded_mainloop_start(s.loop) >= 0;
  if (ok) {
    pa_threaded_mainloop_lock(s.loop);
    ok = AwaitAnswer(s, [&] {
           const pa_context_state_t st = pa_context_get_state(s.context);
           return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
         }) &&
         pa_context_get_state(s.context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(s.loop);
  }
  if (!ok) {
    GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("The sound server does not answer."), (nullptr));
    return FALSE;
  }
  return TRUE;
}

// The mainloop itself lives as long as the element: the clock may be read on another
// thread while the element closes, and reads take its lock.
gboolean SinkClose(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  if (s.loop == nullptr) return TRUE;
  pa_threaded_mainloop_stop(s.loop);
  pa_threaded_mainloop_lock(s.loop);
  if (s.context != nullptr) {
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
  s.written = s.atWritten = s.unread = s.sinkBytes = s.since = 0;
  s.at = MonotonicUs();
  s.playing = false;
  s.stream = pa_stream_new(s.context, "Episode", &sample, &map);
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
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_CORKED);
    ok = pa_stream_connect_playback(s.stream, nullptr, &asked, flags, nullptr, nullptr) >= 0 &&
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
  pa_threaded_mainloop_lock(s.loop);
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

guint SinkDelay(GstAudioSink* sink) {
  SinkState& s = StateOf(sink);
  if (s.loop == nullptr) return 0;
  pa_threaded_mainloop_lock(s.loop);
  const int64_t queued = s.frameBytes != 0 ? s.QueuedAt(MonotonicUs()) / int64_t(s.frameBytes) : 0;
  pa_threaded_mainloop_unlock(s.loop);
  return guint(std::min<int64_t>(queued, G_MAXUINT));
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
    s.Account(MonotonicUs(), s.playing);
    s.unread = 0;
    Track(&s, pa_stream_flush(s.stream, OnOpDone, &s));
  }
  pa_threaded_mainloop_unlock(s.loop);
}

G_DEFINE_TYPE(LarkSoundSink, lark_sound_sink, GST_TYPE_AUDIO_SINK)

// A flushing seek starts: the ring buffer pauses (the stream is corked) and the sound
// the stream still holds from before is dropped, so the new place is heard at once.
gboolean SinkEvent(GstBaseSink* sink, GstEvent* event) {
  const bool flush = GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_START;
  const gboolean handled = GST_BASE_SINK_CLASS(lark_sound_sink_parent_class)->event(sink, event);
  if (flush) SinkFlush(GST_AUDIO_SINK(sink));
  return handled;
}

void LarkSoundSinkFinalize(GObject* object) {
  auto* self = reinterpret_cast<LarkSoundSink*>(object);
  SinkClose(GST_AUDIO_SINK(object));
  if (self->state->loop != nullptr) pa_threaded_mainloop_free(self->state->loop);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(lark_sound_sink_parent_class)->finalize(object);
}

GstStaticPadTemplate gSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string){ S16LE, F32LE, S32LE }, layout=(string)interleaved, "
                    "rate=(int)[ 1, 384000 ], channels=(int)[ 1, 2 ]"));

void lark_sound_sink_class_init(LarkSoundSinkClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = LarkSoundSinkFinalize;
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
}

void lark_sound_sink_init(LarkSoundSink* self) {
  self->state = new SinkState;
  self->state->loop = pa_threaded_mainloop_new();
}

int VersionPart(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  if (*p == '.') ++p;
  return n;
}

}  // namespace

namespace larkmedia {

bool SoundServerClockSound(const char* version) {
  if (version == nullptr) return false;
  const char* p = version;
  const int major = VersionPart(p);
  const int minor = VersionPart(p);
  const int micro = VersionPart(p);
  if (major != 16) return major > 16;
  return minor > 99 || (minor == 99 && micro >= 1);
}

bool SoundServerClockSound() { return SoundServerClockSound(pa_get_library_version()); }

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
