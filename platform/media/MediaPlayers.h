// The two embedded media-player controls, on GStreamer: a Windows Media Player control
// (setting its URL starts playback, the empty URL stops it; its controls interface
// plays, pauses and stops) and a QuickTime control (created on demand; Stop, SetURL,
// Play, a background colour and a controller that can be hidden).
//
// Both stream the address themselves: an http:// or file:// address, or a path of a
// local file. Each shows the stream's picture, fitted with its aspect kept, above its
// transport bar (MediaTransportBar.h), which pauses, seeks, stops, mutes and sets the
// volume, and tells the state and the time. A player whose bar takes its whole height
// (the audio strip) shows no picture and decodes none. The pipeline's messages come to
// the thread that made the control through its message loop (the bus's descriptor is
// watched by the loop), so play-state events run on that thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/media/MediaError.h"
#include "platform/vcl/Controls.h"

namespace larkmedia {
class Pipeline;
class PictureFeed;
}  // namespace larkmedia
class TMediaTransportBar;

// What both players are: the picture in the part of the control a person sees, the
// transport bar at that part's foot (45 pixels high at 96 dpi, scaled with the form),
// and the pipeline behind them.
class TMediaPlayerControl : public TCustomControl {
 public:
  LARK_CLASS_NAME(TMediaPlayerControl)
  ~TMediaPlayerControl() override;

  TMediaTransportBar* GetTransportBar() const noexcept { return bar_; }
  // The stream's name in the desktop's mixer (the episode's title), for this address
  // and the next; empty: the title the stream's tags tell.
  void SetStreamTitle(const AnsiString& title);
  // Where the picture is drawn, in client coordinates; empty where none is.
  TRect GetPictureRect();
  void SetParent(TWinControl* value) override;

 protected:
  explicit TMediaPlayerControl(TComponent* owner);
  // The part of the control a person sees (the whole of it unless a class says less).
  virtual TRect VisibleArea() { return GetClientRect(); }
  void SetBarShown(bool shown);
  bool GetBarShown() const noexcept { return barShown_; }
  // Places the bar and tells the picture its area.
  void Layout();
  // Takes the address: with a picture area the stream's video is shown, without one
  // it is not decoded.
  void OpenAddress(const AnsiString& url);
  // Called after the pipeline changed (on this thread).
  virtual void PipelineChanged() {}
  void Paint() override;
  // Whenever the control's size changes (with a window or without).
  void AlignControls(TControl* control, TRect& rect) override;
  void ChangeScale(Integer m, Integer d) override;

  std::unique_ptr<larkmedia::Pipeline> pipeline_;
  std::shared_ptr<larkmedia::PictureFeed> feed_;

 private:
  // The picture's part to be painted again.
  void InvalidatePicture();
  TMediaTransportBar* bar_ = nullptr;
  Integer barHeight_ = 45;
  // The part seen when the bar was last placed.
  TRect laidOut_{};
  bool barShown_ = true;
};

// Play states of the Windows Media Player control.
enum class WMPPlayState : Integer {
  wmppsUndefined = 0,
  wmppsStopped = 1,
  wmppsPaused = 2,
  wmppsPlaying = 3,
  wmppsMediaEnded = 8,
  wmppsTransitioning = 9,
  wmppsReady = 10,
};
using enum WMPPlayState;

class TWindowsMediaPlayer;

// The control's transport interface.
class TWMPControls {
 public:
  void play();
  void pause();
  void stop();

 private:
  friend class TWindowsMediaPlayer;
  explicit TWMPControls(TWindowsMediaPlayer* owner) : owner_(owner) {}
  TWindowsMediaPlayer* owner_;
};

using TWMPPlayStateChange = std::function<void(TObject* sender, WMPPlayState newState)>;

class TWindowsMediaPlayer : public TMediaPlayerControl {
 public:
  LARK_CLASS_NAME(TWindowsMediaPlayer)
  // EMediaError when no player can be made.
  explicit TWindowsMediaPlayer(TComponent* owner);
  ~TWindowsMediaPlayer() override;

  const AnsiString& GetURL() const noexcept { return url_; }
  // A new address starts playing it from the start; the empty address stops playback.
  void SetURL(const AnsiString& url);
  TWMPControls* Getcontrols() noexcept { return &controls_; }
  WMPPlayState GetplayState() const noexcept { return playState_; }
  // What went wrong with the last address (not found, not playable); empty when
  // nothing did. Playback then stands in wmppsReady.
  const AnsiString& GetErrorDescription() const noexcept { return error_; }
  TWMPPlayStateChange OnPlayStateChange;

 protected:
  void PipelineChanged() override;

 private:
  friend class TWMPControls;

  AnsiString url_;
  AnsiString error_;
  WMPPlayState playState_ = wmppsUndefined;
  TWMPControls controls_{this};
};

// The QuickTime control. Its picture fits the part of it that its parent shows. With
// its controller hidden, a click on the picture, or Space when it has the focus,
// pauses and plays; shown, the controller is the transport bar under the picture.
class TQTControl : public TMediaPlayerControl {
 public:
  LARK_CLASS_NAME(TQTControl)
  // EMediaError when no player can be made.
  explicit TQTControl(TComponent* owner);
  ~TQTControl() override;

  // Takes the address to play; playback starts with Play.
  void SetURL(const AnsiString& url);
  AnsiString GetURL() const { return url_; }
  // Plays from where the movie stands (its start, or where Stop halted it; once it has
  // ended, from its start again).
  void Play();
  // Halts the movie where it is, its picture kept.
  void Stop();
  // "#RRGGBB": the colour of the control's area; other text is ignored.
  void SetBgColor(const AnsiString& color);
  void SetControllerVisible(bool visible) { SetBarShown(visible); }
  bool GetControllerVisible() const noexcept { return GetBarShown(); }
  // Whether the movie is playing, and whether it has played to its end.
  bool GetPlaying() const;
  bool GetEnded() const;
  // What went wrong with the address; empty when nothing did.
  AnsiString GetErrorDescription() const;
  // Called on this thread when playing starts, stops, ends or fails.
  TNotifyEvent OnStatusChange;

  void Dispatch(TMessage& message) override;

 protected:
  TRect VisibleArea() override;
  void PipelineChanged() override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void KeyDown(Word& key, TShiftState shift) override;

 private:
  void PlayPause();
  AnsiString url_;
};
