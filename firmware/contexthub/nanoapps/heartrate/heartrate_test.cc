// The heart-rate nanoapp on the nanoapp harness: gating, the sampling rules,
// the synchroniser's rings, the algorithm's output published as sensor type
// 193 (the model's scores scripted), op-mode records and the utility's
// overwrite. The PPG client and the firmware's extensions are doubles.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "distance_elevation.pb.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "heartrate/heartrate_app.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"
#include "vek/stats/atom_record.h"

namespace chre::heartrate {
namespace {

using std::chrono::milliseconds;

// These repeat the event numbers of heartrate_app_manager.cc, which keeps its own in an unnamed
// namespace, so a change there has to be made here too.
constexpr uint16_t kAccelEvent = 0x0101, kPpgEvent = 0x01C9, kOpSwitchEvent = 0x01D4;
constexpr uint16_t kSamplingEvent = 0x0200, kInferenceEvent = 0x7000;
constexpr uint16_t kGatingStart = 0x7010, kGatingStop = 0x7011;
constexpr uint8_t kContinuous = 1, kOff = 0;
constexpr uint8_t kSensorPpg = 201;

// Ten heart-rate channels: LED ids and photodiode masks of the algorithm's
// ten slots; channel i's LED value is FIFO value i.
struct FakePpg : PpgSource {
  bool Init() override { return true; }
  void SetRates(uint64_t i, uint64_t l) override { interval = i, latency = l; }
  bool Start() override { return started = true; }
  bool Stop() override {
    started = false;
    return true;
  }
  bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) override {
    // Records requests for a single channel, where the manager asks for a category as one bit. The
    // last entry is the latest request.
    if (count == 1) masks.push_back(channels[0].channelMask);
    return true;
  }
  bool GetChannelCount(uint32_t* count) const override {
    *count = 10;
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const override {
    *id = operation;
    return true;
  }
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const override {
    constexpr uint8_t kLed[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    constexpr uint8_t kPd[10] = {1, 2, 2, 4, 4, 8, 1, 8, 3, 12};
    *info = {};
    info->ledId = kLed[channel];
    info->pdMask = kPd[channel];
    // Bit 1 alone is set, so each fake channel belongs to category 1.
    info->categories = 1u << 1;
    info->ledPhase = static_cast<uint8_t>(channel);
    return true;
  }
  bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const override {
    *out = static_cast<int32_t>(values[channel]);
    return true;
  }
  // Reads the id from the front of the payload, as the manager does; GetCurrentOperationId reports
  // it from then on.
  void ProcessOpSwitchEvent(const void* data) override {
    std::memcpy(&operation, data, sizeof(operation));
  }
  uint64_t interval = 0, latency = 0;
  bool started = false;
  // The first operation in the manager's residency table, and the current one until a test posts a
  // switch.
  uint16_t operation = 50;
  std::vector<uint32_t> masks;
};

// Keeps what the manager sends out. Each published pair holds the bpm and then the accuracy.
struct RecordingPlatform : HeartratePlatform {
  bool RegisterForGatingEvents(bool enable) override { return gating = enable; }
  bool PublishHeartRate(const chreSensorFloatData& data) override {
    published.push_back({data.readings[0].value, data.header.accuracy});
    return true;
  }
  void LogOpModeRecord(int32_t op, int32_t requested, int64_t duration) override {
    records.push_back({static_cast<uint32_t>(op), static_cast<uint32_t>(requested),
                       static_cast<uint64_t>(duration)});
  }
  void LogAlgorithmAtom(uint32_t atom, std::span<const int64_t>) override { atoms.push_back(atom); }
  bool gating = false;
  std::vector<std::pair<float, uint8_t>> published;
  std::vector<OpModeRecord> records;
  std::vector<uint32_t> atoms;
};

// Accepts each request but does not answer it. A test takes the cookies from here and posts the
// results itself, which lets it choose the scores.
struct RecordingInference : tarvix::algorithms::extensions::InferenceInterface {
  bool RequestInference(std::span<const uint8_t>, const void* cookie) override {
    cookies.push_back(cookie);
    return true;
  }
  std::vector<const void*> cookies;
};

// Lays out a payload as HandlePpgData reads it: one header, then the readings packed behind it.
// Samples lie 40 ms apart from base_ns, so four from 2.01 s end at 2.13 s.
std::vector<uint8_t> PpgBatch(uint64_t base_ns, int count) {
  std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) + count * sizeof(PpgReading));
  // Sensor handle 0 is enough, since HandlePpgData does not look at it.
  chreSensorDataHeader header{base_ns, 0, static_cast<uint16_t>(count), 3, 0};
  std::memcpy(bytes.data(), &header, sizeof(header));
  for (int i = 0; i < count; ++i) {
    PpgReading reading{};
    reading.timestampDelta = i == 0 ? 0 : 40'000'000;
    // A pattern from 1,000 to 1,010 that varies over channels and samples: reading 1, channel 9
    // gives (3 + 9) % 11 = 1, hence 1,001.
    for (int c = 0; c < 10; ++c) reading.values[c] = 1000.0f + static_cast<float>((i * 3 + c) % 11);
    std::memcpy(bytes.data() + sizeof(header) + i * sizeof(PpgReading), &reading, sizeof(reading));
  }
  return bytes;
}

// Fields other than the mode 4 switch keep their defaults.
HeartrateAppManager::Config ConfigWithMode4(bool allow) {
  HeartrateAppManager::Config config;
  config.allow_workout_mode_4 = allow;
  return config;
}

// Runs the nanoapp on the harness with the doubles above. The first parameter turns the debug
// commands on, the second allows workout mode 4. Member order matters: the harness, heap,
// allocator and doubles are declared before app_, which uses them, so they are built earlier and
// destroyed later.
template <bool kDebugCommands, bool kAllowMode4 = true>
class HeartrateFixture : public ::testing::Test {
 protected:
  HeartrateFixture() : allocator_(pw::ByteSpan(heap_)) {}
  void SetUp() override {
    harness_.AdvanceBy(milliseconds(1'000));
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  // Valid after SetUp has started the app; before that HeartrateApp::manager() returns null.
  HeartrateAppManager& manager() { return *HeartrateApp::manager(); }
  uint32_t Handle(uint8_t type) {
    uint32_t handle = 0;
    // Runs as the nanoapp, because CHRE calls are made in a nanoapp's context. The handle stays 0
    // if the type is not found.
    harness_.RunIn(instance_, [&] { chreSensorFindDefault(type, &handle); });
    return handle;
  }
  void Post(uint16_t type, const std::vector<uint8_t>& bytes) {
    harness_.PostEvent(instance_, type, bytes);
  }
  // n accelerometer samples at 25 Hz from `base`.
  void Accel(uint64_t base, int n) {
    std::vector<nanoapp_test::ThreeAxisReading> readings;
    // The first delta is 0, which puts sample 0 at base itself and sample i at base + i * 40 ms.
    for (int i = 0; i < n; ++i) readings.push_back({i == 0 ? 0u : 40'000'000u, 0.1f, 0.2f, 9.8f});
    Post(kAccelEvent,
         nanoapp_test::ThreeAxisBatch(base, Handle(CHRE_SENSOR_TYPE_ACCELEROMETER), 3, readings));
  }
  void SamplingChange(uint8_t type, uint64_t interval) {
    // The manager reads the handle and the interval; the other two status values just complete the
    // struct.
    chreSensorSamplingStatusEvent event{Handle(type), {interval, 0, true}};
    std::vector<uint8_t> bytes(sizeof(event));
    std::memcpy(bytes.data(), &event, sizeof(event));
    Post(kSamplingEvent, bytes);
  }
  // Counts the samples that have reached the algorithm. Those still waiting in the synchronizer
  // are not included, so a test may have to send a later accelerometer sample first.
  uint32_t PpgCount() {
    uint32_t n = 0;
    harness_.RunIn(instance_, [&] { n = manager().algorithm().counters().ppg; });
    return n;
  }
  uint32_t AccelCount() {
    uint32_t n = 0;
    harness_.RunIn(instance_, [&] { n = manager().algorithm().counters().accel; });
    return n;
  }
  // Sends from the endpoint that the manager reserves for the utility, where the message type is
  // not looked at. The encoded request has to fit into 64 bytes, or the assertion fails.
  void Utility(const nanoapp_cli_util_Request& request) {
    std::vector<uint8_t> bytes(64);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
    bytes.resize(stream.bytes_written);
    harness_.SendFromHost(kHeartrateAppId, 1, 0x9027, bytes);
  }

  // Declared first, so that it is already capturing when the nanoapp starts.
  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  // Offers both sensors, so that the two lookups in Initialize find a handle.
  fitness::testing::SensorPlatform sensors_{harness_, {CHRE_SENSOR_TYPE_ACCELEROMETER, kSensorPpg}};
  std::array<std::byte, 16 * 1024> heap_;
  pw::allocator::FirstFitAllocator allocator_;
  FakePpg ppg_;
  RecordingPlatform platform_;
  RecordingInference inference_;
  fitness::testing::Testable<HeartrateApp> app_{
      HeartrateAppManager::Dependencies{ppg_, platform_, inference_, allocator_, kDebugCommands},
      ConfigWithMode4(kAllowMode4)};
  uint16_t instance_ = 0;
};
using HeartrateAppTest = HeartrateFixture<true>;
using HeartrateReleaseBuildTest = HeartrateFixture<false>;
using HeartrateNoSwimTest = HeartrateFixture<true, /*kAllowMode4=*/false>;

// An interval of 40 ms is 25 Hz, and a latency of 200 ms leaves room for five samples in a batch.
TEST_F(HeartrateAppTest, GatingStartsAndStopsBothSensorsAt25Hz) {
  EXPECT_TRUE(platform_.gating);
  Post(kGatingStart, {});
  const auto accel = sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER);
  ASSERT_EQ(accel.size(), 1u);
  EXPECT_EQ(accel[0].mode, kContinuous);
  EXPECT_EQ(accel[0].interval, 40'000'000u);
  EXPECT_EQ(accel[0].latency, 200'000'000u);
  EXPECT_TRUE(ppg_.started);
  EXPECT_EQ(ppg_.interval, 40'000'000u);
  EXPECT_EQ(ppg_.latency, 200'000'000u);
  EXPECT_EQ(ppg_.masks, (std::vector<uint32_t>{1u << 1}));  // category 1

  Post(kGatingStop, {});
  EXPECT_FALSE(ppg_.started);
  // The list of configure calls grows over the test, so entry 0 is the start and entry 1 the stop.
  ASSERT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), 2u);
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER)[1].mode, kOff);
}

