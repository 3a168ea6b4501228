// The playing pipeline: one GStreamer playbin driven on the person's wish (stopped,
// paused or playing) and the next place asked, whose messages are handled on the
// thread that made it, through that thread's message loop. Internal to the players.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/SoundOpener.h"

namespace larkmedia {

class PictureFeed;

// What the player is, as the person sees it. Waiting: playing was asked for and the
// sound has not begun (the sound server is being reached, the source connects, the
// stream prerolls, a seek waits on its server, or the buffer fills).
enum class PipelineState { Idle, Waiting, Playing, Paused, Stopped, Ended, Failed };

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
  // The name of the stream in the desktop's mixer (the episode's title); empty: the
  // title the stream's tags tell.
  void SetStreamTitle(const std::string& title);
  // Plays from where the stream stands (its start once it has ended, or failed where
  // it could not be sought; where it stood when it failed otherwise).
  void Play();
  void Pause();
  // Back to the start, nothing playing.
  void Stop();
  // Stops and forgets the address.
  void Close();

  PipelineState State() const;
  const std::string& Error() const { return error_; }
  // What of a stream that plays cannot be: a part the machine has no decoder for (the
  // sound plays, the picture cannot be shown); "" when nothing is missing.
  const std::string& Missing() const { return missing_; }
  // Playing is wished for (it plays, or will once it can).
  bool WantsToPlay() const { return wish_ == Wish::Play && !ended_ && error_.empty(); }
  // The element waits for its sound sink: the sound server has not answered yet.
  bool WaitsForSound() const { return soundPending_; }
  // Nothing is heard: no sound server answered, or the one there would not take the
  // sound. The stream plays all the same (its pictures, at the system clock's pace).
  bool Soundless() const { return soundless_; }
  // The percent of the buffer filled while playback waits for it; -1 when it does not.
  int BufferingPercent() const;

  // Where playback stands (the place a seek under way asked for; after a failure, the
  // place it stood, where the stream can still be sought) and how long the stream is,
  // in nanoseconds (kNoTime where unknown); the length is kept after the stream stops.
  int64_t Position();
  int64_t Duration();
  // Whether the stream can be sought now: prerolled (or played to its end) and not
  // stopped, with a known length, and a source that can seek (a web server that takes
  // ranges, a file); after a failure, whether it could be then (a seek plays from the
  // place asked, on a fresh element).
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
  // The playing element (a GstElement*), for the tests' hooks (SimHooks.h).
  void* Element() const { return playbin_; }
  // What the playing element has now (its volume on the cubic scale, and its mute).
  double ElementVolume() const;
  bool ElementMuted() const;

  // Called on the owning thread after what the player shows may have changed: its
  // state, buffering, length or seekability.
  std::function<void()> OnChange;

 private:
  enum class Wish { Stop, Pause, Play };

  void Notify();
  void HandleBusMessages();
  // Fails with these words, keeping the place where the stream can still be sought.
  void Fail(const std::string& why);
  // The sound sink posted an error: its server went away, or would not take the sound.
  void SoundFailed(const std::string& why);
  // Gives the element its sound sink: a test's fake one is there already; the one in
  // hand, or a silent one where the server refused the sound; else one is asked of the
  // opening thread, and the element waits for it.
  void AttachSound();
  // A sink asked for has come (null: none could be opened), or a watch found the sound
  // server again.
  void SoundArrived(void* sink, bool watched);
  // A change of the element's volume or mute made elsewhere (the server's mixer).
  void LoudnessChanged();
  // Watches for the sound server while playing is wished and nothing is heard for want
  // of it.
  void UpdateSoundWatch();
  // Gives the element's sound sink the stream's name (SetStreamTitle).
  void NameStream();
  // A fresh element for the same stream, playing from place (kNoTime: its start).
  void RestartAt(int64_t place);
  // After a fresh element for the same stream: it is sought to place once prerolled
  // (kNoTime: nothing asked).
  void SeekOnceReady(int64_t place);
  // Takes a playing element (a GstElement*) and watches its messages; stops watching
  // the one it had and lets it go.
  void Replace(void* playbin);
  // A fresh element for the address: the one on its way to playing is let go (its
  // source may be waiting on the server), and the sinks follow what the player wants
  // now (a picture or none). Nothing of the stream's progress is kept.
  void Reset();
  // A fresh element for the same stream, started at the place asked (seekTo_).
  void Restart();
  // Asks of the element what the wish and the next place call for now; asks nothing
  // where what it asked before still stands.
  void Drive();
  // Asks the element for a state unless it is already going there. False when the
  // element refuses (its error follows on the bus).
  bool AskState(int state);
  // Sends the flushing seek to the place asked, from PAUSED.
  void SendSeek();
  // When the seek waiting may be sent: a seek sent less than kSeekPatienceMs ago that
  // has not landed is given the rest of that time.
  void ArmSeekTimer(uint64_t delayMs);
  void DisarmSeekTimer();
  static void SeekTimerFired(uintptr_t id);
  void QuerySeeking();

  std::string uri_;
  void* playbin_ = nullptr;  // GstElement*
  void* bus_ = nullptr;      // GstBus*
  int busFd_ = -1;
  bool opened_ = false;
  // The person's wish, and where the stream is to go next (kNoTime: nowhere) with how.
  Wish wish_ = Wish::Stop;
  int64_t seekTo_ = kNoTime;
  bool seekAccurate_ = true;
  // A flushing seek sent that has not prerolled yet: where it goes, when it was sent
  // (GetTickCount64) and its sequence number (an end of stream older than it is not
  // this stream's end; 0, which the framework never gives, before the first seek).
  // The place is what Position tells until the seek lands.
  int64_t seekSent_ = kNoTime;
  uint64_t seekSentAt_ = 0;
  uint32_t seekSeqnum_ = 0;
  uintptr_t seekTimer_ = 0;
  // The stream's buffer as its last message told (100: full, or nothing buffers), and
  // whether it is live (nothing to preroll, never waits for its buffer).
  int buffering_ = 100;
  bool live_ = false;
  // Played to its end; the element is kept, paused there.
  bool ended_ = false;
  bool seekable_ = false;
  int64_t duration_ = kNoTime;
  std::string error_;
  // What a missing decoder's notice said (the error that follows it when nothing of
  // the stream can play).
  std::string missing_;
  std::shared_ptr<PictureFeed> feed_;
  // After a failure, where the stream stood (kNoTime: it could not be sought), and
  // whether the failure was the sound server's (it went away).
  int64_t resumeAt_ = kNoTime;
  bool soundLost_ = false;
  // The sound sink: the one set on the element (to know its messages), one in hand for
  // the next element, whether the element waits for one, plays into a silent one (no
  // server answered), whether the server would not take the sound (no device: not
  // tried again for this stream), and whether the element has prerolled with it.
  void* soundSink_ = nullptr;  // GstElement*, compared only
  std::string streamTitle_;
  void* spareSink_ = nullptr;  // GstElement*, owned
  bool soundPending_ = false;
  bool soundless_ = false;
  bool soundRefused_ = false;
  bool prerolled_ = false;
  SoundOpener sound_{[this](GstElement* sink, bool watched) { SoundArrived(sink, watched); },
                     [this] { LoudnessChanged(); }};
  // Lives as long as the pipeline: a handler that finds it gone after a callback (the
  // host let the player go from its event) returns at once.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace larkmedia
