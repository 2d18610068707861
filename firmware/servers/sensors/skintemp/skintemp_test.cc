// The skin-temperature driver on two chip models: probing, the conversion
// cycle and its re-poll, the heat-flux values against the scene, the
// sampling period and the registry's shutdown mode.

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pw_i2c/initiator.h"
#include "sim_devices/sim_tmp11x.h"
#include "vek/sensors/skintemp/tmp11x/sensor.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::skintemp::tmp11x {
namespace {

using Model = device::palvine::host::Tmp11xModel;
using Props = std::vector<std::pair<std::string, std::string>>;

// Stands in for the I2C bus and passes each transfer to the chip model at that address. The models
// are borrowed and must outlive it.
class ModelBus : public pw::i2c::Initiator {
 public:
  ModelBus(Model& bottom, Model& top) : models_{&bottom, &top} {}

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    // The same two addresses that BringUp writes to the registry. Any other address gets
    // Unavailable, as if no chip had answered.
    Model* m = address.GetSevenBit() == 0x48   ? models_[0]
               : address.GetSevenBit() == 0x4A ? models_[1]
                                               : nullptr;
    if (m == nullptr) return pw::Status::Unavailable();
    // Brings the model up to the test clock before the access, so a conversion due by now already
    // shows as finished.
    m->AdvanceTo(vud::VudGetCurrentTimeNs());
    // The write goes first because a register read sends the register address and then fetches the
    // data. Either half may be empty and is then skipped.
    if (!tx.empty() && !m->Write(reinterpret_cast<const uint8_t*>(tx.data()), tx.size()))
      return pw::Status::Unavailable();
    if (!rx.empty() && !m->Read(reinterpret_cast<uint8_t*>(rx.data()), rx.size()))
      return pw::Status::Unavailable();
    return pw::OkStatus();
  }
  Model* models_[2];
};

// Makes the protected InternalInit callable from the fixture. BringUp creates the device as this
// type, which is what makes its later downcast valid.
struct ProbedDevice : Device {
  using Device::Device;
  using Device::InternalInit;
};

class SkinTempTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // The registry comes first, then the I2C manager, then the controllers with their initiators;
    // TearDown undoes them in reverse.
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudI2cMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekI2cControllerMgr::Init(initiators_), vud::kErrNone);
  }

  void TearDown() override {
    // The sensor lets go of the device before the device is shut down. Settle then lets queued
    // work finish while the device and worker still exist, and only after that are the references
    // dropped.
    heat_flux_.Deinit();
    // Null when no BringUp has run, as in the first pass of MissingChips.
    if (device_) device_->Deinit();
    Settle();
    device_ = nullptr;
    worker_ = nullptr;
    nodes_.clear();
    vud::VudVekI2cControllerMgr::Deinit();
    vud::VudI2cMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and
  // the calling code goes on.
  void Node(const std::string& path, const Props& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node), vud::kErrNone);
    for (const auto& [k, v] : props)
      ASSERT_EQ(node->SetProp(k.c_str(), v.c_str(), false), vud::kErrNone);
    // Keeps a reference for the length of the test; BringUp relies on the order of this list.
    nodes_.push_back(node);
  }

  // The device's own bring-up result (the framework takes 7 as absent).
  vud::VudErr BringUp(bool dual = true, const std::string& shutdown = "0") {
    // The device's node has to be added first, since nodes_[0] is what Init receives. The two chip
    // nodes below it follow.
    Node("/dev/tmp11x/0", {{"averaging", "1"}, {"shutdown_mode", shutdown}});
    Node("/dev/tmp11x/0/0",
         {{"bus_name", "vek_i2c_12"}, {"bus_freq_hz", "400000"}, {"bus_addr", "0x48"}});
    Node("/dev/tmp11x/0/1",
         {{"bus_name", "vek_i2c_12"}, {"bus_freq_hz", "400000"}, {"bus_addr", "0x4A"}});
    worker_ = NewWorker("skintemp");
    std::array<Device::SampleCallback, 3> callbacks = {
        [this](const HeatFluxSample& s) { return Record(0, s); },
        [this](const HeatFluxSample& s) { return Record(1, s); },
        [this](const HeatFluxSample& s) { return Record(2, s); }};
    device_ = refcount::AdoptRef<Device>(
        new ProbedDevice(dual, {&retry_[0], &retry_[1]}, std::move(callbacks), {}));
    // Adds a reference of its own, because the fixture keeps using worker_ after handing it to the
    // device.
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    vud::VudErr result = vud::kErrNone;
    OnWorker([&] { result = device_->Init(nullptr, nodes_[0].get()); });
    if (result != vud::kErrNone) return result;
    // Calls the device's own step directly, since an absent chip need not show in the result of
    // Init.
    OnWorker([&] { result = static_cast<ProbedDevice*>(device_.get())->InternalInit(); });
    return result;
  }

  vud::VudErr Record(size_t slot, const HeatFluxSample& s) {
    samples_[slot].push_back(s);
    return vud::kErrNone;
  }

  vud::VudErr Enable(SensorSpec spec, uint64_t period_ns) {
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] {
      // Same order as Sensor::StartSampling: period first, then enable, and no enable if the
      // period is refused.
      r = device_->SetSamplingConfig(spec, {period_ns});
      if (r == vud::kErrNone) r = device_->EnableSensor(spec);
    });
    return r;
  }

  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Moves the clock in steps of 1 ms and settles after each, so work queued by a timer runs close
  // to its due time. A single jump would let a conversion start and its read fall on the same
  // instant.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      AdvanceMs(1);
      Settle();
    }
  }

  // Constant scene: 33 degrees at the bottom and 30 at the top. The members that follow build on
  // each other (bus on models, initiator entry on bus, retry wrappers on io_), so their order
  // matters.
  Model bottom_{Model::kTmp114, [](uint64_t) { return 33.0; }};
  Model top_{Model::kTmp118, [](uint64_t) { return 30.0; }};
  ModelBus bus_{bottom_, top_};
  std::array<vud::VudVekI2cInitiatorEntry, 1> initiators_{{{12, &bus_}}};
  IoImpl io_[2];
  RetryableIoBase retry_[2] = {RetryableIoBase(io_[0]), RetryableIoBase(io_[1])};
  HeatFluxSensor heat_flux_;
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<Device> device_;
  // One list for each slot. TearDown does not empty them, so samples would carry over between
  // passes within one test.
  std::vector<HeatFluxSample> samples_[3];
};

