// The transport bar: its layout (every length a share of its height), its paint in the
// classic look, its mouse and keys, and the time that runs while the stream plays.
#include "platform/media/MediaTransportBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/media/MediaPipeline.h"
#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/SelfPaintedMessages.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiText.h"
#include "platform/win/Messages.h"

using larkmedia::kNoTime;
using larkmedia::PipelineState;

namespace {

// Id of the bar's one timer, given to SetTimer and KillTimer and matched against WParam in
// Dispatch, so other WM_TIMER messages go on to the base class.
constexpr uintptr_t kTimeTimer = 1;
// How often the time is read while the stream plays.
constexpr UINT kTimeMs = 250;
// Pipeline times (Duration, Position) are counted in nanoseconds: FormatTime divides by this, and
// kStep is five of them.
constexpr int64_t kSecond = 1000000000;
// Left and Right move by this much.
constexpr int64_t kStep = 5 * kSecond;
// Left or Right pressed within this long of the bar's last seek counts from the place
// that seek asked for, so that quick presses add up (five Rights within a second move
// 25 s on) rather than each counting from where playback has come meanwhile.
constexpr UInt64 kAddUpMs = 1000;

}  // namespace

// With the default height of 45, PartRect gives a seek strip 15 px high and buttons 30 px square
// below it.
TMediaTransportBar::TMediaTransportBar(TComponent* owner, larkmedia::Pipeline* pipeline)
    : TCustomControl(owner), pipeline_(pipeline) {
  SetBounds(0, 0, 304, 45);
  SetTabStop(true);
  SetColor(clBtnFace);
  // Clicks and double clicks are taken out of the control style because MouseDown and MouseUp
  // decide themselves when a button acts.
  SetControlStyle(GetControlStyle() - csClickEvents - csDoubleClicks);
}

TMediaTransportBar::~TMediaTransportBar() {
  // KillTimer needs the window, and timer_ is only true after SetTimer succeeded on it.
  if (timer_ && HandleAllocated()) KillTimer(GetHandle(), kTimeTimer);
}

// --- Layout ---------------------------------------------------------------------

TRect TMediaTransportBar::PartRect(TTransportPart part) {
  // Every length follows from the height. For a client rect of 304 x 45: seek = 15, b = 30, gap =
  // max(2, 5) = 5, volumeLeft = 95, volumeWidth = 48, so the text runs from x = 148 to 299.
  const TRect c = GetClientRect();
  const Integer seek = c.bottom / 3;
  const Integer b = c.bottom - seek;  // the buttons are squares of the lower two thirds
  const Integer gap = std::max(2, b / 6);
  const Integer volumeLeft = 3 * b + gap;
  const Integer volumeWidth = b * 8 / 5;
  switch (part) {
    case tpSeek:
      return Rect(0, 0, c.right, seek);
    case tpPlayPause:
      return Rect(0, seek, b, c.bottom);
    case tpStop:
      return Rect(b, seek, 2 * b, c.bottom);
    case tpMute:
      return Rect(2 * b, seek, 3 * b, c.bottom);
    case tpVolume:
      return Rect(volumeLeft, seek, volumeLeft + volumeWidth, c.bottom);
    case tpText:
      // On a bar too narrow for its parts the text's left edge stops at the right border and its
      // right edge at 0, so the rectangle can be empty or inverted; Paint checks for that before
      // drawing.
      return Rect(std::min(c.right, volumeLeft + volumeWidth + gap), seek, std::max(0, c.right - gap), c.bottom);
    case tpNone:
      break;
  }
  // tpNone, and any value outside the switch, gets an empty rectangle.
  return Rect(0, 0, 0, 0);
}

TTransportPart TMediaTransportBar::PartAt(Integer x, Integer y) {
  // Right and bottom edges are exclusive, so a pixel on the border of two buttons belongs to only
  // one. The gaps between the parts give tpNone.
  for (TTransportPart part : {tpSeek, tpPlayPause, tpStop, tpMute, tpVolume, tpText}) {
    const TRect r = PartRect(part);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return part;
  }
  return tpNone;
}