TEST_F(HeartrateAppTest, PpgBatchesWaitForTheExpectedSamplingInterval) {
  Post(kGatingStart, {});
  // These samples reach to 2.16 s, past the last PPG sample at 2.13 s, so all four PPG samples are
  // released.
  Accel(2'000'000'000, 5);
  Post(kPpgEvent, PpgBatch(2'010'000'000, 4));
  EXPECT_EQ(PpgCount(), 4u);

  // The PPG interval has to match exactly, so the faster rate shuts out the next batch and the
  // count stays at 4.
  SamplingChange(kSensorPpg, 20'000'000);
  Accel(3'000'000'000, 5);
  Post(kPpgEvent, PpgBatch(3'010'000'000, 4));
  EXPECT_EQ(PpgCount(), 4u);
  SamplingChange(kSensorPpg, 40'000'000);
  // The last of these lies at 3.32 s, so the accelerometer sample at 3.4 s releases all four.
  Post(kPpgEvent, PpgBatch(3'200'000'000, 4));
  Accel(3'400'000'000, 1);  // a PPG sample goes once a later accelerometer one is there
  EXPECT_EQ(PpgCount(), 8u);

  // A faster accelerometer keeps flowing; a slower one stops.
  const uint32_t before = AccelCount();
  SamplingChange(CHRE_SENSOR_TYPE_ACCELEROMETER, 20'000'000);
  Accel(4'000'000'000, 3);
  // Lies after the last accelerometer sample at 4.08 s, so none of those is still waiting when
  // stopped is read below.
  Post(kPpgEvent, PpgBatch(4'100'000'000, 1));
  EXPECT_GT(AccelCount(), before);
  // One nanosecond over the limit is enough to shut the accelerometer out.
  SamplingChange(CHRE_SENSOR_TYPE_ACCELEROMETER, 40'000'001);
  const uint32_t stopped = AccelCount();
  Accel(5'000'000'000, 3);
  Post(kPpgEvent, PpgBatch(5'100'000'000, 1));
  EXPECT_EQ(AccelCount(), stopped);
}

TEST_F(HeartrateAppTest, The209thAccelerometerSampleWithoutPpgOverwritesTheOldest) {
  Post(kGatingStart, {});
  // With no PPG sample to pair with, these stay in the synchronizer and just fill it.
  Accel(2'000'000'000, 208);
  harness_.RunIn(instance_, [&] { EXPECT_EQ(manager().dropped_accel(), 0u); });
  Accel(20'000'000'000, 1);
  harness_.RunIn(instance_, [&] { EXPECT_EQ(manager().dropped_accel(), 1u); });
  EXPECT_TRUE(logs_.Contains("Accel synchronizer dropped sample at timestamp"));
}

// Ten zero windows, ten discarded, then the scripted distribution at bin 20:
// 71 bpm at confidence 4 reaches the heart-rate sensor as sensor type 193.
TEST_F(HeartrateAppTest, TheAlgorithmsHeartRateIsPublishedAsType193) {
  Post(kGatingStart, {});
  std::array<float, 227> scores{};
  // Bin 20 sits at index 153; the other scores stay zero.
  scores[133 + 20] = 0.2f;
  uint64_t t = 2'000'000'000;
  size_t answered = 0;
  // Answers each request once: answered keeps its place between calls, so the next call goes on
  // with the new cookies. Null cookies are passed over, as the manager would ignore their results.
  // The loop reads the size afresh on each pass, so requests made while a result is handled are
  // answered too.
  auto answer = [&] {
    for (; answered < inference_.cookies.size(); ++answered) {
      if (inference_.cookies[answered] == nullptr) continue;
      chrexTflmInferenceResult result{inference_.cookies[answered], true, sizeof(scores),
                                      scores.data(), instance_};
      // The copied struct holds a pointer to scores and not the scores themselves, so scores has
      // to live until the event has been handled.
      std::vector<uint8_t> bytes(sizeof(result));
      std::memcpy(bytes.data(), &result, sizeof(result));
      Post(kInferenceEvent, bytes);
    }
  };
  for (int window = 0; window < 12; ++window) {
    // A window is 48 samples of 40 ms, or 1.92 s. Each accelerometer sample lies 1 ms before its
    // PPG partner, so a PPG sample is released by the accelerometer sample of the next round.
    for (int s = 0; s < 48; ++s, t += 40'000'000) {
      Accel(t - 1'000'000, 1);
      Post(kPpgEvent, PpgBatch(t, 1));
    }
    answer();
  }
  // The last PPG sample goes with the next accelerometer sample.
  Accel(t, 1);
  answer();
  EXPECT_EQ(inference_.cookies.size(), 22u);  // 10 warm-up + 12 windows
  // Ten of the twelve windows are discarded, which leaves two outputs.
  ASSERT_EQ(platform_.published.size(), 2u);
  EXPECT_FLOAT_EQ(platform_.published[0].first, 71.0f);
  EXPECT_EQ(platform_.published[0].second, 4);

  // The debug dump's statistics: two outputs at accuracy 4.
  const std::string dump = fitness::testing::DebugDump(harness_);
  EXPECT_NE(dump.find("HeartRate [out]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  Accuracy: 0 0 0 0 2 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Dropped Accel samples: 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("High confidence count: 2"), std::string::npos) << dump;
}

TEST_F(HeartrateAppTest, AtMostTenOpModeRecordsAnHourAndTheAtomIs24Bytes) {
  Post(kGatingStart, {});
  // The gating start has already set operation 50, so each of the twelve switches has a time to
  // book. The first ten fill the table and the last two leave no record. No heart rate is output
  // in between, so no hourly report empties it.
  for (uint16_t i = 0; i < 12; ++i) {
    harness_.AdvanceBy(milliseconds(1'000));
    // Cycles through operations 50 to 53: i = 5 gives 51.
    const uint16_t op = static_cast<uint16_t>(50 + i % 4);
    std::vector<uint8_t> bytes(sizeof(op));
    std::memcpy(bytes.data(), &op, sizeof(op));
    Post(kOpSwitchEvent, bytes);
  }
  harness_.RunIn(instance_, [&] { EXPECT_EQ(manager().op_mode_records().size(), 10u); });
  EXPECT_EQ(manager().op_mode_records()[0].operation, 50u);
  // The mode was 0 when this operation began, hence 50 and not 53.
  EXPECT_EQ(manager().op_mode_records()[0].requested, 50u);

  // The production path's record: u32 100201, 3 fields "IIL", i32, i32, i64.
  const int32_t op = 51, requested = 53;
  const int64_t duration = 1'000'000'000;
  ASSERT_EQ(vek::stats::AtomRecordSize(op, requested, duration), 24u);
  std::array<uint8_t, 24> record{};
  vek::stats::WriteAtomRecord(record.data(), kOpModeAtomId, op, requested, duration);
  // The id is little-endian: 0x00018769 is 100201. These 16 bytes cover all but the duration,
  // whose eight bytes are checked through the total size of 24.
  const uint8_t head[] = {0x69, 0x87, 0x01, 0x00, 3, 'I', 'I', 'L', 51, 0, 0, 0, 53, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record.data(), head, sizeof(head)), 0);
}

// The workout requests of the distance nanoapp's protocol (message type 4).
TEST_F(HeartrateAppTest, AWorkoutAsksForTheWorkoutChannelsAndItsStopForTheRestingOnes) {
  Post(kGatingStart, {});
  auto send = [&](const distance_elevation_Request& request) {
    std::vector<uint8_t> bytes(128);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(pb_encode(&stream, distance_elevation_Request_fields, &request));
    // Cut to the encoded length, so that the unused rest of the buffer is not sent as part of the
    // message.
    bytes.resize(stream.bytes_written);
    // Any endpoint other than the utility's leads to the workout protocol, and type 4 selects the
    // request handler.
    harness_.SendFromHost(kHeartrateAppId, 4, 0x0042, bytes);
  };
  distance_elevation_Request start = distance_elevation_Request_init_zero;
  start.which_request = distance_elevation_Request_start_workout_tag;
  start.request.start_workout.has_workout_mode = true;
  start.request.start_workout.workout_mode =
      distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN;
  start.request.start_workout.has_is_new_workout = true;
  start.request.start_workout.is_new_workout = true;
  send(start);
  EXPECT_EQ(manager().workout_mode(), 1);
  EXPECT_EQ(ppg_.masks.back(), 1u << 10);  // mode 1 in a workout: category 10

  // A resume while a workout runs changes nothing.
  start.request.start_workout.is_new_workout = false;
  start.request.start_workout.workout_mode = distance_elevation_Request_WorkoutMode_TREADMILL;
  send(start);
  EXPECT_EQ(manager().workout_mode(), 1);
  EXPECT_TRUE(logs_.Contains("resume workout ignored."));

  distance_elevation_Request stop = distance_elevation_Request_init_zero;
  stop.which_request = distance_elevation_Request_stop_workout_tag;
  // The manager ends a workout on an explicit false; with the field absent, the stop would be
  // ignored.
  stop.request.stop_workout.has_is_pause = true;
  stop.request.stop_workout.is_pause = false;
  send(stop);
  EXPECT_EQ(manager().workout_mode(), 0);
  EXPECT_EQ(ppg_.masks.back(), 1u << 1);  // the workout's end: mode 0, category 1
}

// Where workout mode 4 is not allowed its start publishes "no heart rate"
// (0 bpm at accuracy 0) and its samples are dropped.
TEST_F(HeartrateNoSwimTest, AWorkoutInMode4PublishesNoHeartRateAndDropsSamples) {
  Post(kGatingStart, {});
  distance_elevation_Request start = distance_elevation_Request_init_zero;
  start.which_request = distance_elevation_Request_start_workout_tag;
  start.request.start_workout.has_workout_mode = true;
  start.request.start_workout.workout_mode = distance_elevation_Request_WorkoutMode_SWIMMING;
  start.request.start_workout.has_is_new_workout = true;
  start.request.start_workout.is_new_workout = true;
  std::vector<uint8_t> bytes(128);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(pb_encode(&stream, distance_elevation_Request_fields, &start));
  bytes.resize(stream.bytes_written);
  harness_.SendFromHost(kHeartrateAppId, 4, 0x0042, bytes);
  // The start alone causes this reading, as no sample has been sent yet.
  ASSERT_EQ(platform_.published.size(), 1u);
  EXPECT_EQ(platform_.published[0], (std::pair<float, uint8_t>{0.0f, 0}));
  EXPECT_TRUE(logs_.Contains("heart rate not supported for workout"));
  Accel(2'000'000'000, 2);
  Post(kPpgEvent, PpgBatch(2'010'000'000, 2));
  // This sample would release both PPG samples if they were queued, so the zero counts below show
  // that they were dropped and are not just waiting.
  Accel(2'100'000'000, 1);
  EXPECT_EQ(PpgCount(), 0u);
  EXPECT_EQ(AccelCount(), 0u);
}

nanoapp_cli_util_Request Overwrite(uint32_t bpm, uint32_t confidence, std::optional<int32_t> n) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_heart_rate_nanoapp_request_tag;
  auto& command = request.request.heart_rate_nanoapp_request;
  command.which_command = nanoapp_cli_util_HeartRateNanoappRequest_overwrite_tag;
  // The fields come as pairs of a presence flag and a value. With n empty, the iteration count is
  // marked absent, which differs from sending 0.
  command.command.overwrite = {true, bpm, true, confidence, n.has_value(), n.value_or(0)};
  return request;
}

TEST_F(HeartrateAppTest, AnOverwriteIsBoundedAndEndsByItself) {
  Utility(Overwrite(150, 4, 3));
  // No heart rate is computed in this test, so nothing uses up readings and remaining still shows
  // what the request set.
  harness_.RunIn(instance_, [&] { EXPECT_EQ(manager().utility().overwrite.remaining, 3); });
  // Without iterations, or with too many: the bound, never forever.
  Utility(Overwrite(150, 4, std::nullopt));
  harness_.RunIn(instance_, [&] {
    EXPECT_EQ(manager().utility().overwrite.remaining, kMaxOverwriteReadings);
  });
  Utility(Overwrite(150, 4, 1'000'000));
  harness_.RunIn(instance_, [&] {
    EXPECT_EQ(manager().utility().overwrite.remaining, kMaxOverwriteReadings);
  });
  // One above the allowed range; a uint8_t would turn 256 into 0.
  Utility(Overwrite(256, 4, 3));
  EXPECT_TRUE(logs_.Contains("overwrite must be between [0,255]"));

  // The countdown is checked on a state of its own: with two readings left, two calls give the
  // value and the third gives nothing.
  UtilityState state;
  state.overwrite = {90, 3, 2};
  EXPECT_EQ(state.overwrite.Take(), std::make_pair(uint8_t{90}, uint8_t{3}));
  EXPECT_TRUE(state.overwrite.Take().has_value());
  EXPECT_FALSE(state.overwrite.Take().has_value());
}

// The fixture differs from HeartrateAppTest in the debug switch alone. The request that set
// remaining to 3 there leaves it at 0 here and is counted as refused.
TEST_F(HeartrateReleaseBuildTest, WithoutDebugCommandsAnOverwriteIsRefused) {
  Utility(Overwrite(150, 4, 3));
  harness_.RunIn(instance_, [&] {
    EXPECT_EQ(manager().utility().overwrite.remaining, 0);
    EXPECT_EQ(manager().utility().refused_overwrites, 1u);
  });
}

}  // namespace
}  // namespace chre::heartrate
