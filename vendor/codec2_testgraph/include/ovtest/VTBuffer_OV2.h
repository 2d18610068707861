#pragma once

// Pools of allocator type "ovcodec2": the codec framework's linear and
// graphic pools on the basic block pools, each framework buffer wrapped in a
// VTBuffer. A pool whose block pool or framework pool could not be made
// still exists: its setters answer 19 and its fetches 12.

#include <memory>
#include <mutex>

#include "ovcodec2/buffer_pool.h"
#include "ovtest/VTBuffer.h"

namespace ovtest {

// What `native` of an "ovcodec2" buffer holds.
struct VTNativeBufContainer {
  std::shared_ptr<ovcodec2::Buffer> mBuffer;
};

class VTFence_OV2 {
 public:
  explicit VTFence_OV2(const C2Fence& fence) : mFence(fence) {}
  virtual ~VTFence_OV2() = default;
  virtual int32_t wait();
  virtual bool valid() { return mFence.valid(); }
  virtual bool ready() { return mFence.ready(); }
  virtual int fd() { return mFence.fd(); }

 private:
  uint32_t mTimeoutMs = 500;
  C2Fence mFence;
};

class VTBuffer_OV2 : public VTBuffer {
 public:
  VTBuffer_OV2(std::shared_ptr<ovcodec2::Buffer> buffer, bool secure);
  int32_t fd() override;
  int64_t id() override;
  bool isSecure() override { return mSecure; }
  uint32_t capacity() override;
  int32_t fenceValid() override { return 0; }
  int32_t fenceReady() override { return 0; }
  int32_t fenceWait() override { return 0; }
  uint32_t size() override;
  uint32_t offset() override;
  VTError setRange(uint32_t offset, uint32_t size) override;
  std::any native() override;
  VTError map(std::unique_ptr<Mapping>* mapping) override;

 private:
  ovcodec2::LinearView* view();

  std::shared_ptr<ovcodec2::Buffer> mOV2Buf;
  bool mSecure;
};

class VTGraphicBuffer_OV2 : public VTGraphicBuffer {
 public:
  VTGraphicBuffer_OV2(std::shared_ptr<ovcodec2::Buffer> buffer, bool secure);
  int32_t fd() override;
  int64_t id() override;
  bool isSecure() override { return mSecure != 0; }
  uint32_t capacity() override;
  int32_t fenceValid() override;
  int32_t fenceReady() override;
  int32_t fenceWait() override;
  uint32_t size() override;
  uint32_t offset() override;
  VTError setRange(uint32_t offset, uint32_t size) override;
  std::any native() override;
  VTError map(std::unique_ptr<Mapping>* mapping) override;
  uint32_t width() override;
  uint32_t height() override;
  uint32_t stride() override;
  uint32_t sliceHeight() override;
  uint32_t format() override;
  void getCrop(VTRect* rect) override;
  VTError setCrop(const VTRect& rect) override;

 private:
  ovcodec2::GraphicView* view();

  std::shared_ptr<ovcodec2::Buffer> mOV2Buf;
  std::unique_ptr<VTFence_OV2> mFence;
  uint32_t mSecure;
  int32_t mSizeOverride = -1;
};

class VTLinearBufferPool_OV2 : public VTLinearBufferPool {
 public:
  explicit VTLinearBufferPool_OV2(uint32_t usage);
  VTError setBufferSize(uint32_t bytes) override;
  VTError setAlignment(uint32_t bytes) override;
  VTError setUsage(uint32_t usage) override;
  VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf) override;
  std::shared_ptr<VTBuffer> createFromNative(const std::any& native) override;
  std::string typeName() override { return "ovcodec2"; }
  std::unique_ptr<VTBuffer> allocate() override;
  // The framework pool, for tests; null when it could not be made.
  ovcodec2::LinearPool* frameworkPool() { return mPool.get(); }

 private:
  uint32_t mSecure = 0;
  std::unique_ptr<ovcodec2::LinearPool> mPool;
  std::mutex mLock;
};

class VTGraphicBufferPool_OV2 : public VTGraphicBufferPool {
 public:
  explicit VTGraphicBufferPool_OV2(uint32_t usage);
  VTError setBufferSize(uint32_t bytes) override;
  VTError setResolution(uint32_t width, uint32_t height) override;
  VTError setFormat(uint32_t format) override;
  VTError setUsage(uint32_t usage) override;
  VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf) override;
  std::shared_ptr<VTBuffer> createFromNative(const std::any& native) override;
  std::string typeName() override { return "ovcodec2"; }
  std::unique_ptr<VTBuffer> allocate() override;
  ovcodec2::GraphicPool* frameworkPool() { return mPool.get(); }

 private:
  uint32_t mSecure = 0;
  std::unique_ptr<ovcodec2::GraphicPool> mPool;
  std::mutex mLock;
};

// The format a graphic pool passes on: the accepted formats unchanged,
// every other value 0.
uint32_t vtFilterFormat(uint32_t format);

}  // namespace ovtest
