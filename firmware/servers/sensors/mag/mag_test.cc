// The magnetometer driver on two chip models: decoding, bring-up, the
// measurement cycle with its offset tracking, the compensations and the
// sensors' trim statistics.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_i2c/initiator.h"
#include "sim_devices/sim_mmc3630.h"
#include "vek/sensors/mag/mmc3630/device.h"
#include "vek/sensors/testing/model_line.h"
#include "vek/sensors/testing/on_worker.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::mag::mmc3630 {
namespace {

using Line = sensors::testing::ModelLine<device::palvine::host::Mmc3630Model>;
using Model = device::palvine::host::Mmc3630Model;
constexpr uint64_t kMsNs = 1'000'000;

// Stands in for the I2C bus and hands each transfer to one of two chip models by its 7-bit
// address. It keeps references only, so the models must outlive it.
class ModelBus : public pw::i2c::Initiator {
 public:
  ModelBus(Model& m0, Model& m1) : m0_(m0), m1_(m1) {}

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    // 0x30 selects the first model and 0x31 the second, matching the "bus_addr" values in
    // MakeRegistry. Another address leaves the pointer null and ends as Unavailable, the same
    // status a model gives when it refuses a transfer.
    Model* m = address.GetSevenBit() == 0x30   ? &m0_
               : address.GetSevenBit() == 0x31 ? &m1_
                                               : nullptr;
    if (m == nullptr) return pw::Status::Unavailable();
    // The write half runs before the read half, so a register address sent in tx is in place when
    // rx is filled. An empty span skips its half, and a refused write returns before anything is
    // read.
    if (!tx.empty() && !m->Write(reinterpret_cast<const uint8_t*>(tx.data()), tx.size())) {
      return pw::Status::Unavailable();
    }
    if (!rx.empty() && !m->Read(reinterpret_cast<uint8_t*>(rx.data()), rx.size())) {
      return pw::Status::Unavailable();
    }
    return pw::OkStatus();
  }
  Model& m0_;
  Model& m1_;
};

// All three readings return the same `ma`, so a test's result does not depend on which of them the
// driver asks for.
class FakeCurrent : public CurrentProvider {
 public:
  pw::Result<float> GetInstantBattCurrentMa() override { return ma; }
  pw::Result<float> GetBattGaugeAveragedCurrentMa() override { return ma; }
  pw::Result<float> GetBattGaugeInstantCurrentMa() override { return ma; }
  pw::Status VerifyHardwareConfiguration() override { return pw::OkStatus(); }
  float ma = 0;
};

using Props = std::vector<std::pair<std::string, std::string>>;

// Baseline properties for the "mag" node, as the text a registry holds. MakeRegistry replaces
// entries by key, so a test names only what it changes.
Props MagDefaults() {
  return {{"shutdown_mode", "0"},
          {"bandwidth", "3"},
          {"inhibit_mask", "0"},
          {"polling_enabled", "0"},
          {"trim_enabled", "1"},
          {"pulse_width", "0"},
          {"sw_temp_comp", "0"},
          {"external_temp", "0"},
          {"cc_enable", "0"},
          {"cc_input", "2"},
          {"cc_threshold_ms", "100"},
          {"pmic_window", "10"},
          {"pmic_period_ms", "200"},
          {"cc_debug", "0"},
          {"cal_enable", "1"},
          {"cal_interval", "50"},
          {"cal_bandwidth", "3"},
          {"cal_split_thr_hz", "20"},
          {"debug_offsets", "0"},
          {"offset_threshold_ut", "5"},
          {"spike_threshold_ut", "30.0 30.0 30.0"},
          {"tempco_slope", "-0.001115 0.0 0.0"},
          {"tempco_offset", "0.0 0.0 0.0"},
          {"tempco_bias_threshold", "150.0"},
          {"orientation_transform", "1 2 3"},
          {"cc_coeffs", "0.0 0.0 0.0"},
          {"fac_cal_transform", "1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0"},
          {"haptics_transform", "0 0 0 0 0 0 0 0 0"}};
}

// The sensor-mode operations, reachable from a test.
class ModeProbe : public MagSensor {
 public:
  using MagSensor::MagSensor;
  using Sensor::ProcessSensorMode;
};

