// "ovcodec2" pools and buffers over the codec framework.

#include "ovtest/VTBuffer_OV2.h"

#include "ovcodec2/layout.h"

// Puts Codec2 framework buffers behind the common buffer interface. Each pool gets a block pool
// from Codec2 at construction and passes settings on to a framework pool; fetchBuffer() goes
// through the base pool, which reuses a stashed wrapper or calls allocate(). Wrappers share
// ownership of the framework buffer and reach it through view(), which is null for a missing or
// wrong-kind buffer. native() and createFromNative() carry that same framework buffer in and out
// in a std::any. allocate() runs with the pool's mLock already held.
#define VT_LOG_TAG "OvTest::VTBuffer_OV2"

namespace ovtest {
namespace {

constexpr uint64_t kLinearCreateUsageSecure = 0x20410002;
constexpr uint64_t kLinearCreateUsage = 0x20410000;
constexpr uint64_t kUsageCached = 0x410001;
constexpr uint64_t kUsageSecure = 2;
constexpr uint64_t kUsageDefault = 0x20410000;
constexpr c2_nsecs_t kNsPerMs = 1000000;

constexpr uint32_t kAcceptedFormats[] = {0xC2000000u, 1u,          0x114u,     0x7FA30C04u,
                                         0x7FA30C06u, 0x7FA30C09u, 0x7FA30C0Au};

// Whole values are compared, not single bits, so anything other than exactly CACHED or SECURE gets
// kUsageDefault.
uint64_t FrameworkUsage(uint32_t usage) {
  switch (usage) {
    case VT_BUFFER_USAGE_CACHED:
      return kUsageCached;
    case VT_BUFFER_USAGE_SECURE:
      return kUsageSecure;
    default:
      return kUsageDefault;
  }
}

std::shared_ptr<ovcodec2::Buffer> FrameworkBufferOf(const std::any& native) {
  // The pointer form of any_cast yields null for an empty std::any or another type instead of
  // throwing.
  const auto* container = std::any_cast<VTNativeBufContainer>(&native);
  return container ? container->mBuffer : nullptr;
}

}  // namespace

// Only exact codes from the list pass: 1 gives 1, 2 gives 0. The same filter serves setFormat() on
// the way in and format() on the way out, so 0 means unsupported in both.
uint32_t vtFilterFormat(uint32_t format) {
  for (uint32_t accepted : kAcceptedFormats) {
    if (accepted == format) {
      return format;
    }
  }
  return 0;
}

// The cast comes before the multiplication so that it runs in c2_nsecs_t: 5000 ms is 5,000,000,000
// ns, more than 32 bits hold.
int32_t VTFence_OV2::wait() { return mFence.wait(static_cast<c2_nsecs_t>(mTimeoutMs) * kNsPerMs); }

VTBuffer_OV2::VTBuffer_OV2(std::shared_ptr<ovcodec2::Buffer> buffer, bool secure)
    : VTBuffer(KIND_LINEAR, "ovcodec2"), mOV2Buf(std::move(buffer)), mSecure(secure) {}

// The pointer is borrowed from mOV2Buf. Callers test it each time and fall back to -1, 0 or
// VT_NO_DEVICE, so a wrapper without a linear buffer can still be queried.
ovcodec2::LinearView* VTBuffer_OV2::view() {
  return mOV2Buf && mOV2Buf->isLinear() ? mOV2Buf->linear() : nullptr;
}

int32_t VTBuffer_OV2::fd() { return view() ? view()->fd() : -1; }
int64_t VTBuffer_OV2::id() { return view() ? view()->fd() : -1; }
uint32_t VTBuffer_OV2::capacity() { return view() ? view()->capacity() : 0; }
uint32_t VTBuffer_OV2::size() { return view() ? view()->size() : 0; }
uint32_t VTBuffer_OV2::offset() { return view() ? view()->offset() : 0; }

VTError VTBuffer_OV2::setRange(uint32_t offset, uint32_t size) {
  if (!view()) {
    return VT_NO_DEVICE;
  }
  view()->setRange(offset, size);
  return VT_OK;
}

std::any VTBuffer_OV2::native() { return VTNativeBufContainer{mOV2Buf}; }

VTError VTBuffer_OV2::map(std::unique_ptr<Mapping>* mapping) {
  VT_CHECK(mapping == nullptr, VT_NULL);
  *mapping = std::make_unique<VTBufferOV2_Mapping>(fd(), capacity(), offset());
  return VT_OK;
}

VTGraphicBuffer_OV2::VTGraphicBuffer_OV2(std::shared_ptr<ovcodec2::Buffer> buffer, bool secure)
    : VTGraphicBuffer(KIND_GRAPHIC, "ovcodec2"), mOV2Buf(std::move(buffer)), mSecure(secure) {
  // view() needs mOV2Buf, which is set by now. mFence stays null if the framework buffer has no
  // fence at this point.
  if (view() && view()->fence()) {
    mFence = std::make_unique<VTFence_OV2>(*view()->fence());
  }
}

ovcodec2::GraphicView* VTGraphicBuffer_OV2::view() {
  return mOV2Buf && mOV2Buf->isGraphic() ? mOV2Buf->graphic() : nullptr;
}

int32_t VTGraphicBuffer_OV2::fd() { return view() ? view()->fd() : -1; }
int64_t VTGraphicBuffer_OV2::id() { return view() ? static_cast<int64_t>(view()->id()) : -1; }
uint32_t VTGraphicBuffer_OV2::capacity() { return view() ? view()->allocSize() : 0; }

int32_t VTGraphicBuffer_OV2::fenceValid() {
  if (!mFence) {
    VT_LOGE("fence is null");
    return 0;
  }
  return mFence->valid() ? 1 : 0;
}

// 0 means either no fence or one that isn't ready; fenceValid() helps tell them apart.
int32_t VTGraphicBuffer_OV2::fenceReady() { return mFence && mFence->ready() ? 1 : 0; }

int32_t VTGraphicBuffer_OV2::fenceWait() { return mFence ? mFence->wait() : 0; }

uint32_t VTGraphicBuffer_OV2::size() {
  if (!view()) {
    return 0;
  }
  // A size set by setRange() wins, then the framework's compressed size, then one computed from
  // the layout. -1 means no override, so after setRange(0, 0) this returns 0 and computes nothing.
  if (mSizeOverride != -1) {
    return static_cast<uint32_t>(mSizeOverride);
  }
  if (view()->compressedSize() != 0) {
    return view()->compressedSize();
  }
  // Takes the raw framework format, since format() gives 0 for codes outside kAcceptedFormats.
  const uint32_t code = ovcodec2::MapFormatToLayout(view()->format());
  return ovcodec2::layout::UsedBufferSize(code, view()->width(), view()->height(),
                                          view()->scanType() != 0);
}

uint32_t VTGraphicBuffer_OV2::offset() { return view() ? view()->offset() : 0; }

// The offset is ignored. The size also goes to the view, so that it travels with the framework
// buffer and not just with this wrapper.
VTError VTGraphicBuffer_OV2::setRange(uint32_t /*offset*/, uint32_t size) {
  mSizeOverride = static_cast<int32_t>(size);
  if (!view()) {
    return VT_NO_DEVICE;
  }
  view()->setCompressedSize(size);
  return VT_OK;
}

std::any VTGraphicBuffer_OV2::native() { return VTNativeBufContainer{mOV2Buf}; }

VTError VTGraphicBuffer_OV2::map(std::unique_ptr<Mapping>* mapping) {
  VT_CHECK(mapping == nullptr, VT_NULL);
  *mapping = std::make_unique<VTBufferOV2_Mapping>(fd(), capacity(), offset());
  return VT_OK;
}

uint32_t VTGraphicBuffer_OV2::width() { return view() ? view()->width() : 0; }
uint32_t VTGraphicBuffer_OV2::height() { return view() ? view()->height() : 0; }
uint32_t VTGraphicBuffer_OV2::stride() { return view() ? view()->stride() : 0; }
uint32_t VTGraphicBuffer_OV2::sliceHeight() { return view() ? view()->sliceHeight() : 0; }
uint32_t VTGraphicBuffer_OV2::format() { return view() ? vtFilterFormat(view()->format()) : 0; }

// The output is cleared before the view check, so a caller never reads old values after a failure.
void VTGraphicBuffer_OV2::getCrop(VTRect* rect) {
  if (rect == nullptr) {
    return;
  }
  *rect = VTRect{};
  if (!view()) {
    VT_LOG_FAILED("!mOV2Buf || !mOV2Buf->isGraphic()");
    return;
  }
  const C2Rect crop = view()->crop();
  *rect = VTRect{crop.left, crop.top, crop.width, crop.height};
}

VTError VTGraphicBuffer_OV2::setCrop(const VTRect& rect) {
  if (!view()) {
    VT_LOG_FAILED("!mOV2Buf || !mOV2Buf->isGraphic()");
    return VT_NO_DEVICE;
  }
  // The argument order differs from VTRect's: left 16, top 8, width 1920, height 1080 is passed as
  // (1920, 1080, 16, 8).
  view()->setCrop(C2Rect(rect.width, rect.height, rect.left, rect.top));
  return VT_OK;
}

std::shared_ptr<VTLinearBufferPool> VTLinearBufferPoolCreate_ov2(uint32_t usage) {
  return std::make_shared<VTLinearBufferPool_OV2>(usage);
}

std::shared_ptr<VTGraphicBufferPool> VTGraphicBufferPoolCreate_ov2(uint32_t usage) {
  return std::make_shared<VTGraphicBufferPool_OV2>(usage);
}

VTLinearBufferPool_OV2::VTLinearBufferPool_OV2(uint32_t usage) {
  std::shared_ptr<android::C2BlockPool> blockPool;
  const c2_status_t status =
      android::GetCodec2BlockPool(android::C2BlockPool::BASIC_LINEAR, nullptr, &blockPool);
  // The pool object still exists after this return, with mPool null: its setters then give
  // VT_NO_DEVICE, and fetchBuffer() gives VT_NO_MEMORY because allocate() returns null.
  if (status != C2_OK || !blockPool) {
    VT_LOGE("Failed to get Codec2 BlockPool");
    return;
  }
  const bool secure = (usage & VT_BUFFER_USAGE_SECURE) != 0;
  mSecure = secure ? 1 : 0;
  mPool = std::make_unique<ovcodec2::LinearPool>(
      blockPool, secure ? kLinearCreateUsageSecure : kLinearCreateUsage);
  if (!mPool) {
    VT_LOGE("Failed to create linear buffer pool !");
  }
}

VTError VTLinearBufferPool_OV2::setBufferSize(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(mPool == nullptr, VT_NO_DEVICE);
  mPool->setBufferSize(bytes);
  // Comes after the new setting so that stashed buffers of the old size are dropped; ones in use
  // are destroyed when returned.
  reset();
  return VT_OK;
}

VTError VTLinearBufferPool_OV2::setAlignment(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(mPool == nullptr, VT_NO_DEVICE);
  mPool->setAlignment(bytes);
  reset();
  return VT_OK;
}

VTError VTLinearBufferPool_OV2::setUsage(uint32_t usage) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(mPool == nullptr, VT_NO_DEVICE);
  mPool->setUsage(FrameworkUsage(usage));
  reset();
  return VT_OK;
}

