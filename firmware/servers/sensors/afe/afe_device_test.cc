// The front-end device on the chip model: presence, self-test, the stall
// monitor, sampling with deferred reconfiguration, a late end-of-batch
// flush on the sample-processing worker, and the board variant's LED supply
// following the power-management service's battery samples.

#include <mutex>
#include <string>
#include <vector>

#include "afe_test_support.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "pw_sync/binary_semaphore.h"
#include "vek/mf_services/pmic/pmic_service.h"
#include "vek/msgframework/router.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/device_mgr.h"
#include "vek/sensors/afe/ti/sensor.h"

namespace vek::sensors::afe::ti {
namespace {

using gen2::afe4510::DeviceImpl;
using testing::AfeBusFixture;

// Nanoseconds in a millisecond. It is signed, hence the casts where it meets unsigned times.
constexpr int64_t kMs = 1000000;

// An LED supply that accepts every request and keeps the values in call order, so tests can check
// both what was sent and how often. The vectors have no lock; tests read them after the device's
// worker has settled.
class RecordingSupply : public regulator::LedPowerSupply {
 public:
  struct Battery {
    uint32_t mv;
    bool charging;
    bool operator==(const Battery& other) const {
      return mv == other.mv && charging == other.charging;
    }
  };
  std::vector<uint16_t> currents;
  std::vector<Battery> batteries;

 private:
  uint16_t DoMaxLedCurrentLimitMilliamps() override { return 150; }
  pw::Status DoSetMaxLedCurrentMilliamps(uint16_t ma) override {
    currents.push_back(ma);
    return pw::OkStatus();
  }
  pw::Status DoSetBatteryStatus(uint32_t mv, bool charging) override {
    batteries.push_back({mv, charging});
    return pw::OkStatus();
  }
};

// A PPG-type front-end sensor: one FIFO word a frame, its events logged.
class TestAfeSensor : public Sensor {
 public:
  TestAfeSensor() : Sensor(SensorType::kPpg, "afe test", 37, "ppg") {}
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr LoadConfig() override { return vud::kErrNone; }
  // The base class has to accept the start first; the period and latency it then reports are
  // passed on as the sampling configuration. If it fails, no configuration is set.
  vud::VudErr StartSampling() override {
    const vud::VudErr err = Sensor::StartSampling();
    if (err != vud::kErrNone) return err;
    return SetSamplingConfig(period_ns(), latency_ns(), 1, 0);
  }
  // Runs on a worker while the test thread reads the count, hence the lock.
  void OnFifoSample(const FifoSample&) override {
    std::lock_guard lock(mutex);
    ++samples;
  }
  // Logs before it may block, so a held flush already shows up in the events. While hold_flush is
  // set, the thread that runs the flush stays here until the test releases the gate.
  vud::VudErr EndFifoBatch(uint64_t time_ns) override {
    Log("end");
    if (hold_flush) gate.acquire();
    return Sensor::EndFifoBatch(time_ns);
  }
  vud::VudErr OnPauseAfe() override {
    Log("pause");
    return Sensor::OnPauseAfe();
  }
  void Log(const char* what) {
    std::lock_guard lock(mutex);
    events.push_back(what);
  }
  // Empties the log as it returns it, so each call gives just the events since the previous one.
  std::vector<std::string> TakeEvents() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  int Samples() {
    std::lock_guard lock(mutex);
    return samples;
  }

