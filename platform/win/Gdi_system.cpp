// The virtual screen, device capabilities, system metrics and system colours.
#include <algorithm>
#include <mutex>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/win/Display.h"
#include "platform/win/GdiInternal.h"
#include "platform/win/WindowInternal.h"

namespace gdi {

namespace {

// The classic desktop scheme.
constexpr COLORREF kDefaultColors[COLOR_COUNT] = {
    RGB(212, 208, 200),  // COLOR_SCROLLBAR
    RGB(58, 110, 165),   // COLOR_BACKGROUND
    RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(212, 208, 200),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(10, 36, 106),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(212, 208, 200),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(181, 181, 181),  // 25 (unused)
    RGB(0, 0, 128),      // COLOR_HOTLIGHT
    RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106),    // COLOR_MENUHILIGHT
    RGB(212, 208, 200),  // COLOR_MENUBAR
};

// The screen itself (its surface, size, depth and resolution) belongs to the display
// backend; GDI keeps the colours and metrics.
struct System {
  Mutex Lock;
  COLORREF Colors[COLOR_COUNT] LARK_GUARDED_BY(Lock);
  Integer Metrics[SM_COUNT] LARK_GUARDED_BY(Lock);
  // Metrics set through sim: answered as set, at any resolution.
  bool Fixed[SM_COUNT] LARK_GUARDED_BY(Lock);
};

// The parts the window layer draws itself (caption, menus, scroll bars, frames,
// icons) and the mouse's slop grow with the screen's resolution: their table values
// are those of a 96-DPI screen. The screen's size and origin stay as they are, and
// so do the one- and two-pixel lines (borders, edges, the focus border) and the
// cursor, which the display draws.
bool ScalesWithDpi(Integer index) {
  switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYCAPTION:
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CXICON:
    case SM_CYICON:
    case SM_CYMENU:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CXMIN:
    case SM_CYMIN:
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXFRAME:
    case SM_CYFRAME:
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
    case SM_CXSMICON:
    case SM_CYSMICON:
    case SM_CYSMCAPTION:
    case SM_CXDRAG:
    case SM_CYDRAG:
      return true;
    default:
      return false;
  }
}

// The System is allocated once and never deleted, so it outlives static destructors; its tables
// are filled only by Ready, so callers should go through Ready rather than Sys.
System& Sys() {
  static System* s = [] {
    auto* sys = new System;
    return sys;
  }();
  return *s;
}

// Derives the size-dependent metrics from one screen size; for 1024 by 768 this gives a
// full-screen height of 768 - 19 - 28 = 721 and a maximized size of 1032 by 748. The virtual
// screen is set to the same size here and MonitorMetrics overwrites it afterwards.
void SizeMetrics(System& s, Integer w, Integer h) LARK_REQUIRES(s.Lock) {
  s.Metrics[SM_CXSCREEN] = w;
  s.Metrics[SM_CYSCREEN] = h;
  s.Metrics[SM_CXFULLSCREEN] = w;
  s.Metrics[SM_CYFULLSCREEN] = h - 19 - 28;  // caption and task bar
  s.Metrics[SM_CXMAXIMIZED] = w + 8;
  s.Metrics[SM_CYMAXIMIZED] = h - 28 + 8;
  s.Metrics[SM_CXVIRTUALSCREEN] = w;
  s.Metrics[SM_CYVIRTUALSCREEN] = h;
}

// The metrics of a screen shown on monitors: the screen's width and height are the
// primary monitor's, the virtual screen is the whole of it.
void MonitorMetrics(System& s, const larkwin::ScreenMode& mode) LARK_REQUIRES(s.Lock) {
  // Monitors with no area are skipped, and the first one with area counts as primary. With
  // monitors (0,0,1920,1080) and (1920,0,3200,1024) and a mode width of 3200, the screen width is
  // 1920, the virtual width is 3200 and the monitor count is 2. With no usable monitor, the mode's
  // size is used for both and the count is still 1.
  Integer count = 0;
  const RECT* primary = nullptr;
  for (const RECT& r : mode.monitors) {
    if (r.right <= r.left || r.bottom <= r.top) continue;
    if (primary == nullptr) primary = &r;
    ++count;
  }
  SizeMetrics(s, primary ? primary->right - primary->left : mode.width,
              primary ? primary->bottom - primary->top : mode.height);
  s.Metrics[SM_CXVIRTUALSCREEN] = mode.width;
  s.Metrics[SM_CYVIRTUALSCREEN] = mode.height;
  s.Metrics[SM_CMONITORS] = std::max<Integer>(1, count);
}

