// The thumbnail grid's captions of each cell and its frame playing: one image at a
// time, each for its delay, as an animation.
#include "image/views/iemview.h"

#include <algorithm>

#include "image/proc/dadiravproc_component.h"
#include "image/views/dadiravview_internal.h"
#include "image/views/iemview_internal.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

using dadiravview::TruncSat;
using iemview_detail::ThreadLock;

// --- Frames ----------------------------------------------------------------------------------

TIEMText* TDadirAvMView::GetImageTopText(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->TopText.get() : nullptr;
}

TIEMText* TDadirAvMView::GetImageBottomText(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->BottomText.get() : nullptr;
}

TIEMText* TDadirAvMView::GetImageInfoText(Integer idx) const {
  const TIEImageInfo* info = Info(idx);
  return info != nullptr ? info->InfoText.get() : nullptr;
}

// Stops the timer but, unlike SetPlaying(false), leaves the display mode and selection as play
// left them.
void TDadirAvMView::StopPlaying() {
  if (!playing_) return;
  playing_ = false;
  // Timer id 1 is the one PlayFrame arms; killing it needs the window handle, and timer_ is
  // cleared anyway so a later stop does not kill it again.
  if (timer_ != 0 && HandleAllocated()) KillTimer(GetHandle(), 1);
  timer_ = 0;
}

void TDadirAvMView::SetPlaying(bool value) {
  if (value == playing_) return;
  if (value) {
    // The mode and selection are saved so that stopping can restore them; the selection is dropped
    // while frames play.
    savedMode_ = displayMode_;
    savedSelected_ = selectedIdx_;
    Deselect();
  }
  playing_ = value;
  // On start this paints the first frame and arms the timer; on stop, with playing_ already false,
  // it only kills the timer.
  PlayFrame();
  if (!value) {
    if (timer_ != 0 && HandleAllocated()) KillTimer(GetHandle(), 1);
    timer_ = 0;
    // This must come after playing_ is cleared, otherwise SetDisplayMode would only store the mode
    // in savedMode_.
    SetDisplayMode(savedMode_);
    SetSelectedItem(savedSelected_);
  }
}

void TDadirAvMView::PlayFrame() {
  // Guards against re-entry while Paint or Update runs, and does nothing during destruction.
  if (inPlayFrame_ || destroying_) return;
  inPlayFrame_ = true;
  // Each frame kills the previous timer and arms a new one with its own delay, so only one timer
  // is ever pending.
  if (timer_ != 0) {
    if (HandleAllocated()) KillTimer(GetHandle(), 1);
    timer_ = 0;
  }
  if (playing_) {
    if (displayMode_ != mdSingle) {
      displayMode_ = mdSingle;
      Update();
    }
    // Brings a stale frame index back into range: with 3 images a frame of 5 becomes 2; with none
    // it stays below 0 and play paints nothing.
    if (visibleFrame_ >= GetImageCount()) visibleFrame_ = GetImageCount() - 1;
    if (visibleFrame_ < 0 && GetImageCount() > 0) visibleFrame_ = 0;  // left by an empty grid
    if (visibleFrame_ < 0) {
      inPlayFrame_ = false;
      return;
    }
    // The frame's index is kept because visibleFrame_ advances before the delay is looked up, and
    // the delay belongs to the frame just shown.
    const Integer painted = visibleFrame_;
    if (HandleAllocated()) {
      Paint();
      ValidateRect(GetHandle(), nullptr);
    }
    if (visibleFrame_ == GetImageCount() - 1) {
      visibleFrame_ = 0;
      CallBitmapChangeEvents();
      // Without PlayLoop, play ends once the last frame is shown, with no timer armed.
      if (!PlayLoop) {
        playing_ = false;
        inPlayFrame_ = false;
        return;
      }
    } else {
      ++visibleFrame_;
    }
    // Delays are at least 10 ms: a frame delay of 0 waits 10.
    const Integer delay = std::max(GetImageDelayTime(painted), 10);
    if (HandleAllocated()) timer_ = SetTimer(GetHandle(), 1, static_cast<UINT>(delay), nullptr);
  }
  inPlayFrame_ = false;
}

void TDadirAvMView::SetDisplayMode(TIEMDisplayMode mode) {
  // During play the mode is only stored, and SetPlaying(false) applies it later.
  if (playing_) {
    savedMode_ = mode;
    return;
  }
  displayMode_ = mode;
  Update();
}

void TDadirAvMView::SetVisibleFrame(Integer idx) {
  if (idx == visibleFrame_ || Info(idx) == nullptr) return;
  if (TransitionEffect == TIETransitionType::iettNone) {
    visibleFrame_ = idx;
    Update();
    return;
  }
  // The frame shown and the next one, each painted at the cell size, then animated
  // from one to the other on the view.
  transition_->SetTransition(TransitionEffect);
  transition_->SetDuration(TransitionDuration);
  transition_->SetSizes(thumbWidth_, thumbHeight_);
  // The source is painted before visibleFrame_ changes and the target after it, so the transition
  // runs from the old frame to the new one.
  PaintTo(transition_->GetSourceShot()->GetCanvas());
  visibleFrame_ = idx;
  PaintTo(transition_->GetTargetShot()->GetCanvas());
  transition_->Run(true);
}

bool TDadirAvMView::GetTransitionRunning() const { return transition_->GetRunning(); }

void TDadirAvMView::CenterFrame() {
  // Returns when nothing is selected, then centres the visible frame's cell: client 800, thumb 200
  // and X 1000 give view x 700, which SetViewXY clamps.
  if (selectedIdx_ < 0) return;
  const TIEImageInfo* info = Info(visibleFrame_);
  if (info == nullptr) return;
  SetViewXY(dadiravview::ClampSat(info->X - (Int64{GetClientWidth()} - thumbWidth_) / 2),
            dadiravview::ClampSat(info->Y - (Int64{GetClientHeight()} - thumbHeight_) / 2));
}
