// Editing files as a whole: lossless JPEG transforms, IPTC injection, and the frames
// and pages of GIF and TIFF files.
#include <sys/stat.h>

#include <algorithm>

#include "image/formats/giffilter_edit.h"
#include "image/formats/tiffilt.h"
#include "image/io/dadiravio.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SafeFile.h"
#include "platform/rtl/Strings.h"

namespace {

// Whether two names are the same file (the same device and inode).
bool SameFile(const AnsiString& a, const AnsiString& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The logical screen of the GIF file (0 x 0 when it is no GIF); raises when the file
// cannot be opened.
void GifScreenOf(const AnsiString& fileName, Integer& width, Integer& height) {
  width = height = 0;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  Byte h[10];
  if (file.Read(h, sizeof h) != sizeof h || h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return;
  width = h[6] | (h[7] << 8);
  height = h[8] | (h[9] << 8);
}

}  // namespace

// ---------------------------------------------------------------------------
// JPEG

bool JpegLosslessTransformStream(TStream* Source, TStream* Dest, TIEJpegTransform Transform,
                                 bool grayScale, TIEJpegCopyMarkers CopyMarkers, TRect CutRect) {
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  IEJpegLosslessTransform(Source, Dest, progress, Transform, grayScale, CopyMarkers, CutRect);
  return !aborting;
}

bool JpegLosslessTransform(const AnsiString& SourceFile, const AnsiString& DestFile,
                           TIEJpegTransform Transform, bool grayScale,
                           TIEJpegCopyMarkers CopyMarkers, TRect CutRect) {
  // A transform onto its own source is refused: the photo would be lost.
  if (SameFile(SourceFile, DestFile)) return false;
  try {
    TFileStream source(SourceFile, fmOpenRead | fmShareDenyWrite);
    TReplacingFile dest(DestFile);
    if (!JpegLosslessTransformStream(&source, dest.Stream(), Transform, grayScale, CopyMarkers, CutRect))
      return false;
    return dest.Commit();
  } catch (const Exception&) {
    return false;
  }
}

bool TDadirAvIO::InjectJpegIPTC(const AnsiString& FileName) {
  bool ok = false;
  Finishing([&] {
    TMemoryStream result;
    {
      TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
      ok = IEJpegInjectIPTC(&file, &result, params_->IPTC_Info.get());
    }
    if (!ok) return;
    // The new JPEG is complete in memory; it replaces the file in one step.
    TReplacingFile out(FileName);
    result.SetPosition(0);
    out.Stream()->CopyFrom(&result, 0);
    ok = out.Commit();
  });
  return ok;
}

bool TDadirAvIO::InjectJpegIPTCStream(TStream* InStream, TStream* OutStream) {
  return IEJpegInjectIPTC(InStream, OutStream, params_->IPTC_Info.get());
}

// ---------------------------------------------------------------------------
// GIF

Integer TDadirAvIO::InsertToFileGif(const AnsiString& FileName) {
  if (ReIssue(ieLoadSaveFileRetInt, [this, FileName] { InsertToFileGif(FileName); })) return -1;
  aborting_ = false;
  Integer result = 0;
  Finishing([&] {
    if (ieBitmap_ == nullptr) return;
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = SaveSource(copy);
    if (source == nullptr) return;  // nothing to insert
    TIOParamsVals& p = *params_;
    // The screen holds the file's own and the new frame: one narrowed to the frame
    // would cut the older frames in every viewer.
    Integer fileWidth = 0, fileHeight = 0;
    GifScreenOf(FileName, fileWidth, fileHeight);
    p.GIF_WinWidth = std::max({p.GIF_WinWidth, fileWidth, source->GetWidth() + p.GIF_XPos});
    p.GIF_WinHeight = std::max({p.GIF_WinHeight, fileHeight, source->GetHeight() + p.GIF_YPos});
    TProgressRec progress = MakeProgress();
    result = _InsertGifIm(FileName, source, p, progress);
    if (!aborting_) _GifMakeAnimate(FileName, 0, p.GIF_WinWidth, p.GIF_WinHeight);
  });
  return result;
}

Integer DeleteGifIm(const AnsiString& FileName, Integer Index) { return _DeleteGifIm(FileName, Index, true); }

Integer EnumGifIm(const AnsiString& FileName) {
  try {
    return _DeleteGifIm(FileName, -1, false);
  } catch (...) {
    return 0;
  }
}

bool CheckAniGif(const AnsiString& FileName) {
  try {
    return _CheckGifAnimate(FileName);
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// TIFF

Integer TDadirAvIO::InsertToFileTIFF(const AnsiString& FileName) {
  if (ReIssue(ieLoadSaveFileRetInt, [this, FileName] { InsertToFileTIFF(FileName); })) return -1;
  aborting_ = true;
  Integer result = 0;
  Finishing([&] {
    if (ieBitmap_ == nullptr) return;
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = SaveSource(copy);
    if (source == nullptr) return;  // nothing to insert
    // The file grows in memory and replaces the old one only when the page is in.
    TMemoryStream work;
    {
      TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
      work.CopyFrom(&file, 0);
    }
    aborting_ = false;
    TProgressRec progress = MakeProgress();
    work.SetPosition(0);
    result = TIFFWriteStream(&work, true, source, *params_, progress);
    if (aborting_ || result <= 0) {
      aborting_ = true;
      return;
    }
    TReplacingFile out(FileName);
    work.SetPosition(0);
    out.Stream()->CopyFrom(&work, 0);
    if (!out.Commit()) aborting_ = true;
  });
  return result;
}

Integer DeleteTIFFIm(const AnsiString& FileName, Integer Index) {
  // Opened for writing as a rewrite in place would be (a file that cannot be written
  // raises here), but the new file is made beside it and takes its place only when
  // complete: a failure at any point leaves the old one as it was.
  TFileStream file(FileName, fmOpenReadWrite | fmShareDenyWrite);
  TReplacingFile out(FileName);
  const Integer pages = _DeleteTIFFImToStream(&file, Index, out.Stream());
  if (pages <= 0) return pages;
  AnsiString why;
  if (!out.Commit(&why)) throw EWriteError("Cannot write file \"" + FileName + "\": " + why);
  return pages;
}

Integer EnumTIFFIm(const AnsiString& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return _EnumTIFFImStream(&file);
}

Integer EnumTIFFStream(TStream* Stream) { return _EnumTIFFImStream(Stream); }

void ExtractTIFFImageStream(TStream* Source, TStream* Dest, Integer Index) {
  _ExtractTIFFImStream(Source, Index, Dest);
}

void ExtractTIFFImageFile(const AnsiString& SourceFile, const AnsiString& DestFile, Integer Index) {
  TFileStream source(SourceFile, fmOpenRead | fmShareDenyWrite);
  // The one page would take the place of all the others.
  if (SameFile(SourceFile, DestFile))
    throw EFCreateError("Cannot create file \"" + DestFile + "\". It is the file the page is taken from");
  TReplacingFile dest(DestFile);
  // Only a file that holds the page is made; otherwise nothing is (the temporary
  // file goes with dest).
  if (_ExtractTIFFImStream(&source, Index, dest.Stream()) != 1)
    throw EReadError("\"" + SourceFile + "\" has no page " + IntToStr(Index));
  AnsiString why;
  if (!dest.Commit(&why)) throw EWriteError("Cannot write file \"" + DestFile + "\": " + why);
}

void InsertTIFFImageStream(TStream* Source, TStream* Inserted, TStream* Dest, Integer Index) {
  _InsertTIFFImStream(Source, Inserted, Index, Dest);
}

void InsertTIFFImageFile(const AnsiString& SourceFile, const AnsiString& InsertedFile,
                         const AnsiString& DestFile, Integer Index) {
  TFileStream source(SourceFile, fmOpenRead | fmShareDenyWrite);
  TFileStream inserted(InsertedFile, fmOpenRead | fmShareDenyWrite);
  TReplacingFile dest(DestFile);
  // Nothing written (either file no TIFF, byte orders that differ): no file is made.
  if (_InsertTIFFImStream(&source, &inserted, Index, dest.Stream()) <= 0)
    throw EReadError("The pages of \"" + InsertedFile + "\" cannot be inserted into \"" +
                     SourceFile + "\"");
  AnsiString why;
  if (!dest.Commit(&why)) throw EWriteError("Cannot write file \"" + DestFile + "\": " + why);
}
