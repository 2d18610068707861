// Approximate math of the engine: the same methods and constants in every
// build, so that results agree between the application processor and the MCU.
#include <float.h>
#include <stdint.h>

#include "prulilib/prulilib.h"

extern "C" void math_function(void) {}

namespace {

constexpr float kPiF = 3.14159265f;
constexpr double kPi = 3.141592653589793;
constexpr float kTolF = 1e-5f;
constexpr double kTol = 1e-7;

float Nanf() { return __builtin_nanf(""); }
double Nan() { return __builtin_nan(""); }
float Inff() { return __builtin_inff(); }
double Inf() { return __builtin_inf(); }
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
    0.0f,         0.0174524064f, 0.0348994967f, 0.0523359562f, 0.0697564737f, 0.0871557427f, 0.104528463f,
    0.121869343f, 0.139173101f,  0.156434465f,  0.173648178f,  0.190808995f,  0.207911691f,  0.224951054f,
    0.241921896f, 0.258819045f,  0.275637356f,  0.292371705f,  0.309016994f,  0.325568154f,  0.342020143f,
    0.35836795f,  0.374606593f,  0.390731128f,  0.406736643f,  0.422618262f,  0.438371147f,  0.4539905f,
    0.469471563f, 0.48480962f,   0.5f,          0.515038075f,  0.529919264f,  0.544639035f,  0.559192903f,
    0.573576436f, 0.587785252f,  0.601815023f,  0.615661475f,  0.629320391f,  0.64278761f,   0.656059029f,
    0.669130606f, 0.68199836f,   0.69465837f,   0.707106781f,  0.7193398f,    0.731353702f,  0.743144825f,
    0.75470958f,  0.766044443f,  0.777145961f,  0.788010754f,  0.79863551f,   0.809016994f,  0.819152044f,
    0.829037573f, 0.838670568f,  0.848048096f,  0.857167301f,  0.866025404f,  0.874619707f,  0.882947593f,
    0.891006524f, 0.898794046f,  0.906307787f,  0.913545458f,  0.920504853f,  0.927183855f,  0.933580426f,
    0.939692621f, 0.945518576f,  0.951056516f,  0.956304756f,  0.961261696f,  0.965925826f,  0.970295726f,
    0.974370065f, 0.978147601f,  0.981627183f,  0.984807753f,  0.987688341f,  0.990268069f,  0.992546152f,
    0.994521895f, 0.996194698f,  0.99756405f,   0.998629535f,  0.999390827f,  0.999847695f,  1.0f};

// sin of a whole number of degrees in [0, 360).
float SinDegree(int g) {
  if (g <= 90) return kSinDegrees[g];
  if (g <= 180) return kSinDegrees[180 - g];
  if (g <= 270) return -kSinDegrees[g - 180];
  return -kSinDegrees[360 - g];
}

float PolyExpQuarter(float f) {
  return 1.0f + f * (0.24999869f + f * (0.03125758f + f * (0.002591371f +
                                                           f * (1.71562e-4f + f * (5.4302e-6f + f * 6.906e-7f)))));
}

double LogPoly(double d) {
  return d * (0.9999964 + d * (-0.49987411 + d * (0.33179903 + d * (-0.2407338 +
                                                                      d * (0.16765407 +
                                                                           d * (-0.09532939 +
                                                                                d * (0.036088493 -
                                                                                     0.0064535444 * d)))))));
}

template <typename T>
T LogCore(T x, T e, T ln2) {
  // x >= 1.
  T n = 0;
  T en = 1;
  while (en * e <= x) {
    en *= e;
    n += 1;
  }
  T y = (x - en) / en + 1;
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
  return x * (c[0] + x2 * (c[1] + x2 * (c[2] + x2 * (c[3] + x2 * (c[4] + x2 * (c[5] + x2 * (c[6] + x2 * c[7])))))));
}

const float kAtanF[8] = {0.99999934f, -0.33329856f, 0.19946536f, -0.13908534f,
                         0.09642004f, -0.055909887f, 0.02186123f, -0.004054058f};