  std::mutex mutex;
  std::vector<std::string> events;
  int samples = 0;
  bool hold_flush = false;
  pw::sync::BinarySemaphore gate;
};

// A sensor of any type on its own node; nothing to load.
class NodeSensor : public Sensor {
 public:
  NodeSensor(SensorType type, const char* node) : Sensor(type, node, 37, node) {}
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr LoadConfig() override { return vud::kErrNone; }
};

// The manager's half of the device's bring-up, with three queued sensors.
class ThreeSensorMgr : public gen2::afe4510::DeviceMgrImpl {
 public:
  vud::VudDeviceController* GetController() override { return nullptr; }
  // A single queue; the sensors are brought up in the order in which the test pushed them.
  pw::span<DeviceSensorQueue> GetDeviceSensors() override { return queues_; }
  NodeSensor ppg{SensorType::kPpg, "ppg"};
  NodeSensor ecg{SensorType::kEcg, "ecg"};
  NodeSensor gsr{SensorType::kGsr, "gsr"};
  std::array<DeviceSensorQueue, 1> queues_{};
};

// Puts a device on the chip model, with a worker, a recording supply and one LED phase. Tests call
// InitDevice, then StartSampling, then Run to move time on; the model's interrupts go through
// Interrupt::OnInterrupt to the worker, and the decoded frames end up in sensor_. A derived
// fixture can choose the board variant by setting pmic_service_ before SetUp.
class AfeDeviceTest : public AfeBusFixture {
 protected:
  void SetUp() override {
    AfeBusFixture::SetUp();
    sensor_node_ = Node("/dev/afe4510/0/ppg", {});
    worker_ = NewWorker("afe");
    // The address is registered, not a copy, so a test can assign a new function to sleep_hook_
    // later and it takes effect at once.
    SetAfeSleepHook(&sleep_hook_);
    DeviceBase::InitCallbackContext context{[this](DeviceBase*) {
                                              ++on_init_calls_;
                                              return vud::kErrNone;
                                            },
                                            {}};
    if (pmic_service_ != nullptr) {
      pmic_device_ = new gen2::afe4510::DeviceImplPmic(operations_, &supply_, std::move(context),
                                                       pmic_service_, 0, /*interrupt_pin=*/false);
      // device_ adopts the reference that came with `new`. pmic_device_ is a plain pointer to the
      // same object and is valid only as long as device_ holds it.
      device_.reset(pmic_device_, refcount::kAdoptRef);
    } else {
      device_.reset(new DeviceImpl(operations_, &supply_, std::move(context), 0,
                                   /*interrupt_pin=*/false),
                    refcount::kAdoptRef);
    }
    // The device gets a reference of its own, since worker_ keeps the one it has.
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    // One optical phase on LED 0.
    PpgConfig& config = device_->ppg_config();
    config.phases[0].tags = PhaseConfig::kTagLed;
    config.phases[0].led_current_ma = 20.0f;
    config.phase_count = 1;
    config.active_phase_mask = 1;
    // Connects the model's interrupt output to the device's handler, as the pin would be. The
    // lambda uses device_, so it must be disconnected before device_ is cleared.
    model_.SetInterruptLine([this](uint64_t ts) {
      Interrupt::OnInterrupt(&device_->GetInterrupt(), vud::VudMakeNsTimestamp(ts));
    });
  }
  // The order matters. The interrupt line is cut first so that no new work starts, then the sensor
  // leaves the device, and Settle lets queued work finish while the device still exists. The sleep
  // hook is cleared because it points into this fixture, and the workers go after the device that
  // uses them.
  void TearDown() override {
    model_.SetInterruptLine(nullptr);
    if (sensor_.device() != nullptr) {
      vud::VudSensorMgr::RemoveSensor(&sensor_);
      sensor_.Deinit();
    }
    if (device_) device_->Deinit();
    Settle();
    device_ = nullptr;
    SetAfeSleepHook(nullptr);
    worker_ = nullptr;
    processing_ = nullptr;
    sensor_node_ = nullptr;
    AfeBusFixture::TearDown();
  }

