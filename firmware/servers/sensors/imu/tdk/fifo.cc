#define PW_LOG_MODULE_NAME "TdkImuFifo"

#include "vek/sensors/imu/tdk/fifo.h"

#include <cmath>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::tdk {

using vud::VudErr;

namespace {

// 32401 × 625 ≡ 1 (mod 65536): the grid point of a 16-bit stamp.
constexpr uint32_t kStampInverse = 32401;
constexpr uint32_t kGridUs = 625;
constexpr uint32_t kMarkerPrime = 657;

}  // namespace

// --- Clock ---

void FifoTimestampClock::Update(uint64_t interrupt_time_ns, uint32_t chip_delta_us) {
  if (resync_) {
    resync_ = false;
    origin_ns_ = interrupt_time_ns - static_cast<uint64_t>(chip_delta_us * 1000.0);
  } else {
    origin_ns_ = last_interrupt_ns_;
  }
  last_interrupt_ns_ = interrupt_time_ns;
  ns_per_us_ =
      static_cast<float>(interrupt_time_ns - origin_ns_) / static_cast<float>(chip_delta_us);
}

uint64_t FifoTimestampClock::GetTimestamp(uint32_t chip_delta_us) const {
  if (chip_delta_us == 0) return origin_ns_;  // also when the slope is 0 / 0
  const float ns = ns_per_us_ * static_cast<float>(chip_delta_us);
  // A slope left undefined by a chip interval of 0 (frames out of order in
  // the batch) gives no time past the origin rather than an undefined one.
  if (!(ns >= 0.0f) || ns >= 1.8e19f) return origin_ns_;
  return origin_ns_ + static_cast<uint64_t>(ns);
}

// --- Batch times ---

void FifoBatchTimestamp::UnwrapFrameTimes(const FifoFrame* frames, uint16_t count) {
  frame_count_ = count;
  for (uint16_t i = 0; i < count; ++i) {
    frame_times_us_[i] =
        kGridUs * ((static_cast<uint32_t>(frames[i].stamp()) * kStampInverse) % 65536u);
  }
  base_us_ = resync_ ? frame_times_us_[0] : prev_interrupt_frame_us_;
  const uint32_t last = frame_times_us_[count - 1];
  for (uint16_t i = 0; i + 1 < count && frame_times_us_[i] > last; ++i) {
    frame_times_us_[i] -= kChipTimeWrapUs;
  }
  if (base_us_ > last) base_us_ -= kChipTimeWrapUs;
}

VudErr FifoBatchTimestamp::FindIsrFrame(uint64_t interrupt_time_ns) {
  VudErr result = vud::kErrNone;
  if (resync_) {
    interrupt_frame_ = static_cast<uint16_t>(frame_count_ - 1);
  } else {
    const int64_t expected =
        static_cast<int64_t>((interrupt_time_ns - prev_interrupt_ns_ + 500) / 1000);
    bool found = false;
    for (uint16_t i = 0; i < frame_count_; ++i) {
      const int64_t chip = static_cast<int32_t>(frame_times_us_[i] - base_us_);
      const int64_t diff = chip - expected;
      if (diff > -1000 && diff < 1000) {
        interrupt_frame_ = i;
        found = true;
        break;
      }
    }
    if (!found) {
      PW_LOG_WARN(
          "Isr frame undetermined prev: %llu this: %llu c[prev]: %u c[0]: %u c[-1]: %u "
          "cnt: %hu",
          static_cast<unsigned long long>(prev_interrupt_ns_),
          static_cast<unsigned long long>(interrupt_time_ns), static_cast<unsigned>(base_us_),
          static_cast<unsigned>(frame_times_us_[0]),
          static_cast<unsigned>(frame_times_us_[frame_count_ - 1]), frame_count_);
      interrupt_frame_ = static_cast<uint16_t>(frame_count_ - 1);
      result = vud::kErrNotFound;
    }
  }
  prev_interrupt_ns_ = interrupt_time_ns;
  prev_interrupt_frame_us_ = frame_times_us_[interrupt_frame_];
  return result;
}

