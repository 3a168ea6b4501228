// The X11 backend: putting the window layer's pixels on the server (through shared
// memory when MIT-SHM is there), and reading the screen back.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/X11DisplayInternal.h"

namespace larkx11 {

void X11Display::Present(HWND hWnd, const RECT& dirty, const PixelView& surface) {
  frames_.Present(hWnd, dirty, surface);
  if (dead_) return;
  auto it = windows_.find(hWnd);
  if (it == windows_.end() || surface.bits == nullptr || surface.format != larkwin::PixelFormat::Bgrx32) return;
  Native& native = it->second;
  // The dirty rectangle is clipped to the surface. For example, dirty {-5, 10, 700, 30} on a
  // 640x480 surface gives left 0, top 10, right 640 and bottom 30, so 640x20 pixels are sent; a
  // rectangle wholly outside it returns at the next check.
  const int left = std::max(0, dirty.left);
  const int top = std::max(0, dirty.top);
  const int right = std::min(surface.width, dirty.right);
  const int bottom = std::min(surface.height, dirty.bottom);
  if (left >= right || top >= bottom) return;
  const unsigned width = static_cast<unsigned>(right - left);
  const unsigned height = static_cast<unsigned>(bottom - top);
  // PutShared returns false only when the shared image cannot be made. That also clears shm_, so
  // this frame and later ones take the plain XPutImage path below.
  if (shm_ && PutShared(native, left, top, width, height, surface)) return;
  // The image wraps the whole surface with its own stride, so the source offsets left and top
  // index the surface directly, and only the clipped area is sent.
  XImage* image = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               const_cast<char*>(reinterpret_cast<const char*>(surface.bits)),
                               static_cast<unsigned>(surface.width),
                               static_cast<unsigned>(surface.height), 32, surface.stride);
  if (image == nullptr) return;
  XPutImage(dpy_, native.xid, gc_, image, left, top, left, top, width, height);
  image->data = nullptr;  // the surface is the window layer's
  XDestroyImage(image);
  // The put is flushed now rather than waiting for the next request.
  Flush();
}

// Copies a clipped area of the root window into the frame layer's screen as 0xRRGGBB words, one
// per pixel, row by row.
void X11Display::RefreshScreen(const RECT& area) {
  if (dead_) return;
  const ScreenMode mode = frames_.Mode();
  const int left = std::max<int>(0, area.left), top = std::max<int>(0, area.top);
  const int right = std::min<int>(mode.width, area.right), bottom = std::min<int>(mode.height, area.bottom);
  if (right <= left || bottom <= top) return;
  XImage* image = XGetImage(dpy_, root_, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return;
  const Visual* v = DefaultVisual(dpy_, screen_);
  // Scales one channel's masked bits to 0..255. For a 5-bit red mask 0xF800, shift is 11 and max
  // is 31: bits 31 give 255, bits 16 give 16*255/31 = 131. A zero mask is caught first, so the
  // shift loop always finds a set bit.
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  const int width = right - left;
  std::vector<uint32_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(bottom - top));
  for (int y = 0; y < bottom - top; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          (channel(p, v->red_mask) << 16) | (channel(p, v->green_mask) << 8) | channel(p, v->blue_mask);
    }
  }
  XDestroyImage(image);
  frames_.WriteScreen(left, top, width, bottom - top, rgb.data());
}

// The shared image is made the size of the whole surface, so dirty rows are copied at the same
// offsets they have in the surface. It is remade only when the surface size changes.
bool X11Display::PutShared(Native& native, int left, int top, unsigned width, unsigned height,
                           const PixelView& surface) {
  if (native.shmImage == nullptr || native.shmImage->width != surface.width ||
      native.shmImage->height != surface.height) {
    ReleaseShared(native);
    if (!MakeShared(native, surface.width, surface.height)) return false;
  }
  // The server may still be reading the last frame put from the image.
  AwaitShared(native);
  // True even though nothing was put, so Present does not fall back to XPutImage on a lost
  // connection.
  if (dead_) return true;
  // Four bytes per pixel, as Bgrx32 gives.
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (unsigned y = 0; y < height; ++y) {
    const uint8_t* from = surface.bits + static_cast<size_t>(top + static_cast<int>(y)) *
                                             static_cast<size_t>(surface.stride) +
                          static_cast<size_t>(left) * 4;
    char* to = native.shmImage->data +
               static_cast<size_t>(top + static_cast<int>(y)) *
                   static_cast<size_t>(native.shmImage->bytes_per_line) +
               static_cast<size_t>(left) * 4;
    std::memcpy(to, from, rowBytes);
  }
  // The server reads the segment when it carries out the request and then sends
  // ShmCompletion: the next frame waits for that before it writes the image again.
  native.shmPutSerial = NextRequest(dpy_);
  // The final True asks the server for the ShmCompletion event.
  XShmPutImage(dpy_, native.xid, gc_, native.shmImage, left, top, left, top, width, height,
               True);
  Flush();
  return true;
}

