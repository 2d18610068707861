#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/health_metrics_consumer.h"

#include <type_traits>

#include "hmo/host_messenger.h"
#include "pw_log/log.h"

namespace hmo {

namespace {

const char* TypeName(CanonicalType type) { return msg::pwpb::CanonicalTypeToString(type, ""); }

}  // namespace

pw::Status HealthMetricsConsumer::SendCapabilities() {
  if (!capability_) {
    PW_LOG_WARN("No capabilities given for %s", TypeName(canonical_type_));
    return pw::Status::FailedPrecondition();
  }
  msg::pwpb::CanonicalTypeCapabilities::MemoryEncoder encoder(SharedEncodingBuffer());
  if (pw::Status s = encoder.WriteCanonicalType(canonical_type_); !s.ok()) return s;
  bool any = false;
  for (uint32_t value = 0; value < kExerciseTypeCount; ++value) {
    const auto exercise = static_cast<ExerciseType>(value);
    if (!capability_(exercise)) continue;
    any = true;
    if (pw::Status s = encoder.WriteExerciseTypes(exercise); !s.ok()) return s;
  }
  if (!any) {
    PW_LOG_WARN("No supported exercise types for %s", TypeName(canonical_type_));
    return pw::Status::FailedPrecondition();
  }
  GetHostMessenger()
      .SendMessage(HostMessenger::MessageTag::kCapabilities, encoder.data())
      .IgnoreError();  // the messenger counts what it could not send
  return pw::OkStatus();
}

pw::Status HealthMetricsConsumer::ReportFlushCompleted() {
  msg::pwpb::FlushCompleted::MemoryEncoder encoder(SharedEncodingBuffer());
  if (pw::Status s = encoder.WriteCanonicalType(canonical_type_); !s.ok()) return s;
  GetHostMessenger()
      .SendMessage(HostMessenger::MessageTag::kFlushCompleted, encoder.data())
      .IgnoreError();
  return pw::OkStatus();
}

namespace {

const char* MessageTypeName(const msg::pwpb::SetTracking::Message& message) {
  return message.canonical_type ? TypeName(*message.canonical_type) : "";
}

}  // namespace

template <typename T>
bool ValidateMetricOffset(const msg::pwpb::SetTracking::Message& message,
                          const HealthMetricsConsumer::RawOemOffsets& raw) {
  const std::optional<msg::pwpb::MetricValue::Message>* offsets[] = {
      &message.always_on_offset, &message.workout_offset, &message.segment_offset};
  const std::optional<pw::ConstByteSpan>* raw_bytes[] = {&raw.always_on, &raw.workout,
                                                         &raw.segment};
  bool has_int = false;
  bool has_float = false;
  bool has_bytes = false;
  for (size_t i = 0; i < 3; ++i) {
    if (*offsets[i]) {
      has_int |= (*offsets[i])->int_value.has_value();
      has_float |= (*offsets[i])->float_value.has_value();
    }
    has_bytes |= raw_bytes[i]->has_value();
  }
  if constexpr (std::is_same_v<T, float>) {
    if (has_int || has_bytes) {
      PW_LOG_WARN("Wrong offset type when expecting float type for canonical type %s",
                  MessageTypeName(message));
      return false;
    }
  } else if constexpr (std::is_same_v<T, int>) {
    if (has_float || has_bytes) {
      PW_LOG_WARN("Wrong offset type when expecting int type for canonical type %s",
                  MessageTypeName(message));
      return false;
    }
  } else {
    if (has_int || has_float) {
      PW_LOG_WARN("Wrong offset type when expecting byte span type for canonical type %s",
                  MessageTypeName(message));
      return false;
    }
  }
  return true;
}

template <typename T>
bool ValidateStatsOffset(const msg::pwpb::SetTracking::Message& message) {
  constexpr bool kInt = std::is_same_v<T, int>;
  const std::optional<msg::pwpb::StatsData::Message>* offsets[] = {&message.workout_stats_offset,
                                                                   &message.segment_stats_offset};
  for (const auto* offset : offsets) {
    if (!*offset || !(*offset)->stats_value) continue;
    const auto& value = *(*offset)->stats_value;
    if (kInt ? value.float_stats.has_value() : value.int_stats.has_value()) {
      if (kInt) {
        PW_LOG_WARN("Wrong stats offset type when expecting int type for canonical type %s",
                    MessageTypeName(message));
      } else {
        PW_LOG_WARN("Wrong stats offset type when expecting float type for canonical type %s",
                    MessageTypeName(message));
      }
      return false;
    }
  }
  for (size_t i = 0; i < 2; ++i) {
    const auto& offset = *offsets[i];
    if (!offset) continue;
    int present = offset->count.has_value() ? 1 : 0;
    if (offset->stats_value) {
      if constexpr (kInt) {
        if (const auto& v = offset->stats_value->int_stats) {
          present += v->min.has_value() + v->max.has_value() + v->average.has_value();
        }
      } else {
        if (const auto& v = offset->stats_value->float_stats) {
          present += v->min.has_value() + v->max.has_value() + v->average.has_value();
        }
      }
    }
    if (present != 0 && present != 4) {
      if (i == 0) {
        PW_LOG_WARN("Invalid workout stats offset for canonical type %s", MessageTypeName(message));
      } else {
        PW_LOG_WARN("Invalid segment stats offset for canonical type %s", MessageTypeName(message));
      }
      return false;
    }
  }
  return true;
}

template bool ValidateMetricOffset<int>(const msg::pwpb::SetTracking::Message&,
                                        const HealthMetricsConsumer::RawOemOffsets&);
template bool ValidateMetricOffset<float>(const msg::pwpb::SetTracking::Message&,
                                          const HealthMetricsConsumer::RawOemOffsets&);
template bool ValidateMetricOffset<pw::ConstByteSpan>(const msg::pwpb::SetTracking::Message&,
                                                      const HealthMetricsConsumer::RawOemOffsets&);
template bool ValidateStatsOffset<int>(const msg::pwpb::SetTracking::Message&);
template bool ValidateStatsOffset<float>(const msg::pwpb::SetTracking::Message&);

}  // namespace hmo
