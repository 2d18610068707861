#pragma once

// A display-offload service for tests: records what reaches it and answers
// requestRenderSession through the callback with a description of every
// field it received.

#include <aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffload.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace displayoffload3_test {

namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;

// The fields of RenderSessionParams as one line of text (binders as
// "binder"/"null", absent arrays and elements as "-").
std::string Describe(const d3::IDisplayOffload::RenderSessionParams& params);

class TestDisplayOffload : public d3::BnDisplayOffload {
 public:
  ndk::ScopedAStatus requestRenderSession(
      const d3::IDisplayOffload::RenderSessionParams& params,
      const std::shared_ptr<d3::IRenderSessionRequestCallback>& callback) override;
  ndk::ScopedAStatus registerDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>& listener) override;
  ndk::ScopedAStatus unregisterDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>& listener) override;
  ndk::ScopedAStatus setSelectedRenderSessions(const std::vector<int32_t>& ids) override;
  ndk::ScopedAStatus beginLowPowerDisplayControl(
      const std::shared_ptr<d3::IDisplayControlCallback>& callback,
      const d3::DisplayControlState& state) override;
  ndk::ScopedAStatus beginLowPowerDisplayUpdates(
      const std::shared_ptr<d3::IDisplayControlCallback>& callback) override;
  ndk::ScopedAStatus endLowPowerDisplayUpdates(
      const std::shared_ptr<d3::IDisplayControlCallback>& callback) override;
  ndk::ScopedAStatus endLowPowerDisplayControl(
      const std::shared_ptr<d3::IDisplayControlCallback>& callback) override;
  ndk::ScopedAStatus getOffloadCycleStats(
      const std::shared_ptr<d3::IDisplayOffloadCycleStatsCallback>& callback) override;
  ndk::ScopedAStatus setLocaleConfig(const d3::LocaleConfig& config,
                                     const std::shared_ptr<d3::ILocaleConfigCallback>& cb) override;
  ndk::ScopedAStatus setBrightnessConfig(
      const d3::BrightnessConfig& config,
      const std::shared_ptr<d3::IBrightnessConfigCallback>& cb) override;
  ndk::ScopedAStatus setGestureConfig(
      const d3::GestureConfig& config,
      const std::shared_ptr<d3::IGestureConfigCallback>& cb) override;
  ndk::ScopedAStatus getFramebuffer(
      const std::shared_ptr<d3::IGetFramebufferCallback>& callback) override;
  ndk::ScopedAStatus reset(const std::shared_ptr<d3::IResetCallback>& callback) override;

  std::mutex mutex;
  std::vector<std::string> calls;  // method names in arrival order
  std::vector<int32_t> selected;
  // Every method answers with this status after recording the call.
  binder_status_t result = STATUS_OK;

 private:
  ndk::ScopedAStatus Record(const char* name);
};

}  // namespace displayoffload3_test