// The seek bar's and the slider's ends lie half a knob inside their rectangles, so the
// knob's middle comes under the pointer.
static Integer KnobWidth(const TRect& r) { return std::max<Integer>(4, (r.bottom - r.top) * 2 / 3); }

// The knob of the volume slider is a third of its height, the same as PaintVolume draws it. For
// the default seek strip (304 x 15): knob = 10, length = 294, so x = 5 gives 0 and x = 152 gives
// 147 / 294 = 0.5. Points beyond the ends are clamped to 0 or 1.
double TMediaTransportBar::FractionAt(TTransportPart part, Integer x) {
  const TRect r = PartRect(part);
  const Integer knob = part == tpSeek ? KnobWidth(r) : std::max<Integer>(4, (r.bottom - r.top) / 3);
  const Integer length = r.right - r.left - knob;
  // A part narrower than its knob leaves no length to divide by, so 0 is returned.
  if (length <= 0) return 0;
  return std::clamp(static_cast<double>(x - r.left - knob / 2) / length, 0.0, 1.0);
}

// --- Text -----------------------------------------------------------------------

AnsiString TMediaTransportBar::FormatTime(int64_t nanoseconds, int64_t length) {
  // Negative times show as 0. Hours are shown when either this time or the length reaches an hour,
  // so both halves of "0:05:00 / 1:02:03" have the same shape. 3725 s gives "1:02:05"; 125 s
  // within a short stream gives "2:05".
  const int64_t seconds = std::max<int64_t>(0, nanoseconds) / kSecond;
  const bool hours = std::max(seconds, length / kSecond) >= 3600;
  char text[32];
  if (hours) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// The state in words, and the time ("" where the state has none).
static void Describe(larkmedia::Pipeline& p, AnsiString& state, AnsiString& time) {
  // Cleared first so Idle and Failed return with no time, which both text getters test for.
  time.clear();
  switch (p.State()) {
    case PipelineState::Idle:
      state = "Ready";
      return;
    case PipelineState::Failed:
      // The pipeline's own error text is shown when it has one, otherwise a general one.
      state = p.Error().empty() ? "Cannot play this address" : p.Error();
      return;
    case PipelineState::Ended:
      state = "Ended";
      break;
    case PipelineState::Paused:
      state = "Paused";
      break;
    case PipelineState::Stopped:
      state = "Stopped";
      break;
    case PipelineState::Waiting:
      // Playing was asked for: the sound server has not answered yet, the buffer fills,
      // or the source connects (a stream's start, or a seek waiting on its server).
      if (p.WaitsForSound())
        state = "Waiting for sound";
      else if (p.BufferingPercent() >= 0)
        state = "Buffering " + std::to_string(p.BufferingPercent()) + "%";
      else
        state = "Connecting";
      break;
    case PipelineState::Playing:
      // It plays, and nothing is heard: no sound server answers, or it has no device.
      state = p.Soundless() ? "No sound" : "Playing";
      break;
  }
  // A part that cannot play is said in place of the state.
  if (!p.Missing().empty()) state = p.Missing();
  // An unknown position is shown as 0; the length, and the " / " before it, only when it is known.
  const int64_t length = p.Duration();
  const int64_t position = p.Position();
  time = TMediaTransportBar::FormatTime(position == kNoTime ? 0 : position, length);
  if (length != kNoTime) time += " / " + TMediaTransportBar::FormatTime(length, length);
}

// The whole text, never shortened to fit.
AnsiString TMediaTransportBar::GetStatusText() {
  AnsiString state, time;
  Describe(*pipeline_, state, time);
  return time.empty() ? state : state + " " + time;
}

// Falls back to one half when the whole does not fit the text part. Without a window there is
// nothing to measure with, so the whole is returned.
AnsiString TMediaTransportBar::GetShownText() {
  AnsiString state, time;
  Describe(*pipeline_, state, time);
  const AnsiString whole = time.empty() ? state : state + " " + time;
  if (time.empty() || !HandleAllocated()) return whole;
  const TRect r = PartRect(tpText);
  TCanvas* canvas = GetCanvas();
  // Measured in the bar's font, the one Paint draws the caption in, so the width matches what is
  // drawn.
  canvas->GetFont()->Assign(GetFont());
  if (canvas->TextWidth(whole) <= r.right - r.left) return whole;
  // What is missing matters more than the time.
  return pipeline_->Missing().empty() ? time : state;
}

// --- Acting ---------------------------------------------------------------------

void TMediaTransportBar::PlayPause() {
  // Goes by what was asked rather than the state, so a press while still waiting or buffering
  // pauses instead of asking to play again.
  if (pipeline_->WantsToPlay())
    pipeline_->Pause();
  else
    pipeline_->Play();
}

// An unknown or zero length gives nothing to seek into. A fraction of 0.5 of a 200 s stream seeks
// to 100 s.
void TMediaTransportBar::SeekToFraction(double fraction, bool accurate) {
  const int64_t length = pipeline_->Duration();
  if (length <= 0) return;
  SeekTo(static_cast<int64_t>(std::llround(fraction * static_cast<double>(length))), accurate);
  Invalidate();
}

void TMediaTransportBar::SeekTo(int64_t position, bool accurate) {
  // Kept within [0, Duration]; a negative duration leaves 0 as the only place. asked_ and askedAt_
  // change only when the pipeline takes the seek, so a refused seek does not become the base for
  // adding up.
  position = std::clamp<int64_t>(position, 0, std::max<int64_t>(0, pipeline_->Duration()));
  if (!pipeline_->Seek(position, accurate)) return;
  asked_ = position;
  askedAt_ = GetTickCount64();
}

void TMediaTransportBar::SetVolume(double volume) {
  // The loudness is shared, so the value is clamped here and then applied to this pipeline.
  larkmedia::SharedLoudness().volume = std::clamp(volume, 0.0, 1.0);
  pipeline_->ApplyLoudness();
  Invalidate();
}

void TMediaTransportBar::ToggleMute() {
  larkmedia::Loudness& loudness = larkmedia::SharedLoudness();
  loudness.muted = !loudness.muted;
  pipeline_->ApplyLoudness();
  Invalidate();
}

void TMediaTransportBar::Act(TTransportPart part) {
  switch (part) {
    case tpPlayPause:
      PlayPause();
      break;
    case tpStop:
      pipeline_->Stop();
      break;
    case tpMute:
      ToggleMute();
      break;
    default:
      break;
  }
}

// Each key handled here is set to 0 at the end so nothing further acts on it; keys it does not
// handle return with key unchanged.
void TMediaTransportBar::KeyDown(Word& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  const larkmedia::Loudness& loudness = larkmedia::SharedLoudness();
  // A tenth of the range, counted in whole tenths so that steps come back to the same places.
  const double tenths = std::round(loudness.volume * 10);
  switch (key) {
    case VK_SPACE:
      PlayPause();
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (pipeline_->Seekable()) {
        // With asked_ at 30 s and Right pressed 400 ms later, the seek goes to 35 s; after a
        // second, or with asked_ at -1, it counts from the current position. SeekTo clamps a step
        // past either end.
        const int64_t at = asked_ >= 0 && GetTickCount64() - askedAt_ < kAddUpMs
                               ? asked_
                               : std::max<int64_t>(0, pipeline_->Position());
        SeekTo(at + (key == VK_LEFT ? -kStep : kStep), true);
        Invalidate();
      }
      break;
    case VK_HOME:
      if (pipeline_->Seekable()) SeekTo(0, true);
      Invalidate();
      break;
    case VK_UP:
      // Volume 0.36 rounds to 4 tenths, so Up gives 0.5 and Down 0.3; the ends stop at 1.0 and
      // 0.0.
      SetVolume(std::min(10.0, tenths + 1) / 10);
      break;
    case VK_DOWN:
      SetVolume(std::max(0.0, tenths - 1) / 10);
      break;
    case 'M':
      ToggleMute();
      break;
    default:
      return;
  }
  key = 0;
}

// Only the left button counts. The bar takes the focus so the keys come to it. A press on the seek
// strip seeks exactly at once and starts a drag, one on the slider sets the volume at once, and
// one on a button only shows it pressed: it acts on release.
void TMediaTransportBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  const TTransportPart part = PartAt(x, y);
  switch (part) {
    case tpSeek:
      // Nothing is dragged on a stream that cannot seek.
      if (!pipeline_->Seekable()) return;
      dragging_ = tpSeek;
      // dragMoved_ starts false so that a plain click, which has already seeked here, is not
      // seeked again on release.
      dragMoved_ = false;
      dragFraction_ = FractionAt(tpSeek, x);
      SeekToFraction(dragFraction_, true);
      return;
    case tpVolume:
      dragging_ = tpVolume;
      SetVolume(FractionAt(tpVolume, x));
      return;
    case tpPlayPause:
    case tpStop:
    case tpMute:
      pressed_ = part;
      Invalidate();
      return;
    default:
      return;
  }
}

