// The IMU's sample road, measured twice.
//
// BM_WatermarkToAccelClient: the whole road on the host kernel. The chip
// model (accelerometer at 240 Hz, the fastest rate a client may ask) fills
// its FIFO and raises the watermark on INT1; the driver's interrupt hands
// it to the device worker, which reads the batch over the simulated SPI bus
// (the framework's SPI device, the driver's Io and register kit) and sorts
// and timestamps it on the batch worker; ImuSensor::PostSample and
// OnSample publish each sample as the framework's sample event, and the
// continuous reporter hands it to an AccelClient, whose callback reads the
// typed records. One iteration moves virtual time on by 100 ms (two
// watermark batches of 12 samples); the ratio printed after the run is the
// share of that virtual time the road takes in real time, with the samples
// per second it sustains. "heap_allocations" counts the allocations the
// firmware makes from the watermark to the client's callback, from the
// framework's heap and from the C++ heap; the chip model and its bus are
// simulated hardware and are left out (0 expected).
//
// BM_TdkWatermarkToAccelClient: the same road on the "evt1" builds' chip,
// the ICM45686 model and the TDK driver (accelerometer at 200 Hz, its
// fastest rate a client may ask; watermark batches of 8 frames, their times
// from the chip's 16-bit stamps). The ratio printed is its share of real
// time against the ST road's, both measured in this run; its heap
// allocations are counted the same way (0 expected).
//
// BM_WatermarkBatchToTypedSamples: the FIFO stage alone. One 255-word batch
// (timestamp, gyroscope and accelerometer slots at 3.84 kHz, as the chip
// model produces them) read from a stub HAL, sorted into slots, timestamped
// and turned into the typed records a client receives (ThreeAxesSample in
// m/s² or rad/s), against the batch's own period (85 slots at 3.84 kHz).

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "freertos_test_port.h"
#include "lsm6dsv256x_reg.h"
#include "pw_log/host_sink.h"
#include "sim_devices/sim_lsm6dsv256x.h"
#include "testing/imu_sim_fixture.h"
#include "testing/tdk_sim_fixture.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/st/lsm6dsv256x/fifo.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "vud/vud_mem.h"

VEK_BENCH_DRIVES(
    "the IMU's sample road on the host kernel: the chip model's watermark, the driver's interrupt, "
    "the SPI read, sorting and time stamps, the framework's sample events and an AccelClient's "
    "callback",
    "the virtual time it covers (real time), and the ST road for the TDK one");

namespace {

std::atomic<uint64_t> gAllocations{0};
std::atomic<bool> gCounting{false};

}  // namespace

// Counting replacements of the global allocation functions; they pair
// malloc with free by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (gCounting.load(std::memory_order_relaxed) &&
      !vek::sensors::imu::testing::InSimulatedHardware()) {
    gAllocations.fetch_add(1);
  }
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
  vud::VudErr ReadSampleExtended(ExtendedSensorType, RawSample&) override { return vud::kErrNone; }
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
  if (state.iterations() > 0 && elapsed > 0) gSamplesPerSecond = delivered.count / elapsed;
  state.SetItemsProcessed(static_cast<int64_t>(delivered.count));
  state.counters["samples_per_s"] = gSamplesPerSecond;
  state.counters["heap_allocations"] = static_cast<double>(gPathAllocations);
}
BENCHMARK(BM_WatermarkBatchToTypedSamples)->UseRealTime();

// --- The whole road: chip model to AccelClient ---

using vek::sensors::imu::testing::ImuSimFixture;
using vek::sensors::imu::testing::Model;

constexpr int64_t kAccelPeriodNs = 4166666;  // 240 Hz
constexpr double kAccelRateHz = 240.0;
constexpr uint32_t kIterationMs = 100;

// A slow tilt in x under gravity on z.
template <typename ChipModel>
typename ChipModel::Vec3 TiltTrace(uint64_t t_ns) {
  return {0.5 * std::sin(static_cast<double>(t_ns) * 1e-9), 0.0, 1.0};
}

// A driver's test set-up (bus, chip model, device, sensors) with an
// AccelClient streaming continuously every `period_ns`, driven by the
// benchmark.
template <typename Fixture, typename ChipModel, int64_t period_ns>
class AccelRoadOn : public Fixture {
 public:
  AccelRoadOn() {
    this->SetUpBus();
    if (this->HasFailure()) return;
    client_worker_ = this->NewWorker("client");
    SetImuSleepHook(&this->model_sleep_);
    this->model_.SetTrace(ChipModel::kAccel, &TiltTrace<ChipModel>);
    this->SetUpDeviceOk(true);
    if (this->HasFailure()) return;
    this->StartContinuous(client_, client_worker_.get(), period_ns);
    ready = !this->HasFailure();
  }
  ~AccelRoadOn() override {
    if (client_.started()) (void)client_.Stop();
    this->Settle();
    client_.Deinit();
    this->Settle();
    client_worker_ = nullptr;
    this->TearDownAll();
    SetImuSleepHook(nullptr);
  }
  void TestBody() override {}
  using Fixture::Run;

  bool ready = false;
  std::atomic<uint64_t> samples{0};
  std::atomic<uint64_t> out_of_order{0};

