/*
 * Exercises linear and graphic buffer pools of the "ovcodec2" and "dmabuf" kinds through their
 * common interface. Each pool test configures a pool, fetches buffers as shared pointers and then
 * watches what dropping the last reference does: the buffer returns to a slot or is destroyed.
 * Effects with no return value are checked through the captured log, so the fixture opens the log
 * mask first. The last test leaves the pools aside and maps a plain memory file directly.
 */
#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "ovtest/VTBuffer.h"
#include "ovtest/VTBuffer_DMABUF.h"
#include "ovtest/VTBuffer_OV2.h"

namespace ovtest {
namespace {

// The log mask is a process-wide global, so each test raises it on entry and clears it on exit.
// The capture member collects what is logged meanwhile; with the mask at 0 the message checks
// below would find nothing.
class VTBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { gVTLogLevel = VT_LOG_ERROR | VT_LOG_DIAG | VT_LOG_DEBUG; }
  void TearDown() override { gVTLogLevel = 0; }
  vek::android_log::ScopedCapture capture;
};

// F_GETFD only reads descriptor flags, so the probe changes nothing; it fails with -1 once the
// number is closed.
bool FdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// With two slots the third fetch is refused while a and b are alive, and succeeds once a is
// dropped, returning the very same object. Both allocator types must behave alike.
TEST_F(VTBufferTest, SlotsLimitLiveBuffersAndReuseTheReleasedOne) {
  for (const char* type : {"ovcodec2", "dmabuf"}) {
    SCOPED_TRACE(type);
    auto pool = VTLinearBufferPool::Create(type, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->typeName(), type);
    ASSERT_EQ(pool->setBufferSize(4096), VT_OK);
    pool->setMaxSlots(2);
    std::shared_ptr<VTBuffer> a, b, c;
    ASSERT_EQ(pool->fetchBuffer(&a), VT_OK);
    ASSERT_EQ(pool->fetchBuffer(&b), VT_OK);
    EXPECT_EQ(pool->fetchBuffer(&c), VT_NO_SLOT);
    EXPECT_EQ(c, nullptr);
    // A non-zero range is left on the buffer so that the later checks for 0 prove that reuse
    // clears it.
    a->setRange(16, 100);
    // Kept only to compare addresses; it must not keep the buffer alive, since the slot is freed
    // by the last shared reference.
    VTBuffer* released = a.get();
    a.reset();
    ASSERT_EQ(pool->fetchBuffer(&c), VT_OK);
    EXPECT_EQ(c.get(), released);
    EXPECT_EQ(c->offset(), 0u);
    EXPECT_EQ(c->size(), 0u);
    // Both slots are taken again by b and c, yet the result is VT_NULL and not VT_NO_SLOT: the
    // output pointer is checked before the slots.
    EXPECT_EQ(pool->fetchBuffer(nullptr), VT_NULL);
  }
}

// Without setMaxSlots nothing is kept for reuse, so dropping the last reference closes the
// descriptor at once.
TEST_F(VTBufferTest, UnlimitedPoolDestroysReleasedBuffers) {
  auto pool = VTLinearBufferPool::Create("dmabuf", 0);
  pool->setBufferSize(4096);
  std::shared_ptr<VTBuffer> held;
  ASSERT_EQ(pool->fetchBuffer(&held), VT_OK);
  // The number is saved while the buffer exists. Nothing may open a file between the reset and the
  // check, or the same number could be handed out again and look open.
  const int fd = held->fd();
  EXPECT_TRUE(FdIsOpen(fd));
  held.reset();
  EXPECT_FALSE(FdIsOpen(fd));
  EXPECT_TRUE(capture.Contains("Close Fd " + std::to_string(fd)));
}

// A reset reports how many different buffers the pool has handed out and lets go of them, but a
// buffer still held by a caller stays valid. Three fetches in the loop plus the held one make the
// 4 in the message.
TEST_F(VTBufferTest, ResetCountsUniqueBuffersAndKeepsHeldOnesUsable) {
  auto pool = VTLinearBufferPool::Create("dmabuf", 0);
  pool->setBufferSize(64);
  for (int i = 0; i < 3; i++) {
    std::shared_ptr<VTBuffer> buffer;
    ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  }
  std::shared_ptr<VTBuffer> held;
  pool->fetchBuffer(&held);
  // Earlier messages are dropped so that the match can only come from the reset that follows.
  capture.Clear();
  pool->setAlignment(16);  // a setter resets the pool
  EXPECT_TRUE(capture.Contains("Allocated 4 Unique buffers"));
  std::unique_ptr<VTBuffer::Mapping> mapping;
  ASSERT_EQ(held->map(&mapping), VT_OK);
  ASSERT_NE(mapping->data(), nullptr);
  static_cast<char*>(mapping->data())[0] = 'x';
  held.reset();  // not in the stash any more: destroyed

  // Every round makes a new buffer, since released ones are not kept. Seventy are enough to pass
  // the pool's counting limit, after which the reset logs a different message instead of a number.
  for (int i = 0; i < 70; i++) {
    std::shared_ptr<VTBuffer> buffer;
    ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  }
  capture.Clear();
  pool->setBufferSize(64);
  EXPECT_TRUE(capture.Contains("Allocated too many Unique buffers"));
}

// An unknown or null type yields a null pool instead of a crash, and an unknown name is repeated
// in the log.
TEST_F(VTBufferTest, UnknownAllocatorType) {
  EXPECT_EQ(VTLinearBufferPool::Create("foo", 0), nullptr);
  EXPECT_TRUE(capture.Contains("Unrecognized allocator type foo"));
  EXPECT_EQ(VTGraphicBufferPool::Create("bar", 0), nullptr);
  EXPECT_TRUE(capture.Contains("Unrecognized allocator type bar"));
  EXPECT_EQ(VTGraphicBufferPool::Create(nullptr, 0), nullptr);
}

// Follows the usage from the pool down to the framework pool, which needs the cast to the concrete
// class, then passes a native buffer back in.
TEST_F(VTBufferTest, SecureLinearPoolOfTheCodecFramework) {
  auto pool = VTLinearBufferPool::Create("ovcodec2", VT_BUFFER_USAGE_SECURE);
  auto* ov2 = dynamic_cast<VTLinearBufferPool_OV2*>(pool.get());
  ASSERT_NE(ov2, nullptr);
  ASSERT_NE(ov2->frameworkPool(), nullptr);
  EXPECT_EQ(ov2->frameworkPool()->usage(), 0x20410002u);
  pool->setBufferSize(1000);
  std::shared_ptr<VTBuffer> buffer;
  ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  EXPECT_TRUE(buffer->isSecure());
  EXPECT_TRUE(buffer->isLinear());
  EXPECT_EQ(buffer->capacity(), 1000u);
  EXPECT_TRUE(capture.Contains("Allocated (Secure) buffer"));
  // The new usage replaces the old one: 0x410001 no longer has the 0x20000000 bit that 0x20410002
  // had. Usage 0 brings that bit back but sets neither of the two low bits.
  pool->setUsage(VT_BUFFER_USAGE_CACHED);
  EXPECT_EQ(ov2->frameworkPool()->usage(), 0x410001u);
  pool->setUsage(0);
  EXPECT_EQ(ov2->frameworkPool()->usage(), 0x20410000u);

  // A native buffer of the framework comes back as a buffer outside the
  // slots; a linear one is refused by the graphic pool.
  std::any native = buffer->native();
  auto again = pool->createFromNative(native);
  ASSERT_NE(again, nullptr);
  // The wrapper refers to the same descriptor but does not take over the secure mark of the buffer
  // it came from.
  EXPECT_EQ(again->fd(), buffer->fd());
  EXPECT_FALSE(again->isSecure());
  auto graphicPool = VTGraphicBufferPool::Create("ovcodec2", 0);
  EXPECT_EQ(graphicPool->createFromNative(native), nullptr);
  EXPECT_TRUE(capture.Contains("GraphicPool::createFromNative: ov2 buf is not graphic !"));
  // An empty std::any holds no native buffer, so there is nothing to wrap and the result is null.
  EXPECT_EQ(pool->createFromNative(std::any()), nullptr);
}

// Checks the geometry, fence, crop and range of a framework graphic buffer. Format and resolution
// are set before the fetch because the buffer takes them from the pool.
TEST_F(VTBufferTest, GraphicBufferOfTheCodecFramework) {
  auto pool = VTGraphicBufferPool::Create("ovcodec2", 0);
  auto* ov2 = dynamic_cast<VTGraphicBufferPool_OV2*>(pool.get());
  ASSERT_NE(ov2, nullptr);
  EXPECT_EQ(pool->setFormat(0x7FA30C05), VT_FAIL);  // filtered to 0, refused
  EXPECT_EQ(ov2->frameworkPool()->format(), 0u);
  ASSERT_EQ(pool->setFormat(0x7FA30C04), VT_OK);
  ASSERT_EQ(pool->setResolution(1920, 1080), VT_OK);
  std::shared_ptr<VTBuffer> base;
  ASSERT_EQ(pool->fetchBuffer(&base), VT_OK);
  auto buffer = std::dynamic_pointer_cast<VTGraphicBuffer>(base);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->width(), 1920u);
  EXPECT_EQ(buffer->height(), 1080u);
  EXPECT_EQ(buffer->format(), 0x7FA30C04u);
  // 1920 * 1080 * 3 / 2 is 3110400 bytes. Capacity and stride are only bounded from below, which
  // leaves the allocator room for padding.
  EXPECT_GE(buffer->capacity(), 1920u * 1080u * 3 / 2);
  EXPECT_GE(buffer->stride(), 1920u);
  EXPECT_EQ(buffer->size(), buffer->capacity());  // layout size of an uncompressed frame

