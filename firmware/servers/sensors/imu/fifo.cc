// Reads the chip's FIFO on its watermark interrupt and turns the words into timestamped samples
// for the sensor callbacks. InterruptHandler copies the words into one raw buffer, applies pending
// settings and passes a Batch to ProcessBatch, either inline or on the batch worker. Sorting
// groups the words into frames; each active sensor type then picks its frames and spreads its
// samples over the time since its last one. The raw buffer is shared by both workers, so
// batch_pending_ keeps a new read away until the previous batch is done.
#define PW_LOG_MODULE_NAME "Fifo"

#include "vek/sensors/imu/st/lsm6dsv256x/fifo.h"

#include <cstring>

#include "lsm6dsv256x_reg.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::st::lsm6dsv256x {
namespace {

using vud::VudErr;

constexpr uint8_t kTagShift = 3;
// The first byte of a word holds the tag in its top five bits and a slot counter in bits 1 and 2.
// For example, 0x0A is tag 1 with counter bits 0x02.
constexpr uint8_t kTagCounterMask = 0x06;
constexpr uint16_t kNormalShareDivisor = 20;
constexpr uint16_t kHighAccuracyShareDivisor = 25;
constexpr uint64_t kSlowLogIntervalNs = 5000000000ull;

uint8_t Tag(const uint8_t* word) { return word[0] >> kTagShift; }
uint8_t TagCounter(const uint8_t* word) { return word[0] & kTagCounterMask; }

// Subtracts modulo 65536, so a counter wrap between the two readings does no harm: 0x0005 after
// 0xFFFE gives 7 ticks. The two readings must therefore be less than 65536 ticks apart.
uint64_t HwDeltaNs(uint32_t later, uint32_t earlier) {
  const auto ticks =
      static_cast<uint16_t>(static_cast<uint16_t>(later) - static_cast<uint16_t>(earlier));
  return static_cast<uint64_t>(ticks) * FifoSampleTimestamping::kTimestampTickNs;
}

}  // namespace

// --- Sorting ---

void FifoBuffer::SortAxes(RawSample& sample, const uint8_t* data) {
  // Low byte first, in two's complement: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives -1.
  sample.x = static_cast<int16_t>(data[0] | (data[1] << 8));
  sample.y = static_cast<int16_t>(data[2] | (data[3] << 8));
  sample.z = static_cast<int16_t>(data[4] | (data[5] << 8));
}

