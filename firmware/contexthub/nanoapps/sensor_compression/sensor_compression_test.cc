// The sensor compression nanoapp on the nanoapp harness, with recording
// doubles of the algorithm, the tokenizer, the PPG input and the metric's
// consumer: wear detection, activation, token overrides and the message
// that carries the packed tokens, as protoc reads it.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chre.h"
#include "chre/util/singleton.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pw_log/host_sink.h"
#include "sensor_compression/ppg_handler.h"
#include "sensor_compression/sensor_compression_app.h"
#include "sensor_compression/token_consumer.h"

namespace {

namespace sc = chre::sensor_compression;
namespace algo = tarvix::algorithms::sensor_compression;
using nanoapp_test::Harness;

// Keeps the times of accelerometer samples but not their axis values, and both time and value for
// the PPG and controller samples, so tests can compare whole sequences.
class RecordingAlgorithm : public algo::CompressionAlgorithmPort {
 public:
  void AddAccelerometerSample(uint64_t time_ns, float, float, float) override {
    accel_times.push_back(time_ns);
  }
  void AddPpgSample(uint64_t time_ns, float value) override { ppg.push_back({time_ns, value}); }
  void AddPpgControllerSample(uint64_t time_ns, float value) override {
    controller.push_back({time_ns, value});
  }
  void OnInferenceComplete(std::span<const float>, const void*) override {}
  void ClearBuffers() override { ++clears; }
  void SetOutputCallback(algo::OutputCallback callback) override { output = std::move(callback); }

  struct Sample {
    uint64_t time_ns;
    float value;
    bool operator==(const Sample&) const = default;
  };
  std::vector<uint64_t> accel_times;
  std::vector<Sample> ppg;
  std::vector<Sample> controller;
  int clears = 0;
  // Holds the callback given to SetOutputCallback. Tests call it to play the part of a finished
  // inference.
  algo::OutputCallback output;
};

// Packs each token's value into one byte.
class RecordingTokenizer : public algo::TokenPacker {
 public:
  void Pack(std::span<const algo::TokenizedOutput> tokens, uint32_t packing,
            std::span<uint8_t> out) override {
    // One entry is added per call, even for an empty token list, so packed.size() counts the
    // calls.
    packed.emplace_back();
    for (const algo::TokenizedOutput& token : tokens) packed.back().push_back(token.value);
    // Stops at the shorter of the two spans. Bytes of `out` past the last token keep what the
    // caller put there.
    for (size_t i = 0; i < tokens.size() && i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>(tokens[i].value);
    }
    packing_parameter = packing;
  }
  std::vector<std::vector<uint32_t>> packed;
  uint32_t packing_parameter = 0;
};

// Stands in for the PPG input where only its subscription matters. The real handler is tested
// further down with a fake client.
class RecordingPpg : public sc::PpgInputInterface {
 public:
  pw::Status SetHandle() override { return pw::OkStatus(); }
  pw::Status Subscribe() override {
    subscribed = true;
    return pw::OkStatus();
  }
  pw::Status Unsubscribe() override {
    subscribed = false;
    return pw::OkStatus();
  }
  void HandleEventData(const void*) override { ++data_events; }
  void SetAlgorithm(algo::CompressionAlgorithmPort*) override {}
  void HandleControllerData(const void*) override {}
  void OnOpModeSwitch(const void*) override {}
  bool subscribed = false;
  int data_events = 0;
};

class RecordingSink : public sc::TokenSink {
 public:
  void AddSample(uint64_t time_ns, pw::ConstByteSpan message) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    // The span only views the sender's buffer, so the bytes are copied to stay readable after the
    // call.
    samples.push_back({time_ns, std::vector<uint8_t>(bytes, bytes + message.size())});
  }
  struct Sample {
    uint64_t time_ns;
    std::vector<uint8_t> bytes;
  };
  std::vector<Sample> samples;
};

