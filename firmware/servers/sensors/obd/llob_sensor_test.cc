// The off-body sensor on the framework, over stand-ins of the sensors it
// subscribes to and a recording algorithm: its four clients, the PPG
// channels it picks by photodiode mask and usage bit, the LED and cEDA
// requests it sends, the wrist-state atom of each decision, the cEDA
// samples it drops, and the cEDA report every 900 s.

#include "vek/sensors/obd/llob_sensor.h"
#include "vek/sensors/obd/obd_clients.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "vek/mf_services/stats/stats_service.h"
#include "vek/sensors/afe/ti/clc/ppg_controller.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace vek::sensors::obd {
namespace {

using common::CedaRequestType;
using common::LedRequest;
using common::TimerType;
using sensors::testing::AddRegistryNode;
using sensors::testing::RunOnWorker;
using sensors::testing::SourceSensor;
using vud::testing::kMs;
namespace ti = afe::ti;

// Not 1, so a scaled reading can be told from a raw one: in the channel test 50000 on infrared a
// arrives as 100000, while infrared b stays 60000.
constexpr float kIrScale = 2.0f;

// Records what reaches the algorithm and lets the test send its requests.
class RecordingAlgo : public internal::LlobAlgoBase {
 public:
  bool IsCedaSupported() const override { return true; }
  void OnAccelData(const common::AccelData& d) override {
    // Pairs with the lock the test bodies take before they read the vectors, as samples are
    // delivered from a worker while the test runs on its own thread.
    std::lock_guard lock(mutex);
    accel.push_back(d.value);
  }
  void OnCedaData(const common::CedaData& d) override {
    std::lock_guard lock(mutex);
    ceda.push_back(d);
  }
  void OnPpgData(const common::PpgData& d) override {
    std::lock_guard lock(mutex);
    ppg.push_back(d);
  }
  void OnPpgControllerData(const common::PpgControllerData& d) override {
    std::lock_guard lock(mutex);
    controller.push_back(d);
  }
  void OnCedaUnavailable() override { ++ceda_unavailable; }
  void OnTimerExpire(TimerType) override { ++timer_expiries; }

  using LlobAlgoBase::SendCedaRequest;
  using LlobAlgoBase::SendDecision;
  using LlobAlgoBase::SendLedRequest;
  using LlobAlgoBase::SendStartTimer;
  using LlobAlgoBase::SendStopTimer;

  std::mutex mutex;
  std::vector<float> accel;
  std::vector<common::CedaData> ceda;
  std::vector<common::PpgData> ppg;
  std::vector<common::PpgControllerData> controller;
  // The two counters are atomic because the tests compare them without taking the mutex.
  std::atomic<int> ceda_unavailable{0};
  std::atomic<int> timer_expiries{0};
};

// Keeps every atom record sent through the statistics service.
class RecordingSender : public mf_services::ap::BufferedApSenderInterface {
 public:
  // An atom comes in as several pieces. They are copied end to end into one buffer, so
  // WristStates() can read at fixed offsets and no pointer into the caller's records is kept.
  void DoEnqueue(std::initializer_list<Record> records) override {
    std::vector<uint8_t> joined;
    for (const Record& r : records) {
      const auto* b = static_cast<const uint8_t*>(r.data);
      joined.insert(joined.end(), b, b + r.size);
    }
    std::lock_guard lock(mutex);
    atoms.push_back(std::move(joined));
  }
  // Nothing to do: DoEnqueue has already stored the atom.
  void DoRequestFlush() override {}

