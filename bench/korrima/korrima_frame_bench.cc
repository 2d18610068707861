// One frame of the link through the LLC's frame code: encoded (header,
// 1024 payload bytes, sequence, check), checked and decoded (type, length,
// sequence, payload out), with the firmware's check on the CRC engine (on
// the host, the simulated engine's carry-less-multiply CRC-32); as a
// ratio to a memcpy and a zlib crc32 of the same 1032 bytes measured in the
// same run, and again with the two run in alternation.

#include <benchmark/benchmark.h>

#include <zlib.h>
#include "vek_bench/time_reporter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "krm/llc/frame.h"
#include "krm/platform/frame_check.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "one link frame through the LLC's frame code alone (encoded, checked and decoded, the check on "
    "the simulated CRC engine): a shortcut that leaves the MAC and the transport out",
    "a memcpy and a zlib crc32 of the same 1032 bytes");

namespace {

uint8_t g_payload[krm_llc_kMaxPayload];
uint8_t g_out[krm_llc_kMaxPayload];
krm_llc_Frame g_frame;
uint8_t g_copy[krm_llc_kFrameSize];
double g_alternated_ratio = 0.0;

void FillPayload() {
  for (size_t i = 0; i < sizeof(g_payload); ++i) g_payload[i] = static_cast<uint8_t>(i * 13 + 7);
}

// The reference: a copy of the frame and a zlib crc32 of the copy.
void ReferenceOnce() {
  std::memcpy(g_copy, &g_frame, sizeof(g_frame));
  benchmark::DoNotOptimize(crc32(0L, g_copy, sizeof(g_copy)));
  benchmark::ClobberMemory();
}

// One frame encoded, checked and decoded.
void FrameOnce(uint8_t& sequence) {
  const auto check = &krm::platform::vek::FrameCheck;
  // Encode.
  krm_llc_Frame_Start(g_frame, krm_llc_FrameType_Data | krm_llc_kHeaderFromMcu, 18,
                      krm_llc_kMaxPayload);
  std::memcpy(g_frame.payload, g_payload, sizeof(g_payload));
  krm_llc_Frame_Seal(g_frame, sequence, sequence, check);
  // Check.
  const bool ok = krm_llc_Frame_CheckOk(g_frame, check) && krm_llc_Frame_LengthValid(g_frame);
  // Decode.
  const uint32_t length = krm_llc_Frame_Length(g_frame);
  const uint8_t type = krm_llc_Frame_Type(g_frame);
  benchmark::DoNotOptimize(krm_llc_Frame_TxSequence(g_frame) + type);
  if (ok) std::memcpy(g_out, g_frame.payload, length);
  benchmark::ClobberMemory();
  sequence = static_cast<uint8_t>((sequence + 1) & 3);
}

void BM_MemcpyAndZlibCrc32(benchmark::State& state) {
  FillPayload();
  std::memcpy(&g_frame, g_payload, sizeof(g_payload));
  for (auto _ : state) ReferenceOnce();
}
BENCHMARK(BM_MemcpyAndZlibCrc32);

void BM_LlcFrameEncodeCheckDecode(benchmark::State& state) {
  FillPayload();
  uint8_t sequence = 0;
  for (auto _ : state) FrameOnce(sequence);
}
BENCHMARK(BM_LlcFrameEncodeCheckDecode);

// The frame and the reference in alternation, a batch of each per
// iteration, so that both see the same machine: the counter is the ratio
// of their times.
void BM_LlcFrameRatio(benchmark::State& state) {
  FillPayload();
  constexpr int kBatch = 64;
  using Clock = std::chrono::steady_clock;
  Clock::duration frames{}, references{};
  uint8_t sequence = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) FrameOnce(sequence);
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) ReferenceOnce();
    const auto t2 = Clock::now();
    frames += t1 - t0;
    references += t2 - t1;
  }
  state.counters["ratio"] = references.count() > 0 ? static_cast<double>(frames.count()) /
                                                         static_cast<double>(references.count())
                                                   : 0.0;
  g_alternated_ratio = state.counters["ratio"];
}
BENCHMARK(BM_LlcFrameRatio);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  const auto ref = ns.find("BM_MemcpyAndZlibCrc32");
  const auto llc = ns.find("BM_LlcFrameEncodeCheckDecode");
  if (ref == ns.end() || llc == ns.end() || ref->second <= 0) return 0;
  std::printf(
      "\nLLC encode + check + decode of one 1032-byte frame: %.1f ns, %.2f x memcpy + "
      "zlib crc32 (%.1f ns)\n",
      llc->second, llc->second / ref->second, ref->second);
  if (g_alternated_ratio > 0) {
    std::printf(
        "in alternation with the reference: %.2f x memcpy + zlib crc32 (target: at most 1.50 x)\n",
        g_alternated_ratio);
  }
  return 0;
}
