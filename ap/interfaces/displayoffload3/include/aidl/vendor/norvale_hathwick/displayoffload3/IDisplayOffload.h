#pragma once

// The entry point of display offload: render sessions on the MCU, handing the display to the
// MCU and back, configuration, statistics and the framebuffer. Every method is one-way; answers
// come through the callback objects passed in.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <aidl/vendor/norvale_hathwick/displayoffload3/BrightnessConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayControlState.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/GestureConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IBrightnessConfigCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayControlCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCapabilitiesChangedListener.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCycleStatsCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IGestureConfigCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IGetFramebufferCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/ILocaleConfigCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionFailure.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageReceiver.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionRequestCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IResetCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/LocaleConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RectF.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RendererType.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IDisplayOffload : public ndk::ICInterface {
 public:
  // The parameters of requestRenderSession. "reserved" is carried to the service, which does not
  // use it.
  class RenderSessionParams {
   public:
    RendererType rendererType = RendererType::REMOVISTA;
    int32_t reserved = 0;
    int32_t sessionId = 0;
    int32_t zOrder = 0;
    RectF boundingBox;
    std::shared_ptr<IRenderSessionFailure> failureListener;
    std::shared_ptr<IRenderSessionMessageReceiver> messageReceiver;
    std::optional<std::vector<std::optional<std::string>>> authorizedBindings;
    std::optional<std::vector<std::optional<std::string>>> prohibitedBindings;

    static const char* descriptor;

    binder_status_t readFromParcel(const AParcel* parcel);
    binder_status_t writeToParcel(AParcel* parcel) const;
    bool operator==(const RenderSessionParams&) const = default;
  };

  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_requestRenderSession = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t
      TRANSACTION_registerDisplayOffloadCapabilitiesChangedListener = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t
      TRANSACTION_unregisterDisplayOffloadCapabilitiesChangedListener = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_setSelectedRenderSessions =
      FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_beginLowPowerDisplayControl =
      FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_beginLowPowerDisplayUpdates =
      FIRST_CALL_TRANSACTION + 5;
  static constexpr transaction_code_t TRANSACTION_endLowPowerDisplayUpdates =
      FIRST_CALL_TRANSACTION + 6;
  static constexpr transaction_code_t TRANSACTION_endLowPowerDisplayControl =
      FIRST_CALL_TRANSACTION + 7;
  static constexpr transaction_code_t TRANSACTION_getOffloadCycleStats = FIRST_CALL_TRANSACTION + 8;
  static constexpr transaction_code_t TRANSACTION_setLocaleConfig = FIRST_CALL_TRANSACTION + 9;
  static constexpr transaction_code_t TRANSACTION_setBrightnessConfig = FIRST_CALL_TRANSACTION + 10;
  static constexpr transaction_code_t TRANSACTION_setGestureConfig = FIRST_CALL_TRANSACTION + 11;
  static constexpr transaction_code_t TRANSACTION_getFramebuffer = FIRST_CALL_TRANSACTION + 12;
  static constexpr transaction_code_t TRANSACTION_reset = FIRST_CALL_TRANSACTION + 13;

  IDisplayOffload();
  ~IDisplayOffload() override;

  static std::shared_ptr<IDisplayOffload> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IDisplayOffload>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IDisplayOffload>* instance);

  virtual ndk::ScopedAStatus requestRenderSession(
      const IDisplayOffload::RenderSessionParams& in_params,
      const std::shared_ptr<IRenderSessionRequestCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus registerDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) = 0;
  virtual ndk::ScopedAStatus unregisterDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) = 0;
  virtual ndk::ScopedAStatus setSelectedRenderSessions(
      const std::vector<int32_t>& in_sessionIds) = 0;
  virtual ndk::ScopedAStatus beginLowPowerDisplayControl(
      const std::shared_ptr<IDisplayControlCallback>& in_callback,
      const DisplayControlState& in_state) = 0;
  virtual ndk::ScopedAStatus beginLowPowerDisplayUpdates(
      const std::shared_ptr<IDisplayControlCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus endLowPowerDisplayUpdates(
      const std::shared_ptr<IDisplayControlCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus endLowPowerDisplayControl(
      const std::shared_ptr<IDisplayControlCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus getOffloadCycleStats(
      const std::shared_ptr<IDisplayOffloadCycleStatsCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus setLocaleConfig(
      const LocaleConfig& in_config, const std::shared_ptr<ILocaleConfigCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus setBrightnessConfig(
      const BrightnessConfig& in_config,
      const std::shared_ptr<IBrightnessConfigCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus setGestureConfig(
      const GestureConfig& in_config,
      const std::shared_ptr<IGestureConfigCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus getFramebuffer(
      const std::shared_ptr<IGetFramebufferCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus reset(const std::shared_ptr<IResetCallback>& in_callback) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDisplayOffloadDefault : public IDisplayOffload {
 public:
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
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