  vud::VudErr InitDevice() {
    // Brings the model's clock up to the framework's, so that Run later steps both from the same
    // time.
    model_.AdvanceTo(vud::VudGetCurrentTimeNs(), false);
    return device_->Init(nullptr, node_.get());
  }
  // Moves time on by `ms`, the chip with it.
  void Run(uint32_t ms) {
    const uint64_t end = vud::VudGetCurrentTimeNs() + ms * static_cast<uint64_t>(kMs);
    // Goes in steps of 1 ms and settles after each one, so the work started by one interrupt is
    // done before the next frame comes. A single big step would let several interrupts pile up.
    while (vud::VudGetCurrentTimeNs() < end) {
      AdvanceMs(1);
      model_.AdvanceTo(vud::VudGetCurrentTimeNs());
      Settle();
    }
  }
  // The sensor on the device, sampling every 40 ms in batches of 200 ms.
  void StartSampling() {
    ASSERT_EQ(sensor_.InitFromDevice(*device_), vud::kErrNone);
    vud::testing::StartParams p;
    p.period_ns = 40 * kMs;
    p.latency_ns = 200 * kMs;
    (void)ap_->TakeResponses();
    ap_->Deliver(vud::kVudReqStartSampling, sensor_.handle(), 1, vud::testing::StartPayload(p));
    Settle();
    // The id in the response is kept because StopSampling has to name it in its request.
    for (const auto& resp : ap_->TakeResponses()) {
      const vud::VudMsgStartSamplingResp* msg = nullptr;
      if (resp.type == vud::kVudReqStartSampling &&
          vud::VudMsgGet(resp.data.data(), resp.data.size(), &msg) == vud::kErrNone &&
          msg != nullptr) {
        sampling_id_ = msg->sampling_id();
      }
    }
    ASSERT_TRUE(device_->timing_engine_running());
    // The batch size follows from the request: 200 ms of latency at 40 ms a frame gives 5 frames.
    ASSERT_EQ(device_->GetFifo().threshold(), 5u);
  }
  // The sensor's client stops; the device applies it at its next batch.
  void StopSampling() {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgStopSamplingReq(fbb, sampling_id_));
    ap_->Deliver(vud::kVudReqStopSampling, sensor_.handle(), 1, fbb);
    Settle();
    // A batch of 200 ms plus one more 40 ms frame, long enough for the device to reach the batch
    // at which it applies the stop.
    Run(240);
  }
  // Runs `fn` on the device's worker and settles before returning, so `fn` may refer to the
  // caller's locals. The context is static because the worker receives just a raw pointer to it;
  // for the same reason calls must not overlap.
  void OnWorker(std::function<void()> fn) {
    struct Ctx {
      std::function<void()> fn;
    };
    static Ctx ctx;
    ctx.fn = std::move(fn);
    ASSERT_EQ(worker_->Enqueue([](void* c) { static_cast<Ctx*>(c)->fn(); }, &ctx), vud::kErrNone);
    Settle();
  }

  std::vector<uint64_t> sleeps_;
  SleepHook sleep_hook_ = [this](uint64_t ns) { sleeps_.push_back(ns); };
  ops::NoOperationManager operations_;
  RecordingSupply supply_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<vud::VudThreadWorker> processing_;
  refcount::reffed_ptr<DeviceImpl> device_;
  // Set before SetUp for the board variant.
  mf_services::pmic::PmicService* pmic_service_ = nullptr;
  gen2::afe4510::DeviceImplPmic* pmic_device_ = nullptr;
  refcount::reffed_ptr<vud::VudRegistryNode> sensor_node_;
  TestAfeSensor sensor_;
  int on_init_calls_ = 0;
  uint32_t self_test_interrupts_ = 0;
  uint32_t sampling_id_ = 0;
};

TEST_F(AfeDeviceTest, ComesUpResetPoweredDownWithItsSupplyOff) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  EXPECT_TRUE(device_->present());
  EXPECT_EQ(on_init_calls_, 1);
  EXPECT_EQ(device_->design_id(), 304);
  EXPECT_TRUE(device_->powered_down());
  EXPECT_FALSE(device_->timing_engine_running());
  EXPECT_EQ(device_->GetAcquisitionMode(), AcquisitionMode::kOptical);
  // Exactly one call, with zero: the 20 mA of the configured phase is not requested during
  // bring-up.
  EXPECT_EQ(supply_.currents, (std::vector<uint16_t>{0}));
  EXPECT_EQ(model_.Register(0, 0x23), 1u);
}

