// TDadirAvMIO's AVI files: every frame of a video stream into the grid, and the
// grid's images out as an uncompressed video stream.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/io/dadiravio.h"
#include "image/io/iemio.h"
#include "image/proc/dadiravproc_basic.h"
#include "image/views/iemview.h"
#include "platform/avifile/AVIFile.h"
#include "platform/win/GlobalMemory.h"

namespace {

void StartAVIFile() {
  if (gAVIFILEinit) return;
  AVIFileInit();
  gAVIFILEinit = true;
}

void SetDepth(TIOParamsVals& p, Word bitCount) {
  switch (bitCount) {
    case 1: p.BitsPerSample = 1; p.SamplesPerPixel = 1; break;
    case 4: p.BitsPerSample = 4; p.SamplesPerPixel = 1; break;
    case 8: p.BitsPerSample = 8; p.SamplesPerPixel = 1; break;
    case 15: p.BitsPerSample = 5; p.SamplesPerPixel = 3; break;
    case 16: case 24: case 32: p.BitsPerSample = 8; p.SamplesPerPixel = 3; break;
    default: break;
  }
}

// A packed DIB in global memory, freed with its owner.
struct GlobalDib {
  HGLOBAL handle = 0;
  ~GlobalDib() {
    if (handle != 0) GlobalFree(handle);
  }
};

// What an AVI save holds open, given back however the save ends: a save that did
// not write every frame (it failed, was cancelled or a handler raised) leaves no
// file, and the earlier file under that name stays.
struct AviSaveHandles {
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  PAVISTREAM compressed = nullptr;
  AVICOMPRESSOPTIONS options;
  AVICOMPRESSOPTIONS* optionList[1] = {&options};
  bool asked = false;
  bool complete = false;
  ~AviSaveHandles() {
    if (!complete) AVIFileAbandon(file);
    if (asked) AVISaveOptionsFree(1, optionList);
    if (compressed != nullptr) AVIStreamRelease(compressed);
    if (stream != nullptr) AVIStreamRelease(stream);
    AVIFileRelease(file);
  }
};

}  // namespace

bool TIEAVIFrames::Open(const AnsiString& fileName) {
  Close();
  StartAVIFile();
  IEInstallAVIDecoders();
  AVISTREAMINFOA info;
  if (AVIFileOpenA(&file_, fileName.c_str(), OF_READ, nullptr) != AVIERR_OK) {
    file_ = nullptr;
    return false;
  }
  if (AVIFileGetStream(file_, &stream_, streamtypeVIDEO, 0) != AVIERR_OK ||
      AVIStreamInfoA(stream_, &info, sizeof(info)) != AVIERR_OK ||
      (getter_ = AVIStreamGetFrameOpen(stream_, nullptr)) == nullptr) {
    Close();
    return false;
  }
  fileName_ = fileName;
  // The platform counts the frames the file stores, so a header claiming more, or an
  // index naming a frame many times, makes the grid no larger.
  count_ = static_cast<Integer>(std::min<DWORD>(info.dwLength, 0x7FFFFFFF));
  delay_ = IEAVIFrameDelay(info);
  return true;
}

void TIEAVIFrames::Close() {
  if (getter_ != nullptr) AVIStreamGetFrameClose(getter_);
  if (stream_ != nullptr) AVIStreamRelease(stream_);
  if (file_ != nullptr) AVIFileRelease(file_);
  getter_ = nullptr;
  stream_ = nullptr;
  file_ = nullptr;
  fileName_.clear();
  count_ = 0;
  delay_ = 0;
}

Word TIEAVIFrames::Read(Integer index, TIEDibbitmap& dib) {
  if (getter_ == nullptr || index < 0 || index >= count_) return 0;
  const void* frame = AVIStreamGetFrame(getter_, index);
  if (frame == nullptr) return 0;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(frame);
  const Int64 dibSize = Int64{header->biSize} + (header->biBitCount <= 8 ? (Int64{4} << header->biBitCount) : 0) +
                        Int64{header->biSizeImage};
  return _IECopyDIB2Bitmap2Ex(reinterpret_cast<uintptr_t>(frame), &dib, nullptr, true, dibSize);
}

void TIEAVIFrames::Describe(TIOParamsVals& p, const TIEDibbitmap& dib, Word bitCount, Integer idx) const {
  p.GIF_DelayTime = delay_;  // milliseconds here, not hundredths
  SetDepth(p, bitCount);
  p.GIF_ImageIndex = idx;
  p.TIFF_ImageIndex = idx;
  p.DpiX = gSystemDPIX;
  p.DpiY = gSystemDPIY;
  p.Width = dib.GetWidth();
  p.Height = dib.GetHeight();
  p.FileName = fileName_;
  p.FileType = 0;
  p.ColorMap.reset();
  p.ColorMapCount = 0;
}

