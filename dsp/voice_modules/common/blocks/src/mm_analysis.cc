// The noise-analysis container: level difference, four periodicity
// trackers, noise floor, spectral change and roll-off behind a table of
// their addresses.
#include <string.h>

#include "mm_pitch.h"
#include "vx_fixed_ops.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Places the header and eight analysis records in one block and fills the header with their
// addresses. mm_analysis_init asks each record's own init function for its size by passing a null
// state, and returns the total if no block is given. With a block it lays the records out by those
// sizes and then calls the same functions again to set them up.
static_assert(sizeof(mm_analysis_state_t) == MM_ANALYSIS_HEADER_BYTES, "analysis header");
#endif

namespace {

constexpr size_t kPitchAt = 32;  // word 16
constexpr size_t kFluxAt = 204;  // word 102

// Half the frame length plus one; lengths not listed count as 256, so 320 gives 129.
int32_t LevelBins(int16_t n) {
  switch (n) {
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

struct Sizes {
  uint32_t level, pitch[4], floor, flux, rolloff;
};

}  // namespace

extern "C" int32_t mm_analysis_init(const void* tuning, mm_analysis_state_t* st, int32_t wide,
                                    int32_t n) {
  if (tuning == nullptr) return -1;
  const uint8_t* base = static_cast<const uint8_t*>(tuning);
  const auto* level_p = reinterpret_cast<const mm_level_diff_params_t*>(base);
  const auto* pitch_p = reinterpret_cast<const mm_pitch_params_t*>(base + kPitchAt);
  const auto* flux_p = reinterpret_cast<const vpb_minstat_cfg_t*>(base + kFluxAt);
  const int16_t n16 = (int16_t)n;
  // The periodicity trackers and the roll-off are sized and set up for at least 256: 64 becomes
  // 256, 512 stays.
  const int16_t m = n16 > 256 ? n16 : 256;

  // 1. Every record's size, the trackers' as 16-bit values.
  Sizes s{};
  // Sized for 257 bins, the most LevelBins returns, so this slot has room for any frame length.
  s.level = (uint32_t)mm_level_diff_init(level_p, nullptr, wide, 257);
  for (int32_t i = 0; i < 4; ++i) s.pitch[i] = (uint16_t)mm_pitch_init(pitch_p, nullptr, i, m);
  s.floor = (uint32_t)mm_noise_floor_init(nullptr);
  s.flux = (uint32_t)mm_flux_init(flux_p, nullptr, wide);
  s.rolloff = (uint32_t)mm_rolloff_init(nullptr, wide, m);
  const uint32_t total = sizeof(mm_analysis_state_t) + s.level + s.pitch[0] + s.pitch[1] +
                         s.pitch[2] + s.pitch[3] + s.floor + s.flux + s.rolloff;
  // The size query ends here, before anything is written.
  if (st == nullptr) return (int32_t)total;

  // 2, 3. Address table in the layout order, then each record's set-up.
  memset(st, 0, sizeof(*st));
  // Keeps the length as passed in, not the raised value m.
  st->frame_size = n;
  // No padding is added between records, so the alignment of each one depends on the sizes before
  // it.
  uint8_t* at = reinterpret_cast<uint8_t*>(st) + sizeof(mm_analysis_state_t);
  st->level_diff = reinterpret_cast<mm_level_diff_t*>(at);
  at += s.level;
  for (int32_t i = 0; i < 4; ++i) {
    st->pitch[i] = reinterpret_cast<mm_pitch_t*>(at);
    at += s.pitch[i];
  }
  st->noise_floor = reinterpret_cast<mm_noise_floor_t*>(at);
  at += s.floor;
  st->flux = reinterpret_cast<mm_flux_state_t*>(at);
  at += s.flux;
  st->rolloff = reinterpret_cast<mm_rolloff_state_t*>(at);

  // Here the real bin count is used. The other calls must repeat the arguments of the sizing pass,
  // so that each record fits its slot.
  mm_level_diff_init(level_p, st->level_diff, wide, LevelBins(n16));
  for (int32_t i = 0; i < 4; ++i) mm_pitch_init(pitch_p, st->pitch[i], i, m);
  mm_noise_floor_init(st->noise_floor);
  mm_flux_init(flux_p, st->flux, wide);
  mm_rolloff_init(st->rolloff, wide, m);
  st->words[0] = 0;
  st->words[1] = 0;
  return 0;
}
