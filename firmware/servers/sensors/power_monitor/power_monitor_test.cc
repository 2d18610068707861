// The power monitors on two chip models: probing, the rates and their
// divisors against a scripted rail, the power-down pin around register
// accesses while disabled, the latch pin after a failed read, and the
// sensors' registry and published values.

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_digital_io/digital_io.h"
#include "pw_i2c/initiator.h"
#include "sim_devices/sim_pac1934.h"
#include "vek/sensors/power_monitor/pac1934/sensor.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_device_mgr.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::power_monitor::pac1934 {
namespace {

using Model = device::palvine::host::Pac1934Model;
using Props = std::vector<std::pair<std::string, std::string>>;

// 10 mA at 3.8 V.
constexpr double kRailWatts = 0.038;

// Routes transfers by seven-bit address to the two chip models, 0x1D to the first and 0x1E to the
// second. Other addresses get Unavailable, as on a bus where no chip answers.
class ModelBus : public pw::i2c::Initiator {
 public:
  explicit ModelBus(std::array<Model*, 2> models) : models_(models) {}

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    const uint16_t a = address.GetSevenBit();
    Model* m = a == 0x1D ? models_[0] : a == 0x1E ? models_[1] : nullptr;
    if (m == nullptr) return pw::Status::Unavailable();
    // Brings the model up to the simulated present before the bytes reach it, so a reading covers
    // the time that has passed since the last access.
    m->AdvanceTo(vud::VudGetCurrentTimeNs());
    // The write part goes first because it can carry the register address that the read part is
    // answered from. Either part may be empty.
    if (!tx.empty() && !m->Write(reinterpret_cast<const uint8_t*>(tx.data()), tx.size()))
      return pw::Status::Unavailable();
    if (!rx.empty() && !m->Read(reinterpret_cast<uint8_t*>(rx.data()), rx.size()))
      return pw::Status::Unavailable();
    return pw::OkStatus();
  }
  // Borrowed pointers to the fixture's models, which are declared before the bus and so outlive
  // it.
  std::array<Model*, 2> models_;
};

// A board pin wired to a model's pin input.
class ModelPin : public pw::digital_io::DigitalOut {
 public:
  // `power` chooses the model input that this pin drives: true for the power-down pin, false for
  // the SLOW pin.
  ModelPin(Model& model, bool power) : model_(model), power_(power) {}
  bool level() const { return level_; }

 private:
  pw::Status DoEnable(bool) override { return pw::OkStatus(); }
  pw::Status DoSetState(pw::digital_io::State state) override {
    // The level is kept as well as passed on, so a test can check what the driver last set without
    // asking the model.
    level_ = state == pw::digital_io::State::kActive;
    if (power_) {
      model_.SetPowerPin(level_, vud::VudGetCurrentTimeNs());
    } else {
      model_.SetSlowPin(level_, vud::VudGetCurrentTimeNs());
    }
    return pw::OkStatus();
  }
  Model& model_;
  bool power_;
  bool level_ = false;
};

// Makes InternalInit callable from a test, so that bring-up can be run as a step of its own and
// its error seen. It adds no data.
struct ProbedDevice : Device {
  using Device::Device;
  using Device::InternalInit;
};

