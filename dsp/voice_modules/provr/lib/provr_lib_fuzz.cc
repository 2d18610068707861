// Fuzz target: what reaches the PRO VR library from outside it. Byte 0 picks
// a parameter id whose set payload is the rest. The payload is sent before
// and after a data memory is laid out; each time the staged tuning is applied
// by a size query, laid out in memory of the size the query gave, one frame
// is run and the id and its default are read back. Payloads are placed so
// that any read past them faults. The load and delay tables carry pointers:
// the adapter alone sends those. Bit 6 of byte 0 turns spatial processing on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "provr_data.h"
#include "provr_lib_impl.h"
#include "voice/vx_harness.h"
#include "voice/vx_library_fuzz.h"

namespace {

constexpr uint32_t kIds[] = {2,      4,      6,      8,      11,
                             0x1001, 0x1003, 0x1005, 0x1007, 0x1009,
                             0x100B, 0x100E, 0x100F, 0x1016, SONVYRE_PID_IO_CFG,
                             0xEEED};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provr_lib);

void LayOutAndRun(void* h) {
  const uint32_t size = vx::testing::QueryDataSize(kLib, h);
  if (size == 0) return;
  static std::vector<uint64_t> data;
  vx::testing::InstallData(kLib, h, &data, size);
  const auto* lib = static_cast<const provr_lib_t*>(h);
  if (lib->f.data_ready != 0) {
    const auto* hdr = static_cast<const provr_data_hdr_t*>(lib->f.data);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data.data());
    if (hdr->cursor > base + size) __builtin_trap();  // laid out past the queried size
  }
  // One frame of a ramp on every near channel and the far one.
  const uint32_t n = lib->f.io.sample_rate / 50;
  static std::vector<int16_t> frame(8 * 960);
  for (uint32_t k = 0; k < 5 * n; ++k) frame[k] = static_cast<int16_t>(37 * k);
  sonvyre_in_desc_t in{};
  in.samples = n;
  in.bytes_per_sample = 2;
  for (uint32_t c = 0; c < 3; ++c) in.ptrs[c] = frame.data() + c * n;
  in.ptrs[SONVYRE_MAX_NEAR_PTRS] = frame.data() + 3 * n;
  sonvyre_out_desc_t out{};
  out.frame_len = n;
  out.bytes_per_sample = 2;
  out.primary = frame.data() + 5 * n;
  out.lec = frame.data() + 6 * n;
  out.nr = frame.data() + 7 * n;
  provr_lib_process(h, &out, 20, &in, 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vx::testing::Bytes bytes(data + 1, data + size);
  const vx::testing::GuardedPayload payload(bytes);
  const apmi_buf_t buf = payload.Buf();
  static std::vector<uint64_t> mem;
  void* h = vx::testing::FreshInstance(kLib, &mem, PROVR_LIB_MEM_SIZE);
  const uint32_t id = vx::testing::PickId(kIds, data[0]);
  const sonvyre_io_cfg_t io = {20, 16, data[0] >= 0x80 ? 48000u : 16000u, 3, 1, 3, 2};
  provr_lib_set_param(h, SONVYRE_PID_IO_CFG, const_cast<sonvyre_io_cfg_t*>(&io), sizeof(io));
  // The calibration record's feature bit on, so that its records are read.
  uint32_t head[7] = {0x32Cu | (1u << 27), 0, 0, 0, 0, 0, 0};
  provr_lib_set_param(h, 2, head, sizeof(head));
  // Spatial processing for half of the inputs, so that the beam stage is set
  // up from whatever parameters the payload left.
  if ((data[0] & 0x40) != 0) {
    uint32_t effect = 2;
    provr_lib_set_param(h, SONVYRE_PID_GLOBAL_EFFECT, &effect, sizeof(effect));
  }
  vx::testing::SetTwice(kLib, h, id, buf, &LayOutAndRun);
  return 0;
}
