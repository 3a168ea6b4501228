// Resampling workers: every filter against straightforward double-precision references
// written from the kernel definitions and the documented rounding (pass 2 column by
// column, segment walks with explicit branches), plus the pinned edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_resample_kernels.h"

namespace {

// A plane of c channels, row 0 at the top.
struct Plane {
  // Each pixel holds c interleaved channels, in rows of w pixels and h rows. at() indexes (y x w +
  // x) x c + ch, so (1, 0, 2) in a 3-channel plane is element 5.
  int w = 0, h = 0, c = 0;
  std::vector<int> v;
  Plane() = default;
  Plane(int w_, int h_, int c_) : w(w_), h(h_), c(c_), v(static_cast<size_t>(w_ * h_ * c_)) {}
  int& at(int x, int y, int ch) { return v[static_cast<size_t>((y * w + x) * c + ch)]; }
  int at(int x, int y, int ch) const { return v[static_cast<size_t>((y * w + x) * c + ch)]; }
  // Defaulted equality compares the sizes and every value, so EXPECT_EQ on two planes checks whole
  // images, and PrintTo shows both when they differ.
  bool operator==(const Plane&) const = default;
};

// googletest finds this through argument lookup. It prints the size as w x h x c, then one line
// per row, with a pixel's channels joined by commas.
void PrintTo(const Plane& p, std::ostream* os) {
  *os << p.w << "x" << p.h << "x" << p.c << ":";
  for (int y = 0; y < p.h; ++y) {
    *os << "\n ";
    for (int x = 0; x < p.w; ++x) {
      *os << " ";
      for (int ch = 0; ch < p.c; ++ch) *os << (ch ? "," : "") << p.at(x, y, ch);
    }
  }
}

// Deterministic content with flat areas, ramps and hard 0/255 edges (which make the
// sharper kernels overshoot and exercise the clamping).
Plane Noise(int w, int h, int c, uint32_t seed, int levels = 256) {
  // One linear congruential step per value; bits 16 to 30 of the state form r. When r is a
  // multiple of 4 the value is 0 or 255, chosen by one bit of r; otherwise it is bits 3 to 10 of
  // r. With levels 2 the value is replaced by a single bit, giving 0/1 planes for 1-bit stores.
  // The same seed gives the same plane.
  Plane p(w, h, c);
  uint32_t s = seed * 2654435761u + 12345;
  for (int& x : p.v) {
    s = s * 1103515245u + 12345;
    const uint32_t r = (s >> 16) & 0x7FFF;
    x = r % 4 == 0 ? 255 * static_cast<int>((r >> 2) & 1) : static_cast<int>((r >> 3) % 256);
    if (levels == 2) x = (r >> 5) & 1;
  }
  return p;
}

// Writes each pixel's three bytes in plane order. A one-channel plane repeats its value into all
// three bytes, giving grey.
std::unique_ptr<TIEBitmap> Store24(const Plane& p) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(p.w, p.h, ie24RGB);
  for (int y = 0; y < p.h; ++y) {
    Byte* row = static_cast<Byte*>(b->GetScanLine(y));
    for (int x = 0; x < p.w; ++x)
      for (int ch = 0; ch < 3; ++ch) row[x * 3 + ch] = static_cast<Byte>(p.at(x, y, p.c == 3 ? ch : 0));
  }
  return b;
}

// A 1-bit store from a plane of 0/1 values.
std::unique_ptr<TIEBitmap> Store1(const Plane& p) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(p.w, p.h, ie1g);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) b->SetPixels_ie1g(x, y, p.at(x, y, 0) != 0);
  return b;
}

std::unique_ptr<TIEBitmap> NewStore(int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, f);
  return b;
}

// Reads three bytes per pixel from each scanline, so it suits 24-bit stores, and the result always
// has three channels.
Plane ReadPlane(TIEBaseBitmap& b) {
  Plane p(b.GetWidth(), b.GetHeight(), 3);
  for (int y = 0; y < p.h; ++y) {
    const Byte* row = static_cast<const Byte*>(b.GetScanLine(y));
    for (int x = 0; x < p.w; ++x)
      for (int ch = 0; ch < 3; ++ch) p.at(x, y, ch) = row[x * 3 + ch];
  }
  return p;
}

// The blue channel of a grey 24-bit result, after checking all three are equal.
Plane ReadGrey(TIEBaseBitmap& b) {
  // Channel mismatches are reported without stopping, and the first byte is kept so the comparison
  // that follows still runs.
  const Plane rgb = ReadPlane(b);
  Plane p(rgb.w, rgb.h, 1);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      EXPECT_EQ(rgb.at(x, y, 0), rgb.at(x, y, 1));
      EXPECT_EQ(rgb.at(x, y, 0), rgb.at(x, y, 2));
      p.at(x, y, 0) = rgb.at(x, y, 0);
    }
  return p;
}

// Allocates an 8-bit mask the size of the plane and copies channel 0 into it, one byte per pixel.
void FillMask8(TIEMask& m, const Plane& p) {
  m.AllocateBits(p.w, p.h, 8);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) m.GetScanLine(y)[x] = static_cast<Byte>(p.at(x, y, 0));
}

Plane ReadMask8(TIEMask& m) {
  Plane p(m.GetWidth(), m.GetHeight(), 1);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) p.at(x, y, 0) = m.GetScanLine(y)[x];
  return p;
}

// A pf24bit framework bitmap, filled through ScanLine with the plane's three channels in order.
std::unique_ptr<TBitmap> Bitmap24(const Plane& p) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(p.w, p.h);
  for (int y = 0; y < p.h; ++y) {
    Byte* row = static_cast<Byte*>(b->ScanLine(y));
    for (int x = 0; x < p.w; ++x)
      for (int ch = 0; ch < 3; ++ch) row[x * 3 + ch] = static_cast<Byte>(p.at(x, y, ch));
  }
  return b;
}

// A pf1bit framework bitmap; _SetPixelbw packs each plane value into its row's bits.
std::unique_ptr<TBitmap> Bitmap1(const Plane& p) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf1bit);
  b->SetSize(p.w, p.h);
  for (int y = 0; y < p.h; ++y) {
    Byte* row = static_cast<Byte*>(b->ScanLine(y));
    for (int x = 0; x < p.w; ++x) _SetPixelbw(row, x, p.at(x, y, 0));
  }
  return b;
}

// A blank pf24bit destination whose size sets the size the framework resamplers produce.
std::unique_ptr<TBitmap> EmptyBitmap(int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  return b;
}

Plane ReadBitmap24(TBitmap& b) {
  Plane p(b.GetWidth(), b.GetHeight(), 3);
  for (int y = 0; y < p.h; ++y) {
    const Byte* row = static_cast<const Byte*>(b.ScanLine(y));
    for (int x = 0; x < p.w; ++x)
      for (int ch = 0; ch < 3; ++ch) p.at(x, y, ch) = row[x * 3 + ch];
  }
  return p;
}

// Keeps only the first byte of each pixel, which is how grey 24-bit framework results are
// compared.
Plane Channel0(const Plane& rgb) {
  Plane p(rgb.w, rgb.h, 1);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) p.at(x, y, 0) = rgb.at(x, y, 0);
  return p;
}

// 0/1 bits as 0/255.
Plane Expand(const Plane& bits) {
  Plane p = bits;
  for (int& x : p.v) x = x ? 255 : 0;
  return p;
}

