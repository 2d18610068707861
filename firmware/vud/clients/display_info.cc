// Builds display information requests and sends them through a sensor client: the sender fills in
// the fields, and Finish serialises them once, so a repeated call changes nothing.
#define PW_LOG_MODULE_NAME "VUD"

#include "vek/sensors/display_info.h"

#include "pw_log/log.h"
#include "vud/vud_mem.h"

namespace vek::sensors {

void DisplayInfoReq::Finish() {
  if (finished()) return;
  vud::VudFlatBufferBuilder fbb(64);
  // Without this, FlatBuffers leaves out fields that equal their schema default.
  fbb.ForceDefaults(true);
  fbb.Finish(vud::CreateVudMsgDisplayInfoEvent(fbb, brightness, status, refresh_rate));
  SetData(fbb.GetBufferPointer(), fbb.GetSize());
  SetReqType(static_cast<int32_t>(vud::kVudReqDisplayInfo));
  VudReq::Finish();
}

vud::VudErr SendDisplayInfo(ClientCore& client, uint8_t status, uint32_t brightness,
                            uint32_t refresh_rate) {
  ClientRequestPtr<DisplayInfoReq> req(new (vud::kVudHeapMain) ClientRequest<DisplayInfoReq>());
  if (req == nullptr) {
    PW_LOG_ERROR("Failed to create display info message");
    return vud::kErrExhausted;
  }
  req->status = status;
  req->brightness = brightness;
  req->refresh_rate = refresh_rate;
  return client.SendRequest(std::move(req));
}

}  // namespace vek::sensors