  // The wrist-state atoms' decisions and versions.
  std::vector<std::pair<int32_t, int32_t>> WristStates() {
    std::lock_guard lock(mutex);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& a : atoms) {
      uint32_t id = 0;
      std::memcpy(&id, a.data(), 4);
      if (id != static_cast<uint32_t>(morvel::sensors::AtomId::kWristStateChanged)) continue;
      // id, 4 type letters "LIFI", time, decision, confidence, version.
      int32_t decision = 0;
      int32_t version = 0;
      float confidence = 0;
      // The values start at byte 9. The eight-byte time comes first, so the decision is at 17, the
      // confidence at 21 and the version at 25. These offsets are not multiples of four, hence
      // memcpy and not a pointer cast.
      std::memcpy(&decision, &a[9 + 8], 4);
      std::memcpy(&confidence, &a[9 + 12], 4);
      std::memcpy(&version, &a[9 + 16], 4);
      // Checked here, not returned, so a caller that compares decisions and versions also tests
      // the confidence of each wrist-state atom.
      EXPECT_EQ(confidence, 1.0f);
      out.emplace_back(decision, version);
    }
    return out;
  }

  std::mutex mutex;
  std::vector<std::vector<uint8_t>> atoms;
};

// LED 0 green, LED 1 infrared. Phase 0 holds the ambient readings of
// amplifiers 0 and 1 (FIFO ids 0 and 1), phase 1 the infrared ones
// (photodiodes 3 on amplifier 0: id 2, 12 on amplifier 1: id 3), phase 2 the
// green ones (ids 4 and 5), phase 3 one more infrared reading (id 6) on
// photodiodes 3 for another use.
constexpr uint32_t kWear = 1u << 0;
// Any bit other than kWear would do: it marks the one channel the sensor has to pass over.
constexpr uint32_t kOtherUse = 1u << 3;
// The order matters, because Config() can hand out just the first entries: a count of 2 leaves the
// two infrared channels and no green one. The fifth entry must stay outside the wear usage, or the
// 999 in kRow could be taken for infrared a.
constexpr ti::ops::ChannelContext kChannels[] = {
    {0, kWear, {0, -1}, /*phase_id=*/1, /*tia_id=*/0, 0b0001},
    {0, kWear, {0, -1}, 1, 1, 0b0001},
    {0, kWear, {0, -1}, 2, 0, 0b0001},
    {0, kWear, {0, -1}, 2, 1, 0b0001},
    {0, kOtherUse, {0, -1}, 3, 0, 0b0001},
};
// One FIFO row: ambient a, ambient b, IR a, IR b, green a, green b, other.
const std::vector<float> kRow = {100, 200, 50000, 60000, 30000, 35000, 999};

// Builds an operation over the first `channels` entries of kChannels, so the count may be at most
// 5. The span points at that constant table, which is why the config can be returned and
// dispatched without owning the channels.
ti::PpgConfig Config(ti::ops::OperationId id, uint8_t sensor_mask, size_t channels = 5) {
  ti::PpgConfig c;
  c.phase_count = 4;
  c.op.id = id;
  c.op.sensor_mask = sensor_mask;
  c.op.channel_contexts = pw::span<const ti::ops::ChannelContext>(kChannels, channels);
  // The index into leds is what a phase's led_id refers to, while led_type is the bit position in
  // the LED masks the tests expect: type 0 gives 0b001, type 2 gives 0b100, both together 0b101.
  c.leds[0].led_type = 0;
  c.leds[1].led_type = 2;
  // The ambient ids sit in the first slot and those of the lit phases in the second. A channel's
  // ambient value is the one of its own amplifier: infrared a on amplifier 0 reads id 2, so
  // kRow[2] = 50000, with id 0, so kRow[0] = 100.
  c.phases[0].tia[0].fifo_sample_ids = {0, -1, -1, -1};
  c.phases[0].tia[1].fifo_sample_ids = {1, -1, -1, -1};
  c.phases[1].led_id = 1;
  c.phases[1].tia[0].fifo_sample_ids = {-1, 2, -1, -1};
  c.phases[1].tia[0].pd_mask = 3;
  c.phases[1].tia[1].fifo_sample_ids = {-1, 3, -1, -1};
  c.phases[1].tia[1].pd_mask = 12;
  c.phases[2].led_id = 0;
  c.phases[2].tia[0].fifo_sample_ids = {-1, 4, -1, -1};
  c.phases[2].tia[0].pd_mask = 3;
  c.phases[2].tia[1].fifo_sample_ids = {-1, 5, -1, -1};
  c.phases[2].tia[1].pd_mask = 12;
  // Same LED and photodiodes as infrared a in phase 1, so mask and LED cannot tell the two apart
  // and the usage bit has to decide.
  c.phases[3].led_id = 1;
  c.phases[3].tia[0].fifo_sample_ids = {-1, 6, -1, -1};
  c.phases[3].tia[0].pd_mask = 3;
  return c;
}

