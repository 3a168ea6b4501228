// JPEG stream editing: IPTC injection by a marker walk, lossless transforms through
// TurboJPEG's transform routine.
#include "image/formats/jpegfilt_edit.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <vector>

#include "image/formats/formats_internal.h"
#include "image/formats/jpegfilt.h"
#include "image/model/ieutils.h"

using formats_detail::ReadRest;

namespace {

bool WriteAll(TStream* stream, const Byte* data, size_t size) {
  return size == 0 || stream->Write(data, static_cast<Integer>(size)) == static_cast<Integer>(size);
}

Integer Be16(const Byte* p) { return (p[0] << 8) | p[1]; }

size_t Be32(const Byte* p) {
  return (static_cast<size_t>(p[0]) << 24) | (static_cast<size_t>(p[1]) << 16) | (static_cast<size_t>(p[2]) << 8) |
         p[3];
}

// A marker segment of a JPEG: its marker (second byte) and where it lies, from its
// FF to the end of its payload.
struct Segment {
  Byte marker;
  size_t at, size;
};

// The marker walk: the segments of in up to its end-of-image marker, in file order.
// Whatever lies between them (entropy-coded data, stand-alone markers, the bytes
// from the end-of-image marker on) is no segment and is copied as it is. False when
// the walk meets an invalid marker (fill bytes FF FF among them) or a segment cut
// short.
bool WalkSegments(const std::vector<Byte>& in, std::vector<Segment>& segments) {
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    if (in[i++] != 0xFF) continue;
    if (i >= n) return false;  // cut short after FF
    const Byte c = in[i++];
    if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue;
    if (c == 0xD9) break;  // end of image
    if ((c >= 0x02 && c <= 0xBF) || c == 0xFF) return false;
    // A marker segment: its length counts itself and must lie inside the input.
    if (n - i < 2) return false;
    const size_t len = static_cast<size_t>(Be16(&in[i]));
    if (len < 2 || n - i < len) return false;
    segments.push_back({c, i - 2, len + 2});
    i += len;
  }
  return true;
}

// APP13 holds a Photoshop image resource block: this signature, then resources,
// each a 4-byte signature, a 2-byte id, a Pascal name padded to an even length, a
// 4-byte data size and the data padded to an even length. A block too large for one
// segment goes on in the next APP13, which starts with the signature again.
constexpr Byte kPhotoshopSignature[] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
constexpr size_t kPhotoshopSignatureLength = sizeof kPhotoshopSignature;
constexpr Integer kIptcResource = 0x0404;
// The digest of the IPTC resource's data: it would describe the old IPTC.
constexpr Integer kIptcDigestResource = 0x0425;

// One image resource: its id and its bytes in the block, from its signature to the
// end of its data (without the pad byte).
struct Resource {
  Integer id;
  size_t at, size;
};

// Splits the resources of a Photoshop block (what follows the signature). Only zero
// bytes (padding) may follow the last resource, which may lack its pad byte. False
// when the block is damaged: a resource runs past the end, or something else than a
// resource signature stands where a resource should start.
bool SplitResources(const std::vector<Byte>& block, std::vector<Resource>& resources) {
  size_t i = 0;
  while (i < block.size()) {
    const size_t left = block.size() - i;
    if (left < 4 || !IEImageResourceSignature(&block[i])) {
      return std::all_of(block.begin() + static_cast<std::ptrdiff_t>(i), block.end(), [](Byte b) { return b == 0; });
    }
    if (left < 7) return false;
    const size_t sizeAt = 6 + ((block[i + 6] + 2u) & ~1u);  // the name and its pad
    if (left < sizeAt + 4) return false;
    const size_t dataSize = Be32(&block[i + sizeAt]);
    const size_t dataAt = sizeAt + 4;
    if (left - dataAt < dataSize) return false;
    resources.push_back({Be16(&block[i + 4]), i, dataAt + dataSize});
    i += dataAt + dataSize + (dataSize & 1);
  }
  return true;
}

// The payloads of the Photoshop APP13 segments joined in file order, each without
// its signature. Other APP13 segments are left out.
std::vector<Byte> OldResourceBlock(const std::vector<Byte>& in, const std::vector<Segment>& segments) {
  std::vector<Byte> block;
  for (const Segment& s : segments) {
    if (s.marker != 0xED || s.size < 4 + kPhotoshopSignatureLength) continue;
    const auto payload = in.begin() + static_cast<std::ptrdiff_t>(s.at + 4);
    if (!std::equal(kPhotoshopSignature, kPhotoshopSignature + kPhotoshopSignatureLength, payload)) continue;
    block.insert(block.end(), payload + kPhotoshopSignatureLength, payload + static_cast<std::ptrdiff_t>(s.size - 4));
  }
  return block;
}

