// The composition root: every queue, dispatcher and service of the firmware
// as static objects of one translation unit, built in a fixed order by the
// ordered static constructors, and the start-up that routes them and starts
// their threads.

#define PW_LOG_MODULE_NAME "MAIN"

#include "vek/device/palvine/composition_root.h"

#include <array>

#include "FreeRTOS.h"
#include "boot/init_priority.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"
#include "task.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/sensors.h"
#include "vek/device/palvine/sim_accel_device_mgr.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/mf_services/shell/shell_service.h"
#include "vek/stats/stat_variable.h"
#include "vek/tasks/service_registry.h"
#include "xrb/board.h"

// Objects with the same init_priority are constructed in definition order within this translation
// unit, so moving a definition below changes the start-up order. The router has to precede
// everything that takes a reference to it, and shell_queue has to precede shell_service.
#define VEK_COMPOSITION_ROOT __attribute__((init_priority(VEK_INIT_PRIORITY_COMPOSITION_ROOT)))

namespace vek::device::palvine {
namespace {

using mf_services::msgframework::QueueDispatcher;
using mf_services::msgframework::QueueLList;
using mf_services::msgframework::Router;
using mf_services::msgframework::Service;

// Each queue's services, in set-up order. A service joins its queue's list
// when it is built.
std::array<Service*, 0> log_services{};
// Empty arrays need no run-time construction, so they carry no priority attribute and are ready
// before the dispatchers that take them.
std::array<Service*, 0> ap_services{};
std::array<Service*, 0> pmic_services{};
std::array<Service*, 0> render_services{};
std::array<Service*, 0> service_services{};
std::array<Service*, 0> audio_services{};
std::array<Service*, 0> display_services{};
std::array<Service*, 0> rsb_touch_services{};

VEK_COMPOSITION_ROOT Router router;

// 1. Log queue.
VEK_COMPOSITION_ROOT QueueDispatcher log_dispatcher("log_service_queue", router, log_services);
// 2. AP queue.
VEK_COMPOSITION_ROOT QueueDispatcher ap_dispatcher("ap_service_queue", router, ap_services);
// 7. PMIC queue.
VEK_COMPOSITION_ROOT QueueDispatcher pmic_dispatcher("pmic_queue", router, pmic_services);
// 8. Render queue.
VEK_COMPOSITION_ROOT QueueDispatcher render_dispatcher("render_queue", router, render_services);
// 11. The shell's bare queue and the shell service.
VEK_COMPOSITION_ROOT QueueLList shell_queue(router, "shell_queue");
// Sits on a bare queue instead of a dispatcher, so AddServiceRoutes() does not cover it:
// InitTask::Run() adds its route by hand and starts no thread for it.
VEK_COMPOSITION_ROOT mf_services::shell::ShellService shell_service(shell_queue);
// 14. Service queue.
VEK_COMPOSITION_ROOT QueueDispatcher service_dispatcher("service_queue", router, service_services);
// 15. Audio, display and RSB/touch queues.
VEK_COMPOSITION_ROOT QueueDispatcher audio_dispatcher("audio_queue", router, audio_services);
VEK_COMPOSITION_ROOT QueueDispatcher display_dispatcher("display_queue", router, display_services);
VEK_COMPOSITION_ROOT QueueDispatcher rsb_touch_dispatcher("rsb_touch_queue", router,
                                                         rsb_touch_services);

// 16. The sensor manager. On the host image a simulated accelerometer chip
// stands for the board's sensor drivers.
#if defined(VEK_HOST)
VEK_COMPOSITION_ROOT system::sensors::SimAccelDeviceMgr sim_accel_device_mgr;
std::array<vek::sensors::DeviceMgrBase*, 1> default_worker_device_mgrs{&sim_accel_device_mgr};
#else
std::array<vek::sensors::DeviceMgrBase*, 0> default_worker_device_mgrs{};
#endif
std::array<vek::sensors::DeviceMgrBase*, 0> algo_worker_device_mgrs{};
// Only constructed here; InitTask::Run() hands it to system::sensors::Init() once the scheduler is
// running.
VEK_COMPOSITION_ROOT system::sensors::SensorManager sensor_manager(algo_worker_device_mgrs,
                                                                  default_worker_device_mgrs);

// Runs the dispatcher on its own detached thread, which nothing joins. The lambda captures the
// dispatcher by reference, so pass only objects with static lifetime; a local one would be
// destroyed while the thread still used it.
void StartDispatcher(const pw::thread::freertos::Options& options, QueueDispatcher& dispatcher) {
  pw::thread::DetachedThread(options, [&dispatcher] { dispatcher.Run(); });
}

}  // namespace

namespace system {

// This and the accessors below return objects built by the prioritised constructors, so a static
// constructor with an earlier priority must not use them.
Router& GetRouter() { return router; }

QueueDispatcher& GetDispatcher(Dispatcher which) {
  // There is no default label, which lets the compiler warn when a new enumerator lacks a case. A
  // value outside the enumeration falls through to the crash below.
  switch (which) {
    case Dispatcher::kLog: return log_dispatcher;
    case Dispatcher::kAp: return ap_dispatcher;
    case Dispatcher::kPmic: return pmic_dispatcher;
    case Dispatcher::kRender: return render_dispatcher;
    case Dispatcher::kService: return service_dispatcher;
    case Dispatcher::kAudio: return audio_dispatcher;
    case Dispatcher::kDisplay: return display_dispatcher;
    case Dispatcher::kRsbTouch: return rsb_touch_dispatcher;
  }
  PW_CRASH("Unknown dispatcher %d", static_cast<int>(which));
}

QueueLList& GetShellQueue() { return shell_queue; }

}  // namespace system

// Board initialisation is split around the scheduler: Init() runs here before any task does, and
// PostSchedulerInit() runs later from the init task.
void Main() {
  xrb::Board::Instance().Init();
  // The thread is created now, but its body waits until vTaskStartScheduler() runs it.
  pw::thread::DetachedThread(system::InitTaskThreadOptions(), [] { InitTask::Run(); });
  // Set before the scheduler starts, so no task body can find it false.
  stats::StatVars::is_initialized_ = true;
  // Does not return in normal running on the board. On the host image it returns after the
  // simulation stops the scheduler.
  vTaskStartScheduler();
}

// Adds every route before the first dispatcher thread starts, so a service that posts as soon as
// it runs finds the other services already routed. Starting a dispatcher earlier would let its
// services post to destinations the router does not know yet. The threads are detached and outlive
// this task.
void InitTask::Run() {
  xrb::Board::Instance().PostSchedulerInit();
  PW_LOG_INFO("In InitTask");
  system::sensors::Init(sensor_manager);

  ap_dispatcher.AddServiceRoutes();
  audio_dispatcher.AddServiceRoutes();
  display_dispatcher.AddServiceRoutes();
  pmic_dispatcher.AddServiceRoutes();
  rsb_touch_dispatcher.AddServiceRoutes();
  render_dispatcher.AddServiceRoutes();
  service_dispatcher.AddServiceRoutes();
  router.AddRoute(&shell_service, &shell_queue);

  log_dispatcher.AddServiceRoutes();
  StartDispatcher(system::ApLogThreadOptions(), log_dispatcher);

  StartDispatcher(system::ApTaskThreadOptions(), ap_dispatcher);
  StartDispatcher(system::AudioTaskThreadOptions(), audio_dispatcher);
  StartDispatcher(system::PmicThreadOptions(), pmic_dispatcher);
  StartDispatcher(system::RenderTaskThreadOptions(), render_dispatcher);
  StartDispatcher(system::DisplayTaskThreadOptions(), display_dispatcher);
  StartDispatcher(system::ServiceTaskThreadOptions(), service_dispatcher);
  StartDispatcher(system::RsbTouchTaskThreadOptions(), rsb_touch_dispatcher);
}

}  // namespace vek::device::palvine

namespace vek::tasks {

// Only kShell is available through this lookup. Any other id crashes, because a returned reference
// has no way to say "not found".
mf_services::msgframework::Service& ServiceRegistry::GetServiceOrDie(
    GloballyAvailableServiceId id) {
  switch (id) {
    case GloballyAvailableServiceId::kShell: return device::palvine::shell_service;
    default: break;
  }
  PW_CRASH("Invalid ServiceId: %hhu", static_cast<uint8_t>(id));
}

}  // namespace vek::tasks
