// Activity detector of the multi-microphone modules: the frame energy
// against a tracked noise level with a hold, gated with the other
// detectors' flags by the feature word.
#include <string.h>

#include "mm_mic.h"
#include "mm_spec.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Decides for each frame whether there is activity, from detectors that each compare an energy
// with their own tracked noise level. mm_activity_init places the state record and the trackers
// enabled by the feature word in one block and must come first. mm_activity_update and
// mm_activity_band_level then step the detectors and leave flags in the state. mm_activity_gate
// combines these flags into active, so it belongs after them in a frame.
static_assert(sizeof(mm_activity_state_t) == MM_ACTIVITY_BYTES, "activity record on the DSP");
#endif

namespace {

// Tracker i (0 energy, 1..4 band, 5 bit 21) is present for these features.
bool Present(uint32_t f, int32_t i) {
  // Bit 4 brings in all four band trackers and rules out tracker 5, so 0x200010 yields trackers 1
  // to 4 only. mm_activity_gate follows the same precedence.
  if (i == 0) return (f & 1u) != 0;
  if (i <= 4) return (f & 0x10u) != 0;
  return (f & (1u << 21)) != 0 && (f & 0x10u) == 0;
}

// A tracker's size rounded up to 8 in 16-bit arithmetic.
uint16_t Rounded(const vpb_minstat_cfg_t* cfg) {
  // With a null state vpb_minstat_init only reports its size; 100 bytes become 104.
  return (uint16_t)((uint16_t)(vpb_minstat_init(cfg, nullptr) + 7u) & 0xFFF8u);
}

// Reads 16-bit word k with the low byte first, whatever the alignment: word 167 is made of bytes
// 334 and 335.
int16_t Value(const uint8_t* record, uint32_t k) {
  return (int16_t)(uint16_t)(record[2 * k] | (record[2 * k + 1] << 8));
}

}  // namespace

extern "C" {

int32_t mm_activity_band_level(const uint8_t* record, mm_activity_state_t* act,
                               const int32_t* power, int32_t exp) {
  const auto clamp = [](int32_t v) {
    return v < 0 ? 0 : (v > MM_SPEC_BINS - 1 ? MM_SPEC_BINS - 1 : v);
  };
  const int32_t first = clamp(Value(record, 167));
  const int32_t last = clamp(Value(record, 168));
  int64_t sum = 0;
  // Both ends are included; if first lies above last the sum stays 0.
  for (int32_t k = first; k <= last; ++k) sum += power[k];
  // An exponent of 15 leaves the sum as it is, 17 multiplies it by 4 and 13 divides it by 4.
  const int32_t shift = exp - 15;
  if (shift >= 0) {
    const int32_t sh = shift < 62 ? shift : 62;
    // The limit is tested before shifting, as the shift itself could overflow.
    sum = sum > (INT64_MAX >> sh) ? INT64_MAX : sum << sh;
  } else {
    sum >>= (-shift < 63 ? -shift : 63);
  }
  const int32_t energy = static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum);
  // Without a state or its extra tracker the function is a plain band sum and changes nothing.
  if (act == nullptr || act->extra_tracker == nullptr) return energy;
  // The detector's first-frame flag is the record's word set to 1, its
  // smoothed energy the two words after its hold counter.
  const auto* at = reinterpret_cast<const mm_activity_tuning_t*>(record);
  uint8_t first_frame = act->word1 != 0 ? 1 : 0;
  // The low half is in word4. Going through uint16_t stops its sign from spreading into the high
  // half: word4 = -1 and word5 = 1 give 0x0001FFFF.
  int32_t smoothed =
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(act->word4)) |
                           (static_cast<uint32_t>(static_cast<uint16_t>(act->word5)) << 16));
  int32_t ratio = 0;
  vpb_vad_step(&first_frame, &act->det_d, &act->det_d_hold, &smoothed, &ratio, act->extra_tracker,
               &at->trackers[5], Value(record, 155), Value(record, 156),
               static_cast<uint16_t>(Value(record, 162)), 1, energy, act->half_bins);
  // The step worked on local copies, so they must be stored back for the next frame.
  act->word1 = first_frame;
  act->word4 = static_cast<int16_t>(smoothed & 0xFFFF);
  act->word5 = static_cast<int16_t>(static_cast<uint32_t>(smoothed) >> 16);
  return energy;
}

