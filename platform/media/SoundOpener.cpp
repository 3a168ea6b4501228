// The opening thread: one for the process, started by the first ask, ended with the
// program. It takes the asks of every player in turn (a server that does not answer
// holds each for its answer limit) and hands what it opened to the player's mailbox:
// an eventfd the player's loop watches, with what came beside it.
#include "platform/media/SoundOpener.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/MediaElements.h"
#include "platform/rtl/Mutex.h"
#include "platform/win/Messages.h"

// Last: GLib defines TRUE and FALSE as macros, which would break the platform's
// constants of those names.
#include <gst/gst.h>

namespace larkmedia {

namespace {

using Clock = std::chrono::steady_clock;

// Guards every mailbox's ask and what came of it, and the opening thread's list.
Mutex gSoundMutex;

}  // namespace

// What one player asked, and what came of it; shared by the player, the opening thread
// and the elements whose loudness it watches, so that none of them writes to a closed
// descriptor.
struct SoundMailbox {
  SoundMailbox() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~SoundMailbox() {
    if (sink != nullptr) DropSoundSink(sink);
    if (fd >= 0) close(fd);
  }
  SoundMailbox(const SoundMailbox&) = delete;
  SoundMailbox& operator=(const SoundMailbox&) = delete;

  void Wake() const {
    const uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
  }

  const int fd;
  // The ask under way (0: none), whether it is a watch, and when it is next tried.
  uint64_t asked LARK_GUARDED_BY(gSoundMutex) = 0;
  bool watching LARK_GUARDED_BY(gSoundMutex) = false;
  Clock::time_point nextTry LARK_GUARDED_BY(gSoundMutex){};
  // What came of the ask, not taken yet: the sink (null: none could be opened).
  bool came LARK_GUARDED_BY(gSoundMutex) = false;
  bool cameOfWatch LARK_GUARDED_BY(gSoundMutex) = false;
  GstElement* sink LARK_GUARDED_BY(gSoundMutex) = nullptr;
  // The volume or mute of a watched element changed.
  std::atomic<bool> loudness{false};
};

void DropSoundSink(GstElement* sink) {
  if (sink == nullptr) return;
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_object_unref(sink);
}

namespace {

class OpeningThread {
 public:
  static OpeningThread& Instance() {
    static OpeningThread thread;
    return thread;
  }
  ~OpeningThread() {
    {
      MutexLock lock(gSoundMutex);
      ending_ = true;
    }
    wake_.NotifyAll();
    if (thread_.joinable()) thread_.join();
  }

  // The mailbox has a new ask (gSoundMutex held).
  void Take(const std::shared_ptr<SoundMailbox>& mailbox) LARK_REQUIRES(gSoundMutex) {
    if (ending_) return;
    bool known = false;
    for (const std::weak_ptr<SoundMailbox>& m : mailboxes_) known = known || m.lock() == mailbox;
    if (!known) mailboxes_.push_back(mailbox);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.NotifyAll();
  }

 private:
  OpeningThread() = default;

  void Run() {
    MutexLock lock(gSoundMutex);
    while (!ending_) {
      std::shared_ptr<SoundMailbox> due;
      std::optional<Clock::time_point> next;
      const Clock::time_point now = Clock::now();
      for (auto it = mailboxes_.begin(); it != mailboxes_.end();) {
        std::shared_ptr<SoundMailbox> m = it->lock();
        if (m == nullptr || m->asked == 0 || m->came) {
          it = mailboxes_.erase(it);
          continue;
        }
        if (m->nextTry <= now) {
          if (due == nullptr) due = m;
        } else if (!next || m->nextTry < *next) {
          next = m->nextTry;
        }
        ++it;
      }
      if (due == nullptr) {
        if (next)
          wake_.WaitUntil(gSoundMutex, *next);
        else
          wake_.Wait(gSoundMutex);
        continue;
      }
      // The first one due, tried outside the lock: the server may take seconds.
      const uint64_t ask = due->asked;
      lock.Unlock();
      GstElement* sink = OpenSoundSink();
      lock.Lock();
      if (due->asked != ask || due->came) {
        // Forgotten, or asked anew, meanwhile.
        lock.Unlock();
        DropSoundSink(sink);
        due.reset();
        lock.Lock();
        continue;
      }
      // A watch waits for a server that answers.
      if (sink != nullptr || !due->watching) {
        due->came = true;
        due->cameOfWatch = due->watching;
        due->sink = sink;
        due->Wake();
      } else {
        due->nextTry = Clock::now() + std::chrono::milliseconds(SoundOpener::kWatchEveryMs);
        // Asked on, so that the mailbox is found again.
      }
      lock.Unlock();
      due.reset();
      lock.Lock();
    }
  }

