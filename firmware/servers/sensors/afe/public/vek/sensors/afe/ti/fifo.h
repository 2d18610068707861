#pragma once

// The FIFO reader: drains the chip's 384-word sample FIFO in batches,
// decodes the tag bits of every word (frame sync, data type, ambient
// saturation), stamps each sample by spreading the frames evenly over the
// interval between two FIFO interrupts and hands it to the callback of its
// sensor type. It also chooses the watermark (below 345 words) and the
// batch period from the active acquisition state. A period that the state
// runs as several shorter frames gives a word each frame: every word says
// which frame of its period it came from.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "vek/sensors/afe/ti/acquisition_state.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/io.h"
#include "vud/vud_err.h"

namespace vek::sensors::afe::ti {

inline constexpr uint32_t kFifoWords = 384;
inline constexpr uint32_t kFifoThresholdLimit = 345;
inline constexpr SensorMask kFifoSensorTypes = 0xF5;

struct FifoSample {
  struct FlagMask {
    uint8_t start_of_frame = 0;
    uint8_t last_in_batch = 0;
    uint8_t ambient_dac_alert = 0;
  };
  uint64_t timestamp_ns = 0;
  int32_t value = 0;
  uint32_t extra = 0;
  FlagMask flags;
  // The frame of the sampling period the word came from: 0 for the first
  // (and only, unless the state splits the period into shorter frames).
  uint32_t frame_in_period = 0;
};

class FifoSensorHandler {
 public:
  using Callback = pw::Function<void(const FifoSample&)>;

  // `frames` of the batch, each `samples_per_frame` words; the sampling
  // period runs as `frames_per_period` of them.
  void SetBatchConfiguration(uint64_t batch_period_ns, uint32_t frames, uint32_t samples_per_frame,
                             uint32_t frames_per_period = 1);
  void HandleSample(int32_t value, uint32_t extra, uint32_t position, FifoSample::FlagMask flags);
  void Reset() {
    last_position_ = 0;
    samples_in_frame_ = 0;
    next_frame_in_period_ = 0;
    frame_in_period_ = 0;
  }

  uint64_t frame_period_ns() const { return frame_period_ns_; }
  void set_frame_period_ns(uint64_t ns) { frame_period_ns_ = ns; }
  uint64_t current_timestamp_ns() const { return current_timestamp_ns_; }
  void set_current_timestamp_ns(uint64_t ns) { current_timestamp_ns_ = ns; }
  uint32_t frames_per_batch() const { return frames_per_batch_; }
  uint32_t samples_per_frame() const { return samples_per_frame_; }
  uint32_t frames_per_period() const { return frames_per_period_; }
  void set_last_position(uint32_t position) { last_position_ = position; }
  uint32_t last_position() const { return last_position_; }
  Callback& callback() { return callback_; }

 private:
  uint64_t frame_period_ns_ = 0;
  uint64_t current_timestamp_ns_ = 0;
  uint32_t frames_per_batch_ = 0;
  uint32_t samples_per_frame_ = 0;
  uint32_t last_position_ = 0;
  uint32_t samples_in_frame_ = 0;
  uint32_t frames_per_period_ = 1;
  uint32_t next_frame_in_period_ = 0;
  uint32_t frame_in_period_ = 0;
  Callback callback_;
};

class Fifo {
 public:
  enum class Event : uint8_t { kOverflow = 0 };
  using EventDispatcher = SignalSlotDispatcher<2, Event>;

  struct Status {
    bool ready = false;
    bool overflow = false;
  };

  Fifo(Io& io, Interrupt& interrupt) : io_(io), interrupt_(interrupt) {}
  virtual ~Fifo() = default;

  virtual vud::VudErr GetStatusByInterrupt(uint64_t timestamp_ns, Status& status) = 0;
  virtual vud::VudErr Start(AcquisitionStateBase& state);
  virtual vud::VudErr EnableDataMarker(bool enable) = 0;
  virtual vud::VudErr SetUseAmbientDacAlertTag(bool enable) = 0;
  virtual vud::VudErr SetFifoMode(uint8_t mode) = 0;
  virtual vud::VudErr InternalInit() = 0;
  virtual vud::VudErr Enable(bool enable) = 0;
  virtual vud::VudErr ReadSamples(uint32_t count) = 0;
  virtual vud::VudErr SetThreshold(uint32_t threshold) = 0;
  virtual vud::VudErr RunSampleCallbacks(uint32_t count) = 0;

  vud::VudErr Init() { return InternalInit(); }
  vud::VudErr Stop();
  vud::VudErr Update();
  vud::VudErr ReadBatch();
  void UpdateInterruptTimes(uint64_t timestamp_ns, bool ready);

  static bool IsSensorTypeSupported(SensorType type) {
    return (kFifoSensorTypes & SensorBit(type)) != 0;
  }
  void RegisterSampleCallback(SensorType type, FifoSensorHandler::Callback&& callback) {
    handlers_[Index(type)].callback() = std::move(callback);
  }
  void UnregisterSampleCallback(SensorType type) { handlers_[Index(type)].callback() = nullptr; }

