#pragma once

// One ring of entries written by many producers and read by several drains,
// each at its own pace. When the ring is full the oldest entries are
// overwritten; a drain that had not read them learns how many it lost at its
// next read. Listeners are told of every new entry.
//
// Producers and drains may run in any context: the ring is guarded by an
// interrupt spin lock. Each drain is read by one thread.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace pw::multisink {

class MultiSink {
 public:
  class Drain;

  class Listener {
   public:
    virtual ~Listener() = default;

   protected:
    friend class MultiSink;
    // A new entry is in the sink (called after it was stored).
    virtual void OnNewEntryAvailable() = 0;

   private:
    Listener* next_ = nullptr;
  };

  class Drain {
   public:
    class PeekedEntry {
     public:
      ConstByteSpan entry() const { return entry_; }
      uint32_t sequence_id() const { return sequence_id_; }

     private:
      friend class Drain;
      PeekedEntry(ConstByteSpan entry, uint32_t sequence_id)
          : entry_(entry), sequence_id_(sequence_id) {}
      ConstByteSpan entry_;
      uint32_t sequence_id_;
    };

    Drain() = default;
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    // Copies the drain's next entry into `buffer` without consuming it.
    // `drop_count` receives the entries this drain lost since its last read
    // (overwritten before it read them), `ingress_drop_count` the entries
    // the sink refused since then. Errors: OUT_OF_RANGE when there is no
    // entry; RESOURCE_EXHAUSTED when the entry does not fit `buffer` (the
    // entry is then skipped); FAILED_PRECONDITION when not attached. The
    // drop counts are reported with every result.
    Result<PeekedEntry> PeekEntry(ByteSpan buffer, uint32_t& drop_count,
                                  uint32_t& ingress_drop_count);
    // Consumes an entry returned by PeekEntry.
    Status PopEntry(const PeekedEntry& entry);
    // PeekEntry and PopEntry in one.
    Result<ConstByteSpan> GetEntry(ByteSpan buffer, uint32_t& drop_count,
                                   uint32_t& ingress_drop_count);

    // Bytes of the entries this drain has not read (entries with their
    // framing); no lock, for heuristics and crash time.
    size_t UnsafeGetUnreadEntriesSize() const;

    MultiSink* multisink() const { return sink_; }

   private:
    friend class MultiSink;
    MultiSink* sink_ = nullptr;
    uint32_t sequence_id_ = 0;  // of the next entry to read
    size_t offset_ = 0;         // of that entry in the ring (when still there)
    uint32_t last_ingress_drops_ = 0;
  };

  // Every stored entry takes kEntryOverhead bytes besides its own.
  static constexpr size_t kEntryOverhead = 2;

  explicit constexpr MultiSink(ByteSpan buffer) : buffer_(buffer) {}
  MultiSink(const MultiSink&) = delete;
  MultiSink& operator=(const MultiSink&) = delete;

  // Stores one entry (overwriting the oldest ones as needed). An entry
  // larger than the ring or than 65535 bytes is refused and counted as an
  // ingress drop.
  void HandleEntry(ConstByteSpan entry);
  // Counts entries the producer could not deliver.
  void HandleDropped(uint32_t drop_count = 1);

  // A drain starts at the oldest entry still stored.
  void AttachDrain(Drain& drain);
  void DetachDrain(Drain& drain);
  void AttachListener(Listener& listener);
  void DetachListener(Listener& listener);

  size_t buffer_size() const { return buffer_.size(); }
  size_t TotalSizeBytes() const { return buffer_.size(); }
  uint32_t ingress_drop_count() const;

 private:
  friend class Drain;

  void WriteBytes(size_t at, ConstByteSpan bytes);
  void ReadBytes(size_t at, ByteSpan bytes) const;
  size_t EntrySizeAt(size_t at) const;
  size_t Advance(size_t at, size_t by) const { return (at + by) % buffer_.size(); }

  mutable sync::InterruptSpinLock lock_;
  ByteSpan buffer_;
  size_t head_ = 0;  // oldest entry
  size_t tail_ = 0;  // next write
  size_t used_ = 0;
  uint32_t oldest_sequence_id_ = 0;
  uint32_t next_sequence_id_ = 0;
  uint32_t ingress_drops_ = 0;
  Listener* listeners_ = nullptr;
};

}  // namespace pw::multisink
