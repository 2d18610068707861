// The gaze watcher driven as its nanoapp would, with an environment that
// records the sensor, timer and messages.

#include "gaze/gaze.h"

#include <cstdlib>
#include <vector>

#include "gaze_msg.pb.h"
#include "gtest/gtest.h"
#include "pb_decode.h"
#include "pb_encode.h"

namespace vek::nanoapps::gaze {
namespace {

// Acts on nothing by itself: timers never fire and the host never wakes until a test calls the
// watcher.
class RecordingEnvironment : public Environment {
 public:
  bool SensorOn() override {
    sensor_on = true;
    return true;
  }
  void SensorOff() override { sensor_on = false; }
  uint32_t SetTimer(uint64_t duration_ns, uint32_t cookie) override {
    timers.push_back({duration_ns, cookie});
    // Ids are the position in timers counted from 1, so the first timer is 1, the value the
    // cancellation checks expect.
    return static_cast<uint32_t>(timers.size());
  }
  void CancelTimer(uint32_t timer_id) override { cancelled.push_back(timer_id); }
  bool HostAwake() override { return host_awake; }
  void* Allocate(size_t size) override { return std::malloc(size); }
  void Free(void* data) override { std::free(data); }
  bool Send(uint16_t endpoint, void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied before the buffer is freed, because Send takes over ownership as the
    // real environment does.
    sent.push_back(std::vector<uint8_t>(bytes, bytes + size));
    endpoints.push_back(endpoint);
    Free(data);
    return true;
  }

  struct Timer {
    uint64_t duration_ns;
    uint32_t cookie;
  };
  bool sensor_on = false;
  bool host_awake = true;
  std::vector<Timer> timers;
  std::vector<uint32_t> cancelled;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<uint16_t> endpoints;
};

std::vector<uint8_t> StartRequest(uint32_t id, uint64_t timeout_ms) {
  gaze_msg_ToNanoapp request = gaze_msg_ToNanoapp_init_zero;
  request.which_request = gaze_msg_ToNanoapp_start_tag;
  request.request.start.request_id = id;
  request.request.start.timeout_ms = timeout_ms;
  std::vector<uint8_t> bytes(32);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, gaze_msg_ToNanoapp_fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

std::vector<uint8_t> StopRequest() { return {0x12, 0x02, 0x08, 0x01}; }

class GazeTest : public ::testing::Test {
 protected:
  void Host(const std::vector<uint8_t>& bytes) {
    watcher_.HandleHostMessage(3, bytes.data(), bytes.size());
  }
  // Declared before watcher_, so it is built first and destroyed last; the watcher uses it by
  // reference.
  RecordingEnvironment env_;
  Watcher watcher_{env_};
};

TEST_F(GazeTest, AGazeBeforeTheTimeOutSendsTheObservedResponse) {
  Host(StartRequest(0x1234, 5000));
  ASSERT_EQ(env_.timers.size(), 1u);
  EXPECT_EQ(env_.timers[0].duration_ns, 5'000'000'000u);
  EXPECT_EQ(env_.timers[0].cookie, 0x1234u);
  EXPECT_TRUE(env_.sensor_on);
  EXPECT_EQ(watcher_.state(), State::kWaiting);

  watcher_.HandleGazeReading(0.5f);
  EXPECT_TRUE(env_.sent.empty());
  EXPECT_EQ(watcher_.state(), State::kWaiting);

  // The response carries 0x1234 as a varint, seven bits at a time from the low end: 0x34 with the
  // continuation bit gives 0xB4, and the remaining 0x24 follows.
  watcher_.HandleGazeReading(1.0f);
  ASSERT_EQ(env_.sent.size(), 1u);
  EXPECT_EQ(env_.endpoints[0], 3);
  // Field 1 (observed) holding field 1 = 0x1234.
  EXPECT_EQ(env_.sent[0], (std::vector<uint8_t>{0x0A, 0x03, 0x08, 0xB4, 0x24}));
  EXPECT_EQ(env_.cancelled, (std::vector<uint32_t>{1}));
  EXPECT_FALSE(env_.sensor_on);
  EXPECT_EQ(watcher_.state(), State::kIdle);
}

TEST_F(GazeTest, ATimeOutWhileTheHostSleepsIsSentOnceItWakes) {
  Host(StartRequest(7, 100));
  env_.host_awake = false;
  watcher_.HandleTimer(6);  // another request's timer
  EXPECT_EQ(watcher_.state(), State::kWaiting);
  // The matching cookie ends the watch, yet with the host asleep the sensor goes off and nothing
  // is sent.
  watcher_.HandleTimer(7);
  EXPECT_TRUE(env_.sent.empty());
  EXPECT_FALSE(env_.sensor_on);
  EXPECT_EQ(watcher_.state(), State::kTimeoutHeld);

  watcher_.HandleHostAwake();
  // The second wake-up must add nothing, as the first one already returned the watcher to idle.
  watcher_.HandleHostAwake();
  ASSERT_EQ(env_.sent.size(), 1u);
  gaze_msg_FromNanoapp response = gaze_msg_FromNanoapp_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(env_.sent[0].data(), env_.sent[0].size());
  ASSERT_TRUE(pb_decode(&stream, gaze_msg_FromNanoapp_fields, &response));
  EXPECT_EQ(response.which_response, gaze_msg_FromNanoapp_timeout_tag);
  EXPECT_EQ(response.response.timeout.request_id, 7u);
  EXPECT_EQ(watcher_.state(), State::kIdle);
}

TEST_F(GazeTest, TheTimeoutResponseIsField2HoldingTheRequestValue) {
  Host(StartRequest(5, 100));
  // The host counts as awake by default, so the response goes out during this call.
  watcher_.HandleTimer(5);
  ASSERT_EQ(env_.sent.size(), 1u);
  EXPECT_EQ(env_.sent[0], (std::vector<uint8_t>{0x12, 0x02, 0x08, 0x05}));
}

TEST_F(GazeTest, StopAndRestartAndMalformedRequests) {
  Host(StartRequest(1, 1000));
  Host(StartRequest(2, 2000));  // restarts the timer, the sensor stays on
  // Only the first timer is cancelled, and the watcher now answers for request 2.
  EXPECT_EQ(env_.cancelled, (std::vector<uint32_t>{1}));
  EXPECT_EQ(watcher_.request_id(), 2u);
  // These bytes are a varint that never ends, so decoding fails and the running watch must carry
  // on.
  Host({0xFF, 0xFF});
  EXPECT_EQ(watcher_.state(), State::kWaiting);
  Host(StopRequest());
  EXPECT_EQ(watcher_.state(), State::kIdle);
  EXPECT_FALSE(env_.sensor_on);
  // Neither the replaced request nor the stopped one gets a response.
  EXPECT_TRUE(env_.sent.empty());
  // The largest request id still fits the 8-byte buffer.
  Host(StartRequest(0xFFFFFFFF, 1));
  watcher_.HandleGazeReading(1.0f);
  ASSERT_EQ(env_.sent.size(), 1u);
  // The id needs five varint bytes; its tag adds one, and the outer tag and length add two, which
  // makes 8.
  EXPECT_EQ(env_.sent[0].size(), 8u);
}

}  // namespace
}  // namespace vek::nanoapps::gaze
