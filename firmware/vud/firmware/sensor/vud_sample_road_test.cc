// The sample road end to end: a polled accelerometer shared by a client on
// the application processor (compact batches) and a client in the firmware
// (local channel), with reconfiguration, flush and stop.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/testing/vud_sensor_test_util.h"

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

}  // namespace
}  // namespace vud
