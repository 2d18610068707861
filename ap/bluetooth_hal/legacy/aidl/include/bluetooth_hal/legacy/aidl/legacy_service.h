#pragma once

// The legacy generation's start: installs the legacy components the
// diagnostics call into (the shim's transport kind and dumps, the bring-up's
// local name, the activities logger's report; the event monitor is not part
// of this build and answers as absent), then registers the services under
// their interfaces' descriptors + "/default": the digital-key service, the
// channel-sounding service, and last the HCI service.

#include <memory>

#include "bluetooth_hal/legacy/aidl/bluetooth_hci.h"

namespace android::hardware::bluetooth::aidl::btlinux {

void InstallLegacyPeers();
// The registered service, or null when the registration failed.
std::shared_ptr<BluetoothHci> RegisterLegacyServices();

}  // namespace android::hardware::bluetooth::aidl::btlinux