VTError VTLinearBufferPool_OV2::fetchBuffer(std::shared_ptr<VTBuffer>* buf) {
  std::lock_guard<std::mutex> lock(mLock);
  return VTBufferPool::fetchBuffer(buf);
}

std::unique_ptr<VTBuffer> VTLinearBufferPool_OV2::allocate() {
  VT_CHECK(mPool == nullptr, nullptr);
  std::shared_ptr<ovcodec2::Buffer> buffer;
  const c2_status_t status = mPool->allocate(&buffer);
  // C2_OK alone is not enough: a buffer of the wrong kind would make a wrapper whose view() is
  // null and whose accessors report -1 or 0.
  VT_CHECK(status != C2_OK || !buffer || !buffer->isLinear(), nullptr);
  auto made = std::make_unique<VTBuffer_OV2>(buffer, mSecure != 0);
  VT_LOGD("Allocated (%s) buffer: %p (size=%u fd=%d)", mSecure ? "Secure" : "Non-Secure",
          static_cast<void*>(made.get()), made->capacity(), made->fd());
  return made;
}

std::shared_ptr<VTBuffer> VTLinearBufferPool_OV2::createFromNative(const std::any& native) {
  std::lock_guard<std::mutex> lock(mLock);
  std::shared_ptr<ovcodec2::Buffer> buffer = FrameworkBufferOf(native);
  if (!buffer) {
    return nullptr;
  }
  if (!buffer->isLinear()) {
    VT_LOGE("LinearPool::createFromNative: ov2 buf is not linear !");
    return nullptr;
  }
  // Made outside the stash, so it takes no slot, and releasing it deletes the wrapper while the
  // framework buffer lives on with its other owners.
  return std::make_shared<VTBuffer_OV2>(buffer, false);
}

