// One GStreamer playing pipeline whose messages are handled on the thread that made
// it, through that thread's message loop. Internal to the players.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace larkmedia {

class PictureFeed;

enum class PipelineState { Idle, Playing, Paused, Stopped, Ended, Failed };

// Nanoseconds of the stream; kNoTime where the stream does not say.
inline constexpr int64_t kNoTime = -1;

// The volume and mute that every player takes, kept for the next episode until the
// program ends. The volume runs from 0 to 1 on the loudness a person hears (the
// framework's cubic scale).
struct Loudness {
  double volume = 1.0;
  bool muted = false;
};
Loudness& SharedLoudness();

class Pipeline {
 public:
  // Throws EMediaError when the framework or its playing element is missing.
  Pipeline();
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Where the pictures of video streams go; null leaves video out (only the sound
  // plays). Takes effect from the next Open or Play from the start.
  void SetPictureFeed(std::shared_ptr<PictureFeed> feed) { feed_ = std::move(feed); }

  // Takes the address (http://, file:// or a local path); nothing plays yet.
  void Open(const std::string& address);
  void Play();
  void Pause();
  // Back to the start, nothing playing.
  void Stop();
  // Stops and forgets the address.
  void Close();

  PipelineState State() const { return state_; }
  const std::string& Error() const { return error_; }
  // What of a stream that plays cannot be: a part the machine has no decoder for (the
  // sound plays, the picture cannot be shown); "" when nothing is missing.
  const std::string& Missing() const { return missing_; }
  // Playing was asked for and has not begun yet (the source connects or the stream
  // prerolls).
  bool Starting() const { return wantPlay_ && state_ == PipelineState::Stopped; }
  // Playing was asked for and not paused since (it plays, or will once it can).
  bool WantsToPlay() const { return wantPlay_ && !wantPause_; }
  // The percent of the buffer filled while playback waits for it; -1 when it does not.
  int BufferingPercent() const { return bufferWait_ ? buffering_ : -1; }

  // Where playback stands and how long the stream is, in nanoseconds (kNoTime where
  // unknown); the length is kept after the stream stops.
  int64_t Position();
  int64_t Duration();
  // Whether the stream can be sought now: paused or playing (or played to its end),
  // with a known length, and a source that can seek (a web server that takes ranges, a
  // file).
  bool Seekable();
  // Moves playback to position (clamped to the stream); accurate puts it on that very
  // sample, otherwise on the nearest key frame (quicker, for a drag). A stream played to
  // its end plays again from there. False when the stream cannot be sought.
  bool Seek(int64_t position, bool accurate = true);

  // A paused stream prerolls again where it stands, so that its picture is made anew
  // (at the size the picture feed now asks for); nothing otherwise.
  void ShowAgain();

  // Applies SharedLoudness() to the stream.
  void ApplyLoudness();
  // What the playing element has now (its volume on the cubic scale, and its mute).
  double ElementVolume() const;
  bool ElementMuted() const;

  // Called on the owning thread after State() changed, and after what the transport
  // shows changed (buffering, length, seekability).
  std::function<void()> OnChange;

 private:
  void SetState(PipelineState state);
  void Notify();
  void HandleBusMessages();
  void DropBusMessages();
  void Fail(const std::string& why);
  // A playing element for the address, with the sinks wanted (a GstElement*).
  void* MakePlaybin();
  // Takes the playing element (a GstElement*) and watches its messages.
  void Attach(void* playbin);
  // Stops watching the playing element and answers it.
  void* Detach();
  // Brings the player back to nothing playing, the address kept. One on its way to
  // playing is let go (its source may be waiting on the server) for a fresh one.
  void Reset();
  // Plays or pauses the element as the person and the buffer want.
  void Drive();
  void QuerySeeking();
  // Moves the element to position with a flushing seek: at once while it rests, else
  // once it rests (the last place asked wins). False when the element refuses it.
  bool SeekElement(int64_t position, bool accurate);
  // Asks the element for the flushing seek; it is off its rest until the new place has
  // prerolled and it is back in the state it had.
  bool StartSeek(int64_t position, bool accurate);
  // Whether the element has no change of state under way, its own included (a seek's
  // flush takes it off its state until the new place has prerolled; then it goes back
  // to playing by itself, on a thread of its own).
  bool ElementRests();
  // The element came to rest: what was asked meanwhile is asked for now.
  void Rested();
  // Follows the element's state where it has settled (a change that no message tells).
  void TakeElementState();

  std::string uri_;
  void* playbin_ = nullptr;  // GstElement*
  void* bus_ = nullptr;      // GstBus*
  int busFd_ = -1;
  bool opened_ = false;
  bool wantPause_ = false;
  bool wantPlay_ = false;
  int buffering_ = -1;
  // Playback waits for the buffer to fill (it ran low while playing, or before the
  // stream prerolled); when the element last came to rest (GetTickCount64).
  bool bufferWait_ = false;
  uint64_t settledAt_ = 0;
  bool seekable_ = false;
  int64_t duration_ = kNoTime;
  // Where a seek under way or waiting goes: the position until it is done, so that seeks
  // made one after another (a key held down) count from each other.
  int64_t seekTarget_ = kNoTime;
  // A seek asked while the element was off its rest: made once it rests.
  bool seekWaiting_ = false;
  bool seekAccurate_ = true;
  // Where a stream played again after its end is to start, once it has prerolled.
  int64_t startAt_ = kNoTime;
  // The picture is to be made again once the element rests.
  bool showAgain_ = false;
  // The element's current state as last reported, and the last one asked of it (each
  // a GstState); whether it is off its rest (a change of state or a seek under way), and
  // whether it has prerolled. Nothing is asked of an element off its rest: a state
  // asked for while a seek's flush or the element's own way back to playing is under
  // way makes it keep the running time of the stretch before the seek, so that the
  // sinks skip as much of the new place (or wait as long) as was played since.
  int elementState_ = 0;
  int target_ = 0;
  bool changing_ = false;
  bool prerolled_ = false;
  PipelineState state_ = PipelineState::Idle;
  std::string error_;
  // What a missing decoder's notice said (the error that follows it when nothing of
  // the stream can play).
  std::string missing_;
  std::shared_ptr<PictureFeed> feed_;
};

}  // namespace larkmedia
