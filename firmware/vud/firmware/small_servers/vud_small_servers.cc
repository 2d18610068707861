#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_small_servers.h"

#include "pw_log/log.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_time.h"

namespace vud {

using refcount::kAdoptRef;
using refcount::reffed_ptr;

// --- sensor list -------------------------------------------------------------------

VudSensorMgrServer::VudSensorMgrServer(VudSensorListSource* sensors)
    : VudServer(&kVudSensorMgrServerUuid), sensors_(sensors) {
  set_name("Sensor Manager");
}

VudErr VudSensorMgrServer::ProcessReq(VudServerReq* req) {
  switch (req->GetReqType()) {
    case kVudReqSensorList:
      return ProcessSensorListReq(req);
    case kVudReqSensorListStatus:
      return ProcessSensorListStatusReq(req);
    default:
      return VudServer::ProcessReq(req);
  }
}

VudErr VudSensorMgrServer::ProcessSensorListReq(VudServerReq* req) {
  VudVector<reffed_ptr<VudServer>> sensors;
  VudErr err = sensors_->GetSensorServers(&sensors);
  if (err != kErrNone) return err;
  VudVector<int32_t> handles;
  if (handles.resize(sensors.size()) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate sensor handle list for %zu sensors.",
                 static_cast<size_t>(sensors.size()));
    return kErrNoMem;
  }
  for (uint32_t i = 0; i < sensors.size(); ++i) {
    handles[i] = static_cast<int32_t>(sensors[i]->handle());
  }
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgSensorListResp(fbb, fbb.CreateVector(handles.data(), handles.size())));
  VudServerResp resp;
  resp.SetRespType(kVudReqSensorList);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudSensorMgrServer::ProcessSensorListStatusReq(VudServerReq* req) {
  VudStartupMgr* startup = VudStartupMgr::Instance();
  if (startup == nullptr) return kErrNotSupported;
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgGetSensorListStatusResp(fbb, startup->GetVudReady()->GetIsMet()));
  VudServerResp resp;
  resp.SetRespType(kVudReqSensorListStatus);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

// --- sample channels ---------------------------------------------------------------

VudSampleEventChannelServer::VudSampleEventChannelServer(VudSampleChannelRegistry* channels)
    : VudServer(&kVudSampleEventChannelServerUuid), channels_(channels) {
  set_name("Sample event channel");
}

VudErr VudSampleEventChannelServer::ProcessReq(VudServerReq* req) {
  switch (req->GetReqType()) {
    case kVudReqRegSampleChannel:
      return ProcessRegisterReq(req);
    case kVudReqUnregSampleChannel:
      return ProcessUnregisterReq(req);
    default:
      return VudServer::ProcessReq(req);
  }
}

VudErr VudSampleEventChannelServer::ProcessRegisterReq(VudServerReq* req) {
  const VudMsgRegSampleChannelReq* reg = nullptr;
  VudErr err = req->GetMsgReq(&reg);
  if (err != kErrNone) return err;
  uint32_t handle = 0;
  if ((err = channels_->RegisterChannel(req, &handle)) != kErrNone) return err;
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgRegSampleChannelResp(fbb, handle));
  VudServerResp resp;
  resp.SetRespType(kVudReqRegSampleChannel);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  err = SendResp(req, &resp);
  // A client that never learns the handle cannot unregister the channel.
  if (err != kErrNone) (void)channels_->UnregisterChannel(handle);
  return err;
}

VudErr VudSampleEventChannelServer::ProcessUnregisterReq(VudServerReq* req) {
  const VudMsgUnregSampleChannelReq* unreg = nullptr;
  VudErr err = req->GetMsgReq(&unreg);
  if (err != kErrNone) return err;
  if ((err = channels_->UnregisterChannel(unreg->handle())) != kErrNone) return err;
  VudServerResp resp;
  return SendResp(req, &resp);
}

// --- time ----------------------------------------------------------------------------

namespace {
reffed_ptr<VudTimeServer> g_time_server;
}  // namespace

VudErr VudTimeMgr::InitServer() {
  VudTimeServer* server = new (kVudHeapMain) VudTimeServer();
  if (server == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD time server.");
    return kErrNoMem;
  }
  reffed_ptr<VudTimeServer> held(server, kAdoptRef);
  const VudErr err = VudServerMgr::AddServer(server);
  if (err != kErrNone) return err;
  g_time_server = static_cast<reffed_ptr<VudTimeServer>&&>(held);
  return kErrNone;
}

void VudTimeMgr::DeinitServer() {
  if (!g_time_server) return;
  VudServerMgr::RemoveServer(g_time_server.get());
  g_time_server = nullptr;
}

VudTimeServer::VudTimeServer() : VudServer(&kVudTimeServerUuid) { set_name("Time Services"); }

VudErr VudTimeServer::ProcessReq(VudServerReq* req) {
  switch (req->GetReqType()) {
    case kVudReqSyncTime:
      return ProcessSyncTimeReq(req);
    case kVudReqGetTime:
      return ProcessGetTimeReq(req);
    default:
      return VudServer::ProcessReq(req);
  }
}

VudErr VudTimeServer::ProcessSyncTimeReq(VudServerReq* req) {
  const VudMsgSyncTimeReq* sync = nullptr;
  const VudErr err = req->GetMsgReq(&sync);
  if (err != kErrNone) return err;
  VudTimeMgr::SyncAndroidTime(sync->android_time_ns(), sync->sensor_core_time_ns());
  VudServerResp resp;
  return SendResp(req, &resp);
}

