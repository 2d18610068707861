#include "src/core/SkScanline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skstub {

int32_t ToFixed(double v) {
  // Beyond about 8 million pixels (or not a number) the grid ends.
  constexpr double kLimit = 2147483392.0 / 256.0;
  if (!(v >= -kLimit)) return v != v ? 0 : -2147483392;
  if (v > kLimit) return 2147483392;
  return static_cast<int32_t>(std::nearbyint(v * 256.0));
}

namespace {

// Crossings of one sub-row sorted by insertion, up to this many.
constexpr size_t kInsertionSortLimit = 32;

// Coverage (512 a pixel in each sub-row) to 8 bits: 255 / (15 * 512) is
// 17 / 512.
inline int CoverageToAlpha(int32_t c) { return (c * 17 + 256) >> 9; }

// a * b / 255 on bytes, rounded as the compositor rounds a lerp.
inline uint32_t MulLerp(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 0x7f;
  return (t + (t >> 8)) >> 8;
}

// a * b / 255 on bytes, rounded to nearest.
inline uint32_t MulRound(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

#if defined(__SSE2__)
// (t + (t >> 8)) >> 8 in each 16-bit lane, the last step of x * n / 255 on
// bytes (t = x * n plus the rounding bias, below 2^16): the high half of
// t * 257, one multiplication for two shifts and an addition.
inline __m128i Shift255(__m128i t) { return _mm_mulhi_epu16(t, _mm_set1_epi16(257)); }
#endif

// Paints `count` BGRA pixels from `p` with the scaled source `s` (B, G, R, A
// already multiplied by the coverage) over what is there scaled by `n`:
// each byte becomes s + MulLerp(byte, n), kept to 8 bits (`lerp`), or
// min(255, s + MulRound(byte, n)). Four pixels a step with SSE2 where it is
// there, by the same arithmetic on 16-bit lanes, the last few too.
template <bool kLerp>
void BlendSpan(uint8_t* p, int count, const uint32_t s[4], uint32_t n) {
  int k = 0;
#if defined(__SSE2__)
  if (count > 0) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(n));
    const __m128i bias = _mm_set1_epi16(kLerp ? 0x7f : 0x80);
    const __m128i low = _mm_set1_epi16(0xff);
    const __m128i src = _mm_setr_epi16(
        static_cast<int16_t>(s[0]), static_cast<int16_t>(s[1]), static_cast<int16_t>(s[2]), static_cast<int16_t>(s[3]),
        static_cast<int16_t>(s[0]), static_cast<int16_t>(s[1]), static_cast<int16_t>(s[2]), static_cast<int16_t>(s[3]));
    auto mul = [&](__m128i x) {
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, scale), bias);
      return Shift255(t);
    };
    auto blend = [&](__m128i px) {
      __m128i lo = mul(_mm_unpacklo_epi8(px, zero)), hi = mul(_mm_unpackhi_epi8(px, zero));
      if (kLerp) {
        lo = _mm_and_si128(_mm_add_epi16(lo, src), low);
        hi = _mm_and_si128(_mm_add_epi16(hi, src), low);
        return _mm_packus_epi16(lo, hi);
      }
      return _mm_adds_epu8(_mm_packus_epi16(lo, hi), _mm_packus_epi16(src, src));
    };
    for (; k + 4 <= count; k += 4, p += 16) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), blend(px));
    }
    // The last one to three pixels by the same lanes, through a copy.
    if (k < count) {
      const size_t bytes = static_cast<size_t>(count - k) * 4;
      alignas(16) uint8_t rest[16] = {};
      std::memcpy(rest, p, bytes);
      _mm_store_si128(reinterpret_cast<__m128i*>(rest), blend(_mm_load_si128(reinterpret_cast<const __m128i*>(rest))));
      std::memcpy(p, rest, bytes);
    }
    return;
  }
#endif
  for (; k < count; ++k, p += 4) {
    for (int c = 0; c < 4; ++c) {
      p[c] = kLerp ? static_cast<uint8_t>(s[c] + MulLerp(p[c], n))
                   : static_cast<uint8_t>(std::min<uint32_t>(255, s[c] + MulRound(p[c], n)));
    }
  }
}

// x * n / 255 on the two bytes of `x` held in its 16-bit halves (each below
// 256), rounded as MulLerp (`bias` 0x7f) or MulRound (0x80).
inline uint32_t MulPair(uint32_t x, uint32_t n, uint32_t bias) {
  const uint32_t t = x * n + bias * 0x00010001u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Paints one BGRA pixel at `p` as BlendSpan does, from the colour `value`
// (B, G, R, A bytes in a word as memory holds them) at coverage `m`: two
// channels a multiplication.
template <bool kLerp>
inline void BlendPixel(uint8_t* p, uint32_t value, uint32_t m) {
#if defined(__SSE2__)
  if (kLerp) {
    // The colour's lanes and the pixel's side by side, scaled by m and
    // 255 - m in one multiplication.
    int px32;
    std::memcpy(&px32, p, 4);
    const __m128i both = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(value)), _mm_cvtsi32_si128(px32)), _mm_setzero_si128());
    const __m128i scale =
        _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(m)), _mm_set1_epi16(static_cast<int16_t>(255 - m)));
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(both, scale), _mm_set1_epi16(0x7f));
    t = Shift255(t);
    t = _mm_and_si128(_mm_add_epi16(t, _mm_srli_si128(t, 8)), _mm_set1_epi16(0xff));
    const int out = _mm_cvtsi128_si32(_mm_packus_epi16(t, t));
    std::memcpy(p, &out, 4);
    return;
  }
#endif
  uint32_t px;
  std::memcpy(&px, p, 4);
  const uint32_t sLow = value & 0x00FF00FFu, sHigh = (value >> 8) & 0x00FF00FFu;
  const uint32_t pLow = px & 0x00FF00FFu, pHigh = (px >> 8) & 0x00FF00FFu;
  uint32_t low, high;
  if (kLerp) {
    low = (MulPair(sLow, m, 0x7f) + MulPair(pLow, 255 - m, 0x7f)) & 0x00FF00FFu;
    high = (MulPair(sHigh, m, 0x7f) + MulPair(pHigh, 255 - m, 0x7f)) & 0x00FF00FFu;
  } else {
    const uint32_t scaledLow = MulPair(sLow, m, 0x80), scaledHigh = MulPair(sHigh, m, 0x80);
    const uint32_t n = 255 - (scaledHigh >> 16);
    low = scaledLow + MulPair(pLow, n, 0x80);
    high = scaledHigh + MulPair(pHigh, n, 0x80);
    // Held at 255: a half past 255 has its bit 8 set.
    low = (low | (((low >> 8) & 0x00010001u) * 0xFF)) & 0x00FF00FFu;
    high = (high | (((high >> 8) & 0x00010001u) * 0xFF)) & 0x00FF00FFu;
  }
  px = low | (high << 8);
  std::memcpy(p, &px, 4);
}

// Sets `count` pixels from `p` to `value`, four a step with SSE2 where it is
// there.
inline void FillSpan(uint8_t* p, int count, uint32_t value) {
  int k = 0;
#if defined(__SSE2__)
  if (count >= 4) {
    // The last four pixels stored first, then four a step up to them.
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * (count - 4)), four);
    for (; k + 4 < count; k += 4, p += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four);
    return;
  }
#endif
  for (; k < count; ++k, p += 4) std::memcpy(p, &value, 4);
}

// Ceiling of n / d for d > 0.
inline int64_t CeilDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }
// Floor of n / d for d > 0.
inline int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// Sub-row `s` is sampled at (s + 1/2) / 15 pixels, on the fixed-point grid
// (256 a pixel) times 30: (2s + 1) * 256.

double ErrorSquared(FixedPoint a, FixedPoint b, FixedPoint c, FixedPoint d) {
  double bdx = (b.x - a.x) / 256.0, bdy = (b.y - a.y) / 256.0;
  double cdx = (c.x - a.x) / 256.0, cdy = (c.y - a.y) / 256.0;
  if (a != d) {
    // The control points' distances from the chord a-d (or its ends).
    double dx = (d.x - a.x) / 256.0, dy = (d.y - a.y) / 256.0;
    double v = dx * dx + dy * dy;
    // A point's offset from the chord's nearest point.
    auto fromChord = [&](double* px, double* py) {
      const double u = *px * dx + *py * dy;
      if (u <= 0) return;
      const double t = u >= v ? 1.0 : u / v;
      *px -= t * dx;
      *py -= t * dy;
    };
    fromChord(&bdx, &bdy);
    fromChord(&cdx, &cdy);
  }
  double berr = bdx * bdx + bdy * bdy, cerr = cdx * cdx + cdy * cdy;
  return berr > cerr ? berr : cerr;
}

inline FixedPoint Half(FixedPoint a, FixedPoint b) { return {a.x + ((b.x - a.x) >> 1), a.y + ((b.y - a.y) >> 1)}; }

}  // namespace

void ScanConverter::reset() {
  fEdges.clear();
  fX0 = fY0 = INT64_MAX;
  fX1 = fY1 = INT64_MIN;
  fOpen = false;
  fContours = 0;
  fConvexWinding = 0;
  fFirstWinding = 0;
  fSampledRows = false;
}

void ScanConverter::addEdge(FixedPoint a, FixedPoint b) {
  if (a.y == b.y) return;  // horizontal edges cover nothing
  int dir = 1;
  if (a.y > b.y) {
    std::swap(a, b);
    dir = -1;
  }
  // Heights on the sub-row grid, rounded.
  const int64_t top = (static_cast<int64_t>(a.y) * kSubRows + 128) >> 8;
  const int64_t bottom = (static_cast<int64_t>(b.y) * kSubRows + 128) >> 8;
  if (top >= bottom) return;  // between two samples
  fEdges.push_back({a.x, a.y, static_cast<int64_t>(b.x) - a.x, static_cast<int64_t>(b.y) - a.y, top, bottom, dir});
  fX0 = std::min({fX0, static_cast<int64_t>(a.x), static_cast<int64_t>(b.x)});
  fX1 = std::max({fX1, static_cast<int64_t>(a.x), static_cast<int64_t>(b.x)});
  fY0 = std::min(fY0, top);
  fY1 = std::max(fY1, bottom);
}