// Runs the real driver against two simulated chips. Run moves the clock, the models finish their
// measurements and raise their lines, the lines fire the driver's interrupts, and the finished
// samples come back through a Sink into `records_`, which the tests inspect.
class MagFixture : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // Every pin is cleared first so that only 4 and 5 carry a line. Those two numbers must agree
    // with the "intr_id" properties in MakeRegistry.
    for (uint8_t id = 0; id < vud::VudIntrMgr::kMaxIntrIds; ++id) {
      ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(id, nullptr), vud::kErrNone);
    }
    ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(4, &drdy0_), vud::kErrNone);
    ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(5, &drdy1_), vud::kErrNone);
    // The managers come up in this order and TearDown takes them down in the reverse one.
    ASSERT_EQ(vud::VudIntrMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudI2cMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekI2cControllerMgr::Init(initiators_), vud::kErrNone);
    // With the hook set, a driver delay moves the models' clocks. The driver gets a pointer to a
    // fixture member, which is why TearDown sets it back to null.
    SetMagSleepHook(&sleep_);
    // The lambda reads `field_` when the model asks for it, so a test can change the field after
    // SetUp and the chips will measure the new one.
    models_[0].SetField([this](uint64_t) { return field_; });
    models_[1].SetField([this](uint64_t) { return field_; });
    // Only the asserting edge is passed on, in keeping with the rising-edge trigger of `intr_`;
    // the release of the line is ignored.
    models_[0].SetLine([this](bool asserted, uint64_t) {
      if (asserted) drdy0_.Fire();
    });
    models_[1].SetLine([this](bool asserted, uint64_t) {
      if (asserted) drdy1_.Fire();
    });
  }

  void TearDown() override {
    // The line callbacks go first, so a model can no longer raise an interrupt while the device is
    // being taken down.
    models_[0].SetLine(nullptr);
    models_[1].SetLine(nullptr);
    if (device_) device_->Deinit();
    // Work already queued gets to finish here, while the device and its worker still exist.
    Settle();
    device_ = nullptr;
    worker_ = nullptr;
    nodes_.clear();
    SetMagSleepHook(nullptr);
    vud::VudVekI2cControllerMgr::Deinit();
    vud::VudI2cMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    vud::VudIntrMgr::Deinit();
    SensorFixture::TearDown();
  }

  // Adds one registry node and keeps a reference to it in `nodes_`. The order of calls matters,
  // because tests find nodes by index. A failed ASSERT leaves only this function, not the calling
  // test.
  void Node(const std::string& path, const Props& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node), vud::kErrNone);
    for (const auto& [k, v] : props)
      ASSERT_EQ(node->SetProp(k.c_str(), v.c_str(), false), vud::kErrNone);
    nodes_.push_back(node);
  }

  // The registry, with `overrides` on the "mag" node.
  void MakeRegistry(const Props& overrides = {}) {
    // This node must be added first: it becomes nodes_[0], which BringUp and the sensor tests pass
    // to Init.
    Node("/dev/mmc3630/0", {});
    Node("/dev/mmc3630/0/0", {{"bus_name", "vek_i2c_12"},
                              {"bus_freq_hz", "400000"},
                              {"bus_addr", "0x30"},
                              {"intr_id", "4"}});
    Node("/dev/mmc3630/0/1", {{"bus_name", "vek_i2c_12"},
                              {"bus_freq_hz", "400000"},
                              {"bus_addr", "0x31"},
                              {"intr_id", "5"},
                              {"orientation_transform", "1 2 3"}});
    Props mag = MagDefaults();
    // An override whose key exists replaces the value in place, so {"cal_interval", "5"} turns
    // "50" into "5". An unknown key is appended, and of two overrides with the same key the later
    // one wins.
    for (const auto& o : overrides) {
      bool found = false;
      for (auto& p : mag) {
        if (p.first == o.first) {
          p.second = o.second;
          found = true;
        }
      }
      if (!found) mag.push_back(o);
    }
    Node("/dev/mmc3630/0/mag", mag);
    Node("/dev/mmc3630/0/temp", {{"fac_cal_transform", "1.0 0.0"}});
  }

  // Builds the registry, the worker and the device, runs Init on the worker and then connects the
  // sample callbacks. It returns the result of Init, so a test can tell an absent chip from a
  // failed bring-up.
  vud::VudErr BringUp(const Props& overrides = {}) {
    MakeRegistry(overrides);
    worker_ = NewWorker("mag");
    device_ = refcount::AdoptRef(
        new Device(current_, {&io_[0], &io_[1]}, {&intr_[0], &intr_[1]}, {&drdy0_, &drdy1_}, {}));
    // The device receives a reference of its own; `worker_` keeps the fixture's, which OnWorker
    // needs.
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    vud::VudErr result = vud::kErrNone;
    OnWorker([&] { result = device_->Init(nullptr, nodes_[0].get()); });
    // count() is known only after Init has probed the chips, so the callbacks are connected here.
    // With no chip the loop does nothing.
    for (uint8_t i = 0; i < device_->count(); ++i) {
      for (SensorType t : {kMagnetic, kTemperature}) {
        device_->SetOnHwSamplingPeriodChangeCallback(i, t, [](uint64_t) { return vud::kErrNone; });
        // Each chip and kind has its own slot: the temperature of chip 1 uses 1 * 2 + 1 = 3, the
        // last of the four. This relies on magnetic being 0 and temperature 1, as Mags and the
        // order test do too.
        Sink* sink = &sinks_[i * 2 + t];
        *sink = {this, i, static_cast<uint8_t>(t)};
        // The callback captures a single pointer into `sinks_`, an array of the fixture, so it
        // stays valid after BringUp returns.
        device_->SetOnSampleCallback(i, t, [sink](const Sample& s) {
          sink->fixture->records_.push_back({sink->chip, sink->kind, s});
          return vud::kErrNone;
        });
      }
    }
    return result;
  }

  // Runs `fn` on the driver's worker. Callers pass lambdas that capture locals by reference and
  // read the results straight afterwards, so `fn` must have finished when this returns.
  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Moves time on by `ms`, the chips with it.
  void Run(uint32_t ms) {
    // Steps of one millisecond keep ticks and interrupts in order. The first Settle lets a due
    // timer start its measurement, and the second lets the driver handle a line raised while the
    // models caught up.
    for (uint32_t i = 0; i < ms; ++i) {
      AdvanceMs(1);
      Settle();
      // The sleep hook may already have put a model ahead of the system clock. The maximum keeps
      // its time from running backwards: a model at 5 ms stays there while the system is at 3 ms.
      for (Model& m : models_) m.AdvanceTo(std::max(m.now_ns(), vud::VudGetCurrentTimeNs()));
      Settle();
    }
  }

  uint32_t Metric(const char* name) const { return MetricValue(device_->metrics(), name); }
  // Kind 0 is magnetic. The samples keep their order of arrival, so front() and back() are the
  // oldest and newest since `records_` was last cleared.
  std::vector<Sample> Mags(uint8_t chip = 0) const {
    std::vector<Sample> out;
    for (const auto& r : records_) {
      if (r.chip == chip && r.kind == 0) out.push_back(r.sample);
    }
    return out;
  }
  static void ExpectNear(const Sample& s, const Model::Vec3& f, double tol) {
    EXPECT_NEAR(s.x, f.x, tol);
    EXPECT_NEAR(s.y, f.y, tol);
    EXPECT_NEAR(s.z, f.z, tol);
  }

  // The models are declared ahead of the bus and the lines that refer to them, so they are built
  // earlier and destroyed later.
  Model models_[2];
  Model::Vec3 field_{30.0, 0.0, -40.0};
  // Moves both models but not the system clock, which is why Run has to compare the two times.
  SleepHook sleep_ = [this](uint64_t ns) {
    for (Model& m : models_) m.AdvanceTo(m.now_ns() + ns);
  };
  ModelBus bus_{models_[0], models_[1]};
  // The number 12 has to match the "vek_i2c_12" bus name in the registry.
  std::array<vud::VudVekI2cInitiatorEntry, 1> initiators_{{{12, &bus_}}};
  Line drdy0_{models_[0]};
  Line drdy1_{models_[1]};
  FakeCurrent current_;
  IoImpl io_[2];
  imu::VudInterrupt intr_[2] = {
      imu::VudInterrupt(kInterruptRegistryPropName, vud::kVudIntrTriggerRisingEdge),
      imu::VudInterrupt(kInterruptRegistryPropName, vud::kVudIntrTriggerRisingEdge)};
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<Device> device_;
  // Samples of both chips and both kinds share one list in order of arrival, which lets a test
  // check how they interleave.
  std::vector<Device::SensorSample> records_;
  struct Sink {
    MagFixture* fixture;
    uint8_t chip;
    uint8_t kind;
  };
  Sink sinks_[4] = {};
  // Neither SetUp nor TearDown touches this sensor, so a test that calls Init on it also calls
  // Deinit, both on the worker.
  ModeProbe mag_sensor_{0, 6, kRegistryMag1Root, false};
};

