#define PW_LOG_MODULE_NAME "VSC"

#include "vsc/fusion_adapter.h"

#include <cstring>

#include "pw_log/log.h"

namespace vsc::fusion {
namespace {

constexpr uint32_t kFusionImuPeriodRegistryType = 25;
constexpr float kGyroModeParams[4] = {1e-6f, 1e-12f, 0.05f, 0.5f};
constexpr float kNoGyroParams[4] = {2e-4f, 1e-4f, 0.02f, 0.02f};
constexpr uint32_t kModeResetBit = 4;

// The shortest gyroscope interval; the registry's value replaces the
// default the first time it can be read.
int64_t g_min_gyro_interval_ns = 0;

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
  if (g_min_gyro_interval_ns == 0) {
    const uint32_t fromRegistry = getFusionImuPeriodNs();
    g_min_gyro_interval_ns = fromRegistry != 0 ? fromRegistry : kDefaultMinGyroIntervalNs;
  }
  return g_min_gyro_interval_ns;
}

// --- The VSC control of each fusion sensor ---

template <uint32_t kType>
void* getNewInstanceOf() {
  return newInstance(kType);
}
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

template <uint32_t kType>
void publish(const char* name, const char* stringType) {
  static const VscSensorInfo info = {kType, name, "Vek", 1,          1.0f, 0.0001f, 0.1f,
                                     5000,  0,    0,     stringType, "",   1000000, 0};
  static const VscSensorListItem item = {&info, &kControl<kType>};
  uint32_t handle = 0;
  if (!vscPublishSensor(&handle, &item)) VudVscLogE("{Fusion} failed to publish %s", name);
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
  instance->useGyro = vscType != VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR;
  instance->useMag = vscType == VSC_SENSOR_TYPE_ORIENTATION ||
                     vscType == VSC_SENSOR_TYPE_ROTATION_VECTOR ||
                     vscType == VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR;
  instance->intervalNs = -1;
  instance->latencyNs = -1;
  initFusion(instance, 4 + 2 * (instance->useGyro ? 1 : 0) + (instance->useMag ? 1 : 0));
  return instance;
}

void initFusion(FusionInstance* instance, uint32_t mode) {
  instance->mode = mode;
  const bool gyro = (mode & 2) != 0;
  std::memcpy(instance->params, gyro ? kGyroModeParams : kNoGyroParams, sizeof(instance->params));
  if ((mode & kModeResetBit) != 0) {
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
  VudVscLogI("{Fusion} configure fusion %d %dus %dus.", static_cast<int>(instance->type - 0x10000),
             static_cast<int>(intervalNs / 1000), static_cast<int>(latencyNs / 1000));
  if (intervalNs == instance->intervalNs && latencyNs == instance->latencyNs) return true;
  bool ok =
      vscRequestSensorEvents(VSC_SENSOR_TYPE_ACCELEROMETER, static_cast<uint64_t>(intervalNs), 0);
  if (instance->useGyro) {
    int64_t gyroInterval = intervalNs;
    if (gyroInterval < minGyroIntervalNs()) gyroInterval = minGyroIntervalNs();
    if (gyroInterval > kMaxGyroIntervalNs) gyroInterval = kMaxGyroIntervalNs;
    ok =
        vscRequestSensorEvents(VSC_SENSOR_TYPE_GYROSCOPE, static_cast<uint64_t>(gyroInterval), 0) &&
        ok;
  }
  if (instance->useMag) {
    ok = vscRequestSensorEvents(VSC_SENSOR_TYPE_MAGNETIC_FIELD, kMagIntervalNs, 0) && ok;
    if (instance->type == VSC_SENSOR_TYPE_ROTATION_VECTOR ||
        instance->type == VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR) {
      chreSensorThreeAxisData bias;
      if (vscGetSensorThreeAxisBias(VSC_SENSOR_TYPE_MAGNETIC_FIELD, &bias)) {
        instance->magAccuracy = bias.header.accuracy;
      }
      (void)vscRequestSensorBiasEvents(VSC_SENSOR_TYPE_MAGNETIC_FIELD, true);
    }
  }
  instance->intervalNs = intervalNs;
  instance->latencyNs = latencyNs;
  return ok;
}

bool disable(FusionInstance* instance) {
  (void)vscStopSensorEvents(VSC_SENSOR_TYPE_ACCELEROMETER);
  (void)vscStopSensorEvents(VSC_SENSOR_TYPE_GYROSCOPE);
  (void)vscStopSensorEvents(VSC_SENSOR_TYPE_MAGNETIC_FIELD);
  vscMemFree(instance);
  return true;
}

void onSensorEvent(FusionInstance* instance, uint32_t vscType, const void* batch) {
  if (instance == nullptr || batch == nullptr) return;
  chreSensorDataHeader header;
  std::memcpy(&header, batch, sizeof(header));
  switch (vscType & 0x00FFFFFF) {
    case VSC_SENSOR_TYPE_ACCELEROMETER:
      instance->accelReadings += header.readingCount;
      break;
    case VSC_SENSOR_TYPE_GYROSCOPE:
      instance->gyroReadings += header.readingCount;
      break;
    case VSC_SENSOR_TYPE_MAGNETIC_FIELD:
      instance->magReadings += header.readingCount;
      break;
    default:
      VudVscLogE("{Fusion} unexpected input type 0x%x", static_cast<unsigned>(vscType));
  }
}

void onSensorBiasEvent(FusionInstance* instance, uint32_t vscType,
                       const chreSensorThreeAxisData* bias) {
  if (instance == nullptr || bias == nullptr) return;
  if ((vscType & 0x00FFFFFF) == VSC_SENSOR_TYPE_MAGNETIC_FIELD) {
    instance->magAccuracy = bias->header.accuracy;
  }
}

uint32_t getFusionImuPeriodNs() {
  uint32_t period = 0;
  return vscGetRegistryValue(kFusionImuPeriodRegistryType, &period, sizeof(period)) ? period : 0;
}

}  // namespace vsc::fusion

extern "C" {
void gameRotationVectorInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_GAME_ROTATION_VECTOR>("Game Rotation Vector",
                                                             "android.sensor.game_rotation_vector");
}
void geoMagneticRotationVectorInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_GEOMAGNETIC_ROTATION_VECTOR>(
      "GeoMag Rotation Vector", "android.sensor.geomagnetic_rotation_vector");
}
void gravityInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_GRAVITY>("Gravity", "android.sensor.gravity");
}
void linearAccelInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_LINEAR_ACCELERATION>("Linear Acceleration",
                                                            "android.sensor.linear_acceleration");
}
void orientationInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_ORIENTATION>("Orientation", "android.sensor.orientation");
}
void rotationVectorInit(void) {
  vsc::fusion::publish<VSC_SENSOR_TYPE_ROTATION_VECTOR>("Rotation Vector",
                                                        "android.sensor.rotation_vector");
}
}