// Groups consecutive words with the same slot counter into one frame and marks in its mask which
// sensors contributed. Fewer than two words cannot form a frame, so such a batch is refused and
// leaves the frame count at 0.
VudErr FifoBuffer::Sort(const uint8_t* raw, uint16_t count) {
  count_ = 0;
  if (count < 2) {
    PW_LOG_WARN("incompleted Fifo batch");
    return vud::kErrInvalidValue;
  }
  uint16_t start = 0;
  if (Tag(raw) != LSM6DSV256X_TIMESTAMP_TAG) {
    PW_LOG_WARN("missing Fifo timestamp for first sample, trying to align the Fifo");
    // Words ahead of the first timestamp word are skipped, as they belong to a slot whose
    // beginning is missing. With no timestamp word at all, start stays 0 and sorting begins at the
    // first word.
    for (uint16_t i = 0; i < count; ++i) {
      if (Tag(raw + i * kFifoWordSize) == LSM6DSV256X_TIMESTAMP_TAG) {
        start = i;
        break;
      }
    }
  }
  VEK_IMU_COUNTER(ceiling, "fifo_ceiling");
  uint16_t out = 0;
  uint16_t recognised = 0;
  uint8_t previous_counter = 0;
  bool first = true;
  for (uint16_t i = start; i < count; ++i) {
    const uint8_t* word = raw + i * kFifoWordSize;
    const uint8_t counter = TagCounter(word);
    if (first || counter != previous_counter) {
      // The output slot advances only if the previous one got at least two known words. Otherwise
      // the new slot overwrites it, and resetting the mask below discards what it had collected.
      if (!first && recognised >= 2) {
        if (out + 1 >= kSortedBufferSize) {
          // The sorted buffer is full: the rest of the batch is dropped.
          ceiling.Increment(count - i);
          break;
        }
        ++out;
      }
      first = false;
      previous_counter = counter;
      recognised = 0;
      frames_[out].mask = 0;
    }
    FifoFrame& frame = frames_[out];
    const uint8_t* data = word + 1;
    switch (Tag(word)) {
      case LSM6DSV256X_GY_NC_TAG:
        SortAxes(frame.samples[kFifoGyro], data);
        frame.mask |= 1u << kFifoGyro;
        break;
      case LSM6DSV256X_XL_NC_TAG:
        SortAxes(frame.samples[kFifoLowGAccel], data);
        frame.mask |= 1u << kFifoLowGAccel;
        break;
      case LSM6DSV256X_XL_HG_TAG:
        SortAxes(frame.samples[kFifoHighGAccel], data);
        frame.mask |= 1u << kFifoHighGAccel;
        break;
      case LSM6DSV256X_TIMESTAMP_TAG:
        frame.hw_timestamp =
            static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
            (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
        break;
      default:
        // Continues the for loop, so a word with an unknown tag does not count towards the two
        // that a frame needs.
        continue;
    }
    ++recognised;
  }
  count_ = recognised >= 2 ? static_cast<uint16_t>(out + 1) : out;
  // A last slot with fewer than two words is not a frame.
  return vud::kErrNone;
}

// --- Timestamping ---

void FifoSampleTimestamping::PrepareOnANewBatch() { count_ = 0; }

// Remembers which frames hold a sample of this sensor. The index is kept in eight bits, so
// kSortedBufferSize must not exceed 256. Running past the buffer is a fatal check, not a dropped
// sample.
void FifoSampleTimestamping::CountSample(uint8_t header, uint16_t frame_index) {
  if ((header & mask_) == 0) return;
  PW_CHECK_INT_LT(count_, kSortedBufferSize, "valid_samples_count_ <= kSortedBufferSize");
  PW_CHECK_INT_LT(frame_index, kSortedBufferSize, "fifo_frame_idx <= kSortedBufferSize");
  indices_[count_++] = static_cast<uint8_t>(frame_index);
}

// The caller must have advanced last_ts_ to this sample's time first. The low 16 bits of the chip
// time are kept so that a later rate change can measure from this sample.
void FifoSampleTimestamping::Deliver(const FifoFrame& frame) {
  if (callback_) callback_(last_ts_, frame.samples[type_]);
  last_hw_ts_ = static_cast<uint16_t>(frame.hw_timestamp);
  has_last_hw_ts_ = true;
}

// Handles the batch that spans a rate change, where one average period would fit neither part.
// Samples before the change advance by the old period, later ones by their chip-time distance.
// Returns false, delivering nothing, if no change is pending or the batch has no sample of this
// sensor.
bool FifoSampleTimestamping::HandleBatchWhileOdrUpdated(const FifoFrame* frames,
                                                        uint16_t frame_count,
                                                        uint64_t interrupt_time_ns) {
  if (odr_change_ns_ == 0 || count_ == 0 || frame_count == 0) return false;
  const uint64_t change_ns = odr_change_ns_;
  odr_change_ns_ = 0;
  // Chip times of the frames, from the interrupt at the batch's last frame.
  const uint32_t last_hw = frames[frame_count - 1].hw_timestamp;
  // Starts as "no sample after the change". With a change at 100 ms and samples at 90, 95, 105 and
  // 115 ms, the loop sets it to 2.
  uint16_t change = count_;
  for (uint16_t j = 0; j < count_; ++j) {
    const uint64_t back = HwDeltaNs(last_hw, frames[indices_[j]].hw_timestamp);
    const uint64_t at = interrupt_time_ns > back ? interrupt_time_ns - back : 0;
    if (at >= change_ns) {
      change = j;
      break;
    }
  }
  for (uint16_t j = 0; j < count_; ++j) {
    const FifoFrame& frame = frames[indices_[j]];
    // Without an earlier chip time there is nothing to subtract from, so the old period is used
    // even after the change.
    if (j < change || !has_last_hw_ts_) {
      last_ts_ += period_ns_;
    } else {
      // The first sample after the change is measured from the one before it, which bridges the
      // two rates; that sample may belong to an earlier batch.
      last_ts_ += HwDeltaNs(frame.hw_timestamp, last_hw_ts_);
    }
    Deliver(frame);
  }
  // The next batch measures the new rate afresh.
  period_ns_ = 0;
  return true;
}

// Fixes the time of the sensor's last sample in the batch (end), derives the average period since
// the previously delivered sample, and steps through the samples with it. Returns false if there
// is nothing to stamp.
bool FifoSampleTimestamping::HandleBatchWhileOdrStable(const FifoFrame* frames,
                                                       uint16_t frame_count,
                                                       uint64_t interrupt_time_ns,
                                                       uint64_t read_time_ns) {
  if (count_ == 0 || frame_count == 0) return false;
  VEK_IMU_COUNTER(slow_read, "isr_slow_read");
  VEK_IMU_COUNTER(over_correction, "delay_isr_over_corr");
  VEK_IMU_COUNTER(skip_period, "skip_sampling_period_cal");
  VEK_IMU_COUNTER(out_of_range, "sampling_period_oor");
  const uint64_t delay = read_time_ns > interrupt_time_ns ? read_time_ns - interrupt_time_ns : 0;
  uint64_t end = 0;
  // A read later than 1.6 periods after the interrupt, such as more than 8 ms at a 5 ms period,
  // may include samples newer than the interrupt. The end is then extrapolated from the known
  // period. A period of 0 means none has been measured yet, so this branch is not taken.
  if (period_ns_ != 0 && delay > period_ns_ * 8 / 5) {
    end = last_ts_ + period_ns_ * count_;
    if (read_time_ns >= next_slow_log_ns_) {
      PW_LOG_DEBUG("Slow %hhu! %llu, %llu, %llu, %llu, cnt: %hu", type_,
                   static_cast<unsigned long long>(read_time_ns),
                   static_cast<unsigned long long>(interrupt_time_ns),
                   static_cast<unsigned long long>(last_ts_),
                   static_cast<unsigned long long>(period_ns_), count_);
      next_slow_log_ns_ = read_time_ns + kSlowLogIntervalNs;
    }
    slow_read.Increment();
    // No sample can be newer than the read that fetched it.
    if (end > read_time_ns) {
      over_correction.Increment();
      end = read_time_ns;
    }
  } else {
    const uint16_t last_index = indices_[count_ - 1];
    if (last_index == frame_count - 1) {
      end = interrupt_time_ns;
    } else {
      // The interrupt time belongs to the last frame. A slower sensor may have its last sample
      // some frames earlier, so the chip-time distance between the two is taken off.
      const uint64_t back =
          HwDeltaNs(frames[frame_count - 1].hw_timestamp, frames[last_index].hw_timestamp);
      end = interrupt_time_ns > back ? interrupt_time_ns - back : 0;
    }
  }
  // With no positive span the unsigned subtraction below would wrap or give 0, so the previous
  // period is kept for this batch.
  if (last_ts_ >= end) {
    PW_LOG_WARN("skip sampling period calculation for this batch %hhu, %llu, %llu", type_,
                static_cast<unsigned long long>(end), static_cast<unsigned long long>(last_ts_));
    skip_period.Increment();
  } else {
    // For example, a last sample at 100 ms, an end at 150 ms and 10 samples give 5 ms. The
    // division rounds down, so stepping by this period does not pass the end.
    period_ns_ = (end - last_ts_) / count_;
  }
  for (uint16_t j = 0; j < count_; ++j) {
    last_ts_ += period_ns_;
    if (last_ts_ > end) {
      last_ts_ = end;
      out_of_range.Increment();
    }
    Deliver(frames[indices_[j]]);
  }
  return true;
}

// --- The FIFO ---

Fifo::Fifo(Hal& hal, Interrupt& interrupt, IoBase& io)
    : hal_(hal), interrupt_(interrupt), io_(io) {}

// Stores the settings for one sensor; a period of 0 takes it out of the FIFO.
VudErr Fifo::Config(uint8_t type, const SensorConfig& config) {
  if (type >= kFifoSensorCount) return vud::kErrNotSupported;
  PW_LOG_DEBUG("update sensor: %d period_ns: %llu", type,
               static_cast<unsigned long long>(config.sampling_period_ns));
  configs_[type] = config;
  if (config.power_mode == kPowerModeHighAccuracyOdr) {
    high_accuracy_ |= static_cast<uint8_t>(1u << type);
  } else {
    high_accuracy_ &= static_cast<uint8_t>(~(1u << type));
  }
  // While the FIFO runs, the change waits for the next interrupt, so that words already sampled
  // are read under the old settings. An error in that later update is logged by the handler and
  // does not reach this caller.
  if (watermark_ != 0) {
    update_pending_ = true;
    return vud::kErrNone;
  }
  const VudErr err = Update();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: update Fifo failed.", static_cast<int>(err));
  return err;
}

VudErr Fifo::SetFifoSampleCallback(uint8_t type, FifoSampleTimestamping::SampleCallback fn) {
  if (type >= kFifoSensorCount) return vud::kErrNotSupported;
  timestamping_[type].SetCallback(std::move(fn));
  return vud::kErrNone;
}

VudErr Fifo::SetBatchEventNotification(uint8_t type, BatchCallback fn) {
  if (type >= kFifoSensorCount) return vud::kErrNotSupported;
  batch_callbacks_[type] = std::move(fn);
  return vud::kErrNone;
}

VudErr Fifo::SetOdrUpdateNotification(uint8_t type, OdrCallback fn) {
  if (type >= kFifoSensorCount) return vud::kErrNotSupported;
  odr_callbacks_[type] = std::move(fn);
  return vud::kErrNone;
}

VudErr Fifo::SetSensorStartTimestamp(uint8_t type, uint64_t ns) {
  if (type >= kFifoSensorCount) return vud::kErrNotSupported;
  timestamping_[type].SetLastTimestamp(ns);
  return vud::kErrNone;
}

void Fifo::UpdateBatchFlush(BatchingEvent event, uint64_t time_ns) {
  for (BatchCallback& callback : batch_callbacks_) {
    if (callback) callback(event, time_ns);
  }
}

// Recomputes the active set and the watermark from the stored settings, then programs the chip.
// update_pending_ is cleared only on success, so a failed deferred update is tried again at the
// next interrupt.
VudErr Fifo::Update() {
  const bool high_accuracy = high_accuracy_ != 0;
  const uint16_t divisor = high_accuracy ? kHighAccuracyShareDivisor : kNormalShareDivisor;
  uint32_t sum = 0;
  uint64_t smallest = 0;
  active_ = 0;
  for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
    const uint64_t period = configs_[type].sampling_period_ns;
    if (period == 0) continue;
    active_ |= static_cast<uint8_t>(1u << type);
    // The share is the words a sensor adds in 1/20 of its rate, or 1/25 once any sensor asks for
    // high accuracy: a rounded rate of 200 gives 10 or 8.
    const uint16_t share = PeriodToRoundedRate(period, high_accuracy) / divisor;
    PW_LOG_DEBUG("type %d, new Fifo threshold %d", type, share);
    sum += share;
    if (smallest == 0 || period < smallest) smallest = period;
  }
  if (active_ == 0) {
    PW_LOG_DEBUG("no active sampling period, disable Fifo.");
    if (watermark_ != 0) {
      const VudErr err = hal_.DisableFifo();
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: disable Fifo failed.", static_cast<int>(err));
        return err;
      }
      (void)interrupt_.Disable(Interrupt::kFlagFifo);
      watermark_ = 0;
    }
    update_pending_ = false;
    return vud::kErrNone;
  }
  // Timestamp words are budgeted at the rate of the fastest sensor. Rates of 200 and 100 in normal
  // mode give 10 + 5 + 10 = 25 words.
  const uint16_t timestamp_share = PeriodToRoundedRate(smallest, high_accuracy) / divisor;
  uint32_t watermark = sum + timestamp_share;
  // The chip's watermark field holds at most 255 words.
  if (watermark > kMaxFifoWatermark) watermark = kMaxFifoWatermark;
  // Low rates can round every share down to 0, but a watermark_ of 0 means that the FIFO is off.
  if (watermark == 0) watermark = 1;
  PW_LOG_INFO("Fifo threshold %hu, period_ns %llu, timestamp samples: %hu",
              static_cast<uint16_t>(watermark), static_cast<unsigned long long>(smallest),
              timestamp_share);
  FifoConfig config;
  config.watermark = static_cast<uint16_t>(watermark);
  VudErr err = hal_.EnableFifo(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable Fifo failed.", static_cast<int>(err));
    return err;
  }
  // The handler captures this, so the interrupt must be disabled before the Fifo goes away;
  // Device::InternalDeinit does so.
  err = interrupt_.Enable(Interrupt::kFlagFifo, [this](uint64_t t) { InterruptHandler(0, t); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable interrupt failed", static_cast<int>(err));
    return err;
  }
  watermark_ = static_cast<uint16_t>(watermark);
  log_next_batch_ = true;
  update_pending_ = false;
  return vud::kErrNone;
}

