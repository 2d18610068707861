#pragma once

// A client's shared-memory region as the direct sample channel writes it.
// The region is emulated: a mapped range is a local buffer, and a flush
// sends bytes of it with their offset to the client, which applies them to
// its real shared region.

#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_transport.h"

namespace vud {

struct VudShMemRange {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  int32_t offset = 0;  // in the region
};

class VudServerShMemMapBase : public VudRefCounted {
 public:
  VudServerShMemMapBase(uint64_t handle, uint32_t size) : handle_(handle), size_(size) {}

  // Binds the map to the client's transport.
  void SetTransportServer(VudTransport* transport) { transport_.reset(transport); }

  uint64_t handle() const { return handle_; }
  uint32_t size() const { return size_; }
  VudTransport* transport() const { return transport_.get(); }

 private:
  uint64_t handle_;
  uint32_t size_;
  refcount::reffed_ptr<VudTransport> transport_;
};

class VudServerShMemMapEmulated : public VudServerShMemMapBase {
 public:
  using VudServerShMemMapBase::VudServerShMemMapBase;

  // The range must lie inside the region (kErrOutOfRange).
  VudErr MapRange(int32_t offset, size_t size, VudShMemRange* out);
  void UnmapRange(VudShMemRange* range);
  // Sends bytes [offset, offset + size) of the range's buffer to the client;
  // they must lie inside the range (kErrOutOfRange).
  VudErr Flush(const VudShMemRange* range, uint32_t offset, uint32_t size);
};

class VudServerShMemMap : public VudServerShMemMapEmulated {
 public:
  using VudServerShMemMapEmulated::VudServerShMemMapEmulated;
};

}  // namespace vud
