// Publishes six fusion sensors to the VSC and runs a separate orientation filter for each
// instance. The init functions at the end register a description and a control table per type;
// through that table come creation, configuration of the physical sensors, samples, bias events
// and the final disable, which frees the instance. Each reading goes through the filter, and what
// it yields is published at once. The instances share the shortest gyroscope interval, looked up
// once, and the magnetometer accuracy. Except for publishing the sensors, the VSC functions used
// here need a control call in progress.
#define PW_LOG_MODULE_NAME "VSC"

#include "vsc/fusion_adapter.h"

#include <cstring>

#include "pw_log/log.h"

namespace vsc::fusion {
namespace {

constexpr uint32_t kFusionImuPeriodRegistryType = 25;
constexpr float kGyroModeParams[4] = {1e-6f, 1e-12f, 0.05f, 0.5f};
constexpr float kNoGyroParams[4] = {2e-4f, 1e-4f, 0.02f, 0.02f};
// Asks initFusion to put the state back to its start values; without it only the parameters and
// the init count change.
constexpr uint32_t kModeResetBit = 4;

// The shortest gyroscope interval; the registry's value replaces the
// default the first time it can be read.
int64_t g_min_gyro_interval_ns = 0;

// Gate for newInstance: the physical input types are not accepted as outputs.
bool isFusionType(uint32_t type) {
  switch (type) {
    case VSC_SENSOR_TYPE_GAME_ROTATION_VECTOR:
    case VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR:
    case VSC_SENSOR_TYPE_GRAVITY:
    case VSC_SENSOR_TYPE_LINEAR_ACCELERATION:
    case VSC_SENSOR_TYPE_ORIENTATION:
    case VSC_SENSOR_TYPE_ROTATION_VECTOR:
      return true;
    default:
      return false;
  }
}

int64_t minGyroIntervalNs() {
  // 0 means not looked up yet. The first call stores the registry's period or, if that is 0, the
  // default of 5 ms; both are nonzero, so later calls return the stored value. The lookup waits
  // for this first use because the registry may only be read from inside a control call.
  if (g_min_gyro_interval_ns == 0) {
    const uint32_t fromRegistry = getFusionImuPeriodNs();
    g_min_gyro_interval_ns = fromRegistry != 0 ? fromRegistry : kDefaultMinGyroIntervalNs;
  }
  return g_min_gyro_interval_ns;
}

// --- The VSC control of each fusion sensor ---

template <uint32_t kType>
void* getNewInstanceOf() {
  // The control's getNewInstance takes no argument, so the type is built into the function: one
  // instantiation per fusion sensor.
  return newInstance(kType);
}
// This and the next three functions only turn the VSC's untyped pointer back into the instance
// that newInstance returned.
bool configureOp(void* instance, int64_t intervalNs, int64_t latencyNs) {
  return configure(static_cast<FusionInstance*>(instance), intervalNs, latencyNs);
}
bool disableOp(void* instance) { return disable(static_cast<FusionInstance*>(instance)); }
void sensorEventOp(void* instance, uint32_t type, const void* batch) {
  onSensorEvent(static_cast<FusionInstance*>(instance), type, batch);
}
void biasEventOp(void* instance, uint32_t type, const chreSensorThreeAxisData* bias) {
  onSensorBiasEvent(static_cast<FusionInstance*>(instance), type, bias);
}

// One table per sensor type. The entries are positional and have to follow the order of
// VscSensorControl. The nulls leave out the power-state and display callbacks, and the final 0
// means that enabling a sensor with an existing instance configures it again.
template <uint32_t kType>
constexpr VscSensorControl kControl = {&getNewInstanceOf<kType>,
                                       &configureOp,
                                       &disableOp,
                                       &sensorEventOp,
                                       &biasEventOp,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       0};

// The published description of each fusion sensor.
constexpr float kMaxRangeOrientation = 360.0f;
constexpr float kMaxRangeGravity = 9.81f;
constexpr float kMaxRangeLinearAccel = 156.96001f;
constexpr float kMaxRangeRotation = 1.0f;
// 20000 µs is at most 50 Hz, against 200 Hz for the sensors published with the 5000 µs default.
constexpr int32_t kLinearAccelMinDelayUs = 20000;
constexpr uint32_t kGameRotationFifoEvents = 300;
// The IMU period until the registry gives another (read once the sensors
// run; the descriptions are published before).
constexpr int32_t kDefaultImuPeriodUs = 5000;

template <uint32_t kType>
void publish(const char* name, const char* stringType, float maxRange, int32_t minDelayUs,
             uint32_t fifoEvents) {
  // Static, because `item` holds pointers to this and to the control table, which must stay valid
  // after the function returns. Each type has its own copy, filled on the first call; arguments of
  // a later call for the same type would have no effect. `fifoEvents` serves as both the reserved
  // and the maximum count, and the flags of 0 mean continuous reporting.
  static const VscSensorInfo info = {kType,      name, "Norvale",  1,          maxRange,
                                     1.0e-5f,    1.0f, minDelayUs, fifoEvents, fifoEvents,
                                     stringType, "",   200000,     0};
  static const VscSensorListItem item = {&info, &kControl<kType>};
  uint32_t handle = 0;
  if (!vscPublishSensor(&handle, &item)) VudVscLogE("{Fusion} failed to publish %s", name);
}

uint8_t g_mag_accuracy = 0;  // the magnetometer calibration's, shared by all

// The number of values picks the layout: 3 for a vector, 4 for a quaternion, and otherwise a
// quaternion followed by its accuracy, which reads five values. Events start zeroed, so the single
// reading has a delta of 0 and its time is the base timestamp.
void publishOutput(const FusionInstance& instance, const FusionSensorOutput& out) {
  if (out.value_count == 3) {
    chreSensorThreeAxisData event = {};
    event.header.baseTimestamp = out.time;
    event.header.readingCount = 1;
    for (int i = 0; i < 3; ++i) event.readings[0].values[i] = out.values[i];
    (void)vscPublishSensorEvent(instance.type, &event);
  } else if (out.value_count == 4) {
    vscQuaternionSensorData event = {};
    event.header.baseTimestamp = out.time;
    event.header.readingCount = 1;
    for (int i = 0; i < 4; ++i) event.readings[0].values[i] = out.values[i];
    (void)vscPublishSensorEvent(instance.type, &event);
  } else {
    vscQuaternionAccuracySensorData event = {};
    event.header.baseTimestamp = out.time;
    event.header.readingCount = 1;
    for (int i = 0; i < 4; ++i) event.readings[0].values[i] = out.values[i];
    // The accuracy travels as the float of the heading accuracy in radians.
    std::memcpy(&event.readings[0].accuracy, &out.values[4], sizeof(float));
    (void)vscPublishSensorEvent(instance.type, &event);
  }
}

}  // namespace

FusionInstance* newInstance(uint32_t vscType) {
  if (!isFusionType(vscType)) {
    VudVscLogE("{Fusion} %s, Unknown sensor type %d, return NULL", "newInstance",
               static_cast<int>(vscType));
    return nullptr;
  }
  auto* instance = static_cast<FusionInstance*>(vscMemAlloc(sizeof(FusionInstance)));
  if (instance == nullptr) return nullptr;
  instance->type = vscType;
  // The geomagnetic rotation vector is the only type that does without the gyroscope.
  instance->useGyro = vscType != VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR;
  instance->useMag = vscType == VSC_SENSOR_TYPE_ORIENTATION ||
                     vscType == VSC_SENSOR_TYPE_ROTATION_VECTOR ||
                     vscType == VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR;
  // No real request uses -1 for both, so the first configure cannot match these and return early
  // without requesting any sensor.
  instance->intervalNs = -1;
  instance->latencyNs = -1;
  (void)fusionSensorInit(&instance->filter, vscType);
  // Bit 4 requests the reset, bit 2 stands for the gyroscope and bit 1 for the magnetometer: the
  // rotation vector gets 4 + 2 + 1 = 7, gravity 6 and the geomagnetic rotation vector 5.
  initFusion(instance, 4 + 2 * (instance->useGyro ? 1 : 0) + (instance->useMag ? 1 : 0));
  return instance;
}

// Sets the instance's own copy of mode, parameters and state; the filter itself was prepared by
// fusionSensorInit and is not touched here.
void initFusion(FusionInstance* instance, uint32_t mode) {
  instance->mode = mode;
  const bool gyro = (mode & 2) != 0;
  std::memcpy(instance->params, gyro ? kGyroModeParams : kNoGyroParams, sizeof(instance->params));
  if ((mode & kModeResetBit) != 0) {
    // The identity rotation in the order x, y, z, w, the same order in which onSensorEvent copies
    // the attitude.
    const float attitude[4] = {0, 0, 0, 1};
    const float second[4] = {0, 0, 1, 0};
    std::memcpy(instance->attitude, attitude, sizeof(attitude));
    std::memset(instance->gyroBias, 0, sizeof(instance->gyroBias));
    std::memcpy(instance->secondState, second, sizeof(second));
    instance->scale = 1.0f;
  }
  instance->initCount = 0;
}

bool configure(FusionInstance* instance, int64_t intervalNs, int64_t latencyNs) {
  // Subtracting 0x10000 leaves the plain type number, for example 11 for 0x1000b; the times are
  // logged in microseconds.
  VudVscLogI("{Fusion} configure fusion %d %dus %dus.", static_cast<int>(instance->type - 0x10000),
             static_cast<int>(intervalNs / 1000), static_cast<int>(latencyNs / 1000));
  // Unchanged settings count as success and send no further requests.
  if (intervalNs == instance->intervalNs && latencyNs == instance->latencyNs) return true;
  bool ok =
      vscRequestSensorEvents(VSC_SENSOR_TYPE_ACCELEROMETER, static_cast<uint64_t>(intervalNs), 0);
  if (instance->useGyro) {
    // The gyroscope rate is kept within limits even if the output is slower or faster: with the 5
    // ms default minimum, 1 ms becomes 5 ms, 10 ms stays, and 200 ms becomes 20 ms. The
    // accelerometer gets the requested interval as it is.
    int64_t gyroInterval = intervalNs;
    if (gyroInterval < minGyroIntervalNs()) gyroInterval = minGyroIntervalNs();
    if (gyroInterval > kMaxGyroIntervalNs) gyroInterval = kMaxGyroIntervalNs;
    ok =
        vscRequestSensorEvents(VSC_SENSOR_TYPE_GYROSCOPE, static_cast<uint64_t>(gyroInterval), 0) &&
        ok;
  }
  if (instance->useMag) {
    // The request stands before `ok` so that it is sent even if an earlier one failed. The
    // interval is fixed at 20 ms, whatever the output rate.
    ok = vscRequestSensorEvents(VSC_SENSOR_TYPE_MAGNETIC_FIELD, kMagIntervalNs, 0) && ok;
    if (instance->type == VSC_SENSOR_TYPE_ROTATION_VECTOR ||
        instance->type == VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR) {
      chreSensorThreeAxisData bias;
      // Picks up the accuracy known now instead of waiting for the first bias event. If it cannot
      // be read, the stored one stays.
      if (vscGetSensorThreeAxisBias(VSC_SENSOR_TYPE_MAGNETIC_FIELD, &bias)) {
        instance->magAccuracy = bias.header.accuracy;
      }
      (void)vscRequestSensorBiasEvents(VSC_SENSOR_TYPE_MAGNETIC_FIELD, true);
    }
  }
  instance->intervalNs = intervalNs;
  instance->latencyNs = latencyNs;
  // The filter takes an unsigned interval, so a negative one becomes 0 instead of a huge number.
  instance->filter.publish_interval = intervalNs > 0 ? static_cast<uint64_t>(intervalNs) : 0;
  return ok;
}

// Stops all three inputs without asking which ones this type uses, and ignores the results. The
// instance is freed here, so the pointer must not be used after this call.
bool disable(FusionInstance* instance) {
  (void)vscStopSensorEvents(VSC_SENSOR_TYPE_ACCELEROMETER);
  (void)vscStopSensorEvents(VSC_SENSOR_TYPE_GYROSCOPE);
  (void)vscStopSensorEvents(VSC_SENSOR_TYPE_MAGNETIC_FIELD);
  vscMemFree(instance);
  return true;
}

void onSensorEvent(FusionInstance* instance, uint32_t vscType, const void* batch) {
  if (instance == nullptr || batch == nullptr) return;
  // Drops the sensor index in bits 24-31, so 0x01010001 is handled as accelerometer 0x10001. The
  // filter gets the reduced type as well.
  const uint32_t input = vscType & 0x00FFFFFF;
  uint32_t* counter = nullptr;
  switch (input) {
    case VSC_SENSOR_TYPE_ACCELEROMETER:
      counter = &instance->accelReadings;
      break;
    case VSC_SENSOR_TYPE_GYROSCOPE:
      counter = &instance->gyroReadings;
      break;
    case VSC_SENSOR_TYPE_MAGNETIC_FIELD:
      counter = &instance->magReadings;
      break;
    default:
      VudVscLogE("{Fusion} unknown input event type %d", static_cast<int>(vscType));
      return;
  }
  // A batch is a header with its readings packed right behind it. Both are copied out, so the
  // batch needs no particular alignment.
  const auto* bytes = static_cast<const uint8_t*>(batch);
  chreSensorDataHeader header;
  std::memcpy(&header, bytes, sizeof(header));
  *counter += header.readingCount;
  // Each delta counts from the reading before it, so the time adds up: base 1000 with deltas 0, 5
  // and 5 gives 1000, 1005 and 1010.
  uint64_t time = header.baseTimestamp;
  for (uint16_t k = 0; k < header.readingCount; ++k) {
    chreSensorThreeAxisData::chreSensorThreeAxisSampleData reading;
    std::memcpy(&reading, bytes + sizeof(header) + k * sizeof(reading), sizeof(reading));
    time += reading.timestampDelta;
    FusionSensorOutput out;
    // Not every reading gives an output. The filter says when `out` is filled, and one batch can
    // lead to several published events.
    if (fusionSensorOnSample(&instance->filter, input, time, reading.values[0], reading.values[1],
                             reading.values[2], g_mag_accuracy, &out)) {
      publishOutput(*instance, out);
      ++instance->published;
    }
  }
  // The instance's attitude and gyroscope bias are refreshed once per batch, after its last
  // reading.
  const Quat& q = instance->filter.fusion.x0;
  instance->attitude[0] = q.x;
  instance->attitude[1] = q.y;
  instance->attitude[2] = q.z;
  instance->attitude[3] = q.w;
  std::memcpy(instance->gyroBias, &instance->filter.fusion.x1, sizeof(instance->gyroBias));
}

void onSensorBiasEvent(FusionInstance* instance, uint32_t vscType,
                       const chreSensorThreeAxisData* bias) {
  if (instance == nullptr || bias == nullptr) return;
  if ((vscType & 0x00FFFFFF) == VSC_SENSOR_TYPE_MAGNETIC_FIELD) {
    instance->magAccuracy = bias->header.accuracy;
    // onSensorEvent hands the filter this shared value, not the instance's own. An orientation
    // instance, which asks for no bias events, thus still gets the accuracy reported to another
    // one.
    g_mag_accuracy = bias->header.accuracy;
  }
}

uint32_t getFusionImuPeriodNs() {
  uint32_t period = 0;
  // A failed read gives 0, which minGyroIntervalNs takes as "use the default".
  return vscGetRegistryValue(kFusionImuPeriodRegistryType, &period, sizeof(period)) ? period : 0;
}

}  // namespace vsc::fusion

