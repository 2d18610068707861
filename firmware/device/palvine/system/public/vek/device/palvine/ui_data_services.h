#pragma once

// The UI data service (ServiceId 35 on "service_queue"), built once on first
// use; the image's readers find it through the service registry.

#include "vek/mf_services/uidata/ui_data_service.h"

namespace vek::device::palvine::system {

mf_services::uidata::UiDataService& GetUiDataService();

}  // namespace vek::device::palvine::system