void FifoBatchTimestamp::PrepareNewBatch(const FifoFrame* frames, uint16_t count,
                                         uint64_t interrupt_time_ns) {
  PW_CHECK_INT_LE(count, static_cast<int>(frame_times_us_.size()),
                  "frame_count (=%d) <= frame_times_us_.size() (=%d). Frame count too large", count,
                  static_cast<int>(frame_times_us_.size()));
  if (count == 0) return;
  if (!resync_ && interrupt_time_ns - prev_interrupt_ns_ > kResyncAfterNs) resync_ = true;
  UnwrapFrameTimes(frames, count);
  const VudErr found = FindIsrFrame(interrupt_time_ns);
  if (resync_ || found != vud::kErrNone) clock_.Reset();
  clock_.Update(interrupt_time_ns, frame_times_us_[interrupt_frame_] - base_us_);
  const uint64_t isr = GetTimestamp(interrupt_frame_);
  const int32_t jitter = static_cast<int32_t>(static_cast<uint32_t>(isr - interrupt_time_ns));
  if (jitter < -static_cast<int32_t>(kJitterNs) || jitter > static_cast<int32_t>(kJitterNs)) {
    PW_LOG_WARN("Clock jitter too high. clock: %llu isr: %llu",
                static_cast<unsigned long long>(isr),
                static_cast<unsigned long long>(interrupt_time_ns));
  }
  resync_ = false;
}

uint64_t FifoBatchTimestamp::GetTimestamp(uint16_t index) const {
  PW_CHECK_INT_LT(index, frame_count_, "frame_idx (=%d) < frame_count_ (=%d). Frame out of range",
                  index, frame_count_);
  const uint64_t clock = clock_.GetTimestamp(frame_times_us_[index] - base_us_);
  const uint64_t fingerprint =
      (static_cast<uint64_t>(frame_times_us_[index]) * kMarkerPrime) & 0x3FC;
  uint64_t t = (clock & ~uint64_t{0x3FF}) | fingerprint | (index == 0 ? 0x2 : 0) |
               (index == interrupt_frame_ ? 0x1 : 0);
  // The markers never move a time past the clock's: the interrupt frame
  // would otherwise lie after the interrupt, and a batch processed within
  // that microsecond would lose it as a sample from the future.
  if (t > clock && t >= 0x400) t -= 0x400;
  return t;
}

// --- Sample handlers ---

void FifoSampleHandler::HandleFrame(const FifoFrame& frame, uint64_t time_ns) {
  const uint8_t* p = frame.bytes + 1 + 6 * index_;
  RawSample sample;
  sample.x = static_cast<int16_t>(p[0] | p[1] << 8);
  sample.y = static_cast<int16_t>(p[2] | p[3] << 8);
  sample.z = static_cast<int16_t>(p[4] | p[5] << 8);
  if (sample.x == -32768 || sample.y == -32768 || sample.z == -32768) return;
  if (odr_ && (frame.header() & header_mask_) != 0) odr_();
  if (sample_) sample_(time_ns, sample);
}

// --- FIFO ---

Fifo::Fifo(Hal& hal, Interrupt& interrupt) : hal_(hal), interrupt_(interrupt) {}

VudErr Fifo::Config(uint8_t type, const SensorConfig& config) {
  if (type >= kTdkFifoSensorCount) {
    PW_LOG_ERROR("unsupported fifo sensor type %d", type);
    return vud::kErrNotSupported;
  }
  if (configs_[type].sampling_period_ns == config.sampling_period_ns &&
      configs_[type].full_scale == config.full_scale) {
    return vud::kErrNone;
  }
  PW_LOG_INFO("update sensor: %hhu period_ns: %llu full_scale: %hu", type,
              static_cast<unsigned long long>(config.sampling_period_ns), config.full_scale);
  configs_[type] = config;
  if (enabled_) {
    update_pending_ = true;
    return vud::kErrNone;
  }
  const VudErr err = Update();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: update FIFO failed", err);
  return err;
}

