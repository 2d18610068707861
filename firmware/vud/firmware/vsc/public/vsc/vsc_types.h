#pragma once

// VSC sensor types and their CHRE and framework counterparts, output
// payload kinds and the "/vsc" registry values.

#include <cstddef>
#include <cstdint>

namespace vsc {

enum class PayloadKind : uint8_t {
  None,
  ThreeAxis,
  Quaternion,
  QuaternionAccuracy,
  SixAxis,
  SixteenAxis,
  Float,
  Byte,
  Uint64,
  Occurrence,
};

inline constexpr uint32_t kVscIndexShift = 24;
inline constexpr uint32_t kVscTypeMask = 0x00FFFFFF;

// CHRE type and index of a VSC type (0 when it has no CHRE counterpart).
uint8_t getSensorTypeFromVscSensorType(uint32_t vscType, uint8_t* index);
// The VSC type of a CHRE type and index (0x10000 | index << 24 for CHRE
// types without one).
uint32_t getVscSensorTypeFromSensorType(uint8_t chreType, uint8_t index);
// The framework sensor type an output type publishes as (0 for none).
uint8_t getVudSensorTypeFromVscSensorType(uint32_t vscType);
// Values per sample of an output type (1 for types outside the table).
uint32_t getDataSizeFromVscSensorType(uint32_t vscType);
PayloadKind getPayloadKindFromVscSensorType(uint32_t vscType);
bool isBiasSensor(uint32_t vscType);

// The physical sensors the glue looks for, in order.
inline constexpr uint32_t kExpectedPhysicalSensors[] = {0x10001, 0x10002, 0x10004, 0x10005,
                                                        0x10008, 0x20002, 0x20003, 0x20006};

// One "/vsc" registry value: the child node (null: "/vsc" itself), the key,
// and the buffer it needs.
struct RegistryValue {
  const char* child;
  const char* key;
  enum Kind : uint8_t { U8, U32, Int, Floats, FloatArray, IntArray } kind;
  uint32_t size;  // exact size; for arrays the minimum (4)
};
inline constexpr uint32_t kVscRegistryTypeCount = 34;
const RegistryValue* getRegistryValue(uint32_t registryType);

}  // namespace vsc