// Saturates to a byte: -3 gives 0 and 300 gives 255.
int Clamp(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// ---------------------------------------------------------------------------
// Reference: the kernel resampler

double KernelWeight(TResampleFilter f, double x) {
  // The weight of a source sample at distance x. The kernels are triangle, Hermite (2|x|^3 - 3x^2
  // + 1), quadratic Bell, cubic B-spline, Lanczos with three lobes, and Mitchell-Netravali with B
  // = C = 1/3. Nearest and linear use half-open intervals, so nearest weighs x = 0.5 as 1 and x =
  // -0.5 as 0.
  const double a = std::fabs(x);
  switch (f) {
    case rfTriangle: return a < 1 ? 1 - a : 0;
    case rfHermite: return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
    case rfBell: return a < 0.5 ? 0.75 - x * x : (a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0);
    case rfBSpline:
      return a < 1 ? 0.5 * a * a * a - x * x + 2.0 / 3.0 : (a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0);
    case rfLanczos3: {
      if (a >= 3) return 0;
      auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
      return sinc(x) * sinc(x / 3);
    }
    case rfMitchell:
      if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3.0) / 6;
      if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * x * x - 20 * a + 32.0 / 3.0) / 6;
      return 0;
    case rfNearest: return x > -0.5 && x <= 0.5 ? 1 : 0;
    case rfLinear: return x >= -1 && x < 0 ? x + 1 : (x >= 0 && x < 1 ? 1 - x : 0);
    default: return 0;
  }
}

// The half-width of each kernel's support in source pixels at scale 1; every filter not listed
// uses 1.
double Radius(TResampleFilter f) {
  switch (f) {
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2;
    case rfLanczos3: return 3;
    default: return 1;
  }
}

// A source index after edge mirroring, with its integer weight.
struct Pair {
  int index, weight;
};

// Weights scaled by 256; when shrinking, a window whose weights all round to 0 is
// weighed again with 256 doubled until the kernel's peak weighs at least 16 (at most
// 2^22).
std::vector<Pair> Contributors(TResampleFilter f, int i, double scale, int srcLen) {
  std::vector<Pair> list;
  // c is the destination pixel's position in source coordinates. When shrinking, the kernel is
  // stretched by 1/scale: the window widens and each weight is divided by 1/scale, so the weights
  // still sum to about unit.
  const double c = i / scale;
  const double w = scale >= 1 ? Radius(f) : Radius(f) / scale;
  const auto weigh = [&](double unit) {
    for (int j = static_cast<int>(std::floor(c - w)); j <= static_cast<int>(std::ceil(c + w)); ++j) {
      double value;
      if (scale >= 1) {
        value = KernelWeight(f, c - j) * unit;
      } else {
        const double s = 1 / scale;
        value = KernelWeight(f, (c - j) / s) * unit / s;
      }
      // Weights that round to 0 are dropped, so they count neither in the sum nor in the weight
      // total.
      const int weight = static_cast<int>(std::nearbyint(value));
      if (weight == 0) continue;
      // Indices outside the source mirror about the edge: with srcLen 5, -1 reads 1, 5 reads 4 and
      // 6 reads 3. Far outside, a mirrored index can still miss the source, which RefKernel
      // clamps.
      const int index = j < 0 ? -j : (j >= srcLen ? 2 * srcLen - j - 1 : j);
      list.push_back({index, weight});
    }
  };
  weigh(256);
  // Only a shrink can leave every weight at 0. For 1300 to 2 the scale is 1/1299, so the peak
  // weight 256/1299 (about 0.2) rounds to 0. unit then doubles until unit x scale reaches 16: 256
  // becomes 32768, giving a peak weight of about 25.
  if (list.empty() && scale < 1) {
    double unit = 256;
    while (unit * scale < 16 && unit < 4194304) unit *= 2;
    weigh(unit);
  }
  return list;
}

int Divide(int64_t sum, int64_t weightSum) {
  // Integer division truncates toward zero, and the result saturates to a byte.
  if (weightSum != 0) return Clamp(sum / weightSum);
  // A zero weight total can occur when positive and negative weights cancel. The sum is then taken
  // as unsigned and shifted right by 8: 200 x 256 gives 200, and -1 wraps to a huge value that
  // clamps to 255.
  return Clamp(static_cast<uint32_t>(sum) >> 8);
}

Plane RefKernel(const Plane& s, int dw, int dh, TResampleFilter f) {
  const int sw = s.w, sh = s.h, C = s.c;
  // The end pixels line up: 7 to 13 columns uses (13 - 1) / (7 - 1) = 2, so destination 12 sits on
  // source 6. When either length is 1 the plain ratio is used, as src - 1 would be 0.
  auto scale = [](int src, int dst) {
    return src == 1 || dst == 1 ? static_cast<double>(dst) / src : static_cast<double>(dst - 1) / (src - 1);
  };
  const double xs = scale(sw, dw), ys = scale(sh, dh);
  // Pass 1 filters each source row to dw columns into work, rounding and clamping to bytes. Pass 2
  // then filters work's columns to dh rows, so the vertical pass sees byte values rather than
  // exact sums.
  Plane work(dw, sh, C);
  for (int y = 0; y < sh; ++y)
    for (int i = 0; i < dw; ++i) {
      const auto pairs = Contributors(f, i, xs, sw);
      for (int ch = 0; ch < C; ++ch) {
        int64_t sum = 0, ws = 0;
        for (const Pair& p : pairs) {
          sum += int64_t{p.weight} * s.at(std::clamp(p.index, 0, sw - 1), y, ch);
          ws += p.weight;
        }
        work.at(i, y, ch) = Divide(sum, ws);
      }
    }
  Plane d(dw, dh, C);
  for (int x = 0; x < dw; ++x)
    for (int i = 0; i < dh; ++i) {
      const auto pairs = Contributors(f, i, ys, sh);
      for (int ch = 0; ch < C; ++ch) {
        int64_t sum = 0, ws = 0;
        for (const Pair& p : pairs) {
          sum += int64_t{p.weight} * work.at(x, std::clamp(p.index, 0, sh - 1), ch);
          ws += p.weight;
        }
        d.at(x, i, ch) = Divide(sum, ws);
      }
    }
  return d;
}

// ---------------------------------------------------------------------------
// Reference: fast linear

int Lerp(int a, int b, int frac) { return a + static_cast<int>(std::floor((b - a) * static_cast<double>(frac) / 131072)); }

