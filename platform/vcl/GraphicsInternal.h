// Helpers shared by the graphics sources: little-endian fields of the picture files
// (BMP, ICO, WMF and EMF) and colours as GDI takes them.
#pragma once

#include "platform/vcl/Graphics.h"

namespace larkvcl {

inline Word U16(const Byte* p) { return static_cast<Word>(p[0] | (p[1] << 8)); }
inline DWORD U32(const Byte* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
inline void Put16(Byte* p, Word v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
inline void Put32(Byte* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}

// A colour (a system colour resolved) as GDI takes it.
inline COLORREF ToColorRef(TColor color) { return static_cast<COLORREF>(ColorToRGB(color)); }

}  // namespace larkvcl
