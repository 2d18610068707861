// Approximate math of the engine: the same methods and constants in every
// build, so that results agree between the application processor and the MCU.
#include <float.h>
#include <stdint.h>

#include "prulilib/prulilib.h"

// Computes elementary functions from short polynomials, a sine table in whole degrees and
// operations on the bits of floats, without calling a system math library. The templates hold each
// method once, and the extern "C" functions instantiate them for float and double. Control also
// runs the other way: the templates reach exp, log, atan and sqrt through small overloads that
// call the exported functions again, so a power is an exp of a log and an arcsine is an arctangent
// of a square root. A change to one polynomial therefore shifts the results of the functions built
// on it. There is no mutable state.
extern "C" void math_function(void) {}

namespace {

constexpr float kPiF = 3.14159265f;
constexpr double kPi = 3.141592653589793;
// Radius within which inputs are snapped to an exact case: pruli_sqrtf(9e-6f) gives 0, not 0.003.
constexpr float kTolF = 1e-5f;
constexpr double kTol = 1e-7;

float Nanf() { return __builtin_nanf(""); }
float Inff() { return __builtin_inff(); }
double Inf() { return __builtin_inf(); }
// A NaN is the only value unequal to itself; compiler options that assume there are no NaNs would
// remove this test.
bool IsNanF(float x) { return x != x; }
bool IsNan(double x) { return x != x; }
bool IsInfF(float x) { return x == Inff() || x == -Inff(); }
bool IsInf(double x) { return x == Inf() || x == -Inf(); }

uint32_t BitsF(float x) {
  uint32_t u;
  __builtin_memcpy(&u, &x, sizeof(u));
  return u;
}
float FromBitsF(uint32_t u) {
  float x;
  __builtin_memcpy(&x, &u, sizeof(x));
  return x;
}
uint64_t Bits(double x) {
  uint64_t u;
  __builtin_memcpy(&u, &x, sizeof(u));
  return u;
}
double FromBits(uint64_t u) {
  double x;
  __builtin_memcpy(&x, &u, sizeof(x));
  return x;
}

// sin of 0 ... 90 whole degrees.
const float kSinDegrees[91] = {
    0.0f,         0.0174524064f, 0.0348994967f, 0.0523359562f, 0.0697564737f, 0.0871557427f, 0.104528463f, 0.121869343f,
    0.139173101f, 0.156434465f,  0.173648178f,  0.190808995f,  0.207911691f,  0.224951054f,  0.241921896f, 0.258819045f,
    0.275637356f, 0.292371705f,  0.309016994f,  0.325568154f,  0.342020143f,  0.35836795f,   0.374606593f, 0.390731128f,
    0.406736643f, 0.422618262f,  0.438371147f,  0.4539905f,    0.469471563f,  0.48480962f,   0.5f,         0.515038075f,
    0.529919264f, 0.544639035f,  0.559192903f,  0.573576436f,  0.587785252f,  0.601815023f,  0.615661475f, 0.629320391f,
    0.64278761f,  0.656059029f,  0.669130606f,  0.68199836f,   0.69465837f,   0.707106781f,  0.7193398f,   0.731353702f,
    0.743144825f, 0.75470958f,   0.766044443f,  0.777145961f,  0.788010754f,  0.79863551f,   0.809016994f, 0.819152044f,
    0.829037573f, 0.838670568f,  0.848048096f,  0.857167301f,  0.866025404f,  0.874619707f,  0.882947593f, 0.891006524f,
    0.898794046f, 0.906307787f,  0.913545458f,  0.920504853f,  0.927183855f,  0.933580426f,  0.939692621f, 0.945518576f,
    0.951056516f, 0.956304756f,  0.961261696f,  0.965925826f,  0.970295726f,  0.974370065f,  0.978147601f, 0.981627183f,
    0.984807753f, 0.987688341f,  0.990268069f,  0.992546152f,  0.994521895f,  0.996194698f,  0.99756405f,  0.998629535f,
    0.999390827f, 0.999847695f,  1.0f};

// sin of a whole number of degrees in [0, 360).
float SinDegree(int g) {
  // Folds each quadrant onto the table: sin 120 reads entry 60, sin 210 is minus entry 30, sin 300
  // is minus entry 60. An argument outside 0 to 360 would index past the table.
  if (g <= 90) return kSinDegrees[g];
  if (g <= 180) return kSinDegrees[180 - g];
  if (g <= 270) return -kSinDegrees[g - 180];
  return -kSinDegrees[360 - g];
}

// Approximates e^(f/4) for f in [0, 1). The quarter keeps the argument small enough for a short
// polynomial; the caller raises the result to the fourth power.
float PolyExpQuarter(float f) {
  return 1.0f + f * (0.24999869f +
                     f * (0.03125758f + f * (0.002591371f + f * (1.71562e-4f + f * (5.4302e-6f + f * 6.906e-7f)))));
}

// Approximates ln(1 + d) for d in [0, 1]. There is no constant term, so the logarithm of exactly 1
// is exactly 0.
double LogPoly(double d) {
  return d *
         (0.9999964 +
          d * (-0.49987411 +
               d * (0.33179903 +
                    d * (-0.2407338 + d * (0.16765407 + d * (-0.09532939 + d * (0.036088493 - 0.0064535444 * d)))))));
}

// Splits x into e^n * y, with e^n the largest whole power not above x, so that only ln y is left
// for the polynomial. For x = 10: n = 2, y = 10 / 7.389 = 1.353, and 2 + 0.3026 = 2.3026.
template <typename T>
T LogCore(T x, T e, T ln2) {
  // x >= 1.
  T n = 0;
  T en = 1;
  // An infinite x would keep this loop running forever; LogT returns it before coming here.
  while (en * e <= x) {
    en *= e;
    n += 1;
  }
  T y = (x - en) / en + 1;
  // y can reach almost e, but the polynomial covers only 1 to 2. For x = 2.5, y becomes 1.25 and
  // ln 2 is added to n.
  if (y >= 2) {
    y /= 2;
    n += ln2;
  }
  return n + static_cast<T>(LogPoly(static_cast<double>(y - 1)));
}

template <typename T>
T AtanCore(T x, const T* c) {
  // 0 <= x <= 1.
  T x2 = x * x;
  // Only odd powers occur, from x up to x^15, evaluated from the innermost coefficient outwards.
  return x * (c[0] + x2 * (c[1] + x2 * (c[2] + x2 * (c[3] + x2 * (c[4] + x2 * (c[5] + x2 * (c[6] + x2 * c[7])))))));
}

const float kAtanF[8] = {0.99999934f, -0.33329856f,  0.19946536f, -0.13908534f,
                         0.09642004f, -0.055909887f, 0.02186123f, -0.004054058f};
const double kAtanD[8] = {0.9999993329, -0.3332985605, 0.1994653599, -0.1390853351,
                          0.0964200441, -0.0559098861, 0.0218612288, -0.004054058};

double SqrtD(double x) {
  // Newton's method from the float estimate.
  if (x <= 0.0) return 0.0;
  double y = static_cast<double>(pruli_sqrtf(static_cast<float>(x)));
  if (y <= 0.0 || y != y || y > DBL_MAX) y = x < 1.0 ? 1.0 : x;
  // From a good float estimate, each step about doubles the number of correct digits.
  for (int i = 0; i < 6; ++i) y = 0.5 * (y + x / y);
  return y;
}

bool IsIntegral(double y) { return pruli_trunc(y) == y; }
// Infinity counts as integral but not as odd, because its remainder is NaN. Doubles above 2^53 are
// all even.
bool IsOdd(double y) { return IsIntegral(y) && pruli_fmod(pruli_fabs(y), 2.0) == 1.0; }

// What differs between the single and double precision forms.
template <typename T>
struct Precision;
template <>
struct Precision<float> {
  using Int = int32_t;
  // Floats from here on have no fraction, so rounding may return them as they are; smaller ones
  // fit in Int, which makes the cast in Trunc defined.
  static constexpr float kExact = 16777216.0f;  // 2^24
  static constexpr float kTolerance = kTolF;
  static constexpr float kPi = kPiF;
};
template <>
struct Precision<double> {
  using Int = int64_t;
  static constexpr double kExact = 9007199254740992.0;  // 2^53
  static constexpr double kTolerance = kTol;
  // The :: is needed because the member hides the constant of the same name and would otherwise
  // initialize itself.
  static constexpr double kPi = ::kPi;
};

// These overloads let one template body pick the float or double function by argument type.
float Abs(float x) { return pruli_fabsf(x); }
double Abs(double x) { return pruli_fabs(x); }
float Exp(float x) { return pruli_expf(x); }
double Exp(double x) { return pruli_exp(x); }
float Log(float x) { return pruli_logf(x); }
double Log(double x) { return pruli_log(x); }
float Atan(float x) { return pruli_atanf(x); }
double Atan(double x) { return pruli_atan(x); }
template <typename T>
bool IsNanT(T x) {
  return x != x;
}
template <typename T>
bool IsInfT(T x) {
  return x == static_cast<T>(__builtin_inf()) || x == -static_cast<T>(__builtin_inf());
}
template <typename T>
T NanT() {
  return static_cast<T>(__builtin_nan(""));
}
template <typename T>
T InfT() {
  return static_cast<T>(__builtin_inf());
}

float Sqrt(float x) { return pruli_sqrtf(x); }
double Sqrt(double x) { return SqrtD(x); }

// e and ln 2 in the precision of the form.
template <typename T>
T LogT(T x, T e, T ln2) {
  if (IsNanT(x) || x == InfT<T>()) return x;
  if (x < 0) return NanT<T>();
  // Zero has to be caught before the reciprocal: -0 would become minus infinity there and end as
  // NaN.
  if (x == 0) return -InfT<T>();
  if (x < 1) return -LogT(1 / x, e, ln2);
  return LogCore<T>(x, e, ln2);
}

// Logarithms to other bases; non-finite results pass through.
template <typename T>
T ScaledLog(T log, T divisor) {
  return IsNanT(log) || IsInfT(log) ? log : log / divisor;
}

template <typename T>
T AtanT(T x, const T* coefficients) {
  if (IsNanT(x)) return x;
  const T half_pi = Precision<T>::kPi / 2;
  T a = Abs(x);
  // Uses atan(a) = pi/2 - atan(1/a) to keep the polynomial's argument within 0 to 1. For a = 2:
  // 1.5708 - 0.4636 = 1.1071. An infinite a gives 1/a = 0 and so pi/2.
  T r = a > 1 ? half_pi - AtanCore<T>(1 / a, coefficients) : AtanCore<T>(a, coefficients);
  return x < 0 ? -r : r;
}

template <typename T>
T AsinT(T x) {
  if (IsNanT(x) || Abs(x) > 1) return NanT<T>();
  // Half-angle form, whose divisor is at least 1. For x = 0.5: 0.5 / 1.866 = 0.268, its arctangent
  // is 0.2618, doubled 0.5236. The range check above keeps the root's argument from going
  // negative.
  return 2 * Atan(x / (1 + Sqrt(1 - x * x)));
}

// Values beyond the exact integers, infinities and NaN stay as they are.
template <typename T>
bool Unchanged(T x) {
  return IsNanT(x) || Abs(x) > Precision<T>::kExact;
}

template <typename T>
T Trunc(T x) {
  if (Unchanged(x)) return x;
  T t = static_cast<T>(static_cast<typename Precision<T>::Int>(x));
  // An integer has no negative zero, so the sign is put back: -0.4 becomes -0.
  return t == 0 && __builtin_signbit(x) ? -t : t;
}

template <typename T>
T Floor(T x) {
  if (Unchanged(x)) return x;
  T t = Trunc(x);
  // Truncation goes towards zero, so only negative fractions need a step down: -2.5 truncates to
  // -2, then becomes -3.
  return x < t ? t - 1 : t;
}

template <typename T>
T Ceil(T x) {
  if (Unchanged(x)) return x;
  T t = Trunc(x);
  return x > t ? t + 1 : t;
}

template <typename T>
T Round(T x) {
  if (Unchanged(x)) return x;
  T t = Trunc(x);
  // Comparing the fraction rounds halves away from zero (2.5 to 3, -2.5 to -3). Adding 0.5 first
  // would round 0.49999997f up to 1.
  T diff = x - t;
  if (diff >= static_cast<T>(0.5)) return t + 1;
  if (diff <= static_cast<T>(-0.5)) return t - 1;
  return t;
}

template <typename T>
T Fmod(T a, T b) {
  if (IsNanT(a) || IsNanT(b) || IsInfT(a) || b == 0) return NanT<T>();
  if (a == 0 || IsInfT(b)) return a;
  T x = Abs(a);
  T y = Abs(b);
  // Works on magnitudes and takes the sign of a: Fmod(-7, 3) is 7 - 3 * 2 = 1, returned as -1.
  T r = x - y * Trunc(x / y);
  return a < 0 ? -r : r;
}

// `big`: the magnitude from which an operand counts as infinite.
template <typename T>
T Pow(T x, T y, T big) {
  const T tol = Precision<T>::kTolerance;
  // This and the next test precede the NaN check, so NaN to the power 0 and 1 to the power NaN are
  // both 1.
  if (Abs(y) < tol) return 1;
  if (Abs(x - 1) < tol) return 1;
  if (IsNanT(x) || IsNanT(y)) return NanT<T>();
  if (Abs(x) < tol) return y > 0 ? 0 : InfT<T>();
  bool y_inf = Abs(y) >= big;
  bool x_inf = Abs(x) >= big;
  // Must come before the next line, which would treat a magnitude of 1 like a smaller one.
  if (Abs(x + 1) < tol && y_inf) return 1;
  // Infinite when the power grows: a large base with +infinity, or a small one with -infinity, as
  // in 0.5 to the -infinity. Otherwise it is 0.
  if (y_inf) return (y > 0) == (Abs(x) > 1) ? InfT<T>() : 0;
  if (x_inf) {
    bool odd = IsOdd(y);
    if (x > 0) return y > 0 ? InfT<T>() : 0;
    if (y > 0) return odd ? -InfT<T>() : InfT<T>();
    return odd ? -static_cast<T>(0) : 0;
  }
  // A logarithm needs a positive argument, so the magnitude comes from -x and the sign from the
  // parity of y: (-2)^3 is -(e^(3 ln 2)) = -8. A fractional y has no real result.
  if (x < 0) {
    if (!IsIntegral(y)) return NanT<T>();
    T r = Exp(y * Log(-x));
    return IsOdd(y) ? -r : r;
  }
  return Exp(y * Log(x));
}

template <typename T>
T Cbrt(T x) {
  const T tol = Precision<T>::kTolerance;
  if (IsNanT(x) || IsInfT(x)) return x;
  if (Abs(x) < tol) return 0;
  if (Abs(x - 1) < tol) return 1;
  if (Abs(x + 1) < tol) return -1;
  // The root is odd, so it is taken of the magnitude and the sign restored: -27 gives ln 27 / 3 =
  // 1.0986, then about -3.
  T r = Exp(Log(Abs(x)) / 3);
  return x < 0 ? -r : r;
}

template <typename T>
T Atan2(T y, T x) {
  const T tol = Precision<T>::kTolerance;
  const T pi = Precision<T>::kPi;
  if (IsNanT(x) || IsNanT(y)) return NanT<T>();
  // The quotient of two infinities is NaN, so the diagonal of the quadrant is returned directly.
  if (IsInfT(x) && IsInfT(y)) {
    T q = x > 0 ? pi / 4 : 3 * pi / 4;
    return y > 0 ? q : -q;
  }
  if (Abs(y) < tol && x >= 0) return 0;
  if (Abs(x) < tol) return y > 0 ? pi / 2 : -pi / 2;
  T a = Atan(y / x);
  // Atan covers only the right half plane, so the left half is shifted by pi. For y = 1, x = -1:
  // -pi/4 + pi = 3pi/4.
  if (x < 0) return y >= 0 ? a + pi : a - pi;
  return a;
}

}  // namespace