  EXPECT_EQ(buffer->fenceValid(), 0);
  EXPECT_TRUE(capture.Contains("fence is null"));

  VTRect crop{8, 4, 640, 480};
  EXPECT_EQ(buffer->setCrop(crop), VT_OK);
  VTRect read;
  buffer->getCrop(&read);
  EXPECT_EQ(read.left, 8u);
  EXPECT_EQ(read.top, 4u);
  EXPECT_EQ(read.width, 640u);
  EXPECT_EQ(read.height, 480u);

  // An explicit range overrides the size derived from the layout, and reset() brings it to 0, not
  // back to the layout size.
  buffer->setRange(0, 1234);
  EXPECT_EQ(buffer->size(), 1234u);
  buffer->reset();
  EXPECT_EQ(buffer->size(), 0u);

  pool->setUsage(7);
  EXPECT_TRUE(capture.Contains("setUsage (VTBufferUsage usage):  usage: CACHED/SECURE"));
}

TEST_F(VTBufferTest, FenceOfAGraphicBufferIsWaitedOn) {
  auto pool = VTGraphicBufferPool::Create("ovcodec2", 0);
  auto* ov2 = dynamic_cast<VTGraphicBufferPool_OV2*>(pool.get());
  // Set before the fetch so that the buffer is allocated under this mode; without it fenceValid()
  // is 0, as the previous test shows.
  ov2->frameworkPool()->setFenceMode(true, false);
  pool->setFormat(1);
  pool->setResolution(64, 64);
  std::shared_ptr<VTBuffer> buffer;
  ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  EXPECT_EQ(buffer->fenceValid(), 1);
  EXPECT_EQ(buffer->fenceReady(), 1);
  EXPECT_EQ(buffer->fenceWait(), C2_OK);
}