constexpr uint8_t kGsr = 1u << 4;
constexpr uint8_t kEcg = 1u << 2;

// Sources, sensor and client each get a worker of their own, so samples and decisions cross
// threads as they travel. Tests therefore let time advance or call Settle() before they check a
// result.
class LlobSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // Set before the sensor is initialised, so that its atoms end in sender_. The outlet points at
    // a member of this fixture, which is why TearDown() clears it again.
    mf_services::stats::SetAtomOutlet(&stats_);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(ti::ConfigEventManager<ti::PpgConfig>::GetInstance().Init(), vud::kErrNone);
    node_ = AddRegistryNode(LlobSensor::kRegistryPath, {{"forced_state", "0"},
                                                        {"debug_mode", "0"},
                                                        {"run_while_forced", "0"},
                                                        {"override_charger", "0"},
                                                        {"power_testing", "0"}});
    settings_ = AddRegistryNode("/settings", {{"charger_online", "0"}});
    source_worker_ = NewWorker("sources");
    // The sources are up before the sensor whose clients subscribe to them.
    for (SourceSensor* s : {&accel_, &ceda_, &ppg_, &controller_}) {
      s->set_worker(source_worker_);
      ASSERT_EQ(s->Init(nullptr), vud::kErrNone);
    }
    llob_worker_ = NewWorker("llob");
    llob_.set_worker(llob_worker_);
    ASSERT_EQ(llob_.Init(node_.get()), vud::kErrNone);
    client_worker_ = NewWorker("client");
    ASSERT_EQ(client_.Init(client_worker_.get()), vud::kErrNone);
  }

  void TearDown() override {
    (void)client_.Stop();
    // Lets the stop work its way through the workers before anything is deinitialised.
    Settle();
    client_.Deinit();
    // Runs on the sensor's own worker, so it cannot overlap with work the sensor has there.
    RunOnLlob([this] { llob_.Deinit(); });
    for (SourceSensor* s : {&accel_, &ceda_, &ppg_, &controller_}) s->Deinit();
    Settle();
    ti::ConfigEventManager<ti::PpgConfig>::GetInstance().Deinit();
    // The node references are dropped before the registry that holds the nodes is shut down.
    node_ = nullptr;
    settings_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    mf_services::stats::SetAtomOutlet(nullptr);
    // The workers go after all that runs on them has been deinitialised.
    client_worker_ = nullptr;
    llob_worker_ = nullptr;
    source_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  // Requests of the algorithm are sent through this, so they reach the sensor on its own worker
  // and not from the test's thread.
  void RunOnLlob(std::function<void()> fn) { RunOnWorker(llob_worker_.get(), std::move(fn)); }

  // Subscribes to the sensor, which starts it and its clients.
  void StartSensor() {
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeOnChange;
    ASSERT_EQ(client_.Start(config), vud::kErrNone);
    Settle();
    ASSERT_TRUE(llob_.clients_started());
  }

  // Stands for the front end changing its operation. It settles before returning, so a sample
  // published afterwards is read with the new channels.
  void SwitchOperation(ti::ops::OperationId id, uint8_t sensor_mask, size_t channels = 5) {
    ASSERT_EQ(ti::ConfigEventManager<ti::PpgConfig>::GetInstance().DispatchConfigEvent(
                  Config(id, sensor_mask, channels)),
              vud::kErrNone);
    Settle();
  }

  // Returns a copy taken under the lock, as the client's callback appends from another thread.
  std::vector<float> Published() {
    std::lock_guard lock(mutex_);
    return published_;
  }

  RecordingSender sender_;
  // Built over sender_, so it has to be declared after it.
  mf_services::stats::StatsService stats_{sender_, {}};
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudRegistryNode> settings_;
  refcount::reffed_ptr<vud::VudThreadWorker> source_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> llob_worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  // The last argument of each source is the number of values in one sample: three axes here, two
  // cEDA components, and one value per FIFO id for PPG.
  SourceSensor accel_{imu::kAccelSensorName, 1, 3};
  SourceSensor ceda_{"Continuous EDA", 65, 2};
  SourceSensor ppg_{ti::PpgSensor::kName, 200, static_cast<uint32_t>(kRow.size())};
  SourceSensor controller_{ti::PpgController::kName, 38, ti::kPpgControllerSampleValues};
  RecordingAlgo algo_;
  // Has no lock, so read it after RunOnLlob() or Settle(), as the tests do.
  std::vector<LlobCedaValueTelemetry::Atom> reports_;
  LlobCedaValueTelemetry telemetry_{
      [this](const LlobCedaValueTelemetry::Atom& a) { reports_.push_back(a); }};
  // Declared after the algorithm and the telemetry it uses, so it is destroyed before them.
  LlobSensor llob_{{kIrScale, algo_, telemetry_}};
  std::mutex mutex_;
  std::vector<float> published_;
  // One callback may bring several samples, so it reads until GetNext() returns null.
  LowLatencyOffBodyDetectClient client_{[this](LowLatencyOffBodyDetectClient::Iterator* it) {
    std::lock_guard lock(mutex_);
    while (const LowLatencyObdSample* s = it->GetNext()) published_.push_back(s->value);
  }};
};

