// The TCS3701 driver and "Ambient Light Sensor" on the chip model under a
// simulated display: published lux against the scene, the driver's gain,
// FIFO and register handling, and the sensor's display updates.

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "als_test_registry.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_i2c/initiator.h"
#include "sim_devices/sim_tcs3701.h"
#include "vek/sensors/als/client.h"
#include "vek/sensors/als/tcs3701/sensor.h"
#include "vek/sensors/testing/model_line.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::als {
namespace {

using Line = sensors::testing::ModelLine<device::palvine::host::Tcs3701Model>;
using Model = device::palvine::host::Tcs3701Model;
using Scene = device::palvine::host::LightScene;

// Carries the driver's I2C transfers to the chip model within the call, as an optional write
// followed by an optional read. Tests can step in between the two through `before_read`.
class ModelBus : public pw::i2c::Initiator {
 public:
  explicit ModelBus(Model& m) : m_(m) {}
  // Runs before each read, with the register it starts at.
  std::function<void(uint8_t)> before_read;

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    // Only the address that `BringUp` puts in the registry answers; any other looks like an absent
    // chip.
    if (address.GetSevenBit() != 0x39) return pw::Status::Unavailable();
    if (!tx.empty() && !m_.Write(reinterpret_cast<const uint8_t*>(tx.data()), tx.size()))
      return pw::Status::Unavailable();
    // The hook runs after the register address is written and before the data is fetched, so a
    // hook that advances the model changes what this very read returns. A read without a write
    // phase names no register and skips the hook.
    if (!rx.empty() && before_read && !tx.empty()) before_read(static_cast<uint8_t>(tx[0]));
    if (!rx.empty() && !m_.Read(reinterpret_cast<uint8_t*>(rx.data()), rx.size()))
      return pw::Status::Unavailable();
    return pw::OkStatus();
  }
  Model& m_;
};

// Board settings for the sensor and the driver. The two lowest normal ranges use filtering state
// 1, and the other normal ranges, `aod` and `hbm` use state 2.
struct Board {
  std::array<NormalBrightnessRangeConfig, 5> normal{};
  std::array<BrightnessRangeConfig, 1> aod{};
  std::array<BrightnessRangeConfig, 1> hbm{};
  FixedConfig fixed;
  Board() {
    for (size_t i = 0; i < 5; ++i) normal[i].filtering_state = i < 2 ? 1 : 2;
    aod[0].filtering_state = 2;
    hbm[0].filtering_state = 2;
    fixed.vsync.rate_hz = {60, 60, 60};  // the scene's panel runs at 60 Hz
  }
  BrightnessConfigTables tables() { return {normal, aod, hbm}; }
};