// --- decoding ------------------------------------------------------------------

TEST(MagDecodeTest, TrimCodesRawValuesAndPeriods) {
  // Bit 5 of the code is a sign and the low five bits are the size: 32 is minus zero, 63 is -31
  // and 5 stays 5. Two's complement would give -1 for 63.
  EXPECT_EQ(TrimCodeToSigned(32), 0);
  EXPECT_EQ(TrimCodeToSigned(63), -31);
  EXPECT_EQ(TrimCodeToSigned(5), 5);
  // One trim step is 0.006, so a code of -31 lowers the Y scale by 31 * 0.006 = 0.186.
  EXPECT_NEAR(TrimScale(63, 0)[1], 1.0f - 0.186f, 1e-5);
  // Each axis is two bytes, low byte first, so every pair here is 0x8000, the middle of the range.
  const uint8_t mid[6] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
  const std::array<float, 3> trim = {1.25f, 1.0f, 1.0f};
  const auto zero = DecodeMag(mid, trim);
  // Y and Z mix to (Y - Z) ^ 0x8000 = 0x8000 and (Y + Z) ^ 0x8000 = 0x8000 + 0x0000.
  EXPECT_FLOAT_EQ(zero[0], 0.0f);
  EXPECT_FLOAT_EQ(zero[1], 0.0f);
  // 33792 - 32768 = 1024 counts, which decode to 100 before trim; the X trim of 1.25 makes it 125.
  const uint8_t x100[6] = {0x00, 0x84, 0x00, 0x80, 0x00, 0x80};  // X raw 33792
  EXPECT_FLOAT_EQ(DecodeMag(x100, trim)[0], 125.0f);
  // One count is 0.8 degrees above a base of -75: 100 * 0.8 - 75 = 5.
  EXPECT_FLOAT_EQ(DecodeTemperature(100), 5.0f);
  EXPECT_FLOAT_EQ(DecodeTemperature(0), -75.0f);
  // Periods are held between 20 ms and one second, so 5 ms is raised and two seconds are cut.
  EXPECT_EQ(ClampPeriodNs(5 * kMsNs), 20 * kMsNs);
  EXPECT_EQ(ClampPeriodNs(2'000'000'000), 1'000'000'000u);
}

TEST(MagDecodeTest, RegistersMarkChangedAndIoCachesWriteOnlyRegisters) {
  SensorRegs regs;
  regs.TriggerMeasurement(0b10);
  EXPECT_EQ(regs.value(0), 0x02);
  EXPECT_TRUE(regs.changed(0));
  EXPECT_FALSE(regs.changed(1));
  // The pulse bit for chip mask 0b01 is 0x08 and joins the 0x02 already there, giving 0x0A.
  // Overwriting would lose the pending measurement trigger.
  regs.TriggerStrapPulse(0b01);
  EXPECT_EQ(regs.value(0), 0x0A);
  regs.ConfigureInterruptSource(1);
  EXPECT_EQ(regs.value(2), 0x40);
  EXPECT_TRUE(IoImpl::IsCached(0x0F));
  EXPECT_FALSE(IoImpl::IsCached(0x07));
}

// --- spikes ------------------------------------------------------------------

TEST(MagSpikeTest, OneSampleExcursionIsASpike) {
  struct Case {
    std::vector<float> values;
    bool spike_at_last;
  };
  // After a reset the history counts as jumps: the first steps cannot end
  // a spike, so the excursions follow one steady step.
  const Case cases[] = {{{0, 0, 40, 0}, true},
                        {{0, 0, 40, 80}, false},
                        {{0, 0, 10, 0}, false},
                        {{0, 40, 0}, false},
                        {{5, 5, 5, -30, 5}, true}};
  for (const Case& c : cases) {
    SpikeDetector d;
    d.Reset();
    d.threshold = 30;
    bool last = false;
    // Only the last value may report a spike, since a jump is judged by what follows it. In 0, 0,
    // 40, 0 the return confirms it; in 0, 0, 40, 80 the second jump goes the same way, so it is a
    // real change; jumps of 10 stay under the threshold of 30.
    for (size_t i = 0; i < c.values.size(); ++i) {
      last = d.Update(c.values[i]);
      if (i + 1 < c.values.size()) {
        EXPECT_FALSE(last);
      }
    }
    EXPECT_EQ(last, c.spike_at_last) << c.values.size();
  }
}

// --- haptics -----------------------------------------------------------------

TEST(MagHapticsTest, AccelerationInterpolatedAtTheSampleTimeIsRemoved) {
  HapticsCompensation h;
  const float transform[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
  h.SetTransform(transform);
  std::vector<Sample> out;
  h.SetOutput([&](const Sample& s) {
    out.push_back(s);
    return vud::kErrNone;
  });
  // The first number is the time and the other three are the axes.
  h.OnAccelData({0, 0, 0, 0});
  Sample m;
  m.time = 50;
  m.x = 30;
  EXPECT_EQ(h.OnMagData(m), vud::kErrNone);
  EXPECT_TRUE(out.empty());  // newer than every accelerometer sample: waits
  // The sample at time 50 now has a neighbour on both sides, so this call releases it through the
  // output callback.
  h.OnAccelData({100, 10, 0, 0});
  ASSERT_EQ(out.size(), 1u);
  // Halfway between 0 and 10 the acceleration is 5, and half of that is removed: 30 - 2.5 = 27.5.
  EXPECT_FLOAT_EQ(out[0].x, 30 - 0.5f * 5);
  EXPECT_EQ(out[0].time, 50u);
  // Older than every accelerometer sample: the oldest one is used.
  h.OnAccelData({200, 20, 0, 0});
  h.OnAccelData({300, 20, 0, 0});
  m.time = 0;
  // Drop the oldest by filling: the deque keeps 12.
  for (uint64_t t = 400; t < 1600; t += 100) h.OnAccelData({t, 20, 0, 0});
  EXPECT_EQ(h.OnMagData(m), vud::kErrNone);
  ASSERT_EQ(out.size(), 2u);
  // The loop adds 12 samples, from 400 to 1500, which pushes out everything up to 300. Time 0 is
  // then older than the whole deque, so the sample leaves at once with the oldest value: 30 - 0.5
  // * 20 = 20.
  EXPECT_FLOAT_EQ(out[1].x, 30 - 0.5f * 20);
  EXPECT_EQ(h.older_than_accel, 1u);
}

// --- bring-up --------------------------------------------------------------------

TEST_F(MagFixture, OnlyChip0AnsweringUsesOneChip) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp({{"haptics_transform", "1 0 0 0 1 0 0 0 1"}}), vud::kErrNone);
  EXPECT_EQ(device_->count(), 1);
  EXPECT_TRUE(device_->haptics_enabled());
}

