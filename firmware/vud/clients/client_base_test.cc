// Typed sensor clients against a framework sensor: start, samples through
// the typed iterator, stop (also before the start's answer), restarts,
// lookups by name and priority, the ready listener and transform events.

#include "vek/sensors/client_base.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_startup_mgr.h"

namespace vek::sensors {
namespace {

using vud::VudErr;

// The 8-byte timestamp comes first because CopyEventToRecord fills a record in that order, with
// the event's values after it: three values land in x, y and z.
struct AccelSample {
  uint64_t timestamp_ns;
  float x, y, z;
};
// The copy zeroes the whole record, so the iterator has to write accuracy after it, on each
// GetNext.
struct AccelSampleWithAccuracy {
  uint64_t timestamp_ns;
  float values[3];
  uint8_t accuracy;
};

using AccelClient = ClientBase<DefaultClientTraits<AccelSample>>;
using AccuracyClient =
    ClientBase<DefaultClientTraits<AccelSampleWithAccuracy,
                                   SampleEventsWithAccuracyIteratorImpl<AccelSampleWithAccuracy>>>;
using EventClient = ClientBase<DefaultClientTraits<vud::VudSampleEventNew>>;

// The client gets a worker of its own besides the sensor's, so a test can hold the sensor's worker
// busy while it drives the client.
class ClientTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    client_worker_ = NewWorker("client");
  }
  // Pending work runs while the client still exists, and whatever Deinit queues runs before the
  // workers are let go. A test that never called MakeClient leaves client_ empty, hence the check.
  void TearDown() override {
    Settle();
    if (client_) client_->Deinit();
    client_.reset();
    Settle();
    client_worker_ = nullptr;
    SensorFixture::TearDown();
  }

  void MakeClient(const char* name = "accel", uint32_t priority = 0) {
    client_.emplace(
        name,
        [this](AccelClient::Iterator* it) {
          // Batches arrive on the client's worker while the test thread reads samples_, so both
          // sides take mutex_.
          std::lock_guard lock(mutex_);
          for (const AccelSample* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
            // The iterator refills one record on each GetNext and dies with the callback, so
            // samples are kept by value.
            samples_.push_back(*s);
          }
        },
        priority);
    ASSERT_EQ(client_->Init(client_worker_.get()), vud::kErrNone);
  }

  // Runs `fn` as one work item of the sensor's worker: the sensor handles
  // nothing else meanwhile.
  void RunOnSensorWorker(std::function<void()> fn) {
    // The work item is a plain function pointer and gets the address of the parameter `fn`, so
    // Settle has to run it before this method returns.
    ASSERT_EQ(sensor_worker_->Enqueue(
                  [](void* arg) { (*static_cast<std::function<void()>*>(arg))(); }, &fn),
              vud::kErrNone);
    Settle();
  }

  static ClientDefaultConfig Continuous(int64_t period_ns) {
    ClientDefaultConfig config;
    config.sampling_period_ns = period_ns;
    config.reporting_mode = vud::kVudReportingModeContinuous;
    return config;
  }

  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  // Built in place by emplace, since a client can't be copied.
  std::optional<AccelClient> client_;
  std::mutex mutex_;
  std::vector<AccelSample> samples_;
};

TEST_F(ClientTest, InitOnceWithAWorker) {
  AccelClient client("accel", nullptr, 0);
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(client.Init(nullptr), vud::kErrInvalidArg);
  EXPECT_TRUE(logs.Contains("Null worker"));
  ASSERT_EQ(client.Init(client_worker_.get()), vud::kErrNone);
  // The second Init also returns kErrNone, so only the unchanged transport pointer and the log
  // show that it kept the first setup.
  vud::VudTransportClient* transport = client.transport();
  EXPECT_EQ(client.Init(client_worker_.get()), vud::kErrNone);
  EXPECT_TRUE(logs.Contains("Already initialized"));
  EXPECT_EQ(client.transport(), transport);
  client.Deinit();
  EXPECT_EQ(client.transport(), nullptr);
}

// Start returns once the request is sent. The sampling id comes with the sensor's answer, so the
// state is checked only after Settle.
TEST_F(ClientTest, StartsDeliversTypedSamplesAndStops) {
  MakeClient();
  ASSERT_EQ(client_->Start(Continuous(10 * vud::testing::kMs)), vud::kErrNone);
  Settle();
  ASSERT_TRUE(client_->started());
  ASSERT_NE(client_->sampling_id(), 0u);
  EXPECT_TRUE(sensor_->active());
  AdvanceMs(50);
  {
    // The lock ends with this block, so a batch that arrives during the stop below can still take
    // it.
    std::lock_guard lock(mutex_);
    // 50 ms at a 10 ms period makes about five samples; asking for four leaves room for one at the
    // edge.
    ASSERT_GE(samples_.size(), 4u);
    EXPECT_EQ(samples_[0].x, 1.0f);
    EXPECT_EQ(samples_[0].y, -1.0f);
    EXPECT_FLOAT_EQ(samples_[1].z, 9.81f);
    EXPECT_LT(samples_[0].timestamp_ns, samples_[1].timestamp_ns);
  }
  EXPECT_EQ(client_->Stop(), vud::kErrNone);
  Settle();
  EXPECT_EQ(client_->sampling_id(), 0u);
  EXPECT_FALSE(sensor_->active());
  pw::log_host::ScopedCapture logs;
  // Stopping an idle client is no error: it only logs.
  EXPECT_EQ(client_->Stop(), vud::kErrNone);
  EXPECT_TRUE(logs.Contains("Client not started"));
}