// Holds two chip models, their bus and pins, and one device with its sensor. Members are declared
// in order of dependence: the models come before the bus and pins that refer to them.
class PowerMonitorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // The registry, the I2C manager and the controllers start in this order, and TearDown takes
    // them down in reverse.
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudI2cMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekI2cControllerMgr::Init(initiators_), vud::kErrNone);
    // Settling waits are recorded in sleeps_ and take no time, so the energy figures depend only
    // on Wait.
    SetPac1934SleepHook(&sleep_);
    // Only channel 0 of the first chip draws power, which is why the tests expect exactly zero on
    // its other channels.
    models_[0].SetRailPower(0, [](uint64_t) { return kRailWatts; });
    // The board powers both chips at start.
    (void)pins_.power_down[0]->SetState(pw::digital_io::State::kActive);
    (void)pins_.power_down[1]->SetState(pw::digital_io::State::kActive);
  }

  // Some tests call this in mid-body, followed by SetUp, to start again with an empty registry. It
  // therefore has to cope with a device or sensor that was never brought up.
  void TearDown() override {
    // The sensor goes before the device it reads from, and Settle lets queued work finish before
    // the device and worker references are dropped.
    sensor_.Deinit();
    if (device_) device_->Deinit();
    Settle();
    device_ = nullptr;
    worker_ = nullptr;
    nodes_.clear();
    // The hook points at a member of this fixture, so it must be cleared before the fixture goes
    // away.
    SetPac1934SleepHook(nullptr);
    vud::VudVekI2cControllerMgr::Deinit();
    vud::VudI2cMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }

  void Node(const std::string& path, const Props& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node), vud::kErrNone);
    for (const auto& [k, v] : props)
      ASSERT_EQ(node->SetProp(k.c_str(), v.c_str(), false), vud::kErrNone);
    // The reference is kept because tests reach the device's node as nodes_[0]; the device node
    // must be the first one added.
    nodes_.push_back(node);
  }

  // Device 0 with the built-in registry's keys and `forced` / `rate`.
  vud::VudErr BringUp(const std::string& forced = "1", const std::string& rate = "8",
                      const Props& power = {{"priority", "0"}}) {
    // The address and the resistors match models_[0]. With other resistor values the driver would
    // scale the model's counts wrongly.
    Node("/dev/pac1934/0", {{"bus_name", "vek_i2c_5"},
                            {"bus_freq_hz", "400000"},
                            {"bus_addr", "0x1D"},
                            {"is_forced_slow", forced},
                            {"rail_rate_hz", rate},
                            {"sns_res_mOhm", "20 500 10 50"}});
    Node("/dev/pac1934/0/power", power);
    worker_ = NewWorker("odpm");
    // AdoptRef takes over the reference that comes with the new object and does not add one.
    device_ = refcount::AdoptRef<Device>(new ProbedDevice(pins_, {}));
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    vud::VudErr result = vud::kErrNone;
    // Init gives the device its node; InternalInit then needs that node for the bus and for the
    // settings. An Init error ends the bring-up here.
    OnWorker([&] { result = device_->Init(nullptr, nodes_[0].get()); });
    if (result != vud::kErrNone) return result;
    // The cast is valid because the object was created as a ProbedDevice a few lines above.
    OnWorker([&] { result = static_cast<ProbedDevice*>(device_.get())->InternalInit(); });
    return result;
  }

  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Runs the reading on the worker and hands back its error, while the channels go straight into
  // the caller's sample.
  vud::VudErr Read(ODPMSample& s) {
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] { r = device_->ReadAccumulators(s); });
    return r;
  }

  // The SLOW pin of device 0, the one that BringUp creates.
  ModelPin& SlowPin() { return slow_[0]; }

  // Lets `seconds` pass on the chips' clock (no timer runs here).
  void Wait(uint64_t seconds) {
    const uint64_t before = vud::VudGetCurrentTimeNs();
    AdvanceTicks(seconds * hostsim::kTicksPerSecond);
    // The expected energies are watts times this time, so a clock that moved by any other amount
    // would spoil them.
    ASSERT_EQ(vud::VudGetCurrentTimeNs() - before, seconds * 1'000'000'000);
  }

  // The four numbers are sense resistors in milliohms and equal the "sns_res_mOhm" lists of the
  // two nodes.
  Model models_[2] = {Model({20, 500, 10, 50}), Model({10, 10, 1000, 300})};
  ModelBus bus_{{&models_[0], &models_[1]}};
  // Bus number 5 is the one that the nodes name as "vek_i2c_5".
  std::array<vud::VudVekI2cInitiatorEntry, 1> initiators_{{{5, &bus_}}};
  ModelPin power_[2] = {ModelPin(models_[0], true), ModelPin(models_[1], true)};
  ModelPin slow_[2] = {ModelPin(models_[0], false), ModelPin(models_[1], false)};
  // The power-down pins come first and then the SLOW pins, each pair indexed by device number.
  BoardPins pins_{{&power_[0], &power_[1]}, {&slow_[0], &slow_[1]}};
  std::vector<uint64_t> sleeps_;
  // Captures `this`, so it is usable only while the fixture lives.
  SleepHook sleep_ = [this](uint64_t ns) { sleeps_.push_back(ns); };
  PowerSensor sensor_{kQuadMonitor1Name};
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<Device> device_;
};

// Rates between the chip's own, such as 128 or 512, are not rounded to a neighbour but get code 3,
// like 0 and 8.
TEST(Pac1934RateBits, OnlyTheChipsRatesHaveCodes) {
  const struct {
    uint16_t rate;
    uint8_t bits;
  } cases[] = {{1024, 0}, {256, 1}, {64, 2}, {0, 3}, {8, 3}, {128, 3}, {512, 3}, {100, 3}};
  for (const auto& c : cases) EXPECT_EQ(GetSupportedRailSamplingRateBit(c.rate), c.bits) << c.rate;
}

