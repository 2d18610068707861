#pragma once

// The metadata word of a tokenized log call: level, line, flags and module
// token packed into 32 bits, the level in the lowest bits.

#include <cstdint>

namespace pw::log_tokenized {

template <unsigned kLevelBits, unsigned kLineBits, unsigned kFlagBits, unsigned kModuleBits>
class GenericMetadata {
 public:
  static_assert(kLevelBits + kLineBits + kFlagBits + kModuleBits == 32);

  static constexpr uint32_t kLineShift = kLevelBits;
  static constexpr uint32_t kFlagsShift = kLevelBits + kLineBits;
  static constexpr uint32_t kModuleShift = kLevelBits + kLineBits + kFlagBits;

  constexpr GenericMetadata(uint32_t value) : value_(value) {}

  // A line that does not fit its bits is stored as 0 (unknown).
  static constexpr GenericMetadata Set(uint32_t level, uint32_t module, uint32_t flags,
                                       uint32_t line) {
    const uint32_t fitted_line = line < (1u << kLineBits) ? line : 0;
    return GenericMetadata((level & Mask(kLevelBits)) | fitted_line << kLineShift |
                           (flags & Mask(kFlagBits)) << kFlagsShift |
                           (module & Mask(kModuleBits)) << kModuleShift);
  }

  constexpr uint32_t level() const { return value_ & Mask(kLevelBits); }
  constexpr uint32_t line_number() const { return (value_ >> kLineShift) & Mask(kLineBits); }
  constexpr uint32_t flags() const { return (value_ >> kFlagsShift) & Mask(kFlagBits); }
  constexpr uint32_t module() const { return (value_ >> kModuleShift) & Mask(kModuleBits); }
  constexpr uint32_t value() const { return value_; }

 private:
  static constexpr uint32_t Mask(unsigned bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

  uint32_t value_;
};

// The firmware's layout: 3 bits level, 11 bits line, 2 bits flags, 16 bits
// module token.
using Metadata = GenericMetadata<3, 11, 2, 16>;

}  // namespace pw::log_tokenized
