// CIELAB <-> RGB in the library's byte scaling, for the TIFF CIELab images. The two
// directions are separate approximations, not inverses of each other.
#include <cmath>

#include "image/model/ieutils.h"

namespace {

// sRGB component 0..1 to linear light 0..100.
long double Linear(long double c) {
  // c = 1 gives 100 and c = 0 gives 0; values at or below 0.03928 use the linear segment.
  return (c > 0.03928L ? std::pow((c + 0.055L) / 1.055L, 2.4L) : c / 12.92L) * 100;
}

// Cube root above 0.008856, linear segment below. LabF(0) is 16/116, which is why black gives L =
// 0.
long double LabF(long double v) { return v > 0.008856L ? std::cbrt(v) : 7.787L * v + 16.0L / 116; }

// Clamps, then truncates toward zero: -3.7 gives -3 and 200 gives 127.
ShortInt ClampSigned(long double v) {
  if (v < -128) return -128;
  if (v > 127) return 127;
  return static_cast<ShortInt>(std::trunc(v));
}

Byte GammaChannel(long double v) {
  if (v <= 0) return 0;
  if (v >= 1) return 255;
  // For v inside (0, 1) the square root is below 1, so 256 times it truncates to at most 255; v =
  // 0.25 gives 128.
  return static_cast<Byte>(std::trunc(256 * std::sqrt(v)));
}

}  // namespace

TIELAB IERGB2CIELAB(TRGB rgb) {
  const long double r = Linear(rgb.r / 255.0L);
  const long double g = Linear(rgb.g / 255.0L);
  const long double b = Linear(rgb.b / 255.0L);
  // No division by a reference white.
  const long double x = 0.4124L * r + 0.3576L * g + 0.1805L * b;
  const long double y = 0.2126L * r + 0.7152L * g + 0.0722L * b;
  const long double z = 0.0193L * r + 0.1192L * g + 0.9505L * b;
  const long double fx = LabF(x);
  const long double fy = LabF(y);
  const long double fz = LabF(z);
  // x, y and z run up to about 100. White has y = 100, so fy ≈ 4.642 and l ≈ (538.4 - 16) / 550 ×
  // 255 ≈ 242.
  const long double l = (116 * fy - 16) / 550 * 255;
  TIELAB lab;
  lab.L = l < 0 ? 0 : (l > 255 ? 255 : static_cast<Byte>(std::trunc(l)));
  // Equal fx, fy and fz, as for black or white, give a = b = 0.
  lab.a = ClampSigned((fx - fy) * 500 / 200 * 128);
  lab.b = ClampSigned((fy - fz) * 200 / 500 * 128);
  return lab;
}

TRGB IECIELAB2RGB(TIELAB lab) {
  const long double l = lab.L / 255.0L * 100;
  // -128 reads as +128.
  const long double a1 = lab.a == -128 ? 128 : lab.a;
  const long double b1 = lab.b == -128 ? 128 : lab.b;
  // A signed byte of -127..128 maps linearly to -100..100: 128 gives 100, and 0 gives about -0.39.
  const long double a = (a1 + 127) / 255 * 200 - 100;
  const long double b = (b1 + 127) / 255 * 200 - 100;
  const long double fy = (l + 16) / 116;
  long double x;
  long double y;
  long double z;
  // At or above this L the cubes of the f values are used; below it, the linear formulas.
  if (l >= 7.9996L) {
    x = std::pow(a / 500 + fy, 3);
    y = std::pow(fy, 3);
    z = std::pow(fy - b / 200, 3);
  } else {
    y = l / 903.3L;
    x = a / 3893.5L + y;
    z = y - b / 1557.4L;
  }
  TRGB rgb;
  // The matrix results are brought to bytes by the square root in GammaChannel.
  rgb.r = GammaChannel(2.69L * x - 1.276L * y - 0.414L * z);
  rgb.g = GammaChannel(-1.022L * x + 1.978L * y + 0.044L * z);
  rgb.b = GammaChannel(0.061L * x - 0.224L * y + 1.163L * z);
  return rgb;
}