VudErr Fifo::SetFifoSampleCallback(uint8_t type, FifoSampleHandler::SampleCallback fn) {
  if (type >= kTdkFifoSensorCount) return vud::kErrNotSupported;
  handlers_[type].SetSampleCallback(std::move(fn));
  return vud::kErrNone;
}

VudErr Fifo::SetOdrUpdateNotification(uint8_t type, FifoSampleHandler::OdrCallback fn) {
  if (type >= kTdkFifoSensorCount) return vud::kErrNotSupported;
  handlers_[type].SetOdrCallback(std::move(fn));
  return vud::kErrNone;
}

VudErr Fifo::SetBatchEventNotification(uint8_t type, BatchCallback fn) {
  if (type >= kTdkFifoSensorCount) return vud::kErrNotSupported;
  batch_callbacks_[type] = std::move(fn);
  return vud::kErrNone;
}

VudErr Fifo::SetSensorStartTimestamp(uint8_t type, uint64_t time_ns) {
  if (type >= kTdkFifoSensorCount) return vud::kErrNotSupported;
  batch_timestamp_.Reset(time_ns);
  return vud::kErrNone;
}

VudErr Fifo::Update() {
  uint64_t request = 0;
  for (uint8_t type = 0; type < kTdkFifoSensorCount; ++type) {
    const uint64_t period = configs_[type].sampling_period_ns;
    active_[type] = period != 0;
    if (period != 0 && (request == 0 || period < request)) request = period;
  }
  VudErr err = vud::kErrNone;
  if (request == 0) {
    PW_LOG_INFO("no active sampling period, disable FIFO");
    if (enabled_) {
      err = hal_.DisableFifo();
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: disable FIFO failed", err);
        return err;
      }
      (void)interrupt_.Disable(Interrupt::kFlagFifo);
    }
    enabled_ = false;
    update_pending_ = false;
    return vud::kErrNone;
  }
  if (request > kFifoLatencyNs) {
    watermark_ = 1;
    PW_LOG_INFO("sampling rate smaller than FIFO latency - WTM set to 1");
  } else {
    const uint64_t rounded = RoundPeriodNs(request);
    uint64_t frames = kFifoLatencyNs / rounded;
    // Above 3200 Hz, 40 ms is more than one read takes: a watermark past
    // it would let frames pile up in the chip until it overflows.
    if (frames > kMaxFifoFrames) frames = kMaxFifoFrames;
    watermark_ = static_cast<uint16_t>(frames);
    PW_LOG_INFO("request: %lld, rounded: %lld - WTM: %d", static_cast<long long>(request),
                static_cast<long long>(rounded), watermark_);
  }
  err = hal_.DisableFifo();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: disable hal FIFO before updating new config failed", err);
    return err;
  }
  FifoConfig config;
  config.accel = 1;
  config.gyro = 1;
  config.watermark = watermark_;
  err = hal_.EnableFifo(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable FIFO failed", err);
    return err;
  }
  err = interrupt_.Enable(Interrupt::kFlagFifo,
                          [this](uint64_t time_ns) { InterruptHandler(1, time_ns); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable interrupt failed", err);
    return err;
  }
  enabled_ = true;
  update_pending_ = false;
  return vud::kErrNone;
}

