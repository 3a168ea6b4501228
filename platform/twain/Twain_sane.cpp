// SANE devices as sources. libsane is loaded at run time (dlopen), so the program
// runs, with no SANE source, where it is not installed. Capabilities map onto the
// device's options: the pixel type onto "mode" (and "depth"), the resolutions onto
// "resolution", the image layout's frame onto the scan area, the feeder onto
// "source"; memory transfers read the frame with sane_read. The threads the
// backends start are cancelled deferred (Twain_sanecancel.cpp).
#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/twain/SimHooks.h"
#include "platform/twain/TwainInternal.h"

namespace larktwain {

bool SaneWanted();

namespace {

struct SaneApi {
  // Filled by Load from libsane through dlsym; every pointer stays null until its symbol is found,
  // and a source is only used once all eleven have been bound.
  SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback) = nullptr;
  void (*exit)() = nullptr;
  SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool) = nullptr;
  SANE_Status (*open)(SANE_String_Const, SANE_Handle*) = nullptr;
  void (*close)(SANE_Handle) = nullptr;
  const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle, SANE_Int) = nullptr;
  SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) = nullptr;
  SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*) = nullptr;
  SANE_Status (*start)(SANE_Handle) = nullptr;
  SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = nullptr;
  void (*cancel)(SANE_Handle) = nullptr;
};

// Process-wide libsane state, shared by every SaneSource and by SaneSources; each field marked
// guarded is touched only with mutex held.
struct SaneState {
  Mutex mutex;
  // Only SetSaneLibrary changes this, and only before dlopen has succeeded, so the name it sets
  // takes effect at the first Load.
  std::string library LARK_GUARDED_BY(mutex) = "libsane.so.1";
  void* module LARK_GUARDED_BY(mutex) = nullptr;
  // Bound by Load with the lock held, before any source exists; only read after that.
  SaneApi api;
  // True only after dlopen and all eleven binds have succeeded; Open refuses to use the api while
  // it is false.
  bool loaded LARK_GUARDED_BY(mutex) = false;
  // Set once sane_init has succeeded; sane_init is never called again for the life of the process.
  bool initialised LARK_GUARDED_BY(mutex) = false;
  // Raised by each successful Open and lowered by each Close that releases a handle.
  int openDevices LARK_GUARDED_BY(mutex) = 0;
};

SaneState& S() {
  static NoDestructor<SaneState> state;  // libsane stays loaded to the end
  return *state;
}

// Casts the dlsym result to the function pointer type of f; a missing symbol leaves f null and
// gives false.
template <class F>
bool Bind(void* module, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(module, name));
  return f != nullptr;
}

// Loads libsane once; false when it is not there.
bool Load(SaneState& s) LARK_REQUIRES(s.mutex) {
  // Repeat calls after a full bind do nothing, so SaneSources may call this every time it lists
  // devices.
  if (s.loaded) return true;
  // Runs before dlopen on every attempt until the load succeeds, so it is in place before any
  // backend code is brought in.
  PrepareSaneThreads();
  // The module is kept even if a later bind fails, so a retry does not dlopen again; RTLD_LOCAL
  // keeps libsane's symbols out of the global namespace.
  if (s.module == nullptr) s.module = dlopen(s.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (s.module == nullptr) return false;
  SaneApi& a = s.api;
  // The && chain stops at the first missing symbol, leaving loaded false and the later pointers
  // unbound.
  s.loaded = Bind(s.module, "sane_init", a.init) && Bind(s.module, "sane_exit", a.exit) &&
             Bind(s.module, "sane_get_devices", a.get_devices) && Bind(s.module, "sane_open", a.open) &&
             Bind(s.module, "sane_close", a.close) &&
             Bind(s.module, "sane_get_option_descriptor", a.get_option_descriptor) &&
             Bind(s.module, "sane_control_option", a.control_option) &&
             Bind(s.module, "sane_get_parameters", a.get_parameters) && Bind(s.module, "sane_start", a.start) &&
             Bind(s.module, "sane_read", a.read) && Bind(s.module, "sane_cancel", a.cancel);
  return s.loaded;
}

// TWAIN name fields are 34 bytes; at most 33 are copied and the rest are zeroed, so a 40-character
// vendor name keeps its first 33 characters and stays terminated.
void CopyName(char (&field)[34], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 33));
}

