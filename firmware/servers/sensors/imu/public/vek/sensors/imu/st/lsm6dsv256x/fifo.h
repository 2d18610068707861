#pragma once

// The IMU's FIFO: picks the watermark from the active sampling periods,
// reads a batch at each watermark interrupt, sorts the tagged words into
// time slots (FifoBuffer) and gives every sample of every sensor a
// nanosecond timestamp (FifoSampleTimestamping) before handing it to the
// sensor's callback.
//
// Threads: Config, the interrupt handler and the reads run on the IMU
// device worker. With a batch worker, sorting and timestamping run there
// from the batch record; a batch waiting for that worker is never
// overwritten: a watermark interrupt that comes meanwhile is deferred and
// handled on the device worker once the batch is done. All sensor
// callbacks run on the thread that processes the batch. No allocation on
// the sample path.
//
// Bounds: one read takes at most kRawBufferWords words; the words of a slot
// that such a read cuts are kept and completed by the next read (which the
// re-armed interrupt edge starts). Such a batch does not end at the
// interrupt: it is timed from the chip's timestamp counter, read with it. Sorting stops at
// kSortedBufferSize slots; words beyond are counted ("fifo_ceiling") and dropped.

#include <array>
#include <atomic>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/imu/hal.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/imu/st/lsm6dsv256x/hal_impl.h"
#include "vek/sensors/io.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_work.h"

namespace vek::sensors::imu::st::lsm6dsv256x {

inline constexpr uint16_t kRawBufferWords = 257;
inline constexpr uint16_t kSortedBufferSize = 128;
// Words of a cut slot kept for the next read (timestamp and three sensors).
inline constexpr uint16_t kMaxCarriedWords = 4;

// One time slot.
struct FifoFrame {
  uint8_t mask;  // bit 0 low-g, bit 1 gyroscope, bit 2 high-g
  RawSample samples[kFifoSensorCount];
  uint32_t hw_timestamp;
};

class FifoBuffer {
 public:
  // Sorts `count` raw words; kErrInvalidValue for fewer than 2 words.
  vud::VudErr Sort(const uint8_t* raw, uint16_t count);
  static void SortAxes(RawSample& sample, const uint8_t* data);

  const FifoFrame* frames() const { return frames_.data(); }
  uint16_t frame_count() const { return count_; }

 private:
  std::array<FifoFrame, kSortedBufferSize> frames_{};
  uint16_t count_ = 0;
};

class FifoSampleTimestamping {
 public:
  using SampleCallback = pw::Function<void(uint64_t timestamp_ns, const RawSample& sample)>;
  static constexpr uint64_t kTimestampTickNs = 21750;

  explicit FifoSampleTimestamping(uint8_t type) : mask_(1u << type), type_(type) {}

  void PrepareOnANewBatch();
  void CountSample(uint8_t header, uint16_t frame_index);
  // The batch holds a rate change at `change_time_ns` (0: none).
  void SetOdrChange(uint64_t change_time_ns) { odr_change_ns_ = change_time_ns; }
  bool HandleBatchWhileOdrUpdated(const FifoFrame* frames, uint16_t frame_count,
                                  uint64_t interrupt_time_ns);
  bool HandleBatchWhileOdrStable(const FifoFrame* frames, uint16_t frame_count,
                                 uint64_t interrupt_time_ns, uint64_t read_time_ns);

  void SetCallback(SampleCallback callback) { callback_ = std::move(callback); }
  void SetLastTimestamp(uint64_t ns) { last_ts_ = ns; }
  uint64_t last_timestamp() const { return last_ts_; }
  uint64_t period_ns() const { return period_ns_; }

 private:
  void Deliver(const FifoFrame& frame);

