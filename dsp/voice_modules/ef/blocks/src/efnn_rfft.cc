// Windowed real-FFT analysis block.
#include "efnn_rfft.h"

#include <cstring>

#include "efnn_fft.h"
#include "efnn_fft_tables.h"
#include "efnn_ops.h"
#include "vx_fixed.h"

namespace {

using efnn::Half;
// Builds a spectrum from 16-bit samples while tracking one exponent for the whole block. Analysis
// joins the stored history with the new samples, windows and scales them up, runs the half-length
// complex FFT and unpacks it with the split step. Those two divide by n, so the last scaling
// multiplies n back in and records the net shift in the exponent. The block must be initialised
// first, and since its history persists, each stream needs its own block and calls in sample
// order.
constexpr int32_t kMax = efnn::kMax32;
constexpr int32_t kMin = efnn::kMin32;
int32_t Sat(int64_t v) { return efnn::Sat32(v); }

// v shifted left by s (right by -s, arithmetic), saturated to 32 bits.
int32_t ShiftSat(int64_t v, int32_t s) {
  // Right shifts of 63 or more collapse to the sign. For left shifts the limit is shifted down
  // instead of the value up: with s = 4, v = 134217728 exceeds 2147483647 >> 4 = 134217727 and
  // clamps.
  if (s < 0) return Sat(s <= -63 ? (v < 0 ? -1 : 0) : v >> -s);
  if (s >= 32) return v > 0 ? kMax : (v < 0 ? kMin : 0);
  if (v > (int64_t{kMax} >> s)) return kMax;
  if (v < (int64_t{kMin} >> s)) return kMin;
  return static_cast<int32_t>(v * (int64_t{1} << s));
}

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

uint32_t HeaderSize() { return Round8(sizeof(efnn_rfft_t)); }

const int32_t* Window(int16_t type, uint32_t w, int16_t* present) {
  // The flag reports the type alone, so an unlisted w sets it to 1 beside a null table. Analysis
  // tests both and then leaves the frame unwindowed.
  if (present != nullptr) *present = type == 0 ? 1 : 0;
  if (type != 0) return nullptr;
  switch (w) {
    case 80:
      return efnn::kSineWindow80;
    case 160:
      return efnn::kSineWindow160;
    case 320:
      return efnn::kSineWindow320;
    default:
      return nullptr;
  }
}

// Counts how far a value can move up before it reaches the sign bit: 128 gives 23.
int32_t SignBits(uint32_t v) { return v == 0 ? 31 : __builtin_clz(v) - 1; }

}  // namespace

extern "C" const int32_t* efnn_rfft_analysis_window(int16_t type, uint32_t w, int16_t* present) {
  return Window(type, w, present);
}

extern "C" const int32_t* efnn_rfft_synthesis_window(int16_t type, uint32_t w, int16_t* present) {
  return Window(type, w, present);
}

// The size and the layout use the same rounded regions, so they must change together. The history
// is not cleared here, which is why the memory must arrive zeroed for the first frame to follow
// silence. When n has no plan the other fields are still set, but the block must not be used.
extern "C" int32_t efnn_rfft_get_size_or_init(const efnn_rfft_cfg_t* cfg, void* memory) {
  const uint32_t history = Round8(2 * cfg->p);
  const uint32_t overlap = Round8(4 * cfg->p);
  const uint32_t work = Round8(4 * cfg->n);
  if (memory == nullptr) return static_cast<int32_t>(HeaderSize() + history + overlap + work);
  auto* b = static_cast<efnn_rfft_t*>(memory);
  auto* base = static_cast<uint8_t*>(memory);
  b->history = reinterpret_cast<int16_t*>(base + HeaderSize());
  b->overlap = reinterpret_cast<int32_t*>(base + HeaderSize() + history);
  b->work = reinterpret_cast<int32_t*>(base + HeaderSize() + history + overlap);
  b->analysis_window = Window(cfg->analysis_window, cfg->w, &b->analysis_window_present);
  b->synthesis_window = Window(cfg->synthesis_window, cfg->w, &b->synthesis_window_present);
  b->headroom_n = static_cast<int16_t>(SignBits(cfg->n) - 1);
  b->stages =
      efnn_fft_plan(cfg->n, &b->radices, &b->strides, &b->stage_twiddles, &b->split_twiddles);
  return b->stages < 0 ? -1 : 0;
}

extern "C" uint32_t efnn_rfft_scratch_size(const efnn_rfft_cfg_t* cfg) {
  // Room for the 16-bit frame, then n 32-bit words for the windowed and zero-padded samples.
  return Round8(2 * cfg->f) + 4 * cfg->n;
}

