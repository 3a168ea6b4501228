// What the document model's tests share: UTF-8 literals as wide strings and back,
// loading a page, the HRESULT a failing call raises, and surfaces to paint a layout on.
#pragma once

#include <functional>
#include <string>

#include "platform/mshtml/Document.h"
#include "platform/ole/OleErrors.h"
#include "platform/win/Gdi.h"

namespace mshtmltest {

inline WideString W(const std::string& utf8) { return mshtml::Utf8ToWide(utf8); }
inline std::string U(const WideString& wide) { return mshtml::WideToUtf8(wide); }
inline std::string U(const std::optional<WideString>& wide) { return wide ? U(*wide) : "<null>"; }

// The HRESULT that call raises as EOleSysError; S_OK when it raises nothing.
inline HRESULT ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOleSysError& e) {
    return e.ErrorCode;
  }
  return S_OK;
}

// The body's markup of a document loaded from markup.
inline std::string BodyOf(const std::string& html) {
  mshtml::Document doc;
  doc.LoadHTML(W(html));
  return U(doc.GetBody()->GetInnerHTML());
}

// A 32-bit top-down surface to paint a layout on: black, or white when asked.
struct PaintCanvas {
  PaintCanvas(Integer w, Integer h, bool white = false) : W(w), H(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    old = SelectObject(dc, bmp);
    if (white) {
      RECT all{0, 0, w, h};
      HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
    }
  }
  PaintCanvas(const PaintCanvas&) = delete;
  PaintCanvas& operator=(const PaintCanvas&) = delete;
  ~PaintCanvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  COLORREF At(Integer x, Integer y) const { return GetPixel(dc, x, y); }
  // How many pixels inside r have the colour.
  Integer Count(const RECT& r, COLORREF color) const {
    Integer n = 0;
    for (Integer y = r.top; y < r.bottom; ++y)
      for (Integer x = r.left; x < r.right; ++x) n += At(x, y) == color;
    return n;
  }
  Integer W, H;
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

// A 24-bit bitmap of one colour (the caller deletes it).
inline HBITMAP SolidBitmap(Integer w, Integer h, COLORREF color) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  HDC dc = CreateCompatibleDC(0);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT r{0, 0, w, h};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bmp;
}

}  // namespace mshtmltest
