#pragma once

// The display service as the image wires it (the composition root puts it
// on the display queue). Each object is built on first use, once the
// composition root's link objects exist.

#include "vek/mf_services/display/v3/display_service_v3.h"
#include "vek/mf_services/display/v3/framebuffer_lock.h"

namespace vek::device::palvine::system {

// Builds, in this order: the display-control data link on the application
// processor's transport (message service 3), the metric group
// "dov3_display_control", the framebuffer, the display-control transport and
// its message queue, the framebuffer lock and the display service over the
// board's display (board_unit.h) (listening on the display kernel channel).
mf_services::display::v3::DisplayServiceV3& GetDisplayServiceV3();

// The framebuffer's lock, shared by the display service and whoever draws
// into the framebuffer (the GPU wrapper takes its mutex).
mf_services::display::MutexFramebufferLock& GetFramebufferLock();

}  // namespace vek::device::palvine::system