// Writes through the buffer's own mapping and reads through an independent one, which proves that
// the memory is shared and that all 4096 bytes are reachable.
TEST_F(VTBufferTest, DmabufBufferMapsItsWholeCapacity) {
  auto pool = VTLinearBufferPool::Create("dmabuf", 0);
  pool->setBufferSize(4096);
  // The pool's secure() stays true after the usage goes back to 0, while the buffer fetched
  // afterwards is not marked secure.
  pool->setUsage(VT_BUFFER_USAGE_SECURE);
  pool->setUsage(0);
  EXPECT_TRUE(dynamic_cast<VTLinearBufferPool_DMABUF*>(pool.get())->secure());
  std::shared_ptr<VTBuffer> buffer;
  ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  EXPECT_EQ(buffer->capacity(), 4096u);
  EXPECT_EQ(buffer->size(), 0u);
  EXPECT_GE(buffer->fd(), 0);
  EXPECT_FALSE(buffer->isSecure());
  EXPECT_FALSE(buffer->native().has_value());
  std::unique_ptr<VTBuffer::Mapping> mapping;
  ASSERT_EQ(buffer->map(&mapping), VT_OK);
  ASSERT_NE(mapping->data(), nullptr);
  EXPECT_EQ(mapping->length(), 4096u);
  std::memset(mapping->data(), 0xA5, 4096);

  // Another mapping of the same descriptor sees the bytes.
  void* other = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, buffer->fd(), 0);
  ASSERT_NE(other, MAP_FAILED);
  // The last byte is read, so a mapping or fill that came up short would show.
  EXPECT_EQ(static_cast<unsigned char*>(other)[4095], 0xA5);
  munmap(other, 4096);

  // Only the size follows setRange here; the offset of this buffer kind stays 0 even though 16 is
  // passed.
  EXPECT_EQ(buffer->setRange(16, 100), VT_OK);
  EXPECT_EQ(buffer->size(), 100u);
  EXPECT_EQ(buffer->offset(), 0u);
}

