// Splits messages too big for a link into fragments, and on the receiving side puts them together,
// unpacks batches and passes the inner messages to DispatchMsg. ProcessMsg is the entry point and
// calls itself for reassembled messages and batch entries, with depth_ bounding the recursion. A
// receiver holds at most one unfinished message in reassembler_, whose bytes may be charged to a
// shared budget until it is deleted. Each receiver keeps its own counts, and the process-wide
// atomic counters are raised alongside them.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_msg_frag.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"

namespace vud {

// Two buffers are built: the fragment is finished in its own builder, then copied as a plain byte
// vector into the message in fbb. The caller passes an empty fbb and reads the finished message
// from it.
void VudMsgBuildFrag(flatbuffers::FlatBufferBuilder& fbb, uint32_t total_size, int32_t offset,
                     const uint8_t* chunk, size_t chunk_size) {
  VudFlatBufferBuilder frag(kVudFbbInitialSize);
  frag.Finish(CreateVudMsgFrag(frag, 1, static_cast<int32_t>(total_size), offset,
                               frag.CreateVector(chunk, chunk_size)));
  fbb.Finish(CreateVudMsg(fbb, VudMsgType::Frag,
                          fbb.CreateVector(frag.GetBufferPointer(), frag.GetSize())));
}

size_t VudMsgFragOverhead() {
  static const size_t overhead = [] {
    VudFlatBufferBuilder fbb(kVudFbbInitialSize);
    const uint8_t one = 0;
    VudMsgBuildFrag(fbb, 1, 0, &one, 1);
    // Rounds the size of a one-byte fragment up to a multiple of 4: 101 gives 100 + 4 = 104, and
    // 104 gives 100 + 4 = 104 as well. The static local means it is measured once per process.
    return ((fbb.GetSize() - 1) & ~size_t{3}) + 4;
  }();
  return overhead;
}

// Returns how many message bytes the fragment carries, and the caller adds that to offset for the
// next call. Zero means either that offset has reached the end or that no fragment fits in
// max_size.
size_t VudMsgBuildNextFrag(flatbuffers::FlatBufferBuilder& fbb, const uint8_t* bytes, size_t size,
                           size_t offset, size_t max_size) {
  const size_t overhead = VudMsgFragOverhead();
  // The second test also keeps max_size - overhead from wrapping below.
  if (offset >= size || overhead >= max_size) return 0;
  size_t chunk = size - offset;
  if (chunk > max_size - overhead) chunk = max_size - overhead;
  for (;;) {
    fbb.Clear();
    VudMsgBuildFrag(fbb, static_cast<uint32_t>(size), static_cast<int32_t>(offset), bytes + offset,
                    chunk);
    if (fbb.GetSize() <= max_size) return chunk;
    // Padding differs with the chunk's length: shrink it until the
    // fragment message fits the link.
    if (chunk == 1) break;
    // With max_size 255 and overhead 104 the first try carries 151 bytes. If that builds to 258,
    // the excess is 3 and the next try carries 148. The excess is at least 1 here, so the chunk
    // shrinks on each pass and the loop ends.
    const size_t excess = fbb.GetSize() - max_size;
    chunk = chunk > excess ? chunk - excess : 1;
  }
  // Leaves no oversized fragment behind in the caller's builder.
  fbb.Clear();
  return 0;
}

bool VudMsgFragFits(size_t size, size_t max_size) {
  // An empty message needs no fragment, and size - 1 below would wrap.
  if (size == 0) return true;
  // Fragments carry fixed-size header fields; the one at the highest offset
  // with a single byte is the largest a link can be asked to take.
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  const uint8_t byte = 0;
  VudMsgBuildFrag(fbb, static_cast<uint32_t>(size), static_cast<int32_t>(size - 1), &byte, 1);
  // The second test matches the one VudMsgBuildNextFrag makes before it builds anything, so both
  // have to hold.
  return fbb.GetSize() <= max_size && VudMsgFragOverhead() < max_size;
}

namespace {

// Totals for the whole process, shared by all receivers and therefore atomic, unlike the plain
// counts in each receiver's stat_.
VudMsgFragStat g_frag_stat{};
VudMsgBatchStat g_batch_stat{};

// Relaxed order is enough because the counters only count and no other data is published through
// them.
void Bump(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

constexpr VudStatFieldDesc kFragStatFields[] = {
    VUD_STAT_FIELD(VudMsgFragStat, tx_fragmented_msg_count, "tx_fragmented_msg_count",
                   kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudMsgFragStat, tx_frag_count, "tx_frag_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgFragStat, rx_fragmented_msg_count, "rx_fragmented_msg_count",
                   kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudMsgFragStat, rx_frag_count, "rx_frag_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgFragStat, rx_frag_err_count, "rx_frag_err_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgFragStat, abandoned_fragmented_msg_count, "abandoned_fragmented_msg_count",
                   kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudMsgFragStat, msg_overhead, "msg_overhead", kVudStatTypeU32, kVudStatValue),
};
constexpr VudStatRecDesc kFragStatDesc = VUD_STAT_REC_DESC(VudMsgFragStat, kFragStatFields);

constexpr VudStatFieldDesc kBatchStatFields[] = {
    VUD_STAT_FIELD(VudMsgBatchStat, rx_batch_count, "rx_batch_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgBatchStat, rx_batched_msg_count, "rx_batched_msg_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgBatchStat, tx_batch_count, "tx_batch_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgBatchStat, tx_batched_msg_count, "tx_batched_msg_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudMsgBatchStat, msg_overhead, "msg_overhead", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudMsgBatchStat, entry_overhead, "entry_overhead", kVudStatTypeU32,
                   kVudStatValue),
};
constexpr VudStatRecDesc kBatchStatDesc = VUD_STAT_REC_DESC(VudMsgBatchStat, kBatchStatFields);

}  // namespace

VudMsgFragStat& VudMsgGetFragStat() { return g_frag_stat; }
VudMsgBatchStat& VudMsgGetBatchStat() { return g_batch_stat; }
const VudStatRecDesc& VudMsgFragStatDesc() { return kFragStatDesc; }
const VudStatRecDesc& VudMsgBatchStatDesc() { return kBatchStatDesc; }

// Takes size bytes from the budget or refuses without changing used_. If another thread changes
// used_ in between, the exchange fails, reloads used and the limit is checked again, so two
// callers can't both take the last bytes.
bool VudMsgReassemblyBudget::Reserve(uint32_t size) {
  uint32_t used = used_.load();
  do {
    // Compares by subtraction because used + size could overflow. With a limit of 1000 and 700 in
    // use, 300 more is accepted and 301 is refused.
    if (used > limit_ || size > limit_ - used) {
      refused_.fetch_add(1, std::memory_order_relaxed);
      if (drop_counter_ != nullptr) drop_counter_->fetch_add(1, std::memory_order_relaxed);
      // Only the first refusal of a run is logged, so a flood of refused messages doesn't flood
      // the log.
      if (refusal_run_.fetch_add(1) == 0) {
        PW_LOG_ERROR(
            "VUD reassembly budget spent (%u of %u bytes in use); fragmented message of %u bytes "
            "refused (%llu refused).",
            static_cast<unsigned>(used), static_cast<unsigned>(limit_), static_cast<unsigned>(size),
            static_cast<unsigned long long>(refused()));
      }
      return false;
    }
  } while (!used_.compare_exchange_weak(used, used + size));
  // The exchange ends the run and hands its length to one thread, which logs the recovery once.
  if (const uint32_t run = refusal_run_.exchange(0); run != 0) {
    PW_LOG_INFO("VUD reassembly budget takes messages again after refusing %u.",
                static_cast<unsigned>(run));
  }
  return true;
}

// Must be given the same size that Reserve accepted, once per reservation, or used_ no longer
// matches what is held.
void VudMsgReassemblyBudget::Release(uint32_t size) { used_.fetch_sub(size); }

// Also runs when Create could not get the buffer: size_ and budget_ are set by then, so the
// reservation is still returned.
VudMsgReassembler::~VudMsgReassembler() {
  VudFree(buffer_);
  if (budget_ != nullptr) budget_->Release(size_);
}

VudErr VudMsgReassembler::Create(size_t size, VudMsgReassemblyBudget* budget,
                                 VudMsgReassembler** out) {
  *out = nullptr;
  if (size == 0 || size > kVudMsgMaxReassemblySize) {
    PW_LOG_ERROR("Fragmented message size %zu out of range.", size);
    return kErrInvalidMsg;
  }
  // The only place where Create returns kErrNoSpace. ProcessFragMsg relies on that to tell a spent
  // budget from other failures.
  if (budget != nullptr && !budget->Reserve(static_cast<uint32_t>(size))) return kErrNoSpace;
  auto* r = new (kVudHeapMain) VudMsgReassembler();
  if (r == nullptr) {
    PW_LOG_ERROR("Failed to allocate a VUD message reassembler.");
    // No object exists yet whose destructor could return the reservation, so it is released by
    // hand.
    if (budget != nullptr) budget->Release(static_cast<uint32_t>(size));
    return kErrNoMem;
  }
  r->size_ = static_cast<uint32_t>(size);
  r->budget_ = budget;  // the destructor gives the bytes back from here on
  r->buffer_ = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, r->size_));
  if (r->buffer_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate message reassembly buffer of size %zu.", size);
    delete r;
    return kErrNoMem;
  }
  *out = r;
  return kErrNone;
}

