// Unit tiflzw: the TIFF LZW decoder (compression 5) that the library installs as
// its default TIFF hook (DefTIFF_LZWDECOMPFUNC); callers may replace it.
//
// Code streams: codes packed most-significant bit first, clear code 256, end code
// 257, first free code 258, widths from 9 up to 12 bits, the width growing one code
// before the table reaches its power of two. Strips of the old form (the first byte
// 0 and the low bit of the second set) pack their codes least-significant bit first
// and grow the width only when the table reaches the power of two; they are read too.
#pragma once

#include "image/formats/dadiravio.h"
#include "platform/rtl/Types.h"

// Has the shape of TTIFFLZWDecompFunc. Each call answers the strip's next row of
// RowBytes bytes, decoded from Data (the same strip on every call until the strip
// ends), or null when the code stream ends, breaks (a code past the next free one)
// or runs out before the row is full. The state it keeps between the calls holds
// no more than a row and one table string (at most 4096 bytes) of decoded bytes;
// a call with (null, 0, 0, State) frees it.
Byte* TIFFLZWDecompress(const Byte* Data, Integer DataLength, Integer RowBytes, void*& State);
