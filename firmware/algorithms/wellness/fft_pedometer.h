#ifndef WELLNESS_FFT_PEDOMETER_H_
#define WELLNESS_FFT_PEDOMETER_H_

// Spectral step counter: 256 (z, x) pairs of the 20 Hz accelerometer as one
// complex Q15 FFT, split into the two axes' power spectra; a clean step
// peak on both axes gives the minute's step frequency.

#include <stdint.h>

#include "arm_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FFT_PED_N = 256, FFT_PED_MAX_PER_MINUTE = 4, FFT_PED_RATE_HZ = 20 };

typedef struct {
  uint16_t first_bin, last_bin, margin;
  uint32_t min_peak_power, min_total_power;
} fft_pedometer_band_t;

typedef struct {
  q15_t buf[2 * FFT_PED_N];
  uint32_t psd_z[FFT_PED_N / 2], psd_x[FFT_PED_N / 2];
  uint16_t write;
  uint8_t ffts;
  uint8_t clean[FFT_PED_MAX_PER_MINUTE];
  uint16_t steps_per_minute[FFT_PED_MAX_PER_MINUTE];
  const fft_pedometer_band_t* band;
  arm_cfft_instance_q15 fft;
} fft_pedometer_t;

extern const fft_pedometer_band_t kFftPedometerBand;

void txalg_fft_pedometer_init(fft_pedometer_t* p);
// Adds one (z, x) pair; computes an FFT once 256 are held (at most four a
// minute). Returns 1 when an FFT was computed.
int txalg_fft_pedometer_add_z_and_x_axis_samples(fft_pedometer_t* p, int16_t z, int16_t x);
// Steps of the minute: the mean step rate of the clean FFTs when at least
// three were clean, else 0.
uint32_t txalg_fft_pedometer_get_fft_steps_this_epoch(const fft_pedometer_t* p);
// Bit n set when the n-th FFT of the minute was clean.
uint8_t txalg_fft_pedometer_clean_mask(const fft_pedometer_t* p);
void txalg_fft_pedometer_reset_num_ffts_this_minute(fft_pedometer_t* p);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_FFT_PEDOMETER_H_
