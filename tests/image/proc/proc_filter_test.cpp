// Convolution, Gaussian blur and grey-keyed morphology: exact against scipy and
// numpy where the arithmetic is the same, by PSNR against scipy's float Gaussian,
// and the component operations around them (captions, formats, selections).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SimHooks.h"
#include "tests/image/file_test_util.h"
#include "tests/image/proc_peer_util.h"
#include "tests/image/proc_test_util.h"
#include "tests/support/Peers.h"

using procpeer::Bytes;
using procpeer::FirstDifference;
using procpeer::MakePhoto;
using procpeer::RunNumpy;

namespace {

using proctest::SelectingProc;

// Fills the 3x3 Values row-major, so the k-th weight lands at row k/3, column k%3 (k=4 is the
// centre [1][1]). Every caller passes exactly nine weights.
TGraphFilter Kernel(std::initializer_list<int32_t> weights, int32_t divisor) {
  TGraphFilter f;
  int k = 0;
  for (int32_t w : weights) {
    f.Values[k / 3][k % 3] = w;
    ++k;
  }
  f.Divisor = divisor;
  return f;
}

// Writes the nine weights in the same row-major order as a Python list literal, for example
// "[3,-7,2,0,11,-5,1,1,-4]", which the numpy scripts reshape back to 3x3.
std::string KernelList(const TGraphFilter& f) {
  std::string s = "[";
  for (int k = 0; k < 9; ++k) s += std::to_string(f.Values[k / 3][k % 3]) + (k < 8 ? "," : "]");
  return s;
}

// scipy's correlation with replicated borders in 64-bit integers, divided with
// truncation toward zero and clamped: the same arithmetic as ours.
std::string ScipyConvolution(TIEBitmap& image, const TGraphFilter& f) {
  // The script floors the magnitude and then puts back the signs of the sum and of the divisor.
  // This gives truncation toward zero: with s=-7 and d=2, |s|//2 = 3, negated to -3, where
  // Python's plain -7//2 would give -4.
  const int32_t divisor = f.Divisor == 0 ? 1 : f.Divisor;
  // ndimage.correlate does not flip the kernel, and mode='nearest' replicates the edge pixels.
  // Sums stay in int64 before the division and the final clip to 0..255.
  return RunNumpy(image,
                  "from scipy import ndimage\n"
                  "k = np.array(" + KernelList(f) + ", dtype=np.int64).reshape(3, 3)\n"
                  "s = np.stack([ndimage.correlate(a[:, :, c].astype(np.int64), k, mode='nearest') for c in range(3)], axis=2)\n"
                  "d = " + std::to_string(divisor) + "\n"
                  "q = np.abs(s) // abs(d) * np.sign(s) * (1 if d > 0 else -1)\n"
                  "out = np.clip(q, 0, 255)\n");
}

}  // namespace

// --- Convolution

TEST(ProcConvolution, MatchesScipyForEveryPresetAndOddKernels) {
  auto image = MakePhoto(61, 47);
  std::vector<TGraphFilter> kernels;
  // Takes every preset whose enumeration value lies from 0 to fpLowPass2, then adds two hand-made
  // kernels for the divisor cases.
  for (Integer p = 0; p <= static_cast<Integer>(fpLowPass2); ++p)
    kernels.push_back(IEGetFilterPreset(static_cast<TIEFilterPresets>(p)));
  kernels.push_back(Kernel({3, -7, 2, 0, 11, -5, 1, 1, -4}, -3));  // negative divisor
  kernels.push_back(Kernel({1, 2, 3, 4, 5, 6, 7, 8, 9}, 0));       // divisor 0 as 1
  for (const TGraphFilter& f : kernels) {
    SCOPED_TRACE(KernelList(f) + " / " + std::to_string(f.Divisor));
    TIEBitmap work;
    // The filter works in place, so it runs on a copy. The untouched image stays the input that
    // the scipy oracle reads.
    work.Assign(image.get());
    TProgressRec progress;
    _ApplyFilter(&work, f, 0, 0, work.GetWidth(), work.GetHeight(), progress);
    const std::string expected = ScipyConvolution(*image, f);
    // FirstDifference returning -1 means no byte position differs.
    EXPECT_EQ(FirstDifference(Bytes(work), expected), -1);
  }
}