// The payload of the new APP13: the signature and the old resources as they were,
// with iptc (a whole resource, none when empty) in place of the first old IPTC
// resource or after the last resource, without the other old IPTC resources and the
// IPTC digest. Empty when no resource is left.
std::vector<Byte> NewResourceBlock(const std::vector<Byte>& old, const std::vector<Resource>& resources,
                                   const std::vector<Byte>& iptc) {
  std::vector<Byte> block(kPhotoshopSignature, kPhotoshopSignature + kPhotoshopSignatureLength);
  bool iptcWritten = false;
  const auto writeIptc = [&] {
    if (!iptcWritten) block.insert(block.end(), iptc.begin(), iptc.end());
    iptcWritten = true;
  };
  for (const Resource& r : resources) {
    if (r.id == kIptcDigestResource) continue;
    if (r.id == kIptcResource) {
      writeIptc();
      continue;
    }
    const auto from = old.begin() + static_cast<std::ptrdiff_t>(r.at);
    block.insert(block.end(), from, from + static_cast<std::ptrdiff_t>(r.size));
    if (r.size % 2 != 0) block.push_back(0);  // the pad, also where the old block lacked it
  }
  writeIptc();
  if (block.size() == kPhotoshopSignatureLength) block.clear();
  return block;
}

// The IPTC injection: in copied to out, its APP13 segments replaced by one built
// from the old resources and iptc.
bool Inject(const std::vector<Byte>& in, const std::vector<Byte>& iptc, std::vector<Byte>& out) {
  std::vector<Segment> segments;
  if (!WalkSegments(in, segments)) return false;
  const std::vector<Byte> old = OldResourceBlock(in, segments);
  std::vector<Resource> resources;
  if (!SplitResources(old, resources)) return false;
  const std::vector<Byte> block = NewResourceBlock(old, resources, iptc);
  if (block.size() + 2 > 0xFFFF) return false;  // more than one segment can hold

  out.reserve(in.size() + block.size() + 4);
  bool written = false;
  const auto writeBlock = [&] {
    if (written) return;
    written = true;
    if (block.empty()) return;
    const size_t len = block.size() + 2;
    out.insert(out.end(), {0xFF, 0xED, static_cast<Byte>(len >> 8), static_cast<Byte>(len)});
    out.insert(out.end(), block.begin(), block.end());
  };
  const auto copy = [&](size_t from, size_t to) {
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to));
  };
  // The new block goes where the first APP13 stood, or right after APP0, or right
  // before APP1, whichever comes first; the old APP13 segments go.
  size_t copied = 0;
  for (const Segment& s : segments) {
    copy(copied, s.at);
    copied = s.at + s.size;
    if (s.marker == 0xED) {
      writeBlock();
      continue;
    }
    if (s.marker == 0xE1) writeBlock();
    copy(s.at, copied);
    if (s.marker == 0xE0) writeBlock();
  }
  copy(copied, in.size());
  return written;
}

// The comment segments (FF FE with length and text) of a JPEG before its scan.
std::vector<Byte> CommentSegments(const std::vector<Byte>& jpeg) {
  std::vector<Byte> comments;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const Byte c = jpeg[i + 1];
    if (c == 0xFF) { ++i; continue; }  // fill byte
    if (c == 0xDA || c == 0xD9) break;
    const size_t len = static_cast<size_t>(Be16(&jpeg[i + 2]));
    if (len < 2 || i + 2 + len > jpeg.size()) break;
    if (c == 0xFE) comments.insert(comments.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                                   jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    i += 2 + len;
  }
  return comments;
}

// Where the comments go in a JPEG: after its leading APPn segments.
size_t AfterApplicationSegments(const Byte* jpeg, size_t size) {
  size_t i = 2;
  while (i + 4 <= size && jpeg[i] == 0xFF && jpeg[i + 1] >= 0xE0 && jpeg[i + 1] <= 0xEF) {
    const size_t len = static_cast<size_t>(Be16(&jpeg[i + 2]));
    if (len < 2 || i + 2 + len > size) break;
    i += 2 + len;
  }
  return std::min(i, size);
}

