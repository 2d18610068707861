// Band noise floor (smoothed band powers and their windowed minima spread back
// over the bins as noise amplitudes) and the comfort noise shaped by it.
#include <stddef.h>
#include <stdint.h>

#include "vpb_suppress.h"
#include "vx_fixed.h"

static_assert(offsetof(vpb_band_floor_state_t, bin_amp) == 6 &&
                  offsetof(vpb_band_floor_state_t, band_amp) == 3080 &&
                  offsetof(vpb_band_floor_state_t, smoothed) == 6156 &&
                  offsetof(vpb_band_floor_state_t, trackers) == 12304,
              "band floor offsets");
// Rounding up to 8 makes one constant fit both pointer sizes: 12304 + 4 rounds to 12312 and 12304
// + 8 is 12312.
static_assert(((sizeof(vpb_band_floor_state_t) + 7) & ~(size_t)7) == VPB_BAND_FLOOR_FIXED_BYTES,
              "band floor fixed part is 12312 bytes");

namespace {

// Bytes of one band's tracker: (19 + 4 S) rounded down to 8. The tracker keeps
// at least two sub-windows, so one sub-window is given the room of two.
int32_t TrackerBytes(int32_t s) { return (19 + 4 * (s < 2 ? 2 : s)) & ~7; }

// Trackers lie back to back with a stride that depends on params[2], so init and update must see
// the same value there.
vx_minwin_t* Tracker(const vpb_band_floor_state_t* st, int32_t i, int32_t bytes) {
  return reinterpret_cast<vx_minwin_t*>(st->trackers + (size_t)i * (size_t)bytes);
}

int32_t ShiftFor(int32_t t, int32_t k128, int32_t k256, int32_t k64, int32_t other) {
  return t == 128 ? k128 : (t == 256 ? k256 : (t == 64 ? k64 : other));
}

}  // namespace

