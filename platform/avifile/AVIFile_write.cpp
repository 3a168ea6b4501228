// AVIFile's writer: one uncompressed video stream in a RIFF AVI 1.0 file.
//
// The headers are written with the format and completed at the last release; the
// frames follow as 00db chunks in the movi list, and idx1 closes the file.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/avifile/AVIFile.h"
#include "platform/avifile/AVIFileInternal.h"
#include "platform/avifile/SimHooks.h"

namespace {

// Read by FileSizeLimit at each check and replaced through sim::SetAVIFileSizeLimit; it starts at
// AVI 1.0's maximum file size.
std::atomic<uint64_t> gSizeLimit{kAVI1MaxFileSize};

// Appends v little-endian, low byte first, as RIFF stores numbers; for example, 56 becomes 38 00
// 00 00.
void Put32(std::vector<Byte>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<Byte>(v >> (8 * i)));
}
void Put16(std::vector<Byte>& out, uint16_t v) {
  out.push_back(static_cast<Byte>(v));
  out.push_back(static_cast<Byte>(v >> 8));
}
void PutId(std::vector<Byte>& out, const char* id) { out.insert(out.end(), id, id + 4); }
// Overwrites four bytes that an earlier Put32(out, 0) reserved, for list sizes known only once the
// list's contents are in.
void Patch32(std::vector<Byte>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<Byte>(v >> (8 * i));
}

// Loops because pwrite may write fewer bytes than asked for. Any result of 0 or less gives false,
// so a caller can't tell how much of buffer reached the file.
bool WriteAt(int fd, uint64_t offset, const void* buffer, size_t size) {
  const auto* in = static_cast<const Byte*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, in, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    in += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Everything before the first frame chunk: RIFF, hdrl (avih, strl with strh and
// strf) and the movi list's header, with the sizes and counts of `stream` so far
// and the file ending at fileEnd.
std::vector<Byte> BuildHeaders(const AVIStreamObject* stream, uint64_t fileEnd) {
  const AVISTREAMINFOA& info = stream->info;
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, stream->format.data(), sizeof(bih));
  const uint32_t frames = static_cast<uint32_t>(stream->index.size());
  // Microseconds per frame, rounded to the nearest: a frame lasts dwScale/dwRate seconds. At
  // dwRate 30 and dwScale 1 this is (1000000 + 15) / 30 = 33333. AVIFileCreateStreamA refuses a
  // zero rate or scale, so neither division is by zero.
  const uint64_t micro = (uint64_t{1000000} * info.dwScale + info.dwRate / 2) / info.dwRate;
  // frameSize times frames per second, rounded up: 640x480 at 24 bits is 1920 * 480 = 921600
  // bytes, and at 30 frames a second that gives 27648000.
  const uint64_t bytesPerSec =
      (static_cast<uint64_t>(stream->frameSize) * info.dwRate + info.dwScale - 1) / info.dwScale;

  std::vector<Byte> out;
  PutId(out, "RIFF");
  // The RIFF size leaves out "RIFF" and the size field itself. AVIStreamSetFormat passes fileEnd
  // 0, so only FinishWrite's call stores the file's real size here.
  Put32(out, static_cast<uint32_t>(fileEnd - 8));
  PutId(out, "AVI ");
  PutId(out, "LIST");
  // Offset of hdrl's size field, patched once avih, strh and strf are in.
  const size_t hdrlSize = out.size();
  Put32(out, 0);
  PutId(out, "hdrl");
  PutId(out, "avih");
  // The avih body holds fourteen 32-bit fields, 56 bytes, the last four of them reserved zeros.
  Put32(out, 56);
  Put32(out, static_cast<uint32_t>(std::min<uint64_t>(micro, 0xFFFFFFFFu)));
  Put32(out, static_cast<uint32_t>(std::min<uint64_t>(bytesPerSec, 0xFFFFFFFFu)));
  Put32(out, 0);               // padding granularity
  Put32(out, AVIF_HASINDEX);   // flags
  Put32(out, frames);          // total frames
  Put32(out, 0);               // initial frames
  Put32(out, 1);               // streams
  // One frame's data is the largest chunk, so it serves as the suggested buffer size.
  Put32(out, stream->frameSize);
  Put32(out, static_cast<uint32_t>(bih.biWidth));
  Put32(out, static_cast<uint32_t>(bih.biHeight));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  PutId(out, "LIST");
  const size_t strlSize = out.size();
  Put32(out, 0);
  PutId(out, "strl");
  PutId(out, "strh");
  // The strh body is 56 bytes: twelve 32-bit fields, two 16-bit fields, and rcFrame as four 16-bit
  // values.
  Put32(out, 56);
  Put32(out, streamtypeVIDEO);
  Put32(out, info.fccHandler != 0 ? info.fccHandler : comptypeDIB);
  Put32(out, info.dwFlags);
  Put16(out, info.wPriority);
  Put16(out, info.wLanguage);
  Put32(out, 0);  // initial frames
  Put32(out, info.dwScale);
  Put32(out, info.dwRate);
  Put32(out, info.dwStart);
  Put32(out, frames);
  Put32(out, stream->frameSize);
  Put32(out, info.dwQuality);
  Put32(out, 0);  // sample size: frames vary in general
  Put16(out, 0);
  Put16(out, 0);
  // AVIStreamSetFormat caps width and height at 0xFFFF, so these casts keep the whole value.
  Put16(out, static_cast<uint16_t>(bih.biWidth));
  Put16(out, static_cast<uint16_t>(bih.biHeight));
  PutId(out, "strf");
  Put32(out, static_cast<uint32_t>(stream->format.size()));
  out.insert(out.end(), stream->format.begin(), stream->format.end());
  if (out.size() & 1) out.push_back(0);
  // A list's size counts everything after its size field: from strlSize + 4 to the current end.
  Patch32(out, strlSize, static_cast<uint32_t>(out.size() - strlSize - 4));
  Patch32(out, hdrlSize, static_cast<uint32_t>(out.size() - hdrlSize - 4));
  PutId(out, "LIST");
  const uint64_t moviEnd = stream->end;
  // Counts from after this size field to stream->end, where the frames stop. AVIStreamSetFormat
  // builds before setting end, so only the length of these headers matters then; FinishWrite
  // stores the real size.
  Put32(out, static_cast<uint32_t>(moviEnd - (out.size() + 4)));
  PutId(out, "movi");
  return out;
}

}  // namespace