TEST_F(MagFixture, BothChipsAnsweringTurnHapticsOff) {
  // The first byte is the low half of the trim word, so 0x34, 0x12 reads as 0x1234.
  models_[0].SetTrimBytes(0x34, 0x12);
  models_[1].SetTrimBytes(0xAB, 0x00);
  ASSERT_EQ(BringUp({{"haptics_transform", "1 0 0 0 1 0 0 0 1"}}), vud::kErrNone);
  EXPECT_EQ(device_->count(), 2);
  // The transform is the same as in the one-chip test, so the second chip alone makes the
  // difference.
  EXPECT_FALSE(device_->haptics_enabled());
  EXPECT_EQ(device_->trim_words()[0], 0x1234);
  EXPECT_EQ(device_->trim_words()[1], 0x00AB);
  char row[Telemetry::kRowSize];
  // Each word is printed as four upper-case hex digits with leading zeros, so 0xAB becomes 00AB.
  ASSERT_TRUE(Telemetry::FormatRow(0x1234, 0x00AB, row));
  EXPECT_STREQ(row, "1234,00AB");
}

TEST_F(MagFixture, NoChipLeavesTheDeviceAbsent) {
  models_[0].SetPresent(false);
  models_[1].SetPresent(false);
  EXPECT_EQ(BringUp(), vud::kErrNone);  // absent, not failed
  EXPECT_EQ(device_->count(), 0);
}