void ScanConverter::moveTo(FixedPoint p) {
  close();
  fStart = fLast = p;
  fOpen = true;
  fFirstStep = fLastStep = {0, 0};
  fTurns = fFlipsX = fFlipsY = fSignX = fSignY = fFirstSignX = fFirstSignY = 0;
}

namespace {
// The side `b` turns to from `a` (bit 0 left, 1 right, 2 straight back).
int Turn(ScanConverter::Step a, ScanConverter::Step b) {
  const __int128 cross = static_cast<__int128>(a.x) * b.y - static_cast<__int128>(a.y) * b.x;
  if (cross > 0) return 1;
  if (cross < 0) return 2;
  const __int128 dot = static_cast<__int128>(a.x) * b.x + static_cast<__int128>(a.y) * b.y;
  return dot < 0 ? 4 : 0;
}
// Counts a change of sign from `*last` to `sign` (0: no step that way).
void Flip(int sign, int* last, int* first, int* flips) {
  if (sign == 0) return;
  if (*last != 0 && sign != *last) ++*flips;
  if (*first == 0) *first = sign;
  *last = sign;
}
}  // namespace

void ScanConverter::turnTo(FixedPoint p) {
  if (p == fLast) return;
  const Step step{static_cast<int64_t>(p.x) - fLast.x, static_cast<int64_t>(p.y) - fLast.y};
  if (fFirstStep.x == 0 && fFirstStep.y == 0) {
    fFirstStep = step;
  } else {
    fTurns |= Turn(fLastStep, step);
  }
  fLastStep = step;
  Flip((step.x > 0) - (step.x < 0), &fSignX, &fFirstSignX, &fFlipsX);
  Flip((step.y > 0) - (step.y < 0), &fSignY, &fFirstSignY, &fFlipsY);
}

void ScanConverter::endContour() {
  if (fFirstStep.x == 0 && fFirstStep.y == 0) return;  // no length
  ++fContours;
  fTurns |= Turn(fLastStep, fFirstStep);
  // Round the corner back to the first step.
  int lastX = fSignX, lastY = fSignY, firstX = fFirstSignX, firstY = fFirstSignY;
  Flip(fFirstSignX, &lastX, &firstX, &fFlipsX);
  Flip(fFirstSignY, &lastY, &firstY, &fFlipsY);
  // Turning one way only, once round: a convex contour. Turning left on a
  // grid whose y runs down, its inside lies right of its edges going down.
  const bool convex = (fTurns == 1 || fTurns == 2) && fFlipsX <= 2 && fFlipsY <= 2;
  fConvexWinding = fContours == 1 && convex ? (fTurns == 1 ? -1 : 1) : 0;
  if (fContours == 1) fFirstWinding = fConvexWinding;
}

void ScanConverter::nestInFirst() {
  close();
  fConvexWinding = fFirstWinding;
}

void ScanConverter::sampleRow(int32_t y) {
  if (fEdges.empty() || fX0 < INT32_MIN || fX0 > INT32_MAX || y <= -(1 << 22) || y >= (1 << 22)) return;
  const int64_t k0 = int64_t{y} * kSubRows, k1 = k0 + kSubRows;
  if (k1 <= fY0 || k0 >= fY1) return;
  // Down and up at one x in the row's middle sub-rows: the two edges cancel
  // wherever they fall, and the bounds keep their pixels.
  const auto x = static_cast<int32_t>(fX0);
  const FixedPoint a{x, y * 256 + 102}, b{x, y * 256 + 154};
  fSampledRows = true;
  addEdge(a, b);
  addEdge(b, a);
}

void ScanConverter::lineTo(FixedPoint p) {
  if (!fOpen) moveTo(fLast);
  addEdge(fLast, p);
  turnTo(p);
  fLast = p;
}

void ScanConverter::close() {
  if (fOpen) {
    if (fLast != fStart) {
      addEdge(fLast, fStart);
      turnTo(fStart);
    }
    endContour();
  }
  fLast = fStart;
  fOpen = false;
}

void ScanConverter::flatten(FixedPoint a, FixedPoint b, FixedPoint c, FixedPoint d, double toleranceSquared,
                            int depth) {
  if (depth == 0 || ErrorSquared(a, b, c, d) < toleranceSquared) {
    if (a != fFlatLast) {
      fFlat.push_back(a);
      fFlatLast = a;
    }
    return;
  }
  FixedPoint ab = Half(a, b), bc = Half(b, c), cd = Half(c, d);
  FixedPoint abbc = Half(ab, bc), bccd = Half(bc, cd);
  FixedPoint mid = Half(abbc, bccd);
  flatten(a, ab, abbc, mid, toleranceSquared, depth - 1);
  flatten(mid, bccd, cd, d, toleranceSquared, depth - 1);
}

void ScanConverter::cubicTo(FixedPoint b, FixedPoint c, FixedPoint d, double tolerance) {
  if (!fOpen) moveTo(fLast);
  FixedPoint a = fLast;
  if (a == b && c == d) {  // no tangents: a straight line
    lineTo(d);
    return;
  }
  // Halving and the error measure use only the points' offsets from the
  // start, so a curve flattens into the same pieces wherever it lies: the
  // pieces of recently flattened curves are kept by their offsets (the
  // same curve in the next frame, a copy of it elsewhere).
  const FixedPoint rb{b.x - a.x, b.y - a.y}, rc{c.x - a.x, c.y - a.y}, rd{d.x - a.x, d.y - a.y};
  const bool small =
      std::abs(static_cast<int64_t>(rb.x)) < (1 << 28) && std::abs(static_cast<int64_t>(rb.y)) < (1 << 28) &&
      std::abs(static_cast<int64_t>(rc.x)) < (1 << 28) && std::abs(static_cast<int64_t>(rc.y)) < (1 << 28) &&
      std::abs(static_cast<int64_t>(rd.x)) < (1 << 28) && std::abs(static_cast<int64_t>(rd.y)) < (1 << 28);
  FlatCurve* kept = nullptr;
  if (small) {
    if (fFlatCurves.empty()) fFlatCurves.resize(kFlatCurves);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int32_t v : {rb.x, rb.y, rc.x, rc.y, rd.x, rd.y}) h = (h ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
    uint64_t t;
    std::memcpy(&t, &tolerance, sizeof t);
    h = (h ^ t) * 0x100000001B3ull;
    kept = &fFlatCurves[(h >> 32) % kFlatCurves];
    if (kept->count >= 0 && kept->b == rb && kept->c == rc && kept->d == rd &&
        std::memcmp(&kept->tolerance, &tolerance, sizeof tolerance) == 0) {
      for (int i = 0; i < kept->count; ++i) lineTo({a.x + kept->points[i].x, a.y + kept->points[i].y});
      if (d != fLast) lineTo(d);
      return;
    }
  }
  fFlat.clear();
  fFlatLast = a;
  // Halving on the grid ends in pieces of no length, which lie within any
  // tolerance; the depth only bounds the work for pieces that far out.
  flatten(a, b, c, d, tolerance * tolerance, 40);
  if (kept != nullptr) {
    kept->count = -1;
    if (fFlat.size() <= FlatCurve::kMaxPoints) {
      kept->b = rb;
      kept->c = rc;
      kept->d = rd;
      kept->tolerance = tolerance;
      for (size_t i = 0; i < fFlat.size(); ++i) kept->points[i] = {fFlat[i].x - a.x, fFlat[i].y - a.y};
      kept->count = static_cast<int>(fFlat.size());
    }
  }
  for (const FixedPoint& p : fFlat) lineTo(p);
  if (d != fLast) lineTo(d);
}

SkIRect ScanConverter::bounds() const {
  if (fEdges.empty()) return SkIRect::MakeEmpty();
  return SkIRect::MakeLTRB(static_cast<int32_t>(FloorDiv(fX0, 256)), static_cast<int32_t>(FloorDiv(fY0, kSubRows)),
                           static_cast<int32_t>(CeilDiv(fX1, 256)) + 1,
                           static_cast<int32_t>(CeilDiv(fY1, kSubRows)) + 1);
}

template <bool kRange, bool kSpanned>
inline void ScanConverter::cell(int64_t ix, int32_t height, int32_t area) {
  int64_t i = ix - fLeft;
  if (i < 0) {
    i = 0;  // covers every pixel to the right
    area = 0;
  } else if (i >= fWidth) {
    return;
  }
  if constexpr (kSpanned) {
  } else if constexpr (kRange) {
    fTouchedLo[fSide] = std::min(fTouchedLo[fSide], i);
    fTouchedHi[fSide] = std::max(fTouchedHi[fSide], i);
  } else if (!fTouched[i]) {
    fTouched[i] = 1;
    fCells.push_back(static_cast<int32_t>(i));
  }
  fHeight[i] += height;
  fArea[i] += area;
}

