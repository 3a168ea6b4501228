// Image parameters: defaults, resets, copies, the description of the file type and
// the stream form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "image/formats/dadiravio.h"
#include "image/io/dadiravio.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/support/Peers.h"

namespace {

using codec_test::StreamString;

// --- Byte building for expected stream forms

std::string I32(Integer v) {
  // Little-endian, low byte first: I32(10) gives 0A 00 00 00, and I32(-1) gives four FF bytes
  // through the unsigned cast.
  const auto u = static_cast<DWORD>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
}
// Only the low eight bits of v are kept, one byte, as the stream form stores flags and
// enumerations.
std::string B(int v) { return std::string(1, static_cast<char>(v)); }
// The bytes go out in blue, green, red order, the order in which the stream form keeps a colour.
std::string C(Byte b, Byte g, Byte r) { return B(b) + B(g) + B(r); }
std::string D(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);  // the machine is little-endian, as the form is
  return s;
}
// A 4-byte length then the bytes, with no terminator; S("") is four zero bytes.
std::string S(const std::string& s) { return I32(static_cast<Integer>(s.size())) + s; }

// Serialises through SaveToStream and returns the bytes written, so tests compare whole records as
// strings.
std::string Saved(const TIOParamsVals& p) {
  TMemoryStream stream;
  p.SaveToStream(&stream);
  return StreamString(stream);
}

// The write is skipped for empty input, so the empty-stream case needs no zero-length write;
// rewinding makes LoadFromStream start at the first byte, and its success flag is returned.
bool LoadBytes(TIOParamsVals& p, const std::string& bytes) {
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  stream.SetPosition(0);
  return p.LoadFromStream(&stream);
}

// --- Hooks with distinct addresses

void GifDecompA(TStream*, Integer, Integer, bool, Byte*) {}
// Tests only compare the hook fields against these addresses; the bodies do nothing.
void GifCompA(TStream*, Integer, Integer, bool, const Byte*, Integer) {}
Byte* TiffDecompA(const Byte*, Integer, Integer, void*&) { return nullptr; }
void TiffCompA(const Byte*, Integer, TStream*, void*&) {}

// --- Every field written out, so that two objects compare as text

std::string Text(TStrings* list) {
  // Each entry is followed by a bar, so an empty list prints [] and a list holding one empty
  // string prints [|].
  std::string s = "[";
  for (Integer i = 0; i < list->GetCount(); ++i) s += list->Strings(i) + "|";
  return s + "]";
}

// Prints every field as text, so that one string comparison checks a whole object;
// JPEG_WarningTot, JPEG_WarningCode and DadirAvIO are not printed, so tests check those on their
// own. With storedOnly the output stops before the fields the stream form does not hold.
std::string Describe(const TIOParamsVals& p, bool storedOnly = false) {
  std::ostringstream o;
  // Seventeen significant digits tell any two doubles apart, so a value that changed only in its
  // last bit still shows up.
  o.precision(17);
  auto rgb = [&](const TRGB& c) { o << int(c.b) << '.' << int(c.g) << '.' << int(c.r) << ' '; };
  auto e = [&](auto v) { o << int(v) << ' '; };
  o << p.BitsPerSample << ' ' << p.SamplesPerPixel << ' ' << p.Width << ' ' << p.Height << ' '
    << p.DpiX << ' ' << p.DpiY << ' ' << p.FileType << ' ' << p.FileName << '\n';
  o << "palette " << p.ColorMapCount << ':';
  // The null test means a count without a palette prints no entries instead of reading through a
  // null pointer.
  for (Integer i = 0; p.ColorMap && i < p.ColorMapCount; ++i) rgb(p.ColorMap[i]);
  o << "\nTIFF ";
  e(p.TIFF_Compression);
  e(p.TIFF_PhotometInterpret);
  o << p.TIFF_ImageIndex << ' ' << p.TIFF_PlanarConf << ' ' << p.TIFF_XPos << ' ' << p.TIFF_YPos
    << ' ' << p.TIFF_DocumentName << '/' << p.TIFF_ImageDescription << '/' << p.TIFF_PageName
    << ' ' << p.TIFF_PageNumber << ' ' << p.TIFF_PageCount << ' ' << p.TIFF_Orientation << ' '
    << p.TIFF_JPEGQuality << ' ' << p.TIFF_ImageCount << '\n';
  o << "GIF " << p.GIF_Version << ' ' << p.GIF_ImageIndex << ' ' << p.GIF_XPos << ' ' << p.GIF_YPos
    << ' ' << p.GIF_DelayTime << ' ' << p.GIF_FlagTranspColor << ' ';
  rgb(p.GIF_TranspColor);
  o << p.GIF_Interlaced << ' ' << p.GIF_WinWidth << ' ' << p.GIF_WinHeight << ' ';
  rgb(p.GIF_Background);
  o << p.GIF_Ratio << ' ' << p.GIF_ImageCount << ' ' << Text(p.GIF_Comments.get()) << '\n';
  o << "JPEG ";
  e(p.JPEG_ColorSpace);
  e(p.JPEG_DCTMethod);
  e(p.JPEG_Scale);
  o << p.JPEG_Quality << ' ' << p.JPEG_OptimalHuffman << ' ' << p.JPEG_Smooth << ' '
    << p.JPEG_Progressive << ' ' << p.JPEG_OriginalWidth << ' ' << p.JPEG_OriginalHeight << " markers";
  // Marker data is printed at its stored length, so embedded zero bytes such as those of the Exif
  // marker are compared too.
  for (Integer i = 0; i < p.JPEG_MarkerList->GetCount(); ++i)
    o << ' ' << int(p.JPEG_MarkerList->GetMarkerType(i)) << ':'
      << std::string(static_cast<const char*>(p.JPEG_MarkerList->GetMarkerData(i)),
                     static_cast<size_t>(p.JPEG_MarkerList->GetMarkerLength(i)));
  o << "\nJ2000 ";
  e(p.J2000_ColorSpace);
  e(p.J2000_ScalableBy);
  o << p.J2000_Rate << " PCX " << p.PCX_Version << ' ';
  e(p.PCX_Compression);
  o << "BMP ";
  e(p.BMP_Version);
  e(p.BMP_Compression);
  o << "ICO " << p.ICO_ImageIndex << ' ';
  rgb(p.ICO_Background);
  o << "CUR " << p.CUR_ImageIndex << ' ' << p.CUR_XHotSpot << ' ' << p.CUR_YHotSpot << ' ';
  rgb(p.CUR_Background);
  o << "PNG " << p.PNG_Interlaced << ' ';
  rgb(p.PNG_Background);
  e(p.PNG_Filter);
  o << p.PNG_Compression << "\nTGA " << p.TGA_XPos << ' ' << p.TGA_YPos << ' ' << p.TGA_Compressed
    << ' ' << p.TGA_Descriptor << '/' << p.TGA_Author << '/' << p.TGA_ImageName << ' ' << p.TGA_Date
    << ' ';
  rgb(p.TGA_Background);
  o << p.TGA_AspectRatio << ' ' << p.TGA_Gamma << ' ' << p.TGA_GrayLevel << "\nIPTC";
  for (Integer i = 0; i < p.IPTC_Info->GetCount(); ++i)
    o << ' ' << p.IPTC_Info->GetRecordNumber(i) << ':' << p.IPTC_Info->GetDataSet(i) << ':'
      << p.IPTC_Info->GetStrings(i);
  o << "\nPXM " << Text(p.PXM_Comments.get()) << " AVI " << p.AVI_FrameCount << ' '
    << p.AVI_FrameDelayTime << '\n';
  if (storedOnly) return o.str();

  // Hooks print as addresses, so only which function is set matters here, not what it does.
  o << "not stored " << p.TIFF_EnableAdjustOrientation << ' ' << p.JPEG_ScaleUsed << ' '
    << reinterpret_cast<void*>(p.TIFF_LZWDecompFunc) << ' '
    << reinterpret_cast<void*>(p.TIFF_LZWCompFunc) << ' '
    << reinterpret_cast<void*>(p.GIF_LZWDecompFunc) << ' '
    << reinterpret_cast<void*>(p.GIF_LZWCompFunc) << '\n';
  o << "EXIF " << p.EXIF_HasEXIFData << ' ' << p.EXIF_ImageDescription << '/' << p.EXIF_Make << '/'
    << p.EXIF_Model << '/' << p.EXIF_Software << '/' << p.EXIF_DateTime << '/' << p.EXIF_Copyright
    << '/' << p.EXIF_ExifVersion << '/' << p.EXIF_DateTimeOriginal << '/'
    << p.EXIF_DateTimeDigitized << '/' << p.EXIF_SubsecTime << '/' << p.EXIF_SubsecTimeOriginal
    << '/' << p.EXIF_SubsecTimeDigitized << '/' << p.EXIF_FlashpixVersion << '/'
    << p.EXIF_RelatedSoundFile << '/' << p.EXIF_UserComment << '/' << p.EXIF_UserCommentCode
    << '\n';
  for (Integer v : {p.EXIF_Orientation, p.EXIF_ResolutionUnit, p.EXIF_YCbCrPositioning,
                    p.EXIF_ExposureProgram, p.EXIF_MeteringMode, p.EXIF_LightSource, p.EXIF_Flash,
                    p.EXIF_ColorSpace, p.EXIF_PixelXDimension, p.EXIF_PixelYDimension,
                    p.EXIF_FocalPlaneResolutionUnit, p.EXIF_SensingMethod, p.EXIF_FileSource,
                    p.EXIF_SceneType, p.EXIF_ISOSpeedRatings[0], p.EXIF_ISOSpeedRatings[1]})
    o << v << ' ';
  for (double v : {p.EXIF_XResolution, p.EXIF_YResolution, p.EXIF_ExposureTime, p.EXIF_FNumber,
                   p.EXIF_CompressedBitsPerPixel, p.EXIF_ShutterSpeedValue, p.EXIF_ApertureValue,
                   p.EXIF_BrightnessValue, p.EXIF_ExposureBiasValue, p.EXIF_MaxApertureValue,
                   p.EXIF_SubjectDistance, p.EXIF_FocalLength, p.EXIF_FocalPlaneXResolution,
                   p.EXIF_FocalPlaneYResolution, p.EXIF_ExposureIndex})
    o << v << ' ';
  // Range loops print each array whole, so every element counts whatever the array's length.
  for (double v : p.EXIF_WhitePoint) o << v << ' ';
  for (double v : p.EXIF_PrimaryChromaticities) o << v << ' ';
  for (double v : p.EXIF_YCbCrCoefficients) o << v << ' ';
  for (double v : p.EXIF_ReferenceBlackWhite) o << v << ' ';
  o << "thumb ";
  // The thumbnail shows as its size only, which is enough to tell a copied 5 x 3 bitmap from none.
  if (p.EXIF_Bitmap)
    o << p.EXIF_Bitmap->GetWidth() << 'x' << p.EXIF_Bitmap->GetHeight();
  else
    o << "none";
  return o.str();
}

