// The sensor compression nanoapp on the nanoapp harness, with recording
// doubles of the algorithm, the tokenizer, the PPG input and the metric's
// consumer: wear detection, activation, token overrides and the message
// that carries the packed tokens, as protoc reads it.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chre.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pw_log/host_sink.h"
#include "sensor_compression/sensor_compression_app.h"

namespace {

namespace sc = chre::sensor_compression;
namespace algo = tarvix::algorithms::sensor_compression;
using nanoapp_test::Harness;

class RecordingAlgorithm : public algo::SensorCompressionAlgorithm {
 public:
  void AddAccelerometerSample(uint64_t time_ns, float, float, float) override {
    accel_times.push_back(time_ns);
  }
  void AddPpgSample(uint64_t, float) override {}
  void AddPpgControllerSample(uint64_t, float) override {}
  void OnInferenceComplete(const float[3]) override {}
  void ClearBuffers() override { ++clears; }
  void SetOutputCallback(algo::OutputCallback callback) override { output = std::move(callback); }

  std::vector<uint64_t> accel_times;
  int clears = 0;
  algo::OutputCallback output;
};

// Packs each token's value into one byte.
class RecordingTokenizer : public algo::Tokenizer {
 public:
  void Pack(std::span<const algo::TokenizedOutput> tokens, uint32_t packing,
            std::span<uint8_t> out) override {
    packed.emplace_back();
    for (const algo::TokenizedOutput& token : tokens) packed.back().push_back(token.value);
    for (size_t i = 0; i < tokens.size() && i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>(tokens[i].value);
    }
    packing_parameter = packing;
  }
  std::vector<std::vector<uint32_t>> packed;
  uint32_t packing_parameter = 0;
};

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
  void SetAlgorithm(algo::SensorCompressionAlgorithm*) override {}
  void HandleControllerData(const void*) override {}
  void OnOpModeSwitch(const void*) override {}
  bool subscribed = false;
  int data_events = 0;
};

class RecordingSink : public sc::TokenSink {
 public:
  void AddSample(uint64_t time_ns, pw::ConstByteSpan message) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    samples.push_back({time_ns, std::vector<uint8_t>(bytes, bytes + message.size())});
  }
  struct Sample {
    uint64_t time_ns;
    std::vector<uint8_t> bytes;
  };
  std::vector<Sample> samples;
};

void Varint(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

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
std::vector<uint8_t> Enable(bool enable) {
  return Request({0x08, enable ? uint8_t{1} : uint8_t{0}});
}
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
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  sc::AppManager& manager() { return *sc::SensorCompressionApp::manager(); }

  void Utility(const std::vector<uint8_t>& request, uint16_t endpoint = sc::kUtilityHostEndpoint) {
    harness_.SendFromHost(sc::kAppId, 1, endpoint, request);
  }
  void Wrist(uint8_t on) {
    harness_.PostEvent(instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 0xC4,
                       ByteBatch(harness_.NowNs(), {on}));
  }
  static std::vector<uint8_t> ByteBatch(uint64_t base_ns, const std::vector<uint8_t>& values) {
    std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) + 8 * values.size());
    chreSensorDataHeader header{};
    header.baseTimestamp = base_ns;
    header.readingCount = static_cast<uint16_t>(values.size());
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (size_t i = 0; i < values.size(); ++i) bytes[sizeof(header) + 8 * i + 4] = values[i];
    return bytes;
  }
  void Accel() {
    harness_.PostEvent(
        instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER,
        nanoapp_test::ThreeAxisBatch(1000, 0, 3, {{0, 1, 2, 3}, {40'000'000, 1, 2, 3}}));
  }
  // The algorithm's output of `count` tokens with values 100, 101, ...
  void Output(size_t count) {
    std::vector<algo::TokenizedOutput> tokens;
    for (size_t i = 0; i < count; ++i) tokens.push_back({5000 + i, static_cast<uint32_t>(100 + i)});
    harness_.RunIn(instance_, [&] { algorithm_.output(tokens); });
  }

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
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), 2u);
  EXPECT_TRUE(manager().active());

  // Inactive: samples are not passed on, outputs not reported.
  Utility(Enable(false));
  Accel();
  EXPECT_EQ(algorithm_.accel_times.size(), 2u);
  Output(2);
  EXPECT_TRUE(sink_.samples.empty());
}

