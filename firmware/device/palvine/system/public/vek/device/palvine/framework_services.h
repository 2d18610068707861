#pragma once

// The board's framework services of the statistics, event, PMIC and
// machine-learning kind, each built once on first use (during the
// composition's static constructors) with the board's parts: the
// statistics service with its telemetry producers (and as the atom
// outlet), the queue statistics service, the event publisher, the PMIC
// interrupt service on the board's PMIC, and the machine-learning service
// with its three workers on their arenas and the board's model tables.

#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/mf_services/mf_statistics/mf_statistics_service.h"
#include "vek/mf_services/ml/ml_service.h"
#include "vek/mf_services/pmic/pmic_service.h"
#include "vek/mf_services/stats/stats_service.h"

namespace vek::device::palvine::system {

// `sender` is the statistics buffered sender (ServiceId 31), used by the
// first call.
mf_services::stats::StatsService& GetStatsService(
    mf_services::ap::BufferedApSenderInterface& sender);
mf_services::mf_statistics::MfStatisticsService& GetMfStatisticsService();
mf_services::event_publisher::Service& GetEventPublisherService();
mf_services::pmic::PmicService& GetPmicService();
mf_services::ml::MlService& GetMlService();

}  // namespace vek::device::palvine::system
