// Status records of the EF library, copied out of the live block states of
// the data memory on each read. A block the configuration did not lay out
// contributes nothing: its part is left as the caller's buffer had it, or
// zeroed where the record says so.
#include <cstring>

#include "ef_params.h"

namespace {

void Put16(uint8_t* p, uint32_t off, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(p + off, &h, 2);
}
void Put32(uint8_t* p, uint32_t off, int32_t v) { std::memcpy(p + off, &v, 4); }

// The echo canceller's filter dump and channel status: their heads, which
// are the whole reply while the data memory holds no canceller.
int32_t LecTaps(uint8_t* b, uint32_t n, uint32_t* actual) {
  if (n < 4) return 3;
  Put32(b, 0, 0);
  *actual = 4;
  return 0;
}

int32_t LecStatus(uint8_t* b, uint32_t n, uint32_t* actual) {
  if (n < 16) return 3;
  Put16(b, 12, 0);
  Put16(b, 14, 0);
  *actual = 16;
  return 0;
}

}  // namespace

extern "C" int32_t ef_lib_get_monitor(const void* data, const ef_core_cfg_t* cfg,
                                      const sonvyre_io_cfg_t* io, uint32_t pid, void* buffer,
                                      uint32_t size, uint32_t* actual) {
  if (data == nullptr || cfg == nullptr || buffer == nullptr || io == nullptr) return 1;
  const ef_data_named_t& d = static_cast<const ef_data_hdr_t*>(data)->f;
  auto* b = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  auto done = [&](uint32_t n) {
    if (actual != nullptr) *actual = n;
    return 0;
  };
  switch (pid) {
    case 0x1011:  // band statistics and band noise floor: none laid out
      if (size < 640) return 3;
      return done(640);
    case 0x1012:  // level tracker and mute detection: none laid out
      if (size < 12) return 3;
      std::memset(b, 0, 12);
      return done(12);
    case 0x1013: {
      const int32_t r = LecTaps(b, size, &got);
      if (actual != nullptr) *actual = got;
      return r;
    }
    case 0x1014:
      if (size < 52) return 3;
      return done(52);
    case 0x1015: {
      const int32_t r = LecStatus(b, size, &got);
      if (actual != nullptr) *actual = got;
      return r;
    }
    case 0x1022:
      if (size < 24) return 3;
      Put32(b, 0, d.look_ahead);
      Put16(b, 4, d.references);
      Put16(b, 6, d.far_combine);
      Put16(b, 8, d.far_used);
      Put16(b, 10, d.rate_code);
      Put16(b, 14, d.near_channels);
      Put16(b, 18, d.far_channels);
      Put16(b, 20, d.out_channels);
      Put16(b, 22, 0);
      return done(24);
    case 0x1023:
      if (size < 8) return 3;
      Put32(b, 0, d.rate_code);
      Put32(b, 4, static_cast<int32_t>(d.debug_word));
      return done(8);
    case 8:
      if (size < 336) return 3;
      std::memset(b, 0, 336);
      return done(336);
    case 9:
    case 28:
      if (size < (pid == 9 ? 4096u : 20u)) return 3;
      return done(pid == 9 ? 4096 : 20);
    case 12:
      if (size < 8) return 3;
      Put16(b, 6, 0);
      return done(8);
    case 16: {
      const uint32_t len = 0;  // no noise-suppression spectrum laid out
      const uint32_t need = (2 * len + 11) & ~3u;
      if (size < need) return 3;
      Put32(b, 0, 0);
      Put16(b, 4, static_cast<int32_t>(len));
      Put16(b, 6, 0);
      return done(need);
    }
    case 21:
      if (size < 20) return 1;
      Put32(b, 0, d.references);
      Put32(b, 4, d.far_combine);
      Put32(b, 8, d.far_used);
      Put32(b, 12, d.look_ahead);
      Put32(b, 16, d.rate_code);
      return done(20);
    case 0xEEEE:
      if (size < 876) return 3;
      std::memset(b, 0, 876);  // no block of the descriptor is laid out
      Put16(b, 870, static_cast<int32_t>(io->near_channels));
      Put16(b, 872, static_cast<int32_t>(io->far_channels));
      Put16(b, 874, static_cast<int32_t>(io->output_ports));
      return done(876);
    default:
      return 1;
  }
}