// Restores the default colours and clears every Fixed flag, so all metrics scale again. Metrics
// not named below stay 0, including the virtual screen's origin. The DPI-scaled entries hold their
// 96-DPI sizes.
void ResetLocked(System& s) LARK_REQUIRES(s.Lock) {
  for (Integer i = 0; i < COLOR_COUNT; ++i) s.Colors[i] = kDefaultColors[i];
  for (Integer& m : s.Metrics) m = 0;
  for (bool& f : s.Fixed) f = false;
  Integer* m = s.Metrics;
  m[SM_CXVSCROLL] = 17;
  m[SM_CYHSCROLL] = 17;
  m[SM_CYCAPTION] = 19;
  m[SM_CXBORDER] = 1;
  m[SM_CYBORDER] = 1;
  m[SM_CXDLGFRAME] = 3;
  m[SM_CYDLGFRAME] = 3;
  m[SM_CYVTHUMB] = 17;
  m[SM_CXHTHUMB] = 17;
  m[SM_CXICON] = 32;
  m[SM_CYICON] = 32;
  m[SM_CXCURSOR] = 32;
  m[SM_CYCURSOR] = 32;
  m[SM_CYMENU] = 19;
  m[SM_CYVSCROLL] = 17;
  m[SM_CXHSCROLL] = 17;
  m[SM_CXMIN] = 112;
  m[SM_CYMIN] = 27;
  m[SM_CXSIZE] = 18;
  m[SM_CYSIZE] = 18;
  m[SM_CXFRAME] = 4;
  m[SM_CYFRAME] = 4;
  m[SM_CXDOUBLECLK] = 4;
  m[SM_CYDOUBLECLK] = 4;
  m[SM_CXICONSPACING] = 75;
  m[SM_CYICONSPACING] = 75;
  m[SM_CXEDGE] = 2;
  m[SM_CYEDGE] = 2;
  m[SM_CXSMICON] = 16;
  m[SM_CYSMICON] = 16;
  m[SM_CYSMCAPTION] = 15;
  m[SM_CXDRAG] = 4;
  m[SM_CYDRAG] = 4;
  m[SM_CMONITORS] = 1;
  m[SM_CXFOCUSBORDER] = 1;
  m[SM_CYFOCUSBORDER] = 1;
  // The screen-size metrics start from a default-constructed mode, not the display's current one;
  // FollowScreenMode pulls in the real size.
  const larkwin::ScreenMode mode;
  SizeMetrics(s, mode.width, mode.height);
}

// The tables are reset exactly once, the first time any caller reaches them through this function.
System& Ready() {
  System& s = Sys();
  static std::once_flag once;
  std::call_once(once, [&] {
    MutexLock lock(s.Lock);
    ResetLocked(s);
  });
  return s;
}

}  // namespace

