// The sample road end to end: a polled accelerometer shared by a client on
// the application processor (compact batches) and a client in the firmware
// (local channel), with reconfiguration, flush and stop.

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::ApTransport;
using testing::DecodeCompactBatch;
using testing::DecodedBatch;
using testing::kMs;
using testing::StartParams;
using testing::StartPayload;
using testing::TestAccel;

using SampleRoadTest = testing::SensorFixture;
using testing::LocalSink;

TEST_F(SampleRoadTest, TwoClientsShareOneHardwareConfiguration) {
  // Client A on the application processor: 100 Hz, 200 ms latency.
  StartParams a;
  a.period_ns = 10 * kMs;
  a.latency_ns = 200 * kMs;
  a.client_id = 0x10001;
  const uint32_t a_id = Start(a);
  ASSERT_NE(a_id, 0u);
  EXPECT_EQ(sensor_->hw_period_ns, 10 * kMs);
  EXPECT_TRUE(sensor_->active());

  // Client B in the firmware: 25 Hz through rate conversion.
  LocalSink sink;
  auto client_worker = NewWorker("client");
  std::unique_ptr<LocalSensorClient> client(LocalSensorClient::Create(
      false, 0x80001, {&sink, &LocalSink::OnSamples}, client_worker.get()));
  ASSERT_NE(client, nullptr);
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 40 * kMs;
  sub->enable_src = true;
  VudErr start_err = kErrUnknown;
  RunOnThread([&] { start_err = sub->Start(); });
  ASSERT_EQ(start_err, kErrNone);
  ASSERT_NE(sub->sampling_id(), 0u);
  EXPECT_NE(sub->sampling_id(), a_id);
  EXPECT_EQ(sensor_->reporters().size(), 2u);
  // One hardware configuration: the fastest period; batching limited by B.
  EXPECT_EQ(sensor_->period_ns(), 10 * kMs);
  EXPECT_EQ(sensor_->latency_ns(), 40 * kMs);
  EXPECT_EQ(sensor_->hw_period_ns, 10 * kMs);

  AdvanceMs(1000);
  const uint32_t produced = sensor_->produced;
  EXPECT_GE(produced, 99u);

  // A: compact batches, no later than its latency, samples in order.
  auto batches = TakeDecodedBatches();
  ASSERT_GE(batches.size(), 4u);
  uint64_t last_ts = 0;
  uint32_t total = 0;
  for (const auto& b : batches) {
    EXPECT_EQ(b.raw_type, 1u);
    EXPECT_EQ(b.client_id, 0x10001u);
    EXPECT_EQ(b.sampling_id, a_id);
    EXPECT_EQ(b.sensor_type, kVudSensorTypeAccelerometer);
    EXPECT_EQ(b.dims, 3u);
    EXPECT_GE(b.count, 1u);
    for (uint32_t i = 0; i < b.count; ++i) {
      EXPECT_GT(b.timestamps[i], last_ts);
      if (last_ts != 0) {
        EXPECT_EQ(b.timestamps[i] - last_ts, static_cast<uint64_t>(10 * kMs));
      }
      last_ts = b.timestamps[i];
      EXPECT_EQ(b.accuracy[i], kVudSampleAccuracyHigh);
      EXPECT_FLOAT_EQ(b.values[i][0], -b.values[i][1]);
      EXPECT_FLOAT_EQ(b.values[i][2], 9.81f);
    }
    total += b.count;
  }
  // Whatever is not yet delivered is younger than A's latency.
  EXPECT_GE(total, produced - 21);

  // B: every fourth sample, at 40 ms.
  {
    std::lock_guard lock(sink.mutex);
    ASSERT_GE(sink.timestamps.size(), 20u);
    EXPECT_EQ(sink.sampling_id, sub->sampling_id());
    for (size_t i = 1; i < sink.timestamps.size(); ++i) {
      EXPECT_EQ(sink.timestamps[i] - sink.timestamps[i - 1], static_cast<uint64_t>(40 * kMs));
    }
  }

  // Flush: everything A has pending arrives before the answer.
  AdvanceMs(95);
  TakeDecodedBatches();
  flatbuffers::FlatBufferBuilder fl(64);
  fl.Finish(CreateVudMsgFlushReq(fl, 0x10001));
  auto resp = Request(kVudReqFlush, fl);
  EXPECT_EQ(resp.err, kErrNone);
  EXPECT_FALSE(resp.has_type);  // an answer without data
  EXPECT_FALSE(resp.non_wake_up);
  EXPECT_TRUE(sensor_->fifo() == nullptr || !sensor_->fifo()->flush_in_progress());
  batches = TakeDecodedBatches();
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.back().timestamps.back(), sensor_->last_sample().timestamp_ns);

  // Reconfigure A to 50 Hz without latency: the hardware follows B's floor.
  flatbuffers::FlatBufferBuilder re(64);
  re.Finish(CreateVudMsgReconfigSamplingReq(re, a_id, 20 * kMs, 0, false, false));
  resp = Request(kVudReqReconfigSampling, re);
  EXPECT_EQ(resp.err, kErrNone);
  EXPECT_FALSE(resp.has_type);  // an answer without data
  EXPECT_EQ(sensor_->period_ns(), 20 * kMs);
  EXPECT_EQ(sensor_->hw_period_ns, 20 * kMs);

  // Stop both: the sensor switches off.
  EXPECT_EQ(Stop(a_id), kErrNone);
  EXPECT_EQ(Stop(a_id), kErrNotFound);
  RunOnThread([&] { EXPECT_EQ(sub->Stop(), kErrNone); });
  EXPECT_EQ(sub->sampling_id(), 0u);
  EXPECT_FALSE(sensor_->active());
  EXPECT_EQ(sensor_->hw_period_ns, 0);
  EXPECT_EQ(sensor_->fifo(), nullptr);
  const uint32_t after_stop = sensor_->produced;
  AdvanceMs(100);
  EXPECT_EQ(sensor_->produced, after_stop);
  client->RemoveSubscription(sub.get());
  client.reset();
  Settle();
}

