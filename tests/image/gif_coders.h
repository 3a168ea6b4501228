// The library's LZW coders installed as the GIF codec's defaults for the lifetime of
// the object (a test fixture's member), and the previous ones put back after.
#pragma once

#include <algorithm>
#include <string>

#include "image/formats/giffilter.h"
#include "image/formats/giflzw.h"

namespace larktest {

// Data bytes as GIF image data carries them: in sub-blocks of up to 255 bytes, each
// after its length byte, then the zero-length terminator.
inline std::string GifSubBlocks(const std::string& data) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out += static_cast<char>(n);
    out += data.substr(at, n);
  }
  return out + '\0';
}

class ScopedGifCoders {
 public:
  ScopedGifCoders() : decomp_(DefGIF_LZWDECOMPFUNC), comp_(DefGIF_LZWCOMPFUNC) {
    DefGIF_LZWDECOMPFUNC = GIFLZWDecompress;
    DefGIF_LZWCOMPFUNC = GIFLZWCompress;
  }
  ~ScopedGifCoders() {
    DefGIF_LZWDECOMPFUNC = decomp_;
    DefGIF_LZWCOMPFUNC = comp_;
  }
  ScopedGifCoders(const ScopedGifCoders&) = delete;
  ScopedGifCoders& operator=(const ScopedGifCoders&) = delete;

 private:
  TGIFLZWDecompFunc decomp_;
  TGIFLZWCompFunc comp_;
};

}  // namespace larktest
