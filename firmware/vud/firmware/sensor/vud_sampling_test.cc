// Sampling control, sample ingest, reporter kinds, FIFOs and local channels
// of a sensor, one behaviour at a time.

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/stats/stat_variable.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_debug.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::DecodedBatch;
using testing::kMs;
using testing::LocalSink;
using testing::StartParams;
using testing::StartPayload;

// A firmware client whose deliveries wait for a worker that runs only when
// the test says so.
struct HeldClient {
  // Members are destroyed in reverse order, so the client goes before the sink and the worker it
  // was given as raw pointers. Moving either below the client would leave it pointing at a
  // destroyed object during its own teardown.
  LocalSink sink;
  reffed_ptr<VudQueueWorker> worker;
  std::unique_ptr<LocalSensorClient> client;
  reffed_ptr<LocalSensorClient::Subscription> sub;
};

// Tests feed samples in two ways. Calling ProcessSampleEvent directly runs the ingest on the
// test's thread, while FeedOnWorker runs it on the sensor's worker, for cases where a delivery
// makes a reporter go away. StartHeld and StopHeld are a pair around a client whose batches stay
// queued until the test processes them.
class SamplingTest : public testing::SensorFixture {
 protected:
  // Feeds one sample on the sensor's worker, which also runs the removal of
  // reporters, and waits until every worker is idle.
  void FeedOnWorker(const float* v, uint64_t t) {
    struct Feed {
      VudSensor* sensor;
      const float* v;
      uint64_t t;
    } feed{sensor_.get(), v, t};
    const Feed* p = &feed;
    // The payload is the pointer, not the struct: sizeof(p) bytes starting at &p. The callback
    // therefore receives the address of a pointer and dereferences it once to reach the Feed.
    ASSERT_EQ(sensor_worker_->Enqueue(
                  [](void* data) {
                    const Feed* f = *static_cast<const Feed**>(data);
                    EXPECT_EQ(f->sensor->ProcessSampleEvent(f->v, 3, f->t, kVudSampleAccuracyHigh),
                              kErrNone);
                  },
                  static_cast<const void*>(&p), sizeof(p)),
              kErrNone);
    // The feed struct is on this stack frame and the caller's values are only pointed to, so the
    // function must not return before the work item has run.
    Settle();
  }

  // The ASSERT macros return from this helper only, not from the calling test. A failure here
  // leaves the later members of the HeldClient unset while the test goes on, though it is still
  // reported as failed.
  void StartHeld(HeldClient* h, uint32_t client_id) {
    reffed_ptr<VudWorkerStatLogger> logger =
        AdoptRef<VudWorkerStatLogger>(new VudDefaultWorkerStatLogger());
    h->worker = AdoptRef(new VudQueueWorker(logger));
    ASSERT_EQ(h->worker->Init("held"), kErrNone);
    // The queue worker is handed to the client as its delivery worker, so a batch waits there
    // until ProcessHeadWorkItem is called. That is how a test controls how many batches count as
    // undelivered.
    h->client.reset(LocalSensorClient::Create(false, client_id, {&h->sink, &LocalSink::OnSamples},
                                              h->worker.get()));
    h->sub = h->client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
    ASSERT_TRUE(h->sub);
    h->sub->period_ns = 10 * kMs;
    RunOnThread([&] { EXPECT_EQ(h->sub->Start(), kErrNone); });
  }
  // Consuming batches can resume a paused channel, and the samples held back meanwhile then arrive
  // as a further batch. Settling after each item lets that batch reach the queue before the loop
  // decides that it is empty.
  void StopHeld(HeldClient* h) {
    while (h->worker->ProcessHeadWorkItem()) Settle();
    RunOnThread([&] { EXPECT_EQ(h->sub->Stop(), kErrNone); });
    // Takes whatever was still queued by the time the request had stopped. No settling is needed
    // between items now, since the subscription no longer feeds the queue.
    while (h->worker->ProcessHeadWorkItem()) {
    }
    // The client goes first because it was created with a raw pointer to this worker. Stopping the
    // worker ahead of it would leave the client using a stopped worker during its destruction.
    h->client.reset();
    h->worker->Stop();
  }
};

// The builder owns the finished bytes, so it is returned by value and the payload lives as long as
// the caller's temporary, which lasts to the end of the Request call. The 64 is a starting size
// that the builder grows when needed.
flatbuffers::FlatBufferBuilder ReconfigPayload(uint32_t id, int64_t period, int64_t latency) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(CreateVudMsgReconfigSamplingReq(fbb, id, period, latency, false, false));
  return fbb;
}

// A flush is addressed by client id, unlike a reconfiguration, which names one request by its
// sampling id. Passing the wrong kind of id still compiles, as both are uint32_t.
flatbuffers::FlatBufferBuilder FlushPayload(uint32_t client_id) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(CreateVudMsgFlushReq(fbb, client_id));
  return fbb;
}

// Every value of every sample received on the application processor.
std::vector<std::vector<float>> AllValues(const std::vector<DecodedBatch>& batches) {
  std::vector<std::vector<float>> out;
  // Batches are appended in the order received and their boundaries are dropped, so the size of
  // the result is the number of samples however they were split into messages.
  for (const auto& b : batches) out.insert(out.end(), b.values.begin(), b.values.end());
  return out;
}

