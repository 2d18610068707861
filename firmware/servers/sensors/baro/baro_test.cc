// The CDPB22 driver and its sensors on the chip model: published pressure
// against the scene (FIFO and direct paths), rate codes, FIFO polling,
// compensation and jump correction, identity, serial number, stalls, the
// idle state and shutdown.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pw_i2c/initiator.h"
#include "sim_devices/sim_cdpb22.h"
#include "vek/sensors/barometer/cdpb22/sensor.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::barometer::cdpb22 {
namespace {

using Model = device::palvine::host::Cdpb22Model;
using Scene = device::palvine::host::PressureScene;
using Props = std::vector<std::pair<std::string, std::string>>;

// Carries the driver's I2C traffic to the chip model. Before each transfer it moves the model to
// the framework's current time, so a register read sees the measurements due by then.
class ModelBus : public pw::i2c::Initiator {
 public:
  explicit ModelBus(Model& m) : m_(m) {}

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    // Answers only at 0x77, the bus_addr that BringUp puts in the registry.
    if (address.GetSevenBit() != 0x77) return pw::Status::Unavailable();
    m_.AdvanceTo(vud::VudGetCurrentTimeNs());
    // Written bytes go first, so a combined transfer sets the register address and then reads from
    // it. An empty span skips its half.
    if (!tx.empty() && !m_.Write(reinterpret_cast<const uint8_t*>(tx.data()), tx.size()))
      return pw::Status::Unavailable();
    if (!rx.empty() && !m_.Read(reinterpret_cast<uint8_t*>(rx.data()), rx.size()))
      return pw::Status::Unavailable();
    return pw::OkStatus();
  }
  Model& m_;
};

// An override replaces the value of a key already listed and is appended otherwise, so an
// overridden key is not set twice on the node.
void Override(Props& props, const Props& overrides) {
  for (const auto& o : overrides) {
    bool found = false;
    for (auto& p : props) {
      if (p.first == o.first) {
        p.second = o.second;
        found = true;
      }
    }
    if (!found) props.push_back(o);
  }
}

// The framework takes a device that is not found as absent; its own
// bring-up answers 7.
struct ProbedDevice : Device {
  using Device::Device;
  using Device::InternalInit;
};

