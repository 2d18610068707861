/*
 * Tells what kind of samples a sensor type delivers, how large its readings are, how it reports,
 * and which CHRE types a framework type stands for. Two constant tables hold the data: one maps
 * framework types to standard CHRE types, the other describes the board's vendor types. The sample
 * kind is settled first, by a switch over the standard types and then by the vendor table, and the
 * reading-size functions build on that answer. The vendor functions of the core helper read the
 * same vendor table. There is no mutable state, so the functions need no lock.
 */
#include "chre/platform/platform_sensor_type_helpers.h"

#include <type_traits>

#include "chre.h"
#include "chre/core/sensor_type_helpers.h"
#include "chre/platform/fatal_error.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"
#include "vud/vud_sensor.h"

namespace chre {
namespace {

// The base header gives framework types as their number.
static_assert(std::is_same_v<vud::VudSensorType, uint8_t>);

// Framework sensor types with CHRE types of their own.
struct VudToChre {
  vud::VudSensorType vudType;
  // Slots are appended in this order and zeros are skipped. Framework type 8, for example, yields
  // gyroscope temperature first and accelerometer temperature second.
  uint8_t chreTypes[2];  // 0: unused slot
};
constexpr VudToChre kVudToChre[] = {
    {1, {CHRE_SENSOR_TYPE_ACCELEROMETER, CHRE_SENSOR_TYPE_UNCALIBRATED_ACCELEROMETER}},
    {2, {CHRE_SENSOR_TYPE_GYROSCOPE, CHRE_SENSOR_TYPE_UNCALIBRATED_GYROSCOPE}},
    {3, {CHRE_SENSOR_TYPE_PROXIMITY, 0}},
    {4, {CHRE_SENSOR_TYPE_PRESSURE, 0}},
    {6, {CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD, CHRE_SENSOR_TYPE_UNCALIBRATED_GEOMAGNETIC_FIELD}},
    {7, {CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD_TEMPERATURE, 0}},
    {8, {CHRE_SENSOR_TYPE_GYROSCOPE_TEMPERATURE, CHRE_SENSOR_TYPE_ACCELEROMETER_TEMPERATURE}},
    {9, {CHRE_SENSOR_TYPE_LIGHT, 0}},
    {28, {CHRE_SENSOR_TYPE_SIGNIFICANT_MOTION, 0}},
    {29, {CHRE_SENSOR_TYPE_STEP_DETECT, 0}},
    {30, {CHRE_SENSOR_TYPE_STEP_COUNTER, 0}},
    {32, {CHRE_SENSOR_TYPE_INSTANT_MOTION_DETECT, 0}},
    {33, {CHRE_SENSOR_TYPE_STATIONARY_DETECT, 0}},
    {53, {CHRE_SENSOR_TYPE_HINGE_ANGLE, 0}},
};

// The board's vendor sensor types.
struct VendorType {
  uint8_t chreType;
  const char* name;
  vud::VudSensorType vudType;
  SensorSampleType sampleType;
  ReportingMode reportingMode;
  // Held in 8 bits, so a row cannot state more than 255 bytes.
  uint8_t lastEventSize;
  // Vendor sample kind only: data bytes, stride and bytes reserved per
  // reading.
  uint16_t dataSize;
  // In the vendor-kind rows the stride is the data size plus 4 bytes for the timestamp delta, e.g.
  // 40 + 4 = 44 for type 202. The reserved size must not be smaller than the stride, because
  // events are allocated by the reserved size but filled at stride steps.
  uint16_t stride;
  uint16_t reserved;
};
// Lookups take the first matching row, so both the CHRE type and the framework type must stay
// unique within this table. The framework types here also do not occur in kVudToChre; a shared
// number would make the conversion return the types of both tables.
constexpr VendorType kVendorTypes[] = {
    {192, "Step Interval", 47, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0, 0},
    {193, "Heart Rate", 41, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0, 0},
    {196, "Low Latency Off Body", 50, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0,
     0},
    {200, "Tilt to Wake", 43, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0, 0},
    {201, "PPG Sensor", 37, SensorSampleType::Vendor, ReportingMode::Continuous, 0, 360, 364, 384},
    {202, "PPG Controller", 38, SensorSampleType::Vendor, ReportingMode::OnChange, 64, 40, 44, 64},
    {204, "Game Rotation Virtual Sensor", 20, SensorSampleType::Vendor, ReportingMode::Continuous,
     40, 16, 20, 40},
    {205, "Skin Temperature Sensor", 61, SensorSampleType::Float, ReportingMode::OneShot, 24, 0, 0,
     0},
    {206, "Continuous EDA Sensor", 65, SensorSampleType::Vendor, ReportingMode::Continuous, 32, 8,
     12, 32},
    {208, "Step Cadence", 58, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0, 0},
    {209, "Fused Skin Temperature Sensor", 76, SensorSampleType::Float, ReportingMode::Continuous,
     24, 0, 0, 0},
    {210, "Fused Ambient Temperature Sensor", 75, SensorSampleType::Float,
     ReportingMode::Continuous, 24, 0, 0, 0},
    {211, "Heat flow metric", 77, SensorSampleType::Float, ReportingMode::Continuous, 24, 0, 0, 0},
    {213, "High-G Accelerometer", 84, SensorSampleType::ThreeAxis, ReportingMode::Continuous, 32, 0,
     0, 0},
    {214, "Raise To Talk Sensor", 64, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0,
     0},
    {215, "Gaze Sensor", 62, SensorSampleType::Float, ReportingMode::OnChange, 24, 0, 0, 0},
    {216, "Accelerometer 50Hz", 91, SensorSampleType::ThreeAxis, ReportingMode::Continuous, 32, 0,
     0, 0},
    {217, "Accelerometer 100Hz", 92, SensorSampleType::ThreeAxis, ReportingMode::Continuous, 32, 0,
     0, 0},
    {218, "Gyroscope 50Hz", 93, SensorSampleType::ThreeAxis, ReportingMode::Continuous, 32, 0, 0,
     0},
    {219, "Gyroscope 100Hz", 94, SensorSampleType::ThreeAxis, ReportingMode::Continuous, 32, 0, 0,
     0},
};

// The result points into the constant table, so it stays valid for the life of the program. Null
// means the type has no row, and callers choose between a fallback value and a fatal error.
const VendorType* findVendorType(uint8_t type) {
  for (const VendorType& v : kVendorTypes) {
    if (v.chreType == type) return &v;
  }
  return nullptr;
}

// Vendor lookups outside the table are fatal.
const VendorType& vendorTypeOrDie(uint8_t type) {
  const VendorType* v = findVendorType(type);
  // The dereference below relies on the fatal error not returning.
  if (v == nullptr) FATAL_ERROR("Unknown vendor sensor type %u", static_cast<unsigned>(type));
  return *v;
}

// Sizes include the 32-bit timestamp delta that starts a reading. Float is 4 + 4 = 8, and Byte is
// padded to the same 8. ThreeAxis is 4 + 3 * 4 = 16, and Uint64 is also 16 because its value sits
// at offset 8. Occurrence is the delta alone.
size_t standardReadingSize(SensorSampleType kind) {
  switch (kind) {
    case SensorSampleType::Byte:
    case SensorSampleType::Float:
      return 8;
    case SensorSampleType::Uint64:
    case SensorSampleType::ThreeAxis:
      return 16;
    case SensorSampleType::Occurrence:
      return 4;
    // Vendor and Unknown have no standard size. VudHelper treats a reading size of 0 as an
    // unhandled type.
    default:
      return 0;
  }
}

}  // namespace

// --- Vendor answers of the core's type helpers ---

ReportingMode PlatformSensorTypeHelpers::getVendorSensorReportingMode(uint8_t type) {
  return vendorTypeOrDie(type).reportingMode;
}

bool PlatformSensorTypeHelpers::getVendorSensorIsCalibrated(uint8_t type) {
  (void)type;
  return false;
}

bool PlatformSensorTypeHelpers::getVendorSensorBiasEventType(uint8_t type, uint16_t* eventType) {
  (void)type;
  (void)eventType;
  // The caller's eventType is left untouched, so it must not be read after this false.
  return false;
}

const char* PlatformSensorTypeHelpers::getVendorSensorTypeName(uint8_t type) {
  return vendorTypeOrDie(type).name;
}

size_t PlatformSensorTypeHelpers::getVendorSensorLastEventSize(uint8_t type) {
  const VendorType* v = findVendorType(type);
  // Unlike the name and the reporting mode, a type without a row gets 0 here instead of a fatal
  // error.
  return v != nullptr ? v->lastEventSize : 0;
}

// The last sample of a vendor type, copied by the core's helper at the
// type's reading size.
void PlatformSensorTypeHelpers::getVendorLastSample(uint8_t type, const void* event,
                                                    void* lastEvent) {
  // For vendor-kind samples this is the stride, not the reserved size: 44 bytes for type 202, not
  // 64.
  SensorTypeHelpers::copyLastSample(event, PlatformSensorTypeHelpersBase::getReadingSize(type),
                                    lastEvent);
}

// --- This board's conversions ---

SensorSampleType PlatformSensorTypeHelpersBase::getSensorSampleTypeFromSensorType(
    uint8_t sensorType) {
  switch (sensorType) {
    case CHRE_SENSOR_TYPE_PROXIMITY:
      return SensorSampleType::Byte;
    case CHRE_SENSOR_TYPE_PRESSURE:
    case CHRE_SENSOR_TYPE_LIGHT:
    case CHRE_SENSOR_TYPE_HINGE_ANGLE:
    case CHRE_SENSOR_TYPE_ACCELEROMETER_TEMPERATURE:
    case CHRE_SENSOR_TYPE_GYROSCOPE_TEMPERATURE:
    case CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD_TEMPERATURE:
      return SensorSampleType::Float;
    case CHRE_SENSOR_TYPE_STEP_COUNTER:
      return SensorSampleType::Uint64;
    case CHRE_SENSOR_TYPE_INSTANT_MOTION_DETECT:
    case CHRE_SENSOR_TYPE_STATIONARY_DETECT:
    case CHRE_SENSOR_TYPE_STEP_DETECT:
    case CHRE_SENSOR_TYPE_SIGNIFICANT_MOTION:
      return SensorSampleType::Occurrence;
    case CHRE_SENSOR_TYPE_ACCELEROMETER:
    case CHRE_SENSOR_TYPE_GYROSCOPE:
    case CHRE_SENSOR_TYPE_UNCALIBRATED_GYROSCOPE:
    case CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD:
    case CHRE_SENSOR_TYPE_UNCALIBRATED_GEOMAGNETIC_FIELD:
    case CHRE_SENSOR_TYPE_UNCALIBRATED_ACCELEROMETER:
      return SensorSampleType::ThreeAxis;
    default:
      break;
  }
  // Reached when the switch has no case for the type. Vendor rows may name a standard layout, so
  // type 213 comes out as ThreeAxis and shares its size and decoding.
  const VendorType* v = findVendorType(sensorType);
  return v != nullptr ? v->sampleType : SensorSampleType::Unknown;
}

bool PlatformSensorTypeHelpersBase::convertVudToChreSensorType(uint8_t vudType,
                                                               DynamicVector<uint8_t>* out) {
  // The vector is appended to and not cleared, so success is judged by growth from this size. Type
  // 1 adds two entries, type 41 adds the single vendor type 193, and type 5 adds none and returns
  // false.
  const size_t before = out->size();
  auto append = [out](uint8_t type) {
    if (!out->push_back(type)) FATAL_ERROR("Failed to allocate converted sensor type");
  };
  for (const VudToChre& entry : kVudToChre) {
    if (entry.vudType != vudType) continue;
    for (uint8_t type : entry.chreTypes) {
      if (type != 0) append(type);
    }
  }
  for (const VendorType& v : kVendorTypes) {
    if (v.vudType == vudType) {
      append(v.chreType);
      break;
    }
  }
  return out->size() > before;
}

uint8_t PlatformSensorTypeHelpersBase::getVudReportingMode(ReportingMode mode) {
  switch (mode) {
    case ReportingMode::OnChange:
      return vud::kVudReportingModeOnChange;
    case ReportingMode::OneShot:
      return vud::kVudReportingModeOneShot;
    case ReportingMode::Continuous:
      break;
  }
  // Continuous shares this return with values outside the enumeration, so the function yields a
  // valid framework mode for them too.
  return vud::kVudReportingModeContinuous;
}

uint8_t PlatformSensorTypeHelpersBase::convertVudToChreSampleAccuracy(uint8_t vudAccuracy) {
  // Levels 1 to 4 keep their number; 0 and anything from 5 up become unknown.
  return (vudAccuracy >= 1 && vudAccuracy <= 4) ? vudAccuracy : CHRE_SENSOR_ACCURACY_UNKNOWN;
}

// Covers the standard three-axis types. Vendor types are excluded even if their samples are
// ThreeAxis, as with 213 or 216.
bool PlatformSensorTypeHelpersBase::reportsBias(uint8_t sensorType) {
  switch (sensorType) {
    case CHRE_SENSOR_TYPE_ACCELEROMETER:
    case CHRE_SENSOR_TYPE_GYROSCOPE:
    case CHRE_SENSOR_TYPE_UNCALIBRATED_GYROSCOPE:
    case CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD:
    case CHRE_SENSOR_TYPE_UNCALIBRATED_GEOMAGNETIC_FIELD:
    case CHRE_SENSOR_TYPE_UNCALIBRATED_ACCELEROMETER:
      return true;
    default:
      return false;
  }
}

size_t PlatformSensorTypeHelpersBase::getReadingSize(uint8_t sensorType) {
  const SensorSampleType kind = getSensorSampleTypeFromSensorType(sensorType);
  // The lookup cannot fail here, since the Vendor kind is obtained from a table row.
  if (kind == SensorSampleType::Vendor) return vendorTypeOrDie(sensorType).stride;
  return standardReadingSize(kind);
}

// Bytes to allocate per reading, as opposed to the spacing given by getReadingSize. The two differ
// for vendor-kind samples, e.g. 384 against 364 for type 201, and are equal for the rest.
size_t PlatformSensorTypeHelpersBase::getReservedReadingSize(uint8_t sensorType) {
  const SensorSampleType kind = getSensorSampleTypeFromSensorType(sensorType);
  if (kind == SensorSampleType::Vendor) return vendorTypeOrDie(sensorType).reserved;
  return standardReadingSize(kind);
}

size_t PlatformSensorTypeHelpersBase::getVendorDataSize(uint8_t sensorType) {
  const VendorType* v = findVendorType(sensorType);
  return v != nullptr && v->sampleType == SensorSampleType::Vendor ? v->dataSize : 0;
}

uint8_t PlatformSensorTypeHelpersBase::getVendorVudSensorType(uint8_t sensorType) {
  const VendorType* v = findVendorType(sensorType);
  // No row uses framework type 0, so 0 can stand for "not a vendor type".
  return v != nullptr ? v->vudType : 0;
}

}  // namespace chre