// --- the scene -----------------------------------------------------------------------

TEST_F(MagFixture, BridgeOffsetIsRemovedAndAJumpRejectedOnce) {
  models_[0].SetBridgeOffset({40, 40, 40});
  models_[0].SetTrimBytes(0x45, 0x03);
  models_[1].SetPresent(false);
  // The interval is cut from 50 to 5 so that each 700 ms run below reaches the next calibration.
  ASSERT_EQ(BringUp({{"cal_interval", "5"}}), vud::kErrNone);
  OnWorker([&] { ASSERT_EQ(device_->StartSampling(0, kMagnetic, 100 * kMsNs, 0), vud::kErrNone); });
  Run(1000);
  std::vector<Sample> mags = Mags();
  // One second at 100 ms gives about ten ticks, and the first reading is dropped; eight leaves
  // some slack.
  ASSERT_GE(mags.size(), 8u);
  for (const Sample& s : mags) ExpectNear(s, field_, 0.5);
  EXPECT_GT(MetricValue(device_->chip_metrics(0), "pending_calibration"), 0u);
  // Bring-up's first offset computation starts from an empty average.
  const uint32_t bad = Metric("bad_offsets");
  EXPECT_EQ(bad, 1u);

  // A jump of 20 uT: rejected at the next calibration, accepted at the one
  // after.
  records_.clear();
  // The step from 40 to 60 is well above the 5 uT of "offset_threshold_ut", so the first offset
  // that shows it is counted as bad and not used.
  models_[0].SetBridgeOffset({60, 60, 60});
  Run(700);
  EXPECT_EQ(Metric("bad_offsets"), bad + 1);
  mags = Mags();
  ASSERT_FALSE(mags.empty());
  // The driver still subtracts the old offset, so 60 - 40 = 20 remains. Decoding scales it by the
  // chip's trim on each axis, so the expected error is 20 times the trim.
  const Model::Vec3 trim = device::palvine::host::Mmc3630TrimScale(0x45, 0x03);
  ExpectNear(mags.front(), {field_.x + 20 * trim.x, field_.y + 20 * trim.y, field_.z + 20 * trim.z},
             0.5);
  // Clearing again makes back() a sample taken after the second calibration, which confirms the
  // new offset. The bad count therefore does not rise.
  records_.clear();
  Run(700);
  mags = Mags();
  ASSERT_FALSE(mags.empty());
  ExpectNear(mags.back(), field_, 0.5);
  EXPECT_EQ(Metric("bad_offsets"), bad + 1);
}

