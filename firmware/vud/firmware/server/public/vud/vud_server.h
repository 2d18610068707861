#pragma once

// Servers, the server manager and its dispatch of incoming requests, and
// the server-side request and response objects.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"
#include "vud/vud_transport.h"
#include "vud/vud_tx_msg.h"
#include "vud/vud_work.h"

namespace vud {

struct VudUuid {
  uint32_t w[4];
};

struct VudServerStat {
  char name[32];
  std::atomic<uint64_t> req_count;
  std::atomic<uint64_t> tx_msg_count;
  std::atomic<uint64_t> tx_err_count;
  std::atomic<uint64_t> ap_msg_count;
  std::atomic<uint64_t> ap_wu_msg_count;
  std::atomic<uint64_t> ap_wu_count;
  uint32_t handle;
  char uuid[36];
};

class VudServerReq;
class VudServerResp;

class VudServer : public VudRefCounted {
 public:
  explicit VudServer(const VudUuid* uuid);
  explicit VudServer(uint32_t handle);

  // Handles a request; on success the server has answered (or answers
  // later), on error the manager sends the error response.
  virtual VudErr ProcessReq(VudServerReq* req);

  VudErr SendResp(VudServerReq* req, VudServerResp* resp);
  VudErr SendMsg(VudTransport* transport, VudTxMsg* msg);

  uint32_t handle() const { return handle_; }
  bool has_uuid() const { return has_uuid_; }
  const VudUuid& uuid() const { return uuid_; }
  const char* name() const { return name_; }
  void set_name(const char* name) { name_ = name; }
  VudWorker* worker() const { return worker_.get(); }
  void set_worker(refcount::reffed_ptr<VudWorker> worker) { worker_ = worker; }
  const VudServerStat& stat() const { return stat_; }

 protected:
  VudErr ProcessEchoReq(VudServerReq* req);

 private:
  friend class VudServerMgr;

  const char* name_ = "";
  refcount::reffed_ptr<VudWorker> worker_;
  VudServer* next_ = nullptr;
  VudServer* prev_ = nullptr;
  bool registered_ = false;
  VudUuid uuid_{};
  bool has_uuid_ = false;
  uint32_t handle_ = 0;
  VudServerStat stat_{};
  refcount::reffed_ptr<VudStatRow> stat_row_;
};

// The server manager's own server: handle 1, answers "get server".
class VudServerMgrServer : public VudServer {
 public:
  VudServerMgrServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessGetServerReq(VudServerReq* req);
};

inline constexpr uint32_t kVudServerMgrHandle = 1;

class VudServerMgr {
 public:
  static VudErr Init();
  static void Deinit();

  static VudErr AddServer(VudServer* server);
  static void RemoveServer(VudServer* server);
  static VudErr FindServer(uint32_t handle, refcount::reffed_ptr<VudServer>* out);
  static VudErr FindServer(const VudUuid* uuid, refcount::reffed_ptr<VudServer>* out);

  // The request path of every transport: `msg` is a verified message of
  // type request.
  static VudErr ProcessReq(VudTransport* transport, const VudMsg* msg);
  static void SendErrorResp(VudServer* server, VudServerReq* req, VudErr err);

  static void SetNextHandleForTest(uint32_t handle);

 private:
  static void ProcessReqWorkHandler(void* data);
};

// A request as a server sees it: a verified copy of the request table.
class VudServerReq : public VudRefCounted {
 public:
  static VudErr Create(VudTransport* transport, const VudMsg* msg,
                       refcount::reffed_ptr<VudServerReq>* out);
  // A request from a local request object (finished first), for callers in
  // the firmware that invoke a server directly; it has no transport.
  static VudErr Create(VudReq* req, refcount::reffed_ptr<VudServerReq>* out);
  ~VudServerReq() override;

  int32_t GetReqType() const { return req_->req_type(); }
  int32_t GetReqId() const { return req_->req_id(); }
  int32_t GetServerHandle() const { return req_->server_handle(); }
  const uint8_t* GetMsgReqData() const {
    return req_->data() != nullptr ? req_->data()->data() : nullptr;
  }
  size_t GetMsgReqSize() const { return req_->data() != nullptr ? req_->data()->size() : 0; }
  template <typename T>
  VudErr GetMsgReq(const T** out) const {
    return VudMsgGet(req_->data(), out);
  }
  VudTransport* transport() const { return transport_.get(); }

 private:
  VudServerReq() = default;

  refcount::reffed_ptr<VudTransport> transport_;
  const VudMsgReq* req_ = nullptr;
  uint8_t* buffer_ = nullptr;
  bool holds_slot_ = false;  // counted in the transport's requests in progress
};

template <typename T>
VudErr VudServerReqGetMsg(const VudServerReq* req, const T** out) {
  return req->GetMsgReq(out);
}

// A flush a sensor holds until it can answer it.
struct VudFlushRequest {
  refcount::reffed_ptr<VudServerReq> req;
  bool non_wake_up = false;
  uint64_t client_id = 0;
};

// A response built on the stack.
class VudServerResp {
 public:
  VudServerResp() : fbb_(kVudFbbInitialSize) {}
  VudServerResp(const VudServerResp&) = delete;
  VudServerResp& operator=(const VudServerResp&) = delete;

  void SetRespType(int32_t type) {
    resp_type_ = type;
    has_resp_type_ = true;
  }
  void SetReqId(int32_t id) {
    req_id_ = id;
    has_req_id_ = true;
  }
  void SetErr(VudErr err) {
    err_ = err;
    has_err_ = true;
  }
  void SetData(const void* bytes, size_t size);
  void Finish();
  VudTxMsg* GetMsg();

 private:
  VudFlatBufferBuilder fbb_;
  VudTxMsg msg_;
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data_;
  bool has_data_ = false;
  int32_t resp_type_ = 0;
  bool has_resp_type_ = false;
  int32_t req_id_ = 0;
  bool has_req_id_ = false;
  VudErr err_ = kErrNone;
  bool has_err_ = false;
  bool finished_ = false;
};

}  // namespace vud
