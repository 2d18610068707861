/*
 * Translates context-hub events into calls on the calibration manager. Batches of sensor readings
 * are unpacked into single samples whose absolute times are rebuilt from the batch's base time,
 * except that a temperature batch becomes one averaged sample. Timer, motion, sampling-change and
 * debug-dump events go to their own manager methods. Nothing is passed on until the wrapper is
 * initialized, and unknown event types are dropped.
 */
#include <cstring>

#include "calibration/manager/calibration_manager.h"
#include "chre/event.h"
#include "chre/sensor.h"
#include "pw_log/log.h"

namespace online_calibration {
namespace {

// CHRE numbers a sensor's data event as this base plus the sensor type: the magnetometer, type 9,
// arrives as 0x0109.
constexpr uint16_t kSensorDataBase = 0x0100;
constexpr uint16_t kInstantMotionData = kSensorDataBase + kChreInstantMotion;
constexpr uint16_t kStationaryDetectData = kSensorDataBase + kChreStationaryDetect;
constexpr uint16_t kAccelUncalData = kSensorDataBase + kChreAccelerometerUncal;
constexpr uint16_t kGyroUncalData = kSensorDataBase + kChreGyroscopeUncal;
constexpr uint16_t kMagUncalData = kSensorDataBase + kChreMagnetometerUncal;
constexpr uint16_t kStepCounterData = kSensorDataBase + kChreStepCounter;
constexpr uint16_t kAccelTemperatureData = kSensorDataBase + kChreAccelTemperature;
constexpr uint16_t kHingeAngleData = kSensorDataBase + 36;

// Anything but the accelerometer and gyroscope events maps to the magnetometer, so call this just
// for the three three-axis events.
SensorType threeAxisType(uint16_t event_type) {
  switch (event_type) {
    case kAccelUncalData:
      return SensorType::kAccelerometer;
    case kGyroUncalData:
      return SensorType::kGyroscope;
    default:
      return SensorType::kMagnetometer;
  }
}

}  // namespace

void ImuCalWrapper::HandleEvent(uint32_t /*sender*/, uint16_t event_type, const void* event_data) {
  if (!initialized_) return;
  // The debug dump comes without data; the other handled events may read theirs, so a null pointer
  // stops here.
  if (event_data == nullptr && event_type != CHRE_EVENT_DEBUG_DUMP) return;
  switch (event_type) {
    case CHRE_EVENT_TIMER: {
      uint32_t id = 0;
      // CHRE hands back the timer's cookie as event data, so the cookie must point to a 32-bit id
      // that is still alive when the timer fires.
      std::memcpy(&id, event_data, sizeof(id));
      manager_.HandleTimerEvent(id);
      break;
    }
    case CHRE_EVENT_DEBUG_DUMP: {
      ContextHubApi::Print print = manager_.api().DebugDumpLog();
      if (print == nullptr) break;
      print("\n--- ImuCal start ---\n");
      manager_.DumpDebugStats(print);
      print("\n--- ImuCal end ---\n");
      break;
    }
    case kInstantMotionData:
      manager_.HandleMotionEvent(true);
      PW_LOG_DEBUG("InstantMotion");
      break;
    case kStationaryDetectData:
      manager_.HandleMotionEvent(false);
      PW_LOG_DEBUG("StationaryDetect");
      break;
    case kAccelUncalData:
    case kGyroUncalData:
    case kMagUncalData: {
      const auto* d = static_cast<const chreSensorThreeAxisData*>(event_data);
      uint64_t t = d->header.baseTimestamp;
      for (uint16_t i = 0; i < d->header.readingCount; ++i) {
        // Deltas count from the previous reading, not from the base, so they must be summed: base
        // 5000 ms with deltas 0 and 20 ms gives 5000 and 5020 ms.
        t += d->readings[i].timestampDelta;
        SensorData sample;
        sample.timestamp_nanos = t;
        for (int k = 0; k < 3; ++k) sample.data[k] = d->readings[i].values[k];
        sample.type = threeAxisType(event_type);
        manager_.ProcessSample(sample, d->header.sensorHandle);
      }
      break;
    }
    case kStepCounterData: {
      const auto* d = static_cast<const chreSensorUint64Data*>(event_data);
      uint64_t t = d->header.baseTimestamp;
      for (uint16_t i = 0; i < d->header.readingCount; ++i) {
        t += d->readings[i].timestampDelta;
        SensorData sample;
        sample.timestamp_nanos = t;
        sample.data[0] = static_cast<float>(d->readings[i].value);
        sample.type = SensorType::kStepCount;
        manager_.ProcessSample(sample, d->header.sensorHandle);
      }
      break;
    }
    case kAccelTemperatureData: {
      const auto* d = static_cast<const chreSensorFloatData*>(event_data);
      // Leaves before the mean below would divide by zero.
      if (d->header.readingCount == 0) break;
      uint64_t t = d->header.baseTimestamp;
      float sum = 0.0f;
      for (uint16_t i = 0; i < d->header.readingCount; ++i) {
        t += d->readings[i].timestampDelta;
        sum += d->readings[i].value;
      }
      // One sample stands for the batch, stamped with the last reading's time: 30 and 32 degrees,
      // 500 ms apart, become 31 degrees at the later time.
      SensorData sample;
      sample.timestamp_nanos = t;
      sample.data[0] = sum / static_cast<float>(d->header.readingCount);
      sample.type = SensorType::kTemperature;
      manager_.ProcessSample(sample, d->header.sensorHandle);
      break;
    }
    case kHingeAngleData:
      break;  // no hinge on this device
    case CHRE_EVENT_SENSOR_SAMPLING_CHANGE:
      manager_.HandleSamplingChange(*static_cast<const chreSensorSamplingStatusEvent*>(event_data));
      break;
    default:
      break;
  }
}

}  // namespace online_calibration
