// Correlation tracker, steered high-pass filter and microphone-break
// detection of the multi-microphone modules.
#include <string.h>

#include "mm_mic.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(mm_mic_corr_t) == 368, "correlation tracker header on the 32-bit DSP");
static_assert(sizeof(mm_mic_corr_params_t) == 128, "correlation tracker tuning record");
#endif

namespace {

// One channel's copy takes 164 samples of two bytes, 328 in all. That is a multiple of 8, so
// buffers laid end to end keep the alignment of the first.
constexpr int32_t kBufBytes = 2 * MM_CORR_MAX_LEN;  // 328

// A negative section count is read as zero here, so init and process derive the same filter-memory
// layout from the same parameters.
int32_t Sections(const mm_mic_corr_params_t* p) {
  return p->prefilter.count > 0 ? p->prefilter.count : 0;
}

// Three 32-bit words per channel and section, rounded up to 8 bytes: one channel with one section
// needs 12 and gets 16, three channels need 36 and get 40.
int32_t MemBytes(int32_t n, int32_t s) { return (12 * n * s + 7) & ~7; }

// `bias` x L as a wrapping 32-bit product, sign-extended.
int64_t BiasTimesLen(int32_t bias, int32_t len) {
  // The product is formed unsigned because signed overflow is undefined in C++.
  return (int64_t)(int32_t)((uint32_t)bias * (uint32_t)len);
}

// A negative shift moves the sum left with saturation, so one tuning word covers both directions.
int32_t ShiftDown(int64_t acc, int32_t s) {
  return vxf_sat32(s >= 0 ? vxf_asr64(acc, s) : vx_shl64_sat(acc, -s));
}

int32_t Smooth(int32_t prev, int32_t v, const mm_mic_corr_params_t* p) {
  return vx_smooth32(prev, v, v > prev ? p->alpha_rise : p->alpha_fall);
}

}  // namespace

extern "C" {

// Meant to be called twice: with a null st it returns the bytes needed for the header, sample
// buffers and filter memory, then with a block of that size it lays them out. Null parameters or a
// channel count outside 0..MM_CORR_MAX_CHANNELS give -1.
int32_t mm_mic_corr_init(const mm_mic_corr_params_t* p, mm_mic_corr_t* st, int32_t len, int32_t n) {
  if (p == nullptr) return -1;
  if (n < 0 || n > MM_CORR_MAX_CHANNELS) return -1;
  const int32_t s = Sections(p);
  const int32_t bytes = (int32_t)sizeof(mm_mic_corr_t) + kBufBytes * n + MemBytes(n, s);
  if (st == nullptr) return bytes;
  // Zero channels succeed without writing to the record, so its contents stay as the caller left
  // them.
  if (n == 0) return 0;
  memset(st, 0, sizeof(*st));
  uint8_t* base = reinterpret_cast<uint8_t*>(st);
  st->channels = (uint16_t)n;
  // This pointer, the channel pointers and filter_mem all point into the block itself, so the
  // block must stay at its address after init.
  st->filtered = &st->filtered_desc;
  st->filtered_desc.channel_count = (int16_t)n;
  st->filtered_desc.block_count = 1;
  st->filtered_desc.block_len = MM_CORR_MAX_LEN;
  for (int32_t k = 0; k < n; ++k) {
    st->filtered_desc.ch[k] =
        reinterpret_cast<int16_t*>(base + sizeof(mm_mic_corr_t) + kBufBytes * k);
    memset(st->filtered_desc.ch[k], 0, kBufBytes);
  }
  st->filter_mem = reinterpret_cast<int32_t*>(base + sizeof(mm_mic_corr_t) + kBufBytes * n);
  memset(st->filter_mem, 0, (size_t)MemBytes(n, s));
  // Process starts its sums at the same bias term, so this is the power a silent block of len
  // samples would give and the smoothing starts settled for silence.
  const int32_t c0 = ShiftDown(BiasTimesLen(p->bias, len), p->power_shift);
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t j = 0; j < 4; ++j) {
      st->cross[i][j] = c0;
      st->corr[i][j] = VX_MAX32;
    }
  }
  return 0;
}

