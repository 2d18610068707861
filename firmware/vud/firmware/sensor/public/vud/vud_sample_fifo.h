#pragma once

// Sample FIFOs: one per sampling sensor between its sample ingest and its
// reporters. Entries come from three static pools shared by every sensor;
// each reader keeps its own position and an entry is freed once the slowest
// reader has passed it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_list.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_stat.h"
#include "vud/vud_time.h"

namespace vek::stats {
template <typename T>
class StatVariable;
}  // namespace vek::stats

namespace vud {

class VudSensor;
class VudSampleEventFifo;

struct VudFifoPoolDescription {
  uint32_t entry_count;
  uint32_t max_data_count;
  uint32_t low_free_threshold;
  uint32_t drop_divisor;
};

inline constexpr int kVudFifoPoolCount = 3;
inline constexpr VudFifoPoolDescription kVudFifoPoolDescriptions[kVudFifoPoolCount] = {
    {3000, 3, 188, 4},
    {100, 12, 16, 4},
    {50, 90, 10, 4},
};

struct VudSampleEventFifoEntry {
  uint32_t ts_lo;
  uint16_t ts_hi;
  uint8_t flags;  // bits 0-2: accuracy
  VudSampleEventFifoEntry* next;
  float values[1];  // as many as the FIFO's value count

  static constexpr size_t SizeFor(uint32_t values) {
    return (offsetof(VudSampleEventFifoEntry, values) + 4 * size_t{values} + 7) & ~size_t{7};
  }
};

class VudSampleEventFifoEntryPool : public VudRefCounted {
 public:
  VudErr Init(void* memory, size_t size, const VudFifoPoolDescription& desc);
  VudSampleEventFifoEntry* Alloc();
  // Gives `entry` back (pool lock held by the caller or not needed).
  void FreeLocked(VudSampleEventFifoEntry* entry);

  const VudFifoPoolDescription& desc() const { return desc_; }
  uint32_t free_count() const { return free_count_.load(); }
  uint32_t capacity() const { return capacity_; }
  size_t entry_size() const { return entry_size_; }
  VudMutex& mutex() { return mutex_; }
  bool Owns(const void* p) const;
  size_t memory_size() const { return memory_size_; }
  // The most entries ever taken at once (the pool's high-water mark).
  uint32_t peak_used() const { return peak_used_.load(std::memory_order_relaxed); }
  // A statistics variable that follows the high-water mark (may be null).
  void set_peak_stat(vek::stats::StatVariable<uint32_t>* stat) { peak_stat_ = stat; }

  // A row of "sample_pool_stat" for this pool, built when it is read.
  VudErr AddStatRow(VudStatTable* table);
  void RemoveStatRow();

 private:
  static VudErr LoadStat(VudStatRow* row, void* ctx, void* out);

  VudFifoPoolDescription desc_{};
  uint8_t* memory_ = nullptr;
  size_t memory_size_ = 0;
  size_t entry_size_ = 0;
  uint32_t capacity_ = 0;
  VudSampleEventFifoEntry* free_list_ = nullptr;
  std::atomic<uint32_t> free_count_{0};
  std::atomic<uint32_t> peak_used_{0};
  vek::stats::StatVariable<uint32_t>* peak_stat_ = nullptr;
  VudMutex mutex_;
  refcount::reffed_ptr<VudStatRow> stat_row_;
};

// One row of "sample_pool_stat".
struct VudSamplePoolStat {
  uint32_t data_count;
  uint32_t entry_size;
  uint32_t capacity;
  uint32_t free;
  uint32_t mem_size;
};

class VudSampleEventFifoMgr {
 public:
  static VudErr Init();
  static void Deinit();
  static bool initialized();
  // The first pool whose samples hold `data_count` values.
  static VudErr GetFifoEntryPool(uint32_t data_count, VudSampleEventFifoEntryPool** out);
  static uint32_t GetSensorCapacity(VudSensor* sensor);
  // The "sample_fifo_stat" table; null before Init or without statistics.
  static VudStatTable* fifo_stat_table();
};

// A reader of a FIFO.
class VudSampleEventFifoConsumer {
 public:
  VudSampleEventFifoConsumer() : entry_(this) {}
  VudSampleEventFifoConsumer(const VudSampleEventFifoConsumer&) = delete;
  VudSampleEventFifoConsumer& operator=(const VudSampleEventFifoConsumer&) = delete;
  virtual ~VudSampleEventFifoConsumer();

  virtual void Consume() = 0;
  virtual void ConsumeAll();
  virtual void UpdateFlushingState(uint64_t now_ns) { (void)now_ns; }
  virtual void UpdateBatchStartTime() {}
  virtual uint64_t GetBatchExpirationNs() { return 0; }
  virtual bool GetNonWakeUp() { return false; }
  // Asked by the FIFO of a sample added now, with this consumer its only one
  // and drained: whether the consumer takes it at once and entirely. One
  // that does first has the FIFO count the sample as stored and consumed
  // (CountHandedOver), then takes it; the FIFO stores nothing.
  virtual bool TakeAtOnce(const VudSampleEventNew& event) {
    (void)event;
    return false;
  }

  // Attaches to `fifo` at its tail (a new reader sees only new samples), or
  // detaches with null.
  void SetFifo(VudSampleEventFifo* fifo);
  void SyncWithFifo();
  bool Pop(VudSampleEventNew* out);
  void PopAll();
  void RemoveFromConsumerList();

