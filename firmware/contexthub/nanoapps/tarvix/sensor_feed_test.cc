// The wellness nanoapp's sensor feed: rate tables and reconciliation, the
// library's rate requests against what the runtime delivers, batching of
// sensor events into library calls, and the PPG grid.

#include <cstring>
#include <vector>

#include "nanoapps/common/ppg_green_channel.h"
#include "tarvix_fixture.h"

namespace chre::tarvix {
namespace {

using algolib::FrequencyToInterval;
using algolib::IntervalToFrequency;
using algolib::PpgResampler;
using algolib::ReconcileFrequency;
using testing::FakeAlgolib;

constexpr uint8_t kHz1 = 2, kHz8 = 3, kHz25 = 8, kHz50 = 9, kHz100 = 11;
constexpr uint64_t kMs = 1'000'000;
constexpr uint16_t kAfeOperationSwitchEvent = 0x01D4;

TEST(SensorFeedRates, TablesAndReconciliation) {
  EXPECT_EQ(FrequencyToInterval(0), algolib::kNoInterval);
  EXPECT_EQ(FrequencyToInterval(1), algolib::kNoInterval);
  EXPECT_EQ(FrequencyToInterval(kHz25), 40 * kMs);
  EXPECT_EQ(FrequencyToInterval(15), 2'500'000u);
  EXPECT_EQ(FrequencyToInterval(200), algolib::kNoInterval);
  EXPECT_EQ(IntervalToFrequency(19'230'769), kHz50);
  EXPECT_EQ(IntervalToFrequency(33 * kMs), 0);
  struct Case {
    uint8_t a, b, expected;
  };
  for (const Case& c : {Case{kHz25, kHz50, kHz50}, Case{kHz25, 0, kHz25}, Case{0, kHz100, kHz100},
                        Case{kHz8, kHz25, 12},  // 125 ms and 40 ms share 5 ms: 200 Hz
                        Case{kHz1, kHz25, kHz25}, Case{1, kHz25, 0}}) {
    EXPECT_EQ(ReconcileFrequency(c.a, c.b), c.expected) << int(c.a) << " " << int(c.b);
  }
}

// A sensor asked on change (frequency 1) is accepted at any delivered
// rate; before the runtime reports one its samples are not spacing-checked
// (the checker has no interval), and they do not stop the image.
TEST(SensorFeedRates, SamplesWithoutAProvidedRateAreNotChecked) {
  algolib::SensorState s;
  s.requested_frequency = 1;
  ASSERT_TRUE(s.CanAcceptProvidedFrequency());
  s.IsSampleFrequencyInRange(1000 * kMs);
  s.IsSampleFrequencyInRange(1040 * kMs);
  EXPECT_EQ(s.previous_sample_ns, 1040 * kMs);
}

TEST(PpgResampler, GapRestartsTheGridAtTheNextMultipleAndEmitsNothing) {
  PpgResampler resampler;
  PpgResampler::Point out[8];
  const int32_t v[5] = {100, 10, 0, 0, 0};
  EXPECT_EQ(resampler.Add(1'000 * kMs + 5 * kMs, v, out, 8), 0u);  // first reading
  EXPECT_EQ(resampler.next_grid_ns(), 1'040 * kMs);
  EXPECT_EQ(resampler.Add(1'045 * kMs, v, out, 8), 1u);
  EXPECT_EQ(out[0].time_ns, 1'040 * kMs);
  // 200 ms exactly still continues; 201 ms restarts.
  EXPECT_EQ(resampler.Add(1'245 * kMs, v, out, 8), 5u);
  EXPECT_EQ(resampler.Add(1'446 * kMs, v, out, 8), 0u);
  EXPECT_EQ(resampler.next_grid_ns(), 1'480 * kMs);
}

TEST(PpgResampler, InterpolatesAndEmitsAtMostFivePoints) {
  PpgResampler resampler;
  PpgResampler::Point out[8];
  const int32_t a[5] = {0, 0, 0, 0, 0};
  const int32_t b[5] = {100, -100, 50, 0, 1000};
  resampler.Add(40 * kMs, a, out, 8);
  // 100 ms later: grid points 40, 80, 120 ms.
  ASSERT_EQ(resampler.Add(140 * kMs, b, out, 8), 3u);
  EXPECT_EQ(out[0].values[0], 0);
  EXPECT_EQ(out[1].values[0], 40);
  EXPECT_EQ(out[1].values[1], -40);
  EXPECT_EQ(out[2].values[4], 800);
  // Dense grid, long step: never more than five.
  PpgResampler dense;
  dense.Add(0, a, out, 8);
  EXPECT_EQ(dense.Add(199 * kMs, b, out, 8), 5u);
  // A reading out of order restarts the grid.
  EXPECT_EQ(dense.Add(150 * kMs, b, out, 8), 0u);
  EXPECT_EQ(dense.next_grid_ns(), 160 * kMs);
}

using SensorFeedTest = testing::TarvixFixture<false>;

TEST_F(SensorFeedTest, TwentyFiveHertzAskedWhileFiftyDeliveredKeepsTheConfiguration) {
  Start();
  library_.requests[ACCELEROMETER] = kHz50;
  LibraryEvent(42);
  ASSERT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), 1u);
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER)[0].interval, 20 * kMs);
  Provide(CHRE_SENSOR_TYPE_ACCELEROMETER, 20 * kMs);
  const size_t before = sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size();
  library_.requests[ACCELEROMETER] = kHz25;
  LibraryEvent(42);
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), before);
  EXPECT_TRUE(logs_.Contains("is already at or a multiple of required frequency"));
  Run([&] { EXPECT_TRUE(manager().feed().state(algolib::kAccel).CanAcceptProvidedFrequency()); });
}

TEST_F(SensorFeedTest, OneShotAltimeterAtOneHertzAsksEightHertz) {
  Start();
  Provide(CHRE_SENSOR_TYPE_PRESSURE, 1'000 * kMs);
  library_.requests[ALTIMETER] = 1;
  LibraryEvent(43);
  const auto configures = sensors_.Configures(CHRE_SENSOR_TYPE_PRESSURE);
  ASSERT_FALSE(configures.empty());
  EXPECT_EQ(configures.back().interval, 125 * kMs);
  EXPECT_TRUE(logs_.Contains("Altim Request Freq 3"));
  // The same request again changes nothing.
  const size_t before = configures.size();
  LibraryEvent(43);
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_PRESSURE).size(), before);
}

TEST_F(SensorFeedTest, FortyAccelerometerReadingsMakeCallsOfThirtyTwoAndEight) {
  Start();
  library_.requests[ACCELEROMETER] = kHz25;
  LibraryEvent(42);
  Provide(CHRE_SENSOR_TYPE_ACCELEROMETER, 40 * kMs);
  std::vector<nanoapp_test::ThreeAxisReading> readings(40, {40'000'000, 0.0f, 0.0f, 9.80665f});
  Post(0x0101, nanoapp_test::ThreeAxisBatch(10'000 * kMs, Handle(CHRE_SENSOR_TYPE_ACCELEROMETER), 3,
                                            readings));
  const auto batches = library_.Of("accel");
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].words.size(), 32u);
  ASSERT_EQ(batches[1].words.size(), 8u);
  for (const auto& b : batches) {
    for (size_t i = 0; i < b.words.size(); ++i) {
      const bool last = &b == &batches[1] && i + 1 == b.words.size();
      EXPECT_EQ(b.words[i] & 1u, last ? 1u : 0u);
    }
  }
  EXPECT_EQ(batches[0].words[0] >> 1, 10'040u);  // ms of the first reading
  EXPECT_EQ(batches[0].accel[0].z, 8197);        // 9.80665 m/s² at 8192 counts per 9.8 m/s²
  EXPECT_EQ(batches[0].frequency, kHz25);
  EXPECT_TRUE(library_.Of("imu accel").empty());  // the library asked no IMU stream
}

TEST_F(SensorFeedTest, TwentyFiveHertzRequestTakesTwentyFiveFiftyAndHundredHertz) {
  struct Case {
    uint64_t interval;
    size_t readings;
  };
  uint64_t base_ns = 0;
  for (const Case& c : {Case{40 * kMs, 25}, Case{20 * kMs, 50}, Case{10 * kMs, 100}}) {
    library_.batches.clear();
    if (instance_ == 0) Start();
    library_.requests[ACCELEROMETER] = kHz25;
    LibraryEvent(42);
    Provide(CHRE_SENSOR_TYPE_ACCELEROMETER, c.interval);
    std::vector<nanoapp_test::ThreeAxisReading> second(
        c.readings, {static_cast<uint32_t>(c.interval), 0.1f, -0.2f, 9.8f});
    base_ns += 10'000 * kMs;
    Post(0x0101,
         nanoapp_test::ThreeAxisBatch(base_ns, Handle(CHRE_SENSOR_TYPE_ACCELEROMETER), 3, second));
    size_t delivered = 0;
    for (const auto& b : library_.Of("accel")) {
      delivered += b.words.size();
      EXPECT_LE(b.words.size(), algolib::kMaxRecordsPerCall);
    }
    EXPECT_EQ(delivered, c.readings) << c.interval;
    EXPECT_EQ(library_.Of("accel").back().frequency, IntervalToFrequency(c.interval));
  }
}

TEST_F(SensorFeedTest, AccelerometerEventAtAnUnacceptableRateIsDropped) {
  Start();
  library_.requests[ACCELEROMETER] = kHz50;
  LibraryEvent(42);
  Provide(CHRE_SENSOR_TYPE_ACCELEROMETER, 40 * kMs);  // 25 Hz for a 50 Hz request
  Post(0x0101, nanoapp_test::ThreeAxisBatch(0, Handle(CHRE_SENSOR_TYPE_ACCELEROMETER), 3,
                                            {{40'000'000, 0, 0, 1}}));
  EXPECT_TRUE(library_.Of("accel").empty());
}

std::vector<uint8_t> PpgBatch(uint64_t base_ns, const std::vector<std::pair<uint32_t, float>>& r) {
  chreSensorDataHeader header{};
  header.baseTimestamp = base_ns;
  header.readingCount = static_cast<uint16_t>(r.size());
  std::vector<uint8_t> bytes(sizeof(header) + r.size() * sizeof(nanoapps::common::ppg::PpgReading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  for (size_t i = 0; i < r.size(); ++i) {
    nanoapps::common::ppg::PpgReading reading{};
    reading.timestampDelta = r[i].first;
    reading.values[0] = r[i].second;
    reading.values[1] = 7.0f;
    std::memcpy(bytes.data() + sizeof(header) + i * sizeof(reading), &reading, sizeof(reading));
  }
  return bytes;
}

TEST_F(SensorFeedTest, PpgReachesTheLibraryOnTheFortyMillisecondGrid) {
  Start();
  library_.requests[PHOTOCURRENT] = kHz25;
  LibraryEvent(44);
  EXPECT_EQ(ppg_.started_interval_ns, 40 * kMs);
  Provide(0xC9, 40 * kMs);
  // Jittered 25 Hz: 37, 43, 39, 41 ms steps; then a 250 ms gap.
  Post(0x01C9, PpgBatch(1'000 * kMs + 3 * kMs, {{0, 100.0f},
                                                {37 * kMs, 137.0f},
                                                {43 * kMs, 180.0f},
                                                {39 * kMs, 219.0f},
                                                {41 * kMs, 260.0f},
                                                {250 * kMs, 510.0f}}));
  const auto batches = library_.Of("ppg");
  ASSERT_EQ(batches.size(), 1u);
  const auto& b = batches[0];
  ASSERT_EQ(b.words.size(), 4u);  // 1040, 1080, 1120, 1160 ms; nothing after the gap
  for (size_t i = 0; i < b.words.size(); ++i) {
    EXPECT_EQ(b.words[i] >> 1, 1'040u + 40u * i);
    EXPECT_EQ(b.words[i] & 1u, i + 1 == b.words.size() ? 1u : 0u);
  }
  // Green LED + ambient, and the ambient, interpolated.
  EXPECT_EQ(b.ppg[0].p[1], 7);
  EXPECT_EQ(b.ppg[0].p[0], 107 + 37);
  Run([&] { EXPECT_EQ(manager().feed().resampler().next_grid_ns(), 1'440 * kMs); });
}

// The general-purpose green channel is chosen by the LED's kind and the
// general-purpose category, not by the channel's kind: the exercise
// operation's channels are all of channel kind 1, its green general-purpose
// pair sits behind eight heart-rate-only rows, and an infrared or red LED
// with the category is passed over.
TEST_F(SensorFeedTest, GreenChannelIsTheFirstGreenLedWithTheGeneralPurposeCategory) {
  using Info = testing::FakePpgClient;
  struct Case {
    const char* name;
    std::vector<chrexPpgChannelInfo> channels;
    std::optional<uint32_t> green;
  };
  const std::vector<chrexPpgChannelInfo> exercise = {
      Info::Channel(0, 1, 0x404, 0), Info::Channel(0, 1, 0x404, 0), Info::Channel(1, 1, 0x404, 1),
      Info::Channel(1, 1, 0x404, 1), Info::Channel(2, 1, 0x404, 2), Info::Channel(2, 1, 0x404, 2),
      Info::Channel(3, 1, 0x404, 3), Info::Channel(3, 1, 0x404, 3), Info::Channel(0, 1, 0x406, 4),
      Info::Channel(0, 1, 0x406, 4), Info::Channel(1, 1, 0x1, 5),   Info::Channel(2, 4, 0x1, 6)};
  const std::vector<Case> cases = {
      {"exercise operation", exercise, 8u},
      {"all-day operation",
       {Info::Channel(0, 0, 0x1, 0), Info::Channel(0, 0, 0x2, 1), Info::Channel(2, 4, 0x1, 2)},
       1u},
      {"infrared and red with the category",
       {Info::Channel(2, 0, 0x2, 0), Info::Channel(1, 0, 0x6, 1), Info::Channel(0, 1, 0x2, 2)},
       2u},
      {"no green general-purpose channel",
       {Info::Channel(0, 0, 0x404, 0), Info::Channel(2, 4, 0x3, 1)},
       std::nullopt},
  };
  Start();
  library_.requests[PHOTOCURRENT] = kHz25;
  LibraryEvent(44);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The front end switches to an operation of these channels.
    ppg_.channels = c.channels;
    Post(kAfeOperationSwitchEvent, std::vector<uint8_t>(8, 0));
    Run([&] { EXPECT_EQ(manager().feed().green_channel(), c.green); });
  }
}

TEST_F(SensorFeedTest, LedMaskAddsEachMaskOnce) {
  Start();
  library_.channel_mask = (1u << 0) | (1u << 2) | (1u << 3);
  LibraryEvent(55);
  ASSERT_EQ(ppg_.leds.size(), 3u);
  EXPECT_EQ(ppg_.leds[0].channelMask, 0x02u);
  EXPECT_EQ(ppg_.leds[1].channelMask, 0x10u);
  EXPECT_EQ(ppg_.leds[2].channelMask, 0x08u);
}

}  // namespace
}  // namespace chre::tarvix
