/*
 * Implements the services that the round-trip test calls from another process, so that whatever
 * crosses the binder can be compared as text. Most methods pass their arguments to Echo, which
 * formats them and returns them as the message of a service-specific error; this way a method with
 * no result can still report what it received. The CCC methods that take a callback call it first
 * and reach Echo only when those calls succeeded. The services keep no state between calls, so
 * calls may come in any order. MakeBluetoothExtEchoes builds one of each for the server.
 */
#include "bluetooth_ext_echo.h"

#include <aidl/vendor/norvale/bluetooth_ext/BnBTChannelAvoidance.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothCcc.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothEwp.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothExt.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothFinder.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothSar.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothCccCallback.h>
#include <aidl_support/text.h>

#include <string>
#include <vector>

#include "health_values.h"

namespace round_trip {
namespace {

namespace ext = ::aidl::vendor::norvale::bluetooth_ext;
using Bytes = std::vector<uint8_t>;
using Callback = std::shared_ptr<ext::IBluetoothCccCallback>;

// Joins the arguments in the order given, so the text shows swapped or altered values: Echo("f",
// 40, 60) yields "f(40, 60)". A caller that leaves an argument out, as is done for callbacks,
// leaves no gap in the text.
template <typename... Args>
ndk::ScopedAStatus Echo(const char* name, const Args&... args) {
  std::string text = std::string(name) + "(";
  // Empty before the first argument and ", " from then on. With no arguments the fold below
  // expands to nothing and the variable goes unused, hence the attribute; disableEwp then gives
  // "disableEwp()".
  [[maybe_unused]] const char* separator = "";
  ((text += separator + aidl_support::text::Of(args), separator = ", "), ...);
  text += ")";
  return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(kEchoed, text.c_str());
}

// The callback calls are made inside the incoming call and their status is examined, so a client
// has its callbacks before it sees the echo.
class EchoCcc : public ext::BnBluetoothCcc {
 public:
  ndk::ScopedAStatus registerForLmpEvents(const Callback& callback, const Bytes& address,
                                          const std::vector<ext::LmpEventId>& ids) override {
    // RX here and TX in registerForLmpEventsWithType let the client tell from the events which of
    // the two methods ran.
    ndk::ScopedAStatus status = Report(callback, address, ext::Direction::RX, ids);
    if (!status.isOk()) return status;
    return Echo("registerForLmpEvents", address, ids);
  }
  ndk::ScopedAStatus unregisterLmpEvents(const Bytes& address) override {
    return Echo("unregisterLmpEvents", address);
  }
  ndk::ScopedAStatus startPresenceReport(const Callback& callback, const Bytes& address,
                                         int8_t type, int8_t rssi_threshold,
                                         bool triggered_by_motion) override {
    // Neither rssi_threshold nor a measured value decides the report; the motion flag alone picks
    // PRESENCE or ABSENCE. The threshold shows up only in the echoed text.
    ndk::ScopedAStatus status = callback->onPresenceReportGenerated(
        address, type,
        triggered_by_motion ? ext::PresenceReport::PRESENCE : ext::PresenceReport::ABSENCE);
    if (!status.isOk()) return status;
    return Echo("startPresenceReport", address, type, rssi_threshold, triggered_by_motion);
  }
  ndk::ScopedAStatus stopPresenceReport(const Bytes& address, int8_t type) override {
    return Echo("stopPresenceReport", address, type);
  }
  ndk::ScopedAStatus startConfidenceReport(
      const Callback& callback, int32_t handle,
      const ext::ConfidenceReportConfiguration& configuration) override {
    // The requested level comes back as the reported one, cast without a range check: a
    // configuration with level 3 is reported as HIGH.
    ndk::ScopedAStatus status = callback->onConfidenceReportGenerated(
        handle, static_cast<ext::ConfidenceLevel>(configuration.reportConfidenceLevel));
    if (!status.isOk()) return status;
    return Echo("startConfidenceReport", handle, configuration);
  }
  ndk::ScopedAStatus stopConfidenceReport(int32_t handle) override {
    return Echo("stopConfidenceReport", handle);
  }
  ndk::ScopedAStatus registerForLmpEventsWithType(
      const Callback& callback, const Bytes& address, int8_t type,
      const std::vector<ext::LmpEventId>& ids) override {
    ndk::ScopedAStatus status = Report(callback, address, ext::Direction::TX, ids);
    if (!status.isOk()) return status;
    return Echo("registerForLmpEventsWithType", address, type, ids);
  }
  ndk::ScopedAStatus unregisterLmpEventsWithType(const Bytes& address, int8_t type) override {
    return Echo("unregisterLmpEventsWithType", address, type);
  }

