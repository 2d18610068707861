#pragma once

// The render link of display offload and the render service on it, built
// once on first use (during the composition's static constructors): the
// data link on message service 4, channel 18, its transport with the
// statistics group "dov3_render", and the render service with the testing
// and brightness session factories on the board's render allocators.

#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/render/v3/render_service_v3.h"

namespace vek::device::palvine::system {

mf_services::render::v3::RenderServiceV3& GetRenderService(
    shared::data_link::McuPellakDataLinkWorker& worker,
    mf_services::ap::PellakTransport& transport);

}  // namespace vek::device::palvine::system
