// Fuzz target: what reaches the PRO VC library from outside it. Byte 0 picks
// a parameter id whose set payload is the rest. The payload is sent before
// and after a data memory is laid out; each time the received tuning is
// applied by a size query, laid out in memory of the size the query gave,
// one frame is offered and the id and its default are read back. Payloads
// are placed so that any read past them faults. The load and delay tables
// carry pointers: the adapter alone sends those.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "provc_data.h"
#include "provc_lib_impl.h"
#include "voice/vx_harness.h"
#include "voice/vx_library_fuzz.h"

namespace {

constexpr uint32_t kIds[] = {2,      4,      6,      10,     0x1001, 0x1003, 0x1005, 0x1007, 0x1009,
                             0x100B, 0x100E, 0x100F, 0x1016, 0x1020, 8,      0x200A, 0xEEED};

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provc_lib);

void LayOutAndRun(void* h) {
  const uint32_t size = vx::testing::QueryDataSize(kLib, h);
  if (size == 0) return;
  static std::vector<uint64_t> data;
  vx::testing::InstallData(kLib, h, &data, size);
  const auto* lib = static_cast<const provc_block_t*>(h);
  if (lib->f.data_mem_used > size) __builtin_trap();  // laid out past the queried size
  static std::vector<int16_t> samples(6 * 960);
  sonvyre_in_desc_t in{};
  in.samples = 960;
  in.bytes_per_sample = 2;
  for (uint32_t k = 0; k < 6; ++k) in.ptrs[k] = samples.data() + 960 * k;
  static std::vector<int16_t> out(3 * 960);
  sonvyre_out_desc_t od{960, 2, out.data(), out.data() + 960, out.data() + 1920};
  provc_lib_process(h, &od, 20, &in, 32);
  // The monitor records stay within the sizes their size ids give.
  static std::vector<uint8_t> reply(4096);
  const uint32_t monitors[][2] = {
      {9, 0x2000}, {12, 0x2010}, {0x1010, 0x2025}, {0x1012, 0x2003}, {0x1022, 0x2011}};
  for (const auto& m : monitors) {
    uint32_t limit = 0;
    uint32_t actual = 0;
    if (provc_lib_get_param(h, m[1], &limit, 4, &actual) != 0) continue;
    actual = 0;
    provc_lib_get_param(h, m[0], reply.data(), static_cast<uint32_t>(reply.size()), &actual);
    if (actual > limit) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vx::testing::Bytes bytes(data + 1, data + size);
  const vx::testing::GuardedPayload payload(bytes);
  const apmi_buf_t buf = payload.Buf();
  static std::vector<uint64_t> mem;
  void* h = vx::testing::FreshInstance(kLib, &mem, PROVC_LIB_MEM_SIZE);
  const uint32_t id = vx::testing::PickId(kIds, data[0]);
  provc_io_config_t io = {20, 16, data[0] >= 0x80 ? 48000u : 16000u, 3, 1, 3, 2};
  if ((data[0] & 0x40) != 0) {
    io.near_channels = 4;
    io.far_channels = 2;
  }
  provc_lib_set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io));
  // The calibration record's feature bit on, so that its records are read.
  uint32_t head[7] = {(1u << 3) | (1u << 8) | (1u << 27), 0, 0, 0, 0, 0, 0};
  // With bit 5 of the first byte the full-band echo path too.
  if ((data[0] & 0x20) != 0) head[0] |= 1u << 6;
  provc_lib_set_param(h, 2, head, sizeof(head));
  vx::testing::SetTwice(kLib, h, id, buf, &LayOutAndRun);
  return 0;
}
