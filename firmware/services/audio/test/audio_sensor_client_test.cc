// The gesture handler's sensor clients: a batch is handed on as the result
// and timestamp of its newest sample, the sensor's float value read as the
// integer result.

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "vek/mf_services/audio/audio_sensor_client_impl.h"
#include "vud/vud_sample_event.h"

namespace vek::mf_services::audio {
namespace {

struct Call {
  uint32_t result;
  uint64_t timestamp;
  bool operator==(const Call&) const = default;
};

TEST(AudioSensorClientTest, ABatchCallsBackOnceWithItsNewestSample) {
  AudioSensorClientImpl client(AudioSensorClientImpl::SensorType::kRaiseToTalk);
  EXPECT_STREQ(client.name(), "AudioRttClient");
  EXPECT_STREQ(client.sensor_name(), "RaiseToTalk");
  std::vector<Call> calls;
  client.SetSampleCallback([&](uint32_t result, uint64_t t) { calls.push_back({result, t}); });

  alignas(8) uint8_t buffer[vud::VudSampleEventBatchNew::BufferSizeFor(3, 1)];
  auto* batch = vud::VudSampleEventBatchNew::CreateIn(buffer, sizeof(buffer), 1, -1);
  ASSERT_NE(batch, nullptr);
  client.HandleSampleBatch(*batch);  // empty: nothing
  EXPECT_TRUE(calls.empty());

  float values[3] = {0.0f, 0.0f, 1.0f};
  for (uint32_t i = 0; i < 3; ++i) {
    const vud::VudSampleEventNew event{&values[i], 1, 10 * (i + 1), 1, vud::kVudSampleAccuracyHigh};
    batch->CopyEvent(i, event);
  }
  batch->SetSampleEventCount(3);
  client.HandleSampleBatch(*batch);
  EXPECT_EQ(calls, (std::vector<Call>{{1, 30}}));

  batch->SetSampleEventCount(1);
  client.HandleSampleBatch(*batch);
  EXPECT_EQ(calls, (std::vector<Call>{{1, 30}, {0, 10}}));

  AudioSensorClientImpl ttw(AudioSensorClientImpl::SensorType::kTiltToWake);
  EXPECT_STREQ(ttw.name(), "AudioTtwClient");
  EXPECT_STREQ(ttw.sensor_name(), "TiltToWake");
}

}  // namespace
}  // namespace vek::mf_services::audio