// Connects the real sensor and driver to the chip model through a registry, an I2C bus and an
// interrupt pin. A test calls `BringUp`, usually `Display` and `Start`, then `Run` to let time
// pass, and looks at `published_` or the model's registers.
class AlsDeviceTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // Clears every pin first, then gives pin 0 to the model's line. That number must match
    // `intr_id_0` in `BringUp`.
    for (uint8_t id = 0; id < vud::VudIntrMgr::kMaxIntrIds; ++id)
      ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(id, nullptr), vud::kErrNone);
    ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(0, &line_), vud::kErrNone);
    ASSERT_EQ(vud::VudIntrMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudI2cMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekI2cControllerMgr::Init(initiators_), vud::kErrNone);
    // The scene reads `lux_` at each evaluation, so a test changes the light just by assigning it.
    scene_.ambient_lux = [this](uint64_t) { return lux_; };
    // Only the assertion of the line makes an edge; its release is not passed on.
    model_.SetLine([this](bool asserted, uint64_t) {
      if (asserted) line_.Fire();
    });
  }

  void TearDown() override {
    // The model is cut off first so that it can't raise interrupts during the teardown. Sampling
    // then stops on the worker, and the sensor is shut down before the device it was initialised
    // with. The managers go last, in the reverse order of `SetUp`.
    model_.SetLine(nullptr);
    if (device_) OnWorker([&] { (void)sensor_.StopSampling(); });
    sensor_.Deinit();
    if (device_) device_->Deinit();
    Settle();
    device_ = nullptr;
    worker_ = nullptr;
    nodes_.clear();
    vud::VudVekI2cControllerMgr::Deinit();
    vud::VudI2cMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    vud::VudIntrMgr::Deinit();
    SensorFixture::TearDown();
  }

  // Adds a registry node with its properties and keeps a reference in `nodes_`. The first node
  // added must be the device's, because `BringUp` passes `nodes_[0]` to both `Init` calls.
  void Node(const std::string& path, const Props& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node), vud::kErrNone);
    for (const auto& [k, v] : props)
      ASSERT_EQ(node->SetProp(k.c_str(), v.c_str(), false), vud::kErrNone);
    nodes_.push_back(node);
  }

  // Creates and initialises the device and the sensor without starting to sample, and returns the
  // first error. Settings in `board_` that the device should see must be changed before this call.
  vud::VudErr BringUp(const Props& overrides = {}) {
    Node("/dev/tcs3701/0", {{"bus_name", "vek_i2c_12"},
                            {"bus_freq_hz", "400000"},
                            {"bus_addr", "0x39"},
                            {"intr_id_0", "0"}});
    Props light = LightDefaults();
    // An override replaces the default of the same name, or is appended if there is none.
    for (const auto& o : overrides) {
      bool found = false;
      for (auto& p : light) {
        if (p.first == o.first) {
          p.second = o.second;
          found = true;
        }
      }
      if (!found) light.push_back(o);
    }
    Node("/dev/tcs3701/0/light", light);
    worker_ = NewWorker("als");
    // The device is built on the sensor's own sampling configuration, controller and filter, and
    // reports back through its callbacks. This is why a test can read the driver's timing mode
    // from `sensor_.sampling_config()`.
    device_ = refcount::AdoptRef(new tcs3701::DeviceImpl(
        board_.fixed, sensor_.mutable_sampling_config(), sensor_.controller_ref(), sensor_.filter(),
        io_, interrupt_, {}, sensor_.GetDeviceCallbacks()));
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    sensor_.SetPublishObserver([this](const Sample& s) { published_.push_back(s); });
    vud::VudErr result = vud::kErrNone;
    // The device comes first, since the sensor's `Init` takes it as an argument.
    OnWorker([&] { result = device_->Init(nullptr, nodes_[0].get()); });
    if (result != vud::kErrNone) return result;
    OnWorker([&] { result = sensor_.Init(device_.get(), nodes_[0].get()); });
    return result;
  }

  vud::VudErr Start() {
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] { r = sensor_.StartSampling(); });
    return r;
  }
  vud::VudErr Display(uint8_t status, uint16_t brightness) {
    vud::VudErr r = vud::kErrNone;
    OnWorker([&] { r = sensor_.ProcessDisplayUpdate(status, brightness, 60); });
    return r;
  }

  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Moves the clock in steps of 1 ms. The first `Settle` runs work that the clock made due, the
  // model then catches up to the same time, and the second `Settle` runs work from the interrupts
  // it raised. With larger steps the driver would handle those interrupts late.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      AdvanceMs(1);
      Settle();
      model_.AdvanceTo(vud::VudGetCurrentTimeNs());
      Settle();
    }
  }

  // The mean relative error of the samples published in the last `ms`.
  double ErrorOverLast(uint64_t since_ns, double truth) const {
    // `since_ns` is compared with each sample's own time, so it is a point on the uptime clock.
    // With a truth of 50, samples of 55 and 50 lux give (0.1 + 0) / 2 = 0.05. `truth` must not be
    // zero.
    double sum = 0;
    int n = 0;
    for (const Sample& s : published_) {
      if (s.time < since_ns) continue;
      sum += std::fabs(s.lux() - truth) / truth;
      ++n;
    }
    // Without samples the error is huge, so a check for a small error fails when nothing was
    // published.
    return n == 0 ? 1e9 : sum / n;
  }

  // The order of these members matters: `sensor_` is built from `board_`, `model_` from `scene_`,
  // and `bus_` and `line_` from `model_`.
  Board board_;
  AmbientLightSensor sensor_{board_.fixed, board_.tables()};
  Scene scene_;
  double lux_ = 50;
  Model model_{&scene_};
  ModelBus bus_{model_};
  std::array<vud::VudVekI2cInitiatorEntry, 1> initiators_{{{12, &bus_}}};
  Line line_{model_};
  tcs3701::I2cIoImpl io_;
  IoBase* io_ptr_ = &io_;
  // Triggers on the rising edge only. A line that stays asserted after a missed edge therefore
  // brings no further interrupt, which the lost-edge tests rely on.
  imu::VudInterrupt interrupt_{tcs3701::kInterruptRegistryPropName, vud::kVudIntrTriggerRisingEdge};
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<tcs3701::DeviceImpl> device_;
  std::vector<Sample> published_;
};