// Writes a different value into every field (enumerations away from their defaults).
void FillParams(TIOParamsVals& p) {
  // next pre-increments, so the first value is 1001; the comma-separated assignments run left to
  // right, giving BitsPerSample 1001, SamplesPerPixel 1002, Width 1003, Height 1004, DpiX 1005 and
  // DpiY 1006, the numbers other tests check.
  Integer n = 1000;
  auto next = [&] { return ++n; };
  // Each text uses up a number as well, so FileName becomes file-1008 after FileType has taken
  // 1007.
  auto text = [&](const char* what) { return AnsiString(what) + "-" + std::to_string(next()); };
  // The channels are the number and the two after it, each cut to a byte: 1009 gives 241, 242 and
  // 243. Only the difference between colours matters, not the wrap.
  auto color = [&] {
    const Integer v = next();
    return TRGB{static_cast<Byte>(v), static_cast<Byte>(v + 1), static_cast<Byte>(v + 2)};
  };
  // The added quarter is exact in binary, so doubles compare equal after a round trip while still
  // differing from every integer field.
  auto real = [&] { return next() + 0.25; };

  p.BitsPerSample = next(), p.SamplesPerPixel = next(), p.Width = next(), p.Height = next();
  p.DpiX = next(), p.DpiY = next(), p.FileType = next(), p.FileName = text("file");
  // Sixteen colours, each drawn from a new number, so every palette entry differs from the one
  // before it.
  p.ColorMap = std::make_unique<TRGB[]>(16);
  p.ColorMapCount = 16;
  for (Integer i = 0; i < 16; ++i) p.ColorMap[i] = color();

  p.TIFF_Compression = ioTIFF_LZW, p.TIFF_PhotometInterpret = ioTIFF_CMYK;
  p.TIFF_ImageIndex = next(), p.TIFF_PlanarConf = next(), p.TIFF_XPos = next(), p.TIFF_YPos = next();
  p.TIFF_DocumentName = text("doc"), p.TIFF_ImageDescription = text("desc");
  p.TIFF_PageName = text("page"), p.TIFF_PageNumber = next(), p.TIFF_PageCount = next();
  p.TIFF_Orientation = next(), p.TIFF_JPEGQuality = next(), p.TIFF_ImageCount = next();
  p.TIFF_LZWDecompFunc = TiffDecompA, p.TIFF_LZWCompFunc = TiffCompA;
  p.TIFF_EnableAdjustOrientation = true;

  // GIF87a rather than the default GIF89a, so a reset or copy of the version is visible.
  p.GIF_Version = "GIF87a", p.GIF_ImageIndex = next(), p.GIF_XPos = next(), p.GIF_YPos = next();
  p.GIF_DelayTime = next(), p.GIF_FlagTranspColor = true, p.GIF_TranspColor = color();
  p.GIF_Interlaced = true, p.GIF_WinWidth = next(), p.GIF_WinHeight = next();
  p.GIF_Background = color(), p.GIF_Ratio = next(), p.GIF_ImageCount = next();
  p.GIF_Comments->Add(text("gif comment"));
  // An empty comment checks that empty strings survive copies and the stream form as list entries.
  p.GIF_Comments->Add("");
  p.GIF_LZWDecompFunc = GifDecompA, p.GIF_LZWCompFunc = GifCompA;

  p.JPEG_ColorSpace = ioJPEG_CMYK, p.JPEG_Quality = next(), p.JPEG_DCTMethod = ioJPEG_FLOAT;
  p.JPEG_OptimalHuffman = true, p.JPEG_Smooth = next(), p.JPEG_Progressive = true;
  p.JPEG_Scale = ioJPEG_AUTOCALC, p.JPEG_ScaleUsed = next();
  p.JPEG_OriginalWidth = next(), p.JPEG_OriginalHeight = next();
  p.JPEG_MarkerList->AddMarker(254, "comment", 7);
  // Length 6 takes the four letters and two zero bytes, so data with embedded zeros has to go
  // through copy and save intact.
  p.JPEG_MarkerList->AddMarker(225, "Exif\0\0", 6);

  p.J2000_ColorSpace = ioJ2000_YCbCr, p.J2000_Rate = real(), p.J2000_ScalableBy = ioJ2000_Resolution;
  p.PCX_Version = next(), p.PCX_Compression = ioPCX_UNCOMPRESSED;
  p.BMP_Version = ioBMP_BMOS2V2, p.BMP_Compression = ioBMP_RLE;
  p.ICO_ImageIndex = next(), p.ICO_Background = color();
  p.CUR_ImageIndex = next(), p.CUR_XHotSpot = next(), p.CUR_YHotSpot = next();
  p.CUR_Background = color();
  p.PNG_Interlaced = true, p.PNG_Background = color(), p.PNG_Filter = ioPNG_FILTER_PAETH;
  p.PNG_Compression = next();
  p.TGA_XPos = next(), p.TGA_YPos = next(), p.TGA_Compressed = false;
  p.TGA_Descriptor = text("tgadesc"), p.TGA_Author = text("author"), p.TGA_Date = real();
  p.TGA_ImageName = text("job"), p.TGA_Background = color(), p.TGA_AspectRatio = real();
  p.TGA_Gamma = real(), p.TGA_GrayLevel = true;
  p.IPTC_Info->AddStringItem(2, 120, text("caption"));
  p.IPTC_Info->AddStringItem(2, 25, text("keyword"));
  p.PXM_Comments->Add(text("# pxm"));
  p.AVI_FrameCount = next(), p.AVI_FrameDelayTime = next();
  // The warnings are set even though Describe does not print them; the SetDefaultParams and Assign
  // tests read them directly.
  p.JPEG_WarningTot = next(), p.JPEG_WarningCode = next();

  p.EXIF_HasEXIFData = true;
  for (AnsiString* s : {&p.EXIF_ImageDescription, &p.EXIF_Make, &p.EXIF_Model, &p.EXIF_Software,
                        &p.EXIF_DateTime, &p.EXIF_Copyright, &p.EXIF_ExifVersion,
                        &p.EXIF_DateTimeOriginal, &p.EXIF_DateTimeDigitized, &p.EXIF_SubsecTime,
                        &p.EXIF_SubsecTimeOriginal, &p.EXIF_SubsecTimeDigitized,
                        &p.EXIF_FlashpixVersion, &p.EXIF_RelatedSoundFile, &p.EXIF_UserComment,
                        &p.EXIF_UserCommentCode})
    *s = text("exif");
  for (Integer* v : {&p.EXIF_Orientation, &p.EXIF_ResolutionUnit, &p.EXIF_YCbCrPositioning,
                     &p.EXIF_ExposureProgram, &p.EXIF_MeteringMode, &p.EXIF_LightSource,
                     &p.EXIF_Flash, &p.EXIF_ColorSpace, &p.EXIF_PixelXDimension,
                     &p.EXIF_PixelYDimension, &p.EXIF_FocalPlaneResolutionUnit,
                     &p.EXIF_SensingMethod, &p.EXIF_FileSource, &p.EXIF_SceneType,
                     &p.EXIF_ISOSpeedRatings[0], &p.EXIF_ISOSpeedRatings[1]})
    *v = next();
  for (double* v : {&p.EXIF_XResolution, &p.EXIF_YResolution, &p.EXIF_ExposureTime,
                    &p.EXIF_FNumber, &p.EXIF_CompressedBitsPerPixel, &p.EXIF_ShutterSpeedValue,
                    &p.EXIF_ApertureValue, &p.EXIF_BrightnessValue, &p.EXIF_ExposureBiasValue,
                    &p.EXIF_MaxApertureValue, &p.EXIF_SubjectDistance, &p.EXIF_FocalLength,
                    &p.EXIF_FocalPlaneXResolution, &p.EXIF_FocalPlaneYResolution,
                    &p.EXIF_ExposureIndex})
    *v = real();
  for (double& v : p.EXIF_WhitePoint) v = real();
  for (double& v : p.EXIF_PrimaryChromaticities) v = real();
  for (double& v : p.EXIF_YCbCrCoefficients) v = real();
  for (double& v : p.EXIF_ReferenceBlackWhite) v = real();
  // A small allocated thumbnail, so a copy can be told apart from the default of none.
  p.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  p.EXIF_Bitmap->Allocate(5, 3, ie24RGB);
}

