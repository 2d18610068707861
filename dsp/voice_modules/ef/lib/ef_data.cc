// The data memory's layout. Only its header is laid out yet: the blocks'
// records follow it once they are placed there.
#include <cstring>

#include "ef_lib_impl.h"

namespace {

int16_t RateCode(uint32_t hz) {
  switch (hz) {
    case 16000:
      return 2;
    case 32000:
      return 4;
    case 48000:
      return 6;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int32_t ef_data_layout(ef_lib_t* lib, void* mem, uint32_t* size,
                                  const sonvyre_io_cfg_t* io) {
  if (io->near_channels < 2 || io->near_channels > 4 || io->far_channels < 1 ||
      io->far_channels > 2 || io->output_ports < 1 || io->output_ports > 3) {
    return 1;
  }
  if (mem == nullptr) {
    *size = EF_DATA_HEADER_SIZE;
    return 0;
  }
  if (*size < EF_DATA_HEADER_SIZE) return 1;
  auto* d = static_cast<ef_data_hdr_t*>(mem);
  std::memset(d, 0, sizeof(*d));
  d->f.rate_code = RateCode(io->sample_rate);
  d->f.near_channels = static_cast<int16_t>(io->near_channels);
  d->f.far_channels = static_cast<int16_t>(io->far_channels);
  d->f.out_channels = static_cast<int16_t>(io->output_ports);
  lib->f.data_used += EF_DATA_HEADER_SIZE;
  return 0;
}
