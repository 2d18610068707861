#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_server.h"

#include <cstdio>
#include <cstring>

#include "pw_log/log.h"
#include "vek/log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_mutex.h"
#include "vud/vud_power_mgr.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kServerStatFields[] = {
    VUD_STAT_FIELD(VudServerStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudServerStat, req_count, "req_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudServerStat, tx_msg_count, "tx_msg_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudServerStat, tx_err_count, "tx_err_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudServerStat, ap_msg_count, "ap_msg_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudServerStat, ap_wu_msg_count, "ap_wu_msg_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudServerStat, ap_wu_count, "ap_wu_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudServerStat, handle, "handle", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudServerStat, uuid, "uuid", kVudStatTypeString, kVudStatValue),
};
constexpr VudStatRecDesc kServerStatDesc = VUD_STAT_REC_DESC(VudServerStat, kServerStatFields);

struct ServerMgrState {
  VudMutex* mutex = nullptr;
  VudServer* head = nullptr;
  uint32_t next_handle = 2;
  refcount::reffed_ptr<VudWorker> worker;
  refcount::reffed_ptr<VudStatTable> table;
  refcount::reffed_ptr<VudServer> server;
};
ServerMgrState g_mgr;

// The payload of a queued request: one reference on each.
struct ReqWork {
  VudServer* server;
  VudServerReq* req;
};

}  // namespace

// --- VudServer ---------------------------------------------------------------

VudServer::VudServer(const VudUuid* uuid) : worker_(g_mgr.worker) {
  if (uuid != nullptr) {
    uuid_ = *uuid;
    has_uuid_ = true;
  }
}

VudServer::VudServer(uint32_t handle) : worker_(g_mgr.worker), handle_(handle) {}

VudErr VudServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqEcho) return ProcessEchoReq(req);
  PW_LOG_ERROR("Received unsupported VUD request type %d.", static_cast<int>(req->GetReqType()));
  return kErrNotSupported;
}

VudErr VudServer::ProcessEchoReq(VudServerReq* req) {
  const VudMsgEchoReq* echo = nullptr;
  VudErr err = req->GetMsgReq(&echo);
  if (err != kErrNone) return err;
  VudServerResp resp;
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data;
  if (echo->data() != nullptr) data = fbb.CreateVector(echo->data()->data(), echo->data()->size());
  VudMsgEchoRespBuilder b(fbb);
  if (echo->data() != nullptr) b.add_data(data);
  fbb.Finish(b.Finish());
  resp.SetRespType(kVudReqEcho);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudServer::SendResp(VudServerReq* req, VudServerResp* resp) {
  resp->SetReqId(req->GetReqId());
  return SendMsg(req->transport(), resp->GetMsg());
}

VudErr VudServer::SendMsg(VudTransport* transport, VudTxMsg* msg) {
  if (transport == nullptr) {
    // A local request has nobody to answer.
    stat_.tx_err_count.fetch_add(1, std::memory_order_relaxed);
    return kErrUnavailable;
  }
  if (transport->kind() == kVudTransportKindAp) {
    stat_.ap_msg_count.fetch_add(1, std::memory_order_relaxed);
    if (!msg->non_wake_up()) stat_.ap_wu_msg_count.fetch_add(1, std::memory_order_relaxed);
    // The first message to a suspended application processor wakes it; the
    // transport records the wake once the message is on its way.
    VudPowerMgrInst* power = VudPowerMgr::Instance();
    if (power != nullptr && power->state() == kVudApPowerSuspend && !power->woken_by_framework()) {
      stat_.ap_wu_count.fetch_add(1, std::memory_order_relaxed);
      vek::log::LogApWakeUpTriggerEventFromVud(stat_.name);
    }
  }
  VudErr err = transport->SendMsg(msg);
  if (err == kErrNone) {
    stat_.tx_msg_count.fetch_add(1, std::memory_order_relaxed);
  } else {
    stat_.tx_err_count.fetch_add(1, std::memory_order_relaxed);
  }
  return err;
}

// --- VudServerMgrServer ------------------------------------------------------

VudServerMgrServer::VudServerMgrServer() : VudServer(kVudServerMgrHandle) {
  set_name("Server Manager");
}

VudErr VudServerMgrServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqGetServer) return ProcessGetServerReq(req);
  return VudServer::ProcessReq(req);
}