void TDadirAvMIO::LoadFromFileAVI(const AnsiString& FileName) {
  aborting_ = false;
  if (view_ == nullptr) return;
  TIEAVIFrames frames;
  if (!frames.Open(FileName)) {
    aborting_ = true;
    return;
  }
  const Integer count = frames.GetCount();
  Integer idx = InsertionPoint();
  for (Integer i = 0; i < count; ++i) {
    TIEDibbitmap dib;
    const Word bitCount = frames.Read(i, dib);
    if (bitCount == 0) {
      aborting_ = true;
      break;
    }
    idx = view_->InsertImageEx(idx);
    view_->SetIEBitmapEx(idx, &dib);
    if (i == 0) view_->PrepareSpaceFor(dib.GetWidth(), dib.GetHeight(), bitCount, count - 1);
    view_->SetImageDelayTime(idx, frames.GetDelay());
    if (TIOParamsVals* p = GetParams(idx)) frames.Describe(*p, dib, bitCount, idx);
    Progress(static_cast<Integer>(Int64{i} * 100 / count));
    if (aborting_) break;
    ++idx;
  }
  frames.Close();
  Update();
}

void TDadirAvMIO::SaveToFileAVI(const AnsiString& FileName) {
  aborting_ = false;
  if (view_ == nullptr || view_->GetImageCount() == 0) return;
  StartAVIFile();
  AviSaveHandles h;
  // The platform writes under a temporary name and renames it over the target at the
  // last release; an abandoned file is removed instead.
  if (AVIFileOpenA(&h.file, FileName.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK)
    throw EInvalidGraphic("unable to create AVI file");
  AVISTREAMINFOA info;
  info.fccType = streamtypeVIDEO;
  // Each frame is shown for image 0's display time: the scale in milliseconds over a
  // rate of 1000 keeps any time exactly (a rate of whole frames per second cannot).
  info.dwScale = static_cast<DWORD>(std::max(view_->GetImageDelayTime(0), 1));
  info.dwRate = 1000;
  const Integer refW = view_->GetImageWidth(0), refH = view_->GetImageHeight(0);
  const Integer count = view_->GetImageCount();
  Integer source = 0;
  TIEBitmap work;
  for (Integer i = 0; i < count; ++i) {
    if (view_->GetImageWidth(i) == refW && view_->GetImageHeight(i) == refH) source = i;
    if (!view_->CopyToIEBitmap(source, &work)) {
      aborting_ = true;
      break;
    }
    // Every frame as 24 bits: the one format every reader takes.
    if (work.GetPixelFormat() != ie24RGB) work.ConvertToPixelFormat(ie24RGB);
    GlobalDib dib;
    dib.handle = _CopyBitmaptoDIBEx(&work, 0, 0, work.GetWidth(), work.GetHeight());
    const auto* bytes = dib.handle != 0 ? static_cast<const Byte*>(GlobalLock(dib.handle)) : nullptr;
    if (bytes == nullptr) {
      aborting_ = true;
      break;
    }
    // The frame's bits: its rows as the header gives them, after the header (a 24-bit
    // picture has no colour table).
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    const Int64 rowBytes = (Int64{header.biWidth} * header.biBitCount + 31) / 32 * 4;
    const auto bitsSize = static_cast<LONG>(rowBytes * std::abs(header.biHeight));
    const auto size = static_cast<LONG>(sizeof(BITMAPINFOHEADER)) + bitsSize;
    if (static_cast<size_t>(size) > GlobalSize(dib.handle)) {
      GlobalUnlock(dib.handle);
      aborting_ = true;
      break;
    }
    if (i == 0) {
      info.dwSuggestedBufferSize = static_cast<DWORD>(size);
      info.rcFrame = RECT{0, 0, work.GetWidth(), work.GetHeight()};
      if (AVIFileCreateStreamA(h.file, &h.stream, &info) != AVIERR_OK) {
        GlobalUnlock(dib.handle);
        aborting_ = true;
        break;
      }
      h.asked = true;
      if (!AVISaveOptions(0, 0, 1, &h.stream, h.optionList)) {
        // Cancelled: the save has not happened, and no empty file stays.
        GlobalUnlock(dib.handle);
        aborting_ = true;
        break;
      }
      if (AVIMakeCompressedStream(&h.compressed, h.stream, &h.options, nullptr) != AVIERR_OK ||
          AVIStreamSetFormat(h.compressed, 0, bytes, sizeof(BITMAPINFOHEADER)) != AVIERR_OK) {
        GlobalUnlock(dib.handle);
        aborting_ = true;
        break;
      }
    }
    const HRESULT written = AVIStreamWrite(h.compressed, i, 1, bytes + sizeof(BITMAPINFOHEADER), bitsSize,
                                           AVIIF_KEYFRAME, nullptr, nullptr);
    GlobalUnlock(dib.handle);
    view_->ReleaseBitmap(source);
    if (written != AVIERR_OK) {
      aborting_ = true;
      break;
    }
    Progress(static_cast<Integer>(Int64{i} * 100 / count));
    if (aborting_) break;
  }
  h.complete = !aborting_;
}