VudErr VudTimeServer::ProcessGetTimeReq(VudServerReq* req) {
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgGetTimeResp(fbb, VudGetCurrentTimeNs()));
  VudServerResp resp;
  resp.SetRespType(kVudReqGetTime);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

// --- display information -------------------------------------------------------------

namespace {
reffed_ptr<VudDispInfoServer> g_disp_server;
bool g_disp_server_added = false;
}  // namespace

VudErr VudDispEvent::DispatchDispEvent(const VudDispInfoContent& content) {
  VudEventType* type = VudDispInfoServerMgr::GetDispEventType();
  if (type == nullptr) return kErrInvalidState;
  VudDispEvent* event = new (kVudHeapMain) VudDispEvent(content);
  if (event == nullptr) {
    PW_LOG_ERROR("Failed to allocate a VUD display info event.");
    return kErrNoMem;
  }
  reffed_ptr<VudDispEvent> held(event, kAdoptRef);
  type->Dispatch(event);
  return kErrNone;
}

VudDispInfoServer::VudDispInfoServer() : VudServer(&kVudDispInfoServerUuid) {
  set_name("Display Info Server");
}

VudErr VudDispInfoServer::Init() {
  VudEventType* type = VudEventType::Create(kVudHeapMain);
  if (type == nullptr) {
    PW_LOG_ERROR("Failed to create VUD display event type.");
    return kErrNoMem;
  }
  event_type_.reset(type, kAdoptRef);
  return kErrNone;
}

void VudDispInfoServer::Deinit() { event_type_ = nullptr; }

VudErr VudDispInfoServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqDisplayInfo) return ProcessDisplayInfo(req);
  return VudServer::ProcessReq(req);
}

VudErr VudDispInfoServer::ProcessDisplayInfo(VudServerReq* req) {
  const VudMsgDisplayInfoEvent* info = nullptr;
  const VudErr err = req->GetMsgReq(&info);
  if (err != kErrNone) return err;
  VudServerResp resp;
  if (SendResp(req, &resp) != kErrNone) PW_LOG_ERROR("Failed to send display info response.");
  PW_LOG_DEBUG("Display %u: status %u, refresh rate %u, brightness %u, version %u.",
               static_cast<unsigned>(info->display_id()), static_cast<unsigned>(info->status()),
               static_cast<unsigned>(info->refresh_rate()),
               static_cast<unsigned>(info->brightness()), static_cast<unsigned>(info->version()));
  PW_LOG_DEBUG("Display leakage %f, luma %f, op %u Hz, TE2 %u, PWM mode %d.",
               static_cast<double>(info->display_leakage()),
               static_cast<double>(info->display_luma()), static_cast<unsigned>(info->op_hz()),
               static_cast<unsigned>(info->te2_rate()), static_cast<int>(info->pwm_mode()));

  VudDispInfoContent content{};
  content.display_id = info->display_id();
  content.status = info->status();
  content.refresh_rate = info->refresh_rate();
  content.brightness = info->brightness();
  content.leakage = info->display_leakage();
  content.luma = info->display_luma();
  content.op_hz = info->op_hz();
  content.te2_rate = info->te2_rate();
  content.pwm_mode = info->pwm_mode();
  content.version = info->version();
  if (info->version() >= 1) {
    if (const auto* luma = info->display_luma_arr()) {
      uint32_t n = luma->size();
      if (n > kMaxLuma) {
        PW_LOG_ERROR("Luma array size (=%u) abnormal!", static_cast<unsigned>(n));
        n = kMaxLuma;
      }
      for (uint32_t i = 0; i < n; ++i) content.luma_arr[i] = luma->Get(i);
    }
    if (const auto* leakage = info->display_leakage_arr()) {
      uint32_t n = leakage->size();
      if (n > kMaxLeakage) {
        PW_LOG_ERROR("Leakage array size (=%u) abnormal!", static_cast<unsigned>(n));
        n = kMaxLeakage;
      }
      for (uint32_t i = 0; i < n; ++i) content.leakage_arr[i] = leakage->Get(i);
    }
  }
  if (info->version() >= 2) {
    content.context_bits = info->context_bits();
    content.timestamp_ns = info->timestamp_ns();
  }
  // The client has its answer already: a failed dispatch is only logged,
  // never answered a second time.
  const VudErr dispatched = VudDispEvent::DispatchDispEvent(content);
  if (dispatched != kErrNone) {
    PW_LOG_ERROR("Failed to dispatch display info with error %d.", static_cast<int>(dispatched));
  }
  return kErrNone;
}

VudErr VudDispInfoServerMgr::Init() {
  if (g_disp_server) return kErrAlreadyExists;
  VudDispInfoServer* server = new (kVudHeapMain) VudDispInfoServer();
  if (server == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD display info server.");
    return kErrNoMem;
  }
  g_disp_server.reset(server, kAdoptRef);
  VudErr err = server->Init();
  if (err == kErrNone) err = VudServerMgr::AddServer(server);
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  g_disp_server_added = true;
  return kErrNone;
}

void VudDispInfoServerMgr::Deinit() {
  if (!g_disp_server) return;
  if (g_disp_server_added) VudServerMgr::RemoveServer(g_disp_server.get());
  g_disp_server_added = false;
  g_disp_server->Deinit();
  g_disp_server = nullptr;
}

VudEventType* VudDispInfoServerMgr::GetDispEventType() {
  return g_disp_server ? g_disp_server->event_type() : nullptr;
}

}  // namespace vud
