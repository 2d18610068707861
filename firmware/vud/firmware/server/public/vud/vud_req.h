#pragma once

// The client side of requests: request objects and identifiers, received
// responses, callbacks and synchronous waiting, and the request builders the
// firmware's own clients use.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_tx_msg.h"

namespace vud {

class VudReq;
class VudResp;
class VudTransportClient;

class VudReqMgr {
 public:
  // Creates the callback mutex and the synchronous-callback mutex; does
  // nothing when they exist.
  static VudErr Init();
  static void Deinit();
  // Serialises the exactly-once check of request callbacks.
  static VudMutex* callback_mutex();
  // The next request identifier; 0 is never handed out.
  static uint32_t AssignReqId();
  static void SetNextReqIdForTest(uint32_t id);
};

// A response as a client sees it.
class VudResp : public VudBase {
 public:
  VudResp() = default;
  VudResp(const VudResp&) = delete;
  VudResp& operator=(const VudResp&) = delete;
  virtual ~VudResp();

  // Verifies `bytes` as a response without copying them.
  VudErr SetData(const void* bytes, size_t size);
  // Verifies an owned copy of `bytes`.
  VudErr CopyData(const void* bytes, size_t size);
  VudErr Copy(const VudResp& other);

  int32_t GetReqId() const { return resp_ != nullptr ? resp_->req_id() : 0; }
  VudErr err() const { return err_; }
  void set_err(VudErr err) { err_ = err; }
  const VudMsgResp* msg_resp() const { return resp_; }
  template <typename T>
  VudErr GetMsgResp(const T** out) const {
    if (resp_ == nullptr) return kErrInvalidState;
    return VudMsgGet(resp_->data(), out);
  }

 private:
  const VudMsgResp* resp_ = nullptr;
  const void* buffer_ = nullptr;
  uint8_t* copy_ = nullptr;
  size_t size_ = 0;
  VudErr err_ = kErrInvalidState;
};

template <typename T>
VudErr VudRespGetMsg(const VudResp* resp, const T** out) {
  return resp->GetMsgResp(out);
}

// Called once per request with its response, or with an empty response
// carrying the error when the request is cancelled or times out.
using VudReqCallback = void (*)(VudReq* req, const VudResp* resp, void* context);

// A request as a client builds and sends it. The caller keeps the object
// alive until its callback ran.
class VudReq : public VudRefCounted {
 public:
  VudReq();
  ~VudReq() override;

  // Assigns the request identifier and finishes the request message (once).
  // Subclasses build their payload first and then call this.
  virtual void Finish();

  void SetReqType(int32_t type) {
    req_type_ = type;
    has_req_type_ = true;
  }
  void SetServerHandle(uint32_t handle) {
    server_handle_ = static_cast<int32_t>(handle);
    has_server_handle_ = true;
  }
  void SetNonWakeUp(bool non_wake_up) { non_wake_up_ = non_wake_up; }
  // Copies `bytes` into the request's payload (before Finish only).
  void SetData(const void* bytes, size_t size);
  VudFlatBufferBuilder& GetBuilder() { return fbb_; }

  // Runs the callback unless it already ran.
  void InvokeCallback(const VudResp* resp);
  // Takes the request off its client's pending list and runs the callback
  // with an empty response carrying `err`.
  void Cancel(VudErr err);

  bool finished() const { return finished_; }
  int32_t req_id() const { return req_id_; }
  int32_t req_type() const { return req_type_; }
  VudTxMsg* msg() { return &msg_; }
  VudTransportClient* client() const { return client_.get(); }

 private:
  friend class VudTransportClient;
  friend class VudReqSyncCallback;

  VudFlatBufferBuilder fbb_;
  VudTxMsg msg_;
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data_;
  bool has_data_ = false;
  bool finished_ = false;
  bool non_wake_up_ = false;
  int32_t req_id_ = 0;
  int32_t req_type_ = 0;
  bool has_req_type_ = false;
  int32_t server_handle_ = 0;
  bool has_server_handle_ = false;
  VudReq* next_ = nullptr;
  VudReqCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool callback_invoked_ = false;
  refcount::reffed_ptr<VudTransportClient> client_;
};

// Waits for the response of one request; receives a copy of it.
class VudReqSyncCallback : public VudResp {
 public:
  VudReqSyncCallback() = default;

  // Binds this object as the callback of `req`.
  void SetReq(VudReq* req);
  // Waits until the response arrived: forever when `timeout_ns` is 0, else
  // at most `timeout_ns`, after which the request is cancelled with
  // kErrTimeout. The result is in err() and the response.
  VudErr Wait(uint64_t timeout_ns);

  static void CallbackFn(VudReq* req, const VudResp* resp, void* context);
  void Callback(VudReq* req, const VudResp* resp);

  bool done() const { return done_; }
  bool cancelled() const { return cancelled_; }

 private:
  VudConditionVariable cv_;
  bool done_ = false;
  bool cancelled_ = false;
  VudReq* req_ = nullptr;
};

}  // namespace vud