// 10 mA at 3.8 V for 60 s, read every 10 s: the sum of the readings is the
// energy drawn, whatever the rate, and each rate divides by itself.
struct RateCase {
  // The first two fields are registry strings as BringUp takes them; the last two are what the
  // chip should show after enabling.
  const char* forced;
  const char* rate;
  uint32_t chip_rate;
  // Expected bits 7-6 of the control register. The forced-slow case expects 0 because that path
  // leaves the register alone.
  uint8_t ctrl_bits;
};

class EnergyTest : public PowerMonitorTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(EnergyTest, EnergyOfAScriptedRail) {
  const RateCase& c = GetParam();
  ASSERT_EQ(BringUp(c.forced, c.rate), vud::kErrNone);
  // Bring-up ends with ConfigHardware(false), so the chip is off until the test enables it.
  EXPECT_FALSE(models_[0].powered());
  vud::VudErr r = vud::kErrNone;
  OnWorker([&] { r = device_->ConfigHardware(true); });
  ASSERT_EQ(r, vud::kErrNone);
  // The first recorded sleep dates from bring-up, which already waits for the power to settle.
  EXPECT_EQ(sleeps_.front(), kPowerSettleNs);
  EXPECT_TRUE(models_[0].powered());
  EXPECT_EQ(models_[0].rate_sps(), c.chip_rate);
  EXPECT_EQ(device_->rate_in_use(), c.chip_rate);
  EXPECT_EQ(models_[0].ctrl() >> 6, c.ctrl_bits);
  // The pin rests high only when the chip runs at 8 per second; the same check after the readings
  // shows that each latch put it back.
  EXPECT_EQ(SlowPin().level(), c.chip_rate == 8);
  double mj = 0;
  for (int tick = 0; tick < 6; ++tick) {
    Wait(10);
    ODPMSample s{};
    ASSERT_EQ(Read(s), vud::kErrNone);
    // Each reading holds only the energy since the one before it, so adding six of them gives the
    // total for the minute.
    mj += s.channels[0];
    EXPECT_EQ(s.channels[1], 0.0f);
  }
  // 0.038 W for 60 s is 2280 mJ, accepted within one percent, or 22.8 mJ.
  EXPECT_NEAR(mj, kRailWatts * 60 * 1000, kRailWatts * 60 * 1000 * 0.01);
  EXPECT_EQ(sleeps_.back(), kLatchSettleNs);
  EXPECT_EQ(SlowPin().level(), c.chip_rate == 8);
}

INSTANTIATE_TEST_SUITE_P(Rates, EnergyTest,
                         ::testing::Values(RateCase{"0", "1024", 1024, 0},
                                           RateCase{"0", "256", 256, 1}, RateCase{"0", "64", 64, 2},
                                           RateCase{"1", "8", 8, 0}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           // Builds the case names Rate1024, Rate256, Rate64 and ForcedSlow8.
                           return std::string(info.param.forced[0] == '1' ? "ForcedSlow" : "Rate") +
                                  info.param.rate;
                         });

// A rate the chip cannot run is refused: forced slow, 8 per second, and the
// readings divide by 8.
TEST_F(PowerMonitorTest, UnsupportedRateRunsForcedSlow) {
  ASSERT_EQ(BringUp("0", "128"), vud::kErrNone);
  // The registry's own setting stays false, while forced_slow() also takes the refused rate into
  // account.
  EXPECT_FALSE(device_->is_forced_slow());
  EXPECT_TRUE(device_->forced_slow());
  OnWorker([&] { EXPECT_EQ(device_->ConfigHardware(true), vud::kErrNone); });
  EXPECT_EQ(models_[0].rate_sps(), 8u);
  // Dividing by the configured 128 would make the reading sixteen times too small.
  EXPECT_EQ(device_->rate_in_use(), 8u);
  Wait(10);
  ODPMSample s{};
  ASSERT_EQ(Read(s), vud::kErrNone);
  // 0.038 W for 10 s is 380 mJ.
  EXPECT_NEAR(s.channels[0], kRailWatts * 10 * 1000, kRailWatts * 10 * 1000 * 0.01);
}

