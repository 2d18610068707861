// Windowed real-FFT analysis block: history plus new samples into a frame,
// an optional sine window, normalisation, the real FFT (a half-length
// mixed-radix complex FFT and a split step) and a block-floating-point
// spectrum of N/2 + 1 complex 32-bit bins with its exponent.
#ifndef VOICE_EFNN_RFFT_H_
#define VOICE_EFNN_RFFT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct efnn_rfft_cfg_t {
  uint32_t n;                // real FFT length: 128, 160, 256, 320, 512, 640 or 1024
  uint32_t f;                // analysis frame length, f = p + h, 2w <= f <= n
  uint32_t h;                // new samples per call
  uint32_t p;                // history length
  uint32_t w;                // window length
  int16_t analysis_window;   // 0: sine window of length w; -1: none
  int16_t synthesis_window;  // same codes, for a synthesis side
} efnn_rfft_cfg_t;

typedef struct efnn_rfft_t {
  int16_t* history;
  int32_t* overlap;
  const int32_t* analysis_window;
  const int32_t* synthesis_window;
  int16_t analysis_window_present;
  int16_t synthesis_window_present;
  const int32_t* split_twiddles;
  const int32_t* stage_twiddles;
  int16_t headroom_n;
  int16_t stages;
  const int16_t* radices;
  const int16_t* strides;
  int32_t* work;
  uint32_t reserved;  // pads the header to 48 bytes
} efnn_rfft_t;

// With null memory: the bytes the block needs. With zeroed memory of that
// size: lays the block out, 0, or -1 when n has no plan.
int32_t efnn_rfft_get_size_or_init(const efnn_rfft_cfg_t* cfg, void* memory);
// Bytes of scratch efnn_rfft_analyze needs.
uint32_t efnn_rfft_scratch_size(const efnn_rfft_cfg_t* cfg);
const int32_t* efnn_rfft_analysis_window(int16_t type, uint32_t w, int16_t* present);
const int32_t* efnn_rfft_synthesis_window(int16_t type, uint32_t w, int16_t* present);
// One frame of cfg->h new samples into spectrum (n/2 + 1 complex values);
// the spectrum equals the DFT of the frame times 2^(16 - *exponent).
void efnn_rfft_analyze(const efnn_rfft_cfg_t* cfg, efnn_rfft_t* block, const int16_t* in,
                       uint32_t unused, int32_t* spectrum, int16_t* exponent, void* scratch);
// Split step: the M-point complex FFT of the even/odd pairs into the M + 1
// bins of the real transform, DFT_2M / 2M. May work in place.
void efnn_rfft_split(int32_t m, const int32_t* z, int32_t* x, const int32_t* split_twiddles);

#ifdef __cplusplus
}  // extern "C"
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(efnn_rfft_t) == 48, "the block header is 48 bytes");
#endif

#endif  // VOICE_EFNN_RFFT_H_
