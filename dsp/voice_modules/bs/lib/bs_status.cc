// Status and monitor records of the BS library.
#include "bs_status.h"

#include <string.h>

#include <initializer_list>

#include "bs_data.h"
#include "mm_pitch.h"

namespace {

// Stores the low 16 bits of `v`, low byte first, whatever the host's byte order and the alignment
// of `at`: 0x1234 becomes 34 12 and -2 becomes FE FF. Higher bits are dropped without saturation.
void Put16(uint8_t* b, uint32_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// As Put16 with four bytes. The value is made unsigned before the shift, so a negative one gives
// its two's complement bytes.
void Put32(uint8_t* b, uint32_t at, int32_t v) {
  for (uint32_t i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Bytes that bs_read_status demands of the caller, clears and reports for a record. Only the bins
// record varies: a 4-byte head and 2 bytes per bin, so 257 bins take 518 bytes and a negative bin
// count leaves the head alone. An id added here also needs its place in bs_status_known and in the
// switch of bs_read_status.
uint32_t RecordSize(const bs_data_hdr_t* h, uint32_t id) {
  switch (id) {
    case BS_STATUS_FRAME:
      return BS_STATUS_FRAME_SIZE;
    case BS_STATUS_BINS:
      return 4u + 2u * static_cast<uint32_t>(h->bins > 0 ? h->bins : 0);
    case BS_STATUS_SUPPRESS:
      return BS_STATUS_SUPPRESS_SIZE;
    case BS_STATUS_MUTE:
      return BS_STATUS_MUTE_SIZE;
    case BS_STATUS_FD_LEC:
      return BS_STATUS_FD_LEC_SIZE;
    case BS_STATUS_DEBUG:
      return BS_STATUS_DEBUG_SIZE;
    default:
      return 0;
  }
}

// The frame monitor of the multi-microphone path.
void FrameMonitor(const bs_data_fixed_t* fx, const bs_data_hdr_t* h, uint8_t* b) {
  // Each source below is optional. A null state leaves its fields at the zeros bs_read_status
  // wrote beforehand, so nothing here clears them.
  const auto* an = static_cast<const mm_analysis_state_t*>(h->mm[BS_MM_ANALYSIS]);
  if (an != nullptr) {
    if (an->pitch[0] != nullptr) Put32(b, 0, an->pitch[0]->periodic_level);
    if (an->flux != nullptr) Put32(b, 8, an->flux->level_a);
  }
  const auto* act = static_cast<const mm_activity_state_t*>(h->mm[BS_MM_ACTIVITY]);
  if (act != nullptr) {
    Put32(b, 24, act->ratio);
    Put16(b, 60, act->active);
    Put16(b, 62, act->vad);
  }
  const bs_doa_state_t* d = fx->doa;
  if (d != nullptr) {
    Put32(b, 28, d->idle_level);
    for (uint32_t k = 0; k < 4; ++k) Put32(b, 32 + 4 * k, d->sector_max[k]);
    Put16(b, 72, d->strong);
    Put16(b, 74, d->primary);
    Put16(b, 76, d->secondary);
    Put16(b, 84, d->hold_flag);
    Put16(b, 602, d->hold_level);
    for (uint32_t k = 0; k < 3; ++k) Put16(b, 608 + 2 * k, d->updated[k]);
    memcpy(b + 620, d->map_bytes, sizeof(d->map_bytes));
  }
  const mm_dirgain_state_t* w = fx->dirgain[0];
  if (w != nullptr) {
    Put16(b, 90, w->level);
    // 255 gains fill bytes 92 to 601, ending right before the hold level at 602; one more would
    // overwrite it.
    for (uint32_t k = 0; k < 255; ++k) Put16(b, 92 + 2 * k, w->gain_main[k]);
  }
  // A constant that marks the state as present; nothing is read from the state itself.
  if (fx->calib != nullptr) Put16(b, 616, 8192);
}

// Six 16-bit values of the 80-byte microphone-break record, by position.
void MuteRecord(const bs_data_fixed_t* fx, uint8_t* b) {
  if (fx->mic_break == nullptr) return;
  const auto* r = reinterpret_cast<const uint8_t*>(fx->mic_break);
  // Positions count 16-bit words from the start of the state, so 26 is byte 52 and the last, 36,
  // is byte 72. Reordering or inserting fields before them in the state changes what this record
  // reports.
  static constexpr uint32_t kValues[6] = {26, 27, 29, 33, 35, 36};
  for (uint32_t i = 0; i < 6; ++i) memcpy(b + 2 * i, r + 2 * kValues[i], 2);
}

// The blocks lie back to back: four of 128 bytes, then 64 at 512 and 64 at 576, which ends exactly
// at the record's 640 bytes. The two states are tested separately, so either half can be filled
// while the other stays zero.
void SuppressMonitor(const bs_data_fixed_t* fx, uint8_t* b) {
  if (const vpb_band_stats_state_t* g = fx->sup_gain) {
    memcpy(b, g->p1, 128);
    memcpy(b + 128, g->p2, 128);
    memcpy(b + 256, g->p3, 128);
    memcpy(b + 384, g->noise, 128);
    memcpy(b + 512, g->g, 64);
  }
  if (const vpb_band_floor_state_t* f = fx->sup_gate) memcpy(b + 576, f->bin_amp, 64);
}

// Keeps the low 32 bits only, so on a 64-bit host the result identifies an address but cannot be
// turned back into a pointer. Null gives 0.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The debug map: which states the layout made, where they and their arrays
// lie, and the frame's main counters and flags.
void DebugMap(const bs_data_fixed_t* fx, const bs_data_hdr_t* h, uint8_t* b) {
  // The order is part of the record: BS_DEBUG_LEC_TD (0) and BS_DEBUG_DOA (2) index this table, so
  // new states belong at the end. The 27 addresses take bytes 32 to 139, right up to
  // BS_DEBUG_ARRAYS.
  const void* states[BS_DEBUG_STATE_COUNT] = {
      fx->lec_td,      h->lec,     fx->doa,    fx->doa_work,  fx->steer,      fx->dirgain[0],
      fx->dirgain[1],  fx->eq,     fx->sector, fx->growth,    fx->calib,      fx->mic_corr,
      fx->steered_hpf, fx->level1, fx->level2, fx->mic_break, fx->sup_layout, fx->sup_gain,
      fx->sup_gate,    h->mm[0],   h->mm[1],   h->mm[2],      h->mm[3],       h->mm[4],
      h->mm[5],        h->mm[6],   h->mm[7]};
  for (uint32_t k = 0; k < BS_DEBUG_STATE_COUNT; ++k) {
    b[k] = states[k] != nullptr ? 1 : 0;
    Put32(b, BS_DEBUG_STATES + 4 * k, static_cast<int32_t>(Address(states[k])));
  }
  const bs_doa_state_t* d = fx->doa;
  // The last three arrays belong to the direction state and read as 0 without it. Thirteen
  // addresses end at byte 192, which leaves two free places before the values.
  const void* arrays[] = {fx->near_delay[0],
                          fx->near_delay[1],
                          fx->frame_near,
                          fx->frame_ref,
                          fx->frame_far,
                          fx->frame_out,
                          fx->spec_a,
                          fx->spec_b,
                          fx->spec_c,
                          fx->spec_far,
                          d ? d->score : nullptr,
                          d ? d->list[0] : nullptr,
                          d ? d->list[1] : nullptr};
  static_assert(BS_DEBUG_ARRAYS + 4 * (sizeof(arrays) / sizeof(arrays[0])) <= BS_DEBUG_VALUES,
                "arrays before the values");
  for (uint32_t k = 0; k < sizeof(arrays) / sizeof(arrays[0]); ++k) {
    Put32(b, BS_DEBUG_ARRAYS + 4 * k, static_cast<int32_t>(Address(arrays[k])));
  }
  uint32_t at = BS_DEBUG_VALUES;
  // Appends one 16-bit value and moves on, so a value's offset follows purely from its place in
  // the two lists below.
  auto value = [&](int32_t v) {
    Put16(b, at, v);
    at += 2;
  };
  for (int32_t v : {h->far_used, h->far_mixed, h->far_channels, h->ref_delay, h->rate_factor,
                    h->near_channels, h->bins, h->outputs, fx->fft_len, fx->wide_bins}) {
    value(v);
  }
  if (d != nullptr) {
    // These follow the ten values above, so active_config is value 10 at byte 220 and busy_count
    // value 12 at byte 224. The quality test reads both by those numbers; inserting a value
    // earlier would shift them.
    for (int32_t v : {d->active_config, d->busy_flag, d->busy_count, d->enabled, d->primary,
                      d->secondary, d->switched, d->hold_flag, d->hold_count, d->gate_count,
                      d->quiet, d->hold_level, d->hold_level_flag, d->frame_count}) {
      value(v);
    }
  }
}

}  // namespace

extern "C" {

// The two time-domain canceller records are not among these ids, as they have their own readers
// below.
int32_t bs_status_known(uint32_t id) {
  return id == BS_STATUS_FRAME || id == BS_STATUS_BINS || id == BS_STATUS_SUPPRESS ||
         id == BS_STATUS_MUTE || id == BS_STATUS_FD_LEC || id == BS_STATUS_DEBUG;
}

int32_t bs_read_status(const void* data, const uint8_t* cfg, uint32_t id, void* buffer,
                       uint32_t capacity, uint32_t* actual) {
  // Must come before the header is looked up. `cfg` is only required to be present; no record here
  // reads it.
  if (data == nullptr || cfg == nullptr || buffer == nullptr || !bs_status_known(id)) return 1;
  void* mem = const_cast<void*>(data);
  const bs_data_hdr_t* h = bs_data_header(mem);
  const bs_data_fixed_t* fx = bs_data_fixed(mem);
  const uint32_t size = RecordSize(h, id);
  // Checked before the first write, so a refusal leaves both the buffer and `actual` untouched.
  if (capacity < size) return 3;
  auto* b = static_cast<uint8_t*>(buffer);
  // The fillers write only what exists and rely on this for all gaps. Bytes of the buffer past
  // `size` are not touched.
  memset(b, 0, size);
  switch (id) {
    case BS_STATUS_FRAME:
      FrameMonitor(fx, h, b);
      break;
    case BS_STATUS_BINS: {
      Put16(b, 0, h->bins);
      const auto* sp = static_cast<const mm_spec_state_t*>(h->mm[BS_MM_SPEC]);
      // The record is sized by the header's bin count but the source holds MM_SPEC_BINS gains, so
      // the copy takes the smaller; any bins beyond stay zero.
      const int32_t n = h->bins < MM_SPEC_BINS ? h->bins : MM_SPEC_BINS;
      if (sp != nullptr) memcpy(b + 4, sp->gain_copy, 2u * static_cast<uint32_t>(n > 0 ? n : 0));
      break;
    }
    case BS_STATUS_SUPPRESS:
      SuppressMonitor(fx, b);
      break;
    case BS_STATUS_MUTE:
      MuteRecord(fx, b);
      break;
    case BS_STATUS_FD_LEC:
      // The canceller state's first values (the header points only at
      // the frequency-domain one).
      if (h->lec != nullptr) memcpy(b, h->lec, BS_STATUS_FD_LEC_SIZE);
      break;
    case BS_STATUS_DEBUG:
      DebugMap(fx, h, b);
      break;
    default:
      break;
  }
  if (actual != nullptr) *actual = size;
  return 0;
}

namespace {

// The filter record of path i: the microphones' own, then the high band's.
uint32_t FilterRecord(int32_t i, int32_t near) {
  // With two microphones, paths 0 and 1 use records 0 and 1, while path 2 goes to record 4,
  // skipping the unused microphone records.
  return BS_T_LEC_FILTER0 + (i < near ? static_cast<uint32_t>(i) : 4u) * BS_T_LEC_FILTER_STEP;
}

}  // namespace

int32_t bs_read_lec_taps(const void* data, const uint8_t* cfg, void* buffer, uint32_t capacity,
                         uint32_t* actual) {
  if (data == nullptr || cfg == nullptr || buffer == nullptr) return 1;
  // Room for the leading filter count, which is written even when there are no filters.
  if (capacity < 4) return 3;
  void* mem = const_cast<void*>(data);
  const bs_data_hdr_t* h = bs_data_header(mem);
  const vpb_lec_state_t* st = bs_data_fixed(mem)->lec_td;
  auto* b = static_cast<uint8_t*>(buffer);
  memset(b, 0, 4);
  uint32_t at = 4;
  int32_t result = 0;
  // With the canceller switched off or its state not made, the call still succeeds, with a count
  // of 0 and 4 bytes.
  if ((static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_FLAGS)) & BS_F_LEC) != 0 && st != nullptr) {
    // Picks which reference's coefficients are reported for all paths: set 1 when the far end is
    // mixed, else set 0.
    const int32_t ref = h->far_mixed != 0 ? 1 : 0;
    uint32_t count = 0;
    for (int32_t i = 0; i < st->paths && i < VPB_LEC_MAX_PATHS; ++i) {
      const uint32_t rec = FilterRecord(i, h->near_channels);
      const int32_t taps = bs_cfg_rd16(cfg, rec);
      const uint32_t len = taps > 0 ? static_cast<uint32_t>(taps) : 0u;
      // Two 16-bit head words, then two sets of `len` 16-bit coefficients: 200 taps need 804
      // bytes.
      const uint32_t need = 4 + 4 * len;
      // Filters are written whole or not at all. With 1000 bytes and two filters of 200 taps, the
      // first ends at 808 and the second does not fit: the result is 3, the count 1 and `actual`
      // 808.
      if (at + need > capacity) {
        result = 3;
        break;
      }
      Put16(b, at, static_cast<int32_t>(len));
      Put16(b, at + 2, bs_cfg_rd16(cfg, rec + 12));
      const vpb_lec_filter_t* fl = st->path[i] != nullptr ? st->path[i]->filter : nullptr;
      const int32_t* sets[2] = {fl != nullptr ? fl->fg[ref] : nullptr,
                                fl != nullptr ? fl->bg[ref] : nullptr};
      // The `fg` set comes first and the `bg` set starts 2 * len bytes after it.
      for (uint32_t s = 0; s < 2; ++s) {
        uint8_t* out = b + at + 4 + 2 * len * s;
        for (uint32_t k = 0; k < len; ++k) {
          // Takes the upper half of each 32-bit coefficient. Missing sets need explicit zeros,
          // because only the 4-byte head was cleared above.
          Put16(out, 2 * k, sets[s] != nullptr ? static_cast<int16_t>(sets[s][k] >> 16) : 0);
        }
      }
      at += need;
      ++count;
    }
    // Written last, so that it counts just the filters that fitted.
    memcpy(b, &count, 4);
  }
  if (actual != nullptr) *actual = at;
  return result;
}

int32_t bs_read_lec_summary(const void* data, uint32_t size, void* buffer, uint32_t capacity,
                            uint32_t* actual) {
  if (data == nullptr || buffer == nullptr) return 1;
  if (capacity < size) return 3;
  void* mem = const_cast<void*>(data);
  const bs_data_hdr_t* h = bs_data_header(mem);
  const vpb_lec_state_t* st = bs_data_fixed(mem)->lec_td;
  auto* b = static_cast<uint8_t*>(buffer);
  memset(b, 0, size);
  // A size below the 16-byte head is not an error: the caller gets that many zeros.
  if (st != nullptr && size >= 16) {
    // Values 0-5 of the state, the microphone count and the high-band count.
    const int16_t head[6] = {st->refs,     st->flag_h1,   st->flag_h2,
                             st->flag_new, st->flag_comb, st->ref_first};
    memcpy(b, head, sizeof(head));
    // The entry count comes from the requested size, not from the state: 76 bytes give 3 entries,
    // which with two microphones means one high band.
    const uint32_t entries = (size - 16) / 20;
    const uint32_t near = static_cast<uint32_t>(h->near_channels);
    Put16(b, 12, h->near_channels);
    // The comparison keeps the unsigned subtraction from wrapping when there are fewer entries
    // than microphones.
    Put16(b, 14, static_cast<int32_t>(entries > near ? entries - near : 0));
    // One entry a path: the reference marks combined, the filter's flags and
    // counts, and its smoothed error and microphone levels (upper halves).
    for (uint32_t e = 0;
         e < entries && e < static_cast<uint32_t>(st->paths) && e < VPB_LEC_MAX_PATHS; ++e) {
      const vpb_lec_path_t* p = st->path[e];
      // A skipped path keeps its zeroed entry, so entry `e` still belongs to path `e`.
      if (p == nullptr || p->filter == nullptr) continue;
      const vpb_lec_filter_t* fl = p->filter;
      uint8_t* out = b + 16 + 20 * e;
      int32_t marks = 0;
      // A mark set for any reference shows in the entry, without telling which reference it came
      // from.
      for (int32_t r = 0; r < VPB_LEC_MAX_REFS; ++r) marks |= fl->mark[r];
      const int32_t v[10] = {marks,         fl->good,      fl->no_flag1, fl->better,
                             fl->diverge,   p->xfer.flag1, fl->eb >> 16, fl->ef >> 16,
                             fl->mic >> 16, p->xfer.flag2};
      for (uint32_t k = 0; k < 10; ++k) Put16(out, 2 * k, v[k]);
    }
  }
  if (actual != nullptr) *actual = size;
  return 0;
}

}  // extern "C"