TEST_F(PowerMonitorTest, ProbeAndRegistryErrors) {
  // Set before BringUp, because InternalInit compares this ID before it reads any settings.
  models_[0].SetManufacturerId(0x5C);
  EXPECT_EQ(BringUp(), vud::kErrNotFound);
  TearDown();
  SetUp();
  // The models outlive the TearDown and SetUp pair, so the wrong ID has to be put right by hand.
  models_[0].SetManufacturerId(Model::kManufacturerId);
  EXPECT_EQ(BringUp("1", "8", {{"priority", "0"}}), vud::kErrNone);
  TearDown();
  SetUp();
  // Without "is_forced_slow" the chip runs at its rate.
  Node("/dev/pac1934/0", {{"bus_name", "vek_i2c_5"},
                          {"bus_freq_hz", "400000"},
                          {"bus_addr", "0x1D"},
                          {"rail_rate_hz", "256"},
                          {"sns_res_mOhm", "20 500 0 50"}});
  // Repeats BringUp's steps by hand, since its node would contain "is_forced_slow". InternalInit
  // is left out and LoadRegistry is called directly.
  worker_ = NewWorker("odpm");
  device_ = refcount::AdoptRef<Device>(new ProbedDevice(pins_, {}));
  device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  OnWorker([&] { (void)device_->Init(nullptr, nodes_[0].get()); });
  // A zero sense resistor is refused (a reading divides by it).
  OnWorker([&] { EXPECT_EQ(device_->LoadRegistry(), vud::kErrInvalidArg); });
  // Changes the same node in place, so the second load reads the mended list along with the
  // unchanged rate.
  ASSERT_EQ(nodes_[0]->SetProp("sns_res_mOhm", "20 500 10 50", false), vud::kErrNone);
  OnWorker([&] { EXPECT_EQ(device_->LoadRegistry(), vud::kErrNone); });
  // Shows that the missing key was read as "not forced" and did not fail the load.
  EXPECT_FALSE(device_->is_forced_slow());
  EXPECT_EQ(device_->rail_rate_hz(), 256u);
}

// Disabled, the chip is powered only around each register access.
TEST_F(PowerMonitorTest, DisabledChipIsPoweredPerAccess) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  EXPECT_FALSE(models_[0].powered());
  // Bring-up has already cycled the power several times, so the test counts from here.
  const uint32_t resets = models_[0].power_on_resets();
  bool present = false;
  OnWorker([&] { present = device_->IsPresent(); });
  EXPECT_TRUE(present);
  EXPECT_FALSE(models_[0].powered());
  // The probe is a single register read, so it costs exactly one power cycle.
  EXPECT_EQ(models_[0].power_on_resets(), resets + 1);
  OnWorker([&] { EXPECT_EQ(device_->ConfigHardware(true), vud::kErrNone); });
  OnWorker([&] { present = device_->IsPresent(); });
  EXPECT_TRUE(models_[0].powered());
  // Only the enabling added a reset. The second probe ran without the access hook and left the
  // power alone.
  EXPECT_EQ(models_[0].power_on_resets(), resets + 2);
  // Disabling takes the power away at once, without waiting for a register access.
  OnWorker([&] { EXPECT_EQ(device_->ConfigHardware(false), vud::kErrNone); });
  EXPECT_FALSE(models_[0].powered());
  EXPECT_FALSE(device_->enabled());
}

// A failed read leaves the SLOW pin where forced slow wants it, and the
// next reading latches again.
TEST_F(PowerMonitorTest, FailedReadPutsTheLatchPinBack) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  OnWorker([&] { EXPECT_EQ(device_->ConfigHardware(true), vud::kErrNone); });
  Wait(10);
  // The chip stops answering, so the block read fails after the pin has already been toggled.
  models_[0].SetPresent(false);
  ODPMSample s{};
  EXPECT_NE(Read(s), vud::kErrNone);
  // Forced slow rests the pin high. Left low, it would give the chip its register rate while the
  // driver still divided by 8.
  EXPECT_TRUE(SlowPin().level());
  EXPECT_EQ(models_[0].rate_sps(), 8u);
  models_[0].SetPresent(true);
  Wait(10);
  ASSERT_EQ(Read(s), vud::kErrNone);
  // Ten seconds of energy and not twenty: the pin edges of the failed reading had already latched
  // the first ten.
  EXPECT_NEAR(s.channels[0], kRailWatts * 10 * 1000, kRailWatts * 10 * 1000 * 0.01);
}

