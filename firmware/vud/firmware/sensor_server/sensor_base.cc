/*
 * Fills a sensor's identity from its registry node, registers the sensor with the manager, and
 * turns incoming requests into calls on overridable hooks. Requests enter at the most derived
 * ProcessReq; a level handles the types it knows and passes the rest down, from PpgSensor to
 * HwSensorBase to SensorBase and finally to the framework's VudSensor. A handled request runs its
 * hook, builds a flatbuffer from the result and sends it through Answer. Any error returned before
 * that point leaves the request unanswered here, and the server manager then sends the error
 * response.
 */
#include "vek/sensors/sensor_base.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_mgr.h"

namespace vek::sensors {

using vud::VudErr;

namespace {

// A signed 64-bit property; kErrNotFound when absent.
VudErr GetInt64Prop(vud::VudRegistryNode* node, const char* name, int64_t* out) {
  // Base 0 lets strtoll accept decimal, 0x-prefixed hex and leading-zero octal, so "0x3B9ACA00"
  // reads as 1000000000 and "010" as 8. The whole text must be consumed, and `*out` is written
  // only on success.
  vud::VudRegistryPropValue value;
  VudErr err = node->GetPropValue(name, &value);
  if (err != vud::kErrNone) return err;
  const char* text = value.Get() != nullptr ? value.Get() : "";
  char* end = nullptr;
  // strtoll sets errno only on failure, so a stale ERANGE from an earlier call would otherwise
  // reject a good value.
  errno = 0;
  const long long v = std::strtoll(text, &end, 0);
  if (*text == '\0' || end == text || *end != '\0' || errno == ERANGE) {
    PW_LOG_ERROR("Failed to parse property %s value \"%s\" as a 64-bit integer.", name, text);
    return vud::kErrInvalidArg;
  }
  *out = static_cast<int64_t>(v);
  return vud::kErrNone;
}

// Absent properties are no error: the field keeps its value.
VudErr Optional(VudErr err) { return err == vud::kErrNotFound ? vud::kErrNone : err; }

}  // namespace

// `err` chains the reads: the first real failure skips the later ones and falls through to the log
// at the end. Fields read before the failure keep their new values, so a failed call can leave the
// identity partly updated.
VudErr SensorBase::ReadIdentity(vud::VudRegistryNode* node) {
  VudErr err = Optional(node->GetPropValue("type", &type));
  if (err == vud::kErrNone) err = Optional(node->GetPropValue("max_range", &max_range));
  if (err == vud::kErrNone) err = Optional(node->GetPropValue("resolution", &resolution));
  if (err == vud::kErrNone) err = Optional(GetInt64Prop(node, "min_delay_ns", &min_delay_ns));
  if (err == vud::kErrNone) err = Optional(GetInt64Prop(node, "max_delay_ns", &max_delay_ns));
  if (err == vud::kErrNone) {
    int value = priority;
    err = Optional(node->GetPropValue("priority", &value));
    priority = value;
  }
  if (err == vud::kErrNone) {
    vud::VudRegistryPropValue value;
    // Not wrapped in Optional yet, because the copy below must run only when the property was
    // really found.
    err = node->GetPropValue("vendor", &value);
    if (err == vud::kErrNone && value.Get() != nullptr) {
      // `vendor` points at the sensor's own buffer, since `value` goes out of scope at the end of
      // this block. Text longer than the buffer is cut to fit and stays terminated.
      std::snprintf(vendor_, sizeof(vendor_), "%s", value.Get());
      vendor = vendor_;
    }
    err = Optional(err);
  }
  if (err == vud::kErrNone) {
    unsigned int value = src_supported ? 1 : 0;
    err = Optional(node->GetPropValue("src_supported", &value));
    src_supported = value != 0;
  }
  if (err == vud::kErrNone) {
    err = Optional(GetInt64Prop(node, "min_batching_latency_ns", &min_batching_latency_ns));
  }
  if (err == vud::kErrNone) {
    err = Optional(node->GetPropValue("on_change_threshold", &on_change_threshold));
  }
  if (err == vud::kErrNone) {
    int cap = 0;
    err = node->GetPropValue("transform_level_cap", &cap);
    if (err == vud::kErrNone) {
      // The range is checked before narrowing to int8_t; a cap of 256 would otherwise wrap to 0
      // and look valid. This return bypasses the general log at the end, having logged its own
      // message.
      if (cap < -1 || cap > 3) {
        PW_LOG_ERROR("Transform level cap %d out of range.", cap);
        return vud::kErrOutOfRange;
      }
      set_transform_level_cap(static_cast<int8_t>(cap));
    }
    err = Optional(err);
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to read the identity of sensor \"%s\" with error %d.", name(),
                 static_cast<int>(err));
  }
  return err;
}

// Registration comes last, so a sensor whose identity or framework Init failed is not added to the
// manager. A null node skips the identity and keeps the values the sensor was built with.
VudErr SensorBase::Init(vud::VudRegistryNode* node) {
  if (node != nullptr) {
    // The framework sensor derives from these (its requantisation step).
    VudErr err = ReadIdentity(node);
    if (err != vud::kErrNone) return err;
  }
  VudErr err = vud::VudSensor::Init(node);
  if (err != vud::kErrNone) return err;
  return vud::VudSensorMgr::AddSensor(this);
}