VudErr VudServerMgrServer::ProcessGetServerReq(VudServerReq* req) {
  const VudMsgGetServerReq* get = nullptr;
  VudErr err = req->GetMsgReq(&get);
  if (err != kErrNone) return err;
  if (get->server_uuid() == nullptr) {
    PW_LOG_ERROR("No server UUID specified.");
    return kErrInvalidMsg;
  }
  if (get->server_uuid()->size() < sizeof(VudUuid)) {
    PW_LOG_ERROR("Server UUID size of %zu too small.",
                 static_cast<size_t>(get->server_uuid()->size()));
    return kErrInvalidMsg;
  }
  VudUuid uuid;
  std::memcpy(&uuid, get->server_uuid()->data(), sizeof(uuid));
  refcount::reffed_ptr<VudServer> found;
  err = VudServerMgr::FindServer(&uuid, &found);
  if (err != kErrNone) return err;

  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  fbb.Finish(CreateVudMsgGetServerResp(fbb, static_cast<int32_t>(found->handle())));
  VudServerResp resp;
  resp.SetRespType(kVudReqGetServer);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

// --- VudServerMgr ------------------------------------------------------------

VudErr VudServerMgr::Init() {
  VudErr err = VudMutex::Create(kVudHeapMain, &g_mgr.mutex);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create server list mutex with error %d.", static_cast<int>(err));
    Deinit();
    return err;
  }
  g_mgr.next_handle = 2;
  err = VudWorkMgr::GetDefaultWorker(&g_mgr.worker);
  if (err == kErrNone) err = VudStatMgr::AddTable("server_stat", &kServerStatDesc, &g_mgr.table);
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  auto* server = new VudServerMgrServer();
  if (server == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD server manager server.");
    Deinit();
    return kErrNoMem;
  }
  g_mgr.server = refcount::AdoptRef<VudServer>(server);
  err = AddServer(server);
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  return kErrNone;
}

void VudServerMgr::Deinit() {
  if (g_mgr.server) {
    RemoveServer(g_mgr.server.get());
    g_mgr.server = nullptr;
  }
  if (g_mgr.table) {
    VudStatMgr::RemoveTable(g_mgr.table.get());
    g_mgr.table = nullptr;
  }
  g_mgr.worker = nullptr;
  VudMutex::Destroy(&g_mgr.mutex);
  g_mgr.head = nullptr;
}

void VudServerMgr::SetNextHandleForTest(uint32_t handle) { g_mgr.next_handle = handle; }

VudErr VudServerMgr::AddServer(VudServer* server) {
  server->AddRef();
  {
    VudLockGuard lock(g_mgr.mutex);
    if (server->handle_ == 0) {
      server->handle_ = g_mgr.next_handle++;
      // Handles wrap past the fixed ones, never to 0 or 1.
      if (g_mgr.next_handle < 2) g_mgr.next_handle = 2;
    }
    server->prev_ = nullptr;
    server->next_ = g_mgr.head;
    if (g_mgr.head != nullptr) g_mgr.head->prev_ = server;
    g_mgr.head = server;
    server->registered_ = true;
  }
  VudServerStat& st = server->stat_;
  if (server->name_ != nullptr && server->name_[0] != '\0') {
    std::snprintf(st.name, sizeof(st.name), "%s", server->name_);
  } else {
    std::snprintf(st.name, sizeof(st.name), "server %u", static_cast<unsigned>(server->handle_));
  }
  st.handle = server->handle_;
  const VudUuid& u = server->uuid_;
  std::snprintf(st.uuid, sizeof(st.uuid), "%08x-%08x-%08x-%08x", static_cast<unsigned>(u.w[0]),
                static_cast<unsigned>(u.w[1]), static_cast<unsigned>(u.w[2]),
                static_cast<unsigned>(u.w[3]));
  VudErr err = g_mgr.table->AddRow(&server->stat_, &server->stat_row_);
  if (err != kErrNone) {
    RemoveServer(server);
    return err;
  }
  return kErrNone;
}

void VudServerMgr::RemoveServer(VudServer* server) {
  bool was_registered = false;
  {
    VudLockGuard lock(g_mgr.mutex);
    if (server->registered_) {
      if (server->prev_ != nullptr) {
        server->prev_->next_ = server->next_;
      } else {
        g_mgr.head = server->next_;
      }
      if (server->next_ != nullptr) server->next_->prev_ = server->prev_;
      server->next_ = server->prev_ = nullptr;
      server->registered_ = false;
      was_registered = true;
    }
  }
  if (server->stat_row_) {
    if (server->stat_row_->table() != nullptr)
      server->stat_row_->table()->RemoveRow(server->stat_row_.get());
    server->stat_row_ = nullptr;
  }
  if (was_registered) server->Unref();
}

