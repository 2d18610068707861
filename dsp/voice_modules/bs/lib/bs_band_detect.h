// The band-level hysteresis detector of the BS per-frame core: a flag
// raised when two outside levels stay high (one path also asks for a low
// band sum) and lowered when the band sum stays high.
#ifndef VOICE_BS_BAND_DETECT_H_
#define VOICE_BS_BAND_DETECT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The detector's settings, as the tuning set holds them (24 bytes).
typedef struct bs_band_detect_tuning_t {
  int32_t level_a;    // first-level threshold of raise path A
  int32_t level_b;    // first-level threshold of raise path B
  int32_t second;     // second-level threshold
  int32_t sum_raise;  // band sum below it (plus the offset) lets path A raise
  int32_t sum_lower;  // band sum above it (plus the offset) counts to lower
  int16_t raise_frames;
  int16_t lower_frames;
} bs_band_detect_tuning_t;

typedef struct bs_band_detect_t {
  int16_t raise_a;
  int16_t raise_b;
  int16_t flag;  // 0 idle, 1 raised; any other value freezes the counters
  int16_t lower;
  int32_t band_sum;         // output: this frame's scaled band sum
  int32_t band_sum_capped;  // output: min(cap, band sum)
  int32_t cap;              // input
  int32_t second_level;     // input
  int16_t override_high;    // input: counts as a high band sum when lowering
  int16_t reserved;
  int32_t offset;  // input, added to both band-sum thresholds
} bs_band_detect_t;

// One frame: levels[first .. end - 1] summed and shifted left by
// 15 - exponent (saturating), then the raise and lower paths.
void bs_band_detect(const bs_band_detect_tuning_t* tuning, bs_band_detect_t* d,
                    const int32_t* first_level, int32_t first, int32_t end, const int16_t* levels,
                    int32_t exponent);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_BAND_DETECT_H_
