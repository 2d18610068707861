#define PW_LOG_MODULE_NAME "CHRE"

#include "vek/device/palvine/chre_mgr.h"

#include <cstdint>
#include <cstring>

#include "ash/ash_vud_helper.h"
#include "chre/core/ble_request_manager.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/gnss_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/extensions/bindings.h"
#include "chre/loader/loader_init.h"
#include "chre/platform/memory.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre/platform/static_nanoapps.h"
#include "chre/target_platform/context.h"
#include "chre/target_platform/host_link_base.h"
#include "chre/target_platform/system_timer_base.h"
#include "chre/util/unique_ptr.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_thread/thread.h"
#include "xrb/board.h"

namespace vek::device::palvine::system::sensors {
namespace {

// Top-level sensor-framework messages that carry a host-protocol message.
constexpr uint32_t kChreHostMsgType = static_cast<uint32_t>(vud::VudMsgType::ChreHostMsg);

// A provider with no receiver behind it: subscriptions are never answered.
template <typename Event>
class NoGnssProvider final : public gnss::Provider<Event> {
 public:
  using Base = gnss::Provider<Event>;
  void SetHandlers(typename Base::SubscriptionHandler&&, typename Base::DataHandler&&) override {}
  void DoUpdateSubscription(gnss::Subscription, gnss::Ticks) override {}
  void Release(Event) override {}
};

NoGnssProvider<chreGnssLocationEvent*> no_location_provider;
NoGnssProvider<gnss::ChreGnssDataEventWrapper> no_measurement_provider;
gnss::LocationProvider* gnss_location_provider = &no_location_provider;
gnss::MeasurementProvider* gnss_measurement_provider = &no_measurement_provider;

// The services that follow the host's settings, in the order they are told.
void StartGnssAndSettings() {
  ::chre::GnssManagerSingleton::init(*gnss_location_provider, *gnss_measurement_provider);
  ::chre::SettingManager& settings = ::chre::EventLoopManagerSingleton::get()->getSettingManager();
  settings.addListener([](::chre::Setting setting, bool enabled) {
    ::chre::GnssManagerSingleton::get()->onSettingChanged(setting, enabled);
  });
  settings.addListener([](::chre::Setting setting, bool enabled) {
    ::chre::BleRequestManagerSingleton::get()->onSettingChanged(setting, enabled);
  });
  ::chre::GnssManagerSingleton::get()->init();
}

}  // namespace

void SetChreGnssProviders(gnss::LocationProvider& location,
                          gnss::MeasurementProvider& measurement) {
  gnss_location_provider = &location;
  gnss_measurement_provider = &measurement;
}

vud::VudErr ChreMgr::Init() {
  ::chre::initCommon();
  vek::chre::loader::Init();
  ::chre::startHostLink();
  ash::Init();
  ::chre::extensions::SetMotionGatingLine(&xrb::Board::Instance().motion_gating_line());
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
  platform_sensor_manager_.setVudHelper(&chre_vud_helper_);
  platform_sensor_manager_.setWorker(chre_vud_worker_.get());
  ::chre::SensorRequestManagerSingleton::init(platform_sensor_manager_);
  ::chre::BleRequestManagerSingleton::init();
  // The task knows it is the loop's task by its handle: it starts its work
  // only once the handle is stored (a task that ran before the store, as a
  // higher-priority task does, found no event loop for its nanoapps).
  static pw::sync::BinarySemaphore task_handle_stored;
  ::chre::chreEventLoopTask = pw::thread::Thread(*config.chre_thread, [] {
    task_handle_stored.acquire();
    ::chre::EventLoopManagerSingleton::get()->lateInit();
    ::chre::SensorRequestManagerSingleton::get()->init();
    ::chre::BleRequestManagerSingleton::get()->init();
    StartGnssAndSettings();
    ::chre::loadStaticNanoapps();
    ::chre::EventLoopManagerSingleton::get()->getEventLoop().run();
  });
  task_handle_stored.release();
  PW_CHECK(vud::VudTransportMgr::SetMsgHandler(kChreHostMsgType, &ChreMgr::HandleHostMsgThunk,
                                               this) == vud::kErrNone);
  return vud::kErrNone;
}

vud::VudErr ChreMgr::HandleHostMsgThunk(vud::VudTransport* /*transport*/, const vud::VudMsg* msg,
                                        void* context) {
  return static_cast<ChreMgr*>(context)->HandleHostMsg(msg);
}

vud::VudErr ChreMgr::HandleHostMsg(const vud::VudMsg* msg) {
  if (msg == nullptr || static_cast<uint32_t>(msg->msg_type()) != kChreHostMsgType) {
    return vud::kErrInvalidArg;
  }
  const flatbuffers::Vector<uint8_t>* data = msg->data();
  const uint8_t* bytes = data != nullptr ? data->data() : nullptr;
  const size_t size = data != nullptr ? data->size() : 0;
  // The decoder reads in place and needs the buffer 4-byte aligned.
  ::chre::UniquePtr<uint8_t[]> aligned;
  if (bytes != nullptr && reinterpret_cast<uintptr_t>(bytes) % 4 != 0) {
    aligned = ::chre::MakeUniqueArray<uint8_t[]>(size);
    if (aligned.isNull()) return vud::kErrNoMem;
    std::memcpy(aligned.get(), bytes, size);
    bytes = aligned.get();
  }
  return ::chre::HostProtocolChre::decodeMessageFromHost(bytes, size) ? vud::kErrNone
                                                                      : vud::kErrInvalidValue;
}

}  // namespace vek::device::palvine::system::sensors
