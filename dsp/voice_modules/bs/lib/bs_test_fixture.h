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

namespace bs_test {

inline constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(bs_lib);

struct alignas(16) Instance {
  uint8_t bytes[BS_LIB_MEM_SIZE];
};

class BsLib : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kLib.init(&h_, mem_.get(), BS_LIB_MEM_SIZE, nullptr), 0);
  }
  bs_lib_t* lib() { return static_cast<bs_lib_t*>(h_); }
  int32_t Set(uint32_t id, const void* p, uint32_t n) {
    return kLib.set_param(h_, id, const_cast<void*>(p), n);
  }
  // Block 2 with the given feature word.
  void SetFlags(uint32_t flags) {
    const uint32_t p2[5] = {flags, 0, 0, 0, 0};
    ASSERT_EQ(Set(2, p2, 20), 0);
  }
  int32_t SetIo(uint32_t rate, uint32_t near = 2, uint32_t far = 1, uint32_t outputs = 3) {
    const sonvyre_io_cfg_t io = {20, 16, rate, near, far, outputs, 2};
    return Set(SONVYRE_PID_IO_CFG, &io, sizeof(io));
  }
  // Reads `size` bytes of `id`; unread bytes hold 0xCC.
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
  // get 0x200E: applies the staged blocks; the data size.
  uint32_t DataSize(int32_t* result = nullptr) { return GetWord(SONVYRE_PID_DATA_SIZE, result); }
  // set 0x200F with `size` bytes of fresh memory.
  int32_t Install(uint32_t size) {
    data_.assign(size + 8, 0xEE);
    uint8_t* p = data_.data() + ((8 - reinterpret_cast<uintptr_t>(data_.data()) % 8) % 8);
    const uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), size};
    base_ = p;
    return Set(SONVYRE_PID_DATA_MEM, rec, 8);
  }
  // The adapter's data-initialisation steps 1-4.
  void DataInit(uint32_t rate) {
    ASSERT_EQ(SetIo(rate), 0);
    int32_t r = -1;
    const uint32_t size = DataSize(&r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(Install(size), 0);
  }
  int16_t Cfg16(uint32_t pos) { return static_cast<int16_t>(bs_cfg_rd16(lib()->f.cfg, pos)); }

  std::unique_ptr<Instance> mem_;
  void* h_ = nullptr;
  std::vector<uint8_t> data_;
  uint8_t* base_ = nullptr;
};

inline int16_t Rd16(const std::vector<uint8_t>& b, uint32_t pos) {
  int16_t v;
  std::memcpy(&v, b.data() + pos, 2);
  return v;
}
inline int32_t Rd32(const std::vector<uint8_t>& b, uint32_t pos) {
  int32_t v;
  std::memcpy(&v, b.data() + pos, 4);
  return v;
}
inline void Wr16(std::vector<uint8_t>* b, uint32_t pos, int16_t v) {
  std::memcpy(b->data() + pos, &v, 2);
}
inline void Wr32(std::vector<uint8_t>* b, uint32_t pos, int32_t v) {
  std::memcpy(b->data() + pos, &v, 4);
}

// The byte positions where two payloads differ, for failure messages.
inline std::string Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::string out;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (a[k] != b[k]) out += std::to_string(k) + " ";
  }
  return out;
}

}  // namespace bs_test

#endif  // VOICE_BS_TEST_FIXTURE_H_