TEST_F(AlsDeviceTest, WrongIdentityIsNotPresent) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  EXPECT_TRUE(sensor_.IsAvailable());
  // Replaces a single read of the identity register. The check fails because `IsAvailable` asks
  // the chip again rather than relying on the result of `BringUp`.
  model_.OverrideNextRead(0x92, 0x5A);
  EXPECT_FALSE(sensor_.IsAvailable());
  model_.SetPresent(false);
  EXPECT_FALSE(device_->IsPresent());
  model_.SetPresent(true);
}

TEST_F(AlsDeviceTest, NothingIsWrittenBeforeSamplingStarts) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  EXPECT_EQ(model_.Register(0x80), 0);
  Run(100);
  EXPECT_EQ(model_.integrations(), 0u);
}

TEST_F(AlsDeviceTest, PublishedLuxFollowsTheSceneUnderTheDisplay) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  EXPECT_TRUE(device_->fifo_mode());
  for (double truth : {5.0, 50.0, 500.0, 5000.0}) {
    for (double content : {0.5, 1.0}) {
      lux_ = truth;
      scene_.content = content;
      // The first two seconds after each change let the gain and the filter settle; only the third
      // is measured.
      Run(2000);
      const uint64_t since = vud::VudGetCurrentTimeNs();
      Run(1000);
      EXPECT_LT(ErrorOverLast(since, truth), 0.10) << truth << " lux, content " << content;
    }
  }
}