// Every sample a consumer is handed: values, timestamp and accuracy.
struct RecordingSink {
  struct Sample {
    float v[3];
    uint64_t ts;
    uint8_t accuracy;
  };
  std::mutex mutex;
  std::vector<Sample> samples;
  static void OnSamples(void* ctx, const VudSensorSampleReport* report) {
    auto* s = static_cast<RecordingSink*>(ctx);
    std::lock_guard lock(s->mutex);
    for (uint32_t i = 0; i < report->GetSampleCount(); ++i) {
      Sample out{};
      float v[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
      VudSampleEventNew ev;
      ev.values = v;
      ev.capacity = 8;
      EXPECT_EQ(report->GetSample(i, &ev), kErrNone);
      EXPECT_EQ(ev.count, 3u);
      std::copy(v, v + 3, out.v);
      out.ts = ev.timestamp_ns;
      out.accuracy = ev.accuracy;
      s->samples.push_back(out);
    }
  }
};

// A firmware client alone on a sensor without latency is handed each sample
// the moment it arrives; with a second client the samples go through the
// FIFO. What the first client sees is the same either way: values (a short
// sample padded with zeros), timestamps, accuracy, and the FIFO's positions.
TEST_F(SampleRoadTest, SampleHandedAtOnceEqualsTheStoredOne) {
  RecordingSink alone;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&alone, &RecordingSink::OnSamples}));
  ASSERT_NE(client, nullptr);
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 10 * kMs;
  VudErr err = kErrUnknown;
  RunOnThread([&] { err = sub->Start(); });
  ASSERT_EQ(err, kErrNone);
  ASSERT_NE(sensor_->fifo(), nullptr);

  struct Fed {
    float v[3];
    uint32_t count;
    VudSampleAccuracy accuracy;
  };
  const Fed kFed[] = {
      {{0.5f, -1.25f, 9.81f}, 3, kVudSampleAccuracyHigh},
      {{-3.0f, 2.0f, 7.0f}, 2, kVudSampleAccuracyLow},
      {{1e-3f, 4.0f, -8.5f}, 3, kVudSampleAccuracyUnreliable},
      {{6.0f, 0.0f, 1.0f}, 1, kVudSampleAccuracyMedium},
  };
  uint64_t t = VudGetCurrentTimeNs() + 1000 * kMs;
  auto feed = [&] {
    RunOnThread([&] {
      for (const Fed& f : kFed) {
        EXPECT_EQ(sensor_->ProcessSampleEvent(f.v, f.count, t += 10 * kMs, f.accuracy), kErrNone);
      }
    });
  };
  auto expect_as_fed = [&](const std::vector<RecordingSink::Sample>& got, size_t from) {
    ASSERT_EQ(got.size(), from + std::size(kFed));
    for (size_t i = 0; i < std::size(kFed); ++i) {
      const Fed& f = kFed[i];
      const RecordingSink::Sample& g = got[from + i];
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(g.v[k], k < f.count ? f.v[k] : 0.0f) << i;
      EXPECT_EQ(g.accuracy, f.accuracy) << i;
      if (from + i > 0) {
        EXPECT_EQ(g.ts - got[from + i - 1].ts, static_cast<uint64_t>(10 * kMs));
      }
    }
  };

  const uint64_t tail_before = sensor_->fifo()->stat().tail_index.load();
  feed();
  {
    std::lock_guard lock(alone.mutex);
    expect_as_fed(alone.samples, 0);
  }
  const VudSampleEventFifoStat& fifo_stat = sensor_->fifo()->stat();
  EXPECT_EQ(fifo_stat.tail_index.load(), tail_before + std::size(kFed));
  EXPECT_EQ(fifo_stat.head_index.load(), fifo_stat.tail_index.load());

  // A second client with latency: the samples are stored, the first client
  // still gets each at once and as before.
  RecordingSink other;
  std::unique_ptr<LocalSensorClient> client2(
      LocalSensorClient::Create(false, 0x80002, {&other, &RecordingSink::OnSamples}));
  auto sub2 = client2->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub2);
  sub2->period_ns = 10 * kMs;
  sub2->latency_ns = 200 * kMs;
  RunOnThread([&] { err = sub2->Start(); });
  ASSERT_EQ(err, kErrNone);
  feed();
  {
    std::lock_guard lock(alone.mutex);
    expect_as_fed(alone.samples, std::size(kFed));
  }
  EXPECT_EQ(fifo_stat.tail_index.load(), tail_before + 2 * std::size(kFed));

  RunOnThread([&] {
    EXPECT_EQ(sub2->Stop(), kErrNone);
    EXPECT_EQ(sub->Stop(), kErrNone);
  });
  client2->RemoveSubscription(sub2.get());
  client->RemoveSubscription(sub.get());
  client2.reset();
  client.reset();
  Settle();
}

