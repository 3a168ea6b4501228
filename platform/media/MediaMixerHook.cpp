// A change made in the sound server's mixer, as it reaches a player
// (sim::ChangeMediaLoudnessElsewhere): its element's volume and mute set on another
// thread. The pipeline is the control's protected part, reached through a class that
// derives from it.
#include <thread>

#include "platform/media/MediaPipeline.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/SimHooks.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace {

struct MixedPlayerParts : TMediaPlayerControl {
  static larkmedia::Pipeline& PipelineOf(TMediaPlayerControl& player) {
    return *(player.*(&MixedPlayerParts::pipeline_));
  }
};

}  // namespace

namespace sim {

void ChangeMediaLoudnessElsewhere(TMediaPlayerControl& player, double volume, bool muted) {
  auto* element = static_cast<GstElement*>(MixedPlayerParts::PipelineOf(player).Element());
  if (element == nullptr) return;
  gst_object_ref(element);
  // The element's volume is linear; the player's is cubic.
  std::thread([element, volume, muted] {
    g_object_set(element, "volume", volume * volume * volume, "mute", muted ? TRUE : FALSE, nullptr);
  }).join();
  gst_object_unref(element);
}

}  // namespace sim

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