// Blocks until the last put from this window's segment is done. That is when its completion is
// found in Xlib's queue, when the server has processed past that request (the completion was then
// taken elsewhere, as OnShmCompletion does), or when the connection is dead.
void X11Display::AwaitShared(Native& native) {
  struct Wanted {
    int type;
    ShmSeg segment;
  } wanted{shmCompletion_, native.shmInfo.shmseg};
  auto isCompletion = [](Display*, XEvent* event, XPointer arg) -> Bool {
    const auto* w = reinterpret_cast<const Wanted*>(arg);
    return event->type == w->type && reinterpret_cast<const XShmCompletionEvent*>(event)->shmseg == w->segment
               ? True
               : False;
  };
  while (native.shmPutSerial != 0 && !dead_) {
    XEvent event;
    if (XCheckIfEvent(dpy_, &event, isCompletion, reinterpret_cast<XPointer>(&wanted))) {
      native.shmPutSerial = 0;
      break;
    }
    // Every reply, event and error tells how far the server got; past the put,
    // the completion would have been read by now.
    if (dead_ || LastKnownRequestProcessed(dpy_) >= native.shmPutSerial) {
      native.shmPutSerial = 0;
      break;
    }
    pollfd pfd{fd_, POLLIN, 0};
    // Without a timeout: the loop only goes on once the connection has something to read.
    poll(&pfd, 1, -1);
  }
  ScheduleDrain();
}

// Any completion event is claimed (true) once the extension is known, even when no window's
// segment matches. A zero shmCompletion_ means there is no completion type to match.
bool X11Display::OnShmCompletion(const XEvent& event) {
  if (shmCompletion_ == 0 || event.type != shmCompletion_) return false;
  const ShmSeg segment = reinterpret_cast<const XShmCompletionEvent&>(event).shmseg;
  for (auto& [hwnd, native] : windows_) {
    if (native.shmImage != nullptr && native.shmInfo.shmseg == segment) native.shmPutSerial = 0;
  }
  return true;
}

bool X11Display::MakeShared(Native& native, int width, int height) {
  XImage* image = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap,
                                  nullptr, &native.shmInfo, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
  if (image == nullptr) return false;
  // The segment holds every row at the image's own line length, which may exceed width * 4.
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
  native.shmInfo.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (native.shmInfo.shmid < 0) {
    XDestroyImage(image);
    // A failure turns shared memory off for the whole display, not only this window.
    shm_ = false;
    return false;
  }
  native.shmInfo.shmaddr = static_cast<char*>(shmat(native.shmInfo.shmid, nullptr, 0));
  if (native.shmInfo.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(native.shmInfo.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    shm_ = false;
    return false;
  }
  image->data = native.shmInfo.shmaddr;
  native.shmInfo.readOnly = False;
  XShmAttach(dpy_, &native.shmInfo);
  // The sync makes the server attach before the id is removed below; a removed id could no longer
  // be attached.
  XSync(dpy_, False);
  // Marked for removal at once: it goes when the server and we have detached,
  // even if the program dies.
  shmctl(native.shmInfo.shmid, IPC_RMID, nullptr);
  native.shmImage = image;
  ScheduleDrain();
  return true;
}

// Nothing is done without a shared image. The detach is skipped on a dead connection, and data is
// nulled so XDestroyImage leaves the mapped segment to shmdt. Clearing the serial means no later
// wait is made on a put that no longer exists.
void X11Display::ReleaseShared(Native& native) {
  if (native.shmImage == nullptr) return;
  if (!dead_) XShmDetach(dpy_, &native.shmInfo);
  native.shmImage->data = nullptr;
  XDestroyImage(native.shmImage);
  shmdt(native.shmInfo.shmaddr);
  native.shmImage = nullptr;
  native.shmInfo = XShmSegmentInfo{};
  native.shmPutSerial = 0;
}

}  // namespace larkx11
