// A small fixture that drives the SM SB library through its table as the
// adapter does.
#ifndef VOICE_SMSB_TEST_UTIL_H_
#define VOICE_SMSB_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "voice/smsb.h"
#include "voice/vx_record_bytes.h"

namespace smsb_test {

using vx::rec::Bytes;
using vx::rec::HalfAt;
using vx::rec::PutHalf;
using vx::rec::PutWord;
using vx::rec::WordAt;

class SmsbLib {
 public:
  SmsbLib() : mem_(SMSB_INSTANCE_SIZE / 8 + 1) {
    EXPECT_EQ(smsb_init(&handle_, 0, 0, 0, mem_.data(), SMSB_INSTANCE_SIZE), 0);
  }
  SmsbInstance& inst() { return *static_cast<SmsbInstance*>(handle_); }
  SmsbConfig& cfg() { return inst().h.config; }
  void* handle() { return handle_; }

  int32_t Set(uint32_t id, Bytes p) {
    return smsb_set_param(handle_, id, p.data(), static_cast<uint32_t>(p.size()));
  }
  int32_t SetHalf(uint32_t id, int32_t v) {
    Bytes b(4);
    PutHalf(b, 0, v);
    return Set(id, b);
  }
  int32_t SetWord(uint32_t id, uint32_t v) {
    Bytes b(4);
    PutWord(b, 0, v);
    return Set(id, b);
  }
  // Reads a record; the result code lands in `status`, the length in `length`.
  Bytes Get(uint32_t id, uint32_t capacity = 1024) {
    Bytes b(capacity);
    length = 0;
    status = smsb_get_param(handle_, id, b.data(), capacity, &length);
    b.resize(length <= capacity ? length : 0);
    return b;
  }
  int32_t SetIo(int32_t rate, int near = 1, int far = 1, int out = 1, int bits = 16, int ms = 20) {
    Bytes b(28);
    PutWord(b, 0, static_cast<uint32_t>(rate));
    PutHalf(b, 4, near);
    PutHalf(b, 6, far);
    PutHalf(b, 8, out);
    PutHalf(b, 10, bits);
    PutHalf(b, 12, ms);
    return Set(0x2019, b);
  }
  // 0x201D then 0x201E over a memory of the reported size.
  int32_t Build() {
    Bytes q = Get(0x201D, 8);
    if (status != 0) return status;
    data_.assign(WordAt(q, 0) / 8 + 16, 0);
    return SetMemory(0x201E, data_.data(), WordAt(q, 0));
  }
  int32_t SetMemory(uint32_t id, void* at, uint32_t size) {
    SmsbMemRecord r{at, size};
    Bytes p(sizeof(r));
    std::memcpy(p.data(), &r, sizeof(r));
    return Set(id, p);
  }
  SmsbDataBlock* block() { return static_cast<SmsbDataBlock*>(inst().h.dataMem); }
  SmsbProcState* proc() { return block()->procState; }

  int32_t status = 0;
  uint32_t length = 0;

 private:
  std::vector<uint64_t> mem_;
  std::vector<uint64_t> data_;
  void* handle_ = nullptr;
};

}  // namespace smsb_test

#endif  // VOICE_SMSB_TEST_UTIL_H_
