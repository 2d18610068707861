// One FIFO batch of 345 words through the front end's reader: read from the
// register access (a register file standing for the bus, the wire's byte
// order undone per word), decoded with its tags, each sample put into a
// sample-cache record, and the caches flushed to a publisher, as the device
// does at every FIFO interrupt. The reference measured in the same run is
// the batch's own period: 345 PPG frames at 1 kHz (one word a frame), the
// fastest rate the front end's registry allows. The ratio printed after the
// run is the share of the batch period the work takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/acquisition_state.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "one 345-word FIFO batch through the front end's reader as the device's FIFO interrupt runs it "
    "(register access over a register file standing for the bus, tag decoding, sample caches, "
    "publisher)",
    "the batch's own period, 345 PPG frames at 1 kHz");

namespace {

using namespace vek::sensors::afe::ti;

constexpr uint32_t kWords = 345;
constexpr int64_t kFramePeriodNs = 1000000;  // 1 kHz
constexpr double kBatchPeriodS = kWords * kFramePeriodNs / 1e9;

class BatchIo : public vek::sensors::IoBase {
 public:
  BatchIo() {
    for (uint32_t i = 0; i < kWords; ++i) {
      const uint32_t word = 1u << 23 | ((0x1000 + i * 8) & 0x7FFFFE);  // frame sync, PPG
      wire_[3 * i] = static_cast<uint8_t>(word >> 16);
      wire_[3 * i + 1] = static_cast<uint8_t>(word >> 8);
      wire_[3 * i + 2] = static_cast<uint8_t>(word);
    }
  }
  vud::VudErr ReadReg(uint16_t address, uint8_t* out, uint32_t length) override {
    if (address != 0xFF) {
      for (uint32_t i = 0; i < length; ++i) out[i] = 0;
      return vud::kErrNone;
    }
    for (uint32_t i = 0; i + 3 <= length && i + 3 <= sizeof(wire_); i += 3) {
      IoImplBase::ToggleEndianness(out + i, wire_ + i, 3);
    }
    return vud::kErrNone;
  }
  vud::VudErr WriteReg(uint16_t, const uint8_t*, uint32_t) override { return vud::kErrNone; }
  vud::VudErr ChangeRegisterPage(uint8_t) override { return vud::kErrNone; }
  void SetRegisterSize(uint8_t) override {}
  uint8_t GetRegisterSize() override { return 3; }
  vud::VudErr EnableReadMode(bool) override { return vud::kErrNone; }
  vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  vud::VudErr Deinit() override { return vud::kErrNone; }

 private:
  uint8_t wire_[3 * kWords];
};

struct Record {
  uint64_t timestamp_ns = 0;
  int32_t value = 0;
};

double gBatchSeconds = 0;

void BM_FifoBatchReadDecodeCacheFlush(benchmark::State& state) {
  BatchIo io;
  gen2::afe4510::AdcRdyInterruptImpl interrupt(io, 0, Interrupt::kTypeStatus, false);
  gen2::afe4510::FifoImpl fifo(io, interrupt);
  SamplingConfigRegistry registry;
  PpgConfig ppg_config;
  gen2::PhaseManagerImpl phases(io);
  phases.SetPpgConfig(&ppg_config);
  gen2::afe4510::ClockModeRegistry clocks(io);
  gen2::afe4510::PpgAcquisitionState ppg(io, phases, registry, clocks);
  registry.Enable(SensorType::kPpg, true);
  registry.config(SensorType::kPpg) = {kFramePeriodNs, 344 * kFramePeriodNs, 1, 0};
  ppg.SetEffectiveSensorMask(SensorBit(SensorType::kPpg));
  if (ppg.Configure() != vud::kErrNone || fifo.Init() != vud::kErrNone ||
      fifo.Start(ppg) != vud::kErrNone) {
    state.SkipWithError("set-up failed");
    return;
  }
  static cache::AsyncSampleCache<Record, kWords> cache_storage("bench");
  cache::AsyncSampleCache<Record, kWords>& records = cache_storage;
  uint64_t published = 0;
  records.SetPublisher([&published](Record& r) {
    published += static_cast<uint32_t>(r.value);
    return vud::kErrNone;
  });
  fifo.RegisterSampleCallback(SensorType::kPpg, [&records](const FifoSample& sample) {
    Record* record = nullptr;
    if (records.AcquireSample(record) != vud::kErrNone) return;
    record->timestamp_ns = sample.timestamp_ns;
    record->value = sample.value;
    records.ReleaseSample(*record);
  });
  uint64_t interrupt_ns = 1000000000;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    interrupt_ns += kWords * kFramePeriodNs;
    fifo.UpdateInterruptTimes(interrupt_ns, true);
    if (fifo.ReadSamples(kWords) != vud::kErrNone ||
        fifo.RunSampleCallbacks(kWords) != vud::kErrNone) {
      state.SkipWithError("batch failed");
      return;
    }
    records.Flush();
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(published);
  if (state.iterations() > 0) gBatchSeconds = elapsed / static_cast<double>(state.iterations());
  state.counters["batch_period_s"] = kBatchPeriodS;
}
BENCHMARK(BM_FifoBatchReadDecodeCacheFlush)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  pw::log_host::ScopedCapture quiet;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gBatchSeconds > 0) {
    std::printf("345-word FIFO batch (read, decoded, cached, flushed) / its batch period: %.6f\n",
                gBatchSeconds / kBatchPeriodS);
  }
  return 0;
}
