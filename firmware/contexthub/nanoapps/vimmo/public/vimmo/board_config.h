#pragma once

// The board's channels of the dedicated loss-of-pulse optical operation.

#include "vimmo/ppg_handler.h"

namespace vek::device::palvine::system {
extern const ::chre::vimmo::PpgPhaseConfig kVimmoPpgPhaseConfig;
}  // namespace vek::device::palvine::system
