/*
 * Declares the RPC face of the settings list and the static table that binds each method id to a
 * typed handler and its nanopb message descriptors. A request reaches a handler through that
 * table, and the handler works on the shared settings rather than on state of its own. The only
 * state a service object holds is three logging listeners, which stay linked into example settings
 * for as long as the object lives.
 */
#pragma once

// Serves the firmware's settings to the application processor: read one,
// walk all with a cursor, set one. Request errors go in the status field;
// the RPC itself answers OK.

#include <cstdint>

#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "settings.pb.h"
#include "vek/rpc_services/settings/setting.h"

namespace vek::rpc_services::settings {

class SettingsService final : public pw::rpc::Service {
 public:
  // Service and method ids are hashes of these strings, so changing a string changes the id that
  // callers must send.
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.shared.settings.SettingsService");
  static constexpr uint32_t kGetSettingValueMethodId = pw::rpc::internal::Hash("GetSettingValue");
  static constexpr uint32_t kGetSettingsMethodId = pw::rpc::internal::Hash("GetSettings");
  static constexpr uint32_t kSetSettingMethodId = pw::rpc::internal::Hash("SetSetting");

  struct Config {};

  explicit SettingsService(const Config& config = {});
  ~SettingsService() override;

  pw::Status GetSettingValue(const vek_shared_settings_GetSettingValueRequest& request,
                             vek_shared_settings_GetSettingValueResponse& response);
  pw::Status GetSettings(const vek_shared_settings_GetSettingsRequest& request,
                         vek_shared_settings_GetSettingsResponse& response);
  pw::Status SetSetting(const vek_shared_settings_SetSettingRequest& request,
                        vek_shared_settings_SetSettingResponse& response);

 private:
  // The method is defined only by specializations for bool, double and long long in the source
  // file; a listener of another type would fail to link.
  template <typename T>
  class LogListener : public SettingListener<T> {
   public:
    void OnSettingChanged(T value) override;
  };

  // The settings keep pointers to these members, which is why the destructor has to unregister
  // them.
  LogListener<bool> bool_listener_;
  LogListener<double> double_listener_;
  LogListener<long long> int_listener_;
};

namespace internal {
// Stands after the class because the entries need its handler addresses and ids. Each entry's
// request and response types must agree with the handler's signature and the two descriptors.
inline constexpr pw::rpc::Method kSettingsServiceMethods[] = {
    pw::rpc::NanopbUnaryMethod<SettingsService, vek_shared_settings_GetSettingValueRequest,
                               vek_shared_settings_GetSettingValueResponse,
                               &SettingsService::GetSettingValue,
                               &vek_shared_settings_GetSettingValueRequest_msg,
                               &vek_shared_settings_GetSettingValueResponse_msg>(
        SettingsService::kGetSettingValueMethodId),
    pw::rpc::NanopbUnaryMethod<
        SettingsService, vek_shared_settings_GetSettingsRequest,
        vek_shared_settings_GetSettingsResponse, &SettingsService::GetSettings,
        &vek_shared_settings_GetSettingsRequest_msg, &vek_shared_settings_GetSettingsResponse_msg>(
        SettingsService::kGetSettingsMethodId),
    pw::rpc::NanopbUnaryMethod<SettingsService, vek_shared_settings_SetSettingRequest,
                               vek_shared_settings_SetSettingResponse, &SettingsService::SetSetting,
                               &vek_shared_settings_SetSettingRequest_msg,
                               &vek_shared_settings_SetSettingResponse_msg>(
        SettingsService::kSetSettingMethodId),
};
}  // namespace internal

}  // namespace vek::rpc_services::settings
