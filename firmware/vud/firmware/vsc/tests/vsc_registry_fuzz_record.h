#pragma once

// The input record of vsc_registry_fuzz, shared with its seed program.
//
// An input record:
//   byte 0  registry type (0-35: 34 and 35 are outside the table)
//   byte 1  bits 0-1 the buffer size asked for: 0 the value's own size,
//           1 one byte short, 2 one word more, 3 the value's size plus
//           byte 2 words; bit 2: the value's child node is removed and
//           the property left unset
//   byte 2  extra words (size choice 3)
//   rest    the property's text as the application processor wrote it
//           (up to the first NUL)

#include <cstddef>
#include <cstdint>

namespace vsc::fuzz {

inline constexpr size_t kRecordHeaderSize = 3;
inline constexpr uint8_t kRegistryTypeLimit = 36;
inline constexpr uint8_t kSizeExact = 0;
inline constexpr uint8_t kSizeShort = 1;
inline constexpr uint8_t kSizeOneMore = 2;
inline constexpr uint8_t kSizeExtraWords = 3;
inline constexpr uint8_t kSizeMask = 3;
inline constexpr uint8_t kAbsentFlag = 4;

}  // namespace vsc::fuzz
