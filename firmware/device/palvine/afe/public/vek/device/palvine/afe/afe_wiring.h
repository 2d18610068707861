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

// The golden optical values handed to the PPG sensor: per board and
// revision, one table of 52 values (the Osram table), and on "evt1" a second
// (the Lextar table) for the other optics vendor. Each image links its own
// tables (golden_data_*.cc).
class RlpGoldenDataRegistry {
 public:
  static constexpr size_t kEntryCount = 52;
  // The Osram table for vendor 0; on "evt1" the Lextar table for any other
  // vendor, elsewhere the Osram table for every vendor.
  static pw::span<const float> GetData(uint8_t optics_vendor);
};

}  // namespace vek::device::palvine::afe
