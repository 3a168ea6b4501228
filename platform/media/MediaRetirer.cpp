// The retiring thread: players let go while their source may still wait on a server
// are stopped here once the answer has come (or after a limit), not on the thread that
// let them go, and the program's end gives each at most a short limit.
#include "platform/media/MediaRetirer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/SimHooks.h"
#include "platform/rtl/Mutex.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace larkmedia {

namespace {

// Whether the element is still on its way to paused or playing (its first data not yet
// through), so that its source may be waiting on a server's answer.
bool OnItsWayToPaused(GstElement* playbin) {
  GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
  return gst_element_get_state(playbin, &current, &pending, 0) == GST_STATE_CHANGE_ASYNC;
}

// The player's source may be waiting on the server's answer to its request while the
// player is still on its way to playing. Stopped at that moment, the HTTP source of the
// framework (libsoup's) can crash in its own thread: the cancelled request's answer,
// arriving just then, is closed after its message is gone. Such a player is therefore
// not stopped at once but handed over here, paused (so nothing is heard), and stopped
// on this thread once its way to paused has ended (the answer came, or the request
// failed), or after the settle limit whatever happened (a server that does not
// answer). Once the end has begun, every player still here, wherever it is (in the
// list, in the thread's hands, being handed over), is given kEndLimit at most from
// the end's start, or from its arrival when it came later.
constexpr std::chrono::seconds kSettleLimit{10};
constexpr std::chrono::seconds kEndLimit{2};

// Set once the Retirer has ended with the program: a player let go later still (from
// an exit handler) is stopped at once.
std::atomic<bool> gRetirerGone{false};

class Retirer {
 public:
  static Retirer& Instance() {
    static Retirer retirer;
    return retirer;
  }
  ~Retirer() {
    End(true);
    gRetirerGone = true;
  }

  // Takes over the caller's reference to the playbin.
  void Take(GstElement* playbin) {
    {
      MutexLock lock(mutex_);
      if (!over_) {
        const Clock::time_point now = Clock::now();
        players_.push_back({playbin, now, now + settleLimit_});
        // The thread runs from the first player until an end. While an end runs, the
        // end alone looks at the thread (it may have just finished): it starts another
        // for what arrived.
        if (!endStart_ && !thread_.joinable()) StartThread();
        lock.Unlock();
        wake_.NotifyAll();
        return;
      }
    }
    // The retiring is over for good (the program's last moment): stopped at once.
    Stop(playbin);
  }

  // Gives every player held at most kEndLimit from now, and returns once each has been
  // stopped. For good (the program's end), a player let go afterwards is stopped at
  // once; otherwise retiring goes on as before once this returns.
  void End(bool forGood) {
    {
      MutexLock lock(mutex_);
      endStart_ = Clock::now();
    }
    wake_.NotifyAll();
    for (;;) {
      // Only End joins, and ends do not overlap: the program's is the last thing the
      // process does with the players.
      if (thread_.joinable()) thread_.join();
      MutexLock lock(mutex_);
      if (players_.empty()) {
        if (forGood) {
          over_ = true;
        } else {
          endStart_.reset();
        }
        return;
      }
      // Handed over after the thread had finished: another thread waits for these.
      StartThread();
    }
  }

  std::chrono::milliseconds SetSettleLimit(std::chrono::milliseconds limit) {
    MutexLock lock(mutex_);
    return std::exchange(settleLimit_, limit);
  }
  void OnHeld(std::function<void(size_t)> hook) {
    MutexLock lock(mutex_);
    onHeld_ = std::move(hook);
  }
  bool Ending() {
    MutexLock lock(mutex_);
    return endStart_.has_value();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Player {
    GstElement* playbin;
    Clock::time_point taken;
    Clock::time_point settleBy;
  };

  Retirer() = default;

  static void Stop(GstElement* playbin) {
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
  }

  // When the player is stopped whatever happened: its settle limit, and once the end
  // has begun at most kEndLimit from the end's start (or from its arrival, if later).
  static Clock::time_point Deadline(const Player& player, std::optional<Clock::time_point> endStart) {
    if (!endStart) return player.settleBy;
    return std::min(player.settleBy, std::max(player.taken, *endStart) + kEndLimit);
  }

  // Whether the player is no longer on its way to paused, or failed on the way.
  static bool Settled(GstElement* playbin) {
    if (!OnItsWayToPaused(playbin)) return true;
    GstBus* bus = gst_element_get_bus(playbin);
    bool failed = false;
    while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      failed = true;
      gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return failed;
  }

  void StartThread() LARK_REQUIRES(mutex_) {
    thread_ = std::thread([this] { Run(); });
  }

  void Run() {
    MutexLock lock(mutex_);
    for (;;) {
      // The players are examined outside the lock, so that a Take never waits on the
      // framework. The end's start is read anew on every pass: one that begins while
      // the players are in this thread's hands holds for them from the next pass on.
      std::vector<Player> held = std::move(players_);
      players_.clear();
      const std::optional<Clock::time_point> endStart = endStart_;
      const std::function<void(size_t)> onHeld = onHeld_;
      lock.Unlock();
      if (onHeld && !held.empty()) onHeld(held.size());
      std::vector<Player> still;
      for (const Player& player : held) {
        if (Settled(player.playbin) || Clock::now() >= Deadline(player, endStart)) {
          Stop(player.playbin);
        } else {
          still.push_back(player);
        }
      }
      lock.Lock();
      players_.insert(players_.end(), still.begin(), still.end());
      if (players_.empty()) {
        if (endStart_) return;
        wake_.Wait(mutex_);
      } else {
        wake_.WaitFor(mutex_, std::chrono::milliseconds(10));
      }
    }
  }

  Mutex mutex_;
  ConditionVariable wake_;
  std::vector<Player> players_ LARK_GUARDED_BY(mutex_);
  // When the end began; unset while none runs.
  std::optional<Clock::time_point> endStart_ LARK_GUARDED_BY(mutex_);
  // The end for good is done.
  bool over_ LARK_GUARDED_BY(mutex_) = false;
  std::chrono::milliseconds settleLimit_ LARK_GUARDED_BY(mutex_) = kSettleLimit;
  std::function<void(size_t)> onHeld_ LARK_GUARDED_BY(mutex_);
  // Started under the lock; joined by End alone, outside it, while endStart_ is set.
  std::thread thread_;
};

}  // namespace

void StartRetiring() {
  if (!gRetirerGone) Retirer::Instance();
}

void LetGo(void* element) {
  GstElement* playbin = static_cast<GstElement*>(element);
  if (OnItsWayToPaused(playbin) && !gRetirerGone) {
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    Retirer::Instance().Take(playbin);
    return;
  }
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
}

}  // namespace larkmedia

namespace sim {

using larkmedia::Retirer;

std::chrono::milliseconds SetMediaSettleLimit(std::chrono::milliseconds limit) {
  return Retirer::Instance().SetSettleLimit(limit);
}
void OnMediaPlayersInHand(std::function<void(size_t)> hook) { Retirer::Instance().OnHeld(std::move(hook)); }
void EndMediaRetiring() { Retirer::Instance().End(false); }
bool MediaRetiringEnds() { return Retirer::Instance().Ending(); }


}  // namespace sim

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
