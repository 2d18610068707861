// Fuzz target: what reaches the EF library from outside it. Byte 0 picks the
// path: 0 checks and describes the rest as a neural-model blob; otherwise it
// picks a parameter id whose set payload is the rest, then the data memory is
// sized and the I/O parameters read back. Payloads are placed so that any
// read past them faults. Ids whose payloads carry pointers are left out: the
// adapter alone sends those.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ef_lib_impl.h"
#include "voice/vx_harness.h"

namespace {

constexpr uint32_t kSetIds[] = {
    SONVYRE_PID_IO_CFG, 0xEEED, EF_LIB_PID_ACCEL_HANDLE, EF_LIB_PID_MODEL, 0x2000, 0x2013, 0x1009};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vx::testing::Bytes bytes(data + 1, data + size);
  const vx::testing::GuardedPayload payload(bytes);
  const apmi_buf_t buf = payload.Buf();
  if (data[0] == 0) {
    const int32_t check = ef_model_blob_check(buf.data_ptr, buf.actual_data_len);
    int16_t count = 0;
    uint32_t n = 0;
    if (ef_model_blob_get_layer_count(buf.data_ptr, buf.actual_data_len, 0, &count, &n) == 0 &&
        check != 0 && count != 0) {
      __builtin_trap();  // a refused blob has no layers
    }
    uint32_t desc[8];
    for (int32_t i = 0; i < count; ++i) {
      ef_model_blob_get_layer_info(buf.data_ptr, buf.actual_data_len, i, desc, &n);
    }
    return 0;
  }
  static std::vector<uint64_t> mem(EF_LIB_MEM_SIZE / 8);
  std::memset(mem.data(), 0, EF_LIB_MEM_SIZE);
  void* h = nullptr;
  if (ef_lib_init(&h, mem.data(), EF_LIB_MEM_SIZE, nullptr) != 0) __builtin_trap();
  const uint32_t id = kSetIds[data[0] % (sizeof(kSetIds) / sizeof(kSetIds[0]))];
  ef_lib_set_param(h, id, buf.data_ptr, buf.actual_data_len);
  uint32_t reply[8] = {};
  uint32_t actual = 0;
  ef_lib_get_param(h, SONVYRE_PID_DATA_SIZE, reply, 4, &actual);
  ef_lib_get_param(h, SONVYRE_PID_IO_CFG, reply, sizeof(reply), &actual);
  ef_lib_get_param(h, EF_LIB_PID_ACCEL_HANDLE, reply, 4, &actual);
  return 0;
}
