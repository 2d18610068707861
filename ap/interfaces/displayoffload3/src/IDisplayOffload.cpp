#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffload.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpDisplayOffload.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "requestRenderSession",
    "registerDisplayOffloadCapabilitiesChangedListener",
    "unregisterDisplayOffloadCapabilitiesChangedListener",
    "setSelectedRenderSessions",
    "beginLowPowerDisplayControl",
    "beginLowPowerDisplayUpdates",
    "endLowPowerDisplayUpdates",
    "endLowPowerDisplayControl",
    "getOffloadCycleStats",
    "setLocaleConfig",
    "setBrightnessConfig",
    "setGestureConfig",
    "getFramebuffer",
    "reset",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDisplayOffload> impl = aidl_support::Implementation<BnDisplayOffload>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDisplayOffload::TRANSACTION_requestRenderSession:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::requestRenderSession, in);
    case IDisplayOffload::TRANSACTION_registerDisplayOffloadCapabilitiesChangedListener:
      return aidl_support::ServeOneway(
          impl.get(), &IDisplayOffload::registerDisplayOffloadCapabilitiesChangedListener, in);
    case IDisplayOffload::TRANSACTION_unregisterDisplayOffloadCapabilitiesChangedListener:
      return aidl_support::ServeOneway(
          impl.get(), &IDisplayOffload::unregisterDisplayOffloadCapabilitiesChangedListener, in);
    case IDisplayOffload::TRANSACTION_setSelectedRenderSessions:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::setSelectedRenderSessions, in);
    case IDisplayOffload::TRANSACTION_beginLowPowerDisplayControl:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::beginLowPowerDisplayControl,
                                       in);
    case IDisplayOffload::TRANSACTION_beginLowPowerDisplayUpdates:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::beginLowPowerDisplayUpdates,
                                       in);
    case IDisplayOffload::TRANSACTION_endLowPowerDisplayUpdates:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::endLowPowerDisplayUpdates, in);
    case IDisplayOffload::TRANSACTION_endLowPowerDisplayControl:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::endLowPowerDisplayControl, in);
    case IDisplayOffload::TRANSACTION_getOffloadCycleStats:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::getOffloadCycleStats, in);
    case IDisplayOffload::TRANSACTION_setLocaleConfig:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::setLocaleConfig, in);
    case IDisplayOffload::TRANSACTION_setBrightnessConfig:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::setBrightnessConfig, in);
    case IDisplayOffload::TRANSACTION_setGestureConfig:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::setGestureConfig, in);
    case IDisplayOffload::TRANSACTION_getFramebuffer:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::getFramebuffer, in);
    case IDisplayOffload::TRANSACTION_reset:
      return aidl_support::ServeOneway(impl.get(), &IDisplayOffload::reset, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IDisplayOffload::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IDisplayOffload::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IDisplayOffload::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDisplayOffload::RenderSessionParams::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IDisplayOffload.RenderSessionParams";

binder_status_t IDisplayOffload::RenderSessionParams::readFromParcel(const AParcel* parcel) {
  return aidl_support::ReadParcelable(parcel, &rendererType, &reserved, &sessionId, &zOrder,
                                      &boundingBox, &failureListener, &messageReceiver,
                                      &authorizedBindings, &prohibitedBindings);
}

binder_status_t IDisplayOffload::RenderSessionParams::writeToParcel(AParcel* parcel) const {
  return aidl_support::WriteParcelable(parcel, rendererType, reserved, sessionId, zOrder,
                                       boundingBox, failureListener, messageReceiver,
                                       authorizedBindings, prohibitedBindings);
}

const char* IDisplayOffload::descriptor = "vendor.norvale_hathwick.displayoffload3.IDisplayOffload";

IDisplayOffload::IDisplayOffload() = default;
IDisplayOffload::~IDisplayOffload() = default;

std::shared_ptr<IDisplayOffload> IDisplayOffload::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDisplayOffload, BpDisplayOffload>(binder, Class());
}

