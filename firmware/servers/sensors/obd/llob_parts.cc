#define PW_LOG_MODULE_NAME "Llob"

#include "vek/sensors/obd/llob_parts.h"

#include "pw_log/log.h"

namespace vek::sensors::obd {
namespace common {
namespace {

constexpr uint32_t kLedBits = 4;
constexpr uint32_t kLedBitsMask = (1u << kLedBits) - 1;
constexpr uint8_t kChannelCategoryMask = 1;
constexpr uint32_t kPpgClientId = 0;

}  // namespace

vud::VudErr LedManager::UpdateLedState(const LedRequest& request) {
  const uint32_t mask = request.mask();
  if (mask == mask_) {
    PW_LOG_DEBUG("Mask already matches request: %lX", static_cast<unsigned long>(mask));
    return vud::kErrNone;
  }
  PW_LOG_INFO("Setting Mask: %lX - %lX + %lX = %lX", static_cast<unsigned long>(mask_),
              static_cast<unsigned long>(mask_ & ~mask & kLedBitsMask),
              static_cast<unsigned long>(mask & ~mask_), static_cast<unsigned long>(mask));
  std::array<LedChannel, kLedBits> channels{};
  uint32_t count = 0;
  for (uint32_t i = 0; i < kLedBits; ++i) {
    if ((mask & (1u << i)) != 0)
      channels[count++] = {static_cast<uint8_t>(i), kChannelCategoryMask};
  }
  if (set_channels_) {
    const vud::VudErr err = set_channels_(kPpgClientId, channels.data(), count);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed: Bad Update: err=%u, mask:%lX->%lX", static_cast<unsigned>(err),
                   static_cast<unsigned long>(mask_), static_cast<unsigned long>(mask));
      return err;
    }
  }
  mask_ = mask;
  PW_LOG_INFO("Success: New Mask = 0x%lX", static_cast<unsigned long>(mask_));
  return vud::kErrNone;
}

}  // namespace common

void LlobCedaValueTelemetry::BucketValues(float conductance) {
  size_t bucket = kBounds.size();
  for (size_t i = 0; i < kBounds.size(); ++i) {
    if (kBounds[i] > conductance) {
      bucket = i;
      break;
    }
  }
  ++counters_[bucket];
}

void LlobCedaValueTelemetry::Flush() {
  if (report_) report_(counters_);
  counters_.fill(0);
}

}  // namespace vek::sensors::obd