// Runs the driver and both sensors against the chip model. A test shapes the scene, calls BringUp,
// starts a channel and lets Run pass the time; the samples collect in published_ and temps_.
// Starts, stops and init calls go through OnWorker, since the driver's timers run on that worker
// too.
class BaroTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudI2cMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekI2cControllerMgr::Init(initiators_), vud::kErrNone);
    // The hook turns the driver's waits into entries of sleeps_, so bring-up does not block in
    // VudSleepNs.
    SetBaroSleepHook(&sleep_);
    // The lambda reads base_hpa_ and slope_hpa_per_s_ when it is called, so a test may change them
    // after BringUp.
    scene_.pressure_hpa = [this](uint64_t t) { return Truth(t); };
    scene_.temperature_c = [](uint64_t) { return 30.0; };
  }

  // Sampling stops on the worker first, while the device and the bus still work. The sensors are
  // taken down before the device, the worker is released after its last task, and the managers go
  // in the reverse order of SetUp. device_ is null if a test ended before BringUp made one.
  void TearDown() override {
    if (device_) {
      OnWorker([&] {
        (void)pressure_.StopSampling();
        (void)temp_.StopSampling();
      });
    }
    pressure_.Deinit();
    temp_.Deinit();
    if (device_) device_->Deinit();
    Settle();
    SetBaroSleepHook(nullptr);
    device_ = nullptr;
    worker_ = nullptr;
    nodes_.clear();
    vud::VudVekI2cControllerMgr::Deinit();
    vud::VudI2cMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }

  // With a base of 950 and a slope of 4, t = 2 s gives 958 hPa.
  double Truth(uint64_t t) const {
    return base_hpa_ + slope_hpa_per_s_ * static_cast<double>(t) / 1e9;
  }

  void Node(const std::string& path, const Props& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node), vud::kErrNone);
    for (const auto& [k, v] : props)
      ASSERT_EQ(node->SetProp(k.c_str(), v.c_str(), false), vud::kErrNone);
    nodes_.push_back(node);
  }

  // The built-in registry's nodes with `device` and `pressure` overrides.
  vud::VudErr BringUp(const Props& device = {}, const Props& pressure = {}) {
    // The defaults give FIFO mode with the serial check on and overpressure compensation off. A
    // passive_rate_hz of 0 on the temp node makes passive temperature take pressure's interval.
    Props dev = {{"bus_name", "vek_i2c_12"}, {"bus_freq_hz", "400000"},
                 {"bus_addr", "0x77"},       {"orientation_transform", "1 2 3"},
                 {"shutdown_mode", "0"},     {"fifo_enabled", "1"},
                 {"polling_rate", "2"},      {"check_serial", "1"}};
    Override(dev, device);
    Node("/dev/cdpb22/0", dev);
    Props prs = {{"oversample_factor", "2"},
                 {"ovp_enable", "0"},
                 {"ovp_coeffs", "0 0 0 0"},
                 {"fac_cal_transform", "1.0 0.0"}};
    Override(prs, pressure);
    Node("/dev/cdpb22/0/pressure", prs);
    Node("/dev/cdpb22/0/temp", {{"oversample_factor", "2"}, {"passive_rate_hz", "0"}});
    worker_ = NewWorker("baro");
    // AdoptRef takes over the reference that new created. The worker is shared instead, so the
    // wrappers below add a reference of their own and worker_ keeps its own.
    device_ = refcount::AdoptRef<Device>(new ProbedDevice(config_, io_, {}));
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    pressure_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    temp_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    pressure_.SetPublishObserver([this](const Sample& s) { published_.push_back(s); });
    temp_.SetPublishObserver([this](const Sample& s) { temps_.push_back(s); });
    vud::VudErr result = vud::kErrNone;
    OnWorker([&] { result = device_->Init(nullptr, nodes_[0].get()); });
    // An unknown type means the chip did not identify itself. The sensors are then left
    // uninitialised, and WrongProductIdIsNotFound checks that they report unavailable.
    if (result != vud::kErrNone || device_->device_type() == kUnknown) return result;
    OnWorker([&] { result = pressure_.Init(device_.get(), nodes_[0].get()); });
    if (result != vud::kErrNone) return result;
    OnWorker([&] { result = temp_.Init(device_.get(), nodes_[0].get()); });
    return result;
  }

  vud::VudErr Start(SensorType type, uint64_t period_ns, uint64_t latency_ns = 0) {
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] { r = device_->OnStartSampling(type, period_ns, latency_ns); });
    return r;
  }
  vud::VudErr Stop(SensorType type) {
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] { r = device_->OnStopSampling(type); });
    return r;
  }

  // Callers capture locals by reference and read them on the next line, so fn has to finish before
  // this returns.
  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Time moves in 1 ms steps with a settle after each, so a timer handler that reads the clock
  // gets a time close to when it was due.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      AdvanceMs(1);
      Settle();
    }
  }

  BaroMetrics& metrics() { return GetBaroMetricGroup(); }

  double base_hpa_ = 1013.25;
  double slope_hpa_per_s_ = 0;
  Scene scene_;
  // model_ takes the address of scene_, bus_ refers to model_, and initiators_ points to bus_.
  // Members are built in the order declared here and destroyed in reverse, so the order must stay.
  Model model_{&scene_};
  ModelBus bus_{model_};
  // 12 is the controller number in the registry's bus_name, vek_i2c_12.
  std::array<vud::VudVekI2cInitiatorEntry, 1> initiators_{{{12, &bus_}}};
  DeviceConfig config_;
  I2cIoImpl io_;
  // Without the base's hourly timer, which outlives the fixture's framework;
  // the test runs the six-hour check itself.
  PressureSensor pressure_{config_, /*telemetry_timer=*/false};
  TempSensor temp_{config_};
  std::vector<uint64_t> sleeps_;
  // SetBaroSleepHook keeps a pointer to this member, so TearDown has to clear it before the
  // fixture goes.
  SleepHook sleep_ = [this](uint64_t ns) { sleeps_.push_back(ns); };
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<Device> device_;
  std::vector<Sample> published_;
  std::vector<Sample> temps_;
};

