/*
 * Time-domain filter kernels and level trackers of the fixed-point core:
 * biquad sections (plain and with a block exponent), block and polyphase FIR
 * kernels, the IIR resampling kernel, the windowed minimum tracker and the
 * decibel floor trackers. The kernels do arithmetic only; the blocks that
 * call them own coefficients and state. Conventions as in vx_fixed.h.
 */
#ifndef VX_FILTER_H
#define VX_FILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Biquad sections ---------------------------------------------------
 * Direct form II transposed; st holds (s0, s1). cf and cb are the signed
 * shift counts of the feed-forward and feedback terms; with cf = cb = 3 the
 * coefficients are Q29 (2^29 = 1.0).
 */
void vx_biquad16(const int16_t* in, int16_t* out, int32_t n, const int32_t* b, const int32_t* a,
                 int32_t* st, int32_t cf, int32_t cb);
/* Rescales st by e - *pe first and stores e in *pe. */
void vx_biquad16_bfp(const int16_t* in, int16_t* out, int32_t n, const int32_t* b, const int32_t* a,
                     int32_t* st, int32_t cf, int32_t cb, int32_t e, int16_t* pe);

/* ---- FIR kernels (correlations; K and N multiples of 4 where stated) --- */
void vx_fir16_core(const int16_t* c, const int16_t* s, int16_t* y, int32_t k, int32_t n);
void vx_fir16_stateful(const int16_t* c, int16_t* hist, const int16_t* in, int16_t* y, int32_t k,
                       int32_t n, int16_t* work, int32_t hist_bytes, int32_t work_bytes);
/* cl points to the last of the K coefficients (read backward). */
void vx_fir_dec2_core(const int16_t* x, const int16_t* cl, int32_t k, int32_t n, int16_t* y);
void vx_fir_dec3_core(const int16_t* x, const int16_t* c, int32_t n, int32_t k, int16_t* y);
void vx_fir_int2_core(const int16_t* x, int16_t* y, int32_t k, int32_t n, const int16_t* ce,
                      const int16_t* co);
/* n4 counts groups of four input positions; writes 12 n4 outputs. */
void vx_fir_int3_core(const int16_t* x, const int16_t* c, int32_t n4, int32_t k, int16_t* y);
void vx_interleave16(const int16_t* a, const int16_t* b, int32_t n, int16_t* out);

/* ---- Sample-rate converter configuration and its memory header --------- */
#define VPB_RESAMP_MAX_SECTIONS 10

typedef struct {
  int32_t in_rate;
  int32_t out_rate;
  int32_t bits;
  int32_t in_len;
  int32_t out_len;
  int32_t inter_rate;
  int32_t base_rate;
  int32_t up;
  int32_t down;
  int32_t l;
  int32_t m;
  int32_t n_sections;
  const int16_t* num[VPB_RESAMP_MAX_SECTIONS]; /* b0, b1, b2 (Q14) */
  const int16_t* den[VPB_RESAMP_MAX_SECTIONS]; /* a1, a2 (Q14) */
  int32_t gain;
  int32_t q_in;
  int32_t q_out;
  int32_t set_values[5];
  int32_t mem_size;
  int32_t work_size;
  int32_t inter_len;
} vpb_resamp_state_t;

/* Start of the converter memory: section state pointers (input part of four
 * words, output part of two words) and the work buffer of the intermediate
 * frame. The section states follow from byte VPB_RESAMP_SECTIONS_AT. */
typedef struct {
  int32_t* sec_x[VPB_RESAMP_MAX_SECTIONS];
  int32_t* sec_y[VPB_RESAMP_MAX_SECTIONS];
  int32_t* work;
} vpb_resamp_mem_t;

#define VPB_RESAMP_SECTIONS_AT ((int32_t)((sizeof(vpb_resamp_mem_t) + 7) & ~(size_t)7))
#define VPB_RESAMP_SECTION_BYTES 24

void vx_iir_resample16(const vpb_resamp_state_t* cfg, const int16_t* in, int32_t nin, int16_t* out,
                       int32_t nout, void* mem, int32_t w);
/* The same with section outputs not saturated to 32 bits (they wrap). */
void vx_iir_resample16_b(const vpb_resamp_state_t* cfg, const int16_t* in, int32_t nin,
                         int16_t* out, int32_t nout, void* mem, int32_t w);

/* ---- Windowed minimum tracker ----------------------------------------- */
#define VX_MINWIN_MAX_SUBWINDOWS 40

typedef struct {
  int16_t sub_len;
  int16_t counter;
  uint8_t sub_count;
  uint8_t min_index;
  uint8_t cur_index;
  uint8_t reserved;
  int32_t minimum;
  int32_t minima[VX_MINWIN_MAX_SUBWINDOWS];
} vx_minwin_t;

int32_t vx_minwin_init(vx_minwin_t* t, int32_t l, int32_t s);
int32_t vx_minwin_update(vx_minwin_t* t, int32_t x);
int32_t vx_minwin_update_b(vx_minwin_t* t, int32_t x);
void vx_min_track3(const int32_t* x, int32_t* c, int32_t* m, int32_t a, int32_t go);

/* ---- Decibel floor trackers -------------------------------------------
 * Floor parameters: upper bound U, lower bound B, margin M (1/256 dB), rise
 * and fall rates (Q15).
 */
typedef struct {
  int16_t upper;
  int16_t lower;
  int16_t margin;
  int16_t rise;
  int16_t fall;
} vx_floor_prm_t;

int32_t vx_db_floor_track(int32_t x, int32_t i, int16_t* lev, int16_t* fl, int32_t mode, int16_t r,
                          const vx_floor_prm_t* p, int16_t frz);

/* Band state of the per-band form: counts, gain exponents and three arrays. */
typedef struct {
  int16_t n;
  int16_t split;
  int16_t k1;
  int16_t k2;
  int32_t* mant;
  int16_t* expo;
  int16_t* floor;
} vx_db_bands_t;

/* prm: 16-bit words; word 4 the smoothing factor, words 26 .. 30 the floor record. */
int32_t vx_db_floor_track_bands(vx_db_bands_t* st, int16_t* dec, const int32_t* pw, int32_t q,
                                const int16_t* prm, int16_t* lev, int32_t mode, int16_t r);

#ifdef __cplusplus
}
#endif

#endif /* VX_FILTER_H */
