// Spectral synthesis (the inverse half of the short-time transform), the read
// side of the frame FIFOs and the smoothed RMS level meter.
#include <cstring>

#include "efnn_fft.h"
#include "voice/nn_library.h"
#include "vx_fixed.h"

namespace {

constexpr int64_t kMax32 = 2147483647;
constexpr int64_t kMin32 = -2147483647 - 1;

int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(v > kMax32 ? kMax32 : (v < kMin32 ? kMin32 : v));
}

// Halving that rounds up only when both low bits are set.
int32_t Half(int64_t v) { return Sat32((v + ((v & 3) == 3 ? 1 : 0)) >> 1); }

// y * conj(w), w a Q31 twiddle pair.
int32_t RotConjRe(int32_t yre, int32_t yim, const int32_t* w) {
  return Sat32(
      (static_cast<int64_t>(yre) * w[0] + static_cast<int64_t>(yim) * w[1] + (int64_t{1} << 30)) >>
      31);
}
int32_t RotConjIm(int32_t yre, int32_t yim, const int32_t* w) {
  return Sat32(
      (static_cast<int64_t>(yim) * w[0] - static_cast<int64_t>(yre) * w[1] + (int64_t{1} << 30)) >>
      31);
}

int32_t MulQ31(int32_t x, int32_t w) { return Sat32((static_cast<int64_t>(x) * w) >> 31); }

}  // namespace

extern "C" void nn_irfft_prepare(int32_t half, const int32_t* x, int32_t* z, const int32_t* tw) {
  const int32_t m = half;
  // Bins 0 and M: the even and odd parts of the first pair.
  const int32_t x0 = x[0], xm = x[2 * m];
  for (int32_t k = 1; k <= m / 2; ++k) {
    const int32_t are = x[2 * k], aim = x[2 * k + 1];
    const int32_t bre = x[2 * (m - k)], bim = x[2 * (m - k) + 1];
    // E = (A + conj B) / 2, D = (A - conj B) / 2, O = D conj(w)
    const int32_t ere = Half(static_cast<int64_t>(are) + bre);
    const int32_t eim = Half(static_cast<int64_t>(aim) - bim);
    const int32_t dre = Half(static_cast<int64_t>(are) - bre);
    const int32_t dim = Half(static_cast<int64_t>(aim) + bim);
    const int32_t ore = RotConjRe(dre, dim, tw + 2 * k);
    const int32_t oim = RotConjIm(dre, dim, tw + 2 * k);
    // Z[k] = E + i O; Z[M-k] = conj E + i conj O
    const int32_t zre = Sat32(static_cast<int64_t>(ere) - oim);
    const int32_t zim = Sat32(static_cast<int64_t>(eim) + ore);
    const int32_t wre = Sat32(static_cast<int64_t>(ere) + oim);
    const int32_t wim = Sat32(-static_cast<int64_t>(eim) + ore);
    z[2 * k] = zre;
    z[2 * k + 1] = zim;
    z[2 * (m - k)] = wre;
    z[2 * (m - k) + 1] = wim;
  }
  z[0] = Half(static_cast<int64_t>(x0) + xm);
  z[1] = Half(static_cast<int64_t>(x0) - xm);
}

extern "C" void nn_istft(const NnSynthConfig* cfg, NnSynthState* st, const int32_t* spectrum,
                         int32_t exponent, int16_t* output, int32_t* work) {
  const int32_t n = static_cast<int32_t>(cfg->fftLength);
  const int32_t w = static_cast<int32_t>(cfg->windowLength);
  const int32_t h = static_cast<int32_t>(cfg->hop);
  const int32_t o = static_cast<int32_t>(cfg->overlap);
  const int32_t t = static_cast<int32_t>(cfg->taper);

  nn_irfft_prepare(n / 2, spectrum, work, st->twiddles);
  const efnn_fft_plan_t plan = {st->stageTwiddles, st->stages, st->radices, st->strides,
                                st->planWork};
  efnn_cfft_run(work, work, &plan, n / 2, 1, 1);
  vx_shift32(work, work, w, exponent);

  if (st->window != nullptr) {
    if (st->symmetric != 0) {
      for (int32_t i = 0; i < t; ++i) {
        work[i] = MulQ31(work[i], st->window[i]);
        work[w - 1 - i] = MulQ31(work[w - 1 - i], st->window[i]);
      }
    } else {
      for (int32_t i = 0; i < w; ++i) work[i] = MulQ31(work[i], st->window[i]);
    }
  }
  for (int32_t i = 0; i < o; ++i) {
    work[i] = Sat32(static_cast<int64_t>(work[i]) + st->overlap[i]);
  }
  for (int32_t i = 0; i < h; ++i) {
    const int64_t v = (static_cast<int64_t>(work[i]) + 32768) >> 16;
    output[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
  if (h >= o) {
    vx_move32(work + w - o, st->overlap, o);
  } else {
    // A hop shorter than the overlap keeps the tail of the old overlap and
    // the frame's first hop.
    std::memmove(st->overlap, st->overlap + h, 4u * static_cast<uint32_t>(o - h));
    vx_move32(work, st->overlap + o - h, h);
  }
}

extern "C" int32_t nn_frame_fifo_read(NnFrameFifo* fifo, void* dest, uint32_t count,
                                      uint32_t dest_size) {
  if (fifo == nullptr || fifo->buffer == nullptr || fifo->count < count) return 3;
  const uint64_t bytes = static_cast<uint64_t>(count) * fifo->elementSize;
  if (dest != nullptr && bytes > dest_size) return 3;
  const uint32_t total = static_cast<uint32_t>(bytes);
  const uint32_t to_end = static_cast<uint32_t>(fifo->end - fifo->read);
  const uint32_t first = total < to_end ? total : to_end;
  if (dest != nullptr) {
    auto* d = static_cast<uint8_t*>(dest);
    std::memcpy(d, fifo->read, first);
    std::memcpy(d + first, fifo->buffer, total - first);
  }
  fifo->read = first == to_end ? fifo->buffer + (total - first) : fifo->read + first;
  fifo->count -= count;
  return 0;
}

extern "C" int32_t nn_level_meter(const int16_t* x, uint32_t n, int32_t previous, int32_t c) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += static_cast<int64_t>(x[i]) * x[i];
  const int32_t m = Sat32(sum / static_cast<int64_t>(n));
  const int32_t r = vx_sqrt_q32(m, 1, 0);
  // r is the RMS in Q16; each rounded Q15 product saturates on its own.
  const int64_t a = Sat32((static_cast<int64_t>(previous) * (32767 - c) * 2 + 32768) >> 16);
  const int64_t b = Sat32((static_cast<int64_t>(r) * c * 2 + 32768) >> 16);
  return Sat32(a + b);
}
