#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_req.h"

#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_time.h"
#include "vud/vud_transport.h"

namespace vud {
namespace {
std::atomic<uint32_t> g_next_req_id{1};
VudMutex* g_callback_mutex = nullptr;
VudMutex* g_sync_callback_mutex = nullptr;
}  // namespace

VudErr VudReqMgr::Init() {
  if (g_callback_mutex == nullptr) {
    VudErr err = VudMutex::Create(kVudHeapMain, &g_callback_mutex);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to create callback mutex with error %d.", static_cast<int>(err));
      return err;
    }
  }
  if (g_sync_callback_mutex == nullptr) {
    VudErr err = VudMutex::Create(kVudHeapLowPower, &g_sync_callback_mutex);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to create sync callback response mutex with error %d.",
                   static_cast<int>(err));
      return err;
    }
  }
  return kErrNone;
}

void VudReqMgr::Deinit() {
  VudMutex::Destroy(&g_sync_callback_mutex);
  VudMutex::Destroy(&g_callback_mutex);
}

VudMutex* VudReqMgr::callback_mutex() { return g_callback_mutex; }

uint32_t VudReqMgr::AssignReqId() {
  uint32_t id = g_next_req_id.fetch_add(1, std::memory_order_relaxed);
  while (id == 0) id = g_next_req_id.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void VudReqMgr::SetNextReqIdForTest(uint32_t id) { g_next_req_id.store(id); }

VudResp::~VudResp() { VudFree(copy_); }

VudErr VudResp::SetData(const void* bytes, size_t size) {
  const VudMsgResp* resp = nullptr;
  VudErr err = VudMsgGet(bytes, size, &resp);
  if (err != kErrNone) {
    resp_ = nullptr;
    err_ = err;
    return err;
  }
  resp_ = resp;
  buffer_ = bytes;
  size_ = size;
  err_ = static_cast<VudErr>(resp->err());
  return kErrNone;
}

VudErr VudResp::CopyData(const void* bytes, size_t size) {
  if (bytes == nullptr || size == 0) {
    PW_LOG_ERROR("No response data.");
    return kErrInvalidMsg;
  }
  auto* copy = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(size)));
  if (copy == nullptr) {
    PW_LOG_ERROR("Failed to allocate buffer of size %zu.", size);
    return kErrNoMem;
  }
  std::memcpy(copy, bytes, size);
  VudFree(copy_);
  copy_ = copy;
  return SetData(copy_, size);
}

VudErr VudResp::Copy(const VudResp& other) {
  if (other.err_ != kErrNone || other.resp_ == nullptr) {
    err_ = other.err_;
    return kErrNone;
  }
  return CopyData(other.buffer_, other.size_);
}

// --- VudReq ------------------------------------------------------------------

VudReq::VudReq() : fbb_(kVudFbbInitialSize) {}

VudReq::~VudReq() {
  // A request dropped while still pending must not stay on its client's
  // list for a late response to find.
  if (client_) client_->CancelRequest(this);
}

void VudReq::SetData(const void* bytes, size_t size) {
  if (finished_) return;
  data_ = fbb_.CreateVector(static_cast<const uint8_t*>(bytes), size);
  has_data_ = true;
}

void VudReq::Finish() {
  if (finished_) return;
  req_id_ = static_cast<int32_t>(VudReqMgr::AssignReqId());
  VudMsgReqBuilder builder(fbb_);
  builder.add_req_id(req_id_);
  if (has_req_type_) builder.add_req_type(req_type_);
  if (has_server_handle_) builder.add_server_handle(server_handle_);
  if (has_data_) builder.add_data(data_);
  fbb_.Finish(builder.Finish());
  msg_.SetMsgType(VudMsgType::Req);
  msg_.SetData(fbb_.GetBufferPointer(), fbb_.GetSize());
  msg_.SetNonWakeUp(non_wake_up_);
  finished_ = true;
}

void VudReq::InvokeCallback(const VudResp* resp) {
  VudMutex* mutex = VudReqMgr::callback_mutex();
  PW_CHECK_NOTNULL(mutex, "Request callbacks need VudReqMgr::Init.");
  {
    VudLockGuard lock(mutex);
    if (callback_invoked_) return;
    callback_invoked_ = true;
  }
  if (callback_ != nullptr) callback_(this, resp, context_);
}

void VudReq::Cancel(VudErr err) {
  if (client_) client_->CancelRequest(this);
  VudResp empty;
  empty.set_err(err);
  InvokeCallback(&empty);
}

// --- VudReqSyncCallback ------------------------------------------------------

void VudReqSyncCallback::SetReq(VudReq* req) {
  req_ = req;
  req->callback_ = &CallbackFn;
  req->context_ = this;
}

void VudReqSyncCallback::CallbackFn(VudReq* req, const VudResp* resp, void* context) {
  static_cast<VudReqSyncCallback*>(context)->Callback(req, resp);
}

void VudReqSyncCallback::Callback(VudReq*, const VudResp* resp) {
  VudLockGuard lock(g_sync_callback_mutex);
  if (resp != nullptr) {
    VudErr err = Copy(*resp);
    if (err != kErrNone) set_err(err);
  }
  done_ = true;
  cv_.Signal();
}

VudErr VudReqSyncCallback::Wait(uint64_t timeout_ns) {
  if (req_ == nullptr) {
    PW_LOG_ERROR("Synchronous request callback has no associated request.");
    return kErrInvalidState;
  }
  const uint64_t deadline = timeout_ns == 0 ? 0 : VudGetCurrentTimeNs() + timeout_ns;
  VudLockGuard lock(g_sync_callback_mutex);
  while (!done_) {
    if (deadline == 0 || cancelled_) {
      // Once cancelled the callback is sure to run: wait for it to finish
      // with this object.
      cv_.wait(*g_sync_callback_mutex);
      continue;
    }
    const uint64_t now = VudGetCurrentTimeNs();
    if (now >= deadline) {
      cancelled_ = true;
      lock.unlock();
      req_->Cancel(kErrTimeout);
      lock.lock();
      continue;
    }
    (void)cv_.wait_for(*g_sync_callback_mutex, deadline - now);
  }
  return err();
}

}  // namespace vud
