// Helpers of the NN library's tests: an instance driven as the adapter
// drives it, and record bytes.
#ifndef VOICE_NN_TEST_UTIL_H_
#define VOICE_NN_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "voice/nn_library.h"
#include "voice/vx_record_bytes.h"

namespace nn_test {

using vx::rec::Bytes;
using vx::rec::HalfAt;
using vx::rec::PutHalf;
using vx::rec::PutWord;
using vx::rec::WordAt;

inline Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(NN_TESTDATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One library instance in a zeroed block, with the adapter's memory
// protocol.
class Lib {
 public:
  Lib() : block_(NN_INSTANCE_SIZE + 16, 0) {
    uint32_t zero = 0;
    init_result_ = nn_init(&handle_, Aligned(), NN_INSTANCE_SIZE, &zero);
  }
  int32_t init_result() const { return init_result_; }
  NnLibInstance& inst() { return *static_cast<NnLibInstance*>(handle_); }
  void* handle() { return handle_; }

  int32_t Set(uint32_t pid, Bytes payload) {
    kept_.push_back(std::move(payload));
    return nn_set_param(handle_, pid, kept_.back().data(),
                        static_cast<uint32_t>(kept_.back().size()));
  }
  int32_t SetWord(uint32_t pid, uint32_t v) {
    Bytes b(4);
    PutWord(b, 0, v);
    return Set(pid, b);
  }
  int32_t Get(uint32_t pid, Bytes* out, uint32_t capacity = 1024) {
    out->assign(capacity, 0xA5);
    uint32_t size = 0;
    const int32_t r = nn_get_param(handle_, pid, out->data(), capacity, &size);
    if (r == 0) out->resize(size);
    return r;
  }
  uint32_t GetWord(uint32_t pid) {
    Bytes b;
    return Get(pid, &b) == 0 ? WordAt(b, 0) : 0xDEADBEEF;
  }
  int32_t SetIo(uint32_t rate, uint32_t near, uint32_t far, uint32_t outs, uint32_t mode = 2) {
    const NnIoParams io{20, 16, rate, near, far, outs, mode};
    Bytes b(sizeof(io));
    std::memcpy(b.data(), &io, sizeof(io));
    return Set(0x200A, b);
  }
  // 0x200E then 0x200F over a block of the answered size minus `short_by`.
  int32_t SizeAndLayout(uint32_t short_by = 0) {
    const uint32_t size = GetWord(0x200E);
    if (size == 0xDEADBEEF) return -1;
    data_.assign(size + 8, 0);
    uint8_t* mem = data_.data() + (8 - reinterpret_cast<uintptr_t>(data_.data()) % 8) % 8;
    Bytes b(8);
    PutWord(b, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem)));
    PutWord(b, 4, size - short_by);
    return nn_set_param(handle_, 0x200F, b.data(), 8);
  }
  // The whole protocol: I/O, data memory, scratch.
  int32_t Protocol(uint32_t rate, uint32_t near, uint32_t far, uint32_t outs, uint32_t mode = 2) {
    if (const int32_t r = SetIo(rate, near, far, outs, mode); r != 0) return r;
    if (const int32_t r = SizeAndLayout(); r != 0) return r;
    const uint32_t scratch = GetWord(0x200C);
    scratch_.assign(scratch, 0x5A);
    return nn_set_param(handle_, 0x200D, scratch_.data(), scratch);
  }
  NnProcState& state() { return *reinterpret_cast<NnProcState*>(inst().dataMem); }

 private:
  uint8_t* Aligned() {
    return block_.data() + (16 - reinterpret_cast<uintptr_t>(block_.data()) % 16) % 16;
  }
  Bytes block_;
  Bytes data_;
  Bytes scratch_;
  std::vector<Bytes> kept_;
  void* handle_ = nullptr;
  int32_t init_result_ = -1;
};

// A container of one mask sub-model of `kind` whose accelerator blob (the
// accelerator fake's format) is a constant mask `value`: one 16-bit input of
// 320 values and one output of 320 values of `out_bytes` each.
inline Bytes MaskContainer(uint16_t kind, int32_t value, uint32_t out_bytes) {
  Bytes blob = {'N', 'P', 'X', 'B'};
  auto put = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (uint32_t v : {1u, static_cast<uint32_t>(value), 1u, 1u, 320u, 2u, 320u, out_bytes}) {
    put(blob, v);
  }
  Bytes sub = {static_cast<uint8_t>(kind), 0, 0, 0};
  put(sub, 8);
  put(sub, static_cast<uint32_t>(blob.size()));
  put(sub, 0);
  sub.insert(sub.end(), blob.begin(), blob.end());
  Bytes c(16);
  std::memcpy(c.data(), "sonvyresonvyre00", 16);
  for (uint16_t h : {1, 2, 16, 1}) {
    c.push_back(static_cast<uint8_t>(h));
    c.push_back(static_cast<uint8_t>(h >> 8));
  }
  c.resize(32, 0);
  put(c, static_cast<uint32_t>(sub.size()));
  c.resize(48, 0);
  c.insert(c.end(), sub.begin(), sub.end());
  return c;
}

}  // namespace nn_test

#endif  // VOICE_NN_TEST_UTIL_H_
