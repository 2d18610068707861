// Controls a host run through the environment. StartSimulation() starts optional watcher threads
// and the link socket, and EndSimulation() reports the elapsed time and exits. The watchers are
// detached host threads, not kernel tasks: each blocks on its condition, then stops the scheduler,
// so the first to fire ends the run.
#define PW_LOG_MODULE_NAME "SIM"

#include "vek/device/palvine/host_simulation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "FreeRTOS.h"
#include "freertos_host.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pellak/socket_bus.h"
#include "pw_log/log.h"
#include "task.h"

namespace vek::device::palvine::host {
namespace {

void LogTaskCreated(TaskHandle_t task) {
  PW_LOG_INFO("Task created: %s (priority %u)", pcTaskGetName(task),
              static_cast<unsigned>(uxTaskPriorityGet(task)));
}

// Unset, empty and "0" are false; any other text is true, including "false" and "no".
bool EnvFlag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) != "0" && std::string(value).size() > 0;
}

void ServeLinkWire() {
  // Only a null result counts as unset here, so an empty VEK_PELLAK_BUS still gets past this
  // check.
  if (vek::pathroot::Root().empty() && std::getenv("VEK_PELLAK_BUS") == nullptr) return;
  // Lives until the process ends.
  static auto* server = new pellak::McuBusServer();
  const std::string path = pellak::DefaultBusPath();
  if (std::getenv("VEK_PELLAK_BUS") == nullptr) vek::pathroot::MakeParentDirs("/run/pellak_spi.sock");
  if (server->Start(path)) {
    PW_LOG_INFO("Link wire served on %s", path.c_str());
  } else {
    PW_LOG_ERROR("Cannot serve the link wire on %s", path.c_str());
  }
}

}  // namespace

void StartSimulation() {
  vek_freertos_host_SetTaskCreatedHook(&LogTaskCreated);
  auto& clock = hostsim::VirtualClock::Get();

  if (const char* seconds = std::getenv("VEK_SIM_RUN_SECONDS"); seconds != nullptr) {
    // Text without a number parses as 0, which puts the deadline at the current time. "2.5" puts
    // it 2.5 * kTicksPerSecond ticks ahead, with a fraction of a tick dropped.
    const double s = std::strtod(seconds, nullptr);
    const uint64_t deadline =
        clock.Now() + static_cast<uint64_t>(s * static_cast<double>(hostsim::kTicksPerSecond));
    std::thread([deadline] {
      hostsim::VirtualClock::Get().WaitUntil(deadline);
      PW_LOG_INFO("Simulated time is up");
      vek_freertos_host_StopScheduler();
    }).detach();
  }
  if (EnvFlag("VEK_SIM_EXIT_WHEN_IDLE")) {
    std::thread([] {
      vek_freertos_host_WaitUntilIdle();
      PW_LOG_INFO("All tasks idle");
      vek_freertos_host_StopScheduler();
    }).detach();
  }
  if (EnvFlag("VEK_SIM_REALTIME")) clock.StartRealTime();
  ServeLinkWire();
}

void EndSimulation() {
  auto& clock = hostsim::VirtualClock::Get();
  clock.StopRealTime();
  PW_LOG_INFO("Simulation stopped after %llu ms of simulated time",
              static_cast<unsigned long long>(hostsim::TicksToMicros(clock.Now()) / 1000));
  // std::_Exit() need not flush the C streams, so buffered log lines could be lost without these
  // calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks may still hold static objects: leave without running destructors.
  std::_Exit(0);
}

}  // namespace vek::device::palvine::host