const double kAtanD[8] = {0.9999993329, -0.3332985605, 0.1994653599, -0.1390853351,
                          0.0964200441, -0.0559098861, 0.0218612288, -0.004054058};

double SqrtD(double x) {
  // Newton's method from the float estimate.
  if (x <= 0.0) return 0.0;
  double y = static_cast<double>(pruli_sqrtf(static_cast<float>(x)));
  if (y <= 0.0 || y != y || y > DBL_MAX) y = x < 1.0 ? 1.0 : x;
  for (int i = 0; i < 6; ++i) y = 0.5 * (y + x / y);
  return y;
}

bool IsIntegral(double y) { return pruli_trunc(y) == y; }
bool IsOdd(double y) { return IsIntegral(y) && pruli_fmod(pruli_fabs(y), 2.0) == 1.0; }

}  // namespace

extern "C" {

float pruli_fabsf(float x) { return FromBitsF(BitsF(x) & 0x7FFFFFFFu); }
double pruli_fabs(double x) { return FromBits(Bits(x) & 0x7FFFFFFFFFFFFFFFull); }

float pruli_truncf(float x) {
  if (IsNanF(x) || pruli_fabsf(x) > 16777216.0f) return x;
  float t = static_cast<float>(static_cast<int32_t>(x));
  return t == 0.0f && BitsF(x) >> 31 ? -0.0f : t;
}
float pruli_floorf(float x) {
  if (IsNanF(x) || pruli_fabsf(x) > 16777216.0f) return x;
  float t = pruli_truncf(x);
  return x < t ? t - 1.0f : t;
}
float pruli_ceilf(float x) {
  if (IsNanF(x) || pruli_fabsf(x) > 16777216.0f) return x;
  float t = pruli_truncf(x);
  return x > t ? t + 1.0f : t;
}
float pruli_roundf(float x) {
  if (IsNanF(x) || pruli_fabsf(x) > 16777216.0f) return x;
  float t = pruli_truncf(x);
  float diff = x - t;
  if (diff >= 0.5f) return t + 1.0f;
  if (diff <= -0.5f) return t - 1.0f;
  return t;
}

double pruli_trunc(double x) {
  if (IsNan(x) || pruli_fabs(x) > 9007199254740992.0) return x;
  double t = static_cast<double>(static_cast<int64_t>(x));
  return t == 0.0 && Bits(x) >> 63 ? -0.0 : t;
}
double pruli_floor(double x) {
  if (IsNan(x) || pruli_fabs(x) > 9007199254740992.0) return x;
  double t = pruli_trunc(x);
  return x < t ? t - 1.0 : t;
}
double pruli_ceil(double x) {
  if (IsNan(x) || pruli_fabs(x) > 9007199254740992.0) return x;
  double t = pruli_trunc(x);
  return x > t ? t + 1.0 : t;
}
double pruli_round(double x) {
  if (IsNan(x) || pruli_fabs(x) > 9007199254740992.0) return x;
  double t = pruli_trunc(x);
  double diff = x - t;
  if (diff >= 0.5) return t + 1.0;
  if (diff <= -0.5) return t - 1.0;
  return t;
}

float pruli_fmodf(float a, float b) {
  if (IsNanF(a) || IsNanF(b) || IsInfF(a) || b == 0.0f) return Nanf();
  if (a == 0.0f || IsInfF(b)) return a;
  float x = pruli_fabsf(a);
  float y = pruli_fabsf(b);
  float r = x - y * pruli_truncf(x / y);
  return a < 0.0f ? -r : r;
}

double pruli_fmod(double a, double b) {
  if (IsNan(a) || IsNan(b) || IsInf(a) || b == 0.0) return Nan();
  if (a == 0.0 || IsInf(b)) return a;
  double x = pruli_fabs(a);
  double y = pruli_fabs(b);
  double r = x - y * pruli_trunc(x / y);
  return a < 0.0 ? -r : r;
}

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
  for (int i = 1; i < 20; ++i) {
    term *= f / i;
    ef += term;
  }
  double result = en * ef;
  return x < 0.0 ? 1.0 / result : result;
}

