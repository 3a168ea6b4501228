// The playing element's set-up: playbin with its sinks (the sound sink by libpulse's version),
// the watch on the web source's answer (whether the server takes ranges), the volume,
// the media types in words, and the elements and sinks a test swaps or hides.
#include "platform/media/MediaElements.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/media/MediaError.h"
#include "platform/media/MediaPicture.h"
#include "platform/media/MediaPipeline.h"
#include "platform/media/SimHooks.h"
#include "platform/media/SoundServerSink.h"
#include "platform/rtl/Mutex.h"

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

namespace {

// playbin's flags (its GstPlayFlags): the streams it decodes.
constexpr int kPlayVideo = 0x1;
constexpr int kPlayText = 0x4;

}  // namespace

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

namespace {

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
}

}  // namespace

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

GstElement* MakePlaybin(const std::string& uri, PictureFeed* feed) {
  GstElement* playbin = MakeElement("playbin");
  if (playbin == nullptr) return nullptr;
  gst_object_ref_sink(playbin);
  int flags = 0;
  g_object_get(playbin, "flags", &flags, nullptr);
  flags &= ~kPlayText;
  GstElement* video = feed != nullptr ? static_cast<GstElement*>(feed->MakeSink(!gFakeSinks || gFakeSync)) : nullptr;
  if (video != nullptr) {
    g_object_set(playbin, "video-sink", video, nullptr);
  } else {
    // No picture to show: the video of a stream is not decoded at all.
    flags &= ~kPlayVideo;
    if (GstElement* none = FakeSink(false)) g_object_set(playbin, "video-sink", none, nullptr);
  }
  g_object_set(playbin, "flags", flags, nullptr);
  g_signal_connect(playbin, "element-setup", G_CALLBACK(OnElementSetup), nullptr);
  // The system's sound sink is the pipeline's to give (SoundOpener.h): opening it waits
  // on the sound server.
  if (gFakeSinks)
    if (GstElement* audio = FakeSink(gFakeSync)) g_object_set(playbin, "audio-sink", audio, nullptr);
  auto* watch = new SourceWatch;
  g_object_set_data_full(G_OBJECT(playbin), "lark-source-watch", watch,
                         [](gpointer p) { delete static_cast<SourceWatch*>(p); });
  g_signal_connect(playbin, "source-setup", G_CALLBACK(OnSourceSetup), watch);
  SetLoudness(playbin);
  if (!uri.empty()) g_object_set(playbin, "uri", uri.c_str(), nullptr);
  return playbin;
}

bool RealSoundSinks() { return !gFakeSinks; }

GstElement* OpenSoundSink() {
  // The pipeline keeps the sound card's time, by the clock of its sound sink: ours
  // (SoundServerSink.h), whatever the server and libpulse.
  return OpenSoundServerSink();
}

GstElement* SilentSoundSink() {
  GstElement* sink = FakeSink(true);
  if (sink != nullptr) gst_object_ref_sink(sink);
  return sink;
}

bool SourceCanSeek(GstElement* playbin) {
  // A web server that does not take ranges would send the stream from its start again;
  // Windows Media from the web does not play on after a seek.
  const SourceWatch* watch = WatchOf(playbin);
  return watch == nullptr || !watch->http || (watch->ranges && !watch->asf);
}

}  // namespace larkmedia

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