// Takes the FIFO threshold off the INT1 line and puts it back, so the line drops and rises again.
// The other bits of the register are written back as read.
VudErr Fifo::RearmWatermarkEdge() {
  uint8_t int1 = 0;
  VudErr err = io_.ReadReg(LSM6DSV256X_INT1_CTRL, &int1, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("read LSM6DSV256X_INT1_CTRL failed, %hhu", static_cast<uint8_t>(err));
    return err;
  }
  uint8_t value = static_cast<uint8_t>(int1 & ~LSM6DSV256X_INT1_FIFO_TH);
  err = io_.WriteReg(LSM6DSV256X_INT1_CTRL, &value, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("clear Fifo Wtm failed, %hhu", static_cast<uint8_t>(err));
    return err;
  }
  value = static_cast<uint8_t>(int1 | LSM6DSV256X_INT1_FIFO_TH);
  err = io_.WriteReg(LSM6DSV256X_INT1_CTRL, &value, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("set Fifo Wtm failed, %hhu", static_cast<uint8_t>(err));
  }
  return err;
}

// Runs one read cycle: fetch the words, set aside a cut slot, re-arm the line if needed, apply
// pending settings and pass the batch on. The order matters, because the batch must carry the
// state that was valid while it was sampled.
void Fifo::InterruptHandler(uint8_t pin, uint64_t interrupt_time_ns) {
  (void)pin;
  VEK_IMU_COUNTER(premature, "premature_fifo_interrupt");
  VEK_IMU_COUNTER(sched_failed, "fifo_proc_sched_failed");
  VEK_IMU_COUNTER(deferred, "fifo_batch_deferred");
  if (batch_pending_.load()) {
    // The raw buffer still holds a batch for the batch worker: this
    // interrupt is handled once that batch is done (unless it finished
    // meanwhile and left the deferral to us).
    deferred_time_ns_ = interrupt_time_ns;
    // The time is stored before the flag because ResumeWork uses it once the flag is taken.
    // Several interrupts deferred during one batch collapse into a single resume with the latest
    // time.
    deferred_.store(true);
    deferred.Increment();
    if (batch_pending_.load() || !deferred_.exchange(false)) return;
  }
  uint16_t available = 0;
  VudErr err = hal_.GetAvailableFifoSamples(available);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("get Fifo frame failed, %hhu", static_cast<uint8_t>(err));
    return;
  }
  if (available < watermark_ || watermark_ == 0) {
    premature.Increment();
    return;
  }
  const uint64_t read_time = vud::VudGetCurrentTimeNs();
  // A slot cut by the previous read comes first.
  std::memcpy(raw_.data(), carried_.data(), carried_words_ * kFifoWordSize);
  // The carried words take up part of the raw buffer, so the read is limited to what is left.
  const uint16_t room = static_cast<uint16_t>(kRawBufferWords - carried_words_);
  uint16_t read = 0;
  err = hal_.ReadFifo(raw_.data() + carried_words_ * kFifoWordSize, room, read, available);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("read Fifo failed. %hhu", static_cast<uint8_t>(err));
    return;
  }
  uint16_t words = static_cast<uint16_t>(carried_words_ + read);
  // Cleared only after a successful read; a failed one leaves the carried words for the next
  // attempt.
  carried_words_ = 0;
  uint16_t still = 0;
  err = hal_.GetAvailableFifoSamples(still);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("re-read fifo count failed, %hhu", static_cast<uint8_t>(err));
    return;
  }
  if (read < available) {
    // The read stopped inside the chip's data: keep the words of the last
    // slot for the next read, which completes it.
    uint16_t start = static_cast<uint16_t>(words - 1);
    // Walks back over the words that share the last counter. With counters 0, 0, 0, 2, 2 it stops
    // at index 3, so two words are carried and three stay in the batch. If one slot fills the
    // whole buffer, or the tail is too long to carry, everything stays.
    while (start > 0 && TagCounter(&raw_[start * kFifoWordSize]) ==
                            TagCounter(&raw_[(start - 1) * kFifoWordSize])) {
      --start;
    }
    const uint16_t tail = static_cast<uint16_t>(words - start);
    if (start > 0 && tail <= kMaxCarriedWords) {
      std::memcpy(carried_.data(), &raw_[start * kFifoWordSize], tail * kFifoWordSize);
      carried_words_ = tail;
      words = start;
    }
  }
  Batch batch;
  if (read < available) {
    // The batch's last frame is older than the interrupt: anchor it to the
    // chip's clock now.
    uint8_t counter[4] = {};
    err = io_.ReadReg(LSM6DSV256X_TIMESTAMP0, counter, sizeof(counter));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("read timestamp failed, %hhu", static_cast<uint8_t>(err));
      return;
    }
    batch.truncated = true;
    batch.anchor_ns = vud::VudGetCurrentTimeNs();
    batch.anchor_hw = static_cast<uint32_t>(counter[0]) | (static_cast<uint32_t>(counter[1]) << 8) |
                      (static_cast<uint32_t>(counter[2]) << 16) |
                      (static_cast<uint32_t>(counter[3]) << 24);
  }
  // The threshold interrupt is taken on an edge, so without a new one a FIFO that is still full
  // would raise no further interrupt.
  if (still >= watermark_) {
    // The line stays asserted: make a new edge.
    if (RearmWatermarkEdge() != vud::kErrNone) return;
  }
  if (log_next_batch_) {
    PW_LOG_DEBUG("%llu: got %d samples", static_cast<unsigned long long>(interrupt_time_ns), words);
    log_next_batch_ = false;
  }
  batch.interrupt_time_ns = interrupt_time_ns;
  batch.read_time_ns = read_time;
  batch.words = words;
  // Copied before Update below rewrites active_, so that the samples go to the sensors that were
  // on when they were taken.
  batch.active = active_;
  // This is the change recorded in an earlier cycle. It must be moved out before the code below
  // records a new one for the batch that follows.
  batch.odr_change_ns = pending_change_ns_;
  pending_change_ns_ = {};
  if (update_pending_) {
    // The batch just read was sampled with the old settings; the next one
    // spans the change.
    if ((err = Update()) != vud::kErrNone) {
      PW_LOG_ERROR("update Fifo config failed, %hhu", static_cast<uint8_t>(err));
      return;
    }
    if ((err = hal_.SyncSensorsSettings()) != vud::kErrNone) {
      PW_LOG_ERROR("sync sensors settings failed, %hhu", static_cast<uint8_t>(err));
      return;
    }
    const uint64_t now = vud::VudGetCurrentTimeNs();
    for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
      const uint64_t after = RoundPeriodNs(configs_[type].sampling_period_ns, hal_.high_accuracy());
      // Compares rounded periods, so a request that rounds to the same rate is no change. Nor is
      // starting or stopping a sensor: 5 ms to 10 ms is recorded, 0 to 10 ms is not.
      if (applied_period_ns_[type] != 0 && after != 0 && after != applied_period_ns_[type]) {
        pending_change_ns_[type] = now;
      }
      applied_period_ns_[type] = after;
      if (odr_callbacks_[type]) odr_callbacks_[type]();
    }
  } else {
    for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
      applied_period_ns_[type] =
          RoundPeriodNs(configs_[type].sampling_period_ns, hal_.high_accuracy());
    }
  }
  if (batch_worker_) {
    batch_ = batch;
    // Set before the enqueue, because the batch worker may run and clear it at once.
    batch_pending_.store(true);
    err = batch_worker_->Enqueue(&Fifo::BatchWork, this);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("schedule fifo processing failed, %hhu", static_cast<uint8_t>(err));
      sched_failed.Increment();
      // The batch is dropped. If the flag stayed set, later interrupts would be deferred with no
      // worker left to resume them.
      batch_pending_.store(false);
    }
    return;
  }
  batch_ = batch;
  ProcessBatch();
}

