// The Windows Media Player and QuickTime controls: what both share (the picture above
// the transport bar, laid out at the form's scale) and each one's own calls.
#include "platform/media/MediaPlayers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/media/MediaPipeline.h"
#include "platform/media/MediaPicture.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/Gdi.h"

using larkmedia::PipelineState;

namespace {

// The bar's height at 96 dpi.
constexpr Integer kBarHeight = 45;

}  // namespace

// --- TMediaPlayerControl ---

TMediaPlayerControl::TMediaPlayerControl(TComponent* owner)
    : TCustomControl(owner), pipeline_(std::make_unique<larkmedia::Pipeline>()) {
  // The bar is a window inside: the player's paint leaves it alone.
  SetControlStyle(GetControlStyle() + csAcceptsControls);
  feed_ = larkmedia::PictureFeed::Make([this] { InvalidatePicture(); });
  bar_ = new TMediaTransportBar(this, pipeline_.get());
  bar_->SetParent(this);
  pipeline_->OnChange = [this] {
    bar_->Changed();
    // A stop or another address lets the picture go: its part shows the colour again.
    if (!feed_->HasPicture()) InvalidatePicture();
    PipelineChanged();
  };
}

void TMediaPlayerControl::InvalidatePicture() {
  const TRect picture = GetPictureRect();
  if (HandleAllocated() && !IsRectEmpty(&picture)) InvalidateRect(GetHandle(), &picture, FALSE);
}

TMediaPlayerControl::~TMediaPlayerControl() {
  // Nothing the pipeline's thread sends reaches the control from now on.
  feed_->Detach();
  pipeline_->OnChange = nullptr;
  delete bar_;
  bar_ = nullptr;
}

void TMediaPlayerControl::SetParent(TWinControl* value) {
  TCustomControl::SetParent(value);
  // A player placed on a form already scaled takes the form's scale; one placed before
  // is scaled with the form (ChangeScale).
  if (TCustomForm* form = GetParentForm(this)) barHeight_ = MulDiv(kBarHeight, form->GetPixelsPerInch(), 96);
  Layout();
}

void TMediaPlayerControl::ChangeScale(Integer m, Integer d) {
  if (m > 0 && d > 0 && m != d) barHeight_ = MulDiv(barHeight_, m, d);
  TCustomControl::ChangeScale(m, d);
  Layout();
}

void TMediaPlayerControl::AlignControls(TControl* control, TRect& rect) {
  TCustomControl::AlignControls(control, rect);
  Layout();
}

void TMediaPlayerControl::SetBarShown(bool shown) {
  if (shown == barShown_) return;
  barShown_ = shown;
  Layout();
  Invalidate();
}

TRect TMediaPlayerControl::GetPictureRect() {
  TRect seen = VisibleArea();
  if (barShown_) seen.bottom = std::max(seen.top, seen.bottom - barHeight_);
  return seen;
}

void TMediaPlayerControl::Layout() {
  if (bar_ == nullptr) return;
  const TRect seen = VisibleArea();
  laidOut_ = seen;
  // The bar keeps its height at the foot of what is seen: in a part shorter than the
  // bar its top is cut off rather than its buttons squeezed.
  bar_->SetBounds(seen.left, seen.bottom - barHeight_, std::max<Integer>(0, seen.right - seen.left), barHeight_);
  bar_->SetVisible(barShown_);
  const TRect picture = GetPictureRect();
  // A paused stream sends no new picture: it is asked for one at the new size.
  if (feed_->SetArea(picture.right - picture.left, picture.bottom - picture.top)) pipeline_->ShowAgain();
}

void TMediaPlayerControl::SetStreamTitle(const AnsiString& title) { pipeline_->SetStreamTitle(title); }

void TMediaPlayerControl::OpenAddress(const AnsiString& url) {
  const TRect picture = GetPictureRect();
  pipeline_->SetPictureFeed(IsRectEmpty(&picture) ? nullptr : feed_);
  pipeline_->Open(url);
}

void TMediaPlayerControl::Paint() {
  // The part seen changed without the control's own size (its parent's did).
  if (const TRect seen = VisibleArea(); !EqualRect(&seen, &laidOut_)) {
    Layout();
    Invalidate();
  }
  TCanvas* canvas = GetCanvas();
  const TRect picture = GetPictureRect();
  const TRect client = GetClientRect();
  const auto background = static_cast<COLORREF>(ColorToRGB(GetColor()));
  // Around the picture's part once; the picture's part is the feed's to fill.
  HBRUSH brush = CreateSolidBrush(background);
  if (IsRectEmpty(&picture)) FillRect(canvas->GetHandle(), &client, brush);
  else larkmedia::FillAround(canvas->GetHandle(), client, picture, brush);
  DeleteObject(brush);
  if (!IsRectEmpty(&picture)) feed_->Paint(canvas->GetHandle(), picture, background);
}

