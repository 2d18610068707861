#pragma once

// Buffers and pools of the codec test graph.
//
// Two families behind one interface: linear buffers (a filled byte range)
// and graphic buffers (planes with geometry and crop). A pool comes from
// `VTLinearBufferPool::Create` or `VTGraphicBufferPool::Create` by allocator
// type: "ovcodec2" (the codec framework's block pools) or "dmabuf" (a DMA-BUF
// heap).
//
// The pool base keeps a stash: buffers handed out are tracked and, when a
// pool has a slot limit (`setMaxSlots`), come back to the stash on release
// and are handed out again, oldest first, with their range reset. Without a
// limit every fetch allocates and every release destroys. A fetch beyond the
// limit answers -3 until a buffer comes back. Fetches, releases and resets
// may run on different threads; a release after the pool is gone destroys
// the buffer.

#include <any>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "ovtest/VTCommon.h"

namespace ovtest {

struct VTRect {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum VTBufferUsage : uint32_t { VT_BUFFER_USAGE_CACHED = 1, VT_BUFFER_USAGE_SECURE = 2 };

class VTBuffer {
 public:
  enum Kind : uint32_t { KIND_LINEAR = 0, KIND_GRAPHIC = 1, KIND_OTHER = 2 };

  // A CPU mapping of a buffer's memory: `data()` is null when mapping
  // failed.
  class Mapping {
   public:
    // Maps `length` bytes of the descriptor from `offset` on, readable and
    // writable and shared with every other mapping of the memory; the
    // length is cut to what the memory holds past the offset.
    Mapping(int fd, uint32_t length, uint32_t offset);
    virtual ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    virtual void* data() { return mAddress; }
    uint32_t length() const { return mLength; }

   private:
    void* mAddress = nullptr;
    uint32_t mLength = 0;
    void* mBase = nullptr;  // page-aligned start of the mapped region
    size_t mMappedLength = 0;
  };

  VTBuffer(Kind kind, const std::string& allocatorType);
  virtual ~VTBuffer() = default;
  VTBuffer(const VTBuffer&) = delete;
  VTBuffer& operator=(const VTBuffer&) = delete;

  bool isLinear() const { return mKind == KIND_LINEAR; }
  bool isGraphic() const { return mKind == KIND_GRAPHIC; }
  bool isValidKind() const { return mKind != KIND_OTHER; }
  const std::string& allocatorType() const { return mAllocatorType; }
  // Process-wide number of this buffer object, never reused.
  uint64_t serial() const { return mSerial; }

  virtual int32_t fd() = 0;
  virtual int64_t id() = 0;
  virtual bool isSecure() = 0;
  virtual uint32_t capacity() = 0;
  virtual int32_t fenceValid() = 0;
  virtual int32_t fenceReady() = 0;
  virtual int32_t fenceWait() = 0;
  virtual uint32_t size() = 0;
  virtual uint32_t offset() = 0;
  virtual VTError setRange(uint32_t offset, uint32_t size) = 0;
  virtual std::any native() = 0;
  virtual VTError map(std::unique_ptr<Mapping>* mapping) = 0;
  virtual VTError reset() { return setRange(0, 0); }

 protected:
  uint32_t mKind;
  std::string mAllocatorType;
  uint64_t mSerial;
};

class VTGraphicBuffer : public VTBuffer {
 public:
  using VTBuffer::VTBuffer;
  virtual uint32_t width() = 0;
  virtual uint32_t height() = 0;
  virtual uint32_t stride() = 0;
  virtual uint32_t sliceHeight() = 0;
  virtual uint32_t format() = 0;
  virtual void getCrop(VTRect* rect) = 0;
  virtual VTError setCrop(const VTRect& rect) = 0;
};

class VTBufferOV2_Mapping : public VTBuffer::Mapping {
 public:
  using Mapping::Mapping;
};

class VTBufferDMA_Mapping : public VTBuffer::Mapping {
 public:
  using Mapping::Mapping;
};

class VTBufferPool {
 public:
  // Buffers kept for reuse and buffers handed out, under one lock.
  class Stash : public std::enable_shared_from_this<Stash> {
   public:
    static constexpr uint32_t kUnlimited = 0xFFFFFFFF;
    // Distinct buffers counted for the reset's report.
    static constexpr size_t kMaxUniqueCount = 64;
    // Take's answer when the caller may allocate.
    static constexpr VTError kMayAllocate = -4;

    // Release hook of a fetched buffer.
    struct Tracker {
      std::weak_ptr<Stash> mStash;
      void operator()(VTBuffer* buffer) const;
    };

    ~Stash();
    VTError take(std::shared_ptr<VTBuffer>* buf);
    std::shared_ptr<VTBuffer> wrap(std::unique_ptr<VTBuffer> buf);
    VTError giveBack(VTBuffer* buf);
    void reset();
    void setMaxSlots(uint32_t slots);

   private:
    std::recursive_mutex mLock;
    std::list<std::unique_ptr<VTBuffer>> mFree;
    std::list<VTBuffer*> mHandedOut;
    std::unordered_set<uint64_t> mUnique;
    uint32_t mMaxSlots = kUnlimited;
  };

  VTBufferPool();
  virtual ~VTBufferPool() = default;
  VTBufferPool(const VTBufferPool&) = delete;
  VTBufferPool& operator=(const VTBufferPool&) = delete;

  virtual VTError setUsage(uint32_t usage) = 0;
  virtual std::string typeName() = 0;
  virtual std::unique_ptr<VTBuffer> allocate() = 0;

  void setMaxSlots(uint32_t slots);
  void reset();
  // 0 with a buffer; -2 for a null out, -3 when every slot is in use, 12
  // when allocation failed.
  VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf);

 protected:
  std::shared_ptr<Stash> mStash;
};

class VTLinearBufferPool : public virtual VTBufferPool {
 public:
  static std::shared_ptr<VTLinearBufferPool> Create(const char* poolImplType, uint32_t usage);

  virtual VTError setBufferSize(uint32_t bytes) = 0;
  virtual VTError setAlignment(uint32_t bytes) = 0;
  virtual VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf) = 0;
  virtual std::shared_ptr<VTBuffer> createFromNative(const std::any& native) = 0;
};

class VTGraphicBufferPool : public virtual VTBufferPool {
 public:
  static std::shared_ptr<VTGraphicBufferPool> Create(const char* poolImplType, uint32_t usage);

  virtual VTError setBufferSize(uint32_t bytes) = 0;
  virtual VTError setResolution(uint32_t width, uint32_t height) = 0;
  virtual VTError setFormat(uint32_t format) = 0;
  virtual VTError fetchBuffer(std::shared_ptr<VTBuffer>* buf) = 0;
  virtual std::shared_ptr<VTBuffer> createFromNative(const std::any& native) = 0;
};

std::shared_ptr<VTLinearBufferPool> VTLinearBufferPoolCreate_ov2(uint32_t usage);
std::shared_ptr<VTGraphicBufferPool> VTGraphicBufferPoolCreate_ov2(uint32_t usage);
std::shared_ptr<VTLinearBufferPool> VTLinearBufferPoolCreate_dmabuf(uint32_t usage);
std::shared_ptr<VTGraphicBufferPool> VTGraphicBufferPoolCreate_dmabuf(uint32_t usage);

}  // namespace ovtest