float pruli_logf(float x) {
  if (IsNanF(x)) return x;
  if (x == Inff()) return x;
  if (x < 0.0f) return Nanf();
  if (x == 0.0f) return -Inff();
  if (x < 1.0f) return -pruli_logf(1.0f / x);
  return LogCore<float>(x, 2.7182817f, 0.6931472f);
}

double pruli_log(double x) {
  if (IsNan(x)) return x;
  if (x == Inf()) return x;
  if (x < 0.0) return Nan();
  if (x == 0.0) return -Inf();
  if (x < 1.0) return -pruli_log(1.0 / x);
  return LogCore<double>(x, 2.718281828459045, 0.693147180559945);
}

float pruli_log2f(float x) {
  float l = pruli_logf(x);
  return IsNanF(l) || IsInfF(l) ? l : l / 0.6931472f;
}
float pruli_log10f(float x) {
  float l = pruli_logf(x);
  return IsNanF(l) || IsInfF(l) ? l : l / 2.3025851f;
}
double pruli_log2(double x) {
  double l = pruli_log(x);
  return IsNan(l) || IsInf(l) ? l : l / 0.693147180559945;
}
double pruli_log10(double x) {
  double l = pruli_log(x);
  return IsNan(l) || IsInf(l) ? l : l / 2.302585092994046;
}

float pruli_powf(float x, float y) {
  if (pruli_fabsf(y) < kTolF) return 1.0f;
  if (pruli_fabsf(x - 1.0f) < kTolF) return 1.0f;
  if (IsNanF(x) || IsNanF(y)) return Nanf();
  if (pruli_fabsf(x) < kTolF) return y > 0.0f ? 0.0f : Inff();
  const float kBig = 3.3999e38f;
  bool y_inf = pruli_fabsf(y) >= kBig;
  bool x_inf = pruli_fabsf(x) >= kBig;
  if (pruli_fabsf(x + 1.0f) < kTolF && y_inf) return 1.0f;
  if (y_inf) {
    bool big = pruli_fabsf(x) > 1.0f;
    return (y > 0.0f) == big ? Inff() : 0.0f;
  }
  if (x_inf) {
    bool odd = IsOdd(y);
    if (x > 0.0f) return y > 0.0f ? Inff() : 0.0f;
    if (y > 0.0f) return odd ? -Inff() : Inff();
    return odd ? -0.0f : 0.0f;
  }
  if (x < 0.0f) {
    if (!IsIntegral(y)) return Nanf();
    float r = pruli_expf(y * pruli_logf(-x));
    return IsOdd(y) ? -r : r;
  }
  return pruli_expf(y * pruli_logf(x));
}

double pruli_pow(double x, double y) {
  if (pruli_fabs(y) < kTol) return 1.0;
  if (pruli_fabs(x - 1.0) < kTol) return 1.0;
  if (IsNan(x) || IsNan(y)) return Nan();
  if (pruli_fabs(x) < kTol) return y > 0.0 ? 0.0 : Inf();
  if (pruli_fabs(x + 1.0) < kTol && IsInf(y)) return 1.0;
  if (IsInf(y)) {
    bool big = pruli_fabs(x) > 1.0;
    return (y > 0.0) == big ? Inf() : 0.0;
  }
  if (IsInf(x)) {
    bool odd = IsOdd(y);
    if (x > 0.0) return y > 0.0 ? Inf() : 0.0;
    if (y > 0.0) return odd ? -Inf() : Inf();
    return odd ? -0.0 : 0.0;
  }
  if (x < 0.0) {
    if (!IsIntegral(y)) return Nan();
    double r = pruli_exp(y * pruli_log(-x));
    return IsOdd(y) ? -r : r;
  }
  return pruli_exp(y * pruli_log(x));
}

float pruli_cbrtf(float x) {
  if (IsNanF(x) || IsInfF(x)) return x;
  if (pruli_fabsf(x) < kTolF) return 0.0f;
  if (pruli_fabsf(x - 1.0f) < kTolF) return 1.0f;
  if (pruli_fabsf(x + 1.0f) < kTolF) return -1.0f;
  float r = pruli_expf(pruli_logf(pruli_fabsf(x)) / 3.0f);
  return x < 0.0f ? -r : r;
}