// Runs a table of request sets against one sensor and compares the merged period and latency, both
// as the framework holds them and as the hardware was given them. The sensor's delay limits are
// changed between cases, which works because each case stops its requests and leaves the sensor
// idle.
TEST_F(SamplingTest, RequestsMergeIntoOneHardwareConfiguration) {
  struct Reporter {
    int64_t period;
    int64_t latency;
    bool passive = false;
    bool unrestricted = false;
  };
  struct Case {
    const char* what;
    std::vector<Reporter> reporters;
    int64_t min_delay;
    int64_t max_delay;
    int64_t period;
    int64_t latency;
  };
  // In the first case the 20 ms request without latency can wait one period, 20 ms, and the other
  // can wait 1000 ms. The smaller, 20 ms, exceeds the merged period of 10 ms and becomes the
  // batching latency. In the second case 5 ms does not exceed 10 ms, so the latency is 0. A
  // maximum delay of 0 means no cap.
  const Case cases[] = {
      {"fastest period, batching up to the least patient",
       {{20 * kMs, 0}, {10 * kMs, 1000 * kMs}},
       5 * kMs,
       0,
       10 * kMs,
       20 * kMs},
      {"no batching when latency does not exceed the period",
       {{10 * kMs, 5 * kMs}},
       5 * kMs,
       0,
       10 * kMs,
       0},
      {"capped at the maximum delay", {{1000 * kMs, 0}}, 5 * kMs, 200 * kMs, 200 * kMs, 0},
      {"raised to the minimum minimum delay", {{1 * kMs, 0}}, 1 * kMs, 0, 2500000, 0},
      {"unrestricted requests keep the sensor's own floor",
       {{1 * kMs, 0, false, true}},
       1 * kMs,
       0,
       1 * kMs,
       0},
      {"passive requests alone do not sample", {{10 * kMs, 0, true}}, 5 * kMs, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sensor_->min_delay_ns = c.min_delay;
    sensor_->max_delay_ns = c.max_delay;
    std::vector<uint32_t> ids;
    for (const Reporter& r : c.reporters) {
      StartParams p;
      p.period_ns = r.period;
      p.latency_ns = r.latency;
      p.passive = r.passive;
      p.unrestricted_period = r.unrestricted;
      // The requests are merged again as each one starts, so the checks below see the result for
      // the complete set. The ids are kept in order to stop them all at the end of the case.
      ids.push_back(Start(p));
    }
    EXPECT_EQ(sensor_->period_ns(), c.period);
    EXPECT_EQ(sensor_->latency_ns(), c.latency);
    EXPECT_EQ(sensor_->active(), c.period > 0);
    EXPECT_EQ(sensor_->hw_period_ns, c.period);
    for (uint32_t id : ids) EXPECT_EQ(Stop(id), kErrNone);
    EXPECT_FALSE(sensor_->active());
  }
}

// Records sampling changes in order of arrival. The mutex guards the vector because the callback
// may run on a different thread from the one that reads it.
struct SamplingEvents {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, bool>> seen;  // period, active
  static void Fn(void* ctx, VudEvent* event) {
    auto* self = static_cast<SamplingEvents*>(ctx);
    auto* e = static_cast<VudSensorSamplingEvent*>(event);
    std::lock_guard lock(self->mutex);
    self->seen.emplace_back(e->period_ns(), e->active());
  }
};

// Three changes are expected: 20 ms active when the first request starts, 10 ms active when the
// faster passive one joins the merge, and inactive when the active one stops. The passive request
// stays listed after that but does not keep the sensor running by itself.
TEST_F(SamplingTest, PassiveRequestsFollowAndSamplingChangesAreAnnounced) {
  SamplingEvents events;
  VudEventListener* listener = nullptr;
  ASSERT_EQ(sensor_->sampling_event_type()->AddListener(&SamplingEvents::Fn, &events, &listener),
            kErrNone);
  StartParams active;
  active.period_ns = 20 * kMs;
  const uint32_t a = Start(active);
  StartParams passive;
  passive.period_ns = 10 * kMs;
  passive.passive = true;
  const uint32_t p = Start(passive);
  // Passive requests count in the merge while something samples.
  EXPECT_EQ(sensor_->period_ns(), 10 * kMs);
  EXPECT_EQ(sensor_->GetNumOfActiveSampleReporters(), 1u);

  EXPECT_EQ(Stop(a), kErrNone);
  EXPECT_FALSE(sensor_->active());
  EXPECT_EQ(sensor_->reporters().size(), 1u);
  {
    std::lock_guard lock(events.mutex);
    ASSERT_EQ(events.seen.size(), 3u);
    EXPECT_EQ(events.seen[0], std::make_pair(uint64_t{20 * kMs}, true));
    EXPECT_EQ(events.seen[1], std::make_pair(uint64_t{10 * kMs}, true));
    EXPECT_EQ(events.seen[2].second, false);
  }
  EXPECT_EQ(Stop(p), kErrNone);
  // The listener holds a pointer to the events object on this stack, so it has to be removed
  // before the test returns.
  sensor_->sampling_event_type()->RemoveListener(listener);
}

TEST_F(SamplingTest, SamplingDecisionsGoToTheDebugLog) {
  // The log takes its size from the registry.
  ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
  ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
  ASSERT_EQ(VudDebugMgr::Init(), kErrNone);
  StartParams p;
  p.period_ns = 20 * kMs;
  p.latency_ns = 100 * kMs;
  const uint32_t id = Start(p);
  EXPECT_EQ(Stop(id), kErrNone);
  uint8_t log[64] = {};
  uint32_t n = 0;
  ASSERT_EQ(VudDebugMgr::GetTable()->PeekBuffer(log, sizeof(log), &n), kErrNone);
  // The log holds two records of different length back to back: 24 bytes for the configuration,
  // then 16 for the stop. The second is therefore read at offset 24.
  ASSERT_EQ(n, 24u + 16u);
  VudDebugConfigSamplingEvent start;
  // Copied out rather than cast, because a byte buffer gives no guarantee of the alignment the
  // record's fields need.
  std::memcpy(&start, log, sizeof(start));
  EXPECT_EQ(start.type, kVudDebugEventConfigSampling);
  EXPECT_EQ(start.sensor_type, kVudSensorTypeAccelerometer);
  // Despite its name, the field holds the sampling id returned by Start, not the id of the client
  // that asked.
  EXPECT_EQ(start.client_id, id);
  // The log keeps microseconds where the request has nanoseconds: 20 ms is 20,000,000 ns, or
  // 20,000 us.
  EXPECT_EQ(start.period_us, 20000u);
  EXPECT_EQ(start.latency_us, 100000u);
  VudDebugStopSamplingEvent stop;
  std::memcpy(&stop, log + 24, sizeof(stop));
  EXPECT_EQ(stop.type, kVudDebugEventStopSampling);
  EXPECT_EQ(stop.client_id, id);
  // Torn down in the reverse order of initialisation, with the workers idle before the registry
  // goes, since the log depends on the registry.
  VudDebugMgr::Deinit();
  Settle();
  VudRegistryMgr::Deinit();
  VudStartupMgr::Deinit();
}

// One node has properties and the other has none, so the two sensors show both the override and
// the built-in default. Both nodes must exist before Init, which is where the sensors read them.
TEST_F(SamplingTest, SensorsTakeTheirNameFromTheRegistryAndAreFoundByNode) {
  ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
  ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
  reffed_ptr<VudRegistryNode> named;
  reffed_ptr<VudRegistryNode> bare;
  ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/sensors/accel0", &named), kErrNone);
  ASSERT_EQ(named->SetProp("name", "lsm_accel", false), kErrNone);
  ASSERT_EQ(named->SetProp("hidden", 1, false), kErrNone);
  ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/sensors/accel1", &bare), kErrNone);
  auto a = AdoptRef(new testing::TestAccel());
  auto b = AdoptRef(new testing::TestAccel());
  a->set_worker(sensor_worker_);
  b->set_worker(sensor_worker_);
  ASSERT_EQ(a->Init(named.get()), kErrNone);
  ASSERT_EQ(b->Init(bare.get()), kErrNone);  // missing properties change nothing
  EXPECT_STREQ(a->name(), "lsm_accel");
  EXPECT_TRUE(a->hidden);
  EXPECT_STREQ(b->name(), "accel");
  EXPECT_FALSE(b->hidden);
  ASSERT_EQ(VudSensorMgr::AddSensor(a.get()), kErrNone);
  ASSERT_EQ(VudSensorMgr::AddSensor(b.get()), kErrNone);
  reffed_ptr<VudSensor> found;
  ASSERT_EQ(VudSensorMgr::FindSensor(bare.get(), &found), kErrNone);
  EXPECT_EQ(found.get(), b.get());
  EXPECT_EQ(VudSensorMgr::FindSensor(static_cast<VudRegistryNode*>(nullptr), &found), kErrNotFound);
  VudVector<reffed_ptr<VudSensor>> all;
  ASSERT_EQ(VudSensorMgr::GetSensorList(&all), kErrNone);
  // The fixture's own sensor is in the list along with the two added here.
  EXPECT_EQ(all.size(), 3u);

  // The sensor-info answer names the registry node.
  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(CreateVudMsgStopSamplingReq(empty, 0));
  // Delivered by hand with a's handle, so that the answer describes the sensor with the registry
  // name rather than the fixture's. The body is an unrelated small message; the handle selects the
  // sensor.
  ap_->Deliver(kVudReqSensorInfo, a->handle(), 99, empty);
  Settle();
  auto responses = ap_->TakeResponses();
  ASSERT_EQ(responses.size(), 1u);
  const VudMsgSensorInfoResp* info = nullptr;
  ASSERT_EQ(VudMsgGet(responses[0].data.data(), responses[0].data.size(), &info), kErrNone);
  // The strings arrive as byte vectors and are compared as C strings, which relies on the sender
  // including the terminating zero in the vector.
  EXPECT_STREQ(reinterpret_cast<const char*>(info->reg_path()->data()), "/sensors/accel0");
  EXPECT_STREQ(reinterpret_cast<const char*>(info->name()->data()), "lsm_accel");
  EXPECT_TRUE(info->hidden());

  VudSensorMgr::RemoveSensor(a.get());
  VudSensorMgr::RemoveSensor(b.get());
  // The lookup result and the list hold references as well, so the sensors are released only when
  // all four are cleared. That happens before the registry holding their nodes is shut down.
  a = nullptr;
  b = nullptr;
  found = nullptr;
  all.clear();
  Settle();
  VudRegistryMgr::Deinit();
  VudStartupMgr::Deinit();
}

TEST_F(SamplingTest, StatisticsFollowSensorsRequestsAndTheSamplingSummary) {
  using testing::StatRowCount;
  using testing::StatString;
  using testing::StatU64;
  EXPECT_EQ(StatRowCount("sensor_stat"), 1u);
  EXPECT_EQ(StatString("sensor_stat", 0, "name"), "accel");
  StartParams p;
  p.period_ns = 10 * kMs;
  p.client_id = 0x40003;  // a context-hub client
  const uint32_t id = Start(p);
  ASSERT_EQ(StatRowCount("sampling_config"), 1u);
  EXPECT_EQ(StatU64("sampling_config", 0, "id"), id);
  EXPECT_EQ(StatU64("sampling_config", 0, "period_ns"), static_cast<uint64_t>(10 * kMs));
  EXPECT_EQ(StatString("sampling_config", 0, "client_name"), "CHRE");
  // A 10 ms period is 1e9 / 1e7 = 100 samples a second. With one sensor sampling, the manager's
  // total equals that sensor's own rate, and it must return to 0 once the request stops.
  EXPECT_EQ(StatU64("sensor_mgr_stat", 0, "tot_rate"), 100u);
  EXPECT_EQ(StatU64("sensor_stat", 0, "activity_rate_hz"), 100u);
  const float v[3] = {1, 2, 3};
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, VudGetCurrentTimeNs() + 1, kVudSampleAccuracyHigh),
            kErrNone);
  Settle();
  EXPECT_EQ(StatU64("sampling_config", 0, "samples"), 1u);
  EXPECT_EQ(StatU64("sensor_stat", 0, "sample_events"), 1u);
  EXPECT_EQ(Stop(id), kErrNone);
  // Rows exist only while their request does, so the sample counter above had to be read before
  // the stop.
  EXPECT_EQ(StatRowCount("sampling_config"), 0u);
  EXPECT_EQ(StatU64("sensor_mgr_stat", 0, "tot_rate"), 0u);
}

