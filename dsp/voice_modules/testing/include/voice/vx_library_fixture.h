// A voice library instance driven through its table as the adapter drives it
// (init, set and get, the data-memory cycle), for the libraries' own tests.
#ifndef VOICE_VX_LIBRARY_FIXTURE_H_
#define VOICE_VX_LIBRARY_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "voice/sonvyre_lib_api.h"

namespace vx_test {

template <const sonvyre_lib_api_t& kApi, size_t kMemSize>
class LibraryFixture : public ::testing::Test {
 protected:
  struct alignas(16) Instance {
    uint8_t bytes[kMemSize];
  };

  void SetUp() override {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kApi.init(&h_, mem_.get(), kMemSize, nullptr), 0);
  }
  int32_t Set(uint32_t id, const void* p, uint32_t n) {
    return kApi.set_param(h_, id, const_cast<void*>(p), n);
  }
  // The I/O record (0x200A): 20 ms frames, outputs in mode 2.
  int32_t SetIoRecord(uint32_t rate, uint32_t near, uint32_t far, uint32_t outputs, uint32_t bits) {
    const sonvyre_io_cfg_t io = {20, bits, rate, near, far, outputs, 2};
    return Set(SONVYRE_PID_IO_CFG, &io, sizeof(io));
  }
  // Reads `size` bytes of `id`; unwritten bytes hold 0xCC.
  int32_t Get(uint32_t id, std::vector<uint8_t>* out, uint32_t size, uint32_t* actual = nullptr) {
    out->assign(size, 0xCC);
    uint32_t a = 0;
    const int32_t r = kApi.get_param(h_, id, out->data(), size, &a);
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
  // get 0x200E: applies the staged blocks; the data-memory size.
  uint32_t DataSize(int32_t* result = nullptr) { return GetWord(SONVYRE_PID_DATA_SIZE, result); }
  // set 0x200F with `size` bytes of fresh memory (0xEE), 8-byte aligned.
  int32_t Install(uint32_t size) {
    data_.assign(size + 8, 0xEE);
    uint8_t* p = data_.data() + ((8 - reinterpret_cast<uintptr_t>(data_.data()) % 8) % 8);
    const uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)), size};
    base_ = p;
    return Set(SONVYRE_PID_DATA_MEM, rec, 8);
  }
  // The adapter's data-memory cycle up to the hand-over of the memory.
  void DataInitWith(uint32_t rate, uint32_t near, uint32_t far) {
    ASSERT_EQ(SetIoRecord(rate, near, far, 3, 16), 0);
    int32_t r = -1;
    const uint32_t size = DataSize(&r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(Install(size), 0);
  }
  // Memory-requirement queries: the answer, the size the record's first word
  // takes and the alignment (0 where nothing is written); then an init with
  // one byte too few is refused.
  struct MemReqCase {
    uint32_t id, capacity;
    int32_t result;
    uint32_t size, alignment;
  };
  void ExpectMemReqAndInit(std::initializer_list<MemReqCase> cases) {
    for (const auto& c : cases) {
      uint32_t rec[4] = {};
      uint32_t alignment = 0;
      EXPECT_EQ(kApi.get_mem_req(c.id, rec, 0, nullptr, c.capacity, &alignment), c.result) << c.id;
      EXPECT_EQ(rec[0], c.size);
      EXPECT_EQ(alignment, c.alignment);
    }
    void* h = nullptr;
    EXPECT_EQ(kApi.init(&h, mem_.get(), kMemSize - 1, nullptr), 1);
    EXPECT_EQ(h, nullptr);
  }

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

}  // namespace vx_test

#endif  // VOICE_VX_LIBRARY_FIXTURE_H_
