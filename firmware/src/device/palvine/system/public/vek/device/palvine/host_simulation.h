#pragma once

// How the host image runs as part of the simulated watch (host build only).
// The simulation is configured by the environment:
//   VEK_SIM_REALTIME=1        run the virtual clock at wall-clock speed
//   VEK_SIM_RUN_SECONDS=N     stop after N seconds of simulated time
//   VEK_SIM_EXIT_WHEN_IDLE=1  stop once every task is blocked (for tests)
//   VEK_SIM_ROOT (or VEK_PELLAK_BUS)  serve the wire of the link to the
//                             application processor on a socket, for the
//                             link driver's process (pellak_link_driverd)
// Each task the kernel creates is logged with its name and priority.

namespace vek::device::palvine::host {

void StartSimulation();
// Runs when the scheduler has returned: flushes the log and ends the process.
[[noreturn]] void EndSimulation();

}  // namespace vek::device::palvine::host