// Writes a protobuf varint: seven bits a byte, lowest first, with the top bit set while more
// follow. 100000 becomes A0 8D 06. The do-while makes zero take one byte instead of none.
void Varint(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

// Writes a length-delimited protobuf field: tag with wire type 2, length, then body. Field 22
// gives the tag 22 * 8 + 2 = 178, which as a varint takes two bytes, B2 01.
void Delimited(std::vector<uint8_t>& out, uint32_t field, const std::vector<uint8_t>& body) {
  Varint(out, (field << 3) | 2);
  Varint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// A utility request holding one sensor compression sub-request.
std::vector<uint8_t> Request(const std::vector<uint8_t>& sub_request) {
  std::vector<uint8_t> request;
  Delimited(request, 22, sub_request);
  return request;
}
// 0x08 is the tag of field 1 as a varint, so Enable(true) yields B2 01 02 08 01. The zero is
// written out for false, since leaving the field away would be a different request.
std::vector<uint8_t> Enable(bool enable) {
  return Request({0x08, enable ? uint8_t{1} : uint8_t{0}});
}
// Nests three levels: the request's field 22 holds the sub-request, whose field 3 holds the
// override, with the iteration count in field 1 and the packed token values in field 2.
// Override(2, {7, 8, 9}) has the override body 08 02 12 03 07 08 09.
std::vector<uint8_t> Override(uint64_t iterations, const std::vector<uint8_t>& tokens) {
  std::vector<uint8_t> body{0x08};
  Varint(body, iterations);
  std::vector<uint8_t> packed;
  for (uint8_t token : tokens) Varint(packed, token);
  Delimited(body, 2, packed);
  std::vector<uint8_t> sub;
  Delimited(sub, 3, body);
  return Request(sub);
}

class SensorCompressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start answers 0 for an app that did not start. The fatal assertion then keeps the test body
    // from running, where manager() would dereference null.
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  sc::AppManager& manager() { return *sc::SensorCompressionApp::manager(); }

  void Utility(const std::vector<uint8_t>& request, uint16_t endpoint = sc::kUtilityHostEndpoint) {
    harness_.SendFromHost(sc::kAppId, 1, endpoint, request);
  }
  // Posts one wrist reading as the sensor's event: 1 makes the nanoapp start its inputs, 0 makes
  // it stop them.
  void Wrist(uint8_t on) {
    harness_.PostEvent(instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 0xC4,
                       ByteBatch(harness_.NowNs(), {on}));
  }
  static std::vector<uint8_t> ByteBatch(uint64_t base_ns, const std::vector<uint8_t>& values) {
    // A reading takes eight bytes: a four-byte time delta, left zero here, then the value in the
    // byte after it. All readings of a batch therefore share the base time.
    std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) + 8 * values.size());
    chreSensorDataHeader header{};
    header.baseTimestamp = base_ns;
    header.readingCount = static_cast<uint16_t>(values.size());
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (size_t i = 0; i < values.size(); ++i) bytes[sizeof(header) + 8 * i + 4] = values[i];
    return bytes;
  }
  // The two readings lie 40 ms apart, exactly the 25 Hz spacing, so thinning drops neither of
  // them.
  void Accel() {
    harness_.PostEvent(
        instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER,
        nanoapp_test::ThreeAxisBatch(1000, 0, 3, {{0, 1, 2, 3}, {40'000'000, 1, 2, 3}}));
  }
  // The algorithm's output of `count` tokens with values 100, 101, ...
  void Output(size_t count) {
    std::vector<algo::TokenizedOutput> tokens;
    // Times run 5000, 5001 and so on, which lets a test tell which token's time a message took.
    for (size_t i = 0; i < count; ++i) tokens.push_back({5000 + i, static_cast<uint32_t>(100 + i)});
    harness_.RunIn(instance_, [&] { algorithm_.output(tokens); });
  }

  // Members are built in this order and destroyed in reverse. The handler and the doubles must
  // stay above app_, which is built from them and so goes away before they do.
  Harness harness_;
  fitness::testing::SensorPlatform sensors_{
      harness_, {CHRE_SENSOR_TYPE_ACCELEROMETER, sc::kLowLatencyOffBodySensorType}};
  RecordingAlgorithm algorithm_;
  RecordingTokenizer tokenizer_;
  RecordingPpg ppg_;
  RecordingSink sink_;
  sc::AccelHandler accel_;
  fitness::testing::Testable<sc::SensorCompressionApp> app_{
      sc::Dependencies{accel_, ppg_, algorithm_, tokenizer_, sink_, {}}};
  uint16_t instance_ = 0;
};