void TMediaTransportBar::MouseMove(TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseMove(shift, x, y);
  if (dragging_ == tpVolume) {
    SetVolume(FractionAt(tpVolume, x));
  } else if (dragging_ == tpSeek) {
    const double fraction = FractionAt(tpSeek, x);
    // An unchanged fraction, for example while the pointer stays beyond either end, sends no
    // further seek.
    if (fraction == dragFraction_) return;
    dragFraction_ = fraction;
    dragMoved_ = true;
    // On the nearest key frame while dragging: quick; the release seeks exactly.
    SeekToFraction(fraction, false);
  }
}

void TMediaTransportBar::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  // An accurate seek on release only after a move; without a move MouseDown's seek stands.
  if (dragging_ == tpSeek && dragMoved_) SeekToFraction(FractionAt(tpSeek, x), true);
  dragging_ = tpNone;
  // pressed_ is cleared whatever happens, and the button is redrawn raised.
  const TTransportPart pressed = std::exchange(pressed_, tpNone);
  if (pressed != tpNone) {
    Invalidate();
    // A button acts when released over itself.
    if (PartAt(x, y) == pressed) Act(pressed);
  }
}

// --- Time -----------------------------------------------------------------------

void TMediaTransportBar::Changed() {
  // A stream stopped, let go or failed: the place its last seek asked for is not the
  // next one's.
  const larkmedia::PipelineState state = pipeline_->State();
  // asked_ = -1 marks that no seek is recent, so the next arrow key counts from the position.
  if (state == larkmedia::PipelineState::Stopped || state == larkmedia::PipelineState::Idle ||
      state == larkmedia::PipelineState::Failed)
    asked_ = -1;
  UpdateTimer();
  Invalidate();
}