// SANE backends give lengths in millimetres and TWAIN uses inches here, so a 297 mm bottom edge
// becomes about 11.69 in.
double MmToInches(double mm) { return mm / 25.4; }

class SaneSource : public Source {
 public:
  SaneSource(std::string name, std::string vendor, std::string model)
      : name_(std::move(name)), vendor_(std::move(vendor)), model_(std::move(model)) {}
  // Releases the device handle, cancelling a running scan first, when the last owner drops the
  // source.
  ~SaneSource() override { Close(); }

  void Describe(TW_IDENTITY& id) override {
    id = TW_IDENTITY{};
    id.Version.MajorNum = 1;
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    // The source answers control and image operations only; no audio group is offered.
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyName(id.Manufacturer, vendor_);
    CopyName(id.ProductFamily, model_);
    CopyName(id.ProductName, name_);
  }

  bool Open() override {
    SaneState& s = S();
    MutexLock lock(s.mutex);
    // A second Open on an open source succeeds without opening the device again.
    if (handle_ != nullptr) return true;
    // With libsane not loaded the api pointers may be null, so loaded is checked before sane_open
    // is called.
    if (!s.loaded || s.api.open(name_.c_str(), &handle_) != SANE_STATUS_GOOD) {
      handle_ = nullptr;
      return false;
    }
    ++s.openDevices;
    // Builds the capability table from the device's options right away, so capability queries
    // after Open see the device as it is.
    ReadOptions();
    return true;
  }

  void Close() override {
    if (handle_ == nullptr) return;
    SaneState& s = S();
    MutexLock lock(s.mutex);
    // A scan still in progress is cancelled before sane_close, and scanning_ is cleared so no
    // later read is made on the closed handle.
    if (scanning_) s.api.cancel(handle_);
    s.api.close(handle_);
    handle_ = nullptr;
    scanning_ = false;
    --s.openDevices;
  }

  bool Apply(TW_UINT16 cap, uint32_t value) override {
    switch (cap) {
      case ICAP_PIXELTYPE: return SetPixelType(value);
      case ICAP_XRESOLUTION:
      // Both axes drive the single SANE resolution option, so setting either one changes the other
      // too.
      case ICAP_YRESOLUTION: return SetNumber(SANE_NAME_SCAN_RESOLUTION, WordFix32(value));
      case CAP_FEEDERENABLED: return SetFeeder(value != 0);
      // Capabilities with no matching device option are accepted and left to the generic table.
      default: return true;
    }
  }

  TW_UINT16 SetLayout(const TW_IMAGELAYOUT& layout) override {
    const TW_FRAME& f = layout.Frame;
    // The frame is in inches and the SANE scan-area options are in millimetres: a right edge of
    // 8.5 in becomes 215.9 mm.
    const double l = FIX32ToDouble(f.Left) * 25.4, t = FIX32ToDouble(f.Top) * 25.4;
    const double r = FIX32ToDouble(f.Right) * 25.4, b = FIX32ToDouble(f.Bottom) * 25.4;
    // An empty or inverted frame is refused before any option is touched.
    if (r <= l || b <= t) return TWRC_FAILURE;
    // The far corner first when the frame moves outwards, the near one otherwise.
    bool ok = SetNumber(SANE_NAME_SCAN_BR_X, r) && SetNumber(SANE_NAME_SCAN_BR_Y, b) &&
              SetNumber(SANE_NAME_SCAN_TL_X, l) && SetNumber(SANE_NAME_SCAN_TL_Y, t);
    // Reread even when a set failed, so Layout holds the area the device actually reports (it may
    // round or clamp), not the one requested.
    ReadLayout();
    return ok ? TWRC_SUCCESS : TWRC_FAILURE;
  }

