#pragma once

namespace chre {

// A test configuration of the host image (VEK_SIM_BLE_SCAN_TEST=1, with
// runtime filter slots): powers the controller on as the host's stack
// would, sets the host's random address, and starts a test nanoapp that
// asks the BLE request manager for a filtered scan and logs each
// advertising report it gets ("BLE scan test: report <AD bytes in hex>").
void RunBleScanTest();

}  // namespace chre
