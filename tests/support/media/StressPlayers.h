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

// Counts what the media framework complains of (its critical warnings: a call on an
// object it no longer holds, say) while it lives, printing each.
class FrameworkComplaints {
 public:
  FrameworkComplaints();
  ~FrameworkComplaints();
  FrameworkComplaints(const FrameworkComplaints&) = delete;
  FrameworkComplaints& operator=(const FrameworkComplaints&) = delete;
  int Count() const { return count_; }

 private:
  unsigned handler_ = 0;
  int count_ = 0;
};

}  // namespace larktest