TEST_F(SkinTempTest, HeatFluxFollowsSkinAndCase) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  EXPECT_EQ(device_->count(), 2u);
  EXPECT_FALSE(device_->is_tmp118(0));
  EXPECT_TRUE(device_->is_tmp118(1));
  // A TMP118 makes the wait 100 ms.
  EXPECT_EQ(device_->conversion_wait_ns(), 100'000'000u);
  // The mask leaves the top bit out of the comparison.
  EXPECT_EQ(top_.Register(0x01) & 0x7FFF, 0x61B8);  // averaging on
  EXPECT_EQ(bottom_.Register(0x03), 0x008C);
  ASSERT_EQ(Enable({2, 0}, 1'000'000'000), vud::kErrNone);
  // Three full periods of 1 s, with half a second to spare for the 100 ms wait of the last
  // conversion.
  Run(3'500);
  ASSERT_GE(samples_[2].size(), 3u);
  for (const HeatFluxSample& s : samples_[2]) {
    // The tolerance is about 6 counts of 1/128 degree.
    EXPECT_NEAR(s.temperature[0], 33.0, 0.05);
    EXPECT_NEAR(s.temperature[1], 30.0, 0.05);
    EXPECT_EQ(s.accuracy, 4);
  }
  // The bottom chip was converting all the time, but slot 0 was not enabled and so gets nothing.
  EXPECT_TRUE(samples_[0].empty());
}

TEST_F(SkinTempTest, HeatFluxAloneAtFiftyMsConvertsEvery125Ms) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Enable({2, 0}, 50'000'000), vud::kErrNone);
  // The 50 ms asked for is raised to kMinPeriodNs.
  EXPECT_EQ(device_->period_ns(), 125'000'000u);
  // Both chip bits are set, 1 + 2, although only one sensor is enabled.
  EXPECT_EQ(device_->active_chips().to_ulong(), 3u);
  const uint32_t before = bottom_.conversions();
  Run(1'000);
  // 1000 ms at 125 ms each is 8 conversions; the margin of one covers a cycle cut off at either
  // end of the run.
  EXPECT_NEAR(static_cast<double>(bottom_.conversions() - before), 8.0, 1.0);
  EXPECT_NEAR(static_cast<double>(samples_[2].size()), 8.0, 1.0);
}

TEST_F(SkinTempTest, LateChipIsPolledAgainAlone) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  // At 100 ms the bottom chip is ready and the top one is not. The top one finishes at 150 ms and
  // is picked up by the later poll.
  top_.SetConversionNs(150'000'000);  // later than the 100 ms wait
  // The counter is shared by the whole process, so only its growth is tested.
  const uint32_t retries = GetTmp11xMetricGroup().retry_timer_count.value();
  ASSERT_EQ(Enable({2, 0}, 1'000'000'000), vud::kErrNone);
  Run(300);
  // Exactly one more poll was needed, and it still falls within the 300 ms run.
  EXPECT_EQ(GetTmp11xMetricGroup().retry_timer_count.value(), retries + 1);
  ASSERT_EQ(samples_[2].size(), 1u);
  EXPECT_NEAR(samples_[2][0].temperature[0], 33.0, 0.05);
  EXPECT_NEAR(samples_[2][0].temperature[1], 30.0, 0.05);
  // Still one conversion: polling the late chip again does not start the bottom one a second time.
  EXPECT_EQ(bottom_.conversions(), 1u);
}

TEST_F(SkinTempTest, MissingChips) {
  struct Case {
    bool bottom, top, dual;
    vud::VudErr result;
    size_t count;
  };
  // In order: bottom only on a dual device is an error with one chip counted; top only is an error
  // with none counted, though the top chip answers; bottom only on a single-chip device succeeds.
  for (const Case& c : {Case{true, false, true, vud::kErrNotFound, 1},
                        Case{false, true, true, vud::kErrNotFound, 0},
                        Case{true, false, false, vud::kErrNone, 1}}) {
    // Each pass needs fresh managers, nodes and device. The test framework has already called
    // SetUp once, so the pass begins with TearDown.
    TearDown();
    SetUp();
    bottom_.SetPresent(c.bottom);
    top_.SetPresent(c.top);
    EXPECT_EQ(BringUp(c.dual), c.result);
    EXPECT_EQ(device_->count(), c.count);
  }
  // One chip, no dual flag: the heat flux carries -100 for the top chip.
  ASSERT_EQ(Enable({2, 0}, 1'000'000'000), vud::kErrNone);
  // Runs on the device left by the last case. Only this part enables a sensor, so the single
  // sample expected next comes from this run.
  Run(300);
  ASSERT_EQ(samples_[2].size(), 1u);
  EXPECT_NEAR(samples_[2][0].temperature[0], 33.0, 0.05);
  // Exact comparison works because the constant is stored as it is and not computed from a
  // reading.
  EXPECT_EQ(samples_[2][0].temperature[1], kAbsentChipCelsius);
  bottom_.SetPresent(true);
  top_.SetPresent(true);
}

TEST_F(SkinTempTest, ShutdownModeRefusesEveryEnable) {
  ASSERT_EQ(BringUp(true, "1"), vud::kErrNone);
  // Bring-up itself succeeds in this mode; it is the enable that each valid spec is denied.
  for (SensorSpec spec : {SensorSpec{1, 0}, SensorSpec{1, 1}, SensorSpec{2, 0}})
    EXPECT_EQ(Enable(spec, 1'000'000'000), vud::kErrInvalidState);
  Run(500);
  // Confirms that a refused enable leaves the chip idle, not merely that an error was returned.
  EXPECT_EQ(bottom_.conversions(), 0u);
  // Type 3 gets kErrInvalidArg and not kErrInvalidState, so the spec is checked before the mode.
  EXPECT_EQ(Enable({3, 0}, 1'000'000'000), vud::kErrInvalidArg);
}

TEST_F(SkinTempTest, HeatFluxSensorPublishes) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  std::vector<HeatFluxSample> published;
  // The worker is set before Init, as InitSensors does it.
  heat_flux_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  // The observer refers to a local vector while the sensor belongs to the fixture, so nothing may
  // be published once the test body has returned.
  heat_flux_.SetPublishObserver([&](const HeatFluxSample& s) { published.push_back(s); });
  vud::VudErr r = vud::kErrNone;
  OnWorker([&] { r = heat_flux_.Init(device_.get(), nodes_[0].get()); });
  ASSERT_EQ(r, vud::kErrNone);
  EXPECT_TRUE(heat_flux_.IsAvailable());
  EXPECT_EQ(heat_flux_.GetDataVectorSize(), 2u);
  // Feeds a hand-made sample straight to the sensor, on the worker, so this check needs no
  // conversion or timer.
  OnWorker([&] { r = heat_flux_.OnSample({1, {33.0f, 30.0f}, 4}); });
  EXPECT_EQ(published.size(), 1u);
}

}  // namespace
}  // namespace vek::sensors::skintemp::tmp11x
