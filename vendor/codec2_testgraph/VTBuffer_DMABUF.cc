// "dmabuf" pools and buffers on the DMA-BUF heap allocator.

#include "ovtest/VTBuffer_DMABUF.h"

#include <unistd.h>

// Backs linear and graphic buffers with memory from a DMA-BUF heap, each buffer owning one file
// descriptor. The pools' setters store settings under mLock; fetchBuffer() holds the same lock
// while the base pool reuses a stashed buffer or calls allocate(), which builds one from the
// current settings. mLock is not recursive, so allocate() relies on the caller's lock and must not
// take it again.
#define VT_LOG_TAG "OvTest::VTBuffer_DMABUF"

namespace ovtest {
namespace {

constexpr char kHeapName[] = "ostr,system";
constexpr unsigned int kHeapFlags = 0;

// Storing -1 makes a second call do nothing; 0 is a valid descriptor and is closed. A mapping made
// earlier outlives the close, since mmap keeps its own reference to the memory.
void CloseFd(int32_t* fd) {
  if (*fd >= 0) {
    VT_LOGD("Close Fd %d", *fd);
    close(*fd);
    *fd = -1;
  }
}

}  // namespace

VTBuffer_DMABUF::VTBuffer_DMABUF(int fd, uint32_t capacity)
    : VTBuffer(KIND_LINEAR, "dmabuf"), mFd(fd), mCapacity(capacity) {}

VTBuffer_DMABUF::~VTBuffer_DMABUF() { CloseFd(&mFd); }

// Only records the window. map() still covers the whole capacity from byte 0, so a reader has to
// add the offset itself.
VTError VTBuffer_DMABUF::setRange(uint32_t offset, uint32_t size) {
  mOffset = offset;
  mSize = size;
  return VT_OK;
}

VTError VTBuffer_DMABUF::map(std::unique_ptr<Mapping>* mapping) {
  VT_CHECK(mapping == nullptr, VT_NULL);
  *mapping = std::make_unique<VTBufferDMA_Mapping>(mFd, mCapacity, 0);
  return VT_OK;
}

VTGraphicBuffer_DMABUF::VTGraphicBuffer_DMABUF(int fd, uint32_t capacity, uint32_t width,
                                               uint32_t height, uint32_t format)
    : VTGraphicBuffer(KIND_GRAPHIC, "dmabuf"),
      mFd(fd),
      mWidth(width),
      mHeight(height),
      mCapacity(capacity),
      mFormat(format) {}

VTGraphicBuffer_DMABUF::~VTGraphicBuffer_DMABUF() { CloseFd(&mFd); }

VTError VTGraphicBuffer_DMABUF::setRange(uint32_t offset, uint32_t size) {
  mOffset = offset;
  mSize = size;
  return VT_OK;
}

VTError VTGraphicBuffer_DMABUF::map(std::unique_ptr<Mapping>* mapping) {
  VT_CHECK(mapping == nullptr, VT_NULL);
  *mapping = std::make_unique<VTBufferDMA_Mapping>(mFd, mCapacity, 0);
  return VT_OK;
}

void VTGraphicBuffer_DMABUF::getCrop(VTRect* rect) {
  if (rect != nullptr) {
    *rect = VTRect{mCropLeft, mCropTop, mCropWidth, mCropHeight};
  }
}

VTError VTGraphicBuffer_DMABUF::setCrop(const VTRect& rect) {
  mCropLeft = rect.left;
  mCropTop = rect.top;
  mCropWidth = rect.width;
  mCropHeight = rect.height;
  return VT_OK;
}

std::shared_ptr<VTLinearBufferPool> VTLinearBufferPoolCreate_dmabuf(uint32_t /*usage*/) {
  return std::make_shared<VTLinearBufferPool_DMABUF>();
}

std::shared_ptr<VTGraphicBufferPool> VTGraphicBufferPoolCreate_dmabuf(uint32_t /*usage*/) {
  return std::make_shared<VTGraphicBufferPool_DMABUF>();
}

VTError VTLinearBufferPool_DMABUF::setBufferSize(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mLock);
  mBufferSize = bytes;
  // Empties the stash so that no buffer of the old size is reused; those still in use are
  // destroyed on return. VTBufferPool::reset() takes the stash's lock, not mLock, so it can be
  // called here.
  reset();
  return VT_OK;
}

