#include "chre/core/sensor_type_helpers.h"

#include <cstring>

#include "chre.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/platform_sensor_type_helpers.h"

namespace chre {
namespace {

struct TypeInfo {
  uint8_t type;
  const char* name;
  ReportingMode mode;
  uint16_t biasEventType;  // 0: none
  bool calibrated;
  uint8_t lastEventSize;  // 0: none kept
};

constexpr TypeInfo kTypes[] = {
    {0, "Unknown", ReportingMode::Continuous, 0, false, 0},
    {CHRE_SENSOR_TYPE_ACCELEROMETER, "Accelerometer", ReportingMode::Continuous,
     CHRE_EVENT_SENSOR_ACCELEROMETER_BIAS_INFO, true, 0},
    {CHRE_SENSOR_TYPE_INSTANT_MOTION_DETECT, "Instant Motion", ReportingMode::OneShot, 0, false, 0},
    {CHRE_SENSOR_TYPE_STATIONARY_DETECT, "Stationary Detect", ReportingMode::OneShot, 0, false, 0},
    {CHRE_SENSOR_TYPE_GYROSCOPE, "Gyroscope", ReportingMode::Continuous,
     CHRE_EVENT_SENSOR_GYROSCOPE_BIAS_INFO, true, 0},
    {CHRE_SENSOR_TYPE_UNCALIBRATED_GYROSCOPE, "Uncal Gyroscope", ReportingMode::Continuous,
     CHRE_EVENT_SENSOR_UNCALIBRATED_GYROSCOPE_BIAS_INFO, false, 0},
    {CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD, "Geomagnetic Field", ReportingMode::Continuous,
     CHRE_EVENT_SENSOR_GEOMAGNETIC_FIELD_BIAS_INFO, true, 0},
    {CHRE_SENSOR_TYPE_UNCALIBRATED_GEOMAGNETIC_FIELD, "Uncal Geomagnetic Field",
     ReportingMode::Continuous, CHRE_EVENT_SENSOR_UNCALIBRATED_GEOMAGNETIC_FIELD_BIAS_INFO, false,
     0},
    {CHRE_SENSOR_TYPE_PRESSURE, "Pressure", ReportingMode::Continuous, 0, false, 0},
    {CHRE_SENSOR_TYPE_LIGHT, "Light", ReportingMode::OnChange, 0, false,
     sizeof(chreSensorFloatData)},
    {CHRE_SENSOR_TYPE_PROXIMITY, "Proximity", ReportingMode::OnChange, 0, false,
     sizeof(chreSensorFloatData)},
    {CHRE_SENSOR_TYPE_STEP_DETECT, "Step Detect", ReportingMode::Continuous, 0, false, 0},
    {CHRE_SENSOR_TYPE_STEP_COUNTER, "Step Counter", ReportingMode::OnChange, 0, false,
     sizeof(chreSensorUint64Data)},
    {CHRE_SENSOR_TYPE_SIGNIFICANT_MOTION, "Significant Motion", ReportingMode::OneShot, 0, false,
     0},
    {CHRE_SENSOR_TYPE_HINGE_ANGLE, "Hinge Angle", ReportingMode::OnChange, 0, false,
     sizeof(chreSensorFloatData)},
    {CHRE_SENSOR_TYPE_UNCALIBRATED_ACCELEROMETER, "Uncal Accelerometer", ReportingMode::Continuous,
     CHRE_EVENT_SENSOR_UNCALIBRATED_ACCELEROMETER_BIAS_INFO, false, 0},
    {CHRE_SENSOR_TYPE_ACCELEROMETER_TEMPERATURE, "Accelerometer Temp", ReportingMode::Continuous, 0,
     false, 0},
    {CHRE_SENSOR_TYPE_GYROSCOPE_TEMPERATURE, "Gyroscope Temp", ReportingMode::Continuous, 0, false,
     0},
    {CHRE_SENSOR_TYPE_GEOMAGNETIC_FIELD_TEMPERATURE, "Geomagnetic Field Temp",
     ReportingMode::Continuous, 0, false, 0},
};

static_assert(sizeof(chreSensorDataHeader) == 16);
static_assert(sizeof(chreSensorFloatData) == 24);
static_assert(sizeof(chreSensorUint64Data) == 32);
static_assert(sizeof(chreSensorThreeAxisData) == 32);

const TypeInfo* findType(uint8_t type) {
  for (const TypeInfo& info : kTypes) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

}  // namespace

ReportingMode SensorTypeHelpers::getReportingMode(uint8_t type) {
  if (isVendorSensorType(type))
    return PlatformSensorTypeHelpers::getVendorSensorReportingMode(type);
  const TypeInfo* info = findType(type);
  return info != nullptr ? info->mode : ReportingMode::Continuous;
}

bool SensorTypeHelpers::isCalibrated(uint8_t type) {
  if (isVendorSensorType(type)) return PlatformSensorTypeHelpers::getVendorSensorIsCalibrated(type);
  const TypeInfo* info = findType(type);
  return info != nullptr && info->calibrated;
}

bool SensorTypeHelpers::getBiasEventType(uint8_t type, uint16_t* eventType) {
  if (isVendorSensorType(type)) {
    return PlatformSensorTypeHelpers::getVendorSensorBiasEventType(type, eventType);
  }
  const TypeInfo* info = findType(type);
  if (info == nullptr || info->biasEventType == 0) return false;
  *eventType = info->biasEventType;
  return true;
}

const char* SensorTypeHelpers::getSensorTypeName(uint8_t type) {
  if (isVendorSensorType(type)) return PlatformSensorTypeHelpers::getVendorSensorTypeName(type);
  const TypeInfo* info = findType(type);
  if (info == nullptr) FATAL_ERROR("Unknown sensor type %u", static_cast<unsigned>(type));
  return info->name;
}

size_t SensorTypeHelpers::getLastEventSize(uint8_t type) {
  if (isVendorSensorType(type))
    return PlatformSensorTypeHelpers::getVendorSensorLastEventSize(type);
  const TypeInfo* info = findType(type);
  return info != nullptr ? info->lastEventSize : 0;
}

void SensorTypeHelpers::getLastSample(uint8_t type, const void* event, void* lastEvent) {
  if (isVendorSensorType(type)) {
    PlatformSensorTypeHelpers::getVendorLastSample(type, event, lastEvent);
    return;
  }
  switch (type) {
    case CHRE_SENSOR_TYPE_LIGHT:
    case CHRE_SENSOR_TYPE_PROXIMITY:
    case CHRE_SENSOR_TYPE_HINGE_ANGLE:
      copyLastSample(event, sizeof(chreSensorFloatData::readings[0]), lastEvent);
      break;
    case CHRE_SENSOR_TYPE_STEP_COUNTER:
      copyLastSample(event, sizeof(chreSensorUint64Data::readings[0]), lastEvent);
      break;
    default:
      FATAL_ERROR("Unhandled last sample of sensor type %u", static_cast<unsigned>(type));
  }
}

void SensorTypeHelpers::copyLastSample(const void* event, size_t readingSize, void* lastEvent) {
  const auto* in = static_cast<const uint8_t*>(event);
  auto* out = static_cast<uint8_t*>(lastEvent);
  chreSensorDataHeader header;
  std::memcpy(&header, in, sizeof(header));
  const uint16_t count = header.readingCount;
  uint64_t time = header.baseTimestamp;
  for (uint16_t k = 0; k < count; ++k) {
    uint32_t delta;
    std::memcpy(&delta, in + sizeof(header) + k * readingSize, sizeof(delta));
    time += delta;
  }
  header.baseTimestamp = time;
  header.readingCount = 1;
  std::memcpy(out, &header, sizeof(header));
  const size_t last = count > 0 ? count - 1u : 0u;
  std::memcpy(out + sizeof(header), in + sizeof(header) + last * readingSize, readingSize);
  const uint32_t zero = 0;
  std::memcpy(out + sizeof(header), &zero, sizeof(zero));
}

}  // namespace chre
