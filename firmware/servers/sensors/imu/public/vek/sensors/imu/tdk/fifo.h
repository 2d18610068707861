#pragma once

// The TDK IMU's FIFO reader: keeps the chip's FIFO configured for the
// sensors that sample (a watermark of about 40 ms of frames), reads a batch
// at every watermark interrupt and stamps every frame with a time of the
// framework clock, then hands the samples to one handler per sensor.
//
// Frame times: the chip stamps a frame with a 16-bit microsecond counter;
// frames fall on its 625 µs grid, so the stamp names one grid point of a
// 40.96 s range. The frame that raised the interrupt is found by matching
// chip time against MCU time since the previous interrupt, and frames are
// timed on a line through the last two interrupts. The low 10 bits of a
// time carry markers: bits 9..2 a fingerprint of the chip time, bit 1 the
// batch's first frame, bit 0 the interrupt frame.
//
// Configuration and interrupts run on the IMU device worker; batches are
// processed on the processing worker when one is set (the frames are copied
// for it, and an interrupt that comes while it still works waits for it),
// otherwise at once.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/imu/hal.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/imu/tdk/icm45686/hal_impl.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_work.h"

namespace vek::sensors::imu::tdk {

inline constexpr uint8_t kTdkFifoSensorCount = 2;
// The FIFO aims at this much data per interrupt.
inline constexpr uint64_t kFifoLatencyNs = 40000000;
inline constexpr uint32_t kChipTimeWrapUs = 40960000;

struct FifoFrame {
  uint8_t bytes[kFrameSize];
  uint8_t header() const { return bytes[0]; }
  uint16_t stamp() const { return static_cast<uint16_t>(bytes[14] | bytes[15] << 8); }
};
static_assert(sizeof(FifoFrame) == kFrameSize);

class FifoTimestampClock {
 public:
  void Update(uint64_t interrupt_time_ns, uint32_t chip_delta_us);
  uint64_t GetTimestamp(uint32_t chip_delta_us) const;
  void Reset() { resync_ = true; }
  float slope() const { return ns_per_us_; }

 private:
  bool resync_ = true;
  uint64_t last_interrupt_ns_ = 0;
  uint64_t origin_ns_ = 0;
  float ns_per_us_ = 1000.0f;
};

class FifoBatchTimestamp {
 public:
  static constexpr uint64_t kResyncAfterNs = 30000000000ull;
  static constexpr uint64_t kJitterNs = 500000;

  // `count` at most kMaxFifoFrames (fatal otherwise).
  void PrepareNewBatch(const FifoFrame* frames, uint16_t count, uint64_t interrupt_time_ns);
  uint64_t GetTimestamp(uint16_t index) const;
  void Reset(uint64_t time_ns) {
    (void)time_ns;
    resync_ = true;
  }

  uint16_t interrupt_frame() const { return interrupt_frame_; }
  uint32_t frame_time_us(uint16_t index) const { return frame_times_us_[index]; }
  uint32_t base_us() const { return base_us_; }

 private:
  void UnwrapFrameTimes(const FifoFrame* frames, uint16_t count);
  vud::VudErr FindIsrFrame(uint64_t interrupt_time_ns);

  bool resync_ = true;
  FifoTimestampClock clock_;
  uint16_t frame_count_ = 0;
  uint16_t interrupt_frame_ = 0;
  uint64_t prev_interrupt_ns_ = 0;
  uint32_t prev_interrupt_frame_us_ = 0;
  uint32_t base_us_ = 0;
  std::array<uint32_t, kMaxFifoFrames> frame_times_us_{};
};

class FifoSampleHandler {
 public:
  using SampleCallback = pw::Function<void(uint64_t time_ns, const RawSample& sample)>;
  using OdrCallback = pw::Function<void()>;

  FifoSampleHandler(uint32_t header_mask, uint8_t index)
      : header_mask_(header_mask), index_(index) {}
  void HandleFrame(const FifoFrame& frame, uint64_t time_ns);
  void SetSampleCallback(SampleCallback fn) { sample_ = std::move(fn); }
  void SetOdrCallback(OdrCallback fn) { odr_ = std::move(fn); }

 private:
  uint32_t header_mask_;
  uint8_t index_;
  SampleCallback sample_;
  OdrCallback odr_;
};

class Fifo {
 public:
  using BatchCallback = pw::Function<void(BatchingEvent event, uint64_t time_ns)>;

  Fifo(Hal& hal, Interrupt& interrupt);
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  vud::VudErr Config(uint8_t type, const SensorConfig& config);
  vud::VudErr SetFifoSampleCallback(uint8_t type, FifoSampleHandler::SampleCallback fn);
  vud::VudErr SetOdrUpdateNotification(uint8_t type, FifoSampleHandler::OdrCallback fn);
  vud::VudErr SetBatchEventNotification(uint8_t type, BatchCallback fn);
  vud::VudErr SetSensorStartTimestamp(uint8_t type, uint64_t time_ns);
  void InterruptHandler(uint8_t pin, uint64_t interrupt_time_ns);

  void SetProcessingWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
    processing_worker_ = std::move(worker);
  }
  // Where an interrupt that waited for the processing worker resumes.
  void SetDeviceWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
    device_worker_ = std::move(worker);
  }

  bool enabled() const { return enabled_; }
  uint16_t watermark() const { return watermark_; }
  const FifoBatchTimestamp& batch_timestamp() const { return batch_timestamp_; }

 private:
  struct SavedBatch {
    uint16_t count = 0;
    uint64_t interrupt_time_ns = 0;
    uint64_t read_time_ns = 0;
    std::bitset<kTdkFifoSensorCount> active;
  };

  vud::VudErr Update();
  void ProcessBatch(const FifoFrame* frames, const SavedBatch& batch);
  void ProcessSampleBatch(const FifoFrame* frames, const SavedBatch& batch);
  void NotifyBatch(BatchingEvent event, uint64_t time_ns);
  static void BatchWork(void* arg);
  static void ResumeWork(void* arg);

  Hal& hal_;
  Interrupt& interrupt_;
  std::array<FifoFrame, kMaxFifoFrames> frames_{};
  std::array<FifoFrame, kMaxFifoFrames> processing_frames_{};
  std::array<SensorConfig, kTdkFifoSensorCount> configs_{};
  std::array<BatchCallback, kTdkFifoSensorCount> batch_callbacks_;
  std::bitset<kTdkFifoSensorCount> active_;
  bool enabled_ = false;
  bool update_pending_ = false;
  uint16_t watermark_ = 0;
  FifoBatchTimestamp batch_timestamp_;
  std::array<FifoSampleHandler, kTdkFifoSensorCount> handlers_{FifoSampleHandler(0x02, 0),
                                                               FifoSampleHandler(0x01, 1)};
  refcount::reffed_ptr<vud::VudWorker> processing_worker_;
  refcount::reffed_ptr<vud::VudWorker> device_worker_;
  SavedBatch saved_;
  std::atomic<bool> batch_pending_{false};
  std::atomic<bool> deferred_{false};
  uint64_t deferred_time_ns_ = 0;
  std::atomic<uint64_t> last_batch_end_ns_{0};
};

}  // namespace vek::sensors::imu::tdk
