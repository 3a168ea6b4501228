// Where the media players ask the simulated world: which sinks take the sound and the
// pictures. In the shipped program the system's own audio output plays the sound;
// tests give the players sinks that drop what they receive, so nothing needs a sound
// card. The system's own code never includes this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

class TMediaPlayerControl;

namespace sim {

// Players made from now on drop their output into fake sinks. With sync the fake
// sink keeps to the stream's clock (a 30 s file plays for 30 s), without it the stream
// runs through as fast as it decodes.
void UseFakeMediaSinks(bool sync = false);
// Players made from now on use the system's output again.
void UseRealMediaSinks();
bool FakeMediaSinks();

// The named element is missing from now on, as on a machine without the plugin that
// brings it: a player that needs it cannot be made ("playbin": no player at all),
// and a stream that needs it (a decoder) fails as GStreamer reports a missing plugin.
// Takes effect for players made afterwards.
void HideMediaElement(const char* name);
// Every decoder that takes the media type `caps` (in GStreamer's words, such as
// "audio/mpeg, mpegversion=(int)1, layer=(int)3") is missing from now on, as on a
// machine where no plugin decodes it, whichever plugins bring decoders for it there.
void HideMediaDecoders(const char* caps);
// Every hidden element is back.
void ShowMediaElements();

// A player let go while still on its way to playing (its server may not have answered
// yet) is handed to a thread of its own that stops it once the answer has come, or
// after a limit. How long that limit is for players let go from now on (10 s unless a
// test sets another); answers the limit before.
std::chrono::milliseconds SetMediaSettleLimit(std::chrono::milliseconds limit);
// Called on that thread, outside its lock, each time it has taken the players it holds
// into its hands to look at them (with how many there are); empty to stop.
void OnMediaPlayersInHand(std::function<void(size_t)> hook);
// Ends that thread as the program's end does: every player it still holds is given
// the end's limit at most, and this returns once each has been stopped. Players let go
// afterwards are handed over as before.
void EndMediaRetiring();
// Whether such an end is under way.
bool MediaRetiringEnds();

// Every player's volume and mute back to full and on (they hold across players until
// the program ends).
void ResetMediaLoudness();

// Called on the pipeline's thread each time a player's picture sink hands a picture on
// (a sink that keeps to the clock does so at the picture's time on the pipeline's
// clock: the moment it is shown), with the picture's place in the media (seconds, its
// presentation time in the stream's own time) and that moment on the monotonic clock.
// Empty to stop; once this returns, the hook before it is not running and is not
// called again. The hook must not set another.
void OnMediaPictureShown(std::function<void(double place, std::chrono::steady_clock::time_point at)> hook);

// As a change made in the sound server's mixer reaches a player: its element's volume
// (0 to 1, as loud as a person hears it) and mute are set on a thread of their own, as
// a sound sink that is the stream's volume sets them. Returns once they are set; the
// player hears of it through its loop.
void ChangeMediaLoudnessElsewhere(TMediaPlayerControl& player, double volume, bool muted);

// What a player's pipeline and picture hold now.
struct MediaPlayerView {
  // Seconds; -1 where the stream does not say.
  double position = -1;
  double duration = -1;
  bool seekable = false;
  // The playing element's own volume (0 to 1, as loud as a person hears it) and mute.
  double volume = 0;
  bool muted = false;
  // The percent of the buffer filled while playback waits for it; -1 when it does not.
  int buffering = -1;
  // Pictures: handed on by the sink in time and dropped by it as late; painted, and
  // replaced by a newer one before they were painted.
  uint64_t rendered = 0;
  uint64_t dropped = 0;
  uint64_t shown = 0;
  uint64_t replaced = 0;
  bool hasPicture = false;
};
MediaPlayerView ViewMediaPlayer(TMediaPlayerControl& player);

}  // namespace sim
