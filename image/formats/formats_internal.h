// Helpers the codecs share: little-endian fields of the file formats, the GIF
// trailer, and reading the rest of a stream whole.
#pragma once

#include <vector>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace formats_detail {

inline Word Le16(const Byte* p) { return static_cast<Word>(p[0] | (p[1] << 8)); }
inline DWORD Le32(const Byte* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

inline void Put16(Byte* p, Integer v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
inline void Put32(Byte* p, Int64 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}

// Appends a 16-bit value, low byte first.
inline void Append16(std::vector<Byte>& out, Integer v) {
  out.push_back(static_cast<Byte>(v));
  out.push_back(static_cast<Byte>(v >> 8));
}

// The byte that ends a GIF file.
inline constexpr Byte kGifTrailer = 0x3B;

// Reads the stream from its position to its end into out; false when that is more
// than 1 GiB or the stream gives fewer bytes than it holds.
inline bool ReadRest(TStream* stream, std::vector<Byte>& out) {
  const Int64 left = stream->GetSize() - stream->GetPosition();
  if (left < 0 || left > (Int64{1} << 30)) return false;
  out.resize(static_cast<size_t>(left));  // bounded by the stream's own bytes
  return left == 0 || stream->Read(out.data(), static_cast<Integer>(left)) == left;
}

}  // namespace formats_detail