TEST_F(SamplingTest, StartWithAKnownIdReconfiguresThatRequest) {
  StartParams p;
  p.period_ns = 20 * kMs;
  const uint32_t id = Start(p);
  // A non-zero id of a running request turns the start into a reconfiguration. The new 40 ms
  // replaces the old 20 ms; had a second request been added instead, the merged period would have
  // remained 20 ms and the list would hold two reporters.
  p.sampling_id = id;
  p.period_ns = 40 * kMs;
  EXPECT_EQ(Start(p), id);
  EXPECT_EQ(sensor_->reporters().size(), 1u);
  EXPECT_EQ(sensor_->period_ns(), 40 * kMs);
  // Unknown ids are refused.
  EXPECT_EQ(Request(kVudReqReconfigSampling, ReconfigPayload(id + 100, 10 * kMs, 0)).err,
            kErrNotFound);
  EXPECT_EQ(Stop(id + 100), kErrNotFound);
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, NegativePeriodsAndLatenciesAreRefused) {
  StartParams p;
  p.period_ns = -1;
  EXPECT_EQ(Request(kVudReqStartSampling, StartPayload(p)).err, kErrInvalidArg);
  p.period_ns = 10 * kMs;
  p.latency_ns = -5;
  EXPECT_EQ(Request(kVudReqStartSampling, StartPayload(p)).err, kErrInvalidArg);
  EXPECT_TRUE(sensor_->reporters().empty());
  p.latency_ns = 0;
  const uint32_t id = Start(p);
  EXPECT_EQ(Request(kVudReqReconfigSampling, ReconfigPayload(id, -10, 0)).err, kErrInvalidArg);
  // The refused reconfiguration must leave the earlier setting untouched, not merely return an
  // error.
  EXPECT_EQ(sensor_->period_ns(), 10 * kMs);
  // The largest values are taken without overflow.
  EXPECT_EQ(Request(kVudReqReconfigSampling, ReconfigPayload(id, INT64_MAX, INT64_MAX)).err,
            kErrNone);
  EXPECT_EQ(sensor_->period_ns(), INT64_MAX);
  // Batching needs a latency above the period. Here both are INT64_MAX, so they are equal and it
  // remains off.
  EXPECT_FALSE(sensor_->batching());
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, AFailedHardwareConfigurationIsAppliedAgainOnRetry) {
  StartParams p;
  p.period_ns = 10 * kMs;
  const uint32_t id = Start(p);
  ASSERT_EQ(sensor_->hw_period_ns, 10 * kMs);
  // Makes the next hardware start fail, after the sensor has already been running at 10 ms.
  sensor_->fail_starts = 1;
  const int starts = sensor_->starts;
  EXPECT_EQ(Request(kVudReqReconfigSampling, ReconfigPayload(id, 20 * kMs, 0)).err, kErrFailure);
  EXPECT_EQ(sensor_->hw_period_ns, 0);  // the hardware is off after the failed start
  // The same settings again: the framework must not believe the hardware runs.
  EXPECT_EQ(Request(kVudReqReconfigSampling, ReconfigPayload(id, 20 * kMs, 0)).err, kErrNone);
  // Both attempts must reach the hardware. If the framework had kept the failed 20 ms as its
  // current state, the second request would look like no change and the counter would rise by one
  // only.
  EXPECT_EQ(sensor_->starts, starts + 2);
  EXPECT_EQ(sensor_->hw_period_ns, 20 * kMs);
  AdvanceMs(100);
  // 100 ms at 20 ms gives about five read-outs. The bound of four leaves room for one falling on
  // the edge of the interval.
  EXPECT_GE(sensor_->produced, 4u);
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, RequestsOfADisconnectedTransportAreRemoved) {
  ap_->SetIsConnected(true);
  StartParams p;
  const uint32_t id = Start(p);
  ASSERT_NE(id, 0u);
  // Going from connected to disconnected is what removes the requests, hence the explicit connect
  // at the start. No Stop follows, because the reporter is already gone.
  ap_->SetIsConnected(false);
  Settle();
  EXPECT_TRUE(sensor_->reporters().empty());
  EXPECT_FALSE(sensor_->active());
}

