// The frame store: the screen's pixels with the shown top-level windows composed onto
// them in z-order, and the last frame of each window, kept for any display backend.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/rtl/Mutex.h"
#include "platform/win/Display.h"
#include "platform/win/GdiInternal.h"

namespace larkwin {

// Formats outside the four cases fall through to 4 bytes, the same width as Bgrx32.
Integer BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bgrx32: return 4;
    case PixelFormat::Bgr24: return 3;
    case PixelFormat::Rgb565: return 2;
    case PixelFormat::Indexed8: return 1;
  }
  return 4;
}

// Any depth other than 8, 16 or 24 maps to Bgrx32; SetMode only accepts 8, 16, 24 and 32.
PixelFormat ScreenPixelFormat(Integer bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8: return PixelFormat::Indexed8;
    case 16: return PixelFormat::Rgb565;
    case 24: return PixelFormat::Bgr24;
    default: return PixelFormat::Bgrx32;
  }
}

// The last frame of a window (outside the anonymous namespace: the store's state,
// a class of the header, holds them).
struct WindowFrame {
  // Zero until the first Present; Shows and Frame treat a zero width as no frame yet.
  Integer width = 0;
  Integer height = 0;
  // Holds width * height pixels whenever width is nonzero, because Present resizes it and sets the
  // sizes together.
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  TopLevelState state;
};

namespace {

// The screen's block: a top-down surface in the mode's format, filled with the
// desktop's colour.
std::shared_ptr<gdi::Surface> NewScreen(const ScreenMode& m) {
  // Returns nullptr when allocation fails, and every caller checks for that before using the
  // surface.
  auto s = std::make_shared<gdi::Surface>();
  if (!gdi::AllocateSurface(*s, m.width, m.height, m.bitsPerPixel, true)) return nullptr;
  if (m.bitsPerPixel == 16) {
    // At 16 bits the masks are 5-6-5: red in the top 5 bits, green in the middle 6, blue in the
    // low 5.
    s->Masks[0] = 0xF800;
    s->Masks[1] = 0x07E0;
    s->Masks[2] = 0x001F;
  } else {
    gdi::SetDefaultMasks(*s);
  }
  gdi::SetStandardColors(*s);
  gdi::ColorEncoder enc(*s);
  // One row holding the desktop colour, already encoded in the surface's format, is written into
  // every row of the surface.
  std::vector<uint32_t> row(static_cast<size_t>(m.width), enc(gdi::RgbOf(GetSysColor(COLOR_BACKGROUND))));
  for (Integer y = 0; y < m.height; ++y) gdi::WriteValues(*s, y, 0, m.width, row.data());
  return s;
}

RECT Intersect(const RECT& a, const RECT& b) {
  // Disjoint rectangles come out empty instead of inverted: a={0,0,10,10} and b={20,0,30,10} give
  // {20,0,10,10}, which is clamped to {20,0,20,10}, width 0.
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool Shows(const WindowFrame& f) { return f.state.visible && !f.state.minimized && f.width > 0; }

// Composes the screen area `area` (screen coordinates) from the desktop colour and
// the frames, bottom first, into rows of 0x00RRGGBB pixels.
void ComposeInto(const std::map<HWND, WindowFrame>& frames, const std::vector<HWND>& topFirst, const RECT& area,
                 std::vector<uint32_t>& out) {
  // A negative width or height is clamped to zero, so an inverted area gives an empty output.
  const Integer w = area.right - area.left, h = area.bottom - area.top;
  out.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)),
             gdi::RgbOf(GetSysColor(COLOR_BACKGROUND)));
  // Walking the top-first list backwards paints the bottom window first, so each higher window
  // overwrites the ones below it; windows without a shown frame are skipped.
  for (auto it = topFirst.rbegin(); it != topFirst.rend(); ++it) {
    auto f = frames.find(*it);
    if (f == frames.end() || !Shows(f->second)) continue;
    const WindowFrame& fr = f->second;
    // The window's extent comes from its frame's own size, not from the right and bottom of its
    // state rect.
    const RECT at{fr.state.rect.left, fr.state.rect.top, fr.state.rect.left + fr.width, fr.state.rect.top + fr.height};
    const RECT r = Intersect(at, area);
    for (Integer y = r.top; y < r.bottom; ++y) {
      // Offsets are relative to each rectangle: for a window at left 100 and an area at left 150,
      // copying starts at the window's column 50 and the output's column 0.
      const uint32_t* src = fr.pixels.data() + static_cast<size_t>(y - at.top) * fr.width + (r.left - at.left);
      uint32_t* dst = out.data() + static_cast<size_t>(y - area.top) * w + (r.left - area.left);
      std::memcpy(dst, src, static_cast<size_t>(r.right - r.left) * 4);
    }
  }
}