// --- the cycle -------------------------------------------------------------------

TEST_F(MagFixture, TicksTooCloseAreOverlaps) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp(), vud::kErrNone);
  OnWorker([&] {
    // The two ticks are only 1.5 ms apart. The second still returns kErrNone, so an overlap shows
    // up in the metric alone.
    EXPECT_EQ(device_->TriggerTimerCallback(1'000'000'000), vud::kErrNone);
    EXPECT_EQ(device_->TriggerTimerCallback(1'001'500'000), vud::kErrNone);
  });
  EXPECT_EQ(Metric("trigger_overlap"), 1u);
}

TEST_F(MagFixture, FirstReadingDroppedAndTemperatureBeforeMagnetic) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp(), vud::kErrNone);
  OnWorker([&] {
    ASSERT_EQ(device_->StartSampling(0, kMagnetic, 200 * kMsNs, 0), vud::kErrNone);
    ASSERT_EQ(device_->StartSampling(0, kTemperature, 200 * kMsNs, 0), vud::kErrNone);
  });
  Run(230);  // one tick: both readings dropped
  EXPECT_TRUE(records_.empty());
  // Ticks at about 400 and 600 ms each deliver two records, hence at least four.
  Run(400);
  ASSERT_GE(records_.size(), 4u);
  // Records are checked in pairs, and the bound skips an unpaired last one. Temperature has to
  // come first so that the magnetic sample of the same tick can carry it.
  for (size_t i = 0; i + 1 < records_.size(); i += 2) {
    EXPECT_EQ(records_[i].kind, 1) << i;
    EXPECT_EQ(records_[i + 1].kind, 0) << i;
  }
  // Magnetic samples carry the chip's temperature.
  EXPECT_NEAR(records_[1].sample.temperature, 25.0, 0.5);
}

TEST_F(MagFixture, SeventhQueuedRecordDropsTheFirst) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp(), vud::kErrNone);
  OnWorker([&] {
    // The queue holds six. Times 1 to 7 go in, 1 is pushed out by 7, and the flush delivers 2 to
    // 7.
    for (uint64_t t = 1; t <= 7; ++t) {
      Sample s;
      s.time = t;
      device_->QueueSample({0, 0, s});
    }
    device_->FlushSampleQueue();
  });
  ASSERT_EQ(records_.size(), 6u);
  EXPECT_EQ(records_.front().sample.time, 2u);
  EXPECT_EQ(Metric("dropped_samples"), 1u);
}