// A full pixel row's part of an edge, from x1 at its top to x2 at its
// bottom (on the grid), rendered as the area it leaves to its right, in
// whole sub-rows per column.
template <class Cell>
void ScanConverter::renderFullRow(int64_t x1, int64_t x2, int sign, Cell&& add) {
  int64_t ix1 = x1 >> 8, ix2 = x2 >> 8;
  int32_t fx1 = static_cast<int32_t>(x1 & 255), fx2 = static_cast<int32_t>(x2 & 255);
  if (ix1 == ix2) {
    add(ix1, sign * kSubRows, sign * (fx1 + fx2) * kSubRows);
    return;
  }
  const int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  if (ix2 < ix1) {
    std::swap(ix1, ix2);
    std::swap(fx1, fx2);
  }
  // Numerators up to a column's sub-rows (15 * 256) over the width: by a
  // multiplication with the width's reciprocal, kept for the last two
  // widths (a row's two edges each move by about the same width every row),
  // which is exact for n * dx below 2^32.
  uint64_t reciprocal;
  if (fDivisor[0] == dx) {
    reciprocal = fReciprocal[0];
  } else if (fDivisor[1] == dx) {
    reciprocal = fReciprocal[1];
  } else {
    reciprocal =
        dx <= kSubRows * 256 ? ((uint64_t{1} << 32) + static_cast<uint64_t>(dx) - 1) / static_cast<uint64_t>(dx) : 0;
    fDivisor[1] = fDivisor[0];
    fReciprocal[1] = fReciprocal[0];
    fDivisor[0] = dx;
    fReciprocal[0] = reciprocal;
  }
  auto divide = [dx, reciprocal](int64_t n, int64_t* q, int64_t* r) {
    if (dx > n) {
      *q = 0;
      *r = n;
      return;
    }
    *q = static_cast<int64_t>((static_cast<uint64_t>(n) * reciprocal) >> 32);
    *r = n - *q * dx;
  };
  const int64_t tmp = static_cast<int64_t>(256 - fx1) * kSubRows;
  int64_t yq, yr;
  divide(tmp, &yq, &yr);
  add(ix1, sign * static_cast<int32_t>(yq), sign * static_cast<int32_t>(yq) * (256 + fx1));
  int64_t last = yq;
  int64_t ix = ix1 + 1;
  if (ix < fLeft && fLeft < ix2) {
    // The columns left of the pixels painted count only for the sub-rows
    // they hold, together: those up to the first painted column's left side.
    const __int128 n = (static_cast<__int128>(fLeft - ix1) * 256 - fx1) * kSubRows;
    yq = static_cast<int64_t>(n / dx);
    yr = static_cast<int64_t>(n % dx);
    add(ix, sign * static_cast<int32_t>(yq - last), 0);
    last = yq;
    ix = fLeft;
  }
  if (ix != ix2) {
    int64_t fullq, fullr;
    divide(kSubRows * 256, &fullq, &fullr);
    do {
      yq += fullq;
      yr += fullr;
      if (yr >= dx) {
        ++yq;
        yr -= dx;
      }
      if (ix - fLeft >= fWidth) return;  // the rest lies right of the pixels painted
      const int32_t h = static_cast<int32_t>(yq - last);
      add(ix, sign * h, sign * h * 256);
      last = yq;
      ++ix;
    } while (ix != ix2);
  }
  const int32_t h = static_cast<int32_t>(kSubRows - last);
  add(ix2, sign * h, sign * h * fx2);
}

namespace {
// An edge's crossing of sub-row `sub` at its middle (`twice` 1) or its top
// (`twice` 0), to the nearest step of the grid: on the line through its
// ends, at (2 * sub + twice) * 128 / 15 on the fixed-point grid, rounded as
// floor((2n + d) / 2d): the quotient and remainder of that division. On 64
// bits while the product fits (shapes of a few thousand pixels), else on 128.
void CrossingAt(int64_t x1, int64_t y1, int64_t dx, int64_t dy, int64_t sub, int twice, int64_t* q, int64_t* r) {
  const int64_t along = (2 * sub + twice) * 128 - ScanConverter::kSubRows * y1;
  const int64_t d = ScanConverter::kSubRows * dy;
  if (along > -(int64_t{1} << 30) && along < (int64_t{1} << 30) && dx > -(int64_t{1} << 30) &&
      dx < (int64_t{1} << 30)) {
    const int64_t n = 2 * along * dx + d;
    *q = FloorDiv(n, 2 * d);
    *r = n - *q * 2 * d;
    return;
  }
  const __int128 n = 2 * static_cast<__int128>(along) * dx + d;
  const __int128 d2 = 2 * static_cast<__int128>(d);
  __int128 quotient = n / d2;
  if ((n % d2 != 0) && (n < 0)) --quotient;
  *q = static_cast<int64_t>(quotient);
  *r = static_cast<int64_t>(n - quotient * d2);
}
}  // namespace

void ScanConverter::startStepper(const Edge& e, Stepper* s) {
  s->edge = &e;
  s->den = 2 * kSubRows * e.dy;
  // One sub-row further down the numerator grows by 512 dx.
  const int64_t step = 512 * e.dx;
  s->subQ = FloorDiv(step, s->den);
  s->subR = step - s->subQ * s->den;
  s->rowQ = FloorDiv(kSubRows * step, s->den);
  s->rowR = kSubRows * step - s->rowQ * s->den;
  s->at[0].sub = s->at[1].sub = INT64_MIN;
}

[[gnu::always_inline]] inline int64_t ScanConverter::crossing(Stepper* s, int64_t sub, int twice) {
  Cursor& c = s->at[twice];
  const Edge& e = *s->edge;
  if (c.sub == INT64_MIN || sub < c.sub || sub - c.sub > 2 * kSubRows) {
    CrossingAt(e.x1, e.y1, e.dx, e.dy, sub, twice, &c.q, &c.r);
    c.sub = sub;
    return e.x1 + c.q;
  }
  for (; sub - c.sub >= kSubRows; c.sub += kSubRows) {
    c.q += s->rowQ;
    c.r += s->rowR;
    if (c.r >= s->den) {
      ++c.q;
      c.r -= s->den;
    }
  }
  for (; c.sub < sub; ++c.sub) {
    c.q += s->subQ;
    c.r += s->subR;
    if (c.r >= s->den) {
      ++c.q;
      c.r -= s->den;
    }
  }
  return e.x1 + c.q;
}

void ScanConverter::sampleConvexRow(int64_t k0, int64_t k1) {
  // A line across a convex contour meets one edge going down and one going
  // up, the first no further right than the second, so each crossing covers
  // from its x to the right (the edge entering) or takes that away (the
  // edge leaving) whatever the other does: edge by edge.
  for (Stepper& s : fActive) {
    const int64_t from = std::max(k0, s.edge->top), to = std::min(k1, s.edge->bottom);
    if (from < to) sampleEdge<false>(&s, from, to, s.edge->dir * fConvexWinding);
  }
}

template <bool kRange>
void ScanConverter::sampleEdge(Stepper* s, int64_t from, int64_t to, int32_t sign) {
  // The sub-rows that cross one cell in turn counted together.
  int64_t x = crossing(s, from, 1);
  int64_t column = x >> 8;
  int32_t height = 1, area = 2 * static_cast<int32_t>(x & 255);
  // Down the sub-rows one at a time, as crossing() steps.
  Cursor& at = s->at[1];
  const int64_t x1 = s->edge->x1, den = s->den, subQ = s->subQ, subR = s->subR;
  int64_t q = at.q, r = at.r;
  // A span of cells within the pixels painted is widened here and kept
  // once at the end (the edge's columns only ever move one way).
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  int32_t* const heights = fHeight.data();
  int32_t* const areas = fArea.data();
  const int64_t left = fLeft;
  const auto width = static_cast<uint64_t>(fWidth);
  auto flush = [&]() __attribute__((always_inline)) {
    const int64_t i = column - left;
    if (kRange && static_cast<uint64_t>(i) < width) {
      lo = std::min(lo, i);
      hi = std::max(hi, i);
      heights[i] += sign * height;
      areas[i] += sign * area;
    } else {
      cell<kRange>(column, sign * height, sign * area);
    }
  };
  for (int64_t k = from + 1; k < to; ++k) {
    // The remainder carries at random: without a branch.
    r += subR;
    const int64_t carry = r >= den;
    q += subQ + carry;
    r -= den & -carry;
    x = x1 + q;
    if ((x >> 8) != column) {
      flush();
      column = x >> 8;
      height = 0;
      area = 0;
    }
    ++height;
    area += 2 * static_cast<int32_t>(x & 255);
  }
  if (to - 1 > from) {
    at.q = q;
    at.r = r;
    at.sub = to - 1;
  }
  flush();
  if (kRange && lo <= hi) {
    fTouchedLo[fSide] = std::min(fTouchedLo[fSide], lo);
    fTouchedHi[fSide] = std::max(fTouchedHi[fSide], hi);
  }
}

namespace {

// The divisions of the cells of an edge's full rows by its width across a
// row, `dx` grid steps: by a multiplication with its reciprocal, which is
// exact for the numerators of a column's sub-rows (15 * 256 at most) as in
// renderFullRow, and the quotient and remainder of a whole column.
struct RowDivisor {
  int64_t dx;
  uint64_t reciprocal;
  int64_t fullQ, fullR;

