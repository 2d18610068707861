// The PRO VC monitor records: each one written in the size its size id
// reports, from the records of the data memory; the fields of a block that
// is not in the data memory are left as they were, unless a record is
// cleared first.
#include <cstring>
#include <initializer_list>

#include "provc_data.h"
#include "provc_lib_impl.h"

namespace {

// Stores the low 16 bits in the machine's own byte order. Going through memcpy means the position
// need not be aligned for a 16-bit access.
void Put16(uint8_t* out, uint32_t pos, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(out + pos, &h, 2);
}
void Put32(uint8_t* out, uint32_t pos, int32_t v) { std::memcpy(out + pos, &v, 4); }

// Held within 0..MM_SPEC_BINS because record 12 takes both its size and its copy length from this
// count. Without the spec block the count is 0 and record 12 shrinks to four bytes.
uint32_t SpecBins(const provc_state_t* s) {
  if (s->spec == nullptr) return 0;
  const int32_t n = static_cast<const mm_spec_state_t*>(s->spec)->bins;
  return n < 0
             ? 0u
             : (n > MM_SPEC_BINS ? static_cast<uint32_t>(MM_SPEC_BINS) : static_cast<uint32_t>(n));
}

// The direction values and hold values shared by records 9 and 0x1010.
void DirectionValues(const provc_state_t* s, int16_t dir[4], int16_t hold[2]) {
  const auto* d = static_cast<const mm_doa_state_t*>(s->doa);
  for (int k = 0; k < 4; ++k) dir[k] = d != nullptr ? d->out_cand[k] : -1;
  // This flag belongs to the state itself, so it is reported even when doa is null; the four
  // candidates then read -1 and the second hold value 0.
  hold[0] = s->hold_flag;
  hold[1] = d != nullptr ? d->switch_hold : 0;
}

uint32_t Feature(const provc_block_t* b) {
  return static_cast<uint32_t>(provc_rd32(b->f.tuning, PROVC_T_FEATURE));
}

// A negative stored length counts as 0, since converting it to unsigned would give a huge record
// size. Filter groups lie 80 bytes apart, so record 4 starts at byte 380 + 320 = 700 of the
// tuning.
uint32_t Taps(const provc_block_t* b, uint32_t record) {
  const int32_t v = provc_rd16(b->f.tuning, PROVC_T_LEC_FILTER + record * PROVC_T_LEC_FILTER_STEP);
  return v < 0 ? 0u : static_cast<uint32_t>(v);
}

// The time-domain echo canceller, when it is the one in use.
const vpb_lec_state_t* TimeDomainLec(const provc_block_t* b, const provc_state_t* s) {
  // The lec pointer refers to one of two state types and lec_fd tells which: record 0x1014 reads
  // the same pointer as vpb_fdaf_state_t when it is nonzero. The cast below holds only after this
  // test.
  if ((Feature(b) & PROVC_F_LEC) == 0 || s->lec == nullptr || s->lec_fd != 0) return nullptr;
  return static_cast<const vpb_lec_state_t*>(s->lec);
}

// Channels of the filter record: the near channels, and the upper-band
// channel (filter record 4) at 32 and 48 kHz, and at 16 kHz without the
// full-band echo path.
uint32_t FilterChannels(const provc_block_t* b, const provc_state_t* s, bool* extra) {
  const uint32_t rate = b->f.io.sample_rate;
  *extra =
      rate == 32000 || rate == 48000 || (rate == 16000 && (Feature(b) & PROVC_F_FULLBAND_LEC) == 0);
  // The extra channel is counted last, and callers map that last index to filter record 4: three
  // near channels plus the extra one use records 0, 1, 2 and 4.
  return static_cast<uint32_t>(s->near_channels) + (*extra ? 1u : 0u);
}

// Takes the near count from the tuning record, so the size of record 0x1015 can be given before a
// state exists. Unlike FilterChannels, it drops the upper-band channel at 32 and 48 kHz too when
// both echo bits are set.
uint32_t SummaryChannels(const provc_block_t* b) {
  const uint32_t feature = Feature(b);
  const int32_t near = provc_rd16(b->f.tuning, PROVC_T_NEAR);
  const bool both = (feature & PROVC_F_LEC) != 0 && (feature & PROVC_F_FULLBAND_LEC) != 0;
  return static_cast<uint32_t>(near < 0 ? 0 : near) +
         (b->f.io.sample_rate > 8000 && !both ? 1u : 0u);
}

// Keeps the upper half of a 32-bit value and drops the lower half without rounding: 0x00028000
// becomes 2.
int16_t High(int32_t v) { return static_cast<int16_t>(v >> 16); }

}  // namespace

