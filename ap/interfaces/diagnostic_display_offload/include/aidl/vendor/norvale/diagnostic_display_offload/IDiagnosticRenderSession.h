#pragma once

// The common view of one render session, as the MCU reported it when it was looked up.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <optional>

#include <aidl/vendor/norvale_hathwick/displayoffload3/RectF.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RendererType.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class IDiagnosticRenderSession : public ndk::ICInterface {
 public:
  static const char* descriptor;

  static constexpr transaction_code_t TRANSACTION_getId = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_getRendererType = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_getEligibility = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_getZOrder = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_getBoundingBox = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_getExperienceType = FIRST_CALL_TRANSACTION + 5;

  IDiagnosticRenderSession();
  ~IDiagnosticRenderSession() override;

  static std::shared_ptr<IDiagnosticRenderSession> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IDiagnosticRenderSession>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IDiagnosticRenderSession>* instance);

  virtual ndk::ScopedAStatus getId(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getRendererType(
      ::aidl::vendor::norvale_hathwick::displayoffload3::RendererType* result) = 0;
  virtual ndk::ScopedAStatus getEligibility(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getZOrder(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getBoundingBox(
      std::optional<::aidl::vendor::norvale_hathwick::displayoffload3::RectF>* result) = 0;
  virtual ndk::ScopedAStatus getExperienceType(int32_t* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDiagnosticRenderSessionDefault : public IDiagnosticRenderSession {
 public:
  ndk::ScopedAStatus getId(int32_t* result) override;
  ndk::ScopedAStatus getRendererType(
      ::aidl::vendor::norvale_hathwick::displayoffload3::RendererType* result) override;
  ndk::ScopedAStatus getEligibility(int32_t* result) override;
  ndk::ScopedAStatus getZOrder(int32_t* result) override;
  ndk::ScopedAStatus getBoundingBox(
      std::optional<::aidl::vendor::norvale_hathwick::displayoffload3::RectF>* result) override;
  ndk::ScopedAStatus getExperienceType(int32_t* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