void mm_mic_corr_process(const mm_mic_corr_params_t* p, mm_mic_corr_t* st,
                         const ef_frame_desc_t* frame) {
  if (p == nullptr || st == nullptr || frame == nullptr) return;
  const int32_t n = st->channels, s = Sections(p);
  const int32_t len = frame->block_len < MM_CORR_MAX_LEN ? frame->block_len : MM_CORR_MAX_LEN;
  if (len <= 0) return;
  // Filter a descriptor of at most 164 samples, so the copies stay in their buffers.
  ef_frame_desc_t in = *frame;
  in.block_len = (int16_t)len;
  st->filtered->block_len = (int16_t)len;
  for (int32_t k = 0; k < n; ++k) {
    // Channel k owns 3 * s words of filter memory, the stride MemBytes allowed for. The memory
    // carries over between blocks, so blocks have to arrive in order.
    vx_biquad_cascade(&p->prefilter, &in, st->filtered, st->filter_mem + 3 * s * k, k, k, 1, 0);
  }
  const int64_t bias = BiasTimesLen(p->bias, len);
  for (int32_t i = 0; i < n; ++i) {
    const int16_t* xi = st->filtered->ch[i];
    // The matrix is symmetric, so the upper triangle is computed and mirrored. Starting at j = i
    // also yields the channel's own power on the diagonal, which amp_filtered needs below.
    for (int32_t j = i; j < n; ++j) {
      const int16_t* xj = st->filtered->ch[j];
      int64_t acc = bias;
      // Doubling exceeds 32 bits in one case, -32768 times -32768, which is clipped to 2^31 - 1.
      // The 64-bit sum has ample room for 164 such terms.
      for (int32_t t = 0; t < len; ++t) acc += vxf_sat32(2 * (int64_t)xi[t] * xj[t]);
      st->cross[i][j] =
          vx_smooth32(st->cross[i][j], ShiftDown(acc, p->power_shift), p->alpha_power);
      st->cross[j][i] = st->cross[i][j];
    }
    st->amp_filtered[i] = vx_sqrt_q32(st->cross[i][i], 0, 0);
  }
  // The unfiltered input goes through the same bias, shift and smoothing as the filtered copy, so
  // amp_raw and amp_filtered can be compared as a ratio later.
  for (int32_t i = 0; i < n; ++i) {
    const int16_t* x = in.ch[i];
    int64_t acc = bias;
    for (int32_t t = 0; t < len; ++t) acc += vxf_sat32(2 * (int64_t)x[t] * x[t]);
    st->power_raw[i] =
        vx_smooth32(st->power_raw[i], ShiftDown(acc, p->power_shift), p->alpha_power);
    st->amp_raw[i] = vx_sqrt_q32(st->power_raw[i], 0, 0);
  }
  bool all_positive = true;
  for (int32_t i = 0; i < n; ++i) {
    int32_t m = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      // For j below i the value was stored while row j was handled, so the maximum is taken over
      // this block's correlations in both halves of the row.
      if (j > i) {
        const int32_t den = vxf_sat32(((int64_t)st->amp_filtered[j] * st->amp_filtered[i]) >> 31);
        const int32_t rho = vxf_abs32(vx_div_q32(st->cross[i][j], den, 0));
        st->corr[i][j] = rho;
        st->corr[j][i] = rho;
      }
      if (st->corr[i][j] > m) m = st->corr[i][j];
    }
    // With a single channel no pair exists, m stays 0 and the channel counts as fully
    // uncorrelated.
    st->uncorr[i] = VX_MAX32 - m;
    // Linear position of uncorr between map_low and map_high: a value equal to map_low has a zero
    // numerator, and one such channel is enough to clear all_positive for the whole block.
    const int32_t d = vx_div_q32(vxf_sat32((int64_t)st->uncorr[i] - p->map_low),
                                 vxf_sat32((int64_t)p->map_high - p->map_low), 1);
    st->uncorr_mapped[i] = d;
    st->uncorr_smooth[i] = Smooth(st->uncorr_smooth[i], d, p);
    if (d <= 0) all_positive = false;
  }
  // A second loop is needed because all_positive is known only after the last channel has been
  // mapped.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = st->uncorr_mapped[i];
    if (!all_positive) {
      st->amp_other_max[i] = 0;
      st->ratio_other[i] = st->ratio_self[i] = st->ratio_product[i] = 0;
      st->level[i] = d;
      continue;
    }
    int32_t other = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (j != i && st->amp_filtered[j] > other) other = st->amp_filtered[j];
    }
    st->amp_other_max[i] = other;
    const int32_t a = st->amp_filtered[i];
    // A gain_other of 1024 stands for one here because of the shift by 10, while gain_self below
    // uses 32768 for one.
    const int16_t r1 =
        (int16_t)(vx_div_q32(vxf_sat32(((int64_t)a * p->gain_other) >> 10), other, 1) >> 16);
    const int16_t r2 =
        (int16_t)(vx_div_q32(a, vxf_sat32(((int64_t)st->amp_raw[i] * p->gain_self) >> 15), 1) >>
                  16);
    // The product is raised four times and then limited: r1 = r2 = 8192 gives 2048 and then 8192,
    // while r1 = r2 = 16384 gives 32768, which is clipped to 32767.
    const int16_t prod = vxf_sat16((int64_t)(vxf_sat32(2 * (int64_t)r1 * r2) >> 16) * 4);
    st->ratio_other[i] = r1;
    st->ratio_self[i] = r2;
    st->ratio_product[i] = prod;
    st->level[i] = vxf_sat32(((int64_t)d * prod) >> 15);
  }
  for (int32_t i = 0; i < n; ++i)
    st->level_smooth[i] = Smooth(st->level_smooth[i], st->level[i], p);
}

