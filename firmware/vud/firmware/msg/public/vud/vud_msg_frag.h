#pragma once

// Fragments and batches: splitting an outgoing message that exceeds a
// link's maximum size, and the receive path that verifies every message,
// reassembles fragments and unpacks batches before handing whole messages on.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"
#include "vud/vud_stat.h"

namespace vud {

// Largest message a peer may announce in a fragment; a larger announcement
// is refused before anything is allocated.
inline constexpr uint32_t kVudMsgMaxReassemblySize = 64 * 1024;
// Fragments and batches carried inside fragments and batches are unpacked
// up to this depth; deeper ones are refused (bounded stack use).
inline constexpr int kVudMsgMaxNesting = 4;

// Builds a finished fragment message (a VudMsg of type 3) into `fbb`.
void VudMsgBuildFrag(flatbuffers::FlatBufferBuilder& fbb, uint32_t total_size, int32_t offset,
                     const uint8_t* chunk, size_t chunk_size);

// The encoded size of a fragment message carrying one byte, minus one,
// rounded down to a multiple of 4, plus 4.
size_t VudMsgFragOverhead();

// Builds into `fbb` the fragment message that carries the bytes of the
// `size`-byte message `bytes` from `offset` on, as many as fit a link of
// `max_size` bytes. Returns how many it carries: 0 when not even one byte
// fits (or nothing is left).
size_t VudMsgBuildNextFrag(flatbuffers::FlatBufferBuilder& fbb, const uint8_t* bytes, size_t size,
                           size_t offset, size_t max_size);

// True when every fragment of a `size`-byte message fits a link of
// `max_size` bytes with at least one byte of the message in it.
bool VudMsgFragFits(size_t size, size_t max_size);

// Splits `size` bytes into fragment messages for a link of `max_size` bytes
// and hands each finished fragment message to `push` in order. Stops at the
// first error of `push` and returns it.
template <typename Push>
VudErr VudMsgSplitIntoFrags(const uint8_t* bytes, size_t size, size_t max_size, Push&& push) {
  size_t offset = 0;
  while (offset < size) {
    flatbuffers::FlatBufferBuilder fbb(1024);
    const size_t chunk = VudMsgBuildNextFrag(fbb, bytes, size, offset, max_size);
    if (chunk == 0) return kErrNoSpace;
    VudErr err = push(fbb.GetBufferPointer(), fbb.GetSize());
    if (err != kErrNone) return err;
    offset += chunk;
  }
  return kErrNone;
}

// Bytes that the unfinished reassemblies of a set of receivers may hold
// together. A reassembly takes its whole announced size when its first
// fragment arrives and gives it back when it completes or is dropped; a
// first fragment whose size does not fit what is left is refused. Each
// refusal is counted (in `drop_counter` too, when given); the first of a run
// of refusals is logged, and the run's length once room is found again.
// Safe to use from receivers on different threads.
class VudMsgReassemblyBudget {
 public:
  constexpr VudMsgReassemblyBudget(uint32_t limit_bytes,
                                   std::atomic<uint64_t>* drop_counter = nullptr)
      : limit_(limit_bytes), drop_counter_(drop_counter) {}
  VudMsgReassemblyBudget(const VudMsgReassemblyBudget&) = delete;
  VudMsgReassemblyBudget& operator=(const VudMsgReassemblyBudget&) = delete;

  // Takes `size` bytes; false (counted and logged) when they do not fit.
  bool Reserve(uint32_t size);
  void Release(uint32_t size);

  uint32_t limit() const { return limit_; }
  uint32_t used() const { return used_.load(std::memory_order_relaxed); }
  uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  const uint32_t limit_;
  std::atomic<uint64_t>* const drop_counter_;
  std::atomic<uint32_t> used_{0};
  std::atomic<uint64_t> refused_{0};
  // Refusals since the last reservation that fitted.
  std::atomic<uint32_t> refusal_run_{0};
};

// One message being put back together from its fragments.
class VudMsgReassembler : public VudBase {
 public:
  virtual ~VudMsgReassembler();

