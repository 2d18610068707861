// Tonal stage state, memory and set-up.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"
#include "vx_fixed.h"

// Sets up the tonal stage in one block of memory supplied by the caller, and fills the tuning
// record it is set up from. efnn_tonal_init checks the tuning, works out the size, and then cuts
// the block into the state record and its arrays with a cursor that only moves forward. A first
// call without memory returns the size to supply; a second call with that memory does the set-up.
// The default values and two of the set-up reads address the tuning record by byte offset, so
// these asserts must hold for them to reach the right fields.
static_assert(sizeof(efnn_tonal_cfg_t) == 308, "tonal tuning record");
static_assert(offsetof(efnn_tonal_cfg_t, features) == 4, "cfg 4");
static_assert(offsetof(efnn_tonal_cfg_t, fft_len) == 10, "cfg 10");
static_assert(offsetof(efnn_tonal_cfg_t, ring_len) == 16, "cfg 16");
static_assert(offsetof(efnn_tonal_cfg_t, start_level) == 20, "cfg 20");
static_assert(offsetof(efnn_tonal_cfg_t, band_energy_thr) == 40, "cfg 40");
static_assert(offsetof(efnn_tonal_cfg_t, activity_step_loud) == 58, "cfg 58");
static_assert(offsetof(efnn_tonal_cfg_t, peak_abs_thr) == 64, "cfg 64");
static_assert(offsetof(efnn_tonal_cfg_t, peak_max) == 72, "cfg 72");
static_assert(offsetof(efnn_tonal_cfg_t, phase_offset) == 80, "cfg 80");
static_assert(offsetof(efnn_tonal_cfg_t, pitch_sub) == 84, "cfg 84");
static_assert(offsetof(efnn_tonal_cfg_t, pitch_f_low) == 126, "cfg 126");
static_assert(offsetof(efnn_tonal_cfg_t, regen_band_limit) == 140, "cfg 140");
static_assert(offsetof(efnn_tonal_cfg_t, mask_window) == 146, "cfg 146");
static_assert(offsetof(efnn_tonal_cfg_t, limiter_coef) == 152, "cfg 152");
static_assert(offsetof(efnn_tonal_cfg_t, limiter_cap) == 156, "cfg 156");
static_assert(offsetof(efnn_tonal_cfg_t, notch_width) == 220, "cfg 220");
static_assert(offsetof(efnn_tonal_cfg_t, dominant_low) == 304, "cfg 304");
static_assert(sizeof(efnn_tonal_limiter_t) == 8, "limiter sub-state");
static_assert(sizeof(efnn_tonal_instance_t) == EFNN_TONAL_INSTANCE_BYTES, "instance record");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(efnn_tonal_state_t) == EFNN_TONAL_STATE_BYTES, "tonal state record");
static_assert(offsetof(efnn_tonal_state_t, lim) == 20, "state limiter");
static_assert(offsetof(efnn_tonal_state_t, work) == 64, "state work");
static_assert(offsetof(efnn_tonal_state_t, level_ratio) == 76, "state level ratio");
static_assert(offsetof(efnn_tonal_state_t, dominant) == 88, "state dominant");
static_assert(offsetof(efnn_tonal_state_t, instance) == 92, "state instance");
#endif

using namespace efnn_ops;

namespace {

// Every frame record starts with its 32-bit level.
void SetFrameLevels(void* frames, int32_t n, int32_t level) {
  // Only the first four bytes of each record are written; the rest keeps the zeros from the
  // set-up. memcpy makes no demand on the alignment of the record.
  for (int32_t i = 0; i < n; ++i) {
    memcpy(static_cast<uint8_t*>(frames) + i * EFNN_TONAL_FRAME_BYTES, &level, sizeof(level));
  }
}

// The state record: 96 bytes on the 32-bit DSP, more where pointers are wider.
constexpr int32_t kStateBytes = sizeof(efnn_tonal_state_t) > EFNN_TONAL_STATE_BYTES
                                    ? (int32_t)((sizeof(efnn_tonal_state_t) + 7) & ~7u)
                                    : EFNN_TONAL_STATE_BYTES;

// Must add up the same pieces that efnn_tonal_init takes from the arena, because the arena itself
// has no end check. A block added there needs its term here.
int32_t RequiredBytes(int32_t n) {
  return efnn_size8(kStateBytes) + 2 * efnn_size8n(n, EFNN_PEAK_RECORD_BYTES) +
         efnn_size8n(n, EFNN_PITCH_RECORD_BYTES) + efnn_size8n(n, EFNN_HARM_RECORD_BYTES) +
         efnn_size8n(n, EFNN_TONAL_FRAME_BYTES) + efnn_size8n(n, EFNN_WORK_BLOCK_BYTES) +
         efnn_size8(EFNN_TONAL_INSTANCE_BYTES);
}

}  // namespace

