// Connects the three sensors to the one algorithm they share. Sampling registers a callback and
// starts the sensor's algorithm type; results return through OnAlgoResult(), which picks a value
// and its accuracy for Publish(). Configuration runs the other way: LoadConfig() fills the
// sensor's own copies from two registry nodes and then pushes them to the algorithm. The log
// module name has to be defined before pw_log/log.h is included.
#define PW_LOG_MODULE_NAME "FusedTemp"

#include "vek/sensors/fused_temp/sensor.h"

#include "pw_log/log.h"
#include "vud/vud_string.h"

namespace vek::sensors::fused_temp {
namespace {
using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

constexpr char kFactoryRoot[] = "/fac_cal";

// An optional float key: absent keeps `out`.
VudErr LoadKey(vud::VudRegistryNode& node, const char* key, float& out) {
  // Read into a local so that a failed lookup cannot disturb the coefficient in `out`.
  float v = 0;
  const VudErr err = node.GetPropValue(key, &v);
  if (err == vud::kErrNotFound) return vud::kErrNone;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load %s", Err(err), key);
    return err;
  }
  out = v;
  return vud::kErrNone;
}
}  // namespace

FusedTemperatureSensorBase::FusedTemperatureSensorBase(const char* name, vud::VudSensorType type,
                                                       AlgorithmType algo_type,
                                                       FusedTemperatureAlgorithm& algorithm)
    : OnChangeSensorBase(name, "Norvale", type, 85.0f, /*skip_reconfiguration=*/false),
      algo_type_(algo_type),
      algorithm_(algorithm) {
  resolution = 0.01f;
}

// The base comes first, then the algorithm on this sensor's worker. The change listener is
// registered only after a complete load, so a bad key or factory node fails Init() with no
// listener in place.
VudErr FusedTemperatureSensorBase::Init(vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  err = algorithm_.Init(refcount::reffed_ptr<vud::VudWorker>(worker(), refcount::kAddRef));
  if (err != vud::kErrNone) return err;
  if (!HasConfig()) return vud::kErrNone;
  if ((err = LoadConfig()) != vud::kErrNone) return err;
  return RegisterConfigurationListener();
}

// Any change reloads the whole configuration, whatever the path. The result can be dropped because
// LoadConfig() logs its own failures.
void FusedTemperatureSensorBase::OnConfigurationChange(const char* path) {
  (void)path;
  (void)LoadConfig();
}