TEST_F(SensorCompressionTest, TrackingOfItsMetricActivatesAndClears) {
  const int clears = algorithm_.clears;
  harness_.RunIn(instance_, [&] {
    manager().StartTracking(static_cast<hmo::CanonicalType>(sc::kCanonicalTypeSensorCompression),
                            hmo::ExerciseType{});
  });
  EXPECT_TRUE(manager().active());
  harness_.RunIn(instance_,
                 [&] { manager().StopTracking(hmo::CanonicalType::CANONICAL_TYPE_STEPS); });
  EXPECT_TRUE(manager().active());
  harness_.RunIn(instance_, [&] {
    manager().StopTracking(static_cast<hmo::CanonicalType>(sc::kCanonicalTypeSensorCompression));
  });
  EXPECT_FALSE(manager().active());
  EXPECT_EQ(algorithm_.clears, clears + 1);
}

TEST_F(SensorCompressionTest, TokensArePackedIntoTheirMessage) {
  Utility(Enable(true));
  Output(3);
  ASSERT_EQ(sink_.samples.size(), 1u);
  EXPECT_EQ(sink_.samples[0].time_ns, 5000u);
  EXPECT_EQ(tokenizer_.packing_parameter, 3u);
  const std::vector<uint8_t>& bytes = sink_.samples[0].bytes;
  EXPECT_LE(bytes.size(), sc::kTokenMessageSize);
  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/token_message.pb";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  FILE* pipe = popen((std::string(VEK_PROTOC) + " --decode_raw < " + path).c_str(), "r");
  std::string raw;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) raw.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(raw.find("1: 3\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("2: \"def"), std::string::npos) << raw;  // 100, 101, 102, then zeros
}

TEST_F(SensorCompressionTest, AnOverrideReplacesTheNextOutputsWhileItsCountLasts) {
  Utility(Enable(true));
  Utility(Override(2, {7, 8, 9}));
  ASSERT_EQ(manager().override_entries().size(), 4u);
  Output(1);
  Output(1);
  Output(1);
  ASSERT_EQ(tokenizer_.packed.size(), 3u);
  EXPECT_EQ(tokenizer_.packed[0], (std::vector<uint32_t>{1, 7, 8, 9}));
  EXPECT_EQ(tokenizer_.packed[1], (std::vector<uint32_t>{0, 7, 8, 9}));
  EXPECT_EQ(tokenizer_.packed[2], (std::vector<uint32_t>{100}));
}

TEST_F(SensorCompressionTest, UtilityRequestsAreReadOnlyFromTheUtilityEndpoint) {
  Utility(Override(100000, {1}));
  ASSERT_EQ(manager().override_entries().size(), 2u);
  EXPECT_EQ(manager().override_entries()[0].value, sc::kMaxOverrideIterations);

  Utility(Enable(true), 0x0042);
  EXPECT_FALSE(manager().active());

  pw::log_host::ScopedCapture log;
  Utility(Request({0x10, 0x01}));  // logging
  EXPECT_TRUE(manager().logging());
  std::vector<uint8_t> other;
  Delimited(other, 25, {0x08, 0x01});
  Utility(other);
  EXPECT_TRUE(log.Contains("Utility request is not for Sensor Compression: 25"));
}

TEST(SensorCompressionRequestTest, OverridesKeepAtMostEightEntriesAndMalformedOnesClear) {
  sc::UtilityState state;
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
  sc::ApplyUtilityRequest(pw::as_bytes(pw::span(no_tokens)), 9, state);
  EXPECT_EQ(state.override_count, 0u);
}

}  // namespace