Plane RefLinear(const Plane& s, int dw, int dh, bool alwaysInterpolate) {
  const int sw = s.w, sh = s.h, C = s.c;
  // The ratio here is plain dst/src, with no end alignment, unlike RefKernel.
  const double xs = static_cast<double>(dw) / sw, ys = static_cast<double>(dh) / sh;
  Plane work(dw, sh, C);
  for (int y = 0; y < sh; ++y)
    for (int i = 0; i < dw; ++i) {
      // The source position of destination column i, split into the whole column left and a 17-bit
      // fraction.
      const double f = i / xs;
      const int left = static_cast<int>(std::trunc(f));
      const int frac = static_cast<int>(std::trunc((f - left) * 131072));
      // A box ends where the next destination column starts, and the last column's box ends at its
      // own start. The 1e-10 lifts quotients that land just below a whole number.
      const int right = static_cast<int>(std::trunc(std::min(i + 1, dw - 1) / xs + 1e-10));
      for (int ch = 0; ch < C; ++ch) {
        // Interpolation is used only when strictly enlarging, or whenever alwaysInterpolate is
        // set. Otherwise source columns left..right inclusive are averaged with truncation, and
        // neighbouring boxes share their end column. For 10, 20, 60, 200 into 2 columns, column 0
        // averages columns 0..2 to 30 and column 1 takes column 2 alone, 60. At equal size each
        // box is one column, so the row is copied.
        if (alwaysInterpolate || xs > 1) {
          // The right neighbour is clamped to the last column.
          work.at(i, y, ch) = Lerp(s.at(left, y, ch), s.at(std::min(left + 1, sw - 1), y, ch), frac);
        } else {
          int sum = 0;
          for (int k = left; k <= right; ++k) sum += s.at(k, y, ch);
          work.at(i, y, ch) = sum / (right - left + 1);
        }
      }
    }
  Plane d(dw, dh, C);
  for (int j = 0; j < dh; ++j)
    for (int x = 0; x < dw; ++x)
      for (int ch = 0; ch < C; ++ch) {
        if (alwaysInterpolate || ys > 1) {
          const double f = j / ys;
          const int e = static_cast<int>(std::trunc(f));
          const int fr = static_cast<int>(std::trunc((f - e) * 131072));
          // Past the last row, a row serves as its own neighbour.
          d.at(x, j, ch) = Lerp(work.at(x, e, ch), work.at(x, e + 1 < sh ? e + 1 : e, ch), fr);
        } else {
          const int a = static_cast<int>(std::trunc(j / ys));
          const int b = static_cast<int>(std::trunc(std::min(j + 1, dh - 1) / ys));
          int sum = 0;
          for (int k = a; k <= b; ++k) sum += work.at(x, k, ch);
          d.at(x, j, ch) = sum / (b - a + 1);
        }
      }
  return d;
}

// ---------------------------------------------------------------------------
// Reference: the area-segment resampler, walking the segments as described. Its
// truncations take a value within 1e-6 below a whole number as that number (sums that
// are exactly whole may land just below it).

double W1(double t) { return t * t * t - 2 * t * t + 1; }
// W1 and W2 are the cubic convolution weights with a = -1, for |t| < 1 and for 1 <= |t| < 2.
double W2(double t) { return -t * t * t + 5 * t * t - 8 * t + 4; }
// Takes samples at -1, 0, 1 and 2 around x and clamps the result to 0..255.
double CubicAt(double a, double b, double c, double d, double x) {
  const double v = a * W2(std::fabs(x + 1)) + b * W1(std::fabs(x)) + c * W1(std::fabs(x - 1)) +
                   d * W2(std::fabs(x - 2));
  return std::min(255.0, std::max(0.0, v));
}

Plane RefArea(const Plane& s, int dw, int dh, int mode) {
  const int sw = s.w, sh = s.h;
  // rx and ry are source pixels per destination pixel. Below 1 that axis enlarges and
  // interpolates; otherwise it takes source pixels as they are.
  const double rx = static_cast<double>(sw) / dw, ry = static_cast<double>(sh) / dh;
  const bool ex = rx < 1, ey = ry < 1;
  auto P = [&](int t, int j, int ch) {
    return static_cast<double>(s.at(std::clamp(t, 0, sw - 1), std::clamp(j, 0, sh - 1), ch));
  };
  Plane d(dw, dh, 3);
  std::vector<double> acc(static_cast<size_t>(dw) * 3, 0.0);
  int j = 0, row = 0;
  // The walk merges two series of boundaries on each axis: whole source pixels (vu, hu) and
  // destination pixels (vv, hv, stepping by ry and rx). Each step advances to the nearer one.
  // Within 0.0001 the destination boundary wins, so one landing a hair past a source boundary is
  // still taken first.
  double vpos = 0, vu = 1, vv = ry;
  // sh + dh steps cover every boundary of both series vertically, as sw + dw steps do across.
  for (int vk = 0; vk < sh + dh; ++vk) {
    double E, C;
    bool rowEnd;
    if (vu + 0.0001 >= vv) {
      // At a destination boundary, E is the segment's height and C the offset of its end inside
      // source row j. At a source boundary C is 1, and j moves on afterwards.
      E = vv - vpos;
      C = vv - j;
      rowEnd = true;
      vpos = vv;
      vv += ry;
    } else {
      E = vu - vpos;
      C = 1;
      rowEnd = false;
      vpos = vu;
      vu += 1;
    }
    int t = 0, dx = 0;
    double hpos = 0, hu = 1, hv = rx;
    for (int hk = 0; hk < sw + dw; ++hk) {
      double len, H;
      bool colEnd;
      if (hu + 0.0001 >= hv) {
        len = hv - hpos;
        H = hv - t;
        colEnd = true;
        hpos = hv;
        hv += rx;
      } else {
        len = hu - hpos;
        H = 1;
        colEnd = false;
        hpos = hu;
        hu += 1;
      }
      // Each segment adds its area times a value. The value is the source pixel, or, when
      // enlarging, the value interpolated at the segment's end.
      const double area = len * E;
      for (int ch = 0; ch < 3; ++ch) {
        double value;
        if (mode == 1) {
          // Bicubic on both axes first interpolates four rows across, truncating each with a 1e-6
          // nudge, then interpolates down them.
          if (ex && ey) {
            double r[4];
            for (int m = 0; m < 4; ++m)
              r[m] = std::trunc(CubicAt(P(t - 1, j - 1 + m, ch), P(t, j - 1 + m, ch), P(t + 1, j - 1 + m, ch),
                                        P(t + 2, j - 1 + m, ch), H) +
                                1e-6);
            value = CubicAt(r[0], r[1], r[2], r[3], C);
          } else if (ex) {
            value = CubicAt(P(t - 1, j, ch), P(t, j, ch), P(t + 1, j, ch), P(t + 2, j, ch), H);
          } else if (ey) {
            value = CubicAt(P(t, j - 1, ch), P(t, j, ch), P(t, j + 1, ch), P(t, j + 2, ch), C);
          } else {
            value = P(t, j, ch);
          }
        } else {
          if (ex && ey)
            value = (1 - C) * ((1 - H) * P(t, j, ch) + H * P(t + 1, j, ch)) +
                    C * ((1 - H) * P(t, j + 1, ch) + H * P(t + 1, j + 1, ch));
          else if (ex)
            value = (1 - H) * P(t, j, ch) + H * P(t + 1, j, ch);
          else if (ey)
            value = (1 - C) * P(t, j, ch) + C * P(t, j + 1, ch);
          else
            value = P(t, j, ch);
        }
        // dx is held at dw - 1, so steps after the last destination boundary still land in range.
        acc[static_cast<size_t>(std::min(dx, dw - 1) * 3 + ch)] += area * value;
      }
      if (colEnd)
        ++dx;
      else
        ++t;
    }
    // At each destination row end the sums are scaled by 1/(rx x ry), the area of one destination
    // pixel in source units, then truncated with a 1e-6 nudge and stored. row < dh guards any
    // extra row end.
    if (rowEnd) {
      if (row < dh)
        for (int x = 0; x < dw; ++x)
          for (int ch = 0; ch < 3; ++ch)
            d.at(x, row, ch) = Clamp(static_cast<int64_t>(std::trunc(acc[static_cast<size_t>(x * 3 + ch)] * (1 / (rx * ry)) + 1e-6)));
      ++row;
      std::fill(acc.begin(), acc.end(), 0.0);
    } else if (j < sh - 1) {
      ++j;
    }
  }
  return d;
}

// ---------------------------------------------------------------------------
// Reference: grey shrink of a 1-bit area (windows as described, inside the source)