namespace sim {
// Zero brings back AVI 1.0's maximum.
void SetAVIFileSizeLimit(uint64_t bytes) { gSizeLimit = bytes == 0 ? kAVI1MaxFileSize : bytes; }
}  // namespace sim

namespace avifile {

uint64_t FileSizeLimit() { return gSizeLimit; }

// A file is finished only when no write failed, it wasn't abandoned, and its one stream got a
// format. Anything else ends with the temporary file removed.
void FinishWrite(AVIFileObject* file) {
  AVIStreamObject* stream = file->written;
  bool whole = !file->failed && !file->abandoned && stream != nullptr && stream->formatSet;
  if (whole) {
    std::vector<Byte> index;
    // Each idx1 entry is 16 bytes: the 00db id, the key-frame flag (every frame is stored whole),
    // and the offset and size recorded by AVIStreamWrite.
    PutId(index, "idx1");
    Put32(index, static_cast<uint32_t>(stream->index.size() * 16));
    for (const WrittenFrame& frame : stream->index) {
      PutId(index, "00db");
      Put32(index, AVIIF_KEYFRAME);
      Put32(index, frame.offset);
      Put32(index, frame.size);
    }
    // The index follows the last frame chunk. With two 921600-byte frames, end is headerSize + 2 *
    // 921608 and idx1 adds 8 + 32 bytes.
    const uint64_t fileEnd = stream->end + index.size();
    // Rebuilt with the final frame count and sizes. Its length depends only on the format, so it
    // should match what AVIStreamSetFormat wrote. A different length would overwrite the first
    // chunk or leave a gap, hence the check.
    const std::vector<Byte> headers = BuildHeaders(stream, fileEnd);
    // Order matters: the index goes past the frames, the headers are rewritten in place, ftruncate
    // drops anything past the index, and fsync flushes it all before the rename.
    whole = headers.size() == stream->headerSize &&
            WriteAt(file->fd.Get(), stream->end, index.data(), index.size()) &&
            WriteAt(file->fd.Get(), 0, headers.data(), headers.size()) &&
            ::ftruncate(file->fd.Get(), static_cast<off_t>(fileEnd)) == 0 &&
            ::fsync(file->fd.Get()) == 0;
  }
  // A close that fails counts as a failed write too.
  if (file->fd.Close() != 0) whole = false;
  // rename puts the file in place under the target name only when every step succeeded. Otherwise,
  // or if the rename fails, the temporary file is deleted.
  if (whole && std::rename(file->tempName.c_str(), file->target.c_str()) == 0) {
    // complete
  } else {
    ::unlink(file->tempName.c_str());
  }
  // The written stream is freed here with the file, and written is cleared.
  delete stream;
  file->written = nullptr;
}

}  // namespace avifile

