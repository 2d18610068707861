// The raw-data log stream writing accelerometer-sized records (12 data
// bytes, 19 on the stream) into packets handed to a debug log that accepts
// them, as bytes per second and as a ratio to a memcpy of the same bytes
// into a packet-sized buffer, measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vek/sensors/rdl/log_stream.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Two benchmarks move the same number of bytes per iteration, one through the log stream and one
// through plain memcpy, and main divides their times. The stream writes into a sink that accepts
// everything, so no packet is refused. The printed summary needs both results from one run.
VEK_BENCH_DRIVES(
    "accelerometer-sized records written by the raw-data log stream into packets for a debug log "
    "that accepts them",
    "a memcpy of the same bytes into a packet-sized buffer");

namespace {

using vek::sensors::rdl::CustomFieldDefine;
using vek::sensors::rdl::CustomTypeDefine;
using vek::sensors::rdl::LogStreamImpl;

constexpr size_t kRecords = 1024;
// Both byte rates are computed from this constant rather than from what the sink received, so it
// must follow the stream's record format: 12 of the 19 bytes are the floats.
constexpr size_t kRecordBytes = 19;  // header, length byte, three floats

class NullDebugLog : public vek::mf_services::debug_log::DebugLogServiceInterface {
 public:
  size_t MaxMessageSizeBytes() const override { return kMaxMessageSizeBytes; }
  pw::Status Log(LogTag, const void* data, size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return pw::OkStatus();
  }
  void RequestFlush() override {}
  uint64_t bytes = 0;
};

constexpr CustomFieldDefine kFields[] = {{'f', "x"}, {'f', "y"}, {'f', "z"}};
// The count 3 is given by hand and must match kFields, just as the fields must match the three
// floats in xyz.
constexpr CustomTypeDefine kType = {"accel", kFields, 3};

void BM_MemcpySameBytes(benchmark::State& state) {
  uint8_t source[kRecordBytes] = {0x5A, 1};
  uint8_t packet[246];
  size_t fill = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kRecords; ++i) {
      // A record that doesn't fit is split across packets. Twelve records fill 228 of 246 bytes,
      // so the thirteenth puts 18 bytes here and its last byte at the start of the next packet,
      // leaving fill at 1.
      const size_t first = std::min(kRecordBytes, sizeof(packet) - fill);
      std::memcpy(packet + fill, source, first);
      fill += first;
      if (fill == sizeof(packet)) {
        benchmark::DoNotOptimize(packet);
        fill = kRecordBytes - first;
        std::memcpy(packet, source + first, fill);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * kRecordBytes));
}
BENCHMARK(BM_MemcpySameBytes);

void BM_StreamRecords(benchmark::State& state) {
  NullDebugLog dls;
  LogStreamImpl stream(dls);
  stream.Reset();
  stream.LogStartSession(1);
  // LogBlob needs the id returned here, so the type is defined once, before the timed loop.
  const uint8_t id = stream.DefineType(1, &kType, 0).id;
  const float xyz[3] = {1.0f, 2.0f, 3.0f};
  uint64_t t = 2;
  for (auto _ : state) {
    for (size_t i = 0; i < kRecords; ++i) stream.LogBlob(t += 1000, id, xyz, sizeof(xyz));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * kRecordBytes));
}
BENCHMARK(BM_StreamRecords);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  const auto ref = ns.find("BM_MemcpySameBytes");
  const auto rdl = ns.find("BM_StreamRecords");
  // A benchmark filtered out on the command line has no entry; the summary is then skipped without
  // an error.
  if (ref == ns.end() || rdl == ns.end() || ref->second <= 0 || rdl->second <= 0) return 0;
  const double bytes = static_cast<double>(kRecords * kRecordBytes);
  // Bytes per nanosecond times 1e3 gives MB/s. The byte count cancels in the ratio, so above 1
  // means the stream outruns memcpy.
  std::printf("\nRaw-data log stream: %.1f MB/s for %zu-byte records, %.3f x memcpy (%.1f MB/s)\n",
              bytes / rdl->second * 1e3, kRecordBytes,
              (bytes / rdl->second) / (bytes / ref->second), bytes / ref->second * 1e3);
  return 0;
}