// The option values of a new object, as the table of defaults gives them.
struct DefaultCase {
  const char* field;
  std::function<double(const TIOParamsVals&)> get;
  double expected;
};

// Built once on the first call and reused by every ExpectDefaults.
const std::vector<DefaultCase>& DefaultOptions() {
  using P = const TIOParamsVals&;
  static const std::vector<DefaultCase> cases = {
      {"BitsPerSample", [](P p) { return p.BitsPerSample; }, 8},
      {"SamplesPerPixel", [](P p) { return p.SamplesPerPixel; }, 3},
      {"FileType", [](P p) { return p.FileType; }, 0},
      {"ColorMapCount", [](P p) { return p.ColorMapCount; }, 0},
      {"TIFF_Compression", [](P p) { return int(p.TIFF_Compression); }, int(ioTIFF_UNCOMPRESSED)},
      {"TIFF_ImageIndex", [](P p) { return p.TIFF_ImageIndex; }, 0},
      {"TIFF_PhotometInterpret", [](P p) { return int(p.TIFF_PhotometInterpret); }, int(ioTIFF_RGB)},
      {"TIFF_PlanarConf", [](P p) { return p.TIFF_PlanarConf; }, 1},
      {"TIFF_XPos", [](P p) { return p.TIFF_XPos; }, 0},
      {"TIFF_PageNumber", [](P p) { return p.TIFF_PageNumber; }, 0},
      {"TIFF_PageCount", [](P p) { return p.TIFF_PageCount; }, 0},
      {"TIFF_Orientation", [](P p) { return p.TIFF_Orientation; }, 1},
      {"TIFF_EnableAdjustOrientation", [](P p) { return p.TIFF_EnableAdjustOrientation; }, 0},
      {"TIFF_JPEGQuality", [](P p) { return p.TIFF_JPEGQuality; }, 80},
      {"TIFF_ImageCount", [](P p) { return p.TIFF_ImageCount; }, 0},
      {"GIF_ImageIndex", [](P p) { return p.GIF_ImageIndex; }, 0},
      {"GIF_DelayTime", [](P p) { return p.GIF_DelayTime; }, 0},
      {"GIF_FlagTranspColor", [](P p) { return p.GIF_FlagTranspColor; }, 0},
      {"GIF_TranspColor", [](P p) { return p.GIF_TranspColor == TRGB{0, 0, 0}; }, 1},
      {"GIF_Interlaced", [](P p) { return p.GIF_Interlaced; }, 0},
      {"GIF_WinWidth", [](P p) { return p.GIF_WinWidth; }, 0},
      {"GIF_Background", [](P p) { return p.GIF_Background == TRGB{0, 0, 0}; }, 1},
      {"GIF_Ratio", [](P p) { return p.GIF_Ratio; }, 0},
      {"GIF_ImageCount", [](P p) { return p.GIF_ImageCount; }, 0},
      {"JPEG_ColorSpace", [](P p) { return int(p.JPEG_ColorSpace); }, int(ioJPEG_YCbCr)},
      {"JPEG_Quality", [](P p) { return p.JPEG_Quality; }, 80},
      {"JPEG_DCTMethod", [](P p) { return int(p.JPEG_DCTMethod); }, int(ioJPEG_ISLOW)},
      {"JPEG_OptimalHuffman", [](P p) { return p.JPEG_OptimalHuffman; }, 0},
      {"JPEG_Smooth", [](P p) { return p.JPEG_Smooth; }, 0},
      {"JPEG_Progressive", [](P p) { return p.JPEG_Progressive; }, 0},
      {"JPEG_Scale", [](P p) { return int(p.JPEG_Scale); }, int(ioJPEG_FULLSIZE)},
      {"JPEG_ScaleUsed", [](P p) { return p.JPEG_ScaleUsed; }, 1},
      {"JPEG_OriginalWidth", [](P p) { return p.JPEG_OriginalWidth; }, 0},
      {"J2000_ColorSpace", [](P p) { return int(p.J2000_ColorSpace); }, int(ioJ2000_RGB)},
      {"J2000_Rate", [](P p) { return p.J2000_Rate; }, 1.0},
      {"J2000_ScalableBy", [](P p) { return int(p.J2000_ScalableBy); }, int(ioJ2000_Rate)},
      {"PCX_Version", [](P p) { return p.PCX_Version; }, 5},
      {"PCX_Compression", [](P p) { return int(p.PCX_Compression); }, int(ioPCX_RLE)},
      {"BMP_Version", [](P p) { return int(p.BMP_Version); }, int(ioBMP_BM3)},
      {"BMP_Compression", [](P p) { return int(p.BMP_Compression); }, int(ioBMP_UNCOMPRESSED)},
      {"ICO_ImageIndex", [](P p) { return p.ICO_ImageIndex; }, 0},
      {"ICO_Background", [](P p) { return p.ICO_Background == TRGB{255, 255, 255}; }, 1},
      {"CUR_ImageIndex", [](P p) { return p.CUR_ImageIndex; }, 0},
      {"CUR_XHotSpot", [](P p) { return p.CUR_XHotSpot; }, 0},
      {"CUR_YHotSpot", [](P p) { return p.CUR_YHotSpot; }, 0},
      {"CUR_Background", [](P p) { return p.CUR_Background == TRGB{255, 255, 255}; }, 1},
      {"PNG_Interlaced", [](P p) { return p.PNG_Interlaced; }, 0},
      {"PNG_Background", [](P p) { return p.PNG_Background == TRGB{0, 0, 0}; }, 1},
      {"PNG_Filter", [](P p) { return int(p.PNG_Filter); }, int(ioPNG_FILTER_NONE)},
      {"PNG_Compression", [](P p) { return p.PNG_Compression; }, 5},
      {"TGA_XPos", [](P p) { return p.TGA_XPos; }, 0},
      {"TGA_Compressed", [](P p) { return p.TGA_Compressed; }, 1},
      {"TGA_Date", [](P p) { return p.TGA_Date; }, Date()},
      {"TGA_Background", [](P p) { return p.TGA_Background == TRGB{0, 0, 0}; }, 1},
      {"TGA_AspectRatio", [](P p) { return p.TGA_AspectRatio; }, 1.0},
      {"TGA_Gamma", [](P p) { return p.TGA_Gamma; }, 2.2},
      {"TGA_GrayLevel", [](P p) { return p.TGA_GrayLevel; }, 0},
      {"AVI_FrameCount", [](P p) { return p.AVI_FrameCount; }, 0},
      {"AVI_FrameDelayTime", [](P p) { return p.AVI_FrameDelayTime; }, 0},
      {"GIF_Version is GIF89a", [](P p) { return p.GIF_Version == "GIF89a"; }, 1},
      {"texts empty",
       [](P p) {
         // The concatenation is empty only if every one of these texts is empty.
         return (p.FileName + p.TIFF_DocumentName + p.TIFF_ImageDescription + p.TIFF_PageName +
                 p.TGA_Descriptor + p.TGA_Author + p.TGA_ImageName)
             .empty();
       },
       1},
      {"lists empty",
       [](P p) {
         // The sum of the counts is expected to be zero, with every list empty.
         return p.GIF_Comments->GetCount() + p.JPEG_MarkerList->GetCount() +
                p.IPTC_Info->GetCount() + p.PXM_Comments->GetCount();
       },
       0},
      {"no palette", [](P p) { return p.ColorMap == nullptr; }, 1},
      {"no EXIF", [](P p) { return !p.EXIF_HasEXIFData && p.EXIF_Bitmap == nullptr; }, 1},
  };
  return cases;
}