void TMediaTransportBar::UpdateTimer() {
  // Compared with timer_ so SetTimer and KillTimer are only called on a change. A failed SetTimer
  // leaves timer_ false, so a later call tries again.
  const bool running = pipeline_->WantsToPlay() || pipeline_->State() == PipelineState::Playing;
  if (running == timer_) return;
  // Without a window nothing is shown: the first paint starts the time.
  if (!HandleAllocated()) return;
  if (running) {
    timer_ = SetTimer(GetHandle(), kTimeTimer, kTimeMs, nullptr) != 0;
  } else {
    KillTimer(GetHandle(), kTimeTimer);
    timer_ = false;
  }
}

// Repaints only when the shown text or the knob's pixel would change, using the same formula as
// PaintSeek's paintedKnob_: 50 s of 200 s on a 304 px strip gives 76.
void TMediaTransportBar::Tick() {
  const TRect seek = PartRect(tpSeek);
  const int64_t length = pipeline_->Duration();
  const int64_t position = pipeline_->Position();
  const Integer knob =
      length > 0 && position >= 0 ? static_cast<Integer>(position * (seek.right - seek.left) / length) : -1;
  if (GetShownText() != paintedText_ || knob != paintedKnob_) Invalidate();
  // Stops the timer once the stream no longer plays or wants to.
  UpdateTimer();
}

