// The sensor proxy's protocol: requests from the DSP become framework
// subscriptions, sample reports become compact messages.

#include "vek/hardware/adsp/sensor_proxy.h"

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <vector>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/vud_sample_event.h"

namespace vek::hardware::adsp {
namespace {

// Records every accepted message and hands incoming bytes to the listener that Register stored.
// The listener is null until then, so the proxy must register before a test calls Deliver.
struct TransportDouble : AdspTransport {
  bool Send(int channel, const void* data, uint32_t length) override {
    // Counts down the failures to simulate: with refuse at 3, three calls return false and record
    // nothing, and the fourth is stored.
    if (refuse > 0) {
      --refuse;
      return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied because the caller's buffer need not outlive the call.
    sent.push_back({channel, std::vector<uint8_t>(bytes, bytes + length)});
    return true;
  }
  void Register(int channel, Listener& l) override {
    registered = channel;
    listener = &l;
  }
  void Deliver(const std::vector<uint8_t>& payload) {
    listener->OnMessage(3, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  struct Message {
    int channel;
    std::vector<uint8_t> data;
  };
  std::vector<Message> sent;
  int registered = -1;
  Listener* listener = nullptr;
  int refuse = 0;
};

struct FrameworkDouble : SensorFramework {
  pw::Result<Sensor> FindSensor(uint32_t type) override {
    // With the default of 0 only type 0 is not found; a test sets another type to make that one
    // lookup fail.
    if (missing == type) return pw::Status::NotFound();
    // The handle is the type plus 100, so a check can tell the two apart: type 1 becomes handle
    // 101.
    return Sensor{type + 100, "sensor"};
  }
  bool HasActiveSubscription(uint32_t handle, uint32_t id) override {
    auto it = active.find(id);
    return it != active.end() && it->second == handle;
  }
  void RemoveSubscription(uint32_t handle, uint32_t id) override {
    active.erase(id);
    // The id is recorded even if it was not active, so the list shows each removal the proxy asked
    // for.
    removed.push_back(id);
  }
  pw::Result<uint32_t> Subscribe(uint32_t handle, uint32_t id,
                                 const SubscriptionConfig& c) override {
    configs.push_back(c);
    handles.push_back(handle);
    // Id 0 asks for a new subscription and takes the next number. Any other id is kept, and its
    // map entry is overwritten, which is how a replacement keeps its id.
    if (id == 0) id = next_id++;
    active[id] = handle;
    return id;
  }
  // A fixed time lets the tests compare the send time in a message header exactly.
  uint64_t NowNs() override { return 777; }

  uint32_t missing = 0;
  uint32_t next_id = 1;
  std::map<uint32_t, uint32_t> active;  // sampling id -> handle
  std::vector<uint32_t> removed;
  std::vector<SubscriptionConfig> configs;
  std::vector<uint32_t> handles;
};

// Builds a 28-byte request: version at offset 0, sensor id at 4, mode at 8, rate in hertz at 12
// and batch time in microseconds at 16. The other bytes stay zero, including byte 2, which tells
// message kinds apart.
std::vector<uint8_t> Request(uint16_t sensor_id, uint8_t mode, float rate = 50.0f,
                             uint32_t batch_us = 20000) {
  std::vector<uint8_t> m(28, 0);
  const uint16_t version = 5;
  std::memcpy(&m[0], &version, 2);
  std::memcpy(&m[4], &sensor_id, 2);
  m[8] = mode;
  std::memcpy(&m[12], &rate, 4);
  std::memcpy(&m[16], &batch_us, 4);
  return m;
}

// A report over `count` samples of `values` floats of a framework type.
class Report {
 public:
  Report(uint32_t type, uint32_t values, uint32_t count) : buffer_(4096 * 4) {
    batch_ = vud::VudSampleEventBatchNew::CreateIn(buffer_.data(), buffer_.size(), values, -1);
    for (uint32_t i = 0; i < count; ++i) {
      std::vector<float> v(values);
      // Each value encodes its sample and axis: sample 9 with three values holds 90, 91 and 92 and
      // is stamped 1009. A lost or repeated sample therefore shows up in the numbers.
      for (uint32_t j = 0; j < values; ++j) v[j] = static_cast<float>(i * 10 + j);
      batch_->CopyEvent(i, v.data(), values, 1000 + i, 0);
    }
    batch_->SetSampleEventCount(count);
    report_.emplace(batch_, 1, 1, type);
  }
  const vud::VudSensorSampleReport& get() const { return *report_; }

 private:
  // The batch is built inside this storage and the report refers to the batch, so both are usable
  // only while this buffer exists.
  std::vector<uint8_t> buffer_;
  vud::VudSampleEventBatchNew* batch_;
  std::optional<vud::VudSampleEventBatchReport> report_;
};

// Copies the bytes out, since a message buffer gives no alignment guarantee for wider types. The
// offset is not checked, so two bytes must be present there.
uint16_t U16(const std::vector<uint8_t>& m, size_t offset) {
  uint16_t v;
  std::memcpy(&v, &m[offset], 2);
  return v;
}

class SensorProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freertos::test::ResetPort();
    proxy_.Register();
    proxy_.Init(&framework_);
    // Init itself sends a resync request; dropping it lets each test count only the messages it
    // causes.
    transport_.sent.clear();
  }

  TransportDouble transport_;
  FrameworkDouble framework_;
  // Declared last, so it is destroyed before the transport and framework it refers to.
  SensorProxy proxy_{transport_};
};

TEST(SensorProxyLayoutTest, SamplesPerMessage) {
  // A sample is 8 bytes of timestamp plus 4 per value, padded to a multiple of 8: three values
  // take 20, padded to 24, and one value takes 12, padded to 16. After the 24-byte header, nine or
  // fourteen samples make 240 or 248 bytes.
  EXPECT_EQ(SensorProxySampleBytes(3), 24u);
  EXPECT_EQ(SensorProxySamplesPerMessage(3), 9u);
  EXPECT_EQ(SensorProxySampleBytes(1), 16u);
  EXPECT_EQ(SensorProxySamplesPerMessage(1), 14u);
}

TEST_F(SensorProxyTest, InitAsksTheDspToResync) {
  TransportDouble transport;
  SensorProxy proxy(transport);
  proxy.Init(&framework_);
  ASSERT_EQ(transport.sent.size(), 1u);
  // The version 5 and the message kind 2, each as a little-endian 16-bit number.
  EXPECT_EQ(transport.sent[0].data, (std::vector<uint8_t>{5, 0, 2, 0}));
}

TEST_F(SensorProxyTest, ReportsArePackedIntoFullMessages) {
  struct Case {
    uint32_t type;
    uint32_t values;
    uint32_t samples;
    std::vector<size_t> lengths;
    std::vector<uint16_t> counts;
    uint16_t sensor_id;
  };
  const Case cases[] = {
      {1, 3, 20, {240, 240, 24 + 2 * 24}, {9, 9, 2}, 0},  // accelerometer
      {4, 1, 15, {248, 24 + 16}, {14, 1}, 5},             // pressure
  };
  for (const Case& c : cases) {
    transport_.sent.clear();
    Report report(c.type, c.values, c.samples);
    proxy_.OnSampleReport(report.get());
    ASSERT_EQ(transport_.sent.size(), c.lengths.size()) << c.type;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const auto& m = transport_.sent[i].data;
      EXPECT_EQ(transport_.sent[i].channel, 3);
      EXPECT_EQ(m.size(), c.lengths[i]);
      EXPECT_EQ(U16(m, 0), 5);
      EXPECT_EQ(m[2], 1);
      EXPECT_EQ(U16(m, 4), c.sensor_id);
      EXPECT_EQ(U16(m, 6), 17);
      uint64_t sent_at;
      std::memcpy(&sent_at, &m[8], 8);
      EXPECT_EQ(sent_at, 777u);
      EXPECT_EQ(U16(m, 16), c.values);
      EXPECT_EQ(U16(m, 18), c.counts[i]);
    }
    // The first sample of the second message continues where the first ended.
    const auto& second = transport_.sent[1].data;
    uint64_t ts;
    float value;
    std::memcpy(&ts, &second[24], 8);
    std::memcpy(&value, &second[32], 4);
    // The index carries on across messages: the accelerometer's second message starts at sample 9,
    // so timestamp 1009 and value 90; for pressure it is sample 14, with 1014 and 140.
    const uint32_t first_index = c.counts[0];
    EXPECT_EQ(ts, 1000u + first_index);
    EXPECT_EQ(value, static_cast<float>(first_index * 10));
  }
}

TEST_F(SensorProxyTest, RequestsSubscribeAndRemove) {
  transport_.Deliver(Request(kSensorIdAccel, 0, 50.0f, 20000));
  ASSERT_EQ(framework_.configs.size(), 1u);
  EXPECT_EQ(framework_.handles[0], 101u);
  EXPECT_EQ(framework_.configs[0].reporting_mode, 1);
  EXPECT_TRUE(framework_.configs[0].batching);
  // Both come to 20 ms by different routes: the batch time is 20000 us, and the period is one
  // second divided by 50 Hz.
  EXPECT_EQ(framework_.configs[0].latency_ns, 20000000);
  EXPECT_EQ(framework_.configs[0].period_ns, 20000000);
  EXPECT_EQ(proxy_.sampling_id(kSensorIdAccel), 1u);
  // Again: the subscription is replaced, keeping its id.
  transport_.Deliver(Request(kSensorIdAccel, 1));
  EXPECT_EQ(framework_.configs.back().reporting_mode, 3);
  EXPECT_EQ(proxy_.sampling_id(kSensorIdAccel), 1u);
  // The magnetometer is calibrated.
  transport_.Deliver(Request(kSensorIdMag, 2));
  EXPECT_EQ(framework_.configs.back().calibration, 1);
  EXPECT_EQ(framework_.configs.back().reporting_mode, 2);
  transport_.Deliver(Request(kSensorIdAccel, 3));
  // The magnetometer holds id 2, so a list of just 1 shows that removing one sensor leaves the
  // other subscribed.
  EXPECT_EQ(framework_.removed, (std::vector<uint32_t>{1}));
  EXPECT_EQ(proxy_.sampling_id(kSensorIdAccel), 0u);
}

TEST_F(SensorProxyTest, BadRequestsAreIgnored) {
  pw::log_host::ScopedCapture logs;
  transport_.Deliver(Request(7, 0));
  EXPECT_TRUE(logs.Contains("Unsupported sensor, sensor_id=7"));
  // A rate of zero has no finite period, so the request is refused before anything is subscribed.
  transport_.Deliver(Request(kSensorIdGyro, 0, 0.0f));
  EXPECT_TRUE(logs.Contains("Unsupported sample rate"));
  auto old = Request(kSensorIdGyro, 0);
  // Overwrites the low byte of the version, turning 5 into 4.
  old[0] = 4;
  transport_.Deliver(old);
  EXPECT_TRUE(logs.Contains("Proxy message version=4 does not match supported version=5"));
  framework_.missing = 4;
  transport_.Deliver(Request(kSensorIdPressure, 0));
  EXPECT_TRUE(logs.Contains("Failed to locate VUD sensor, type=4"));
  // The double stores every Subscribe call, so an empty list proves that all four requests stopped
  // before reaching it.
  EXPECT_TRUE(framework_.configs.empty());
}

TEST_F(SensorProxyTest, DspStartRemovesEverySubscription) {
  transport_.Deliver(Request(kSensorIdAccel, 0));
  transport_.Deliver(Request(kSensorIdPressure, 0));
  transport_.Deliver(Request(kSensorIdImuTemperature, 0));
  std::vector<uint8_t> start(24, 0);
  start[0] = 5;
  // Kind 3 is the DSP's start message; it needs only the 24-byte header.
  start[2] = 3;
  transport_.Deliver(start);
  EXPECT_EQ(framework_.removed.size(), 3u);
  EXPECT_TRUE(framework_.active.empty());
  // The proxy must forget its ids too, not just remove the subscriptions, or it would go on
  // reporting sensors as sampled.
  for (uint16_t id = 0; id < kSensorIdCount; ++id) EXPECT_EQ(proxy_.sampling_id(id), 0u);
}

TEST_F(SensorProxyTest, MotionChangesAreSentOnceAndReArmTheOtherDetector) {
  transport_.Deliver(Request(kSensorIdMotion, 2));
  ASSERT_EQ(framework_.handles.size(), 1u);
  EXPECT_EQ(framework_.handles[0], 100u + kInstantMotionType);
  // Motion was requested with mode 2, which gave the magnetometer reporting mode 2, yet here it
  // becomes 3: the detectors do not take the requested mode.
  EXPECT_EQ(framework_.configs[0].reporting_mode, 3);

  Report stationary(kStationaryType, 1, 1);
  proxy_.OnSampleReport(stationary.get());
  // The same state a second time must not produce another message.
  proxy_.OnSampleReport(stationary.get());
  ASSERT_EQ(transport_.sent.size(), 1u);
  const auto& m = transport_.sent[0].data;
  // One single-value sample: 24 bytes of header plus 16. Its value follows the 8-byte timestamp,
  // at offset 32.
  EXPECT_EQ(m.size(), 40u);
  EXPECT_EQ(U16(m, 4), kSensorIdMotion);
  float state;
  std::memcpy(&state, &m[32], 4);
  EXPECT_EQ(state, 1.0f);

  Report moving(kInstantMotionType, 1, 1);
  proxy_.OnSampleReport(moving.get());
  ASSERT_EQ(transport_.sent.size(), 2u);
  // Moving: the stationary detector is armed next.
  EXPECT_EQ(framework_.handles.back(), 100u + kStationaryType);
  transport_.Deliver(Request(kSensorIdMotion, 3));
  // One removal must leave neither detector subscribed, whichever was armed last.
  EXPECT_TRUE(framework_.active.empty());
}

TEST_F(SensorProxyTest, RefusedSendsAreRetriedThenDropped) {
  pw::log_host::ScopedCapture logs;
  // Retries wait 2 ms of kernel ticks: the test moves them.
  auto send_while_ticking = [this](int refusals) {
    transport_.refuse = refusals;
    Report report(1, 3, 1);
    // OnSampleReport blocks while it waits between retries, so it runs on another thread and this
    // one advances the ticks. The loop ends only when the call has returned, so the report
    // outlives its use.
    auto done = std::async(std::launch::async, [&] { proxy_.OnSampleReport(report.get()); });
    while (done.wait_for(std::chrono::microseconds(50)) != std::future_status::ready) {
      freertos::test::Tick(1);
    }
  };
  send_while_ticking(3);
  // Three refusals are survived: the fourth attempt is the one recorded.
  EXPECT_EQ(transport_.sent.size(), 1u);
  EXPECT_TRUE(logs.Contains("Message sent after 3 retries"));
  send_while_ticking(10);
  // Still the one message from the first round, since the second report was given up.
  EXPECT_EQ(transport_.sent.size(), 1u);
  EXPECT_TRUE(logs.Contains("Maximum retries reached, message not sent"));
}

}  // namespace
}  // namespace vek::hardware::adsp