TEST_F(SamplingTest, FlushOfAnIdleSensorIsAnsweredAtOnce) {
  auto resp = Request(kVudReqFlush, FlushPayload(7));
  EXPECT_EQ(resp.err, kErrNone);
  EXPECT_FALSE(resp.has_type);
  // Without wake-up requests of the flushing client the answer does not wake.
  EXPECT_TRUE(resp.non_wake_up);
}

// Answers without data carry only the request's id: no response type.
TEST_F(SamplingTest, AnswersWithoutDataCarryNoResponseType) {
  const uint32_t id = Start(StartParams{});
  ASSERT_NE(id, 0u);
  flatbuffers::FlatBufferBuilder reconfig(64);
  reconfig.Finish(CreateVudMsgReconfigSamplingReq(reconfig, id, 20 * kMs, 0, false, false));
  flatbuffers::FlatBufferBuilder usb(64);
  usb.Finish(CreateVudMsgUsbChargingCurrent(usb, 500, 1, 2));
  flatbuffers::FlatBufferBuilder stop(64);
  stop.Finish(CreateVudMsgStopSamplingReq(stop, id));
  const flatbuffers::FlatBufferBuilder flush = FlushPayload(0x10001);
  // The payload is held by reference because a FlatBufferBuilder cannot be copied. The builders
  // above must therefore outlive the table.
  struct Case {
    int32_t type;
    const flatbuffers::FlatBufferBuilder& payload;
  };
  // The order matters: the reconfiguration and the stop name the same sampling id, and stopping
  // removes it, so it comes last.
  const Case cases[] = {
      {kVudReqReconfigSampling, reconfig},
      {kVudReqFlush, flush},
      {kVudReqUsbChargingCurrent, usb},
      {kVudReqStopSampling, stop},
  };
  for (const Case& c : cases) {
    const auto resp = Request(c.type, c.payload);
    EXPECT_EQ(resp.err, kErrNone) << c.type;
    EXPECT_FALSE(resp.has_type) << c.type;
    EXPECT_EQ(resp.type, 0) << c.type;
    EXPECT_TRUE(resp.data.empty()) << c.type;
  }
  // An answer with data is typed as its request.
  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(CreateVudMsgStopSamplingReq(empty, 0));
  const auto info = Request(kVudReqSensorInfo, empty);
  EXPECT_TRUE(info.has_type);
  EXPECT_EQ(info.type, kVudReqSensorInfo);
}

TEST_F(SamplingTest, SensorInfoDescribesTheSensor) {
  flatbuffers::FlatBufferBuilder empty(16);
  empty.Finish(CreateVudMsgStopSamplingReq(empty, 0));
  auto resp = Request(kVudReqSensorInfo, empty);
  ASSERT_EQ(resp.err, kErrNone);
  const VudMsgSensorInfoResp* info = nullptr;
  ASSERT_EQ(VudMsgGet(resp.data.data(), resp.data.size(), &info), kErrNone);
  EXPECT_STREQ(reinterpret_cast<const char*>(info->name()->data()), "accel");
  EXPECT_STREQ(reinterpret_cast<const char*>(info->vendor()->data()), "Unknown");
  EXPECT_EQ(info->type(), kVudSensorTypeAccelerometer);
  EXPECT_EQ(info->min_delay_ns(), 5 * kMs);
  // The same number as the capacity of the FIFO pool for three-value samples.
  EXPECT_EQ(info->fifo_max_event_count(), 3000u);
  EXPECT_TRUE(info->src_supported());
}

// Holds the sensor's worker until released, as a long work item would.
struct WorkerBlocker {
  // The count starts at 0, so Run blocks until one Post, and each Block needs its own Post. That
  // Post has to come before Settle, which waits for every worker to be idle and would otherwise
  // not return.
  VudSemaphore gate;
  WorkerBlocker() { gate.Init(0); }
  static void Run(void* arg) { (*static_cast<WorkerBlocker**>(arg))->gate.Wait(); }
  void Block(VudWorker* worker) {
    WorkerBlocker* self = this;
    // The work item carries the blocker's address, so the blocker must stay alive until the item
    // has finished.
    ASSERT_EQ(worker->Enqueue(&Run, static_cast<const void*>(&self), sizeof(self)), kErrNone);
  }
};