// After the table, the part of Describe from the EXIF label onward is compared with a fresh
// object, which checks every EXIF value without listing each; that label follows the not-stored
// line, so the hooks are left out of this comparison.
void ExpectDefaults(const TIOParamsVals& p) {
  for (const auto& c : DefaultOptions()) EXPECT_EQ(c.get(p), c.expected) << c.field;
  TIOParamsVals fresh(nullptr);
  // Every EXIF value zero or empty: compare that part of the description.
  const std::string all = Describe(p), freshAll = Describe(fresh);
  EXPECT_EQ(all.substr(all.find("EXIF ")), freshAll.substr(freshAll.find("EXIF ")));
}

// ---------------------------------------------------------------------------

TEST(IOParams, NewObjectWithoutOwnerHasDefaults) {
  // A null owner; the last check confirms DadirAvIO stays null.
  TIOParamsVals p(nullptr);
  ExpectDefaults(p);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 0);
  EXPECT_EQ(p.DpiX, 0);
  EXPECT_EQ(p.DpiY, 0);
  EXPECT_EQ(p.DadirAvIO, nullptr);
}

TEST(IOParams, SetDefaultParamsRestoresOptionsAndKeepsSizeWithoutOwner) {
  TIOParamsVals p(nullptr);
  // FillParams gives Width 1003, Height 1004, DpiX 1005 and DpiY 1006, the values checked after
  // the reset.
  FillParams(p);
  p.SetDefaultParams();
  ExpectDefaults(p);
  // Without an owner the image size and resolution stay; the warnings are untouched.
  EXPECT_EQ(p.Width, 1003);
  EXPECT_EQ(p.Height, 1004);
  EXPECT_EQ(p.DpiX, 1005);
  EXPECT_EQ(p.DpiY, 1006);
  EXPECT_NE(p.JPEG_WarningTot, 0);
}

// The four globals are saved first and put back at the end; EXPECT failures do not end the test,
// so the restore still runs when a check fails.
TEST(IOParams, HooksAreCopiedFromTheGlobalsWhenDefaultsAreSet) {
  // The hooks as the library starts (the TIFF decoder is its own) come back after.
  const TGIFLZWDecompFunc gifDecomp = DefGIF_LZWDECOMPFUNC;
  const TGIFLZWCompFunc gifComp = DefGIF_LZWCOMPFUNC;
  const TTIFFLZWDecompFunc tiffDecomp = DefTIFF_LZWDECOMPFUNC;
  const TTIFFLZWCompFunc tiffComp = DefTIFF_LZWCOMPFUNC;
  TIOParamsVals before(nullptr);
  // A new object copies the global TIFF hook when it is constructed.
  EXPECT_EQ(before.TIFF_LZWDecompFunc, tiffDecomp);
  DefGIF_LZWDECOMPFUNC = GifDecompA;
  DefGIF_LZWCOMPFUNC = GifCompA;
  DefTIFF_LZWDECOMPFUNC = TiffDecompA;
  DefTIFF_LZWCOMPFUNC = TiffCompA;
  TIOParamsVals after(nullptr);
  // before copied the GIF global at construction, before the global changed, and keeps that value
  // until SetDefaultParams below.
  EXPECT_EQ(before.GIF_LZWDecompFunc, nullptr);  // made before the hooks were set
  EXPECT_EQ(after.GIF_LZWDecompFunc, GifDecompA);
  EXPECT_EQ(after.GIF_LZWCompFunc, GifCompA);
  EXPECT_EQ(after.TIFF_LZWDecompFunc, TiffDecompA);
  EXPECT_EQ(after.TIFF_LZWCompFunc, TiffCompA);
  // SetDefaultParams reads the globals again, so the object picks up a hook set after it was made.
  before.SetDefaultParams();
  EXPECT_EQ(before.GIF_LZWDecompFunc, GifDecompA);
  DefGIF_LZWDECOMPFUNC = gifDecomp;
  DefGIF_LZWCOMPFUNC = gifComp;
  DefTIFF_LZWDECOMPFUNC = tiffDecomp;
  DefTIFF_LZWCOMPFUNC = tiffComp;
}

TEST(IOParams, ResetInfoForgetsWhatAReadFoundAndKeepsOptions) {
  TIOParamsVals p(nullptr);
  FillParams(p);
  TIOParamsVals expected(nullptr);
  // The copy is taken before ResetInfo, so it holds every filled value for the comparison at the
  // end.
  expected.Assign(&p);
  p.ResetInfo();

  // What ResetInfo forgets.
  struct Forgotten {
    const char* what;
    bool gone;
  };
  // Each entry is evaluated as the array is built, after ResetInfo, so it records what the reset
  // left.
  const Forgotten forgotten[] = {
      {"IPTC_Info", p.IPTC_Info->GetCount() == 0},
      {"JPEG_MarkerList", p.JPEG_MarkerList->GetCount() == 0},
      {"GIF_Comments", p.GIF_Comments->GetCount() == 0},
      {"PXM_Comments", p.PXM_Comments->GetCount() == 0},
      {"TIFF texts", (p.TIFF_DocumentName + p.TIFF_ImageDescription + p.TIFF_PageName).empty()},
      {"TGA texts", (p.TGA_Descriptor + p.TGA_Author + p.TGA_ImageName).empty()},
      {"EXIF", !p.EXIF_HasEXIFData && !p.EXIF_Bitmap && p.EXIF_Make.empty() &&
                   p.EXIF_Orientation == 0 && p.EXIF_WhitePoint[1] == 0 &&
                   p.EXIF_ISOSpeedRatings[1] == 0 && p.EXIF_UserCommentCode.empty()},
  };
  for (const auto& f : forgotten) EXPECT_TRUE(f.gone) << f.what;

  // Everything else is as it was: put the forgotten parts back into the copy.
  expected.IPTC_Info->Clear();
  expected.JPEG_MarkerList->Clear();
  expected.GIF_Comments->Clear();
  expected.PXM_Comments->Clear();
  expected.TIFF_DocumentName.clear(), expected.TIFF_ImageDescription.clear();
  expected.TIFF_PageName.clear(), expected.TGA_Descriptor.clear(), expected.TGA_Author.clear();
  expected.TGA_ImageName.clear();
  expected.ResetEXIF();
  EXPECT_EQ(Describe(p), Describe(expected));
}

