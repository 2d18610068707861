// A PRO VR library instance driven through its table as the adapter drives it.
#ifndef VOICE_PROVR_TEST_FIXTURE_H_
#define VOICE_PROVR_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "provr_data.h"
#include "provr_lib_impl.h"
#include "voice/vx_library_fixture.h"

namespace provr_test {

// Drives the library through its function table, the way a host would, on the handle h_ that every
// helper shares. A test stages blocks and an I/O record, installs data memory, then pushes frames
// through process, and can read the applied tuning set directly from the instance.
inline constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provr_lib);

// The alignment is explicit because a bare byte array guarantees only 1-byte alignment.
struct alignas(16) Instance {
  uint8_t bytes[PROVR_LIB_MEM_SIZE];
};

class ProvrLib : public vx_test::LibraryFixture<kLib, PROVR_LIB_MEM_SIZE> {
 protected:
  provr_lib_t* lib() { return static_cast<provr_lib_t*>(h_); }
  int32_t SetWord(uint32_t id, int32_t v) { return Set(id, &v, 4); }
  void SetFlags(uint32_t flags) {
    // Seven words fill the 28-byte block, so gains, calibration values, makeup and control word
    // are all staged as 0.
    const uint32_t p2[7] = {flags, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Set(2, p2, 28), 0);
  }
  int32_t SetIo(uint32_t rate, uint32_t near = 3, uint32_t far = 1, uint32_t outputs = 3,
                uint32_t bits = 16) {
    return SetIoRecord(rate, near, far, outputs, bits);
  }
  void DataInit(uint32_t rate) { DataInitWith(rate, 3, 1); }
  // The position counts bytes, not 16-bit values.
  int32_t Tuning16(uint32_t pos) { return provr_rd16(lib()->f.tuning, pos); }
  // Reads the applied word, which can differ from the one staged: applying block 2 adds
  // PROVR_F_ALWAYS and may clear other bits.
  uint32_t Feature() { return static_cast<uint32_t>(provr_rd32(lib()->f.tuning, PROVR_T_FLAGS)); }
  int32_t Process() {
    std::vector<int16_t> frame(320);
    sonvyre_in_desc_t in{};
    sonvyre_out_desc_t out{};
    (void)frame;
    return kLib.process(h_, &out, 20, &in, 32);
  }
};

// Frames through the process operation.
using Channels = std::vector<std::vector<int16_t>>;

class ProvrFrame : public ProvrLib {
 protected:
  // Block 2: the feature word (the library adds its always-on bit), input
  // gains, calibration values and the output makeup gain.
  void SetBlock2(uint32_t flags, const int16_t* input_gains = nullptr, int16_t makeup = 0,
                 const int16_t* calib = nullptr, uint32_t core_control = 0) {
    // Bytes 22 and 23 belong to no field and stay 0.
    uint8_t p2[28] = {};
    std::memcpy(p2, &flags, 4);
    std::memcpy(p2 + 24, &core_control, 4);
    if (input_gains != nullptr) std::memcpy(p2 + 4, input_gains, 8);
    if (calib != nullptr) std::memcpy(p2 + 12, calib, 8);
    std::memcpy(p2 + 20, &makeup, 2);
    ASSERT_EQ(Set(2, p2, 28), 0);
  }
  // Every 20 ms frame of `near` (and `far` when not empty) through process;
  // the outputs, one vector each.
  Channels Run(uint32_t rate, const Channels& near, const std::vector<int16_t>& far,
               uint32_t outputs = 3, const std::function<void()>& after = {}) {
    const uint32_t n = rate / 50;
    Channels out(outputs, std::vector<int16_t>(near[0].size()));
    std::vector<std::vector<int16_t>> in(near.size(), std::vector<int16_t>(n));
    std::vector<int16_t> ref(n);
    // A trailing partial frame is not processed: at 16000, 1000 samples give frames at 0, 320 and
    // 640, and the last 40 outputs stay 0. Other channels and a non-empty far must be at least as
    // long as near[0].
    for (size_t at = 0; at + n <= near[0].size(); at += n) {
      sonvyre_in_desc_t d{};
      d.samples = n;
      d.bytes_per_sample = 2;
      for (size_t c = 0; c < near.size(); ++c) {
        std::memcpy(in[c].data(), near[c].data() + at, 2 * n);
        d.ptrs[c] = in[c].data();
      }
      if (!far.empty()) {
        std::memcpy(ref.data(), far.data() + at, 2 * n);
        // The far pointer has a fixed slot, whatever the number of near channels.
        d.ptrs[SONVYRE_MAX_NEAR_PTRS] = ref.data();
      }
      sonvyre_out_desc_t o{};
      o.frame_len = n;
      o.bytes_per_sample = 2;
      int16_t** ports[3] = {&o.primary, &o.lec, &o.nr};
      // At most three outputs fit; ports not requested stay null.
      for (uint32_t k = 0; k < outputs; ++k) *ports[k] = out[k].data() + at;
      EXPECT_EQ(kLib.process(h_, &o, 20, &d, 32), 0);
      if (after) after();
    }
    return out;
  }
  void Start(uint32_t rate, uint32_t near = 3) {
    // The I/O record goes first, so rate and channels are set before DataSize() is asked.
    ASSERT_EQ(SetIo(rate, near, 1, 3), 0);
    ASSERT_EQ(Install(DataSize()), 0);
  }
};

}  // namespace provr_test

#endif  // VOICE_PROVR_TEST_FIXTURE_H_