  void divide(int64_t n, int64_t* q, int64_t* r) const {
    if (dx > n) {
      *q = 0;
      *r = n;
      return;
    }
    *q = static_cast<int64_t>((static_cast<uint64_t>(n) * reciprocal) >> 32);
    *r = n - *q * dx;
  }
};

RowDivisor MakeRowDivisor(int64_t dx) {
  RowDivisor d{dx, 0, 0, 0};
  if (dx > 0 && dx <= ScanConverter::kSubRows * 256) {
    d.reciprocal = ((uint64_t{1} << 32) + static_cast<uint64_t>(dx) - 1) / static_cast<uint64_t>(dx);
  }
  d.divide(ScanConverter::kSubRows * 256, &d.fullQ, &d.fullR);
  return d;
}

// Paints one pixel at `p` with coverage `c` (512 a pixel in each sub-row)
// as the convex walk paints a cell; `upright`: of a row whose edges are
// all upright (in 256ths of a pixel).
template <bool kOpaque>
inline void PaintCell(uint8_t* p, int32_t c, bool upright, uint32_t value) {
  if (c <= 0) return;
  const auto m = static_cast<uint32_t>(std::min(255, upright ? c / 30 : CoverageToAlpha(c)));
  if (m == 0) return;
  if (!kOpaque) {
    BlendPixel<false>(p, value, m);
  } else if (m == 255) {
    std::memcpy(p, &value, 4);
  } else {
    BlendPixel<true>(p, value, m);
  }
}

#if defined(__SSE2__)
// Paints four BGRA pixels at `p` with `value` (its bytes in the 16-bit lanes
// of `src`, twice) through the coverage bytes of `four` (the first pixel's
// lowest), by the arithmetic of BlendPixel: coverage 0 leaves a pixel as it
// is and, opaque, 255 sets it to the colour.
template <bool kOpaque>
inline void BlendFour(uint8_t* p, uint32_t four, __m128i src) {
  const __m128i zero = _mm_setzero_si128();
  __m128i m = _mm_cvtsi32_si128(static_cast<int>(four));
  m = _mm_unpacklo_epi8(m, m);
  m = _mm_unpacklo_epi16(m, m);
  auto mul = [](__m128i x, __m128i scale, __m128i bias) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, scale), bias);
    return Shift255(t);
  };
  auto blend = [&](__m128i px, __m128i scale) {
    const __m128i full = _mm_set1_epi16(255);
    if (kOpaque) {
      const __m128i bias = _mm_set1_epi16(0x7f);
      return _mm_and_si128(_mm_add_epi16(mul(src, scale, bias), mul(px, _mm_sub_epi16(full, scale), bias)), full);
    }
    const __m128i bias = _mm_set1_epi16(0x80);
    const __m128i scaled = mul(src, scale, bias);
    const __m128i n = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, 0xFF), 0xFF));
    return _mm_add_epi16(scaled, mul(px, n, bias));
  };
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = blend(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi8(m, zero));
  const __m128i hi = blend(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi8(m, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}
#endif

// Paints the pixels an edge crosses in a full row, from x1 at its top to x2
// at its bottom (on the grid, pixel column `left` at `row`, `width` pixels
// painted), entering (`sign` 1, nothing covered left of it) or leaving (-1,
// the row covered whole left of it), each at the coverage renderFullRow
// gives its cell. The cells of an edge across columns are blended four at
// a time where the pixels painted reach that far.
template <bool kOpaque>
[[gnu::always_inline]] inline void PaintEdgeRow(uint8_t* row, int64_t left, int64_t width, int64_t x1, int64_t x2,
                                                int32_t sign, const RowDivisor& d, bool upright, uint32_t value,
                                                const void* lanes) {
  constexpr int32_t kSubRows = ScanConverter::kSubRows;
  int32_t height = sign > 0 ? 0 : kSubRows;
  int64_t ix1 = x1 >> 8, ix2 = x2 >> 8;
  int32_t fx1 = static_cast<int32_t>(x1 & 255), fx2 = static_cast<int32_t>(x2 & 255);
  if (ix1 == ix2) {
    height += sign * kSubRows;
    PaintCell<kOpaque>(row + 4 * (ix1 - left), height * 512 - sign * (fx1 + fx2) * kSubRows, upright, value);
    return;
  }
  if (ix2 < ix1) {
    std::swap(ix1, ix2);
    std::swap(fx1, fx2);
  }
  uint8_t* p = row + 4 * (ix1 - left);
  int64_t yq, yr;
  d.divide(static_cast<int64_t>(256 - fx1) * kSubRows, &yq, &yr);
  auto q = static_cast<int32_t>(yq);
  height += sign * q;
  const int32_t firstCell = height * 512 - sign * q * (256 + fx1);
  int32_t last = q;
  // The next middle cell's coverage.
  auto middle = [&] {
    yq += d.fullQ;
    yr += d.fullR;
    if (yr >= d.dx) {
      ++yq;
      yr -= d.dx;
    }
    const int32_t h = static_cast<int32_t>(yq) - last;
    height += sign * h;
    last = static_cast<int32_t>(yq);
    return height * 512 - sign * h * 256;
  };
  const int64_t cells = ix2 - ix1 + 1;
#if defined(__SSE2__)
  if (ix1 - left + ((cells + 3) & ~int64_t{3}) <= width) {
    // The cells' 8-bit coverage gathered four to a word (none, which leaves
    // a pixel as it is, past the last), blended a word at a time.
    __m128i src;
    std::memcpy(&src, lanes, sizeof src);
    auto toAlpha = [](int32_t c) { return static_cast<uint32_t>(std::min(255, CoverageToAlpha(std::max(c, 0)))); };
    uint32_t four = toAlpha(firstCell);
    int shift = 8;
    for (int64_t i = 1; i + 1 < cells; ++i) {
      if (shift == 32) {
        BlendFour<kOpaque>(p, four, src);
        p += 16;
        four = 0;
        shift = 0;
      }
      four |= toAlpha(middle()) << shift;
      shift += 8;
    }
    if (shift == 32) {
      BlendFour<kOpaque>(p, four, src);
      p += 16;
      four = 0;
      shift = 0;
    }
    const int32_t h = kSubRows - last;
    height += sign * h;
    four |= toAlpha(height * 512 - sign * h * fx2) << shift;
    BlendFour<kOpaque>(p, four, src);
    return;
  }
#endif
  PaintCell<kOpaque>(p, firstCell, false, value);
  for (int64_t ix = ix1 + 1; ix != ix2; ++ix) {
    p += 4;
    PaintCell<kOpaque>(p, middle(), false, value);
  }
  const int32_t h = kSubRows - last;
  height += sign * h;
  PaintCell<kOpaque>(row + 4 * (ix2 - left), height * 512 - sign * h * fx2, false, value);
}

}  // namespace

template <bool kOpaque>
int64_t ScanConverter::walkRows(int64_t y, int64_t end, const size_t at[2], RowWalk walks[2], bool upright,
                                const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes) {
  uint32_t value;
  std::memcpy(&value, bgra, 4);
  // The colour's bytes in 16-bit lanes, twice.
  const uint16_t lanes[8] = {bgra[0], bgra[1], bgra[2], bgra[3], bgra[0], bgra[1], bgra[2], bgra[3]};
  // The scaled colour of a wholly covered span, as the sweep paints it.
  const uint32_t solid[4] = {MulRound(bgra[0], 255), MulRound(bgra[1], 255), MulRound(bgra[2], 255),
                             MulRound(bgra[3], 255)};
  int64_t x1[2], den[2], rowQ[2], rowR[2], middleQ[2], middleR[2], topQ[2], topR[2];
  // A side's width across a row: its step a row, or one more when the
  // remainder carries.
  RowDivisor divisors[2][2];
  for (int side = 0; side < 2; ++side) {
    Stepper& s = fChainSteppers[side][at[side]];
    RowWalk& w = walks[side];
    const int64_t k0 = y * kSubRows;
    if (w.edge != at[side] || w.k != k0) {
      crossing(&s, k0, 1);
      crossing(&s, k0, 0);
      w = {at[side], k0, s.at[1].q, s.at[1].r, s.at[0].q, s.at[0].r};
    }
    x1[side] = s.edge->x1;
    den[side] = s.den;
    rowQ[side] = s.rowQ;
    rowR[side] = s.rowR;
    middleQ[side] = w.middleQ;
    middleR[side] = w.middleR;
    topQ[side] = w.topQ;
    topR[side] = w.topR;
  }
  // Made once a row is to be painted (a row left to sweepConvex, as rows
  // beyond the pixels painted are, needs none).
  bool divided = false;
  // The walk steps rows on from a side's crossings at the row's top, those
  // at the sub-rows' middles (which order the edges) and tops (which cover).
  // One row on; 1 when the remainder carries into the quotient (the edge
  // then moves by its row step plus one).
  auto step = [&](int side, int64_t q, int64_t r, int64_t* nq, int64_t* nr) {
    const int carry = r + rowR[side] >= den[side];
    *nq = q + rowQ[side] + carry;
    *nr = r + rowR[side] - (carry ? den[side] : 0);
    return carry;
  };
  for (; y < end; ++y) {
    int64_t lmq, lmr, ltq, ltr, rmq, rmr, rtq, rtr;
    step(0, middleQ[0], middleR[0], &lmq, &lmr);
    step(1, middleQ[1], middleR[1], &rmq, &rmr);
    // The sweep orders the edges by their middle crossings at the row's top,
    // then at its bottom, and takes the row whole when the first does not
    // end right of the second: here the entering side's edge must come
    // first (else the row is left to sweepConvex).
    const int64_t l0 = x1[0] + middleQ[0], l1 = x1[0] + lmq, r0 = x1[1] + middleQ[1], r1 = x1[1] + rmq;
    if (r0 < l0 || r1 < l1) break;
    const int leftCarry = step(0, topQ[0], topR[0], &ltq, &ltr);
    const int rightCarry = step(1, topQ[1], topR[1], &rtq, &rtr);
    const int64_t f0 = x1[0] + topQ[0], f1 = x1[0] + ltq, s0 = x1[1] + topQ[1], s1 = x1[1] + rtq;
    const int64_t firstLo = (std::min(f0, f1) >> 8) - fLeft, firstHi = (std::max(f0, f1) >> 8) - fLeft;
    const int64_t secondLo = (std::min(s0, s1) >> 8) - fLeft, secondHi = (std::max(s0, s1) >> 8) - fLeft;
    if (!(firstLo >= 0 && firstHi < secondLo && secondHi < fWidth)) break;
    middleQ[0] = lmq;
    middleR[0] = lmr;
    topQ[0] = ltq;
    topR[0] = ltr;
    middleQ[1] = rmq;
    middleR[1] = rmr;
    topQ[1] = rtq;
    topR[1] = rtr;
    if (!divided) {
      for (int side = 0; side < 2; ++side) {
        divisors[side][0] = MakeRowDivisor(std::abs(rowQ[side]));
        divisors[side][1] = MakeRowDivisor(std::abs(rowQ[side] + 1));
      }
      divided = true;
    }
    uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(fLeft) * 4;
    PaintEdgeRow<kOpaque>(row, fLeft, fWidth, f0, f1, 1, divisors[0][leftCarry], upright, value, lanes);
    // Between the edges the row is covered whole.
    const int64_t count = secondLo - firstHi - 1;
    uint8_t* p = row + 4 * (firstHi + 1);
    if (kOpaque) {
      FillSpan(p, static_cast<int>(count), value);
    } else if (count < 4) {
      for (int64_t k = 0; k < count; ++k, p += 4) BlendPixel<false>(p, value, 255);
    } else {
      BlendSpan<false>(p, static_cast<int>(count), solid, 255 - solid[3]);
    }
    PaintEdgeRow<kOpaque>(row, fLeft, fWidth, s0, s1, -1, divisors[1][rightCarry], upright, value, lanes);
  }
  for (int side = 0; side < 2; ++side) {
    walks[side] = {at[side], y * kSubRows, middleQ[side], middleR[side], topQ[side], topR[side]};
  }
  return y;
}

