// What the HTML benchmarks share: a window-sized surface to paint a page on, the
// timed paint of a laid-out page, and the HTML control on a form, started and waited for.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "html/ProfDHTMLEdit.h"
#include "platform/mshtml/Document.h"
#include "platform/mshtml/Layout.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Gdi.h"
#include "platform/win/Messages.h"

namespace htmlbench {

// An 800 x 600, 32-bit DIB section selected into a memory DC.
struct PaintSurface {
  PaintSurface() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 800;
    info.bmiHeader.biHeight = -600;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    old = SelectObject(dc, bmp);
  }
  ~PaintSurface() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  PaintSurface(const PaintSurface&) = delete;
  PaintSurface& operator=(const PaintSurface&) = delete;
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

// Dispatches what the thread's queue holds.
inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// The HTML control on a shown 800 x 600 form, once it has raised OnCreate.
struct ControlScene {
  TForm form{nullptr};
  TProfDHTMLEdit* html = nullptr;
  bool created = false;
  ControlScene() {
    form.SetBounds(0, 0, 800, 600);
    html = new TProfDHTMLEdit(&form);
    html->SetParent(&form);
    html->SetBounds(0, 0, 780, 560);
    html->OnCreate = [this](TObject*) { created = true; };
    form.Show();
    for (int i = 0; i < 100000 && !created; ++i) Pump();
  }
};

// Paints the first window of a page, laid out once, as often as the run asks.
inline void PaintLaidOutPage(benchmark::State& state, const std::string& bytes) {
  mshtml::Document doc;
  doc.LoadBytes(bytes);
  mshtml::Layout layout(&doc);
  layout.SetViewport(800, 600);
  layout.Update();
  PaintSurface w;
  for (auto _ : state) layout.Paint(w.dc, RECT{0, 0, 800, 600});
}

}  // namespace htmlbench
