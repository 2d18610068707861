#pragma once

// The firmware's composition: the router, the nine message queues with the
// services each runs, and the start-up that brings them to life. The objects
// are statics built during the ordered static constructors; `Main` is the
// body of `main`.

#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/router.h"

namespace vek::device::palvine {

// Initialises the board, starts "init_task" and the scheduler. Never returns
// on the device.
void Main();

class InitTask {
 public:
  // Body of the "init_task" thread.
  static void Run();
};

namespace system {

msgframework::Router& GetRouter();
// The link service's transport to the application processor.
mf_services::ap::PellakTransport& GetApTransport();
// The statistics service's sender (ServiceId 31) and the debug log's sender
// over its data link (ServiceId 7).
mf_services::ap::BufferedApSenderInterface& GetStatsServiceBufferedApSender();
mf_services::ap::BufferedApSenderInterface& GetDebugLogServiceBufferedApSender();

// The dispatchers in construction order, with their queue names.
enum class Dispatcher {
  kLog,      // "log_service_queue", thread "ap_log"
  kAp,       // "ap_service_queue", "ap_service_task"
  kPmic,     // "pmic_queue", "Pmic"
  kRender,   // "render_queue", "render_task"
  kService,  // "service_queue", "service_task"
  kAudio,    // "audio_queue", "audio_task"
  kDisplay,  // "display_queue", "display_task"
  kRsbTouch  // "rsb_touch_queue", "rsb_touch_task"
};
msgframework::QueueDispatcher& GetDispatcher(Dispatcher which);
// The bare queue of the shell service.
msgframework::QueueLList& GetShellQueue();
// The worker every MCU data link registers with ("ap_service_queue").
shared::data_link::McuPellakDataLinkWorker& GetDataLinkWorker();

}  // namespace system
}  // namespace vek::device::palvine
