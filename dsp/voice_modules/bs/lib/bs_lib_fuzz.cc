// Fuzz target: what reaches the BS library from outside it. Byte 0 picks a
// parameter id whose set payload is the rest. The payload is sent before and
// after a data memory is laid out; each time the staged tuning is applied by
// a size query, laid out in memory of the size the query gave, one frame is
// run, the status records are read and the id and its default are read
// back. Payloads are placed so that any read past them faults. The load and
// delay tables carry pointers: the adapter alone sends those.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bs_data.h"
#include "bs_lib_impl.h"
#include "voice/vx_harness.h"
#include "voice/vx_library_fuzz.h"

namespace {

constexpr uint32_t kIds[] = {2,
                             4,
                             6,
                             10,
                             0x1001,
                             0x1003,
                             0x1005,
                             0x1007,
                             0x1009,
                             0x100B,
                             0x100E,
                             0x1016,
                             SONVYRE_PID_IO_CFG,
                             0xEEED};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(bs_lib);

void LayOutAndRun(void* h) {
  const uint32_t size = vx::testing::QueryDataSize(kLib, h);
  if (size == 0) return;
  static std::vector<uint64_t> data;
  vx::testing::InstallData(kLib, h, &data, size);
  const auto* lib = static_cast<const bs_lib_t*>(h);
  if (lib->f.data_used > size) __builtin_trap();  // laid out past the queried size
  // One full 48 kHz frame's worth of samples per channel, whatever the rate.
  // The far end in the last 960 samples.
  static std::vector<int16_t> frame(6 * 960);
  for (size_t i = 0; i < 2 * 960; ++i) frame[i] = static_cast<int16_t>(i * 2654435761u >> 16);
  for (size_t i = 0; i < 960; ++i) frame[5 * 960 + i] = static_cast<int16_t>(i * 40503u);
  sonvyre_in_desc_t in{960, 2, {frame.data(), frame.data() + 960, frame.data() + 5 * 960, nullptr}};
  sonvyre_out_desc_t out{960, 2, frame.data() + 2 * 960, frame.data() + 3 * 960,
                         frame.data() + 4 * 960};
  bs_lib_process(h, &out, sizeof(out), &in, 24);
  // The status records of the memory just laid out.
  static std::vector<uint8_t> status(2048);
  for (uint32_t id : {0x0008u, 0x000Cu, 0x1011u, 0x1012u, 0x1013u, 0x1014u, 0x1015u, 0xEEEEu}) {
    uint32_t actual = 0;
    bs_lib_get_param(h, id, status.data(), static_cast<uint32_t>(status.size()), &actual);
    if (actual > status.size()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vx::testing::Bytes bytes(data + 1, data + size);
  const vx::testing::GuardedPayload payload(bytes);
  const apmi_buf_t buf = payload.Buf();
  static std::vector<uint64_t> mem;
  void* h = vx::testing::FreshInstance(kLib, &mem, BS_LIB_MEM_SIZE);
  const uint32_t id = vx::testing::PickId(kIds, data[0]);
  const sonvyre_io_cfg_t io = {20, 16, data[0] >= 0x80 ? 48000u : 16000u, 2, 1, 3, 2};
  bs_lib_set_param(h, SONVYRE_PID_IO_CFG, const_cast<sonvyre_io_cfg_t*>(&io), sizeof(io));
  // The calibration record's feature bit on, so that its records are read.
  uint32_t head[5] = {812u | (1u << 27), 0, 0, 0, 0};
  bs_lib_set_param(h, 2, head, sizeof(head));
  vx::testing::SetTwice(kLib, h, id, buf, &LayOutAndRun);
  return 0;
}