TEST_F(MagFixture, StuckReadingIsCountedByItsKind) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp(), vud::kErrNone);
  // The interrupt is lost: the next tick finds data-ready still asserted.
  models_[0].SetLine(nullptr);
  OnWorker([&] {
    ASSERT_EQ(device_->StartSampling(0, kTemperature, 200 * kMsNs, 0), vud::kErrNone);
    // With the timer stopped, the only ticks are those the test makes by hand at chosen times.
    device_->StopTriggerTimerForTest();
    ASSERT_EQ(device_->TriggerTimerCallback(1'000'000'000), vud::kErrNone);
  });
  // Five milliseconds let the model finish measuring. Its line callback is gone, so data-ready
  // stays set and nobody collects it.
  for (Model& m : models_) m.AdvanceTo(m.now_ns() + 5 * kMsNs);
  OnWorker([&] { ASSERT_EQ(device_->TriggerTimerCallback(1'200'000'000), vud::kErrNone); });
  EXPECT_EQ(Metric("temp_overrun"), 1u);
  EXPECT_EQ(Metric("mag_overrun"), 0u);
}

TEST_F(MagFixture, Chip1NodeChangeReloadsOnlyChip1Calibration) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(device_->count(), 2);
  int orientation[2] = {0, 0};
  int factory[2] = {0, 0};
  OnWorker([&] {
    for (uint8_t i = 0; i < 2; ++i) {
      // The callbacks capture pointers to the array elements, because the loop variable is gone by
      // the time they run.
      int* o = &orientation[i];
      int* f = &factory[i];
      device_->SetOnOrientationTransformChangeCallback(i, [o] {
        ++*o;
        return vud::kErrNone;
      });
      device_->SetOnFactoryCalibrationChangeCallback(i, [f] {
        ++*f;
        return vud::kErrNone;
      });
    }
    // Callbacks are set on both chips, so a reload that also reached chip 0 would show in its
    // counters.
    device_->OnConfigurationChange("/dev/mmc3630/0/1");
  });
  EXPECT_EQ(orientation[1], 1);
  EXPECT_EQ(factory[1], 1);
  EXPECT_EQ(orientation[0], 0);
  EXPECT_EQ(factory[0], 0);
}

TEST_F(MagFixture, ExternalTemperatureWithoutABarometerFallsBack) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp({{"external_temp", "1"}}), vud::kErrNone);
  EXPECT_TRUE(device_->temp_compensation().external_temp);
  // The sensor shares the device's worker, so the calls of both run on one thread.
  mag_sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  OnWorker([&] {
    ASSERT_EQ(mag_sensor_.Init(*device_, nodes_[0].get()), vud::kErrNone);
    EXPECT_EQ(mag_sensor_.StartSampling(), vud::kErrNone);
  });
  EXPECT_TRUE(device_->AnySensorsRunning());
  // The property had turned the flag on at bring-up. Starting without a barometer clears it, yet
  // the start succeeds and the device runs.
  EXPECT_FALSE(device_->temp_compensation().external_temp);
  OnWorker([&] {
    EXPECT_EQ(mag_sensor_.StopSampling(), vud::kErrNone);
    mag_sensor_.Deinit();
  });
}

// With "external_temp" the magnetic sensor subscribes to the barometer's
// temperature while it samples, and each reading feeds the compensation.
TEST_F(MagFixture, ExternalTemperatureFollowsTheBarometer) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp({{"external_temp", "1"}}), vud::kErrNone);
  // The barometer has its own worker, so starting, publishing and stopping cross threads. Each
  // check on the far side therefore needs a Settle before it.
  refcount::reffed_ptr<vud::VudThreadWorker> baro_worker = NewWorker("baro");
  sensors::testing::SourceSensor baro(barometer::kPressureTempSensorName, 5, 1);
  baro.set_worker(baro_worker);
  ASSERT_EQ(baro.Init(nullptr), vud::kErrNone);
  mag_sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  OnWorker([&] {
    ASSERT_EQ(mag_sensor_.Init(*device_, nodes_[0].get()), vud::kErrNone);
    EXPECT_EQ(mag_sensor_.StartSampling(), vud::kErrNone);
  });
  Settle();
  EXPECT_EQ(baro.starts.load(), 1);
  EXPECT_TRUE(baro.active());
  EXPECT_TRUE(device_->temp_compensation().external_temp);
  // The subscription alone gives no temperature; the value counts as valid only after the first
  // reading arrives.
  EXPECT_FALSE(device_->temp_compensation().external_temp_valid);
  baro.Publish({31.5f}, vud::VudGetCurrentTimeNs());
  Settle();
  EXPECT_TRUE(device_->temp_compensation().external_temp_valid);
  EXPECT_FLOAT_EQ(device_->temp_compensation().external_temperature, 31.5f);
  OnWorker([&] { EXPECT_EQ(mag_sensor_.StopSampling(), vud::kErrNone); });
  Settle();
  EXPECT_FALSE(baro.active());
  // A second start uses the client set up the first time.
  OnWorker([&] { EXPECT_EQ(mag_sensor_.StartSampling(), vud::kErrNone); });
  Settle();
  EXPECT_EQ(baro.starts.load(), 2);
  EXPECT_TRUE(baro.active());
  OnWorker([&] {
    EXPECT_EQ(mag_sensor_.StopSampling(), vud::kErrNone);
    mag_sensor_.Deinit();
  });
  // The magnetic sensor lets go first, and its queued messages are handled before the barometer
  // itself is taken down.
  Settle();
  baro.Deinit();
  Settle();
}

