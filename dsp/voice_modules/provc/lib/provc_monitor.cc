// The PRO VC monitor records: each one written in the size its size id
// reports, from the records of the data memory; the fields of a block that
// is not in the data memory are left as they were, unless a record is
// cleared first.
#include <cstring>
#include <initializer_list>

#include "provc_data.h"
#include "provc_lib_impl.h"

namespace {

void Put16(uint8_t* out, uint32_t pos, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(out + pos, &h, 2);
}
void Put32(uint8_t* out, uint32_t pos, int32_t v) { std::memcpy(out + pos, &v, 4); }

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
  hold[0] = s->hold_flag;
  hold[1] = d != nullptr ? d->switch_hold : 0;
}

}  // namespace

extern "C" {

uint32_t provc_monitor_size(const provc_state_t* s, uint32_t id) {
  switch (id) {
    case 9:
      return 984;
    case 12:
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

int32_t provc_get_monitor(provc_state_t* s, const provc_block_t* b, uint32_t id, void* buffer,
                          uint32_t size, uint32_t* actual) {
  if (s == nullptr || b == nullptr || buffer == nullptr) return 1;
  const uint32_t n = provc_monitor_size(s, id);
  if (n == 0) return 1;
  if (size < n) return 3;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  switch (id) {
    case 9: {
      if (s->growth != nullptr) Put32(out, 52, s->growth->gain);
      if (s->dirgain[0] != nullptr) {
        const auto* g = static_cast<const mm_dirgain_state_t*>(s->dirgain[0]);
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
        const int16_t v[6] = {g.use, g.mask, g.enable, g.hits, g.frames, g.flag};
        std::memcpy(out, v, sizeof(v));
      }
      break;
    }
    case 0x1022: {
      Put32(out, 0, static_cast<int32_t>(s->frame_count));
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
