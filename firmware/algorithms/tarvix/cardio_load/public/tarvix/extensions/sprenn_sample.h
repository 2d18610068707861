#pragma once

// The activity feature sample the wellness nanoapp sends to its receivers
// (16 bytes): the feature record's time in seconds followed by the record's
// feature bytes. The activity value is the record's third feature byte, that
// is the sample's seventh byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvix::extensions {

struct SprennSample {
  static constexpr size_t kActivityFeature = 2;

  uint32_t time_s = 0;
  std::array<uint8_t, 12> features{};

  uint8_t activity_level() const { return features[kActivityFeature]; }
  void set_activity_level(uint8_t level) { features[kActivityFeature] = level; }
};
static_assert(sizeof(SprennSample) == 16);

}  // namespace tarvix::extensions
