// Turns timer expiries into telemetry runs on the service's own queue: the timer callback only
// posts a message and re-arms, and the producers run once that message is dispatched. It also
// holds the global outlet pointer and the failure paths that the logAtom template calls. The log
// module name has to be defined before the pw_log include.
#define PW_LOG_MODULE_NAME "STATS"

#include "vek/mf_services/stats/stats_service.h"

#include <atomic>

#include "pw_interrupt/context.h"
#include "pw_log/log.h"

namespace vek::mf_services::stats {
namespace {

std::atomic<StatsService*> g_atom_outlet{nullptr};

}  // namespace

// The timer callback captures this, so the service must stay at one address; the producer array is
// only viewed and must outlive it.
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
  // Re-arming happens even when the post failed, so one lost run does not end the schedule.
  timer_.InvokeAt(deadline + kTelemetryPeriod);
}

bool StatsService::RefuseInInterrupt(uint32_t atom_id) {
  if (!pw::interrupt::InInterruptContext()) return false;
  PW_LOG_ERROR("Atom %u refused: logged from an interrupt handler", static_cast<unsigned>(atom_id));
  return true;
}

pw::Status StatsService::NoMemory(uint32_t atom_id) {
  PW_LOG_ERROR("Atom %u lost: no memory for its record", static_cast<unsigned>(atom_id));
  return pw::Status::ResourceExhausted();
}

void SetAtomOutlet(StatsService* service) { g_atom_outlet.store(service); }

StatsService* AtomOutlet() { return g_atom_outlet.load(); }

}  // namespace vek::mf_services::stats
