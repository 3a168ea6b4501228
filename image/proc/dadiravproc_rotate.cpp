// Free rotation: the three-shear engine, the interpolating inverse mapping and the
// nearest-pixel inverse mapping of 1-bit and 8-bit stores.
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_internal.h"
#include "platform/rtl/Math.h"

using namespace dadiravproc_detail;

namespace {

constexpr double kPi = std::numbers::pi;

// Round half to even of x / 4096 for an integer x, exactly.
inline Integer RoundDiv4096(Int64 x) {
  // Integer division truncates toward zero, so negatives are rounded down by hand: x = -1 and x =
  // -4096 both give q = -1. The remainder r then lies in 0..4095.
  Int64 q = x >= 0 ? x / 4096 : -((-x + 4095) / 4096);  // floor
  const Int64 r = x - q * 4096;
  // A remainder of exactly half rounds to the even quotient: x = 6144 gives q = 1 and r = 2048, so
  // q becomes 2, while x = 2048 stays at 0.
  if (r > 2048 || (r == 2048 && (q & 1) != 0)) ++q;
  // The result is held within -1000000..1000000 before it is narrowed to Integer.
  return static_cast<Integer>(q < -1000000 ? -1000000 : (q > 1000000 ? 1000000 : q));
}

// One channel of the edge blend: clamp(round((prev f + cur (4096 - f) + 2048) / 4096)).
inline Byte Blend(Byte prev, Byte cur, Integer f) {
  // f is the weight of prev in 4096ths: f = 0 gives cur and f = 4096 gives prev. With prev 200,
  // cur 100 and f 1024, x is 514048, whose quotient 125.5 rounds to the even value 126.
  const Int64 x = static_cast<Int64>(prev) * f + static_cast<Int64>(cur) * (4096 - f) + 2048;
  return static_cast<Byte>(blimit(RoundDiv4096(x)));
}

template <int N>
inline void BlendPixel(Byte* dest, const Byte* prev, const Byte* cur, Integer f) {
  for (int c = 0; c < N; ++c) dest[c] = Blend(prev[c], cur[c], f);
}

template <int N>
inline void CopyPx(Byte* dest, const Byte* src) {
  for (int c = 0; c < N; ++c) dest[c] = src[c];
}

template <int N>
void FillRow(Byte* row, Integer count, const Byte* bg) {
  for (Integer i = 0; i < count; ++i) CopyPx<N>(row + static_cast<size_t>(i) * N, bg);
}

inline void ReportShear(const TIEProgressEvent& onProgress, TObject* sender, Integer n,
                        Integer total) {
  // Nothing is reported without a handler or a positive total. The Int64 product keeps n * 100
  // from overflowing, and the percentage is held within 0..100.
  if (!onProgress || total <= 0) return;
  const Integer per = static_cast<Integer>(static_cast<Int64>(n) * 100 / total);
  onProgress(sender, per < 0 ? 0 : (per > 100 ? 100 : per));
}

// Lays n source pixels (stride srcStep pixels) along a line of the destination
// (length destLen, stride destStep pixels) from position start, blending with the
// weight f when antialias is on, and the trailing cell when f > 0.
template <int N>
void LayLine(const Byte* src, ptrdiff_t srcStep, Integer n, Byte* dest, ptrdiff_t destStep,
             Integer destLen, Integer start, Integer f, bool antialias, const Byte* bg) {
  // The first pixel blends with the background, as if the background lay just before the line.
  const Byte* prev = bg;
  for (Integer i = 0; i < n; ++i) {
    const Byte* cur = src + i * srcStep * N;
    const Integer pos = start + i;
    // Positions before or beyond the destination are skipped, but prev still advances, so the next
    // visible pixel blends with its real neighbour.
    if (pos >= 0 && pos < destLen) {
      Byte* d = dest + pos * destStep * N;
      if (antialias)
        BlendPixel<N>(d, prev, cur, f);
      else
        CopyPx<N>(d, cur);
    }
    prev = cur;
  }
  const Integer after = start + n;
  // When the line carries a fractional shift, the cell after its last pixel gets the blend of that
  // pixel with the background.
  if (antialias && f > 0 && n > 0 && after >= 0 && after < destLen)
    BlendPixel<N>(dest + after * destStep * N, prev, bg, f);
}

bool IsOneByte(TIEPixelFormat f) { return f == ie8g || f == ie8p; }

// The angle that a rotation works with. From 2^53 / 1000 degrees on, a double holds
// no thousandths of a degree, and scaling the angle (to thousandths, to radians) can
// overflow: such an angle turns by its remainder modulo 360, which fmod gives exactly.
// Every smaller angle is kept as it is.
double WorkingAngle(double angle) {
  constexpr double kExactThousandths = 9007199254740992.0 / 1000;  // 2^53 / 1000
  return std::isfinite(angle) && std::fabs(angle) >= kExactThousandths ? std::fmod(angle, 360.0)
                                                                        : angle;
}

// The three-shear rotation of an ie24RGB (N = 3) or one-byte (N = 1) store.
template <int N>
void ShearRotate(TIEBitmap* bitmap, double angle, bool antialias, const Byte* bg,
                 const TIEProgressEvent& onProgress, TObject* sender) {
  // The 24-bit or 8-bit quarter-turn helpers are chosen by N. turnCcw is used while more than 45
  // degrees remain, and turnCw while fewer than -45 remain.
  void (*turnCcw)(const TIEBitmap*, TIEBitmap*) = N == 3 ? _Rot90Ex : _Rot90Ex8;
  void (*turnCw)(const TIEBitmap*, TIEBitmap*) = N == 3 ? _Rot90oEx : _Rot90oEx8;

  // The angle is cut to whole thousandths of a degree and reduced modulo 360, keeping its sign:
  // 400.0004 gives 40, and -400 gives -40.
  const double a = std::fmod(std::trunc(angle * 1000), 360000.0);
  double c = a / 1000;

  // Whole quarter turns first, exactly; the shear then stays within 45 degrees.
  TIEBitmap work;
  TIEBitmap* src = bitmap;
  // Each quarter turn moves c by 90 toward zero until it lies within -45..45: 100 becomes 10, and
  // 45 stays as it is.
  while (c > 45) {
    turnCcw(src, &work);
    src = &work;
    c -= 90;
  }
  while (c < -45) {
    turnCw(src, &work);
    src = &work;
    c += 90;
  }
  // An angle that was a whole number of quarter turns ends here, and the turned copy in work
  // replaces the image. With no turn at all, nothing changes.
  if (c == 0) {
    if (src == &work) bitmap->AssignImage(&work);
    return;
  }
  if (!HasPixels(src)) return;

  const Integer W0 = src->GetWidth();
  const Integer H0 = src->GetHeight();
  const double th = c * kPi / 180;
  // t = |tan(th / 2)| and s = |sin th| are the shear factors of the three-shear decomposition. The
  // direction of each shear comes from the sign of th in the passes below.
  const double t = std::fabs(std::sin(th / 2) / std::cos(th / 2));
  const double s = std::fabs(std::sin(th));
  // For W0 = 100, H0 = 50 and c = 30 (t about 0.268, s = 0.5): W1 = 114, g = 7, H2a = 108, o = 14,
  // H2 = 94 and W3 = 112. The image is W1 x H0 after pass 1, W1 x H2 after pass 2 and W3 x H2 at
  // the end.
  const auto W1 = static_cast<Integer>(Round(H0 * t + W0 + 1));
  // g rows are cut from both ends of pass 2: its starts move up by g, and H2 is H2a minus 2 g. o
  // plays the same part for the row starts of pass 3.
  const auto g = static_cast<Integer>(Round((W1 - W0) * s));
  const auto H2a = static_cast<Integer>(Round(s * W1 + H0 + 1));
  const auto o = static_cast<Integer>(Round(t * (H2a - H0 - g)));
  const Integer H2 = H2a - 2 * g;
  const auto W3 = static_cast<Integer>(Round(t * H2 + W1 + 1 - 2 * o));
  // Sizes below 1 leave the image unchanged.
  if (W1 < 1 || H2 < 1 || W3 < 1) return;
  // Progress counts the pass-1 rows, pass-2 columns and pass-3 rows as one run of H0 + W1 + H2
  // steps.
  const Integer total = H0 + W1 + H2;

  std::vector<Byte> pass1, pass2;
  try {
    // Both intermediate images are plain top-down byte blocks of N bytes per pixel; with the sizes
    // above and N = 3, pass 1 needs 17100 bytes.
    pass1.resize(static_cast<size_t>(W1) * static_cast<size_t>(H0) * N);
    pass2.resize(static_cast<size_t>(W1) * static_cast<size_t>(H2) * N);
  } catch (const std::bad_alloc&) {
    return;  // too large to turn: the image stays as it was
  }
  // Both blocks are W1 pixels wide, so they share one stride.
  const size_t stride = static_cast<size_t>(W1) * N;

  // Pass 1: rows shifted horizontally into W1 x H0.
  for (Integer y = 0; y < H0; ++y) {
    // For a positive angle the shift grows down the image; for a negative one it shrinks, so the
    // shear runs the other way.
    const double k = th > 0 ? y * t : (H0 - y) * t;
    const auto start = static_cast<Integer>(Round(k));
    // start is the rounded shift and f the remainder in 4096ths, truncated here but rounded in the
    // other passes. f is negative when the shift was rounded up: k = 2.7 gives start 3 and f =
    // -1228.
    const auto f = static_cast<Integer>(std::trunc((k - static_cast<double>(start)) * 4096));
    Byte* row = pass1.data() + static_cast<size_t>(y) * stride;
    // The row is cleared to the background first, because LayLine writes only the cells the
    // shifted line covers.
    FillRow<N>(row, W1, bg);
    LayLine<N>(static_cast<const Byte*>(src->GetScanLine(y)), 1, W0, row, 1, W1, start, f,
               antialias, bg);
    ReportShear(onProgress, sender, y, total);
  }

  // Pass 2: columns shifted vertically into W1 x H2.
  for (Integer y = 0; y < H2; ++y)
    FillRow<N>(pass2.data() + static_cast<size_t>(y) * stride, W1, bg);
  // Each column of pass 1 is read with a stride of W1 pixels, one row at a time, and laid into the
  // same column of pass 2.
  for (Integer x = 0; x < W1; ++x) {
    // Shifts grow from right to left for a positive angle and from left to right for a negative
    // one.
    const double k = th > 0 ? (W1 - x) * s : x * s;
    const Int64 rk = Round(k);
    const auto start = static_cast<Integer>(rk - g);
    const auto f = static_cast<Integer>(Round((k - static_cast<double>(rk)) * 4096));
    LayLine<N>(pass1.data() + static_cast<size_t>(x) * N, W1, H0,
               pass2.data() + static_cast<size_t>(x) * N, W1, H2, start, f, antialias, bg);
    ReportShear(onProgress, sender, H0 + x, total);
  }

  // Pass 3: rows shifted horizontally into the image, W3 x H2.
  std::unique_ptr<TRGB[]> palette;
  // The palette is copied out before Allocate resizes the store and is set again afterwards, so a
  // paletted image keeps its colours.
  const Integer paletteCount = bitmap->GetPaletteCount();
  if (paletteCount > 0 && bitmap->GetPaletteBuffer() != nullptr) {
    palette = std::make_unique<TRGB[]>(static_cast<size_t>(paletteCount));
    std::memcpy(palette.get(), bitmap->GetPaletteBuffer(),
                sizeof(TRGB) * static_cast<size_t>(paletteCount));
  }
  // The format comes from src, which has the same format whether it is the image itself or a
  // turned copy.
  const TIEPixelFormat format = src->GetPixelFormat();
  bitmap->Allocate(W3, H2, format);
  // The pass stops if the store did not take the new size.
  if (bitmap->GetWidth() != W3 || bitmap->GetHeight() != H2) return;
  if (palette)
    for (Integer i = 0; i < paletteCount; ++i)
      bitmap->SetPalette(i, palette[static_cast<size_t>(i)]);
  for (Integer y = 0; y < H2; ++y) {
    const double k = th > 0 ? y * t : (H2 - y) * t;
    const Int64 rk = Round(k);
    // Each row start is moved left by o, which fits the W1-wide rows into the W3-wide image.
    const auto start = static_cast<Integer>(rk - o);
    const auto f = static_cast<Integer>(Round((k - static_cast<double>(rk)) * 4096));
    Byte* row = static_cast<Byte*>(bitmap->GetScanLine(y));
    FillRow<N>(row, W3, bg);
    LayLine<N>(pass2.data() + static_cast<size_t>(y) * stride, 1, W1, row, 1, W3, start, f,
               antialias, bg);
    ReportShear(onProgress, sender, H0 + W1 + y, total);
  }
  bitmap->UpdateTBitmapPalette();
}

// Picks the palette entry with the smallest squared RGB distance. On ties the lowest index wins,
// and an empty palette gives 0.
Byte NearestPaletteIndex(TIEBitmap* bitmap, TRGB color) {
  Integer best = 0;
  Integer bestDist = 1 << 30;
  for (Integer i = 0; i < bitmap->GetPaletteCount(); ++i) {
    const TRGB p = bitmap->GetPalette(i);
    const Integer d = (p.r - color.r) * (p.r - color.r) + (p.g - color.g) * (p.g - color.g) +
                      (p.b - color.b) * (p.b - color.b);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return static_cast<Byte>(best);
}

// The interpolating inverse mapping of an ie24RGB (N = 3) or one-byte (N = 1) store.
template <int N>
void InterpolatingRotate(TIEBitmap* bitmap, double angle, Integer bgValue, const Byte* bg,
                         TIEAntialiasMode mode, const TIEProgressEvent& onProgress,
                         TObject* sender) {
  const Integer w = bitmap->GetWidth();
  const Integer h = bitmap->GetHeight();
  // A 3-pixel border of background around the picture.
  bitmap->Resize(w + 6, h + 6, bgValue, 255, iehLeft, ievTop);
  const Integer W = bitmap->GetWidth();
  const Integer H = bitmap->GetHeight();
  // Stops if the resize did not give the bordered size.
  if (W != w + 6 || H != h + 6) return;
  // Moves the picture to start at (3, 3), so that background lies on every side of it.
  bitmap->MoveRegion(0, 0, W - 4, H - 4, 3, 3, bgValue);

  const double th = angle * kPi / 180;
  const double sn = std::sin(th);
  const double cs = std::cos(th);
  // The output size is the bounding box of the turned (W - 1) x (H - 1) extent; at 90 degrees, a
  // 106 x 56 store gives W2 = 55 and H2 = 105.
  const auto W2 = static_cast<Integer>(Round(std::fabs(sn * (H - 1)) + std::fabs(cs * (W - 1))));
  const auto H2 = static_cast<Integer>(Round(std::fabs(cs * (H - 1)) + std::fabs(sn * (W - 1))));

  // The enlarged source as one top-down block (every row is needed at random).
  std::vector<Byte> pixels;
  try {
    pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * N);
  } catch (const std::bad_alloc&) {
    return;
  }
  const size_t stride = static_cast<size_t>(W) * N;
  for (Integer y = 0; y < H; ++y)
    std::memcpy(pixels.data() + static_cast<size_t>(y) * stride, bitmap->GetScanLine(y), stride);
  auto sample = [&](Integer x, Integer y) -> const Byte* {
    // Points outside the bordered picture read the background colour, so kernels reaching past the
    // edges blend toward it.
    if (x < 0 || y < 0 || x >= W || y >= H) return bg;
    return pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * N;
  };

  TIEBitmap result;
  result.Allocate(W2, H2, bitmap->GetPixelFormat());
  if (result.GetWidth() != W2 || result.GetHeight() != H2) return;
  for (Integer i = 0; i < bitmap->GetPaletteCount(); ++i)
    result.SetPalette(i, bitmap->GetPalette(i));

  // These are the centres of the source and the output; each output pixel is turned about the
  // output centre and read at the matching place about the source centre.
  const double cx = (W - 1) / 2.0;
  const double cy = (H - 1) / 2.0;
  const double dx0 = (W2 - 1) / 2.0;
  const double dy0 = (H2 - 1) / 2.0;
  std::vector<double> colX(static_cast<size_t>(W2)), colY(static_cast<size_t>(W2));
  // The per-column parts of the inverse mapping are computed once, and each row adds its own part:
  // source x = cx + (i - dx0) cs - (j - dy0) sn, and y = cy + (i - dx0) sn + (j - dy0) cs.
  for (Integer i = 0; i < W2; ++i) {
    colX[static_cast<size_t>(i)] = cx + (i - dx0) * cs;
    colY[static_cast<size_t>(i)] = cy + (i - dx0) * sn;
  }
  for (Integer j = 0; j < H2; ++j) {
    Byte* out = static_cast<Byte*>(result.GetScanLine(j));
    const double rowX = -(j - dy0) * sn;
    const double rowY = (j - dy0) * cs;
    for (Integer i = 0; i < W2; ++i, out += N) {
      const double x = colX[static_cast<size_t>(i)] + rowX;
      const double y = colY[static_cast<size_t>(i)] + rowY;
      const auto x0 = static_cast<Integer>(std::trunc(x));
      const auto y0 = static_cast<Integer>(std::trunc(y));
      if (mode == ierBicubic) {
        double wx[4], wy[4];
        // These are cubic convolution weights for the four taps x0 - 1 .. x0 + 2. They sum to 1,
        // and f = 0 gives 0, 1, 0, 0, which is the pixel at x0 alone.
        auto weights = [](double f, double* wt) {
          wt[0] = -f * (1 - f) * (1 - f);
          wt[1] = 1 - 2 * f * f + f * f * f;
          wt[2] = f + f * f - f * f * f;
          wt[3] = f * f * f - f * f;
        };
        weights(x - x0, wx);
        weights(y - y0, wy);
        for (int ch = 0; ch < N; ++ch) {
          double sum = 0;
          for (int n = 0; n < 4; ++n) {
            double rowSum = 0;
            for (int m = 0; m < 4; ++m) rowSum += wx[m] * sample(x0 - 1 + m, y0 - 1 + n)[ch];
            sum += wy[n] * rowSum;
          }
          // The sum is truncated, its magnitude is taken, and the result is capped at 255.
          const double v = std::fabs(std::trunc(sum));
          out[ch] = static_cast<Byte>(v > 255 ? 255 : v);
        }
      } else {
        // Bilinear: the 2 x 2 block is blended horizontally by fx, then the two results are
        // blended vertically by fy.
        const double fx = x - std::floor(x);
        const double fy = y - std::floor(y);
        const Byte* pa = sample(x0, y0);
        const Byte* pb = sample(x0 + 1, y0);
        const Byte* pc = sample(x0, y0 + 1);
        const Byte* pd = sample(x0 + 1, y0 + 1);
        for (int ch = 0; ch < N; ++ch) {
          const double top = pa[ch] + (pb[ch] - pa[ch]) * fx;
          const double bottom = pc[ch] + (pd[ch] - pc[ch]) * fx;
          out[ch] = static_cast<Byte>(
              blimit(static_cast<Integer>(std::trunc(top + (bottom - top) * fy))));
        }
      }
    }
    // Reports the share of output rows done, with j * 100 / H2 computed in Int64.
    if (onProgress) {
      const Integer per = static_cast<Integer>(static_cast<Int64>(j) * 100 / H2);
      onProgress(sender, per > 100 ? 100 : per);
    }
  }

  // The result replaces the image, then the border is taken back: the picture moves from (3, 3) to
  // the corner, and 6 columns and 6 rows are cut, never going below 0.
  bitmap->AssignImage(&result);
  bitmap->MoveRegion(3, 3, W2 - 4, H2 - 4, 0, 0, bgValue);
  bitmap->Resize(std::max(W2 - 6, 0), std::max(H2 - 6, 0), bgValue, 255, iehLeft, ievTop);
}

// A whole number of degrees whose remainder by 360 is 90, 180 or 270: that many
// degrees (0 otherwise).
Integer ExactTurn(double angle) {
  // Fractional or non-finite angles are not an exact turn. fmod keeps the sign, so -90 gives -90,
  // which then becomes 270.
  if (!std::isfinite(angle) || angle != std::trunc(angle)) return 0;
  double r = std::fmod(angle, 360.0);
  if (r < 0) r += 360;
  return r == 90 ? 90 : (r == 180 ? 180 : (r == 270 ? 270 : 0));
}

// The nearest-pixel rotation of an ie1g (oneBit) or one-byte store. bgValue: the
// background bit or byte.
void NearestRotate(TIEBitmap* bitmap, double angle, Integer bgValue, bool oneBit,
                   TProgressRec* progress) {
  const Integer w = bitmap->GetWidth();
  const Integer h = bitmap->GetHeight();
  // Exact turns skip the inverse mapping; 180 degrees is done as two 90-degree turns.
  if (const Integer turn = ExactTurn(angle); turn != 0) {
    TIEBitmap result;
    if (turn == 90) {
      _Rot90Ex(bitmap, &result);
    } else if (turn == 270) {
      _Rot90oEx(bitmap, &result);
    } else {
      _Rot90Ex(bitmap, &result);
      _Rot90Ex(&result, &result);
    }
    if (HasPixels(&result)) bitmap->AssignImage(&result);
    return;
  }

  // Converts degrees to radians with the sign flipped; the divisor is 180 / pi.
  const double b = -angle / 57.295779513082320877;
  // Cosine and sine are truncated to four decimals, so at 30 degrees C is 0.866 and S is about
  // -0.5.
  const double C = std::trunc(std::cos(b) * 10000) / 10000;
  const double S = std::trunc(std::sin(b) * 10000) / 10000;
  // The output size is truncated: 100 x 50 at 30 degrees gives 111 x 93.
  const double W2d = std::trunc(std::fabs(w * C) + std::fabs(h * S));
  const double H2d = std::trunc(std::fabs(w * S) + std::fabs(C * h));
  // Sizes below 1 or beyond the Integer range leave the image unchanged.
  if (W2d < 1 || H2d < 1 || W2d > 2147483647.0 || H2d > 2147483647.0) return;
  const auto W2 = static_cast<Integer>(W2d);
  const auto H2 = static_cast<Integer>(H2d);

  // Whole stored rows are copied, so 1-bit rows keep their packed bits, and row y starts at y *
  // rowLen.
  const size_t rowLen = static_cast<size_t>(bitmap->GetRowLen());
  std::vector<Byte> pixels;
  try {
    pixels.resize(rowLen * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (Integer y = 0; y < h; ++y)
    std::memcpy(pixels.data() + static_cast<size_t>(y) * rowLen, bitmap->GetScanLine(y), rowLen);

  TIEBitmap result;
  result.SetLocation(ieMemory);
  result.Allocate(W2, H2, bitmap->GetPixelFormat());
  if (result.GetWidth() != W2 || result.GetHeight() != H2) return;
  for (Integer i = 0; i < bitmap->GetPaletteCount(); ++i)
    result.SetPalette(i, bitmap->GetPalette(i));

  // These are per-column offsets from the output centre, turned and truncated toward zero; each
  // row adds its own source point u, v.
  std::vector<Integer> px(static_cast<size_t>(W2)), py(static_cast<size_t>(W2));
  for (Integer i = 0; i < W2; ++i) {
    const double o = i - (W2 / 2.0 - 0.5);
    px[static_cast<size_t>(i)] = static_cast<Integer>(std::trunc(C * o));
    py[static_cast<size_t>(i)] = static_cast<Integer>(std::trunc(-S * o));
  }
  // per1 is the percentage that each row adds.
  if (progress != nullptr) progress->per1 = 100.0 / H2;
  for (Integer j = 0; j < H2; ++j) {
    const double t = j - (H2 / 2.0 - 0.5);
    // This is the source point of the current row at the output's centre column.
    const auto u = static_cast<Integer>(std::trunc((w / 2.0 - 0.5) + S * t));
    const auto v = static_cast<Integer>(std::trunc((h / 2.0 - 0.5) + C * t));
    Byte* out = static_cast<Byte*>(result.GetScanLine(j));
    for (Integer i = 0; i < W2; ++i) {
      const Integer sx = u + px[static_cast<size_t>(i)];
      const Integer sy = v + py[static_cast<size_t>(i)];
      // Outside the source, the background bit or byte is used.
      const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
      const Byte* srow = inside ? pixels.data() + static_cast<size_t>(sy) * rowLen : nullptr;
      if (oneBit) {
        const Integer bit = inside ? _GetPixelbw(srow, sx) : bgValue;
        if (bit != 0) _SetPixelbw(out, i, 1);
      } else {
        out[i] = inside ? srow[sx] : static_cast<Byte>(bgValue);
      }
    }
    if (progress != nullptr && progress->OnProgress)
      progress->Report(static_cast<Integer>(static_cast<Int64>(j) * 100 / H2));
  }
  bitmap->AssignImage(&result);
}

}  // namespace

void _RotateEx(TIEBitmap* bitmap, double angle, bool antialias, TRGB background,
               const TIEProgressEvent& onProgress, TObject* sender) {
  angle = WorkingAngle(angle);
  // An angle that is zero or non-finite after WorkingAngle, or an empty image, changes nothing.
  if (angle == 0 || !std::isfinite(angle) || !HasPixels(bitmap)) return;
  switch (bitmap->GetPixelFormat()) {
    case ie24RGB: {
      // The background is given as pixel bytes, blue first.
      const Byte bg[3] = {background.b, background.g, background.r};
      ShearRotate<3>(bitmap, angle, antialias, bg, onProgress, sender);
      return;
    }
    case ie1g: {
      TProgressRec progress;
      progress.OnProgress = onProgress;
      progress.Sender = sender;
      // The 1-bit background is bit 1 only when all three channels are non-zero; any zero channel
      // gives bit 0.
      const bool white = background.r != 0 && background.g != 0 && background.b != 0;
      _rotate1bitEx(bitmap, angle, white ? 1 : 0, progress);
      return;
    }
    case ie8g:
      // Grey images get the grey of the background, and paletted ones get the index of its nearest
      // palette colour.
      _RotateEx8(bitmap, angle, antialias, _RGBToGray(background), onProgress, sender);
      return;
    case ie8p:
      _RotateEx8(bitmap, angle, antialias, NearestPaletteIndex(bitmap, background), onProgress,
                 sender);
      return;
    case ie16g: {
      // Turned as colour and brought back to 16-bit grey.
      bitmap->ConvertToPixelFormat(ie24RGB);
      if (bitmap->GetPixelFormat() != ie24RGB) return;
      const Byte bg[3] = {background.b, background.g, background.r};
      ShearRotate<3>(bitmap, angle, antialias, bg, onProgress, sender);
      bitmap->ConvertToPixelFormat(ie16g);
      return;
    }
    default: return;
  }
}

void _RotateEx8(TIEBitmap* bitmap, double angle, bool antialias, Integer background,
                const TIEProgressEvent& onProgress, TObject* sender) {
  angle = WorkingAngle(angle);
  if (angle == 0 || !std::isfinite(angle) || !HasPixels(bitmap) ||
      !IsOneByte(bitmap->GetPixelFormat()))
    return;
  // Only the low byte of background is used.
  const Byte bg[1] = {static_cast<Byte>(background)};
  ShearRotate<1>(bitmap, angle, antialias, bg, onProgress, sender);
}

void _IEQRotate(TIEBitmap* bitmap, double angle, TColor background, TIEAntialiasMode mode,
                const TIEProgressEvent& onProgress, TObject* sender) {
  angle = WorkingAngle(angle);
  if (!std::isfinite(angle) || !HasPixels(bitmap) || bitmap->GetPixelFormat() != ie24RGB) return;
  const TRGB c = TColor2TRGB(background);
  const Byte bg[3] = {c.b, c.g, c.r};
  // The border fill value is rebuilt from c, the same colour whose bytes are in bg.
  InterpolatingRotate<3>(bitmap, angle, static_cast<Integer>(TRGB2TColor(c)), bg, mode, onProgress,
                         sender);
}

void _IEQRotate8(TIEBitmap* bitmap, double angle, Integer background, TIEAntialiasMode mode) {
  angle = WorkingAngle(angle);
  if (!std::isfinite(angle) || !HasPixels(bitmap) || !IsOneByte(bitmap->GetPixelFormat())) return;
  const Byte bg[1] = {static_cast<Byte>(background)};
  // This path reports no progress.
  InterpolatingRotate<1>(bitmap, angle, bg[0], bg, mode, TIEProgressEvent(), nullptr);
}

void _rotate1bitEx(TIEBitmap* bitmap, double angle, Integer background, TProgressRec& progress) {
  angle = WorkingAngle(angle);
  if (!std::isfinite(angle) || !HasPixels(bitmap)) return;
  // Any other format is converted to 1-bit first; if that fails, the image is left as it is.
  if (bitmap->GetPixelFormat() != ie1g) {
    bitmap->ConvertToPixelFormat(ie1g);
    if (bitmap->GetPixelFormat() != ie1g) return;
  }
  // Any non-zero background counts as bit 1.
  NearestRotate(bitmap, angle, background != 0 ? 1 : 0, true, &progress);
}

void _rotate1bit(TBitmap* bitmap, double angle, Integer background, TProgressRec& progress) {
  if (bitmap == nullptr || bitmap->GetPixelFormat() != pf1bit) return;
  TIEBitmap store;
  // The framework bitmap is wrapped in a store so that the store rotation can work on it.
  store.EncapsulateTBitmap(bitmap, true);
  _rotate1bitEx(&store, angle, background, progress);
}

void _rotate8bit(TIEBitmap* bitmap, double angle, Integer background) {
  angle = WorkingAngle(angle);
  if (!std::isfinite(angle) || !HasPixels(bitmap) || !IsOneByte(bitmap->GetPixelFormat())) return;
  // Only the low byte of background is used.
  NearestRotate(bitmap, angle, background & 0xFF, false, nullptr);
}
