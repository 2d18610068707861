// SM SB filter bank: one weighted overlap-add bank per channel. Analysis
// windows, folds and transforms one hop; synthesis inverts, windows and
// overlap-adds it. At 48 kHz the transform of length 3M is assembled from three
// real transforms of length M. The complex transforms are the shared fixed-point
// ones; the real-spectrum split, the radix-3 stage and the tables are here.
#include <cstring>

#include "voice/smsb.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

// ---- Built-in tables, computed by the compiler ------------------------------
constexpr double kPi = 3.14159265358979323846;

// The argument is first brought into -pi..pi, where the Taylor series below converges quickly.
// Both the twiddles and the windows are built from this function at compile time, so it has to
// stay constexpr.
constexpr double Sin(double x) {
  while (x > kPi) x -= 2 * kPi;
  while (x < -kPi) x += 2 * kPi;
  double term = x, sum = x;
  for (int i = 1; i < 24; ++i) {
    // Each term comes from the previous one by the ratio -x^2 / (2i (2i + 1)), so no power or
    // factorial is formed on its own.
    term *= -x * x / ((2.0 * i) * (2.0 * i + 1));
    sum += term;
  }
  return sum;
}
constexpr double Cos(double x) { return Sin(x + kPi / 2); }

// Rounds halves away from zero: the cast truncates, so 2.5 becomes 3 and -2.5 becomes -3.
constexpr int32_t Round(double v) { return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5); }
constexpr int16_t Q15(double v) {
  const int32_t q = Round(v * 32768.0);
  // 1.0 scales to 32768, which int16 cannot hold, so it is stored as 32767; -1.0 fits exactly.
  return static_cast<int16_t>(q > 32767 ? 32767 : q < -32768 ? -32768 : q);
}
// Real part in the low half, imaginary part in the high half. The uint16 casts keep the sign bits
// of a negative real part out of the imaginary half.
constexpr int32_t Pack(int16_t re, int16_t im) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(re)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16));
}

// Unit circle e^(-2 pi i j / L), packed Q15.
template <int L, int Count>
struct UnitTable {
  int32_t v[Count];
  constexpr UnitTable() : v() {
    for (int j = 0; j < Count; ++j) {
      const double t = 2 * kPi * j / L;
      v[j] = Pack(Q15(Cos(t)), Q15(-Sin(t)));
    }
  }
};
// Split twiddles of the real transforms up to 1024 points (entry j for
// W_1024^j, j <= 512); a transform of n points reads every (1024 / n)-th.
constexpr UnitTable<1024, 513> kSplit{};
// Radix-3 twiddles for M = 512: every power of W3 = e^(-2 pi i / 1536).
constexpr UnitTable<1536, 1536> kRadix3{};

// Analysis window: a raised-cosine lobe over the central N samples of W (so the
// fold keeps every sample once), peak at W / 2. Synthesis window: its dual, so
// that the products of the two, summed over the overlapping hops, are 2^29
// (unity through the bank's Q15 scalings).
template <int W, int N, int R, int Peak>
struct WindowPair {
  int16_t analysis[W];
  int16_t synthesis[W];
  constexpr WindowPair() : analysis(), synthesis() {
    // Zero margin on each side of the lobe. With W = 128 and N = 64 it is 32, so samples 32 to 95
    // carry the lobe and the rest are zero.
    const int o = (W - N) / 2;
    for (int i = 0; i < W; ++i) {
      const int p = i - o;
      const double s = p >= 0 && p < N ? Sin(kPi * p / N) : 0.0;
      analysis[i] = static_cast<int16_t>(Round(Peak * s * s));
    }
    for (int i = 0; i < W; ++i) {
      double d = 0;
      // Sums the squared analysis values of every position that shares i's phase within a hop,
      // which are the ones that overlap on one output sample. For W = 240, R = 40 six positions
      // meet, d is about 2.25 x 30631^2, and the synthesis peak comes to about 7790.
      for (int j = i % R; j < W; j += R) d += static_cast<double>(analysis[j]) * analysis[j];
      const double v = d > 0 ? 536870912.0 * analysis[i] / d : 0.0;
      synthesis[i] = static_cast<int16_t>(v > 32767 ? 32767 : Round(v));
    }
  }
};
constexpr WindowPair<240, 240, 40, 30631> kWin0x1{};
constexpr WindowPair<480, 480, 80, 30631> kWin0x2{};
constexpr WindowPair<960, 960, 160, 30631> kWin0x4{};
constexpr WindowPair<1440, 1440, 240, 30631> kWin0x6{};
constexpr WindowPair<128, 64, 16, 22250> kWin14x1{};
constexpr WindowPair<256, 128, 32, 22250> kWin14x2{};
constexpr WindowPair<256, 128, 32, 22250> kWin15x1{};
constexpr WindowPair<512, 256, 64, 22250> kWin15x2{};

