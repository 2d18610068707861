// The PRO VR status and monitor records read by the adapter. Each record is
// a snapshot of the data memory's stage states; a stage that the data memory
// does not hold leaves its fields as the caller passed them, or zero where a
// record is cleared first.
#include "provr_status.h"

#include <cstring>

namespace {

constexpr uint32_t kBothLecAndWide = PROVR_F_LEC | PROVR_F_WIDE16;

bool HighBandEntry(uint32_t flags, uint32_t rate) {
  return rate > 8000 && (flags & kBothLecAndWide) != kBothLecAndWide;
}

// One 20-byte entry of the echo-canceller filter status: the transfer marks
// ORed over the path's references, the path's transfer and rule states, and
// the upper half of its smoothed foreground-error energy.
void LecEntry(const vpb_lec_path_t* p, uint8_t* out) {
  int16_t v[10] = {};
  if (p != nullptr && p->filter != nullptr) {
    const vpb_lec_filter_t* fl = p->filter;
    v[0] = static_cast<int16_t>(fl->mark[0] | fl->mark[1]);
    v[1] = p->xfer.flag1;
    v[2] = p->xfer.flag2;
    v[3] = fl->good;
    v[4] = fl->no_flag1;
    v[5] = fl->better;
    v[6] = fl->diverge;
    v[7] = p->xfer.counter;
    v[8] = p->xfer.factor;
    v[9] = static_cast<int16_t>(static_cast<uint32_t>(fl->ef) >> 16);
  }
  std::memcpy(out, v, sizeof(v));
}

uint32_t LecStatus(const provr_data_hdr_t* h, uint32_t flags, const sonvyre_io_cfg_t* io,
                   uint8_t* out) {
  std::memset(out + 12, 0, 4);
  const vpb_lec_state_t* st = h->lec_td;
  if (st == nullptr) return 16;
  const int16_t common[6] = {st->refs,     st->flag_h1,   st->flag_h2,
                             st->flag_new, st->flag_comb, st->main_flag};
  std::memcpy(out, common, sizeof(common));
  const int16_t n = static_cast<int16_t>(io->near_channels);
  std::memcpy(out + 12, &n, 2);
  uint32_t at = 16;
  for (int32_t c = 0; c < n; ++c, at += 20) {
    LecEntry(c < st->paths ? st->path[c] : nullptr, out + at);
  }
  if (HighBandEntry(flags, io->sample_rate)) {
    LecEntry(n < st->paths ? st->path[n] : nullptr, out + at);
    at += 20;
    const int16_t one = 1;
    std::memcpy(out + 14, &one, 2);
  }
  return at;
}

// The filters of the coefficient record: the near channels, then the high
// band (filter record 4).
uint32_t TapFilters(const provr_data_hdr_t* h, uint32_t flags, uint32_t rate) {
  const bool wide16 = rate == 16000 && (flags & PROVR_F_WIDE16) != 0;
  return static_cast<uint32_t>(h->near_channels) + (rate > 8000 && !wide16 ? 1u : 0u);
}

int32_t FilterLength(const provr_data_hdr_t* h, uint32_t k, uint32_t n) {
  const uint32_t record = k + 1 == n && n > static_cast<uint32_t>(h->near_channels) ? 4u : k;
  return h->lec_cfg.path[record][0];
}

// Per filter: its length, value 6 of its record, then the upper halves of
// its foreground and background taps for the reference the far-stereo mode
// selects. A filter that does not fit ends the record with 3.
int32_t LecTaps(const provr_data_hdr_t* h, const uint8_t* tuning, uint32_t flags, uint32_t rate,
                uint8_t* out, uint32_t size, uint32_t* actual) {
  std::memset(out, 0, 4);
  *actual = 4;
  const vpb_lec_state_t* st = h->lec_td;
  if ((flags & PROVR_F_LEC) == 0 || st == nullptr) return 0;
  const uint32_t n = TapFilters(h, flags, rate);
  std::memcpy(out, &n, 4);
  const int32_t ref = h->far_stereo != 0 ? 1 : 0;
  uint32_t at = 4;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t record = k + 1 == n && n > static_cast<uint32_t>(h->near_channels) ? 4u : k;
    const int16_t len = h->lec_cfg.path[record][0];
    const uint32_t bytes = 4u + 4u * static_cast<uint32_t>(len > 0 ? len : 0);
    if (size - at < bytes) return 3;
    const int16_t head[2] = {
        len, static_cast<int16_t>(provr_rd16(
                 tuning, PROVR_T_LEC_FILTER0 + record * PROVR_T_LEC_FILTER_STEP + 2 * 6))};
    std::memcpy(out + at, head, 4);
    const vpb_lec_path_t* p = static_cast<int32_t>(k) < st->paths ? st->path[k] : nullptr;
    const vpb_lec_filter_t* fl = p != nullptr ? p->filter : nullptr;
    int16_t* taps = reinterpret_cast<int16_t*>(out + at + 4);
    for (int32_t i = 0; i < len; ++i) {
      const int32_t* fg = fl != nullptr ? fl->fg[ref] : nullptr;
      const int32_t* bg = fl != nullptr ? fl->bg[ref] : nullptr;
      const int16_t f16 = fg != nullptr ? static_cast<int16_t>(fg[i] >> 16) : 0;
      const int16_t b16 = bg != nullptr ? static_cast<int16_t>(bg[i] >> 16) : 0;
      std::memcpy(taps + i, &f16, 2);
      std::memcpy(taps + len + i, &b16, 2);
    }
    at += bytes;
    *actual = at;
  }
  return 0;
}