HRESULT AVIFileCreateStreamA(PAVIFILE pfile, PAVISTREAM* ppavi, const AVISTREAMINFOA* psi) {
  if (ppavi == nullptr) return AVIERR_BADPARAM;
  *ppavi = nullptr;
  if (pfile == nullptr) return AVIERR_BADHANDLE;
  if (!pfile->writing) return AVIERR_READONLY;
  if (psi == nullptr) return AVIERR_BADPARAM;
  // One video stream, shown at a rate that exists.
  if (pfile->written != nullptr || psi->fccType != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
  // BuildHeaders divides by both rate and scale.
  if (psi->dwRate == 0 || psi->dwScale == 0) return AVIERR_BADPARAM;
  auto* stream = new AVIStreamObject;
  stream->file = pfile;
  stream->info = *psi;
  // The stream holds a reference on its file until it is released.
  AVIFileAddRef(pfile);
  pfile->written = stream;
  *ppavi = stream;
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, const void* lpFormat, LONG cbFormat) {
  if (pavi == nullptr || pavi->file == nullptr) return AVIERR_BADHANDLE;
  AVIFileObject* file = pavi->file;
  if (!file->writing) return AVIERR_READONLY;
  // The format is set once, at position 0, before any frame is written.
  if (pavi->formatSet || lPos != 0) return AVIERR_UNSUPPORTED;
  if (lpFormat == nullptr || cbFormat < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return AVIERR_BADFORMAT;
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, lpFormat, sizeof(bih));
  // Only uncompressed bottom-up frames with a 40-byte header are written. The 0xFFFF caps keep
  // rcFrame's 16-bit fields whole.
  if (bih.biSize != sizeof(BITMAPINFOHEADER) || bih.biCompression != BI_RGB || bih.biWidth <= 0 ||
      bih.biHeight <= 0 || bih.biWidth > 0xFFFF || bih.biHeight > 0xFFFF)
    return AVIERR_BADFORMAT;
  size_t tableBytes = 0;
  switch (bih.biBitCount) {
    case 8: {
      // biClrUsed 0 means a full 256-entry table; biClrUsed 16 gives 64 table bytes. 16, 24 and 32
      // bits carry no table.
      const size_t entries = bih.biClrUsed != 0 ? bih.biClrUsed : 256;
      if (entries > 256) return AVIERR_BADFORMAT;
      tableBytes = entries * 4;
      break;
    }
    case 16: case 24: case 32: break;
    default: return AVIERR_BADFORMAT;
  }
  if (static_cast<size_t>(cbFormat) < sizeof(bih) + tableBytes) return AVIERR_BADFORMAT;
  // Rows are padded to 4 bytes: width 641 at 24 bits gives ((15384 + 31) / 32) * 4 = 1924 bytes a
  // row, and 923520 for 480 rows.
  const uint64_t frameSize =
      avifile::RowBytes(static_cast<uint64_t>(bih.biWidth), bih.biBitCount) * static_cast<uint64_t>(bih.biHeight);
  // A frame over the limit could never be written, so it is refused here.
  if (frameSize > avifile::FileSizeLimit()) return AVIERR_BADSIZE;
  // The stored header carries the computed size, whatever the caller put in biSizeImage.
  bih.biSizeImage = static_cast<DWORD>(frameSize);
  pavi->format.resize(sizeof(bih) + tableBytes);
  std::memcpy(pavi->format.data(), &bih, sizeof(bih));
  std::memcpy(pavi->format.data() + sizeof(bih), static_cast<const Byte*>(lpFormat) + sizeof(bih), tableBytes);
  pavi->frameSize = static_cast<uint32_t>(frameSize);
  // The headers go in now, to be completed at the end; the frames follow them.
  const std::vector<Byte> headers = BuildHeaders(pavi, 0);
  pavi->headerSize = static_cast<uint32_t>(headers.size());
  pavi->end = headers.size();
  if (!WriteAt(file->fd.Get(), 0, headers.data(), headers.size())) {
    // Marking the file failed makes later writes refuse and FinishWrite delete the file.
    file->failed = true;
    return AVIERR_FILEWRITE;
  }
  pavi->formatSet = true;
  return AVIERR_OK;
}

HRESULT AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, const void* lpBuffer, LONG cbBuffer,
                       DWORD /*dwFlags*/, LONG* plSampWritten, LONG* plBytesWritten) {
  // Zeroed first, so they read 0 after any error.
  if (plSampWritten != nullptr) *plSampWritten = 0;
  if (plBytesWritten != nullptr) *plBytesWritten = 0;
  if (pavi == nullptr || pavi->file == nullptr) return AVIERR_BADHANDLE;
  AVIFileObject* file = pavi->file;
  if (!file->writing) return AVIERR_READONLY;
  if (!pavi->formatSet) return AVIERR_BADFORMAT;
  if (file->failed) return AVIERR_FILEWRITE;
  if (lSamples <= 0 || lpBuffer == nullptr || cbBuffer < 0) return AVIERR_BADPARAM;
  // -1 appends. Any other start must equal the number of frames written so far, so frames are
  // neither skipped nor rewritten; a negative start converts to a huge size and fails.
  if (lStart != -1 && static_cast<size_t>(lStart) != pavi->index.size()) return AVIERR_BADPARAM;
  // Whole frames of the format's size only.
  const uint64_t frameSize = pavi->frameSize;
  // Whole frames only: three 921600-byte frames need cbBuffer 2764800.
  if (static_cast<uint64_t>(cbBuffer) != frameSize * static_cast<uint64_t>(lSamples)) return AVIERR_BADSIZE;
  // AVI 1.0's limit, with the index entries still to come, is checked before any of
  // these frames is written.
  const uint64_t chunk = 8 + frameSize + (frameSize & 1);
  const uint64_t frames = pavi->index.size() + static_cast<uint64_t>(lSamples);
  const uint64_t endAfter = pavi->end + chunk * static_cast<uint64_t>(lSamples) + 8 + 16 * frames;
  if (endAfter > avifile::FileSizeLimit()) {
    file->failed = true;
    return AVIERR_FILEWRITE;
  }
  // The headers end with "movi", so its type starts 4 bytes before the first chunk; the first
  // chunk's idx1 offset is therefore 4.
  const uint64_t moviType = pavi->headerSize - 4;
  const auto* bytes = static_cast<const Byte*>(lpBuffer);
  for (LONG i = 0; i < lSamples; ++i) {
    std::vector<Byte> head;
    PutId(head, "00db");
    Put32(head, static_cast<uint32_t>(frameSize));
    const Byte pad = 0;
    // A failure partway through a batch leaves earlier frames of it written and indexed, but the
    // failed mark makes FinishWrite delete the file.
    if (!WriteAt(file->fd.Get(), pavi->end, head.data(), head.size()) ||
        !WriteAt(file->fd.Get(), pavi->end + 8, bytes + frameSize * static_cast<uint64_t>(i),
                 frameSize) ||
        ((frameSize & 1) != 0 && !WriteAt(file->fd.Get(), pavi->end + 8 + frameSize, &pad, 1))) {
      file->failed = true;
      return AVIERR_FILEWRITE;
    }
    // A frame is indexed only after its header, data and pad are all written.
    pavi->index.push_back({static_cast<uint32_t>(pavi->end - moviType), static_cast<uint32_t>(frameSize)});
    pavi->end += chunk;
  }
  // The counts are set only when every frame of the batch was written.
  if (plSampWritten != nullptr) *plSampWritten = lSamples;
  if (plBytesWritten != nullptr) *plBytesWritten = cbBuffer;
  return AVIERR_OK;
}
