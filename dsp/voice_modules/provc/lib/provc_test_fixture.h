// A PRO VC library block driven through its table as the adapter drives it.
#ifndef VOICE_PROVC_TEST_FIXTURE_H_
#define VOICE_PROVC_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "provc_data.h"
#include "provc_lib_impl.h"
#include "voice/vx_library_fixture.h"

namespace provc_test {

inline constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provc_lib);

struct alignas(16) Instance {
  uint8_t bytes[PROVC_LIB_MEM_SIZE];
};

class ProvcLib : public vx_test::LibraryFixture<kLib, PROVC_LIB_MEM_SIZE> {
 protected:
  provc_block_t* lib() { return static_cast<provc_block_t*>(h_); }
  const uint8_t* tuning() { return lib()->f.tuning; }
  int32_t SetWord(uint32_t id, uint32_t v) { return Set(id, &v, 4); }
  int32_t SetIo(uint32_t rate, uint32_t near = 3, uint32_t far = 1, uint32_t outputs = 3,
                uint32_t bits = 16) {
    return SetIoRecord(rate, near, far, outputs, bits);
  }
  // `n` bytes of `id`.
  std::vector<uint8_t> Payload(uint32_t id, uint32_t n) {
    std::vector<uint8_t> b;
    EXPECT_EQ(Get(id, &b, n), 0) << std::hex << id;
    return b;
  }
  // The adapter's data-memory cycle up to the hand-over of the memory.
  void DataInit(uint32_t rate, uint32_t near = 3, uint32_t far = 1) {
    DataInitWith(rate, near, far);
  }
  provc_state_t* state() { return reinterpret_cast<provc_state_t*>(base_); }
  int32_t T16(uint32_t pos) { return provc_rd16(tuning(), pos); }
  int32_t T32(uint32_t pos) { return provc_rd32(tuning(), pos); }
};

using vx_test::Differences;
using vx_test::Rd16;
using vx_test::Rd32;
using vx_test::Wr16;
using vx_test::Wr32;

}  // namespace provc_test

#endif  // VOICE_PROVC_TEST_FIXTURE_H_
