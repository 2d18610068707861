#pragma once

// The command table for test programs of the command set, which run without
// the sensor framework (it sits above the commands; the board hands in its
// own): its two commands stand in under their names, groups and
// documentation, and each answers UNAVAILABLE.

#include "pw_status/status.h"
#include "xrb/rpc/rpc.h"
#include "xrb/rpc/sablen_commands.h"

namespace xrb::testing {

inline pw::Status NoSensorFramework(rpc::Context&) { return pw::Status::Unavailable(); }

inline const rpc::Info kGetTaskStatisticsStandIn =
    rpc::MakeInfo("GetTaskStatistics\0dumpable\0Get task statistics", &NoSensorFramework);
inline const rpc::Info kI2cTestStandIn = rpc::MakeInfo("I2cTest\0\0Test I2C", &NoSensorFramework);

// The 80 commands, the stand-ins at the sensor framework's places.
inline const rpc::SablenRpcTable& SablenRpcTableWithoutSensorFramework() {
  static const rpc::SablenRpcTable table =
      rpc::MakeSablenRpcTable({&kGetTaskStatisticsStandIn, &kI2cTestStandIn});
  return table;
}

}  // namespace xrb::testing