binder_status_t IDisplayOffload::writeToParcel(AParcel* parcel,
                                               const std::shared_ptr<IDisplayOffload>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDisplayOffload::readFromParcel(const AParcel* parcel,
                                                std::shared_ptr<IDisplayOffload>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDisplayOffload::BpDisplayOffload(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpDisplayOffload::~BpDisplayOffload() = default;

ndk::ScopedAStatus BpDisplayOffload::requestRenderSession(
    const IDisplayOffload::RenderSessionParams& in_params,
    const std::shared_ptr<IRenderSessionRequestCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_requestRenderSession, in_params,
                                  in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::registerDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) {
  return aidl_support::CallOneway(
      asBinder(), TRANSACTION_registerDisplayOffloadCapabilitiesChangedListener, in_listener);
}

ndk::ScopedAStatus BpDisplayOffload::unregisterDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) {
  return aidl_support::CallOneway(
      asBinder(), TRANSACTION_unregisterDisplayOffloadCapabilitiesChangedListener, in_listener);
}

ndk::ScopedAStatus BpDisplayOffload::setSelectedRenderSessions(
    const std::vector<int32_t>& in_sessionIds) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setSelectedRenderSessions, in_sessionIds);
}

ndk::ScopedAStatus BpDisplayOffload::beginLowPowerDisplayControl(
    const std::shared_ptr<IDisplayControlCallback>& in_callback,
    const DisplayControlState& in_state) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_beginLowPowerDisplayControl, in_callback,
                                  in_state);
}

ndk::ScopedAStatus BpDisplayOffload::beginLowPowerDisplayUpdates(
    const std::shared_ptr<IDisplayControlCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_beginLowPowerDisplayUpdates, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::endLowPowerDisplayUpdates(
    const std::shared_ptr<IDisplayControlCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_endLowPowerDisplayUpdates, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::endLowPowerDisplayControl(
    const std::shared_ptr<IDisplayControlCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_endLowPowerDisplayControl, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::getOffloadCycleStats(
    const std::shared_ptr<IDisplayOffloadCycleStatsCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_getOffloadCycleStats, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::setLocaleConfig(
    const LocaleConfig& in_config, const std::shared_ptr<ILocaleConfigCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setLocaleConfig, in_config, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::setBrightnessConfig(
    const BrightnessConfig& in_config,
    const std::shared_ptr<IBrightnessConfigCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setBrightnessConfig, in_config,
                                  in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::setGestureConfig(
    const GestureConfig& in_config, const std::shared_ptr<IGestureConfigCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setGestureConfig, in_config, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::getFramebuffer(
    const std::shared_ptr<IGetFramebufferCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_getFramebuffer, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::reset(const std::shared_ptr<IResetCallback>& in_callback) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_reset, in_callback);
}

ndk::ScopedAStatus BpDisplayOffload::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpDisplayOffload::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnDisplayOffload::BnDisplayOffload() = default;
BnDisplayOffload::~BnDisplayOffload() = default;

ndk::SpAIBinder BnDisplayOffload::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnDisplayOffload::getInterfaceVersion(int32_t* result) {
  *result = IDisplayOffload::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnDisplayOffload::getInterfaceHash(std::string* result) {
  *result = IDisplayOffload::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadDefault::requestRenderSession(
    const IDisplayOffload::RenderSessionParams& in_params,
    const std::shared_ptr<IRenderSessionRequestCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::registerDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::unregisterDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& in_listener) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::setSelectedRenderSessions(
    const std::vector<int32_t>& in_sessionIds) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::beginLowPowerDisplayControl(
    const std::shared_ptr<IDisplayControlCallback>& in_callback,
    const DisplayControlState& in_state) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::beginLowPowerDisplayUpdates(
    const std::shared_ptr<IDisplayControlCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::endLowPowerDisplayUpdates(
    const std::shared_ptr<IDisplayControlCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::endLowPowerDisplayControl(
    const std::shared_ptr<IDisplayControlCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::getOffloadCycleStats(
    const std::shared_ptr<IDisplayOffloadCycleStatsCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::setLocaleConfig(
    const LocaleConfig& in_config, const std::shared_ptr<ILocaleConfigCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::setBrightnessConfig(
    const BrightnessConfig& in_config,
    const std::shared_ptr<IBrightnessConfigCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::setGestureConfig(
    const GestureConfig& in_config, const std::shared_ptr<IGestureConfigCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::getFramebuffer(
    const std::shared_ptr<IGetFramebufferCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::reset(
    const std::shared_ptr<IResetCallback>& in_callback) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IDisplayOffloadDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDisplayOffloadDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
