/*
 * Registers the wear-comms offload test nanoapp around one singleton manager, which is built over
 * the service given to the constructor. Its set-up result is the start result, and DoStart must
 * precede the first event.
 */
#include "chre/util/singleton.h"
#include "info_records/info_record_apps.h"

namespace info_records {
namespace {

using chre::wcomms_offload::test::WearCommsOffloadTestApp;
using Manager = ::chre::Singleton<WearCommsOffloadTestApp>;

constexpr uint32_t kVersion = 1;

}  // namespace

WearCommsOffloadTestNanoapp::WearCommsOffloadTestNanoapp(
    vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service)
    : StaticNanoapp("WearCommsOffloadTestApp", kWearCommsOffloadTestAppId, kVersion, 0),
      service_(service) {}

bool WearCommsOffloadTestNanoapp::DoStart() {
  // The manager outlives this start and keeps a reference to the service, so the service must live
  // as long as the manager.
  Manager::init(service_);
  return Manager::get()->Initialize();
}

void WearCommsOffloadTestNanoapp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

WearCommsOffloadTestApp* WearCommsOffloadTestNanoapp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace info_records