// `payload` must already be finished, as flatbuffers asserts this when the buffer pointer is
// taken. The response repeats the request's type so that the client can tell which message table
// it holds.
VudErr SensorBase::Answer(vud::VudServerReq* req, const flatbuffers::FlatBufferBuilder& payload) {
  vud::VudServerResp resp;
  resp.SetRespType(req->GetReqType());
  resp.SetData(payload.GetBufferPointer(), payload.GetSize());
  return SendResp(req, &resp);
}

VudErr SensorBase::SetSensorMode(int32_t operation, int32_t* status) {
  (void)operation;
  (void)status;
  return vud::kErrNotSupported;
}

VudErr SensorBase::ProcessReq(vud::VudServerReq* req) {
  if (req->GetReqType() != vud::kVudReqSensorMode) return vud::VudSensor::ProcessReq(req);
  const vud::VudMsgSensorModeReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != vud::kErrNone) return err;
  // Preset so that a hook that succeeds without writing a status reports 0.
  int32_t status = 0;
  err = SetSensorMode(msg->operation(), &status);
  if (err != vud::kErrNone) return err;
  vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
  fbb.Finish(vud::CreateVudMsgSensorModeResp(fbb, status));
  return Answer(req, fbb);
}

VudErr HwSensorBase::DumpRegisters(vud::VudVector<HwRegister>* out) {
  (void)out;
  return vud::kErrNotSupported;
}

VudErr HwSensorBase::PingHardware(bool* available) {
  (void)available;
  return vud::kErrNotSupported;
}

VudErr HwSensorBase::WriteRegister(const HwRegister& reg) {
  (void)reg;
  return vud::kErrNotSupported;
}

VudErr HwSensorBase::ProcessReq(vud::VudServerReq* req) {
  switch (req->GetReqType()) {
    case vud::kVudReqRegisterDump: {
      vud::VudVector<HwRegister> regs;
      VudErr err = DumpRegisters(&regs);
      if (err != vud::kErrNone) return err;
      vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
      // Flatbuffers cannot nest table construction, so every register table is completed here
      // before the vector and the response table are started.
      vud::VudVector<flatbuffers::Offset<vud::VudMsgRegister>> offsets;
      // Reserving for all registers up front is what allows the loop to ignore the result of
      // push_back.
      err = offsets.reserve(regs.size());
      if (err != vud::kErrNone) return err;
      for (const HwRegister& r : regs) {
        (void)offsets.push_back(vud::CreateVudMsgRegister(fbb, r.page_id, r.address, r.value));
      }
      fbb.Finish(vud::CreateVudMsgGetRegisterDumpResp(
          fbb, fbb.CreateVector(offsets.data(), offsets.size())));
      return Answer(req, fbb);
    }
    case vud::kVudReqPingHwSensor: {
      bool available = false;
      VudErr err = PingHardware(&available);
      if (err != vud::kErrNone) return err;
      vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
      fbb.Finish(vud::CreateVudMsgPingHwSensorResp(fbb, available));
      return Answer(req, fbb);
    }
    case vud::kVudReqRegisterWrite: {
      const vud::VudMsgRegisterWriteReq* msg = nullptr;
      VudErr err = req->GetMsgReq(&msg);
      if (err != vud::kErrNone) return err;
      // A refused write is reported as false inside a normal response, not as a request error.
      // Writes made before it stay applied and later ones are not tried; a request without a list
      // reports true.
      bool ok = true;
      if (msg->registers() != nullptr) {
        for (const vud::VudMsgRegisterState* r : *msg->registers()) {
          if (WriteRegister({r->page_id(), r->address(), r->value()}) != vud::kErrNone) {
            ok = false;
            break;
          }
        }
      }
      vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
      fbb.Finish(vud::CreateVudMsgRegisterWriteResp(fbb, ok));
      return Answer(req, fbb);
    }
    default:
      return SensorBase::ProcessReq(req);
  }
}

namespace afe::ti {

VudErr PpgSensor::SetLedChannels(
    uint32_t client_id,
    const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels) {
  (void)client_id;
  (void)channels;
  return vud::kErrNotSupported;
}

VudErr PpgSensor::SetGsrEnforce(uint32_t client_id, bool enforce) {
  (void)client_id;
  (void)enforce;
  return vud::kErrNotSupported;
}

VudErr PpgSensor::ProcessReq(vud::VudServerReq* req) {
  switch (req->GetReqType()) {
    case vud::kVudReqSetPpgLedChannels: {
      const vud::VudMsgSetPpgLedChannelsReq* msg = nullptr;
      VudErr err = req->GetMsgReq(&msg);
      if (err != vud::kErrNone) return err;
      // The channel list may be null, and it points into the request's buffer, so an override must
      // copy whatever it needs after this call.
      err = SetLedChannels(msg->client_id(), msg->led_channels());
      if (err != vud::kErrNone) return err;
      vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
      // The response table has no fields; its arrival alone tells the client that the hook
      // succeeded.
      fbb.Finish(vud::CreateVudMsgSetPpgLedChannelsResp(fbb));
      return Answer(req, fbb);
    }
    case vud::kVudReqSetGsrEnforce: {
      const vud::VudMsgSetGsrEnforceReq* msg = nullptr;
      VudErr err = req->GetMsgReq(&msg);
      if (err != vud::kErrNone) return err;
      err = SetGsrEnforce(msg->client_id(), msg->enforce());
      if (err != vud::kErrNone) return err;
      vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
      fbb.Finish(vud::CreateVudMsgSetGsrEnforceResp(fbb));
      return Answer(req, fbb);
    }
    default:
      return HwSensorBase::ProcessReq(req);
  }
}

}  // namespace afe::ti
}  // namespace vek::sensors
