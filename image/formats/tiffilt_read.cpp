// The TIFF reader: the header, the page's directory and its EXIF directory, the
// tag values with their defaults, and the parameters filled from them; the pixels
// are decoded in tiffilt_read_decode.cpp.
//
// A failure found before the page is known to be readable (header, directory,
// unequal sample sizes, a missing LZW decoder) leaves the parameters as they were.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/formats/tiffilt.h"
#include "image/formats/tiffilt_io.h"
#include "platform/rtl/Math.h"
#include "platform/win/Gdi.h"

using tiffilt::kCompLZW;
using tiffilt::kSampleFloat;

namespace {

// Largest colour map built: 2^16 entries.
constexpr Integer kMaxMapBits = 16;

// Truncates toward zero and saturates to the 32-bit range. NaN fails every comparison, so it takes
// the first test and gives 0. Values at or below -2147483648 give the minimum and values at or
// above 2147483647 give the maximum. For example, 299.99 gives 299 and -1.5 gives -1.
Integer TruncClamped(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<Integer>(Trunc(v));
}

// ---------------------------------------------------------------------------
// Tags into the reader's state and the parameters

void ReadArray(const TTIFFEnv& env, Integer tag, std::unique_ptr<Integer[]>& values, Integer& count) {
  // A count of 0, meaning the tag is absent or empty, drops whatever array the read left, so an
  // absent array is always held as null with count 0.
  count = TIFFReadArrayIntegers(env, values, tag);
  if (count == 0) values.reset();
}

// False when the page cannot be read at all (its samples differ in size).
bool ReadVars(const TTIFFEnv& env, TTIFFVars& v) {
  v.ImageWidth = TIFFReadSingleValDef(env, 256, 0);
  v.ImageLength = TIFFReadSingleValDef(env, 257, 0);
  v.SamplesPerPixel = TIFFReadSingleValDef(env, 277, 1);
  {
    // Only the first bits-per-sample value is kept, so samples of differing sizes such as 8,8,16
    // refuse the page. A missing tag means 1 bit.
    std::unique_ptr<Integer[]> bps;
    const Integer n = TIFFReadArrayIntegers(env, bps, 258);
    v.BitsPerSample = n > 0 ? bps[0] : 1;
    for (Integer i = 1; i < n; ++i)
      if (bps[i] != bps[0]) return false;
  }
  // Defaults to the page length, so a page without the tag is read as one strip.
  v.RowsPerStrip = TIFFReadSingleValDef(env, 278, v.ImageLength);
  // 0xFFFFFFFF and 0 (and anything beyond the page) mean one strip.
  if (v.RowsPerStrip <= 0 || v.RowsPerStrip > v.ImageLength) v.RowsPerStrip = v.ImageLength;
  // -1 marks a tile size as absent; the page counts as tiled when either size is positive.
  v.TileWidth = TIFFReadSingleValDef(env, 322, -1);
  v.TileLength = TIFFReadSingleValDef(env, 323, -1);
  v.Photometric = TIFFReadSingleValDef(env, 262, 2);
  v.PlanarConfiguration = TIFFReadSingleValDef(env, 284, 1);
  v.Orientation = TIFFReadSingleValDef(env, 274, 1);
  v.Compression = TIFFReadSingleValDef(env, 259, 1);
  v.Predictor = TIFFReadSingleValDef(env, 317, 1);
  v.ResolutionUnit = TIFFReadSingleValDef(env, 296, 2);
  v.XResolution = TIFFReadSingleRational(env, 282);
  v.YResolution = TIFFReadSingleRational(env, 283);
  v.T4Options = TIFFReadSingleValDef(env, 292, 0);
  v.FillOrder = TIFFReadSingleValDef(env, 266, 1);
  v.XPosition = TIFFReadSingleRational(env, 286);
  v.YPosition = TIFFReadSingleRational(env, 287);
  v.JPEGProc = TIFFReadSingleValDef(env, 512, 0);
  v.JPEGInterchangeFormat = TIFFReadSingleValDef(env, 513, 0);
  v.JPEGInterchangeFormatLength = TIFFReadSingleValDef(env, 514, 0);
  v.ExtraSamples = TIFFReadIndexValN(env, 338, 0);
  {
    // The first format is kept, but a float format anywhere in the list wins: an integer format
    // followed by a float one gives float. With no values, SampleFormat keeps the value it already
    // had.
    std::unique_ptr<Integer[]> formats;
    const Integer n = TIFFReadArrayIntegers(env, formats, 339);
    if (n > 0) v.SampleFormat = formats[0];
    for (Integer i = 0; i < n; ++i)
      if (formats[i] == kSampleFloat) v.SampleFormat = kSampleFloat;
  }
  v.Software = TIFFReadString(env, 305);
  ReadArray(env, 273, v.StripOffsets, v.StripOffsetsCount);
  ReadArray(env, 279, v.StripByteCounts, v.StripByteCountsCount);
  ReadArray(env, 324, v.TileOffsets, v.TileOffsetsCount);
  ReadArray(env, 325, v.TileByteCounts, v.TileByteCountsCount);
  v.JPEGTables = TIFFReadRawData(env, 347, v.JPEGTablesLength);
  // The map holds three runs of 2^bps values, and entry i gathers the ith value of each run,
  // keeping its high byte; values past the stored count read as 0. Capping bps at kMaxMapBits
  // keeps the shift in range, e.g. 8 bits gives 256 entries read from positions i, 256+i and
  // 512+i.
  if (TIFFFindTAG(320, env) >= 0 && v.BitsPerSample >= 1 && v.BitsPerSample <= kMaxMapBits) {
    const Integer entries = 1 << v.BitsPerSample;
    std::unique_ptr<Integer[]> map;
    const Integer n = TIFFReadArrayIntegers(env, map, 320);
    auto at = [&](Integer i) { return i < n ? static_cast<Byte>((map[i] >> 8) & 255) : Byte{0}; };
    v.ColorMap.resize(static_cast<size_t>(entries));
    for (Integer i = 0; i < entries; ++i)
      v.ColorMap[static_cast<size_t>(i)] = TRGB{at(2 * entries + i), at(entries + i), at(i)};
  }
  // A one-bit, one-sample page under compressions 1 to 4 whose photometric is 2 (the default when
  // absent) is taken as photometric 0. As RGB it could not be placed at all.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.Photometric == 2)
    v.Photometric = 0;
  return true;
}

TIOTIFFCompression CompressionOf(const TTIFFVars& v) {
  // For compression 3, the lowest T4Options bit chooses 2-D coding over 1-D; values without a case
  // report unknown.
  switch (v.Compression) {
    case 1: return ioTIFF_UNCOMPRESSED;
    case 2: return ioTIFF_CCITT1D;
    case 3: return (v.T4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 32773: return ioTIFF_PACKBITS;
    default: return ioTIFF_UNKNOWN;
  }
}

// The bytes of tag 33723 (Count values of its type), parsed as IPTC records.
void ReadIPTC(const TTIFFEnv& env, TIEIPTCInfoList& list) {
  // The list is cleared first, so a page without the tag, or whose bytes lie outside the stream,
  // ends with an empty list.
  list.Clear();
  const Integer i = TIFFFindTAG(33723, env);
  if (i < 0) {
    list.SetModified(false);
    return;
  }
  const TTIFFTag& t = env.Entries[static_cast<size_t>(i)];
  // The byte size per value follows the TIFF field type: types 3 and 8 take 2 bytes, 4 and 9 take
  // 4, and every other type counts as bytes. For example, type 4 with Count 10 gives 40 bytes.
  const Int64 unit = t.Type == 3 || t.Type == 8 ? 2 : (t.Type == 4 || t.Type == 9 ? 4 : 1);
  const Int64 bytes = Int64{t.Count} * unit;
  std::vector<Byte> buf;
  // Up to 4 bytes sit in the entry's value field itself. They are taken from the low byte up in
  // Intel order and from the high byte down otherwise, e.g. 3 bytes in Motorola order use shifts
  // 24, 16 and 8.
  if (bytes <= 4) {
    for (Int64 k = 0; k < bytes; ++k)
      buf.push_back(static_cast<Byte>(env.Intel ? t.Value >> (8 * k) : t.Value >> (24 - 8 * k)));
  } else {
    // Larger values lie at the stored offset plus Base, and the range is checked against the
    // stream before the buffer is sized.
    const Int64 pos = Int64{t.Value} + env.Base;
    if (!tiffilt::InStream(env.Stream, pos, bytes)) return;
    buf.resize(static_cast<size_t>(bytes));
    if (!tiffilt::ReadAt(env.Stream, pos, buf.data(), bytes)) return;
  }
  if (!buf.empty()) list.LoadFromStandardBuffer(buf.data(), static_cast<Integer>(buf.size()));
  list.SetModified(false);
}

void FillEXIF(const TTIFFEnv& e, TIOParamsVals& p) {
  p.EXIF_ExposureTime = TIFFReadSingleRational(e, 33434);
  p.EXIF_FNumber = TIFFReadSingleRational(e, 33437);
  p.EXIF_ExposureProgram = TIFFReadSingleValDef(e, 34850, 0);
  // The first and second values of the same tag.
  p.EXIF_ISOSpeedRatings[0] = TIFFReadIndexValN(e, 34855, 0);
  p.EXIF_ISOSpeedRatings[1] = TIFFReadIndexValN(e, 34855, 1);
  p.EXIF_ExifVersion = TIFFReadMiniString(e, 36864);
  p.EXIF_DateTimeOriginal = TIFFReadString(e, 36867);
  p.EXIF_DateTimeDigitized = TIFFReadString(e, 36868);
  p.EXIF_CompressedBitsPerPixel = TIFFReadSingleRational(e, 37122);
  p.EXIF_ShutterSpeedValue = TIFFReadSingleRational(e, 37377);
  p.EXIF_ApertureValue = TIFFReadSingleRational(e, 37378);
  p.EXIF_BrightnessValue = TIFFReadSingleRational(e, 37379);
  p.EXIF_ExposureBiasValue = TIFFReadSingleRational(e, 37380);
  p.EXIF_MaxApertureValue = TIFFReadSingleRational(e, 37381);
  p.EXIF_SubjectDistance = TIFFReadSingleRational(e, 37382);
  p.EXIF_MeteringMode = TIFFReadSingleValDef(e, 37383, 0);
  p.EXIF_LightSource = TIFFReadSingleValDef(e, 37384, 0);
  p.EXIF_Flash = TIFFReadSingleValDef(e, 37385, 0);
  p.EXIF_FocalLength = TIFFReadSingleRational(e, 37386);
  // The first 8 bytes of the user comment are its character code and the rest is the text. A
  // 20-byte value gives an 8-byte code and a 12-byte comment; 8 bytes or fewer give no text.
  const AnsiString comment = TIFFReadString(e, 37510);
  p.EXIF_UserCommentCode = comment.substr(0, 8);
  p.EXIF_UserComment = comment.size() > 8 ? comment.substr(8) : AnsiString();
  p.EXIF_SubsecTime = TIFFReadString(e, 37520);
  p.EXIF_SubsecTimeOriginal = TIFFReadString(e, 37521);
  p.EXIF_SubsecTimeDigitized = TIFFReadString(e, 37522);
  p.EXIF_FlashpixVersion = TIFFReadMiniString(e, 40960);
  p.EXIF_ColorSpace = TIFFReadSingleValDef(e, 40961, 0);
  p.EXIF_PixelXDimension = TIFFReadSingleValDef(e, 40962, 0);
  p.EXIF_PixelYDimension = TIFFReadSingleValDef(e, 40963, 0);
  p.EXIF_RelatedSoundFile = TIFFReadString(e, 40964);
  p.EXIF_FocalPlaneXResolution = TIFFReadSingleRational(e, 41486);
  p.EXIF_FocalPlaneYResolution = TIFFReadSingleRational(e, 41487);
  p.EXIF_FocalPlaneResolutionUnit = TIFFReadSingleValDef(e, 41488, 0);
  p.EXIF_ExposureIndex = TIFFReadSingleRational(e, 41493);
  p.EXIF_SensingMethod = TIFFReadSingleValDef(e, 41495, 0);
  p.EXIF_FileSource = TIFFReadSingleValDef(e, 41728, 0);
  p.EXIF_SceneType = TIFFReadSingleValDef(e, 41729, 0);
}

// Page tags are read from env and v, while the EXIF-only tags are read from the separately loaded
// exif directory.
void FillParams(const TTIFFEnv& env, const TTIFFEnv& exif, const TTIFFVars& v, Integer imageCount,
                TIOParamsVals& p) {
  p.BitsPerSample = v.BitsPerSample;
  p.SamplesPerPixel = v.SamplesPerPixel;
  p.Width = v.ImageWidth;
  p.Height = v.ImageLength;
  p.TIFF_ImageCount = imageCount;
  p.TIFF_Orientation = v.Orientation;
  p.EXIF_Orientation = v.Orientation;
  p.TIFF_Compression = CompressionOf(v);
  // Values 0 to 6 map onto the enum by value and 8 maps to CIELab; any other value leaves the
  // parameter as it was.
  if (v.Photometric >= 0 && v.Photometric <= 6)
    p.TIFF_PhotometInterpret = static_cast<TIOTIFFPhotometInterpret>(v.Photometric);
  else if (v.Photometric == 8)
    p.TIFF_PhotometInterpret = ioTIFF_CIELAB;
  p.TIFF_PlanarConf = v.PlanarConfiguration;
  p.TIFF_DocumentName = TIFFReadString(env, 269);
  p.TIFF_ImageDescription = TIFFReadString(env, 270);
  p.TIFF_PageName = TIFFReadString(env, 285);
  p.TIFF_PageNumber = TIFFReadIndexValN(env, 297, 0);
  p.TIFF_PageCount = TIFFReadIndexValN(env, 297, 1);
  p.EXIF_Make = TIFFReadString(env, 271);
  p.EXIF_Model = TIFFReadString(env, 272);
  p.EXIF_DateTime = TIFFReadString(env, 306);
  p.EXIF_Software = v.Software;
  p.EXIF_Copyright = TIFFReadString(env, 33432);
  p.EXIF_XResolution = v.XResolution;
  p.EXIF_YResolution = v.YResolution;
  p.EXIF_ResolutionUnit = v.ResolutionUnit;
  for (Integer i = 0; i < 2; ++i) p.EXIF_WhitePoint[i] = TIFFReadRationalIndex(env, 318, i);
  for (Integer i = 0; i < 6; ++i) p.EXIF_PrimaryChromaticities[i] = TIFFReadRationalIndex(env, 319, i);
  for (Integer i = 0; i < 3; ++i) p.EXIF_YCbCrCoefficients[i] = TIFFReadRationalIndex(env, 529, i);
  for (Integer i = 0; i < 6; ++i) p.EXIF_ReferenceBlackWhite[i] = TIFFReadRationalIndex(env, 532, i);
  p.EXIF_YCbCrPositioning = TIFFReadSingleValDef(env, 531, 0);
  FillEXIF(exif, p);
  // The map is replaced only when the page has one, so a page without a map leaves any earlier map
  // in the parameters.
  if (!v.ColorMap.empty()) {
    p.ColorMap.reset();
    p.ColorMapCount = 0;
    auto map = std::make_unique<TRGB[]>(v.ColorMap.size());
    std::copy(v.ColorMap.begin(), v.ColorMap.end(), map.get());
    p.ColorMap = std::move(map);
    p.ColorMapCount = static_cast<Integer>(v.ColorMap.size());
  }
  // IPTC_Info must point to a list, since it is dereferenced here.
  ReadIPTC(env, *p.IPTC_Info);
  // Unit 3 (per centimetre) is scaled by 2.54 to dots per inch, and every other unit is taken as
  // inches. For example, 118.11 per centimetre gives 299.99, which truncates to 299.
  const double f = v.ResolutionUnit == 3 ? 2.54 : 1.0;
  p.DpiX = TruncClamped(v.XResolution * f);
  p.DpiY = TruncClamped(v.YResolution * f);
  // A resolution that is absent, or below 1 after scaling, falls back to the screen's.
  if (p.DpiX == 0) p.DpiX = IEScreenDpiX();
  if (p.DpiY == 0) p.DpiY = IEScreenDpiY();
  p.TIFF_XPos = TruncClamped(v.XPosition * f);
  p.TIFF_YPos = TruncClamped(v.YPosition * f);
}

}  // namespace

// With a null Params the call only counts pages into ImageCount. Otherwise it loads the page at
// TIFF_ImageIndex and fills Params, then decodes the pixels unless Preview is set or Bitmap is
// null.
void TIFFReadStream(TIEBitmap* Bitmap, TStream* Stream, Integer& ImageCount, TIOParamsVals* Params,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& Mask,
                    bool RelativeOffsets, bool IgnoreAlpha) {
  // Reset first, so a failure before the directories are walked reports no pages.
  ImageCount = 0;
  if (Stream == nullptr) return Progress.Abort();
  TTIFFEnv env;
  env.Stream = Stream;
  env.Base = 0;
  // With relative offsets, every file offset is added to the stream's current position. For
  // example, a strip at offset 16 of a TIFF embedded at 1000 is read at 1016. That position must
  // fit in a 32-bit Base.
  if (RelativeOffsets) {
    const Int64 at = Stream->GetPosition();
    if (at < 0 || at > 0x7FFFFFFF) return Progress.Abort();
    env.Base = static_cast<Integer>(at);
  }
  Byte h[8];
  DWORD first = 0;
  // The eight header bytes give the byte order and the first directory's offset; an offset of 0
  // means there is no page.
  if (Stream->Read(h, 8) != 8 || !tiffilt::ParseHeader(h, env.Intel, first) || first == 0)
    return Progress.Abort();
  // -1 stands for "no page wanted" when only counting.
  const Integer index = Params != nullptr ? Params->TIFF_ImageIndex : -1;
  const bool found = TIFFLoadDirectory(index, first, env, ImageCount);
  if (Params == nullptr) return;  // only counting
  // A negative index is refused only here, after ImageCount is known.
  if (!found || index < 0) return Progress.Abort();

  TTIFFVars v;
  // Params is still untouched at every Abort up to FillParams below.
  if (!ReadVars(env, v)) return Progress.Abort();
  // The caller's LZW decoder takes precedence over the default. An LZW page with neither is
  // refused before Params is filled.
  v.LZW = Params->TIFF_LZWDecompFunc != nullptr ? Params->TIFF_LZWDecompFunc : DefTIFF_LZWDECOMPFUNC;
  if (v.Compression == kCompLZW && v.LZW == nullptr) return Progress.Abort();

  // The EXIF directory shares byte order, stream and base with the page. Its count and whether it
  // loaded are ignored, so a missing or broken EXIF directory does not fail the page.
  TTIFFEnv exif;
  exif.Intel = env.Intel;
  exif.Stream = Stream;
  exif.Base = env.Base;
  const Integer exifOffset = TIFFReadSingleValDef(env, 34665, 0);
  if (exifOffset > 0) {
    Integer n = 0;
    TIFFLoadDirectory(0, static_cast<DWORD>(exifOffset), exif, n);
  }
  // Params is filled even for a preview or a null bitmap, so a caller can read a page's properties
  // without decoding it.
  FillParams(env, exif, v, ImageCount, *Params);
  if (Preview || Bitmap == nullptr) return;

  // Decoding reads the filled Params (for example its orientation switch), and env and v stay
  // alive for the whole call.
  TIFFDecodePage(Bitmap, *Params, Progress, Mask, IgnoreAlpha, env, v);
}
