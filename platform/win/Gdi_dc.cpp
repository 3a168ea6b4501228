// Device contexts: creation, selection, saved states, colours, modes and origins.
#include <algorithm>
#include <utility>

#include "platform/win/Display.h"
#include "platform/win/GdiInternal.h"

namespace gdi {

// The bitmap that drawing lands on. A screen DC always uses the screen bitmap, and a window DC
// always uses its fixed surface. Only other DCs use the bitmap selected into their state, which
// SelectObject and RestoreDC can change.
std::shared_ptr<BitmapObj> DCObj::Target() const {
  if (Screen) return ScreenBitmap();
  if (Fixed) return Fixed;
  return St.Bitmap;
}

// A COLORREF whose top byte is 1 is read as a palette index in its low 16 bits and looked up in
// the selected palette. An index past the end falls back to entry 0, so index 300 in a 256-entry
// palette gives entry 0. Any other value, or a DC whose palette is missing or empty, keeps only
// its low 24 bits and goes through RgbOf.
uint32_t ResolveColor(const DCState& st, COLORREF c) {
  if ((c >> 24) == 1 && st.Palette && !st.Palette->Entries.empty()) {
    size_t i = c & 0xFFFF;
    if (i >= st.Palette->Entries.size()) i = 0;
    const PALETTEENTRY& e = st.Palette->Entries[i];
    // The palette entry is packed as 0x00RRGGBB.
    return (uint32_t{e.peRed} << 16) | (uint32_t{e.peGreen} << 8) | e.peBlue;
  }
  return RgbOf(c & 0xFFFFFF);
}

namespace {

// Swaps a selected object of one kind, keeping the counts and deferred deletes.
template <class T>
HGDIOBJ Swap(std::shared_ptr<T>& slot, std::shared_ptr<T> obj) {
  // The table lock covers the whole swap, so the counts and the slot change together. Selecting
  // the object already in the slot returns its handle and leaves the counts as they are. Otherwise
  // the new object is counted before it takes the slot, the old one is dropped afterwards, and the
  // old handle is returned (0 for an empty slot).
  std::lock_guard lock(TableLock());
  std::shared_ptr<T> old = slot;
  if (old == obj) return old ? old->Handle : 0;
  AddSelection(obj);
  slot = obj;
  HGDIOBJ h = old ? old->Handle : 0;
  DropSelection(old);
  return h;
}

// Returns 0 and changes nothing for screen and window DCs, whose target never moves. It does the
// same for a non-stock bitmap already held by another DC. A non-stock bitmap records its holder in
// SelectedIn, while stock bitmaps never record one, so one stock bitmap can sit in several DCs at
// once.
HBITMAP SwapBitmap(DCObj& dc, std::shared_ptr<BitmapObj> bmp) {
  std::lock_guard lock(TableLock());
  if (dc.Screen || dc.Fixed) return 0;
  if (!bmp->Stock && bmp->SelectedIn != 0 && bmp->SelectedIn != dc.Handle) return 0;
  std::shared_ptr<BitmapObj> old = dc.St.Bitmap;
  if (old == bmp) return old->Handle;
  if (old && !old->Stock) old->SelectedIn = 0;
  if (!bmp->Stock) bmp->SelectedIn = dc.Handle;
  AddSelection(bmp);
  dc.St.Bitmap = bmp;
  HBITMAP h = old ? old->Handle : 0;
  DropSelection(old);
  return h;
}

HDC NewDC(bool screen) {
  auto dc = std::make_shared<DCObj>();
  dc->Screen = screen;
  SelectInitial(*dc);
  if (screen) {
    // Screen coordinates on the screen's surface, whose first pixel is the screen's
    // top-left (below 0 on a virtual screen reaching left of or above the primary).
    const larkwin::ScreenMode mode = larkwin::Display().Mode();
    // For example, a virtual screen whose origin is (-1920, 0) gives DevOrg (1920, 0), so screen x
    // -1920 lands on surface column 0.
    dc->St.DevOrg = POINT{-mode.originX, -mode.originY};
  }
  return AddObject(dc);
}

}  // namespace

HDC NewScreenDC() { return NewDC(true); }

// A window DC draws into the caller's surface instead of a selected bitmap. The bitmap
// SelectInitial picked is taken out of the selection counts under the table lock and cleared, and
// Target then returns Fixed. The visible region becomes both the system clip and the starting
// clip; SysClip must take its copy before the region is moved into Clip.
HDC NewWindowDC(HWND hWnd, std::shared_ptr<BitmapObj> surface, POINT origin, Region visible) {
  auto dc = std::make_shared<DCObj>();
  dc->Screen = false;
  SelectInitial(*dc);
  {
    std::lock_guard lock(TableLock());
    DropSelection(dc->St.Bitmap);
    dc->St.Bitmap.reset();
  }
  dc->Window = hWnd;
  dc->Fixed = std::move(surface);
  dc->St.DevOrg = origin;
  dc->SysClip = visible;
  dc->St.Clip = std::move(visible);
  return AddObject(dc);
}

// Sizes of 0 or less become 1, so the surface is at least 1x1. A failed allocation returns null.
// The surface is marked stock, so SwapBitmap never ties it to one DC through SelectedIn.
std::shared_ptr<BitmapObj> NewWindowSurface(Integer width, Integer height) {
  auto b = std::make_shared<BitmapObj>();
  b->Surf = std::make_shared<Surface>();
  if (!AllocateSurface(*b->Surf, std::max<Integer>(width, 1), std::max<Integer>(height, 1), 32, true))
    return nullptr;
  SetDefaultMasks(*b->Surf);
  b->Stock = true;
  return b;
}

namespace {

// Runs f on the DC behind hdc, or sets ERROR_INVALID_HANDLE and returns fail when the handle names
// no DC. The getters and setters below share this failure path through it.
template <class T, class F>
T WithDC(HDC hdc, T fail, F f) {
  auto dc = FindDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return fail;
  }
  return f(*dc);
}

// One routine serves every POINT member of DCState, chosen by the member pointer. It stores the
// old point in previous when that is given, then either adds (x, y) or replaces the point. For
// example, WindowOrg (10, 5) offset by (3, -2) becomes (13, 3), and previous receives (10, 5).
BOOL SetOrigin(HDC hdc, POINT DCState::*which, Integer x, Integer y, bool offset, POINT* previous) {
  return WithDC(hdc, FALSE, [&](DCObj& dc) {
    POINT& p = dc.St.*which;
    if (previous) *previous = p;
    if (offset) {
      p.x += x;
      p.y += y;
    } else {
      p = POINT{x, y};
    }
    return TRUE;
  });
}

}  // namespace

}  // namespace gdi

