// A RORIRA V2 instance in the fixture, driven through the library's table
// operations as the adapter drives it.
#ifndef VOICE_RORIRA_V2_TEST_FIXTURE_H_
#define VOICE_RORIRA_V2_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "voice/rorira_v2.h"
#include "voice/vx_record_bytes.h"

namespace rorira_test {

class RoriraTable : public ::testing::Test {
 protected:
  // `get_capacity`: the buffer a read offers unless told otherwise.
  explicit RoriraTable(uint32_t get_capacity) : get_capacity_(get_capacity) {}

  void SetUp() override {
    uint32_t mode = 1;
    ASSERT_EQ(rorira_v2_init(&handle_, instance_, sizeof(instance_), &mode), 0);
  }
  int32_t Set(uint32_t pid, vx::rec::Bytes payload) {
    return rorira_v2_set_param(handle_, pid, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  int32_t SetWord(uint32_t pid, uint32_t v) {
    vx::rec::Bytes b(4);
    vx::rec::PutWord(b, 0, v);
    return Set(pid, b);
  }
  // Reads a parameter; the result code lands in `status`.
  vx::rec::Bytes Get(uint32_t pid) { return Get(pid, get_capacity_); }
  vx::rec::Bytes Get(uint32_t pid, uint32_t capacity) {
    vx::rec::Bytes b(capacity);
    uint32_t n = 0;
    status = rorira_v2_get_param(handle_, pid, b.data(), capacity, &n);
    b.resize(status == 0 ? n : 0);
    return b;
  }

  alignas(16) uint8_t instance_[RORIRA_V2_INSTANCE_SIZE];
  void* handle_ = nullptr;
  int32_t status = -1;

 private:
  uint32_t get_capacity_;
};

}  // namespace rorira_test

#endif  // VOICE_RORIRA_V2_TEST_FIXTURE_H_