TEST(ProcConvolution, MatchesOpenCvFilter2DWithReplicatedBorders) {
  auto image = MakePhoto(40, 33);
  const TGraphFilter f = IEGetFilterPreset(fpHighPass2);
  TIEBitmap work;
  work.Assign(image.get());
  TProgressRec progress;
  _ApplyFilter(&work, f, 0, 0, 40, 33, progress);
  // A second, floating-point oracle: cv2.filter2D also correlates without flipping the kernel,
  // with edge replication and clipping to 0..255.
  const std::string expected = RunNumpy(
      *image,
      "import cv2\n"
      "k = np.array(" + KernelList(f) + ", dtype=np.float64).reshape(3, 3)\n"
      "out = np.clip(cv2.filter2D(a.astype(np.float64), -1, k, borderType=cv2.BORDER_REPLICATE), 0, 255)\n");
  EXPECT_EQ(FirstDifference(Bytes(work), expected), -1);
}

TEST(ProcConvolution, RectangleReadsNeighboursOutsideButWritesOnlyInside) {
  auto image = MakePhoto(30, 20);
  TIEBitmap work;
  work.Assign(image.get());
  TProgressRec progress;
  std::vector<Integer> reports;
  progress.OnProgress = [&](TObject*, Integer per) { reports.push_back(per); };
  const TGraphFilter f = IEGetFilterPreset(fpBlur);
  // The rectangle's third and fourth arguments are exclusive, as the inside test shows (x < 17, y
  // < 14), so 12 x 10 pixels change.
  _ApplyFilter(&work, f, 5, 4, 17, 14, progress);
  const std::string full = ScipyConvolution(*image, f);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 30; ++x) {
      const bool inside = x >= 5 && x < 17 && y >= 4 && y < 14;
      const TRGB got = work.GetPixels_ie24RGB(x, y);
      // Inside pixels must equal the full-image convolution at the same spot. This proves that
      // neighbours just outside the box, such as column 4 or row 3, were read rather than
      // replicated from the box edge.
      const TRGB want = inside ? TRGB{static_cast<Byte>(full[(y * 30 + x) * 3]),
                                      static_cast<Byte>(full[(y * 30 + x) * 3 + 1]),
                                      static_cast<Byte>(full[(y * 30 + x) * 3 + 2])}
                               : image->GetPixels_ie24RGB(x, y);
      ASSERT_EQ(got, want) << x << "," << y;
    }
  // One report per processed row: rows 4 through 13 give ten reports, and the last one is 100.
  ASSERT_EQ(reports.size(), 10u);
  EXPECT_EQ(reports.back(), 100);
}

TEST(ProcConvolution, ExtremeKernelsFromFilesStayDefined) {
  // Weights and divisors at the ends of the 32-bit range: sums are kept in 64 bits
  // and INT_MIN / -1 cannot trap.
  auto image = MakePhoto(9, 7);
  // Per channel the sum is at most 9 x 2^31 x 255, about 4.9e12, which fits in 64 bits. A divisor
  // of -1 also meets negative sums, including the INT_MIN case.
  const TGraphFilter f = Kernel({INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN}, -1);
  TProgressRec progress;
  _ApplyFilter(image.get(), f, 0, 0, 9, 7, progress);
  // The image was filtered in place, so a fresh photo of the same size feeds the oracle. The
  // comparison relies on MakePhoto producing the same pixels for the same size.
  const std::string expected = ScipyConvolution(*MakePhoto(9, 7), f);
  EXPECT_EQ(FirstDifference(Bytes(*image), expected), -1);
}

