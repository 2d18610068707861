// Steps of the voice libraries' fuzz targets, driven through a library's
// table as the adapter drives it: a fresh instance, the data-memory size
// query and hand-over, and the read-back of an id and its defaults. Any
// fault traps.
#ifndef VOICE_VX_LIBRARY_FUZZ_H_
#define VOICE_VX_LIBRARY_FUZZ_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "trfw/apmi.h"
#include "voice/sonvyre_lib_api.h"

namespace vx::testing {

// A zeroed instance of `size` bytes in `mem`, initialised.
inline void* FreshInstance(const sonvyre_lib_api_t& lib, std::vector<uint64_t>* mem,
                           uint32_t size) {
  mem->resize((size + 7) / 8);
  std::memset(mem->data(), 0, size);
  void* h = nullptr;
  if (lib.init(&h, mem->data(), size, nullptr) != 0) __builtin_trap();
  return h;
}

// The id that the input's first byte picks from `ids`.
template <size_t N>
uint32_t PickId(const uint32_t (&ids)[N], uint8_t first) {
  return ids[first % N];
}

// get 0x200E: the data-memory size the library asks for, 0 when refused.
inline uint32_t QueryDataSize(const sonvyre_lib_api_t& lib, void* h) {
  uint32_t size = 0;
  uint32_t actual = 0;
  if (lib.get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &actual) != 0) return 0;
  return size;
}

// set 0x200F with `size` zeroed bytes held in `data`.
inline void InstallData(const sonvyre_lib_api_t& lib, void* h, std::vector<uint64_t>* data,
                        uint32_t size) {
  data->assign((size + 7) / 8, 0);
  uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data->data())), size};
  lib.set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec));
}

// Reads `id` and the id after it into a 4096-byte buffer; a reply said to be
// longer traps.
inline void ReadBack(const sonvyre_lib_api_t& lib, void* h, uint32_t id) {
  static std::vector<uint8_t> reply(4096);
  for (uint32_t read : {id, id + 1}) {
    uint32_t actual = 0;
    lib.get_param(h, read, reply.data(), static_cast<uint32_t>(reply.size()), &actual);
    if (actual > reply.size()) __builtin_trap();
  }
}

// The payload set twice, each time followed by `lay_out_and_run` and the
// read-back of its id.
inline void SetTwice(const sonvyre_lib_api_t& lib, void* h, uint32_t id, const apmi_buf_t& buf,
                     void (*lay_out_and_run)(void*)) {
  for (int round = 0; round < 2; ++round) {
    lib.set_param(h, id, buf.data_ptr, buf.actual_data_len);
    lay_out_and_run(h);
    ReadBack(lib, h, id);
  }
}

}  // namespace vx::testing

#endif  // VOICE_VX_LIBRARY_FUZZ_H_
