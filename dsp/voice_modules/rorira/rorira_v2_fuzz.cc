// Fuzz target: tuning records and I/O configurations as the RORIRA V2 library
// receives them, then the memory protocol, read-back of every record and the
// monitor records, and two frames made of the input's bytes (with and without
// a far reference). Input: byte 0 picks the sample rate, then records of a PID
// choice byte, a little-endian 16-bit size and the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "voice/rorira_v2.h"

namespace {

constexpr uint32_t kPids[] = {19,     11,     13,     15,     17,     24,     0x1003, 0x1005,
                              0x1007, 0x1009, 0x100B, 0x1016, 0x1020, 0x200A, 0xEEED};
constexpr uint32_t kGets[] = {
    11,     12,     13,     14,     15,     16,     17,     18,     24,     25,     0x1000, 0x1003,
    0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B, 0x1016, 0x1017, 0x1020, 0x1021,
    0x2007, 0x2008, 0x200A, 0x200B, 0x200C, 21,     22,     23,     26,     0x1012, 0x1013, 0x1014,
    0x1022, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2010, 0x2011};

struct InRecord {
  uint32_t samples;
  uint32_t stride;
  const int16_t* near;
  const int16_t* far[2];
};
constexpr uint32_t kRates[] = {8000, 16000, 32000, 48000};
constexpr uint32_t kDelayTable[9] = {5000, 0, 4000, 10000, 10000, 0, 1000, 1000, 1000};
constexpr uint32_t kLoadTable[17] = {1090, 800, 3050, 4000, 4810, 4430, 10200, 14910, 17540};

alignas(16) uint8_t g_instance[RORIRA_V2_INSTANCE_SIZE];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  void* h = nullptr;
  uint32_t mode = 1;
  if (rorira_v2_init(&h, g_instance, sizeof(g_instance), &mode) != 0) __builtin_trap();
  rorira_v2_io_cfg_t io{10, 16, kRates[data[0] % 4], 1, 1, 3, 2};
  rorira_v2_set_param(h, 0x200A, &io, sizeof(io));
  size_t at = 1;
  while (at + 3 <= size) {
    uint32_t pid = kPids[data[at] % std::size(kPids)];
    size_t n = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (n > size - at) n = size - at;
    // An exact-size copy: a read past the payload is caught.
    std::vector<uint8_t> payload(data + at, data + at + n);
    rorira_v2_set_param(h, pid, payload.empty() ? nullptr : payload.data(),
                        static_cast<uint32_t>(n));
    at += n;
  }
  uint32_t data_size = 0;
  uint32_t got = 0;
  if (rorira_v2_get_param(h, 0x200E, &data_size, 4, &got) == 0) {
    std::vector<uint8_t> memory(data_size);
    rorira_v2_mem_t m{memory.data(), data_size};
    if (rorira_v2_set_param(h, 0x200F, &m, sizeof(m)) == 0) {
      uint32_t scratch_size = 0;
      if (rorira_v2_get_param(h, 0x200C, &scratch_size, 4, &got) == 0) {
        std::vector<uint8_t> scratch(scratch_size);
        rorira_v2_set_param(h, 0x200D, scratch.data(), scratch_size);
      }
    }
    const uint32_t* tables[2] = {kLoadTable, kDelayTable};
    rorira_v2_set_param(h, 0x2006, tables, sizeof(tables));
    for (uint32_t pid : kGets) {
      static uint8_t out[8192];
      rorira_v2_get_param(h, pid, out, sizeof(out), &got);
      if (got > sizeof(out)) __builtin_trap();
    }
    static uint8_t snapshot[RORIRA_V2_SNAPSHOT_SIZE];
    rorira_v2_get_param(h, 0xEEEE, snapshot, sizeof(snapshot), &got);
    // Frames: the input's bytes as near and far samples.
    const uint32_t n = 80 * rorira_v2_rate_factor(io.sample_rate);
    std::vector<int16_t> near(n), far(n),
        outs[3] = {std::vector<int16_t>(n), std::vector<int16_t>(n), std::vector<int16_t>(n)};
    sonvyre_out_desc_t out{n, 2, outs[0].data(), outs[1].data(), outs[2].data()};
    for (uint32_t f = 0; f < 2; ++f) {
      for (uint32_t k = 0; k < n; ++k) {
        const size_t i = (f * n + k) * 2;
        near[k] = static_cast<int16_t>(data[i % size] | (data[(i + 1) % size] << 8));
        far[k] = static_cast<int16_t>(data[(i + 7) % size] << 8);
      }
      InRecord in{n, 2, near.data(), {f % 2 == 0 ? far.data() : nullptr, nullptr}};
      rorira_v2_process(h, &out, sizeof(out), &in, sizeof(in));
    }
  }
  return 0;
}