TEST_F(AlsDeviceTest, HostImageSceneAtTheBoardsRates) {
  // The board's vsync rates and the host image's scene (steps every 10 s,
  // the panel at 180 Hz): the lux follows, the watchdog stays quiet.
  board_.fixed.vsync = VsyncConfig{};
  scene_ = device::palvine::host::SimulatedLightScene();
  const uint32_t bites = GetAlsMetricGroup().watchdog_bites.value();
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  // Brings the clock close to the scene's first step. Each round then skips 3 s, measures 6 s and
  // runs 1 s more, 10 s in all, so no step falls inside a measured window and one `truth` holds
  // for all of it.
  Run(10'000 - 2);
  for (int step = 0; step < 2; ++step) {
    Run(3000);
    const uint64_t since = vud::VudGetCurrentTimeNs();
    Run(6000);
    const double truth = device::palvine::host::SimulatedAmbientLux(since);
    EXPECT_LT(ErrorOverLast(since, truth), 0.10) << truth;
    Run(1000);
  }
  // The counter is shared and not reset between tests, so it is compared with its value at the
  // start.
  EXPECT_EQ(GetAlsMetricGroup().watchdog_bites.value(), bites);
}

TEST_F(AlsDeviceTest, SampleBitSetAgainDuringTheReadIsHandledWithoutAnEdge) {
  // Direct reading: while the driver reads ADATA the next integration ends
  // with the light doubled and its edge is lost (as when the interrupt's
  // work item is dropped). The line stays asserted; the driver reads STATUS
  // again after the samples, so they go on without the watchdog.
  ASSERT_EQ(BringUp({{"fifo_enabled", "0"}}), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  Run(300);
  const uint32_t bites = GetAlsMetricGroup().watchdog_bites.value();
  const uint32_t integrations = model_.integrations();
  bool pending = true;
  bus_.before_read = [&](uint8_t reg) {
    // Acts once, on the read that starts at the sample data. Without `pending`, each later read
    // would double the light again.
    if (reg != 0x95 || !pending) return;
    pending = false;
    lux_ *= 2;
    // Edges are dropped only while the model finishes this one integration; later ones arrive as
    // usual.
    line_.lose_edges = true;
    model_.AdvanceTo(model_.NextEventTime().value_or(0));
    line_.lose_edges = false;
  };
  lux_ = 80;  // out of the thresholds: the next integration interrupts
  Run(300);
  bus_.before_read = nullptr;
  EXPECT_FALSE(pending);
  EXPECT_GT(model_.integrations(), integrations + 10);
  EXPECT_EQ(GetAlsMetricGroup().watchdog_bites.value(), bites);
  ASSERT_FALSE(published_.empty());
  // 80 lux doubled once by the hook gives 160, so the light that came with the lost edge was
  // published.
  EXPECT_NEAR(published_.back().lux(), 160.0, 16.0);
}

TEST_F(AlsDeviceTest, WatchdogReleasesALineWhoseEdgeWasLost) {
  // The edge of a direct sample is lost and the line stays asserted: no
  // interrupt comes until the watchdog's restart clears STATUS.
  ASSERT_EQ(BringUp({{"fifo_enabled", "0"}}), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  Run(300);
  const uint32_t bites = GetAlsMetricGroup().watchdog_bites.value();
  line_.lose_edges = true;
  lux_ = 80;
  Run(20);
  line_.lose_edges = false;
  // Confirms the starting point of the test: edges work again, but the line is already high and
  // can't rise.
  EXPECT_TRUE(model_.line_asserted());
  Run(300);
  EXPECT_GT(GetAlsMetricGroup().watchdog_bites.value(), bites);
  ASSERT_FALSE(published_.empty());
  EXPECT_NEAR(published_.back().lux(), 80.0, 8.0);
}

TEST_F(AlsDeviceTest, EdgeWithNothingToReadKeepsTheWatchdog) {
  // The chip stops measuring, then an edge comes with STATUS clear (its
  // samples were read by the pass before): the watchdog still restarts it.
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  Run(300);
  const uint32_t bites = GetAlsMetricGroup().watchdog_bites.value();
  // Clears the enable register behind the driver's back, so the driver still believes that it is
  // sampling.
  const uint8_t off[] = {0x80, 0x00};
  ASSERT_TRUE(model_.Write(off, sizeof(off)));
  line_.Fire();
  Run(300);
  EXPECT_GT(GetAlsMetricGroup().watchdog_bites.value(), bites);
  // Both low bits are set again, which shows that the chip was restarted and not merely that a
  // bite was counted.
  EXPECT_EQ(model_.Register(0x80) & 0x03, 0x03);
}

TEST_F(AlsDeviceTest, WithoutVsyncTheDisplayLightShows) {
  ASSERT_EQ(BringUp({{"enable_vsync", "0"}}), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  lux_ = 5;
  // Dim surroundings under full display content make the panel's share of the reading large. The
  // same pair stays within 10 % when vsync is enabled.
  scene_.content = 1.0;
  Run(2000);
  const uint64_t since = vud::VudGetCurrentTimeNs();
  Run(1000);
  EXPECT_GT(ErrorOverLast(since, 5.0), 0.5);
}

TEST_F(AlsDeviceTest, GainStepsDownAboveEightyPercent) {
  ASSERT_EQ(BringUp({{"fifo_enabled", "0"}}), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  lux_ = 500;
  ASSERT_EQ(Start(), vud::kErrNone);
  EXPECT_FALSE(device_->fifo_mode());
  EXPECT_EQ(model_.Register(0xAA) & 0x1F, 9);
  // 500 lux at 2.5 ms: the clear count (664 of 899) is below 80 %.
  Run(40);
  EXPECT_EQ(model_.Register(0xAA) & 0x1F, 9);
  // The count grows with the light: 664 * 600 / 500 is about 797. The limit is 80 % of 899, about
  // 719, so 664 keeps gain 9 and 797 moves it to 8.
  lux_ = 600;  // 797 counts: above 80 %, one step down
  Run(40);
  EXPECT_EQ(model_.Register(0xAA) & 0x1F, 8);
}

TEST_F(AlsDeviceTest, FifoLevelOutOfBoundsClearsIt) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  // A second reader on the same bus and configuration, so that `GetLevel` can be called directly
  // and its error seen.
  tcs3701::fifo::Fifo fifo(io_ptr_, sensor_.mutable_sampling_config(), sensor_.filter(),
                           sensor_.controller_ref());
  model_.OverrideNextRead(0xFD, 129);
  uint8_t level = 0;
  vud::VudErr err = vud::kErrNone;
  OnWorker([&] { err = fifo.GetLevel(level); });
  EXPECT_EQ(err, vud::kErrTooMany);
  // The level that was read is handed out even though the call fails.
  EXPECT_EQ(level, 129);
  EXPECT_EQ(model_.fifo_level(), 0u);
}

TEST_F(AlsDeviceTest, FifoReadAfterItsWatermarkDatesTheLaterSamplesAfterTheEdge) {
  // The chip runs on the vsync with the FIFO's default watermark (16 words:
  // the third sample raises the edge); the read comes three frames after
  // the edge and finds six samples.
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_FALSE(sensor_.sampling_config().timer_sampling);
  for (const std::vector<uint8_t>& w :
       std::vector<std::vector<uint8_t>>{{0xD7, 0x40}, {0x40, 0x01}, {0x80, 0x03}}) {
    // Writes register and value pairs straight to the model, past the driver, which was not
    // started and so can't drain the FIFO. The enable register comes last, once the rest is set.
    ASSERT_TRUE(model_.Write(w.data(), w.size()));
  }
  Run(100);
  // A sample takes 6 words: the third brings the level to 18 and passes the watermark of 16, and
  // six samples need 36.
  ASSERT_GE(model_.fifo_level(), 36u);
  tcs3701::fifo::Fifo fifo(io_ptr_, sensor_.mutable_sampling_config(), sensor_.filter(),
                           sensor_.controller_ref());
  const uint64_t frame = sensor_.controller_ref().GetFramePeriodNs();
  const uint64_t now = vud::VudGetCurrentTimeNs();
  const uint64_t edge = now - 3 * frame;
  std::vector<uint64_t> times;
  OnWorker([&] {
    ASSERT_EQ(fifo.ReadFromDevice(), vud::kErrNone);
    tcs3701::AlsColorRawSample s;
    uint64_t t = 0;
    while (fifo.PopSample(edge, s, t)) times.push_back(t);
  });
  ASSERT_EQ(times.size(), 6u);
  // Sample i is dated `edge + (i - 2) * frame`, as the third one raised the edge. The sixth lands
  // at `edge + 3 * frame`, which is `now`; a later date would lie in the future.
  EXPECT_EQ(times[0], edge - 2 * frame);
  EXPECT_EQ(times[2], edge);
  EXPECT_EQ(times[4], edge + 2 * frame);
  EXPECT_LE(times[5], now);
}

TEST_F(AlsDeviceTest, AgainThirteenReadBackCountsAsTwelve) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOn, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  const uint32_t before = GetAlsMetricGroup().invalid_gain_count.value();
  // Must be set before the restart, which reads the gain register back. The restart and `GetGain`
  // share one work item, so no other work on the worker comes between them.
  model_.OverrideNextRead(0xAA, 13);
  uint8_t gain = 0;
  OnWorker([&] {
    (void)device_->RestartLight();
    gain = device_->GetGain();
  });
  EXPECT_EQ(gain, 12);
  EXPECT_EQ(GetAlsMetricGroup().invalid_gain_count.value(), before + 1);
}

TEST_F(AlsDeviceTest, ShutdownModeRefusesToStart) {
  ASSERT_EQ(BringUp({{"shutdown_mode", "1"}}), vud::kErrNone);
  // The mode lets `BringUp` succeed and takes effect only here, before anything is written to the
  // enable register.
  EXPECT_EQ(Start(), vud::kErrInvalidState);
  EXPECT_EQ(model_.Register(0x80), 0);
}

TEST_F(AlsDeviceTest, DisplayOffUsesTheTimerAndAlwaysOnAlternatesTheDelay) {
  ASSERT_EQ(BringUp({{"enable_aod_antialias", "1"}}), vud::kErrNone);
  ASSERT_EQ(Display(kDisplayOff, 200), vud::kErrNone);
  ASSERT_EQ(Start(), vud::kErrNone);
  EXPECT_TRUE(sensor_.sampling_config().timer_sampling);
  EXPECT_EQ(sensor_.sampling_config().itime_ns, 10'000'000u);
  EXPECT_EQ(model_.Register(0x40) & 1, 0);
  // Changes the display state while sampling runs; the driver must move from its timer to vsync
  // without a new `Start`.
  ASSERT_EQ(Display(kDisplayAod, 200), vud::kErrNone);
  EXPECT_FALSE(sensor_.sampling_config().timer_sampling);
  EXPECT_EQ(model_.Register(0x40) & 1, 1);
  std::vector<uint16_t> delays;
  for (int i = 0; i < 12; ++i) {
    // Slightly longer than one frame at 60 Hz (16.67 ms), so successive readings of the delay come
    // from different frames.
    Run(17);
    delays.push_back(static_cast<uint16_t>(model_.Register(0x41) | (model_.Register(0x42) << 8)));
  }
  bool alternated = false;
  for (size_t i = 1; i < delays.size(); ++i) {
    const int d = std::abs(int{delays[i]} - int{delays[i - 1]});
    // 4.17 ms is a quarter of a 60 Hz frame, and 4170 / 2.78 = 1500 steps. The direction of the
    // change does not matter.
    if (d == 1500) alternated = true;  // 4.17 ms in 2.78 us steps
  }
  EXPECT_TRUE(alternated);
}

TEST_F(AlsDeviceTest, ClientSamplesAndSendsDisplayUpdates) {
  ASSERT_EQ(BringUp(), vud::kErrNone);
  lux_ = 50;
  std::vector<ClientSample> got;
  AlsClient client([&](AlsClient::Iterator* it) {
    while (const ClientSample* s = it->GetNext()) got.push_back(*s);
  });
  OnWorker([&] { ASSERT_EQ(client.Init(worker_.get()), vud::kErrNone); });
  ClientDefaultConfig config;
  config.sampling_period_ns = 20'000'000;
  config.reporting_mode = vud::kVudReportingModeOnChange;
  OnWorker([&] { ASSERT_EQ(client.Start(config), vud::kErrNone); });
  Run(50);
  // The display state reaches the sensor through the client's message here, not through `Display`,
  // and arrives while sampling is already running.
  OnWorker([&] { ASSERT_EQ(client.SendDisplayInfoMsg(kDisplayOn, 200, 60), vud::kErrNone); });
  Run(2000);
  EXPECT_EQ(sensor_.sampling_config().display_brightness, 200);
  ASSERT_FALSE(got.empty());
  EXPECT_NEAR(got.back().values[0], 50.0f, 5.0f);
  EXPECT_EQ(got.back().accuracy, kAccuracyValid);
  OnWorker([&] { (void)client.Stop(); });
  // Gives the stop request time to be handled before the client is taken down.
  Run(10);
  OnWorker([&] { client.Deinit(); });
}

}  // namespace
}  // namespace vek::sensors::als