 private:
  // Shared by both registration methods. Returns the first status that is not OK, or the last OK
  // one, and the callers echo only in the latter case.
  static ndk::ScopedAStatus Report(const Callback& callback, const Bytes& address,
                                   ext::Direction direction,
                                   const std::vector<ext::LmpEventId>& ids) {
    // An empty list is reported as false and the loop then makes no event calls.
    ndk::ScopedAStatus status = callback->onRegistered(!ids.empty());
    // Testing the status in the loop condition ends the events at the first failed call, so that
    // status is returned and not overwritten.
    for (size_t i = 0; status.isOk() && i < ids.size(); ++i) {
      ext::Timestamp timestamp;
      // Each event gets its own values, which makes order and loss visible. For i = 1 they are a
      // system time of 2^50 + 1, a Bluetooth time of -2 and a counter of 65534. The base needs
      // more than 32 bits, so a time cut to 32 bits would arrive as 1.
      timestamp.systemTime = kCccSystemTimeBase + static_cast<int64_t>(i);
      // The cast to a signed type comes before the subtraction; with the unsigned i the result
      // would be computed as unsigned.
      timestamp.bluetoothTime = -1 - static_cast<int64_t>(i);
      status = callback->onEventGenerated(timestamp, address, direction, ids[i],
                                          static_cast<int32_t>(0xFFFF - i));
    }
    return status;
  }
};

class EchoChannelAvoidance : public ext::BnBTChannelAvoidance {
 public:
  ndk::ScopedAStatus setBluetoothChannelStatus(const Bytes& map) override {
    return Echo("setBluetoothChannelStatus", map);
  }
};

class EchoSar : public ext::BnBluetoothSar {
 public:
  ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t cap) override {
    return Echo("setBluetoothTxPowerCap", cap);
  }
  ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) override {
    return Echo("setBluetoothTechBasedTxPowerCap", br, edr, ble);
  }
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(const Bytes& chain0, const Bytes& chain1,
                                                     const Bytes& beamforming) override {
    return Echo("setBluetoothModeBasedTxPowerCap", chain0, chain1, beamforming);
  }
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(const Bytes& chain0, const Bytes& chain1,
                                                           const Bytes& beamforming) override {
    return Echo("setBluetoothModeBasedTxPowerCapPlusHR", chain0, chain1, beamforming);
  }
  ndk::ScopedAStatus setBluetoothAreaCode(int32_t code) override {
    return Echo("setBluetoothAreaCode", code);
  }
};

class EchoExt : public ext::BnBluetoothExt {
 public:
  // The one method here that has a result to return, so it answers OK instead of an echo. The
  // emptiness test must come before params[0] is read. Opcode 0xFC4C shifts to 0xFC, so parameters
  // starting with 0xFC give true and those starting with 0x01 give false.
  ndk::ScopedAStatus setBluetoothCmdPacket(int32_t opcode, const Bytes& params,
                                           bool* result) override {
    *result = !params.empty() && params[0] == (opcode >> 8);
    return ndk::ScopedAStatus::ok();
  }
};

class EchoEwp : public ext::BnBluetoothEwp {
 public:
  ndk::ScopedAStatus enableEwp(int32_t value) override { return Echo("enableEwp", value); }
  ndk::ScopedAStatus disableEwp() override { return Echo("disableEwp"); }
};

class EchoFinder : public ext::BnBluetoothFinder {
 public:
  ndk::ScopedAStatus setPoweredOffMode(bool enable) override {
    return Echo("setPoweredOffMode", enable);
  }
  ndk::ScopedAStatus sendPrecomputedKeys(const Bytes& keys) override {
    return Echo("sendPrecomputedKeys", keys);
  }
};

}  // namespace

// The initializers follow the field order of BluetoothExtEchoes. The fields have unrelated
// interface types, so a swapped pair does not compile. Each call makes new objects.
BluetoothExtEchoes MakeBluetoothExtEchoes() {
  return {ndk::SharedRefBase::make<EchoCcc>(), ndk::SharedRefBase::make<EchoChannelAvoidance>(),
          ndk::SharedRefBase::make<EchoSar>(), ndk::SharedRefBase::make<EchoExt>(),
          ndk::SharedRefBase::make<EchoEwp>(), ndk::SharedRefBase::make<EchoFinder>()};
}

}  // namespace round_trip