void Fifo::InterruptHandler(uint8_t pin, uint64_t interrupt_time_ns) {
  (void)pin;
  VEK_IMU_COUNTER(slow, "slow_sample_processing");
  VEK_IMU_COUNTER(non_wtm, "non_wtm_interrupt");
  VEK_IMU_COUNTER(ceiling, "fifo_ceiling");
  VEK_IMU_COUNTER(sched_failed, "fifo_proc_sched_failed");
  if (interrupt_time_ns < last_batch_end_ns_.load()) {
    slow.Increment();
    PW_LOG_WARN("slow sampling processing");
  }
  if (batch_pending_.load()) {
    // The processing worker still holds the previous batch: this interrupt
    // is handled once it is done (unless it finished meanwhile).
    slow.Increment();
    deferred_time_ns_ = interrupt_time_ns;
    deferred_.store(true);
    if (batch_pending_.load() || !deferred_.exchange(false)) return;
  }
  uint8_t mask = 0;
  if (hal_.ReadInterruptMask(1, mask) != vud::kErrNone) {
    PW_LOG_ERROR("read interrupt status failed");
    return;
  }
  if ((mask & 0x01) == 0) {
    PW_LOG_WARN("interrupt without WTM flag");
    non_wtm.Increment();
    return;
  }
  uint16_t count = 0;
  if (hal_.GetAvailableFifoSamples(count) != vud::kErrNone) {
    PW_LOG_ERROR("get Fifo frame failed");
    return;
  }
  const uint64_t read_time = vud::VudGetCurrentTimeNs();
  uint16_t read = 0;
  if (count != 0 && hal_.ReadFifo(frames_[0].bytes, kMaxFifoFrames, read, count) != vud::kErrNone) {
    PW_LOG_ERROR("read Fifo failed");
    return;
  }
  if (read > ceiling.value()) ceiling.Set(read);
  SavedBatch batch;
  batch.count = read;
  batch.interrupt_time_ns = interrupt_time_ns;
  batch.read_time_ns = read_time;
  batch.active = active_;
  if (update_pending_) {
    VudErr err = Update();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("update config failed, %hhu", static_cast<uint8_t>(err));
      return;
    }
    err = hal_.SyncSensorsSettings();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("sync sensors settings failed, %hhu", static_cast<uint8_t>(err));
      return;
    }
  }
  if (processing_worker_) {
    std::memcpy(processing_frames_.data(), frames_.data(), sizeof(FifoFrame) * read);
    saved_ = batch;
    batch_pending_.store(true);
    if (processing_worker_->Enqueue(&Fifo::BatchWork, this) != vud::kErrNone) {
      PW_LOG_ERROR("schedule fifo processing failed, %hhu", static_cast<uint8_t>(vud::kErrUnknown));
      sched_failed.Increment();
      batch_pending_.store(false);
    }
    return;
  }
  ProcessBatch(frames_.data(), batch);
}

void Fifo::BatchWork(void* arg) {
  auto* self = static_cast<Fifo*>(arg);
  self->ProcessBatch(self->processing_frames_.data(), self->saved_);
  self->batch_pending_.store(false);
  if (self->deferred_.exchange(false) && self->device_worker_) {
    if (self->device_worker_->Enqueue(&Fifo::ResumeWork, self) != vud::kErrNone) {
      VEK_IMU_COUNTER(sched_failed, "fifo_proc_sched_failed");
      sched_failed.Increment();
    }
  }
}

void Fifo::ResumeWork(void* arg) {
  auto* self = static_cast<Fifo*>(arg);
  self->InterruptHandler(1, self->deferred_time_ns_);
}

void Fifo::NotifyBatch(BatchingEvent event, uint64_t time_ns) {
  for (auto& callback : batch_callbacks_) {
    if (callback) callback(event, time_ns);
  }
}

void Fifo::ProcessBatch(const FifoFrame* frames, const SavedBatch& batch) {
  NotifyBatch(kBatchStart, batch.read_time_ns);
  ProcessSampleBatch(frames, batch);
  const uint64_t end = vud::VudGetCurrentTimeNs();
  NotifyBatch(kBatchEnd, end);
  last_batch_end_ns_.store(end);
}

void Fifo::ProcessSampleBatch(const FifoFrame* frames, const SavedBatch& batch) {
  if (batch.count == 0) return;
  batch_timestamp_.PrepareNewBatch(frames, batch.count, batch.interrupt_time_ns);
  for (uint16_t i = 0; i < batch.count; ++i) {
    const uint64_t t = batch_timestamp_.GetTimestamp(i);
    for (uint8_t type = 0; type < kTdkFifoSensorCount; ++type) {
      if (batch.active[type]) handlers_[type].HandleFrame(frames[i], t);
    }
  }
}

}  // namespace vek::sensors::imu::tdk
