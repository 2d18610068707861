// Fuzz target: tuning records as the SM SB library receives them, of any
// length, then the data-memory protocol, the read-back of every record and
// frames (near and far samples taken from the input, the second in place).
// Input: byte 0 picks the rate and the echo-canceller path, then records of
// an id choice byte, a little-endian 16-bit size and the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "voice/smsb.h"

namespace {

constexpr uint32_t kSets[] = {0x1097A, 0x10986, 0x1018,  0x1005,  0x1007,  0x1009,  0x100B,
                              0x1020,  0x10957, 0x10961, 0x10983, 0x109A0, 0x109F9, 0x2019};
constexpr uint32_t kGets[] = {0x1005,  0x1007,  0x1009,  0x100B,  0x1018,  0x1020,  0x10957,
                              0x10961, 0x1097A, 0x10983, 0x10986, 0x109A0, 0x109F9, 0x2000,
                              0x2007,  0x2008,  0x200B,  0x2010,  0x2016,  0x2019,  0x10937};
constexpr int32_t kRates[] = {8000, 16000, 32000, 48000};
constexpr uint32_t kKpps[9] = {1000, 2000, 300, 400, 500, 600, 0, 0, 0};

alignas(8) uint8_t g_instance[SMSB_INSTANCE_SIZE];
alignas(8) uint8_t g_scratch[SMSB_SCRATCH_SIZE];
constexpr int32_t kFactor[] = {1, 2, 4, 6};

// Two frames of 20 ms, the second in place; the samples cycle through the
// input bytes.
void Frames(void* h, const uint8_t* data, size_t size, int32_t factor, int32_t far, int32_t outs) {
  const size_t n = static_cast<size_t>(160 * factor);
  std::vector<int16_t> near(n), farA(n), farB(n), out[3];
  for (auto& o : out) o.assign(n, 0);
  size_t at = 0;
  auto next = [&]() {
    const uint8_t lo = data[at % size], hi = data[(at + 1) % size];
    at += 2;
    return static_cast<int16_t>(lo | (hi << 8));
  };
  SmsbMemRecord s{g_scratch, sizeof(g_scratch)};
  smsb_set_param(h, 0x201C, &s, sizeof(s));
  for (int f = 0; f < 2; ++f) {
    for (size_t i = 0; i < n; ++i) {
      near[i] = next();
      farA[i] = next();
      farB[i] = next();
    }
    SmsbInputFrame in{};
    in.nearSamples = static_cast<uint32_t>(n);
    in.farSamples = far > 0 ? static_cast<uint32_t>(n) : 0u;
    in.ch[0] = near.data();
    in.ch[1] = far > 0 ? farA.data() : nullptr;
    in.ch[2] = far > 1 ? farB.data() : nullptr;
    SmsbOutputFrame of{};
    const bool inPlace = f == 1 && outs == 1;
    for (int32_t c = 0; c < outs && c < 3; ++c) of.ch[c] = out[c].data();
    if (inPlace) of.ch[0] = near.data();
    smsb_process(h, &of, &in, sizeof(of), sizeof(in), 0, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  void* h = nullptr;
  if (smsb_init(&h, 0, 0, 0, g_instance, sizeof(g_instance)) != 0) __builtin_trap();
  uint8_t io[28] = {};
  const int32_t rate = kRates[data[0] & 3];
  std::memcpy(io, &rate, 4);
  io[4] = 1;
  io[6] = (data[0] >> 2) % 3;
  io[8] = 1 + (data[0] >> 4) % 3;
  io[10] = 16;
  io[12] = 20;
  smsb_set_param(h, 0x2019, io, sizeof(io));
  int16_t path[2] = {static_cast<int16_t>((data[0] >> 6) & 1), 0};
  smsb_set_param(h, 0x1007, path, sizeof(path));
  SmsbTables t{kKpps, nullptr};
  smsb_set_param(h, 0x2006, &t, sizeof(t));
  size_t at = 1;
  while (at + 3 <= size) {
    const uint32_t id = kSets[data[at] % std::size(kSets)];
    size_t n = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (n > size - at) n = size - at;
    // An exact-size copy: a read past the payload is caught.
    std::vector<uint8_t> payload(data + at, data + at + n);
    smsb_set_param(h, id, payload.empty() ? nullptr : payload.data(), static_cast<uint32_t>(n));
    at += n;
  }
  uint32_t q[2] = {};
  uint32_t got = 0;
  if (smsb_get_param(h, 0x201D, q, sizeof(q), &got) == 0) {
    // Data memories above 8 MiB are not built (the DSP has far less).
    if (q[0] <= (8u << 20)) {
      std::vector<uint64_t> memory(q[0] / 8 + 1);
      SmsbMemRecord m{memory.data(), q[0]};
      smsb_set_param(h, 0x201E, &m, sizeof(m));
      uint32_t w = 0;
      smsb_set_param(h, 0x0002, &w, sizeof(w));
      for (uint32_t id : kGets) {
        uint8_t out[512];
        smsb_get_param(h, id, out, sizeof(out), &got);
      }
      Frames(h, data, size, kFactor[data[0] & 3], io[6], io[8]);
      smsb_set_param(h, 0x201E, &m, 0);
    }
  }
  return 0;
}