extern "C" {

float pruli_fabsf(float x) { return FromBitsF(BitsF(x) & 0x7FFFFFFFu); }
double pruli_fabs(double x) { return FromBits(Bits(x) & 0x7FFFFFFFFFFFFFFFull); }

float pruli_truncf(float x) { return Trunc(x); }
float pruli_floorf(float x) { return Floor(x); }
float pruli_ceilf(float x) { return Ceil(x); }
float pruli_roundf(float x) { return Round(x); }
double pruli_trunc(double x) { return Trunc(x); }
double pruli_floor(double x) { return Floor(x); }
double pruli_ceil(double x) { return Ceil(x); }
double pruli_round(double x) { return Round(x); }
float pruli_fmodf(float a, float b) { return Fmod(a, b); }
double pruli_fmod(double a, double b) { return Fmod(a, b); }

double pruli_frexp(double x, int* exponent) {
  int e = 0;
  double result;
  if (IsNan(x)) {
    result = x;
  } else if (IsInf(x)) {
    result = x;
  } else if (pruli_fabs(x) < 1e-7) {
    result = 0.0;
  } else {
    uint64_t u = Bits(x);
    int biased = static_cast<int>((u >> 52) & 0x7FF);
    // Leaves a fraction of magnitude in [0.5, 1): for x = 8 the biased exponent is 1026, so e = 4
    // and the fraction is 0.5. Subnormals, which this arithmetic can't split, were already
    // returned as 0.
    e = biased - 1022;
    u = (u & ~(0x7FFull << 52)) | (1022ull << 52);
    result = FromBits(u);
  }
  if (exponent != nullptr) *exponent = e;
  return result;
}

float pruli_expf(float x) {
  if (IsNanF(x)) return x;
  if (x == Inff()) return Inff();
  if (x == -Inff()) return 0.0f;
  if (x >= 88.72284f) return Inff();
  if (x <= -88.72284f) return 0.0f;
  float a = pruli_fabsf(x);
  int n = static_cast<int>(a);
  float f = a - static_cast<float>(n);
  float en = 1.0f;
  float base = 2.7182817f;
  // Builds e^n from the bits of n: for n = 5 it multiplies e^1 and e^4. From n = 64 the last
  // squaring of base overflows, but that value is not used.
  for (int k = n; k > 0; k >>= 1) {
    if (k & 1) en *= base;
    base *= base;
  }
  float p = PolyExpQuarter(f);
  float p2 = p * p;
  float result = en * (p2 * p2);
  return x < 0.0f ? 1.0f / result : result;
}

double pruli_exp(double x) {
  if (IsNan(x)) return x;
  // In this range the result has only float precision; the limit stays below the float overflow
  // point.
  if (pruli_fabs(x) < 88.0) return static_cast<double>(pruli_expf(static_cast<float>(x)));
  if (x >= 709.782712893384) return Inf();
  if (x <= -709.782712893384) return 0.0;
  double a = pruli_fabs(x);
  int n = static_cast<int>(a);
  double f = a - n;
  double en = 1.0;
  double base = 2.718281828459045;
  for (int k = n; k > 0; k >>= 1) {
    if (k & 1) en *= base;
    base *= base;
  }
  // e^f by its series (0 <= f < 1).
  double term = 1.0;
  double ef = 1.0;
  // Each term is f^i / i!. For f below 1, the terms after the nineteenth are too small to change a
  // double.
  for (int i = 1; i < 20; ++i) {
    term *= f / i;
    ef += term;
  }
  double result = en * ef;
  return x < 0.0 ? 1.0 / result : result;
}

float pruli_logf(float x) { return LogT(x, 2.7182817f, 0.6931472f); }
double pruli_log(double x) { return LogT(x, 2.718281828459045, 0.693147180559945); }
float pruli_log2f(float x) { return ScaledLog(pruli_logf(x), 0.6931472f); }
float pruli_log10f(float x) { return ScaledLog(pruli_logf(x), 2.3025851f); }
double pruli_log2(double x) { return ScaledLog(pruli_log(x), 0.693147180559945); }
double pruli_log10(double x) { return ScaledLog(pruli_log(x), 2.302585092994046); }

// Magnitudes from 3.3999e38 on count as infinite for single precision.
float pruli_powf(float x, float y) { return Pow(x, y, 3.3999e38f); }
double pruli_pow(double x, double y) { return Pow(x, y, Inf()); }
float pruli_cbrtf(float x) { return Cbrt(x); }
double pruli_cbrt(double x) { return Cbrt(x); }

float pruli_sqrtf(float x) {
  if (IsNanF(x)) return x;
  if (IsInfF(x)) return x;
  // Tested before the sign, so a tiny negative input gives 0 rather than NaN.
  if (pruli_fabsf(x) < kTolF) return 0.0f;
  if (pruli_fabsf(x - 1.0f) < kTolF) return 1.0f;
  if (x < 0.0f) return Nanf();
  float half = 0.5f * x;
  // Halving and negating the exponent through the bits gives a first estimate of 1 / sqrt(x). It
  // needs a positive normal x, which the returns above ensure.
  float y = FromBitsF(0x5F3759DFu - (BitsF(x) >> 1));
  for (int i = 0; i < 3; ++i) y = y * (1.5f - half * y * y);
  return 1.0f / y;
}

float pruli_sinf(float x) {
  if (IsNanF(x) || IsInfF(x)) return Nanf();
  double degrees = static_cast<double>(x) * (180.0 / kPi);
  double g = pruli_round(degrees);
  int whole = static_cast<int>(pruli_fmod(g, 360.0));
  if (whole < 0) whole += 360;
  // The remainder is at most half a degree, so sin g + delta * cos g is off by less than 4e-5. For
  // x = 0.5: g = 29, delta = -0.00614, result 0.47943.
  double delta = static_cast<double>(x) - g * (kPi / 180.0);
  int cos_degree = (whole + 90) % 360;
  return SinDegree(whole) + static_cast<float>(delta) * SinDegree(cos_degree);
}

float pruli_cosf(float x) { return pruli_sinf(kPiF / 2.0f - x); }

float pruli_tanf(float x) {
  float c = pruli_cosf(x);
  // The cosine is exactly 0 at pruli_tanf(kPiF / 2), which gives NaN instead of a division by
  // zero.
  if (c == 0.0f) return Nanf();
  return pruli_sinf(x) / c;
}

float pruli_atanf(float x) { return AtanT(x, kAtanF); }
double pruli_atan(double x) { return AtanT(x, kAtanD); }
float pruli_atan2f(float y, float x) { return Atan2(y, x); }
double pruli_atan2(double y, double x) { return Atan2(y, x); }

float pruli_asinf(float x) { return AsinT(x); }
double pruli_asin(double x) { return AsinT(x); }

// An argument beyond -1 to 1 is NaN in pruli_asinf and stays NaN here.
float pruli_acosf(float x) { return kPiF / 2.0f - pruli_asinf(x); }

double pruli_acos(double x) { return kPi / 2.0 - pruli_asin(x); }

}  // extern "C"