TEST_F(PowerMonitorTest, MaxPollingOdrSetsTheMinimumDelay) {
  // A null odr leaves the key out. 5 per second gives 200 ms; 20 would be 50 ms by itself but is
  // expected to stop at 100 ms; 0 gives no minimum.
  const struct {
    const char* odr;
    int64_t min_delay_ns;
  } cases[] = {{nullptr, kDefaultMinDelayNs}, {"20", 100'000'000}, {"5", 200'000'000}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.odr != nullptr ? c.odr : "absent");
    // Each case needs its own registry nodes, so the fixture is restarted even before the first
    // one.
    TearDown();
    SetUp();
    Props power = {{"priority", "3"}};
    if (c.odr != nullptr) power.emplace_back("max_polling_odr", c.odr);
    ASSERT_EQ(BringUp("1", "8", power), vud::kErrNone);
    // The worker is set before Init in each test that brings up the sensor itself.
    sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] { r = sensor_.Init(device_.get(), nodes_[0].get()); });
    ASSERT_EQ(r, vud::kErrNone);
    EXPECT_EQ(sensor_.min_delay_ns, c.min_delay_ns);
    // The priority comes from the "power" child node and not from the device's node.
    EXPECT_EQ(sensor_.priority(), 3u);
  }
}

// The sensor publishes each reading's four channels in uJ, and its
// sampling powers the chip up and down.
TEST_F(PowerMonitorTest, SensorPublishesMicrojoules) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  std::vector<ODPMVudSample> published;
  sensor_.SetPublishObserver([&](const ODPMVudSample& s) { published.push_back(s); });
  vud::VudErr r = vud::kErrNone;
  OnWorker([&] { r = sensor_.Init(device_.get(), nodes_[0].get()); });
  ASSERT_EQ(r, vud::kErrNone);
  EXPECT_TRUE(sensor_.IsAvailable());
  EXPECT_EQ(sensor_.GetDataVectorSize(), 4u);
  // The device is enabled directly and ProcessSamples is called by hand, so exactly one sample is
  // published and no timer is involved.
  OnWorker([&] { EXPECT_EQ(device_->ConfigHardware(true), vud::kErrNone); });
  Wait(10);
  OnWorker([&] { sensor_.ProcessSamples(vud::VudGetCurrentTimeNs()); });
  ASSERT_EQ(published.size(), 1u);
  // The device reports 380 mJ here, and the sensor publishes it as 380,000 uJ.
  EXPECT_NEAR(published[0].channels[0], kRailWatts * 10 * 1e6, kRailWatts * 10 * 1e6 * 0.01);
  // The clock has not moved since the call, so this shows that the given timestamp is passed on
  // unchanged.
  EXPECT_EQ(published[0].timestamp, vud::VudGetCurrentTimeNs());
  // The device was enabled without the sensor, yet stopping the sensor still powers it down.
  OnWorker([&] { EXPECT_EQ(sensor_.StopSampling(), vud::kErrNone); });
  EXPECT_FALSE(models_[0].powered());
}