Plane RefSub1bit(const Plane& bits, int x1, int y1, int x2, int y2, int dw, int dh) {
  const int sw = bits.w, sh = bits.h;
  // xr and yr are source pixels per destination pixel within the area x1..x2, y1..y2. Column
  // windows run from trunc(k x xr - xr/2) to trunc(xr/2 + k x xr). For 23 columns into 5, xr =
  // 4.6, so column 0 covers 0..2 and column 1 covers 2..6, and windows share edge columns. The
  // bottom edge uses trunc(yr)/2 instead of yr/2.
  const double xr = static_cast<double>(x2 - x1 + 1) / dw, yr = static_cast<double>(y2 - y1 + 1) / dh;
  Plane d(dw, dh, 1);
  for (int i = 0; i < dh; ++i) {
    int top = static_cast<int>(std::trunc(i * yr - yr / 2));
    int bottom = static_cast<int>(std::trunc(std::trunc(yr) / 2 + i * yr));
    // Rows are clamped to the source before y1 is added.
    top = std::min(std::max(top, 0), sh - 1);
    bottom = std::min(std::max(bottom, 0), sh - 1);
    for (int k = 0; k < dw; ++k) {
      int left = x1 + static_cast<int>(std::trunc(k * xr - xr / 2));
      int right = x1 + static_cast<int>(std::trunc(xr / 2 + k * xr));
      if (left < 0) left = 0;
      if (right < 0) right = 0;
      if (left - x1 > sw) left = sw - 1;
      if (right - x1 > sw) right = sw - 1;
      int set = 0, n = 0;
      for (int y = y1 + top; y <= y1 + bottom; ++y)
        for (int x = left; x <= right; ++x) {
          set += bits.at(x, y, 0);
          ++n;
        }
      // The grey value is 255 x set / n, truncated: 3 set bits out of 9 give 85.
      d.at(k, i, 0) = 255 * set / n;
    }
  }
  return d;
}

Plane RefNearest(const Plane& s, int dw, int dh) {
  // Source column is trunc(x x sw/dw): 3 to 2 takes columns 0 and 1, and 2 to 4 takes 0, 0, 1, 1.
  // Rows work the same way.
  Plane d(dw, dh, s.c);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int ch = 0; ch < s.c; ++ch)
        d.at(x, y, ch) = s.at(static_cast<int>(std::trunc(x * (static_cast<double>(s.w) / dw))),
                              static_cast<int>(std::trunc(y * (static_cast<double>(s.h) / dh))), ch);
  return d;
}

// ---------------------------------------------------------------------------

const TResampleFilter kKernels[] = {rfTriangle, rfHermite, rfBell,    rfBSpline,
                                    rfLanczos3, rfMitchell, rfNearest, rfLinear};

struct SizeCase {
  int sw, sh, dw, dh;
};
// Enlarging and shrinking along each axis, mixed, single rows and columns, and a
// single-pixel destination.
const SizeCase kSizes[] = {{7, 5, 13, 11}, {13, 11, 5, 4}, {9, 6, 4, 15}, {6, 9, 15, 4}, {8, 8, 8, 3},
                           {8, 8, 3, 8},   {1, 7, 5, 12},  {7, 1, 12, 5}, {6, 5, 1, 1},  {5, 6, 1, 4},
                           {4, 4, 2, 2},   {3, 3, 7, 7},   {40, 30, 7, 5}};

// Labels a case as sw x sh->dw x dh, for example 7x5->13x11.
std::string Name(const SizeCase& c) {
  return std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) + "x" +
         std::to_string(c.dh);
}

}  // namespace

TEST(ProcResample, KernelFiltersMatchReference) {
  // Every kernel filter at every size must match RefKernel exactly. The seed comes from the sizes,
  // so each case sees different content.
  for (const TResampleFilter f : kKernels)
    for (const SizeCase& c : kSizes) {
      SCOPED_TRACE(std::string("filter ") + std::to_string(static_cast<int>(f)) + " " + Name(c));
      const Plane src = Noise(c.sw, c.sh, 3, static_cast<uint32_t>(c.sw * 31 + c.dh));
      auto s = Store24(src);
      auto d = NewStore(c.dw, c.dh, ie24RGB);
      _ResampleEx(s.get(), d.get(), f);
      EXPECT_EQ(ReadPlane(*d), RefKernel(src, c.dw, c.dh, f));
    }
}

TEST(ProcResample, FastLinearMatchesReference) {
  // rfFastLinear through _ResampleEx must match RefLinear's box mode: averaging when not enlarging
  // and interpolating when enlarging.
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(Name(c));
    const Plane src = Noise(c.sw, c.sh, 3, static_cast<uint32_t>(c.sw + 7 * c.dw));
    auto s = Store24(src);
    auto d = NewStore(c.dw, c.dh, ie24RGB);
    _ResampleEx(s.get(), d.get(), rfFastLinear);
    EXPECT_EQ(ReadPlane(*d), RefLinear(src, c.dw, c.dh, false));
  }
}

TEST(ProcResample, BilinearAndBicubicMatchAreaSegmentReference) {
  // Bilinear is RefArea mode 0 and bicubic is mode 1.
  for (const int mode : {0, 1})
    for (const SizeCase& c : kSizes) {
      SCOPED_TRACE(std::string(mode ? "bicubic " : "bilinear ") + Name(c));
      const Plane src = Noise(c.sw, c.sh, 3, static_cast<uint32_t>(c.sh + 5 * c.dw + mode));
      auto s = Store24(src);
      auto d = NewStore(c.dw, c.dh, ie24RGB);
      _ResampleEx(s.get(), d.get(), mode ? rfBicubic : rfBilinear);
      EXPECT_EQ(ReadPlane(*d), RefArea(src, c.dw, c.dh, mode));
    }
}

// A picture of one colour stays that colour, shrunk or enlarged: sums that are exactly
// whole are not truncated to the level below (white would become 254).
TEST(ProcResample, AreaSegmentKeepsAConstantPicture) {
  // 10 x 10 to 3 x 3 gives rx = ry = 10/3, where scaling by 1/(rx x ry) need not return a whole
  // value exactly. 2 x 2 and 3 x 3 to 10 x 10 enlarge through interpolation instead.
  struct Sizes {
    int sw, sh, dw, dh;
  };
  for (const TResampleFilter f : {rfBilinear, rfBicubic})
    for (const Sizes z : {Sizes{10, 10, 3, 3}, Sizes{2, 2, 3, 3}, Sizes{3, 3, 10, 10}, Sizes{5, 4, 13, 9}})
      for (const std::vector<int>& colour :
           {std::vector<int>{255, 255, 255}, {0, 0, 0}, {255, 60, 200}, {1, 1, 1}}) {
        SCOPED_TRACE(std::string(f == rfBicubic ? "bicubic " : "bilinear ") + std::to_string(z.sw) + "x" +
                     std::to_string(z.sh) + " to " + std::to_string(z.dw) + "x" + std::to_string(z.dh) +
                     " of " + std::to_string(colour[2]));
        Plane src(z.sw, z.sh, 3);
        for (size_t i = 0; i < src.v.size(); ++i) src.v[i] = colour[i % 3];
        Plane want(z.dw, z.dh, 3);
        for (size_t i = 0; i < want.v.size(); ++i) want.v[i] = colour[i % 3];
        auto s = Store24(src);
        auto d = NewStore(z.dw, z.dh, ie24RGB);
        _ResampleEx(s.get(), d.get(), f);
        EXPECT_EQ(ReadPlane(*d), want);
      }
}