  VudSampleEventFifo* fifo() const { return fifo_.get(); }
  bool drained() const { return current_ == nullptr; }
  uint64_t position() const { return position_; }
  bool ready() const { return ready_; }
  void set_ready(bool ready) { ready_ = ready; }
  bool flush_target() const { return flush_target_; }
  void set_flush_target(bool t) { flush_target_ = t; }
  uint8_t group() const { return group_; }
  void set_group(uint8_t g) { group_ = g; }
  const VudSampleEventFifoEntry* current() const { return current_; }

 protected:
  friend class VudSampleEventFifo;
  refcount::reffed_ptr<VudSampleEventFifo> fifo_;
  VudSampleEventFifoEntry* current_ = nullptr;
  uint64_t position_ = 0;
  bool ready_ = false;
  bool flush_target_ = false;
  uint8_t group_ = 0;
  VudListEntry entry_;
};

// One row of "sample_fifo_stat" (columns up to `batch_timer_count`).
struct VudSampleEventFifoStat {
  char sensor_name[32];
  std::atomic<uint64_t> head_index;
  std::atomic<uint64_t> tail_index;
  std::atomic<uint64_t> reserve_free;
  std::atomic<uint64_t> batch_timer_count;
  std::atomic<uint64_t> overwritten;
};

class VudSampleEventFifo : public VudRefCounted {
 public:
  explicit VudSampleEventFifo(VudSensor* sensor);
  ~VudSampleEventFifo() override;

  VudErr Init();
  VudErr Start();
  void Stop();
  void Deinit() override;

  VudErr AddEvent(const VudSampleEventNew& event);
  void Flush(bool all);
  void FlushIfNeeded();
  void Clear();
  bool NeedsFlushing() const;
  void SyncWithConsumers();
  void UpdateBatchTimer();
  uint64_t GetEstimatedNextSampleTimestampNs();
  // The same with the current time already read.
  uint64_t GetEstimatedNextSampleTimestampNs(uint64_t now_ns);
  // Reads `entry` into `out` (timestamp with the epoch).
  void GetEvent(const VudSampleEventFifoEntry* entry, VudSampleEventNew* out) const;
  uint64_t GetTimestamp(const VudSampleEventFifoEntry* entry) const {
    return (uint64_t{epoch_} << 48) | (uint64_t{entry->ts_hi} << 32) | entry->ts_lo;
  }

  void AddConsumer(VudSampleEventFifoConsumer* consumer);
  void RemoveConsumer(VudSampleEventFifoConsumer* consumer);
  bool has_consumers() const { return !consumers_.empty(); }

  VudSensor* sensor() const { return sensor_; }
  uint32_t data_count() const { return data_count_; }
  uint64_t head_index() const { return head_index_; }
  uint64_t tail_index() const { return tail_index_; }
  // A sample its only consumer takes at once (TakeAtOnce): counted as added
  // and consumed.
  void CountHandedOver(uint64_t timestamp_ns) {
    ++tail_index_;
    head_index_ = tail_index_;
    stat_.tail_index.store(tail_index_, std::memory_order_relaxed);
    stat_.head_index.store(head_index_, std::memory_order_relaxed);
    last_added_ns_ = timestamp_ns;
    have_last_added_ = true;
  }
  VudSampleEventFifoEntry* head() const { return head_; }
  VudSampleEventFifoEntry* tail() const { return tail_; }
  bool flush_in_progress() const { return flush_in_progress_; }
  void set_flush_in_progress(bool v) { flush_in_progress_ = v; }
  uint64_t hw_fifo_read_time_ns() const { return hw_fifo_read_time_ns_; }
  void set_hw_fifo_read_time_ns(uint64_t t) { hw_fifo_read_time_ns_ = t; }
  uint64_t batch_timer_target_ns() const { return timer_target_ns_; }
  const VudSampleEventFifoStat& stat() const { return stat_; }
  VudSampleEventFifoEntryPool* pool() const { return pool_.get(); }

 private:
  VudSampleEventFifoEntry* AllocFifoEntry();
  void FreeEntryLocked(VudSampleEventFifoEntry* entry);
  // Unlinks the head entry (pool lock held).
  VudSampleEventFifoEntry* DequeueHeadLocked();
  void MaybeDropSomeNonWakeUpSamples();
  void CheckFlushTarget();
  void UpdateOnlyConsumer();
  static void BatchTimerCallback(void* ctx);
  static void ApPowerEventHandler(void* ctx, VudEvent* event);

  VudSensor* sensor_;
  uint32_t data_count_;
  VudSampleEventFifoEntry* head_ = nullptr;
  VudSampleEventFifoEntry* tail_ = nullptr;
  uint64_t head_index_ = 0;
  uint64_t tail_index_ = 0;
  VudList consumers_;
  // Counts additions and removals of consumers (released after each), so
  // that the producer's look at the consumers is ordered after them.
  std::atomic<uint32_t> consumer_changes_{0};
  // The consumer when there is exactly one (else null), kept with every
  // change of the list and read, like the list, after consumer_changes_.
  std::atomic<VudSampleEventFifoConsumer*> only_consumer_{nullptr};
  uint16_t epoch_ = 0;
  refcount::reffed_ptr<VudSampleEventFifoEntryPool> pool_;
  VudSampleEventFifoEntry* reserve_ = nullptr;
  VudSampleEventFifoEntry* spare_ = nullptr;
  refcount::reffed_ptr<VudTimer> timer_;
  uint64_t timer_target_ns_ = 0;
  uint64_t last_added_ns_ = 0;
  bool have_last_added_ = false;
  uint64_t hw_fifo_read_time_ns_ = 0;
  bool flush_in_progress_ = false;
  VudEventListener* ap_power_listener_ = nullptr;
  VudSampleEventFifoStat stat_{};
  refcount::reffed_ptr<VudStatRow> stat_row_;
};

}  // namespace vud
