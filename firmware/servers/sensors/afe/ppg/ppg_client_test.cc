// The PPG client's own state: what it makes of the configurations it is
// given (channels, phases, LED and ambient values), its operation-switch
// callbacks and the closed loop's updates. The requests it sends are tested
// against the PPG sensor on the chip model.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::afe {
namespace {

using ti::ops::ChannelContext;

// Two channels: channel 0 on phase 1 (LED 1, amplifier 0) with ambient
// phase 0, steps 0 and 2; channel 1 on phase 2 (LED 0, amplifier 1) with
// no ambient.
constexpr ChannelContext kChannels[] = {
    {/*led_type=*/2, /*channel_bits=*/0x5, {0, -1}, /*phase_id=*/1, /*tia_id=*/0, 0b0101},
    {/*led_type=*/1, /*channel_bits=*/0x8, {-1, -1}, /*phase_id=*/2, /*tia_id=*/1, 0},
};

ti::PpgConfig Config(ti::ops::OperationId id, size_t channels = 2) {
  ti::PpgConfig c;
  c.phase_count = 3;
  c.op.id = id;
  c.op.sensor_mask = 0x11;
  c.op.channel_contexts = pw::span<const ChannelContext>(kChannels, channels);
  c.leds[0].led_type = 4;
  c.leds[1].led_type = 7;
  c.phases[0].tia[0].fifo_sample_ids = {0, -1, 1, -1};
  c.phases[1].led_id = 1;
  c.phases[1].tia[0].fifo_sample_ids = {-1, 2, -1, -1};
  c.phases[1].tia[0].pd_mask = 0x3;
  c.phases[2].led_id = 0;
  c.phases[2].tia[1].fifo_sample_ids = {-1, 3, -1, -1};
  return c;
}

class PpgClientTest : public vud::testing::SensorFixture {
 protected:
  PpgClient client_{nullptr};
  pw::log_host::ScopedCapture log_;
};

TEST_F(PpgClientTest, WithoutAConfigurationEveryQueryFailsAndTheLogIsThinned) {
  uint32_t count = 0;
  // The suppression is shared by every client: find the next logged one.
  int calls = 0;
  while (!log_.Contains("Null PPG config") && calls++ < 200) {
    EXPECT_EQ(client_.GetChannelCount(count), vud::kErrInvalidArg);
  }
  ASSERT_EQ(log_.Count("Null PPG config"), 1u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(client_.GetChannelCount(count), vud::kErrInvalidArg);
  EXPECT_EQ(log_.Count("Null PPG config"), 1u);
  EXPECT_EQ(client_.GetChannelCount(count), vud::kErrInvalidArg);
  EXPECT_EQ(log_.Count("Null PPG config"), 2u);

  ti::ops::OperationId id = 0;
  uint8_t mask = 0;
  const ti::PhaseConfig* phase = nullptr;
  PpgClient::ChannelInfo info;
  EXPECT_EQ(client_.GetOperationId(id), vud::kErrInvalidArg);
  EXPECT_EQ(client_.GetSensorMask(mask), vud::kErrInvalidArg);
  EXPECT_EQ(client_.GetPhaseConfig(0, &phase), vud::kErrInvalidArg);
  EXPECT_EQ(client_.GetChannelInfo(0, &info), vud::kErrInvalidArg);

  // A configuration without channels: only channel queries fail (11).
  ti::PpgConfig none = Config(100);
  none.op.channel_contexts.reset();
  client_.OnPpgConfigEvent(none);
  EXPECT_EQ(client_.GetChannelCount(count), vud::kErrUnavailable);
  EXPECT_EQ(client_.GetOperationId(id), vud::kErrNone);
  EXPECT_EQ(id, 100);
}

TEST_F(PpgClientTest, ChannelsAndPhasesOfTheStoredConfiguration) {
  client_.OnPpgConfigEvent(Config(133));
  uint32_t count = 0;
  ASSERT_EQ(client_.GetChannelCount(count), vud::kErrNone);
  EXPECT_EQ(count, 2u);
  uint8_t mask = 0;
  ASSERT_EQ(client_.GetSensorMask(mask), vud::kErrNone);
  EXPECT_EQ(mask, 0x11);

  PpgClient::ChannelInfo info;
  ASSERT_EQ(client_.GetChannelInfo(0, &info), vud::kErrNone);
  EXPECT_EQ(info.led_type, 7);  // the type of LED 1, which phase 1 drives
  EXPECT_EQ(info.led_id, 1);
  EXPECT_EQ(info.channel_type, 2);
  EXPECT_EQ(info.categories, 0x5u);
  EXPECT_EQ(info.ambient_phase, 0);
  EXPECT_EQ(info.led_phase, 1);
  EXPECT_EQ(info.pd_mask, 0x3);
  EXPECT_EQ(info.led_fifo_id, 2);
  EXPECT_EQ(info.ambient_fifo_ids[0], 0);
  EXPECT_EQ(info.ambient_fifo_ids[1], 1);

  // Channel 1 has no ambient reading: its info fails and is counted.
  EXPECT_EQ(client_.GetChannelInfo(1, &info), vud::kErrUnavailable);
  EXPECT_TRUE(log_.Contains("Failed to get ambient FIFO ID for channel 1 in Op133: 11"));
  EXPECT_EQ(client_.GetChannelInfo(2, &info), vud::kErrOutOfRange);
  EXPECT_TRUE(log_.Contains("No channel 2 in Op133"));

  // Values: LED at id 2, ambient the mean of ids 0 and 1.
  const float values[] = {10.7f, 11.6f, 900.9f, 50.0f};
  int32_t out = 0;
  ASSERT_EQ(client_.GetLedDataByChannelId(0, values, 4, out), vud::kErrNone);
  EXPECT_EQ(out, 900);
  ASSERT_EQ(client_.GetAmbientDataByChannelId(0, values, 4, out), vud::kErrNone);
  EXPECT_EQ(out, 11);
  EXPECT_EQ(client_.GetAmbientDataByChannelId(1, values, 4, out), vud::kErrUnavailable);
  EXPECT_TRUE(log_.Contains("Failed to get ambient for channel 1 in Op133: 11"));
  EXPECT_EQ(client_.GetLedDataByChannelId(0, values, 2, out), vud::kErrUnavailable);
  EXPECT_EQ(client_.GetLedDataByChannelId(5, values, 4, out), vud::kErrOutOfRange);

  const ti::PhaseConfig* phase = nullptr;
  ASSERT_EQ(client_.GetPhaseConfig(1, &phase), vud::kErrNone);
  EXPECT_EQ(phase->led_id, 1);
  EXPECT_EQ(client_.GetPhaseConfig(3, &phase), vud::kErrOutOfRange);
}

TEST_F(PpgClientTest, OperationSwitchCallbacksRunNewestFirstOnARealChange) {
  std::vector<std::string> calls;
  struct Name {
    std::vector<std::string>* calls;
    const char* name;
  } a{&calls, "a"}, b{&calls, "b"};
  auto record = [](void* context, ti::ops::OperationId id) {
    auto* n = static_cast<Name*>(context);
    n->calls->push_back(std::string(n->name) + ":" + std::to_string(id));
  };
  uint32_t first = 0, second = 0;
  // No operation yet: nothing is called on registration.
  ASSERT_EQ(client_.AddOperationSwitchCallback(record, &a, first), vud::kErrNone);
  EXPECT_TRUE(calls.empty());
  client_.OnPpgConfigEvent(Config(100));
  EXPECT_EQ(calls, (std::vector<std::string>{"a:100"}));
  // Registered while operation 100 runs: called at once.
  ASSERT_EQ(client_.AddOperationSwitchCallback(record, &b, second), vud::kErrNone);
  EXPECT_NE(first, second);
  EXPECT_EQ(calls.back(), "b:100");
  calls.clear();

  client_.OnPpgConfigEvent(Config(100));  // same operation, same channels
  EXPECT_TRUE(calls.empty());
  client_.OnPpgConfigEvent(Config(100, 1));  // only the channel count changes
  EXPECT_EQ(calls, (std::vector<std::string>{"b:100", "a:100"}));
  calls.clear();

  EXPECT_EQ(client_.RemoveOperationSwitchCallback(second), vud::kErrNone);
  EXPECT_EQ(client_.RemoveOperationSwitchCallback(second), vud::kErrNotFound);
  EXPECT_EQ(client_.RemoveOperationSwitchCallback(12345), vud::kErrNotFound);
  ti::PpgConfig stopped = Config(100);
  stopped.op.id.reset();
  client_.OnPpgConfigEvent(stopped);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:65535"}));
}

TEST_F(PpgClientTest, ControllerSamplesFollowTheLoopUnlessOlderThanTheConfiguration) {
  client_.OnPpgConfigEvent(Config(100));
  const uint64_t configured = vud::VudGetCurrentTimeNs();
  ti::PpgControllerSample sample{};
  sample.timestamp_ns = configured + 10;
  sample.values = {1, 42.5f, 100000, -7, 50000, 3, 25000, 0, 10000, 1};
  ASSERT_EQ(client_.SetControllerSample(sample), vud::kErrNone);
  const ti::PhaseConfig* phase = nullptr;
  ASSERT_EQ(client_.GetPhaseConfig(1, &phase), vud::kErrNone);
  EXPECT_FLOAT_EQ(phase->led_current_ma, 42.5f);
  EXPECT_EQ(phase->tia[0].rf_ohms, 100000u);
  EXPECT_EQ(phase->tia[0].offset, -7);
  EXPECT_EQ(phase->tia[3].rf_ohms, 10000u);
  EXPECT_EQ(phase->tia[3].offset, 1);

  // Older than the last one: ignored.
  ti::PpgControllerSample old = sample;
  old.timestamp_ns = configured + 5;
  old.values[1] = 1.0f;
  EXPECT_EQ(client_.SetControllerSample(old), vud::kErrNone);
  EXPECT_FLOAT_EQ(phase->led_current_ma, 42.5f);

  // A phase id equal to the phase count is refused, as is its phase.
  ti::PpgControllerSample beyond = sample;
  beyond.timestamp_ns = configured + 20;
  beyond.values[0] = 3;
  EXPECT_EQ(client_.SetControllerSample(beyond), vud::kErrOutOfRange);
  EXPECT_EQ(client_.GetPhaseConfig(3, &phase), vud::kErrOutOfRange);
}

}  // namespace
}  // namespace vek::sensors::afe