TEST(ProcResample, AreaSegmentAveragesWhenShrinkingEvenly) {
  // 4 x 2 into 2 x 1: each dest pixel is the mean of a 2 x 2 block.
  Plane src(4, 2, 3);
  const int values[2][4] = {{0, 10, 100, 200}, {20, 30, 255, 45}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, y, ch) = values[y][x];
  for (const TResampleFilter f : {rfBilinear, rfBicubic}) {
    auto s = Store24(src);
    auto d = NewStore(2, 1, ie24RGB);
    _ResampleEx(s.get(), d.get(), f);
    const Plane out = ReadPlane(*d);
    // Both filters shrink here, so nothing is interpolated: (0 + 10 + 20 + 30)/4 = 15 and (100 +
    // 200 + 255 + 45)/4 = 150.
    EXPECT_EQ(out.at(0, 0, 0), 15);
    EXPECT_EQ(out.at(1, 0, 0), 150);
  }
}

TEST(ProcResample, WideWindowsAndLongListsMatchReference) {
  // Box windows of more than 256 pixels (divided, not multiplied) and kernel lists
  // hundreds of taps long.
  const SizeCase cases[] = {{700, 2, 2, 3}, {2, 600, 3, 2}, {300, 5, 1, 2}};
  // For 700 to 2, the box of column 0 spans columns 0..350 (351 pixels) and column 1 takes column
  // 350 alone. The kernel scale is 1/699, so a Lanczos3 window reaches about 2097 source pixels
  // each way, and Contributors needs unit 16384 before any weight is nonzero.
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(Name(c));
    const Plane src = Noise(c.sw, c.sh, 3, static_cast<uint32_t>(c.sw + c.sh));
    auto s = Store24(src);
    auto d = NewStore(c.dw, c.dh, ie24RGB);
    _ResampleLinearEx(s.get(), d.get());
    EXPECT_EQ(ReadPlane(*d), RefLinear(src, c.dw, c.dh, false));
    for (const TResampleFilter f : {rfLanczos3, rfBell}) {
      _ResampleEx(s.get(), d.get(), f);
      EXPECT_EQ(ReadPlane(*d), RefKernel(src, c.dw, c.dh, f));
    }
  }
}

TEST(ProcResample, KernelShrinksBeyond512KeepTheBrightness) {
  // Past a shrink of 512 every weight k x 256 / s rounds to 0. A flat picture must
  // stay the same colour, on either axis, in colour, grey from bits and alpha.
  const SizeCase cases[] = {{1300, 3, 2, 3}, {3, 1300, 3, 1}, {2100, 2, 1, 1}};
  for (const TResampleFilter f : kKernels)
    for (const SizeCase& c : cases) {
      SCOPED_TRACE(std::string("filter ") + std::to_string(static_cast<int>(f)) + " " + Name(c));
      // A flat colour of 200, 120, 40 fills each pixel's three bytes. For 1300 to 2 the scale is
      // 1/1299, so Contributors must retry at unit 32768 before any weight survives.
      Plane flat(c.sw, c.sh, 3);
      for (size_t k = 0; k < flat.v.size(); ++k) flat.v[k] = k % 3 == 0 ? 200 : (k % 3 == 1 ? 120 : 40);
      auto s = Store24(flat);
      auto d = NewStore(c.dw, c.dh, ie24RGB);
      _ResampleEx(s.get(), d.get(), f);
      const Plane out = ReadPlane(*d);
      for (size_t k = 0; k < out.v.size(); ++k) ASSERT_EQ(out.v[k], flat.v[k % 3]) << "byte " << k;

      // Every bit is set, so the grey result must be 255.
      Plane bits(c.sw, c.sh, 1);
      std::fill(bits.v.begin(), bits.v.end(), 1);
      auto s1 = Store1(bits);
      auto d1 = NewStore(c.dw, c.dh, ie24RGB);
      _Resample1bitEx(s1.get(), d1.get(), f);
      const Plane grey = ReadGrey(*d1);
      EXPECT_TRUE(std::all_of(grey.v.begin(), grey.v.end(), [](int v) { return v == 255; }));

      // An alpha plane of 77, resampled through masks, must stay 77.
      Plane alpha(c.sw, c.sh, 1);
      std::fill(alpha.v.begin(), alpha.v.end(), 77);
      TIEMask from, to;
      FillMask8(from, alpha);
      to.AllocateBits(c.dw, c.dh, 8);
      _ResampleAlpha(&from, &to, f);
      const Plane a = ReadMask8(to);
      EXPECT_TRUE(std::all_of(a.v.begin(), a.v.end(), [](int v) { return v == 77; }));
    }
  // A ramp keeps its mean and its direction: the left half of 0..255 over 3000
  // columns averages about 64, the right half about 191.
  Plane ramp(3000, 1, 3);
  // x x 256 / 3000 climbs from 0 to 255 at column 2999. The checks are only bounds: the left
  // result below 100 and the right above 155.
  for (int x = 0; x < 3000; ++x)
    for (int ch = 0; ch < 3; ++ch) ramp.at(x, 0, ch) = x * 256 / 3000;
  auto s = Store24(ramp);
  auto d = NewStore(2, 1, ie24RGB);
  _ResampleEx(s.get(), d.get(), rfTriangle);
  const Plane out = ReadPlane(*d);
  EXPECT_LT(out.at(0, 0, 0), 100);
  EXPECT_GT(out.at(1, 0, 0), 155);
}

TEST(ProcResample, FastDivisionsAreExact) {
  // The multiply-and-shift and single-precision divisions of the passes against
  // integer division, at every multiple of d and either side of it.
  using namespace dadiravproc_resample;
  // TDivider, TAverage and DivideRow must each equal truncating integer division clamped to a
  // byte. The sums tried are each multiple of d up to 257 x d, plus the values one below, one
  // above, d/2 above and d - 1 above it. -5 x d is a negative sum that divides to -5 and clamps to
  // 0.
  auto check = [](Integer d) {
    const TDivider div(d);
    const TAverage avg(d);
    std::vector<Integer> sums;
    for (int64_t k = 0; k <= 257; ++k)
      for (const int64_t delta : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{d} / 2, int64_t{d} - 1}) {
        const int64_t v = k * d + delta;
        // Only sums that fit in Integer are kept.
        if (v >= INT32_MIN && v <= INT32_MAX) sums.push_back(static_cast<Integer>(v));
      }
    sums.push_back(-5 * d);
    std::vector<Byte> out(sums.size());
    DivideRow(sums.data(), out.data(), sums.size(), d);
    for (size_t k = 0; k < sums.size(); ++k) {
      const Integer s = sums[k];
      const int expected = Clamp(s / d);
      ASSERT_EQ(div(s), expected) << "d " << d << " sum " << s;
      ASSERT_EQ(out[k], expected) << "d " << d << " sum " << s;
      // TAverage is checked only for unsigned sums up to 255 x d, whose quotient fits a byte.
      if (s >= 0 && s <= 255 * d) {
        ASSERT_EQ(avg(static_cast<uint32_t>(s)), s / d) << "d " << d << " sum " << s;
      }
    }
  };
  // Every divisor from 1 to 1100 is tried, then powers of two, their neighbours and a large odd
  // value.
  for (Integer d = 1; d <= 1100; ++d) check(d);
  for (const Integer d : {4095, 4096, 16383, 16384, 16385, (1 << 20) - 1, 1 << 20, 3000017}) check(d);
  // A zero weight sum shifts the unsigned sum instead.
  EXPECT_EQ(TDivider(0)(200 * 256), 200);
  // -1 as unsigned is 0xFFFFFFFF; shifted right by 8 it still exceeds 255, so it clamps.
  EXPECT_EQ(TDivider(0)(-1), 255);
}

