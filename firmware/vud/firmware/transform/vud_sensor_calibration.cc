// Factory calibration and temperature compensation of a sensor, read from
// its registry nodes.

#include <cinttypes>
#include <cstring>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_client.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_sensor_transform.h"
#include "vud/vud_server.h"

namespace vud {
namespace {

constexpr uint64_t kTempCompPeriodNs = 1000000000ull;
constexpr uint64_t kTempCompClientId = 0x100000;

// Floats from the heap, freed when the holder goes.
class FloatBuffer {
 public:
  explicit FloatBuffer(uint32_t n)
      : data_(static_cast<float*>(VudAlloc(kVudHeapMain, 4 * (n != 0 ? n : 1)))) {}
  ~FloatBuffer() { VudFree(data_); }
  FloatBuffer(const FloatBuffer&) = delete;
  FloatBuffer& operator=(const FloatBuffer&) = delete;
  float* get() const { return data_; }
  float* release() {
    float* p = data_;
    data_ = nullptr;
    return p;
  }

 private:
  float* data_;
};

// The path of `node` without its leading slash, for the logs.
const char* LogPath(const VudString& path) {
  const char* p = path.c_str();
  return p[0] == '/' ? p + 1 : p;
}

}  // namespace

VudErr VudSensor::ReadAndApplyFactoryCalibration(VudRegistryNode* node, bool* applied) {
  *applied = false;
  if (node == nullptr) {
    PW_LOG_ERROR("Invalid reg node.");
    return kErrInvalidArg;
  }
  const uint32_t d = GetDataVectorSize();
  VudString path;
  (void)VudRegistryMgr::GetNodePath(node, &path);
  const char* where = LogPath(path);

  FloatBuffer cal(d * (d + 1));
  FloatBuffer sens(d);
  if (cal.get() == nullptr || sens.get() == nullptr) return kErrNoMem;
  VudErr cal_err = node->GetPropArray("fac_cal_transform", d * (d + 1), cal.get());
  if (cal_err != kErrNone && cal_err != kErrNotFound) {
    PW_LOG_ERROR("Failed to parse factory calibration for '/%s'.", where);
    return cal_err;
  }
  float temp = 0;
  VudErr temp_err = node->GetPropValue("temp", &temp);
  if (temp_err != kErrNone && temp_err != kErrNotFound) {
    PW_LOG_ERROR("Failed to parse factory calibration temperature for '/%s'.", where);
    return temp_err;
  }
  VudErr sens_err = node->GetPropArray("temp_sensitivity", d, sens.get());
  if (sens_err != kErrNone && sens_err != kErrNotFound) {
    PW_LOG_ERROR("Failed to parse temperature sensitivity for '/%s'.", where);
    return sens_err;
  }

  if (cal_err == kErrNone) {
    const float* m = cal.get();
    const float* bias = cal.get() + d * d;
    if (d == 3) {
      for (uint32_t r = 0; r < 3; ++r) {
        PW_LOG_DEBUG("/%s: factory calibration matrix: [ %f, %f, %f ].", where,
                     static_cast<double>(m[3 * r]), static_cast<double>(m[3 * r + 1]),
                     static_cast<double>(m[3 * r + 2]));
      }
      PW_LOG_DEBUG("/%s: factory calibration bias:   [ %f, %f, %f ].", where,
                   static_cast<double>(bias[0]), static_cast<double>(bias[1]),
                   static_cast<double>(bias[2]));
    } else if (d == 1) {
      PW_LOG_DEBUG("/%s: factory calibration scale: [ %f ].", where, static_cast<double>(m[0]));
      PW_LOG_DEBUG("/%s: factory calibration bias:  [ %f ].", where, static_cast<double>(bias[0]));
    }
    VudErr err = SetTransform(kVudTransformLevelFactory, d, m, bias, 0);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to set factory calibration transform for '/%s'.", where);
      return err;
    }
    *applied = true;
  } else if (xf_.transforms[kVudTransformLevelFactory]) {
    (void)ClearTransform(kVudTransformLevelFactory);
  }

