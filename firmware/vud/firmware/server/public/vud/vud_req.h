#pragma once

// The client side of requests: request identifiers and received responses.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"

namespace vud {

class VudReqMgr {
 public:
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

}  // namespace vud
