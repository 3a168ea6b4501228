// DrawDib on top of StretchDIBits.
#include <cstring>

#include "platform/win/GdiInternal.h"

using gdi::AddObject;
using gdi::DibView;
using gdi::Find;
using gdi::FindDC;
using gdi::Kind;
using gdi::Object;
using gdi::RemoveObject;
using gdi::Surface;

namespace {

// DrawDibDraw reads Header back under DDF_SAME_DRAW, but only while Begun is set.
struct DrawDibObj : Object {
  DrawDibObj() : Object(Kind::DrawDib) {}
  bool Begun = false;
  BITMAPINFOHEADER Header;
  Integer DxDest = 0, DyDest = 0, DxSrc = 0, DySrc = 0;
};

std::shared_ptr<DrawDibObj> FindDD(HDRAWDIB h) { return Find<DrawDibObj>(h, Kind::DrawDib); }

}  // namespace

HDRAWDIB DrawDibOpen() { return AddObject(std::make_shared<DrawDibObj>()); }

BOOL DrawDibClose(HDRAWDIB hdd) {
  if (!FindDD(hdd)) return FALSE;
  RemoveObject(hdd);
  return TRUE;
}

// The DC and flags are ignored, and the header is copied so the caller's copy may go away.
BOOL DrawDibBegin(HDRAWDIB hdd, HDC /*hdc*/, Integer dxDest, Integer dyDest, const BITMAPINFOHEADER* header,
                  Integer dxSrc, Integer dySrc, UINT /*flags*/) {
  auto dd = FindDD(hdd);
  if (!dd || !header) return FALSE;
  dd->Begun = true;
  dd->Header = *header;
  dd->DxDest = dxDest;
  dd->DyDest = dyDest;
  dd->DxSrc = dxSrc;
  dd->DySrc = dySrc;
  return TRUE;
}

BOOL DrawDibEnd(HDRAWDIB hdd) {
  auto dd = FindDD(hdd);
  if (!dd) return FALSE;
  dd->Begun = false;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, Integer xDest, Integer yDest, Integer dxDest, Integer dyDest,
                 const BITMAPINFOHEADER* header, const void* bits, Integer xSrc, Integer ySrc, Integer dxSrc,
                 Integer dySrc, UINT flags) {
  auto dd = FindDD(hdd);
  auto dc = FindDC(hdc);
  if (!dd || !dc) return FALSE;
  // With DDF_SAME_DRAW and a null header, the header from the last DrawDibBegin is reused, unless
  // DrawDibEnd has run since.
  if ((flags & DDF_SAME_DRAW) && dd->Begun && !header) header = &dd->Header;
  if (!header) return FALSE;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(header);
  Surface view;
  // The draw fails when DibView cannot read the DIB with the DC's palette. DDF_DONTDRAW stops
  // right after this check.
  if (!DibView(info, bits, DIB_RGB_COLORS, dc->St.Palette.get(), view)) return FALSE;
  if (flags & DDF_DONTDRAW) return TRUE;
  // A size of -1 defaults the source to the whole DIB and the destination to the source size. So a
  // 320x240 DIB with all four sizes at -1 fills 320x240.
  if (dxSrc == -1) dxSrc = view.Width;
  if (dySrc == -1) dySrc = view.Height;
  if (dxDest == -1) dxDest = dxSrc;
  if (dyDest == -1) dyDest = dySrc;
  // The source rectangle counts from the top; StretchDIBits counts from the bottom
  // for bottom-up DIBs.
  Integer sy = view.TopDown ? ySrc : view.Height - ySrc - dySrc;
  // The stretch mode is changed for this one call and put back afterwards.
  Integer oldMode = SetStretchBltMode(hdc, (flags & DDF_HALFTONE) ? HALFTONE : COLORONCOLOR);
  // For a bottom-up DIB of height 240, ySrc 10 and dySrc 50 give sy 240 - 10 - 50 = 180. Null bits
  // fall back to the view's pixels.
  Integer lines = StretchDIBits(hdc, xDest, yDest, dxDest, dyDest, xSrc, sy, dxSrc, dySrc,
                                bits ? bits : view.Bits, info, DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(hdc, oldMode);
  return lines != GDI_ERROR ? TRUE : FALSE;
}

// Always returns 0, whether or not the handles are valid.
UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL /*background*/) {
  if (!FindDD(hdd) || !FindDC(hdc)) return 0;
  return 0;
}