TEST_F(LlobSensorTest, StartingRunsTheFourClientsWithTheLedsOnAndStoppingEndsThem) {
  StartSensor();
  for (SourceSensor* s : {&accel_, &ceda_, &ppg_, &controller_}) {
    EXPECT_EQ(s->starts, 1) << s->name();
    EXPECT_TRUE(s->active()) << s->name();
  }
  // Both LED kinds (green 0, infrared 2) on.
  EXPECT_EQ(ppg_.LedMasks(), (std::vector<uint32_t>{0b101}));

  // The accelerometer's three axes reach the algorithm as their mean.
  accel_.Publish({3.0f, 6.0f, -3.0f}, 5 * kMs);
  AdvanceMs(500);
  {
    // The scope ends the lock before the sensor is stopped. Held across Settle(), it could block a
    // worker that is delivering a sample to the algorithm.
    std::lock_guard lock(algo_.mutex);
    // (3 + 6 - 3) / 3 = 2.
    EXPECT_EQ(algo_.accel, (std::vector<float>{2.0f}));
  }

  ASSERT_EQ(client_.Stop(), vud::kErrNone);
  Settle();
  EXPECT_FALSE(llob_.clients_started());
  for (SourceSensor* s : {&accel_, &ceda_, &ppg_, &controller_}) {
    EXPECT_FALSE(s->active()) << s->name();
  }
  // The LEDs off, GSR enforcement released.
  EXPECT_EQ(ppg_.LedMasks(), (std::vector<uint32_t>{0b101, 0}));
  // A single entry: starting the sensor sends no enforcement request, stopping it sends the
  // release.
  EXPECT_EQ(ppg_.GsrEnforce(), (std::vector<bool>{false}));
}

