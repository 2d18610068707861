#pragma once

// How the host image runs as part of the simulated watch (host build only).
// The simulation is configured by the environment:
//   VEK_SIM_REALTIME=1        run the virtual clock at wall-clock speed
//   VEK_SIM_SPEED=F           ... at F times wall-clock speed (with
//                             VEK_SIM_REALTIME; default 1)
//   VEK_SIM_RUN_SECONDS=N     stop after N seconds of simulated time
//   VEK_SIM_EXIT_WHEN_IDLE=1  stop once every task is blocked (for tests)
//   VEK_SIM_ROOT (or VEK_PELLAK_BUS)  serve the wire of the link to the
//                             application processor on a socket, for the
//                             link driver's process (pellak_link_driverd)
// Each task the kernel creates is logged with its name and priority.
//
// The firmware logs tokenized entries into its multisink; the simulation
// drains them on a console thread, detokenizes them with the image's own
// token database and prints one line per entry ("INF [module] text"), as the
// application processor's log decoder would. The debug UART's bytes (the
// crash-time lines, start-up events and shell answers among them) are copied
// to standard output as they are; what arrives on standard input reaches the
// debug UART's receive line, where the debug shell reads it.

namespace vek::device::palvine::host {

void StartSimulation();
// Runs when the scheduler has returned: flushes the log and ends the process.
[[noreturn]] void EndSimulation();

}  // namespace vek::device::palvine::host