// Accepts fragments strictly in order, with no gap or overlap. A refused fragment changes neither
// buffer_ nor received_, so the right one can still follow.
VudErr VudMsgReassembler::AddFrag(const VudMsgFrag* frag) {
  const flatbuffers::Vector<uint8_t>* data = frag->data();
  if (data == nullptr || data->size() == 0) {
    PW_LOG_ERROR("No VUD fragment data.");
    return kErrInvalidMsg;
  }
  // The sign is tested before the cast, which would turn -5 into 4294967291. After 207 bytes the
  // only offset accepted is 207.
  if (frag->frag_offset() < 0 || static_cast<uint32_t>(frag->frag_offset()) != received_) {
    PW_LOG_ERROR("Expected fragment offset %lld, but got fragment offset %d.",
                 static_cast<long long>(received_), static_cast<int>(frag->frag_offset()));
    return kErrInvalidMsg;
  }
  // received_ never exceeds size_, so the subtraction can't wrap, whereas adding the two sizes
  // could.
  if (data->size() > size_ - received_) {
    PW_LOG_ERROR("Message fragment out of range. Frag off: %d, size: %u. Msg size: %zu.",
                 static_cast<int>(frag->frag_offset()), static_cast<unsigned>(data->size()),
                 static_cast<size_t>(size_));
    return kErrInvalidMsg;
  }
  memcpy(buffer_ + received_, data->data(), data->size());
  received_ += data->size();
  complete_ = received_ == size_;
  return kErrNone;
}

