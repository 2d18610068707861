#pragma once

// The wear-comms offload service (ServiceId 36), built once on first use
// with its whole budget (budget.h), the socket manager and the context
// hub's host-link interceptor; building it makes it the client of the
// wear-comms nanoapp's sockets.

#include "vek/mf_services/wear_comms_offload/service.h"

namespace vek::device::palvine::system {

mf_services::wear_comms_offload::Service& GetWearCommsOffloadService();

}  // namespace vek::device::palvine::system
