// Neural feature extractor: 160 new samples at the model rate into 160
// signed 16-bit features (high-pass and gain, 320-point windowed real FFT,
// bin magnitudes, compressive normalisation against a slow running mean per
// bin, tilt weight).
#ifndef VOICE_EFNN_FEAT_H_
#define VOICE_EFNN_FEAT_H_

#include <stdint.h>

#include "efnn_rfft.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EFNN_FEAT_N 160
#define EFNN_FEAT_FRAME 320
#define EFNN_FEAT_SECTIONS 3

typedef struct efnn_feat_section_state_t {
  int16_t exponent;  // exponent the states were stored with
  int16_t reserved;
  int32_t s1;
  int32_t s2;
} efnn_feat_section_state_t;

typedef struct efnn_feat_spec_t {
  int16_t n;          // new samples per frame
  int16_t frame_len;  // must be 320
} efnn_feat_spec_t;

typedef struct efnn_feat_t {
  int16_t n;
  int16_t frame_len;
  efnn_rfft_cfg_t rfft_cfg;
  efnn_rfft_t* rfft;
  int16_t* frame;
  int32_t gain_q31;
  int32_t sections;
  int16_t num_shift[EFNN_FEAT_SECTIONS];
  int16_t fb_shift[EFNN_FEAT_SECTIONS];
  int32_t num[3 * EFNN_FEAT_SECTIONS];  // b0 b1 b2 per section, Q30
  int32_t den[2 * EFNN_FEAT_SECTIONS];  // a1 a2 per section, Q30
  efnn_feat_section_state_t* state;
  uint32_t rfft_arg;
  int32_t* spectrum;  // 161 complex bins; the magnitudes replace them
  int32_t* mags;      // 161 magnitudes, Q27
  int16_t* features;  // 160 features (the model's input tensor when given)
  int32_t* means;     // 161 running means
  uint32_t frames;
  int16_t first_done;
  int16_t reserved;
} efnn_feat_t;

typedef struct efnn_biquad_cascade_t {
  int32_t gain_q31;
  int32_t sections;
  const int16_t* num_shift;
  const int16_t* fb_shift;
  const int32_t* num;
  const int32_t* den;
} efnn_biquad_cascade_t;

int32_t efnn_feat_get_mem_size(const efnn_feat_spec_t* spec, uint32_t* size);
int32_t efnn_feat_init(efnn_feat_t* rec, const efnn_feat_spec_t* spec, void* memory);
int32_t efnn_feat_process(efnn_feat_t* rec, const int16_t* samples);
void efnn_biquad_cascade(const efnn_biquad_cascade_t* c, const int16_t* in, int16_t* out,
                         efnn_feat_section_state_t* state, uint32_t unused0, uint32_t unused1,
                         int32_t repeat, int32_t exponent);
int32_t efnn_biquad_section(const int16_t* in, int16_t* out, int32_t count, const int32_t* num,
                            const int32_t* den, int32_t* s1s2, int32_t num_shift, int32_t fb_shift,
                            int32_t exponent, int16_t* stored_exponent);
int32_t efnn_feat_log_norm(const int32_t* mags, int16_t* features, int32_t* means,
                           int16_t* first_done);

#ifdef __cplusplus
}  // extern "C"
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(efnn_feat_t) == 148, "the feature extractor record is 148 bytes");
#endif
#endif

#endif  // VOICE_EFNN_FEAT_H_