// The work item occupies the sensor's worker, so Start's request waits until Stop has returned.
// There is no id to stop by yet, and the run may end only once the answer brings one.
TEST_F(ClientTest, AStopBeforeTheAnswerStopsTheNewRunWhenItArrives) {
  MakeClient();
  RunOnSensorWorker([this] {
    EXPECT_EQ(client_->Start(Continuous(10 * vud::testing::kMs)), vud::kErrNone);
    EXPECT_EQ(client_->Stop(), vud::kErrNone);  // the sensor has not answered yet
    EXPECT_EQ(client_->sampling_id(), 0u);
  });
  Settle();
  EXPECT_FALSE(client_->started());
  EXPECT_EQ(client_->sampling_id(), 0u);
  EXPECT_FALSE(sensor_->active());
  // The sensor's own count shows that the run is gone there too, not just in the client's state.
  EXPECT_EQ(sensor_->GetNumOfActiveSampleReporters(), 0u);
}

TEST_F(ClientTest, AStopRightBeforeDeinitStopsTheSensorAndLeavesNothingPending) {
  MakeClient();
  ASSERT_EQ(client_->Start(Continuous(10 * vud::testing::kMs)), vud::kErrNone);
  Settle();
  ASSERT_TRUE(sensor_->active());
  // This extra reference keeps the transport alive after Deinit, so its count can still be read at
  // the end.
  refcount::reffed_ptr<vud::VudTransportClient> transport(client_->transport(), refcount::kAddRef);
  // The stop is sent, and the client goes before the sensor has answered.
  RunOnSensorWorker([this] {
    EXPECT_EQ(client_->Stop(), vud::kErrNone);
    client_->Deinit();
  });
  Settle();
  EXPECT_FALSE(sensor_->active());
  EXPECT_EQ(sensor_->GetNumOfActiveSampleReporters(), 0u);
  // The unanswered stop is completed with the connection: it holds the
  // transport no longer, and only this test does.
  EXPECT_EQ(transport->ref_count(), 1u);
}

TEST_F(ClientTest, ASecondStartStopsTheFirstRun) {
  MakeClient();
  ASSERT_EQ(client_->Start(Continuous(10 * vud::testing::kMs)), vud::kErrNone);
  Settle();
  // Kept to show that the restart gets a new id instead of reusing the old one.
  const uint32_t first = client_->sampling_id();
  pw::log_host::ScopedCapture logs;
  ASSERT_EQ(client_->Start(Continuous(20 * vud::testing::kMs)), vud::kErrNone);
  Settle();
  EXPECT_NE(client_->sampling_id(), first);
  EXPECT_NE(client_->sampling_id(), 0u);
  EXPECT_TRUE(logs.Contains("Tried to overwrite sampling state: accel (priority=0)"));
  // One reporter, not two: the 10 ms run has ended, and the sensor follows the 20 ms one.
  EXPECT_EQ(sensor_->GetNumOfActiveSampleReporters(), 1u);
  EXPECT_EQ(sensor_->period_ns(), 20 * vud::testing::kMs);
  EXPECT_EQ(client_->Stop(), vud::kErrNone);
  Settle();
  EXPECT_EQ(sensor_->GetNumOfActiveSampleReporters(), 0u);
}

// SendRequest looks the sensor up before it sends, so the failure comes back from Start itself and
// no answer is awaited.
TEST_F(ClientTest, AnUnknownSensorFailsTheStart) {
  MakeClient("gyro");
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(client_->Start(Continuous(10 * vud::testing::kMs)), vud::kErrNotFound);
  EXPECT_FALSE(client_->started());
  EXPECT_TRUE(logs.Contains("NotFound server name gyro (priority=0)"));
}

