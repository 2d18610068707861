/*
 * Counts and limits the heap memory of nanoapps on top of the platform allocator. Each block that
 * nanoappAlloc hands out follows a header holding its size and owner, linked into the owner's
 * list. nanoappFree gets from the pointer back to the header, nanoappFreeAll takes blocks off the
 * list, and both end in freeBlock, which reverses the counting. The manager's totals and the
 * nanoapp's total change together and count the requested bytes without the header.
 */
#include "chre/core/memory_manager.h"

#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"

namespace chre {

void* MemoryManager::doAlloc(size_t size) { return memoryAlloc(size); }

void MemoryManager::doFree(void* ptr) { memoryFree(ptr); }

void* MemoryManager::nanoappAlloc(Nanoapp& app, uint32_t bytes) {
  if (bytes == 0) return nullptr;
  if (mAllocationCount >= kMaxAllocationCount) {
    LOGE("Failed to allocate memory from Nanoapp ID %hu: allocation count exceeded limit.",
         app.getInstanceId());
    return nullptr;
  }
  // Testing bytes alone first rejects a huge request before the sum, which could otherwise wrap
  // and look small enough.
  if (bytes > kMaxAllocationBytes || mTotalAllocatedBytes + bytes > kMaxAllocationBytes) {
    LOGE("Failed to allocate memory from Nanoapp ID %hu: not enough space.", app.getInstanceId());
    return nullptr;
  }
  auto* header = static_cast<HeapBlockHeader*>(doAlloc(sizeof(HeapBlockHeader) + bytes));
  if (header == nullptr) return nullptr;

  app.setTotalAllocatedBytes(app.getTotalAllocatedBytes() + bytes);
  mTotalAllocatedBytes += bytes;
  if (mTotalAllocatedBytes > mPeakAllocatedBytes) mPeakAllocatedBytes = mTotalAllocatedBytes;
  ++mAllocationCount;
  app.linkHeapBlock(header);
  header->size = bytes;
  header->instanceId = app.getInstanceId();
  // The nanoapp's memory starts one header past the block's start; nanoappFree steps back by the
  // same amount.
  return header + 1;
}

void MemoryManager::nanoappFree(Nanoapp& app, void* ptr) {
  if (ptr == nullptr) return;
  HeapBlockHeader* header = static_cast<HeapBlockHeader*>(ptr) - 1;
  Nanoapp* owner = &app;
  if (header->instanceId != app.getInstanceId()) {
    LOGW("Nanoapp ID=%hu tried to free data from nanoapp ID=%hu", app.getInstanceId(),
         header->instanceId);
    // The block is on its owner's list: take it off there, or the owner
    // would keep a freed block (and free it again at unload).
    owner = nullptr;
    EventLoop* eventLoop =
        EventLoopManagerSingleton::get()->getEventLoopByInstanceId(header->instanceId);
    if (eventLoop != nullptr) owner = eventLoop->findNanoappByInstanceId(header->instanceId);
    if (owner == nullptr) {
      LOGE("No nanoapp ID=%hu owns the block: not freed", header->instanceId);
      return;
    }
  }
  freeBlock(*owner, header);
}

void MemoryManager::freeBlock(Nanoapp& owner, HeapBlockHeader* header) {
  const uint32_t size = header->size;
  const uint32_t ownerBytes = owner.getTotalAllocatedBytes();
  // Both subtractions stop at 0, since an unsigned total that wrapped would block later
  // allocations.
  owner.setTotalAllocatedBytes(ownerBytes > size ? ownerBytes - size : 0);
  mTotalAllocatedBytes = mTotalAllocatedBytes > size ? mTotalAllocatedBytes - size : 0;
  if (mAllocationCount > 0) --mAllocationCount;
  // Unlinking reads header->next, so it has to come before the memory is released.
  owner.unlinkHeapBlock(header);
  doFree(header);
}

uint32_t MemoryManager::nanoappFreeAll(Nanoapp& app) {
  // The count bounds the walk even if the list were damaged.
  const uint32_t limit = mAllocationCount;
  uint32_t freed = 0;
  while (freed < limit) {
    HeapBlockHeader* header = app.getFirstHeapBlock();
    if (header == nullptr) break;
    freeBlock(app, header);
    ++freed;
  }
  return freed;
}

}  // namespace chre