TEST_F(AfeDeviceTest, ASensorFailingItsInitTearsTheDeviceDown) {
  // Declared before the device so that it is destroyed after it; the device's init callback comes
  // from this manager.
  ThreeSensorMgr mgr;
  mgr.queues_[0].push(&mgr.ppg);
  mgr.queues_[0].push(&mgr.ecg);  // no "ecg" node below the device
  mgr.queues_[0].push(&mgr.gsr);
  // With its own node in place, gsr would have no reason to fail, so its null device below shows
  // that the bring-up stopped at ecg.
  Node("/dev/afe4510/0/gsr", {});
  refcount::reffed_ptr<DeviceImpl> device;
  device.reset(new DeviceImpl(operations_, &supply_, mgr.CreateInitCallbackContext(), 0, false),
               refcount::kAdoptRef);
  device->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  device->ppg_config() = device_->ppg_config();
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(device->Init(nullptr, node_.get()), vud::kErrNotFound);
  EXPECT_FALSE(device->present());
  EXPECT_TRUE(log.Contains("Node '/dev/afe4510/0/ecg' not valid"));
  EXPECT_TRUE(log.Contains("err 7: Failed to init ecg"));
  // The sensor that was already bound stays bound after the failure, so the caller still has to
  // call Deinit on the device.
  EXPECT_EQ(mgr.ppg.device(), device.get());
  EXPECT_EQ(mgr.gsr.device(), nullptr);  // never reached
  device->Deinit();
  Settle();
}

TEST_F(AfeDeviceTest, AnotherDesignIdIsAbsentAfterFiveTries) {
  model_.SetDesignId(305);
  pw::log_host::ScopedCapture log;
  // An absent chip is not an error: the device stays absent.
  EXPECT_EQ(InitDevice(), vud::kErrNone);
  EXPECT_FALSE(device_->present());
  EXPECT_EQ(on_init_calls_, 0);
  EXPECT_TRUE(log.Contains("Got invalid design_id: 305"));
  EXPECT_TRUE(log.Contains("Device not found"));
  // One pause of 2 ms for each of the five tries, counted through the sleep hook.
  EXPECT_EQ(std::count(sleeps_.begin(), sleeps_.end(), 2 * kMs), 5);
}

TEST_F(AfeDeviceTest, SelfTestNeeds1900InterruptsInFourSeconds) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  // The two counts lie on either side of the limit: 1900 passes and 1899 fails.
  for (uint32_t count : {1900u, 1899u}) {
    // The chip's interrupts during the four-second window.
    self_test_interrupts_ = count;
    // Takes the place of the recording hook. The self-test waits by sleeping, so the interrupts
    // are delivered from inside its four-second sleep; sleeps of other lengths return at once.
    sleep_hook_ = [this](uint64_t ns) {
      if (ns != 4000 * static_cast<uint64_t>(kMs)) return;
      Interrupt& interrupt = device_->GetInterrupt();
      EXPECT_EQ(interrupt.type(), Interrupt::kTypeSelfTest);
      for (uint32_t i = 0; i < self_test_interrupts_; ++i) {
        // Calls whatever handler is installed at that moment, since the self-test uses one of its
        // own for the window. The check after the run shows that the normal handler is back.
        interrupt.handler()(interrupt.handler_context(), 0);
      }
    };
    // Starts as the opposite of the expected result, so a self-test that leaves `passed` untouched
    // fails the check.
    bool passed = !(count >= 1900);
    pw::log_host::ScopedCapture log;
    ASSERT_EQ(device_->RunSelfTest(passed), vud::kErrNone);
    EXPECT_EQ(passed, count >= 1900);
    EXPECT_TRUE(log.Contains("Self-test: interrupts count=" + std::to_string(count)));
    EXPECT_EQ(device_->GetInterrupt().handler(), &Interrupt::OnInterrupt);
    EXPECT_FALSE(device_->timing_engine_running());
  }
}

TEST_F(AfeDeviceTest, TheTenthStallInARowDumpsTheRegisters) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  pw::log_host::ScopedCapture log;
  for (int i = 0; i < 3; ++i) device_->OnStallMonitor();
  EXPECT_TRUE(log.Contains("Stall monitor fired"));
  // A dump line has the page, the register and the value, so this looks for register 0x20 on page
  // 1. Three stalls are logged but do not yet cause a dump.
  EXPECT_FALSE(log.Contains("0x1, 0x20, 0x"));
  // Seven more stalls after the first three make ten.
  for (int i = 3; i < 10; ++i) device_->OnStallMonitor();
  EXPECT_EQ(device_->stall_count(), 10);
  EXPECT_TRUE(log.Contains("0x1, 0x20, 0x"));
  // 0x9800 is the design id 304 shifted left by 7.
  EXPECT_TRUE(log.Contains("0x0, 0x28, 0x9800"));  // the design id register
}

