#pragma once

// Echo services of the Bluetooth extension interfaces for the round-trip
// test's server. Every method answers the service-specific error kEchoed
// with the text of the arguments it received, "name(a, b)" (a callback
// argument is left out of the text), except setBluetoothCmdPacket, whose
// result is true exactly when its first parameter byte equals the opcode's
// high byte. Before answering, the CCC methods that take a callback call
// it, and answer the first failed call's status instead:
// - registerForLmpEvents and registerForLmpEventsWithType: onRegistered(true
//   when the list is not empty), then per identifier i onEventGenerated
//   ({kCccSystemTimeBase + i, -1 - i}, the address, RX without a type or
//   TX with one, the identifier, 0xFFFF - i);
// - startPresenceReport: onPresenceReportGenerated(the address, the type,
//   PRESENCE when triggered by motion, else ABSENCE);
// - startConfidenceReport: onConfidenceReportGenerated(the handle, the
//   configuration's reportConfidenceLevel).

#include <aidl/vendor/norvale/bluetooth_ext/IBTChannelAvoidance.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothCcc.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothEwp.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothExt.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothFinder.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothSar.h>

#include <cstdint>
#include <memory>

namespace round_trip {

inline constexpr int64_t kCccSystemTimeBase = int64_t{1} << 50;

struct BluetoothExtEchoes {
  std::shared_ptr<::aidl::vendor::norvale::bluetooth_ext::IBluetoothCcc> ccc;
  std::shared_ptr<::aidl::vendor::norvale::bluetooth_ext::IBTChannelAvoidance> channel_avoidance;
  std::shared_ptr<::aidl::vendor::norvale::bluetooth_ext::IBluetoothSar> sar;
  std::shared_ptr<::aidl::vendor::norvale::bluetooth_ext::IBluetoothExt> ext;
  std::shared_ptr<::aidl::vendor::norvale::bluetooth_ext::IBluetoothEwp> ewp;
  std::shared_ptr<::aidl::vendor::norvale::bluetooth_ext::IBluetoothFinder> finder;
};

BluetoothExtEchoes MakeBluetoothExtEchoes();

}  // namespace round_trip
