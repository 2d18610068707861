#pragma once

// The in-memory records of a PPG-foundation collection: one PpgFoundData per
// batch of raw samples, LED-current change or session bound. A fixed-size
// record the producers build on the stack; PpgFoundEncoder turns it into
// PpgFoundBatch messages.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::sensors::ppg_found {

// Operation id of a record made while no operation is known.
inline constexpr uint16_t kNoOperationId = 0xFFFF;

struct MotionSample {
  uint64_t timestamp = 0;  // ns, application processor's clock
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;
};

struct AccelBatch {
  static constexpr size_t kMaxNumSamples = 40;
  uint32_t num_samples = 0;
  std::array<MotionSample, kMaxNumSamples> samples{};
};

struct GyroBatch {
  static constexpr size_t kMaxNumSamples = 40;
  uint32_t num_samples = 0;
  std::array<MotionSample, kMaxNumSamples> samples{};
};

// Channel groups of a PPG sample, in encoding order.
inline constexpr size_t kNumPpgGroups = 6;

struct PpgSample {
  uint64_t timestamp = 0;  // ns, application processor's clock
  // One photocurrent code per channel group, 0 ... 1,048,575.
  std::array<uint32_t, kNumPpgGroups> values{};
};

struct PpgBatch {
  static constexpr size_t kMaxNumSamples = 30;
  uint32_t num_samples = 0;
  std::array<PpgSample, kMaxNumSamples> samples{};
};

struct ControllerUpdate {
  uint64_t timestamp = 0;  // ns, application processor's clock
  uint32_t channel_index = 0;
  uint16_t operation_id = kNoOperationId;
  float led_current = 0.0f;
};

struct StartSignal {
  uint64_t timestamp = 0;  // ns, application processor's clock
  uint32_t version = 0;
};

struct SampleCounts {
  uint32_t accel = 0;
  uint32_t ppg = 0;
  uint32_t gyro = 0;
  uint32_t controller = 0;
};

struct Metadata {
  SampleCounts sample_counts{};
  uint64_t start = 0;  // ns
  uint64_t end = 0;    // ns
  uint32_t version = 0;
  uint16_t operation_id = kNoOperationId;
};

struct PpgFoundData {
  enum class Type : uint8_t {
    kInvalid = 0,
    kAccelBatch = 1,
    kGyroBatch = 2,
    kPpgBatch = 3,
    kControllerUpdate = 4,
    kStartSignal = 5,
    kMetadata = 6,
  };
  static constexpr size_t kNumTypes = 7;

  Type type = Type::kInvalid;
  union Payload {
    AccelBatch accel;
    GyroBatch gyro;
    PpgBatch ppg;
    ControllerUpdate controller_update;
    StartSignal start_signal;
    Metadata metadata;
  } payload{};

  static PpgFoundData Accel(const AccelBatch& batch) {
    PpgFoundData d;
    d.type = Type::kAccelBatch;
    d.payload.accel = batch;
    return d;
  }
  static PpgFoundData Gyro(const GyroBatch& batch) {
    PpgFoundData d;
    d.type = Type::kGyroBatch;
    d.payload.gyro = batch;
    return d;
  }
  static PpgFoundData Ppg(const PpgBatch& batch) {
    PpgFoundData d;
    d.type = Type::kPpgBatch;
    d.payload.ppg = batch;
    return d;
  }
  static PpgFoundData Controller(const ControllerUpdate& update) {
    PpgFoundData d;
    d.type = Type::kControllerUpdate;
    d.payload.controller_update = update;
    return d;
  }
  static PpgFoundData Start(const StartSignal& start) {
    PpgFoundData d;
    d.type = Type::kStartSignal;
    d.payload.start_signal = start;
    return d;
  }
  static PpgFoundData Meta(const Metadata& metadata) {
    PpgFoundData d;
    d.type = Type::kMetadata;
    d.payload.metadata = metadata;
    return d;
  }
};

}  // namespace vek::sensors::ppg_found