  if (temp_err == kErrNone) {
    xf_.fac_cal_temp = temp;
    PW_LOG_DEBUG("/%s: factory calibration temperature: %f.", where, static_cast<double>(temp));
  }
  if (sens_err == kErrNone) {
    VudString text;
    (void)text.appendf("/%s: temperature sensitivity: [ ", where);
    for (uint32_t j = 0; j < d; ++j) {
      (void)text.appendf(j == 0 ? "%f" : ", %f", static_cast<double>(sens.get()[j]));
    }
    (void)text.appendf(" ].");
    PW_LOG_DEBUG("%s", text.c_str());
    VudFree(xf_.temp_sensitivity);
    xf_.temp_sensitivity = sens.release();
    xf_.temp_sensitivity_count = d;
  } else {
    // Without a sensitivity there is nothing to compensate with.
    VudFree(xf_.temp_sensitivity);
    xf_.temp_sensitivity = nullptr;
    xf_.temp_sensitivity_count = 0;
  }
  if (temp_err == kErrNone && sens_err == kErrNone) {
    (void)UpdateTempCompSensor();
    *applied = true;
  } else if (xf_.temp_sensor || xf_.sensor_list_listener != nullptr) {
    ClearTempCompSensor();
  }
  return kErrNone;
}

VudErr VudSensor::UpdateFactoryCalibrationFromRegistry() {
  refcount::reffed_ptr<VudRegistryNode> fac_node;
  bool applied = false;
  VudErr err = kErrNotFound;
  if (VudRegistryMgr::FindNodeByPath(xf_.fac_cal_path.c_str(), &fac_node) == kErrNone && fac_node) {
    err = ReadAndApplyFactoryCalibration(fac_node.get(), &applied);
    if (err != kErrNone) {
      PW_LOG_WARN("Failed to apply factory calibration with error %d, try golden value.",
                  static_cast<int>(err));
    }
  }
  if (err != kErrNone || !applied) {
    err = ReadAndApplyFactoryCalibration(node_.get(), &applied);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to apply golden value with error %d.", static_cast<int>(err));
      return err;
    }
  }
  return kErrNone;
}

void VudSensor::FacCalPropEventHandler(void* ctx, VudRegistryEvent* event) {
  auto* s = static_cast<VudSensor*>(ctx);
  const char* cal_path = s->xf_.fac_cal_path.c_str();
  const bool modified =
      event->subtype() == kVudRegistryPropModified && std::strcmp(event->path(), cal_path) == 0;
  const bool added =
      event->subtype() == kVudRegistryNodeAdded && VudString::StartsWith(cal_path, event->path());
  if (modified || added) (void)s->UpdateFactoryCalibrationFromRegistry();
}

// --- temperature compensation ------------------------------------------------

VudErr VudSensor::UpdateTempCompSensor() {
  refcount::reffed_ptr<VudRegistryNode> child;
  refcount::reffed_ptr<VudSensor> temp;
  VudErr err = node_ ? node_->FindChild("temp", &child) : kErrNotFound;
  if (err == kErrNone) err = VudSensorMgr::FindSensor(child.get(), &temp);
  if (err == kErrNone && temp) {
    xf_.temp_sensor = temp;
    if (xf_.sensor_list_listener != nullptr) {
      VudEventType* type = VudSensorMgr::sensor_list_changed_type();
      if (type != nullptr) type->RemoveListener(xf_.sensor_list_listener);
      xf_.sensor_list_listener = nullptr;
    }
    PW_LOG_INFO("Using sensor \"%s\" for temperature compensation of sensor \"%s\".", temp->name(),
                name());
    return kErrNone;
  }
  if (err == kErrNotFound) {
    // The temperature sensor may register later.
    VudEventType* type = VudSensorMgr::sensor_list_changed_type();
    if (xf_.sensor_list_listener == nullptr && type != nullptr) {
      err = type->AddListenerRcCtx(worker(), &VudSensor::SensorListChangedHandler, this,
                                   &xf_.sensor_list_listener);
      if (err != kErrNone) xf_.sensor_list_listener = nullptr;
      return err;
    }
    return kErrNone;
  }
  PW_LOG_ERROR("Failed to find temperature sensor for temperature compensation with error %d.",
               static_cast<int>(err));
  return err;
}

