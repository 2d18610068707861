// A PRO VR library instance driven through its table as the adapter drives it.
#ifndef VOICE_PROVR_TEST_FIXTURE_H_
#define VOICE_PROVR_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "provr_data.h"
#include "provr_lib_impl.h"

namespace provr_test {

inline constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(provr_lib);

struct alignas(16) Instance {
  uint8_t bytes[PROVR_LIB_MEM_SIZE];
};

class ProvrLib : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kLib.init(&h_, mem_.get(), PROVR_LIB_MEM_SIZE, nullptr), 0);
  }
  provr_lib_t* lib() { return static_cast<provr_lib_t*>(h_); }
  int32_t Set(uint32_t id, const void* p, uint32_t n) {
    return kLib.set_param(h_, id, const_cast<void*>(p), n);
  }
  int32_t SetWord(uint32_t id, int32_t v) { return Set(id, &v, 4); }
  void SetFlags(uint32_t flags) {
    const uint32_t p2[7] = {flags, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Set(2, p2, 28), 0);
  }
  int32_t SetIo(uint32_t rate, uint32_t near = 3, uint32_t far = 1, uint32_t outputs = 3,
                uint32_t bits = 16) {
    const sonvyre_io_cfg_t io = {20, bits, rate, near, far, outputs, 2};
    return Set(SONVYRE_PID_IO_CFG, &io, sizeof(io));
  }
  int32_t Get(uint32_t id, std::vector<uint8_t>* out, uint32_t size, uint32_t* actual = nullptr) {
    out->assign(size, 0xCC);
    uint32_t a = 0;
    const int32_t r = kLib.get_param(h_, id, out->data(), size, &a);
    if (actual != nullptr) *actual = a;
    return r;
  }
  uint32_t GetWord(uint32_t id, int32_t* result = nullptr) {
    std::vector<uint8_t> b;
    const int32_t r = Get(id, &b, 4);
    if (result != nullptr) *result = r;
    uint32_t w;
    std::memcpy(&w, b.data(), 4);
    return w;
  }
  uint32_t DataSize(int32_t* result = nullptr) { return GetWord(SONVYRE_PID_DATA_SIZE, result); }
  int32_t Install(uint32_t size) {
    data_.assign(size + 8, 0xEE);
    uint8_t* p = data_.data() + ((8 - reinterpret_cast<uintptr_t>(data_.data()) % 8) % 8);
    const uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), size};
    base_ = p;
    return Set(SONVYRE_PID_DATA_MEM, rec, 8);
  }
  void DataInit(uint32_t rate) {
    ASSERT_EQ(SetIo(rate), 0);
    int32_t r = -1;
    const uint32_t size = DataSize(&r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(Install(size), 0);
  }
  int32_t Tuning16(uint32_t pos) { return provr_rd16(lib()->f.tuning, pos); }
  uint32_t Feature() { return static_cast<uint32_t>(provr_rd32(lib()->f.tuning, PROVR_T_FLAGS)); }
  int32_t Process() {
    std::vector<int16_t> frame(320);
    sonvyre_in_desc_t in{};
    sonvyre_out_desc_t out{};
    (void)frame;
    return kLib.process(h_, &out, 20, &in, 32);
  }

  std::unique_ptr<Instance> mem_;
  void* h_ = nullptr;
  std::vector<uint8_t> data_;
  uint8_t* base_ = nullptr;
};

}  // namespace provr_test

#endif  // VOICE_PROVR_TEST_FIXTURE_H_
