// What tests read of a player (sim::ViewMediaPlayer): its pipeline's position, length,
// seekability, loudness and buffer, and its picture's counts. The players' own header
// knows nothing of it: the pipeline and the feed are the control's protected parts,
// reached here through a class that derives from it.
#include <cstdint>
#include <memory>

#include "platform/media/MediaPicture.h"
#include "platform/media/MediaPipeline.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/SimHooks.h"

namespace {

struct PlayerParts : TMediaPlayerControl {
  static larkmedia::Pipeline& PipelineOf(TMediaPlayerControl& player) { return *(player.*(&PlayerParts::pipeline_)); }
  static larkmedia::PictureFeed& FeedOf(TMediaPlayerControl& player) { return *(player.*(&PlayerParts::feed_)); }
};

}  // namespace

namespace sim {

MediaPlayerView ViewMediaPlayer(TMediaPlayerControl& player) {
  MediaPlayerView view;
  larkmedia::Pipeline& p = PlayerParts::PipelineOf(player);
  const int64_t position = p.Position(), length = p.Duration();
  view.position = position == larkmedia::kNoTime ? -1 : static_cast<double>(position) / 1e9;
  view.duration = length == larkmedia::kNoTime ? -1 : static_cast<double>(length) / 1e9;
  view.seekable = p.Seekable();
  view.volume = p.ElementVolume();
  view.muted = p.ElementMuted();
  view.buffering = p.BufferingPercent();
  larkmedia::PictureFeed& feed = PlayerParts::FeedOf(player);
  const larkmedia::PictureCounts counts = feed.Counts();
  view.rendered = counts.rendered;
  view.dropped = counts.dropped;
  view.shown = counts.shown;
  view.replaced = counts.replaced;
  view.hasPicture = feed.HasPicture();
  return view;
}

}  // namespace sim
