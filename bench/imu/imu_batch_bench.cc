// One watermark batch through the IMU's FIFO path: the interrupt handler
// reads the words (255 words: timestamp, gyroscope and accelerometer slots
// at 3.84 kHz, as the chip model produces them), sorts them into slots,
// timestamps every sample of both sensors and hands each to its sensor's
// callback, which turns it into the typed record a client receives
// (ThreeAxesSample in m/s² or rad/s). The reference measured in the same run
// is the batch's own period (85 slots at 3.84 kHz); the ratio printed after
// the run is the share of that period the work takes, with the samples per
// second the path sustains and the heap allocations it made (0 expected).

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "lsm6dsv256x_reg.h"
#include "pw_log/host_sink.h"
#include "vek/device/palvine/sim_lsm6dsv256x.h"
#include "vek/sensors/imu/st/lsm6dsv256x/fifo.h"

namespace {

std::atomic<uint64_t> gAllocations{0};
std::atomic<bool> gCounting{false};

}  // namespace

// Counting replacements of the global allocation functions; they pair
// malloc with free by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace vek::sensors::imu;
using namespace vek::sensors::imu::st::lsm6dsv256x;
using vek::device::palvine::host::Lsm6dsv256xModel;

constexpr uint16_t kWords = 255;
constexpr double kSlotPeriodS = 1.0 / 3840.0;

// The batch as the chip model makes it at 3.84 kHz.
std::vector<uint8_t> MakeBatch() {
  Lsm6dsv256xModel model;
  auto write = [&model](uint8_t reg, uint8_t value) {
    const uint8_t tx[2] = {reg, value};
    model.Transfer(tx, nullptr, 2, true);
  };
  write(LSM6DSV256X_CTRL1, 11);
  write(LSM6DSV256X_CTRL2, 11);
  write(LSM6DSV256X_FIFO_CTRL3, 11 | 11 << 4);
  write(LSM6DSV256X_FUNCTIONS_ENABLE, LSM6DSV256X_TIMESTAMP_EN);
  write(LSM6DSV256X_FIFO_CTRL4, 1 << 6 | LSM6DSV256X_STREAM_MODE);
  model.AdvanceTo(23000000);
  std::vector<uint8_t> tx(1 + kWords * 7, 0);
  std::vector<uint8_t> rx(tx.size(), 0);
  tx[0] = LSM6DSV256X_FIFO_DATA_OUT_TAG | 0x80;
  model.Transfer(tx.data(), rx.data(), tx.size(), true);
  return {rx.begin() + 1, rx.end()};
}

// The chip behind the HAL: every read returns the prepared batch.
class BatchHal : public Hal {
 public:
  explicit BatchHal(std::vector<uint8_t> batch) : batch_(std::move(batch)) {}
  vud::VudErr Init() override { return vud::kErrNone; }
  bool CheckChipId() override { return true; }
  bool SoftReset() override { return true; }
  vud::VudErr SetSamplingConfig(SensorType, const SensorConfig&) override { return vud::kErrNone; }
  vud::VudErr GetSamplingConfig(SensorType, SensorConfig&) override { return vud::kErrNone; }
  vud::VudErr ReadSample(SensorType, RawSample&) override { return vud::kErrNone; }
  vud::VudErr SyncSensorsSettings() override { return vud::kErrNone; }
  vud::VudErr SelfTest(bool, bool) override { return vud::kErrNone; }
  vud::VudErr ReadInterruptMask(uint8_t, uint8_t& mask) override {
    mask = 0;
    return vud::kErrNone;
  }
  vud::VudErr ConfigureMotionDetection(bool) override { return vud::kErrNone; }
  vud::VudErr EnableFifo(const FifoConfig&) override { return vud::kErrNone; }
  vud::VudErr DisableFifo() override { return vud::kErrNone; }
  vud::VudErr ReadFifo(uint8_t* buffer, uint16_t capacity, uint16_t& read,
                       uint16_t count) override {
    read = std::min<uint16_t>(std::min<uint16_t>(count, capacity), kWords);
    std::memcpy(buffer, batch_.data(), read * kFifoWordSize);
    pending_ = false;
    return vud::kErrNone;
  }
  vud::VudErr GetAvailableFifoSamples(uint16_t& count) override {
    count = pending_ ? kWords : 0;
    return vud::kErrNone;
  }
  vud::VudErr SetSamplingConfigExtended(ExtendedSensorType, const SensorConfig&) override {
    return vud::kErrNone;
  }
  vud::VudErr GetSamplingConfigExtended(ExtendedSensorType, SensorConfig&) override {
    return vud::kErrNone;
  }
  vud::VudErr ReadSampleExtended(ExtendedSensorType, RawSample&) override {
    return vud::kErrNone;
  }
  bool high_accuracy() const override { return false; }
  void Arm() { pending_ = true; }

