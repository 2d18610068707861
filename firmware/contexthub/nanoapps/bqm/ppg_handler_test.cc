// The breathing-quality nanoapp's PPG input: which channels an operation
// keeps, and the samples and LED currents it hands on.

#include "bqm_app/ppg_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chre.h"
#include "chre/extensions/chrex.h"

namespace chre::bqm {
namespace {

// A client whose channel c carries the value 1000 + c and sits on phase
// 100 + c.
class FakeClient {
 public:
  // Reads the field at call time, so a test can change the operation under a live handler.
  bool GetCurrentOperationId(uint16_t* id) const {
    *id = operation;
    return true;
  }
  bool GetChannelCount(uint32_t* count) const {
    *count = static_cast<uint32_t>(channels.size());
    return true;
  }
  // The phase is overwritten from the index, so controller readings can be aimed at a channel:
  // phase 102 is channel 2.
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const {
    if (channel >= channels.size()) return false;
    *info = channels[channel];
    info->ledPhase = static_cast<uint8_t>(100 + channel);
    return true;
  }
  // The reading is ignored; the value reveals which channel index the handler asked for.
  bool GetLedDataByChannelId(uint32_t channel, const float*, int32_t* out) const {
    *out = static_cast<int32_t>(1000 + channel);
    return true;
  }
  // values[1] carries the current, while values[0] is left to the handler, which matches it
  // against the phases.
  bool PackControllerSampleIntoPhaseSample(const chrexSensorPpgControllerSampleData& reading,
                                           chrexPpgPhaseSample* sample) const {
    *sample = {};
    sample->ledCurrent = reading.values[1];
    return true;
  }
  void ProcessOpSwitchEvent(const void*) {}

  // An operation that has a channel set, so tests that leave it alone can still keep channels.
  uint16_t operation = 0x33;
  std::vector<chrexPpgChannelInfo> channels;
};

// ledPhase stays zero here because GetChannelInfo fills it in.
chrexPpgChannelInfo Channel(uint8_t led, uint8_t pd, uint32_t categories) {
  chrexPpgChannelInfo info{};
  info.ledId = led;
  info.pdMask = pd;
  info.categories = categories;
  return info;
}

// Lays out a sensor event as the handler reads it: one header, then the readings back to back, all
// of one type. The header is zero apart from the base time and the count.
template <typename Reading>
std::vector<uint8_t> Batch(std::initializer_list<Reading> readings) {
  chreSensorDataHeader header{};
  header.baseTimestamp = 1'000'000'000;
  header.readingCount = static_cast<uint16_t>(readings.size());
  std::vector<uint8_t> bytes(sizeof(header) + readings.size() * sizeof(Reading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  size_t i = 0;
  for (const Reading& r : readings) {
    std::memcpy(bytes.data() + sizeof(header) + i++ * sizeof(Reading), &r, sizeof(Reading));
  }
  return bytes;
}

TEST(BqmPpgHandlerTest, OperationSetsPickTheirThreeChannels) {
  struct Case {
    uint16_t operation;
    std::vector<chrexPpgChannelInfo> channels;
    size_t kept;
  };
  // LED 7 of operation 0x33 wants flags 0x18. Flags 0x08 share a bit with that and match; 0x01
  // shares none, so two channels remain and the whole set is dropped. The last case has matching
  // channels but an operation that is not in the table.
  const Case cases[] = {
      // Sleep set of operation 0x33: an unrelated channel between.
      {0x33,
       {Channel(4, 0b0011, 0x2), Channel(8, 0b0100, 0x10), Channel(5, 0b0100, 0x10),
        Channel(7, 0b0100, 0x08)},
       3},
      // The flags must share a bit: LED 7 without one leaves the set short.
      {0x33, {Channel(4, 0b0011, 0x2), Channel(5, 0b0100, 0x10), Channel(7, 0b0100, 0x01)}, 0},
      // The photodiodes must match.
      {0x65, {Channel(4, 0b0011, 0x2), Channel(6, 0b0100, 0x10), Channel(10, 0b0010, 0x10)}, 0},
      {0x65, {Channel(4, 0b0011, 0x2), Channel(6, 0b0010, 0x10), Channel(10, 0b0010, 0x10)}, 3},
      {0x99, {Channel(4, 0b0011, 0x2), Channel(6, 0b0010, 0x10), Channel(10, 0b0010, 0x10)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    FakeClient client;
    client.operation = c.operation;
    client.channels = c.channels;
    // A new handler knows no operation, so the first batch also exercises the lazy lookup;
    // active_channels() would be 0 before it.
    PpgHandler<FakeClient> handler(client);
    std::vector<std::vector<PpgData>> samples;
    // The span points into storage the handler reuses for the next reading, hence the copy.
    handler.SetSampleCallback(
        [&](std::span<const PpgData> d) { samples.emplace_back(d.begin(), d.end()); });
    nanoapps::common::ppg::PpgReading reading{};
    // Deltas add up: the second reading falls at 1,000,000,000 + 2 × 40,000,000 = 1,080,000,000
    // ns.
    reading.timestampDelta = 40'000'000;
    const auto batch = Batch({reading, reading});
    handler.HandleSensorData(batch.data());
    EXPECT_EQ(handler.active_channels(), c.kept);
    // One callback per reading, not per batch or per channel.
    EXPECT_EQ(samples.size(), c.kept == 0 ? 0u : 2u);
    // The unrelated LED 8 takes client channel 1, so LED 5 must be read from channel 2, not from
    // its position in the set.
    if (c.operation == 0x33 && c.kept == 3) {
      ASSERT_EQ(samples[1].size(), 3u);
      EXPECT_EQ(samples[1][0].timestamp_ns, 1'080'000'000u);
      EXPECT_EQ(samples[1][0].led_id, 4);
      EXPECT_EQ(samples[1][1].led_id, 5);
      EXPECT_EQ(samples[1][1].value, 1002.0f);  // channel 2
      EXPECT_EQ(samples[1][2].led_id, 7);
    }
  }
}

TEST(BqmPpgHandlerTest, ControllerReadingsOfKeptPhasesOnly) {
  FakeClient client;
  client.channels = {Channel(4, 0b0011, 0x2), Channel(5, 0b0100, 0x10), Channel(7, 0b0100, 0x08)};
  PpgHandler<FakeClient> handler(client);
  std::vector<ControllerData<chrexPpgPhaseSample>> controllers;
  handler.SetControllerCallback([&](std::span<const ControllerData<chrexPpgPhaseSample>> d) {
    // Appending keeps the check independent of how many spans the handler splits the batch into.
    controllers.insert(controllers.end(), d.begin(), d.end());
  });
  chrexSensorPpgControllerSampleData a{}, b{}, other{};
  a.values[0] = 100;  // channel 0's phase
  a.values[1] = 12.5f;
  b.values[0] = 102;
  b.values[1] = 20.0f;
  // The kept channels sit on phases 100, 101 and 102, so this reading matches none and must vanish
  // without disturbing its neighbours.
  other.values[0] = 150;
  const auto batch = Batch({a, other, b});
  handler.HandleControllerData(batch.data());
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_EQ(controllers[0].led_id, 4);
  EXPECT_EQ(controllers[0].phase_sample.ledCurrent, 12.5f);
  EXPECT_EQ(controllers[1].led_id, 7);
  client.operation = 0x99;  // switched to an operation without a set
  // The fake ignores the event data, so null is enough here; the new operation comes from the
  // query that follows.
  handler.HandleAfeOperationSwitch(nullptr);
  EXPECT_EQ(handler.active_channels(), 0u);
}

}  // namespace
}  // namespace chre::bqm
