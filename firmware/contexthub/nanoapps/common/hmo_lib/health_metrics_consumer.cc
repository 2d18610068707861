#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/health_metrics_consumer.h"

#include "hmo/host_messenger.h"
#include "pw_log/log.h"

namespace hmo {

namespace {

const char* TypeName(CanonicalType type) {
  return msg::pwpb::CanonicalTypeToString(type, "");
}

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
  GetHostMessenger().SendMessage(HostMessenger::MessageTag::kCapabilities, encoder.data())
      .IgnoreError();  // the messenger counts what it could not send
  return pw::OkStatus();
}

pw::Status HealthMetricsConsumer::ReportFlushCompleted() {
  msg::pwpb::FlushCompleted::MemoryEncoder encoder(SharedEncodingBuffer());
  if (pw::Status s = encoder.WriteCanonicalType(canonical_type_); !s.ok()) return s;
  GetHostMessenger().SendMessage(HostMessenger::MessageTag::kFlushCompleted, encoder.data())
      .IgnoreError();
  return pw::OkStatus();
}

}  // namespace hmo
