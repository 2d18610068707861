/*
 * Hands out display buffers backed by Android shared memory and counts allocations and frees. The
 * caller keeps the descriptor in info and returns it through FreeBuffer, which closes it.
 */
#include "composer/shared_memory_allocator.h"

#include <android/sharedmem.h>
#include <unistd.h>

#include "tdmx/result.h"

namespace composer {

int SharedMemoryAllocator::AllocateBuffer(tdmx::BufferInfo* info) {
  if (info == nullptr || info->request.size == 0 || info->request.buffer_count != 1) {
    return tdmx::kInvalid;
  }
  int fd = ASharedMemory_create("display-buffer", info->request.size);
  if (fd < 0) return tdmx::kNoData;
  info->allocation.fd = fd;
  info->allocation.size = static_cast<uint32_t>(ASharedMemory_getSize(fd));
  // Process id in the upper half, descriptor in the lower: pid 5 and fd 7 give 0x500000007.
  info->allocation.mem_handle =
      uint64_t{static_cast<uint32_t>(getpid())} << 32 | static_cast<uint32_t>(fd);
  ++allocations_;
  return tdmx::kOk;
}

int SharedMemoryAllocator::FreeBuffer(tdmx::BufferInfo* info) {
  if (info == nullptr || info->allocation.fd < 0) return tdmx::kInvalid;
  close(info->allocation.fd);
  info->allocation = {};
  ++frees_;
  return tdmx::kOk;
}

}  // namespace composer