VTGraphicBufferPool_OV2::VTGraphicBufferPool_OV2(uint32_t usage) {
  std::shared_ptr<android::C2BlockPool> blockPool;
  const c2_status_t status =
      android::GetCodec2BlockPool(android::C2BlockPool::BASIC_GRAPHIC, nullptr, &blockPool);
  if (status != C2_OK || !blockPool) {
    VT_LOGE("Failed to get Codec2 BlockPool");
    return;
  }
  mSecure = (usage & VT_BUFFER_USAGE_SECURE) != 0 ? 1 : 0;
  mPool = std::make_unique<ovcodec2::GraphicPool>(blockPool, true, nullptr);
}

// The framework pool is given resolution, format and usage but no byte count, so this succeeds and
// changes nothing, even when mPool is null.
VTError VTGraphicBufferPool_OV2::setBufferSize(uint32_t /*bytes*/) { return VT_OK; }

VTError VTGraphicBufferPool_OV2::setResolution(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(mPool == nullptr, VT_NO_DEVICE);
  // A refused resolution returns before reset(), so the stash keeps its buffers.
  VT_CHECK(mPool->setResolution(width, height) != C2_OK, VT_FAIL);
  reset();
  return VT_OK;
}

VTError VTGraphicBufferPool_OV2::setFormat(uint32_t format) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(mPool == nullptr, VT_NO_DEVICE);
  // A code outside the list reaches the framework pool as 0, and VT_FAIL depends on its answer to
  // that.
  VT_CHECK(mPool->setFormat(vtFilterFormat(format)) != C2_OK, VT_FAIL);
  reset();
  return VT_OK;
}