// The screen's area in screen coordinates.
RECT ScreenArea(const ScreenMode& m) {
  return RECT{m.originX, m.originY, m.originX + m.width, m.originY + m.height};
}

}  // namespace

struct FrameStore::State {
  Mutex mutex;
  ScreenMode mode LARK_GUARDED_BY(mutex);
  std::shared_ptr<gdi::Surface> screen LARK_GUARDED_BY(mutex);
  std::map<HWND, WindowFrame> frames LARK_GUARDED_BY(mutex);

  // Writes rows of rgb (width a row) into the screen at the area's place (screen
  // coordinates, inside the screen).
  void WriteLocked(const RECT& area, const uint32_t* rgb) LARK_REQUIRES(mutex) {
    // The caller must make sure the screen exists and that the area lies inside the screen,
    // because nothing is clipped here.
    gdi::Surface& s = *screen;
    gdi::ColorEncoder enc(s);
    const Integer w = area.right - area.left;
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (Integer y = area.top; y < area.bottom; ++y) {
      enc.EncodeRow(rgb + static_cast<size_t>(y - area.top) * w, row.data(), w);
      // Subtracting the mode's origin turns screen coordinates into surface coordinates. Each row
      // is first encoded from 0x00RRGGBB into the surface's format.
      gdi::WriteValues(s, y - mode.originY, area.left - mode.originX, w, row.data());
    }
  }

  // Composes the screen's pixels again inside area (screen coordinates).
  void ComposeLocked(const std::vector<HWND>& topFirst, RECT area) LARK_REQUIRES(mutex) {
    // Clipping to the screen comes first; an area that ends up empty, or a missing screen, leaves
    // the surface as it was.
    area = Intersect(area, ScreenArea(mode));
    if (area.right <= area.left || area.bottom <= area.top || !screen) return;
    std::vector<uint32_t> pixels;
    ComposeInto(frames, topFirst, area, pixels);
    WriteLocked(area, pixels.data());
  }
};

FrameStore::FrameStore() : state_(std::make_unique<State>()) {}
FrameStore::~FrameStore() = default;

void FrameStore::WindowChanged(HWND hWnd, const TopLevelState& state) {
  const std::vector<HWND> order = ShownTopLevelWindows();
  MutexLock lock(state_->mutex);
  // A window with no entry yet gets a default frame with width 0, so it is not shown until it
  // presents.
  WindowFrame& f = state_->frames[hWnd];
  const bool moved = f.state.visible != state.visible || f.state.minimized != state.minimized ||
                     std::memcmp(&f.state.rect, &state.rect, sizeof(RECT)) != 0;
  const RECT before = f.state.rect;
  const bool showedBefore = Shows(f);
  f.state = state;
  // Compose what the change uncovered or covered, in the order windows are stacked now.
  if (!moved) return;
  RECT area = ScreenArea(state_->mode);
  // If the window was shown before and after, the bounding box of both rects is composed:
  // {0,0,100,100} moving to {50,0,150,100} gives {0,0,150,100}. If only the old one showed, the
  // old rect is used; otherwise the new rect.
  if (showedBefore && Shows(f)) {
    area = RECT{std::min(before.left, state.rect.left), std::min(before.top, state.rect.top),
                std::max(before.right, state.rect.right), std::max(before.bottom, state.rect.bottom)};
  } else if (showedBefore) {
    area = before;
  } else {
    area = state.rect;
  }
  state_->ComposeLocked(order, area);
}