TEST_F(MagFixture, SensorModeFollowsTheShutdown) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp(), vud::kErrNone);
  mag_sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  int32_t query = -1;
  int32_t shutdown = -1;
  int32_t after = -1;
  int32_t normal = -1;
  OnWorker([&] {
    ASSERT_EQ(mag_sensor_.Init(*device_, nodes_[0].get()), vud::kErrNone);
    EXPECT_EQ(mag_sensor_.ProcessSensorMode(kSensorModeQuery, query), vud::kErrNone);
    EXPECT_EQ(mag_sensor_.ProcessSensorMode(kSensorModeDisable, shutdown), vud::kErrNone);
    EXPECT_EQ(mag_sensor_.ProcessSensorMode(kSensorModeQuery, after), vud::kErrNone);
    // Enabling after a shutdown returns kErrNone but reports status None, and the device stays
    // shut down, as the last check shows.
    EXPECT_EQ(mag_sensor_.ProcessSensorMode(kSensorModeEnable, normal), vud::kErrNone);
    mag_sensor_.Deinit();
  });
  EXPECT_EQ(query, kSensorModeStatusEnabled);
  EXPECT_EQ(shutdown, kSensorModeStatusDisabled);
  EXPECT_EQ(after, kSensorModeStatusDisabled);
  EXPECT_EQ(normal, kSensorModeStatusNone);
  EXPECT_TRUE(device_->shutdown());
}

TEST_F(MagFixture, ShutdownIgnoresStart) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp(), vud::kErrNone);
  OnWorker([&] {
    ASSERT_EQ(device_->SetShutdownState(true), vud::kErrNone);
    // A start during shutdown is accepted and ignored, so callers get kErrNone with nothing
    // running. Leaving the shutdown is refused with kErrNotSupported.
    EXPECT_EQ(device_->StartSampling(0, kMagnetic, 100 * kMsNs, 0), vud::kErrNone);
    EXPECT_FALSE(device_->AnySensorsRunning());
    EXPECT_EQ(device_->SetShutdownState(false), vud::kErrNotSupported);
  });
}

// --- compensations ---------------------------------------------------------------

TEST_F(MagFixture, PmicPeriodWindowAndCurrentCompensationRate) {
  models_[1].SetPresent(false);
  ASSERT_EQ(BringUp({{"cc_enable", "1"}, {"pmic_period_ms", "50"}, {"pmic_window", "17"}}),
            vud::kErrNone);
  // The requested 50 ms is raised to 100 ms.
  EXPECT_EQ(device_->pmic().period_ns(), 100 * kMsNs);
  // The override replaced the "10" of MagDefaults, so this 10 is the driver's own fallback.
  EXPECT_EQ(device_->pmic().window(), 10u);  // 17 refused
  // "cc_threshold_ms" is 100: sampling at 100 ms runs the current readings, while the 200 ms start
  // below does not.
  OnWorker([&] { ASSERT_EQ(device_->StartSampling(0, kMagnetic, 100 * kMsNs, 0), vud::kErrNone); });
  EXPECT_TRUE(device_->pmic().sampling());
  OnWorker([&] { ASSERT_EQ(device_->StopSampling(0, kMagnetic), vud::kErrNone); });
  OnWorker([&] { ASSERT_EQ(device_->StartSampling(0, kMagnetic, 200 * kMsNs, 0), vud::kErrNone); });
  EXPECT_FALSE(device_->pmic().sampling());
  // Stopped and started again within the second: the stop is cancelled.
  OnWorker([&] { ASSERT_EQ(device_->StartSampling(0, kMagnetic, 100 * kMsNs, 0), vud::kErrNone); });
  EXPECT_EQ(MetricValue(device_->pmic().bcl_metrics(), "cancelled_stops"), 1u);
  // The cancelled stop left the current source running, so the restart does not count as a second
  // start.
  EXPECT_EQ(MetricValue(device_->pmic().bcl_metrics(), "starts"), 1u);
}

TEST_F(MagFixture, CurrentCompensationRemovesTheBatteryField) {
  models_[1].SetPresent(false);
  current_.ma = 100;
  // The battery adds 100 mA * 0.1 = 10 to X, so the chip measures 40. The coefficient "0.1 0 0"
  // takes the same 10 away again, which leaves 30.
  field_ = {30.0 + 100 * 0.1, 0.0, -40.0};
  ASSERT_EQ(BringUp({{"cc_enable", "1"}, {"cc_coeffs", "0.1 0 0"}}), vud::kErrNone);
  OnWorker([&] { ASSERT_EQ(device_->StartSampling(0, kMagnetic, 100 * kMsNs, 0), vud::kErrNone); });
  Run(500);
  const auto mags = Mags();
  ASSERT_FALSE(mags.empty());
  ExpectNear(mags.back(), {30.0, 0.0, -40.0}, 0.5);
}

}  // namespace
}  // namespace vek::sensors::mag::mmc3630
