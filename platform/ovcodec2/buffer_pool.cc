#include "ovcodec2/buffer_pool.h"

#include <unistd.h>

#include "ovcodec2/layout.h"

namespace ovcodec2 {
namespace {

struct FormatRow {
  uint32_t format;
  uint32_t layoutCode;
  uint32_t scanType;  // 1: compressed tiles
};

// The pixel formats the framework's graphic pools accept.
constexpr FormatRow kFormats[] = {
    {0xC2000000u, layout::kFormatNv12, 0}, {1u, layout::kFormatRgba, 0},
    {0x114u, layout::kFormatNv12, 0},      {0x7FA30C04u, layout::kFormatNv12, 0},
    {0x7FA30C06u, layout::kFormatNv12, 1}, {0x7FA30C09u, layout::kFormatP010, 0},
    {0x7FA30C0Au, layout::kFormatP010, 1},
};

const FormatRow* FindFormat(uint32_t format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) {
      return &row;
    }
  }
  return nullptr;
}

std::atomic<uint64_t> gNextBufferId{1};

}  // namespace

uint32_t MapFormatToLayout(uint32_t format) {
  const FormatRow* row = FindFormat(format);
  return row ? row->layoutCode : layout::kFormatNone;
}

c2_status_t LinearView::setRange(uint32_t offset, uint32_t size) {
  if (offset > capacity_ || size > capacity_ - offset) {
    return C2_BAD_VALUE;
  }
  offset_ = offset;
  size_ = size;
  return C2_OK;
}

c2_status_t GraphicView::setCrop(const C2Rect& crop) {
  crop_ = crop;
  return C2_OK;
}

Buffer::Buffer(int fd, uint32_t capacity)
    : kind_(kBufferKindLinear), fd_(fd), linear_(std::make_unique<LinearView>(fd, capacity)) {}

Buffer::Buffer(int fd, uint64_t id, const GraphicGeometry& geometry)
    : kind_(kBufferKindGraphic),
      fd_(fd),
      graphic_(std::make_unique<GraphicView>(fd, id, geometry)) {}

Buffer::~Buffer() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

LinearPool::LinearPool(std::shared_ptr<android::C2BlockPool> blockPool, uint64_t usage)
    : blockPool_(std::move(blockPool)), usage_(usage) {}

c2_status_t LinearPool::setBufferSize(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  bufferSize_ = bytes;
  return C2_OK;
}

c2_status_t LinearPool::setAlignment(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  alignment_ = bytes;
  return C2_OK;
}

c2_status_t LinearPool::setUsage(uint64_t usage) {
  std::lock_guard<std::mutex> lock(mutex_);
  usage_ = usage;
  return C2_OK;
}

uint64_t LinearPool::usage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return usage_;
}

c2_status_t LinearPool::allocate(std::shared_ptr<Buffer>* buffer) {
  if (buffer == nullptr) {
    return C2_BAD_VALUE;
  }
  buffer->reset();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!blockPool_ || bufferSize_ == 0) {
    return C2_BAD_VALUE;
  }
  uint64_t capacity = bufferSize_;
  if (alignment_ > 1) {
    capacity = (capacity + alignment_ - 1) / alignment_ * alignment_;
  }
  if (capacity > UINT32_MAX) {
    return C2_BAD_VALUE;
  }
  int fd = -1;
  const c2_status_t status = blockPool_->allocateMemory(static_cast<uint32_t>(capacity), &fd);
  if (status != C2_OK) {
    return status;
  }
  *buffer = std::make_shared<Buffer>(fd, static_cast<uint32_t>(capacity));
  return C2_OK;
}

GraphicPool::GraphicPool(std::shared_ptr<android::C2BlockPool> blockPool, bool /*tracked*/,
                         void* /*tracker*/)
    : blockPool_(std::move(blockPool)) {}

c2_status_t GraphicPool::setResolution(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    return C2_BAD_VALUE;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
  return C2_OK;
}

c2_status_t GraphicPool::setFormat(uint32_t format) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pool keeps what it is given; an unknown format fails at allocation.
  format_ = format;
  return FindFormat(format) ? C2_OK : C2_BAD_VALUE;
}

c2_status_t GraphicPool::setUsage(uint64_t usage) {
  std::lock_guard<std::mutex> lock(mutex_);
  usage_ = usage;
  return C2_OK;
}

uint64_t GraphicPool::usage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return usage_;
}

uint32_t GraphicPool::format() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

void GraphicPool::setFenceMode(bool withFence, bool pending) {
  std::lock_guard<std::mutex> lock(mutex_);
  withFence_ = withFence;
  pendingFence_ = pending;
}

c2_status_t GraphicPool::allocate(std::shared_ptr<Buffer>* buffer) {
  if (buffer == nullptr) {
    return C2_BAD_VALUE;
  }
  buffer->reset();
  std::lock_guard<std::mutex> lock(mutex_);
  const FormatRow* row = FindFormat(format_);
  if (!blockPool_ || row == nullptr || width_ == 0 || height_ == 0) {
    return C2_BAD_VALUE;
  }
  GraphicGeometry geometry;
  geometry.width = width_;
  geometry.height = height_;
  geometry.format = format_;
  geometry.stride = layout::Stride(row->layoutCode, width_);
  geometry.sliceHeight = layout::SliceHeight(row->layoutCode, height_);
  geometry.scanType = row->scanType;
  geometry.allocSize = layout::UsedBufferSize(row->layoutCode, width_, height_, row->scanType != 0);
  if (geometry.allocSize == 0) {
    return C2_BAD_VALUE;
  }
  int fd = -1;
  const c2_status_t status = blockPool_->allocateMemory(geometry.allocSize, &fd);
  if (status != C2_OK) {
    return status;
  }
  auto made = std::make_shared<Buffer>(fd, gNextBufferId.fetch_add(1), geometry);
  if (withFence_) {
    made->graphic()->setFence(std::make_shared<C2Fence>(
        pendingFence_ ? C2Fence::CreatePending() : C2Fence::CreateSignalled()));
  }
  *buffer = std::move(made);
  return C2_OK;
}

}  // namespace ovcodec2
