// GATT notifications and the motion-gating line for nanoapps.

#include "chre/bt/platform_bt_offload_manager.h"
#include "chre/extensions/bindings.h"
#include "chre/extensions/chrex.h"
#include "chre/platform/log.h"
#include "pw_assert/check.h"

namespace chre::extensions {
namespace {

pw::digital_io::DigitalOut* g_motion_gating_line = nullptr;

}  // namespace

// Keeps the pointer without owning it, so the line must stay alive while it is bound; null unbinds
// it.
void SetMotionGatingLine(pw::digital_io::DigitalOut* line) { g_motion_gating_line = line; }

// A status with no code of its own, such as Internal or ResourceExhausted, ends up as 1, so
// nanoapps cannot tell those apart.
uint8_t BleNotifyResultFor(pw::Status status) {
  if (status.ok()) return 0;
  if (status.IsInvalidArgument()) return 2;
  if (status.IsUnavailable()) return 3;
  if (status.IsUnimplemented()) return 5;
  return 1;
}

}  // namespace chre::extensions

uint8_t chrexBleSendNotify(uint16_t connectionHandle, uint16_t attributeHandle, const uint8_t* data,
                           uint32_t length) {
  chre::PlatformBtOffloadManager* bt_offload_manager = chre::GetBtOffloadManager();
  // Comes before the argument test, so a call made before the manager exists crashes even when its
  // arguments are bad.
  PW_CHECK_PTR_NE(bt_offload_manager, nullptr,
                  "BtOffloadManager singleton has not been initialized yet");
  // Null data with length 0 passes as an empty payload; null with a nonzero length gives result 2.
  if (data == nullptr && length != 0) {
    return chre::extensions::BleNotifyResultFor(pw::Status::InvalidArgument());
  }
  const pw::Status status = bt_offload_manager->mGatt.sendGattNotify(
      connectionHandle, attributeHandle, pw::span<const uint8_t>(data, length));
  return chre::extensions::BleNotifyResultFor(status);
}

bool chrexBleSendMotionGatingEvent(bool gate) {
  pw::digital_io::DigitalOut* line = chre::extensions::g_motion_gating_line;
  if (line == nullptr) {
    LOGE("No motion gating line");
    return false;
  }
  // Gating on drives the line low.
  const pw::Status status = gate ? line->SetStateInactive() : line->SetStateActive();
  // False therefore means either that no line is bound or that the driver reported an error.
  return status.ok();
}
