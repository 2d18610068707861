// The EF feature set (level difference, four pitch records and the
// noise-floor record behind a header of per-bin tables) and the set-up of
// the noise-floor record.
#include <string.h>

#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

// Lays out one caller-supplied block as a header followed by the level-difference record, four
// pitch records and the noise-floor record, then fills the header tables and initialises each
// record. A call with null memory returns the bytes needed, and a second call with the same
// arguments does the set-up. The header's pointers refer into the block itself, so it cannot be
// moved by a plain copy afterwards.
static_assert(sizeof(mm_noise_floor_t) == MM_NOISE_FLOOR_BYTES, "noise-floor record");
static_assert(sizeof(efnn_feature_params_t) == 228, "feature-set tuning record");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(efnn_feature_set_t) == EFNN_FEATURE_HEADER_BYTES, "feature-set header");
#endif

namespace {

// Gives fft_size / 2 + 1 for the listed sizes; any other size, 256 included, is treated as 129
// bins.
int32_t BinsOf(int32_t fft_size) {
  switch ((int16_t)fft_size) {
    case 64:
      return 33;
    case 128:
      return 65;
    case 512:
      return 257;
    default:
      return 129;
  }
}

int16_t Max256(int32_t fft_size) { return (int16_t)fft_size > 256 ? (int16_t)fft_size : 256; }

}  // namespace

extern "C" int32_t mm_noise_floor_init(mm_noise_floor_t* r) {
  if (r == nullptr) return (int32_t)sizeof(mm_noise_floor_t);
  memset(r, 0, sizeof(*r));
  // VX_MAX32 is unity for these gains, so attenuation starts from none; the cleared words would
  // mean full suppression.
  vx_fill32(r->gain_raw, MM_NF_BINS, VX_MAX32);
  vx_fill32(r->gain_prev, MM_NF_BINS, VX_MAX32);
  vx_fill32(r->gain_smooth, MM_NF_BINS, VX_MAX32);
  r->ref_level = VX_MAX32;
  r->word1 = VX_MAX32;
  vx_fill32(r->array1, MM_NF_BINS, VX_MAX32);
  return 0;
}

extern "C" int32_t efnn_feature_set_init(const efnn_feature_params_t* params,
                                         efnn_feature_set_t* memory, int32_t mode,
                                         int32_t fft_size) {
  if (params == nullptr) return -1;
  const int16_t f = Max256(fft_size);
  // The 257 here does not affect the size, since the level-difference query returns a constant;
  // the true bin count is passed in step 5.
  const uint32_t level = (uint32_t)mm_level_diff_init(&params->level_diff, nullptr, mode, 257);
  uint32_t pitch[4];
  uint32_t total = sizeof(efnn_feature_set_t) + level;
  for (int32_t m = 0; m < 4; ++m) {
    // Only the low 16 bits of the size are kept, so a pitch record has to stay below 65536 bytes.
    pitch[m] = (uint16_t)mm_pitch_init(&params->pitch, nullptr, m, f);
    total += pitch[m];
  }
  total += (uint32_t)mm_noise_floor_init(nullptr);
  if (memory == nullptr) return (int32_t)total;

  // 1. Pointers.
  uint8_t* at = reinterpret_cast<uint8_t*>(memory) + sizeof(efnn_feature_set_t);
  memory->level_diff = reinterpret_cast<mm_level_diff_t*>(at);
  at += level;
  for (int32_t m = 0; m < 4; ++m) {
    memory->pitch[m] = reinterpret_cast<mm_pitch_t*>(at);
    at += pitch[m];
  }
  memory->noise_floor = reinterpret_cast<mm_noise_floor_t*>(at);

  // 2, 3. Per-bin tables.
  memory->fft_size = (int16_t)fft_size;
  const int32_t nb = BinsOf(fft_size);
  for (int32_t k = 0; k < nb; ++k) {
    memory->bin_scaled[k] = 0;
    memory->bin_angle[k] = 0;
    // Both mask limits are inclusive; table entries from nb upward are not written.
    memory->bin_mask[k] = (int16_t)(params->mask_first <= k && k <= params->mask_last ? 1 : 0);
  }
  memory->in_dir_count = 0;

  // 4. Delay factors of the direction bins (the table holds 257 entries).
  memory->dir_lo = params->mask_first < params->dir_first ? params->mask_first : params->dir_first;
  memory->dir_hi = params->mask_last > params->dir_last ? params->mask_last : params->dir_last;
  // The stored limits stay unclamped; only this loop's copies are held inside the table, and
  // entries outside them are not written.
  const int32_t lo = memory->dir_lo < 0 ? 0 : memory->dir_lo;
  const int32_t hi =
      memory->dir_hi > EFNN_FEATURE_BINS - 1 ? EFNN_FEATURE_BINS - 1 : memory->dir_hi;
  const int32_t num = (int16_t)fft_size / 2 * 10;
  for (int32_t k = lo; k <= hi; ++k) {
    const int64_t den = 2 * (int64_t)params->bin_hz_scale * (int16_t)(9 * k);
    int16_t e = 0;
    const int32_t m = vx_div_bfp32(num, den > VX_MAX32 ? VX_MAX32 : (int32_t)den, &e);
    // Shifting by e, not e - 31, keeps 31 fraction bits in the quotient, which falls as 1/k. For a
    // 512-point transform num is 2560.
    const int32_t v = vxf_shl32(m, e);
    memory->delay_factor[k] = vxf_round16(vxf_sat32(((int64_t)params->delay_gain * v) >> 15));
  }

  // 5. The records.
  mm_level_diff_init(&params->level_diff, memory->level_diff, mode, nb);
  // The index and f must match those of the size query above, or a record could outgrow its slot
  // and run into the next.
  for (int32_t m = 0; m < 4; ++m) mm_pitch_init(&params->pitch, memory->pitch[m], m, f);
  mm_noise_floor_init(memory->noise_floor);
  memory->energy_a = 0;
  memory->energy_b = 0;
  return 0;
}
