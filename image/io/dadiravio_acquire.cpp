// Scanners: the scanner parameters TIETWainParams, and the component's entry
// points (Acquire, SelectAcquireSource, the modeless acquisition and its
// callbacks).
#include <cstring>

#include "image/io/iemio.h"
#include "image/io/imscan.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Controls.h"
#include "platform/win/Window.h"

// Finds the window handle for a component by walking its owner chain to the first windowed control
// whose handle exists, or 0 when there is none. TIETWainParams keeps the scanner sources and the
// capabilities read from the selected source; both lists are filled lazily on first use and cached
// behind flags. A bitmask of wishes marks the values the caller set, so they survive a later
// capability read. Acquire runs a blocking acquisition into a scratch store and replaces the
// working image and parameters only when it succeeds. AcquireOpen starts a modeless acquisition
// whose callbacks deliver each page and forget the handle when the source closes.
HWND IEFindHandle(TComponent* component) {
  for (TComponent* c = component; c != nullptr; c = c->GetOwner()) {
    auto* control = dynamic_cast<TWinControl*>(c);
    if (control != nullptr && control->HandleAllocated()) return control->GetHandle();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// TIETWainParams

TIETWainParams::TIETWainParams(TComponent* Owner) : owner_(Owner) { SetDefaultParams(); }

// The shared state is released with the owner's window, and the defaults then clear the source
// list and the cached flags.
TIETWainParams::~TIETWainParams() {
  IETW_FreeResources(&shared_, OwnerWindow());
  SetDefaultParams();
}

// The handle is looked up again on each call and may be 0 when no owner has a window yet.
HWND TIETWainParams::OwnerWindow() const { return IEFindHandle(owner_); }

// Clearing sourceListFilled_ and capsRead_ makes the next query enumerate the sources and read the
// capabilities again; source 0 is selected.
void TIETWainParams::SetDefaultParams() {
  sources_.clear();
  VisibleDialog = true;
  selectedSource_ = 0;
  sourceListFilled_ = false;
  capsRead_ = false;
  wishes_ = 0;
  // Each capability list is emptied and its change record reset.
  for (TIEList* list : std::initializer_list<TIEList*>{&caps_.XResolution, &caps_.YResolution, &caps_.XScaling,
                                                        &caps_.YScaling, &caps_.PixelType, &caps_.Contrast,
                                                        &caps_.Brightness, &caps_.Orientation, &caps_.StandardSize}) {
    list->Clear();
    list->Changed = TIEListChanges();
  }
  caps_.Gamma = 2.2;
  caps_.PhysicalHeight = 0;
  caps_.PhysicalWidth = 0;
  // A multi-image component scans whole feeders by default.
  const bool multi = dynamic_cast<TDadirAvMIO*>(owner_) != nullptr;
  caps_.FeederEnabled = multi;
  caps_.Indicators = true;
  for (double& f : caps_.AcquireFrame) f = 0;
  caps_.BufferedTransfer = true;
  caps_.DuplexEnabled = multi;
  caps_.AcquireFrameEnabled = false;
  caps_.FeederLoaded = false;
  caps_.DuplexSupported = false;
  caps_.PaperDetectable = false;
  caps_.Threshold = 128;
  caps_.UndefinedImageSize = false;
  caps_.AutoFeed = multi;
  appVersionInfo_.clear();
  appManufacturer_.clear();
  appProductFamily_.clear();
  appProductName_.clear();
}

// A null source or self-assignment does nothing. capsRead_, FeederLoaded, DuplexSupported and
// PaperDetectable keep this object's values; each list is copied together with its change record.
void TIETWainParams::Assign(const TIETWainParams* source) {
  if (source == nullptr || source == this) return;
  VisibleDialog = source->VisibleDialog;
  selectedSource_ = source->selectedSource_;
  sourceListFilled_ = source->sourceListFilled_;
  sources_ = source->sources_;
  const TIETWSourceCaps& s = source->caps_;
  TIETWSourceCaps& d = caps_;
  const auto copy = [](TIEList& to, const TIEList& from) {
    to.Assign(&from);
    to.Changed = from.Changed;
  };
  copy(d.XResolution, s.XResolution);
  copy(d.YResolution, s.YResolution);
  copy(d.XScaling, s.XScaling);
  copy(d.YScaling, s.YScaling);
  copy(d.PixelType, s.PixelType);
  copy(d.Orientation, s.Orientation);
  copy(d.Contrast, s.Contrast);
  copy(d.Brightness, s.Brightness);
  copy(d.StandardSize, s.StandardSize);
  d.Gamma = s.Gamma;
  d.PhysicalHeight = s.PhysicalHeight;
  d.PhysicalWidth = s.PhysicalWidth;
  d.FeederEnabled = s.FeederEnabled;
  d.Indicators = s.Indicators;
  for (int i = 0; i < 4; ++i) d.AcquireFrame[i] = s.AcquireFrame[i];
  d.BufferedTransfer = s.BufferedTransfer;
  d.DuplexEnabled = s.DuplexEnabled;
  d.AcquireFrameEnabled = s.AcquireFrameEnabled;
  d.Threshold = s.Threshold;
  d.UndefinedImageSize = s.UndefinedImageSize;
  d.AutoFeed = s.AutoFeed;
  wishes_ = source->wishes_;
  appVersionInfo_ = source->appVersionInfo_;
  appManufacturer_ = source->appManufacturer_;
  appProductFamily_ = source->appProductFamily_;
  appProductName_ = source->appProductName_;
}

// After the release the shared state is value-reset, so the next call starts from a fresh
// TIETWainShared.
void TIETWainParams::FreeResources() {
  IETW_FreeResources(&shared_, OwnerWindow());
  shared_ = TIETWainShared{};
}

// The sources are enumerated once. The flag is set even when enumeration yields nothing, so an
// empty list stays cached until SetDefaultParams.
void TIETWainParams::FillSourceListData() {
  if (sourceListFilled_) return;
  sources_.clear();
  IETW_GetSourceList(sources_, &shared_, OwnerWindow());
  sourceListFilled_ = true;
}

Integer TIETWainParams::GetSourceCount() {
  FillSourceListData();
  return static_cast<Integer>(sources_.size());
}

AnsiString TIETWainParams::GetSourceName(Integer index) {
  FillSourceListData();
  // A negative index raises, but an index past the end answers an empty string.
  if (index < 0) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
  if (index >= static_cast<Integer>(sources_.size())) return AnsiString();
  const char* name = sources_[static_cast<size_t>(index)].ProductName;
  // ProductName is read for at most 34 characters, so a name filling its field needs no
  // terminator.
  return AnsiString(name, strnlen(name, 34));
}

// Answers null for any index outside the list.
const TW_IDENTITY* TIETWainParams::SourceIdentity(Integer index) {
  FillSourceListData();
  if (index < 0 || index >= static_cast<Integer>(sources_.size())) return nullptr;
  return &sources_[static_cast<size_t>(index)];
}

namespace {

// Compares ASCII text without regard to case; only a to z are folded, by subtracting 32 (for
// example 'a', 97, becomes 'A', 65).
bool SameLetters(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Matches the name as a prefix: the first name.size() characters of each product are compared, and
// the first match wins. For example, "hp" matches "HP ScanJet". An empty name matches the first
// source. When nothing matches, false is returned and the selection is unchanged.
bool TIETWainParams::SelectSourceByName(const AnsiString& name) {
  FillSourceListData();
  for (size_t i = 0; i < sources_.size(); ++i) {
    const AnsiString product(sources_[i].ProductName, strnlen(sources_[i].ProductName, 34));
    if (!SameLetters(product.substr(0, name.size()), name)) continue;
    if (static_cast<Integer>(i) != selectedSource_) SetSelectedSource(static_cast<Integer>(i));
    return true;
  }
  return false;
}

// The default name is fetched first and then matched by prefix. When no source matches, the result
// is 0, which cannot be told apart from a default that really is source 0.
Integer TIETWainParams::GetDefaultSource() {
  AnsiString name;
  IETW_GetDefaultSource(&shared_, OwnerWindow(), name);
  FillSourceListData();
  for (size_t i = 0; i < sources_.size(); ++i) {
    const AnsiString product(sources_[i].ProductName, strnlen(sources_[i].ProductName, 34));
    if (SameLetters(product.substr(0, name.size()), name)) return static_cast<Integer>(i);
  }
  return 0;
}

// Choosing another source drops the cached capabilities and reads them from it at once.
void TIETWainParams::SetSelectedSource(Integer index) {
  if (index == selectedSource_) return;
  selectedSource_ = index;
  capsRead_ = false;
  FillCapabilities();
}

void TIETWainParams::FillCapabilities() {
  if (capsRead_) return;
  // Marked first: the reading connection asks these properties itself.
  capsRead_ = true;
  // The values the caller may have set are saved before the read overwrites caps_.
  const Integer threshold = caps_.Threshold;
  const bool feederEnabled = caps_.FeederEnabled, autoFeed = caps_.AutoFeed;
  const bool duplexEnabled = caps_.DuplexEnabled, indicators = caps_.Indicators;
  double frame[4];
  std::memcpy(frame, caps_.AcquireFrame, sizeof frame);
  IETW_GetCapabilities(this, caps_, false, OwnerWindow(), &shared_);
  // The caller's wishes stay; they are sent when an acquisition starts.
  if (wishes_ & kWishThreshold) caps_.Threshold = threshold;
  if (wishes_ & kWishFeederEnabled) caps_.FeederEnabled = feederEnabled;
  if (wishes_ & kWishAutoFeed) caps_.AutoFeed = autoFeed;
  if (wishes_ & kWishDuplexEnabled) caps_.DuplexEnabled = duplexEnabled;
  if (wishes_ & kWishIndicators) caps_.Indicators = indicators;
  if (wishes_ & kWishFrame) std::memcpy(caps_.AcquireFrame, frame, sizeof frame);
}

// Clears every wish, so each value read from the source stands.
bool TIETWainParams::GetFromScanner() {
  capsRead_ = true;
  wishes_ = 0;
  return IETW_GetCapabilities(this, caps_, false, OwnerWindow(), &shared_);
}

// Unlike GetFromScanner, this keeps wishes_; the true argument is the only other difference in the
// call.
bool TIETWainParams::Update() {
  capsRead_ = true;
  return IETW_GetCapabilities(this, caps_, true, OwnerWindow(), &shared_);
}

// Reading fills the capabilities first; an index outside 0 to 3 answers 0.
double TIETWainParams::GetAcquireFrame(Integer i) {
  FillCapabilities();
  return i >= 0 && i < 4 ? caps_.AcquireFrame[i] : 0;
}

// An index outside 0 to 3 is ignored. Setting the wish bit keeps the value through the next
// FillCapabilities.
void TIETWainParams::SetAcquireFrame(Integer i, double value) {
  if (i < 0 || i >= 4) return;
  caps_.AcquireFrame[i] = value;
  wishes_ |= kWishFrame;
}

// ---------------------------------------------------------------------------
// The component's entry points

bool TDadirAvIO::Acquire() {
  // A modeless acquisition holds the source: nothing is acquired.
  if (acquireHandle_ != nullptr) return false;
  // When the call is handed to a thread, true is answered before the acquisition has run.
  if (ReIssue(ieRetBool, [this] { Acquire(); })) return true;
  return DoAcquire();
}

// Without a store, only the end-of-work notifications are sent.
bool TDadirAvIO::DoAcquire() {
  aborting_ = false;
  bool result = false;
  if (ieBitmap_ == nullptr) {
    DoFinishWork();
    return false;
  }
  TProgressRec progress = MakeProgress();
  ReEncapsulate();
  const HWND window = IEFindHandle(this);
  // A failed acquisition leaves the working store as it was.
  TIEBitmap scratch;
  TIOParamsVals scratchParams(nullptr);
  scratchParams.Assign(params_.get());
  // The source fills the scratch store and a copy of the parameters; the working ones are
  // untouched until the result is known.
  const bool ok = IETW_Acquire(&scratch, false, nullptr, twainParams_.get(), &scratchParams, &progress,
                               twainParams_->GetShared(), window);
  if (ok) {
    ieBitmap_->Assign(&scratch);
    params_->Assign(&scratchParams);
    result = true;
    // DPI is evened after the image is taken, so the view receives the adjusted resolution.
    if (AutoAdjustDPI) AdjustDPI();
    if (view_ != nullptr) {
      view_->SetDPIX(params_->DpiX);
      view_->SetDPIY(params_->DpiY);
    }
  } else {
    // Update then marks the framework bitmap as not modified.
    aborting_ = true;
  }
  // The owner's window gets the focus back after the source's dialog.
  if (window != 0) SetFocus(window);
  Update();
  DoFinishWork();
  return result;
}

bool TDadirAvIO::SelectAcquireSource() {
  AnsiString name;
  // The dialog answers a name; SelectSourceByName matches it as a prefix.
  const bool ok = IETW_SelectImageSource(name, twainParams_->GetShared(), IEFindHandle(this));
  // A cancelled dialog keeps the source selected before.
  if (ok) twainParams_->SelectSourceByName(name);
  return ok;
}

bool TDadirAvIO::AcquireOpen() {
  // Only one modeless session at a time, and it needs an attached view.
  if (acquireHandle_ != nullptr || view_ == nullptr) return false;
  aborting_ = false;
  // The shared state is reset so the session opens from scratch.
  twainParams_->FreeResources();
  acquireHandle_ = IETWAINAcquireOpen([this] { TWCloseCallBack(); },
                                      [this](TIEBitmap* bitmap, TIOParamsVals*& io) { TWMultiCallBack(bitmap, io); },
                                      twainParams_.get(), twainParams_->GetShared(), params_.get(), view_);
  return acquireHandle_ != nullptr;
}

void TDadirAvIO::AcquireClose() {
  // Clearing the handle lets a later AcquireOpen succeed; after TWCloseCallBack the handle is
  // already null and nothing is closed twice.
  if (acquireHandle_ != nullptr) IETWAINAcquireClose(acquireHandle_);
  acquireHandle_ = nullptr;
}

void TDadirAvIO::TWMultiCallBack(TIEBitmap* Bitmap, TIOParamsVals*& IOParams) {
  ReEncapsulate();
  bool handled = false;
  // A handler that sets Handled takes the page, and neither the store nor the parameters change.
  DoAcquireBitmap(Bitmap, handled);
  if (handled) return;
  // The page's description first, so that evening the resolution ends with
  // parameters that describe the image kept.
  if (IOParams != nullptr) IETW_CopyPageParams(params_.get(), *IOParams);
  IOParams = nullptr;
  if (ieBitmap_ != nullptr) ieBitmap_->Assign(Bitmap);
  if (AutoAdjustDPI) AdjustDPI();
  Update();
}

// The source closed the session; forgetting the handle allows a new AcquireOpen.
void TDadirAvIO::TWCloseCallBack() { acquireHandle_ = nullptr; }

void TDadirAvIO::DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, Handled);
}