TEST(ProcResample, FastLinearPinnedCases) {
  struct Case {
    std::vector<int> src;
    int dw;
    std::vector<int> expected;
  };
  // For {0, 255} into 4, source position 0.5 gives 0 + floor(127.5) = 127, and positions 1 and 1.5
  // both land on the last column, 255. {255, 0} mirrors this, with floor(-127.5) = -128 giving
  // 127.
  const Case cases[] = {
      {{10, 20, 60, 200}, 2, {30, 60}},  // (10 + 20 + 60) / 3, then column 2 alone
      {{0, 255}, 4, {0, 127, 255, 255}},
      {{255, 0}, 4, {255, 127, 0, 0}},
  };
  for (const Case& c : cases) {
    Plane src(static_cast<int>(c.src.size()), 1, 3);
    for (int x = 0; x < src.w; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, 0, ch) = c.src[static_cast<size_t>(x)];
    auto s = Store24(src);
    auto d = NewStore(c.dw, 1, ie24RGB);
    _ResampleLinearEx(s.get(), d.get());
    const Plane out = ReadPlane(*d);
    // All three channels hold the same value, so checking channel 1 is enough.
    for (int x = 0; x < c.dw; ++x) EXPECT_EQ(out.at(x, 0, 1), c.expected[static_cast<size_t>(x)]) << x;
  }
}

// Width 3 to 3 is not an enlargement, so each column averages with its right neighbour: (0 +
// 100)/2 = 50, (100 + 255)/2 = 177, and 255 alone. Height 2 to 4 enlarges between two identical
// rows, so those values hold on every row.
TEST(ProcResample, FastLinearHeightOnlyAveragesHorizontalNeighbours) {
  Plane src(3, 2, 3);
  const int row[3] = {0, 100, 255};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int ch = 0; ch < 3; ++ch) src.at(x, y, ch) = row[x];
  auto s = Store24(src);
  auto d = NewStore(3, 4, ie24RGB);
  _ResampleLinearEx(s.get(), d.get());
  const Plane out = ReadPlane(*d);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(out.at(0, y, 0), 50);
    EXPECT_EQ(out.at(1, y, 0), 177);
    EXPECT_EQ(out.at(2, y, 0), 255);
  }
}

TEST(ProcResample, EqualSizesCopyTheSource) {
  // At equal sizes the box path uses one-column boxes, so the source must come back unchanged.
  const Plane src = Noise(5, 4, 3, 9);
  auto s = Store24(src);
  auto d = NewStore(5, 4, ie24RGB);
  _ResampleEx(s.get(), d.get(), rfFastLinear);
  EXPECT_EQ(ReadPlane(*d), src);
}

TEST(ProcResample, SinglePixelSourceFillsDestForEveryFilter) {
  // A 1 x 1 picture (common for feed images) must not leave the new store unwritten.
  Plane src(1, 1, 3);
  src.v = {12, 34, 56};
  // Casting each integer from rfNone to rfBicubic runs every filter that lies between them in the
  // enumeration.
  for (int f = static_cast<int>(rfNone); f <= static_cast<int>(rfBicubic); ++f) {
    SCOPED_TRACE(f);
    auto s = Store24(src);
    auto d = NewStore(3, 2, ie24RGB);
    _ResampleEx(s.get(), d.get(), static_cast<TResampleFilter>(f));
    const Plane out = ReadPlane(*d);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ((std::vector<int>{out.at(x, y, 0), out.at(x, y, 1), out.at(x, y, 2)}),
                                            (std::vector<int>{12, 34, 56}));
  }
}

// An 8-bit grey source, a 0 x 0 source and a null source are each refused. The destination must
// still hold the marker pattern for every filter.
TEST(ProcResample, UnsuitableStoresLeaveDestUntouched) {
  auto grey = NewStore(4, 4, ie8g);
  auto empty = NewStore(0, 0, ie24RGB);
  const Plane marker = Noise(3, 3, 3, 4);
  for (int f = static_cast<int>(rfNone); f <= static_cast<int>(rfBicubic); ++f) {
    auto d = Store24(marker);
    _ResampleEx(grey.get(), d.get(), static_cast<TResampleFilter>(f));
    _ResampleEx(empty.get(), d.get(), static_cast<TResampleFilter>(f));
    _ResampleEx(nullptr, d.get(), static_cast<TResampleFilter>(f));
    EXPECT_EQ(ReadPlane(*d), marker) << f;
  }
}

TEST(ProcResample, ProgressCountsRowsAndColumnsWithinRange) {
  struct Case {
    TResampleFilter filter;
    int expectedCalls;  // for 6 x 4 -> 9 x 3
  };
  // The expected calls for 6 x 4 to 9 x 3 are: kernels 4 + 9 (source rows plus destination
  // columns), fast linear 4 + 3 (source rows plus destination rows), and bicubic 3 (destination
  // rows).
  const Case cases[] = {{rfTriangle, 4 + 9}, {rfFastLinear, 4 + 3}, {rfBicubic, 3}};
  for (const Case& c : cases) {
    auto s = Store24(Noise(6, 4, 3, 1));
    auto d = NewStore(9, 3, ie24RGB);
    std::vector<int> seen;
    _ResampleEx(s.get(), d.get(), c.filter, [&](TObject*, Integer per) { seen.push_back(per); }, nullptr);
    ASSERT_EQ(static_cast<int>(seen.size()), c.expectedCalls) << static_cast<int>(c.filter);
    for (size_t k = 0; k < seen.size(); ++k) {
      EXPECT_GE(seen[k], 0);
      EXPECT_LE(seen[k], 100);
      if (k) {
        EXPECT_GE(seen[k], seen[k - 1]);
      }
    }
  }
  // The kernel resampler's values: trunc(k x 100 / (sh + dw + 0.5)), k = 1 .. sh + dw.
  auto s = Store24(Noise(6, 4, 3, 1));
  auto d = NewStore(9, 3, ie24RGB);
  std::vector<int> seen;
  _ResampleEx(s.get(), d.get(), rfMitchell, [&](TObject*, Integer per) { seen.push_back(per); }, nullptr);
  // With 13 steps the divisor is 13.5: k = 1 gives trunc(7.41) = 7 and k = 13 gives 96, so 100 is
  // never reported.
  for (int k = 1; k <= 13; ++k)
    EXPECT_EQ(seen[static_cast<size_t>(k - 1)], static_cast<int>(std::trunc(k * (100.0 / 13.5))));
}

