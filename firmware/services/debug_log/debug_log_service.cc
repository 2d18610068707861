#define PW_LOG_MODULE_NAME "DBGLOG"

#include "vek/mf_services/debug_log/debug_log_service.h"

#include <chrono>

#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "vek/msgframework/service_registry.h"

namespace vek::mf_services::debug_log {
namespace {

// Records written by one WriteToDbgLog between two pauses, and the pause.
constexpr size_t kRecordsBetweenPauses = 200;
constexpr auto kPause = std::chrono::milliseconds(200);

DebugLogServiceInterface& GetDebugLogService() {
  return tasks::ServiceRegistry::GetServiceOrDie<DebugLogService,
                                                 tasks::GloballyAvailableServiceId::kDebugLog>();
}

}  // namespace

pw::Status DebugLogService::Log(LogTag tag, const void* data, size_t size) {
  if (size > kMaxMessageSizeBytes) return pw::Status::FailedPrecondition();
  if (data == nullptr && size != 0) return pw::Status::InvalidArgument();
  for (const TagStatistic& statistic : tag_statistics_) {
    if (statistic.tag == static_cast<uint16_t>(tag) && statistic.metric != nullptr) {
      statistic.metric->Increment(static_cast<uint32_t>(size));
    }
  }
  const uint16_t tag_value = static_cast<uint16_t>(tag);
  const uint8_t tag_bytes[2] = {static_cast<uint8_t>(tag_value),
                                static_cast<uint8_t>(tag_value >> 8)};
  const uint32_t size_value = static_cast<uint32_t>(size);
  const uint8_t size_bytes[4] = {
      static_cast<uint8_t>(size_value), static_cast<uint8_t>(size_value >> 8),
      static_cast<uint8_t>(size_value >> 16), static_cast<uint8_t>(size_value >> 24)};
  // One call, so the three pieces stay one record in one packet.
  sender_.DoEnqueue(
      {{tag_bytes, sizeof(tag_bytes)}, {size_bytes, sizeof(size_bytes)}, {data, size}});
  return pw::OkStatus();
}

pw::Status WriteToDbgLog(DebugLogServiceInterface::LogTag tag, const void* data, size_t size) {
  if (data == nullptr && size != 0) return pw::Status::InvalidArgument();
  DebugLogServiceInterface& service = GetDebugLogService();
  const size_t max_record = service.MaxMessageSizeBytes();
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t records = 0;
  for (size_t offset = 0; offset < size;) {
    const size_t take = size - offset < max_record ? size - offset : max_record;
    const pw::Status status = service.Log(tag, bytes + offset, take);
    if (!status.ok()) return status;
    offset += take;
    if (++records % kRecordsBetweenPauses == 0) {
      PW_LOG_INFO("Delaying after 200 packets");
      pw::this_thread::sleep_for(pw::chrono::SystemClock::for_at_least(kPause));
    }
  }
  return pw::OkStatus();
}

void FlushDbgLog() { GetDebugLogService().RequestFlush(); }

}  // namespace vek::mf_services::debug_log