// How sweepConvex paints the pixels of one row: into the coverage mask, or
// blending `value` (and its channels sb, sg, sr, sa) into the pixels.
struct ScanConverter::RowPainter {
  uint8_t* mask;  // non-null: coverage only
  bool opaque;
  uint32_t value;
  uint32_t sb, sg, sr, sa;
  uint8_t* row = nullptr;  // the row's first pixel (or mask byte) painted
  bool upright = false;    // the row's edges are upright (coverage counted in whole sub-rows)

  // Paints `count` pixels from `i` with coverage `c`, as the sweep does.
  void paint(int64_t i, int64_t count, int32_t c) const {
    if (c <= 0 || count <= 0) return;
    const uint32_t m = static_cast<uint32_t>(std::min(255, upright ? c / 30 : CoverageToAlpha(c)));
    if (m == 0) return;
    if (mask != nullptr) {
      std::memset(row + i, static_cast<int>(m), static_cast<size_t>(count));
      return;
    }
    uint8_t* p = row + 4 * i;
    if (opaque && m == 255) {
      FillSpan(p, static_cast<int>(count), value);
    } else if (count < 4) {
      for (int64_t k = 0; k < count; ++k, p += 4) {
        if (opaque) {
          BlendPixel<true>(p, value, m);
        } else {
          BlendPixel<false>(p, value, m);
        }
      }
    } else if (opaque) {
      const uint32_t scaled[4] = {MulLerp(sb, m), MulLerp(sg, m), MulLerp(sr, m), MulLerp(sa, m)};
      BlendSpan<true>(p, static_cast<int>(count), scaled, 255 - m);
    } else {
      const uint32_t scaled[4] = {MulRound(sb, m), MulRound(sg, m), MulRound(sr, m), MulRound(sa, m)};
      BlendSpan<false>(p, static_cast<int>(count), scaled, 255 - scaled[3]);
    }
  }
  // Paints pixel `i` with coverage `c`, as the sweep does.
  void paintPixel(int64_t i, int32_t c) const {
    if (c <= 0) return;
    const auto m = static_cast<uint32_t>(std::min(255, upright ? c / 30 : CoverageToAlpha(c)));
    if (m == 0) return;
    if (mask != nullptr) {
      row[i] = static_cast<uint8_t>(m);
    } else if (!opaque) {
      BlendPixel<false>(row + 4 * i, value, m);
    } else if (m == 255) {
      std::memcpy(row + 4 * i, &value, 4);
    } else {
      BlendPixel<true>(row + 4 * i, value, m);
    }
  }
};

