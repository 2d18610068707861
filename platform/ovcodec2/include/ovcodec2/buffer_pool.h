#pragma once

// The codec framework's buffers and pools on a basic block pool.
//
// A framework buffer owns one memfd descriptor and has a kind: linear (1)
// with a linear view (range within its capacity), or graphic (3) with a
// graphic view (geometry, crop, compressed size, fence). A linear pool makes
// buffers of its set size (alignment rounds the capacity up); a graphic pool
// makes buffers of its resolution and format, sized by the video buffer
// layout library. Pools record the usage they are given; host memory has no
// secure or cached kinds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "codec2/C2.h"

namespace ovcodec2 {

enum BufferKind : uint32_t { kBufferKindLinear = 1, kBufferKindGraphic = 3 };

class LinearView {
 public:
  LinearView(int fd, uint32_t capacity) : fd_(fd), capacity_(capacity) {}
  c2_status_t setRange(uint32_t offset, uint32_t size);
  int fd() const { return fd_; }
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }

 private:
  int fd_;
  uint32_t capacity_;
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
};

struct GraphicGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t stride = 0;
  uint32_t sliceHeight = 0;
  uint32_t allocSize = 0;
  uint32_t scanType = 0;  // 0 linear, 1 compressed tiles
};

class GraphicView {
 public:
  GraphicView(int fd, uint64_t id, const GraphicGeometry& geometry)
      : fd_(fd), id_(id), geometry_(geometry), crop_(geometry.width, geometry.height) {}
  int fd() const { return fd_; }
  uint64_t id() const { return id_; }
  uint32_t allocSize() const { return geometry_.allocSize; }
  uint32_t compressedSize() const { return compressedSize_; }
  void setCompressedSize(uint32_t size) { compressedSize_ = size; }
  uint32_t scanType() const { return geometry_.scanType; }
  uint32_t format() const { return geometry_.format; }
  uint32_t width() const { return geometry_.width; }
  uint32_t height() const { return geometry_.height; }
  uint32_t stride() const { return geometry_.stride; }
  uint32_t sliceHeight() const { return geometry_.sliceHeight; }
  uint32_t offset() const { return 0; }
  C2Rect crop() const { return crop_; }
  c2_status_t setCrop(const C2Rect& crop);
  // Null for a buffer without fence.
  const std::shared_ptr<C2Fence>& fence() const { return fence_; }
  void setFence(std::shared_ptr<C2Fence> fence) { fence_ = std::move(fence); }

 private:
  int fd_;
  uint64_t id_;
  GraphicGeometry geometry_;
  C2Rect crop_;
  uint32_t compressedSize_ = 0;
  std::shared_ptr<C2Fence> fence_;
};

class Buffer {
 public:
  // Takes ownership of `fd`.
  Buffer(int fd, uint32_t capacity);
  Buffer(int fd, uint64_t id, const GraphicGeometry& geometry);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint32_t kind() const { return kind_; }
  bool isLinear() const { return kind_ == kBufferKindLinear; }
  bool isGraphic() const { return kind_ == kBufferKindGraphic; }
  // Null when the buffer has the other kind.
  LinearView* linear() { return linear_.get(); }
  GraphicView* graphic() { return graphic_.get(); }

 private:
  uint32_t kind_;
  int fd_;
  std::unique_ptr<LinearView> linear_;
  std::unique_ptr<GraphicView> graphic_;
};

class LinearPool {
 public:
  LinearPool(std::shared_ptr<android::C2BlockPool> blockPool, uint64_t usage);
  c2_status_t setBufferSize(uint32_t bytes);
  c2_status_t setAlignment(uint32_t bytes);
  c2_status_t setUsage(uint64_t usage);
  uint64_t usage() const;
  // C2_BAD_VALUE while no buffer size is set.
  c2_status_t allocate(std::shared_ptr<Buffer>* buffer);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<android::C2BlockPool> blockPool_;
  uint64_t usage_;
  uint32_t bufferSize_ = 0;
  uint32_t alignment_ = 0;
};

class GraphicPool {
 public:
  // `tracker` (may be null) is not used on the host.
  GraphicPool(std::shared_ptr<android::C2BlockPool> blockPool, bool tracked, void* tracker);
  c2_status_t setResolution(uint32_t width, uint32_t height);
  // C2_BAD_VALUE for formats the layout library does not know (0 included).
  c2_status_t setFormat(uint32_t format);
  c2_status_t setUsage(uint64_t usage);
  uint64_t usage() const;
  uint32_t format() const;
  // Gives every buffer a fence: signalled, or pending when `pending`.
  void setFenceMode(bool withFence, bool pending);
  // C2_BAD_VALUE while resolution or format is missing.
  c2_status_t allocate(std::shared_ptr<Buffer>* buffer);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<android::C2BlockPool> blockPool_;
  uint64_t usage_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t format_ = 0;
  bool withFence_ = false;
  bool pendingFence_ = false;
};

// The layout library's format code of a framework pixel format; 0 when the
// library has none.
uint32_t MapFormatToLayout(uint32_t format);

}  // namespace ovcodec2
