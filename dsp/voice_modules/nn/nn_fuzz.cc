// Fuzz targets of the NN library's outside input.
//  - NN_FUZZ_MODEL: a model container as PID 39 brings it: every query of
//    every sub-model index, then the runner creation on the accelerator fake.
//  - otherwise: parameter records as the adapter passes them (byte 0 picks
//    the rate, then records of a PID choice byte, a little-endian 16-bit size
//    and the payload), then the memory protocol, every read-back and a frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "trfw/npx_util.h"
#include "voice/nn_library.h"
#include "voice/sonvyre_lib_api.h"

namespace {

#ifdef NN_FUZZ_MODEL

void Model(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the container is caught.
  std::vector<uint8_t> c(data, data + size);
  const uint32_t n = static_cast<uint32_t>(c.size());
  for (uint32_t index = 0; index < 4; ++index) {
    for (uint32_t query : {0u, 1u, 2u, 3u, 4u, 7u}) {
      const uint8_t* addr = nullptr;
      uint32_t out = 0;
      uint32_t tag = 0;
      if (nn_model_find(c.data(), n, index, query, &addr, &out, &tag) == 0 && out != 0) {
        // The answer lies inside the container.
        if (addr < c.data() || addr + out > c.data() + c.size()) __builtin_trap();
      }
    }
  }
  static npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  for (uint32_t rate : {8000u, 16000u}) {
    NnRunnerSettings rs{rate, 0, c.data(), n, accel, 0};
    uint32_t bytes = 0;
    if (nn_runner_create(&rs, nullptr, accel, nullptr, &bytes, 0) != 0 || bytes == 0) continue;
    std::vector<uint8_t> mem(bytes);
    nn_runner_create(&rs, reinterpret_cast<NnRunner*>(mem.data()), accel, mem.data(), &bytes, 0);
  }
}

#else

constexpr uint32_t kPids[] = {3,      5,      9,      11,     13,     15,     19,
                              39,     42,     44,     46,     48,     50,     58,
                              0x1005, 0x1007, 0x1009, 0x100B, 0x1016, 0x1020, 0x1024,
                              0x1026, 0x1028, 0x2006, 0x200A, 0xEEED};
constexpr uint32_t kGets[] = {
    3,      4,      5,      6,      9,      10,     11,     12,     13,     14,     15,
    16,     19,     0x19,   0x1A,   42,     43,     44,     45,     46,     47,     48,
    49,     50,     51,     58,     59,     0x1000, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009,
    0x100A, 0x100B, 0x1016, 0x1017, 0x1020, 0x1021, 0x1024, 0x1025, 0x1026, 0x1027, 0x1028,
    0x1029, 0x2007, 0x2008, 0x200A, 0x200B, 0x200C, 0x200D, 0x200F};
constexpr uint32_t kRates[] = {8000, 16000, 32000, 48000};

alignas(16) uint8_t g_instance[NN_INSTANCE_SIZE];

void Params(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::memset(g_instance, 0, sizeof(g_instance));
  void* h = nullptr;
  uint32_t zero = 0;
  if (nn_init(&h, g_instance, sizeof(g_instance), &zero) != 0) __builtin_trap();
  NnIoParams io{20,
                16,
                kRates[data[0] % 4],
                1u + (data[0] >> 2) % 2,
                1u + (data[0] >> 3) % 2,
                1u + (data[0] >> 4) % 3,
                2};
  nn_set_param(h, 0x200A, &io, sizeof(io));
  std::vector<std::vector<uint8_t> > kept;  // PID 39 is held by reference
  size_t at = 1;
  while (at + 3 <= size) {
    const uint32_t pid = kPids[data[at] % std::size(kPids)];
    size_t n = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (n > size - at) n = size - at;
    kept.emplace_back(data + at, data + at + n);
    nn_set_param(h, pid, kept.back().empty() ? nullptr : kept.back().data(),
                 static_cast<uint32_t>(n));
    at += n;
  }
  uint32_t data_size = 0;
  uint32_t got = 0;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> scratch;
  if (nn_get_param(h, 0x200E, &data_size, 4, &got) == 0) {
    memory.assign(data_size, 0);
    const uint32_t mem[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory.data())),
                             data_size};
    if (nn_set_param(h, 0x200F, const_cast<uint32_t*>(mem), 8) == 0) {
      uint32_t scratch_size = 0;
      if (nn_get_param(h, 0x200C, &scratch_size, 4, &got) == 0) {
        scratch.assign(scratch_size + 1, 0);
        nn_set_param(h, 0x200D, scratch.data(), scratch_size);
      }
    }
  }
  std::vector<uint8_t> buffer(1024);
  for (uint32_t pid : kGets) {
    for (uint32_t cap : {4u, 1024u}) {
      got = 0;
      nn_get_param(h, pid, buffer.data(), cap, &got);
      if (got > cap) __builtin_trap();
    }
  }
  nn_process(h, nullptr, 0, nullptr, 0);
  // Three frames at the configured rate, the samples taken from the input.
  const uint32_t n = io.sampleRate / 50;
  std::vector<int16_t> ch[7];
  for (size_t k = 0; k < 7; ++k) {
    ch[k].resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      ch[k][i] = static_cast<int16_t>((data[(k * n + i) % size] << 8) ^ (i * 40503u));
    }
  }
  for (int frame = 0; frame < 3; ++frame) {
    sonvyre_out_desc_t od{n, 2, ch[4].data(), ch[5].data(), ch[6].data()};
    sonvyre_in_desc_t id{};
    id.samples = n;
    id.bytes_per_sample = 2;
    for (size_t k = 0; k < 4; ++k) id.ptrs[k] = ch[k].data();
    nn_process(h, &od, sizeof(od), &id, 8 + 4 * sizeof(int16_t*));
  }
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef NN_FUZZ_MODEL
  Model(data, size);
#else
  Params(data, size);
#endif
  return 0;
}
