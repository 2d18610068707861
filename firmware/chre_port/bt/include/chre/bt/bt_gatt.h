#pragma once

// GATT notifications from firmware code on the host's LE connections, over
// the proxy's GATT notify channels: at most 5 channels, one per
// (connection, attribute), opened at the first notification and deleted
// when the proxy reports them closed or reset; payloads of at most 28
// bytes, copied into one fixed region.
//
// Threads: sendGattNotify on the nanoapp thread, channel events on the
// proxy's threads; all under the mutex, which is not held while the proxy
// reports events.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_bluetooth_proxy/proxy_host.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace chre {

class BtGatt {
 public:
  static constexpr size_t kMaxChannels = 5;
  static constexpr size_t kPayloadRegionBytes = 28;

  explicit BtGatt(pw::bluetooth::proxy::ProxyHost& proxyHost) : mProxyHost(proxyHost) {}

  // UNAVAILABLE for a sixth pair or a payload larger than the region; the
  // proxy's status otherwise.
  pw::Status sendGattNotify(uint16_t connectionHandle, uint16_t attributeHandle,
                            pw::span<const uint8_t> payload);
  void DeleteGattNotifyChannel(uint16_t connectionHandle, uint16_t attributeHandle);
  bool hasChannel(uint16_t connectionHandle, uint16_t attributeHandle);

 private:
  void onChannelEvent(uint16_t connectionHandle, uint16_t attributeHandle,
                      pw::bluetooth::proxy::L2capChannelEvent event);
  std::optional<pw::bluetooth::proxy::GattNotifyChannel>* findLocked(uint16_t connectionHandle,
                                                                     uint16_t attributeHandle);

  pw::bluetooth::proxy::ProxyHost& mProxyHost;
  pw::sync::Mutex mMutex;
  std::array<std::optional<pw::bluetooth::proxy::GattNotifyChannel>, kMaxChannels> mChannels;
  std::array<uint8_t, kPayloadRegionBytes> mPayloadRegion{};
};

}  // namespace chre
