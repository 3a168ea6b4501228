// Picture against sound, measured on a simulated sound card (SoundCard.h): a video whose
// sound ticks at each whole second is played with no action, each picture's showing is
// timed through the player's picture sink, and each tick's onset is found in what the
// card read, timed by the card's own clock. How far the sound of second k comes after
// its picture, second after second, gives the offset at the start and its drift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/media/MediaStress.h"

namespace larktest {

// A video (H.264 and AAC, 48 kHz mono, in MP4; 640x360 at 30 fps, a key frame every
// 2 s, the picture moving) of the given length whose sound is silence but for a tick at
// the start of each whole second: 20 ms of 1 kHz at half of full scale, from its first
// sample. Made by ffmpeg, then read back through ffmpeg's decoder: each tick must start
// within a millisecond of its second. Records a test failure and answers false
// otherwise.
bool MakeTickingMedia(const std::string& path, int seconds);

// The same ticks as raw sound, s16le mono at 48 kHz, seconds long and one more tick
// at its end (ticks at 0 to seconds s).
std::string TickingSound(int seconds);

// Where ticks start in sound at 48 kHz: the first sample of each at 30% of the loudest
// (3,000 of 32,767 at least), a tick being found again only half a second after the one
// before.
std::vector<size_t> TickOnsets(const std::vector<int16_t>& samples);

struct SyncResult {
  bool ran = false;  // false when the player did not play
  std::string problem;
  // For each whole second k of the media whose picture was shown and whose tick was
  // heard: how long after the picture of k its tick was heard, ms. Positive: the picture
  // is ahead of the sound.
  std::vector<std::pair<int, double>> offsetsMs;
  // The median of seconds 1 to 5 (the start), of the last five measured (the end), and
  // the end less the start.
  double startMs = 0, endMs = 0, driftMs = 0;
  // The pace of the drift, per minute: the median change over ten seconds. A sound sink
  // that lets the offset grow until it starts again in step drifts at that pace between
  // its jumps, which are counted apart (changes of more than 5 ms off the pace from one
  // second to the next that hold the second after), and its end may be near its start.
  double driftMsPerMinute = 0;
  size_t jumps = 0;
  // The offset farthest from none, from second 1 on.
  double worstMs = 0;
  // Pictures told, ticks heard, and the times the card's pipe ran dry while the ticks
  // played (each one delays the sound after it).
  size_t pictures = 0, ticks = 0, dry = 0;
};

// Plays address (ticking media, longer than seconds + 2) on the player with no action
// for `seconds` once it plays, recording is on the card it plays into, and measures.
SyncResult MeasureSync(StressPlayer& player, const std::string& address, SoundRecording& recording,
                       double seconds);

// The result in a line: start, end, drift, and what was counted.
std::string DescribeSync(const SyncResult& result);

// The card's pace, checked by ear: the ticks of TickingSound(seconds) played into the
// server's card by pacat, outside the media framework.
struct CardPace {
  bool ran = false;
  size_t ticks = 0;
  // From the first tick to the last, s: in the sound's own time (samples at 48 kHz), as
  // the card hears them (its clock), and by when the card's reader read them.
  double soundS = 0, heardS = 0, readS = 0;
};
CardPace PlayTicksOnCard(const SoundServer& server, int seconds);

}  // namespace larktest
