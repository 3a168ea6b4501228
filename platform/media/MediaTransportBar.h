// The players' transport bar, a control of its own: a seek bar across its whole width
// in its top third (the part played filled, a knob; disabled where the stream cannot
// seek), and below it, from the left, a play/pause button, stop, mute and a volume
// slider, with the state and the time at the right ("Playing 12:04 / 45:10"; the time
// alone where the whole does not fit). Every length follows the bar's height, so it
// scales with the form. A click gives it the focus; then Space plays and pauses,
// Left and Right go 5 s back and on, Home to the start, Up and Down change the volume
// by a tenth and M mutes. The volume and mute are every player's (SharedLoudness); a
// change made in the sound server's mixer shows on the bar. The state says "Waiting for
// sound" while the sound server has not answered, and "No sound" in place of "Playing"
// where nothing can be heard (no sound server, or one without a device).
#pragma once

#include <cstdint>

#include "platform/vcl/Controls.h"

namespace larkmedia {
class Pipeline;
}

enum class TTransportPart : Byte { tpNone, tpSeek, tpPlayPause, tpStop, tpMute, tpVolume, tpText };
using enum TTransportPart;

class TMediaTransportBar : public TCustomControl {
 public:
  LARK_CLASS_NAME(TMediaTransportBar)
  // The bar drives pipeline, which outlives it.
  TMediaTransportBar(TComponent* owner, larkmedia::Pipeline* pipeline);
  ~TMediaTransportBar() override;

  // The pipeline's state, times or loudness changed: drawn anew, and the time kept
  // running while the stream plays.
  void Changed();
  // Where each part lies, in client coordinates.
  TRect PartRect(TTransportPart part);
  TTransportPart PartAt(Integer x, Integer y);
  // The state and the time as the bar words them, and as much of it as it shows.
  AnsiString GetStatusText();
  AnsiString GetShownText();
  // The time as the bar writes it: m:ss, or h:mm:ss where the length (or the time) is
  // an hour or more.
  static AnsiString FormatTime(int64_t nanoseconds, int64_t length);

  void Dispatch(TMessage& message) override;

 protected:
  void Paint() override;
  void KeyDown(Word& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void MouseMove(TShiftState shift, Integer x, Integer y) override;
  void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

 private:
  // The fraction of the seek bar's or the volume slider's length at x.
  double FractionAt(TTransportPart part, Integer x);
  void SeekToFraction(double fraction, bool accurate);
  // Seeks there (clamped to the stream) and remembers the place asked.
  void SeekTo(int64_t position, bool accurate);
  void SetVolume(double volume);
  void ToggleMute();
  void PlayPause();
  void Act(TTransportPart part);
  // Runs the time while the stream plays or connects; stops it otherwise.
  void UpdateTimer();
  // Draws anew what changed since the last paint (the time, the played part).
  void Tick();
  void PaintSeek(const TRect& r);
  void PaintButton(TTransportPart part, const TRect& r);
  void PaintVolume(const TRect& r);

  larkmedia::Pipeline* pipeline_;
  TTransportPart pressed_ = tpNone;   // a button held down
  TTransportPart dragging_ = tpNone;  // the seek bar or the volume slider being dragged
  double dragFraction_ = 0;
  // The place the bar's last seek asked for (-1: none), and when (GetTickCount64).
  int64_t asked_ = -1;
  UInt64 askedAt_ = 0;
  bool dragMoved_ = false;
  bool timer_ = false;
  // What the last paint showed, so a tick draws only on a change.
  AnsiString paintedText_;
  Integer paintedKnob_ = -1;
};