VTError VTGraphicBufferPool_OV2::setUsage(uint32_t usage) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(mPool == nullptr, VT_NO_DEVICE);
  // This only logs; other values carry on and are set as kUsageDefault.
  if (usage != VT_BUFFER_USAGE_CACHED && usage != VT_BUFFER_USAGE_SECURE) {
    VT_LOGDIAG("setUsage (VTBufferUsage usage):  usage: CACHED/SECURE");
  }
  mPool->setUsage(FrameworkUsage(usage));
  reset();
  return VT_OK;
}

VTError VTGraphicBufferPool_OV2::fetchBuffer(std::shared_ptr<VTBuffer>* buf) {
  std::lock_guard<std::mutex> lock(mLock);
  VT_CHECK(buf == nullptr, VT_NULL);
  // A local takes the result first, so a buffer of the wrong kind leaves *buf untouched and goes
  // back through the stash's deleter on return. When the base fetch fails, *buf becomes null.
  std::shared_ptr<VTBuffer> baseBuf;
  const VTError ret = VTBufferPool::fetchBuffer(&baseBuf);
  if (baseBuf && !baseBuf->isGraphic()) {
    VT_LOG_FAILED("!baseBuf->isGraphic()");
    return VT_FAIL;
  }
  *buf = std::move(baseBuf);
  return ret;
}

std::unique_ptr<VTBuffer> VTGraphicBufferPool_OV2::allocate() {
  VT_CHECK(mPool == nullptr, nullptr);
  std::shared_ptr<ovcodec2::Buffer> buffer;
  const c2_status_t status = mPool->allocate(&buffer);
  VT_CHECK(status != C2_OK || !buffer || !buffer->isGraphic(), nullptr);
  auto made = std::make_unique<VTGraphicBuffer_OV2>(buffer, mSecure != 0);
  VT_LOGD("Allocated (%s) buffer: %p (size=%ux%u fd=%d)", mSecure ? "Secure" : "Non-Secure",
          static_cast<void*>(made.get()), made->width(), made->height(), made->fd());
  return made;
}

std::shared_ptr<VTBuffer> VTGraphicBufferPool_OV2::createFromNative(const std::any& native) {
  std::lock_guard<std::mutex> lock(mLock);
  std::shared_ptr<ovcodec2::Buffer> buffer = FrameworkBufferOf(native);
  if (!buffer) {
    return nullptr;
  }
  if (!buffer->isGraphic()) {
    VT_LOGE("GraphicPool::createFromNative: ov2 buf is not graphic !");
    return nullptr;
  }
  // As in the linear pool, the wrapper bypasses the stash and is marked non-secure whatever the
  // pool's own mSecure says.
  return std::make_shared<VTGraphicBuffer_OV2>(buffer, false);
}

}  // namespace ovtest