 private:
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  uint64_t last_timestamp_ = 0;
  float x_sum_ = 0;
  AccelClient client_{[this](AccelClient::Iterator* it) {
    while (const ThreeAxesSample* s = it->GetNext()) {
      if (s->timestamp <= last_timestamp_) out_of_order.fetch_add(1, std::memory_order_relaxed);
      last_timestamp_ = s->timestamp;
      x_sum_ += s->x;
      samples.fetch_add(1, std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize(x_sum_);
  }};
};
using AccelRoad = AccelRoadOn<ImuSimFixture, Model, kAccelPeriodNs>;

uint64_t FrameworkAllocations() {
  return vud::g_mem_stat_list[vud::kVudHeapMain].alloc_count.load();
}

// One road's figures: samples per second of real time, heap allocations.
struct RoadFigures {
  double samples_per_s = 0;
  uint64_t allocations = 0;
};

// Runs `Road` (an AccelRoadOn) for the benchmark's iterations of
// kIterationMs of virtual time each, its client streaming at `rate_hz`.
template <typename Road>
void RunRoad(benchmark::State& state, double rate_hz, RoadFigures& figures) {
  // The host's log sink formats on the heap; the firmware's does not.
  const pw::log_host::Sink previous = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  auto road = std::make_unique<Road>();
  if (!road->ready) {
    state.SkipWithError("set-up failed");
  } else {
    // The settling discard (or the gyroscope-free start) and the first
    // batch (spread from the start time) pass, and every pool on the road
    // is used once.
    road->Run(500);
    // The host kernel's record of every task switch is test instrumentation
    // the firmware's kernel does not have.
    vek::freertos::test::SetRecording(false);
    const uint64_t samples_before = road->samples.load();
    const uint64_t framework_before = FrameworkAllocations();
    gAllocations = 0;
    gCounting = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) road->Run(kIterationMs);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gCounting = false;
    vek::freertos::test::SetRecording(true);
    const uint64_t allocations = gAllocations.load() + FrameworkAllocations() - framework_before;
    const uint64_t delivered = road->samples.load() - samples_before;
    const double expected = static_cast<double>(state.iterations()) * kIterationMs * 1e-3 * rate_hz;
    if (static_cast<double>(delivered) < 0.95 * expected || road->out_of_order.load() != 0) {
      state.SkipWithError("samples were lost or out of order");
    }
    state.SetItemsProcessed(static_cast<int64_t>(delivered));
    if (elapsed > 0) figures.samples_per_s = static_cast<double>(delivered) / elapsed;
    figures.allocations = allocations;
    state.counters["samples_per_s"] = figures.samples_per_s;
    state.counters["heap_allocations"] = static_cast<double>(allocations);
  }
  road.reset();
  pw::log_host::SetSink(previous);
}

RoadFigures gRoad;

void BM_WatermarkToAccelClient(benchmark::State& state) {
  RunRoad<AccelRoad>(state, kAccelRateHz, gRoad);
}
BENCHMARK(BM_WatermarkToAccelClient)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- The TDK road: ICM45686 model to AccelClient ---

using vek::sensors::imu::testing::TdkSimFixture;
using vek::sensors::imu::testing::TdkSimModel;

constexpr int64_t kTdkAccelPeriodNs = 5000000;  // 200 Hz
constexpr double kTdkAccelRateHz = 200.0;

using TdkAccelRoad = AccelRoadOn<TdkSimFixture, TdkSimModel, kTdkAccelPeriodNs>;

RoadFigures gTdkRoad;

void BM_TdkWatermarkToAccelClient(benchmark::State& state) {
  RunRoad<TdkAccelRoad>(state, kTdkAccelRateHz, gTdkRoad);
}
BENCHMARK(BM_TdkWatermarkToAccelClient)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pw::log_host::ScopedCapture quiet;
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  const auto road = ns.find("BM_WatermarkToAccelClient/real_time");
  if (road != ns.end()) {
    std::printf(
        "watermark to AccelClient at 240 Hz (chip model, SPI, driver, framework, "
        "client), share of real time: %.6f; %.0f samples/s (%.0f x the sensor's rate); "
        "%llu heap allocations\n",
        road->second / (kIterationMs * 1e6), gRoad.samples_per_s,
        gRoad.samples_per_s / kAccelRateHz, static_cast<unsigned long long>(gRoad.allocations));
  }
  const auto tdk = ns.find("BM_TdkWatermarkToAccelClient/real_time");
  if (tdk != ns.end() && road != ns.end()) {
    std::printf(
        "TDK watermark to AccelClient at 200 Hz / ST road at 240 Hz, real time per "
        "100 ms of virtual time: %.3f (%.6f against %.6f); %.0f samples/s; "
        "%llu heap allocations\n",
        tdk->second / road->second, tdk->second / (kIterationMs * 1e6),
        road->second / (kIterationMs * 1e6), gTdkRoad.samples_per_s,
        static_cast<unsigned long long>(gTdkRoad.allocations));
  }
  const auto batch = ns.find("BM_WatermarkBatchToTypedSamples/real_time");
  if (batch != ns.end()) {
    std::printf(
        "255-word watermark batch (read, sorted, timestamped, typed) / its batch period: "
        "%.6f; %.0f samples/s; %llu heap allocations\n",
        batch->second / (85 * kSlotPeriodS * 1e9), gSamplesPerSecond,
        static_cast<unsigned long long>(gPathAllocations));
  }
  return 0;
}
