/*
 * Counts constructions and set-ups and records events for three manager doubles, each with its own
 * static ManagerCalls. Being static, the records outlast any one manager and carry over between
 * tests, so a test compares with earlier counts or resets what it reads.
 */
#include "info_record_doubles/managers.h"

namespace tirrak {

int TekovaPpgPlatformUtils::constructed = 0;
TekovaPpgPlatformUtils::TekovaPpgPlatformUtils() { ++constructed; }

info_record_doubles::ManagerCalls AppManager::calls;

// The adapter is kept by reference and must outlive the manager.
AppManager::AppManager(TekovaPpgPlatformUtils& ppg) : ppg_(ppg) { ++calls.constructed; }

bool AppManager::Initialize() {
  ++calls.initialized;
  // The answer is whatever the test stored beforehand, so a failing set-up can be played through.
  return calls.initialize_result;
}

void AppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  calls.Record(sender, type, data);
}

}  // namespace tirrak

namespace online_calibration {

info_record_doubles::ManagerCalls ImuCalWrapper::calls;

ImuCalWrapper::ImuCalWrapper() { ++calls.constructed; }

bool ImuCalWrapper::Initialize() {
  ++calls.initialized;
  return calls.initialize_result;
}

void ImuCalWrapper::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  // Only the payload pointer is kept, so it may be compared later but read only while the payload
  // lives.
  calls.Record(sender, type, data);
}

}  // namespace online_calibration

namespace chre::wcomms_offload::test {

info_record_doubles::ManagerCalls WearCommsOffloadTestApp::calls;

WearCommsOffloadTestApp::WearCommsOffloadTestApp(
    vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service)
    : service_(service) {
  ++calls.constructed;
}

bool WearCommsOffloadTestApp::Initialize() {
  ++calls.initialized;
  return calls.initialize_result;
}

void WearCommsOffloadTestApp::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  calls.Record(sender, type, data);
}

}  // namespace chre::wcomms_offload::test