TEST_F(SensorCompressionTest, TheWristStateStartsAndStopsTheInputsWhileActiveStays) {
  // Starting the nanoapp is enough to configure the off-body sensor; the feature has not been
  // enabled yet.
  ASSERT_EQ(sensors_.Configures(sc::kLowLatencyOffBodySensorType).size(), 1u);
  Utility(Enable(true));
  EXPECT_TRUE(manager().active());
  Wrist(1);
  EXPECT_TRUE(ppg_.subscribed);
  auto accel = sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER);
  ASSERT_EQ(accel.size(), 1u);
  EXPECT_EQ(accel[0].interval, sc::kAccelIntervalNs);
  EXPECT_EQ(accel[0].latency, sc::kAccelLatencyNs);
  Accel();
  EXPECT_EQ(algorithm_.accel_times, (std::vector<uint64_t>{1000, 40'001'000}));

  Wrist(0);
  EXPECT_FALSE(ppg_.subscribed);
  // The second configuration is the one AccelHandler::Unsubscribe makes to end the subscription.
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), 2u);
  EXPECT_TRUE(manager().active());

  // Inactive: samples are not passed on, outputs not reported.
  Utility(Enable(false));
  Accel();
  // The two times are those of the first batch. The second batch would have made it four.
  EXPECT_EQ(algorithm_.accel_times.size(), 2u);
  Output(2);
  EXPECT_TRUE(sink_.samples.empty());
}

TEST_F(SensorCompressionTest, AFasterAccelerometerIsThinnedTo25Hz) {
  Utility(Enable(true));
  Wrist(1);
  std::vector<nanoapp_test::ThreeAxisReading> readings;
  // Twelve readings 10 ms apart cover 0 to 110 ms. Thinning keeps those at 0, 40 and 80 ms; the
  // next one due, at 120 ms, lies past the end of the batch.
  for (int i = 0; i < 12; ++i) readings.push_back({i == 0 ? 0u : 10'000'000u, 1, 2, 3});
  harness_.PostEvent(instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER,
                     nanoapp_test::ThreeAxisBatch(1000, 0, 3, readings));
  EXPECT_EQ(algorithm_.accel_times, (std::vector<uint64_t>{1000, 40'001'000, 80'001'000}));
}

TEST_F(SensorCompressionTest, TrackingOfItsMetricActivatesAndClears) {
  // Clears made during the start are not the subject here, so the test counts from this value.
  const int clears = algorithm_.clears;
  harness_.RunIn(instance_, [&] {
    manager().StartTracking(static_cast<hmo::CanonicalType>(sc::kCanonicalTypeSensorCompression),
                            hmo::ExerciseType{});
  });
  EXPECT_TRUE(manager().active());
  // Stopping some other metric must leave the nanoapp active; only the stop of its own metric,
  // below, ends it.
  harness_.RunIn(instance_,
                 [&] { manager().StopTracking(hmo::CanonicalType::CANONICAL_TYPE_STEPS); });
  EXPECT_TRUE(manager().active());
  harness_.RunIn(instance_, [&] {
    manager().StopTracking(static_cast<hmo::CanonicalType>(sc::kCanonicalTypeSensorCompression));
  });
  EXPECT_FALSE(manager().active());
  // Compared only at the end: the whole sequence of one start and two stops brings exactly one
  // clear.
  EXPECT_EQ(algorithm_.clears, clears + 1);
}

TEST_F(SensorCompressionTest, TokensArePackedIntoTheirMessage) {
  Utility(Enable(true));
  Output(3);
  ASSERT_EQ(sink_.samples.size(), 1u);
  // Three tokens at 5000, 5001 and 5002 make one message, which carries the time of the first.
  EXPECT_EQ(sink_.samples[0].time_ns, 5000u);
  EXPECT_EQ(tokenizer_.packing_parameter, 3u);
  const std::vector<uint8_t>& bytes = sink_.samples[0].bytes;
  EXPECT_LE(bytes.size(), sc::kTokenMessageSize);
  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/token_message.pb";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // With --decode_raw protoc needs no schema and prints fields by number, so the nanoapp's
  // encoding is checked by an independent reader.
  FILE* pipe = popen((std::string(VEK_PROTOC) + " --decode_raw < " + path).c_str(), "r");
  std::string raw;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) raw.append(chunk, n);
  // Checked after the pipe is read to its end. A zero status means that protoc ran and could parse
  // the whole message.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(raw.find("1: 3\n"), std::string::npos) << raw;
  // The recording tokenizer writes one byte a token, and 100, 101 and 102 are the letters d, e and
  // f. The closing quote is left out of the search because more bytes follow.
  EXPECT_NE(raw.find("2: \"def"), std::string::npos) << raw;  // 100, 101, 102, then zeros
}