  uint32_t threshold() const { return threshold_; }
  uint64_t batch_period_ns() const { return batch_period_ns_; }
  uint64_t fifo_full_time_ns() const { return fifo_full_time_ns_; }
  // The time of the last FIFO interrupt that was seen (0 before the first).
  uint64_t last_interrupt_ns() const { return previous_interrupt_ns_; }
  bool active() const { return active_; }
  FifoSensorHandler& handler(SensorType type) { return handlers_[Index(type)]; }
  EventDispatcher& event_dispatcher() { return events_; }

 protected:
  vud::VudErr UpdateConfiguration();
  void ResetTiming();

  Io& io_;
  uint32_t threshold_ = 0;
  uint64_t previous_interrupt_ns_ = 0;
  bool previous_interrupt_known_ = false;
  uint32_t previous_batch_count_ = 0;
  uint64_t batch_period_ns_ = 0;
  uint64_t fifo_full_time_ns_ = 0;
  bool active_ = false;
  bool data_marker_enabled_ = false;
  uint8_t fifo_mode_ = 0;
  std::array<FifoSensorHandler, kSensorTypeCount> handlers_{};
  pw::InlineQueue<SensorType, kSensorTypeCount> fifo_types_;
  AcquisitionStateBase* state_ = nullptr;
  Interrupt& interrupt_;
  EventDispatcher events_;
};

namespace gen2 {

class FifoTagPool {
 public:
  struct Tag {
    std::array<uint8_t, 5> bits{};
    uint8_t size = 0;
    uint8_t id = 0;
  };

  void Reset() {
    allocated_ = 0;
    data_mask_ = 0xFFFFFF;
    forbidden_ = 0;
  }
  vud::VudErr AllocateTagBySize(uint8_t size, Tag& tag);
  vud::VudErr AllocateTagByBits(const uint8_t* bits, uint8_t size, Tag& tag);
  void SetForbiddenBit(uint32_t bit);
  uint32_t ResetTagsInAdcData(uint32_t word) const { return word & data_mask_; }
  uint32_t allocated() const { return allocated_; }

 private:
  bool Available(const Tag& tag) const;
  void Take(const Tag& tag);

  uint32_t allocated_ = 0;
  uint32_t data_mask_ = 0xFFFFFF;
  uint32_t forbidden_ = 0;
};

// A tag as read from a data word: its value has the tag's first listed bit
// as the least significant.
class DataTag {
 public:
  DataTag() = default;
  explicit DataTag(const FifoTagPool::Tag& tag) : size_(tag.size) {
    for (uint8_t i = 0; i < tag.size; ++i) word_bits_[i] = 1u << tag.bits[i];
  }
  uint32_t ExtractTagFromAdcData(uint32_t word) const {
    uint32_t value = 0;
    for (uint8_t i = 0; i < size_; ++i) {
      if (word & word_bits_[i]) value |= 1u << i;
    }
    return value;
  }

 private:
  std::array<uint32_t, 5> word_bits_{};
  uint8_t size_ = 0;
};

class Gen2Fifo : public Fifo {
 public:
  static constexpr uint16_t kConfigRegister = 0x01;
  static constexpr uint16_t kThresholdRegister = 0x42;
  static constexpr uint16_t kPointerRegister = 0x6D;
  static constexpr uint16_t kModeRegister = 0x90;
  static constexpr uint16_t kTagRegister = 0x91;
  static constexpr uint16_t kDataRegister = 0xFF;
  static constexpr size_t kBufferBytes = 1536;

  using Fifo::Fifo;

  vud::VudErr Start(AcquisitionStateBase& state) override;
  vud::VudErr EnableDataMarker(bool enable) override;
  vud::VudErr SetUseAmbientDacAlertTag(bool enable) override {
    use_ambient_tag_ = enable;
    return vud::kErrNone;
  }
  vud::VudErr SetFifoMode(uint8_t mode) override;
  vud::VudErr InternalInit() override;
  vud::VudErr Enable(bool enable) override;
  vud::VudErr ReadSamples(uint32_t count) override;
  vud::VudErr SetThreshold(uint32_t threshold) override;
  vud::VudErr RunSampleCallbacks(uint32_t count) override;

  uint8_t fifo_mode() const { return fifo_mode_; }
  // The words of the last batch read (for the register-level tests).
  uint8_t* buffer() { return buffer_; }

 private:
  vud::VudErr EnableAmbientAlertTag(bool enable);
  uint32_t WordAt(uint32_t index) const;
  // The 24-bit tag view of a word and its data value.
  void Decode(uint32_t word, uint32_t& tag_word, uint32_t& extra) const;
  SensorType TypeOfTag(uint32_t value) const;

  FifoTagPool tags_;
  DataTag frame_sync_;
  std::optional<DataTag> data_type_tag_;
  std::optional<DataTag> ambient_tag_;
  bool use_ambient_tag_ = false;
  SensorType ecg_type_ = SensorType::kEcg;
  SensorType bia_type_ = SensorType::kBia;
  uint8_t buffer_[kBufferBytes] = {};
};

namespace afe4510 {

class FifoImpl final : public Gen2Fifo {
 public:
  using Gen2Fifo::Gen2Fifo;
  vud::VudErr GetStatusByInterrupt(uint64_t timestamp_ns, Status& status) override;
};

}  // namespace afe4510
}  // namespace gen2
}  // namespace vek::sensors::afe::ti
