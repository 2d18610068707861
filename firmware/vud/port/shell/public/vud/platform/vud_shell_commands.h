#pragma once

// The sensor framework's commands of the debug shell, which the board hands
// to the shell's command table (xrb::rpc::MakeSablenRpcTable):
// "GetTaskStatistics" (vud_rpc_task_stats.h) and "I2cTest", which opens the
// sensor bus "vek_i2c_12" through the framework's bus manager at address
// 0x45, sends 0x7E and succeeds when the chip answers 0x54 0x49 (UNAVAILABLE
// when the bus does not open or the answer differs; UNIMPLEMENTED where the
// build allows no diagnostics).

#include "pw_status/status.h"
#include "vud/platform/vud_rpc_task_stats.h"
#include "xrb/rpc/rpc.h"
#include "xrb/rpc/sablen_commands.h"

namespace vud {

pw::Status I2cTestRpc(xrb::rpc::Context& context);
extern const xrb::rpc::Info kI2cTestRpcInfo;

inline constexpr xrb::rpc::SensorFrameworkCommands kShellCommands = {&kGetTaskStatisticsRpcInfo,
                                                                     &kI2cTestRpcInfo};

}  // namespace vud