void TMediaTransportBar::Dispatch(TMessage& message) {
  // A message the shared self-painting handler takes is done. WM_GETDLGCODE asks a dialog to pass
  // the arrows and characters on, so KeyDown sees Left, Right, Up, Down, space and M.
  if (DispatchSelfPaintedMessage(*this, message, kRepaintOnFocus | kPaintCoversBackground | kRepaintWhenEnabledChanges))
    return;
  switch (message.Msg) {
    case WM_GETDLGCODE:
      message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_TIMER:
      // Only this bar's timer is handled; any other falls through to the base class.
      if (message.WParam == kTimeTimer) {
        Tick();
        return;
      }
      break;
    default:
      break;
  }
  TCustomControl::Dispatch(message);
}

// --- Paint ----------------------------------------------------------------------

void TMediaTransportBar::PaintSeek(const TRect& r) {
  // The groove is inset half a knob at each end, the same as FractionAt, so the knob's middle
  // stays under the pointer.
  TCanvas* canvas = GetCanvas();
  const bool enabled = pipeline_->Seekable();
  const Integer knob = KnobWidth(r);
  const Integer h = r.bottom - r.top;
  const Integer grooveH = std::max<Integer>(3, h / 3);
  const Integer top = r.top + (h - grooveH) / 2;
  TRect groove = Rect(r.left + knob / 2, top, r.right - knob / 2, top + grooveH);
  TRect inside = classic::DrawFrame(canvas, groove, cfSunken);
  canvas->GetBrush()->SetColor(enabled ? clWindow : clBtnFace);
  canvas->FillRect(inside);
  paintedKnob_ = -1;
  const int64_t length = pipeline_->Duration();
  const int64_t position = pipeline_->Position();
  // A stream that cannot seek, or whose length is unknown, gets an empty groove and no knob, and
  // paintedKnob_ stays -1 for Tick to compare.
  if (!enabled || length <= 0) return;
  // While dragging, the knob follows the pointer rather than the position, so it does not jump
  // back while the seeks are still on their way.
  double fraction = dragging_ == tpSeek
                        ? dragFraction_
                        : std::clamp(static_cast<double>(std::max<int64_t>(0, position)) / length, 0.0, 1.0);
  // Recorded on the same scale as Tick's knob, not the drawn place, since the two are only
  // compared with each other.
  paintedKnob_ = position >= 0 ? static_cast<Integer>(position * (r.right - r.left) / length) : -1;
  const Integer length_px = r.right - r.left - knob;
  const Integer at = r.left + knob / 2 + static_cast<Integer>(std::lround(fraction * length_px));
  if (at > inside.left) {
    canvas->GetBrush()->SetColor(clHighlight);
    canvas->FillRect(Rect(inside.left, inside.top, std::min(at, inside.right), inside.bottom));
  }
  // The knob is drawn last, over the groove and its fill.
  classic::DrawButtonFace(canvas, Rect(at - knob / 2, r.top + 1, at - knob / 2 + knob, r.bottom - 1), false, false);
}

void TMediaTransportBar::PaintButton(TTransportPart part, const TRect& r) {
  TCanvas* canvas = GetCanvas();
  const TRect face =
      classic::DrawButtonFace(canvas, Rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), pressed_ == part, false);
  // The glyphs are greyed only while the pipeline is idle.
  const bool enabled = pipeline_->State() != PipelineState::Idle;
  const TColor ink = enabled ? clBtnText : clGrayText;
  canvas->GetBrush()->SetColor(ink);
  canvas->GetPen()->SetColor(ink);
  const Integer w = face.right - face.left, h = face.bottom - face.top;
  const Integer s = std::max<Integer>(4, std::min(w, h) / 2);  // the glyph's size
  const Integer cx = face.left + w / 2, cy = face.top + h / 2;
  const Integer l = cx - s / 2, t = cy - s / 2;
  switch (part) {
    case tpPlayPause:
      // Pause bars are shown while playing is wanted, a triangle otherwise, matching what
      // PlayPause would do.
      if (pipeline_->WantsToPlay()) {
        const Integer bar = std::max<Integer>(2, s / 3);
        canvas->FillRect(Rect(l, t, l + bar, t + s));
        canvas->FillRect(Rect(l + s - bar, t, l + s, t + s));
      } else {
        canvas->Polygon({Point(l + s / 8, t), Point(l + s / 8, t + s), Point(l + s, t + s / 2)});
      }
      break;
    case tpStop:
      canvas->FillRect(Rect(l, t, l + s, t + s));
      break;
    case tpMute: {
      // A speaker; crossed out when muted, with its sound when not.
      const Integer third = s / 3;
      canvas->Polygon({Point(l, t + third), Point(l + third, t + third), Point(l + 2 * third, t),
                       Point(l + 2 * third, t + s), Point(l + third, t + s - third), Point(l, t + s - third)});
      const Integer pen = std::max<Integer>(1, s / 8);
      canvas->GetPen()->SetWidth(pen);
      // Muted: a red cross over the speaker; not muted: one line for its sound.
      if (larkmedia::SharedLoudness().muted) {
        canvas->GetPen()->SetColor(clRed);
        canvas->MoveTo(l, t);
        canvas->LineTo(l + s, t + s);
        canvas->MoveTo(l + s, t);
        canvas->LineTo(l, t + s);
      } else {
        canvas->MoveTo(l + s - pen, t + third / 2);
        canvas->LineTo(l + s - pen, t + s - third / 2);
      }
      // The pen is put back to width 1 for the drawing that follows.
      canvas->GetPen()->SetWidth(1);
      break;
    }
    default:
      break;
  }
}