// A delivery whose callback removes the sensor's only reporter, which
// releases the sensor's FIFO before the hand-over returns.
TEST_F(SampleRoadTest, AReporterRemovedByItsOwnDeliveryLeavesNothingBehind) {
  struct Remover {
    VudSensor* sensor;
    uint32_t calls = 0;
    static void OnSamples(void* ctx, const VudSensorSampleReport* report) {
      auto* self = static_cast<Remover*>(ctx);
      self->calls += report->GetSampleCount();
      VudListEntry* e = self->sensor->reporters().head();
      if (e != nullptr) (void)self->sensor->RemoveSampleReporter(VudSampleReporter::FromEntry(e));
    }
  };
  Remover remover{sensor_.get()};
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&remover, &Remover::OnSamples}));
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 10 * kMs;
  VudErr err = kErrUnknown;
  RunOnThread([&] { err = sub->Start(); });
  ASSERT_EQ(err, kErrNone);
  ASSERT_NE(sensor_->fifo(), nullptr);
  const float v[3] = {1, 2, 3};
  const uint64_t t = VudGetCurrentTimeNs();
  RunOnThread([&] {
    EXPECT_EQ(sensor_->ProcessSampleEvent(v, 3, t + 1, kVudSampleAccuracyHigh), kErrNone);
    EXPECT_EQ(sensor_->ProcessSampleEvent(v, 3, t + 2, kVudSampleAccuracyHigh), kErrNone);
  });
  EXPECT_EQ(remover.calls, 1u);
  EXPECT_TRUE(sensor_->reporters().empty());
  EXPECT_EQ(sensor_->fifo(), nullptr);
  client->RemoveSubscription(sub.get());
  client.reset();
  Settle();
}

