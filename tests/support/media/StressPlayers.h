// The players a stress run (MediaStress.h) drives.
#pragma once

#include <memory>

#include "tests/support/media/MediaStress.h"

class TWindowsMediaPlayer;

namespace larktest {

// Ours, as a person drives it: clicks, drags and keys on its transport bar (which takes
// the focus on Open).
std::unique_ptr<StressPlayer> MakeBarPlayer(TWindowsMediaPlayer& player);

// GStreamer's own player on an address: playbin with its own sinks (its automatic
// audio sink, and a fake sink for pictures that keeps to the clock where video), driven
// as gst-play-1.0 drives it (paused while its buffer fills, flushing seeks), its keys
// counting as ours do (from the place the last seek asked for when it came within a
// second). Made and used on one thread.
std::unique_ptr<StressPlayer> MakePlaybinPlayer(bool video);

}  // namespace larktest