// With a null st it returns the bytes needed for this feature word; otherwise st must point to at
// least that many, and 0 is returned.
int32_t mm_activity_init(const mm_activity_tuning_t* t, mm_activity_state_t* st, int32_t wide,
                         int32_t n) {
  if (t == nullptr) return -1;
  const uint32_t f = t->features;
  int32_t bytes = (int32_t)sizeof(mm_activity_state_t);
  for (int32_t i = 0; i < 6; ++i) {
    if (Present(f, i)) bytes += Rounded(&t->trackers[i]);
  }
  if (st == nullptr) return bytes;
  // Any other length is treated as 256, which gives 129 half bins, and 257 bins when wide is 1.
  if (n != 64 && n != 128 && n != 512) n = 256;
  memset(st, 0, sizeof(*st));
  st->half_bins = (uint16_t)(n / 2 + 1);
  st->bins = (uint16_t)(wide == 1 ? n + 1 : n / 2 + 1);
  st->first_frame = 1;
  st->loud = 1;
  st->loud2 = 1;
  // First-frame flag of the detector stepped in mm_activity_band_level.
  st->word1 = 1;
  uint8_t* at = reinterpret_cast<uint8_t*>(st) + sizeof(*st);
  // Absent trackers stay null, which the update functions test before stepping.
  vpb_minstat_state_t* placed[6] = {};
  for (int32_t i = 0; i < 6; ++i) {
    if (!Present(f, i)) continue;
    placed[i] = reinterpret_cast<vpb_minstat_state_t*>(at);
    vpb_minstat_init(&t->trackers[i], at);
    // Must advance by the same rounded size that was counted above, or the trackers would run past
    // the reported total.
    at += Rounded(&t->trackers[i]);
  }
  st->noise_tracker = placed[0];
  for (int32_t i = 0; i < 4; ++i) st->band_trackers[i] = placed[1 + i];
  st->extra_tracker = placed[5];
  return 0;
}

void mm_activity_update(const mm_activity_tuning_t* t, mm_activity_state_t* st, int32_t energy) {
  if (t == nullptr || st == nullptr || st->noise_tracker == nullptr) return;
  vpb_vad_step(&st->first_frame, &st->vad, &st->vad_hold, &st->energy, &st->ratio,
               st->noise_tracker, &t->trackers[0], t->energy_alpha, t->ratio_thr, t->hold_frames, 1,
               energy, st->half_bins);
}

void mm_activity_gate(uint32_t w, mm_activity_state_t* st) {
  if (st == nullptr) return;
  st->active = 1;
  // The gate applies only with bit 9 and at least one detector bit set. 0x201 makes active follow
  // vad, while 0x001 leaves it at 1.
  if ((w & (1u << 9)) == 0 || (w & (1u | 0x10u | (1u << 21))) == 0) return;
  bool r = (w & 1u) != 0 && st->vad != 0;
  if ((w & 0x10u) != 0) {
    r = r || st->det_b != 0 || st->det_c != 0;
  } else if ((w & (1u << 21)) != 0) {
    r = r || st->det_d != 0;
  }
  st->active = r ? 1 : 0;
  // An inactive result resets the hold counters of all the detectors, including those not enabled
  // in w.
  if (!r) {
    st->vad_hold = -1;
    st->det_b_hold = -1;
    st->det_c_hold = -1;
    st->det_d_hold = -1;
  }
}

}  // extern "C"