TEST_F(LlobSensorTest, ChannelsAreChosenByPhotodiodeMaskAndTheWearUsageBit) {
  StartSensor();
  // No operation yet: PPG samples are not read.
  ppg_.Publish(kRow, 5 * kMs);
  // Gives the sample time to arrive before the first operation is set. Without the wait it might
  // be read with the new channels and spoil the count of two below.
  AdvanceMs(300);
  SwitchOperation(7, kGsr);
  ppg_.Publish(kRow, 300 * kMs);
  AdvanceMs(300);
  // Only the infrared channels: green stays empty.
  SwitchOperation(8, kGsr, 2);
  ppg_.Publish(kRow, 600 * kMs);
  AdvanceMs(300);

  std::lock_guard lock(algo_.mutex);
  // Three rows were published, and the one before the first operation left no trace.
  ASSERT_EQ(algo_.ppg.size(), 2u);
  const common::PpgData& all = algo_.ppg[0];
  // Infrared a is scaled; the other-use channel on photodiodes 3 is not it.
  EXPECT_EQ(all.ir_ppg_a, static_cast<int32_t>(50000 * kIrScale));
  // The scale applies to the infrared a reading and not to its ambient value.
  EXPECT_EQ(all.ir_amb_a, 100);
  EXPECT_EQ(all.ir_ppg_b, 60000);
  EXPECT_EQ(all.ir_amb_b, 200);
  EXPECT_EQ(all.green_ppg_a, 30000);
  // Green and infrared on the same amplifier share one ambient reading.
  EXPECT_EQ(all.green_amb_a, 100);
  EXPECT_EQ(all.green_ppg_b, 35000);
  EXPECT_EQ(all.green_amb_b, 200);
  const common::PpgData& ir_only = algo_.ppg[1];
  EXPECT_EQ(ir_only.ir_ppg_b, 60000);
  // A missing channel is an empty optional, not a reading of 0.
  EXPECT_FALSE(ir_only.green_ppg_a.has_value());
  EXPECT_FALSE(ir_only.green_ppg_b.has_value());
}

TEST_F(LlobSensorTest, OnlyControllerSamplesOfTheGreenPhaseReachTheAlgorithm) {
  StartSensor();
  SwitchOperation(7, kGsr);
  std::vector<float> green(ti::kPpgControllerSampleValues, 0.0f);
  green[0] = 2;  // the green channels' phase
  green[1] = 11;
  green[2] = 22;
  green[3] = 33;
  green[4] = 44;
  // Differs from the green sample in the phase number alone, so nothing else can be the reason it
  // is dropped.
  std::vector<float> infrared = green;
  infrared[0] = 1;
  controller_.Publish(infrared, 10 * kMs);
  controller_.Publish(green, 20 * kMs);
  AdvanceMs(300);
  std::lock_guard lock(algo_.mutex);
  ASSERT_EQ(algo_.controller.size(), 1u);
  EXPECT_EQ(algo_.controller[0].first, 11.0f);
  EXPECT_EQ(algo_.controller[0].second, 22.0f);
  // The fields come from values 1, 2 and 4 of the sample; the 33 at index 3 is passed over.
  EXPECT_EQ(algo_.controller[0].third, 44.0f);
}

TEST_F(LlobSensorTest, TheOperationsSensorMaskSaysWhetherCedaAndEcgRun) {
  StartSensor();
  struct Case {
    uint8_t mask;
    int ceda_unavailable;  // running total
    bool ecg;
  };
  // The order counts, since the total is never reset. The last two cases both lack GSR, and the
  // step from 1 to 2 shows that the algorithm is told at each such switch, not just when cEDA is
  // first lost.
  const Case cases[] = {
      {kGsr, 0, false},
      {kGsr | kEcg, 0, true},
      {0, 1, false},
      {kEcg, 2, true},
  };
  // Each case gets a new id, so it is a real change of operation.
  ti::ops::OperationId id = 20;
  for (const Case& c : cases) {
    SwitchOperation(id++, c.mask);
    EXPECT_EQ(algo_.ceda_unavailable, c.ceda_unavailable) << int{c.mask};
    EXPECT_EQ(algo_.ecg_active(), c.ecg) << int{c.mask};
  }
}

