// The image's heart-rate broadcast nanoapp, notifying through the Bluetooth
// offload's extension (the image links its definition).

#include "chre/extensions/chrex.h"
#include "heart_rate_notifier/heart_rate_notifier_app.h"

namespace chre {

namespace bt_offload::heart_rate_notifier {

uint8_t ChrexBleNotifier::Notify(uint16_t conn_handle, uint16_t att_handle,
                                 pw::ConstByteSpan packet) {
  return chrexBleSendNotify(conn_handle, att_handle,
                            reinterpret_cast<const uint8_t*>(packet.data()),
                            static_cast<uint32_t>(packet.size()));
}

}  // namespace bt_offload::heart_rate_notifier

BtOffloadHeartRateNotifierApp& BuiltInHeartRateNotifierApp() {
  static bt_offload::heart_rate_notifier::ChrexBleNotifier ble;
  static BtOffloadHeartRateNotifierApp app(ble);
  return app;
}

}  // namespace chre