TEST(IOParams, AssignCopiesEveryFieldButOwnerAndWarnings) {
  TIOParamsVals source(nullptr);
  FillParams(source);
  TIOParamsVals target(nullptr);
  // Warning values that differ from the defaults, so a copy of the source's values would show.
  target.JPEG_WarningTot = 7;
  target.JPEG_WarningCode = 9;
  // The objects must differ before Assign, so the equality afterwards cannot come by chance.
  ASSERT_NE(Describe(target), Describe(source));

  target.Assign(&source);
  EXPECT_EQ(Describe(target), Describe(source));
  EXPECT_EQ(target.JPEG_WarningTot, 7);
  EXPECT_EQ(target.JPEG_WarningCode, 9);
  EXPECT_EQ(target.EXIF_Orientation, source.EXIF_Orientation);
}

TEST(IOParams, AssignGivesTheTargetItsOwnPaletteListsAndThumbnail) {
  TIOParamsVals target(nullptr);
  std::string expected;
  {
    TIOParamsVals source(nullptr);
    FillParams(source);
    target.Assign(&source);
    expected = Describe(source);
    // Different pointers show that the palette and thumbnail were duplicated, not shared.
    EXPECT_NE(target.ColorMap.get(), source.ColorMap.get());
    EXPECT_NE(target.EXIF_Bitmap.get(), source.EXIF_Bitmap.get());
  }
  // The source is gone; the copy is whole (ASan catches any shared memory).
  EXPECT_EQ(Describe(target), expected);
  EXPECT_EQ(target.ColorMapCount, 16);
}

TEST(IOParams, AssignFromSourceWithoutThumbnailOrPaletteKeepsThumbnailDropsPalette) {
  TIOParamsVals target(nullptr);
  FillParams(target);
  // The thumbnail's address is kept to show that Assign leaves the target's own bitmap in place
  // when the source has none.
  TIEBitmap* thumbnail = target.EXIF_Bitmap.get();
  TIOParamsVals source(nullptr);
  target.Assign(&source);
  // Same bitmap, still 5 wide: the thumbnail is kept, while the palette and marker list follow the
  // empty source.
  EXPECT_EQ(target.EXIF_Bitmap.get(), thumbnail);
  EXPECT_EQ(target.EXIF_Bitmap->GetWidth(), 5);
  EXPECT_EQ(target.ColorMap, nullptr);
  EXPECT_EQ(target.ColorMapCount, 0);
  EXPECT_EQ(target.JPEG_MarkerList->GetCount(), 0);
}

TEST(IOParams, AssignFromItselfOrNullChangesNothing) {
  TIOParamsVals p(nullptr);
  FillParams(p);
  const std::string before = Describe(p);
  // Assigning from itself, from null, and the compression part from itself must all leave the
  // description as it was.
  p.Assign(&p);
  p.Assign(nullptr);
  p.AssignCompressionInfo(&p);
  EXPECT_EQ(Describe(p), before);
}

TEST(IOParams, AssignCompressionInfoCopiesOnlyEncodingOptions) {
  TIOParamsVals source(nullptr);
  FillParams(source);
  TIOParamsVals target(nullptr);
  target.AssignCompressionInfo(&source);

  // expected is a default object with only the copied fields set, so any other field
  // AssignCompressionInfo copied would make the descriptions differ.
  TIOParamsVals expected(nullptr);
  expected.BitsPerSample = source.BitsPerSample, expected.SamplesPerPixel = source.SamplesPerPixel;
  expected.TIFF_Compression = source.TIFF_Compression;
  expected.TIFF_PhotometInterpret = source.TIFF_PhotometInterpret;
  expected.TIFF_PlanarConf = source.TIFF_PlanarConf;
  expected.TIFF_Orientation = source.TIFF_Orientation;
  expected.TIFF_LZWDecompFunc = source.TIFF_LZWDecompFunc;
  expected.TIFF_LZWCompFunc = source.TIFF_LZWCompFunc;
  expected.TIFF_EnableAdjustOrientation = source.TIFF_EnableAdjustOrientation;
  expected.TIFF_JPEGQuality = source.TIFF_JPEGQuality;
  expected.GIF_Interlaced = source.GIF_Interlaced;
  expected.GIF_LZWDecompFunc = source.GIF_LZWDecompFunc;
  expected.GIF_LZWCompFunc = source.GIF_LZWCompFunc;
  expected.JPEG_ColorSpace = source.JPEG_ColorSpace, expected.JPEG_Quality = source.JPEG_Quality;
  expected.JPEG_DCTMethod = source.JPEG_DCTMethod;
  expected.JPEG_OptimalHuffman = source.JPEG_OptimalHuffman;
  expected.JPEG_Smooth = source.JPEG_Smooth, expected.JPEG_Progressive = source.JPEG_Progressive;
  expected.J2000_ColorSpace = source.J2000_ColorSpace, expected.J2000_Rate = source.J2000_Rate;
  expected.J2000_ScalableBy = source.J2000_ScalableBy;
  expected.PCX_Version = source.PCX_Version, expected.PCX_Compression = source.PCX_Compression;
  expected.BMP_Version = source.BMP_Version, expected.BMP_Compression = source.BMP_Compression;
  expected.PNG_Interlaced = source.PNG_Interlaced, expected.PNG_Filter = source.PNG_Filter;
  expected.PNG_Compression = source.PNG_Compression;
  expected.TGA_Compressed = source.TGA_Compressed, expected.TGA_GrayLevel = source.TGA_GrayLevel;
  EXPECT_EQ(Describe(target), Describe(expected));
}

// The checks imply these index ranges: ISO speed ratings 0 and 1, primary chromaticities and
// reference black and white 0 to 5, YCbCr coefficients 0 to 2, and -1 refused for the white point.
// The direct read of EXIF_ISOSpeedRatings shows that the setter writes the array the field
// exposes.
TEST(IOParams, ExifArrayAccessorsStoreElementsAndRefuseOtherIndexes) {
  TIOParamsVals p(nullptr);
  p.SetEXIF_ISOSpeedRatings(1, 400);
  p.SetEXIF_WhitePoint(1, 0.329);
  p.SetEXIF_PrimaryChromaticities(5, 0.06);
  p.SetEXIF_YCbCrCoefficients(2, 0.114);
  p.SetEXIF_ReferenceBlackWhite(5, 255);
  EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(1), 400);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings[1], 400);
  EXPECT_EQ(p.GetEXIF_WhitePoint(1), 0.329);
  EXPECT_EQ(p.GetEXIF_PrimaryChromaticities(5), 0.06);
  EXPECT_EQ(p.GetEXIF_YCbCrCoefficients(2), 0.114);
  EXPECT_EQ(p.GetEXIF_ReferenceBlackWhite(5), 255);
  EXPECT_THROW(p.SetEXIF_ISOSpeedRatings(2, 1), ERangeError);
  EXPECT_THROW(p.GetEXIF_WhitePoint(-1), ERangeError);
  EXPECT_THROW(p.SetEXIF_PrimaryChromaticities(6, 1), ERangeError);
  EXPECT_THROW(p.GetEXIF_YCbCrCoefficients(3), ERangeError);
  EXPECT_THROW(p.SetEXIF_ReferenceBlackWhite(6, 1), ERangeError);
}

TEST(IOParams, SetDpiSetsBothResolutions) {
  TIOParamsVals p(nullptr);
  // One value goes to both axes.
  p.SetDpi(300);
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 300);
}