TEST_F(SensorCompressionTest, AnOverrideReplacesTheNextOutputsWhileItsCountLasts) {
  Utility(Enable(true));
  Utility(Override(2, {7, 8, 9}));
  // Four entries: the iteration count, then the three token values.
  ASSERT_EQ(manager().override_entries().size(), 4u);
  Output(1);
  Output(1);
  Output(1);
  ASSERT_EQ(tokenizer_.packed.size(), 3u);
  // The count is lowered before the entries are packed, so a count of 2 goes out as 1 and then as
  // 0. Once it has reached 0, the third output passes with its own token, 100.
  EXPECT_EQ(tokenizer_.packed[0], (std::vector<uint32_t>{1, 7, 8, 9}));
  EXPECT_EQ(tokenizer_.packed[1], (std::vector<uint32_t>{0, 7, 8, 9}));
  EXPECT_EQ(tokenizer_.packed[2], (std::vector<uint32_t>{100}));
}

TEST_F(SensorCompressionTest, UtilityRequestsAreReadOnlyFromTheUtilityEndpoint) {
  Utility(Override(100000, {1}));
  ASSERT_EQ(manager().override_entries().size(), 2u);
  // The requested 100000 is cut to the limit of 65535 and the override is kept, not refused.
  EXPECT_EQ(manager().override_entries()[0].value, sc::kMaxOverrideIterations);

  // The same request that activates the nanoapp in other tests has no effect when it comes from
  // another endpoint.
  Utility(Enable(true), 0x0042);
  EXPECT_FALSE(manager().active());

  pw::log_host::ScopedCapture log;
  // Tag 0x10 is field 2 as a varint, the logging switch. It works although the nanoapp is
  // inactive.
  Utility(Request({0x10, 0x01}));  // logging
  EXPECT_TRUE(manager().logging());
  std::vector<uint8_t> other;
  // A well-formed request for another sub-request, 25, is not applied; the log names the field
  // number found.
  Delimited(other, 25, {0x08, 0x01});
  Utility(other);
  EXPECT_TRUE(log.Contains("Utility request is not for Sensor Compression: 25"));
}

// With the metric's consumer as its sink, the nanoapp registers it at start.
TEST(SensorCompressionConsumerTest, TheTokenConsumerIsRegisteredAtStart) {
  Harness harness;
  fitness::testing::SensorPlatform sensors{
      harness, {CHRE_SENSOR_TYPE_ACCELEROMETER, sc::kLowLatencyOffBodySensorType}};
  RecordingAlgorithm algorithm;
  RecordingTokenizer tokenizer;
  RecordingPpg ppg;
  sc::AccelHandler accel;
  sc::TokenConsumer tokens;
  fitness::testing::Testable<sc::SensorCompressionApp> app{
      sc::Dependencies{accel, ppg, algorithm, tokenizer, tokens, {}}};
  const uint16_t instance = harness.Start(app);
  ASSERT_NE(instance, 0);
  // Registering the same consumer by hand is answered with AlreadyExists, which shows that the
  // start had already registered it.
  EXPECT_EQ(sc::SensorCompressionApp::manager()->RegisterConsumer(*tokens.consumer()),
            pw::Status::AlreadyExists());
  // Passes an empty message through the real consumer. The call only has to return; nothing is
  // checked after it.
  harness.RunIn(instance, [&] { tokens.AddSample(harness.NowNs(), pw::ConstByteSpan()); });
  // Ended while its dependencies live, so that no later start ends it.
  harness.RunIn(instance, [] { chre::Singleton<sc::AppManager>::deinit(); });
}