// The screen's pixels as the display backend hands them out, as a bitmap GDI draws
// on. The bitmap is made again only when the backend hands out other pixels.
std::shared_ptr<BitmapObj> ScreenBitmap() {
  // Returns null while the backend has no pixels or an empty view.
  const larkwin::ScreenPixels pixels = larkwin::Display().Screen();
  const larkwin::PixelView& v = pixels.view;
  if (v.bits == nullptr || v.width <= 0 || v.height <= 0) return nullptr;
  struct Made {
    Mutex lock;
    larkwin::PixelView view LARK_GUARDED_BY(lock);
    const void* block LARK_GUARDED_BY(lock) = nullptr;
    std::shared_ptr<BitmapObj> bitmap LARK_GUARDED_BY(lock);
  };
  static NoDestructor<Made> made;
  MutexLock guard(made->lock);
  const larkwin::PixelView was = made->view;
  // The cached bitmap is reused only if both the kept block and every field of the view match. A
  // new block at the same address, or a new stride or format, builds a new bitmap.
  if (made->bitmap && made->block == pixels.keep.get() && was.bits == v.bits && was.width == v.width &&
      was.height == v.height && was.stride == v.stride && was.format == v.format) {
    return made->bitmap;
  }
  // The surface holds on to the backend's block for as long as a DC draws on it.
  std::shared_ptr<Surface> surface(new Surface, [keep = pixels.keep](Surface* s) {
    (void)keep;
    delete s;
  });
  surface->Width = v.width;
  surface->Height = v.height;
  surface->Bpp = larkwin::BytesPerPixel(v.format) * 8;
  surface->Stride = v.stride;
  surface->TopDown = true;
  surface->Bits = v.bits;
  // RGB565 packs red, green and blue into 5, 6 and 5 bits; other formats take the default masks.
  if (v.format == larkwin::PixelFormat::Rgb565) {
    surface->Masks[0] = 0xF800;
    surface->Masks[1] = 0x07E0;
    surface->Masks[2] = 0x001F;
  } else {
    SetDefaultMasks(*surface);
  }
  SetStandardColors(*surface);
  auto bitmap = std::make_shared<BitmapObj>();
  bitmap->Surf = std::move(surface);
  bitmap->Stock = true;
  // The view and block are recorded only after the bitmap is built, so a failed early return
  // leaves the cache as it was.
  made->view = v;
  made->block = pixels.keep.get();
  made->bitmap = bitmap;
  return bitmap;
}

// The display's mode is read on each call; nothing here caches it.
ScreenInfo CurrentScreen() {
  const larkwin::ScreenMode m = larkwin::Display().Mode();
  ScreenInfo info;
  info.Width = m.width;
  info.Height = m.height;
  info.Bpp = m.bitsPerPixel;
  info.DpiX = m.dpiX;
  info.DpiY = m.dpiY;
  return info;
}

// Sizes above 16384 in either direction are rejected, as are depths other than 8, 16, 24 and 32.
// The metrics are rebuilt from the mode the display reports after SetMode, not from the requested
// one. The origin metrics are left unchanged.
bool SetScreen(Integer width, Integer height, Integer bpp) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return false;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  larkwin::ScreenMode mode = larkwin::Display().Mode();
  mode.width = width;
  mode.height = height;
  mode.bitsPerPixel = bpp;
  if (!larkwin::Display().SetMode(mode)) return false;
  System& s = Ready();
  MutexLock lock(s.Lock);
  MonitorMetrics(s, larkwin::Display().Mode());
  return true;
}

// MonitorMetrics writes the size metrics even where SetMetric marked them fixed; the Fixed flag
// only stops scaling.
void FollowScreenMode() {
  const larkwin::ScreenMode mode = larkwin::Display().Mode();
  System& s = Ready();
  MutexLock lock(s.Lock);
  MonitorMetrics(s, mode);
  s.Metrics[SM_XVIRTUALSCREEN] = mode.originX;
  s.Metrics[SM_YVIRTUALSCREEN] = mode.originY;
}

// The lock is released in the inner block before RecomposeScreen runs, so it is not held during
// that call.
bool SetScreenOrigin(Integer x, Integer y) {
  larkwin::ScreenMode mode = larkwin::Display().Mode();
  mode.originX = x;
  mode.originY = y;
  if (!larkwin::Display().SetMode(mode)) return false;
  {
    System& s = Ready();
    MutexLock lock(s.Lock);
    s.Metrics[SM_XVIRTUALSCREEN] = x;
    s.Metrics[SM_YVIRTUALSCREEN] = y;
  }
  larkwin::RecomposeScreen();
  return true;
}

