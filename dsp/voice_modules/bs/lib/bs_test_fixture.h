// A BS library instance driven through its table as the adapter drives it.
#ifndef VOICE_BS_TEST_FIXTURE_H_
#define VOICE_BS_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bs_data.h"
#include "bs_lib_impl.h"
#include "voice/vx_library_fixture.h"

namespace bs_test {

inline constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(bs_lib);

struct alignas(16) Instance {
  uint8_t bytes[BS_LIB_MEM_SIZE];
};

class BsLib : public vx_test::LibraryFixture<kLib, BS_LIB_MEM_SIZE> {
 protected:
  bs_lib_t* lib() { return static_cast<bs_lib_t*>(h_); }
  // Block 2 with the given feature word.
  void SetFlags(uint32_t flags) {
    const uint32_t p2[5] = {flags, 0, 0, 0, 0};
    ASSERT_EQ(Set(2, p2, 20), 0);
  }
  int32_t SetIo(uint32_t rate, uint32_t near = 2, uint32_t far = 1, uint32_t outputs = 3) {
    return SetIoRecord(rate, near, far, outputs, 16);
  }
  // The adapter's data-initialisation steps 1-4.
  void DataInit(uint32_t rate) { DataInitWith(rate, 2, 1); }
  int16_t Cfg16(uint32_t pos) { return static_cast<int16_t>(bs_cfg_rd16(lib()->f.cfg, pos)); }
};

using vx_test::Differences;
using vx_test::Rd16;
using vx_test::Rd32;
using vx_test::Wr16;
using vx_test::Wr32;

}  // namespace bs_test

#endif  // VOICE_BS_TEST_FIXTURE_H_