void VudSensor::SensorListChangedHandler(void* ctx, VudEvent* event) {
  (void)event;
  auto* s = static_cast<VudSensor*>(ctx);
  if (s->xf_.sensor_list_listener == nullptr || s->xf_.temp_sensor) return;
  (void)s->UpdateTempCompSensor();
}

void VudSensor::ClearTempCompSensor() {
  StopTempCompSampling();
  xf_.temp_sensor = nullptr;
  if (xf_.sensor_list_listener != nullptr) {
    VudEventType* type = VudSensorMgr::sensor_list_changed_type();
    if (type != nullptr) type->RemoveListener(xf_.sensor_list_listener);
    xf_.sensor_list_listener = nullptr;
  }
}

VudErr VudSensor::StartTempCompSampling() {
  if (!xf_.temp_sensor) return kErrNone;
  // Reporters added since sampling started get their reader too.
  if (xf_.temp_comp_reporter) return AttachTempConsumers();
  refcount::reffed_ptr<VudStartSamplingReq> local;
  local.reset(new (kVudHeapMain) VudStartSamplingReq(), refcount::kAdoptRef);
  if (!local) return kErrNoMem;
  local->reporting_mode = kVudReportingModeContinuous;
  local->period_ns = static_cast<int64_t>(kTempCompPeriodNs);
  local->max_latency_ns = INT64_MAX;
  local->client_id = kTempCompClientId;
  refcount::reffed_ptr<VudServerReq> req;
  VudErr err = VudServerReq::Create(local.get(), &req);
  refcount::reffed_ptr<VudSampleReporter> r;
  VudSensor* temp = xf_.temp_sensor.get();
  if (err == kErrNone) err = VudSampleReporter::CreateReporter(temp, req.get(), &r);
  if (err == kErrNone) {
    xf_.temp_comp_reporter = r;
    err = temp->AddSampleReporter(r.get());
  }
  if (err != kErrNone) {
    StopTempCompSampling();
    return err;
  }
  // The reporter only keeps the temperature sensor running.
  r->SetSampleFifo(nullptr);
  return AttachTempConsumers();
}

VudErr VudSensor::AttachTempConsumers() {
  refcount::reffed_ptr<VudSampleEventFifo> fifo;
  VudErr err = xf_.temp_sensor->GetSampleFifo(0, false, &fifo);
  if (err != kErrNone) {
    StopTempCompSampling();
    return err;
  }
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudSampleReporter::FromEntry(e)->SetTempFifo(fifo.get());
  }
  return kErrNone;
}

void VudSensor::StopTempCompSampling() {
  for (VudListEntry* e = reporters_.head(); e != nullptr; e = e->next()) {
    VudSampleReporter::FromEntry(e)->SetTempFifo(nullptr);
  }
  refcount::reffed_ptr<VudSampleReporter> r = xf_.temp_comp_reporter;
  xf_.temp_comp_reporter = nullptr;
  if (r && xf_.temp_sensor) (void)xf_.temp_sensor->RemoveSampleReporter(r.get());
}

void VudSensor::CompensateTemperature(VudSampleEventNew* event, float t) const {
  if (xf_.temp_sensitivity == nullptr || xf_.temp_sensitivity_count != event->count) return;
  for (uint32_t j = 0; j < event->count; ++j) {
    event->values[j] += (xf_.fac_cal_temp - t) * xf_.temp_sensitivity[j];
  }
}

}  // namespace vud