VudMsgReceiver::~VudMsgReceiver() { ResetReassembly(); }

// Deleting the reassembler also returns its budget. With the refusal flag cleared, later fragments
// of a refused message are reported as out of order.
void VudMsgReceiver::ResetReassembly() {
  delete reassembler_;
  reassembler_ = nullptr;
  refused_over_budget_ = false;
}

VudErr VudMsgReceiver::ProcessMsg(const void* bytes, size_t size, bool wake_up) {
  // A link may hand over a message at any address: it is read from aligned
  // storage, copied there first when need be. Reassembled messages and the
  // entries of a batch are aligned already.
  VudMsgAlignedBytes aligned;
  VudErr err = aligned.Set(bytes, size);
  if (err != kErrNone) return err;
  const VudMsg* msg;
  err = VudMsgGet(aligned.data(), aligned.size(), &msg);
  if (err != kErrNone) return err;
  switch (msg->msg_type()) {
    case VudMsgType::Frag:
    case VudMsgType::Batch: {
      // Only containers count towards the limit, so an ordinary message inside the deepest allowed
      // container is still dispatched.
      if (depth_ >= kVudMsgMaxNesting) {
        PW_LOG_ERROR("VUD message nested too deeply.");
        if (msg->msg_type() == VudMsgType::Frag) {
          ++stat_.rx_frag_err_count;
          Bump(g_frag_stat.rx_frag_err_count);
        }
        return kErrInvalidMsg;
      }
      ++depth_;
      err = msg->msg_type() == VudMsgType::Frag ? ProcessFragMsg(msg, wake_up)
                                                : ProcessBatchMsg(msg, wake_up);
      --depth_;
      return err;
    }
    default:
      // msg may point into the aligned copy, which is freed when this call returns, so DispatchMsg
      // has to copy whatever it keeps.
      return DispatchMsg(msg, wake_up);
  }
}