void FrameStore::Restack(const std::vector<HWND>& topFirst) {
  MutexLock lock(state_->mutex);
  // A missing screen means there is nothing to compose, so the call returns at once.
  if (!state_->screen) return;
  // Only where shown windows are can the stacking change what is seen.
  RECT area{0, 0, 0, 0};
  for (HWND h : topFirst) {
    auto it = state_->frames.find(h);
    if (it == state_->frames.end() || !Shows(it->second)) continue;
    const RECT& r = it->second.state.rect;
    // The first shown window's rect starts the union, and each later one widens it. With no shown
    // windows the area stays empty and ComposeLocked does nothing.
    if (area.right <= area.left) {
      area = r;
    } else {
      area = RECT{std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
                  std::max(area.bottom, r.bottom)};
    }
  }
  state_->ComposeLocked(topFirst, area);
}

void FrameStore::WindowDestroyed(HWND hWnd) {
  TopLevelState gone;
  {
    MutexLock lock(state_->mutex);
    auto it = state_->frames.find(hWnd);
    if (it == state_->frames.end()) return;
    // The state is copied and the lock released, because WindowChanged takes the mutex itself.
    gone = it->second.state;
  }
  gone.visible = false;
  // Passing the state on as hidden makes WindowChanged recompose the old rect without this window,
  // while its entry still exists. The entry is erased only afterwards.
  WindowChanged(hWnd, gone);
  MutexLock lock(state_->mutex);
  state_->frames.erase(hWnd);
}

void FrameStore::Present(HWND hWnd, const RECT& dirty, const PixelView& surface) {
  // Only Bgrx32 surfaces are taken; any other format, or null bits, is ignored.
  if (surface.bits == nullptr || surface.format != PixelFormat::Bgrx32) return;
  RECT screenArea;
  {
    MutexLock lock(state_->mutex);
    WindowFrame& f = state_->frames[hWnd];
    // A size change keeps the overlapping top-left part and zeroes the rest. Going from 100x50 to
    // 80x60 copies 50 rows of 80 pixels and leaves rows 50 to 59 black.
    if (f.width != surface.width || f.height != surface.height) {
      std::vector<uint32_t> resized(static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height), 0);
      for (Integer y = 0; y < std::min(f.height, surface.height); ++y)
        std::memcpy(resized.data() + static_cast<size_t>(y) * surface.width,
                    f.pixels.data() + static_cast<size_t>(y) * f.width,
                    static_cast<size_t>(std::min(f.width, surface.width)) * 4);
      f.pixels.swap(resized);
      f.width = surface.width;
      f.height = surface.height;
    }
    // The dirty rectangle is clipped to the surface before copying, so it may lie partly outside
    // the window.
    const RECT r = Intersect(dirty, RECT{0, 0, surface.width, surface.height});
    for (Integer y = r.top; y < r.bottom; ++y) {
      std::memcpy(f.pixels.data() + static_cast<size_t>(y) * f.width + r.left,
                  surface.bits + static_cast<size_t>(y) * surface.stride + static_cast<size_t>(r.left) * 4,
                  static_cast<size_t>(r.right - r.left) * 4);
    }
    // The window's top-left moves the dirty rect onto the screen: dirty {10,10,20,20} of a window
    // at (100,50) becomes {110,60,120,70}.
    screenArea = RECT{r.left + f.state.rect.left, r.top + f.state.rect.top, r.right + f.state.rect.left,
                      r.bottom + f.state.rect.top};
  }
  const std::vector<HWND> order = ShownTopLevelWindows();
  MutexLock lock(state_->mutex);
  state_->ComposeLocked(order, screenArea);
}

ScreenMode FrameStore::Mode() {
  MutexLock lock(state_->mutex);
  return state_->mode;
}

bool FrameStore::SetMode(const ScreenMode& mode) {
  if (mode.width < 1 || mode.height < 1 || mode.width > 16384 || mode.height > 16384) return false;
  if (mode.bitsPerPixel != 8 && mode.bitsPerPixel != 16 && mode.bitsPerPixel != 24 && mode.bitsPerPixel != 32)
    return false;
  MutexLock lock(state_->mutex);
  const ScreenMode old = state_->mode;
  // When only the origin differs, the surface is kept and only the mode is updated. Otherwise a
  // fresh desktop-coloured surface replaces it, and no frames are composed onto the new one.
  if (state_->screen && old.width == mode.width && old.height == mode.height &&
      old.bitsPerPixel == mode.bitsPerPixel) {
    state_->mode = mode;
    return true;
  }
  auto screen = NewScreen(mode);
  if (!screen) return false;
  state_->screen = screen;
  state_->mode = mode;
  return true;
}

