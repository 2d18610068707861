/*
 * Implements fences that threads in this process wait on, and block pools that hand out memfd
 * memory. Copies of a fence share one state, so signalling one copy releases waiters on the
 * others; a fence without state counts as already signalled.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "codec2/C2.h"

C2Fence C2Fence::CreatePending() {
  C2Fence fence;
  fence.state_ = std::make_shared<State>();
  return fence;
}

C2Fence C2Fence::CreateSignalled() {
  C2Fence fence = CreatePending();
  fence.Signal();
  return fence;
}

c2_status_t C2Fence::wait(c2_nsecs_t timeout_ns) const {
  if (!state_) {
    return C2_OK;
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate is checked before sleeping, so a fence signalled earlier gives C2_OK even with a
  // timeout of 0, and a spurious wake-up does not end the wait.
  const bool signalled = state_->cv.wait_for(lock, std::chrono::nanoseconds(timeout_ns),
                                             [this] { return state_->signalled; });
  return signalled ? C2_OK : C2_TIMED_OUT;
}

bool C2Fence::ready() const {
  if (!state_) {
    return true;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->signalled;
}

void C2Fence::Signal() const {
  if (!state_) {
    return;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = true;
  state_->cv.notify_all();
}

namespace android {

c2_status_t C2BlockPool::allocateMemory(uint32_t capacity, int* fd) const {
  if (fd == nullptr) {
    return C2_BAD_VALUE;
  }
  const int memfd = memfd_create(id_ == BASIC_LINEAR ? "c2-linear" : "c2-graphic", MFD_CLOEXEC);
  if (memfd < 0) {
    return C2_NO_MEMORY;
  }
  // Growing the empty file makes its bytes read as zero. On failure the descriptor is closed here
  // and *fd stays untouched.
  if (ftruncate(memfd, capacity) != 0) {
    close(memfd);
    return C2_NO_MEMORY;
  }
  *fd = memfd;
  return C2_OK;
}

c2_status_t GetCodec2BlockPool(C2BlockPool::local_id_t id,
                               std::shared_ptr<const C2Component> /*component*/,
                               std::shared_ptr<C2BlockPool>* pool) {
  if (pool == nullptr) {
    return C2_BAD_VALUE;
  }
  // Emptied first, so an unknown id does not leave the caller with an old pool.
  pool->reset();
  if (id != C2BlockPool::BASIC_LINEAR && id != C2BlockPool::BASIC_GRAPHIC) {
    return C2_NOT_FOUND;
  }
  *pool = std::make_shared<C2BlockPool>(id);
  return C2_OK;
}

}  // namespace android
