#pragma once

// The board's raw-data logging: the one stream over the debug log, the
// board's loggers (33 on the first board, 32 without the power-rail logger
// on the second) with the manager on "/logging", brought up on the
// framework's default worker. (The front end's operation telemetry is a
// manager of the sensor manager's algorithm worker.)

#include "pw_span/span.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/sensors/logging/sensor_logger.h"
#include "vek/sensors/rdl/log_stream.h"

namespace vek::sensors::logging {

// Once, after the sensor framework's services are up. The stream writes to
// `debug_log`; the swim-lap and cEDA loggers listen on `publisher` (may be
// null). The work itself runs on the framework's default worker.
void StartBoardLogging(mf_services::debug_log::DebugLogServiceInterface& debug_log,
                       mf_services::event_publisher::Publisher* publisher);

// The board's stream (null before StartBoardLogging).
rdl::LogStream* BoardLogStream();

// The board's loggers in the manager's order (empty before
// StartBoardLogging).
pw::span<SensorLogger* const> BoardLoggers();

}  // namespace vek::sensors::logging