extern "C" {

// provc_get_monitor checks the buffer against this size and reports it as the length, so a change
// to a record's layout must be made in both functions. The result is 0 for an unknown id, and for
// record 12 without a state.
uint32_t provc_monitor_size(const provc_state_t* s, const provc_block_t* b, uint32_t id) {
  switch (id) {
    case 0x1013: {
      // Without the time-domain canceller the record is just its channel count, which is then
      // written as 0.
      if (s == nullptr || TimeDomainLec(b, s) == nullptr) return 4;
      bool extra = false;
      const uint32_t n = FilterChannels(b, s, &extra);
      uint32_t size = 4;
      // Each channel takes a 16-bit length, a 16-bit comparison value and two sets of 16-bit taps.
      // Four channels of 100 taps give 4 + 4 * (4 + 400) = 1620 bytes.
      for (uint32_t k = 0; k < n; ++k) size += 4 + 4 * Taps(b, k == n - 1 && extra ? 4 : k);
      return size;
    }
    case 0x1015:
      return 16 + 20 * SummaryChannels(b);
    case 0x1011:
      return 640;
    case 0x1014:
      return 52;
    case 0xEEEE:
      return 644;
    case 9:
      return 984;
    case 12:
      // Four leading bytes plus two per bin, rounded up to a multiple of 4: 513 bins give 1033,
      // cut to 1032, which holds the 1030 bytes used.
      return s == nullptr ? 0u : (2u * SpecBins(s) + 7u) & ~3u;
    case 0x1010:
      return 376;
    case 0x1012:
      return 12;
    case 0x1022:
      return 24;
    default:
      return 0;
  }
}

// Returns 1 for a null argument or an unknown id and 3 for a buffer that is too small. In those
// cases neither the buffer nor the actual length is written.
int32_t provc_get_monitor(provc_state_t* s, const provc_block_t* b, uint32_t id, void* buffer,
                          uint32_t size, uint32_t* actual) {
  if (s == nullptr || b == nullptr || buffer == nullptr) return 1;
  const uint32_t n = provc_monitor_size(s, b, id);
  if (n == 0) return 1;
  // The cases below write at their offsets without looking at the size again, so this test has to
  // come first.
  if (size < n) return 3;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  switch (id) {
    case 9: {
      if (s->growth != nullptr) Put32(out, 52, s->growth->gain);
      if (s->dirgain[0] != nullptr) {
        const auto* g = static_cast<const mm_dirgain_state_t*>(s->dirgain[0]);
        // These 510 bytes end at 602, exactly where the direction fields begin.
        std::memcpy(out + 92, g->gain_main, 255 * 2);
      }
      int16_t dir[4];
      int16_t hold[2];
      DirectionValues(s, dir, hold);
      Put16(out, 602, s->doa != nullptr ? static_cast<const mm_doa_state_t*>(s->doa)->primary : 0);
      Put16(out, 604, hold[0]);
      Put16(out, 606, hold[1]);
      for (int k = 0; k < 4; ++k) Put16(out, 608 + 2 * k, dir[k]);
      Put16(out, 616, 8192);
      if (s->vp3 != nullptr) {
        int16_t info[4] = {};
        int32_t len = 0;
        if (mmb_get_info(static_cast<mmb_state_t*>(s->vp3), 1, info, 4, &len) == 0) {
          // Entry 0 is passed over; entries 1 to 3 go to bytes 618, 620 and 622, just below the
          // block copied to 624. A shorter reply leaves the later fields untouched.
          for (int32_t k = 1; k < 4 && k < len; ++k) Put16(out, 618 + 2 * (k - 1), info[k]);
        }
      }
      if (s->doa != nullptr) {
        std::memcpy(out + 624, static_cast<const mm_doa_state_t*>(s->doa)->az_bytes, 360);
      }
      break;
    }
    case 12: {
      std::memset(out, 0, n);
      const uint32_t bins = SpecBins(s);
      Put16(out, 0, static_cast<int32_t>(bins));
      if (s->spec != nullptr) {
        std::memcpy(out + 4, static_cast<const mm_spec_state_t*>(s->spec)->gain, 2 * bins);
      }
      break;
    }
    case 0x1010: {
      std::memset(out, 0, n);
      int16_t dir[4];
      int16_t hold[2];
      DirectionValues(s, dir, hold);
      // Only the low byte is kept, so an absent direction of -1 reads 0xFF.
      for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(dir[k]);
      std::memset(out + 4, 0xFF, 4);
      Put16(out, 8, hold[0]);
      Put16(out, 10, hold[1]);
      Put16(out, 12, -1);
      Put16(out, 14, -1);
      if (s->doa != nullptr) {
        std::memcpy(out + 16, static_cast<const mm_doa_state_t*>(s->doa)->az_bytes, 360);
      }
      break;
    }
    case 0x1012: {
      std::memset(out, 0, n);
      if (s->mic_break != nullptr) {
        const vpb_actgate_gate_t& g = static_cast<const vpb_actgate_state_t*>(s->mic_break)->gate;
        // The order of this list is the record's layout, six 16-bit values filling its 12 bytes.
        const int16_t v[6] = {g.use, g.mask, g.enable, g.hits, g.frames, g.flag};
        std::memcpy(out, v, sizeof(v));
      }
      break;
    }
    case 0x1013: {
      std::memset(out, 0, n);
      const vpb_lec_state_t* lec = TimeDomainLec(b, s);
      if (lec == nullptr) break;
      bool extra = false;
      const uint32_t channels = FilterChannels(b, s, &extra);
      Put32(out, 0, static_cast<int32_t>(channels));
      uint32_t at = 4;
      for (uint32_t k = 0; k < channels; ++k) {
        const uint32_t record = k == channels - 1 && extra ? 4 : k;
        const uint32_t taps = Taps(b, record);
        Put16(out, at, static_cast<int32_t>(taps));
        Put16(out, at + 2,
              provc_rd16(b->f.tuning,
                         PROVC_V(PROVC_T_LEC_FILTER + record * PROVC_T_LEC_FILTER_STEP, 6)));
        at += 4;
        // A record number beyond the path array, or a path that is not there, still takes its full
        // room; its taps stay zero from the clearing above.
        const vpb_lec_path_t* path = record < VPB_LEC_MAX_PATHS ? lec->path[record] : nullptr;
        for (uint32_t i = 0; i < taps; ++i) {
          if (path != nullptr && path->filt.fg[0] != nullptr)
            Put16(out, at + 2 * i, High(path->filt.fg[0][i]));
          if (path != nullptr && path->filt.bg[0] != nullptr) {
            Put16(out, at + 2 * (taps + i), High(path->filt.bg[0][i]));
          }
        }
        // Steps over both sets. With 100 taps the first channel has its header at 4, its sets at 8
        // and 208, and the next header follows at 408.
        at += 4 * taps;
      }
      break;
    }
    case 0x1015: {
      std::memset(out, 0, n);
      const vpb_lec_state_t* lec = TimeDomainLec(b, s);
      const uint32_t channels = SummaryChannels(b);
      if (lec != nullptr) {
        const int16_t head[6] = {lec->refs,     lec->flag_h1,   lec->flag_h2,
                                 lec->flag_new, lec->flag_comb, lec->main_flag};
        std::memcpy(out, head, sizeof(head));
      }
      Put16(out, 12, static_cast<int32_t>(channels));
      Put16(out, 14, channels > static_cast<uint32_t>(s->near_channels) ? 1 : 0);
      // Without the canceller only the channel count and the extra-channel mark are filled in; the
      // per-channel entries stay zero.
      for (uint32_t k = 0; k < channels && lec != nullptr; ++k) {
        const uint32_t record = k >= static_cast<uint32_t>(s->near_channels) ? 4 : k;
        const vpb_lec_path_t* path = record < VPB_LEC_MAX_PATHS ? lec->path[record] : nullptr;
        if (path == nullptr) continue;
        const vpb_lec_filter_t& f = path->filt;
        int32_t marks = 0;
        // Merges the marks of the references into one value, so a bit set for one reference shows
        // in the entry.
        for (int r = 0; r < VPB_LEC_MAX_REFS; ++r) marks |= f.mark[r];
        const int16_t v[10] = {static_cast<int16_t>(marks),
                               High(f.eb),
                               High(f.ef),
                               High(f.mic),
                               static_cast<int16_t>(f.active),
                               static_cast<int16_t>(f.candidates),
                               f.good,
                               f.no_flag1,
                               f.better,
                               f.diverge};
        std::memcpy(out + 16 + 20 * k, v, sizeof(v));
      }
      break;
    }
    case 0x1011:
      // The gain record's first 576 bytes (five blocks), then 64 bytes of
      // the gate record; an absent record leaves its part as it was.
      if (s->sup[1] != nullptr) {
        // Bounded both by what the block holds and by the 576 bytes reserved here, so the gate
        // part at 576 is not overwritten.
        const uint32_t k = s->sup_gain_bytes < 576 ? s->sup_gain_bytes : 576u;
        std::memcpy(out, s->sup[1], k);
      }
      if (s->sup[3] != nullptr) {
        const uint32_t k = s->sup_gate_bytes < 64 ? s->sup_gate_bytes : 64u;
        std::memcpy(out + 576, s->sup[3], k);
      }
      break;
    case 0x1014:
      if (s->lec != nullptr && s->lec_fd != 0) {
        static_assert(sizeof(vpb_fdaf_state_t) >= 52, "the record holds the monitored values");
        // Copies the start of the state as it lies in memory, so the order of the leading members
        // of vpb_fdaf_state_t is the record's format.
        std::memcpy(out, s->lec, 52);
      }
      break;
    case 0xEEEE: {
      std::memset(out, 0, 24);
      for (uint32_t k = 0; k < 5; ++k) Put16(out, 24 + 2 * k, static_cast<int32_t>(Taps(b, k)));
      Put16(out, 34, s->lec_fd);
      Put32(out, 36, static_cast<int32_t>(s->debug_word));
      Put16(out, 40, s->rate_factor);
      for (uint32_t k = 0; k < 3; ++k) Put16(out, 42 + 2 * k, s->bins[k]);
      Put16(out, 48, s->hold_flag);
      if (s->growth != nullptr) Put32(out, 52, s->growth->gain);
      Put16(out, 56, static_cast<int32_t>(SpecBins(s)));
      if (s->mic_break != nullptr) {
        Put16(out, 58, static_cast<const vpb_actgate_state_t*>(s->mic_break)->gate.enable);
      }
      break;
    }
    case 0x1022: {
      Put32(out, 0, static_cast<int32_t>(s->frame_count));
      // Value h sits at byte 2h, after the four-byte frame count: value 2 at byte 4, value 10 at
      // byte 20. Bytes 12 and 16, for indices 6 and 8, are not written.
      for (uint32_t h : {2u, 3u, 4u, 5u, 7u, 9u, 10u}) Put16(out, 2 * h, s->frame_values[h]);
      Put16(out, 22, 0);
      break;
    }
    default:
      return 1;
  }
  if (actual != nullptr) *actual = n;
  return 0;
}

}  // extern "C"