TEST_F(AfeDeviceTest, ReconfigurationWhileSamplingWaitsForTheBatchFlush) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  StartSampling();
  sensor_.TakeEvents();
  // The first interrupt after a configuration is skipped; the next frame's
  // reads the batch.
  Run(240);
  // Five frames fill the batch in 200 ms; the remaining 40 ms bring the sixth frame, whose
  // interrupt reads the five.
  EXPECT_EQ(sensor_.Samples(), 5);
  EXPECT_EQ(sensor_.TakeEvents(), (std::vector<std::string>{"end"}));

  // Called on the device's worker, where its interrupts are also handled, so the two cannot run at
  // the same time.
  OnWorker([this] { EXPECT_EQ(device_->ReconfigureDevice(true), vud::kErrNone); });
  EXPECT_TRUE(device_->reconfiguration_deferred());
  EXPECT_TRUE(sensor_.TakeEvents().empty());  // nothing applied yet
  Run(200);
  // The batch was read and flushed, then the device restarted.
  const std::vector<std::string> events = sensor_.TakeEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "end");
  EXPECT_EQ(events[1], "pause");
  // Five samples from before the request and five from the batch that was let through, so the
  // deferred restart lost none.
  EXPECT_EQ(sensor_.Samples(), 10);
  EXPECT_FALSE(device_->reconfiguration_deferred());
  EXPECT_TRUE(device_->timing_engine_running());
}

TEST_F(AfeDeviceTest, AnOverflowRestartsTheDevice) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  StartSampling();
  Run(240);
  sensor_.TakeEvents();
  const uint32_t overflows = AfeMetricValue(AfeMetrics(), "fifo_overflows");
  // 400 words is 80 times the threshold of 5, far more than the device lets pile up.
  model_.PushFifoWords(std::vector<uint32_t>(400, 0x800000));
  // A single frame is enough to raise the interrupt at which the overflow is noticed.
  Run(40);
  EXPECT_EQ(AfeMetricValue(AfeMetrics(), "fifo_overflows"), overflows + 1);
  const std::vector<std::string> events = sensor_.TakeEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "pause");  // restarted without reading the batch
  EXPECT_TRUE(device_->timing_engine_running());
  // The pushed words are gone: after the restart the FIFO holds less than one batch.
  EXPECT_LT(model_.fifo_words(), 5u);
}

TEST_F(AfeDeviceTest, ALateFlushHoldsTheNextBatchBack) {
  processing_ = NewWorker("processing");
  // Gives decoding and flushing separate threads, so that a flush can be held while the device's
  // own worker goes on taking interrupts.
  device_->SetSampleProcessingWorker(
      refcount::reffed_ptr<vud::VudWorker>(processing_.get(), refcount::kAddRef));
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  StartSampling();
  const uint32_t waits = AfeMetricValue(AfeMetrics(), "flush_waits");
  sensor_.hold_flush = true;
  Run(240);
  EXPECT_EQ(sensor_.Samples(), 5);  // decoded; its flush is held
  Run(200);
  // The next batch waits for the flush instead of refilling the caches.
  EXPECT_EQ(AfeMetricValue(AfeMetrics(), "flush_waits"), waits + 1);
  EXPECT_EQ(sensor_.Samples(), 5);
  // Cleared before the release because the gate lets one flush through for each release; with the
  // flag still set, the second batch's flush would block as well.
  sensor_.hold_flush = false;
  sensor_.gate.release();
  Settle();
  // The batch that was waiting is decoded as soon as the first flush is done, giving 5 + 5.
  EXPECT_EQ(sensor_.Samples(), 10);
  Settle();
}

