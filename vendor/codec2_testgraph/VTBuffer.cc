// Buffer mappings, the pool base with its stash, and pools by type.

#include "ovtest/VTBuffer.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

// Hands out buffers through shared pointers and takes them back for reuse when the last reference
// goes. A fetch first asks the pool's stash for a free buffer; failing that, and if the slot limit
// allows, the derived pool allocates one and the stash wraps it. The wrapping deleter holds only a
// weak reference to the stash, so a buffer can outlive its pool. One recursive lock guards the
// stash's free list, its record of buffers in use and its count of serials.
#define VT_LOG_TAG "OvTest::VTBuffer"

namespace ovtest {
namespace {

std::atomic<uint64_t> gNextBufferSerial{1};

}  // namespace

VTBuffer::VTBuffer(Kind kind, const std::string& allocatorType)
    : mKind(kind), mAllocatorType(allocatorType), mSerial(gNextBufferSerial.fetch_add(1)) {}

VTBuffer::Mapping::Mapping(int fd, uint32_t length, uint32_t offset) {
  if (fd < 0 || length == 0) {
    return;
  }
  uint64_t available = length;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Touching pages wholly past the end of a regular file raises SIGBUS, so the length is
    // clipped: a 6000-byte file with offset 5000 and length 4096 leaves 1000. An offset at or past
    // the end leaves 0 and nothing is mapped.
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    available = fileSize > offset ? std::min<uint64_t>(length, fileSize - offset) : 0;
  }
  if (available == 0) {
    return;
  }
  // mmap takes page-aligned offsets: map from the page holding `offset`.
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, offset 5000 and 1000 bytes available give alignedOffset 4096, lead 904
  // and mapped 1904.
  const uint64_t alignedOffset = offset / page * page;
  const size_t lead = static_cast<size_t>(offset - alignedOffset);
  const size_t mapped = lead + static_cast<size_t>(available);
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                    static_cast<off_t>(alignedOffset));
  if (base == MAP_FAILED) {
    return;
  }
  mBase = base;
  mMappedLength = mapped;
  mAddress = static_cast<uint8_t*>(base) + lead;
  mLength = static_cast<uint32_t>(available);
}

// munmap needs the page-aligned base, which mAddress may not be, so mBase is kept beside it.
VTBuffer::Mapping::~Mapping() {
  if (mBase != nullptr && mMappedLength != 0) {
    munmap(mBase, mMappedLength);
  }
}

void VTBufferPool::Stash::Tracker::operator()(VTBuffer* buffer) const {
  if (auto stash = mStash.lock()) {
    stash->giveBack(buffer);
  } else {
    delete buffer;  // the pool is gone: nothing to return it to
  }
}

VTBufferPool::Stash::~Stash() { reset(); }

VTError VTBufferPool::Stash::take(std::shared_ptr<VTBuffer>* buf) {
  VT_CHECK(buf == nullptr, VT_NULL);
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (!mFree.empty()) {
    std::unique_ptr<VTBuffer> reused = std::move(mFree.front());
    mFree.pop_front();
    reused->reset();
    *buf = wrap(std::move(reused));
    return VT_OK;
  }
  if (mMaxSlots != kUnlimited) {
    // mFree is empty here, so with 4 slots, 3 buffers in use allow an allocation and 4 give
    // VT_NO_SLOT.
    return mFree.size() + mHandedOut.size() < mMaxSlots ? kMayAllocate : VT_NO_SLOT;
  }
  return kMayAllocate;
}

std::shared_ptr<VTBuffer> VTBufferPool::Stash::wrap(std::unique_ptr<VTBuffer> buf) {
  if (!buf) {
    VT_LOGE("buf == nullptr");
    return nullptr;
  }
  // take() calls this with mLock already held, which is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(mLock);
  VTBuffer* raw = buf.release();
  mHandedOut.push_back(raw);
  if (mUnique.size() <= kMaxUniqueCount) {
    mUnique.insert(raw->serial());
  }
  return std::shared_ptr<VTBuffer>(raw, Tracker{weak_from_this()});
}