bool ScanConverter::chainConvexSides() {
  for (std::vector<Edge>& chain : fChains) chain.clear();
  for (const Edge& e : fEdges) fChains[e.dir * fConvexWinding > 0 ? 0 : 1].push_back(e);
  for (std::vector<Edge>& chain : fChains) {
    if (chain.empty()) return false;
    std::sort(chain.begin(), chain.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    for (size_t i = 1; i < chain.size(); ++i) {
      if (chain[i].top != chain[i - 1].bottom) return false;
    }
  }
  const int64_t top = fChains[0].front().top, bottom = fChains[0].back().bottom;
  return fChains[1].front().top == top && fChains[1].back().bottom == bottom;
}

void ScanConverter::stepRowCrossings(const size_t at[2], RowWalk walks[2], int64_t k0, int64_t k1, int64_t middle[2][2],
                                     int64_t edgeTop[2][2]) {
  for (int side = 0; side < 2; ++side) {
    RowWalk& w = walks[side];
    Stepper& s = fChainSteppers[side][at[side]];
    if (w.edge != at[side] || w.k != k0) {
      crossing(&s, k0, 1);
      crossing(&s, k0, 0);
      w = {at[side], k0, s.at[1].q, s.at[1].r, s.at[0].q, s.at[0].r};
    }
    const int64_t x1 = s.edge->x1;
    middle[side][0] = x1 + w.middleQ;
    edgeTop[side][0] = x1 + w.topQ;
    auto step = [&s](int64_t* q, int64_t* r) {
      *q += s.rowQ;
      *r += s.rowR;
      if (*r >= s.den) {
        ++*q;
        *r -= s.den;
      }
    };
    step(&w.middleQ, &w.middleR);
    step(&w.topQ, &w.topR);
    w.k = k1;
    middle[side][1] = x1 + w.middleQ;
    edgeTop[side][1] = x1 + w.topQ;
  }
}

bool ScanConverter::coverFullRow(const size_t at[2], RowWalk walks[2], int64_t k0, int64_t k1, RowPainter& painter,
                                 bool* full) {
  // As the sweep orders the two edges (by their crossings at the row's
  // top, then at its bottom) and covers the row whole only when the
  // first does not end right of the second.
  // Each side's crossings at the row's top and bottom, the sub-rows'
  // middles and tops, stepped on from the row before.
  int64_t middle[2][2], edgeTop[2][2];
  stepRowCrossings(at, walks, k0, k1, middle, edgeTop);
  const int first = (middle[1][0] != middle[0][0] ? middle[1][0] < middle[0][0] : middle[1][1] < middle[0][1]);
  const int second = 1 - first;
  *full = middle[second][1] >= middle[first][1];
  if (!*full) return false;
  painter.upright = fChains[0][at[0]].dx == 0 && fChains[1][at[1]].dx == 0;
  const int64_t f0 = edgeTop[first][0], f1 = edgeTop[first][1];
  const int64_t s0 = edgeTop[second][0], s1 = edgeTop[second][1];
  // The columns each edge crosses in the row.
  const int64_t firstLo = (std::min(f0, f1) >> 8) - fLeft, firstHi = (std::max(f0, f1) >> 8) - fLeft;
  const int64_t secondLo = (std::min(s0, s1) >> 8) - fLeft, secondHi = (std::max(s0, s1) >> 8) - fLeft;
  if (firstLo >= 0 && firstHi < secondLo && secondHi < fWidth) {
    // Apart and within the pixels painted: each cell, made from the
    // left, paints its pixel as it comes.
    int32_t height = 0;
    auto add = [&](int64_t ix, int32_t h, int32_t a) {
      height += h;
      painter.paintPixel(ix - fLeft, height * 512 - a);
    };
    renderFullRow(f0, f1, 1, add);
    painter.paint(firstHi + 1, secondLo - firstHi - 1, height * 512);
    renderFullRow(s0, s1, -1, add);
    painter.paint(secondHi + 1, fWidth - secondHi - 1, height * 512);
    return true;
  }
  auto widen = [this](int side, int64_t lo, int64_t hi) {
    // Columns left of the pixels painted are counted in the first.
    if (lo >= fWidth) return;
    fTouchedLo[side] = std::min(fTouchedLo[side], std::max<int64_t>(lo, 0));
    fTouchedHi[side] = std::max(fTouchedHi[side], std::max<int64_t>(0, std::min<int64_t>(hi, fWidth - 1)));
  };
  widen(0, firstLo, firstHi);
  widen(1, secondLo, secondHi);
  auto add = [this](int64_t ix, int32_t h, int32_t a) { cell<true, true>(ix, h, a); };
  renderFullRow(f0, f1, 1, add);
  renderFullRow(s0, s1, -1, add);
  return false;
}

void ScanConverter::sampleRowSides(const size_t at[2], const size_t end[2], int64_t k0, int64_t k1) {
  for (int side = 0; side < 2; ++side) {
    fSide = side;
    for (size_t i = at[side]; i < end[side]; ++i) {
      Stepper& s = fChainSteppers[side][i];
      const int64_t from = std::max(k0, s.edge->top), to = std::min(k1, s.edge->bottom);
      if (from < to) sampleEdge<true>(&s, from, to, s.edge->dir * fConvexWinding);
    }
  }
}

void ScanConverter::paintTouchedCells(const RowPainter& painter) {
  // The two sides' cells in order, one span where they meet; the pixels
  // between and after them covered as the cell before them leaves the row.
  int64_t lo[2] = {fTouchedLo[0], fTouchedLo[1]}, hi[2] = {fTouchedHi[0], fTouchedHi[1]};
  int spans = 0;
  for (int side = 0; side < 2; ++side) {
    if (hi[side] < lo[side]) continue;
    lo[spans] = lo[side];
    hi[spans] = hi[side];
    ++spans;
  }
  if (spans == 2) {
    if (lo[1] < lo[0]) {
      std::swap(lo[0], lo[1]);
      std::swap(hi[0], hi[1]);
    }
    if (hi[0] + 1 >= lo[1]) {
      hi[0] = std::max(hi[0], hi[1]);
      spans = 1;
    }
  }
  int32_t height = 0;
  for (int n = 0; n < spans; ++n) {
    for (int64_t i = lo[n]; i <= hi[n]; ++i) {
      height += fHeight[i];
      painter.paintPixel(i, height * 512 - fArea[i]);
      fHeight[i] = 0;
      fArea[i] = 0;
    }
    const int64_t next = n + 1 < spans ? lo[n + 1] : fWidth;
    painter.paint(hi[n] + 1, next - hi[n] - 1, height * 512);
  }
}

bool ScanConverter::sweepConvex(const SkIRect& area, const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes,
                                uint8_t* mask, size_t maskStride) {
  if (!chainConvexSides()) return false;
  const int64_t top = fChains[0].front().top, bottom = fChains[0].back().bottom;

  fLeft = area.fLeft;
  fWidth = area.width();
  fHeight.assign(static_cast<size_t>(fWidth) + 1, 0);
  fArea.assign(static_cast<size_t>(fWidth) + 1, 0);
  static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
  if (bgra == nullptr) bgra = kNone;  // coverage only
  const bool opaque = bgra[3] == 255;
  uint32_t value;
  std::memcpy(&value, bgra, 4);
  RowPainter painter{mask, opaque, value, bgra[0], bgra[1], bgra[2], bgra[3]};
  size_t at[2] = {0, 0};  // each side's first edge not above the row
  RowWalk walks[2] = {{SIZE_MAX, 0, 0, 0, 0, 0}, {SIZE_MAX, 0, 0, 0, 0, 0}};
  for (int side = 0; side < 2; ++side) {
    fChainSteppers[side].resize(fChains[side].size());
    for (size_t i = 0; i < fChains[side].size(); ++i) startStepper(fChains[side][i], &fChainSteppers[side][i]);
  }
  const int64_t firstRow = std::max<int64_t>(area.fTop, FloorDiv(top, kSubRows));
  const int64_t lastRow = std::min<int64_t>(area.fBottom, CeilDiv(bottom, kSubRows));
  for (int64_t y = firstRow; y < lastRow; ++y) {
    const int64_t k0 = y * kSubRows, k1 = k0 + kSubRows;
    // Each side's edges in the row, and whether one edge crosses it whole.
    size_t end[2];
    bool full = true;
    for (int side = 0; side < 2; ++side) {
      const std::vector<Edge>& chain = fChains[side];
      while (chain[at[side]].bottom <= k0) ++at[side];
      end[side] = at[side] + 1;
      while (end[side] < chain.size() && chain[end[side]].top < k1) ++end[side];
      full &= end[side] == at[side] + 1 && chain[at[side]].top <= k0 && chain[at[side]].bottom >= k1;
    }
    if (full && mask == nullptr) {
      // The rows both edges cross whole, as many as paint alike, at once.
      const Edge& left = fChains[0][at[0]];
      const Edge& right = fChains[1][at[1]];
      const int64_t runEnd = std::min({lastRow, FloorDiv(left.bottom, kSubRows), FloorDiv(right.bottom, kSubRows)});
      const bool straight = left.dx == 0 && right.dx == 0;
      const int64_t done = opaque ? walkRows<true>(y, runEnd, at, walks, straight, bgra, pixels, rowBytes)
                                  : walkRows<false>(y, runEnd, at, walks, straight, bgra, pixels, rowBytes);
      if (done > y) {
        y = done - 1;
        continue;
      }
    }
    fTouchedLo[0] = fTouchedLo[1] = INT64_MAX;
    fTouchedHi[0] = fTouchedHi[1] = INT64_MIN;
    painter.upright = false;
    painter.row = mask != nullptr ? mask + static_cast<size_t>(y - area.fTop) * maskStride
                                  : pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(area.fLeft) * 4;
    if (full && coverFullRow(at, walks, k0, k1, painter, &full)) continue;
    if (!full) sampleRowSides(at, end, k0, k1);
    paintTouchedCells(painter);
  }
  return true;
}

void ScanConverter::fill(bool evenOdd, const SkIRect& box, const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes) {
  close();
  const SkIRect shape = bounds();
  SkIRect area = shape;
  if (!area.intersect(box)) return;
  if (const uint8_t* coverage = keptCoverage(evenOdd, shape)) {
    const size_t stride = static_cast<size_t>(shape.width());
    PaintCoverage(coverage + static_cast<size_t>(area.fTop - shape.fTop) * stride + (area.fLeft - shape.fLeft), stride,
                  area.width(), area.height(), bgra,
                  pixels + static_cast<size_t>(area.fTop) * rowBytes + static_cast<size_t>(area.fLeft) * 4, rowBytes);
    return;
  }
  sweep(evenOdd, area, bgra, pixels, rowBytes, nullptr, 0);
}

void ScanConverter::cover(bool evenOdd, const SkIRect& area, uint8_t* mask, size_t maskStride) {
  close();
  if (area.isEmpty()) return;
  sweep(evenOdd, area, nullptr, nullptr, 0, mask, maskStride);
}

const uint8_t* ScanConverter::coverage(bool evenOdd, const SkIRect& area, std::vector<uint8_t>* scratch,
                                       size_t* stride) {
  close();
  const SkIRect shape = bounds();
  if (const uint8_t* kept = area.isEmpty() ? nullptr : keptCoverage(evenOdd, shape)) {
    *stride = static_cast<size_t>(shape.width());
    return kept + static_cast<size_t>(area.fTop - shape.fTop) * *stride + (area.fLeft - shape.fLeft);
  }
  *stride = static_cast<size_t>(area.width());
  scratch->assign(*stride * static_cast<size_t>(area.height()), 0);
  if (!area.isEmpty()) sweep(evenOdd, area, nullptr, nullptr, 0, scratch->data(), *stride);
  return scratch->data();
}

const uint8_t* ScanConverter::keptCoverage(bool evenOdd, const SkIRect& shape) {
  if (fEdges.size() > kMaxKeptEdges ||
      static_cast<int64_t>(shape.width()) * static_cast<int64_t>(shape.height()) > kMaxKeptPixels) {
    return nullptr;
  }
  // Moved by whole pixels an edge crosses the same sub-rows at the same
  // fractions of a pixel, so its coverage moves with it.
  const int64_t mx = int64_t{256} * shape.fLeft, my = int64_t{256} * shape.fTop, mk = int64_t{kSubRows} * shape.fTop;
  fMoved.resize(fEdges.size());
  uint64_t h = evenOdd ? 0x51ED27ull : 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < fEdges.size(); ++i) {
    const Edge& e = fEdges[i];
    Edge& m = fMoved[i];
    m = {e.x1 - mx, e.y1 - my, e.dx, e.dy, e.top - mk, e.bottom - mk, e.dir};
    for (int64_t v : {m.x1, m.y1, m.dx, m.dy}) h = (h ^ static_cast<uint64_t>(v)) * 0x100000001B3ull;
    h = (h ^ static_cast<uint64_t>(m.dir)) * 0x100000001B3ull;
  }
  auto same = [](const Edge& a, const Edge& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.dx == b.dx && a.dy == b.dy && a.top == b.top && a.bottom == b.bottom &&
           a.dir == b.dir;
  };
  if (fKept.empty()) fKept.resize(kKeptOutlines);
  KeptOutline* oldest = &fKept[0];
  for (KeptOutline& k : fKept) {
    if (k.used != 0 && k.hash == h && k.evenOdd == evenOdd && k.width == shape.width() && k.height == shape.height() &&
        k.edges.size() == fMoved.size() && std::equal(k.edges.begin(), k.edges.end(), fMoved.begin(), same)) {
      k.used = ++fUses;
      // Seen twice, it is filled straight again: an outline drawn twice in
      // a frame (a fill and its copy in another colour) and not again would
      // pay for a mask it paints once.
      if (k.seen < 2) {
        ++k.seen;
        return nullptr;
      }
      if (!k.covered) {
        k.coverage.assign(static_cast<size_t>(k.width) * k.height, 0);
        sweep(evenOdd, shape, nullptr, nullptr, 0, k.coverage.data(), static_cast<size_t>(k.width));
        k.covered = true;
      }
      return k.coverage.data();
    }
    if (k.used < oldest->used) oldest = &k;
  }
  // First seen: noted, and filled straight.
  oldest->hash = h;
  oldest->used = ++fUses;
  oldest->evenOdd = evenOdd;
  oldest->covered = false;
  oldest->seen = 1;
  oldest->width = shape.width();
  oldest->height = shape.height();
  oldest->edges.assign(fMoved.begin(), fMoved.end());
  return nullptr;
}