// Within such a group, an interrupt that waited for a flush queued behind it would wait forever,
// because the flush cannot start until the interrupt's item ends. The interrupt therefore runs the
// flush itself, and flushes_taken_over counts it.
TEST_F(AfeDeviceTest, AFlushQueuedBehindTheNextInterruptInOneWorkerGroupRunsAtThatInterrupt) {
  // As in the image: the front end's worker and the sample-processing worker
  // behind one group, which runs one item at a time.
  processing_ = NewWorker("processing");
  refcount::reffed_ptr<vud::VudWorkerStatLogger> logger(new vud::VudDefaultWorkerStatLogger(),
                                                        refcount::kAdoptRef);
  refcount::reffed_ptr<vud::VudWorkerGroup> group(new vud::VudWorkerGroup(logger),
                                                  refcount::kAdoptRef);
  ASSERT_EQ(group->Init("afe group"), vud::kErrNone);
  refcount::reffed_ptr<vud::VudWorkerProxy> io;
  refcount::reffed_ptr<vud::VudWorkerProxy> processing;
  ASSERT_EQ(group->AddWorker(worker_.get(), &io), vud::kErrNone);
  ASSERT_EQ(group->AddWorker(processing_.get(), &processing), vud::kErrNone);
  // Replaces the worker given in SetUp. Both proxies lead into the group, so from here on
  // interrupts and flushes share one queue.
  device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(io.get(), refcount::kAddRef));
  device_->SetSampleProcessingWorker(
      refcount::reffed_ptr<vud::VudWorker>(processing.get(), refcount::kAddRef));
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  StartSampling();
  Run(240);
  ASSERT_EQ(sensor_.Samples(), 5);
  // The group is held up for two batches: both interrupts queue, and the
  // first one's flush goes in behind the second.
  pw::sync::BinarySemaphore release;
  // This item occupies the group until `release` is given, and everything queued meanwhile keeps
  // its order behind it.
  ASSERT_EQ(
      io->Enqueue([](void* s) { static_cast<pw::sync::BinarySemaphore*>(s)->acquire(); }, &release),
      vud::kErrNone);
  const uint32_t taken_over = AfeMetricValue(AfeMetrics(), "flushes_taken_over");
  Run(400);
  release.release();
  Settle();
  // 5 from before plus two batches of 5: taking over the flush loses no samples and counts none
  // twice.
  EXPECT_EQ(sensor_.Samples(), 15);
  EXPECT_EQ(AfeMetricValue(AfeMetrics(), "flushes_taken_over"), taken_over + 1);
  // The front end goes on batch after batch.
  Run(200);
  EXPECT_EQ(sensor_.Samples(), 20);
}

TEST_F(AfeDeviceTest, EdgesWhileTheWorkerIsHeldUpTakeAFewWorkItemsOnly) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  StartSampling();
  Run(240);
  pw::sync::BinarySemaphore release;
  // Keeps the worker busy so that the edges below cannot be worked off as they arrive.
  ASSERT_EQ(worker_->Enqueue([](void* s) { static_cast<pw::sync::BinarySemaphore*>(s)->acquire(); },
                             &release),
            vud::kErrNone);
  Settle();
  // Baselines are taken after the blocking item has settled, so the differences below come from
  // the edges alone.
  const uint64_t in_use = vud::testing::StatU64("work_stat", 0, "pool_alloc_count");
  const uint32_t full = AfeMetricValue(AfeMetrics(), "isr_queue_full_interrupts");
  const uint32_t total = AfeMetricValue(AfeMetrics(), "total_interrupts");
  // More edges than the framework has work items.
  for (int i = 0; i < 200; ++i) {
    // Runs the handler in interrupt context, as a real edge would.
    hostsim::RunAsInterrupt([this] {
      Interrupt::OnInterrupt(&device_->GetInterrupt(),
                             vud::VudMakeNsTimestamp(vud::VudGetCurrentTimeNs()));
    });
  }
  EXPECT_EQ(vud::testing::StatU64("work_stat", 0, "pool_alloc_count"),
            in_use + Interrupt::kMaxQueuedWork);
  // The edges beyond the limit take no work item and are counted here instead; the two counts
  // together make up the 200.
  EXPECT_EQ(AfeMetricValue(AfeMetrics(), "isr_queue_full_interrupts"),
            full + 200 - Interrupt::kMaxQueuedWork);
  release.release();
  Settle();
  // Edges turned away at the full queue do not appear in this total.
  EXPECT_EQ(AfeMetricValue(AfeMetrics(), "total_interrupts"), total + Interrupt::kMaxQueuedWork);
  // Room again for the next edge.
  const int samples = sensor_.Samples();
  Run(200);
  EXPECT_GT(sensor_.Samples(), samples);
}