TEST(ProcResample, NearestStretchEveryFormat) {
  // From 3 to 2 columns: 0 and 1; from 2 to 4: 0, 0, 1, 1.
  const Plane src = Noise(3, 2, 3, 2);
  auto s = Store24(src);
  auto d = NewStore(2, 2, ie24RGB);
  _IEBmpStretchEx(s.get(), d.get());
  EXPECT_EQ(ReadPlane(*d), RefNearest(src, 2, 2));
  auto d4 = NewStore(4, 2, ie24RGB);
  auto s2 = Store24(Noise(2, 2, 3, 3));
  _IEBmpStretchEx(s2.get(), d4.get());
  const Plane wide = ReadPlane(*d4);
  const Plane narrow = ReadPlane(*s2);
  // Channel 2 of row 1 is enough to show each source column doubled.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(wide.at(x, 1, 2), narrow.at(x / 2, 1, 2));

  // 1-bit, 8-bit and 16-bit stores keep their values.
  const Plane bits = Noise(11, 5, 1, 5, 2);
  // An 11 x 5 1-bit store stretched to 17 x 3 must match RefNearest bit by bit.
  auto b = Store1(bits);
  auto bd = NewStore(17, 3, ie1g);
  _IEBmpStretchEx(b.get(), bd.get());
  const Plane expectedBits = RefNearest(bits, 17, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 17; ++x) EXPECT_EQ(bd->GetPixels_ie1g(x, y) ? 1 : 0, expectedBits.at(x, y, 0));

  // 8-bit grey, 8-bit palette and 16-bit grey stores are copied as raw bytes. A 16-bit pixel moves
  // both of its bytes, so the raw plane for it is 10 bytes wide. Destination x reads source column
  // trunc(x x 5/7).
  for (const TIEPixelFormat f : {ie8g, ie8p, ie16g}) {
    const int bytes = f == ie16g ? 2 : 1;
    const Plane raw = Noise(5 * bytes, 4, 1, 6);
    auto s8 = NewStore(5, 4, f);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5 * bytes; ++x) static_cast<Byte*>(s8->GetScanLine(y))[x] = static_cast<Byte>(raw.at(x, y, 0));
    auto d8 = NewStore(7, 6, f);
    _IEBmpStretchEx(s8.get(), d8.get());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x)
        for (int k = 0; k < bytes; ++k)
          EXPECT_EQ(static_cast<Byte*>(d8->GetScanLine(y))[x * bytes + k],
                    raw.at(static_cast<int>(x * (5.0 / 7)) * bytes + k, static_cast<int>(y * (4.0 / 6)), 0));
  }
  // A dest of another format is not written.
  auto other = NewStore(4, 4, ie8g);
  // A 24-bit source into an 8-bit destination: the test expects the destination's first byte to
  // remain 0.
  _IEBmpStretchEx(s.get(), other.get());
  EXPECT_EQ(static_cast<Byte*>(other->GetScanLine(0))[0], 0);
}

TEST(ProcResample, OneBitKernelFiltersGiveGreyFromBits) {
  for (const TResampleFilter f : kKernels)
    for (const SizeCase& c : kSizes) {
      SCOPED_TRACE(std::string("filter ") + std::to_string(static_cast<int>(f)) + " " + Name(c));
      const Plane bits = Noise(c.sw, c.sh, 1, static_cast<uint32_t>(c.dw * 3 + c.sh), 2);
      auto s = Store1(bits);
      auto d = NewStore(c.dw, c.dh, ie24RGB);
      _Resample1bitEx(s.get(), d.get(), f);
      // A 1 x 1 source is still resampled but not compared.
      if (c.sw == 1 && c.sh == 1) continue;
      // Bits expanded to 0/255 and filtered as grey must give the same values as the 1-bit path.
      EXPECT_EQ(ReadGrey(*d), RefKernel(Expand(bits), c.dw, c.dh, f));
    }
}

TEST(ProcResample, OneBitLinearInterpolatesOrShrinksByArea) {
  for (const TResampleFilter f : {rfFastLinear, rfBilinear, rfBicubic})
    for (const SizeCase& c : kSizes) {
      if (c.sw == c.dw && c.sh == c.dh) continue;
      SCOPED_TRACE(std::string("filter ") + std::to_string(static_cast<int>(f)) + " " + Name(c));
      const Plane bits = Noise(c.sw, c.sh, 1, static_cast<uint32_t>(c.dw + c.sh * 11), 2);
      auto s = Store1(bits);
      auto d = NewStore(c.dw, c.dh, ie24RGB);
      _Resample1bitEx(s.get(), d.get(), f);
      // Shrinking on both axes uses RefSub1bit's pixel windows. Any other case, even with one axis
      // shrinking, interpolates on both axes, as RefLinear does with alwaysInterpolate set.
      const bool shrinkBoth = c.dw < c.sw && c.dh < c.sh;
      const Plane expected = shrinkBoth ? RefSub1bit(bits, 0, 0, c.sw - 1, c.sh - 1, c.dw, c.dh)
                                        : RefLinear(Expand(bits), c.dw, c.dh, true);
      EXPECT_EQ(ReadGrey(*d), expected);
    }
}