// The registry's name and first extension, then the format's details; a type the
// registry does not know gives the details alone.
TEST(IOParams, FileTypeStrNamesTheFormatAndItsDetails) {
  struct Case {
    Integer fileType;
    std::function<void(TIOParamsVals&)> set;
    const char* expected;
  };
  // Defaults bring a detail only where the format names one: TIFF shows Uncompressed, JPEG YCbCr,
  // TGA Compressed and BMP ver.3, while the default PCX, an RGB JPEG and an unknown TIFF
  // compression add none.
  const Case cases[] = {
      {iofnTIFF, [](TIOParamsVals&) {}, "TIFF Bitmap (TIF) Uncompressed"},
      {iofnTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_G3FAX2D; }, "TIFF Bitmap (TIF) Group 3 Fax 2D"},
      {iofnTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_PACKBITS; }, "TIFF Bitmap (TIF) PackBits RLE"},
      {iofnTIFF, [](TIOParamsVals& p) { p.TIFF_Compression = ioTIFF_UNKNOWN; }, "TIFF Bitmap (TIF)"},
      {iofnGIF, [](TIOParamsVals& p) { p.GIF_Interlaced = true; }, "CompuServe Bitmap (GIF) Interlaced"},
      {iofnGIF, [](TIOParamsVals&) {}, "CompuServe Bitmap (GIF)"},
      {iofnJPEG, [](TIOParamsVals&) {}, "JPEG Bitmap (JPG) YCbCr"},
      {iofnJPEG, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, "JPEG Bitmap (JPG)"},
      {iofnJPEG, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_YCbCrK; }, "JPEG Bitmap (JPG) YCbCrK"},
      {iofnPCX, [](TIOParamsVals& p) { p.PCX_Compression = ioPCX_UNCOMPRESSED; }, "PaintBrush (PCX) Uncompressed"},
      {iofnPCX, [](TIOParamsVals&) {}, "PaintBrush (PCX)"},
      {iofnBMP, [](TIOParamsVals&) {}, "Windows Bitmap (BMP) ver.3"},
      {iofnBMP, [](TIOParamsVals& p) { p.BMP_Version = ioBMP_BMOS2V1; }, "Windows Bitmap (BMP) OS/2 v.1"},
      {iofnICO, [](TIOParamsVals&) {}, "Windows Icon (ICO)"},
      {iofnCUR, [](TIOParamsVals&) {}, "Windows Cursor (CUR)"},
      {iofnPNG, [](TIOParamsVals&) {}, "Portable Network Graphics (PNG)"},
      {iofnPNG, [](TIOParamsVals& p) { p.PNG_Interlaced = true; }, "Portable Network Graphics (PNG) Interlaced"},
      {iofnWMF, [](TIOParamsVals&) {}, "Windows Metafile (WMF)"},
      {iofnEMF, [](TIOParamsVals&) {}, "Enhanced Windows Metafile (EMF)"},
      {iofnTGA, [](TIOParamsVals&) {}, "Targa Bitmap (TGA) Compressed"},
      {iofnTGA, [](TIOParamsVals& p) { p.TGA_Compressed = false; }, "Targa Bitmap (TGA) Uncompressed"},
      {iofnPXM, [](TIOParamsVals&) {}, "Portable Pixmap, GreyMap, BitMap (PXM)"},
      {iofnJP2, [](TIOParamsVals& p) { p.J2000_ColorSpace = ioJ2000_GRAYLEV; }, "JPEG2000 (JP2) Gray level"},
      {iofnJ2K, [](TIOParamsVals&) {}, "JPEG2000 Code Stream (J2K) RGB"},
      // Unknown to the registry: the details alone.
      {iofnUnknown, [](TIOParamsVals&) {}, ""},
      {99, [](TIOParamsVals&) {}, ""},
      {-1, [](TIOParamsVals&) {}, ""},
  };
  // Each case starts from a fresh object, so a setting from one case cannot leak into the next.
  for (const auto& c : cases) {
    TIOParamsVals p(nullptr);
    p.FileType = c.fileType;
    c.set(p);
    EXPECT_EQ(p.GetFileTypeStr(), c.expected) << "file type " << c.fileType;
  }
}

// A format a program registers is named like the built-in ones (its first extension
// in upper case), and no longer once it is removed.
TEST(IOParams, FileTypeStrFollowsTheRegistry) {
  // A type number registered only within this test.
  constexpr Integer kRaw = 120;
  TIEFileFormatInfo raw;
  raw.FileType = kRaw;
  raw.FullName = "Camera Raw";
  raw.Extensions = "cr2;nef";
  IEFileFormatAdd(raw);
  // The guard removes the format on any exit from the test, so a failure cannot leave it
  // registered for later tests.
  ScopeGuard remove([] { IEFileFormatRemove(kRaw); });
  TIOParamsVals p(nullptr);
  p.FileType = kRaw;
  // The first extension, cr2, appears in upper case; the second is not used.
  EXPECT_EQ(p.GetFileTypeStr(), "Camera Raw (CR2)");
  // Once removed, the type falls into the unknown case and gives the empty string.
  IEFileFormatRemove(kRaw);
  EXPECT_EQ(p.GetFileTypeStr(), "");
}

// --- Stream form

// The version-10 record of a new object, item by item.
std::string DefaultRecord(TDateTime date) {
  // The date is passed in because the default TGA_Date comes from the object itself; everything
  // else is fixed. The record opens with the version, the file name, the file type and then
  // BitsPerSample 8, SamplesPerPixel 3 and zero width, height and resolutions.
  std::string r = I32(10) + S("") + I32(0);
  for (Integer v : {8, 3, 0, 0, 0, 0}) r += I32(v);
  // A palette is its count followed by three bytes per entry, so an empty one is four zero bytes.
  r += I32(0);                                            // palette of 0 entries: the count only
  r += B(0) + I32(0) + B(2) + I32(1) + I32(0) + I32(0);  // TIFF compression .. YPos
  // The three TIFF texts as empty strings, then five integers with the defaults 0, 0, 0, 1 and 80;
  // the version-3 record carries only the first two of them.
  r += S("") + S("") + S("") + I32(0) + I32(0) + I32(0) + I32(1) + I32(80);
  // The GIF group ends with its image count and the comment count, both zero; a version-3 record
  // stops at the ratio before them.
  r += S("GIF89a") + I32(0) + I32(0) + I32(0) + I32(0) + B(0) + C(0, 0, 0) + B(0) + I32(0) + I32(0) +
       C(0, 0, 0) + I32(0) + I32(0) + I32(0);
  r += B(2) + I32(80) + B(0) + B(0) + I32(0) + B(0) + B(0);  // JPEG .. Scale
  r += B(0) + I32(0);                                        // empty marker list
  r += I32(0) + I32(0);                                      // original size
  // Colour space byte, rate as an 8-byte double, then the scalable-by byte.
  r += B(1) + D(1.0) + B(0);                                 // J2000
  r += I32(5) + B(1) + B(1) + B(0);                          // PCX, BMP
  // ICO index and white background, then CUR index, both hot spot coordinates and white
  // background.
  r += I32(0) + C(255, 255, 255) + I32(0) + I32(0) + I32(0) + C(255, 255, 255);
  r += B(0) + C(0, 0, 0) + B(0) + I32(5);  // PNG
  // TGA positions, compressed flag, two texts, the date as a double, image name, background,
  // aspect ratio 1.0, gamma 2.2 and the grey flag.
  r += I32(0) + I32(0) + B(1) + S("") + S("") + D(date) + S("") + C(0, 0, 0) + D(1.0) + D(2.2) + B(0);
  r += I32(0) + I32(0);  // empty IPTC list
  r += I32(0);           // PXM comments
  r += I32(0) + I32(0);  // AVI
  return r;
}

TEST(IOParams, DefaultsSaveAsTheVersion10Record) {
  TIOParamsVals p(nullptr);
  // The saved record must match byte for byte, using the object's own date.
  EXPECT_EQ(Saved(p), DefaultRecord(p.TGA_Date));
}

TEST(IOParams, SaveWritesFieldsAtTheirPlaces) {
  TIOParamsVals p(nullptr);
  p.FileName = "a.bmp";
  p.FileType = iofnBMP;
  p.ColorMap = std::make_unique<TRGB[]>(2);
  p.ColorMap[0] = TRGB{1, 2, 3};
  p.ColorMap[1] = TRGB{4, 5, 6};
  p.ColorMapCount = 2;
  p.TIFF_Compression = ioTIFF_PACKBITS;
  // Only the head is compared; the default record test covers the rest.
  const std::string bytes = Saved(p);
  // iofnBMP is written as the integer 5, each palette entry as its three bytes in field order, and
  // B(8) is the first TIFF byte, the compression, here PACKBITS.
  const std::string head = I32(10) + S("a.bmp") + I32(5) + I32(8) + I32(3) + I32(0) + I32(0) +
                           I32(0) + I32(0) + I32(2) + "\x01\x02\x03\x04\x05\x06" + B(8);
  EXPECT_EQ(bytes.substr(0, head.size()), head);
}

