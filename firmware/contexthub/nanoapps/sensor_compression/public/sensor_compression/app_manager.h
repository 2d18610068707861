#pragma once

// The sensor compression nanoapp's manager (health-metrics provider
// "SensorCompress"). While the watch is worn it feeds accelerometer and
// green-PPG samples to the compression algorithm; while active (tracking of
// type 909, or the utility request) it packs the algorithm's tokens into 24
// bytes and reports them as one opaque sample of metric 909, serialised as
// SensorCompressionToken into a 41-byte buffer.
//
// Utility requests (host endpoint 0x9027) as utility_request.h says.
//
// Off the wrist the input sensors stop (active stays as it is) and no tokens
// follow until the next on-wrist reading. Runs on the CHRE event thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hmo/health_metrics_provider.h"
#include "pw_bytes/span.h"
#include "pw_status/status.h"
#include "sensor_compression/algorithm.h"
#include "sensor_compression/utility_request.h"

struct chreMessageFromHostData;

namespace chre::sensor_compression {

namespace algo = ::tarvix::algorithms::sensor_compression;

inline constexpr uint32_t kCanonicalTypeSensorCompression = 909;
inline constexpr uint16_t kUtilityHostEndpoint = 0x9027;
inline constexpr uint8_t kLowLatencyOffBodySensorType = 0xC4;
inline constexpr uint64_t kOffBodyIntervalNs = 1'000'000'000;
inline constexpr size_t kPackedTokensSize = 24;
inline constexpr size_t kTokenMessageSize = 41;
// Both inputs reach the algorithm at this rate, whatever their sensors run at.
inline constexpr float kInputRateHz = 25.0f;

enum InputType : uint8_t { kAccelerometer = 1, kPpg = 2 };

// One input sensor of the algorithm.
class InputSensorInterface {
 public:
  virtual ~InputSensorInterface() = default;
  virtual pw::Status SetHandle() = 0;
  virtual pw::Status Subscribe() = 0;
  virtual pw::Status Unsubscribe() = 0;
  virtual void HandleEventData(const void* event_data) = 0;
  virtual void SetAlgorithm(algo::CompressionAlgorithmPort* algorithm) = 0;
};

// The PPG input also takes the controller's data and the front end's
// operation switches.
class PpgInputInterface : public InputSensorInterface {
 public:
  virtual void HandleControllerData(const void* event_data) = 0;
  virtual void OnOpModeSwitch(const void* event_data) = 0;
};

// Where the serialised token messages go (the opaque consumer of 909).
class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void AddSample(uint64_t time_ns, pw::ConstByteSpan token_message) = 0;
  // The health-metrics consumer to register with the provider (none for a
  // sink that is not one).
  virtual hmo::HealthMetricsConsumer* consumer() { return nullptr; }
};

struct PlatformConfig {
  uint32_t packing_parameter = 3;  // given to the tokenizer
  uint32_t message_value = 3;      // field 1 of every token message
};

struct Dependencies {
  InputSensorInterface& accelerometer;
  PpgInputInterface& ppg;
  algo::CompressionAlgorithmPort& algorithm;
  algo::TokenPacker& tokenizer;
  TokenSink& sink;
  PlatformConfig config;
};

// Serialises one token message (field 1 = `value`, field 2 = `packed`);
// the bytes written, 0 when they do not fit.
size_t EncodeTokenMessage(uint32_t value, std::span<const uint8_t> packed, pw::ByteSpan out);

class AppManager final : public hmo::HealthMetricsProvider {
 public:
  explicit AppManager(const Dependencies& dependencies);
  ~AppManager() override;

  pw::Status Initialize();
  void HandleEvent(uint32_t sender_instance_id, uint16_t event_type, const void* event_data);

  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;

  // The algorithm's output (also what the tests drive).
  void AlgorithmOutputCallback(std::span<const algo::TokenizedOutput> tokens);
  void HandleUtilityRequest(pw::ConstByteSpan body);

  bool active() const { return state_.active; }
  bool logging() const { return state_.logging; }
  std::span<const OverrideEntry> override_entries() const {
    return {state_.override_entries.data(), state_.override_count};
  }

 private:
  void InitHmoClient();
  void HandleLlobData(const void* event_data);
  void SubscribeInputs();
  void UnsubscribeInputs();
  void Stop();

  Dependencies deps_;
  uint32_t llob_handle_ = 0;
  // Initialize found the sensors: there is something for Stop to end.
  bool initialized_ = false;
  UtilityState state_;
  std::array<uint8_t, kTokenMessageSize> message_buffer_{};
};

}  // namespace chre::sensor_compression
