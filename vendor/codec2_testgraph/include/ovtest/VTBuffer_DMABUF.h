/*
 * Presents memory known by a file descriptor as linear or graphic buffers, and declares one pool
 * for each kind. The pool setters take the allocation settings and `allocate()` makes a new
 * buffer, while tracking and reuse are left to the stash of the base pool. A buffer has no way to
 * change its capacity, so one that is reused keeps the capacity it was built with.
 */
#pragma once

// Pools of allocator type "dmabuf": plain memory from the DMA-BUF heap
// "ostr,system". The buffers only describe the memory; a test node sets the
// buffer size, since nothing is derived from resolution or format.

#include <dmabufheap/BufferAllocator.h>

#include <memory>
#include <mutex>

#include "ovtest/VTBuffer.h"

namespace ovtest {

class VTBuffer_DMABUF : public VTBuffer {
 public:
  VTBuffer_DMABUF(int fd, uint32_t capacity);
  ~VTBuffer_DMABUF() override;
  int32_t fd() override { return mFd; }
  // The descriptor number doubles as the id, so it identifies the buffer only while that
  // descriptor is open: the system may give a closed number to a later buffer. `serial()` stays
  // distinct.
  int64_t id() override { return mFd; }
  bool isSecure() override { return mSecure; }
  uint32_t capacity() override { return mCapacity; }
  int32_t fenceValid() override { return 0; }
  int32_t fenceReady() override { return 0; }
  int32_t fenceWait() override { return 0; }
  uint32_t size() override { return mSize; }
  uint32_t offset() override { return 0; }
  // The inherited `reset()` calls this with (0, 0), so an empty range has to remain acceptable.
  VTError setRange(uint32_t offset, uint32_t size) override;
  // The result is an empty `std::any`: casting it by value throws, casting through a pointer gives
  // null.
  std::any native() override { return {}; }
  VTError map(std::unique_ptr<Mapping>* mapping) override;

 private:
  bool mSecure = false;
  int32_t mFd;
  uint32_t mSize = 0;
  uint32_t mOffset = 0;
  uint32_t mCapacity;
};

class VTGraphicBuffer_DMABUF : public VTGraphicBuffer {
 public:
  VTGraphicBuffer_DMABUF(int fd, uint32_t capacity, uint32_t width, uint32_t height,
                         uint32_t format);
  ~VTGraphicBuffer_DMABUF() override;
  int32_t fd() override { return mFd; }
  int64_t id() override { return mFd; }
  bool isSecure() override { return mSecure; }
  uint32_t capacity() override { return mCapacity; }
  int32_t fenceValid() override { return 0; }
  int32_t fenceReady() override { return 0; }
  int32_t fenceWait() override { return 0; }
  uint32_t size() override { return mSize; }
  uint32_t offset() override { return 0; }
  VTError setRange(uint32_t offset, uint32_t size) override;
  std::any native() override { return {}; }
  VTError map(std::unique_ptr<Mapping>* mapping) override;
  uint32_t width() override { return mWidth; }
  uint32_t height() override { return mHeight; }
  uint32_t stride() override { return mStride; }
  uint32_t sliceHeight() override { return mSliceHeight; }
  uint32_t format() override { return mFormat; }
  void getCrop(VTRect* rect) override;
  VTError setCrop(const VTRect& rect) override;

 private:
  bool mSecure = false;
  int32_t mFd;
  uint32_t mSize = 0;
  uint32_t mWidth;
  uint32_t mHeight;
  uint32_t mStride = 0;
  uint32_t mCropLeft = 0;
  uint32_t mCropTop = 0;
  uint32_t mOffset = 0;
  uint32_t mCapacity;
  uint32_t mCropWidth = 0;
  uint32_t mCropHeight = 0;
  uint32_t mSliceHeight = 0;
  uint32_t mFormat;
};

class VTLinearBufferPool_DMABUF : public VTLinearBufferPool {
 public:
  VTError setBufferSize(uint32_t bytes) override;
  VTError setAlignment(uint32_t bytes) override;
  VTError setUsage(uint32_t usage) override;
  // The linear pool interface redeclares this as pure virtual, which hides the non-virtual version
  // in `VTBufferPool`; reaching that one takes a qualified call.
  VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf) override;
  std::shared_ptr<VTBuffer> createFromNative(const std::any&) override { return nullptr; }
  std::string typeName() override { return "dmabuf"; }
  std::unique_ptr<VTBuffer> allocate() override;
  bool secure() const { return mSecure; }
  bool cached() const { return mCached; }

 private:
  // Separate from the stash's lock and not recursive: a method holding it must not call another
  // that takes it.
  std::mutex mLock;
  uint32_t mAlignment = 0;
  uint32_t mBufferSize = 0;
  bool mSecure = false;
  bool mCached = false;
  BufferAllocator mAllocator;
};

class VTGraphicBufferPool_DMABUF : public VTGraphicBufferPool {
 public:
  // Has to cover the whole frame: unpadded NV12 at 1920 x 1080 needs 1920 * 1080 * 3 / 2 = 3110400
  // bytes.
  VTError setBufferSize(uint32_t bytes) override;
  VTError setResolution(uint32_t width, uint32_t height) override;
  VTError setFormat(uint32_t format) override;
  VTError setUsage(uint32_t usage) override;
  VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf) override;
  // Ignores its argument and gives null, so callers must check the result.
  std::shared_ptr<VTBuffer> createFromNative(const std::any&) override { return nullptr; }
  std::string typeName() override { return "dmabuf"; }
  std::unique_ptr<VTBuffer> allocate() override;

 private:
  std::mutex mLock;
  bool mSecure = false;
  bool mCached = false;
  uint32_t mBufferSize = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mFormat = 0;
  BufferAllocator mAllocator;
};

}  // namespace ovtest
