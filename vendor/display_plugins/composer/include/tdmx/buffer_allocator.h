#pragma once

// The display composer's buffer allocator as its plug-ins see it: a buffer
// request (size, height, format, count, which clients may touch it) in, a
// buffer (its descriptor, allocated size and 64-bit memory handle) out.

#include <bitset>
#include <cstdint>
#include <map>

namespace tdmx {

enum class BufferClient : uint32_t {
  kDisplayVm = 1,  // this virtual machine's display stack
  kServerVm = 2,   // the other virtual machine
};

// Access bits of a client: bit 0 read, bit 1 write, bit 2 execute.
using BufferAccess = std::bitset<3>;

struct BufferInfo {
  struct Request {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t buffer_count = 0;
    uint32_t size = 0;  // bytes
    std::map<BufferClient, BufferAccess> access_control;
  } request;
  struct Allocation {
    int fd = -1;
    uint32_t size = 0;
    uint64_t mem_handle = 0;
  } allocation;
};

class BufferAllocator {
 public:
  // 0, or a negative errno with `info->allocation` untouched.
  virtual int AllocateBuffer(BufferInfo* info) = 0;
  // Frees the buffer of an allocated request and clears its allocation.
  virtual int FreeBuffer(BufferInfo* info) = 0;

 protected:
  ~BufferAllocator() = default;
};

}  // namespace tdmx