// The fuel gauge behind the power-management service: every interrupt is a
// data-ready one with the battery set here.
class FuelGauge : public mf_services::pmic::PmicDriver {
 public:
  // Clears the whole buffer before setting the one status bit, so the service sees the fuel gauge
  // as the single cause of the interrupt.
  pw::Status ReadPmicIntStatus(pw::ByteSpan buffer) override {
    for (std::byte& b : buffer) b = std::byte{0};
    buffer[mf_services::pmic::PmicService::kXbgStatusIndex] =
        std::byte{mf_services::pmic::PmicService::kXbgStatusBit};
    return pw::OkStatus();
  }
  pw::Result<uint8_t> ReadXbgMainIntStatus() override {
    return mf_services::pmic::PmicService::kXbgDataReadyBit;
  }
  pw::Status ClearXbgMainInt(uint8_t) override { return pw::OkStatus(); }
  pw::Status SetXbgDataRdyIrq(bool) override { return pw::OkStatus(); }
  pw::Result<int32_t> GetBatteryVoltageMillivolts() override { return battery_mv; }
  pw::Result<int32_t> GetBatteryCurrentMilliamps() override { return -40; }
  pw::Result<float> GetBatteryTempC() override { return 30.0f; }
  pw::Result<uint8_t> GetChargerStatus() override { return charger_status; }

  int32_t battery_mv = 0;
  uint8_t charger_status = 0;
};

// The service's interrupt line, fired by the test.
class GaugeLine : public hardware::common::OneShotInterrupt {
 public:
  // Returns false when the line is off or nothing is armed, which tests use to see that the
  // service is not listening. The callback is moved out and cleared before it runs because it may
  // arm the line again; clearing afterwards would wipe out the new one.
  bool Fire() {
    if (!enabled || callback_ == nullptr) return false;
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    callback();
    return true;
  }
  bool enabled = false;

 private:
  void DoEnable(bool enable) override { enabled = enable; }
  void DoArm(Callback&& callback) override { callback_ = std::move(callback); }
  Callback callback_;
};

class AfeBatteryTest : public AfeDeviceTest {
 protected:
  // pmic_service_ has to be set before the base SetUp, which picks the board variant's device by
  // it.
  void SetUp() override {
    pmic_service_ = &service_;
    dispatcher_.AddServiceRoutes();
    AfeDeviceTest::SetUp();
  }
  // Runs the service's queued messages, as its thread would.
  void DrainService() {
    // Goes on until the queue is empty, including messages that the handled ones add. No thread
    // runs the service here, so registrations and samples take effect only when a test drains it.
    for (;;) {
      msgframework::QueueLList::Statistics statistics;
      dispatcher_.queue().GetStatistics(&statistics);
      if (statistics.depth == 0) return;
      dispatcher_.DispatchOne();
    }
  }
  // One fuel-gauge sample through the service to its listeners, then the
  // device's worker.
  bool BatterySample(int32_t mv, uint8_t charger_status) {
    // The battery values are set before the line fires because the service reads them from the
    // gauge while handling the interrupt.
    gauge_.battery_mv = mv;
    gauge_.charger_status = charger_status;
    if (!line_.Fire()) return false;
    DrainService();
    Settle();
    return true;
  }
  static uint32_t Events() { return AfeMetricValue(AfeMetrics(), "xbg_events_count"); }

  FuelGauge gauge_;
  GaugeLine line_;
  // Member order matters: the service is built from the gauge and the line above it, and the
  // dispatcher from the router and the service list.
  mf_services::pmic::PmicService service_{gauge_, line_};
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  msgframework::QueueDispatcher dispatcher_{"pmic_queue", router_, services_};
};

using Battery = RecordingSupply::Battery;

