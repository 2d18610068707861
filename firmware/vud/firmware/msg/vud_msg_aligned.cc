// Gives message bytes a properly aligned address, borrowing the caller's memory when it already
// fits and owning a heap copy otherwise.
#define PW_LOG_MODULE_NAME "VUD"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"

namespace vud {

VudMsgAlignedBytes::~VudMsgAlignedBytes() { VudFree(copy_); }

VudErr VudMsgAlignedBytes::Set(const void* bytes, size_t size) {
  // The old state is dropped first, so a failed call leaves null data and size zero.
  VudFree(copy_);
  copy_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  if (bytes == nullptr || size == 0 || VudMsgIsAligned(bytes)) {
    data_ = bytes;
    size_ = size;
    return kErrNone;
  }
  if (size != static_cast<uint32_t>(size)) return kErrInvalidMsg;
  copy_ = VudAlloc(kVudHeapMain, static_cast<uint32_t>(size));
  if (copy_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate %zu bytes to align a VUD message.", size);
    return kErrNoMem;
  }
  std::memcpy(copy_, bytes, size);
  data_ = copy_;
  size_ = size;
  return kErrNone;
}

}  // namespace vud