  uint32_t mask_;
  uint8_t type_;
  uint64_t last_ts_ = 0;
  uint64_t period_ns_ = 0;
  uint16_t last_hw_ts_ = 0;
  bool has_last_hw_ts_ = false;
  std::array<uint8_t, kSortedBufferSize> indices_{};
  uint16_t count_ = 0;
  uint64_t odr_change_ns_ = 0;
  uint64_t next_slow_log_ns_ = 0;
  SampleCallback callback_;
};

class Fifo {
 public:
  // The chip runs in its high-accuracy rate family (any sensor asked for
  // it): every sensor's rate is then one of that family's.
  bool high_accuracy() const { return hal_.high_accuracy(); }
  using BatchCallback = pw::Function<void(BatchingEvent event, uint64_t time_ns)>;
  using OdrCallback = pw::Function<void()>;

  Fifo(Hal& hal, Interrupt& interrupt, IoBase& io);
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  vud::VudErr Config(uint8_t type, const SensorConfig& config);
  vud::VudErr SetFifoSampleCallback(uint8_t type, FifoSampleTimestamping::SampleCallback fn);
  vud::VudErr SetBatchEventNotification(uint8_t type, BatchCallback fn);
  vud::VudErr SetOdrUpdateNotification(uint8_t type, OdrCallback fn);
  vud::VudErr SetSensorStartTimestamp(uint8_t type, uint64_t ns);
  void InterruptHandler(uint8_t pin, uint64_t interrupt_time_ns);
  void UpdateBatchFlush(BatchingEvent event, uint64_t time_ns);

  // Sorting and timestamping on `worker` instead of the device worker.
  void SetBatchWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
    batch_worker_ = std::move(worker);
  }
  // The device worker, where deferred interrupts resume.
  void SetDeviceWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
    device_worker_ = std::move(worker);
  }

  uint16_t watermark() const { return watermark_; }
  const FifoSampleTimestamping& timestamping(uint8_t type) const { return timestamping_[type]; }

 private:
  struct Batch {
    uint64_t interrupt_time_ns = 0;
    uint64_t read_time_ns = 0;
    uint16_t words = 0;
    uint8_t active = 0;  // the sensors running when the batch was read
    // A read that left words in the chip is timed from the chip's
    // timestamp counter read with it, not from the interrupt.
    bool truncated = false;
    uint32_t anchor_hw = 0;
    uint64_t anchor_ns = 0;
    std::array<uint64_t, kFifoSensorCount> odr_change_ns{};
  };

  vud::VudErr Update();
  void ProcessBatch();
  void ProcessSampleBatch(const Batch& batch);
  static void BatchWork(void* arg);
  static void ResumeWork(void* arg);
  vud::VudErr RearmWatermarkEdge();

  Hal& hal_;
  Interrupt& interrupt_;
  IoBase& io_;
  std::array<uint8_t, kRawBufferWords * kFifoWordSize> raw_{};
  std::array<uint8_t, kMaxCarriedWords * kFifoWordSize> carried_{};
  uint16_t carried_words_ = 0;
  std::array<SensorConfig, kFifoSensorCount> configs_{};
  std::array<uint64_t, kFifoSensorCount> applied_period_ns_{};
  std::array<BatchCallback, kFifoSensorCount> batch_callbacks_;
  std::array<OdrCallback, kFifoSensorCount> odr_callbacks_;
  uint8_t active_ = 0;
  uint8_t high_accuracy_ = 0;
  bool log_next_batch_ = false;
  bool update_pending_ = false;
  uint16_t watermark_ = 0;
  FifoBuffer buffer_;
  std::array<FifoSampleTimestamping, kFifoSensorCount> timestamping_{
      FifoSampleTimestamping(0), FifoSampleTimestamping(1), FifoSampleTimestamping(2)};
  std::array<uint64_t, kFifoSensorCount> pending_change_ns_{};
  refcount::reffed_ptr<vud::VudWorker> batch_worker_;
  refcount::reffed_ptr<vud::VudWorker> device_worker_;
  Batch batch_;
  std::atomic<bool> batch_pending_{false};
  std::atomic<bool> deferred_{false};
  uint64_t deferred_time_ns_ = 0;
};

}  // namespace vek::sensors::imu::st::lsm6dsv256x