ScreenPixels FrameStore::Screen() {
  MutexLock lock(state_->mutex);
  // The screen surface is created lazily, on the first call here.
  if (!state_->screen) state_->screen = NewScreen(state_->mode);
  ScreenPixels out;
  if (!state_->screen) return out;
  const gdi::Surface& s = *state_->screen;
  out.view.bits = s.Bits;
  out.view.width = s.Width;
  out.view.height = s.Height;
  out.view.stride = s.Stride;
  out.view.format = ScreenPixelFormat(s.Bpp);
  // This extra shared reference keeps the surface, and so view.bits, alive even if SetMode or
  // Reset later replaces state_->screen.
  out.keep = state_->screen;
  return out;
}

void FrameStore::WriteScreen(Integer left, Integer top, Integer width, Integer height, const uint32_t* rgb) {
  MutexLock lock(state_->mutex);
  if (!state_->screen || width <= 0 || height <= 0) return;
  const RECT given{left, top, left + width, top + height};
  // The given rows may lie partly off screen. For left -10 and width 30 on a screen starting at 0,
  // the area starts at 0 with w 20, and each source row is read from column 10.
  const RECT area = Intersect(given, ScreenArea(state_->mode));
  if (area.right <= area.left || area.bottom <= area.top) return;
  // The part inside the screen, as rows of its own width.
  const Integer w = area.right - area.left;
  std::vector<uint32_t> rows(static_cast<size_t>(w) * static_cast<size_t>(area.bottom - area.top));
  for (Integer y = area.top; y < area.bottom; ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(y - area.top) * w,
                rgb + static_cast<size_t>(y - top) * width + (area.left - left), static_cast<size_t>(w) * 4);
  }
  state_->WriteLocked(area, rows.data());
}

bool FrameStore::Frame(HWND hWnd, std::vector<uint32_t>* pixels, Integer* width, Integer* height) {
  MutexLock lock(state_->mutex);
  auto it = state_->frames.find(hWnd);
  // Returns false both for unknown windows and for windows that have not presented yet.
  if (it == state_->frames.end() || it->second.width == 0) return false;
  if (pixels) *pixels = it->second.pixels;
  if (width) *width = it->second.width;
  if (height) *height = it->second.height;
  return true;
}

FrameStore::FrameAccess::FrameAccess(FrameStore& s, HWND hWnd) : store(s) {
  // The mutex stays locked from here until the destructor runs, so the view's bits stay valid and
  // every other store call waits. When there is no frame, the view is left at its defaults.
  store.state_->mutex.Lock();
  auto it = store.state_->frames.find(hWnd);
  if (it == store.state_->frames.end() || it->second.width == 0) return;
  WindowFrame& f = it->second;
  view.bits = reinterpret_cast<uint8_t*>(f.pixels.data());
  view.width = f.width;
  view.height = f.height;
  view.stride = f.width * 4;
  view.format = PixelFormat::Bgrx32;
}

FrameStore::FrameAccess::~FrameAccess() { store.state_->mutex.Unlock(); }

void FrameStore::ComposeScreen(std::vector<uint32_t>* pixels, Integer* width, Integer* height) {
  const std::vector<HWND> order = ShownTopLevelWindows();
  MutexLock lock(state_->mutex);
  // The whole screen is composed into 0x00RRGGBB rows from the frames alone. The screen surface is
  // not read and need not exist.
  const RECT all = ScreenArea(state_->mode);
  std::vector<uint32_t> out;
  ComposeInto(state_->frames, order, all, out);
  if (pixels) pixels->swap(out);
  if (width) *width = state_->mode.width;
  if (height) *height = state_->mode.height;
}

void FrameStore::Reset() {
  MutexLock lock(state_->mutex);
  // Reset restores the default mode and builds a new screen, but the stored window frames are
  // kept.
  state_->mode = ScreenMode{};
  state_->screen = NewScreen(state_->mode);
}

}  // namespace larkwin
