// A PRO VR library instance driven through its table as the adapter drives it.
#ifndef VOICE_PROVR_TEST_FIXTURE_H_
#define VOICE_PROVR_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "provr_data.h"
#include "provr_lib_impl.h"
#include "voice/vx_library_fixture.h"

namespace provr_test {

inline constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provr_lib);

struct alignas(16) Instance {
  uint8_t bytes[PROVR_LIB_MEM_SIZE];
};

class ProvrLib : public vx_test::LibraryFixture<kLib, PROVR_LIB_MEM_SIZE> {
 protected:
  provr_lib_t* lib() { return static_cast<provr_lib_t*>(h_); }
  int32_t SetWord(uint32_t id, int32_t v) { return Set(id, &v, 4); }
  void SetFlags(uint32_t flags) {
    const uint32_t p2[7] = {flags, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Set(2, p2, 28), 0);
  }
  int32_t SetIo(uint32_t rate, uint32_t near = 3, uint32_t far = 1, uint32_t outputs = 3,
                uint32_t bits = 16) {
    return SetIoRecord(rate, near, far, outputs, bits);
  }
  void DataInit(uint32_t rate) { DataInitWith(rate, 3, 1); }
  int32_t Tuning16(uint32_t pos) { return provr_rd16(lib()->f.tuning, pos); }
  uint32_t Feature() { return static_cast<uint32_t>(provr_rd32(lib()->f.tuning, PROVR_T_FLAGS)); }
  int32_t Process() {
    std::vector<int16_t> frame(320);
    sonvyre_in_desc_t in{};
    sonvyre_out_desc_t out{};
    (void)frame;
    return kLib.process(h_, &out, 20, &in, 32);
  }
};

}  // namespace provr_test

#endif  // VOICE_PROVR_TEST_FIXTURE_H_