TEST_F(SamplingTest, ALateSampleTimerCatchesUpOrSkipsAPeriod) {
  StartParams p;
  p.period_ns = 10 * kMs;
  const uint32_t id = Start(p);
  WorkerBlocker blocker;
  // The read-out due at 10 ms runs at 15 ms: the next one stays at 20 ms.
  blocker.Block(sensor_worker_.get());
  AdvanceMs(15);
  blocker.gate.Post();
  Settle();
  // (The clock counts 32 768 Hz ticks: times are within a tick.)
  EXPECT_NEAR(static_cast<double>(sensor_->latency_stat().sample_time_delay_ns), 5e6, 31e3);
  EXPECT_EQ(sensor_->latency_stat().large_time_delay_count, 0u);
  const uint32_t before = sensor_->produced;
  // The clock goes to 19 ms and then to 21 ms, either side of the read-out at 20 ms. If the
  // schedule had shifted with the late run, the next one would come at 25 ms and the second check
  // would fail.
  AdvanceMs(4);
  EXPECT_EQ(sensor_->produced, before);
  AdvanceMs(2);
  EXPECT_EQ(sensor_->produced, before + 1);  // the 20 ms read-out came on time
  // The one due at 30 ms runs after 40 ms: a whole period is lost.
  blocker.Block(sensor_worker_.get());
  // The clock moves from 21 ms to 42 ms, so the read-out due at 30 ms is about 12 ms late. That is
  // more than the 10 ms period and counts as a large delay, which the earlier 5 ms did not.
  AdvanceMs(21);
  blocker.gate.Post();
  Settle();
  EXPECT_EQ(sensor_->latency_stat().large_time_delay_count, 1u);
  EXPECT_GT(sensor_->latency_stat().sample_time_delay_ns, static_cast<uint64_t>(10 * kMs));
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, SampleIngestRejectsWhatItCannotTake) {
  StartParams p;
  p.period_ns = 10 * kMs;
  const uint32_t id = Start(p);
  const float v[4] = {1, 2, 3, 4};
  EXPECT_EQ(sensor_->ProcessSampleEvent(v, 3, 100 * kMs, kVudSampleAccuracyHigh), kErrNone);
  // The timestamp repeats the previous one. Outside injection mode, time has to move forward from
  // sample to sample, so this one is refused and counted as dropped.
  EXPECT_EQ(sensor_->ProcessSampleEvent(v, 3, 100 * kMs, kVudSampleAccuracyHigh), kErrInvalidArg);
  EXPECT_EQ(sensor_->stat().dropped_events, 1u);
  EXPECT_EQ(sensor_->ProcessSampleEvent(v, 4, 110 * kMs, kVudSampleAccuracyHigh), kErrNoSpace);
  // Three calls so far, one of them accepted, yet the counter is at 2: it is not a count of
  // successful calls.
  EXPECT_EQ(sensor_->stat().sample_events, 2u);
  // An injected sample while injection is off changes nothing.
  EXPECT_EQ(sensor_->ProcessSampleEvent(v, 3, 120 * kMs, kVudSampleAccuracyHigh, true), kErrNone);
  EXPECT_EQ(sensor_->stat().sample_events, 2u);
  // Injection mode 5 takes equal timestamps.
  sensor_->injection_mode = 5;
  EXPECT_EQ(sensor_->ProcessSampleEvent(v, 3, 100 * kMs, kVudSampleAccuracyHigh), kErrNone);
  sensor_->injection_mode = 0;
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, LateSamplesAreMovedBackByTheInterpolationFactor) {
  StartParams p;
  p.period_ns = 10 * kMs;
  const uint32_t id = Start(p);
  sensor_->interpolation_factor = 1.5;
  const float a[3] = {0, 0, 0};
  const float b[3] = {17, 0, 0};
  const float c[3] = {37, 0, 0};
  ASSERT_EQ(sensor_->ProcessSampleEvent(a, 3, 100 * kMs, kVudSampleAccuracyHigh), kErrNone);
  // The gap of 17 ms exceeds 1.5 periods (15 ms) but is below two (20 ms), so the sample is moved
  // to 100 + 15 = 115 ms. Its value is interpolated to the same point: 0 + 17 x 15 / 17 = 15.
  ASSERT_EQ(sensor_->ProcessSampleEvent(b, 3, 117 * kMs, kVudSampleAccuracyHigh), kErrNone);
  EXPECT_EQ(sensor_->last_sample().timestamp_ns, static_cast<uint64_t>(115 * kMs));
  EXPECT_FLOAT_EQ(sensor_->last_sample().values[0], 15.0f);
  EXPECT_EQ(sensor_->stat().interp_events, 1u);
  // 20 ms after the corrected sample: not below two periods, left alone.
  ASSERT_EQ(sensor_->ProcessSampleEvent(c, 3, 135 * kMs, kVudSampleAccuracyHigh), kErrNone);
  EXPECT_EQ(sensor_->last_sample().timestamp_ns, static_cast<uint64_t>(135 * kMs));
  EXPECT_FLOAT_EQ(sensor_->last_sample().values[0], 37.0f);
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, OnChangeReportsChangesAboveTheThresholdAndAccuracyChanges) {
  sensor_->on_change_threshold = 0.01f;
  StartParams p;
  p.mode = kVudReportingModeOnChange;
  p.period_ns = 10 * kMs;
  const uint32_t id = Start(p);
  struct In {
    float x;
    uint8_t accuracy;
  };
  // The threshold is not compared with the plain difference: 0.05 would exceed 0.01, yet it is not
  // reported. The results fit the squared change: 0.05 gives 0.0025, below 0.01, while 0.2 gives
  // 0.04, above it. The fourth input repeats 0.2 and is reported for its accuracy alone; the fifth
  // moves by 0.01 and is not.
  const In in[] = {{0, 3}, {0.05f, 3}, {0.2f, 3}, {0.2f, 4}, {0.21f, 4}};
  uint64_t t = 100 * kMs;
  for (const In& s : in) {
    const float v[3] = {s.x, 0, 0};
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs,
                                          static_cast<VudSampleAccuracy>(s.accuracy)),
              kErrNone);
    Settle();
  }
  auto values = AllValues(TakeDecodedBatches());
  ASSERT_EQ(values.size(), 3u);
  EXPECT_FLOAT_EQ(values[0][0], 0.0f);
  EXPECT_FLOAT_EQ(values[1][0], 0.2f);
  EXPECT_FLOAT_EQ(values[2][0], 0.2f);
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, OneShotDeliversOneSampleAndLeaves) {
  StartParams p;
  p.mode = kVudReportingModeOneShot;
  p.period_ns = 10 * kMs;
  const uint32_t id = Start(p);
  EXPECT_EQ(sensor_->period_ns(), 5 * kMs);  // the sensor's fastest until the first sample
  const uint64_t now = VudGetCurrentTimeNs();
  // Fed on the sensor's worker, which also runs the reporter's removal.
  for (int i = 1; i <= 3; ++i) {
    const float v[3] = {static_cast<float>(i), 0, 0};
    FeedOnWorker(v, now + i * kMs);
  }
  auto batches = TakeDecodedBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].count, 1u);
  EXPECT_EQ(batches[0].sampling_id, id);
  EXPECT_TRUE(sensor_->reporters().empty());
  EXPECT_FALSE(sensor_->active());
}

