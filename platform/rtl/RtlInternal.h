// Helpers shared by the runtime library's sources.
#pragma once

#include <random>

#include "platform/rtl/Types.h"

namespace larkrtl {

// The value of a hexadecimal digit; -1 for any other character.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight random letters and digits, for the name of a temporary file written beside
// the file it replaces.
inline AnsiString TempSuffix() {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937 rng{std::random_device{}()};
  AnsiString suffix;
  for (int i = 0; i < 8; ++i) suffix += digits[rng() % 36];
  return suffix;
}

}  // namespace larkrtl