void ScanConverter::sweep(bool evenOdd, const SkIRect& area, const uint8_t bgra[4], uint8_t* pixels, size_t rowBytes,
                          uint8_t* mask, size_t maskStride) {
  // One convex contour: its two sides walked down the rows.
  if (fConvexWinding != 0 && fContours == 1 && !fSampledRows && fConvexWalk &&
      sweepConvex(area, bgra, pixels, rowBytes, mask, maskStride)) {
    return;
  }
  fLeft = area.fLeft;
  fWidth = area.width();
  fHeight.assign(static_cast<size_t>(fWidth) + 1, 0);
  fArea.assign(static_cast<size_t>(fWidth) + 1, 0);
  fTouched.assign(static_cast<size_t>(fWidth) + 1, 0);
  fCells.clear();
  std::sort(fEdges.begin(), fEdges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
  if (bgra == nullptr) bgra = kNone;  // coverage only
  const bool opaque = bgra[3] == 255;
  const uint32_t sb = bgra[0], sg = bgra[1], sr = bgra[2], sa = bgra[3];
  uint32_t value;
  std::memcpy(&value, bgra, 4);
  fActive.clear();
  size_t next = 0;                  // the first edge not yet met
  int64_t earliestEnd = INT64_MAX;  // the first sub-row an active edge has left
  for (int y = area.fTop; y < area.fBottom; ++y) {
    const int64_t k0 = static_cast<int64_t>(y) * kSubRows, k1 = k0 + kSubRows;
    // The edges the row meets.
    if (k0 >= earliestEnd) {
      fActive.erase(
          std::remove_if(fActive.begin(), fActive.end(), [&](const Stepper& s) { return s.edge->bottom <= k0; }),
          fActive.end());
      earliestEnd = INT64_MAX;
      for (const Stepper& s : fActive) earliestEnd = std::min(earliestEnd, s.edge->bottom);
    }
    while (next < fEdges.size() && fEdges[next].top < k1) {
      if (fEdges[next].bottom > k0) {
        Stepper stepper;
        startStepper(fEdges[next], &stepper);
        fActive.push_back(stepper);
        earliestEnd = std::min(earliestEnd, fEdges[next].bottom);
      }
      ++next;
    }
    bool starts = false, ends = false;
    for (const Stepper& s : fActive) {
      starts |= s.edge->top > k0;
      ends |= s.edge->bottom < k1;
    }
    if (fActive.empty()) continue;
    bool full = !starts && !ends;
    if (full) {
      // Stepped a whole row at once when no edge starts or ends in it and
      // none cross in it.
      for (Stepper& s : fActive) {
        s.top1 = crossing(&s, k0, 1);
        s.bottom1 = crossing(&s, k1, 1);
      }
      auto before = [](const Stepper& a, const Stepper& b) {
        return a.top1 != b.top1 ? a.top1 < b.top1 : a.bottom1 < b.bottom1;
      };
      if (fActive.size() == 2) {
        if (before(fActive[1], fActive[0])) std::swap(fActive[0], fActive[1]);
      } else {
        std::sort(fActive.begin(), fActive.end(), before);
      }
      int64_t prev = INT64_MIN;
      for (const Stepper& s : fActive) {
        if (s.bottom1 < prev) {
          full = false;
          break;
        }
        prev = s.bottom1;
      }
    }
    // A whole row crossed by upright edges only is covered as cairo covers
    // it: in 256ths of a pixel (255 at most), not scaled to 255.
    bool upright = full;
    if (full) {
      for (const Stepper& s : fActive) upright &= s.edge->dx == 0;
      for (size_t i = 0; i < fActive.size();) {
        Stepper& left = fActive[i];
        size_t j = i + 1;
        if (evenOdd) {
          if (j >= fActive.size()) break;
        } else {
          int winding = left.edge->dir;
          for (; j < fActive.size(); ++j) {
            winding += fActive[j].edge->dir;
            if (winding == 0) break;
          }
          if (j >= fActive.size()) break;
        }
        Stepper& right = fActive[j];
        const int64_t l0 = crossing(&left, k0, 0), l1 = crossing(&left, k1, 0);
        renderFullRow(l0, l1, 1, [this](int64_t ix, int32_t h, int32_t a) { cell<false>(ix, h, a); });
        const int64_t r0 = crossing(&right, k0, 0), r1 = crossing(&right, k1, 0);
        renderFullRow(r0, r1, -1, [this](int64_t ix, int32_t h, int32_t a) { cell<false>(ix, h, a); });
        i = j + 1;
      }
    } else if (fConvexWinding != 0) {
      sampleConvexRow(k0, k1);
    } else {
      // Room for a crossing of every active edge, made once a row.
      if (fCrossings.size() < fActive.size()) fCrossings.resize(fActive.size());
      Crossing* const crossings = fCrossings.data();
      for (int64_t k = k0; k < k1; ++k) {
        size_t count = 0;
        for (Stepper& s : fActive) {
          if (s.edge->top <= k && k < s.edge->bottom) crossings[count++] = {crossing(&s, k, 1), s.edge->dir};
        }
        // Crossings at one x cover nothing between them, so their order
        // among themselves does not matter. Few: insertion sort; many (a
        // path of thousands of edges across the row) take a sort that stays
        // n log n.
        if (count > kInsertionSortLimit) {
          std::sort(crossings, crossings + count, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        } else {
          for (size_t i = 1; i < count; ++i) {
            Crossing c = crossings[i];
            size_t j = i;
            for (; j > 0 && crossings[j - 1].x > c.x; --j) crossings[j] = crossings[j - 1];
            crossings[j] = c;
          }
        }
        int winding = 0;
        int64_t start = 0;
        if (!evenOdd) {
          for (size_t n = 0; n < count; ++n) {
            const Crossing& c = crossings[n];
            const bool wasInside = winding != 0;
            winding += c.dir;
            if (!wasInside) {
              if (winding != 0) start = c.x;
            } else if (winding == 0 && c.x != start) {
              cell<false>(start >> 8, 1, 2 * static_cast<int32_t>(start & 255));
              cell<false>(c.x >> 8, -1, -2 * static_cast<int32_t>(c.x & 255));
            }
          }
        } else {
          // Every other crossing enters.
          for (size_t n = 0; n + 1 < count; n += 2) {
            const int64_t from = crossings[n].x, to = crossings[n + 1].x;
            if (to == from) continue;
            cell<false>(from >> 8, 1, 2 * static_cast<int32_t>(from & 255));
            cell<false>(to >> 8, -1, -2 * static_cast<int32_t>(to & 255));
          }
        }
      }
    }
    uint8_t* row = mask != nullptr ? mask + static_cast<size_t>(y - area.fTop) * maskStride
                                   : pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(area.fLeft) * 4;
    // Paints `count` pixels from `i` with coverage `c`.
    auto paint = [&](int i, int count, int32_t c) {
      if (c <= 0 || count <= 0) return;
      const uint32_t m = static_cast<uint32_t>(std::min(255, upright ? c / 30 : CoverageToAlpha(c)));
      if (m == 0) return;
      if (mask != nullptr) {
        std::memset(row + i, static_cast<int>(m), static_cast<size_t>(count));
        return;
      }
      uint8_t* p = row + 4 * i;
      if (opaque && m == 255) {
        FillSpan(p, count, value);
      } else if (count < 4) {
        for (int k = 0; k < count; ++k, p += 4) {
          if (opaque) {
            BlendPixel<true>(p, value, m);
          } else {
            BlendPixel<false>(p, value, m);
          }
        }
      } else if (opaque) {
        const uint32_t scaled[4] = {MulLerp(sb, m), MulLerp(sg, m), MulLerp(sr, m), MulLerp(sa, m)};
        BlendSpan<true>(p, count, scaled, 255 - m);
      } else {
        const uint32_t scaled[4] = {MulRound(sb, m), MulRound(sg, m), MulRound(sr, m), MulRound(sa, m)};
        BlendSpan<false>(p, count, scaled, 255 - scaled[3]);
      }
    };
    // The cells edges entered, in order; the pixels between them are
    // covered as the cell before them leaves the row.
    if (!std::is_sorted(fCells.begin(), fCells.end())) std::sort(fCells.begin(), fCells.end());
    int32_t height = 0;
    for (size_t n = 0; n < fCells.size(); ++n) {
      const int i = fCells[n];
      height += fHeight[i];
      paint(i, 1, height * 512 - fArea[i]);
      fHeight[i] = 0;
      fArea[i] = 0;
      fTouched[i] = 0;
      const int next = n + 1 < fCells.size() ? fCells[n + 1] : fWidth;
      paint(i + 1, next - i - 1, height * 512);
    }
    fCells.clear();
    fHeight[fWidth] = 0;
    fArea[fWidth] = 0;
  }
}

// --- Strokes of one segment ---------------------------------------------

namespace {

// Pen vertices for a circle of `radius` within `tolerance`: even, at
// least 4.
int PenVertices(double tolerance, double radius) {
  if (tolerance >= 4 * radius) return 1;
  if (tolerance >= radius) return 4;
  double divisor = std::acos(1 - tolerance / radius);
  if (divisor == 0.0) return 4;
  int n = static_cast<int>(std::ceil(2 * M_PI / divisor));
  if (n % 2) ++n;
  return std::max(n, 4);
}

}  // namespace

bool StrokeSegment(FixedPoint a, FixedPoint b, double width, int cap, double tolerance, ScanConverter* out) {
  if (a == b || !(width > 0)) return false;
  const double half = width / 2;
  double dx = (b.x - a.x) / 256.0, dy = (b.y - a.y) / 256.0;
  // The unit direction.
  if (dx == 0.0) {
    dy = dy > 0 ? 1.0 : -1.0;
  } else if (dy == 0.0) {
    dx = dx > 0 ? 1.0 : -1.0;
  } else {
    double mag = std::hypot(dx, dy);
    dx /= mag;
    dy /= mag;
  }
  // Half the width across the segment, on the grid.
  const FixedPoint ccw{ToFixed(-dy * half), ToFixed(dx * half)};
  auto add = [](FixedPoint p, FixedPoint o) { return FixedPoint{p.x + o.x, p.y + o.y}; };
  auto sub = [](FixedPoint p, FixedPoint o) { return FixedPoint{p.x - o.x, p.y - o.y}; };

  // The end cap at `p`, for the direction (ux, uy) leaving the segment.
  auto capAt = [&](FixedPoint p, double ux, double uy, FixedPoint from, FixedPoint to) {
    out->lineTo(from);
    if (cap == 2) {
      const FixedPoint ahead{ToFixed(ux * half), ToFixed(uy * half)};
      out->lineTo(add(from, ahead));
      out->lineTo(add(to, ahead));
    } else if (cap == 1) {
      const int n = PenVertices(tolerance, half);
      // The pen's vertices ahead of the cap's face, in order from the
      // `from` side round to the `to` side.
      const double fromAngle = std::atan2(from.y - p.y, from.x - p.x);
      const double step = 2 * M_PI / n;
      const int sweep = std::remainder(std::atan2(uy, ux) - fromAngle, 2 * M_PI) > 0 ? 1 : -1;
      const int first = static_cast<int>(std::lround(fromAngle / step)) - sweep;
      for (int k = 0; k < n; ++k) {
        const int i = ((first + sweep * k) % n + n) % n;
        const double theta = 2 * M_PI * i / n;
        const FixedPoint v{ToFixed(half * std::cos(theta)), ToFixed(half * std::sin(theta))};
        if (ux * v.x + uy * v.y > 0) out->lineTo(add(p, v));
      }
    }
    out->lineTo(to);
  };
  out->moveTo(add(a, ccw));
  capAt(b, dx, dy, add(b, ccw), sub(b, ccw));
  capAt(a, -dx, -dy, sub(a, ccw), add(a, ccw));
  out->close();
  return true;
}

namespace {

// A face of the pen across the path at `p` for direction `t` (on the grid):
// the points half the width to either side.
void Face(FixedPoint p, FixedPoint t, double half, FixedPoint* cw, FixedPoint* ccw) {
  double dx = t.x / 256.0, dy = t.y / 256.0;
  if (dx == 0.0) {
    dy = dy > 0 ? 1.0 : -1.0;
  } else if (dy == 0.0) {
    dx = dx > 0 ? 1.0 : -1.0;
  } else {
    const double mag = std::hypot(dx, dy);
    dx /= mag;
    dy /= mag;
  }
  const FixedPoint o{ToFixed(-dy * half), ToFixed(dx * half)};
  *ccw = {p.x + o.x, p.y + o.y};
  *cw = {p.x - o.x, p.y - o.y};
}

struct CurveStroker {
  double half;
  double toleranceSquared;
  std::vector<FixedPoint>* cw;
  std::vector<FixedPoint>* ccw;
  FixedPoint last;
  FixedPoint lastTangent{0, 0};
  bool smooth = true;

  void add(FixedPoint p, FixedPoint t) {
    if (p == last) return;
    if (t.x == 0 && t.y == 0) {
      smooth = false;
      return;
    }
    turn(t);
    FixedPoint a, b;
    Face(p, t, half, &a, &b);
    cw->push_back(a);
    ccw->push_back(b);
    last = p;
    lastTangent = t;
  }
  // Where the direction turns by more than cairo strokes without a fan of
  // the pen (within a margin), the stroke is not handled here.
  void turn(FixedPoint t) {
    const double dot = static_cast<double>(t.x) * lastTangent.x + static_cast<double>(t.y) * lastTangent.y;
    const double mags = std::hypot(t.x, t.y) * std::hypot(lastTangent.x, lastTangent.y);
    if (!(dot > (1 - std::sqrt(toleranceSquared) / half + 0.002) * mags)) smooth = false;
  }
  void decompose(FixedPoint a, FixedPoint b, FixedPoint c, FixedPoint d, int depth) {
    if (depth == 0 || ErrorSquared(a, b, c, d) < toleranceSquared) {
      add(a, {b.x - a.x, b.y - a.y});
      return;
    }
    FixedPoint ab = Half(a, b), bc = Half(b, c), cd = Half(c, d);
    FixedPoint abbc = Half(ab, bc), bccd = Half(bc, cd);
    FixedPoint mid = Half(abbc, bccd);
    decompose(a, ab, abbc, mid, depth - 1);
    decompose(mid, bccd, cd, d, depth - 1);
  }
};

}  // namespace

bool StrokeClosedCurves(const FixedPoint* knots, int curves, double width, double tolerance, ScanConverter* out,
                        std::vector<FixedPoint>* cw, std::vector<FixedPoint>* ccw) {
  if (curves <= 0 || !(width > 0) || knots[0] != knots[3 * curves]) return false;
  cw->clear();
  ccw->clear();
  CurveStroker stroker{width / 2, tolerance * tolerance, cw, ccw, knots[0]};
  auto initial = [](const FixedPoint* k) {
    FixedPoint t{k[1].x - k[0].x, k[1].y - k[0].y};
    if (t.x == 0 && t.y == 0) t = {k[2].x - k[0].x, k[2].y - k[0].y};
    if (t.x == 0 && t.y == 0) t = {k[3].x - k[0].x, k[3].y - k[0].y};
    return t;
  };
  auto final = [](const FixedPoint* k) {
    FixedPoint t{k[3].x - k[2].x, k[3].y - k[2].y};
    if (t.x == 0 && t.y == 0) t = {k[3].x - k[1].x, k[3].y - k[1].y};
    if (t.x == 0 && t.y == 0) t = {k[3].x - k[0].x, k[3].y - k[0].y};
    return t;
  };
  stroker.lastTangent = final(knots + 3 * (curves - 1));
  for (int i = 0; i < curves; ++i) {
    const FixedPoint* k = knots + 3 * i;
    if (k[0] == k[1] && k[2] == k[3]) return false;  // a line: not handled here
    // The face where the curve starts, then its points.
    FixedPoint a, b;
    const FixedPoint t = initial(k);
    stroker.turn(t);
    Face(k[0], t, width / 2, &a, &b);
    cw->push_back(a);
    ccw->push_back(b);
    stroker.last = k[0];
    stroker.lastTangent = t;
    stroker.decompose(k[0], k[1], k[2], k[3], 40);
    stroker.add(k[3], final(k));
    if (!stroker.smooth) return false;
  }
  // The band between the two sides.
  out->moveTo((*cw)[0]);
  for (size_t i = 1; i < cw->size(); ++i) out->lineTo((*cw)[i]);
  out->close();
  out->moveTo(ccw->back());
  for (size_t i = ccw->size() - 1; i-- > 0;) out->lineTo((*ccw)[i]);
  out->close();
  return true;
}

void PaintCoverage(const uint8_t* coverage, size_t coverageStride, int width, int height, const uint8_t bgra[4],
                   uint8_t* pixels, size_t rowBytes) {
  const bool opaque = bgra[3] == 255;
  const uint32_t sb = bgra[0], sg = bgra[1], sr = bgra[2], sa = bgra[3];
  uint32_t value;
  std::memcpy(&value, bgra, 4);
#if defined(__SSE2__)
  // Four pixels a step, each by its own coverage: the arithmetic of
  // BlendSpan with the scale of each pixel in its lanes. For coverage 0 it
  // leaves a pixel as it is and, opaque, for 255 sets it to the colour.
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff), full = _mm_set1_epi16(255);
  const __m128i lerpBias = _mm_set1_epi16(0x7f), roundBias = _mm_set1_epi16(0x80);
  const __m128i src = _mm_setr_epi16(static_cast<int16_t>(sb), static_cast<int16_t>(sg), static_cast<int16_t>(sr),
                                     static_cast<int16_t>(sa), static_cast<int16_t>(sb), static_cast<int16_t>(sg),
                                     static_cast<int16_t>(sr), static_cast<int16_t>(sa));
  const __m128i solid = _mm_set1_epi32(static_cast<int>(value)), ones = _mm_set1_epi8(-1);
  auto mul = [](__m128i x, __m128i scale, __m128i bias) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, scale), bias);
    return Shift255(t);
  };
  // Two pixels' lanes: over `px`, scaled by coverage lanes `m`.
  auto blend = [&](__m128i px, __m128i m) {
    if (opaque) {
      const __m128i s = mul(src, m, lerpBias);
      return _mm_and_si128(_mm_add_epi16(s, mul(px, _mm_sub_epi16(full, m), lerpBias)), low);
    }
    const __m128i s = mul(src, m, roundBias);
    const __m128i n = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF));
    return _mm_add_epi16(s, mul(px, n, roundBias));
  };
