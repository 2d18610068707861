#pragma once

// The statistics service (ServiceId 32, "Stats", on "service_queue"): the
// firmware's outlet for statistics atoms, and the clock of its periodic
// telemetry.
//
// It is the firmware's atom outlet (vek/stats/atom_outlet.h): `logAtom`
// serialises an atom on the caller's thread into one self-describing record
// (vek/stats/atom_record.h) and hands the record to the statistics buffered
// sender, which packs records into 252-byte messages on the "metrics"
// channel.
//
// Telemetry: `Setup` arms a steady timer 180 s after the dispatcher starts;
// each expiry (in the timer's interrupt) posts kSendTelemetry to the service and
// re-arms for the previous deadline plus 3600 s, so the hourly schedule does
// not drift with dispatch latency. kSendTelemetry runs the producers in span order on
// "service_queue".
//
// `logAtom` allocates, so it refuses to run in an interrupt handler
// (FAILED_PRECONDITION after an error log).

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/msgframework/service.h"
#include "vek/stats/atom_outlet.h"

namespace vek::mf_services::stats {

inline constexpr ServiceId kServiceId = kStatsService;
inline constexpr const char* kServiceName = "Stats";

enum class StatsMessageType : MessageType {
  kSendTelemetry = MessageTypeOf(kStatsService, 0x01),
};

inline constexpr chrono::SteadyClock::duration kFirstTelemetryDelay =
    std::chrono::duration_cast<chrono::SteadyClock::duration>(std::chrono::seconds(180));
inline constexpr chrono::SteadyClock::duration kTelemetryPeriod =
    std::chrono::duration_cast<chrono::SteadyClock::duration>(std::chrono::seconds(3600));

class StatsService final : public msgframework::Service, public vek::stats::AtomSink {
 public:
  // A telemetry producer: logs its own atoms.
  using Producer = void (*)();

  StatsService(ap::BufferedApSenderInterface& sender, pw::span<const Producer> producers);

  // Runs every producer in span order.
  void SendTelemetry();

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override {}

 private:
  // Posts the telemetry run and re-arms one period after `deadline`.
  void OnTelemetryTimer(chrono::SteadyClock::time_point deadline);
  // Each atom's record, to the buffered sender.
  void Enqueue(const uint8_t* record, size_t length) override { sender_.Enqueue(record, length); }

  ap::BufferedApSenderInterface& sender_;
  chrono::NativeSteadyTimer timer_;
  pw::span<const Producer> producers_;
};

// The composition installs the service as the atom outlet.
using vek::stats::AtomOutlet;
using vek::stats::SetAtomOutlet;

}  // namespace vek::mf_services::stats
