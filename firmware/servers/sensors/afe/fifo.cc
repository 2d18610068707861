// Turns batches of words from the chip's FIFO into timestamped samples, handed to one handler per
// sensor type. Fifo picks a batch length that suits the running sensors and derives the interrupt
// threshold from it; Gen2Fifo does the register access, allots the tag bits that mark words, and
// decodes them. For one interrupt the order is GetStatusByInterrupt, UpdateInterruptTimes,
// ReadBatch: the status check compares against the previous interrupt time, which
// UpdateInterruptTimes overwrites, and HandleSample counts on from the clock set there.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/fifo.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vud/vud_time.h"

namespace vek::sensors::afe::ti {
namespace {

constexpr SensorType kTypes[] = {
    SensorType::kPpg, SensorType::kPpgController, SensorType::kEcg, SensorType::kEcgLeadDetector,
    SensorType::kGsr, SensorType::kBia,           SensorType::kEmg, SensorType::kEi};

// A set of word bits that can serve as a tag. Just the first `size` entries of `bits` count; the
// zeros that fill the rest do not mean bit 0.
struct Candidate {
  uint8_t size;
  std::array<uint8_t, 5> bits;
};
// The index of a row becomes the tag id written to the tag register, so the row order in these
// tables is part of the chip's encoding. Bit 23, for example, is id 5.
constexpr Candidate kOneBit[] = {{1, {0}}, {1, {1}}, {1, {2}}, {1, {3}}, {1, {22}}, {1, {23}}};
constexpr Candidate kTwoBits[] = {{2, {0, 1}},  {2, {1, 2}},  {2, {2, 3}},
                                  {2, {1, 22}}, {2, {3, 22}}, {2, {22, 23}}};
constexpr Candidate kFiveBits[] = {
    {5, {0, 1, 2, 3, 22}}, {5, {0, 1, 2, 3, 23}}, {5, {0, 1, 2, 22, 23}}};

pw::span<const Candidate> CandidatesOf(uint8_t size) {
  switch (size) {
    case 1:
      return kOneBit;
    case 2:
      return kTwoBits;
    case 5:
      return kFiveBits;
    default:
      return {};
  }
}

// Flipping the sign bit and then subtracting its weight spreads the sign. With 23 bits, 0x7FFFFF
// becomes 0x3FFFFF - 0x400000 = -1, and 5 becomes 0x400005 - 0x400000 = 5. Bits above the width
// are dropped first; `bits` must lie between 1 and 31.
int32_t SignExtend(uint32_t value, unsigned bits) {
  const uint32_t sign = 1u << (bits - 1);
  value &= (1u << bits) - 1;
  return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

}  // namespace

// --- handlers ---------------------------------------------------------------

void FifoSensorHandler::SetBatchConfiguration(uint64_t batch_period_ns, uint32_t frames,
                                              uint32_t samples_per_frame,
                                              uint32_t frames_per_period) {
  // Zero frames would divide by zero below, so it stops the program here.
  PW_CHECK_INT_NE(frames, 0);
  frames_per_batch_ = frames;
  samples_per_frame_ = samples_per_frame;
  frame_period_ns_ = batch_period_ns / frames;
  frames_per_period_ = std::max<uint32_t>(frames_per_period, 1);
  next_frame_in_period_ = 0;
}

// Time moves on at the first word of a frame, so the words of one frame share a timestamp. With
// two words per frame, a 10 ms frame period and the clock at T, four words get T+10, T+10, T+20
// and T+20 ms.
void FifoSensorHandler::HandleSample(int32_t value, uint32_t extra, uint32_t position,
                                     FifoSample::FlagMask flags) {
  flags.start_of_frame = samples_in_frame_ == 0;
  if (flags.start_of_frame) {
    current_timestamp_ns_ += frame_period_ns_;
    // A batch holds whole periods, so the count stays in step with them.
    frame_in_period_ = next_frame_in_period_;
    // Counts the frames within a sampling period: with two frames per period the samples carry 0,
    // 1, 0, 1, which lets a sensor keep one reading per period.
    if (++next_frame_in_period_ >= frames_per_period_) next_frame_in_period_ = 0;
  }
  if (++samples_in_frame_ >= samples_per_frame_) samples_in_frame_ = 0;
  // last_position_ has to be set for the current batch layout beforehand; RunSampleCallbacks does
  // so before it delivers any word.
  flags.last_in_batch = position == last_position_;
  if (callback_) {
    callback_(FifoSample{current_timestamp_ns_, value, extra, flags, frame_in_period_});
  }
}

// --- chip-independent reader --------------------------------------------------

void Fifo::ResetTiming() {
  previous_interrupt_ns_ = vud::VudGetCurrentTimeNs();
  previous_interrupt_known_ = false;
  // No batch that gets as far as the position scan has a count of zero, so this forces
  // RunSampleCallbacks to find the last positions anew.
  previous_batch_count_ = 0;
  for (SensorType type : fifo_types_) handlers_[Index(type)].Reset();
}

// The order matters: UpdateConfiguration needs state_, and ResetTiming and UpdateConfiguration
// both walk fifo_types_, so the state and the type list are set first. The chip's FIFO is switched
// on after its threshold and interrupt are in place.
vud::VudErr Fifo::Start(AcquisitionStateBase& state) {
  state_ = &state;
  fifo_types_.clear();
  const SensorMask mask = state.effective_sensors() & kFifoSensorTypes;
  for (SensorType type : kTypes) {
    if (mask & SensorBit(type)) fifo_types_.push(type);
  }
  ResetTiming();
  vud::VudErr err = UpdateConfiguration();
  if (err != vud::kErrNone) return err;
  if ((err = interrupt_.EnableInterrupt(kIntrFifoReady, true)) != vud::kErrNone) return err;
  if ((err = Enable(true)) != vud::kErrNone) return err;
  active_ = true;
  return vud::kErrNone;
}

vud::VudErr Fifo::Stop() {
  if (!active_) return vud::kErrNone;
  vud::VudErr err = Enable(false);
  if (err == vud::kErrNone) err = interrupt_.EnableInterrupt(kIntrFifoReady, false);
  active_ = false;
  return err;
}

// Reconfigures with the sensor types gathered by the last Start. If no batch length fits, the FIFO
// stays disabled, because the final Enable is skipped.
vud::VudErr Fifo::Update() {
  ResetTiming();
  vud::VudErr err = Enable(false);
  if (err == vud::kErrNone) err = UpdateConfiguration();
  if (err == vud::kErrNone) err = Enable(true);
  return err;
}

vud::VudErr Fifo::ReadBatch() {
  if (!active_) {
    PW_LOG_ERROR("Trying to read inactive FIFO");
    return vud::kErrInvalidState;
  }
  // The threshold is also the read size, so one call consumes one configured batch and leaves
  // later words for the next.
  const vud::VudErr err = ReadSamples(threshold_);
  if (err != vud::kErrNone) return err;
  return RunSampleCallbacks(threshold_);
}

// Searches for the longest batch that is no longer than the state's target, holds whole periods of
// every FIFO sensor and stays below the threshold limit. Candidates are multiples of the largest
// sampling period, tried from long to short. With no sensors, or a target below that period, n
// starts at zero and the search fails.
vud::VudErr Fifo::UpdateConfiguration() {
  if (state_ == nullptr) return vud::kErrInvalidState;
  const SamplingConfigRegistry& registry = state_->sampling_registry();
  int64_t largest = 0;
  for (SensorType type : fifo_types_) {
    largest = std::max(largest, registry.config(type).sampling_period_ns);
  }
  // Each frame gives every sensor its words: a period the state splits
  // into shorter frames gives them that many times.
  const uint32_t frames_per_period = state_->frames_per_period();
  int64_t n = largest > 0 ? state_->batch_period_ns() / largest : 0;
  // With periods of 10 and 15 ms and a target of 80 ms, n starts at 5. 75 ms is no multiple of 10,
  // so n = 4 gives 60 ms; at one word per frame and one frame per period the threshold is 6 + 4 =
  // 10 words.
  for (; n > 0; --n) {
    const int64_t candidate = largest * n;
    bool aligned = true;
    int64_t threshold = 0;
    for (SensorType type : fifo_types_) {
      const SensorSamplingConfig& config = registry.config(type);
      if (config.sampling_period_ns <= 0 || candidate % config.sampling_period_ns != 0) {
        aligned = false;
        break;
      }
      threshold +=
          candidate / config.sampling_period_ns * frames_per_period * config.fifo_words_per_frame;
    }
    if (!aligned) continue;
    // A candidate spans at least one period of each sensor, so zero comes from the word or frame
    // factors, and a shorter batch would not change it. It must not go on: the full time is
    // divided by the threshold.
    if (threshold == 0) {
      PW_LOG_ERROR("Got threshold 0");
      return vud::kErrInvalidArg;
    }
    // The threshold shrinks with n, so a shorter batch may still fit.
    if (threshold >= kFifoThresholdLimit) {
      PW_LOG_DEBUG("Threshold %d is too high - capping", static_cast<int>(threshold));
      continue;
    }
    batch_period_ns_ = static_cast<uint64_t>(candidate);
    for (SensorType type : fifo_types_) {
      const SensorSamplingConfig& config = registry.config(type);
      handlers_[Index(type)].SetBatchConfiguration(
          batch_period_ns_,
          static_cast<uint32_t>(candidate / config.sampling_period_ns) * frames_per_period,
          config.fifo_words_per_frame, frames_per_period);
    }
    threshold_ = static_cast<uint32_t>(threshold);
    PW_LOG_INFO("FIFO threshold: %d, batch period: %lluns", static_cast<int>(threshold_),
                static_cast<unsigned long long>(batch_period_ns_));
    // Scales the time of one batch up to the whole FIFO: 10 words in 60 ms fill 384 words in 2304
    // ms. GetStatusByInterrupt uses it to tell an empty FIFO from a full one.
    fifo_full_time_ns_ = batch_period_ns_ * kFifoWords / threshold_;
    return SetThreshold(threshold_);
  }
  PW_LOG_ERROR("Failed to match target latency %lluns",
               static_cast<unsigned long long>(state_->batch_period_ns()));
  return vud::kErrInvalidArg;
}

// Sets the handler clocks for the batch about to be read. The first interrupt assumes the nominal
// batch period, so the last frame lands at about the interrupt time. Later ready interrupts spread
// the measured interval over the frames: 62 ms over 6 frames gives about 10.33 ms each, where the
// nominal period may be 10 ms.
void Fifo::UpdateInterruptTimes(uint64_t timestamp_ns, bool ready) {
  if (!previous_interrupt_known_) {
    for (SensorType type : fifo_types_) {
      handlers_[Index(type)].set_current_timestamp_ns(timestamp_ns - batch_period_ns_);
    }
    previous_interrupt_known_ = true;
  } else if (ready) {
    for (SensorType type : fifo_types_) {
      FifoSensorHandler& handler = handlers_[Index(type)];
      handler.set_current_timestamp_ns(previous_interrupt_ns_);
      // Timestamps are unsigned, so a time that has not advanced must not reach the subtraction;
      // the frame period then stays as it was.
      if (handler.frames_per_batch() != 0 && timestamp_ns > previous_interrupt_ns_) {
        handler.set_frame_period_ns((timestamp_ns - previous_interrupt_ns_) /
                                    handler.frames_per_batch());
      }
    }
  }
  previous_interrupt_ns_ = timestamp_ns;
}

namespace gen2 {

// --- tags ---------------------------------------------------------------------

bool FifoTagPool::Available(const Tag& tag) const {
  for (uint8_t i = 0; i < tag.size; ++i) {
    const uint32_t bit = 1u << tag.bits[i];
    if ((forbidden_ & bit) || (allocated_ & bit)) return false;
  }
  return true;
}

// Besides claiming the bits, this takes them out of data_mask_, the bits that remain for the
// reading. Callers check Available first, since nothing is checked here.
void FifoTagPool::Take(const Tag& tag) {
  for (uint8_t i = 0; i < tag.size; ++i) {
    allocated_ |= 1u << tag.bits[i];
    data_mask_ &= ~(1u << tag.bits[i]);
  }
}

// Takes the first free row of the table for this size. If bit 0 is forbidden, a two-bit request
// skips {0, 1} and gets {1, 2} with id 1. `tag` is written on success alone.
vud::VudErr FifoTagPool::AllocateTagBySize(uint8_t size, Tag& tag) {
  const pw::span<const Candidate> candidates = CandidatesOf(size);
  if (candidates.empty()) {
    PW_LOG_ERROR("err %d: failed to load tags", vud::kErrInvalidArg);
    return vud::kErrInvalidArg;
  }
  for (size_t id = 0; id < candidates.size(); ++id) {
    Tag candidate{candidates[id].bits, size, static_cast<uint8_t>(id)};
    if (!Available(candidate)) continue;
    Take(candidate);
    tag = candidate;
    return vud::kErrNone;
  }
  PW_LOG_ERROR("All %d-bit tags bits already allocated", size);
  return vud::kErrExhausted;
}

vud::VudErr FifoTagPool::AllocateTagByBits(const uint8_t* bits, uint8_t size, Tag& tag) {
  const pw::span<const Candidate> candidates = CandidatesOf(size);
  if (candidates.empty()) {
    PW_LOG_ERROR("err %d: failed to load tags", vud::kErrInvalidArg);
    return vud::kErrInvalidArg;
  }
  for (size_t id = 0; id < candidates.size(); ++id) {
    // The bits must match in the table's order. A match whose bits are forbidden or taken is
    // passed over too, and so also ends in kErrNotFound.
    if (!std::equal(bits, bits + size, candidates[id].bits.begin())) continue;
    Tag candidate{candidates[id].bits, size, static_cast<uint8_t>(id)};
    if (!Available(candidate)) continue;
    Take(candidate);
    tag = candidate;
    return vud::kErrNone;
  }
  PW_LOG_ERROR("Failed to match tag bits");
  return vud::kErrNotFound;
}

void FifoTagPool::SetForbiddenBit(uint32_t bit) {
  PW_CHECK_UINT_LT(bit, 24u, "Invalid forbidden_bit");
  forbidden_ |= 1u << bit;
}

// --- second-generation reader ---------------------------------------------------

vud::VudErr Gen2Fifo::InternalInit() {
  vud::VudErr err = Enable(false);
  if (err != vud::kErrNone) return err;
  data_marker_enabled_ = false;
  data_type_tag_.reset();
  ambient_tag_.reset();
  tags_.Reset();
  static constexpr uint8_t kFrameSyncBits[] = {23};
  FifoTagPool::Tag tag;
  err = tags_.AllocateTagByBits(kFrameSyncBits, 1, tag);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to allocate frame sync tag", static_cast<int>(err));
    return err;
  }
  frame_sync_ = DataTag(tag);
  return UpdateReg24(io_, kTagRegister, 0xFu << 4, 1u << 4 | static_cast<uint32_t>(tag.id) << 5);
}

vud::VudErr Gen2Fifo::Start(AcquisitionStateBase& state) {
  vud::VudErr err = Fifo::Start(state);
  if (err != vud::kErrNone) return err;
  // The tag is allocated once and kept over later starts; asking again would use up another bit.
  if (use_ambient_tag_ && (state.effective_sensors() & SensorBit(SensorType::kPpg)) != 0 &&
      !ambient_tag_.has_value()) {
    if ((err = EnableAmbientAlertTag(true)) != vud::kErrNone) return err;
  }
  if ((err = EnableDataMarker(true)) != vud::kErrNone) return err;
  // Tag values 2 and 3 stand for whichever BIA and ECG type is in effect, so TypeOfTag needs these
  // before a batch is decoded.
  ecg_type_ = state.GetEffectiveEcgSensorType();
  bia_type_ = state.GetEffectiveBiaSensorType();
  return vud::kErrNone;
}

vud::VudErr Gen2Fifo::EnableDataMarker(bool enable) {
  // Enabling twice would allocate a second tag, so a request that changes nothing returns early.
  if (enable == data_marker_enabled_) return vud::kErrNone;
  if (fifo_mode_ == 2) tags_.SetForbiddenBit(0);
  FifoTagPool::Tag tag;
  if (enable) {
    const uint8_t size = state_ != nullptr ? state_->GetFifoDataTypeTagBitSize() : 1;
    const vud::VudErr err = tags_.AllocateTagBySize(size, tag);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to allocate data type tag", static_cast<int>(err));
      return err;
    }
    data_type_tag_ = DataTag(tag);
  }
  // Bit 0 switches the marker on and the id sits above it: id 1 gives 0b0011.
  // EnableAmbientAlertTag packs the same layout eight bits higher.
  const uint32_t field = enable ? 1u | static_cast<uint32_t>(tag.id) << 1 : 0u;
  const vud::VudErr err = UpdateReg24(io_, kTagRegister, 0xFu, field);
  if (err == vud::kErrNone) data_marker_enabled_ = enable;
  return err;
}

vud::VudErr Gen2Fifo::EnableAmbientAlertTag(bool enable) {
  FifoTagPool::Tag tag;
  if (enable) {
    const vud::VudErr err = tags_.AllocateTagBySize(1, tag);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to allocate ambient DAC saturation tag", static_cast<int>(err));
      return err;
    }
    ambient_tag_ = DataTag(tag);
  }
  return UpdateReg24(io_, kTagRegister, 0xFu << 8,
                     enable ? (1u | static_cast<uint32_t>(tag.id) << 1) << 8 : 0u);
}