VudErr VudServerMgr::FindServer(uint32_t handle, refcount::reffed_ptr<VudServer>* out) {
  VudLockGuard lock(g_mgr.mutex);
  for (VudServer* s = g_mgr.head; s != nullptr; s = s->next_) {
    if (s->handle_ == handle) {
      out->reset(s);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

VudErr VudServerMgr::FindServer(const VudUuid* uuid, refcount::reffed_ptr<VudServer>* out) {
  VudLockGuard lock(g_mgr.mutex);
  for (VudServer* s = g_mgr.head; s != nullptr; s = s->next_) {
    if (s->has_uuid_ && std::memcmp(&s->uuid_, uuid, sizeof(VudUuid)) == 0) {
      out->reset(s);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

void VudServerMgr::ProcessReqWorkHandler(void* data) {
  auto* work = static_cast<ReqWork*>(data);
  refcount::reffed_ptr<VudServer> server = refcount::AdoptRef(work->server);
  refcount::reffed_ptr<VudServerReq> req = refcount::AdoptRef(work->req);
  VudErr err = server->ProcessReq(req.get());
  if (err != kErrNone) SendErrorResp(server.get(), req.get(), err);
}

VudErr VudServerMgr::ProcessReq(VudTransport* transport, const VudMsg* msg) {
  refcount::reffed_ptr<VudServerReq> req;
  VudErr err = VudServerReq::Create(transport, msg, &req);
  if (err != kErrNone) return err;

  refcount::reffed_ptr<VudServer> server;
  err = FindServer(static_cast<uint32_t>(req->GetServerHandle()), &server);
  if (err == kErrNone) {
    server->stat_.req_count.fetch_add(1, std::memory_order_relaxed);
    if (server->worker_) {
      ReqWork work{server.get(), req.get()};
      err = server->worker_->Enqueue(&ProcessReqWorkHandler, static_cast<const void*>(&work),
                                     sizeof(work));
      if (err == kErrNone) {
        // The queued item owns these references now.
        server.release();
        req.release();
      }
    } else {
      err = server->ProcessReq(req.get());
    }
  }
  if (err != kErrNone) SendErrorResp(server.get(), req.get(), err);
  return kErrNone;
}

void VudServerMgr::SendErrorResp(VudServer* server, VudServerReq* req, VudErr err) {
  VudServer* via = server != nullptr ? server : g_mgr.server.get();
  if (via == nullptr) return;
  VudServerResp resp;
  resp.SetErr(err);
  (void)via->SendResp(req, &resp);
}

// --- VudServerReq ------------------------------------------------------------

VudServerReq::~VudServerReq() {
  if (holds_slot_) transport_->EndReq();
  VudFree(buffer_);
}

VudErr VudServerReq::Create(VudReq* local, refcount::reffed_ptr<VudServerReq>* out) {
  local->Finish();
  VudTxMsg* msg = local->msg();
  const VudMsg* root = nullptr;
  VudErr err = VudMsgGet(msg->GetBufferPointer(), msg->GetSize(), &root);
  if (err != kErrNone) return err;
  return Create(nullptr, root, out);
}

VudErr VudServerReq::Create(VudTransport* transport, const VudMsg* msg,
                            refcount::reffed_ptr<VudServerReq>* out) {
  auto* raw = new VudServerReq();
  if (raw == nullptr) {
    PW_LOG_ERROR("Failed to create VUD server request.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudServerReq> req = refcount::AdoptRef(raw);
  req->transport_.reset(transport);
  // Requests from the application processor hold a place on their
  // transport until they are finished, so a peer that sends faster than the
  // servers answer cannot queue work without bound.
  if (transport != nullptr && transport->kind() == kVudTransportKindAp) {
    if (!transport->TryBeginReq()) {
      VudTransportMgr::msg_stat().rx_req_drop_count.fetch_add(1, std::memory_order_relaxed);
      PW_LOG_ERROR("Too many VUD requests in progress on one transport (%u); request dropped.",
                   static_cast<unsigned>(VudTransport::kMaxReqsInProgress));
      return kErrNoSpace;
    }
    req->holds_slot_ = true;
  }
  const flatbuffers::Vector<uint8_t>* data = msg->data();
  if (data == nullptr || data->size() == 0) {
    PW_LOG_ERROR("No VUD message data.");
    return kErrInvalidMsg;
  }
  const VudMsgReq* root = nullptr;
  if (VudMsgGet(data, &root) != kErrNone) {
    PW_LOG_ERROR("Malformed VUD request message.");
    return kErrInvalidMsg;
  }
  req->buffer_ = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(data->size())));
  if (req->buffer_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate VUD request message storage.");
    return kErrNoMem;
  }
  std::memcpy(req->buffer_, data->data(), data->size());
  req->req_ = GetVudMsgReq(req->buffer_);
  *out = req;
  return kErrNone;
}

// --- VudServerResp -----------------------------------------------------------

void VudServerResp::SetData(const void* bytes, size_t size) {
  if (finished_) return;
  data_ = fbb_.CreateVector(static_cast<const uint8_t*>(bytes), size);
  has_data_ = true;
}

void VudServerResp::Finish() {
  if (finished_) return;
  VudMsgRespBuilder b(fbb_);
  if (has_resp_type_) b.add_resp_type(resp_type_);
  if (has_req_id_) b.add_req_id(req_id_);
  if (has_err_) b.add_err(static_cast<VudMsgReqErr>(err_));
  if (has_data_) b.add_data(data_);
  fbb_.Finish(b.Finish());
  msg_.SetMsgType(VudMsgType::Resp);
  msg_.SetData(fbb_.GetBufferPointer(), fbb_.GetSize());
  msg_.Finish();
  finished_ = true;
}

VudTxMsg* VudServerResp::GetMsg() {
  Finish();
  return &msg_;
}

}  // namespace vud