 private:
  std::vector<uint8_t> batch_;
  bool pending_ = false;
};

class NoInterrupt : public Interrupt {
 protected:
  vud::VudErr DoEnable(uint8_t) override { return vud::kErrNone; }
  vud::VudErr DoDisable(uint8_t) override { return vud::kErrNone; }
};

class NoIo : public vek::sensors::IoBase {
 public:
  vud::VudErr ReadReg(uint16_t, uint8_t* data, uint32_t length) override {
    std::memset(data, 0, length);
    return vud::kErrNone;
  }
  vud::VudErr WriteReg(uint16_t, const uint8_t*, uint32_t) override { return vud::kErrNone; }
  vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  vud::VudErr Deinit() override { return vud::kErrNone; }
};

// The typed records as a client would receive them.
struct Delivered {
  std::array<ThreeAxesSample, 256> records{};
  uint32_t count = 0;
  void Add(uint64_t t, const RawSample& s, float scale) {
    records[count++ & 255] = {t, s.x * scale, s.y * scale, s.z * scale};
  }
};

double gBatchSeconds = 0;
double gSamplesPerSecond = 0;
uint64_t gPathAllocations = 0;

void BM_WatermarkBatchToTypedSamples(benchmark::State& state) {
  BatchHal hal(MakeBatch());
  NoInterrupt interrupt;
  NoIo io;
  Fifo fifo(hal, interrupt, io);
  Delivered delivered;
  static Delivered* sink = nullptr;
  sink = &delivered;
  (void)fifo.SetFifoSampleCallback(
      kFifoLowGAccel, [](uint64_t t, const RawSample& s) { sink->Add(t, s, 0.0047882f); });
  (void)fifo.SetFifoSampleCallback(
      kFifoGyro, [](uint64_t t, const RawSample& s) { sink->Add(t, s, 0.00122173f); });
  SensorConfig config;
  config.sampling_period_ns = 260416;
  if (fifo.Config(kFifoLowGAccel, config) != vud::kErrNone) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The gyroscope joins at the first watermark.
  (void)fifo.Config(kFifoGyro, config);
  // Two batches first: the second applies the gyroscope's pending update.
  uint64_t interrupt_ns = 1000000000;
  for (int i = 0; i < 2; ++i) {
    interrupt_ns += 85 * 260416;
    hal.Arm();
    fifo.InterruptHandler(0, interrupt_ns);
  }
  const uint64_t batch_ns = static_cast<uint64_t>(85 * kSlotPeriodS * 1e9);
  delivered.count = 0;
  gAllocations = 0;
  gCounting = true;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    interrupt_ns += batch_ns;
    hal.Arm();
    fifo.InterruptHandler(0, interrupt_ns);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gCounting = false;
  gPathAllocations = gAllocations.load();
  benchmark::DoNotOptimize(delivered.records.data());
  if (state.iterations() > 0 && elapsed > 0) {
    gBatchSeconds = elapsed / static_cast<double>(state.iterations());
    gSamplesPerSecond = delivered.count / elapsed;
  }
  state.counters["samples_per_s"] = gSamplesPerSecond;
  state.counters["heap_allocations"] = static_cast<double>(gPathAllocations);
}
BENCHMARK(BM_WatermarkBatchToTypedSamples)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  pw::log_host::ScopedCapture quiet;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gBatchSeconds > 0) {
    std::printf("255-word watermark batch (read, sorted, timestamped, typed) / its batch period: "
                "%.6f; %.0f samples/s; %llu heap allocations\n",
                gBatchSeconds / (85 * kSlotPeriodS), gSamplesPerSecond,
                static_cast<unsigned long long>(gPathAllocations));
  }
  return 0;
}
