#pragma once

// The context hub's manager on this board. `Init` (init task) sets up the
// runtime (its event loop and clock), starts its host link (the "ChreMsg"
// server of the sensor framework) and the ASH calibration glue.
// `CreateThreads` (once, when the sensor framework is ready) creates the runtime's timer and
// sensor-framework workers, hands the timer worker to the runtime's system timer, starts the
// context hub's thread and takes the top-level sensor-framework messages of type 6 (host
// messages). The thread initialises the sensor request manager over the platform sensors (the
// sensor framework's client this manager owns and hands them, on "ChreVudWorker"), starts the
// built-in nanoapps and then runs the event loop for the life of the firmware; host messages that
// arrive before then wait in the loop's queue.
//
// HandleHostMsg runs on the transport manager's receive context; it only
// decodes (the handlers post their work to the loop) and sends no
// acknowledgement.

#include <optional>

#include "chre/platform/platform_sensor_manager.h"
#include "pw_thread_freertos/options.h"
#include "vek/device/palvine/chre_gnss.h"
#include "vud/chre/vud_helper.h"
#include "vud/chre/vud_timer_worker.h"
#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_thread.h"
#include "vud/vud_transport.h"
#include "vud/vud_work.h"

namespace vek::device::palvine::system::sensors {

class ChreMgr {
 public:
  struct Config {
    const pw::thread::freertos::Options* chre_thread;
    const pw::thread::freertos::Options* timer_worker;
    const pw::thread::freertos::Options* vud_worker;
  };

  ChreMgr() = default;
  ChreMgr(const ChreMgr&) = delete;
  ChreMgr& operator=(const ChreMgr&) = delete;

  vud::VudErr Init();
  // A second call is fatal.
  vud::VudErr CreateThreads(const Config& config);

  // A top-level sensor-framework message: kErrInvalidArg unless of type 6,
  // kErrInvalidValue when its host-protocol content does not decode.
  vud::VudErr HandleHostMsg(const vud::VudMsg* msg);
  static vud::VudErr HandleHostMsgThunk(vud::VudTransport* transport, const vud::VudMsg* msg,
                                        void* context);

  vud::VudWorker* vud_worker() const { return chre_vud_worker_.get(); }
  vud::VudWorker* timer_worker() const { return chre_timer_worker_.get(); }

 private:
  vud::VudThreadAttributes chre_vud_worker_attributes_;
  vud::VudThreadAttributes chre_timer_worker_attributes_;
  refcount::reffed_ptr<vud::VudWorker> chre_vud_worker_;
  refcount::reffed_ptr<vud::VudWorker> chre_timer_worker_;
  std::optional<vek::chre::platform::VudTimerWorker> system_timer_worker_;
  // The runtime's client of the sensor framework; outlives the manager that
  // works through it.
  ::chre::VudHelper chre_vud_helper_;
  ::chre::PlatformSensorManager platform_sensor_manager_;
};

}  // namespace vek::device::palvine::system::sensors