  std::vector<std::weak_ptr<SoundMailbox>> mailboxes_ LARK_GUARDED_BY(gSoundMutex);
  bool ending_ LARK_GUARDED_BY(gSoundMutex) = false;
  ConditionVariable wake_;
  std::thread thread_;
};

uint64_t NextAsk() {
  static std::atomic<uint64_t> asks{0};
  return ++asks;
}

void OnLoudnessChanged(GObject*, GParamSpec*, gpointer data) {
  auto* mailbox = static_cast<std::shared_ptr<SoundMailbox>*>(data)->get();
  mailbox->loudness = true;
  mailbox->Wake();
}

}  // namespace

SoundOpener::SoundOpener(std::function<void(GstElement*, bool)> arrived, std::function<void()> loudness)
    : mailbox_(std::make_shared<SoundMailbox>()), arrived_(std::move(arrived)), loudness_(std::move(loudness)) {
  // The thread is made before the first player, so that it ends after every player
  // (one made in a static's constructor included).
  OpeningThread::Instance();
  LoopWatchFd(mailbox_->fd, EPOLLIN, [this](uint32_t) { Deliver(); });
}

SoundOpener::~SoundOpener() {
  LoopUnwatchFd(mailbox_->fd);
  Forget();
}

void SoundOpener::Ask() {
  GstElement* stale = nullptr;
  {
    MutexLock lock(gSoundMutex);
    stale = std::exchange(mailbox_->sink, nullptr);
    mailbox_->came = false;
    mailbox_->asked = NextAsk();
    mailbox_->watching = false;
    mailbox_->nextTry = Clock::now();
    OpeningThread::Instance().Take(mailbox_);
  }
  DropSoundSink(stale);
}

void SoundOpener::Watch(bool on) {
  MutexLock lock(gSoundMutex);
  if (!on) {
    if (mailbox_->watching && !mailbox_->came) mailbox_->asked = 0;
    return;
  }
  // An ask under way, or what came of one, comes first.
  if (mailbox_->asked != 0 || mailbox_->came) return;
  mailbox_->asked = NextAsk();
  mailbox_->watching = true;
  mailbox_->nextTry = Clock::now() + std::chrono::milliseconds(kWatchEveryMs);
  OpeningThread::Instance().Take(mailbox_);
}

void SoundOpener::Forget() {
  GstElement* stale = nullptr;
  {
    MutexLock lock(gSoundMutex);
    stale = std::exchange(mailbox_->sink, nullptr);
    mailbox_->came = false;
    mailbox_->asked = 0;
  }
  DropSoundSink(stale);
}

void SoundOpener::WatchLoudness(GstElement* playbin) {
  // Each handler holds the mailbox until it is disconnected.
  for (const char* signal : {"notify::volume", "notify::mute"}) {
    g_signal_connect_data(playbin, signal, G_CALLBACK(OnLoudnessChanged), new std::shared_ptr<SoundMailbox>(mailbox_),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SoundMailbox>*>(data); },
                          GConnectFlags(0));
  }
}

void SoundOpener::Deliver() {
  uint64_t count = 0;
  (void)!read(mailbox_->fd, &count, sizeof count);
  const std::shared_ptr<SoundMailbox> mailbox = mailbox_;
  const bool loudness = mailbox->loudness.exchange(false);
  GstElement* sink = nullptr;
  bool came = false, watched = false;
  {
    MutexLock lock(gSoundMutex);
    if (mailbox->came) {
      came = true;
      watched = mailbox->cameOfWatch;
      sink = std::exchange(mailbox->sink, nullptr);
      mailbox->came = false;
      mailbox->asked = 0;
    }
  }
  // Each callback may let this opener go (the player with it): the other is called
  // only while it lives.
  const std::weak_ptr<int> alive = alive_;
  if (came) {
    if (arrived_)
      arrived_(sink, watched);
    else
      DropSoundSink(sink);
  }
  if (loudness && !alive.expired() && loudness_) loudness_();
}

}  // namespace larkmedia

// GLib's TRUE and FALSE end with this file: after it the names are the platform's
// BOOL constants again.
#undef TRUE
#undef FALSE