// --- TWMPControls ---

void TWMPControls::play() {
  if (!owner_->url_.empty()) owner_->pipeline_->Play();
}
void TWMPControls::pause() { owner_->pipeline_->Pause(); }
void TWMPControls::stop() { owner_->pipeline_->Stop(); }

// --- TWindowsMediaPlayer ---

TWindowsMediaPlayer::TWindowsMediaPlayer(TComponent* owner) : TMediaPlayerControl(owner) { SetColor(0x000000); }

TWindowsMediaPlayer::~TWindowsMediaPlayer() = default;

void TWindowsMediaPlayer::SetURL(const AnsiString& url) {
  url_ = url;
  if (url.empty()) {
    pipeline_->Close();
    return;
  }
  OpenAddress(url);
  pipeline_->Play();
}

void TWindowsMediaPlayer::PipelineChanged() {
  WMPPlayState state = wmppsUndefined;
  switch (pipeline_->State()) {
    case PipelineState::Idle:
      state = wmppsUndefined;
      break;
    case PipelineState::Waiting:
      state = wmppsTransitioning;
      break;
    case PipelineState::Playing:
      state = wmppsPlaying;
      break;
    case PipelineState::Paused:
      state = wmppsPaused;
      break;
    case PipelineState::Stopped:
      state = wmppsStopped;
      break;
    case PipelineState::Ended:
      state = wmppsMediaEnded;
      break;
    case PipelineState::Failed:
      state = wmppsReady;
      break;
  }
  error_ = pipeline_->Error();
  if (state == playState_) return;
  playState_ = state;
  if (OnPlayStateChange) OnPlayStateChange(this, state);
}

// --- TQTControl ---

TQTControl::TQTControl(TComponent* owner) : TMediaPlayerControl(owner) { SetTabStop(true); }

TQTControl::~TQTControl() = default;

void TQTControl::PipelineChanged() {
  if (OnStatusChange) OnStatusChange(this);
}

void TQTControl::SetURL(const AnsiString& url) {
  url_ = url;
  if (url.empty())
    pipeline_->Close();
  else
    OpenAddress(url);
}

void TQTControl::Play() { pipeline_->Play(); }
// The movie halts where it is, its picture kept; Play goes on from there.
void TQTControl::Stop() { pipeline_->Pause(); }

void TQTControl::SetBgColor(const AnsiString& color) {
  unsigned r = 0, g = 0, b = 0;
  char rest = 0;
  if (color.size() != 7 || std::sscanf(color.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &rest) != 3) return;
  SetColor(static_cast<TColor>(r | (g << 8) | (b << 16)));
}

bool TQTControl::GetPlaying() const { return pipeline_->State() == PipelineState::Playing; }
bool TQTControl::GetEnded() const { return pipeline_->State() == PipelineState::Ended; }
AnsiString TQTControl::GetErrorDescription() const { return pipeline_->Error(); }

TRect TQTControl::VisibleArea() {
  TRect seen = GetClientRect();
  if (TWinControl* parent = GetParent()) {
    // The parent's client area in this control's coordinates.
    const TRect p = parent->GetClientRect();
    seen.right = std::clamp(p.right - GetLeft(), seen.left, seen.right);
    seen.bottom = std::clamp(p.bottom - GetTop(), seen.top, seen.bottom);
    seen.left = std::min(std::max(seen.left, p.left - GetLeft()), seen.right);
    seen.top = std::min(std::max(seen.top, p.top - GetTop()), seen.bottom);
  }
  return seen;
}

void TQTControl::PlayPause() {
  if (pipeline_->WantsToPlay())
    pipeline_->Pause();
  else
    pipeline_->Play();
}

void TQTControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TMediaPlayerControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  const TRect picture = GetPictureRect();
  if (PtInRect(&picture, Point(x, y))) PlayPause();
}

void TQTControl::KeyDown(Word& key, TShiftState shift) {
  TMediaPlayerControl::KeyDown(key, shift);
  if (key != VK_SPACE) return;
  PlayPause();
  key = 0;
}

void TQTControl::Dispatch(TMessage& message) {
  if (message.Msg == WM_GETDLGCODE) {
    message.Result = DLGC_WANTCHARS;
    return;
  }
  TMediaPlayerControl::Dispatch(message);
}