TEST(BaroUnits, RateCodes) {
  struct Case {
    uint64_t period_ns;
    uint8_t code;
  };
  // For 100 ms, 125 ms (code 3) is too long and 62.5 ms (code 4) fits. 333 ms takes 250 ms, code
  // 2. Periods of 1 s and more stay at code 0, and 10 ms stops at code 4 because 62.5 ms is the
  // floor passed in.
  for (const Case& c : {Case{100'000'000, 4}, Case{333'333'333, 2}, Case{1'000'000'000, 0},
                        Case{5'000'000'000, 0}, Case{10'000'000, 4}}) {
    EXPECT_EQ(RateCodeForPeriod(c.period_ns, 62'500'000), c.code) << c.period_ns;
  }
  // Without the polling floor the code stops at 8.
  EXPECT_EQ(RateCodeForPeriod(1, 0), 8);
}

TEST(BaroUnits, Overpressure) {
  OverpressureCompensationProcessor ovp;
  // At 600 hPa the term is (1225 - 700) / 100 = 5.25, giving 594.75. At 700 hPa it is (900 - 600)
  // / 100 = 3, giving 697.
  ovp.SetCoefficients(0.01f, 2.0f);
  // 600 hPa uses x = -350; 700 hPa x = -300; 1000 and above unchanged.
  EXPECT_FLOAT_EQ(ovp.Apply(600.0f), 600.0f - (0.01f * 350 * 350 - 2.0f * 350) / 100.0f);
  EXPECT_FLOAT_EQ(ovp.Apply(700.0f), 700.0f - (0.01f * 300 * 300 - 2.0f * 300) / 100.0f);
  EXPECT_FLOAT_EQ(ovp.Apply(1000.0f), 1000.0f);
  EXPECT_FLOAT_EQ(ovp.Apply(1050.0f), 1050.0f);
}

TEST(BaroUnits, CoefficientsUnpackAsTheModelPacks) {
  Model model;
  uint8_t bytes[18];
  // Writing the register number alone sets where the next read starts.
  const uint8_t reg = 0x10;
  ASSERT_TRUE(model.Write(&reg, 1));
  ASSERT_TRUE(model.Read(bytes, sizeof(bytes)));
  const Coefficients c = UnpackCoefficients(bytes);
  EXPECT_EQ(c.c0, Model::kC0);
  EXPECT_EQ(c.c1, Model::kC1);
  EXPECT_EQ(c.c00, Model::kC00);
  EXPECT_EQ(c.c10, Model::kC10);
  EXPECT_EQ(c.c01, Model::kC01);
  EXPECT_EQ(c.c11, 0);
}

// A scene's stall: measurements due before its time still happen, none
// after it until a soft reset.
TEST(BaroUnits, ModelStallsAtItsTimeUntilASoftReset) {
  Model model;
  model.StallAt(2'500'000'000);
  const uint8_t measure[] = {0x08, 0x07};  // 1 Hz on both channels
  ASSERT_TRUE(model.Write(measure, sizeof(measure)));
  auto ready_after = [&](uint64_t t) {
    model.AdvanceTo(t);
    const bool ready = (model.Register(0x08) & 0x10) != 0;
    // Clears both ready bits, so the next call reports only a measurement made after this one.
    model.Poke(0x08, static_cast<uint8_t>(model.Register(0x08) & ~0x30));
    return ready;
  };
  EXPECT_TRUE(ready_after(2'600'000'000));  // the measurement at 2 s
  EXPECT_FALSE(ready_after(6'000'000'000));
  const uint8_t reset[] = {0x0C, 0x09};
  ASSERT_TRUE(model.Write(reset, sizeof(reset)));
  // The reset dropped the measurement mode, so it is set again. At 1 Hz from 6 s the next
  // measurement is due at 7 s.
  ASSERT_TRUE(model.Write(measure, sizeof(measure)));
  EXPECT_TRUE(ready_after(7'100'000'000));
}

TEST(BaroUnits, OneJumpCorrectedAfterConfigurationThenCounted) {
  SampleProcessor p;
  BaroMetrics& m = GetBaroMetricGroup();
  // The metric group is one static object shared by the whole test program, so the test compares
  // differences and not totals.
  const uint32_t errors = m.pressure_errors.value();
  const uint32_t corrections = m.pressure_corrections.value();
  const uint32_t jumps = m.pressure_jumps.value();
  p.AllowCorrection(kPressure);
  // 1006 is 6 away from the last value: the one correction returns 1000 and keeps it as the
  // baseline. 1012 is then 12 away with no correction left, so it passes and becomes the baseline,
  // and 1013 is within the limit.
  EXPECT_FLOAT_EQ(p.ApplyCorrection(kPressure, 1000.0f, 0.1f), 1000.0f);
  EXPECT_FLOAT_EQ(p.ApplyCorrection(kPressure, 1006.0f, 0.2f), 1000.0f);  // corrected
  EXPECT_FLOAT_EQ(p.ApplyCorrection(kPressure, 1012.0f, 0.3f), 1012.0f);  // delivered
  EXPECT_FLOAT_EQ(p.ApplyCorrection(kPressure, 1013.0f, 0.3f), 1013.0f);  // no step
  EXPECT_EQ(m.pressure_errors.value() - errors, 2u);
  EXPECT_EQ(m.pressure_corrections.value() - corrections, 1u);
  EXPECT_EQ(m.pressure_jumps.value() - jumps, 1u);
}

TEST_F(BaroTest, WrongProductIdIsNotFound) {
  // 0x12 is neither 0x10 nor 0x11, the ids that DeviceTypeFromId knows.
  model_.Poke(0x0D, 0x12);
  const uint32_t bad = metrics().bad_device_id.value();
  ASSERT_EQ(BringUp(), vud::kErrNone);  // absent: no sensors
  EXPECT_EQ(metrics().bad_device_id.value(), bad + 1);
  EXPECT_EQ(device_->device_type(), kUnknown);
  EXPECT_FALSE(pressure_.IsAvailable());
  vud::VudErr r = vud::kErrNone;
  // Runs after the metric check above, because this second probe counts another bad id.
  OnWorker([&] { r = static_cast<ProbedDevice*>(device_.get())->InternalInit(); });
  EXPECT_EQ(r, vud::kErrNotFound);
}

TEST_F(BaroTest, BringUpIdlesTheChipAndChecksTheSerial) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  EXPECT_EQ(device_->device_type(), kCdpb22);
  EXPECT_EQ(device_->serial(), Model::kSerial);
  EXPECT_EQ(SerialNumberStat().value(), Model::kSerial);
  // The row is the serial as eight hex digits, so the leading zero stays.
  EXPECT_STREQ(device_->telemetry().row(), "01234567");
  // Nothing registered: golden calibration.
  EXPECT_TRUE(device_->golden_calibration());
  EXPECT_EQ(model_.Register(0x08) & 0x07, 0);
  EXPECT_FALSE(device_->polling());
  EXPECT_TRUE(pressure_.IsAvailable());
}

TEST_F(BaroTest, RegisteredSerialUsesTheChipsCalibration) {
  Node(kSerialRegistryPath, {{"serial", "01234567"}});
  ASSERT_EQ(BringUp(), vud::kErrNone);
  EXPECT_FALSE(device_->golden_calibration());
}

TEST_F(BaroTest, FifoPressureFollowsTheScene) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  slope_hpa_per_s_ = 0.5;  // a slow climb: 0.03 hPa a sample at 16 Hz
  // 100 ms becomes code 4, which is 62.5 ms or 16 Hz. Passive temperature copies it, so 32 samples
  // a second enter the FIFO and 28 of them take 28 * 31.25 ms = 875 ms, less than the latency of
  // either channel.
  ASSERT_EQ(Start(kPressure, 100'000'000, 2'000'000'000), vud::kErrNone);
  EXPECT_EQ(device_->record(kPressure).rate_code, 4);
  EXPECT_EQ(device_->record(kPressure).rate_hz, 16u);
  EXPECT_EQ(device_->polling_interval_ns(), 875'000'000u);
  Run(10'000);
  // 10 s at 16 Hz would be 160 samples; those measured after the last poll are still in the FIFO.
  ASSERT_GT(published_.size(), 140u);
  uint64_t last = 0;
  for (const Sample& s : published_) {
    EXPECT_NEAR(s.value, Truth(s.timestamp), 0.1) << s.timestamp;
    EXPECT_GT(s.timestamp, last);
    last = s.timestamp;
  }
  EXPECT_GT(temps_.size(), 0u);  // temperature ran passively, nobody asked for it
  EXPECT_TRUE(temps_.empty() || std::fabs(temps_.back().value - 30.0f) < 0.01f);
}

TEST_F(BaroTest, FifoTimestampsWithinOneChipPeriod) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  slope_hpa_per_s_ = 4.0;  // the value tells when it was measured
  base_hpa_ = 950.0;
  ASSERT_EQ(Start(kPressure, 62'500'000, 2'000'000'000), vud::kErrNone);
  Run(6'000);
  ASSERT_GT(published_.size(), 80u);
  for (size_t i = 1; i < published_.size(); ++i) {
    const Sample& s = published_[i];
    // Inverts Truth to get the measuring time back. At 4 hPa/s one chip period of 62.5 ms is 0.25
    // hPa, and the tolerance below is that one period.
    const double measured_s = (s.value - base_hpa_) / slope_hpa_per_s_;
    EXPECT_NEAR(measured_s, static_cast<double>(s.timestamp) / 1e9, 0.0625) << i;
  }
}

TEST_F(BaroTest, FifoPollingIntervalFromRatesAndLatency) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  struct Case {
    uint64_t latency_ns;
    uint64_t polling_ns;
  };
  // Two channels at 16 Hz allow 875 ms. A latency of 500 ms is shorter and wins, 10 ms is raised
  // to the 62.5 ms minimum, and 0 polls at the sample interval, which is 62.5 ms as well.
  for (const Case& c : {Case{2'000'000'000, 875'000'000}, Case{500'000'000, 500'000'000},
                        Case{10'000'000, 62'500'000}, Case{0, 62'500'000}}) {
    ASSERT_EQ(Start(kTemperature, 62'500'000, c.latency_ns), vud::kErrNone);
    ASSERT_EQ(Start(kPressure, 62'500'000, c.latency_ns), vud::kErrNone);
    EXPECT_EQ(device_->record(kTemperature).rate_hz, 16u);
    EXPECT_EQ(device_->polling_interval_ns(), c.polling_ns) << c.latency_ns;
  }
}

TEST_F(BaroTest, DirectModePublishesAndIdlesWhenStopped) {
  ASSERT_EQ(BringUp({{"fifo_enabled", "0"}}), vud::kErrNone);
  ASSERT_EQ(Start(kPressure, 250'000'000), vud::kErrNone);
  // 250 ms is exactly code 2, and a polling_rate of 2 polls twice per sample.
  EXPECT_EQ(device_->polling_interval_ns(), 125'000'000u);
  EXPECT_EQ(model_.Register(0x08) & 0x07, 7);
  Run(3'000);
  ASSERT_GT(published_.size(), 8u);
  for (const Sample& s : published_) EXPECT_NEAR(s.value, Truth(s.timestamp), 0.1);
  ASSERT_EQ(Stop(kPressure), vud::kErrNone);
  // Nothing requested: the chip is idled at once, not left measuring.
  EXPECT_EQ(model_.Register(0x08) & 0x07, 0);
  EXPECT_FALSE(device_->polling());
  EXPECT_FALSE(device_->idle_timer_running());
}

TEST_F(BaroTest, FifoModeIdlesAfterTwoSeconds) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Start(kPressure, 62'500'000, 0), vud::kErrNone);
  Run(500);
  ASSERT_EQ(Stop(kPressure), vud::kErrNone);
  EXPECT_TRUE(device_->idle_timer_running());
  // The chip goes on measuring until the idle timer fires; that step also flushes its FIFO.
  EXPECT_EQ(model_.Register(0x08) & 0x07, 7);
  Run(2'100);
  EXPECT_EQ(model_.Register(0x08) & 0x07, 0);
  EXPECT_EQ(model_.fifo_level(), 0u);
}

TEST_F(BaroTest, DirectModeStallRecoversBySoftReset) {
  ASSERT_EQ(BringUp({{"fifo_enabled", "0"}}), vud::kErrNone);
  ASSERT_EQ(Start(kPressure, 250'000'000), vud::kErrNone);
  Run(1'000);
  const size_t before = published_.size();
  ASSERT_GT(before, 0u);
  const uint32_t stalls = metrics().stall_count.value();
  // At one poll every 125 ms, 12 misses make a stall, about 1.5 s in. Counting then pauses for 1
  // s, and 12 more misses bring the second stall near 4 s, inside the 5 s run.
  model_.SetStalled(true);
  // The first stall cycles the channels (the chip stays stalled), the
  // second, after the 1 s stall timer, resets the chip.
  Run(5'000);
  EXPECT_EQ(metrics().stall_count.value(), stalls + 2);
  EXPECT_GE(model_.soft_resets(), 1u);  // the second stage resets the chip, which clears the stall
  Run(2'000);
  EXPECT_GT(published_.size(), before + 4);
  EXPECT_EQ(model_.Register(0x08) & 0x07, 7);
}

TEST_F(BaroTest, InvalidSampleIsRejectedAndNotPublished) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  Sample s;
  s.valid = 0;
  s.value = 1000;
  vud::VudErr r = vud::kErrNone;
  // The sample goes straight to the sensor, past the device, which sets valid to 1 on what it
  // sends.
  OnWorker([&] { r = pressure_.OnSample(s); });
  EXPECT_EQ(r, vud::kErrInvalidArg);
  EXPECT_EQ(pressure_.published(), 0u);
}

TEST_F(BaroTest, ShutdownThroughSensorModeRefusesStarts) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  int32_t status = 0;
  vud::VudErr r = vud::kErrNone;
  OnWorker([&] { r = pressure_.ProcessSensorMode(2, status); });
  EXPECT_EQ(r, vud::kErrNone);
  EXPECT_EQ(status, kSensorModeStatusDisabled);
  EXPECT_TRUE(device_->shutdown());
  EXPECT_EQ(Start(kPressure, 62'500'000), vud::kErrInvalidState);
  // Mode 0 through the other sensor still reports disabled: the shutdown belongs to the shared
  // device and is not undone.
  OnWorker([&] { r = temp_.ProcessSensorMode(0, status); });
  EXPECT_EQ(status, kSensorModeStatusDisabled);
}

TEST_F(BaroTest, RegistryShutdownModeShutsTheChipDown) {
  // The shutdown happens inside LoadProperties during bring-up, and bring-up still succeeds.
  ASSERT_EQ(BringUp({{"shutdown_mode", "1"}}), vud::kErrNone);
  EXPECT_TRUE(device_->shutdown());
  EXPECT_EQ(Start(kTemperature, 62'500'000), vud::kErrInvalidState);
}

TEST_F(BaroTest, OversamplingOfEightIsRefused) {
  // Factors 0 to 7 are accepted, so 8 is the first one refused. Unlike a missing chip, this error
  // reaches the caller.
  EXPECT_EQ(BringUp({}, {{"oversample_factor", "8"}}), vud::kErrNotSupported);
}

TEST_F(BaroTest, TelemetryEverySixHours) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  const uint64_t start = pressure_.last_report_ms();
  // One millisecond short of the period changes nothing. The full period reports and moves
  // last_report_ms to the time passed in.
  OnWorker([&] { pressure_.ReportTelemetry(start + kTelemetryPeriodMs - 1); });
  EXPECT_EQ(pressure_.last_report_ms(), start);
  OnWorker([&] { pressure_.ReportTelemetry(start + kTelemetryPeriodMs); });
  EXPECT_EQ(pressure_.last_report_ms(), start + kTelemetryPeriodMs);
}

}  // namespace
}  // namespace vek::sensors::barometer::cdpb22