TEST(ProcResample, OneBitLinearEqualSizesStaysOneBit) {
  const Plane bits = Noise(9, 4, 1, 8, 2);
  auto s = Store1(bits);
  auto d = NewStore(9, 4, ie24RGB);
  _ResampleLinear1BitEx(s.get(), d.get());
  // The destination was allocated as 24-bit, so at equal sizes the call turns it into a 1-bit copy
  // of the source.
  ASSERT_EQ(d->GetPixelFormat(), ie1g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(d->GetPixels_ie1g(x, y) ? 1 : 0, bits.at(x, y, 0));
}

TEST(ProcResample, SubResampleOfAreasMatchesReference) {
  const Plane bits = Noise(23, 17, 1, 12, 2);
  struct Area {
    int x1, y1, x2, y2, dw, dh;
  };
  // The cases are the whole image to 5 x 4, an inner area, a square, the whole image at its own
  // size, and an area to a single pixel.
  const Area areas[] = {{0, 0, 22, 16, 5, 4}, {3, 2, 20, 15, 6, 5}, {4, 4, 11, 11, 3, 3},
                        {0, 0, 22, 16, 23, 17}, {2, 1, 9, 6, 1, 1}};
  for (const Area& a : areas) {
    // x1 x 1000 + dw labels the case in failure output.
    SCOPED_TRACE(a.x1 * 1000 + a.dw);
    const Plane expected = RefSub1bit(bits, a.x1, a.y1, a.x2, a.y2, a.dw, a.dh);
    auto s = Store1(bits);
    auto d = NewStore(a.dw, a.dh, ie24RGB);
    _SubResample1bitFilteredEx(s.get(), a.x1, a.y1, a.x2, a.y2, d.get());
    EXPECT_EQ(ReadGrey(*d), expected);

    // The raw DIB twin: bottom-up rows in, bottom-up 24-bit rows out.
    const Integer srcRowLen = _BitmapRowLen(bits.w, 1);
    std::vector<Byte> dib(static_cast<size_t>(srcRowLen * bits.h));
    for (int y = 0; y < bits.h; ++y)
      for (int x = 0; x < bits.w; ++x)
        _SetPixelbw(dib.data() + srcRowLen * (bits.h - y - 1), x, bits.at(x, y, 0));
    // The returned block holds bottom-up 24-bit rows of dw pixels, with the grey value in all
    // three bytes of each pixel.
    auto block = _SubResample1bitFilteredDIB(dib.data(), bits.w, bits.h, a.x1, a.y1, a.x2, a.y2, a.dw, a.dh);
    ASSERT_NE(block, nullptr);
    const Integer dstRowLen = _BitmapRowLen(a.dw, 24);
    for (int y = 0; y < a.dh; ++y)
      for (int x = 0; x < a.dw; ++x)
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_EQ(block[static_cast<size_t>(dstRowLen * (a.dh - y - 1) + x * 3 + ch)], expected.at(x, y, 0));
  }
}

TEST(ProcResample, SubResampleRefusesEmptyDestAndStaysInsideTheSource) {
  std::vector<Byte> dib(64, 0xFF);
  // A zero destination width or height, or null data, returns nullptr.
  EXPECT_EQ(_SubResample1bitFilteredDIB(dib.data(), 8, 8, 0, 0, 7, 7, 0, 4), nullptr);
  EXPECT_EQ(_SubResample1bitFilteredDIB(dib.data(), 8, 8, 0, 0, 7, 7, 4, 0), nullptr);
  EXPECT_EQ(_SubResample1bitFilteredDIB(nullptr, 8, 8, 0, 0, 7, 7, 4, 4), nullptr);
  // An area reaching past the source reads only pixels of the source (all white).
  auto block = _SubResample1bitFilteredDIB(dib.data(), 8, 8, 5, 5, 40, 40, 3, 3);
  ASSERT_NE(block, nullptr);
  const Integer rowLen = _BitmapRowLen(3, 24);
  // Each row holds 9 bytes of pixel data: 3 pixels of 3 bytes.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(block[static_cast<size_t>(rowLen * y + x)], 255);
}

TEST(ProcResample, AlphaPlanesResampleAsOneChannel) {
  for (int f = static_cast<int>(rfNone); f <= static_cast<int>(rfBicubic); ++f)
    for (const SizeCase& c : kSizes) {
      const TResampleFilter filter = static_cast<TResampleFilter>(f);
      SCOPED_TRACE(std::to_string(f) + " " + Name(c));
      const Plane alpha = Noise(c.sw, c.sh, 1, static_cast<uint32_t>(c.sw * 5 + c.dh + f));
      TIEMask from, to;
      FillMask8(from, alpha);
      to.AllocateBits(c.dw, c.dh, 8);
      _ResampleAlpha(&from, &to, filter);
      Plane expected;
      // rfNone stretches to the nearest pixel. Filters at or after rfFastLinear in the enumeration
      // use RefLinear's box mode and copy at equal size. For the kernel filters, a 1 x 1 source
      // fills the plane with its value, and any other source matches RefKernel.
      if (filter == rfNone)
        expected = RefNearest(alpha, c.dw, c.dh);
      else if (filter >= rfFastLinear)
        expected = c.sw == c.dw && c.sh == c.dh ? alpha : RefLinear(alpha, c.dw, c.dh, false);
      else if (c.sw == 1 && c.sh == 1) {
        expected = Plane(c.dw, c.dh, 1);
        std::fill(expected.v.begin(), expected.v.end(), alpha.v[0]);
      } else
        expected = RefKernel(alpha, c.dw, c.dh, filter);
      EXPECT_EQ(ReadMask8(to), expected);
    }
}

TEST(ProcResample, AlphaStoresGoThroughMasks) {
  const Plane alpha = Noise(7, 5, 1, 21);
  auto s = NewStore(7, 5, ie8g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) static_cast<Byte*>(s->GetScanLine(y))[x] = static_cast<Byte>(alpha.at(x, y, 0));
  auto d = NewStore(12, 3, ie8g);
  int calls = 0;
  _ResampleAlphaEx(s.get(), d.get(), rfLanczos3, [&](TObject*, Integer) { ++calls; }, nullptr);
  // The progress callback is passed but is expected not to be called for alpha stores.
  EXPECT_EQ(calls, 0);
  // The destination is expected to stay 8-bit grey at its own width.
  ASSERT_EQ(d->GetPixelFormat(), ie8g);
  ASSERT_EQ(d->GetWidth(), 12);
  const Plane expected = RefKernel(alpha, 12, 3, rfLanczos3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(static_cast<Byte*>(d->GetScanLine(y))[x], expected.at(x, y, 0));
}

TEST(ProcResample, FrameworkTwinsMatchTheirReferences) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(Name(c));
    const Plane src = Noise(c.sw, c.sh, 3, static_cast<uint32_t>(c.sw * 13 + c.dw));
    auto s = Bitmap24(src);
    for (const TResampleFilter f : {rfMitchell, rfFastLinear, rfBicubic}) {
      auto d = EmptyBitmap(c.dw, c.dh);
      // The framework twin is run with three filters. Mitchell must match RefKernel except for a 1
      // x 1 source; fast linear and bicubic must both match RefLinear's box mode except at equal
      // size.
      _Resample(s.get(), d.get(), f);
      const bool oneByOne = c.sw == 1 && c.sh == 1;
      if (f == rfMitchell && !oneByOne) {
        EXPECT_EQ(ReadBitmap24(*d), RefKernel(src, c.dw, c.dh, f));
      } else if (f != rfMitchell && !(c.sw == c.dw && c.sh == c.dh)) {
        EXPECT_EQ(ReadBitmap24(*d), RefLinear(src, c.dw, c.dh, false));  // no area resampler here
      }
    }
    auto n = EmptyBitmap(c.dw, c.dh);
    _IEBmpStretch(s.get(), n.get());
    EXPECT_EQ(ReadBitmap24(*n), RefNearest(src, c.dw, c.dh));

    const Plane bits = Noise(c.sw, c.sh, 1, static_cast<uint32_t>(c.sh * 17 + c.dw), 2);
    auto b = Bitmap1(bits);
    auto g = EmptyBitmap(c.dw, c.dh);
    // 1-bit fast linear into a framework bitmap gives pf24bit grey. Its first byte is compared
    // against the window or interpolation reference, chosen as in the store tests.
    _Resample1bit(b.get(), g.get(), rfFastLinear);
    ASSERT_EQ(g->GetPixelFormat(), pf24bit);
    const bool shrinkBoth = c.dw < c.sw && c.dh < c.sh;
    EXPECT_EQ(Channel0(ReadBitmap24(*g)), shrinkBoth ? RefSub1bit(bits, 0, 0, c.sw - 1, c.sh - 1, c.dw, c.dh)
                                                     : RefLinear(Expand(bits), c.dw, c.dh, true));
    // B-spline on 1-bit sources is compared for every source except 1 x 1.
    if (!(c.sw == 1 && c.sh == 1)) {
      auto k = EmptyBitmap(c.dw, c.dh);
      _Resample1bit(b.get(), k.get(), rfBSpline);
      EXPECT_EQ(Channel0(ReadBitmap24(*k)), RefKernel(Expand(bits), c.dw, c.dh, rfBSpline));
    }
  }
}

TEST(ProcResample, FrameworkTwinsRefuseOtherFormatsAndCopyEqualSizes) {
  auto s = Bitmap24(Noise(4, 3, 3, 30));
  auto eight = std::make_unique<TBitmap>();
  eight->SetPixelFormat(pf8bit);
  eight->SetSize(4, 3);
  auto d = EmptyBitmap(6, 6);
  // An 8-bit source is refused, and the destination is expected to read all zeros as a 6 x 6
  // plane.
  _Resample(eight.get(), d.get(), rfTriangle);
  EXPECT_EQ(ReadBitmap24(*d), Plane(6, 6, 3));

  auto same = EmptyBitmap(4, 3);
  // Equal sizes copy the source exactly.
  _ResampleLinear(s.get(), same.get());
  EXPECT_EQ(ReadBitmap24(*same), ReadBitmap24(*s));

  auto grey = EmptyBitmap(0, 0);
  // Into a 0 x 0 destination, the call is expected to leave it pf24bit and 0 wide.
  _SubResample1bitFiltered(Bitmap1(Noise(4, 4, 1, 1, 2)).get(), 0, 0, 3, 3, grey.get());
  EXPECT_EQ(grey->GetPixelFormat(), pf24bit);
  EXPECT_EQ(grey->GetWidth(), 0);
}