  // With a `budget`, the buffer's size is taken from it first (kErrNoSpace
  // when it does not fit) and given back when the reassembler is destroyed.
  static VudErr Create(size_t size, VudMsgReassembler** out) { return Create(size, nullptr, out); }
  static VudErr Create(size_t size, VudMsgReassemblyBudget* budget, VudMsgReassembler** out);
  VudErr AddFrag(const VudMsgFrag* frag);

  bool complete() const { return complete_; }
  const uint8_t* buffer() const { return buffer_; }
  uint32_t size() const { return size_; }
  uint32_t received() const { return received_; }

 private:
  VudMsgReassembler() = default;

  uint8_t* buffer_ = nullptr;
  uint32_t size_ = 0;
  uint32_t received_ = 0;
  bool complete_ = false;
  VudMsgReassemblyBudget* budget_ = nullptr;  // holds size_ bytes of it
};

// The "msg_frag_stat" and "msg_batch_stat" rows: shared by every transport,
// listed by the transport manager.
struct VudMsgFragStat {
  std::atomic<uint64_t> tx_fragmented_msg_count;
  std::atomic<uint64_t> tx_frag_count;
  std::atomic<uint64_t> rx_fragmented_msg_count;
  std::atomic<uint64_t> rx_frag_count;
  std::atomic<uint64_t> rx_frag_err_count;
  std::atomic<uint64_t> abandoned_fragmented_msg_count;
  uint32_t msg_overhead;
};

struct VudMsgBatchStat {
  std::atomic<uint64_t> rx_batch_count;
  std::atomic<uint64_t> rx_batched_msg_count;
  std::atomic<uint64_t> tx_batch_count;
  std::atomic<uint64_t> tx_batched_msg_count;
  uint32_t msg_overhead;
  uint32_t entry_overhead;
};

VudMsgFragStat& VudMsgGetFragStat();
VudMsgBatchStat& VudMsgGetBatchStat();
const VudStatRecDesc& VudMsgFragStatDesc();
const VudStatRecDesc& VudMsgBatchStatDesc();

// Per-receiver counts of the same events (the shared rows add them all up).
struct VudMsgRxStat {
  uint64_t rx_fragmented_msg_count = 0;
  uint64_t rx_frag_count = 0;
  uint64_t rx_frag_err_count = 0;
  uint64_t abandoned_fragmented_msg_count = 0;
  uint64_t rx_batch_count = 0;
  uint64_t rx_batched_msg_count = 0;
};

// The receive path shared by every transport: runs on the transport's
// receiving thread only. With a reassembly budget, its reassemblies take
// their bytes from it (shared with other receivers).
class VudMsgReceiver {
 public:
  explicit VudMsgReceiver(VudMsgReassemblyBudget* reassembly_budget = nullptr)
      : budget_(reassembly_budget) {}
  VudMsgReceiver(const VudMsgReceiver&) = delete;
  VudMsgReceiver& operator=(const VudMsgReceiver&) = delete;
  virtual ~VudMsgReceiver();

  // Verifies the envelope, then reassembles fragments, unpacks batches and
  // hands every other message to DispatchMsg. `bytes` may start at any
  // address: a misaligned message is copied to aligned storage before it is
  // read (kErrNoMem when that copy cannot be made).
  VudErr ProcessMsg(const void* bytes, size_t size, bool wake_up);

  // Drops an unfinished reassembly (the link went away).
  void ResetReassembly();

  const VudMsgRxStat& rx_stat() const { return stat_; }
  bool reassembly_in_progress() const { return reassembler_ != nullptr; }

 protected:
  // A verified message of any type other than fragment and batch.
  virtual VudErr DispatchMsg(const VudMsg* msg, bool wake_up) = 0;

 private:
  VudErr ProcessFragMsg(const VudMsg* msg, bool wake_up);
  VudErr ProcessBatchMsg(const VudMsg* msg, bool wake_up);

  VudMsgReassemblyBudget* const budget_;
  VudMsgReassembler* reassembler_ = nullptr;
  // The last first fragment was refused for want of budget: the fragments
  // that follow it are refused without a log line each.
  bool refused_over_budget_ = false;
  int depth_ = 0;
  VudMsgRxStat stat_;
};

}  // namespace vud
