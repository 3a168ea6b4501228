// One GStreamer playing pipeline whose messages are handled on the thread that made
// it, through that thread's message loop. Internal to the players.
#pragma once

#include <functional>
#include <string>

namespace larkmedia {

enum class PipelineState { Idle, Playing, Paused, Stopped, Ended, Failed };

class Pipeline {
 public:
  // Throws EMediaError when the framework or its playing element is missing.
  Pipeline();
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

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
  // Called on the owning thread after State() changed.
  std::function<void()> OnChange;

 private:
  void SetState(PipelineState state);
  void HandleBusMessages();
  void DropBusMessages();
  // Takes the playing element (a GstElement*) and watches its messages.
  void Attach(void* playbin);
  // Stops watching the playing element and answers it.
  void* Detach();
  // Brings the player back to nothing playing, the address kept. One on its way to
  // playing is let go (its source may be waiting on the server) for a fresh one.
  void Reset();

  std::string uri_;
  void* playbin_ = nullptr;  // GstElement*
  void* bus_ = nullptr;      // GstBus*
  int busFd_ = -1;
  bool opened_ = false;
  bool wantPause_ = false;
  PipelineState state_ = PipelineState::Idle;
  std::string error_;
};

}  // namespace larkmedia
