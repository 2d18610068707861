// Sends the display state to the ALS sensor. SendDisplayInfoMsg fills the fields of a
// heap-allocated request and moves it into SendRequest; the request's Finish turns those fields
// into the FlatBuffer payload.
#define PW_LOG_MODULE_NAME "ALS"

#include "vek/sensors/als/client.h"

#include "pw_log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"

namespace vek::sensors::als {

void DisplayInfoReq::Finish() {
  // A repeated call leaves the finished payload as it is.
  if (finished()) return;
  vud::VudFlatBufferBuilder fbb(64);
  // FlatBuffers normally omits scalars equal to their schema default; this writes them too.
  fbb.ForceDefaults(true);
  fbb.Finish(vud::CreateVudMsgDisplayInfoEvent(fbb, brightness, status, refresh_rate));
  SetData(fbb.GetBufferPointer(), fbb.GetSize());
  SetReqType(static_cast<int32_t>(kAlsDisplayInfoReq));
  VudReq::Finish();
}

vud::VudErr AlsClient::SendDisplayInfoMsg(uint8_t status, uint8_t brightness,
                                          uint8_t refresh_rate) {
  ClientRequestPtr<DisplayInfoReq> req(new (vud::kVudHeapMain) ClientRequest<DisplayInfoReq>());
  if (req == nullptr) {
    PW_LOG_ERROR("Failed to create display info message");
    return vud::kErrExhausted;
  }
  req->status = status;
  req->brightness = brightness;
  req->refresh_rate = refresh_rate;
  return SendRequest(std::move(req));
}

}  // namespace vek::sensors::als
