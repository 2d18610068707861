#include "bluetooth_hal/watch/extensions/ccc/bluetooth_ccc.h"

#include <android/binder_ibinder.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"
#include "bluetooth_hal/extensions/ccc/callback_death_recipient.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/register_hal_service.h"
#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_chre_handler.h"
#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_handler.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {
namespace {

namespace ext = aidl::vendor::norvale::bluetooth_ext;
using bluetooth_hal::extensions::ccc::BluetoothCccHandler;
using bluetooth_hal::extensions::ccc::BluetoothCccHandlerCallback;
using bluetooth_hal::extensions::ccc::CccDirection;
using bluetooth_hal::extensions::ccc::CccLmpEventId;
using bluetooth_hal::extensions::ccc::CccTimestamp;
using bluetooth_hal::extensions::ccc::kDefaultAddressType;
using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;
using Callback = BluetoothCcc::Callback;

constexpr char kTag[] = "veder.extensions.ccc";

ndk::ScopedAStatus Result(bool ok) {
  return ok ? ndk::ScopedAStatus::ok()
            : ndk::ScopedAStatus::fromExceptionCode(BluetoothCcc::kRefused);
}

// A Binder address of exactly six bytes, display order.
bool ToAddress(const std::vector<uint8_t>& bytes, BluetoothAddress& address) {
  if (bytes.size() != address.size()) return false;
  std::copy(bytes.begin(), bytes.end(), address.begin());
  return true;
}

std::vector<uint8_t> FromAddress(const BluetoothAddress& address) {
  return std::vector<uint8_t>(address.begin(), address.end());
}

using BluetoothCccDeathRecipient = bluetooth_hal::extensions::ccc::CallbackDeathRecipient<Callback>;

class BluetoothCccHandlerCallbackImpl : public BluetoothCccHandlerCallback {
 public:
  BluetoothCccHandlerCallbackImpl(const BluetoothAddress& address, AddressType type,
                                  std::vector<CccLmpEventId> ids,
                                  std::shared_ptr<Callback> callback,
                                  std::shared_ptr<BluetoothCccDeathRecipient> recipient)
      : BluetoothCccHandlerCallback(address, type, std::move(ids)),
        callback_(std::move(callback)),
        recipient_(std::move(recipient)) {}
  void OnEventGenerated(const CccTimestamp& timestamp, const BluetoothAddress& address,
                        CccDirection direction, CccLmpEventId id, uint16_t counter) override {
    if (!callback_) return;
    ext::Timestamp stamp;
    stamp.systemTime = static_cast<int64_t>(timestamp.system_time);
    stamp.bluetoothTime = static_cast<int64_t>(timestamp.bluetooth_time);
    (void)callback_->onEventGenerated(stamp, FromAddress(address),
                                      static_cast<ext::Direction>(direction),
                                      static_cast<ext::LmpEventId>(id), counter);
  }
  void OnRegistered(bool status) override {
    if (callback_) (void)callback_->onRegistered(status);
  }

 private:
  std::shared_ptr<Callback> callback_;
  std::shared_ptr<BluetoothCccDeathRecipient> recipient_;
};

class CccRangingPresenceReportCallbackImpl : public CccRangingPresenceReportCallback {
 public:
  CccRangingPresenceReportCallbackImpl(const BluetoothAddress& address, AddressType type,
                                       std::shared_ptr<Callback> callback,
                                       std::shared_ptr<BluetoothCccDeathRecipient> recipient)
      : CccRangingPresenceReportCallback(address, type),
        callback_(std::move(callback)),
        recipient_(std::move(recipient)) {}
  void OnPresenceReportGenerated(const BluetoothAddress& address, AddressType type,
                                 CccPresenceReport report) override {
    if (callback_) {
      (void)callback_->onPresenceReportGenerated(FromAddress(address), static_cast<int8_t>(type),
                                                 static_cast<ext::PresenceReport>(report));
    }
  }

 private:
  std::shared_ptr<Callback> callback_;
  std::shared_ptr<BluetoothCccDeathRecipient> recipient_;
};

class CccRangingConfidenceReportCallbackImpl : public CccRangingConfidenceReportCallback {
 public:
  CccRangingConfidenceReportCallbackImpl(int handle, std::shared_ptr<Callback> callback,
                                         std::shared_ptr<BluetoothCccDeathRecipient> recipient)
      : CccRangingConfidenceReportCallback(handle),
        callback_(std::move(callback)),
        recipient_(std::move(recipient)) {}
  void OnConfidenceReportGenerated(int handle, CccConfidenceLevel level) override {
    if (callback_) {
      (void)callback_->onConfidenceReportGenerated(handle,
                                                   static_cast<ext::ConfidenceLevel>(level));
    }
  }

 private:
  std::shared_ptr<Callback> callback_;
  std::shared_ptr<BluetoothCccDeathRecipient> recipient_;
};

std::vector<CccLmpEventId> ToIds(const std::vector<BluetoothCcc::LmpEventId>& ids) {
  std::vector<CccLmpEventId> out;
  for (const auto id : ids) out.push_back(static_cast<CccLmpEventId>(static_cast<uint8_t>(id)));
  return out;
}

ndk::ScopedAStatus Register(const std::shared_ptr<Callback>& callback,
                            const std::vector<uint8_t>& bytes, AddressType type,
                            const std::vector<BluetoothCcc::LmpEventId>& ids,
                            std::function<void(const BluetoothAddress&)> on_death) {
  BluetoothAddress address;
  if (!callback || !ToAddress(bytes, address)) return Result(false);
  auto recipient = std::make_shared<BluetoothCccDeathRecipient>(
      kTag, [address, on_death] { on_death(address); });
  auto registration = std::make_shared<BluetoothCccHandlerCallbackImpl>(address, type, ToIds(ids),
                                                                        callback, recipient);
  recipient->LinkToDeath(callback);
  return Result(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(registration));
}

}  // namespace

