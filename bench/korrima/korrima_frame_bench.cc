// One frame of the link through the LLC's frame code: encoded (header,
// 1024 payload bytes, sequence, check), checked and decoded (type, length,
// sequence, payload out), with the firmware's check on the CRC engine; as a
// ratio to a memcpy and a zlib crc32 of the same 1032 bytes measured in the
// same run.

#include <benchmark/benchmark.h>

#include "vek_bench/time_reporter.h"
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "krm/llc/frame.h"
#include "vek/device/palvine/integrity_checker.h"

namespace {

uint8_t g_payload[krm_llc_kMaxPayload];
uint8_t g_out[krm_llc_kMaxPayload];
krm_llc_Frame g_frame;
uint8_t g_copy[krm_llc_kFrameSize];

void FillPayload() {
  for (size_t i = 0; i < sizeof(g_payload); ++i) g_payload[i] = static_cast<uint8_t>(i * 13 + 7);
}

void BM_MemcpyAndZlibCrc32(benchmark::State& state) {
  FillPayload();
  std::memcpy(&g_frame, g_payload, sizeof(g_payload));
  for (auto _ : state) {
    std::memcpy(g_copy, &g_frame, sizeof(g_frame));
    benchmark::DoNotOptimize(crc32(0L, g_copy, sizeof(g_copy)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyAndZlibCrc32);

void BM_LlcFrameEncodeCheckDecode(benchmark::State& state) {
  FillPayload();
  const auto check = &vek::device::palvine::system::IntegrityChecker;
  uint8_t sequence = 0;
  for (auto _ : state) {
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
}
BENCHMARK(BM_LlcFrameEncodeCheckDecode);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto ref = ns.find("BM_MemcpyAndZlibCrc32");
  const auto llc = ns.find("BM_LlcFrameEncodeCheckDecode");
  if (ref == ns.end() || llc == ns.end() || ref->second <= 0) return 0;
  std::printf(
      "\nLLC encode + check + decode of one 1032-byte frame: %.1f ns, %.2f x memcpy + "
      "zlib crc32 (%.1f ns)\n",
      llc->second, llc->second / ref->second, ref->second);
  return 0;
}