  std::vector<std::string> Modes() override {
    std::vector<std::string> modes;
    auto it = Caps.find(ICAP_PIXELTYPE);
    if (it == Caps.end()) return modes;
    // Names follow ICAP_PIXELTYPE's items, so black and white is offered as "Lineart" even on a
    // device that gets it from Gray at one bit.
    for (uint32_t t : it->second.Items) modes.push_back(t == TWPT_BW ? "Lineart" : t == TWPT_GRAY ? "Gray" : "Color");
    return modes;
  }

  void SetSettings(const std::string& text) override {
    // Any other key than the mode, resolution and area names an option of the device
    // ("test-picture=Grid"). Those go first: one may switch the area or the modes on
    // or off (a hand-scanner has no length), and the common settings then meet the
    // device as it will scan.
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ';')) {
      const size_t eq = part.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
      if (key == "mode" || key == "resolution" || key == "area") continue;
      SetOptionText(key, value);
    }
    // Rebuilds the capabilities after the device options change, so the base handling of mode,
    // resolution and area works on the device's current option set.
    ReadOptions();
    Source::SetSettings(text);
    // Read again so the table reflects whatever the base handling has just set on the device.
    ReadOptions();
  }

  bool StartPage(TW_IMAGEINFO& info) override {
    SaneState& s = S();
    if (handle_ == nullptr) return false;
    // A device answers no option while it scans (the later sheets of a feeder): the
    // resolution is read before the first sheet starts and kept for the batch.
    if (!scanning_) dpi_ = GetNumber(SANE_NAME_SCAN_RESOLUTION, 0);
    // started_ means PagesLeft already called sane_start for this sheet, so it must not be started
    // twice.
    if (!started_) {
      if (s.api.start(handle_) != SANE_STATUS_GOOD) {
        s.api.cancel(handle_);
        scanning_ = false;
        return false;
      }
      scanning_ = true;
    }
    // Cleared before the parameters are read, so the next sheet starts normally unless PagesLeft
    // sets it again.
    started_ = false;
    SANE_Parameters p;
    if (s.api.get_parameters(handle_, &p) != SANE_STATUS_GOOD) return false;
    info = TW_IMAGEINFO{};
    info.XResolution = DoubleToFIX32(dpi_);
    info.YResolution = DoubleToFIX32(dpi_);
    info.ImageWidth = p.pixels_per_line;
    // SANE gives -1 lines when the length is not known in advance (a hand-scanner or a feeder
    // sheet); that is passed on as -1.
    info.ImageLength = p.lines < 0 ? -1 : p.lines;
    const bool rgb = p.format == SANE_FRAME_RGB;
    if (!rgb && p.format != SANE_FRAME_GRAY) return false;  // three-pass frames are not offered
    info.SamplesPerPixel = rgb ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i) info.BitsPerSample[i] = static_cast<TW_INT16>(p.depth);
    info.BitsPerPixel = static_cast<TW_INT16>(p.depth * info.SamplesPerPixel);
    info.PixelType = rgb ? TWPT_RGB : p.depth == 1 ? TWPT_BW : TWPT_GRAY;
    bytesPerLine_ = p.bytes_per_line;
    // Bits are rounded up to whole bytes: 10 one-bit pixels give (10 + 7) / 8 = 2 bytes; with a
    // bytes_per_line of 4 the padding is 2.
    const uint32_t packed = static_cast<uint32_t>((static_cast<uint64_t>(p.pixels_per_line) * info.BitsPerPixel + 7) / 8);
    // Rows are handed on packed; a device padding its lines is read row by row.
    rowPadding_ = p.bytes_per_line > static_cast<SANE_Int>(packed) ? p.bytes_per_line - packed : 0;
    packedRow_ = packed;
    rowDone_ = 0;
    // SANE one-bit frames mark black with 1, which matches vanilla (zero is lightest); a chocolate
    // flavour needs the bits inverted.
    invert_ = p.depth == 1 && Flavour() == TWPF_CHOCOLATE;
    return true;
  }

  long ReadPage(uint8_t* buffer, size_t max) override {
    SaneState& s = S();
    if (handle_ == nullptr || !scanning_) return -1;
    // A single request is capped at 1 MiB and at the caller's buffer size.
    const SANE_Int want = static_cast<SANE_Int>(std::min<size_t>(max, 1 << 20));
    for (;;) {
      SANE_Int len = 0;
      SANE_Int ask = want;
      // With padded rows a read never runs past the end of the packed row, so the padding can be
      // dropped with SkipPadding before the next row.
      if (rowPadding_ > 0) ask = static_cast<SANE_Int>(std::min<size_t>(static_cast<size_t>(want), packedRow_ - rowDone_));
      const SANE_Status status = s.api.read(handle_, buffer, ask, &len);
      // End of the frame gives 0; any other status other than GOOD gives -1.
      if (status == SANE_STATUS_EOF) return 0;
      if (status != SANE_STATUS_GOOD) return -1;
      // A read that returns no bytes is repeated rather than reported as the end of the page.
      if (len <= 0) continue;
      if (invert_)
        for (SANE_Int i = 0; i < len; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
      if (rowPadding_ > 0) {
        rowDone_ += static_cast<uint32_t>(len);
        // Example: packedRow_ 2, a read of 1 byte leaves rowDone_ at 1; the next read asks for 1,
        // completes the row, and then the padding bytes are skipped.
        if (rowDone_ == packedRow_) {
          rowDone_ = 0;
          SkipPadding();
        }
      }
      return len;
    }
  }

  void EndPage() override {}

  TW_UINT16 PagesLeft() override {
    SaneState& s = S();
    if (handle_ == nullptr || !scanning_) return 0;
    // Only with the feeder enabled is another sheet tried; a successful sane_start there means a
    // sheet was fed.
    if (Caps.count(CAP_FEEDERENABLED) != 0 && Caps[CAP_FEEDERENABLED].CurrentValue() != 0) {
      if (s.api.start(handle_) == SANE_STATUS_GOOD) {
        started_ = true;
        return 0xFFFF;  // another sheet was fed; how many are left is not known
      }
    }
    // With no feeder, or no sheet left, the batch ends here so the device will answer options
    // again.
    s.api.cancel(handle_);
    scanning_ = false;
    return 0;
  }

  void CancelPages() override {
    SaneState& s = S();
    // sane_cancel is called only while a scan is running; the flags are cleared either way, so a
    // pending next sheet from PagesLeft is dropped.
    if (handle_ != nullptr && scanning_) s.api.cancel(handle_);
    scanning_ = false;
    started_ = false;
  }

 private:
  // Searches from option 1, since SANE keeps option 0 for the option count, until the backend
  // returns no descriptor; index is written only on a match.
  const SANE_Option_Descriptor* Find(const std::string& name, SANE_Int* index) {
    SaneState& s = S();
    for (SANE_Int i = 1;; ++i) {
      const SANE_Option_Descriptor* d = s.api.get_option_descriptor(handle_, i);
      if (d == nullptr) return nullptr;
      if (d->name != nullptr && name == d->name) {
        *index = i;
        return d;
      }
    }
  }

  bool Active(const SANE_Option_Descriptor* d) { return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap); }

  // Reads a single word: INT values come back as they are, FIXED ones through SANE_UNFIX; an
  // inactive, missing or non-numeric option, or a failed read, gives fallback.
  double GetNumber(const std::string& name, double fallback) {
    SANE_Int i = 0;
    const SANE_Option_Descriptor* d = Find(name, &i);
    if (!Active(d) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return fallback;
    SANE_Word w = 0;
    if (S().api.control_option(handle_, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return fallback;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : w;
  }

  // Converts to the option's own type: a FIXED option takes SANE_FIX(value), an INT option the
  // nearest whole number, so 299.6 dpi is sent as 300.
  bool SetNumber(const std::string& name, double value) {
    SANE_Int i = 0;
    const SANE_Option_Descriptor* d = Find(name, &i);
    if (!Active(d) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return false;
    SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
    return S().api.control_option(handle_, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
  }

  std::string GetString(const std::string& name) {
    SANE_Int i = 0;
    const SANE_Option_Descriptor* d = Find(name, &i);
    if (!Active(d) || d->type != SANE_TYPE_STRING || d->size <= 0) return std::string();
    // One byte more than the option size, all zeroed, so the result is terminated even if the
    // backend fills the whole value.
    std::vector<char> buf(static_cast<size_t>(d->size) + 1, '\0');
    if (S().api.control_option(handle_, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD)
      return std::string();
    return std::string(buf.data());
  }

  std::vector<std::string> StringList(const std::string& name) {
    std::vector<std::string> list;
    SANE_Int i = 0;
    const SANE_Option_Descriptor* d = Find(name, &i);
    if (!Active(d) || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return list;
    // SANE string-list constraints end with a null pointer.
    for (const SANE_String_Const* p = d->constraint.string_list; *p != nullptr; ++p) list.emplace_back(*p);
    return list;
  }

  bool SetOptionText(const std::string& name, const std::string& value) {
    SANE_Int i = 0;
    const SANE_Option_Descriptor* d = Find(name, &i);
    // Read-only or inactive options are refused without a call to the backend.
    if (!Active(d) || !SANE_OPTION_IS_SETTABLE(d->cap)) return false;
    switch (d->type) {
      case SANE_TYPE_BOOL: {
        // Only "yes", "1" and "true" turn a flag on; any other text turns it off.
        SANE_Word w = value == "yes" || value == "1" || value == "true" ? SANE_TRUE : SANE_FALSE;
        return S().api.control_option(handle_, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
      }
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED: {
        char* end = nullptr;
        // strtod reads a leading number, so "300dpi" sets 300; text with no number at all is
        // refused.
        const double v = std::strtod(value.c_str(), &end);
        return end != value.c_str() && SetNumber(name, v);
      }
      case SANE_TYPE_STRING: {
        // The value and its terminator must fit the option: a size of 8 allows at most 7
        // characters.
        if (d->size <= 0 || value.size() >= static_cast<size_t>(d->size)) return false;
        std::vector<char> buf(static_cast<size_t>(d->size), '\0');
        std::memcpy(buf.data(), value.data(), value.size());
        return S().api.control_option(handle_, i, SANE_ACTION_SET_VALUE, buf.data(), nullptr) == SANE_STATUS_GOOD;
      }
      default: return false;
    }
  }

  std::vector<SANE_Word> DepthList() {
    std::vector<SANE_Word> depths;
    SANE_Int i = 0;
    const SANE_Option_Descriptor* d = Find(SANE_NAME_BIT_DEPTH, &i);
    if (!Active(d) || d->constraint_type != SANE_CONSTRAINT_WORD_LIST) return depths;
    // A SANE word list keeps its length in element 0, so the depths are elements 1 to that count.
    for (SANE_Word k = 1; k <= d->constraint.word_list[0]; ++k) depths.push_back(d->constraint.word_list[k]);
    return depths;
  }

  bool Has(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  }

  bool SetPixelType(uint32_t type) {
    const std::vector<std::string> modes = StringList(SANE_NAME_SCAN_MODE);
    const std::vector<SANE_Word> depths = DepthList();
    // A depth that the device does not list is treated as fine and the depth option is left alone;
    // only a listed depth that fails to set makes the lambda false.
    const auto depth = [&](SANE_Word d) {
      return std::find(depths.begin(), depths.end(), d) == depths.end() || SetNumber(SANE_NAME_BIT_DEPTH, d);
    };
    bool ok = false;
    if (type == TWPT_BW) {
      if (Has(modes, SANE_VALUE_SCAN_MODE_LINEART)) {
        ok = SetOptionText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART);
      } else {
        // Without a Lineart mode, black and white is made from Gray at depth 1, which ReadOptions
        // offers only when 1 is a listed depth.
        ok = SetOptionText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY) && depth(1);
      }
    } else if (type == TWPT_GRAY) {
      ok = SetOptionText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY) && depth(8);
    } else if (type == TWPT_RGB) {
      ok = SetOptionText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_COLOR) && depth(8);
    }
    // An unknown pixel type leaves ok false, so Apply refuses it.
    return ok;
  }

  bool SetFeeder(bool on) {
    const std::vector<std::string> sources = StringList(SANE_NAME_SCAN_SOURCE);
    // With no source option there is no feeder: turning it off succeeds, turning it on fails.
    if (sources.empty()) return !on;
    for (const auto& s : sources) {
      // A source counts as a feeder by its name alone; the first source whose kind matches is
      // chosen, so {"Flatbed", "ADF"} with on gives "ADF".
      const bool feeder = s.find("Feeder") != std::string::npos || s.find("ADF") != std::string::npos;
      if (feeder == on) return SetOptionText(SANE_NAME_SCAN_SOURCE, s);
    }
    return false;
  }

  uint32_t Flavour() {
    auto it = Caps.find(ICAP_PIXELFLAVOR);
    // Without an ICAP_PIXELFLAVOR entry the flavour is vanilla, so no inversion is done.
    return it == Caps.end() ? TWPF_VANILLA : it->second.CurrentValue();
  }

  void SkipPadding() {
    // Reads and drops the padding after each packed row; a status other than GOOD stops it early
    // and is left for the next read to report.
    std::vector<uint8_t> pad(static_cast<size_t>(rowPadding_));
    size_t got = 0;
    while (got < pad.size()) {
      SANE_Int len = 0;
      if (S().api.read(handle_, pad.data() + got, static_cast<SANE_Int>(pad.size() - got), &len) != SANE_STATUS_GOOD) return;
      got += static_cast<size_t>(std::max<SANE_Int>(len, 0));
    }
  }

  // Every edge comes from the device in millimetres; an edge whose option is missing or inactive
  // reads as 0.
  void ReadLayout() {
    Layout = TW_IMAGELAYOUT{};
    Layout.Frame.Left = DoubleToFIX32(MmToInches(GetNumber(SANE_NAME_SCAN_TL_X, 0)));
    Layout.Frame.Top = DoubleToFIX32(MmToInches(GetNumber(SANE_NAME_SCAN_TL_Y, 0)));
    Layout.Frame.Right = DoubleToFIX32(MmToInches(GetNumber(SANE_NAME_SCAN_BR_X, 0)));
    Layout.Frame.Bottom = DoubleToFIX32(MmToInches(GetNumber(SANE_NAME_SCAN_BR_Y, 0)));
  }

  // The capability table from the device's options as they are now.
  void ReadOptions() {
    // Flavour, undefined image size and transfer mechanism have no device option, so their current
    // values are saved before the table is cleared and restored below.
    const uint32_t flavour = Caps.count(ICAP_PIXELFLAVOR) != 0 ? Caps[ICAP_PIXELFLAVOR].CurrentValue() : TWPF_VANILLA;
    const bool undefined = Caps.count(ICAP_UNDEFINEDIMAGESIZE) != 0 && Caps[ICAP_UNDEFINEDIMAGESIZE].CurrentValue() != 0;
    const uint32_t mech = Caps.count(ICAP_XFERMECH) != 0 ? Caps[ICAP_XFERMECH].CurrentValue() : TWSX_NATIVE;
    Caps.clear();
    const std::vector<std::string> modes = StringList(SANE_NAME_SCAN_MODE);
    const std::vector<SANE_Word> depths = DepthList();
    std::vector<uint32_t> types;
    const bool oneBit = std::find(depths.begin(), depths.end(), 1) != depths.end();
    // Black and white is offered for a Lineart mode, or for Gray when the depth list holds 1.
    if (Has(modes, SANE_VALUE_SCAN_MODE_LINEART) || (Has(modes, SANE_VALUE_SCAN_MODE_GRAY) && oneBit)) types.push_back(TWPT_BW);
    if (Has(modes, SANE_VALUE_SCAN_MODE_GRAY)) types.push_back(TWPT_GRAY);
    if (Has(modes, SANE_VALUE_SCAN_MODE_COLOR)) types.push_back(TWPT_RGB);
    const std::string mode = GetString(SANE_NAME_SCAN_MODE);
    const double depth = GetNumber(SANE_NAME_BIT_DEPTH, 8);
    // The current type follows the mode and depth: Color gives RGB, Lineart or depth 1 gives black
    // and white, anything else gray.
    uint32_t current = mode == SANE_VALUE_SCAN_MODE_COLOR ? TWPT_RGB
                       : mode == SANE_VALUE_SCAN_MODE_LINEART || depth == 1 ? TWPT_BW
                                                                            : TWPT_GRAY;
    if (!types.empty()) {
      const auto at = std::find(types.begin(), types.end(), current);
      // A current type that is not in the list falls back to index 0.
      Caps[ICAP_PIXELTYPE] = CapValue::Enum(TWTY_UINT16, types, static_cast<uint32_t>(at == types.end() ? 0 : at - types.begin()));
    }
    SANE_Int ri = 0;
    const SANE_Option_Descriptor* res = Find(SANE_NAME_SCAN_RESOLUTION, &ri);
    if (Active(res)) {
      const double dpi = GetNumber(SANE_NAME_SCAN_RESOLUTION, 0);
      const bool fixed = res->type == SANE_TYPE_FIXED;
      const auto unfix = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
      CapValue c;
      if (res->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = res->constraint.range;
        // A range quantisation of 0 means any value is allowed; a step of 1 is given then.
        const double step = r->quant != 0 ? unfix(r->quant) : 1.0;
        c = CapValue::Range(TWTY_FIX32, Fix32Word(unfix(r->min)), Fix32Word(unfix(r->max)), Fix32Word(step), Fix32Word(dpi));
      } else if (res->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        std::vector<uint32_t> items;
        uint32_t index = 0;
        for (SANE_Word k = 1; k <= res->constraint.word_list[0]; ++k) {
          const double v = unfix(res->constraint.word_list[k]);
          // The current resolution's position is found with a small tolerance, since FIXED values
          // may not match exactly; with no match index stays 0.
          if (std::fabs(v - dpi) < 1e-6) index = static_cast<uint32_t>(items.size());
          items.push_back(Fix32Word(v));
        }
        c = CapValue::Enum(TWTY_FIX32, items, index);
      } else {
        c = CapValue::One(TWTY_FIX32, Fix32Word(dpi));
      }
      // Both axes share one value, matching Apply, which sets the single resolution option for
      // either.
      Caps[ICAP_XRESOLUTION] = c;
      Caps[ICAP_YRESOLUTION] = c;
    }
    Caps[ICAP_UNITS] = CapValue::Enum(TWTY_UINT16, {TWUN_INCHES}, 0);
    Caps[ICAP_XFERMECH] = CapValue::Enum(TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, mech == TWSX_MEMORY ? 1 : 0);
    // TWPF_CHOCOLATE is 0 and TWPF_VANILLA is 1 in TWAIN, so the saved flavour is also its index
    // in this list.
    Caps[ICAP_PIXELFLAVOR] = CapValue::Enum(TWTY_UINT16, {TWPF_CHOCOLATE, TWPF_VANILLA}, flavour);
    Caps[ICAP_PLANARCHUNKY] = CapValue::Enum(TWTY_UINT16, {TWPC_CHUNKY}, 0);
    Caps[ICAP_UNDEFINEDIMAGESIZE] = CapValue::Enum(TWTY_BOOL, {0, 1}, undefined ? 1 : 0);
    Caps[CAP_INDICATORS] = CapValue::Enum(TWTY_BOOL, {0, 1}, 1);
    Caps[CAP_DUPLEX] = CapValue::One(TWTY_UINT16, 0);
    Caps[CAP_DUPLEX].ReadOnly = true;
    Caps[CAP_DUPLEXENABLED] = CapValue::Enum(TWTY_BOOL, {0}, 0);
    const std::vector<std::string> sources = StringList(SANE_NAME_SCAN_SOURCE);
    const std::string source = GetString(SANE_NAME_SCAN_SOURCE);
    bool hasFeeder = false;
    for (const auto& s : sources) hasFeeder |= s.find("Feeder") != std::string::npos || s.find("ADF") != std::string::npos;
    const bool feederOn = source.find("Feeder") != std::string::npos || source.find("ADF") != std::string::npos;
    // Without any feeder source the capability only allows off.
    Caps[CAP_FEEDERENABLED] = hasFeeder ? CapValue::Enum(TWTY_BOOL, {0, 1}, feederOn ? 1 : 0) : CapValue::Enum(TWTY_BOOL, {0}, 0);
    // Follows whether a feeder source is selected now; it does not sense paper.
    Caps[CAP_FEEDERLOADED] = CapValue::One(TWTY_BOOL, feederOn ? 1 : 0);
    Caps[CAP_FEEDERLOADED].ReadOnly = true;
    Caps[CAP_AUTOFEED] = CapValue::Enum(TWTY_BOOL, {0, 1}, 1);
    SANE_Int bi = 0;
    if (const SANE_Option_Descriptor* br = Find(SANE_NAME_SCAN_BR_X, &bi); Active(br) && br->constraint_type == SANE_CONSTRAINT_RANGE) {
      // The far edge's maximum is the widest frame the device can scan: 215.9 mm gives 8.5 in.
      const double mm = br->type == SANE_TYPE_FIXED ? SANE_UNFIX(br->constraint.range->max) : br->constraint.range->max;
      Caps[ICAP_PHYSICALWIDTH] = CapValue::One(TWTY_FIX32, Fix32Word(MmToInches(mm)));
      Caps[ICAP_PHYSICALWIDTH].ReadOnly = true;
    }
    if (const SANE_Option_Descriptor* br = Find(SANE_NAME_SCAN_BR_Y, &bi); Active(br) && br->constraint_type == SANE_CONSTRAINT_RANGE) {
      const double mm = br->type == SANE_TYPE_FIXED ? SANE_UNFIX(br->constraint.range->max) : br->constraint.range->max;
      Caps[ICAP_PHYSICALHEIGHT] = CapValue::One(TWTY_FIX32, Fix32Word(MmToInches(mm)));
      Caps[ICAP_PHYSICALHEIGHT].ReadOnly = true;
    }
    // Layout is rebuilt last, from the same device options the table was just read from.
    ReadLayout();
  }

  std::string name_, vendor_, model_;
  SANE_Handle handle_ = nullptr;
  // True from a successful sane_start until the batch is cancelled, closed or ended by PagesLeft.
  bool scanning_ = false;
  // Set by PagesLeft when it has already started the next sheet, and consumed by StartPage.
  bool started_ = false;
  double dpi_ = 0;  // the resolution of the sheets being scanned
  bool invert_ = false;
  SANE_Int bytesPerLine_ = 0;
  // Bytes after each packed row that SkipPadding drops; 0 when rows are not padded, which turns
  // off row tracking in ReadPage.
  uint32_t rowPadding_ = 0;
  uint32_t packedRow_ = 0;
  // Bytes of the current packed row handed on so far; it goes back to 0 when the row is complete.
  uint32_t rowDone_ = 0;
};

}  // namespace

std::vector<std::shared_ptr<Source>> SaneSources() {
  std::vector<std::shared_ptr<Source>> list;
  SaneState& s = S();
  MutexLock lock(s.mutex);
  // Without libsane the list is empty and the program goes on with no SANE sources.
  if (!Load(s)) return list;
  // SANE is started once and kept for the process (its backends keep state that a
  // restart does not clear); the devices are asked for again each time.
  if (!s.initialised) {
    SANE_Int version = 0;
    if (s.api.init(&version, nullptr) != SANE_STATUS_GOOD) return list;
    s.initialised = true;
  }
  const SANE_Device** devices = nullptr;
  // The second argument asks SANE for local devices only; failure or a null list gives no sources.
  if (s.api.get_devices(&devices, SANE_TRUE) != SANE_STATUS_GOOD || devices == nullptr) return list;
  for (const SANE_Device** d = devices; *d != nullptr; ++d) {
    const SANE_Device* dev = *d;
    // The device array belongs to SANE, so the strings are copied at once, with null fields stored
    // as empty text.
    list.push_back(std::make_shared<SaneSource>(dev->name ? dev->name : "", dev->vendor ? dev->vendor : "",
                                                dev->model ? dev->model : ""));
  }
  return list;
}

}  // namespace larktwain

namespace sim {

void SetSaneLibrary(const std::string& name) {
  larktwain::SaneState& s = larktwain::S();
  MutexLock lock(s.mutex);
  // Changing the name after a successful dlopen would have no effect, so it is ignored then.
  if (s.module != nullptr) return;  // once loaded, libsane stays
  s.library = name;
}

}  // namespace sim