void TMediaTransportBar::PaintVolume(const TRect& r) {
  TCanvas* canvas = GetCanvas();
  const Integer h = r.bottom - r.top;
  // The knob is a third of the height, as FractionAt assumes for tpVolume.
  const Integer knob = std::max<Integer>(4, h / 3);
  const Integer grooveH = std::max<Integer>(3, h / 6);
  const Integer top = r.top + (h - grooveH) / 2;
  const TRect inside =
      classic::DrawFrame(canvas, Rect(r.left + knob / 2, top, r.right - knob / 2, top + grooveH), cfSunken);
  canvas->GetBrush()->SetColor(clWindow);
  canvas->FillRect(inside);
  const larkmedia::Loudness& loudness = larkmedia::SharedLoudness();
  const Integer at = r.left + knob / 2 + static_cast<Integer>(std::lround(loudness.volume * (r.right - r.left - knob)));
  // The fill turns grey while muted, but keeps the volume's length.
  canvas->GetBrush()->SetColor(loudness.muted ? clBtnShadow : clHighlight);
  if (at > inside.left) canvas->FillRect(Rect(inside.left, inside.top, std::min(at, inside.right), inside.bottom));
  const Integer knobH = std::max<Integer>(6, h * 2 / 3);
  classic::DrawButtonFace(canvas,
                          Rect(at - knob / 2, r.top + (h - knobH) / 2, at - knob / 2 + knob, r.top + (h + knobH) / 2),
                          false, false);
}

void TMediaTransportBar::Paint() {
  // The timer cannot start without a window, so the first paint starts it.
  UpdateTimer();
  TCanvas* canvas = GetCanvas();
  canvas->GetBrush()->SetColor(GetColor());
  canvas->FillRect(GetClientRect());
  PaintSeek(PartRect(tpSeek));
  for (TTransportPart part : {tpPlayPause, tpStop, tpMute}) PaintButton(part, PartRect(part));
  PaintVolume(PartRect(tpVolume));
  const TRect text = PartRect(tpText);
  canvas->GetFont()->Assign(GetFont());
  // Recorded for Tick, which repaints when the text to show differs from this.
  paintedText_ = GetShownText();
  // The text part is empty or inverted on a narrow bar; then nothing is drawn.
  if (text.right > text.left) {
    // A clear brush lets the caption lie on the face already filled; the solid brush is restored
    // after.
    canvas->GetBrush()->SetStyle(bsClear);
    classic::DrawCaption(canvas, text, paintedText_,
                         DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                         pipeline_->State() == PipelineState::Failed ? clRed : clBtnText, true);
    canvas->GetBrush()->SetStyle(bsSolid);
    // The focus is shown around the text part.
    if (Focused()) classic::DrawFocusRect(canvas, Rect(text.left - 1, text.top + 2, text.right + 1, text.bottom - 2));
  }
}
