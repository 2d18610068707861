#pragma once

// The legacy generation's start: installs the legacy components the
// diagnostics call into (the shim's transport kind and dumps, the bring-up's
// local name, the activities logger's report; the event monitor is not part
// of this build and answers as absent), then registers the services under
// their interfaces' descriptors + "/default": the digital-key service, HCI
// inject, channel sounding, EWP, the finder, SAR, channel avoidance, and
// last the HCI service. A refused extension is logged and costs only
// itself.

#include <android/binder_manager.h>

#include <memory>

#include "bluetooth_hal/legacy/aidl/bluetooth_hci.h"

namespace android::hardware::bluetooth::aidl::btlinux {

void InstallLegacyPeers();
using AddService = binder_exception_t (*)(AIBinder* binder, const char* instance);
// The registered HCI service, or null when its registration failed.
std::shared_ptr<BluetoothHci> RegisterLegacyServices(
    AddService add_service = AServiceManager_addService);

}  // namespace android::hardware::bluetooth::aidl::btlinux