// The result of SetMode is ignored. No metric needs updating, because the scaled metrics are
// stored at 96 DPI and scaled as they are read.
void SetDpi(Integer x, Integer y) {
  larkwin::ScreenMode mode = larkwin::Display().Mode();
  mode.dpiX = x;
  mode.dpiY = y;
  larkwin::Display().SetMode(mode);
}

// Out-of-range indices are ignored, and the colour's top byte is dropped.
void SetSysColorValue(Integer index, COLORREF color) {
  if (index < 0 || index >= COLOR_COUNT) return;
  System& s = Ready();
  MutexLock lock(s.Lock);
  s.Colors[index] = color & 0xFFFFFF;
}

// Marking the metric fixed makes GetSystemMetrics return it exactly as set, unscaled, even for
// entries that normally follow the DPI.
void SetMetric(Integer index, Integer value) {
  if (index < 0 || index >= SM_COUNT) return;
  System& s = Ready();
  MutexLock lock(s.Lock);
  s.Metrics[index] = value;
  s.Fixed[index] = true;
}

// Order matters: the null backend is reset first, and any other display is set back to a default
// mode. Then the tables are reset, and finally the sizes and origin are taken from the display's
// mode.
void ResetSystem() {
  larkwin::NullBackend().Reset();
  if (&larkwin::Display() != &larkwin::NullBackend()) larkwin::Display().SetMode(larkwin::ScreenMode{});
  {
    System& s = Ready();
    MutexLock lock(s.Lock);
    ResetLocked(s);
  }
  // A display whose screen keeps its own size (a real one) keeps its metrics.
  FollowScreenMode();
}

}  // namespace gdi

using gdi::AddObject;
using gdi::CurrentScreen;
using gdi::Find;
using gdi::FindDC;
using gdi::Kind;
using gdi::NearestIndex;
using gdi::PaletteObj;
using gdi::PrinterCaps;
using gdi::Ready;
using gdi::RgbOf;
using gdi::ScreenInfo;
using gdi::System;

// An unknown DC yields 0 with ERROR_INVALID_HANDLE. Printer DCs answer from their PrinterCaps; all
// other DCs answer from the current screen.
Integer GetDeviceCaps(HDC hdc, Integer index) {
  auto dc = FindDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (dc->Printer) {
    const PrinterCaps& p = *dc->Printer;
    switch (index) {
      case DRIVERVERSION: return 0x4000;
      case TECHNOLOGY: return DT_RASPRINTER;
      // Millimetres are pixels times 25.4 over DPI, which MulDiv rounds. For example, 4960 pixels
      // at 600 DPI gives 1259840 / 6000, which rounds to 210.
      case HORZSIZE: return MulDiv(p.Width, 254, p.DpiX * 10);
      case VERTSIZE: return MulDiv(p.Height, 254, p.DpiY * 10);
      case HORZRES:
      case PHYSICALWIDTH: return p.Width;
      case VERTRES:
      case PHYSICALHEIGHT: return p.Height;
      case BITSPIXEL: return 24;
      case PLANES: return 1;
      case NUMBRUSHES:
      case NUMPENS:
      case NUMCOLORS: return -1;
      case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
      case LOGPIXELSX: return p.DpiX;
      case LOGPIXELSY: return p.DpiY;
      case COLORRES: return 24;
      default: return 0;
    }
  }
  // A depth of 8 bits or less counts as palettised. That gives 20 reserved colours, a 256-entry
  // palette, 18-bit colour resolution and RC_PALETTE.
  ScreenInfo sc = CurrentScreen();
  bool palettised = sc.Bpp <= 8;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // For example, 1024 pixels at 96 DPI gives 260096 / 960, which rounds to 271 mm.
    case HORZSIZE: return MulDiv(sc.Width, 254, sc.DpiX * 10);
    case VERTSIZE: return MulDiv(sc.Height, 254, sc.DpiY * 10);
    case HORZRES: return sc.Width;
    case VERTRES: return sc.Height;
    case BITSPIXEL: return sc.Bpp;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return palettised ? 20 : -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (palettised ? RC_PALETTE : 0);
    case LOGPIXELSX: return sc.DpiX;
    case LOGPIXELSY: return sc.DpiY;
    case SIZEPALETTE: return palettised ? 256 : 0;
    case NUMRESERVED: return palettised ? 20 : 0;
    case COLORRES: return palettised ? 18 : 24;
    default: return 0;
  }
}

