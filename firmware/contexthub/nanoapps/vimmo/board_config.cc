#include "vimmo/board_config.h"

namespace vek::device::palvine::system {

// {LED id, LED phase, photodiode mask}, in the detector's channel order.
const ::chre::vimmo::PpgPhaseConfig kVimmoPpgPhaseConfig = {{
    {4, 3, 0b0011},   // dual_center_green_pd12_250
    {4, 4, 0b0011},   // dual_center_green_pd12_500
    {4, 5, 0b0011},   // dual_center_green_pd12_1000
    {1, 0, 0b0010},   // satellite_green_2_pd2
    {10, 1, 0b0100},  // far_set_1_infrared_pd3
    {8, 2, 0b0001},   // far_set_2_infrared_pd2
    {7, 7, 0b0011},   // llob_infrared_pd12
}};

}  // namespace vek::device::palvine::system
