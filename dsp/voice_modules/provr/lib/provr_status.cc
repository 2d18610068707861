// The PRO VR status and monitor records read by the adapter. Each record is
// a snapshot of the data memory's stage states; a stage that the data memory
// does not hold leaves its fields as the caller passed them, or zero where a
// record is cleared first.
#include "provr_status.h"

#include <cstring>

namespace {

uint32_t RecordSize(const provr_data_hdr_t* h, uint32_t id) {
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
      return 16;  // no echo-canceller filter status is held
    case 0xEEEE:
      return 644;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

int32_t provr_read_status(const provr_data_hdr_t* h, const uint8_t* tuning,
                          const sonvyre_io_cfg_t* io, uint32_t id, void* buffer, uint32_t size,
                          uint32_t* actual) {
  if (h == nullptr || tuning == nullptr || io == nullptr || buffer == nullptr) return 1;
  const uint32_t n = RecordSize(h, id);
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
      std::memset(out + 12, 0, 4);
      break;
    default:
      break;  // the stages these records copy are not held
  }
  if (actual != nullptr) *actual = n;
  return 0;
}

}  // extern "C"