void Fifo::BatchWork(void* arg) {
  auto* self = static_cast<Fifo*>(arg);
  self->ProcessBatch();
  // The pending flag is cleared before the deferral is checked. In the opposite order, an
  // interrupt arriving between the two steps would be deferred and never resumed. Both sides take
  // deferred_ with an exchange, so just one of them handles it.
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
  self->InterruptHandler(0, self->deferred_time_ns_);
}

// Batch listeners get a start and an end around the samples. A batch that cannot be sorted
// produces neither.
void Fifo::ProcessBatch() {
  const VudErr err = buffer_.Sort(raw_.data(), batch_.words);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("sort buffer failed %hhu", static_cast<uint8_t>(err));
    return;
  }
  UpdateBatchFlush(kBatchStart, batch_.read_time_ns);
  ProcessSampleBatch(batch_);
  UpdateBatchFlush(kBatchEnd, vud::VudGetCurrentTimeNs());
}

// First collects the frame indices per sensor, then stamps and delivers one sensor after another.
// Callbacks therefore see a sensor's whole batch in a row, not interleaved by frame.
void Fifo::ProcessSampleBatch(const Batch& batch) {
  const FifoFrame* frames = buffer_.frames();
  const uint16_t count = buffer_.frame_count();
  for (FifoSampleTimestamping& ts : timestamping_) ts.PrepareOnANewBatch();
  for (uint16_t i = 0; i < count; ++i) {
    for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
      if ((batch.active & (1u << type)) != 0) timestamping_[type].CountSample(frames[i].mask, i);
    }
  }
  uint64_t interrupt_time = batch.interrupt_time_ns;
  uint64_t read_time = batch.read_time_ns;
  if (batch.truncated && count != 0) {
    // A cut batch ends before the interrupt's data does, so its last frame is dated from the
    // paired chip and system times. This uses the full counter difference, not the 16 bits of
    // HwDeltaNs.
    const uint64_t back = static_cast<uint64_t>(batch.anchor_hw - frames[count - 1].hw_timestamp) *
                          FifoSampleTimestamping::kTimestampTickNs;
    interrupt_time = batch.anchor_ns > back ? batch.anchor_ns - back : 0;
    // Equal times make the delay 0, which keeps such a batch out of the slow-read path.
    read_time = interrupt_time;
  }
  for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
    if ((batch.active & (1u << type)) == 0) continue;
    FifoSampleTimestamping& ts = timestamping_[type];
    ts.SetOdrChange(batch.odr_change_ns[type]);
    // A pending rate change takes precedence; the average-period method runs only when this call
    // has delivered nothing.
    if (!ts.HandleBatchWhileOdrUpdated(frames, count, interrupt_time)) {
      (void)ts.HandleBatchWhileOdrStable(frames, count, interrupt_time, read_time);
    }
  }
}

}  // namespace vek::sensors::imu::st::lsm6dsv256x
