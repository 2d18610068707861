#pragma once

// Client proxy of IDisplayOffload.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BpDisplayOffload : public ndk::BpCInterface<IDisplayOffload> {
 public:
  explicit BpDisplayOffload(const ndk::SpAIBinder& binder);
  ~BpDisplayOffload() override;

  ndk::ScopedAStatus requestRenderSession(
      const IDisplayOffload::RenderSessionParams& in_params,
      const std::shared_ptr<IRenderSessionRequestCallback>& in_callback) override;
  ndk::ScopedAStatus registerDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) override;
  ndk::ScopedAStatus unregisterDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) override;
  ndk::ScopedAStatus setSelectedRenderSessions(const std::vector<int32_t>& in_sessionIds) override;
  ndk::ScopedAStatus beginLowPowerDisplayControl(
      const std::shared_ptr<IDisplayControlCallback>& in_callback,
      const DisplayControlState& in_state) override;
  ndk::ScopedAStatus beginLowPowerDisplayUpdates(
      const std::shared_ptr<IDisplayControlCallback>& in_callback) override;
  ndk::ScopedAStatus endLowPowerDisplayUpdates(
      const std::shared_ptr<IDisplayControlCallback>& in_callback) override;
  ndk::ScopedAStatus endLowPowerDisplayControl(
      const std::shared_ptr<IDisplayControlCallback>& in_callback) override;
  ndk::ScopedAStatus getOffloadCycleStats(
      const std::shared_ptr<IDisplayOffloadCycleStatsCallback>& in_callback) override;
  ndk::ScopedAStatus setLocaleConfig(
      const LocaleConfig& in_config,
      const std::shared_ptr<ILocaleConfigCallback>& in_callback) override;
  ndk::ScopedAStatus setBrightnessConfig(
      const BrightnessConfig& in_config,
      const std::shared_ptr<IBrightnessConfigCallback>& in_callback) override;
  ndk::ScopedAStatus setGestureConfig(
      const GestureConfig& in_config,
      const std::shared_ptr<IGestureConfigCallback>& in_callback) override;
  ndk::ScopedAStatus getFramebuffer(
      const std::shared_ptr<IGetFramebufferCallback>& in_callback) override;
  ndk::ScopedAStatus reset(const std::shared_ptr<IResetCallback>& in_callback) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