BluetoothCcc::BluetoothCcc() {
  BluetoothCccHandler::GetHandler();
  CccRangingHandler::GetHandler().Start();
  CccRangingChreHandler::GetHandler().Start();
}

ndk::ScopedAStatus BluetoothCcc::registerForLmpEvents(const std::shared_ptr<Callback>& callback,
                                                      const std::vector<uint8_t>& address,
                                                      const std::vector<LmpEventId>& ids) {
  return Register(callback, address, kDefaultAddressType, ids, [](const BluetoothAddress& peer) {
    BluetoothCccHandler::GetHandler().UnregisterLmpEvents(peer);
  });
}

ndk::ScopedAStatus BluetoothCcc::unregisterLmpEvents(const std::vector<uint8_t>& bytes) {
  BluetoothAddress address;
  return Result(ToAddress(bytes, address) &&
                BluetoothCccHandler::GetHandler().UnregisterLmpEvents(address));
}

ndk::ScopedAStatus BluetoothCcc::startPresenceReport(const std::shared_ptr<Callback>& callback,
                                                     const std::vector<uint8_t>& bytes,
                                                     int8_t address_type, int8_t rssi_threshold,
                                                     bool triggered_by_motion_event) {
  BluetoothAddress address;
  if (!callback || !ToAddress(bytes, address)) return Result(false);
  const auto type = static_cast<AddressType>(address_type);
  auto recipient = std::make_shared<BluetoothCccDeathRecipient>(
      kTag, [address, type] { CccRangingHandler::GetHandler().StopPresenceReport(address, type); });
  auto registration =
      std::make_shared<CccRangingPresenceReportCallbackImpl>(address, type, callback, recipient);
  recipient->LinkToDeath(callback);
  return Result(CccRangingHandler::GetHandler().StartPresenceReport(
      registration, address, type, rssi_threshold, triggered_by_motion_event));
}

ndk::ScopedAStatus BluetoothCcc::stopPresenceReport(const std::vector<uint8_t>& bytes,
                                                    int8_t address_type) {
  BluetoothAddress address;
  return Result(ToAddress(bytes, address) && CccRangingHandler::GetHandler().StopPresenceReport(
                                                 address, static_cast<AddressType>(address_type)));
}

ndk::ScopedAStatus BluetoothCcc::startConfidenceReport(
    const std::shared_ptr<Callback>& callback, int32_t connection_handle,
    const ConfidenceReportConfiguration& configuration) {
  if (!callback) return Result(false);
  auto recipient = std::make_shared<BluetoothCccDeathRecipient>(kTag, [connection_handle] {
    CccRangingHandler::GetHandler().StopConfidenceReport(connection_handle);
  });
  auto registration = std::make_shared<CccRangingConfidenceReportCallbackImpl>(connection_handle,
                                                                               callback, recipient);
  recipient->LinkToDeath(callback);
  CccConfidenceReportConfig config;
  // The first byte widened with its sign: -1 is 0xFFFF.
  config.poll_rate = static_cast<uint16_t>(static_cast<int16_t>(configuration.pollRate));
  config.bytes = {static_cast<uint8_t>(configuration.lowExitThreshold),
                  static_cast<uint8_t>(configuration.lowEntryThreshold),
                  static_cast<uint8_t>(configuration.mediumExitThreshold),
                  static_cast<uint8_t>(configuration.mediumEntryThreshold),
                  static_cast<uint8_t>(configuration.highExitThreshold),
                  static_cast<uint8_t>(configuration.highEntryThreshold),
                  static_cast<uint8_t>(configuration.reportConfidenceLevel),
                  static_cast<uint8_t>(configuration.triggeredByMotionEvent)};
  return Result(CccRangingHandler::GetHandler().StartConfidenceReport(registration,
                                                                      connection_handle, config));
}

ndk::ScopedAStatus BluetoothCcc::stopConfidenceReport(int32_t connection_handle) {
  return Result(CccRangingHandler::GetHandler().StopConfidenceReport(connection_handle));
}

ndk::ScopedAStatus BluetoothCcc::registerForLmpEventsWithType(
    const std::shared_ptr<Callback>& callback, const std::vector<uint8_t>& address,
    int8_t address_type, const std::vector<LmpEventId>& ids) {
  const auto type = static_cast<AddressType>(address_type);
  return Register(callback, address, type, ids, [type](const BluetoothAddress& peer) {
    BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(peer, type);
  });
}

ndk::ScopedAStatus BluetoothCcc::unregisterLmpEventsWithType(const std::vector<uint8_t>& bytes,
                                                             int8_t address_type) {
  BluetoothAddress address;
  return Result(ToAddress(bytes, address) &&
                BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(
                    address, static_cast<AddressType>(address_type)));
}

void RegisterCccServices() {
  bluetooth_hal::util::RegisterHalService(ndk::SharedRefBase::make<BluetoothCcc>(),
                                          "bluetooth_hal.launcher", "BluetoothCcc");
}

}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
