#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/location_rpc_service.h"

#include "pw_log/log.h"

namespace vek::hardware::adsp {
namespace {

using pw::rpc::NanopbUnaryMethod;
using pw::rpc::internal::Hash;

#define VEK_ADSP_METHOD(Service, Name, Request, Response)                                         \
  NanopbUnaryMethod<Service, Request, Response, &Service::Name, &Request##_msg, &Response##_msg>( \
      Hash(#Name))

constexpr pw::rpc::Method kLocationMethods[] = {
    VEK_ADSP_METHOD(LocationService, GetPdrMode, adsp_Empty, adsp_Empty),
    VEK_ADSP_METHOD(LocationService, SetPdrMode, adsp_Location_SetPdrModeRequest, adsp_Empty),
    VEK_ADSP_METHOD(LocationService, GetLastTtff, adsp_Empty, adsp_Empty),
    VEK_ADSP_METHOD(LocationService, SetEventMask, adsp_Location_SetEventMaskRequest, adsp_Empty),
    VEK_ADSP_METHOD(LocationService, StopLocation, adsp_Empty, adsp_Empty),
    VEK_ADSP_METHOD(LocationService, StartLocation, adsp_Location_StartLocationRequest, adsp_Empty),
    VEK_ADSP_METHOD(LocationService, GetPdrMagCalState, adsp_Empty, adsp_Empty),
};

#undef VEK_ADSP_METHOD

}  // namespace

LocationService::LocationService(LocationChannel& channel)
    : Service(kServiceId, kLocationMethods), channel_(channel) {}

pw::Status LocationService::GetPdrMode(const adsp_Empty&, adsp_Empty&) {
  return channel_.SendGetGnssPdrMode();
}

pw::Status LocationService::SetPdrMode(const adsp_Location_SetPdrModeRequest& request,
                                       adsp_Empty&) {
  return channel_.SendSetGnssPdrMode(request.enable ? 1 : 0);
}

pw::Status LocationService::GetLastTtff(const adsp_Empty&, adsp_Empty&) {
  const std::optional<float> ttff = channel_.GetLastTtff();
  if (ttff.has_value()) {
    PW_LOG_INFO("MCU TTFF: %fs", static_cast<double>(*ttff));
  } else {
    PW_LOG_INFO("The system has yet to acquire a location first-fix");
  }
  return pw::OkStatus();
}

pw::Status LocationService::SetEventMask(const adsp_Location_SetEventMaskRequest& request,
                                         adsp_Empty&) {
  return channel_.SendRegisterEvents(request.mask);
}

pw::Status LocationService::StopLocation(const adsp_Empty&, adsp_Empty&) {
  return channel_.SendStopLocation();
}

pw::Status LocationService::StartLocation(const adsp_Location_StartLocationRequest& request,
                                          adsp_Empty&) {
  return channel_.SendStartLocation(request.interval_ms);
}

pw::Status LocationService::GetPdrMagCalState(const adsp_Empty&, adsp_Empty&) {
  return channel_.SendGetPdrMagState();
}

}  // namespace vek::hardware::adsp