VTError VTLinearBufferPool_DMABUF::setAlignment(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mLock);
  mAlignment = bytes;
  reset();
  return VT_OK;
}

VTError VTLinearBufferPool_DMABUF::setUsage(uint32_t usage) {
  std::lock_guard<std::mutex> lock(mLock);
  // Each accepted value raises its own flag and lowers neither: SECURE followed by CACHED leaves
  // both set.
  if (usage == VT_BUFFER_USAGE_SECURE) {
    mSecure = true;
  } else if (usage == VT_BUFFER_USAGE_CACHED) {
    mCached = true;
  }
  reset();
  return VT_OK;
}

VTError VTLinearBufferPool_DMABUF::fetchBuffer(std::shared_ptr<VTBuffer>* buf) {
  std::lock_guard<std::mutex> lock(mLock);
  return VTBufferPool::fetchBuffer(buf);
}

std::unique_ptr<VTBuffer> VTLinearBufferPool_DMABUF::allocate() {
  const int fd = mAllocator.Alloc(kHeapName, mBufferSize, kHeapFlags);
  // The null result makes VTBufferPool::fetchBuffer() return VT_NO_MEMORY.
  if (fd < 0) {
    VT_LOGE("Failed to Allocate DMA Buffer");
    return nullptr;
  }
  VT_LOGD("Allocated DMA Linear buffer fd %d mBufferSize %d", fd, static_cast<int>(mBufferSize));
  return std::make_unique<VTBuffer_DMABUF>(fd, mBufferSize);
}

VTError VTGraphicBufferPool_DMABUF::setBufferSize(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mLock);
  // Setting the same size again keeps the stash, so a caller can repeat the call before each fetch
  // and still get reused buffers.
  if (bytes != mBufferSize) {
    mBufferSize = bytes;
    reset();
  }
  return VT_OK;
}

// Buffers keep the width and height they were allocated with, hence the reset(). The byte count is
// not derived from these: a larger resolution also needs setBufferSize().
VTError VTGraphicBufferPool_DMABUF::setResolution(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mLock);
  mWidth = width;
  mHeight = height;
  reset();
  return VT_OK;
}

VTError VTGraphicBufferPool_DMABUF::setFormat(uint32_t format) {
  std::lock_guard<std::mutex> lock(mLock);
  mFormat = format;
  reset();
  return VT_OK;
}

VTError VTGraphicBufferPool_DMABUF::setUsage(uint32_t usage) {
  std::lock_guard<std::mutex> lock(mLock);
  if (usage == VT_BUFFER_USAGE_SECURE) {
    mSecure = true;
  } else if (usage == VT_BUFFER_USAGE_CACHED) {
    mCached = true;
  }
  return VT_OK;
}

VTError VTGraphicBufferPool_DMABUF::fetchBuffer(std::shared_ptr<VTBuffer>* buf) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(buf == nullptr, VT_NULL);
  // This can run the stash's deleter while mLock is held, which works because giveBack() takes
  // only the stash's lock.
  buf->reset();
  std::shared_ptr<VTBuffer> fetched;
  const VTError ret = VTBufferPool::fetchBuffer(&fetched);
  if (fetched) {
    *buf = std::move(fetched);
  }
  return ret;
}

std::unique_ptr<VTBuffer> VTGraphicBufferPool_DMABUF::allocate() {
  const int fd = mAllocator.Alloc(kHeapName, mBufferSize, kHeapFlags);
  if (fd < 0) {
    VT_LOGE("Failed to Allocate DMA Buffer");
    return nullptr;
  }
  VT_LOGD("Allocated DMA Graphic buffer fd %d mBufferSize %d resolution %dx%d", fd,
          static_cast<int>(mBufferSize), static_cast<int>(mWidth), static_cast<int>(mHeight));
  return std::make_unique<VTGraphicBuffer_DMABUF>(fd, mBufferSize, mWidth, mHeight, mFormat);
}

}  // namespace ovtest
