#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_req.h"

#include <cstring>

#include "pw_log/log.h"

namespace vud {
namespace {
std::atomic<uint32_t> g_next_req_id{1};
}  // namespace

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

}  // namespace vud
