// What the stream, marker and IPTC tests share: bytes as they lie in a stream.
#pragma once

#include <string>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace modeltest {

// The whole content of a memory stream.
inline std::string Bytes(TMemoryStream& stream) {
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}

// A 32-bit value as four bytes, low byte first.
inline std::string Int32(Integer v) {
  const auto u = static_cast<DWORD>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
}

}  // namespace modeltest