TEST(IOParams, SaveThenLoadGivesEqualParameters) {
  TIOParamsVals source(nullptr);
  FillParams(source);
  TIOParamsVals loaded(nullptr);
  // Only stored fields are compared, since hooks, EXIF and the other unstored fields are not part
  // of the record.
  ASSERT_TRUE(LoadBytes(loaded, Saved(source)));
  EXPECT_EQ(Describe(loaded, true), Describe(source, true));

  TIOParamsVals defaults(nullptr), fresh(nullptr);
  // A default object saved and loaded into another default object matches in full, the unstored
  // part included.
  ASSERT_TRUE(LoadBytes(fresh, Saved(defaults)));
  EXPECT_EQ(Describe(fresh), Describe(defaults));
}

TEST(IOParams, LoadLeavesUnstoredFieldsAlone) {
  TIOParamsVals p(nullptr);
  FillParams(p);
  // From the not-stored label on, the description covers the hooks, the orientation and scale-used
  // fields, EXIF and the thumbnail, which a load must not touch.
  const std::string exifBefore = Describe(p).substr(Describe(p).find("not stored"));
  TIOParamsVals defaults(nullptr);
  ASSERT_TRUE(LoadBytes(p, Saved(defaults)));
  EXPECT_EQ(Describe(p).substr(Describe(p).find("not stored")), exifBefore);
  // A stored field does change: JPEG_Quality takes the record's default of 80.
  EXPECT_EQ(p.JPEG_Quality, 80);
}

TEST(IOParams, FileRoundTripAndMissingFile) {
  larktest::TempDir dir;
  const AnsiString name = dir.Path() + "params.bin";
  TIOParamsVals source(nullptr);
  FillParams(source);
  source.SaveToFile(name);
  TIOParamsVals loaded(nullptr);
  ASSERT_TRUE(loaded.LoadFromFile(name));
  EXPECT_EQ(Describe(loaded, true), Describe(source, true));
  // A missing file throws EFOpenError instead of returning false.
  EXPECT_THROW(loaded.LoadFromFile(dir.Path() + "missing.bin"), EFOpenError);
}

// A version-3 record: no image counts, marker, IPTC or comment lists, no AVI, J2000
// or original-size fields.
std::string Version3Record() {
  // File type 11 reads as iofnTGA; below, TIFF byte 5 reads as LZW, JPEG colour byte 3 as CMYK,
  // scale byte 3 as EIGHTH and BMP version byte 2 as OS/2 v.1, as the test checks.
  std::string r = I32(3) + S("v3.tga") + I32(11);
  for (Integer v : {24, 4, 640, 480, 72, 96}) r += I32(v);
  r += I32(1) + C(9, 8, 7);
  r += B(5) + I32(2) + B(3) + I32(2) + I32(11) + I32(12) + S("doc") + S("desc") + S("page") + I32(3) +
       I32(4);
  r += S("GIF87a") + I32(1) + I32(2) + I32(3) + I32(4) + B(1) + C(10, 20, 30) + B(1) + I32(320) +
       I32(200) + C(40, 50, 60) + I32(49);
  r += B(3) + I32(90) + B(1) + B(1) + I32(7) + B(1) + B(3);  // JPEG with Scale (from version 1)
  r += I32(4) + B(0) + B(2) + B(1);
  r += I32(6) + C(1, 1, 1) + I32(7) + I32(8) + I32(9) + C(2, 2, 2);
  r += B(1) + C(3, 3, 3) + B(2) + I32(9);
  // The TGA date is a plain double, 40000.5, and must come back exactly.
  r += I32(13) + I32(14) + B(0) + S("descriptor") + S("author") + D(40000.5) + S("job") +
       C(4, 4, 4) + D(1.5) + D(1.8) + B(1);
  return r;
}

TEST(IOParams, Version3RecordKeepsTheFieldsItLacks) {
  // FillParams gives the same values each time, so filled shows what p held before the load.
  TIOParamsVals p(nullptr), filled(nullptr);
  FillParams(p);
  FillParams(filled);
  ASSERT_TRUE(LoadBytes(p, Version3Record()));
  // Read from the record.
  EXPECT_EQ(p.FileName, "v3.tga");
  EXPECT_EQ(p.FileType, iofnTGA);
  EXPECT_EQ(p.ColorMapCount, 1);
  EXPECT_EQ(p.ColorMap[0], (TRGB{9, 8, 7}));
  EXPECT_EQ(p.TIFF_Compression, ioTIFF_LZW);
  EXPECT_EQ(p.TIFF_PageCount, 4);
  EXPECT_EQ(p.GIF_Ratio, 49);
  EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_CMYK);
  EXPECT_EQ(p.JPEG_Scale, ioJPEG_EIGHTH);
  EXPECT_EQ(p.PCX_Version, 4);
  EXPECT_EQ(p.BMP_Version, ioBMP_BMOS2V1);
  EXPECT_EQ(p.ICO_ImageIndex, 6);
  EXPECT_EQ(p.CUR_YHotSpot, 9);
  EXPECT_EQ(p.CUR_Background, (TRGB{2, 2, 2}));
  EXPECT_EQ(p.PNG_Compression, 9);
  EXPECT_EQ(p.TGA_Date, 40000.5);
  EXPECT_EQ(p.TGA_Gamma, 1.8);
  EXPECT_TRUE(p.TGA_GrayLevel);
  // Kept from before.
  EXPECT_EQ(p.TIFF_ImageCount, filled.TIFF_ImageCount);
  EXPECT_EQ(p.TIFF_Orientation, filled.TIFF_Orientation);
  EXPECT_EQ(p.TIFF_JPEGQuality, filled.TIFF_JPEGQuality);
  EXPECT_EQ(p.GIF_ImageCount, filled.GIF_ImageCount);
  EXPECT_EQ(Text(p.GIF_Comments.get()), Text(filled.GIF_Comments.get()));
  // 2 is FillParams's marker count, kept because the version-3 record has no marker list.
  EXPECT_EQ(p.JPEG_MarkerList->GetCount(), 2);
  EXPECT_EQ(p.JPEG_OriginalWidth, filled.JPEG_OriginalWidth);
  EXPECT_EQ(p.JPEG_OriginalHeight, filled.JPEG_OriginalHeight);
  EXPECT_EQ(p.J2000_ColorSpace, ioJ2000_YCbCr);
  EXPECT_EQ(p.J2000_Rate, filled.J2000_Rate);
  // Likewise FillParams's two IPTC items, with no IPTC list in the record.
  EXPECT_EQ(p.IPTC_Info->GetCount(), 2);
  EXPECT_EQ(Text(p.PXM_Comments.get()), Text(filled.PXM_Comments.get()));
  EXPECT_EQ(p.AVI_FrameCount, filled.AVI_FrameCount);
  EXPECT_EQ(p.AVI_FrameDelayTime, filled.AVI_FrameDelayTime);
}