extern "C" {

// Only sizes are rounded later, never the cursor, so the pieces are aligned to 8 bytes only if
// base is.
void efnn_arena_begin(efnn_arena_t* arena, void* base) {
  if (arena != nullptr) arena->cursor = static_cast<uint8_t*>(base);
}

// Rounds up to a multiple of 8: 0 stays 0, 1 gives 8, 92 gives 96. The unsigned sum avoids signed
// overflow.
int32_t efnn_size8(int32_t n) { return (int32_t)(((uint32_t)n + 7u) & ~7u); }

// Rounds the whole array once, not each record: two records of 12 bytes take 24 bytes, not 32.
int32_t efnn_size8n(int32_t count, int32_t size) { return efnn_size8(count * size); }

// Hands out the current position and moves on by the rounded size. The bytes are not cleared, and
// the caller must have checked beforehand that the block is large enough.
void* efnn_arena_take(efnn_arena_t* arena, int32_t n) {
  if (arena == nullptr) return nullptr;
  uint8_t* at = arena->cursor;
  arena->cursor = at + efnn_size8(n);
  return at;
}

// Unlike efnn_arena_take, this also refuses a null cursor and clears the piece. Only count * size
// bytes are cleared, not the padding up to the next multiple of 8.
void* efnn_arena_take_zero(efnn_arena_t* arena, int32_t count, int32_t size) {
  if (arena == nullptr || arena->cursor == nullptr) return nullptr;
  uint8_t* at = arena->cursor;
  arena->cursor = at + efnn_size8n(count, size);
  memset(at, 0, (size_t)count * (size_t)size);
  return at;
}

// Divides 2^29 by half the 32-bit width; the default width 125829 gives the divisor 62914. memcpy
// lets width_ptr have any alignment.
int32_t efnn_tonal_setup_notch_lut(const void* width_ptr) {
  int32_t w = 0;
  memcpy(&w, width_ptr, sizeof(w));
  return efnn_div_q15(64 << 23, w >> 1);
}

// Depends on the tuning alone and touches no state. Both decay scales share the divisor
// mask_window; with the default pitch_f_low of 532 the numerator of decay_a is 1024 * 532 =
// 544768.
void efnn_tonal_scales(const efnn_tonal_cfg_t* cfg, efnn_tonal_scales_t* out) {
  out->notch = efnn_tonal_setup_notch_lut(&cfg->notch_width);
  out->decay_b = efnn_div_q15(128 << 15, cfg->mask_window);
  out->decay_a = efnn_div_q15(1024 * (int32_t)cfg->pitch_f_low, cfg->mask_window);
}

int32_t efnn_tonal_setup_luts(const void* sub, const void* lim_cfg, efnn_tonal_limiter_t* lim,
                              int16_t f_low) {
  (void)f_low;  // the decay scales are derived per instance (efnn_tonal_scales)
  // 32767 is the largest signed 16-bit value; 32768 already needs a wider field.
  lim->cut_gain = 32767;
  lim->lim_gain = 32768;
  // Both pointers address the start of a group within the tuning record and the value sits two
  // bytes in. efnn_tonal_init passes offsets 8 and 140, so these are the fields at 10 (fft_len)
  // and 142.
  int16_t len = 0, base = 0;
  memcpy(&len, static_cast<const uint8_t*>(sub) + 2, sizeof(len));
  memcpy(&base, static_cast<const uint8_t*>(lim_cfg) + 2, sizeof(base));
  // A zero length skips Lead and gives s = 2, so 16 is shifted by one place below.
  const int32_t s = len == 0 ? 2 : Lead((int32_t)((uint32_t)(uint16_t)len << 16)) + 1;
  // Saturates twice, first the shifted term and then the sum, so a large base ends at the 16-bit
  // limit instead of wrapping.
  lim->band_edge = Sat16((int32_t)base + Sat16(ShiftLeft64(16, s - 1)));
  return 0;
}

// Returns 0 when the state is ready, -1 without a tuning record, EFNN_TONAL_REFUSED for tuning it
// cannot run, and otherwise the number of bytes needed when mem is null or too small.
int32_t efnn_tonal_init(const efnn_tonal_cfg_t* cfg, void* mem, int32_t mem_size) {
  if (cfg == nullptr) return -1;
  const int16_t n = cfg->ring_len;
  // The unsigned 16-bit cast lets one comparison accept just 1 and 2: a ring_len of 0 becomes
  // 65535 and 3 becomes 2, both above 1.
  if ((uint16_t)(n - 1) > 1 || cfg->peak_max > EFNN_TONAL_MAX_PEAKS) return EFNN_TONAL_REFUSED;
  const int32_t size = RequiredBytes(n);
  if (mem == nullptr || mem_size < size) return size;
  // The size is a sum of multiples of 8, so it divides into whole words. This also clears the
  // state record, which efnn_arena_take does not do.
  vx_fill32(static_cast<int32_t*>(mem), size / 4, 0);
  efnn_arena_t arena;
  efnn_arena_begin(&arena, mem);
  auto* st = static_cast<efnn_tonal_state_t*>(efnn_arena_take(&arena, kStateBytes));
  st->peaks = efnn_arena_take_zero(&arena, n, EFNN_PEAK_RECORD_BYTES);
  st->peaks2 = efnn_arena_take_zero(&arena, n, EFNN_PEAK_RECORD_BYTES);
  st->pitch = efnn_arena_take_zero(&arena, n, EFNN_PITCH_RECORD_BYTES);
  st->regen = efnn_arena_take_zero(&arena, n, EFNN_HARM_RECORD_BYTES);
  st->frames = efnn_arena_take_zero(&arena, n, EFNN_TONAL_FRAME_BYTES);
  st->work = efnn_arena_take_zero(&arena, n, EFNN_WORK_BLOCK_BYTES);
  st->instance = static_cast<efnn_tonal_instance_t*>(
      efnn_arena_take_zero(&arena, 1, EFNN_TONAL_INSTANCE_BYTES));
  // Has to follow the take above, which clears the instance.
  efnn_noise_state_init(&st->instance->noise);
  st->count = n;
  st->cur = 0;
  // The slot before 0: with two slots this is 1, with a single slot it is 0, the same as cur.
  st->prev = efnn_ring_add(0, -1, n);
  SetFrameLevels(st->frames, n,
                 cfg->start_level > cfg->level_floor ? cfg->start_level : cfg->level_floor);
  // The upper pitch limit gives the shortest lag and the lower limit the longest, hence the
  // crossed names.
  st->lag_min = (int16_t)efnn_recip_q(cfg->pitch_f_high, 14);
  st->lag_max = (int16_t)efnn_recip_q(cfg->pitch_f_low, 14);
  // As an unsigned value a negative span becomes huge, so reversed limits are refused too: lags 40
  // and 39 give 0xFFFFFFFF. The block has already been written by now, but the limiter is not set
  // up, so a refused state must not be used.
  if ((uint32_t)((int32_t)st->lag_max - st->lag_min) > EFNN_TONAL_MAX_LAG_SPAN) {
    return EFNN_TONAL_REFUSED;
  }
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(cfg);
  efnn_tonal_setup_luts(raw + 8, raw + 140, &st->lim, cfg->pitch_f_low);
  return 0;
}

}  // extern "C"