// An offset of 0 starts a new message and drops any unfinished one. Other offsets continue the
// current one. An error in a later fragment leaves the reassembly in place.
VudErr VudMsgReceiver::ProcessFragMsg(const VudMsg* msg, bool wake_up) {
  ++stat_.rx_frag_count;
  Bump(g_frag_stat.rx_frag_count);
  const VudMsgFrag* frag;
  VudErr err = VudMsgGet(msg->data(), &frag);
  if (err == kErrNone && frag->frag_offset() == 0) {
    if (reassembler_ != nullptr) {
      ++stat_.abandoned_fragmented_msg_count;
      Bump(g_frag_stat.abandoned_fragmented_msg_count);
      ResetReassembly();
    }
    refused_over_budget_ = false;
    if (frag->total_size() <= 0) {
      PW_LOG_ERROR("Fragmented message size %d out of range.",
                   static_cast<int>(frag->total_size()));
      err = kErrInvalidMsg;
    } else {
      err = VudMsgReassembler::Create(static_cast<size_t>(frag->total_size()), budget_,
                                      &reassembler_);
      // Remembered so that the remaining fragments get the same error without a log line for each.
      refused_over_budget_ = err == kErrNoSpace;
    }
  } else if (err == kErrNone && reassembler_ == nullptr) {
    if (refused_over_budget_) {
      err = kErrNoSpace;  // the rest of a refused message, refused quietly
    } else {
      PW_LOG_ERROR("No message reassembler available. Possible out-of-order fragment.");
      err = kErrUnavailable;
    }
  }
  if (err == kErrNone) err = reassembler_->AddFrag(frag);
  if (err != kErrNone) {
    ++stat_.rx_frag_err_count;
    Bump(g_frag_stat.rx_frag_err_count);
    return err;
  }
  if (!reassembler_->complete()) return kErrNone;
  ++stat_.rx_fragmented_msg_count;
  Bump(g_frag_stat.rx_fragmented_msg_count);
  // The whole message is taken out first: a fragment inside it starts a
  // reassembly of its own.
  VudMsgReassembler* whole = reassembler_;
  reassembler_ = nullptr;
  // The buffer must live until the inner message has been handled, so it is deleted afterwards.
  // The sender of the last fragment gets the result of the whole message.
  err = ProcessMsg(whole->buffer(), whole->size(), wake_up);
  delete whole;
  return err;
}

VudErr VudMsgReceiver::ProcessBatchMsg(const VudMsg* msg, bool wake_up) {
  ++stat_.rx_batch_count;
  Bump(g_batch_stat.rx_batch_count);
  const VudMsgBatch* batch;
  VudErr err = VudMsgGet(msg->data(), &batch);
  if (err != kErrNone) return err;
  const auto* list = batch->entry_list();
  if (list == nullptr) {
    PW_LOG_INFO("Received empty message batch.");
    return kErrNone;
  }
  if (list->size() == 0) {
    PW_LOG_INFO("Received message batch with 0 messages.");
    return kErrNone;
  }
  // Counts entries before looking at them, so empty ones are included.
  stat_.rx_batched_msg_count += list->size();
  Bump(g_batch_stat.rx_batched_msg_count, list->size());
  for (const VudMsgBatchEntry* entry : *list) {
    const auto* bytes = entry->msg_data();
    if (bytes == nullptr || bytes->size() == 0) {
      PW_LOG_INFO("Message batch entry is empty.");
      continue;
    }
    // An entry's error is not passed on: one bad entry doesn't stop the rest, and the batch still
    // returns kErrNone.
    ProcessMsg(bytes->data(), bytes->size(), wake_up);
  }
  return kErrNone;
}

}  // namespace vud