double pruli_cbrt(double x) {
  if (IsNan(x) || IsInf(x)) return x;
  if (pruli_fabs(x) < kTol) return 0.0;
  if (pruli_fabs(x - 1.0) < kTol) return 1.0;
  if (pruli_fabs(x + 1.0) < kTol) return -1.0;
  double r = pruli_exp(pruli_log(pruli_fabs(x)) / 3.0);
  return x < 0.0 ? -r : r;
}

float pruli_sqrtf(float x) {
  if (IsNanF(x)) return x;
  if (IsInfF(x)) return x;
  if (pruli_fabsf(x) < kTolF) return 0.0f;
  if (pruli_fabsf(x - 1.0f) < kTolF) return 1.0f;
  if (x < 0.0f) return Nanf();
  float half = 0.5f * x;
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
  double delta = static_cast<double>(x) - g * (kPi / 180.0);
  int cos_degree = (whole + 90) % 360;
  return SinDegree(whole) + static_cast<float>(delta) * SinDegree(cos_degree);
}

float pruli_cosf(float x) { return pruli_sinf(kPiF / 2.0f - x); }

float pruli_tanf(float x) {
  float c = pruli_cosf(x);
  if (c == 0.0f) return Nanf();
  return pruli_sinf(x) / c;
}

float pruli_atanf(float x) {
  if (IsNanF(x)) return x;
  float a = pruli_fabsf(x);
  float r = a > 1.0f ? kPiF / 2.0f - AtanCore<float>(1.0f / a, kAtanF) : AtanCore<float>(a, kAtanF);
  return x < 0.0f ? -r : r;
}

double pruli_atan(double x) {
  if (IsNan(x)) return x;
  double a = pruli_fabs(x);
  double r = a > 1.0 ? kPi / 2.0 - AtanCore<double>(1.0 / a, kAtanD) : AtanCore<double>(a, kAtanD);
  return x < 0.0 ? -r : r;
}

float pruli_atan2f(float y, float x) {
  if (IsNanF(x) || IsNanF(y)) return Nanf();
  if (IsInfF(x) && IsInfF(y)) {
    float q = x > 0.0f ? kPiF / 4.0f : 3.0f * kPiF / 4.0f;
    return y > 0.0f ? q : -q;
  }
  if (pruli_fabsf(y) < kTolF && x >= 0.0f) return 0.0f;
  if (pruli_fabsf(x) < kTolF) return y > 0.0f ? kPiF / 2.0f : -kPiF / 2.0f;
  float a = pruli_atanf(y / x);
  if (x < 0.0f) return y >= 0.0f ? a + kPiF : a - kPiF;
  return a;
}

double pruli_atan2(double y, double x) {
  if (IsNan(x) || IsNan(y)) return Nan();
  if (IsInf(x) && IsInf(y)) {
    double q = x > 0.0 ? kPi / 4.0 : 3.0 * kPi / 4.0;
    return y > 0.0 ? q : -q;
  }
  if (pruli_fabs(y) < kTol && x >= 0.0) return 0.0;
  if (pruli_fabs(x) < kTol) return y > 0.0 ? kPi / 2.0 : -kPi / 2.0;
  double a = pruli_atan(y / x);
  if (x < 0.0) return y >= 0.0 ? a + kPi : a - kPi;
  return a;
}

float pruli_asinf(float x) {
  if (IsNanF(x) || pruli_fabsf(x) > 1.0f) return Nanf();
  return 2.0f * pruli_atanf(x / (1.0f + pruli_sqrtf(1.0f - x * x)));
}

double pruli_asin(double x) {
  if (IsNan(x) || pruli_fabs(x) > 1.0) return Nan();
  return 2.0 * pruli_atan(x / (1.0 + SqrtD(1.0 - x * x)));
}

float pruli_acosf(float x) { return kPiF / 2.0f - pruli_asinf(x); }

double pruli_acos(double x) { return kPi / 2.0 - pruli_asin(x); }

}  // extern "C"
