// Fuzz target: blobs from the satellite service through the SDK's reply
// handler, with every client callback slot set.

#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ntn_satellite_sdk_interface.h"

namespace {

using ovms_ntn::NtnSatelliteSdkInterface;

void OnEvent(satellite_event_info info) {
  // Touch what the SDK hands over, as a client would.
  volatile uint8_t sink = 0;
  if (info.type == OVMS_NTN_EVENT_MESSAGE_RECEIVED) {
    for (uint32_t i = 0; i < info.payload.message.length; ++i)
      sink = sink ^ info.payload.message.data[i];
  }
  if (info.type == OVMS_NTN_EVENT_CAPABILITIES_UPDATE) {
    for (int64_t i = 0; i < info.payload.capabilities.antenna_position_count; ++i) {
      sink =
          sink ^ static_cast<uint8_t>(info.payload.capabilities.antenna_positions[i].hold_position);
    }
  }
}
void OnStatus(status_e) {}
void OnTransaction(uint64_t, satellite_status_e) {}
void OnSupported(satellite_status_e, bool) {}
void OnCapabilities(satellite_status_e, satellite_capabilities capabilities) {
  volatile float sink = 0;
  for (int64_t i = 0; i < capabilities.antenna_position_count; ++i) {
    sink = sink + capabilities.antenna_positions[i].z_axis;
  }
}
void OnState(satellite_status_e, satellite_state_e, satellite_disconnect_reason_e) {}
void OnStrength(satellite_status_e, satellite_signal_strength_e) {}

// The worker of this instance never has anything queued: the events below are
// handled on the calling thread, as the worker would handle them.
NtnSatelliteSdkInterface& Sdk() {
  static std::shared_ptr<NtnSatelliteSdkInterface> sdk = [] {
    auto instance = NtnSatelliteSdkInterface::createInstance();
    instance->handleNtnSatelliteEvents(ovms_ntn::GetSatelliteServiceStatusEvent(nullptr));
    return instance;
  }();
  return *sdk;
}

void SetSlots(NtnSatelliteSdkInterface& sdk) {
  sdk.handleNtnSatelliteEvents(ovms_ntn::RegisterSatelliteClientEvent(1, OnEvent, OnTransaction));
  sdk.handleNtnSatelliteEvents(ovms_ntn::RequestIsSatelliteSupportedEvent(OnSupported));
  sdk.handleNtnSatelliteEvents(ovms_ntn::RequestSatelliteCapabilitiesEvent(OnCapabilities));
  sdk.handleNtnSatelliteEvents(ovms_ntn::RequestSatelliteStateEvent(OnState));
  sdk.handleNtnSatelliteEvents(ovms_ntn::RequestSatelliteSignalStrengthEvent(OnStrength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture quiet(true);
  NtnSatelliteSdkInterface& sdk = Sdk();
  SetSlots(sdk);
  sdk.handleNtnSatelliteEvents(ovms_ntn::GetSatelliteServiceStatusEvent(OnStatus));
  sdk.handleNtnSatelliteEvents(
      ovms_ntn::SatelliteBlobListenerEvent(std::vector<uint8_t>(data, data + size)));
  quiet.Clear();
  return 0;
}