TEST(ProcConvolution, PresetsOnSmallAndFlatImages) {
  struct Case {
    TIEFilterPresets preset;
    TRGB flat;
    TRGB expected;
  };
  const Case cases[] = {
      {fpNone, {10, 20, 30}, {10, 20, 30}},
      {fpEdge, {10, 20, 30}, {0, 0, 0}},       // the weights sum to 0
      {fpBlur, {10, 20, 30}, {10, 20, 30}},
      {fpLowPass1, {100, 100, 100}, {90, 90, 90}},  // 900 div 10
  };
  // At sizes 1 and 2 every pixel is a border pixel. With replicated borders a flat image still
  // gives each window nine equal values, so every size must give the same result.
  for (Integer size : {1, 2, 5}) {
    for (const Case& c : cases) {
      TIEBitmap b;
      b.Allocate(size, size, ie24RGB);
      for (Integer y = 0; y < size; ++y)
        for (Integer x = 0; x < size; ++x) b.SetPixels_ie24RGB(x, y, c.flat);
      TDadirAvProc proc(nullptr);
      proc.SetAttachedIEBitmap(&b);
      proc.ApplyFilterPreset(c.preset);
      for (Integer y = 0; y < size; ++y)
        for (Integer x = 0; x < size; ++x) ASSERT_EQ(b.GetPixels_ie24RGB(x, y), c.expected);
      // Each preset, fpNone included, records an undo entry with this caption.
      EXPECT_EQ(proc.GetUndoCaptions(0), "ApplyFilter");
    }
  }
}

TEST(ProcConvolution, ComponentLeavesOtherFormatsAndEmptyStoresAlone) {
  auto gray = proctest::Make8({"abc", "def"}, ie8g);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(gray.get());
  // The component filters only ie24RGB: the ie8g letters stay as they were and no undo entry is
  // made.
  proc.ApplyFilterPreset(fpEdge);
  EXPECT_EQ(proctest::Read8(*gray), (proctest::Art{"abc", "def"}));
  EXPECT_EQ(proc.GetUndoCount(), 0);
  TIEBitmap empty;
  proc.SetAttachedIEBitmap(&empty);
  proc.ApplyFilterPreset(fpEdge);  // no pixels: nothing happens
  EXPECT_EQ(proc.GetUndoCount(), 0);
}

TEST(ProcConvolution, FilterFileRoundTripAndRefusals) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "k.flt";
  const TGraphFilter f = Kernel({1, -2, 3, -4, 5, -6, 7, -8, INT_MIN}, INT_MAX);
  SaveFilterToFile(path, f);
  const std::string bytes = file_test::ReadFile(path);
  // 43 bytes are three header bytes followed by ten 32-bit integers (nine weights and the
  // divisor): 3 + 4 x 10.
  ASSERT_EQ(bytes.size(), 43u);
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x01\x03\x03", 3));
  // The first weight is 1, stored low byte first.
  EXPECT_EQ(bytes.substr(3, 4), std::string("\x01\x00\x00\x00", 4));  // little-endian
  const TGraphFilter back = LoadFilterFromFile(path);
  // Comparing the whole structure shows that INT_MIN and INT_MAX survive the round trip unchanged.
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);

  // The fallback filter that LoadFilterFromFile must hand back whenever it refuses a file.
  const TGraphFilter current = IEGetFilterPreset(fpEmboss);
  // Another header reads nothing; a file cut short is not half read.
  file_test::WriteFile(path, std::string("\x01\x03\x05", 3) + bytes.substr(3));
  EXPECT_EQ(std::memcmp(&current, &static_cast<const TGraphFilter&>(LoadFilterFromFile(path, current)), sizeof current), 0);
  // Twenty bytes hold the header, four weights and one byte of the fifth (3 + 16 + 1). The result
  // must be the fallback as a whole, not a mix of file weights and fallback weights.
  file_test::WriteFile(path, bytes.substr(0, 20));
  const TGraphFilter shortRead = LoadFilterFromFile(path, current);
  EXPECT_EQ(std::memcmp(&current, &shortRead, sizeof current), 0);
  // Without a fallback argument, a file that is missing raises EFOpenError.
  EXPECT_THROW(LoadFilterFromFile(dir.Path() + "missing.flt"), EFOpenError);
}

namespace {
// The fault kind that the installed hook reports as failing. FailFilterFault answers true only for
// that kind, so one stage of the save fails in each iteration.
sim::Fault gFilterFault = sim::Fault::FileWrite;
bool FailFilterFault(sim::Fault fault) { return fault == gFilterFault; }
}  // namespace