vud::VudErr Gen2Fifo::SetFifoMode(uint8_t mode) {
  PW_CHECK_UINT_LE(mode, 3u);
  fifo_mode_ = mode;
  // One bit per mode: modes 1, 2 and 3 set bits 19, 20 and 21, and mode 0 leaves all three clear.
  // The mode also fixes the word size and layout used by ReadSamples, WordAt and Decode.
  const uint32_t bits = mode == 0 ? 0u : 1u << (18 + mode);
  return UpdateReg24(io_, kModeRegister, 0x7u << 19, bits);
}

vud::VudErr Gen2Fifo::Enable(bool enable) {
  return UpdateReg24(io_, kConfigRegister, 1u << 6, enable ? 1u << 6 : 0u);
}

vud::VudErr Gen2Fifo::SetThreshold(uint32_t threshold) {
  // The field holds the threshold less one, from bit 6 up: 10 words are written as 9 << 6 = 0x240.
  return WriteReg24(io_, kThresholdRegister, ((threshold - 1) << 6) & 0xFFFFFF);
}

// Fills buffer_ with at most the whole words that fit. Modes other than 0 deliver four-byte words,
// so the register size is raised for this read and set back to three even when the read fails, as
// the 24-bit register accesses follow on the same io_.
vud::VudErr Gen2Fifo::ReadSamples(uint32_t count) {
  const uint32_t word_bytes = fifo_mode_ == 0 ? 3 : 4;
  const uint32_t bytes =
      std::min<uint32_t>(count * word_bytes, kBufferBytes / word_bytes * word_bytes);
  if (fifo_mode_ == 0) return io_.ReadReg(kDataRegister, buffer_, bytes);
  io_.SetRegisterSize(4);
  const vud::VudErr err = io_.ReadReg(kDataRegister, buffer_, bytes);
  io_.SetRegisterSize(3);
  return err;
}