// The order sets the precedence, since a later node overwrites an earlier one. With
// skin_temp_offset -0.2 in the sensor's node and -0.3 in the factory node the result is -0.3;
// without the factory key it is -0.2. An error returns before SendConfigToAlgo(), so the algorithm
// keeps the coefficients it had.
VudErr FusedTemperatureSensorBase::LoadConfig() {
  if (!HasConfig()) return vud::kErrNone;
  vud::VudRegistryNode* own = node();
  if (own == nullptr) {
    PW_LOG_ERROR("Failed to get registry node");
    return vud::kErrNotFound;
  }
  VudErr err = LoadConfigFromNode(*own, false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load default config", Err(err));
    return err;
  }
  if ((err = LoadFactoryConfig()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load factory config", Err(err));
    return err;
  }
  if ((err = SendConfigToAlgo()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to send config", Err(err));
    return err;
  }
  return vud::kErrNone;
}

// For a sensor at "/algo/fused_temp/skin" the node looked up is "/fac_cal/algo/fused_temp/skin".
// An empty registry path is refused, as the lookup would otherwise hit the factory root itself.
VudErr FusedTemperatureSensorBase::LoadFactoryConfig() {
  // The factory node mirrors the sensor's own node below "/fac_cal".
  if (registry_path()[0] == '\0') {
    PW_LOG_ERROR("Invalid fac_cal_reg_path_");
    return vud::kErrUnavailable;
  }
  vud::VudString path;
  VudErr err = path.assign(kFactoryRoot);
  if (err == vud::kErrNone) err = path.appendf("%s", registry_path());
  if (err != vud::kErrNone) return err;
  refcount::reffed_ptr<vud::VudRegistryNode> factory;
  err = vud::VudRegistryMgr::FindNodeByPath(path.c_str(), &factory);
  // Having no factory calibration is normal: the values already loaded from the sensor's node
  // stand.
  if (err == vud::kErrNotFound) {
    PW_LOG_INFO("Failed to find calibration data");
    return vud::kErrNone;
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get node from FindNodeByPath");
    return err;
  }
  // Success with a null node is reported as an error, because the node is dereferenced below.
  if (!factory) {
    PW_LOG_ERROR("Failed to get calibration data");
    return vud::kErrInternal;
  }
  return LoadConfigFromNode(*factory, true);
}

VudErr FusedTemperatureSensorBase::StartSampling() {
  // Registered before Start() so that the first result already has a receiver. The lambda holds a
  // bare `this`, so the sensor must outlive any call the algorithm can still make.
  algorithm_.SetResultCallback(algo_type_, [this](const Result& r) { OnAlgoResult(r); });
  const VudErr err = algorithm_.Start(algo_type_);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to start fused temp algo", Err(err));
  return err;
}

VudErr FusedTemperatureSensorBase::StopSampling() {
  const VudErr err = algorithm_.Stop(algo_type_);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to stop fused temp algo", Err(err));
  return err;
}

// A rejected sample is logged and dropped; the caller is not told and nothing is retried. The
// accuracy is cast unchecked, so it must already be a valid VudSampleAccuracy value.
void FusedTemperatureSensorBase::Publish(float value, uint8_t accuracy, uint64_t timestamp,
                                         const char* what) {
  const VudErr err = ProcessSampleEventWithAccuracy(&value, 1, timestamp,
                                                    static_cast<vud::VudSampleAccuracy>(accuracy));
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to process %s sample, %d", what, Err(err));
}

void FusedAmbientTemperatureSensor::OnAlgoResult(const Result& r) {
  Publish(r.ambient_temperature, r.temperature_accuracy, r.timestamp, "fused ambient temp");
}

void FusedSkinTemperatureSensor::OnAlgoResult(const Result& r) {
  Publish(r.skin_temperature, r.temperature_accuracy, r.timestamp, "fused skin temp");
}

// Uses its own accuracy, since the metric can be unreliable for lack of an on or suspended capture
// while the temperatures are good.
void HeatFlowMetricSensor::OnAlgoResult(const Result& r) {
  Publish(r.heat_flow_metric, r.heat_flow_accuracy, r.timestamp, "heat flow metric");
}

// Both nodes use the same key names, so one table serves either and is_factory changes nothing.
// Each entry points straight at a member, so loading writes in place.
VudErr FusedSkinTemperatureSensor::LoadConfigFromNode(vud::VudRegistryNode& node, bool is_factory) {
  (void)is_factory;
  struct Key {
    const char* name;
    float* field;
  };
  const Key keys[] = {
      {"skin_temp_bot_coeff", &skin_.bottom_coeff},
      {"skin_temp_heat_flow_coeff", &skin_.heat_flow_coeff},
      {"skin_temp_offset", &skin_.offset},
      {"amb_temp_top_coeff", &ambient_.top_coeff},
      {"amb_temp_heat_flow_coeff", &ambient_.heat_flow_coeff},
      {"amb_temp_offset", &ambient_.offset},
      {"amb_compensation_skin_coeff", &compensation_.skin_coeff},
      {"amb_compensation_amb_coeff", &compensation_.ambient_coeff},
      {"amb_compensation_scale", &compensation_.scale},
  };
  for (const Key& k : keys) {
    const VudErr err = LoadKey(node, k.name, *k.field);
    // Keys before the failing one have already been written to this sensor's copies, though not to
    // the algorithm.
    if (err != vud::kErrNone) return err;
  }
  return vud::kErrNone;
}

// The setters copy the structs, so later edits to the members reach the algorithm only through
// another call here.
VudErr FusedSkinTemperatureSensor::SendConfigToAlgo() {
  FusedTemperatureAlgorithm& algo = algorithm();
  algo.SetFusedSkinTemperatureConfig(skin_);
  algo.SetAmbientTempConfig(ambient_);
  algo.SetAmbientCompensationConfig(compensation_);
  algo.PrintFusedSkinTemperatureConfig();
  algo.PrintAmbientTemperatureConfig();
  algo.PrintAmbientCompensationConfig();
  return vud::kErrNone;
}

}  // namespace vek::sensors::fused_temp
