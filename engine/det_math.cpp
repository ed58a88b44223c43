/*
 * Computes sine, cosine, arctangent and exponential by reducing the argument to a small interval,
 * evaluating a polynomial there and undoing the reduction. Sin and Cos share Reduce and choose a
 * kernel by quarter turn; SinCosDegrees folds whole turns away before calling them, and Atan2
 * places Atan's result in the right quadrant. No state is kept between calls. The grouping of the
 * sums is part of the result: reordering terms changes the last bits.
 */
#include "engine/det_math.h"

#include <cmath>
#include <limits>

namespace ringshot::engine::dmath {

namespace {

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kPiOver2 = 1.57079632679489655800e+00;

// sin and cos on [-pi/4, pi/4]: minimax polynomials (the classic fdlibm kernels).
double KernelSin(double x) {
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  double z = x * x;
  double v = z * x;
  double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  // The large term x is added last, so the small correction is rounded only once against it.
  return x + v * (S1 + z * r);
}

double KernelCos(double x) {
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  double z = x * x;
  double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  return 1.0 - (0.5 * z - z * r);
}

// x = n * pi/2 + r with |r| <= pi/4 (pi/2 in three parts; the first has 33 bits, so n times it
// is exact for any n a game angle reaches). Returns n mod 4.
int Reduce(double x, double& r) {
  constexpr double pio2_1 = 1.57079632673412561417e+00;
  constexpr double pio2_2 = 6.07710050630396597660e-11, pio2_2t = 2.02226624879595063154e-21;
  constexpr double invpio2 = 6.36619772367581382433e-01;
  // Small angles skip the reduction and keep every bit of x.
  if (std::fabs(x) <= 0.785398163397448279) {
    r = x;
    return 0;
  }
  // The parts of pi/2 are subtracted from largest to smallest, so the digits lost when x and n *
  // pio2_1 nearly cancel are supplied by the smaller parts.
  double n = std::nearbyint(x * invpio2);
  r = ((x - n * pio2_1) - n * pio2_2) - n * pio2_2t;
  // fmod brings n into -3..3 before the cast, so a huge n cannot overflow the integer. Adding 4
  // makes negatives positive: n = -1 gives 3.
  long long q = static_cast<long long>(std::fmod(n, 4.0));
  return static_cast<int>((q % 4 + 4) % 4);
}

}  // namespace

double Sin(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  double r = 0;
  // Adding a quarter turn turns sin into cos, then -sin, then -cos. For x = 2, n is 1 and r is
  // 0.4292, so the result is cos(0.4292) = 0.909.
  switch (Reduce(x, r)) {
    case 0: return KernelSin(r);
    case 1: return KernelCos(r);
    case 2: return -KernelSin(r);
    default: return -KernelCos(r);
  }
}

double Cos(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  double r = 0;
  // Cosine runs the same cycle one quarter ahead: cos, -sin, -cos, sin.
  switch (Reduce(x, r)) {
    case 0: return KernelCos(r);
    case 1: return -KernelSin(r);
    case 2: return -KernelCos(r);
    default: return KernelSin(r);
  }
}

void SinCosDegrees(double degrees, double& s, double& c) {
  if (!std::isfinite(degrees)) {
    s = c = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double d = std::fmod(degrees, 360.0);  // exact
  // Whole quarter turns come out exact, as a player would expect of 90 or 180 degrees.
  if (d == 0) {
    s = 0;
    c = 1;
    return;
  }
  // fmod keeps the sign of its first argument, so d lies between -360 and 360 and each quarter
  // turn has two spellings: 450 arrives as 90, and -270 as itself. Going through radians would
  // leave a cosine near 6e-17 here instead of 0.
  if (d == 90 || d == -270) {
    s = 1;
    c = 0;
    return;
  }
  if (d == 180 || d == -180) {
    s = 0;
    c = -1;
    return;
  }
  if (d == 270 || d == -90) {
    s = -1;
    c = 0;
    return;
  }
  double r = d * (kPi / 180.0);
  s = Sin(r);
  c = Cos(r);
}

double Atan(double x) {
  static constexpr double atanhi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                      9.82793723247329054082e-01, 1.57079632679489655800e+00};
  static constexpr double atanlo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                      1.39033110312309984516e-17, 6.12323399573676603587e-17};
  static constexpr double aT[] = {3.33333333333329318027e-01, -1.99999999998764832476e-01,
                                  1.42857142725034663711e-01, -1.11111104054623557880e-01,
                                  9.09088713343650656196e-02, -7.69187620504482999495e-02,
                                  6.66107313738753120669e-02, -5.83357013379057348645e-02,
                                  4.97687799461593236017e-02, -3.65315727442169155270e-02,
                                  1.62858201153657823623e-02};
  if (std::isnan(x)) return x;
  bool negative = x < 0;
  double a = std::fabs(x);
  // Also catches infinity. Beyond this size 1/a is too small to change pi/2 in a double.
  if (a > 1.0e17) return negative ? -kPiOver2 : kPiOver2;
  int id = -1;
  if (a < 0.4375) {
    // The cubic term is below rounding here, and returning x itself keeps the sign of a negative
    // zero.
    if (a < 1e-9) return x;
  } else if (a < 1.1875) {
    // Each branch uses atan(a) = atan(c) + atan((a - c) / (1 + c * a)) with c = 0.5, 1, 1.5 or
    // infinity, leaving an argument of at most about 0.44 in size. For a = 2, c is 1.5 and the
    // rest is 0.5 / 4 = 0.125, giving 0.9828 + 0.1244 = 1.1071.
    if (a < 0.6875) {
      id = 0;
      a = (2.0 * a - 1.0) / (2.0 + a);
    } else {
      id = 1;
      a = (a - 1.0) / (a + 1.0);
    }
  } else if (a < 2.4375) {
    id = 2;
    a = (a - 1.5) / (1.0 + 1.5 * a);
  } else {
    id = 3;
    a = -1.0 / a;
  }
  double z = a * a;
  double w = z * z;
  // s1 and s2 hold the alternate terms of one polynomial in z, each evaluated in powers of w.
  double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
  double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
  double result = id < 0 ? a - a * (s1 + s2) : atanhi[id] - ((a * (s1 + s2) - atanlo[id]) - a);
  return negative ? -result : result;
}

double Atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  // Signed zeros count: a positive x zero returns y with its sign, a negative one gives pi with
  // the sign of y.
  if (x == 0 && y == 0) return std::signbit(x) ? (std::signbit(y) ? -kPi : kPi) : y;
  if (x == 0) return y > 0 ? kPiOver2 : -kPiOver2;
  // Infinities are settled here because infinity divided by infinity would be NaN.
  if (std::isinf(x) || std::isinf(y)) {
    if (std::isinf(x) && std::isinf(y)) return (x > 0 ? kPi / 4 : 3 * kPi / 4) * (y > 0 ? 1 : -1);
    if (std::isinf(y)) return y > 0 ? kPiOver2 : -kPiOver2;
    return x > 0 ? (std::signbit(y) ? -0.0 : 0.0) : (std::signbit(y) ? -kPi : kPi);
  }
  double t = Atan(std::fabs(y / x));
  if (x > 0) return std::signbit(y) ? -t : t;
  // pi - t, with pi's low part added back.
  constexpr double kPiLo = 1.2246467991473531772e-16;
  // For y = 1 and x = -1, t is pi/4 and the result 3 * pi/4. The sign test uses signbit, so y =
  // -0.0 with negative x gives -pi.
  double r = kPi - (t - kPiLo);
  return std::signbit(y) ? -r : r;
}

double Exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.78) return std::numeric_limits<double>::infinity();
  // Below this, the result is less than half the smallest subnormal and rounds to 0.
  if (x < -745.2) return 0;
  constexpr double ln2hi = 6.93147180369123816490e-01, ln2lo = 1.90821492927058770002e-10;
  constexpr double invln2 = 1.44269504088896338700e+00;
  // Writes e^x as 2^k * e^r. For x = 1, k is 1 and r is 0.3069, so p is 1.3591 and ldexp doubles
  // it to 2.7183. ln2 is split in two so that k * ln2hi is exact.
  double k = std::nearbyint(x * invln2);
  double r = (x - k * ln2hi) - k * ln2lo;  // |r| <= 0.35
  // Taylor series to r^14/14!: the tail is below 1e-17 on this interval. The reciprocal
  // factorials are made by division, which IEEE rounds the same everywhere.
  double inverseFactorial[15];
  inverseFactorial[0] = 1;
  for (int n = 1; n < 15; ++n) inverseFactorial[n] = inverseFactorial[n - 1] / n;
  double p = inverseFactorial[14];
  for (int n = 13; n >= 0; --n) p = p * r + inverseFactorial[n];
  return std::ldexp(p, static_cast<int>(k));
}

}  // namespace ringshot::engine::dmath