TEST_F(LlobSensorTest, CedaSamplesWithoutAQuadratureComponentAreDropped) {
  StartSensor();
  // |z| = 10 MOhm: 0.1 uS; |z| = 5 kOhm: 200 uS; q = 0: dropped.
  ceda_.Publish({6.0e6f, 8.0e6f}, 10 * kMs);
  ceda_.Publish({5.0e6f, 0.0f}, 50 * kMs);
  ceda_.Publish({3000.0f, 4000.0f}, 90 * kMs);
  AdvanceMs(500);
  {
    std::lock_guard lock(algo_.mutex);
    ASSERT_EQ(algo_.ceda.size(), 2u);
    EXPECT_FLOAT_EQ(algo_.ceda[0].conductance, 0.1f);
    // The first component over the second, 6.0e6 / 8.0e6, which has no value when the second is 0.
    EXPECT_FLOAT_EQ(algo_.ceda[0].ratio, 0.75f);
    EXPECT_FLOAT_EQ(algo_.ceda[1].conductance, 200.0f);
  }
  // The report holds the two kept samples only: "0.1_0.5" and "20+".
  RunOnLlob([this] { algo_.SendCedaRequest(CedaRequestType::kStop); });
  ASSERT_EQ(reports_.size(), 1u);
  // The dropped sample has |z| = 5 MOhm, or 0.2 uS, and would have made the count at index 1 a 2.
  EXPECT_EQ(reports_[0], (LlobCedaValueTelemetry::Atom{0, 1, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(ceda_.active());
}

TEST_F(LlobSensorTest, CedaRequestsStartAndStopTheClientAndSetGsrEnforcement) {
  StartSensor();
  EXPECT_TRUE(ceda_.active());
  // Both requests run in one task, so the client is stopped and started again with nothing in
  // between.
  RunOnLlob([this] {
    algo_.SendCedaRequest(CedaRequestType::kStop);
    algo_.SendCedaRequest(CedaRequestType::kStartRequired);
  });
  Settle();
  EXPECT_TRUE(ceda_.active());
  // One start from StartSensor(), one from kStartRequired.
  EXPECT_EQ(ceda_.starts, 2);
  RunOnLlob([this] { algo_.SendCedaRequest(CedaRequestType::kStart); });
  Settle();
  EXPECT_EQ(ceda_.starts, 2);  // already running
  // One entry per request: kStop releases, kStartRequired enforces, kStart releases again even
  // though the client is already running.
  EXPECT_EQ(ppg_.GsrEnforce(), (std::vector<bool>{false, true, false}));

  // LED requests change the channels only when the mask changes.
  RunOnLlob([this] {
    // The fields are green, then infrared, so this gives 0b100. The repeat adds no entry, and
    // {true, false} gives 0b001.
    algo_.SendLedRequest({false, true});
    algo_.SendLedRequest({false, true});
    algo_.SendLedRequest({true, false});
  });
  Settle();
  EXPECT_EQ(ppg_.LedMasks(), (std::vector<uint32_t>{0b101, 0b100, 0b001}));
}

TEST_F(LlobSensorTest, EachDecisionIsPublishedOnceWithItsWristStateAtom) {
  StartSensor();
  for (LowLatencyObdDecision d :
       {kDecisionOnBody, kDecisionOnBody, kDecisionUnknown, kDecisionOffBody, kDecisionOnBody}) {
    RunOnLlob([this, d] { algo_.SendDecision(d); });
    AdvanceMs(10);
  }
  // Five decisions give three samples: the repeated on-body and the unknown one are not published.
  // On-body is 1, off-body 0.
  EXPECT_EQ(Published(), (std::vector<float>{1.0f, 0.0f, 1.0f}));

  // The charger: 0 once, the algorithm and the clients stopped, the LEDs off.
  ASSERT_EQ(settings_->SetProp("charger_online", "1", true), vud::kErrNone);
  AdvanceMs(10);
  // Setting the same value again must not publish a second 0.
  ASSERT_EQ(settings_->SetProp("charger_online", "1", true), vud::kErrNone);
  AdvanceMs(10);
  EXPECT_FALSE(algo_.is_started());
  EXPECT_FALSE(llob_.clients_started());
  EXPECT_FALSE(ppg_.active());
  EXPECT_EQ(ppg_.LedMasks().back(), 0u);
  EXPECT_EQ(Published(), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
  // One atom per published sample, including the off-body caused by the charger and not by the
  // algorithm.
  EXPECT_EQ(sender_.WristStates(),
            (std::vector<std::pair<int32_t, int32_t>>{{kDecisionOnBody, 2},
                                                      {kDecisionOffBody, 2},
                                                      {kDecisionOnBody, 2},
                                                      {kDecisionOffBody, 2}}));
}

TEST_F(LlobSensorTest, TheEnforceCedaTimerFiresOnceAfterItsLastRestart) {
  StartSensor();
  RunOnLlob([this] { algo_.SendStartTimer(TimerType::kEnforceCeda, 100 * kMs); });
  AdvanceMs(60);
  // Moves the due time from 100 ms to 160 ms. At 120 ms nothing has fired, though the first start
  // would have by then; at 180 ms it has fired once.
  RunOnLlob([this] { algo_.SendStartTimer(TimerType::kEnforceCeda, 100 * kMs); });
  AdvanceMs(60);
  EXPECT_EQ(algo_.timer_expiries, 0);
  AdvanceMs(60);
  EXPECT_EQ(algo_.timer_expiries, 1);
  // Three more periods without a second expiry show that the timer does not repeat.
  AdvanceMs(300);
  EXPECT_EQ(algo_.timer_expiries, 1);

  // Stopped before it is due: never fires.
  RunOnLlob([this] {
    algo_.SendStartTimer(TimerType::kEnforceCeda, 100 * kMs);
    algo_.SendStopTimer(TimerType::kEnforceCeda);
  });
  AdvanceMs(300);
  EXPECT_EQ(algo_.timer_expiries, 1);
}

TEST_F(LlobSensorTest, TheCedaValuesAreReportedEvery900Seconds) {
  // Divides before it multiplies: nanoseconds become 900 whole seconds, then ticks, so no fraction
  // is lost and the product stays small.
  constexpr uint64_t kPeriodTicks =
      LlobCedaValueTelemetry::kFlushPeriodNs / 1000000000ull * vud::kVudTicksPerSecond;
  // Taken before the start, because the period runs from there and the steps below use up part of
  // it.
  const uint64_t start = vud::VudGetCurrentTimeTicks();
  StartSensor();
  ceda_.Publish({6.0e6f, 8.0e6f}, 10 * kMs);
  AdvanceMs(500);
  // Goes to one second before the report is due, whatever time has already passed: after 0.5 s it
  // advances 898.5 s.
  AdvanceTicks(start + kPeriodTicks - vud::VudGetCurrentTimeTicks() - vud::kVudTicksPerSecond);
  Settle();
  EXPECT_TRUE(reports_.empty());
  // Ends one second past the due time, which leaves a margin of a second on either side.
  AdvanceTicks(2 * vud::kVudTicksPerSecond);
  Settle();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], (LlobCedaValueTelemetry::Atom{0, 1, 0, 0, 0, 0, 0, 0, 0}));
  // The counters start again from zero.
  AdvanceTicks(kPeriodTicks);
  Settle();
  ASSERT_EQ(reports_.size(), 2u);
  // No sample came in during the second period, yet a report is still sent, with all counts at
  // zero.
  EXPECT_EQ(reports_[1], LlobCedaValueTelemetry::Atom{});
}

}  // namespace
}  // namespace vek::sensors::obd