// A watch without one of the nanoapp's sensors (a chip missing or
// misidentified): the nanoapp does not start, says why, and the hub goes on.
TEST(SensorCompressionStartTest, WithoutItsSensorsItDoesNotStartAndTheHubGoesOn) {
  // Each case offers one of the two needed sensors and names the log line expected for the other.
  struct Case {
    std::vector<uint8_t> sensors;
    const char* missing;
  } cases[] = {
      {{sc::kLowLatencyOffBodySensorType}, "Failed to find accel sensor."},
      {{CHRE_SENSOR_TYPE_ACCELEROMETER}, "Failed to find LLOB sensor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    pw::log_host::ScopedCapture log;
    // Harness, sensors and app are built anew for each case, so a failed start cannot influence
    // the next one.
    Harness harness;
    fitness::testing::SensorPlatform sensors{harness, c.sensors};
    RecordingAlgorithm algorithm;
    RecordingTokenizer tokenizer;
    RecordingPpg ppg;
    sc::AccelHandler accel;
    sc::TokenConsumer tokens;
    fitness::testing::Testable<sc::SensorCompressionApp> app{
        sc::Dependencies{accel, ppg, algorithm, tokenizer, tokens, {}}};
    EXPECT_EQ(harness.Start(app), 0);
    // The reason must be logged exactly once.
    EXPECT_EQ(log.Count(c.missing), 1u);
    // Lets a second of harness time pass, so that work left over from the failed start would show
    // itself.
    harness.AdvanceBy(std::chrono::seconds(1));
  }
}

TEST(SensorCompressionRequestTest, OverridesKeepAtMostEightEntriesAndMalformedOnesClear) {
  sc::UtilityState state;
  // The count and seven tokens fill the eight entries exactly, which puts the last token, 7, at
  // index 7. Every entry takes the time passed in, here 9.
  const std::vector<uint8_t> eight = Override(3, {1, 2, 3, 4, 5, 6, 7});
  sc::ApplyUtilityRequest(pw::as_bytes(pw::span(eight)), 9, state);
  EXPECT_EQ(state.override_count, 8u);
  EXPECT_EQ(state.override_entries[7].value, 7u);
  EXPECT_EQ(state.override_entries[0].time_ns, 9u);

  // An override without its token values holds nothing.
  std::vector<uint8_t> body{0x08, 0x02};
  std::vector<uint8_t> sub;
  Delimited(sub, 3, body);
  const std::vector<uint8_t> no_tokens = Request(sub);
  // The state still holds the eight entries from above, so a count of 0 shows that the incomplete
  // override cleared them and did not just go unused.
  sc::ApplyUtilityRequest(pw::as_bytes(pw::span(no_tokens)), 9, state);
  EXPECT_EQ(state.override_count, 0u);
}

// --- The green-PPG input ----------------------------------------------------

struct ChannelInfo {
  // Filled by position: {4, 0, 12, 0x3, 0, 2} means LED type 4, LED 0, channel type 12, categories
  // 0x3, ambient phase 0 and LED phase 2.
  uint8_t ledType, ledId, channelType;
  uint32_t categories;
  uint8_t ambientPhase, ledPhase;
};
struct ControllerReading {
  uint32_t timestampDelta;
  // The handler reads the phase from values[0] and the LED current from values[1]; the rest stays
  // zero in these tests.
  float values[10];
};
struct LedChannel {
  uint8_t led;
  uint32_t channelMask;
};

// A PPG client with a scripted operation; a reading's LED value is its FIFO
// slot 3.
struct FakePpgClient {
  // PpgHandler takes its client as a template parameter, so this type needs no base class, only
  // functions that fit the handler's calls.
  bool Init() { return true; }
  bool SetLedChannels(const LedChannel* channels, uint32_t count) {
    led_channels.assign(channels, channels + count);
    return true;
  }
  bool Start() {
    calls.push_back("Start");
    return start_ok;
  }
  bool Stop() {
    calls.push_back("Stop");
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const {
    *id = op;
    // The id is written even when the read is reported as failed, so a caller has to go by the
    // result and not by the value.
    return op_readable;
  }
  bool GetChannelCount(uint32_t* count) const {
    *count = static_cast<uint32_t>(channels.size());
    return true;
  }
  bool GetChannelInfo(uint32_t channel, ChannelInfo* info) const {
    if (channel >= channels.size()) return false;
    *info = channels[channel];
    return true;
  }
  // Ignores the channel asked for. Which channel was chosen is checked through the handler's
  // channel() instead.
  bool GetLedDataByChannelId(uint32_t, const float* values, int32_t* out) const {
    *out = static_cast<int32_t>(values[3]);
    return true;
  }
  // Takes the new operation from the event itself. The handler calls this before it asks for the
  // current id, so it then sees the new one.
  void ProcessOpSwitchEvent(const void* data) { op = *static_cast<const uint16_t*>(data); }

  uint64_t interval_ns = 0;
  uint64_t latency_ns = 0;
  bool start_ok = true;
  bool op_readable = true;
  // Differs from the handler's initial kNoOperation, so the first data event already makes it
  // choose a channel.
  uint16_t op = 133;
  std::vector<ChannelInfo> channels;
  std::vector<LedChannel> led_channels;
  std::vector<std::string> calls;
};

using Ppg = sc::PpgHandler<FakePpgClient, ChannelInfo, ControllerReading, LedChannel>;
using nanoapps::common::ppg::PpgReading;

template <typename Reading>
std::vector<uint8_t> VendorBatch(uint64_t base_ns, const std::vector<Reading>& readings) {
  // Lays out a batch as the handlers read it: the header, then the readings with no gap between
  // them. Copying with memcpy requires trivially copyable readings.
  chreSensorDataHeader header{base_ns, 7, static_cast<uint16_t>(readings.size()), 3, {}};
  std::vector<uint8_t> bytes(sizeof(header) + readings.size() * sizeof(Reading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  std::memcpy(bytes.data() + sizeof(header), readings.data(), readings.size() * sizeof(Reading));
  return bytes;
}

// `count` PPG readings `step_ns` apart with LED values 1000, 1001, ...
std::vector<uint8_t> PpgBatch(uint64_t base_ns, int count, uint32_t step_ns) {
  std::vector<PpgReading> readings(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The first reading lies at the base time itself; each later one adds one step.
    readings[static_cast<size_t>(i)].timestampDelta = i == 0 ? 0 : step_ns;
    // Slot 3 is the one the fake client returns as the LED value.
    readings[static_cast<size_t>(i)].values[3] = static_cast<float>(1000 + i);
  }
  return VendorBatch(base_ns, readings);
}

class SensorCompressionPpgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Channel 0 is red; channel 1 green (LED 4, category bit 1, type 12) on phase 2.
    client_.channels = {{4, 0, 11, 0x2, 0, 1}, {4, 0, 12, 0x3, 0, 2}};
    // The algorithm is set first, because the handler drops all readings while it has none.
    handler_.SetAlgorithm(&algorithm_);
    ASSERT_TRUE(handler_.SetHandle().ok());
    EXPECT_EQ(client_.interval_ns, sc::kPpgIntervalNs);
    EXPECT_EQ(client_.latency_ns, sc::kPpgLatencyNs);
    ASSERT_TRUE(handler_.Subscribe().ok());
    ASSERT_EQ(client_.led_channels.size(), 1u);
    EXPECT_EQ(client_.led_channels[0].led, sc::kGreenLedGroup);
    EXPECT_EQ(client_.led_channels[0].channelMask, 0x2u);
  }

  // The handler keeps only a span of this array, so the array has to outlive it; being static, it
  // does.
  static constexpr LedChannel kLeds[] = {{sc::kGreenLedGroup, sc::kGreenChannelMask}};
  // Declared before handler_, which holds a reference to it.
  FakePpgClient client_;
  RecordingAlgorithm algorithm_;
  Ppg handler_{client_, kLeds};
};

TEST_F(SensorCompressionPpgTest, TheGreenChannelAt25HzAndItsPhasesControllerReachTheAlgorithm) {
  pw::log_host::ScopedCapture logs;
  // 100 Hz readings: every fourth is kept.
  const auto batch = PpgBatch(2'000'000'000, 9, 10'000'000);
  // Has to come before the controller batch below: the channel is chosen on PPG data, and without
  // one controller readings are dropped.
  handler_.HandleEventData(batch.data());
  EXPECT_TRUE(logs.Contains("Identified compatible green channel: 1 (Phase index: 2)."));
  EXPECT_EQ(handler_.channel(), 1u);
  // Readings 0, 4 and 8 lie 40 ms apart and are kept, which the values 1000, 1004 and 1008
  // confirm.
  EXPECT_EQ(algorithm_.ppg,
            (std::vector<RecordingAlgorithm::Sample>{
                {2'000'000'000, 1000}, {2'040'000'000, 1004}, {2'080'000'000, 1008}}));

  const std::vector<ControllerReading> controller = {{5, {1, 11.0f}}, {5, {2, 22.5f}}};
  const auto controller_batch = VendorBatch(1'000, controller);
  handler_.HandleControllerData(controller_batch.data());
  // The first reading has phase 1, not the green channel's phase 2, and is dropped, yet its delta
  // still counts: 1000 + 5 + 5 = 1010.
  EXPECT_EQ(algorithm_.controller, (std::vector<RecordingAlgorithm::Sample>{{1'010, 22.5f}}));
}

TEST_F(SensorCompressionPpgTest, OperationsWithoutGreenAndUnreadableOperationsAddNothing) {
  pw::log_host::ScopedCapture logs;
  client_.channels = {{4, 0, 11, 0x2, 0, 1}};
  const uint16_t next = 554;
  handler_.OnOpModeSwitch(&next);
  // 65535 is kNoOperation, as no operation had been read before the switch.
  EXPECT_TRUE(logs.Contains("[PPG Op Switch] 65535 -> 554"));
  EXPECT_TRUE(logs.Contains(
      "No suitable green channel found in Op 554. Continuing without green channel."));
  // At 40 ms apart both readings would pass the thinning, so an empty result can only come from
  // the missing channel.
  const auto batch = PpgBatch(1'000'000'000, 2, 40'000'000);
  handler_.HandleEventData(batch.data());
  EXPECT_TRUE(algorithm_.ppg.empty());

  // The next operation has green again: chosen before its data is used.
  client_.channels = {{4, 0, 12, 0x2, 0, 3}};
  // No switch event is sent this time. The handler notices the new id by itself when the next data
  // arrives.
  client_.op = 600;
  handler_.HandleEventData(batch.data());
  EXPECT_EQ(handler_.operation(), 600);
  // The same batch can be used again because the handler returned earlier, before its down-sampler
  // had seen these times.
  EXPECT_EQ(algorithm_.ppg.size(), 2u);

  // A green channel is still known from operation 600, but a batch is dropped whole when the
  // current operation cannot be confirmed.
  client_.op_readable = false;
  handler_.HandleEventData(PpgBatch(2'000'000'000, 1, 0).data());
  EXPECT_TRUE(logs.Contains("Failed to get updated channels"));
  EXPECT_EQ(algorithm_.ppg.size(), 2u);
  // The null check comes before the operation is read, so this message appears although the id is
  // still unreadable.
  handler_.HandleEventData(nullptr);
  EXPECT_TRUE(logs.Contains("PPG Data pointer is null."));
}

TEST_F(SensorCompressionPpgTest, UnsubscribingForgetsTheChannelAndTheOperation) {
  const auto batch = PpgBatch(1'000'000'000, 1, 0);
  handler_.HandleEventData(batch.data());
  ASSERT_TRUE(handler_.has_green_channel());
  ASSERT_TRUE(handler_.Unsubscribe().ok());
  EXPECT_FALSE(handler_.has_green_channel());
  EXPECT_EQ(handler_.operation(), nanoapps::common::ppg::kNoOperation);
  // Phase 2 matched the green channel until the unsubscribe, so the reading is dropped only
  // because the channel was forgotten.
  const std::vector<ControllerReading> controller = {{5, {2, 22.5f}}};
  handler_.HandleControllerData(VendorBatch(1'000, controller).data());
  EXPECT_TRUE(algorithm_.controller.empty());

  // The LED channels are still accepted; the error comes from the client's Start.
  client_.start_ok = false;
  EXPECT_EQ(handler_.Subscribe(), pw::Status::Internal());
}

}  // namespace