void mm_steered_hpf_init(const void* /*unused*/, mm_steered_hpf_t* st, int32_t n) {
  if (st == nullptr) return;
  if (n > MM_HPF_MAX_CHANNELS) n = MM_HPF_MAX_CHANNELS;
  st->cutoff = 50;
  st->channels = n;
  // Two words of filter memory per channel, matching the stride used in process.
  if (n > 0) memset(st->mem, 0, sizeof(int32_t) * (size_t)(2 * n));
  vx_hp_coefs(50, st->coefs);
}

void mm_steered_hpf_process(const mm_steered_hpf_params_t* p, mm_steered_hpf_t* st,
                            const ef_frame_desc_t* frame, int32_t control) {
  if (p == nullptr || st == nullptr) return;
  int32_t x = vxf_sat32(2 * (int64_t)control);
  if (x < 0) x = 0;
  // A control of 2^29 doubles to 2^30, half of full scale, so a cutoff_gain of 2000 asks for 1000.
  // Negative control has already become 0 and ends at the lower limit of 50.
  int32_t f = (int32_t)(uint32_t)(uint64_t)(((int64_t)x * p->cutoff_gain) >> 31);
  if (f > 2098) f = 2098;
  if (f < 50) f = 50;
  // The cutoff moves at most cutoff_step per call: from 50 with a step of 100, a target of 2000
  // gives 150 first.
  const int32_t up = vxf_sat32((int64_t)st->cutoff + p->cutoff_step);
  const int32_t down = vxf_sat32((int64_t)st->cutoff - p->cutoff_step);
  if (f > up) f = up;
  if (f < down) f = down;
  st->cutoff = f;
  vx_hp_coefs(f, st->coefs);
  // Without a frame the cutoff and coefficients have still advanced, so the control can be
  // followed while no audio is filtered.
  if (frame == nullptr) return;
  int32_t n = (int16_t)st->channels;
  if (n > MM_HPF_MAX_CHANNELS) n = MM_HPF_MAX_CHANNELS;
  for (int32_t k = 0; k < n && k < frame->channel_count; ++k) {
    int16_t* ch = frame->ch[k];
    vx_biquad(ch, ch, frame->block_len, st->coefs, st->coefs + 3, st->mem + 2 * k, 3, 3);
  }
}

int32_t mm_mic_break_detect(const mm_mic_break_params_t* p, mm_mic_break_t* st, const int16_t* a,
                            const int16_t* b, int32_t n) {
  int32_t* w = st->words;
  int16_t* u = st->user;
  // The old raw energy is saved before it is overwritten and is what enters the smoothing, so the
  // smoothed energies run one block behind the input.
  w[MM_BREAK_RAW_A_PREV] = w[MM_BREAK_RAW_A];
  w[MM_BREAK_RAW_A] = vx_energy_shr(a, a, n, 8);
  w[MM_BREAK_ENERGY_A] = vx_smooth32(w[MM_BREAK_ENERGY_A], w[MM_BREAK_RAW_A_PREV], 16384);
  w[MM_BREAK_RAW_B_PREV] = w[MM_BREAK_RAW_B];
  w[MM_BREAK_RAW_B] = vx_energy_shr(b, b, n, 8);
  w[MM_BREAK_ENERGY_B] = vx_smooth32(w[MM_BREAK_ENERGY_B], w[MM_BREAK_RAW_B_PREV], 16384);
  const int32_t ea = w[MM_BREAK_ENERGY_A], eb = w[MM_BREAK_ENERGY_B];
  // Weak means more than about 16 times below the other microphone, or under mute_thr: with eb =
  // 1600, ea = 99 is weak and ea = 100 is not.
  u[MM_BREAK_WEAK_A] = ((eb >> 4) > ea || p->mute_thr > ea) ? 1 : 0;
  u[MM_BREAK_WEAK_B] = ((ea >> 4) > eb || p->mute_thr > eb) ? 1 : 0;
  if (u[MM_BREAK_WEAK_A] != 0) {
    u[MM_BREAK_WEAK_COUNT] = (int16_t)(u[MM_BREAK_WEAK_COUNT] + 1);
  } else {
    u[MM_BREAK_WEAK_COUNT] = 0;
    u[MM_BREAK_BROKEN] = 0;
  }
  // With hold_len 3 the third weak block in a row sets the broken mark. The count restarts, but
  // the mark stays until a block in which microphone a is not weak.
  if (p->hold_len <= u[MM_BREAK_WEAK_COUNT]) {
    u[MM_BREAK_BROKEN] = 1;
    u[MM_BREAK_WEAK_COUNT] = 0;
  }
  return vx_level_floor_update(p, st, ea);
}

}  // extern "C"
