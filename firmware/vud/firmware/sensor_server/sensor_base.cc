#include "vek/sensors/sensor_base.h"

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_sensor_mgr.h"

namespace vek::sensors {

using vud::VudErr;

VudErr SensorBase::Init(vud::VudRegistryNode* node) {
  VudErr err = vud::VudSensor::Init(node);
  if (err != vud::kErrNone) return err;
  return vud::VudSensorMgr::AddSensor(this);
}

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
      vud::VudVector<flatbuffers::Offset<vud::VudMsgRegister>> offsets;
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
      err = SetLedChannels(msg->client_id(), msg->led_channels());
      if (err != vud::kErrNone) return err;
      vud::VudFlatBufferBuilder fbb(vud::kVudFbbInitialSize);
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
