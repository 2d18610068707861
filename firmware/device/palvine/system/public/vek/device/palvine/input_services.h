#pragma once

// The brightness service (on "service_queue") and the input services (the
// bus arbitration, side-button and touch services on "rsb_touch_queue") as
// the image wires them: over the board's panel scales, its ambient-light
// and tilt-to-wake sensors, its touch and side-button drivers and the touch
// bus. Each is built on first use.

#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/brightness/brightness_service.h"
#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"
#include "vek/mf_services/rsb/rsb_service.h"
#include "vek/mf_services/touch/touch_service.h"

namespace vek::device::palvine::system {

mf_services::brightness::BrightnessService& GetBrightnessService(
    mf_services::ap::PellakTransport& transport);
mf_services::input_offload::RsbTouchArbitrationService& GetRsbTouchArbitrationService(
    mf_services::ap::PellakTransport& transport);
mf_services::rsb::Rsb& GetRsbService(mf_services::ap::PellakTransport& transport);
mf_services::touch::TouchServiceOffload& GetTouchService(
    mf_services::ap::PellakTransport& transport);

}  // namespace vek::device::palvine::system