namespace {

// The defaults of the tuning record by byte offset: width 2 or 4 bytes.
struct Default {
  // Needs 16 bits, since the record is 308 bytes long and the last entries lie beyond 255.
  uint16_t offset;
  uint8_t width;
  int32_t value;
};
// Offsets that are not listed, such as 0 and 8, stay zero. A change to the layout of the record
// must be carried over here; the last entry, at 306, ends exactly at byte 308.
const Default kDefaults[] = {
    {4, 4, 901},
    {10, 2, 512},
    {16, 2, 2},
    {20, 4, 327680},
    {24, 4, 32768},
    {28, 2, 4242},
    {30, 2, 451},
    {32, 2, 4096},
    {34, 2, 8192},
    {36, 2, 1147},
    {40, 2, 10486},
    {42, 2, 96},
    {44, 2, 128},
    {46, 2, -6554},
    {48, 2, 6554},
    {50, 2, 6},
    {52, 2, 12},
    {54, 2, 2},
    {56, 2, 12},
    {58, 2, 6},
    {64, 4, 1},
    {68, 2, 184},
    {70, 2, 2},
    {72, 2, 40},
    {74, 2, 128},
    {76, 4, 52429},
    {80, 2, 20416},
    // pitch analysis
    {84, 2, 22938},
    {86, 2, -1311},
    {88, 2, 10},
    {92, 4, 26214},
    {96, 4, 268698},
    {100, 2, 1638},
    {102, 2, 4096},
    {104, 2, 1147},
    {106, 2, 262},
    {108, 2, 31130},
    {110, 2, 27853},
    {112, 2, 29491},
    {114, 2, 6554},
    {116, 2, 12288},
    {118, 2, 13107},
    {120, 2, 2},
    {122, 2, 2},
    {124, 2, 27853},
    {126, 2, 532},
    {128, 2, 2458},
    {130, 2, 410},
    {132, 2, 8192},
    {134, 2, 3277},
    {136, 2, 1311},
    {138, 2, 0},
    // band, limiter and modes
    {140, 2, 128},
    {142, 2, 12288},
    {144, 2, 16384},
    {146, 2, 3277},
    {148, 2, 3277},
    {150, 2, 819},
    {152, 2, 16384},
    {156, 4, 46286},
    {160, 2, 0},
    {162, 2, 128},
    {164, 2, 10},
    {166, 2, 10362},
    {168, 2, 26029},
    {172, 2, 48},
    {174, 2, 6},
    {176, 4, 24576},
    {180, 4, 524288},
    {184, 2, 26214},
    {188, 4, 260286},
    {192, 2, 0},
    {196, 2, 328},
    {200, 4, 327680},
    {204, 2, 130},
    {206, 2, 1036},
    {208, 2, 16384},
    {210, 2, 32767},
    {220, 4, 125829},
    {224, 4, 419430},
    {228, 2, 3277},
    // harmonic prediction
    {232, 2, 8192},
    {234, 2, 10},
    {236, 2, 1638},
    {238, 2, 29639},
    {240, 4, -2605056},
    {244, 4, 7847936},
    {248, 2, 6},
    {250, 2, 5},
    {252, 2, 16384},
    {256, 4, 327680},
    {260, 2, 3277},
    {262, 2, 16384},
    {264, 2, 4},
    {266, 2, 3},
    {268, 2, 1036},
    // envelope post-filter settings
    {272, 2, 48},
    {276, 4, 146368},
    {280, 4, 32768},
    {284, 2, 2893},
    {288, 4, 29491},
    {292, 4, 0},
    {296, 4, 32768},
    // dominant-peak test
    {304, 2, 3277},
    {306, 2, 9830},
};

}  // namespace

extern "C" void efnn_tonal_cfg_defaults(efnn_tonal_cfg_t* cfg) {
  uint8_t* raw = reinterpret_cast<uint8_t*>(cfg);
  memset(raw, 0, sizeof(*cfg));
  for (const Default& d : kDefaults) {
    if (d.width == 4) {
      memcpy(raw + d.offset, &d.value, 4);
    } else {
      // Narrowing before the copy picks the low half of the value whatever the byte order of the
      // machine; -6554 is stored as 0xE666.
      const int16_t v = (int16_t)d.value;
      memcpy(raw + d.offset, &v, 2);
    }
  }
}