// The manager as the board runs it: the framework probes both nodes, each
// device takes its pins by its node's name and brings up its sensor.
TEST_F(PowerMonitorTest, ManagerBringsUpBothMonitors) {
  ASSERT_EQ(vud::VudStartupMgr::Init(), vud::kErrNone);
  worker_ = NewWorker("odpm");
  ASSERT_EQ(vud::VudDeviceMgr::Init(worker_.get()), vud::kErrNone);
  // Power goes to a different channel of the second chip, so readings mixed up between chips or
  // channels would show.
  models_[1].SetRailPower(3, [](uint64_t) { return 0.009; });
  Node("/dev/pac1934/0", {{"bus_name", "vek_i2c_5"},
                          {"bus_freq_hz", "400000"},
                          {"bus_addr", "0x1D"},
                          {"is_forced_slow", "1"},
                          {"rail_rate_hz", "8"},
                          {"sns_res_mOhm", "20 500 10 50"}});
  Node("/dev/pac1934/0/power", {{"priority", "0"}});
  Node("/dev/pac1934/1", {{"bus_name", "vek_i2c_5"},
                          {"bus_freq_hz", "400000"},
                          {"bus_addr", "0x1E"},
                          {"is_forced_slow", "1"},
                          {"rail_rate_hz", "8"},
                          {"sns_res_mOhm", "10 10 1000 300"}});
  Node("/dev/pac1934/1/power", {{"priority", "1"}});
  DeviceMgrImpl mgr(pins_);
  mgr.SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  // The manager is initialised before InitializeDevices, the call after which both devices are
  // expected to exist.
  ASSERT_EQ(mgr.Init(), vud::kErrNone);
  ASSERT_EQ(vud::VudDeviceMgr::InitializeDevices(), vud::kErrNone);
  Settle();
  ASSERT_NE(mgr.controller()->device(1), nullptr);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(mgr.sensor(i).IsAvailable());
    EXPECT_EQ(mgr.sensor(i).priority(), i);
    // Bring-up leaves both monitors disabled, and so without power.
    EXPECT_FALSE(models_[i].powered());
  }
  EXPECT_STREQ(mgr.sensor(1).name(), kQuadMonitor2Name);
  // The order in which the devices were probed is not assumed; the second monitor is found by the
  // index taken from its node's name.
  Device* second = mgr.controller()->device(0)->index() == 1 ? mgr.controller()->device(0)
                                                             : mgr.controller()->device(1);
  // 1000 mOhm in the third place occurs only in the second node, so the device did load its own
  // settings.
  EXPECT_EQ(second->sns_res_mohm()[2], 1000u);
  OnWorker([&] { EXPECT_EQ(second->ConfigHardware(true), vud::kErrNone); });
  EXPECT_TRUE(models_[1].powered());
  // Enabling one monitor must not move the other one's power pin.
  EXPECT_FALSE(models_[0].powered());
  Wait(10);
  ODPMSample s{};
  OnWorker([&] { EXPECT_EQ(second->ReadAccumulators(s), vud::kErrNone); });
  // 0.009 W for 10 s is 90 mJ.
  EXPECT_NEAR(s.channels[3], 0.009 * 10 * 1000, 0.009 * 10 * 1000 * 0.01);
  EXPECT_EQ(mgr.Deinit(), vud::kErrNone);
  // Lets the work queued by Deinit run before the device manager is taken down.
  Settle();
  vud::VudDeviceMgr::Deinit();
  vud::VudStartupMgr::Deinit();
}

// A typed client of the sensor starts it, gets one reading a period in uJ,
// and stopping it powers the chip down.
TEST_F(PowerMonitorTest, ClientReceivesReadings) {
  // A limit of one reading a second allows the period of 1 s that the client asks for below.
  ASSERT_EQ(BringUp("1", "8", {{"priority", "0"}, {"max_polling_odr", "1"}}), vud::kErrNone);
  sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  vud::VudErr r = vud::kErrNone;
  OnWorker([&] { r = sensor_.Init(device_.get(), nodes_[0].get()); });
  ASSERT_EQ(r, vud::kErrNone);
  // Declared before the client, whose callback writes to it, so it is destroyed after the client.
  std::vector<ODPMVudSample> received;
  ODPMClient client(
      [&](ODPMClient::Iterator* it) {
        while (const ODPMVudSample* s = it->GetNext()) received.push_back(*s);
      },
      kQuadMonitor1Name);
  // The client has a worker of its own, apart from the one that runs the device and sensor.
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker = NewWorker("client");
  ASSERT_EQ(client.Init(client_worker.get()), vud::kErrNone);
  ClientDefaultConfig config;
  config.sampling_period_ns = 1'000'000'000;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  ASSERT_EQ(client.Start(config), vud::kErrNone);
  Settle();
  // Nothing here calls ConfigHardware: the client's start alone has powered the chip.
  EXPECT_TRUE(models_[0].powered());
  // Three and a half periods, so three readings are due with half a period to spare.
  AdvanceMs(3'500);
  Settle();
  ASSERT_GE(received.size(), 3u);
  for (const ODPMVudSample& s : received) {
    // One second at 0.038 W is 38,000 uJ. The first reading must match as well, so energy is
    // counted from the start of sampling.
    EXPECT_NEAR(s.channels[0], kRailWatts * 1e6, kRailWatts * 1e6 * 0.01);
    EXPECT_EQ(s.channels[2], 0.0f);
  }
  // One period apart, to the timer's tick.
  EXPECT_NEAR(static_cast<double>(received[1].timestamp - received[0].timestamp), 1e9, 1e5);
  ASSERT_EQ(client.Stop(), vud::kErrNone);
  Settle();
  // With its only client stopped, the sensor stops sampling and the chip loses power.
  EXPECT_FALSE(models_[0].powered());
  client.Deinit();
  Settle();
}

}  // namespace
}  // namespace vek::sensors::power_monitor::pac1934