TEST(ProcConvolution, FilterFileThatCannotBeWrittenRaisesAndKeepsTheOldFile) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "k.flt";
  SaveFilterToFile(path, IEGetFilterPreset(fpEmboss));
  const std::string old = file_test::ReadFile(path);
  ASSERT_EQ(old.size(), 43u);
  // Creating, writing and renaming each fail in turn; after every failure the earlier 43-byte file
  // must still read back unchanged.
  for (sim::Fault fault : {sim::Fault::FileCreate, sim::Fault::FileWrite, sim::Fault::FileRename}) {
    SCOPED_TRACE(static_cast<int>(fault));
    gFilterFault = fault;
    sim::SetFaultCheck(&FailFilterFault);
    EXPECT_THROW(SaveFilterToFile(path, IEGetFilterPreset(fpEdge)), Exception);
    // The hook is removed right after the save, so the check that follows and the later iterations
    // are not failed by it.
    sim::SetFaultCheck(nullptr);
    EXPECT_EQ(file_test::ReadFile(path), old);
  }
  // Nothing is left beside it.
  size_t entries = 0;
  // Only k.flt may remain: a failed save leaves no partial or temporary file in the directory.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// --- Gaussian blur

namespace {

// The fixed-point blur written independently in numpy: the same kernel (weights
// rounded half to even, trimmed), edge replication, rows then columns.
const char kNumpyBlur[] =
    "def blur(a, sigma):\n"
    "    k = np.arange(-100, 101)\n"
    "    g = np.exp(-(k / sigma) ** 2 / 2)\n"
    "    w = np.round(g * 65536 / g.sum()).astype(np.int64)\n"
    "    r = 100\n"
    "    while r > 1 and w[100 + r] == 0 and w[100 - r] == 0:\n"
    "        r -= 1\n"
    "    w = w[100 - r:100 + r + 1]\n"
    "    def one(x, axis):\n"
    "        pad = [(0, 0)] * x.ndim\n"
    "        pad[axis] = (r, r)\n"
    "        p = np.pad(x.astype(np.int64), pad, mode='edge')\n"
    "        n = x.shape[axis]\n"
    "        acc = np.full(x.shape, 0x8000, dtype=np.int64)\n"
    "        for i in range(2 * r + 1):\n"
    "            acc += w[i] * np.take(p, range(i, i + n), axis=axis)\n"
    "        return acc >> 16\n"
    "    return one(one(a, 1), 0)\n";

}  // namespace

TEST(ProcBlur, MatchesTheFixedPointKernelInNumpyExactly) {
  for (double sigma : {0.6, 2.0, 7.5}) {
    for (TIEPixelFormat format : {ie24RGB, ie8g}) {
      SCOPED_TRACE(std::to_string(sigma));
      auto image = MakePhoto(53, 41, format);
      // The oracle builds weights over -100..100, scales them to sum near 65536 and trims zero
      // ends. It starts each accumulator at 0x8000 so that >> 16 rounds half up, and blurs rows
      // before columns, all matching the fixed-point code.
      const std::string expected =
          RunNumpy(*image, std::string(kNumpyBlur) + "out = blur(a, " + std::to_string(sigma) + ")\n");
      // The blur works in place, so RunNumpy must read the image before this call.
      _IEGBlur(image.get(), sigma, {}, nullptr);
      EXPECT_EQ(FirstDifference(Bytes(*image), expected), -1);
    }
  }
}

TEST(ProcBlur, CloseToScipyGaussianFilter) {
  // scipy works in floats with a kernel cut at 4 sigma; ours in 16.16 fixed point with
  // the kernel kept while any weight is non-zero. They agree to within rounding:
  // PSNR above 45 dB and no byte more than 2 apart.
  for (double sigma : {1.0, 3.0}) {
    auto image = MakePhoto(80, 60);
    const std::string expected = RunNumpy(
        *image, "from scipy import ndimage\n"
                "out = np.clip(np.round(ndimage.gaussian_filter(a.astype(np.float64), sigma=(" +
                    std::to_string(sigma) + "," + std::to_string(sigma) +
                    ",0), mode='nearest', truncate=6.0)), 0, 255)\n");
    _IEGBlur(image.get(), sigma, {}, nullptr);
    const std::string got = Bytes(*image);
    EXPECT_GT(procpeer::Psnr(got, expected), 45.0) << sigma;
    // The largest absolute difference of any single byte between the two results.
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<Byte>(got[i]) - static_cast<Byte>(expected[i])));
    EXPECT_LE(worst, 2) << sigma;
  }
}