VTError VTBufferPool::Stash::giveBack(VTBuffer* buf) {
  VT_CHECK(buf == nullptr, VT_NULL);
  // Declared before the lock, so a buffer that isn't kept is destroyed after mLock is released.
  std::unique_ptr<VTBuffer> owned(buf);
  std::lock_guard<std::recursive_mutex> lock(mLock);
  auto it = std::find(mHandedOut.begin(), mHandedOut.end(), buf);
  // A buffer handed out before a reset() is no longer listed, so it is destroyed here and can't
  // come back with outdated settings.
  if (it != mHandedOut.end()) {
    mHandedOut.erase(it);
    // While the limit is kUnlimited nothing is kept: returned buffers are destroyed and fetches
    // allocate.
    if (mMaxSlots != kUnlimited && mFree.size() + mHandedOut.size() <= mMaxSlots) {
      mFree.push_back(std::move(owned));
    }
  }
  return VT_OK;  // a buffer not kept is destroyed with `owned`
}

void VTBufferPool::Stash::reset() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  mFree.clear();
  mHandedOut.clear();
  if (mUnique.size() < kMaxUniqueCount) {
    VT_LOGD("Allocated %s Unique buffers", std::to_string(mUnique.size()).c_str());
  } else {
    VT_LOGD("Allocated %s Unique buffers", "too many");
  }
  mUnique.clear();
}

void VTBufferPool::Stash::setMaxSlots(uint32_t slots) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  mMaxSlots = slots;
}

// wrap() calls weak_from_this(), so the stash has to be owned by a shared_ptr.
VTBufferPool::VTBufferPool() : mStash(std::make_shared<Stash>()) {}

void VTBufferPool::setMaxSlots(uint32_t slots) {
  if (mStash) {
    mStash->setMaxSlots(slots);
  }
}

void VTBufferPool::reset() {
  if (mStash) {
    mStash->reset();
  }
}

VTError VTBufferPool::fetchBuffer(std::shared_ptr<VTBuffer>* buf) {
  VT_CHECK(!buf, VT_NULL);
  // If this was the last reference, the old buffer goes back to the stash before take() looks, so
  // a one-slot pool can serve a caller that passes the same pointer again.
  buf->reset();
  if (mStash) {
    const VTError taken = mStash->take(buf);
    if (taken == VT_NO_SLOT) {
      return VT_NO_SLOT;
    }
    if (*buf) {
      return VT_OK;
    }
  }
  std::unique_ptr<VTBuffer> newBuffer = allocate();
  VT_CHECK(!newBuffer, VT_NO_MEMORY);
  *buf =
      mStash ? mStash->wrap(std::move(newBuffer)) : std::shared_ptr<VTBuffer>(std::move(newBuffer));
  return VT_OK;
}

std::shared_ptr<VTLinearBufferPool> VTLinearBufferPool::Create(const char* poolImplType,
                                                               uint32_t usage) {
  VT_CHECK(poolImplType == nullptr, nullptr);
  const std::string type = poolImplType;
  if (type == "ovcodec2") {
    return VTLinearBufferPoolCreate_ov2(usage);
  }
  if (type == "dmabuf") {
    return VTLinearBufferPoolCreate_dmabuf(usage);
  }
  VT_LOGE("Unrecognized allocator type %s", poolImplType);
  return nullptr;
}

std::shared_ptr<VTGraphicBufferPool> VTGraphicBufferPool::Create(const char* poolImplType,
                                                                 uint32_t usage) {
  VT_CHECK(poolImplType == nullptr, nullptr);
  const std::string type = poolImplType;
  if (type == "ovcodec2") {
    return VTGraphicBufferPoolCreate_ov2(usage);
  }
  if (type == "dmabuf") {
    return VTGraphicBufferPoolCreate_dmabuf(usage);
  }
  VT_LOGE("Unrecognized allocator type %s", poolImplType);
  return nullptr;
}

}  // namespace ovtest
