// TIOParamsVals: defaults, resets, copies and the EXIF array accessors.
#include <algorithm>
#include <memory>

#include "image/formats/dadiravio.h"
#include "image/formats/tiflzw.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Gdi.h"

// Holds the process-wide LZW coder hooks and format-name hook, and implements the lifecycle of a
// parameter set. The constructor creates the four owned lists and then resets everything.
// SetDefaultParams restores every plain field but keeps the size and resolution. ResetInfo clears
// only descriptive metadata. Assign deep-copies the palette, lists and EXIF thumbnail, while
// AssignCompressionInfo copies only the encoding choices. GetFileTypeStr builds a label from the
// name hook plus per-format details, and the EXIF array accessors check each index before touching
// the fixed arrays.
TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = nullptr;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = nullptr;
TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = TIFFLZWDecompress;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = nullptr;
// While this hook is null, GetFileTypeStr returns only the per-format detail suffix, with no name
// or extension.
TIEFormatNameFunc IEFormatNameFunc = nullptr;

namespace {

// Asks the screen device context for one capability and releases it before returning; a zero or
// negative answer is replaced by IEFallbackDpi.
Integer ScreenDpi(Integer index) {
  HDC dc = GetDC(HWND{});
  const Integer dpi = GetDeviceCaps(dc, index);
  ReleaseDC(HWND{}, dc);
  return dpi > 0 ? dpi : IEFallbackDpi;
}

// Checks the index against the array's compile-time length N and throws ERangeError naming the
// array when it is outside; with N = 3, index 2 returns the last element and index 3 or -1 throws.
template <typename T, size_t N>
T& Element(T (&array)[N], Integer index, const char* name) {
  if (index < 0 || static_cast<size_t>(index) >= N)
    throw ERangeError(AnsiString(name) + " index out of range");
  return array[index];
}

template <typename T, size_t N>
const T& Element(const T (&array)[N], Integer index, const char* name) {
  if (index < 0 || static_cast<size_t>(index) >= N)
    throw ERangeError(AnsiString(name) + " index out of range");
  return array[index];
}

}  // namespace

Integer IEScreenDpiX() { return ScreenDpi(LOGPIXELSX); }
Integer IEScreenDpiY() { return ScreenDpi(LOGPIXELSY); }

// The four lists must exist before SetDefaultParams runs, because it calls Clear on each of them.
TIOParamsVals::TIOParamsVals(TDadirAvIO* dadirAvIO)
    : DadirAvIO(dadirAvIO),
      GIF_Comments(std::make_unique<TStringList>()),
      JPEG_MarkerList(std::make_unique<TIEMarkerList>()),
      IPTC_Info(std::make_unique<TIEIPTCInfoList>()),
      PXM_Comments(std::make_unique<TStringList>()) {
  SetDefaultParams();
}

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
  ColorMap.reset();
  ColorMapCount = 0;

  // The image size and resolution come from the owner's image and view; without
  // an owner they keep their values. (The input/output component sets them from
  // its bitmap and view when it resets its parameters.)
  const Integer width = Width, height = Height, dpiX = DpiX, dpiY = DpiY;
  // Assigning a value-initialised TIOParamsFields to the base part resets every plain field in one
  // step, so the four saved values are put back right after.
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  Width = width;
  Height = height;
  DpiX = dpiX;
  DpiY = dpiY;

  // The hooks are copied from the globals at reset time, so a later change to a global reaches
  // only parameter sets reset after it.
  GIF_LZWDecompFunc = DefGIF_LZWDECOMPFUNC;
  GIF_LZWCompFunc = DefGIF_LZWCOMPFUNC;
  TIFF_LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
  TIFF_LZWCompFunc = DefTIFF_LZWCOMPFUNC;
  // The TGA date restarts at the current date on every reset.
  TGA_Date = Date();

  GIF_Comments->Clear();
  JPEG_MarkerList->Clear();
  IPTC_Info->Clear();
  PXM_Comments->Clear();
  ResetEXIF();
}

// Unlike SetDefaultParams, this leaves the format, compression, size and palette fields untouched
// and clears only comments, names, markers, IPTC and EXIF data.
void TIOParamsVals::ResetInfo() {
  IPTC_Info->Clear();
  JPEG_MarkerList->Clear();
  ResetEXIF();
  GIF_Comments->Clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  PXM_Comments->Clear();
}

