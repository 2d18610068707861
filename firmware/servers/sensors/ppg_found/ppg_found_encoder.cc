/*
 * Turns one record per call into a PpgFoundBatch protobuf message in the caller's buffer. Encode
 * picks the routine by record type; batches first pass BaseDelta, so one that it refuses leaves
 * the buffer untouched, and are then written as differences from the previous sample. A PPG batch
 * takes one call per channel group: the caller passes the same record again while the state is
 * kMore, and next_group_ and split_base_timestamp_ carry the position between calls. The other
 * records finish in one call.
 */
#include "vek/sensors/ppg_found/ppg_found_encoder.h"

#include <cinttypes>
#include <limits>

#define PW_LOG_MODULE_NAME "PPGF"
#include "pw_log/log.h"
#include "tarvix/device/algorithms/ppg_found/ppg_found_batch.pwpb.h"

namespace vek::sensors::ppg_found {
namespace {

namespace pbroot = tarvix_device_algorithms_ppg_found::pwpb;
namespace pb = pbroot::PpgFoundBatch;
using Result = PpgFoundEncoder::Result;
using State = PpgFoundEncoder::State;

// The largest int64 in unsigned form, so that timestamp differences can be checked before they are
// cast for the signed fields.
constexpr uint64_t kMaxDelta = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// batch_type of each channel group, in encoding order.
constexpr pbroot::PpgBatchType kGroupBatchType[kNumPpgGroups] = {
    pbroot::PpgBatchType::PPG_BATCH_TYPE_GROUP_CH4,
    pbroot::PpgBatchType::PPG_BATCH_TYPE_GROUP_CH15_16,
    pbroot::PpgBatchType::PPG_BATCH_TYPE_GROUP_CH11_12,
    pbroot::PpgBatchType::PPG_BATCH_TYPE_GROUP_CH17_18,
    pbroot::PpgBatchType::PPG_BATCH_TYPE_GROUP_CH13_14,
    pbroot::PpgBatchType::PPG_BATCH_TYPE_GROUP_CH19_20,
};

// A default Result is the kError state with no bytes.
Result Error() { return Result{}; }

// The encoder remembers a failed write, which is why the statuses of the single writes are dropped
// and checked once here. The returned bytes alias out from its start, so they last only until the
// caller reuses the buffer.
Result Done(State state, const pb::MemoryEncoder& message, pw::ByteSpan out) {
  if (!message.status().ok()) return Error();
  return Result{state, pw::ConstByteSpan(out.data(), message.size())};
}

// Checks that a batch can be delta-coded and yields its base delta: the
// smallest step between consecutive timestamps (0 for one sample). Refuses
// an empty or overfull batch, decreasing timestamps and steps that a sint64
// field cannot carry.
template <typename Samples>
std::optional<uint64_t> BaseDelta(const char* kind, uint32_t num_samples, const Samples& samples) {
  // Comes before any indexing, since the count is part of the record and may exceed the array.
  if (num_samples == 0 || num_samples > samples.size()) {
    PW_LOG_WARN("%s batch of %" PRIu32 " samples refused", kind, num_samples);
    return std::nullopt;
  }
  // Starts at the maximum so that any real step can replace it. Timestamps 0, 10 and 25 have steps
  // 10 and 15, which gives base 10.
  uint64_t base = num_samples > 1 ? std::numeric_limits<uint64_t>::max() : 0;
  for (uint32_t i = 1; i < num_samples; ++i) {
    // Tested before subtracting, since an unsigned difference would wrap into a huge step. Equal
    // timestamps pass and make the base 0.
    if (samples[i].timestamp < samples[i - 1].timestamp) {
      PW_LOG_WARN("%s batch refused: timestamp %" PRIu32 " decreases", kind, i);
      return std::nullopt;
    }
    const uint64_t step = samples[i].timestamp - samples[i - 1].timestamp;
    if (step < base) base = step;
  }
  if (base > kMaxDelta) {
    PW_LOG_WARN("%s batch refused: base delta beyond int64", kind);
    return std::nullopt;
  }
  // Needs the final base, hence a second pass. No subtraction wraps here because base is the
  // smallest step. With 0, 1 and 2^63 + 2 the base is 1 and the last remainder is 2^63, one too
  // many, so the batch is refused.
  for (uint32_t i = 1; i < num_samples; ++i) {
    if (samples[i].timestamp - samples[i - 1].timestamp - base > kMaxDelta) {
      PW_LOG_WARN("%s batch refused: delta %" PRIu32 " beyond int64", kind, i);
      return std::nullopt;
    }
  }
  return base;
}

// One motion batch message (accelerometer and gyroscope share the layout).
// The caller owns the nested encoder, so it finishes into the message (and
// passes on its status) before the message's status is read.
template <typename BatchEncoder, typename Batch>
void WriteMotion(BatchEncoder& batch_encoder, const Batch& batch, uint64_t base) {
  const auto& s = batch.samples;
  (void)batch_encoder.WriteBaseTimestampNanos(s[0].timestamp);
  (void)batch_encoder.WriteBaseDeltaTimestampNanos(static_cast<int64_t>(base));
  for (uint32_t i = 0; i < batch.num_samples; ++i) {
    // Closed at the end of each iteration, before the next element opens.
    auto elem = batch_encoder.GetSamplesEncoder();
    // The first sample has no predecessor and carries absolute values. Later ones are widened
    // before subtracting: from -32768 to 32767 is 65535, which a signed 16-bit value cannot hold.
    if (i == 0) {
      (void)elem.WriteDeltaTimestampNanos(0);
      (void)elem.WriteX(s[0].x);
      (void)elem.WriteY(s[0].y);
      (void)elem.WriteZ(s[0].z);
    } else {
      (void)elem.WriteDeltaTimestampNanos(
          static_cast<int64_t>(s[i].timestamp - s[i - 1].timestamp - base));
      (void)elem.WriteX(int64_t{s[i].x} - int64_t{s[i - 1].x});
      (void)elem.WriteY(int64_t{s[i].y} - int64_t{s[i - 1].y});
      (void)elem.WriteZ(int64_t{s[i].z} - int64_t{s[i - 1].z});
    }
  }
}

}  // namespace

Result PpgFoundEncoder::Encode(const PpgFoundData& data, pw::ByteSpan out) {
  switch (data.type) {
    case PpgFoundData::Type::kAccelBatch:
      return EncodeAccelBatch(data.payload.accel, out);
    case PpgFoundData::Type::kGyroBatch:
      return EncodeGyroBatch(data.payload.gyro, out);
    case PpgFoundData::Type::kPpgBatch:
      return EncodePpgBatch(data.payload.ppg, out);
    case PpgFoundData::Type::kControllerUpdate:
      return EncodePpgControllerUpdate(data.payload.controller_update, out);
    case PpgFoundData::Type::kStartSignal:
      return EncodeStartSignal(data.payload.start_signal, out);
    case PpgFoundData::Type::kMetadata:
      return EncodeMetadata(data.payload.metadata, out);
    case PpgFoundData::Type::kInvalid:
      break;
  }
  // Reached by kInvalid and by any value outside the enumeration.
  PW_LOG_WARN("record of type %u refused", static_cast<unsigned>(data.type));
  return Error();
}

Result PpgFoundEncoder::EncodeAccelBatch(const AccelBatch& batch, pw::ByteSpan out) {
  const std::optional<uint64_t> base = BaseDelta("accel", batch.num_samples, batch.samples);
  if (!base) return Error();
  pb::MemoryEncoder message(out);
  (void)message.WriteUnitEncoding(0);
  {
    // The inner scope ends the nested encoder, which completes the field in message before Done
    // reads its status and size.
    auto samples = message.GetAccelSamplesEncoder();
    WriteMotion(samples, batch, *base);
  }
  return Done(State::kComplete, message, out);
}

Result PpgFoundEncoder::EncodeGyroBatch(const GyroBatch& batch, pw::ByteSpan out) {
  const std::optional<uint64_t> base = BaseDelta("gyro", batch.num_samples, batch.samples);
  if (!base) return Error();
  pb::MemoryEncoder message(out);
  (void)message.WriteUnitEncoding(0);
  {
    auto samples = message.GetGyroSamplesEncoder();
    WriteMotion(samples, batch, *base);
  }
  return Done(State::kComplete, message, out);
}

Result PpgFoundEncoder::EncodePpgBatch(const PpgBatch& batch, pw::ByteSpan out) {
  const std::optional<uint64_t> base = BaseDelta("ppg", batch.num_samples, batch.samples);
  // A refusal also abandons a split in progress, so the next PPG batch starts at the first group.
  if (!base) {
    next_group_ = 0;
    split_base_timestamp_.reset();
    return Error();
  }
  return EncodePpgBatchChannel(batch, *base, out);
}

// Writes the group that next_group_ names and moves on only after success. It checks the batch
// against base_delta itself, because the subtractions further down rely on that.
Result PpgFoundEncoder::EncodePpgBatchChannel(const PpgBatch& batch, uint64_t base_delta,
                                              pw::ByteSpan out) {
  const auto& s = batch.samples;
  bool valid = batch.num_samples > 0 && batch.num_samples <= s.size() && base_delta <= kMaxDelta;
  // If a batch starting at 100 is partly sent, one starting at 200 is refused here and the split
  // is dropped.
  if (valid && next_group_ != 0) {
    // Continues the batch being split: it must be the same batch.
    valid = split_base_timestamp_ == s[0].timestamp;
  }
  for (uint32_t i = 1; valid && i < batch.num_samples; ++i) {
    // The sum may wrap round and slip past the first test. The step is then smaller than
    // base_delta, so the last subtraction wraps to more than kMaxDelta and the batch is still
    // refused.
    valid = s[i].timestamp >= s[i - 1].timestamp + base_delta &&
            s[i].timestamp >= s[i - 1].timestamp &&
            s[i].timestamp - s[i - 1].timestamp - base_delta <= kMaxDelta;
  }
  if (!valid) {
    PW_LOG_WARN("ppg group %u refused", static_cast<unsigned>(next_group_));
    next_group_ = 0;
    split_base_timestamp_.reset();
    return Error();
  }
  // One index selects both the value within each sample and the batch type, so kGroupBatchType
  // must keep the order of values.
  const size_t g = next_group_;
  if (g == 0) split_base_timestamp_ = s[0].timestamp;

  pb::MemoryEncoder message(out);
  (void)message.WriteUnitEncoding(0);
  {
    auto ppg = message.GetPpgSamplesEncoder();
    (void)ppg.WriteBaseTimestampNanos(s[0].timestamp);
    (void)ppg.WriteBaseDeltaTimestampNanos(static_cast<int64_t>(base_delta));
    (void)ppg.WriteBatchType(kGroupBatchType[g]);
    // For timestamps 1000 and 1040 with values 10 and 11 the base is 40, both deltas are 0 and the
    // photocurrents are 10 and 1.
    for (uint32_t i = 0; i < batch.num_samples; ++i) {
      auto elem = ppg.GetSamplesEncoder();
      if (i == 0) {
        (void)elem.WriteDeltaTimestampNanos(0);
        (void)elem.WritePhotocurrent(int64_t{s[0].values[g]});
      } else {
        (void)elem.WriteDeltaTimestampNanos(
            static_cast<int64_t>(s[i].timestamp - s[i - 1].timestamp - base_delta));
        (void)elem.WritePhotocurrent(int64_t{s[i].values[g]} - int64_t{s[i - 1].values[g]});
      }
    }
  }
  // Checked before next_group_ advances. A group that does not fit gives up the whole split, so a
  // retry begins with the first group again.
  if (!message.status().ok()) {
    PW_LOG_WARN("ppg group %u does not fit", static_cast<unsigned>(g));
    next_group_ = 0;
    split_base_timestamp_.reset();
    return Error();
  }
  // The first five groups return kMore; the sixth clears the split state and returns kComplete.
  if (g + 1 < kNumPpgGroups) {
    next_group_ = g + 1;
    return Done(State::kMore, message, out);
  }
  next_group_ = 0;
  split_base_timestamp_.reset();
  return Done(State::kComplete, message, out);
}

// The operation id is widened as an unsigned value, so 0xFFFF is sent as 65535 and not as -1.
Result PpgFoundEncoder::EncodePpgControllerUpdate(const ControllerUpdate& update,
                                                  pw::ByteSpan out) {
  pb::MemoryEncoder message(out);
  (void)message.WriteUnitEncoding(0);
  {
    auto u = message.GetPpgControllerUpdateEncoder();
    (void)u.WriteTimestampNanos(static_cast<int64_t>(update.timestamp));
    (void)u.WriteChannelIndex(int64_t{update.channel_index});
    (void)u.WriteOperationId(int64_t{update.operation_id});
    (void)u.WriteLedCurrent(update.led_current);
  }
  return Done(State::kComplete, message, out);
}

// A version of 0 is still written, since the reader can tell a zero field from an absent one.
Result PpgFoundEncoder::EncodeStartSignal(const StartSignal& start, pw::ByteSpan out) {
  pb::MemoryEncoder message(out);
  (void)message.WriteUnitEncoding(0);
  {
    auto s = message.GetStartSignalEncoder();
    (void)s.WriteTimestampNanos(static_cast<int64_t>(start.timestamp));
    (void)s.WriteVersion(int64_t{start.version});
  }
  return Done(State::kComplete, message, out);
}

Result PpgFoundEncoder::EncodeMetadata(const Metadata& metadata, pw::ByteSpan out) {
  pb::MemoryEncoder message(out);
  (void)message.WriteUnitEncoding(0);
  {
    // Two nested levels are open here. The counts must close before the remaining metadata fields
    // are written, because a parent encoder cannot be used while its nested one is open.
    auto m = message.GetMetadataEncoder();
    {
      auto counts = m.GetSampleCountsEncoder();
      (void)counts.WriteAccel(int64_t{metadata.sample_counts.accel});
      (void)counts.WritePpg(int64_t{metadata.sample_counts.ppg});
      (void)counts.WriteGyro(int64_t{metadata.sample_counts.gyro});
      (void)counts.WriteController(int64_t{metadata.sample_counts.controller});
    }
    (void)m.WriteStartTimestampNanos(static_cast<int64_t>(metadata.start));
    (void)m.WriteEndTimestampNanos(static_cast<int64_t>(metadata.end));
    (void)m.WriteVersion(int64_t{metadata.version});
    (void)m.WriteOperationId(int64_t{metadata.operation_id});
  }
  return Done(State::kComplete, message, out);
}

}  // namespace vek::sensors::ppg_found