using gdi::AddObject;
using gdi::BitmapObj;
using gdi::BrushObj;
using gdi::DCObj;
using gdi::DCState;
using gdi::DropAllSelections;
using gdi::Find;
using gdi::FindDC;
using gdi::FindObject;
using gdi::FontObj;
using gdi::Kind;
using gdi::NewDC;
using gdi::Object;
using gdi::PaletteObj;
using gdi::PenObj;
using gdi::PrinterCaps;
using gdi::Region;
using gdi::RemoveObject;
using gdi::SelectInitial;
using gdi::SetOrigin;
using gdi::Swap;
using gdi::SwapBitmap;
using gdi::TableLock;
using gdi::WithDC;

// A null hdc is accepted, and a non-null one is only checked to exist. The result is always a
// fresh non-screen DC that takes nothing from hdc.
HDC CreateCompatibleDC(HDC hdc) {
  if (hdc != 0 && !FindDC(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return NewDC(false);
}

// Each of the four sizes must be at least 1, or the call fails with ERROR_INVALID_PARAMETER. The
// printer caps are set before SelectInitial runs.
HDC CreatePrinterDC(Integer width, Integer height, Integer dpiX, Integer dpiY) {
  if (width < 1 || height < 1 || dpiX < 1 || dpiY < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto dc = std::make_shared<DCObj>();
  dc->Printer = PrinterCaps{width, height, dpiX, dpiY};
  SelectInitial(*dc);
  return AddObject(dc);
}

BOOL DeleteDC(HDC hdc) {
  auto dc = FindDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Under the table lock, objects selected in the current state are released before the saved
  // states are dropped and the handle is removed.
  std::lock_guard lock(TableLock());
  DropAllSelections(dc->St);
  dc->Saved.clear();
  RemoveObject(hdc);
  return TRUE;
}

// An object whose delete is pending and which is no longer selected anywhere is refused like an
// unknown handle. Bitmaps, pens, brushes and fonts return the previous handle, or 0 when
// SwapBitmap refuses. A region goes to SelectClipRgn, and the region kind it returns comes back
// cast to a handle, with ERROR mapped to HGDI_ERROR. Palettes take SelectPalette instead and fail
// here with ERROR_INVALID_PARAMETER.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  auto dc = FindDC(hdc);
  auto o = FindObject(obj);
  if (!dc || !o || (o->DeletePending && o->SelectCount == 0)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->ObjKind) {
    case Kind::Bitmap: return SwapBitmap(*dc, std::static_pointer_cast<BitmapObj>(o));
    case Kind::Pen: return Swap(dc->St.Pen, std::static_pointer_cast<PenObj>(o));
    case Kind::Brush: return Swap(dc->St.Brush, std::static_pointer_cast<BrushObj>(o));
    case Kind::Font: return Swap(dc->St.Font, std::static_pointer_cast<FontObj>(o));
    case Kind::Region: {
      Integer kind = SelectClipRgn(hdc, obj);
      return kind == ERROR ? HGDI_ERROR : static_cast<HGDIOBJ>(kind);
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

// OBJ_BITMAP reports Target, so screen and window DCs return their surface. An unknown kind or an
// empty slot gives 0 without setting an error.
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
  return WithDC(hdc, HGDIOBJ{0}, [&](DCObj& dc) -> HGDIOBJ {
    std::shared_ptr<Object> o;
    switch (kind) {
      case OBJ_PEN: o = dc.St.Pen; break;
      case OBJ_BRUSH: o = dc.St.Brush; break;
      case OBJ_FONT: o = dc.St.Font; break;
      case OBJ_BITMAP: o = dc.Target(); break;
      case OBJ_PAL: o = dc.St.Palette; break;
      default: return 0;
    }
    return o ? o->Handle : 0;
  });
}

// Pushes a full copy of the state and returns the new depth, which is the level RestoreDC expects;
// the first save returns 1.
Integer SaveDC(HDC hdc) {
  return WithDC(hdc, 0, [&](DCObj& dc) {
    dc.Saved.push_back(dc.St);
    return static_cast<Integer>(dc.Saved.size());
  });
}

// A negative savedDC counts back from the newest save: with 3 saves, -1 gives level 3 and -3 gives
// level 1. Zero, or any level outside 1..depth, fails. The chosen state and every newer one are
// removed, so restoring level 2 of 3 leaves one saved state.
BOOL RestoreDC(HDC hdc, Integer savedDC) {
  return WithDC(hdc, FALSE, [&](DCObj& dc) {
    Integer depth = static_cast<Integer>(dc.Saved.size());
    Integer level = savedDC < 0 ? depth + savedDC + 1 : savedDC;
    if (savedDC == 0 || level < 1 || level > depth) return FALSE;
    DCState st = dc.Saved[static_cast<size_t>(level - 1)];
    dc.Saved.resize(static_cast<size_t>(level - 1));
    // Objects go back through the selection bookkeeping; a bitmap meanwhile selected
    // into another DC stays where it is.
    if (st.Bitmap && !dc.Screen && !dc.Fixed) SwapBitmap(dc, st.Bitmap);
    Swap(dc.St.Pen, st.Pen);
    Swap(dc.St.Brush, st.Brush);
    Swap(dc.St.Font, st.Font);
    Swap(dc.St.Palette, st.Palette);
    dc.St.TextColor = st.TextColor;
    dc.St.BkColor = st.BkColor;
    dc.St.BkMode = st.BkMode;
    dc.St.Rop2 = st.Rop2;
    dc.St.StretchMode = st.StretchMode;
    dc.St.PolyFillMode = st.PolyFillMode;
    dc.St.TextAlign = st.TextAlign;
    dc.St.Pos = st.Pos;
    dc.St.WindowOrg = st.WindowOrg;
    dc.St.ViewportOrg = st.ViewportOrg;
    dc.St.BrushOrg = st.BrushOrg;
    // DevOrg is not copied back, and neither is any other state field missing from this list;
    // those keep their current values.
    dc.St.Clip = std::move(st.Clip);
    dc.St.AppClip = st.AppClip;
    return TRUE;
  });
}

// Each setter returns the previous value, and an unknown DC gives CLR_INVALID.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) { return std::exchange(dc.St.TextColor, color); });
}
COLORREF GetTextColor(HDC hdc) {
  return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) { return dc.St.TextColor; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) { return std::exchange(dc.St.BkColor, color); });
}
COLORREF GetBkColor(HDC hdc) {
  return WithDC(hdc, CLR_INVALID, [&](DCObj& dc) { return dc.St.BkColor; });
}
Integer SetBkMode(HDC hdc, Integer mode) {
  // An unsupported mode returns 0 before the handle is looked up. In that case no error is set and
  // the DC is unchanged; the same holds for the other mode setters below.
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  return WithDC(hdc, 0, [&](DCObj& dc) { return std::exchange(dc.St.BkMode, mode); });
}
Integer GetBkMode(HDC hdc) {
  return WithDC(hdc, 0, [&](DCObj& dc) { return dc.St.BkMode; });
}
Integer SetROP2(HDC hdc, Integer mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  return WithDC(hdc, 0, [&](DCObj& dc) { return std::exchange(dc.St.Rop2, mode); });
}
Integer GetROP2(HDC hdc) {
  return WithDC(hdc, 0, [&](DCObj& dc) { return dc.St.Rop2; });
}
Integer SetStretchBltMode(HDC hdc, Integer mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return WithDC(hdc, 0, [&](DCObj& dc) { return std::exchange(dc.St.StretchMode, mode); });
}
Integer GetStretchBltMode(HDC hdc) {
  return WithDC(hdc, 0, [&](DCObj& dc) { return dc.St.StretchMode; });
}
Integer SetPolyFillMode(HDC hdc, Integer mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return WithDC(hdc, 0, [&](DCObj& dc) { return std::exchange(dc.St.PolyFillMode, mode); });
}
Integer GetPolyFillMode(HDC hdc) {
  return WithDC(hdc, 0, [&](DCObj& dc) { return dc.St.PolyFillMode; });
}
// Any alignment is stored unchecked, and GDI_ERROR marks an unknown DC.
UINT SetTextAlign(HDC hdc, UINT align) {
  return WithDC(hdc, static_cast<UINT>(GDI_ERROR), [&](DCObj& dc) { return std::exchange(dc.St.TextAlign, align); });
}
UINT GetTextAlign(HDC hdc) {
  return WithDC(hdc, static_cast<UINT>(GDI_ERROR), [&](DCObj& dc) { return dc.St.TextAlign; });
}

BOOL SetWindowOrgEx(HDC hdc, Integer x, Integer y, POINT* previous) {
  return SetOrigin(hdc, &DCState::WindowOrg, x, y, false, previous);
}
// Offset differs from Set only in the flag passed to SetOrigin.
BOOL OffsetWindowOrgEx(HDC hdc, Integer dx, Integer dy, POINT* previous) {
  return SetOrigin(hdc, &DCState::WindowOrg, dx, dy, true, previous);
}
// A null origin still succeeds for a valid DC.
BOOL GetWindowOrgEx(HDC hdc, POINT* origin) {
  return WithDC(hdc, FALSE, [&](DCObj& dc) {
    if (origin) *origin = dc.St.WindowOrg;
    return TRUE;
  });
}
BOOL SetViewportOrgEx(HDC hdc, Integer x, Integer y, POINT* previous) {
  return SetOrigin(hdc, &DCState::ViewportOrg, x, y, false, previous);
}
BOOL OffsetViewportOrgEx(HDC hdc, Integer dx, Integer dy, POINT* previous) {
  return SetOrigin(hdc, &DCState::ViewportOrg, dx, dy, true, previous);
}
BOOL GetViewportOrgEx(HDC hdc, POINT* origin) {
  return WithDC(hdc, FALSE, [&](DCObj& dc) {
    if (origin) *origin = dc.St.ViewportOrg;
    return TRUE;
  });
}
BOOL SetBrushOrgEx(HDC hdc, Integer x, Integer y, POINT* previous) {
  return SetOrigin(hdc, &DCState::BrushOrg, x, y, false, previous);
}
BOOL GetBrushOrgEx(HDC hdc, POINT* origin) {
  return WithDC(hdc, FALSE, [&](DCObj& dc) {
    if (origin) *origin = dc.St.BrushOrg;
    return TRUE;
  });
}
// The current position is just another origin slot for SetOrigin, so previous receives the old
// position.
BOOL MoveToEx(HDC hdc, Integer x, Integer y, POINT* previous) {
  return SetOrigin(hdc, &DCState::Pos, x, y, false, previous);
}
BOOL GetCurrentPositionEx(HDC hdc, POINT* pos) {
  return WithDC(hdc, FALSE, [&](DCObj& dc) {
    if (pos) *pos = dc.St.Pos;
    return TRUE;
  });
}

// forceBackground is ignored. The previous palette handle is returned, or 0 if none was selected.
// The selected palette is what ResolveColor uses for index colours and what DrawDibDraw hands to
// DibView.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL /*forceBackground*/) {
  auto dc = FindDC(hdc);
  auto p = Find<PaletteObj>(palette, Kind::Palette);
  if (!dc || !p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return Swap(dc->St.Palette, p);
}

UINT RealizePalette(HDC hdc) {
  // No entries are realized: the result is 0 for any valid DC and GDI_ERROR otherwise, with no
  // error set.
  return FindDC(hdc) ? 0 : static_cast<UINT>(GDI_ERROR);
}