TEST_F(ClientTest, SensorsAreToldApartByPriority) {
  vud::testing::TestAccel second;
  second.priority = 1;
  second.set_worker(sensor_worker_);
  ASSERT_EQ(second.Init(nullptr), vud::kErrNone);
  ASSERT_EQ(vud::VudSensorMgr::AddSensor(&second), vud::kErrNone);
  unsigned int handle = 0;
  ASSERT_EQ(Util::GetSensorHandleByName("accel", 1, handle), vud::kErrNone);
  EXPECT_EQ(handle, second.handle());
  ASSERT_EQ(Util::GetSensorHandleByName("accel", 0, handle), vud::kErrNone);
  EXPECT_EQ(handle, sensor_->handle());
  EXPECT_EQ(Util::GetSensorHandleByName("accel", 2, handle), vud::kErrNotFound);
  // The failed lookup clears the handle that the priority 0 lookup had left in it.
  EXPECT_EQ(handle, 0u);

  MakeClient("accel", 1);
  ASSERT_EQ(client_->Start(Continuous(10 * vud::testing::kMs)), vud::kErrNone);
  Settle();
  EXPECT_TRUE(second.active());
  EXPECT_FALSE(sensor_->active());
  EXPECT_EQ(client_->Stop(), vud::kErrNone);
  Settle();
  // `second` lives on this stack frame, so it leaves the manager and queued work drains before the
  // test returns.
  vud::VudSensorMgr::RemoveSensor(&second);
  second.SampleFifoDeinit();
  Settle();
}

// The buffer has room for two events of three values; alignas(8) suits the 64-bit timestamps of a
// batch built in place.
TEST_F(ClientTest, IteratorsWalkABatchAndStartOver) {
  alignas(8) uint8_t buffer[vud::VudSampleEventBatchNew::BufferSizeFor(2, 3)];
  auto* batch = vud::VudSampleEventBatchNew::CreateIn(buffer, sizeof(buffer), 3, -1);
  ASSERT_NE(batch, nullptr);
  {
    // This iterator takes the event count when it is built, so it sees none here, and a new one is
    // needed after SetSampleEventCount.
    SampleEventsIteratorImpl<AccelSample> empty(*batch);
    EXPECT_EQ(empty.GetNext(), nullptr);
  }
  float a[3] = {1, 2, 3};
  float b[3] = {4, 5, 6};
  vud::VudSampleEventNew e1{a, 3, 100, 3, vud::kVudSampleAccuracyLow};
  vud::VudSampleEventNew e2{b, 3, 200, 3, vud::kVudSampleAccuracyHigh};
  batch->CopyEvent(0, e1);
  batch->CopyEvent(1, e2);
  batch->SetSampleEventCount(2);

  SampleEventsWithAccuracyIteratorImpl<AccelSampleWithAccuracy> it(*batch);
  const AccelSampleWithAccuracy* s = it.GetNext();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->timestamp_ns, 100u);
  EXPECT_EQ(s->values[2], 3.0f);
  EXPECT_EQ(s->accuracy, vud::kVudSampleAccuracyLow);
  // This overwrites the record `s` already points to, so the first event's checks have to come
  // before it.
  s = it.GetNext();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->values[0], 4.0f);
  EXPECT_EQ(s->accuracy, vud::kVudSampleAccuracyHigh);
  EXPECT_EQ(it.GetNext(), nullptr);
  it.Reset();
  ASSERT_NE(it.GetNext(), nullptr);
  // The line above consumed the event at 100 again, so this call yields the one at 200.
  EXPECT_EQ(it.GetNext()->timestamp_ns, 200u);

  SampleEventsIteratorImpl<vud::VudSampleEventNew> events(*batch);
  // The specialisation for framework events copies nothing: it returns the address of the event
  // inside the batch.
  EXPECT_EQ(events.GetNext(), batch->Get(0));
}

TEST_F(ClientTest, ReadyListenerCallsBackWhenTheFrameworkIsReady) {
  ASSERT_EQ(vud::VudStartupMgr::Init(), vud::kErrNone);
  ClientReadyListenerImpl listener;
  int calls = 0;
  pw::log_host::ScopedCapture logs;
  listener.SetOnClientReadyCallback([&calls] { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(logs.Contains("Listening to VUD ready event for sensor clients"));
  // Meeting the stage triggers the callback through the event listener, so the count is read after
  // Settle.
  vud::VudStartupMgr::Instance()->GetVudReady()->SetIsMet();
  Settle();
  EXPECT_EQ(calls, 1);

  ClientReadyListenerImpl late;
  late.SetOnClientReadyCallback([&calls] { ++calls; });
  // With the stage already met, the callback runs inside the setter, so no Settle is needed. The
  // first listener isn't called again: the count goes from 1 to 2.
  EXPECT_EQ(calls, 2);
  vud::VudStartupMgr::Deinit();
}

TEST_F(ClientTest, TransformConfigClientListensToItsSensor) {
  int events = 0;
  TransformConfigClient known("accel",
                              [&events](const vud::VudSensorTransformConfigEvent&) { ++events; });
  EXPECT_EQ(known.Init(), vud::kErrNone);
  pw::log_host::ScopedCapture logs;
  // The constructor only stores its arguments. Init does the lookup and fails there, so the null
  // callback is never called.
  TransformConfigClient unknown("gyro", nullptr);
  EXPECT_EQ(unknown.Init(), vud::kErrNotFound);
  EXPECT_TRUE(logs.Contains("err 7: Failed to find sensor gyro"));
}

}  // namespace
}  // namespace vek::sensors
