#include "image/formats/tiflzw.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kTifLzwClear = 256;
constexpr int kTifLzwEnd = 257;
constexpr int kTifLzwFirstFree = 258;
constexpr int kTifLzwTableSize = 4096;

struct TifLzwState {
  bool started = false;
  bool oldForm = false;  // codes least-significant bit first, no early width change
  bool ended = false;
  Int64 bitPos = 0;
  int width = 9;
  int next = kTifLzwFirstFree;
  int prev = -1;  // the previous code; -1 right after a clear code
  std::array<uint16_t, kTifLzwTableSize> prefix{};
  std::array<Byte, kTifLzwTableSize> suffix{};
  std::array<Byte, kTifLzwTableSize> first{};
  std::array<uint16_t, kTifLzwTableSize> length{};
  std::vector<Byte> out;  // decoded bytes; the row handed out last is at its start
  size_t handedOut = 0;

  TifLzwState() {
    for (int c = 0; c < 256; ++c) {
      suffix[static_cast<size_t>(c)] = static_cast<Byte>(c);
      first[static_cast<size_t>(c)] = static_cast<Byte>(c);
      length[static_cast<size_t>(c)] = 1;
    }
  }

  void Reset() {
    width = 9;
    next = kTifLzwFirstFree;
    prev = -1;
  }

  // The next code, or -1 when the data holds no whole code more.
  int ReadCode(const Byte* data, Int64 len) {
    if (bitPos + width > len * 8) return -1;
    int code = 0;
    if (oldForm) {
      for (int i = 0; i < width; ++i, ++bitPos)
        code |= ((data[bitPos >> 3] >> (bitPos & 7)) & 1) << i;
    } else {
      for (int i = 0; i < width; ++i, ++bitPos)
        code = (code << 1) | ((data[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
    }
    return code;
  }

  // Appends the string of code to out.
  void Emit(int code) {
    const size_t n = length[static_cast<size_t>(code)];
    const size_t at = out.size();
    out.resize(at + n);
    for (size_t i = n; i-- > 0;) {
      out[at + i] = suffix[static_cast<size_t>(code)];
      code = prefix[static_cast<size_t>(code)];
    }
  }

  void Add(int prefixCode, Byte last) {
    if (next >= kTifLzwTableSize) return;  // a full table takes nothing until a clear code
    const auto n = static_cast<size_t>(next);
    prefix[n] = static_cast<uint16_t>(prefixCode);
    suffix[n] = last;
    first[n] = first[static_cast<size_t>(prefixCode)];
    length[n] = static_cast<uint16_t>(length[static_cast<size_t>(prefixCode)] + 1);
    ++next;
    const int limit = oldForm ? (1 << width) : (1 << width) - 1;
    if (next >= limit && width < 12) ++width;
  }

  // Decodes one code; false when the stream ended or broke.
  bool Step(const Byte* data, Int64 len) {
    const int code = ReadCode(data, len);
    if (code < 0 || code == kTifLzwEnd) return false;
    if (code == kTifLzwClear) {
      Reset();
      return true;
    }
    if (prev < 0) {
      // Right after a clear code (or at the start): a literal.
      if (code >= 256) return false;
      Emit(code);
      prev = code;
      return true;
    }
    if (code < next) {
      Emit(code);
      Add(prev, first[static_cast<size_t>(code)]);
    } else if (code == next && next < kTifLzwTableSize) {
      // The string being defined: the previous one and its own first byte.
      Add(prev, first[static_cast<size_t>(prev)]);
      Emit(code);
    } else {
      return false;
    }
    prev = code;
    return true;
  }
};

}  // namespace

Byte* TIFFLZWDecompress(const Byte* Data, Integer DataLength, Integer RowBytes, void*& State) {
  auto* st = static_cast<TifLzwState*>(State);
  if (Data == nullptr) {
    delete st;
    State = nullptr;
    return nullptr;
  }
  if (RowBytes <= 0 || DataLength < 0) return nullptr;
  if (st == nullptr) {
    st = new TifLzwState;
    State = st;
  }
  if (!st->started) {
    st->started = true;
    st->oldForm = DataLength >= 2 && Data[0] == 0 && (Data[1] & 1) != 0;
  }
  // The row handed out last goes; what was decoded past it stays.
  st->out.erase(st->out.begin(), st->out.begin() + static_cast<std::ptrdiff_t>(st->handedOut));
  st->handedOut = 0;
  const auto rowBytes = static_cast<size_t>(RowBytes);
  while (st->out.size() < rowBytes && !st->ended)
    if (!st->Step(Data, DataLength)) st->ended = true;
  if (st->out.size() < rowBytes) return nullptr;
  st->handedOut = rowBytes;
  return st->out.data();
}
