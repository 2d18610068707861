#define PW_LOG_MODULE_NAME "CHRE"

#include "vek/device/palvine/chre_mgr.h"

#include "ash/ash_vud_helper.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/target_platform/context.h"
#include "chre/target_platform/system_timer_base.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"

namespace vek::device::palvine::system::sensors {

vud::VudErr ChreMgr::Init() {
  ::chre::initCommon();
  ash::Init();
  return vud::kErrNone;
}

vud::VudErr ChreMgr::CreateThreads(const Config& config) {
  PW_CHECK(::chre::chreEventLoopTask.get_id() == pw::thread::Thread::id(),
           "CHRE thread already created.");
  chre_vud_worker_attributes_.SetOptions(config.vud_worker);
  PW_CHECK(vud::VudWorkMgr::CreateWorker("ChreVudWorker", &chre_vud_worker_, vud::kVudHeapLowPower,
                                         &chre_vud_worker_attributes_) == vud::kErrNone);
  chre_timer_worker_attributes_.SetOptions(config.timer_worker);
  PW_CHECK(vud::VudWorkMgr::CreateWorker("ChreTimerWorker", &chre_timer_worker_,
                                         vud::kVudHeapLowPower,
                                         &chre_timer_worker_attributes_) == vud::kErrNone);
  system_timer_worker_.emplace(*chre_timer_worker_);
  ::chre::SystemTimerBase::SetTimerWorker(&*system_timer_worker_);

  // The sensors: the framework's sample reports arrive on "ChreVudWorker";
  // the request manager takes its sensor list on the CHRE task before the
  // loop runs.
  platform_sensor_manager_.setWorker(chre_vud_worker_.get());
  ::chre::SensorRequestManagerSingleton::init(platform_sensor_manager_);
  ::chre::chreEventLoopTask = pw::thread::Thread(*config.chre_thread, [] {
    ::chre::SensorRequestManagerSingleton::get()->init();
    ::chre::EventLoopManagerSingleton::get()->getEventLoop().run();
  });
  PW_LOG_INFO("Skipping the host message handler (message type 6): not in this image.");
  return vud::kErrNone;
}

}  // namespace vek::device::palvine::system::sensors