TEST_F(AfeBatteryTest, TheLedSupplyGetsTheLatestBatterySampleAtTheNextBatch) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  DrainService();
  // Switched off at start: nobody listens, the service's line stays off.
  EXPECT_FALSE(pmic_device_->battery_listener_registered());
  EXPECT_FALSE(line_.enabled);

  StartSampling();
  // The device registers its listener through the service's queue, so the service has to run
  // before the listener shows up and the line is switched on.
  DrainService();
  EXPECT_TRUE(pmic_device_->battery_listener_registered());
  ASSERT_TRUE(line_.enabled);
  Run(240);  // the first batch, before any sample
  EXPECT_TRUE(supply_.batteries.empty());

  // Charger statuses 1 to 4 mean charging.
  const struct {
    uint8_t charger_status;
    bool charging;
  } kCases[] = {{0, false}, {1, true}, {4, true}, {5, false}};
  // 1 and 4 are the ends of the charging range, and 0 and 5 lie just outside it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.charger_status);
    supply_.batteries.clear();
    const uint32_t events = Events();
    // A sample that must not reach the supply. It differs from the next one in voltage, and in two
    // of the cases in charging state, so a mix-up would show.
    ASSERT_TRUE(BatterySample(3650, 3));
    ASSERT_TRUE(BatterySample(3712, c.charger_status));
    // Both samples are counted as they arrive, although one of them will be replaced before it is
    // used.
    EXPECT_EQ(Events(), events + 2);
    EXPECT_TRUE(supply_.batteries.empty()) << "handed over only when a batch starts";
    Run(200);
    // The later sample replaced the earlier one.
    EXPECT_EQ(supply_.batteries, (std::vector<Battery>{{3712, c.charging}}));
  }
  supply_.batteries.clear();
  // A further batch with no new sample in between.
  Run(200);
  EXPECT_TRUE(supply_.batteries.empty()) << "a sample is handed over once";
}

TEST_F(AfeBatteryTest, SwitchingTheSupplyOffStopsListeningAndDropsThePendingSample) {
  ASSERT_EQ(InitDevice(), vud::kErrNone);
  StartSampling();
  DrainService();
  // Gets the first batch out of the way, so the sample below stays pending until the batch inside
  // StopSampling.
  Run(240);
  ASSERT_TRUE(BatterySample(3500, 0));
  // The batch that applies the stop still hands the sample over.
  StopSampling();
  EXPECT_EQ(supply_.batteries, (std::vector<Battery>{{3500, false}}));
  DrainService();
  EXPECT_FALSE(pmic_device_->battery_listener_registered());
  EXPECT_FALSE(line_.enabled) << "the last listener left";
  // The line is off, so the gauge cannot even start a sample.
  EXPECT_FALSE(BatterySample(3600, 0));

  // A sample the service delivered just before the device stopped
  // listening reaches the worker late.
  const uint32_t events = Events();
  mf_services::pmic::XbgSample late;
  late.battery_voltage_mv = 3600;
  // Bypasses the service and calls the listener directly, which is how a delivery already under
  // way would arrive.
  pmic_device_->OnBatterySample(late);
  Settle();
  // The worker still takes and counts the late sample, so it is the restart below that has to
  // discard it.
  EXPECT_EQ(Events(), events + 1);
  StartSampling();
  DrainService();
  EXPECT_TRUE(pmic_device_->battery_listener_registered());
  EXPECT_TRUE(line_.enabled);
  // 240 ms for the first batch and 200 ms for the second: a sample kept by mistake would have been
  // handed over by then. The one entry left is the 3500 mV from before the stop.
  Run(440);
  EXPECT_EQ(supply_.batteries.size(), 1u) << "dropped when the supply came back on";
}

TEST_F(AfeBatteryTest, ASampleWithNoWorkerIsCountedAsAnEnqueueError) {
  ops::NoOperationManager operations;
  refcount::reffed_ptr<gen2::afe4510::DeviceImplPmic> device;
  // This device gets no worker and is not initialised, so the sample has nowhere to be queued. The
  // failure is counted and logged rather than returned, because OnBatterySample's caller gets no
  // result.
  device.reset(new gen2::afe4510::DeviceImplPmic(operations, &supply_, {}, &service_),
               refcount::kAdoptRef);
  const uint32_t errors = AfeMetricValue(AfeMetrics(), "enqueue_xbg_errors");
  pw::log_host::ScopedCapture log;
  mf_services::pmic::XbgSample sample;
  sample.battery_voltage_mv = 3800;
  device->OnBatterySample(sample);
  EXPECT_EQ(AfeMetricValue(AfeMetrics(), "enqueue_xbg_errors"), errors + 1);
  EXPECT_TRUE(log.Contains("Failed to enqueue XBG data: "));
}

}  // namespace
}  // namespace vek::sensors::afe::ti