TEST(ProcBlur, NothingChangesForTinyOrInvalidRadiiAndFlatImagesStayFlat) {
  auto image = MakePhoto(20, 10);
  const std::string before = Bytes(*image);
  // In the oracle's scheme, radius 0.1 gives end weights exp(-50) x 65536, which round to 0. The
  // kernel becomes [0, 65536, 0], and (65536v + 32768) >> 16 = v, so the image is unchanged.
  for (double radius : {0.0, -3.0, 0.1, std::nan(""), double(INFINITY)}) {
    _IEGBlur(image.get(), radius, {}, nullptr);
    EXPECT_EQ(Bytes(*image), before) << radius;
  }
  TIEBitmap flat;
  flat.Allocate(7, 1, ie24RGB);
  flat.Fill(0x203040);
  const std::string flatBefore = Bytes(flat);
  _IEGBlur(&flat, 30.0, {}, nullptr);
  EXPECT_EQ(Bytes(flat), flatBefore);
  TIEBitmap one;
  one.Allocate(1, 1, ie8g);
  one.Fill(77);
  // A single pixel replicated on all sides sees only itself, so 77 must come back.
  _IEGBlur(&one, 5.0, {}, nullptr);
  EXPECT_EQ(one.GetPixels_ie8(0, 0), 77);
}

TEST(ProcBlur, ComponentCaptionFormatsAndProgress) {
  auto image = MakePhoto(12, 8);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(image.get());
  std::vector<Integer> reports;
  proc.OnProgress = [&](TObject*, Integer per) { reports.push_back(per); };
  proc.Blur(1.5);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Blur 1.5");
  // The 12 x 8 image gives one report per row (8) and then one per column (12).
  ASSERT_EQ(reports.size(), 20u);  // rows, then columns
  EXPECT_EQ(reports.front(), 0);
  EXPECT_LE(reports.back(), 100);
  // Blur(0) records its entry and changes nothing.
  const std::string before = Bytes(*image);
  // Blur(0) still records "Blur 0" as its caption, while the bytes stay the same.
  proc.Blur(0);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Blur 0");
  EXPECT_EQ(Bytes(*image), before);
  // ie8p is not blurred and leaves no entry.
  auto palette = proctest::Make8({"ab"}, ie8p);
  TDadirAvProc proc8(nullptr);
  proc8.SetAttachedIEBitmap(palette.get());
  // An ie8p image is not blurred and leaves no undo entry.
  proc8.Blur(2);
  EXPECT_EQ(proc8.GetUndoCount(), 0);
}

// --- Morphology

namespace {

// Whole-colour dilation and erosion keyed by the library's grey, written in numpy:
// the first strictly better position in scan order wins, the pixel itself when no
// position beats the start value.
const char kNumpyMorph[] =
    "def morph(a, n, maximum):\n"
    "    h, w = a.shape[:2]\n"
    "    i = a.astype(np.int64)\n"
    "    g = (21 * i[:, :, 2] + 71 * i[:, :, 1] + 8 * i[:, :, 0]) // 100\n"
    "    out = a.copy()\n"
    "    for y in range(h):\n"
    "        rows = np.clip(np.arange(y - n, y + n + 1), 0, h - 1)\n"
    "        for x in range(w):\n"
    "            cols = np.clip(np.arange(x - n, x + n + 1), 0, w - 1)\n"
    "            win = g[np.ix_(rows, cols)].ravel()\n"
    "            best = win.max() if maximum else win.min()\n"
    "            if (maximum and best == 0) or (not maximum and best == 255):\n"
    "                continue\n"
    "            i = int(np.argmax(win == best))\n"
    "            out[y, x] = a[rows[i // len(cols)], cols[i % len(cols)]]\n"
    "    return out\n";

}  // namespace

