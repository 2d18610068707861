// Outside input of the channel-sounding handler and its sessions. Byte 0
// picks the road; the rest is:
//   even: a marshalled parcel of BluetoothChannelSoundingParameters (the
//         peer's vendor-specific data) into openSession, then the session's
//         replies;
//   odd:  an HCI event from the controller into the handler's command
//         answers and its monitors (capabilities, CS subevents).
// A session asking for notifications on connection 0x0040 is open from the
// start, so subevents of that connection reach the notification path.
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSessionCallback.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding_handler.h"

namespace {

using namespace aidl::android::hardware::bluetooth::ranging;
using namespace bluetooth_hal::extensions::cs;

class QuietCallback : public BnBluetoothChannelSoundingSessionCallback {
 public:
  ndk::ScopedAStatus onOpened(int32_t) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onOpenFailed(int32_t) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onResult(const RangingResult&) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onClose(int32_t) override { return ndk::ScopedAStatus::ok(); }
};

struct Fixture {
  Fixture() {
    BluetoothChannelSoundingParameters parameters;
    parameters.aclHandle = 0x0040;
    const uint8_t capability[4] = {0x01, 0, 0, 0};
    parameters.vendorSpecificData = std::vector<std::optional<VendorSpecificData>>{
        MakeCapabilityData(kCapabilityOffer, capability), MakeCommandData({0})};
    std::shared_ptr<IBluetoothChannelSoundingSession> session;
    handler->OpenSession(parameters, callback, &session);
  }
  std::shared_ptr<BluetoothChannelSoundingHandler> handler =
      BluetoothChannelSoundingHandler::Create();
  std::shared_ptr<QuietCallback> callback = ndk::SharedRefBase::make<QuietCallback>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Fixture* fixture = new Fixture();
  if ((data[0] & 1) == 0) {
    ndk::ScopedAParcel parcel(AParcel_create());
    if (AParcel_unmarshal(parcel.get(), data + 1, size - 1) != STATUS_OK) return 0;
    BluetoothChannelSoundingParameters parameters;
    if (parameters.readFromParcel(parcel.get()) != STATUS_OK) return 0;
    std::shared_ptr<IBluetoothChannelSoundingSession> session;
    fixture->handler->OpenSession(parameters, fixture->callback, &session);
    if (session) {
      VendorSpecificList replies;
      session->getVendorSpecificReplies(&replies);
    }
    return 0;
  }
  const bluetooth_hal::hci::HalPacket packet(std::vector<uint8_t>(data + 1, data + size));
  fixture->handler->OnCommandCallback(packet);
  fixture->handler->OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor, packet);
  VendorSpecificList offer;
  fixture->handler->GetVendorSpecificData(&offer);
  return 0;
}
