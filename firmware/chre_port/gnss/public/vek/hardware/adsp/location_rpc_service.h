#pragma once

// The DSP link's location channel's RPC service on the firmware's RPC server
// (manual control of the DSP's GNSS). Handlers run on the RPC server's
// thread and block while the channel waits for the DSP.

#include <cstdint>

#include "adsp_rpc.pb.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "vek/hardware/adsp/location_channel.h"

namespace vek::hardware::adsp {

class LocationService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = pw::rpc::internal::Hash("adsp.LocationService");

  explicit LocationService(LocationChannel& channel);

  pw::Status GetPdrMode(const adsp_Empty& request, adsp_Empty& response);
  pw::Status SetPdrMode(const adsp_Location_SetPdrModeRequest& request, adsp_Empty& response);
  pw::Status GetLastTtff(const adsp_Empty& request, adsp_Empty& response);
  pw::Status SetEventMask(const adsp_Location_SetEventMaskRequest& request, adsp_Empty& response);
  pw::Status StopLocation(const adsp_Empty& request, adsp_Empty& response);
  pw::Status StartLocation(const adsp_Location_StartLocationRequest& request, adsp_Empty& response);
  pw::Status GetPdrMagCalState(const adsp_Empty& request, adsp_Empty& response);

 private:
  LocationChannel& channel_;
};

}  // namespace vek::hardware::adsp
