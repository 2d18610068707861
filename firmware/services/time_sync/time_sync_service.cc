// Turns a valid request into a reply inside the receive callback: DoOnMessage checks size, then
// version, reads the steady clock, and sends what BuildReply makes of the converted tick count.
// set_transport must come before Setup, which checks the pointer and registers the listener on it.
#define PW_LOG_MODULE_NAME "TSYNC"

#include "vek/mf_services/time_sync/time_sync_service.h"

#include <cstring>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/chrono/steady_clock.h"
#include "vek/shared/refusal_log.h"
#include "vek/stats/stat_variable.h"

namespace vek::mf_services::time_sync {
namespace {

// Requests refused for their size or version since start-up.
vek::stats::StatVariable<uint32_t> g_refused_stat("tsync::refused", "%u");
// Shared by size and version refusals, so a logged refusal of one kind can silence the other for
// the minute; the counter still takes both.
constinit vek::shared::RefusalLog g_refused_log;

auto Now() { return pw::chrono::SystemClock::now().time_since_epoch(); }

}  // namespace

void TimeSyncService::Setup() {
  PW_CHECK_NOTNULL(transport_, "TimeSync has no transport");
  PW_CHECK_OK(transport_->AddMessageListener(kMessageService, this));
}

std::array<uint8_t, TimeSyncService::kReplySize> TimeSyncService::BuildReply(const uint8_t* request,
                                                                             uint64_t nanoseconds) {
  std::array<uint8_t, kReplySize> reply{};
  reply[0] = kVersion;
  std::memcpy(&reply[1], request + 1, 8);
  // Low byte first: 1000000000 (0x3B9ACA00) puts 00 CA 9A 3B in reply[9] to reply[12] and zeros in
  // the rest.
  for (size_t i = 0; i < 8; ++i) reply[9 + i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
  return reply;
}

pw::Status TimeSyncService::DoOnMessage(uint8_t, const uint8_t* data, uint32_t size) {
  // Comes before the version check, so data[0] is read only from a nine-byte message.
  if (size != kRequestSize) {
    g_refused_stat.Add();
    VEK_LOG_REFUSAL(g_refused_log, Now(), PW_LOG_ERROR, "Received unexpected message size: %d",
                    static_cast<int>(size));
    return pw::OkStatus();
  }
  if (data[0] != kVersion) {
    g_refused_stat.Add();
    VEK_LOG_REFUSAL(g_refused_log, Now(), PW_LOG_ERROR, "Unexpected time sync version: %d",
                    static_cast<int>(data[0]));
    return pw::OkStatus();
  }
  const uint64_t ticks =
      static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
  const std::array<uint8_t, kReplySize> reply = BuildReply(data, TicksToNanoseconds(ticks));
  transport_->SendMessage(kChannel, reply.data(), static_cast<uint32_t>(reply.size()))
      .IgnoreError();
  return pw::OkStatus();
}

}  // namespace vek::mf_services::time_sync