TEST(IOParams, Version0RecordReadsOneByteFileTypeAndSkipsIconFields) {
  // Version 0 stores the file type in one byte: 5 reads as iofnBMP.
  std::string r = I32(0) + S("old.bmp") + B(5);
  for (Integer v : {8, 3, 10, 20, 72, 72}) r += I32(v);
  // A palette count of 0 replaces the sixteen filled entries with none.
  r += I32(0);
  r += B(0) + I32(0) + B(2) + I32(1) + I32(0) + I32(0) + S("") + S("") + S("") + I32(0) + I32(0);
  r += S("GIF89a") + I32(0) + I32(0) + I32(0) + I32(0) + B(0) + C(0, 0, 0) + B(0) + I32(0) + I32(0) +
       C(0, 0, 0) + I32(0);
  // With no JPEG_Scale in version 0, the filled ioJPEG_AUTOCALC stays.
  r += B(1) + I32(60) + B(0) + B(0) + I32(0) + B(0);  // no JPEG_Scale
  r += I32(5) + B(0) + B(0) + B(1);
  // The four ICO and CUR integers are read and dropped; the indexes and hot spots end at 0 while
  // the backgrounds keep their filled values.
  r += I32(111) + I32(222);           // ICO: two skipped int32
  r += I32(333) + I32(444);           // CUR: two skipped int32
  r += B(1) + C(7, 7, 7) + B(1) + I32(3);  // PNG

  TIOParamsVals p(nullptr);
  FillParams(p);
  ASSERT_TRUE(LoadBytes(p, r));
  EXPECT_EQ(p.FileName, "old.bmp");
  EXPECT_EQ(p.FileType, iofnBMP);
  EXPECT_EQ(p.Height, 20);
  EXPECT_EQ(p.ColorMap, nullptr);
  EXPECT_EQ(p.JPEG_ColorSpace, ioJPEG_GRAYLEV);
  EXPECT_EQ(p.JPEG_Quality, 60);
  EXPECT_EQ(p.JPEG_Scale, ioJPEG_AUTOCALC);  // kept
  EXPECT_EQ(p.BMP_Compression, ioBMP_RLE);
  EXPECT_EQ(p.ICO_ImageIndex, 0);
  EXPECT_EQ(p.CUR_ImageIndex, 0);
  EXPECT_EQ(p.CUR_XHotSpot, 0);
  EXPECT_EQ(p.CUR_YHotSpot, 0);
  EXPECT_NE(p.ICO_Background, (TRGB{255, 255, 255}));  // kept
  EXPECT_TRUE(p.PNG_Interlaced);
  EXPECT_EQ(p.PNG_Filter, ioPNG_FILTER_SUB);
  EXPECT_EQ(p.PNG_Compression, 3);
  EXPECT_FALSE(p.TGA_Compressed);  // kept: version 0 has no TGA group
}

TEST(IOParams, VersionAboveTenIsReadAsTen) {
  TIOParamsVals source(nullptr);
  FillParams(source);
  std::string bytes = Saved(source);
  // Only the version field changes, to 77; the load must read the rest as a version-10 record.
  bytes.replace(0, 4, I32(77));
  TIOParamsVals loaded(nullptr);
  ASSERT_TRUE(LoadBytes(loaded, bytes));
  EXPECT_EQ(Describe(loaded, true), Describe(source, true));
}

// Every cut of a whole record fails and changes nothing.
TEST(IOParams, TruncatedRecordFailsAndLeavesParametersUnchanged) {
  TIOParamsVals source(nullptr);
  FillParams(source);
  const std::string bytes = Saved(source);
  TIOParamsVals p(nullptr);
  // Values that differ from FillParams's, including a palette and an IPTC item, so any partial
  // load would change the description.
  p.FileName = "kept";
  p.ColorMap = std::make_unique<TRGB[]>(1);
  p.ColorMapCount = 1;
  p.IPTC_Info->AddStringItem(2, 5, "title");
  const std::string before = Describe(p);
  // Every prefix from empty to one byte short is tried; ASSERT stops at the first failing cut, so
  // a broken load reports one cut rather than hundreds.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ASSERT_FALSE(LoadBytes(p, bytes.substr(0, cut))) << "cut at " << cut;
    ASSERT_EQ(Describe(p), before) << "cut at " << cut;
  }
}

TEST(IOParams, HostileRecordsAreRefusedWithoutLargeAllocations) {
  TIOParamsVals defaults(nullptr);
  const std::string good = Saved(defaults);
  // The default name is empty, so its field is the 4-byte length alone: the palette count sits at
  // 4 + 4 + 4 + 24 = 36.
  const size_t paletteAt = 4 + 4 + 4 + 6 * 4;  // version, FileName, FileType, six ints
  // With no palette entries the TIFF compression byte follows at 40, and the photometric byte sits
  // 5 further on, after the 1-byte compression and the 4-byte image index.
  const size_t tiffAt = paletteAt + 4;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Bytes are replaced in place with the same length, so every other field keeps its position.
  auto patch = [&](size_t at, const std::string& with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  // The case above the palette limit carries all 3 x (kMaxColorMapCount + 1) bytes, so only the
  // count limit can refuse it.
  const Case cases[] = {
      {"negative version", patch(0, I32(-1))},
      {"negative file name length", patch(4, I32(-5))},
      {"huge file name length", patch(4, I32(0x7FFFFFFF))},
      {"negative palette count", patch(paletteAt, I32(-1))},
      {"huge palette count", patch(paletteAt, I32(0x7FFFFFFF))},
      {"palette above the limit with its bytes present",
       good.substr(0, paletteAt) + I32(TIOParamsVals::kMaxColorMapCount + 1) +
           std::string(3 * (TIOParamsVals::kMaxColorMapCount + 1), '\0') + good.substr(tiffAt)},
      {"palette longer than the stream", patch(paletteAt, I32(1000))},
      {"TIFF compression out of range", patch(tiffAt, B(200))},
      {"photometric out of range", patch(tiffAt + 5, B(8))},
      {"empty stream", ""},
  };
  // Each load goes into a filled object, so a refused record must leave every filled value in
  // place.
  for (const auto& c : cases) {
    TIOParamsVals p(nullptr);
    FillParams(p);
    const std::string before = Describe(p);
    EXPECT_FALSE(LoadBytes(p, c.bytes)) << c.what;
    EXPECT_EQ(Describe(p), before) << c.what;
  }
}

TEST(IOParams, HostileListCountsAndLengthsAreRefused) {
  // A record whose lists hold one recognisable entry each; each case patches a
  // count or length near it.
  TIOParamsVals source(nullptr);
  // Distinct four-letter texts let find locate the first entry of each list in the saved record.
  source.GIF_Comments->Add("GGGG");
  source.JPEG_MarkerList->AddMarker(254, "MMMM", 4);
  source.IPTC_Info->AddStringItem(2, 120, "IIII");
  source.PXM_Comments->Add("PPPP");
  const std::string good = Saved(source);
  auto at = [&](const char* text) {
    const size_t pos = good.find(text);
    // EXPECT_NE reports a text that was not found without ending the test.
    EXPECT_NE(pos, std::string::npos) << text;
    return pos;
  };
  auto patch = [&](size_t pos, Integer value) {
    std::string b = good;
    // Exactly 4 bytes, one count or length, are replaced in place.
    b.replace(pos, 4, I32(value));
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Offsets back from each text: a GIF or PXM comment has its list count 8 bytes back and its
  // length 4 back; a marker has the count, a type byte and a 4-byte length, so the count is 9
  // back; an IPTC item has its list count 16 back and its data length 4 back.
  const Case cases[] = {
      {"GIF comment count", patch(at("GGGG") - 8, 0x7FFFFFFF)},
      {"GIF comment count negative", patch(at("GGGG") - 8, -2)},
      {"GIF comment length", patch(at("GGGG") - 4, 0x7FFFFFF0)},
      {"marker count", patch(at("MMMM") - 9, 0x40000000)},
      {"marker count negative", patch(at("MMMM") - 9, -1)},
      {"marker length", patch(at("MMMM") - 4, 0x7FFFFFFF)},
      {"marker length negative", patch(at("MMMM") - 4, -4)},
      {"IPTC count", patch(at("IIII") - 16, 0x7FFFFFFF)},
      {"IPTC data length", patch(at("IIII") - 4, 0x7FFFFFFF)},
      {"IPTC data length negative", patch(at("IIII") - 4, -4)},
      {"PXM comment count", patch(at("PPPP") - 8, 0x7FFFFFFF)},
  };
  TIOParamsVals check(nullptr);
  // The unpatched record loads, so each refusal below comes from its patch.
  ASSERT_TRUE(LoadBytes(check, good));  // the unpatched record loads
  for (const auto& c : cases) {
    TIOParamsVals p(nullptr);
    FillParams(p);
    const std::string before = Describe(p);
    EXPECT_FALSE(LoadBytes(p, c.bytes)) << c.what;
    EXPECT_EQ(Describe(p), before) << c.what;
  }
}

}  // namespace