extern "C" {

// Called twice: with a null state it returns the bytes to provide, then with that memory it fills
// it in. Twenty bands of four sub-windows need 12312 + 20 * 32 = 12952 bytes. A sub-window count
// out of range gives -9.
int32_t vpb_band_floor_init(const int16_t* params, void* state, const vpb_band_layout_t* lay) {
  if (params == nullptr || lay == nullptr) return -1;
  const int32_t s = params[2];
  if (s < 1 || s > VX_MINWIN_MAX_SUBWINDOWS) return -9;
  const int32_t bytes = TrackerBytes(s);
  if (state == nullptr) return (int32_t)VPB_BAND_FLOOR_FIXED_BYTES + lay->n_bands * bytes;
  auto* st = static_cast<vpb_band_floor_state_t*>(state);
  st->fft_len = lay->fft_len;
  st->seed1 = 0;
  st->seed2 = 9;
  for (int32_t i = 0; i < VPB_BAND_MAX; ++i) {
    st->bin_amp[i] = 0;
    st->band_amp[i] = 0;
    st->smoothed[i] = 0;
  }
  // Points into the same block, so a state copied elsewhere would still refer to the old trackers.
  st->trackers = static_cast<uint8_t*>(state) + VPB_BAND_FLOOR_FIXED_BYTES;
  const int32_t len = vx_div_q32(params[1], s, 31);
  for (int32_t i = 0; i < lay->n_bands; ++i) vx_minwin_init(Tracker(st, i, bytes), len, s);
  return 0;
}

// Either hold flag leaves the floor untouched. Otherwise each band goes through mean power,
// smoothing and minimum tracking, and its amplitude is rewritten only when the tracker reports.
void vpb_band_floor_update(const int16_t* params, vpb_band_floor_state_t* st,
                           const vpb_band_layout_t* lay, const int32_t* pow, int32_t e,
                           int32_t hold1, int32_t hold2, int32_t fft_len) {
  if (hold1 != 0 || hold2 != 0) return;
  const int32_t kt = ShiftFor(fft_len, 18, 16, 20, 13);
  const int32_t a = params[0];
  const int32_t bytes = TrackerBytes(params[2]);
  for (int32_t i = 0; i < lay->n_bands; ++i) {
    const int32_t first = lay->edges[i], end = lay->edges[i + 1];
    int32_t acc = 0, k = 0;
    for (int32_t b = first; b < end; ++b) {
      // acc holds the sum divided by 2^(k + 1). Powers are taken as non-negative, so a negative
      // result means overflow: acc is halved and the same bin is added again at the larger shift.
      // Three bins of 0x7FFFFFFF end with k = 1 and acc = 0x5FFFFFFE.
      const int32_t t = vxf_wrap_add(acc, (int32_t)((int64_t)pow[b] >> (k + 1)));
      if (t < 0) {
        ++k;
        acc = (acc >> 1) + (int32_t)((int64_t)pow[b] >> (k + 1));
      } else {
        acc = t;
      }
    }
    const int32_t width = lay->widths[i];
    const int32_t m = vx_div_q32(acc, width, 31 - (k + e - kt));
    // The coefficient grows with the band width, and when the power falls it moves a quarter of
    // the way to 32767. With a = 29491 and width 4 it is 29847, or 30577 on a fall. Very wide
    // bands can pass 32767, hence the saturation.
    int32_t f = a + (((32767 - a) * 1800) >> 16) * width;
    if (st->smoothed[i] > m) f += (32767 - f) >> 2;
    const int16_t f16 = vxf_sat16(f);
    st->smoothed[i] = vx_mix32_q15(st->smoothed[i], m, f16);
    vx_minwin_t* trk = Tracker(st, i, bytes);
    const int32_t flags = vx_minwin_update(trk, st->smoothed[i]);
    // Between reports the bins keep the last amplitude; after init that is 0, so no comfort noise
    // comes out before the first report. A reported amplitude is at least 1.
    if ((flags & 2) != 0) {
      int16_t amp = vxf_round16(vx_sqrt_q32(trk->minimum, 0, 0));
      if (amp < 1) amp = 1;
      st->band_amp[i] = amp;
      for (int32_t b = first; b < end; ++b) st->bin_amp[b] = amp;
    }
  }
  // The empty range 0 to -1 skips the loop for other lengths. For 128 and 64 a few bins are scaled
  // by 31700/32768: 1000 becomes 967.
  int32_t lo = 0, hi = -1;
  if (fft_len == 128) lo = 61, hi = 65;
  if (fft_len == 64) lo = 29, hi = 33;
  for (int32_t b = lo; b <= hi; ++b) {
    int32_t v = (2 * st->bin_amp[b] * 31700 + 32768) >> 16;
    st->bin_amp[b] = (int16_t)(v < 1 ? 1 : v);
  }
}

void vpb_comfort_noise_add(const int16_t* params, vpb_band_floor_state_t* st, int32_t* spec,
                           int32_t x, const int16_t* gains, int32_t mode, int32_t unused,
                           int32_t scale_flag, int32_t n, int32_t fft_len) {
  (void)unused;
  int32_t level = params[3];
  // 32767 counts as a factor of 1 and skips the multiplication.
  if (scale_flag != 0 && params[5] != 32767) {
    level = vxf_sat32((int64_t)level * params[5] * 2) >> 16;
  }
  const int16_t sh = (int16_t)(params[4] - x + ShiftFor(fft_len, 13, 12, 14, 11));
  // Unsigned arithmetic makes the wrap-around well defined. After init the seeds 0 and 9 give
  // 13940, so the noise sequence is repeatable.
  uint32_t s = (uint32_t)st->seed1 * 31847u + (uint32_t)st->seed2 * 9u + 13859u;
  auto draw = [&s]() {
    s = s * 31761u + 1u;
    return (int16_t)(uint16_t)s;
  };
  // Three straight lines close to sqrt(1 - g * g): a gain of 0.6 gives 0.8, 0.96 gives 0.28 and
  // 32767 gives 0. The noise thus fills in roughly the power that the gain removed.
  auto weight = [](int32_t g) -> int32_t {
    if (g <= 0) return 32767;
    if (g <= 19661) return 32767 - ((2 * g * 10923) >> 16);
    if (g <= 31456) return 9175 + (((int64_t)2 * (31457 - g) * 23666 * 2) >> 16);
    return 7 * (32767 - g);
  };
  // Scales a draw by the overall level, the bin's noise amplitude and the gain weight, in that
  // order, saturating at each stage.
  auto noise = [&](int16_t r, int32_t k, int32_t w) -> int16_t {
    const int16_t v = vxf_round16(vxf_sat32((int64_t)r * level * 2));
    const int64_t prod = (int64_t)v * st->bin_amp[k];
    const int32_t scaled = vxf_sat32(sh >= 0 ? vx_shl64_sat(prod, sh) : vxf_asr64(prod, -sh));
    const int16_t q = vxf_round16(scaled);
    return vxf_round16(vxf_sat32((int64_t)q * w * 2));
  };
  // Mode 1 adds the noise to the spectrum; other modes replace the bin with noise.
  auto put = [&](int16_t part, int16_t nv) -> int16_t {
    return mode == 1 ? vxf_sat16((int32_t)part + nv) : nv;
  };
  for (int32_t k = 1; k < n - 1; ++k) {
    const int32_t w = weight(gains[k]);
    // Two separate statements fix the order of the draws; inside one call's arguments the order
    // would be left to the language.
    const int16_t r1 = draw();
    const int16_t r2 = draw();
    const int16_t re = put(vxf_re16(spec[k]), noise(r1, k, w));
    const int16_t im = put(vxf_im16(spec[k]), noise(r2, k, w));
    spec[k] = vxf_pack16(re, im);
  }
  // The first and last bins get noise in the real part only and keep their imaginary part. They
  // draw after the inner bins, so changing the order changes the sequence. With n = 1 only bin 0
  // is touched.
  if (n >= 1) {
    const int16_t r = draw();
    spec[0] = vxf_pack16(put(vxf_re16(spec[0]), noise(r, 0, weight(gains[0]))), vxf_im16(spec[0]));
  }
  if (n >= 2) {
    const int16_t r = draw();
    spec[n - 1] = vxf_pack16(put(vxf_re16(spec[n - 1]), noise(r, n - 1, weight(gains[n - 1]))),
                             vxf_im16(spec[n - 1]));
  }
  // The older seed must take seed1 before seed1 is overwritten.
  st->seed2 = st->seed1;
  st->seed1 = (uint16_t)s;
}

}  // extern "C"
