// Spectral step counter.

#include "fft_pedometer.h"

#include <string.h>

#include "wellness_internal.h"

// Band of step frequencies: bins 16-51 of 256 at 20 Hz (1.25-4.0 Hz, 75-240
// steps a minute; below it the arm swing at half the walking step rate); a peak must lie a bin
// inside the edges, reach 1000 and stand four times above the mean of the band bins more than one
// bin away; the band's total power must reach 2000 (power units: squared 9.7 values shifted right
// by 3).
const fft_pedometer_band_t kFftPedometerBand = {16, 51, 1, 1000, 2000};
static const uint32_t kProminence = 4;

void txalg_fft_pedometer_init(fft_pedometer_t* p) {
  memset(p, 0, sizeof *p);
  p->band = &kFftPedometerBand;
  arm_status status = arm_cfft_init_256_q15(&p->fft);
  ALGO_ASSERT(status == ARM_MATH_SUCCESS);
}

// Dominant peak of the band and whether it is clean; returns its bin.
static uint16_t find_peak(const uint32_t* psd, const fft_pedometer_band_t* b, int* clean,
                          uint64_t* total) {
  uint16_t peak = b->first_bin;
  *total = 0;
  for (uint16_t k = b->first_bin; k <= b->last_bin; ++k) {
    *total += psd[k];
    if (psd[k] > psd[peak]) peak = k;
  }
  uint64_t off = 0;
  uint32_t count = 0;
  for (uint16_t k = b->first_bin; k <= b->last_bin; ++k) {
    if (k + 1 < peak || k > peak + 1) {
      off += psd[k];
      ++count;
    }
  }
  uint64_t off_mean = count ? off / count : 0;
  *clean = peak >= b->first_bin + b->margin && peak + b->margin <= b->last_bin &&
           psd[peak] >= b->min_peak_power && psd[peak] >= kProminence * off_mean;
  return peak;
}

static void compute(fft_pedometer_t* p) {
  arm_cfft_q15(&p->fft, p->buf, 0, 1);
  const q15_t* c = p->buf;
  const fft_pedometer_band_t* b = p->band;
  memset(p->psd_z, 0, sizeof p->psd_z);
  memset(p->psd_x, 0, sizeof p->psd_x);
  for (uint16_t k = b->first_bin; k <= b->last_bin; ++k) {
    const int32_t re_k = c[2 * k], im_k = c[2 * k + 1];
    const int32_t re_n = c[2 * (FFT_PED_N - k)], im_n = c[2 * (FFT_PED_N - k) + 1];
    const int32_t zr = (re_k + re_n) / 2, zi = (im_k - im_n) / 2;
    const int32_t xr = (re_k - re_n) / 2, xi = (im_k + im_n) / 2;
    p->psd_z[k] = (uint32_t)(((uint64_t)((int64_t)zr * zr) + (uint64_t)((int64_t)zi * zi)) >> 3);
    p->psd_x[k] = (uint32_t)(((uint64_t)((int64_t)xr * xr) + (uint64_t)((int64_t)xi * xi)) >> 3);
  }
  int clean_z, clean_x;
  uint64_t total_z, total_x;
  const uint16_t peak_z = find_peak(p->psd_z, b, &clean_z, &total_z);
  const uint16_t peak_x = find_peak(p->psd_x, b, &clean_x, &total_x);
  // The step rate is z's peak, unless x's lies at twice it: then z shows
  // the arm's swing at the stride rate (the arm hanging or the forearm
  // tilted turns the swing onto z) and x the steps.
  const int32_t twice = 2 * (int32_t)peak_z - (int32_t)peak_x;
  const uint16_t peak = twice >= -2 && twice <= 2 ? peak_x : peak_z;
  const uint8_t i = p->ffts;
  p->clean[i] = (uint8_t)(clean_z && clean_x && total_z + total_x >= b->min_total_power);
  p->steps_per_minute[i] =
      p->clean[i] ? (uint16_t)((uint32_t)peak * FFT_PED_RATE_HZ * 60u / FFT_PED_N) : 0;
  ++p->ffts;
}

int txalg_fft_pedometer_add_z_and_x_axis_samples(fft_pedometer_t* p, int16_t z, int16_t x) {
  if (p->ffts >= FFT_PED_MAX_PER_MINUTE) return 0;
  p->buf[2 * p->write] = z;
  p->buf[2 * p->write + 1] = x;
  if (++p->write < FFT_PED_N) return 0;
  p->write = 0;
  compute(p);
  return 1;
}

uint8_t txalg_fft_pedometer_clean_mask(const fft_pedometer_t* p) {
  uint8_t mask = 0;
  for (uint8_t i = 0; i < p->ffts; ++i) mask |= (uint8_t)(p->clean[i] << i);
  return mask;
}

uint32_t txalg_fft_pedometer_get_fft_steps_this_epoch(const fft_pedometer_t* p) {
  uint32_t clean = 0, sum = 0;
  for (uint8_t i = 0; i < p->ffts; ++i) {
    if (p->clean[i]) {
      ++clean;
      sum += p->steps_per_minute[i];
    }
  }
  return clean >= 3 ? sum / clean : 0;
}

void txalg_fft_pedometer_reset_num_ffts_this_minute(fft_pedometer_t* p) {
  p->ffts = 0;
  memset(p->clean, 0, sizeof p->clean);
  memset(p->steps_per_minute, 0, sizeof p->steps_per_minute);
}
