#pragma once

// The optical front end's board data: the generated operations of this
// board (in their fixed order, with the factory operation among them) and
// the golden reference table the factory check compares against. The
// device manager and the operation matcher that use them come with the
// optical front end's device layer.

#include <array>
#include <cstdint>

#include "pw_span/span.h"

namespace vek::device::palvine::afe {

namespace ops {

// One generated operation of the optical front end.
struct Operation {
  uint16_t id;
  const char* name;
};

class DeviceOperationRegistry {
 public:
  static constexpr size_t kOperationCount = 17;
  static constexpr uint16_t kFactoryOperationId = 185;

  static pw::span<const Operation> GetOperations();
};

}  // namespace ops

class OperationRegistry {
 public:
  // The factory operation (id 185).
  static const ops::Operation& GetFactoryOperation();
};

// One golden reference entry: an LED drive current, the photodiode it is
// read on, and the expected reading with its tolerance.
struct GoldenEntry {
  uint8_t led;
  uint8_t photodiode;
  uint16_t drive_ua;
  int32_t expected_counts;
  uint16_t tolerance_permille;
};

class RlpGoldenDataRegistry {
 public:
  static constexpr size_t kEntryCount = 52;
  // The board's table; the same for every optics vendor.
  static pw::span<const GoldenEntry> GetData(uint8_t optics_vendor);
};

}  // namespace vek::device::palvine::afe