extern "C" {
// The only one of the six that announces FIFO space, 300 events; the others pass 0.
void gameRotationVectorInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_GAME_ROTATION_VECTOR>(
      "Game Rotation Vector Sensor", "android.sensor.game_rotation_vector",
      vsc::fusion::kMaxRangeRotation, vsc::fusion::kDefaultImuPeriodUs,
      vsc::fusion::kGameRotationFifoEvents);
}
void geoMagneticRotationVectorInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR>(
      "Geomagnetic Rotation Vector Sensor", "android.sensor.geomagnetic_rotation_vector",
      vsc::fusion::kMaxRangeRotation, vsc::fusion::kDefaultImuPeriodUs, 0);
}
void gravityInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_GRAVITY>("Gravity Sensor", "android.sensor.gravity",
                                                vsc::fusion::kMaxRangeGravity,
                                                vsc::fusion::kDefaultImuPeriodUs, 0);
}
// The only sensor here with the slower minimum delay of 20000 µs.
void linearAccelInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_LINEAR_ACCELERATION>(
      "Linear Acceleration Sensor", "android.sensor.linear_acceleration",
      vsc::fusion::kMaxRangeLinearAccel, vsc::fusion::kLinearAccelMinDelayUs, 0);
}
// Its range is 360 because its values are angles in degrees, unlike the rotation vectors, whose
// components stay within 1.
void orientationInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_ORIENTATION>(
      "Orientation Sensor", "android.sensor.orientation", vsc::fusion::kMaxRangeOrientation,
      vsc::fusion::kDefaultImuPeriodUs, 0);
}
void rotationVectorInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_ROTATION_VECTOR>(
      "Rotation Vector Sensor", "android.sensor.rotation_vector", vsc::fusion::kMaxRangeRotation,
      vsc::fusion::kDefaultImuPeriodUs, 0);
}
}