// The EXIF base part returns to its defaults, and the thumbnail bitmap is released separately.
void TIOParamsVals::ResetEXIF() {
  static_cast<TIOParamsEXIF&>(*this) = TIOParamsEXIF{};
  EXIF_Bitmap.reset();
}

// A null source or self-assignment does nothing. The plain fields are copied by the two base
// assignments, and everything the object owns is then copied element by element.
void TIOParamsVals::Assign(const TIOParamsVals* source) {
  if (source == nullptr || source == this) return;
  static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(*source);
  static_cast<TIOParamsEXIF&>(*this) = static_cast<const TIOParamsEXIF&>(*source);

  ColorMap.reset();
  ColorMapCount = 0;
  // A source with a null map or a count of zero or less leaves this object with no palette and a
  // count of 0. A count of 16 allocates and copies 16 entries.
  if (source->ColorMap && source->ColorMapCount > 0) {
    ColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(source->ColorMapCount));
    std::copy_n(source->ColorMap.get(), source->ColorMapCount, ColorMap.get());
    ColorMapCount = source->ColorMapCount;
  }

  GIF_Comments->Assign(source->GIF_Comments.get());
  JPEG_MarkerList->Assign(source->JPEG_MarkerList.get());
  IPTC_Info->Assign(source->IPTC_Info.get());
  PXM_Comments->Assign(source->PXM_Comments.get());

  // When the source has no thumbnail, this object's own thumbnail is kept as it is; otherwise one
  // is created if needed and the source's is assigned into it.
  if (source->EXIF_Bitmap) {
    if (!EXIF_Bitmap) EXIF_Bitmap = std::make_unique<TIEBitmap>();
    EXIF_Bitmap->Assign(source->EXIF_Bitmap.get());
  }
}

// Copies only the sample layout, the per-format compression settings and the coder hooks, not the
// size, resolution, palette or metadata.
void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals* source) {
  if (source == nullptr || source == this) return;
  const TIOParamsVals& s = *source;
  BitsPerSample = s.BitsPerSample;
  SamplesPerPixel = s.SamplesPerPixel;
  TIFF_Compression = s.TIFF_Compression;
  TIFF_PhotometInterpret = s.TIFF_PhotometInterpret;
  TIFF_PlanarConf = s.TIFF_PlanarConf;
  TIFF_Orientation = s.TIFF_Orientation;
  TIFF_LZWDecompFunc = s.TIFF_LZWDecompFunc;
  TIFF_LZWCompFunc = s.TIFF_LZWCompFunc;
  TIFF_EnableAdjustOrientation = s.TIFF_EnableAdjustOrientation;
  TIFF_JPEGQuality = s.TIFF_JPEGQuality;
  GIF_Interlaced = s.GIF_Interlaced;
  GIF_LZWDecompFunc = s.GIF_LZWDecompFunc;
  GIF_LZWCompFunc = s.GIF_LZWCompFunc;
  JPEG_ColorSpace = s.JPEG_ColorSpace;
  JPEG_Quality = s.JPEG_Quality;
  JPEG_DCTMethod = s.JPEG_DCTMethod;
  JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
  JPEG_Smooth = s.JPEG_Smooth;
  JPEG_Progressive = s.JPEG_Progressive;
  J2000_ColorSpace = s.J2000_ColorSpace;
  J2000_Rate = s.J2000_Rate;
  J2000_ScalableBy = s.J2000_ScalableBy;
  PCX_Version = s.PCX_Version;
  PCX_Compression = s.PCX_Compression;
  BMP_Version = s.BMP_Version;
  BMP_Compression = s.BMP_Compression;
  PNG_Interlaced = s.PNG_Interlaced;
  PNG_Filter = s.PNG_Filter;
  PNG_Compression = s.PNG_Compression;
  TGA_Compressed = s.TGA_Compressed;
  TGA_GrayLevel = s.TGA_GrayLevel;
}

