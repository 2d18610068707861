#pragma once

// The Bluetooth controller's manufacturing validator on this board's UART 2
// and lines, with the motion-gating line's commands: built only where the
// build allows diagnostics; elsewhere null, and the tests are refused.

#include "vek/mf_services/bt_offload/mfg_validation.h"

namespace vek::device::palvine::system {

mf_services::bt_offload::MfgValidation* GetBtMfgValidation(
    mf_services::bt_offload::ControllerHandover& offload);

}  // namespace vek::device::palvine::system