TEST_F(SamplingTest, RuntimeBiasIsAppendedAsZerosWithoutCalibration) {
  StartParams p;
  p.include_runtime_bias = true;
  const uint32_t id = Start(p);
  const float v[3] = {1, 2, 3};
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, VudGetCurrentTimeNs() + 1, kVudSampleAccuracyHigh),
            kErrNone);
  Settle();
  auto values = AllValues(TakeDecodedBatches());
  ASSERT_EQ(values.size(), 1u);
  // The bias takes as many values as the sample itself, so three inputs become six.
  EXPECT_EQ(values[0], (std::vector<float>{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, ANewRequestSeesOnlyNewSamples) {
  StartParams held;
  // The long latency keeps the first two samples in the FIFO, so they are still there when the
  // second request starts and could wrongly be given to it.
  held.latency_ns = 1000 * kMs;
  const uint32_t a = Start(held);
  const uint64_t now = VudGetCurrentTimeNs();
  const float v[3] = {1, 1, 1};
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, now + 1 * kMs, kVudSampleAccuracyHigh), kErrNone);
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, now + 2 * kMs, kVudSampleAccuracyHigh), kErrNone);
  StartParams live;
  const uint32_t b = Start(live);
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, now + 3 * kMs, kVudSampleAccuracyHigh), kErrNone);
  Settle();
  // Readers bound for the application processor drain together, but each
  // gets only what arrived after it started.
  std::vector<uint64_t> seen_by_a;
  std::vector<uint64_t> seen_by_b;
  for (const auto& batch : TakeDecodedBatches()) {
    auto& seen = batch.sampling_id == a ? seen_by_a : seen_by_b;
    seen.insert(seen.end(), batch.timestamps.begin(), batch.timestamps.end());
  }
  EXPECT_EQ(seen_by_b, (std::vector<uint64_t>{now + 3 * kMs}));
  EXPECT_EQ(seen_by_a, (std::vector<uint64_t>{now + 1 * kMs, now + 2 * kMs, now + 3 * kMs}));
  EXPECT_EQ(Stop(b), kErrNone);
  EXPECT_EQ(Stop(a), kErrNone);
}

TEST_F(SamplingTest, AReportGoesToTheApplicationProcessorInMessagesOfBoundedSize) {
  StartParams p;
  const uint32_t id = Start(p);
  auto* r = VudSampleReporter::FromEntry(sensor_->reporters().head());
  std::vector<uint8_t> block(VudSampleEventBatchNew::BufferSizeFor(70, 3));
  // The batch is built inside the block, which must outlive both the batch and the report. Note
  // the argument order: BufferSizeFor takes the sample count before the width, CreateIn the width
  // before the count.
  VudSampleEventBatchNew* batch =
      VudSampleEventBatchNew::CreateIn(block.data(), block.size(), 3, 70);
  ASSERT_NE(batch, nullptr);
  for (uint32_t i = 0; i < 70; ++i) {
    const float v[3] = {static_cast<float>(i), 0, 0};
    batch->CopyEvent(i, v, 3, 1000 + i, kVudSampleAccuracyMedium);
  }
  batch->SetSampleEventCount(70);
  VudSampleEventBatchReport report(batch, 1, id, kVudSensorTypeAccelerometer);
  // Sent straight through the reporter's channel, bypassing the FIFO, so the split into messages
  // depends on the report alone.
  ASSERT_EQ(r->channel()->SendSampleReport(r, &report), kErrNone);
  auto batches = TakeDecodedBatches();
  // 968 / (8 + 12) = 48 samples a message.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].count, 48u);
  EXPECT_EQ(batches[1].count, 22u);
  // The last of the 70 samples has index 69 and hence timestamp 1000 + 69, which shows that the
  // second message continues where the first ended.
  EXPECT_EQ(batches[1].timestamps.back(), 1069u);
  EXPECT_FLOAT_EQ(batches[1].values.back()[0], 69.0f);
  EXPECT_EQ(batches[1].accuracy.back(), kVudSampleAccuracyMedium);
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST(SampleRateConversion, DecimationKeepsTheOutputNearTheRequestedPeriod) {
  struct Case {
    uint64_t measured;
    uint64_t requested;
    // An exponent: one sample in 2^k is kept. The output period, measured x 2^k, may exceed the
    // requested one by up to 10 percent. For 43 ms, 10 x 4 = 40 ms is within 47.3 ms and 80 ms is
    // not, so k is 2. It does not go below 0 when even the measured period is too long.
    uint8_t k;
  } const cases[] = {
      {5 * kMs, 20 * kMs, 2},  // 5 ms x 4 = 20 ms <= 22 ms
      {5 * kMs, 5400000, 0},   // 5 ms x 2 > 5.94 ms
      {10 * kMs, 40 * kMs, 2}, {10 * kMs, 43 * kMs, 2},
      {10 * kMs, 44 * kMs, 2},  // 40 ms <= 48.4 ms, 80 ms is not
      {50 * kMs, 20 * kMs, 0},  // the hardware is slower than asked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VudSrcSampleReporter::CalculateDecimateFactor(c.measured, c.requested), c.k)
        << c.measured << " " << c.requested;
  }
}

TEST_F(SamplingTest, SrcEmitsEveryFourthSampleFiltered) {
  StartParams p;
  p.period_ns = 20 * kMs;
  p.enable_src = true;
  // A second request makes the hardware run at 5 ms.
  StartParams fast;
  fast.period_ns = 5 * kMs;
  fast.client_id = 0x10002;
  const uint32_t src = Start(p);
  const uint32_t f = Start(fast);
  ASSERT_EQ(sensor_->period_ns(), 5 * kMs);
  uint64_t t = VudGetCurrentTimeNs();
  for (int i = 0; i < 16; ++i) {
    const float v[3] = {static_cast<float>(i), 0, 0};
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 5 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  std::vector<uint64_t> src_times;
  std::vector<float> src_x;
  for (const auto& b : TakeDecodedBatches()) {
    // Both requests are delivered to the same transport, so the unfiltered 5 ms stream has to be
    // left out by its sampling id.
    if (b.sampling_id != src) continue;
    src_times.insert(src_times.end(), b.timestamps.begin(), b.timestamps.end());
    for (const auto& v : b.values) src_x.push_back(v[0]);
  }
  ASSERT_GE(src_times.size(), 3u);
  for (size_t i = 1; i < src_times.size(); ++i) {
    EXPECT_EQ(src_times[i] - src_times[i - 1], static_cast<uint64_t>(20 * kMs));
  }
  // The first output is the first input; the filter (alpha = pi / (4 + pi),
  // about 0.44) starts again from input 1 once the rate is measured, so the
  // second output smooths inputs 1 to 4 instead of passing 4 through.
  EXPECT_FLOAT_EQ(src_x[0], 0.0f);
  // Starting from 1 with alpha 0.4399, each step adds alpha times the distance to the input: input
  // 2 gives 1.4399, input 3 gives 2.1262 and input 4 gives 2.9505.
  EXPECT_NEAR(src_x[1], 2.9505, 1e-3);
  EXPECT_EQ(Stop(src), kErrNone);
  EXPECT_EQ(Stop(f), kErrNone);
}

TEST_F(SamplingTest, FifoHandsOverEntriesAcrossTheTimestampEpoch) {
  StartParams held;
  held.latency_ns = 1000 * kMs;
  const uint32_t id = Start(held);
  // The two timestamps lie on either side of 2^48 ns. Crossing that boundary hands over the stored
  // sample at once, in a batch of its own, although the samples are only about 10 ms apart and the
  // latency is 1000 ms.
  const uint64_t epoch = uint64_t{1} << 48;
  const float v[3] = {1, 2, 3};
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, epoch - 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
  Settle();
  EXPECT_TRUE(ap_->TakeBatches().empty());  // held for the latency
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, epoch + 5, kVudSampleAccuracyHigh), kErrNone);
  Settle();
  auto batches = TakeDecodedBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].timestamps, (std::vector<uint64_t>{epoch - 10 * kMs}));
  // The sample after the boundary is itself held for the latency, so a flush is needed to bring it
  // out.
  EXPECT_EQ(Request(kVudReqFlush, FlushPayload(1)).err, kErrNone);
  batches = TakeDecodedBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].timestamps, (std::vector<uint64_t>{epoch + 5}));
  EXPECT_EQ(Stop(id), kErrNone);
}