// Out-of-range indices give 0. The value and its flag are read under the lock, and the scaling
// happens after the lock is released.
Integer GetSystemMetrics(Integer index) {
  if (index < 0 || index >= SM_COUNT) return 0;
  Integer value = 0;
  bool scaled = false;
  {
    System& s = Ready();
    MutexLock lock(s.Lock);
    value = s.Metrics[index];
    scaled = !s.Fixed[index] && gdi::ScalesWithDpi(index);
  }
  return scaled ? ScaleToSystemDpi(value) : value;
}

UINT GetDpiForSystem() {
  // The interface scales in steps of a quarter (100 %, 125 %, 150 %...), as desktops
  // scale theirs: a screen of 100 DPI (an X server's default size) draws it as at 96.
  const Integer dpi = CurrentScreen().DpiY;
  // The DPI is rounded to the nearest multiple of 24, with 96 as the floor. For example, 100 gives
  // 112 / 24 * 24 = 96, 110 gives 120, 144 stays 144, and 72 becomes 72, then rises to 96.
  return static_cast<UINT>(std::max<Integer>(96, (dpi + 12) / 24 * 24));
}

// For example, 17 at 144 DPI is MulDiv(17, 144, 96) = 25.5, which rounds to 26.
Integer ScaleToSystemDpi(Integer length) {
  const UINT dpi = GetDpiForSystem();
  return dpi == 96 ? length : MulDiv(length, static_cast<Integer>(dpi), 96);
}

// An out-of-range index gives 0, the same value as black.
COLORREF GetSysColor(Integer index) {
  if (index < 0 || index >= COLOR_COUNT) return 0;
  System& s = Ready();
  MutexLock lock(s.Lock);
  return s.Colors[index];
}

// ---------------------------------------------------------------------------------
// Palettes.

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // A palette with zero entries is rejected. The entries are copied, so the caller's LOGPALETTE
  // can be freed afterwards.
  if (!palette || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto p = std::make_shared<PaletteObj>();
  p->Entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return AddObject(p);
}

// A null output asks for the entry count. The count is clamped to the entries past start; for
// example, 16 entries, start 10 and 20 requested copy 6.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT entries, PALETTEENTRY* out) {
  auto p = Find<PaletteObj>(palette, Kind::Palette);
  if (!p) return 0;
  UINT size = static_cast<UINT>(p->Entries.size());
  if (!out) return size;
  if (start >= size) return 0;
  UINT n = std::min(entries, size - start);
  std::copy(p->Entries.begin() + start, p->Entries.begin() + start + n, out);
  return n;
}

// Stock palettes and null input are refused. Writes are clamped as in GetPaletteEntries and never
// grow the palette.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT entries, const PALETTEENTRY* in) {
  auto p = Find<PaletteObj>(palette, Kind::Palette);
  if (!p || !in || p->Stock) return 0;
  UINT size = static_cast<UINT>(p->Entries.size());
  if (start >= size) return 0;
  UINT n = std::min(entries, size - start);
  std::copy(in, in + n, p->Entries.begin() + start);
  return n;
}

// Each entry is repacked as an RGBQUAD in blue, green, red order for NearestIndex. An unknown or
// empty palette gives CLR_INVALID, and the colour's top byte is dropped before matching.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  auto p = Find<PaletteObj>(palette, Kind::Palette);
  if (!p || p->Entries.empty()) return CLR_INVALID;
  std::vector<RGBQUAD> table;
  table.reserve(p->Entries.size());
  for (const PALETTEENTRY& e : p->Entries) table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  return static_cast<UINT>(NearestIndex(table.data(), static_cast<Integer>(table.size()), RgbOf(color & 0xFFFFFF)));
}