// Setting a buffer size equal to the current one must not reset the pool, or the kept buffer would
// be lost and the fetch would return another.
TEST_F(VTBufferTest, DmabufGraphicPoolKeepsItsBuffersForTheSameSize) {
  auto pool = VTGraphicBufferPool::Create("dmabuf", 0);
  pool->setBufferSize(8192);
  pool->setResolution(64, 32);
  pool->setFormat(0x7FA30C05);  // kept as given
  pool->setMaxSlots(1);
  std::shared_ptr<VTBuffer> buffer;
  ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  auto graphic = std::dynamic_pointer_cast<VTGraphicBuffer>(buffer);
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->format(), 0x7FA30C05u);
  EXPECT_EQ(graphic->width(), 64u);
  EXPECT_EQ(graphic->capacity(), 8192u);
  VTBuffer* first = buffer.get();
  // Both pointers share ownership, so both must go before the single slot is free; otherwise the
  // next fetch would find no slot.
  buffer.reset();
  graphic.reset();
  pool->setBufferSize(8192);  // unchanged: no reset
  ASSERT_EQ(pool->fetchBuffer(&buffer), VT_OK);
  EXPECT_EQ(buffer.get(), first);
}

// The mapping starts where it is asked to: at offset 4096 it shows the
// bytes at 4096, not those at 0.
TEST_F(VTBufferTest, MappingAtAnOffsetShowsTheBytesThere) {
  const int fd = memfd_create("mapping-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 8192), 0);
  void* whole = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(whole, MAP_FAILED);
  std::memset(whole, 0x11, 4096);
  std::memset(static_cast<char*>(whole) + 4096, 0x22, 4096);
  // Byte 4196 gets its own value, so a mapping that starts at the page boundary instead of the
  // requested byte would read 0x22 and fail.
  static_cast<unsigned char*>(whole)[4096 + 100] = 0x33;

  // mmap takes only page-aligned offsets, so with 4096-byte pages 4196 needs a mapping from 4096
  // with data() moved on by 100. The lengths left are 4096 and 3996.
  for (uint32_t offset : {4096u, 4196u}) {
    VTBufferDMA_Mapping mapping(fd, 8192, offset);
    ASSERT_NE(mapping.data(), nullptr);
    EXPECT_EQ(mapping.length(), 8192u - offset);  // cut to the memory
    const auto* bytes = static_cast<const unsigned char*>(mapping.data());
    EXPECT_EQ(bytes[0], offset == 4096 ? 0x22 : 0x33);
  }
  // An offset of 9000 lies past the 4096 bytes given as the size, so no memory is mapped and
  // data() is null.
  VTBufferDMA_Mapping beyond(fd, 4096, 9000);
  EXPECT_EQ(beyond.data(), nullptr);
  munmap(whole, 8192);
  close(fd);
}

}  // namespace
}  // namespace ovtest