TEST_F(SamplingTest, FifoOverwritesItsOldestSampleWhenThePoolIsExhausted) {
  // After four undelivered batches the reporter holds everything in the FIFO.
  HeldClient held;
  StartHeld(&held, 0x80001);
  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, ++t, kVudSampleAccuracyHigh), kErrNone);
  }
  ASSERT_TRUE(held.client->channel()->paused());
  VudSampleEventFifo* fifo = sensor_->fifo();
  ASSERT_NE(fifo, nullptr);
  const uint64_t head = fifo->head_index();
  // Read before the loop, as each stored sample takes an entry. The loop then runs free + 2 times:
  // free ordinary entries, one from the reserve, and one that has to reuse the oldest.
  const uint32_t free = fifo->pool()->free_count();
  // The free entries, then the reserve, then the oldest sample goes.
  for (uint32_t i = 0; i < free + 2; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, ++t, kVudSampleAccuracyHigh), kErrNone);
  }
  EXPECT_EQ(fifo->pool()->free_count(), 0u);
  // The pool's high-water mark is its whole capacity, also in the
  // statistics variable the debug shell prints.
  EXPECT_EQ(fifo->pool()->peak_used(), fifo->pool()->capacity());
  const vek::stats::StatVariableBase* peak = vek::stats::StatVars::Find("vud_fifo0_peak");
  ASSERT_NE(peak, nullptr);
  char text[16];
  peak->to_cstring(text, sizeof(text));
  EXPECT_EQ(std::to_string(fifo->pool()->capacity()), text);
  EXPECT_TRUE(fifo->NeedsFlushing());
  EXPECT_EQ(fifo->stat().overwritten, 1u);
  EXPECT_EQ(fifo->head_index(), head + 1);
  // Indices count samples over the FIFO's whole life and do not wrap at its capacity: four fed
  // before the pause plus free + 2 after it. The overwrite moves the head on by one without
  // affecting the tail.
  EXPECT_EQ(fifo->tail_index(), 4u + free + 2);
  StopHeld(&held);
  EXPECT_EQ(VudSampleEventFifoMgr::initialized(), true);
}

TEST_F(SamplingTest, NonWakeUpReadersWaitForTheApplicationProcessorToWake) {
  ASSERT_EQ(VudPowerMgr::Init(), kErrNone);
  ASSERT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerSuspend), kErrNone);
  Settle();
  StartParams p;
  p.non_wake_up = true;
  p.client_id = 0x10001;
  const uint32_t id = Start(p);
  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  // Time passing is not enough to deliver the samples: the reader stays blocked until the power
  // state changes, and then all five arrive.
  AdvanceMs(50);
  EXPECT_TRUE(ap_->TakeBatches().empty());
  ASSERT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerOn), kErrNone);
  Settle();
  auto values = AllValues(TakeDecodedBatches());
  EXPECT_EQ(values.size(), 5u);
  EXPECT_EQ(Stop(id), kErrNone);
  VudPowerMgr::Deinit();
}

TEST(SampleFifoPools, DataVectorsAboveNinetyValuesGetNoPool) {
  // This test runs without the fixture, so it initialises and shuts down the FIFO manager itself.
  ASSERT_EQ(VudSampleEventFifoMgr::Init(), kErrNone);
  VudSampleEventFifoEntryPool* pool = nullptr;
  EXPECT_EQ(VudSampleEventFifoMgr::GetFifoEntryPool(3, &pool), kErrNone);
  EXPECT_EQ(pool->capacity(), 3000u);
  EXPECT_EQ(VudSampleEventFifoMgr::GetFifoEntryPool(12, &pool), kErrNone);
  EXPECT_EQ(pool->capacity(), 100u);
  EXPECT_EQ(VudSampleEventFifoMgr::GetFifoEntryPool(90, &pool), kErrNone);
  EXPECT_EQ(pool->capacity(), 50u);
  EXPECT_EQ(VudSampleEventFifoMgr::GetFifoEntryPool(91, &pool), kErrNoSpace);
  VudSampleEventFifoMgr::Deinit();
}