#endif
  for (int y = 0; y < height; ++y) {
    const uint8_t* c = coverage + static_cast<size_t>(y) * coverageStride;
    uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
    int x = 0;
#if defined(__SSE2__)
    for (uint32_t four; x + 4 <= width; x += 4) {
      // Sixteen pixels uncovered or, opaque, wholly covered at once.
      while (x + 16 <= width) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero)) == 0xFFFF) {
          x += 16;
        } else if (opaque && _mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, ones)) == 0xFFFF) {
          uint8_t* p = row + 4 * x;
          for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), solid);
          x += 16;
        } else {
          break;
        }
      }
      if (x + 4 > width) break;
      std::memcpy(&four, c + x, 4);
      if (four == 0) continue;
      uint8_t* p = row + 4 * x;
      if (opaque && four == 0xFFFFFFFFu) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), solid);
        continue;
      }
      // Each coverage byte over its pixel's four lanes.
      __m128i m = _mm_cvtsi32_si128(static_cast<int>(four));
      m = _mm_unpacklo_epi8(m, m);
      m = _mm_unpacklo_epi16(m, m);
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i lo = blend(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi8(m, zero));
      const __m128i hi = blend(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi8(m, zero));
      // Opaque lanes were kept to 8 bits; the others are held at 255.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < width;) {
      const uint32_t m = c[x];
      int end = x + 1;
      // A run of one coverage, eight at a time while it lasts.
      const uint64_t eight = m * 0x0101010101010101ull;
      for (uint64_t w; end + 8 <= width; end += 8) {
        std::memcpy(&w, c + end, 8);
        if (w != eight) break;
      }
      while (end < width && c[end] == m) ++end;
      uint8_t* p = row + 4 * x;
      const int count = end - x;
      if (m == 0) {
      } else if (opaque && m == 255) {
        FillSpan(p, count, value);
      } else if (count == 1) {
        if (opaque) {
          BlendPixel<true>(p, value, m);
        } else {
          BlendPixel<false>(p, value, m);
        }
      } else if (opaque) {
        const uint32_t scaled[4] = {MulLerp(sb, m), MulLerp(sg, m), MulLerp(sr, m), MulLerp(sa, m)};
        BlendSpan<true>(p, count, scaled, 255 - m);
      } else {
        const uint32_t scaled[4] = {MulRound(sb, m), MulRound(sg, m), MulRound(sr, m), MulRound(sa, m)};
        BlendSpan<false>(p, count, scaled, 255 - scaled[3]);
      }
      x = end;
    }
  }
}

void PaintShaded(const uint32_t* source, const uint8_t* coverage, int count, uint8_t* pixels) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels a step by the arithmetic of BlendPixel: the source scaled by
  // the coverage, then the pixel by what its alpha leaves, held at 255.
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), bias = _mm_set1_epi16(0x80);
  auto mul = [&](__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), bias);
    return Shift255(t);
  };
  auto blend = [&](__m128i src, __m128i px, __m128i m) {
    const __m128i s = mul(src, m);
    const __m128i n = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF));
    return _mm_add_epi16(s, mul(px, n));
  };
  for (uint32_t four; x + 4 <= count; x += 4) {
    std::memcpy(&four, coverage + x, 4);
    if (four == 0) continue;
    uint8_t* p = pixels + 4 * x;
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
    __m128i m = _mm_cvtsi32_si128(static_cast<int>(four));
    m = _mm_unpacklo_epi8(m, m);
    m = _mm_unpacklo_epi16(m, m);
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = blend(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi8(m, zero));
    const __m128i hi = blend(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi8(m, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < count; ++x) {
    const uint32_t m = coverage[x];
    if (m == 0) continue;
    uint8_t* p = pixels + 4 * x;
    const uint32_t s = source[x];
    if (m == 255 && (s >> 24) == 255) {
      std::memcpy(p, &s, 4);
    } else {
      BlendPixel<false>(p, s, m);
    }
  }
}

}  // namespace skstub
