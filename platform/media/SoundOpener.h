// Opening a player's sound sink off the window's thread. Opening one connects to the
// sound server and waits for its answer, a few seconds at most when it does not answer
// (a server that hangs); the window must answer meanwhile. One thread shared by every
// player opens the sinks asked for, and hands each to the thread that asked, through
// that thread's message loop. The same way, a change of the element's volume or mute
// made elsewhere (the server's mixer) reaches the owning thread. Internal to the
// players.
#pragma once

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

namespace larkmedia {

struct SoundMailbox;

class SoundOpener {
 public:
  // arrived is called on the thread that made the opener, with a sink in READY (its
  // reference handed over) or null when none could be opened; watched tells that it
  // came of a watch (Watch), not of an ask, which ends only with a sink. loudness is
  // called there when the volume or mute of an element watched (WatchLoudness) changed.
  SoundOpener(std::function<void(GstElement* sink, bool watched)> arrived, std::function<void()> loudness);
  ~SoundOpener();
  SoundOpener(const SoundOpener&) = delete;
  SoundOpener& operator=(const SoundOpener&) = delete;

  // One try, now: a sink (or null) arrives. What was asked before and has not arrived
  // yet is forgotten (a sink opened for it is let go on the opening thread).
  void Ask();
  // While on, and nothing else is asked, a try every kWatchEveryMs until a sink opens;
  // it arrives, and the watch ends. Off forgets a watch under way.
  void Watch(bool on);
  // Nothing asked any more.
  void Forget();

  // The element's volume or mute changed (on any thread): loudness is called on the
  // owning thread. The element keeps what it needs for as long as it lives.
  void WatchLoudness(GstElement* playbin);

  // How long a watch waits between tries.
  static constexpr int kWatchEveryMs = 500;

 private:
  void Deliver();

  std::shared_ptr<SoundMailbox> mailbox_;
  std::function<void(GstElement*, bool)> arrived_;
  std::function<void()> loudness_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Stops a sound sink and lets it go (on the calling thread; its server may be gone,
// which does not make it wait).
void DropSoundSink(GstElement* sink);

}  // namespace larkmedia