TEST_F(SamplingTest, ALocalClientPausesItsReportersUntilBatchesAreConsumed) {
  // Client family 2: pause at 9 undelivered batches, resume at 2.
  HeldClient h;
  StartHeld(&h, 0x20001);
  reffed_ptr<VudQueueWorker> held = h.worker;
  VudLocalSampleEventChannel* ch = h.client->channel();
  EXPECT_EQ(ch->pause_limit(), 9u);
  EXPECT_EQ(ch->resume_level(), 2u);

  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  // Twelve samples were fed one batch at a time. The channel paused at the ninth, and the last
  // three stayed in the FIFO instead of being queued.
  EXPECT_EQ(ch->outstanding(), 9u);
  EXPECT_TRUE(ch->paused());
  // Six of nine consumed leaves three, still above the resume level of two. The gap between the
  // two limits keeps the channel from switching on every batch; the seventh item brings it down to
  // two and resumes it.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(held->ProcessHeadWorkItem());
  Settle();
  EXPECT_TRUE(ch->paused());  // 3 left
  ASSERT_TRUE(held->ProcessHeadWorkItem());
  Settle();
  // Resumed: the held samples come as one more batch.
  EXPECT_FALSE(ch->paused());
  while (held->ProcessHeadWorkItem()) Settle();
  {
    std::lock_guard lock(h.sink.mutex);
    // Nine batches of one sample plus one batch with the three held back: pausing delays samples
    // but loses none.
    EXPECT_EQ(h.sink.timestamps.size(), 12u);
  }
  StopHeld(&h);
}

TEST_F(SamplingTest, AnAsynchronousStartReportsOnTheCallersWorker) {
  LocalSink sink;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&sink, &LocalSink::OnSamples}));
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 20 * kMs;
  struct Result {
    std::atomic<int> calls{0};
    VudErr err = kErrUnknown;
    std::atomic<bool> on_worker{false};
    VudWorker* worker = nullptr;
    static void Fn(void* ctx, LocalSensorClient::Subscription*, VudErr err) {
      auto* r = static_cast<Result*>(ctx);
      r->err = err;
      // Work items of a thread worker run on its thread, never inline here.
      r->on_worker = r->worker->IsIdle() == false;
      // Raised last, so that a reader who sees the new count also sees the plain err field written
      // before it.
      ++r->calls;
    }
  } result;
  auto callback_worker = NewWorker("callbacks");
  result.worker = callback_worker.get();
  ASSERT_EQ(sub->SendAsyncRequest(&Result::Fn, &result, callback_worker.get()), kErrNone);
  Settle();
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.err, kErrNone);
  EXPECT_TRUE(result.on_worker);
  EXPECT_NE(sub->sampling_id(), 0u);
  EXPECT_EQ(client->highest_sampling_id(), sub->sampling_id());
  EXPECT_EQ(sensor_->period_ns(), 20 * kMs);

  // A refused start reports its error.
  auto bad = client->AddSubscription(sensor_->handle(), 7);
  ASSERT_TRUE(bad);
  ASSERT_EQ(bad->SendAsyncRequest(&Result::Fn, &result, nullptr), kErrNone);
  Settle();
  ASSERT_EQ(result.calls, 2);
  EXPECT_EQ(result.err, kErrNotSupported);
  EXPECT_EQ(bad->sampling_id(), 0u);
  RunOnThread([&] { EXPECT_EQ(sub->Stop(), kErrNone); });
}

TEST_F(SamplingTest, ALocalClientStopsAStaleStream) {
  LocalSink sink;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&sink, &LocalSink::OnSamples}));
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  RunOnThread([&] { EXPECT_EQ(sub->Start(), kErrNone); });
  EXPECT_EQ(client->highest_sampling_id(), sub->sampling_id());
  // The stream is the subscription's while it is listed, however often it
  // has been marked as having received data.
  const float v[3] = {1, 2, 3};
  const uint64_t t0 = VudGetCurrentTimeNs();
  // Fed on the sensor's worker because the client answers a stale batch by having the reporter
  // removed, and that removal runs there.
  auto feed = [&](uint64_t t) { FeedOnWorker(v, t); };
  feed(t0 + 1);
  feed(t0 + 2);
  EXPECT_TRUE(sub->received_data());
  EXPECT_EQ(client->stale_stops(), 0u);
  // Forgotten without a stop: the sensor keeps sending.
  client->RemoveSubscription(sub.get());
  feed(t0 + 3);
  EXPECT_EQ(client->stale_stops(), 1u);
  EXPECT_TRUE(sensor_->reporters().empty());
  std::lock_guard lock(sink.mutex);
  // The third batch led to the stop but was not passed to the sink, so the count remains at the
  // two batches received while the subscription was listed.
  EXPECT_EQ(sink.calls, 2u);
}

TEST_F(SamplingTest, ARestartWithTheSameIdMarksTheSubscriptionAgain) {
  LocalSink sink;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&sink, &LocalSink::OnSamples}));
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 20 * kMs;
  RunOnThread([&] { EXPECT_EQ(sub->Start(), kErrNone); });
  const uint32_t id = sub->sampling_id();
  const float v[3] = {1, 2, 3};
  const uint64_t t0 = VudGetCurrentTimeNs();
  auto feed = [&](uint64_t t) { FeedOnWorker(v, t); };
  feed(t0 + 1);
  EXPECT_TRUE(sub->received_data());
  // Started again with its id: the request is reconfigured, the flag cleared
  // and set by the next batch.
  sub->period_ns = 40 * kMs;
  RunOnThread([&] { EXPECT_EQ(sub->Start(), kErrNone); });
  EXPECT_EQ(sub->sampling_id(), id);
  // Checked before the next feed, because one batch is enough to set the flag again and hide a
  // restart that failed to clear it.
  EXPECT_FALSE(sub->received_data());
  feed(t0 + 2);
  EXPECT_TRUE(sub->received_data());
  RunOnThread([&] { EXPECT_EQ(sub->Stop(), kErrNone); });
  EXPECT_EQ(sub->sampling_id(), 0u);
  EXPECT_EQ(client->stale_stops(), 0u);
  std::lock_guard lock(sink.mutex);
  EXPECT_EQ(sink.calls, 2u);
}

}  // namespace
}  // namespace vud
