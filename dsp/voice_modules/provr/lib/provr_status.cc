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
      return 4;  // no echo-canceller coefficients are held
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
  switch (id) {
    case 13: {
      // Without a spectral gain state the gains read as zeros.
      const int16_t head[2] = {h->bins, 0};
      std::memcpy(out, head, 4);
      std::memset(out + 4, 0, n - 4);
      break;
    }
    case 0x1012:
    case 0x1013:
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