AnsiString TIOParamsVals::GetFileTypeStr() const {
  // "Full Name (EXT)" from the format registry, when it knows the type.
  AnsiString s;
  AnsiString fullName, extension;
  if (IEFormatNameFunc != nullptr && IEFormatNameFunc(FileType, fullName, extension))
    s = fullName + " (" + UpperCase(extension) + ")";
  // The detail is appended even when the name hook gave nothing, so a TIFF with compression 5 and
  // no hook gives " LZW". A compression value of 9 or more adds nothing.
  switch (FileType) {
    case iofnTIFF: {
      static const char* const names[] = {" Uncompressed", " Huffman", " Group 3 Fax",
                                           " Group 3 Fax 2D", " Group 4 Fax", " LZW",
                                           " Jpeg v.5", " Jpeg", " PackBits RLE"};
      const auto i = static_cast<size_t>(TIFF_Compression);
      if (i < std::size(names)) s += names[i];
      break;
    }
    case iofnGIF:
      if (GIF_Interlaced) s += " Interlaced";
      break;
    case iofnJPEG:
      switch (JPEG_ColorSpace) {
        case ioJPEG_GRAYLEV: s += " Gray level"; break;
        case ioJPEG_YCbCr: s += " YCbCr"; break;
        case ioJPEG_CMYK: s += " CMYK"; break;
        case ioJPEG_YCbCrK: s += " YCbCrK"; break;
        // Any other colour space adds no detail.
        default: break;
      }
      break;
    case iofnPCX:
      if (PCX_Compression == ioPCX_UNCOMPRESSED) s += " Uncompressed";
      break;
    case iofnBMP:
      switch (BMP_Version) {
        case ioBMP_BM: s += " ver.1"; break;
        case ioBMP_BM3: s += " ver.3"; break;
        case ioBMP_BMOS2V1: s += " OS/2 v.1"; break;
        case ioBMP_BMOS2V2: s += " OS/2 v.2"; break;
      }
      break;
    case iofnPNG:
      if (PNG_Interlaced) s += " Interlaced";
      break;
    case iofnTGA:
      // A TGA always gets one of the two words, whether or not the name hook answered.
      s += TGA_Compressed ? " Compressed" : " Uncompressed";
      break;
    case iofnJP2:
    case iofnJ2K:
      switch (J2000_ColorSpace) {
        case ioJ2000_GRAYLEV: s += " Gray level"; break;
        case ioJ2000_RGB: s += " RGB"; break;
        case ioJ2000_YCbCr: s += " YCbCr"; break;
      }
      break;
    default:
      break;
  }
  return s;
}

// Each getter and setter below goes through Element, so an out-of-range index throws instead of
// reading or writing past the array.
Integer TIOParamsVals::GetEXIF_ISOSpeedRatings(Integer index) const {
  return Element(EXIF_ISOSpeedRatings, index, "EXIF_ISOSpeedRatings");
}
void TIOParamsVals::SetEXIF_ISOSpeedRatings(Integer index, Integer value) {
  Element(EXIF_ISOSpeedRatings, index, "EXIF_ISOSpeedRatings") = value;
}
double TIOParamsVals::GetEXIF_WhitePoint(Integer index) const {
  return Element(EXIF_WhitePoint, index, "EXIF_WhitePoint");
}
void TIOParamsVals::SetEXIF_WhitePoint(Integer index, double value) {
  Element(EXIF_WhitePoint, index, "EXIF_WhitePoint") = value;
}
double TIOParamsVals::GetEXIF_PrimaryChromaticities(Integer index) const {
  return Element(EXIF_PrimaryChromaticities, index, "EXIF_PrimaryChromaticities");
}
void TIOParamsVals::SetEXIF_PrimaryChromaticities(Integer index, double value) {
  Element(EXIF_PrimaryChromaticities, index, "EXIF_PrimaryChromaticities") = value;
}
double TIOParamsVals::GetEXIF_YCbCrCoefficients(Integer index) const {
  return Element(EXIF_YCbCrCoefficients, index, "EXIF_YCbCrCoefficients");
}
void TIOParamsVals::SetEXIF_YCbCrCoefficients(Integer index, double value) {
  Element(EXIF_YCbCrCoefficients, index, "EXIF_YCbCrCoefficients") = value;
}
double TIOParamsVals::GetEXIF_ReferenceBlackWhite(Integer index) const {
  return Element(EXIF_ReferenceBlackWhite, index, "EXIF_ReferenceBlackWhite");
}
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(Integer index, double value) {
  Element(EXIF_ReferenceBlackWhite, index, "EXIF_ReferenceBlackWhite") = value;
}