extern "C" void efnn_rfft_split(int32_t m, const int32_t* z, int32_t* x, const int32_t* tw) {
  // Copies are needed because, in place, x[0] is written before the last bin uses these values.
  const int32_t z0re = z[0], z0im = z[1];
  for (int32_t k = 1; k < (m + 1) / 2; ++k) {
    // Bins k and M - k depend on each other, so both are read before either is written. For M = 64
    // the loop pairs 1 with 63 up to 31 with 33.
    const int32_t are = z[2 * k], aim = z[2 * k + 1];
    const int32_t bre = z[2 * (m - k)], bim = z[2 * (m - k) + 1];
    // S = (A + conj B) / 2, D = (A - conj B) / 2
    const int32_t sre = Half(static_cast<int64_t>(are) + bre);
    const int32_t sim = Half(static_cast<int64_t>(aim) - bim);
    const int32_t dre = Half(static_cast<int64_t>(are) - bre);
    const int32_t dim = Half(static_cast<int64_t>(aim) + bim);
    const int32_t* w = tw + 2 * k;
    const int32_t dwre = efnn::RotRe(dre, dim, w);
    const int32_t dwim = efnn::RotIm(dre, dim, w);
    // X[k] = (S - i D w) / 2; X[M-k] = (conj S - i conj(D w)) / 2
    x[2 * k] = Half(static_cast<int64_t>(Sat(static_cast<int64_t>(sre) + dwim)));
    x[2 * k + 1] = Half(static_cast<int64_t>(Sat(static_cast<int64_t>(sim) - dwre)));
    x[2 * (m - k)] = Half(static_cast<int64_t>(Sat(static_cast<int64_t>(sre) - dwim)));
    x[2 * (m - k) + 1] = Half(static_cast<int64_t>(Sat(-static_cast<int64_t>(sim) - dwre)));
  }
  // Bin M/2 is its own partner, and its result is half its conjugate.
  if (m % 2 == 0) {
    const int32_t re = z[m], im = z[m + 1];
    x[m] = static_cast<int32_t>((static_cast<int64_t>(re) + 1) >> 1);
    x[m + 1] = static_cast<int32_t>(-((static_cast<int64_t>(im) + 1) >> 1));
  }
  x[0] = Half(static_cast<int64_t>(z0re) + z0im);
  x[1] = 0;
  // This bin lies past the M input values, so x needs room for M + 1 bins even in place.
  x[2 * m] = Half(static_cast<int64_t>(z0re) - z0im);
  x[2 * m + 1] = 0;
}

extern "C" void efnn_rfft_analyze(const efnn_rfft_cfg_t* cfg, efnn_rfft_t* b, const int16_t* in,
                                  uint32_t, int32_t* spectrum, int16_t* exponent, void* scratch) {
  const int32_t n = static_cast<int32_t>(cfg->n);
  const int32_t f = static_cast<int32_t>(cfg->f);
  const int32_t p = static_cast<int32_t>(cfg->p);
  const int32_t hop = static_cast<int32_t>(cfg->h);
  auto* frame = static_cast<int16_t*>(scratch);
  auto* x = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(scratch) + Round8(2 * cfg->f));

  // 1. history, then the new samples
  std::memcpy(frame, b->history, 2u * static_cast<uint32_t>(p));
  std::memcpy(frame + p, in, 2u * static_cast<uint32_t>(hop));
  // 2. window into 32 bits
  for (int32_t i = 0; i < f; ++i) x[i] = frame[i] * 65536;
  if (b->analysis_window_present != 0 && b->analysis_window != nullptr) {
    const int32_t* w = b->analysis_window;
    for (int32_t i = 0; i < static_cast<int32_t>(cfg->w); ++i) {
      // Both ends are tapered by the same table, mirrored, which is why 2w must not exceed f. The
      // shift of 15 keeps the 2^16 scale of unwindowed samples: 1000 times 0.5 gives 32768000 =
      // 500 x 65536.
      const int64_t lo = (static_cast<int64_t>(frame[i]) * w[i]) >> 15;
      const int64_t hi = (static_cast<int64_t>(frame[f - 1 - i]) * w[i]) >> 15;
      x[i] = lo > kMax ? kMax : static_cast<int32_t>(lo);
      x[f - 1 - i] = hi > kMax ? kMax : static_cast<int32_t>(hi);
    }
  }
  // 3. normalise
  int32_t h = vx_headroom32(x, f) - 1;
  // One bit stays free where possible, because a twiddle rotation can raise a single component by
  // up to the square root of 2.
  h = h < 0 ? 0 : (h > 16 ? 16 : h);
  vx_shift32(x, x, f, h);
  // 4. zero to the transform length
  for (int32_t i = f; i < n; ++i) x[i] = 0;
  // 5., 6. complex FFT of the even/odd pairs, split in place
  const efnn_fft_plan_t plan = {b->stage_twiddles, b->stages, b->radices, b->strides, b->work};
  efnn_cfft_run(x, spectrum, &plan, n / 2, 0, 1);
  efnn_rfft_split(n / 2, spectrum, spectrum, b->split_twiddles);
  // 7. use the headroom left
  const int32_t g = vx_headroom32(spectrum, n + 2);
  // For n = 128 headroom_n is 22; h = 10 and g = 3 then give t = 25, exponent -3 and s = -7. The
  // net scale is 2^(16 + 10 - 7) = 2^19, which agrees with 2^(16 - exponent).
  const int32_t t = b->headroom_n + g;
  int32_t s;
  // A very quiet frame would push the exponent below -16. It stops there, and s works out as 16 -
  // h.
  if (h + t > 48) {
    *exponent = -16;
    s = t - 32 + (48 - (h + t));
  } else {
    *exponent = static_cast<int16_t>(32 - (h + t));
    s = t - 32;
  }
  for (int32_t i = 0; i < n + 2; ++i) {
    const int64_t v = static_cast<int64_t>(spectrum[i]) * n;
    spectrum[i] = ShiftSat(v, s);
  }
  // 8. history
  if (hop >= p) {
    std::memcpy(b->history, in + hop - p, 2u * static_cast<uint32_t>(p));
  } else {
    // A short hop keeps the newest p - hop samples: p = 160 and hop = 40 keep 120 and append 40.
    // Source and target can overlap, hence memmove, and the slide must come before the append.
    std::memmove(b->history, b->history + hop, 2u * static_cast<uint32_t>(p - hop));
    std::memcpy(b->history + p - hop, in, 2u * static_cast<uint32_t>(hop));
  }
}
