#include "hmo/data_updates_batch.h"

namespace hmo {

using msg::pwpb::FlatDataUpdate::Message;
using Derivation = DataTypeDerivation;

namespace {

// The accuracy field unless the value has none.
void SetCommon(Message& update, const std::optional<int32_t>& segment_number, int32_t accuracy,
               bool value_update) {
  if (segment_number) update.segment_number = static_cast<uint32_t>(*segment_number);
  if (value_update && accuracy != kNoAccuracy) update.accuracy = accuracy;
}

}  // namespace

pw::Status FlatDataUpdatesEncoder::WriteHeader(CanonicalType type, uint64_t timestamp_ns) {
  if (encoder_->size() != 0) return pw::OkStatus();
  const int64_t base_us = static_cast<int64_t>(timestamp_ns / 1000);
  last_time_us_ = base_us;
  encoder_->WriteInt32(1, static_cast<int32_t>(type));
  encoder_->WriteInt64(2, base_us);
  return encoder_->status();
}

pw::Result<uint64_t> FlatDataUpdatesEncoder::Delta(uint64_t timestamp_ns) {
  const int64_t now_us = static_cast<int64_t>(timestamp_ns / 1000);
  if (now_us < last_time_us_) return pw::Status::FailedPrecondition();
  return static_cast<uint64_t>(now_us - last_time_us_);
}

pw::Status FlatDataUpdatesEncoder::WriteUpdate(CanonicalType type, uint64_t timestamp_ns,
                                               Message& update) {
  if (pw::Status header = WriteHeader(type, timestamp_ns); !header.ok()) return header;
  pw::Result<uint64_t> delta = Delta(timestamp_ns);
  if (!delta.ok()) return delta.status();
  update.elapsed_time_since_boot_delta_us = *delta;
  const size_t size = msg::pwpb::FlatDataUpdate::EncodedSizeBytes(update);
  pw::Status written = encoder_->WriteLengthDelimitedFieldWithCallback(
      3, size, [&update](pw::protobuf::MemoryEncoder& body) {
        return msg::pwpb::FlatDataUpdate::WriteFields(body, update);
      });
  if (written.ok()) last_time_us_ = static_cast<int64_t>(timestamp_ns / 1000);
  return written;
}

pw::Status FlatDataUpdatesEncoder::EncodeMetricData(const MetricData<int>& data) {
  if (IsVolatile(data.canonical_type) && WillOverflowStatsReserves<int>()) {
    return pw::Status::ResourceExhausted();
  }
  Message update;
  const auto bits = static_cast<uint32_t>(data.value);
  switch (data.derivation) {
    case Derivation::DATA_TYPE_DERIVATION_INSTANTANEOUS:
      update.volatile_base_value_int = bits;
      break;
    case Derivation::DATA_TYPE_DERIVATION_ALL_DAY_TOTAL:
      update.cumulative_passive_count_value_int = bits;
      break;
    case Derivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL:
      update.cumulative_exercise_count_value_int = bits;
      break;
    case Derivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL:
      update.cumulative_segment_count_value_int = bits;
      break;
    default:
      return pw::Status::InvalidArgument();
  }
  SetCommon(update, data.segment_number, data.accuracy, true);
  return WriteUpdate(data.canonical_type, data.timestamp, update);
}

pw::Status FlatDataUpdatesEncoder::EncodeMetricData(const MetricData<float>& data) {
  if (IsVolatile(data.canonical_type) && WillOverflowStatsReserves<float>()) {
    return pw::Status::ResourceExhausted();
  }
  Message update;
  switch (data.derivation) {
    case Derivation::DATA_TYPE_DERIVATION_INSTANTANEOUS:
      update.volatile_base_value_float = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_ALL_DAY_TOTAL:
      update.cumulative_passive_count_value_float = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL:
      update.cumulative_exercise_count_value_float = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL:
      update.cumulative_segment_count_value_float = data.value;
      break;
    default:
      return pw::Status::InvalidArgument();
  }
  SetCommon(update, data.segment_number, data.accuracy, true);
  return WriteUpdate(data.canonical_type, data.timestamp, update);
}

pw::Status FlatDataUpdatesEncoder::EncodeMetricData(const MetricData<pw::ConstByteSpan>& data) {
  Message update;
  switch (data.derivation) {
    case Derivation::DATA_TYPE_DERIVATION_OPAQUE:
      update.opaque_value_bytes = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_INSTANTANEOUS:
      update.volatile_base_value_bytes = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_ALL_DAY_TOTAL:
      update.cumulative_passive_count_value_bytes = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL:
      update.cumulative_exercise_count_value_bytes = data.value;
      break;
    case Derivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL:
      update.cumulative_segment_count_value_bytes = data.value;
      break;
    default:
      return pw::Status::InvalidArgument();
  }
  SetCommon(update, data.segment_number, data.accuracy, true);
  return WriteUpdate(data.canonical_type, data.timestamp, update);
}

namespace {

template <typename T>
pw::Status StatsUpdate(const StatsData<T>& stats, Message& update) {
  msg::pwpb::StatsData::Message message;
  message.count = stats.count;
  msg::pwpb::StatsValue::Message value;
  if constexpr (std::is_same_v<T, int>) {
    value.int_stats = msg::pwpb::IntStatsValue::Message{static_cast<uint32_t>(stats.min),
                                                        static_cast<uint32_t>(stats.max),
                                                        static_cast<uint32_t>(stats.average)};
  } else {
    value.float_stats = msg::pwpb::FloatStatsValue::Message{stats.min, stats.max, stats.average};
  }
  message.stats_value = value;
  switch (stats.derivation) {
    case Derivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE:
      update.workout_stats = message;
      break;
    case Derivation::DATA_TYPE_DERIVATION_SEGMENT_AVERAGE:
      update.segment_stats = message;
      break;
    default:
      return pw::Status::InvalidArgument();
  }
  SetCommon(update, stats.segment_number, kNoAccuracy, false);
  return pw::OkStatus();
}

}  // namespace

pw::Status FlatDataUpdatesEncoder::EncodeStatsData(const StatsData<int>& stats) {
  Message update;
  if (pw::Status s = StatsUpdate(stats, update); !s.ok()) return s;
  return WriteUpdate(stats.canonical_type, stats.timestamp, update);
}

pw::Status FlatDataUpdatesEncoder::EncodeStatsData(const StatsData<float>& stats) {
  Message update;
  if (pw::Status s = StatsUpdate(stats, update); !s.ok()) return s;
  return WriteUpdate(stats.canonical_type, stats.timestamp, update);
}

void DataUpdatesBatchController::SetBatchingMode(uint32_t period_s) {
  streaming_ = false;
  if (period_s <= kLongestTimedPeriodS) {
    if (flush_timer_.IsSet()) {
      flush_timer_.CancelTimer();
      Flush();
    }
    flush_period_ns_ = uint64_t{period_s} * 1'000'000'000u;
    flush_timer_.SetTimer(flush_period_ns_);
    return;
  }
  if (flush_timer_.IsSet()) {
    flush_period_ns_ = 0;
    flush_timer_.CancelTimer();
  }
}

void DataUpdatesBatchController::SetStreamingMode() {
  Flush();
  flush_period_ns_ = 0;
  streaming_ = true;
  if (flush_timer_.IsSet()) flush_timer_.CancelTimer();
}

bool DataUpdatesBatchController::FireTimerForFlushing(const void* cookie) {
  if (cookie != &flush_timer_) return false;
  flush_timer_.Expired();
  Flush();
  flush_timer_.SetTimer(flush_period_ns_);
  return true;
}

}  // namespace hmo
