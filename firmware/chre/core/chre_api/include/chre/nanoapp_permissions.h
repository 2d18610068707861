#pragma once

// Permissions a nanoapp declares in its info record; guarded entry points
// return false for a nanoapp without theirs.

#define CHRE_NANOAPP_PERMISSION_AUDIO (1u << 0)
#define CHRE_NANOAPP_PERMISSION_GNSS (1u << 1)
#define CHRE_NANOAPP_PERMISSION_WIFI (1u << 2)
#define CHRE_NANOAPP_PERMISSION_WWAN (1u << 3)
#define CHRE_NANOAPP_PERMISSION_BLE (1u << 4)
