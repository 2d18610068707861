// Sends GATT notifications through the proxy host, over a small fixed set of channels keyed by
// connection and attribute handle. The first send to a pair of handles acquires its channel and
// later sends reuse it. Channel events come back through a callback, and a close or reset empties
// the slot so that the next send acquires a new one. mMutex guards both the slots and the shared
// payload region.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_gatt.h"

#include <algorithm>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {

using pw::bluetooth::proxy::GattNotifyChannel;
using pw::bluetooth::proxy::L2capChannelEvent;

// The caller holds mMutex and must keep it while using the returned slot. A null result means no
// open channel has both handles.
std::optional<GattNotifyChannel>* BtGatt::findLocked(uint16_t connectionHandle,
                                                     uint16_t attributeHandle) {
  for (auto& channel : mChannels) {
    if (channel.has_value() && channel->connection_handle() == connectionHandle &&
        channel->attribute_handle() == attributeHandle) {
      return &channel;
    }
  }
  return nullptr;
}

bool BtGatt::hasChannel(uint16_t connectionHandle, uint16_t attributeHandle) {
  std::lock_guard lock(mMutex);
  return findLocked(connectionHandle, attributeHandle) != nullptr;
}

// The lock is held from lookup to write, so two first sends to the same handles cannot acquire two
// channels.
pw::Status BtGatt::sendGattNotify(uint16_t connectionHandle, uint16_t attributeHandle,
                                  pw::span<const uint8_t> payload) {
  std::lock_guard lock(mMutex);
  std::optional<GattNotifyChannel>* channel = findLocked(connectionHandle, attributeHandle);
  if (channel == nullptr) {
    auto free = std::find_if(mChannels.begin(), mChannels.end(),
                             [](const auto& c) { return !c.has_value(); });
    // All slots are taken by other handle pairs. None is evicted: the caller gets Unavailable
    // until a close or reset frees one.
    if (free == mChannels.end()) {
      PW_LOG_ERROR("Unable to create new GattChannel for connection %hx and attribute %hx",
                   connectionHandle, attributeHandle);
      return pw::Status::Unavailable();
    }
    // The handles are captured by value because the callback can run long after this call; they
    // are how the event finds its slot again.
    auto acquired = mProxyHost.AcquireGattNotifyChannel(
        connectionHandle, attributeHandle,
        [this, connectionHandle, attributeHandle](L2capChannelEvent event) {
          onChannelEvent(connectionHandle, attributeHandle, event);
        });
    // A failed acquire leaves the slot empty, so a later send can try again.
    if (!acquired.ok()) return acquired.status();
    free->emplace(std::move(*acquired));
    channel = &*free;
  }
  // Checked after the channel step, so a refused payload still leaves the channel open for the
  // next send.
  if (payload.size() > mPayloadRegion.size()) {
    PW_LOG_ERROR(
        "Unable to allocate %zu bytes from BtGatt::mMultiBufAllocator.Client payload to "
        "sendGattNotify will be dropped.",
        payload.size());
    return pw::Status::Unavailable();
  }
  std::copy(payload.begin(), payload.end(), mPayloadRegion.begin());
  const pw::Status status =
      (*channel)->Write(pw::span<const uint8_t>(mPayloadRegion.data(), payload.size()));
  // This status stops the program. Others, such as Unavailable when no send credit is left, go
  // back to the caller, who has to retry.
  PW_CHECK(status != pw::Status::FailedPrecondition(),
           "smb.status != pw::Status::FailedPrecondition()");
  return status;
}

void BtGatt::onChannelEvent(uint16_t connectionHandle, uint16_t attributeHandle,
                            L2capChannelEvent event) {
  switch (event) {
    case L2capChannelEvent::kChannelClosedByOther:
    case L2capChannelEvent::kReset:
      DeleteGattNotifyChannel(connectionHandle, attributeHandle);
      return;
    case L2capChannelEvent::kWriteAvailable:
      return;  // notifications are not queued: the next send simply works
  }
  // Reached only for a value that none of the cases above handles; the channel stays as it is.
  PW_LOG_WARN("Unexpected event %hhx received for GattChannel (connection %hx and attribute %hx)",
              static_cast<uint8_t>(event), connectionHandle, attributeHandle);
}

// Takes mMutex itself, so it must not be called from code that already holds the lock.
void BtGatt::DeleteGattNotifyChannel(uint16_t connectionHandle, uint16_t attributeHandle) {
  std::lock_guard lock(mMutex);
  std::optional<GattNotifyChannel>* channel = findLocked(connectionHandle, attributeHandle);
  if (channel == nullptr) {
    PW_LOG_ERROR("Unable to delete unknown GattChannel (connection %hx and attribute %hx)",
                 connectionHandle, attributeHandle);
    return;
  }
  // Destroys the channel and leaves the slot empty, which makes it free for any pair of handles.
  channel->reset();
}

}  // namespace chre
