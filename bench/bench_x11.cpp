// Presenting a 1024 x 768 window surface to an X server (Xvfb, started here on a free
// display): the whole window, and a small damaged rectangle (64 x 32) of it. Ours goes
// through the display backend (shared memory with MIT-SHM, or plain XPutImage when
// LARK_X11_NO_SHM is set), its frame store included; the peer is a plain Xlib client
// putting the same area of its own 1024 x 768 window with XPutImage.
//
// Two ways of waiting: "each" waits for every frame until the server has drawn it (a
// round trip a frame, as a test reading the screen would); "stream" presents 20 frames
// in a row and waits once at the end (as a program painting one frame after another:
// the shared-memory path then waits only for the server's word that it read the
// frame before, XPutImage only for the socket). Frames a second are the rate counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Display.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros must not meet the headers above.
#include "platform/x11/XlibIncludes.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kStream = 20;  // frames a "stream" iteration presents before it waits

enum class Way { Shared, PutImage, Peer };

struct Case {
  Way way;
  bool small;   // the 64 x 32 damaged rectangle, else the whole window
  bool stream;  // wait once after kStream frames, else after each frame
};

RECT AreaOf(const Case& c) { return c.small ? RECT{300, 200, 364, 232} : RECT{0, 0, kWidth, kHeight}; }

// Paints the area of the pixels a new shade, as a program drawing a new frame does.
void Shade(std::vector<uint32_t>& pixels, const RECT& area, uint32_t shade) {
  for (int y = area.top; y < area.bottom; ++y) {
    std::fill(pixels.begin() + static_cast<ptrdiff_t>(y) * kWidth + area.left,
              pixels.begin() + static_cast<ptrdiff_t>(y) * kWidth + area.right, shade);
  }
}

LRESULT PlainProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

// Ours: the display backend presents the window's surface.
void Ours(benchmark::State& state, const Case& c, const std::string& display) {
  if (c.way == Way::Shared) {
    unsetenv("LARK_X11_NO_SHM");
  } else {
    setenv("LARK_X11_NO_SHM", "1", 1);
  }
  if (!larkx11::UseX11Display(display)) {
    state.SkipWithError("cannot open the display");
    return;
  }
  WNDCLASS wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "BenchX11Present";
  RegisterClass(&wc);
  HWND hWnd = CreateWindowEx(0, "BenchX11Present", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, 0, 0, 0,
                             nullptr);
  larktest::PumpUntilIdle();
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0);
  larkwin::PixelView view;
  view.bits = reinterpret_cast<uint8_t*>(pixels.data());
  view.width = kWidth;
  view.height = kHeight;
  view.stride = kWidth * 4;
  const RECT area = AreaOf(c);
  uint32_t shade = 0;
  const int frames = c.stream ? kStream : 1;
  for (auto _ : state) {
    for (int i = 0; i < frames; ++i) {
      Shade(pixels, area, shade += 0x010203);
      larkwin::Display().Present(hWnd, area, view);
    }
    larkx11::SyncX11Display();
    larktest::PumpPending();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
  DestroyWindow(hWnd);
  larkx11::CloseX11Display();
  larktest::PumpPending();
  unsetenv("LARK_X11_NO_SHM");
}

// The peer: a plain Xlib client puts the same area of its own window.
void Peer(benchmark::State& state, const Case& c, const std::string& display) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) {
    state.SkipWithError("cannot open the display");
    return;
  }
  const int screen = DefaultScreen(dpy);
  const Window window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
  XSelectInput(dpy, window, ExposureMask);
  XMapWindow(dpy, window);
  XEvent event;
  XWindowEvent(dpy, window, ExposureMask, &event);  // shown: a put draws
  const GC gc = XCreateGC(dpy, window, 0, nullptr);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0);
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, kWidth * 4);
  const RECT area = AreaOf(c);
  uint32_t shade = 0;
  const int frames = c.stream ? kStream : 1;
  for (auto _ : state) {
    for (int i = 0; i < frames; ++i) {
      Shade(pixels, area, shade += 0x010203);
      XPutImage(dpy, window, gc, image, area.left, area.top, area.left, area.top,
                static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top));
    }
    XSync(dpy, False);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
  image->data = nullptr;
  XDestroyImage(image);
  XFreeGC(dpy, gc);
  XDestroyWindow(dpy, window);
  XCloseDisplay(dpy);
}

void Present(benchmark::State& state, Case c) {
  larktest::XvfbServer server;
  if (!server.Start(kWidth, kHeight, 24)) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  if (c.way == Way::Peer) {
    Peer(state, c, server.Display());
  } else {
    Ours(state, c, server.Display());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Way way;
  } ways[] = {{"shm", Way::Shared}, {"putimage", Way::PutImage}, {"peer_xputimage", Way::Peer}};
  for (const bool stream : {false, true}) {
    for (const bool small : {false, true}) {
      for (const auto& w : ways) {
        const std::string name = std::string("BM_Present/") + (small ? "rect64x32" : "full1024x768") + "/" +
                                 (stream ? "stream" : "each") + "/" + w.name;
        benchmark::RegisterBenchmark(name.c_str(), Present, Case{w.way, small, stream})
            ->Unit(small ? benchmark::kMicrosecond : benchmark::kMillisecond)
            ->Iterations(small ? 2000 : 100)
            ->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