uint32_t Gen2Fifo::WordAt(uint32_t index) const {
  if (fifo_mode_ == 0) {
    const uint8_t* p = buffer_ + 3 * index;
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  }
  const uint8_t* p = buffer_ + 4 * index;
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Brings a raw word into the 24-bit layout that the tags expect and splits off the extra bits. In
// mode 2, 0x00C00005 has bits 22 and 23 set: the first moves to bit 23, giving tag_word 0x800005,
// and the second becomes extra = 1.
void Gen2Fifo::Decode(uint32_t word, uint32_t& tag_word, uint32_t& extra) const {
  switch (fifo_mode_) {
    case 0:
      tag_word = word & 0xFFFFFF;
      extra = 0;
      return;
    case 2:
      // The marker sits at bit 22: seen by the tags at bit 23.
      tag_word = (word & 0x3FFFFF) | ((word >> 22) & 1u) << 23;
      extra = word >> 23;
      return;
    default:
      tag_word = word & 0xFFFFFF;
      extra = word >> 24;
      return;
  }
}

SensorType Gen2Fifo::TypeOfTag(uint32_t value) const {
  switch (value) {
    case 0:
      return SensorType::kPpg;
    case 1:
      return SensorType::kGsr;
    case 2:
      return bia_type_;
    case 3:
      return ecg_type_;
    default:
      PW_CRASH("Got unsupported tag id: %u", static_cast<unsigned>(value));
  }
}

vud::VudErr Gen2Fifo::RunSampleCallbacks(uint32_t count) {
  VEK_AFE_COUNTER(AfeMetrics, unaligned, "unaligned_batch");
  const uint32_t capacity = kBufferBytes / (fifo_mode_ == 0 ? 3 : 4);
  count = std::min(count, capacity);
  if (count == 0) return vud::kErrNone;
  uint32_t tag_word = 0;
  uint32_t extra = 0;
  Decode(WordAt(0), tag_word, extra);
  // The first word must open a frame. Otherwise the whole batch is refused before a handler sees
  // any of it, so that no frame counter slips.
  if (frame_sync_.ExtractTagFromAdcData(tag_word) == 0) {
    unaligned.Increment();
    PW_LOG_ERROR("Got unaligned FIFO batch");
    return vud::kErrInvalidArg;
  }
  PW_CHECK(data_type_tag_.has_value());
  // Finds where each type occurs last by scanning backwards until all wanted types are seen. For
  // PPG, PPG, GSR, PPG, index 3 is noted for PPG and 2 for GSR. The result is reused while the
  // count stays the same, which relies on an unchanged layout.
  if (count != previous_batch_count_) {
    SensorMask seen = 0;
    SensorMask wanted = 0;
    for (SensorType type : fifo_types_) wanted |= SensorBit(type);
    for (uint32_t i = count; i-- > 0 && (seen & wanted) != wanted;) {
      Decode(WordAt(i), tag_word, extra);
      const SensorType type = TypeOfTag(data_type_tag_->ExtractTagFromAdcData(tag_word));
      if (seen & SensorBit(type)) continue;
      seen |= SensorBit(type);
      handlers_[Index(type)].set_last_position(i);
    }
    previous_batch_count_ = count;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Decode(WordAt(i), tag_word, extra);
    FifoSample::FlagMask flags;
    if (ambient_tag_.has_value() && ambient_tag_->ExtractTagFromAdcData(tag_word) != 0) {
      flags.ambient_dac_alert = 1;
    }
    const SensorType type = TypeOfTag(data_type_tag_->ExtractTagFromAdcData(tag_word));
    const uint32_t data = tags_.ResetTagsInAdcData(tag_word);
    // Tag bits are cleared before the sign is spread, or they would count as part of the reading.
    // Doubling puts mode 2's 22-bit values on the scale of the 23-bit ones: the lowest is -2097152
    // * 2 = -4194304.
    const int32_t value = fifo_mode_ == 2 ? SignExtend(data, 22) * 2 : SignExtend(data, 23);
    handlers_[Index(type)].HandleSample(value, extra, i, flags);
  }
  return vud::kErrNone;
}

namespace afe4510 {

// Leaves `status` as the caller passed it while the FIFO is inactive. An overflow counts as ready
// whatever the pointer says.
vud::VudErr FifoImpl::GetStatusByInterrupt(uint64_t timestamp_ns, Status& status) {
  if (!active_) return vud::kErrNone;
  status = Status{};
  uint32_t pointer = 0;
  const vud::VudErr err = ReadReg24(io_, kPointerRegister, pointer);
  if (err != vud::kErrNone) return err;
  if (pointer & (1u << 10)) {
    status.ready = status.overflow = true;
    PW_LOG_WARN("Overflow detected");
    return vud::kErrNone;
  }
  const uint32_t read_pointer = pointer & 0x1FF;
  // A pointer of 383 reads the same for an empty FIFO and a full one; a
  // FIFO cannot have filled since the previous interrupt faster than its
  // full time.
  const bool empty =
      read_pointer == kFifoWords - 1 && timestamp_ns - previous_interrupt_ns_ < fifo_full_time_ns_;
  if (!empty) {
    // The pointer holds the index of the last word, so 9 means 10 words; values past the end count
    // as a full FIFO.
    const uint32_t words = std::min<uint32_t>(read_pointer, kFifoWords - 1) + 1;
    status.ready = words >= threshold_;
  }
  return vud::kErrNone;
}

}  // namespace afe4510
}  // namespace gen2
}  // namespace vek::sensors::afe::ti
