// Splits telemetry between two contexts: the timer callback only posts a message and re-arms, and
// the dispatcher later runs the producers when it handles that message. Setup starts the chain and
// each callback schedules the next one.
#define PW_LOG_MODULE_NAME "STATS"

#include "vek/mf_services/stats/stats_service.h"

#include "pw_log/log.h"

namespace vek::mf_services::stats {

StatsService::StatsService(ap::BufferedApSenderInterface& sender,
                           pw::span<const Producer> producers)
    : msgframework::Service(kServiceId, kServiceName),
      sender_(sender),
      timer_([this](chrono::SteadyClock::time_point deadline) { OnTelemetryTimer(deadline); }),
      producers_(producers) {}

void StatsService::SendTelemetry() {
  for (Producer producer : producers_) producer();
}

void StatsService::Setup() { timer_.InvokeAt(chrono::SteadyClock::now() + kFirstTelemetryDelay); }

void StatsService::Dispatch(const msgframework::Message* message) {
  if (message->Type() == static_cast<MessageType>(StatsMessageType::kSendTelemetry)) {
    SendTelemetry();
  }
}

void StatsService::OnTelemetryTimer(chrono::SteadyClock::time_point deadline) {
  const pw::Status posted = PostPrivate(
      msgframework::Message(static_cast<MessageType>(StatsMessageType::kSendTelemetry)));
  if (!posted.ok()) PW_LOG_ERROR("Telemetry run not posted: %s", posted.str());
  // Re-arms even when the post failed, so a lost run costs one period and does not end the
  // schedule.
  timer_.InvokeAt(deadline + kTelemetryPeriod);
}

}  // namespace vek::mf_services::stats
