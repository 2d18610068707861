// Looks up a server's handle with a blocking request to the server manager, and encodes the typed
// requests that clients then send to such a handle. Each Finish here writes the request's fields
// into a FlatBuffer payload, hands it over with SetData and ends in VudReq::Finish; it does
// nothing once the request is finished, so fields must be set before that. The LED channel request
// instead collects its entries one by one in a builder it keeps as a member.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_client.h"

#include <cstring>

#include "pw_log/log.h"

namespace vud {
namespace {

// Builds the payload with every field present, defaults included, so the
// peer never has to guess a default of its own.
template <typename Build>
void FinishPayload(VudReq* req, Build build) {
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.ForceDefaults(true);
  build(fbb);
  req->SetData(fbb.GetBufferPointer(), fbb.GetSize());
}

}  // namespace

// Blocks until the manager answers or kVudGetServerTimeoutNs runs out. *handle is written only on
// success, so the caller's old value survives an error.
VudErr VudClientGetServer(VudTransportClient* client, const VudUuid* uuid, uint32_t* handle) {
  auto req = refcount::AdoptRef(new (kVudHeapMain) VudReq());
  if (!req) return kErrNoMem;
  {
    VudFlatBufferBuilder fbb(kVudFbbInitialSize);
    auto bytes = fbb.CreateVector(reinterpret_cast<const uint8_t*>(uuid), sizeof(VudUuid));
    fbb.Finish(CreateVudMsgGetServerReq(fbb, bytes));
    req->SetData(fbb.GetBufferPointer(), fbb.GetSize());
  }
  req->SetReqType(kVudReqGetServer);
  // The wanted server's own handle is not known yet, so the look-up goes to the manager's fixed
  // one.
  req->SetServerHandle(kVudServerMgrHandle);

  VudAutoHighPowerMemoryVote vote;
  VudReqSyncCallback sync;
  VudErr err = client->SendRequest(req.get(), &VudReqSyncCallback::CallbackFn, &sync);
  // A failed send never runs the callback, so waiting on sync would be pointless.
  if (err != kErrNone) {
    PW_LOG_ERROR("Error sending request: %d.", static_cast<int>(err));
    return err;
  }
  err = sync.Wait(kVudGetServerTimeoutNs);
  const VudMsgGetServerResp* resp = nullptr;
  if (err == kErrNone) err = VudRespGetMsg(&sync, &resp);
  if (err != kErrNone) {
    PW_LOG_ERROR("Error getting server: %d.", static_cast<int>(err));
    return err;
  }
  *handle = static_cast<uint32_t>(resp->server_handle());
  return kErrNone;
}

void VudStartSamplingReq::Finish() {
  if (finished()) return;
  FinishPayload(this, [this](flatbuffers::FlatBufferBuilder& fbb) {
    fbb.Finish(CreateVudMsgStartSamplingReq(
        fbb, reporting_mode, period_ns, max_latency_ns, enable_src, passive, non_wake_up,
        channel_handle, direct_token, direct_sensor_type, transform_level, client_id, android_time,
        low_power_memory, include_runtime_bias, unrestricted_period, report_format, sampling_id));
  });
  VudReq::Finish();
}

void VudStopSamplingReq::Finish() {
  if (finished()) return;
  FinishPayload(this, [this](flatbuffers::FlatBufferBuilder& fbb) {
    fbb.Finish(CreateVudMsgStopSamplingReq(fbb, sampling_id));
  });
  VudReq::Finish();
}

VudSetPpgLedChannelsReq::~VudSetPpgLedChannelsReq() { VudFree(channels_); }

// Allocates before freeing, so running out of memory leaves the earlier list usable. One slot is
// allocated even for n == 0, because a non-null channels_ is what tells an empty list from no list
// at all.
VudErr VudSetPpgLedChannelsReq::BuildChannelList(uint32_t n) {
  auto* list = static_cast<flatbuffers::Offset<VudPpgLedChannel>*>(VudAlloc(
      kVudHeapMain,
      static_cast<uint32_t>(sizeof(flatbuffers::Offset<VudPpgLedChannel>) * (n == 0 ? 1 : n))));
  if (list == nullptr) return kErrNoMem;
  VudFree(channels_);
  channels_ = list;
  reserved_ = n;
  added_ = 0;
  return kErrNone;
}

// Encodes the entry into payload_'s builder at once; channels_ keeps only its offset there.
VudErr VudSetPpgLedChannelsReq::AddChannel(uint32_t led_type, uint32_t channel_category_mask) {
  if (channels_ == nullptr) return kErrUnavailable;
  if (added_ >= reserved_) return kErrOutOfRange;
  payload_.builder().ForceDefaults(true);
  channels_[added_++] = CreateVudPpgLedChannel(payload_.builder(), led_type, channel_category_mask);
  return kErrNone;
}

// Returns unfinished while slots are open: with 2 reserved and 1 added nothing is built, and the
// caller may add the other and call again.
void VudSetPpgLedChannelsReq::Finish() {
  if (finished()) return;
  // Without a channel list the request carries the client id alone (it
  // ends the client's LED request).
  if (channels_ != nullptr && added_ != reserved_) return;
  VudFlatBufferBuilder& fbb = payload_.builder();
  fbb.ForceDefaults(true);
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<VudPpgLedChannel>>> list;
  // FlatBuffers forbids creating a vector while a table is open, so this must precede
  // GetTableBuilder.
  if (channels_ != nullptr) list = fbb.CreateVector(channels_, added_);
  VudMsgSetPpgLedChannelsReqBuilder& table = payload_.GetTableBuilder();
  table.add_client_id(client_id);
  if (channels_ != nullptr) table.add_led_channels(list);
  payload_.Finish();
  SetData(payload_.GetBufferPointer(), payload_.GetSize());
  VudReq::Finish();
}

void VudSetGsrEnforceReq::Finish() {
  if (finished()) return;
  FinishPayload(this, [this](flatbuffers::FlatBufferBuilder& fbb) {
    fbb.Finish(CreateVudMsgSetGsrEnforceReq(fbb, client_id, enforce));
  });
  SetReqType(kVudReqSetGsrEnforce);
  VudReq::Finish();
}

VudErr StopSensorSamplingAsyncIgnoreResponse(VudTransportClient* client, uint32_t server_handle,
                                             uint32_t sampling_id) {
  auto* req = new (kVudHeapMain) VudStopSamplingReq();
  if (req == nullptr) return kErrNoMem;
  req->SetReqType(kVudReqStopSampling);
  req->SetServerHandle(server_handle);
  req->sampling_id = sampling_id;
  // The callback owns the creation reference.
  VudErr err = client->SendRequest(
      req, [](VudReq* r, const VudResp*, void*) { r->Unref(); }, static_cast<void*>(nullptr));
  // The callback did not run, so the creation reference is dropped here instead.
  if (err != kErrNone) req->Unref();
  return err;
}

}  // namespace vud
