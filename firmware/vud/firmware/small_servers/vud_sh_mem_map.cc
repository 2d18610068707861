#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_sh_mem_map.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"
#include "vud/vud_tx_msg.h"

namespace vud {

VudErr VudServerShMemMapEmulated::MapRange(int32_t offset, size_t size, VudShMemRange* out) {
  if (offset < 0 || static_cast<uint64_t>(offset) + size > this->size()) {
    PW_LOG_ERROR("Invalid memory range, offset = %d, size = %zu.", static_cast<int>(offset), size);
    return kErrOutOfRange;
  }
  auto* buffer = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate a mapped memory range buffer of size %zu.", size);
    return kErrNoMem;
  }
  std::memset(buffer, 0, size);
  out->buffer = buffer;
  out->size = static_cast<uint32_t>(size);
  out->offset = offset;
  return kErrNone;
}

void VudServerShMemMapEmulated::UnmapRange(VudShMemRange* range) {
  VudFree(range->buffer);
  range->buffer = nullptr;
  range->size = 0;
}

VudErr VudServerShMemMapEmulated::Flush(const VudShMemRange* range, uint32_t offset,
                                        uint32_t size) {
  if (range->buffer == nullptr || static_cast<uint64_t>(offset) + size > range->size) {
    PW_LOG_ERROR("Invalid flush range, offset = %u, size = %u.", static_cast<unsigned>(offset),
                 static_cast<unsigned>(size));
    return kErrOutOfRange;
  }
  VudTransport* client = transport();
  if (client == nullptr) return kErrInvalidState;
  flatbuffers::FlatBufferBuilder flush(kVudFbbInitialSize + size);
  auto data = flush.CreateVector(range->buffer + offset, size);
  flush.Finish(
      CreateVudMsgFlushShMem(flush, handle(), data, static_cast<uint32_t>(range->offset) + offset));
  flatbuffers::FlatBufferBuilder event(kVudFbbInitialSize + flush.GetSize());
  event.Finish(CreateVudMsgEvent(event, VudMsgEventType::FlushShMem,
                                 event.CreateVector(flush.GetBufferPointer(), flush.GetSize())));
  VudTxMsg msg;
  msg.SetMsgType(VudMsgType::Event);
  msg.SetData(event.GetBufferPointer(), event.GetSize());
  return client->SendMsg(&msg);
}

}  // namespace vud