uint32_t RecordSize(const provr_data_hdr_t* h, uint32_t flags, uint32_t rate, uint32_t id) {
  switch (id) {
    case 9:
      return 984;
    case 13:
      return 4 + 2 * static_cast<uint32_t>(h->bins);
    case 0x1011:
      return 640;
    case 0x1012:
      return 12;
    case 0x1013:
      return 4;  // the filters that follow are checked one at a time
    case 0x1014:
      return 52;
    case 0x1015:
      return provr_lec_status_size(h, flags, rate);
    case 0xEEEE:
      return 644;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

uint32_t provr_lec_taps_size(const provr_data_hdr_t* h, uint32_t flags, uint32_t rate) {
  if (h == nullptr || h->lec_td == nullptr || (flags & PROVR_F_LEC) == 0) return 4;
  const uint32_t n = TapFilters(h, flags, rate);
  uint32_t size = 4;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t len = FilterLength(h, k, n);
    size += 4u + 4u * static_cast<uint32_t>(len > 0 ? len : 0);
  }
  return size;
}

uint32_t provr_lec_status_size(const provr_data_hdr_t* h, uint32_t flags, uint32_t rate) {
  if (h == nullptr || h->lec_td == nullptr) return 16;
  const uint32_t n =
      static_cast<uint32_t>(h->near_channels) + (HighBandEntry(flags, rate) ? 1u : 0u);
  return 16 + 20 * n;
}

int32_t provr_read_status(const provr_data_hdr_t* h, const uint8_t* tuning,
                          const sonvyre_io_cfg_t* io, uint32_t id, void* buffer, uint32_t size,
                          uint32_t* actual) {
  if (h == nullptr || tuning == nullptr || io == nullptr || buffer == nullptr) return 1;
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(tuning, PROVR_T_FLAGS));
  const uint32_t n = RecordSize(h, flags, io->sample_rate, id);
  if (n == 0) return 1;
  if (size < n) return 3;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t scratch_actual = 0;
  switch (id) {
    case 13: {
      // Without a spectral gain state the gains read as zeros.
      const int16_t head[2] = {h->bins, 0};
      std::memcpy(out, head, 4);
      std::memset(out + 4, 0, n - 4);
      break;
    }
    case 0x1013:
      return LecTaps(h, tuning, flags, io->sample_rate, out, size,
                     actual != nullptr ? actual : &scratch_actual);
    case 0x1012:
    case 0xEEEE:
      std::memset(out, 0, id == 0xEEEE ? 20u : n);
      break;
    case 0x1015:
      LecStatus(h, flags, io, out);
      break;
    default:
      break;  // the stages these records copy are not held
  }
  if (actual != nullptr) *actual = n;
  return 0;
}

}  // extern "C"
