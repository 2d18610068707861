/*
 * Runs frames through a source, an inverter and a sink to show that each buffer arrives intact.
 * The source fills a pooled buffer with a computable pattern and sends its checksum along as a
 * typed value. The inverter writes the complement into a buffer of its own pool and forwards the
 * checksum unchanged; the sink complements the bytes again while hashing and compares. Results
 * gather in the counters that all nodes share. ShareFrame() arms the sink to pass one frame's
 * descriptor over a socket.
 */
#include "demo_nodes.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>
#include <memory>

#include "ovtest/VTBuffer.h"

namespace ovtest::demo {
namespace {

constexpr uint32_t kNv12 = 0x7FA30C04;
constexpr uint32_t kPoolSlots = 8;
// Handled by every node and changing nothing: the barrier.
constexpr uint32_t kBarrierEvent = EVENT_INPUT_DELAY;
constexpr char kChecksumKey[] = "crc";
constexpr char kFormat[] = "video/raw";

// A negative descriptor means that no frame is to be shared.
std::atomic<int> gShareSocket{-1};
std::atomic<uint64_t> gShareFrame{0};

// The fallback covers a missing key only. Text goes through strtoul, so "12x" gives 12 and "abc"
// gives 0.
uint32_t ConfigNumber(VTNode& node, const char* key, uint32_t fallback) {
  std::string text;
  if (node.getInitConfig(key, &text) != VT_OK) return fallback;
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// The base of the three nodes: the barrier and a pool of the negotiated
// allocator.
class DemoNode : public VTNode {
 public:
  using VTNode::VTNode;
  VTError Post(std::shared_ptr<ovcodec2::Event> event) { return postEvent(std::move(event), true); }

 protected:
  VTError onStart() override { return VT_OK; }
  VTError onStop() override { return VT_OK; }
  VTError onDrain() override { return VT_OK; }
  VTError onFlush() override { return VT_OK; }

  // Called from onSetup() by the nodes that produce buffers; the sink only reads and has no pool.
  VTError MakePool() {
    mWidth = ConfigNumber(*this, "width", 320);
    mHeight = ConfigNumber(*this, "height", 240);
    mPool = VTGraphicBufferPool::Create(allocator().c_str(), 0);
    if (!mPool) return VT_NO_DEVICE;
    mPool->setFormat(kNv12);
    mPool->setResolution(mWidth, mHeight);
    // One and a half bytes per pixel: 320 x 240 gives 115200 bytes.
    mPool->setBufferSize(mWidth * mHeight * 3 / 2);
    mPool->setMaxSlots(kPoolSlots);
    return VT_OK;
  }

  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  std::shared_ptr<VTGraphicBufferPool> mPool;
};

// Has no input port; it makes up its own input works, one per frame, by overriding the two calls
// with which the regulator asks for inputs.
class SourceNode : public DemoNode {
 public:
  using DemoNode::DemoNode;
  std::vector<std::string> getPreferredAllocators() override { return {"dmabuf", "ovcodec2"}; }

  // With 30 frames, mNext runs from 0 to 29; at 29 the end of stream is reported, and at 30 the
  // count is 0, which stops the scheduling. Adding 1 to mNext instead of subtracting it from
  // mFrames avoids a wrap when mFrames is 0.
  VTError countAvailablePendingInputWorks(size_t, size_t* count, bool* eos) override {
    if (count == nullptr || eos == nullptr) return VT_NULL;
    *count = mNext < mFrames ? 1 : 0;
    *eos = mNext + 1 == mFrames;
    return VT_OK;
  }
  VTError getPendingInputWorks(size_t, VTSharedWorkList* works) override {
    if (works == nullptr) return VT_NULL;
    works->clear();
    VTWork frame;
    frame.mValue = mNext;
    frame.mFlags = mNext + 1 == mFrames ? uint32_t{VT_WORK_FLAG_EOS} : 0u;
    // Advanced after the number and the end flag have been taken from it.
    mNext++;
    works->push_back(std::make_shared<VTSharedWork>(frame));
    return VT_OK;
  }

 protected:
  VTError onSetup() override {
    mFrames = ConfigNumber(*this, "frames", 30);
    if (VTError ret = addOutputPort("source.out", kFormat); ret != VT_OK) return ret;
    return MakePool();
  }

  // Gives one output per input, as the regulator requires.
  VTError onProcess(VTSharedWorkList inputs, VTWorkList* outputs) override {
    for (auto& input : inputs) {
      std::shared_ptr<VTBuffer> buffer;
      if (VTError ret = mPool->fetchBuffer(&buffer); ret != VT_OK) return ret;
      std::unique_ptr<VTBuffer::Mapping> mapping;
      if (buffer->map(&mapping) != VT_OK || mapping->data() == nullptr) return VT_NO_MEMORY;
      auto* bytes = static_cast<uint8_t*>(mapping->data());
      const size_t size = buffer->capacity();
      const auto frame = static_cast<uint64_t>(input->mValue);
      for (size_t i = 0; i < size; i++) bytes[i] = SourceByte(frame, i);
      // Marks the filled bytes as valid; the later nodes go by size(), not by capacity().
      buffer->setRange(0, static_cast<uint32_t>(size));
      auto work = std::make_unique<VTWork>();
      work->mValue = input->mValue;
      work->mFlags = input->mFlags;
      // Hashes the pattern as written, before any inversion.
      work->put<uint64_t>(kChecksumKey, Checksum(bytes, size, false));
      // The work now shares the buffer, which stays in use until its last holder lets go.
      work->mPayload = buffer;
      outputs->push_back(std::move(work));
      Counters().produced++;
    }
    return VT_OK;
  }

 private:
  uint64_t mFrames = 0;
  uint64_t mNext = 0;
};

// Changes the data in a way that the sink can undo, without touching the source's buffer, which
// other ports may be reading.
class InvertNode : public DemoNode {
 public:
  using DemoNode::DemoNode;

 protected:
  VTError onSetup() override {
    if (VTError ret = addInputPort("invert.in", kFormat); ret != VT_OK) return ret;
    if (VTError ret = addOutputPort("invert.out", kFormat); ret != VT_OK) return ret;
    return MakePool();
  }

  VTError onProcess(VTSharedWorkList inputs, VTWorkList* outputs) override {
    for (auto& input : inputs) {
      auto source = std::static_pointer_cast<VTBuffer>(input->mPayload);
      std::shared_ptr<VTBuffer> target;
      if (!source) return VT_NULL;
      if (VTError ret = mPool->fetchBuffer(&target); ret != VT_OK) return ret;
      std::unique_ptr<VTBuffer::Mapping> from, to;
      source->map(&from);
      target->map(&to);
      if (!from->data() || !to->data()) return VT_NO_MEMORY;
      // The smaller of the two sizes keeps the loop inside both buffers.
      const size_t size = std::min(source->size(), target->capacity());
      const auto* in = static_cast<const uint8_t*>(from->data());
      auto* out = static_cast<uint8_t*>(to->data());
      // 0x0F becomes 0xF0, and the sink's second complement restores 0x0F.
      for (size_t i = 0; i < size; i++) out[i] = static_cast<uint8_t>(~in[i]);
      target->setRange(0, static_cast<uint32_t>(size));
      uint64_t checksum = 0;
      // Still the checksum of the source's pattern. The sink assumes exactly one inversion on the
      // way, so recomputing it here would break the comparison.
      input->get<uint64_t>(kChecksumKey, &checksum);
      auto work = std::make_unique<VTWork>();
      work->mValue = input->mValue;
      // Carries the end-of-stream flag on to the sink.
      work->mFlags = input->mFlags;
      work->put<uint64_t>(kChecksumKey, checksum);
      work->mPayload = target;
      outputs->push_back(std::move(work));
      Counters().inverted++;
    }
    return VT_OK;
  }
};

class SinkNode : public DemoNode {
 public:
  using DemoNode::DemoNode;
  std::vector<std::string> getPreferredAllocators() override { return {"dmabuf"}; }

 protected:
  VTError onSetup() override {
    mHold = ConfigNumber(*this, "hold", 0) != 0;
    if (VTError ret = addInputPort("sink.in", kFormat); ret != VT_OK) return ret;
    if (uint32_t delay = ConfigNumber(*this, "delay", 0); delay != 0) setTotalDelay(delay);
    return VT_OK;
  }

  // Leaves the output list empty, which the regulator takes as nothing to send on.
  VTError onProcess(VTSharedWorkList inputs, VTWorkList*) override {
    bool end = false;
    for (auto& input : inputs) {
      auto buffer = std::static_pointer_cast<VTBuffer>(input->mPayload);
      uint64_t expected = 0;
      std::unique_ptr<VTBuffer::Mapping> mapping;
      // Each step relies on the one before it, so the order matters: the mapping is read only
      // after map() succeeded. Any failure counts as a mismatch.
      if (!buffer || input->get<uint64_t>(kChecksumKey, &expected) != VT_OK ||
          buffer->map(&mapping) != VT_OK || mapping->data() == nullptr ||
          Checksum(static_cast<const uint8_t*>(mapping->data()), buffer->size(), true) !=
              expected) {
        Counters().mismatches++;
      }
      // Counts bad works too: 10 checked with 2 mismatches means 8 good ones.
      Counters().checked++;
      // Read once, so that the descriptor tested is also the one used.
      const int socketFd = gShareSocket.load();
      if (buffer && socketFd >= 0 && static_cast<uint64_t>(input->mValue) == gShareFrame) {
        SendFrame(socketFd, *buffer, static_cast<uint64_t>(input->mValue));
        mShared = input;  // kept out of the pool: the peer reads these bytes
      }
      // A held work isn't released, so the node before the sink runs out of room: with batch size
      // 1 and a largest delay of 1 it stops after 1 + 1 + 2 = 4 works.
      if (mHold) mHeld.push_back(input);
      end = end || input->isEos();
    }
    // Signalled after the whole batch, when its counts are complete.
    if (end) signalComplete();
    return VT_OK;
  }

 private:
  // Sends the frame number and size as data and the buffer's descriptor as SCM_RIGHTS, for which
  // the kernel gives the receiver a descriptor of its own.
  static void SendFrame(int socketFd, VTBuffer& buffer, uint64_t frame) {
    struct Header {
      uint64_t frame;
      uint32_t size;
    } header{frame, buffer.size()};
    iovec iov{&header, sizeof(header)};
    // CMSG_SPACE includes the trailing padding that the buffer needs; cmsg_len below takes
    // CMSG_LEN, which leaves it out.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = buffer.fd();
    // CMSG_DATA may not be aligned for an int, hence the copy by bytes.
    std::memcpy(CMSG_DATA(cmsg), &fd, sizeof(fd));
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
    // process.
    if (sendmsg(socketFd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(header))) {
      Counters().shared++;
    }
  }

  bool mHold = false;
  std::vector<std::shared_ptr<VTSharedWork>> mHeld;
  std::shared_ptr<VTSharedWork> mShared;
};

template <typename Node>
class DemoFactory : public VTNodeBaseFactory {
 public:
  explicit DemoFactory(const char* type) : VTNodeBaseFactory(type) {}
  VTError create(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor,
                 std::unique_ptr<VTNode>* node) override {
    *node = std::make_unique<Node>(name, std::move(descriptor));
    return VT_OK;
  }
};

// Built during static initialization, with no call needed from other code.
DemoFactory<SourceNode> gSourceFactory("source");
DemoFactory<InvertNode> gInvertFactory("invert");
DemoFactory<SinkNode> gSinkFactory("sink");

}  // namespace

// Each byte is mixed in before the multiplication, so the order of the bytes matters. The product
// wraps modulo 2^64, which is defined for unsigned types.
uint64_t Checksum(const uint8_t* bytes, size_t size, bool inverted) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; i++) {
    // ~ works on an int, so ~0x0F has all its upper bits set; the cast cuts it to 0xF0 before it
    // enters the hash.
    hash ^= static_cast<uint8_t>(inverted ? ~bytes[i] : bytes[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

DemoCounters& Counters() {
  static DemoCounters counters;
  return counters;
}

void ShareFrame(int socketFd, uint64_t frame) {
  // The frame number is stored first: a sink that sees the new socket then also sees the frame
  // that belongs to it.
  gShareFrame = frame;
  gShareSocket = socketFd;
}

// The cast is unchecked, so `node` must be one of the nodes defined here.
VTError Barrier(VTNode& node) {
  return static_cast<DemoNode&>(node).Post(std::make_shared<ovcodec2::Event>(kBarrierEvent));
}

}  // namespace ovtest::demo
