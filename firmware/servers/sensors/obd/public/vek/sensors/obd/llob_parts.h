#pragma once

// Small parts of the off-body sensor: the LED manager (an LED request as a
// 4-bit channel mask, applied through the PPG client's set-LED-channels
// function) and the cEDA value telemetry (conductance counted in nine
// buckets, handed over and zeroed at each flush).

#include <array>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/obd/llob_types.h"
#include "vud/vud_err.h"

namespace vek::sensors::obd {
namespace common {

class LedManager {
 public:
  struct LedChannel {
    uint8_t led_type;
    uint8_t category_mask;
  };
  using SetLedChannels =
      pw::Function<vud::VudErr(uint32_t client_id, const LedChannel* channels, uint32_t count)>;

  explicit LedManager(SetLedChannels set_channels = nullptr)
      : set_channels_(std::move(set_channels)) {}
  void Bind(SetLedChannels set_channels) { set_channels_ = std::move(set_channels); }

  // Applies the request's mask; on failure the mask is unchanged.
  vud::VudErr UpdateLedState(const LedRequest& request);
  uint32_t mask() const { return mask_; }

 private:
  SetLedChannels set_channels_;
  uint32_t mask_ = 0;
};

}  // namespace common

class LlobCedaValueTelemetry {
 public:
  static constexpr size_t kBuckets = 9;
  using Atom = std::array<uint32_t, kBuckets>;
  // Upper bounds of the first eight buckets; the ninth is 20 and above.
  static constexpr std::array<float, kBuckets - 1> kBounds = {0.1f, 0.5f,  1.0f,  3.0f,
                                                              5.0f, 10.0f, 15.0f, 20.0f};
  static constexpr uint64_t kFlushPeriodNs = 900ull * 1000000000ull;

  explicit LlobCedaValueTelemetry(pw::Function<void(const Atom&)> report)
      : report_(std::move(report)) {}

  void BucketValues(float conductance);
  void Flush();
  const Atom& counters() const { return counters_; }

 private:
  Atom counters_{};
  pw::Function<void(const Atom&)> report_;
};

}  // namespace vek::sensors::obd