int TransformOp(TIEJpegTransform t) {
  switch (t) {
    case jtHorizFlip: return TJXOP_HFLIP;
    case jtVertFlip: return TJXOP_VFLIP;
    case jtTranspose: return TJXOP_TRANSPOSE;
    case jtTransverse: return TJXOP_TRANSVERSE;
    case jtRotate90: return TJXOP_ROT90;
    case jtRotate180: return TJXOP_ROT180;
    case jtRotate270: return TJXOP_ROT270;
    default: return TJXOP_NONE;  // jtNone, and jtCut, which only crops
  }
}

struct TjHandle {
  tjhandle h = tjInitTransform();
  ~TjHandle() {
    if (h != nullptr) tjDestroy(h);
  }
};
struct TjBuffer {
  unsigned char* p = nullptr;
  ~TjBuffer() { tjFree(p); }
};

bool Transform(TStream* InStream, TStream* OutStream, TIEJpegTransform transform, bool grayScale,
               TIEJpegCopyMarkers copyMarkers, TRect cutRect) {
  const Integer start = JpegTryStream(InStream);
  if (start < 0) return false;
  InStream->SetPosition(start);
  std::vector<Byte> in;
  if (!ReadRest(InStream, in) || in.size() < 4) return false;

  TjHandle handle;
  if (handle.h == nullptr) return false;
  int width = 0, height = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.h, in.data(), in.size(), &width, &height, &subsamp, &colourspace) != 0)
    return false;
  tjtransform xf{};
  xf.op = TransformOp(transform);
  xf.options = TJXOPT_TRIM;
  if (grayScale) xf.options |= TJXOPT_GRAY;
  if (copyMarkers != jcCopyAll) xf.options |= TJXOPT_COPYNONE;
  if (transform == jtCut) {
    if (subsamp < 0 || subsamp >= TJ_NUMSAMP) return false;
    // The region's origin moves back to the block grid and the region grows by as
    // much, so that it still covers what was asked; it ends at the image's edge.
    const int mw = tjMCUWidth[subsamp], mh = tjMCUHeight[subsamp];
    const Int64 left = std::clamp<Int64>(cutRect.left, 0, width), top = std::clamp<Int64>(cutRect.top, 0, height);
    const Int64 right = std::min<Int64>(Int64{cutRect.right} + 1, width);
    const Int64 bottom = std::min<Int64>(Int64{cutRect.bottom} + 1, height);
    xf.r.x = static_cast<int>(left - left % mw);
    xf.r.y = static_cast<int>(top - top % mh);
    if (right <= xf.r.x || bottom <= xf.r.y) return false;
    xf.r.w = static_cast<int>(right - xf.r.x);
    xf.r.h = static_cast<int>(bottom - xf.r.y);
    xf.options |= TJXOPT_CROP;
  }
  TjBuffer out;
  unsigned long outSize = 0;
  if (tjTransform(handle.h, in.data(), in.size(), 1, &out.p, &outSize, &xf, 0) != 0) return false;
  if (copyMarkers != jcCopyComments) return WriteAll(OutStream, out.p, outSize);
  const std::vector<Byte> comments = CommentSegments(in);
  const size_t at = AfterApplicationSegments(out.p, outSize);
  return WriteAll(OutStream, out.p, at) && WriteAll(OutStream, comments.data(), comments.size()) &&
         WriteAll(OutStream, out.p + at, outSize - at);
}

}  // namespace

bool IEJpegInjectIPTC(TStream* InStream, TStream* OutStream, TIEIPTCInfoList* IPTC) {
  try {
    std::vector<Byte> in;
    if (!ReadRest(InStream, in)) return false;
    std::vector<Byte> iptc;  // the IPTC resource, after the block's signature
    if (IPTC != nullptr) {
      std::unique_ptr<Byte[]> buffer;
      Integer length = 0;
      IPTC->SaveToStandardBuffer(buffer, length, true);
      if (length > static_cast<Integer>(kPhotoshopSignatureLength))
        iptc.assign(buffer.get() + kPhotoshopSignatureLength, buffer.get() + length);
    }
    std::vector<Byte> out;
    if (!Inject(in, iptc, out)) return false;
    return WriteAll(OutStream, out.data(), out.size());
  } catch (const std::exception&) {
    return false;
  }
}

void IEJpegLosslessTransform(TStream* InStream, TStream* OutStream, TProgressRec& Progress,
                             TIEJpegTransform Transform, bool grayScale,
                             TIEJpegCopyMarkers CopyMarkers, TRect CutRect) {
  bool ok = false;
  try {
    ok = ::Transform(InStream, OutStream, Transform, grayScale, CopyMarkers, CutRect);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) Progress.Abort();
}