// The motion and optical sensors run as the board composes them: the
// sensor's worker (requests, timers, reporter removal) is one proxy of a
// worker group and the driver feeds its samples through the group's other
// proxy, on another thread. Local clients come and go meanwhile, continuous
// ones stopped by request and one-shot ones removing themselves; the group
// keeps each feed apart from every removal.
TEST_F(SampleRoadTest, SamplesFedThroughTheWorkerGroupWhileClientsComeAndGo) {
  auto io = NewWorker("io");
  auto processing = NewWorker("processing");
  auto group =
      AdoptRef(new VudWorkerGroup(AdoptRef<VudWorkerStatLogger>(new VudDefaultWorkerStatLogger())));
  ASSERT_EQ(group->Init("sensor group"), kErrNone);
  reffed_ptr<VudWorkerProxy> io_proxy;
  reffed_ptr<VudWorkerProxy> processing_proxy;
  ASSERT_EQ(group->AddWorker(io.get(), &io_proxy), kErrNone);
  ASSERT_EQ(group->AddWorker(processing.get(), &processing_proxy), kErrNone);
  sensor_->set_worker(reffed_ptr<VudWorker>(io_proxy.get(), refcount::kAddRef));

  struct Driver {
    VudSensor* sensor;
    std::atomic<uint64_t> t;
    std::atomic<uint32_t> fed{0};
    static void Feed(void* data) {
      Driver* d = *static_cast<Driver**>(data);
      const float v[3] = {1, 2, 3};
      const uint64_t t = d->t.fetch_add(10 * kMs) + 10 * kMs;
      EXPECT_EQ(d->sensor->ProcessSampleEvent(v, 3, t, kVudSampleAccuracyHigh), kErrNone);
      ++d->fed;
    }
  } driver{sensor_.get(), VudGetCurrentTimeNs()};
  Driver* dp = &driver;
  constexpr uint32_t kCycles = 40;
  constexpr uint32_t kFeedsPerCycle = 25;

  LocalSink sink;
  auto client_worker = NewWorker("client");
  std::unique_ptr<LocalSensorClient> client(LocalSensorClient::Create(
      false, 0x80001, {&sink, &LocalSink::OnSamples}, client_worker.get()));
  for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
    const bool one_shot = cycle % 2 == 1;
    auto sub = client->AddSubscription(
        sensor_->handle(), one_shot ? kVudReportingModeOneShot : kVudReportingModeContinuous);
    ASSERT_TRUE(sub);
    sub->period_ns = 10 * kMs;
    for (uint32_t i = 0; i < kFeedsPerCycle; ++i) {
      ASSERT_EQ(processing_proxy->Enqueue(&Driver::Feed, &dp, sizeof(dp)), kErrNone);
    }
    // Started and stopped while the feeds run on the other thread.
    VudErr err = kErrUnknown;
    RunOnThread([&] { err = sub->Start(); });
    ASSERT_EQ(err, kErrNone);
    if (!one_shot) {
      RunOnThread([&] { err = sub->Stop(); });
      EXPECT_EQ(err, kErrNone);
    }
    client->RemoveSubscription(sub.get());
  }
  // A last one-shot subscription with a sample due for certain.
  auto last = client->AddSubscription(sensor_->handle(), kVudReportingModeOneShot);
  ASSERT_TRUE(last);
  last->period_ns = 10 * kMs;
  VudErr err = kErrUnknown;
  RunOnThread([&] { err = last->Start(); });
  ASSERT_EQ(err, kErrNone);
  ASSERT_EQ(processing_proxy->Enqueue(&Driver::Feed, &dp, sizeof(dp)), kErrNone);
  Settle();
  client->RemoveSubscription(last.get());
  EXPECT_EQ(driver.fed.load(), kCycles * kFeedsPerCycle + 1);
  EXPECT_TRUE(sensor_->reporters().empty());
  EXPECT_EQ(sensor_->fifo(), nullptr);
  {
    std::lock_guard lock(sink.mutex);
    // One subscription at a time, each sample once: the times only grow.
    for (size_t i = 1; i < sink.timestamps.size(); ++i) {
      EXPECT_LT(sink.timestamps[i - 1], sink.timestamps[i]) << i;
    }
    EXPECT_GE(sink.timestamps.size(), 1u);
  }
  client.reset();
  Settle();
  sensor_->set_worker(reffed_ptr<VudWorker>(sensor_worker_.get(), refcount::kAddRef));
  group->Deinit();
  Settle();
}

}  // namespace
}  // namespace vud