// ---- Arithmetic -------------------------------------------------------------
inline int32_t Sat32(int64_t v) { return vxf_sat32(v); }
inline int16_t Sat16(int64_t v) { return vxf_sat16(v); }

inline SmsbComplex32 Load(const int32_t* p, int32_t k) { return {p[2 * k], p[2 * k + 1]}; }
inline void Store(int32_t* p, int32_t k, SmsbComplex32 v) {
  p[2 * k] = v.re;
  p[2 * k + 1] = v.im;
}
// The negation is done in 64 bits because the negative of the smallest int32 does not fit in 32.
inline SmsbComplex32 Conj(SmsbComplex32 v) { return {v.re, Sat32(-static_cast<int64_t>(v.im))}; }
// Conjugates a packed twiddle, which turns a forward twiddle into its inverse so that one table
// serves both directions. An imaginary part of -32768 has no int16 negative and becomes 32767.
inline int32_t ConjTw(int32_t w) {
  const int16_t im = vxf_im16(w);
  return vxf_pack16(vxf_re16(w),
                    im == -32768 ? static_cast<int16_t>(32767) : static_cast<int16_t>(-im));
}
// Q15 product rounded to nearest: b = 3 with w = 16384 (one half) gives (98304 + 32768) >> 16 = 2.
inline int32_t Prod(int32_t b, int16_t w) {
  return static_cast<int32_t>((static_cast<int64_t>(b) * w * 2 + 0x8000) >> 16);
}

inline uint32_t Align(uint32_t n, uint32_t a) { return (n + a - 1u) & ~(a - 1u); }
// Rounds the address up, so the result may lie up to a - 1 bytes past p and the buffer needs that
// slack. The mask works only when a is a power of two.
inline int32_t* AlignedIn(void* p, uintptr_t a) {
  return reinterpret_cast<int32_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

// Forward real transform of n = 2m samples (unnormalised): the m-point complex
// transform Z of the pairs (x[2j], x[2j + 1]), split into the m + 1 bins
// X[k] = E[k] + W_n^k O[k]. `work` holds n words.
void RealForward(const int32_t* in, int32_t n, const int32_t* tw, const int32_t* split,
                 int32_t* out, int32_t* work) {
  const int32_t m = n / 2;
  // n has to divide 1024. The largest index used below is then m x stride = 512, the last entry of
  // the split table.
  const int32_t stride = 1024 / n;
  vx_cfft32(in, m, tw, work);
  // Z has period m, so k = 0 and k = m both read Z[0]. There E is its real part and O its
  // imaginary part, giving their sum at bin 0 and their difference at bin m. `out` must not
  // overlap `work`, as Z is read from both ends while bins are written.
  for (int32_t k = 0; k <= m; ++k) {
    const SmsbComplex32 zk = Load(work, k % m);
    const SmsbComplex32 zr = Load(work, (m - k) % m);
    // E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / (2i).
    const SmsbComplex32 e = {Sat32((static_cast<int64_t>(zk.re) + zr.re) >> 1),
                             Sat32((static_cast<int64_t>(zk.im) - zr.im) >> 1)};
    const SmsbComplex32 o = {Sat32((static_cast<int64_t>(zk.im) + zr.im) >> 1),
                             Sat32((static_cast<int64_t>(zr.re) - zk.re) >> 1)};
    Store(out, k, smsb_cmac_q15(e, o, split[k * stride]));
  }
}

// Normalised inverse of RealForward: bins of n / 2 + 1 into n samples.
// `work` holds n words.
void RealInverse(const int32_t* bins, int32_t n, const int32_t* itw, const int32_t* split,
                 int32_t* out, int32_t* work) {
  const int32_t m = n / 2;
  const int32_t stride = 1024 / n;
  // Undoes the split: bins k and m - k give E as half their conjugate sum, and O as half their
  // difference times the conjugate twiddle. Bin m is used only as the partner of bin 0.
  for (int32_t k = 0; k < m; ++k) {
    const SmsbComplex32 xk = Load(bins, k);
    const SmsbComplex32 xr = Conj(Load(bins, m - k));
    const SmsbComplex32 e = {Sat32((static_cast<int64_t>(xk.re) + xr.re) >> 1),
                             Sat32((static_cast<int64_t>(xk.im) + xr.im) >> 1)};
    const SmsbComplex32 d = {Sat32((static_cast<int64_t>(xk.re) - xr.re) >> 1),
                             Sat32((static_cast<int64_t>(xk.im) - xr.im) >> 1)};
    const SmsbComplex32 o = smsb_cmul_q15(d, ConjTw(split[k * stride]));
    // Z = E + i O.
    Store(work, k,
          {Sat32(static_cast<int64_t>(e.re) - o.im), Sat32(static_cast<int64_t>(e.im) + o.re)});
  }
  vx_cifft32(work, m, itw, out);
}

}  // namespace

