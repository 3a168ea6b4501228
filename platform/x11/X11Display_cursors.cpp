// The X11 backend: cursors (the standard shapes and pictures made from icons) and
// grabbing the pointer.
#include <algorithm>

#include "platform/win/Input.h"
#include "platform/x11/X11DisplayInternal.h"

namespace larkx11 {

// Each window's X cursor is set in turn, since the cursor is per X window; an undefined cursor
// makes the window show its parent's.
void X11Display::SetCursorShape(HCURSOR cursor) {
  if (dead_) return;
  shownCursor_ = XCursorFor(cursor);
  for (auto& [hwnd, native] : windows_) {
    if (shownCursor_ == None) {
      XUndefineCursor(dpy_, native.xid);
    } else {
      XDefineCursor(dpy_, native.xid, shownCursor_);
    }
  }
  // The requests go out now, and events Xlib read meanwhile get a drain.
  Flush();
}

// 0 lets go of the grab; otherwise the grab goes to the X window of the top-level window that
// holds hWnd, and only while it is mapped, because the server refuses a grab on a window not in
// view.
void X11Display::GrabPointer(HWND hWnd) {
  if (dead_) return;
  if (hWnd == 0) {
    XUngrabPointer(dpy_, CurrentTime);
  } else {
    auto it = windows_.find(GetAncestor(hWnd, GA_ROOT));
    if (it != windows_.end() && it->second.mapped) {
      XGrabPointer(dpy_, it->second.xid, True,
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime);
    }
  }
  Flush();
}

// 0 hides the pointer (BlankCursor). Every other handle is resolved once and kept in cursors_: a
// standard shape, found by comparing with the shared handle LoadCursor gives, becomes a font
// cursor; otherwise the picture, otherwise the arrow.
Cursor X11Display::XCursorFor(HCURSOR cursor) {
  if (cursor == 0) return BlankCursor();
  auto it = cursors_.find(cursor);
  if (it != cursors_.end()) return it->second;
  struct Shape {
    const char* id;
    unsigned shape;
  };
  const Shape shapes[] = {
      {IDC_ARROW, XC_left_ptr},          {IDC_IBEAM, XC_xterm},
      {IDC_WAIT, XC_watch},              {IDC_CROSS, XC_crosshair},
      {IDC_UPARROW, XC_sb_up_arrow},     {IDC_SIZENWSE, XC_bottom_right_corner},
      {IDC_SIZENESW, XC_bottom_left_corner}, {IDC_SIZEWE, XC_sb_h_double_arrow},
      {IDC_SIZENS, XC_sb_v_double_arrow}, {IDC_SIZEALL, XC_fleur},
      {IDC_NO, XC_pirate},               {IDC_HAND, XC_hand2},
      {IDC_APPSTARTING, XC_watch},       {IDC_HELP, XC_question_arrow},
  };
  Cursor xcursor = None;
  for (const Shape& s : shapes) {
    if (LoadCursor(0, s.id) == cursor) xcursor = XCreateFontCursor(dpy_, s.shape);
  }
  // A cursor of our own drawing shows its picture; one that cannot be read, the arrow.
  if (xcursor == None) xcursor = PictureCursor(cursor);
  if (xcursor == None) xcursor = XCreateFontCursor(dpy_, XC_left_ptr);
  cursors_[cursor] = xcursor;
  return xcursor;
}

// Gives None when the icon's bitmaps cannot be read or the size is out of range, and XCursorFor
// then falls back to the arrow.
Cursor X11Display::PictureCursor(HCURSOR cursor) {
  ICONINFO info{};
  if (!GetIconInfo(cursor, &info)) return None;
  // The bitmaps GetIconInfo hands over are deleted on every return below.
  struct Planes {
    ICONINFO& info;
    ~Planes() {
      if (info.hbmMask != 0) DeleteObject(info.hbmMask);
      if (info.hbmColor != 0) DeleteObject(info.hbmColor);
    }
  } planes{info};
  BITMAP mask{};
  if (info.hbmMask == 0 || GetObject(info.hbmMask, sizeof mask, &mask) != sizeof mask) return None;
  const int width = mask.bmWidth;
  // A monochrome cursor holds its XOR plane under the AND plane in the mask.
  const int height = info.hbmColor != 0 ? mask.bmHeight : mask.bmHeight / 2;
  // For example, a monochrome mask 32 wide and 64 high gives a 32 by 32 cursor; anything above 256
  // either way is refused.
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return None;
  // Each bitmap is read as 32-bit pixels, top row first; the read fails unless all h lines came
  // back.
  auto read = [](HBITMAP bitmap, int w, int h, std::vector<uint32_t>* out) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    const HDC dc = CreateCompatibleDC(0);
    const Integer lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), out->data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == h;
  };
  std::vector<uint32_t> andXor, colour;
  // A monochrome mask is read at twice the height so that its XOR half follows the AND half in
  // andXor.
  if (!read(info.hbmMask, width, info.hbmColor != 0 ? height : 2 * height, &andXor)) return None;
  if (info.hbmColor != 0 && !read(info.hbmColor, width, height, &colour)) return None;
  // The rows of an X bitmap are padded to whole bytes: a width of 20 takes 3.
  const int rowBytes = (width + 7) / 8;
  std::vector<char> source(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
  std::vector<char> shape(source.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      // A set AND bit reads back as a non-black pixel.
      const bool andBit = (andXor[i] & 0xFFFFFF) != 0;
      uint32_t rgb;
      if (info.hbmColor != 0) {
        rgb = colour[i] & 0xFFFFFF;
      } else {
        rgb = andXor[i + static_cast<size_t>(width) * static_cast<size_t>(height)] & 0xFFFFFF;
      }
      // AND 1 with XOR 0 leaves the screen as it is; AND 1 with ink inverts it.
      if (andBit && rgb == 0) continue;
      // Brightness with weights 299, 587 and 114 out of 1000: grey 0x808080 gives 128, which is
      // not below 128, so it shows white.
      const int luma = (299 * ((rgb >> 16) & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF)) / 1000;
      const bool dark = andBit || luma < 128;
      const size_t byte = static_cast<size_t>(y * rowBytes + x / 8);
      const char bit = static_cast<char>(1 << (x % 8));  // bitmap data: lowest bit leftmost
      // A shape bit makes the pixel show; a source bit makes it black rather than white.
      shape[byte] = static_cast<char>(shape[byte] | bit);
      if (dark) source[byte] = static_cast<char>(source[byte] | bit);
    }
  }
  const Pixmap sourceMap = XCreateBitmapFromData(dpy_, root_, source.data(), static_cast<unsigned>(width),
                                                 static_cast<unsigned>(height));
  const Pixmap shapeMap = XCreateBitmapFromData(dpy_, root_, shape.data(), static_cast<unsigned>(width),
                                                static_cast<unsigned>(height));
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  black.flags = white.flags = DoRed | DoGreen | DoBlue;
  // The hot spot is kept inside the picture: 40 on a 32-wide cursor becomes 31.
  const unsigned hotX = std::min<unsigned>(info.xHotspot, static_cast<unsigned>(width - 1));
  const unsigned hotY = std::min<unsigned>(info.yHotspot, static_cast<unsigned>(height - 1));
  const Cursor made = XCreatePixmapCursor(dpy_, sourceMap, shapeMap, &black, &white, hotX, hotY);
  // The server copies the pixmaps into the cursor, so they can be freed at once.
  XFreePixmap(dpy_, sourceMap);
  XFreePixmap(dpy_, shapeMap);
  return made;
}

// Made once and kept: a single pixel whose mask bit is clear, so nothing shows. The one pixmap
// serves as both picture and mask.
Cursor X11Display::BlankCursor() {
  if (blankCursor_ != None) return blankCursor_;
  const char bits[1] = {0};
  const Pixmap pixmap = XCreateBitmapFromData(dpy_, root_, bits, 1, 1);
  XColor black{};
  blankCursor_ = XCreatePixmapCursor(dpy_, pixmap, pixmap, &black, &black, 0, 0);
  XFreePixmap(dpy_, pixmap);
  return blankCursor_;
}

}  // namespace larkx11
