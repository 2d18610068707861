// Fuzz target: what reaches the EF library from outside it. Byte 0 picks the
// path: 0 checks and describes the rest as a neural-model blob; from 0x80 it
// picks a tuning id whose payload is the rest, which is then applied by a
// size query, laid out in memory of the size the query gave, run for one
// frame and read back; otherwise it picks a parameter id whose set payload
// is the rest, then the data memory is sized and the I/O parameters read back. Payloads are placed
// so that any read past them faults. Ids whose payloads carry pointers are left out: the adapter
// alone sends those.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ef_lib_impl.h"
#include "voice/vx_harness.h"

namespace {

constexpr uint32_t kSetIds[] = {
    SONVYRE_PID_IO_CFG, 0xEEED, EF_LIB_PID_ACCEL_HANDLE, EF_LIB_PID_MODEL, 0x2000, 0x2013, 0x1009};

constexpr uint32_t kTuningIds[] = {2,      4,      6,      10,     13,     18,
                                   27,     29,     0x1001, 0x1003, 0x1005, 0x1007,
                                   0x1009, 0x100B, 0x100E, 0x1016, 0x1020, 0x1024};

uint32_t Query(void* h) {
  uint32_t size = 0, actual = 0;
  if (ef_lib_get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &actual) != 0) return 0;
  return size;
}

void Tuning(void* h, uint32_t id, const apmi_buf_t& buf) {
  const sonvyre_io_cfg_t io = {20, 16, 16000, 2, 1, 3, 0};
  ef_lib_set_param(h, SONVYRE_PID_IO_CFG, const_cast<sonvyre_io_cfg_t*>(&io), sizeof(io));
  // Calibration lists are read only with the calibrator's feature bit; the
  // other bits bring every block of the data memory in.
  constexpr uint32_t kBlocks = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 8) |
                               (1u << 9) | (1u << 19) | (1u << 23) | (1u << 24) | (1u << 25) |
                               (1u << 29);
  uint32_t head[6] = {kBlocks | (1u << 27), 0, 0, 0, 0, 0};
  ef_lib_set_param(h, 2, head, sizeof(head));
  Query(h);
  ef_lib_set_param(h, id, buf.data_ptr, buf.actual_data_len);
  const uint32_t size = Query(h);
  if (size != 0) {
    static std::vector<uint64_t> data;
    data.assign((size + 7) / 8, 0);
    uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
    ef_lib_set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec));
    const auto* lib = static_cast<const ef_lib_t*>(h);
    if (lib->f.data_used > size) __builtin_trap();  // laid out past the queried size
    static std::vector<int16_t> frame(4 * 960);
    ef_lib_process(h, frame.data(), static_cast<uint32_t>(frame.size() * 2), frame.data(),
                   static_cast<uint32_t>(frame.size() * 2));
  }
  static std::vector<uint8_t> reply(4096);
  uint32_t actual = 0;
  ef_lib_get_param(h, id, reply.data(), static_cast<uint32_t>(reply.size()), &actual);
  if (actual > reply.size()) __builtin_trap();
  ef_lib_get_param(h, id + 1, reply.data(), static_cast<uint32_t>(reply.size()), &actual);
}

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
  if (data[0] >= 0x80) {
    Tuning(h, kTuningIds[(data[0] - 0x80u) % (sizeof(kTuningIds) / sizeof(kTuningIds[0]))], buf);
    return 0;
  }
  const uint32_t id = kSetIds[data[0] % (sizeof(kSetIds) / sizeof(kSetIds[0]))];
  ef_lib_set_param(h, id, buf.data_ptr, buf.actual_data_len);
  uint32_t reply[8] = {};
  uint32_t actual = 0;
  ef_lib_get_param(h, SONVYRE_PID_DATA_SIZE, reply, 4, &actual);
  ef_lib_get_param(h, SONVYRE_PID_IO_CFG, reply, sizeof(reply), &actual);
  ef_lib_get_param(h, EF_LIB_PID_ACCEL_HANDLE, reply, 4, &actual);
  // The model's layer list, from a blob given as the model.
  ef_lib_get_param(h, 31, reply, 4, &actual);
  static std::vector<uint32_t> layers(2 + 4 * 16);
  ef_lib_get_param(h, 20, layers.data(), static_cast<uint32_t>(layers.size() * 4), &actual);
  if (actual > layers.size() * 4) __builtin_trap();
  return 0;
}