extern "C" {

SmsbComplex32 smsb_cmul_q15(SmsbComplex32 b, int32_t w) {
  const int16_t wr = vxf_re16(w), wi = vxf_im16(w);
  return {Sat32(static_cast<int64_t>(Prod(b.re, wr)) - Prod(b.im, wi)),
          Sat32(static_cast<int64_t>(Prod(b.re, wi)) + Prod(b.im, wr))};
}

// Saturates after each partial product, not once at the end, so near full scale the order of the
// additions affects the result.
SmsbComplex32 smsb_cmac_q15(SmsbComplex32 a, SmsbComplex32 b, int32_t w) {
  const int16_t wr = vxf_re16(w), wi = vxf_im16(w);
  const int32_t re = Sat32(static_cast<int64_t>(a.re) + Prod(b.re, wr));
  const int32_t im = Sat32(static_cast<int64_t>(a.im) + Prod(b.re, wi));
  return {Sat32(static_cast<int64_t>(re) - Prod(b.im, wi)),
          Sat32(static_cast<int64_t>(im) + Prod(b.im, wr))};
}

int32_t smsb_bank_tables(int32_t mode, int32_t config, SmsbBankTables* t) {
  if (t == nullptr) return -11;
  // Clearing first leaves both window pointers null when the function returns -23, although the
  // geometry and twiddles are already filled in.
  std::memset(t, 0, sizeof(*t));
  int16_t hop, bins, win, fft, f, n, r, k;
  smsb_filterbank_geometry(mode, &hop, &bins, &win, &fft, config, &f, &n, &r, &k);
  t->F = fft;
  t->N = win;
  t->R = hop;
  t->K = k;
  t->W = static_cast<int16_t>(k * win);
  t->M = mode == 3 ? static_cast<int16_t>(fft / 3) : 0;
  t->forwardTwiddles = vx_fft_tw512;
  t->inverseTwiddles = vx_ifft_tw512;
  t->splitTwiddles = kSplit.v;
  t->radix3Twiddles = kRadix3.v;
  const int16_t* a = nullptr;
  const int16_t* s = nullptr;
  const int32_t c = static_cast<int16_t>(config);
  // Configurations outside -1..15, and 0, use the window of the mode. 14 and 15 have their own
  // windows for modes 0 and 1 only; -1 and 1 to 13 have none and end in -23. The test is on the
  // low 16 bits, so 65536 counts as 0.
  if (c == 0 || c > 15 || c < -1) {
    switch (mode) {
      case 0:
        a = kWin0x1.analysis, s = kWin0x1.synthesis;
        break;
      case 1:
        a = kWin0x2.analysis, s = kWin0x2.synthesis;
        break;
      case 2:
        a = kWin0x4.analysis, s = kWin0x4.synthesis;
        break;
      case 3:
        a = kWin0x6.analysis, s = kWin0x6.synthesis;
        break;
      default:
        break;
    }
  } else if (c == 14 && mode == 0) {
    a = kWin14x1.analysis, s = kWin14x1.synthesis;
  } else if (c == 14 && mode == 1) {
    a = kWin14x2.analysis, s = kWin14x2.synthesis;
  } else if (c == 15 && mode == 0) {
    a = kWin15x1.analysis, s = kWin15x1.synthesis;
  } else if (c == 15 && mode == 1) {
    a = kWin15x2.analysis, s = kWin15x2.synthesis;
  }
  if (a == nullptr) return -23;  // no built-in windows for this bank
  // The hop functions read k x n window entries without a length check, so a table's W has to
  // match the geometry chosen above.
  t->analysisWindow = a;
  t->synthesisWindow = s;
  return 0;
}

uint32_t smsb_hop_scratch_bytes(int32_t windowLength, int32_t fftLength) {
  const uint32_t w = static_cast<uint32_t>(windowLength), f = static_cast<uint32_t>(fftLength);
  // Words for the windowed input, the folded block and the spectrum, then 4096 bytes for aligning
  // the work area, then the work area itself. The three-way transform needs the most there: f
  // words plus 3 (m + 2) = f + 6, within the 3f + 8 reserved. A change to the hops' layout must be
  // matched here.
  return 4u * (w + f + (f + 2u)) + 4096u + 4u * (3u * f + 8u);
}

void smsb_fft3(const int32_t* in, int32_t m, const int32_t* tw, const int32_t* split,
               const int32_t* radix3, int32_t* out, int32_t* work1, int32_t* work2) {
  // m has to divide 512, so that the stride steps the 1536-entry table as powers of e^(-2 pi i /
  // 3m).
  const int32_t stride = 512 / m;
  const int32_t l = 3 * m;
  // Splits the input by index modulo 3 and transforms each third on its own, leaving three spectra
  // of m + 2 words each in work2.
  for (int32_t j = 0; j < 3; ++j) {
    for (int32_t i = 0; i < m; ++i) work1[j * m + i] = in[3 * i + j];
    // The output area holds the complex transform until the bins are built.
    RealForward(work1 + j * m, m, tw, split, work2 + j * (m + 2), out);
  }
  const int32_t* sub[3] = {work2, work2 + (m + 2), work2 + 2 * (m + 2)};
  // Reads any bin of a sub-spectrum from its m / 2 + 1 stored ones, by period m and conjugate
  // symmetry. With m = 512, k = 700 reads bin 188 and k = 400 reads the conjugate of bin 112.
  auto bin = [m](const int32_t* s, int32_t k) {
    const int32_t q = k % m;
    return q <= m / 2 ? Load(s, q) : Conj(Load(s, m - q));
  };
  for (int32_t k = 0; k <= l / 2; ++k) {
    const int32_t w1 = radix3[(k * stride) % 1536];
    // 2k reaches l at the last bin, so it is wrapped before scaling: with m = 512, k = 768 gives
    // index 0.
    const int32_t w2 = radix3[((2 * k) % l) * stride];
    const SmsbComplex32 x =
        smsb_cmac_q15(smsb_cmac_q15(bin(sub[0], k), bin(sub[1], k), w1), bin(sub[2], k), w2);
    Store(out, k, x);
  }
}

void smsb_ifft3(const int32_t* bins, int32_t m, const int32_t* itw, const int32_t* split,
                const int32_t* radix3, int32_t* out, int32_t* work1, int32_t* work2) {
  const int32_t stride = 512 / m;
  const int32_t third = radix3[m * stride];          // e^(-2 pi i / 3)
  const int32_t twoThirds = radix3[2 * m * stride];  // e^(+2 pi i / 3)
  // Bins k, k + m and k + 2m mix the same three sub-spectrum bins, and a three-point inverse
  // transform separates them. The highest bin read, m / 2 + m, is the last one stored. The sums
  // stay three times too large until the final loop.
  for (int32_t k = 0; k <= m / 2; ++k) {
    const SmsbComplex32 x0 = Load(bins, k);
    const SmsbComplex32 x1 = Load(bins, k + m);
    const SmsbComplex32 x2 = Conj(Load(bins, m - k));  // bin k + 2m
    const SmsbComplex32 a = {Sat32(static_cast<int64_t>(x0.re) + x1.re + x2.re),
                             Sat32(static_cast<int64_t>(x0.im) + x1.im + x2.im)};
    const SmsbComplex32 b0 = smsb_cmac_q15(smsb_cmac_q15(x0, x1, twoThirds), x2, third);
    const SmsbComplex32 c0 = smsb_cmac_q15(smsb_cmac_q15(x0, x1, third), x2, twoThirds);
    Store(work2, k, a);
    // The conjugate twiddle removes the W^k that the forward stage put on the second sub-spectrum;
    // the third carries W^2k.
    Store(work2 + (m + 2), k, smsb_cmul_q15(b0, ConjTw(radix3[k * stride])));
    Store(work2 + 2 * (m + 2), k, smsb_cmul_q15(c0, ConjTw(radix3[2 * k * stride])));
  }
  for (int32_t j = 0; j < 3; ++j) {
    // `out` serves as work space here, so the samples are interleaved into it only after all three
    // inverses are done.
    RealInverse(work2 + j * (m + 2), m, itw, split, work1 + j * m, out);
  }
  for (int32_t j = 0; j < 3; ++j) {
    for (int32_t i = 0; i < m; ++i) {
      // 21846 / 65536 is one third, rounded: 300 becomes 100.
      out[3 * i + j] = Sat32((static_cast<int64_t>(work1[j * m + i]) * 21846 + 0x8000) >> 16);
    }
  }
}

void smsb_analysis_hop(const int16_t* x, int32_t* bins, int32_t mode, int16_t* history,
                       void* scratch, const int32_t* tw, const int32_t* split,
                       const int32_t* radix3, const int16_t* window, int32_t n, int32_t f,
                       int32_t m, int32_t r, int32_t k) {
  const int32_t w = k * n;
  int32_t* u = static_cast<int32_t*>(scratch);
  int32_t* v = u + w;
  int32_t* spec = v + f;
  int32_t* work = AlignedIn(spec + f + 2, 4096);
  for (int32_t i = 0; i < w; ++i) {
    // The window spans the w - r samples kept in history followed by the r new ones.
    const int32_t s = i < w - r ? history[i] : x[i - (w - r)];
    u[i] = Sat32(static_cast<int64_t>(s) * window[i] * 2 + 0x8000) >> 16;
  }
  // Folds the windowed samples into one block of n by adding those that lie n apart. n must not
  // exceed f, since the spectrum starts right after the f words of v.
  for (int32_t i = 0; i < n; ++i) {
    int64_t sum = 0;
    for (int32_t j = 0; j < k; ++j) sum += u[i + j * n];
    v[i] = Sat32(sum);
  }
  for (int32_t i = n; i < f; ++i) v[i] = 0;
  // Drops the oldest r samples and appends the new hop, after the window has read the old state.
  // With w = 240 and r = 40, history holds 200 samples: 160 move down and 40 are added. w must be
  // at least 2r.
  std::memmove(history, history + r, static_cast<size_t>(w - 2 * r) * sizeof(int16_t));
  std::memcpy(history + (w - 2 * r), x, static_cast<size_t>(r) * sizeof(int16_t));
  if (mode == 3) {
    // The first work array takes 3m = f words, so the second starts at work + f.
    smsb_fft3(v, m, tw, split, radix3, spec, work, work + f);
  } else {
    RealForward(v, f, tw, split, spec, work);
  }
  std::memcpy(bins, spec, static_cast<size_t>(f + 2) * sizeof(int32_t));
}

void smsb_synthesis_hop(int16_t* y, const int32_t* bins, int32_t mode, int16_t* history,
                        void* scratch, const int32_t* itw, const int32_t* split,
                        const int32_t* radix3, const int16_t* window, int32_t n, int32_t f,
                        int32_t m, int32_t r, int32_t k) {
  const int32_t w = k * n;
  int32_t* spec = static_cast<int32_t*>(scratch);
  int32_t* t = spec + Align(static_cast<uint32_t>(f + 2), 2u);
  int32_t* work = AlignedIn(t + f, 4096);
  std::memcpy(spec, bins, static_cast<size_t>(f + 2) * sizeof(int32_t));
  if (mode == 3) {
    smsb_ifft3(spec, m, itw, split, radix3, t, work, work + f);
  } else {
    RealInverse(spec, f, itw, split, t, work);
  }
  // Repeats the n-sample block across the window's whole length, the counterpart of the fold in
  // analysis. The factor 4 with the 16-bit shift divides by 2^14; analysis divides by 2^15, and
  // together they cancel the 2^29 of the window pair.
  auto p = [&](int32_t i) {
    const int32_t prod = Sat32(static_cast<int64_t>(t[i % n]) * window[i] * 4);
    return Sat32(static_cast<int64_t>(prod) + 0x8000) >> 16;
  };
  // The first r samples have now received every overlapping hop and leave as output. This must
  // precede the loop below, which overwrites history.
  for (int32_t i = 0; i < r; ++i) y[i] = Sat16(static_cast<int64_t>(history[i]) + p(i));
  // Shifts and adds in place. It has to run upwards, because each slot reads the one r places
  // ahead before that slot is rewritten.
  for (int32_t i = 0; i < w - 2 * r; ++i) {
    history[i] = Sat16(static_cast<int64_t>(history[i + r]) + p(r + i));
  }
  // The newest r slots have no earlier hop to add to, so they are set, not accumulated. The shift
  // in p already brings the value into int16 range.
  for (int32_t i = 0; i < r; ++i) history[w - 2 * r + i] = static_cast<int16_t>(p(w - r + i));
}

}  // extern "C"