TEST(ProcMorphology, MatchesNumpyOracleForAllFourOperations) {
  auto image = MakePhoto(23, 17);
  // Operations 0 to 3 are, in order: maximum, minimum, minimum then maximum, and maximum then
  // minimum, each with a window of 2.
  const char* steps[] = {"morph(a, 2, True)", "morph(a, 2, False)", "morph(morph(a, 2, False), 2, True)",
                         "morph(morph(a, 2, True), 2, False)"};
  for (Integer op = 0; op < 4; ++op) {
    SCOPED_TRACE(op);
    TIEBitmap work;
    work.Assign(image.get());
    // winSize 2 means a 5 x 5 window. In the oracle, window coordinates are clamped to the image,
    // so edge pixels appear several times in it.
    _MorphFilter(&work, 2, op, 0, 0, 23, 17, {}, nullptr);
    const std::string expected = RunNumpy(*image, std::string(kNumpyMorph) + "out = " + steps[op] + "\n");
    EXPECT_EQ(FirstDifference(Bytes(work), expected), -1);
  }
}

TEST(ProcMorphology, DotCasesAndBadArguments) {
  const proctest::Palette colors{{'.', {0, 0, 0}}, {'#', {255, 255, 255}}};
  const proctest::Art dot{".....", ".....", "..#..", ".....", "....."};
  auto apply = [&](const proctest::Art& art, Integer winSize, Integer op) {
    auto b = proctest::Make24(art, colors);
    _MorphFilter(b.get(), winSize, op, 0, 0, 5, 5, {}, nullptr);
    return proctest::Read24(*b, colors);
  };
  // A window size of 0 leaves the dot as it is.
  EXPECT_ART(apply(dot, 0, 0), dot);
  // Window 1 is 3 x 3: the maximum spreads the white dot into a 3 x 3 block.
  EXPECT_ART(apply(dot, 1, 0), (proctest::Art{".....", ".###.", ".###.", ".###.", "....."}));
  EXPECT_ART(apply(dot, 1, 1), (proctest::Art{".....", ".....", ".....", ".....", "....."}));
  // Operation 2 (minimum, then maximum) first erases the lone dot, and the maximum then has
  // nothing to spread.
  EXPECT_ART(apply(dot, 1, 2), (proctest::Art{".....", ".....", ".....", ".....", "....."}));
  const proctest::Art hole{"#####", "#####", "##.##", "#####", "#####"};
  // Operation 3 (maximum, then minimum) fills a one-pixel hole, and the following minimum finds no
  // black left.
  EXPECT_ART(apply(hole, 1, 3), (proctest::Art{"#####", "#####", "#####", "#####", "#####"}));
  // A negative window and an unknown operation 4 both leave the picture unchanged.
  EXPECT_ART(apply(dot, -1, 0), dot);
  EXPECT_ART(apply(dot, 1, 4), dot);
  // A window of 1000000, clamped to the image, covers the whole 5 x 5 image, so every pixel takes
  // the white.
  EXPECT_ART(apply(dot, 1000000, 0), (proctest::Art{"#####", "#####", "#####", "#####", "#####"}));
}

TEST(ProcMorphology, SelectionBoxIsNotInfluencedByPixelsOutsideIt) {
  const proctest::Palette colors{{'.', {0, 0, 0}}, {'#', {255, 255, 255}}};
  auto b = proctest::Make24({"......", "#.....", "......", "......"}, colors);
  SelectingProc proc;
  proc.SetAttachedIEBitmap(b.get());
  // The only white pixel, at (0, 1), lies outside the box. Maximum(1) inside the box must
  // therefore find nothing brighter and change nothing.
  proc.SelectRect(6, 4, 1, 0, 4, 3);  // the white pixel sits just left of the box
  proc.Maximum(1);
  EXPECT_ART(proctest::Read24(*b, colors), (proctest::Art{"......", "#.....", "......", "......"}));
  EXPECT_EQ(proc.GetUndoCaptions(0), "Maximum 1");
  // Any format records its entry; only ie24RGB changes.
  auto gray = proctest::Make8({"ab"}, ie8g);
  TDadirAvProc proc8(nullptr);
  proc8.SetAttachedIEBitmap(gray.get());
  // Closing on ie8g records "Closing 2", but the pixels stay as they were.
  proc8.Closing(2);
  EXPECT_EQ(proc8.GetUndoCaptions(0), "Closing 2");
  EXPECT_EQ(proctest::Read8(*gray), (proctest::Art{"ab"}));
}
