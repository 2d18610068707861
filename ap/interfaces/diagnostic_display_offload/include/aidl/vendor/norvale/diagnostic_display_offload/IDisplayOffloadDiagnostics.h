#pragma once

// Diagnostics of display offload: the surface, the render sessions on the MCU and injected events.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <aidl/vendor/norvale/diagnostic_display_offload/ConcreteRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRenderSession.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class IDisplayOffloadDiagnostics : public ndk::ICInterface {
 public:
  enum class AmbientTransitionEventType : int32_t {
    TO_AMBIENT = 0,
    TO_INTERACTIVE = 1,
  };

  static const char* descriptor;

  static constexpr transaction_code_t TRANSACTION_isSurfaceShown = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_getRenderSessionById = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_getSelectedSessionIds =
      FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_getConcreteRenderSessionById =
      FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_injectAmbientTransitionEvent =
      FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_injectOnFailure = FIRST_CALL_TRANSACTION + 5;

  IDisplayOffloadDiagnostics();
  ~IDisplayOffloadDiagnostics() override;

  static std::shared_ptr<IDisplayOffloadDiagnostics> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IDisplayOffloadDiagnostics>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IDisplayOffloadDiagnostics>* instance);

  virtual ndk::ScopedAStatus isSurfaceShown(bool* result) = 0;
  virtual ndk::ScopedAStatus getRenderSessionById(
      int32_t in_sessionId, std::shared_ptr<IDiagnosticRenderSession>* result) = 0;
  virtual ndk::ScopedAStatus getSelectedSessionIds(std::vector<int32_t>* result) = 0;
  virtual ndk::ScopedAStatus getConcreteRenderSessionById(
      int32_t in_sessionId, std::optional<ConcreteRenderSession>* result) = 0;
  virtual ndk::ScopedAStatus injectAmbientTransitionEvent(
      IDisplayOffloadDiagnostics::AmbientTransitionEventType in_event) = 0;
  virtual ndk::ScopedAStatus injectOnFailure(int32_t in_sessionId, int32_t in_reason,
                                             const std::string& in_message) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDisplayOffloadDiagnosticsDefault : public IDisplayOffloadDiagnostics {
 public:
  ndk::ScopedAStatus isSurfaceShown(bool* result) override;
  ndk::ScopedAStatus getRenderSessionById(
      int32_t in_sessionId, std::shared_ptr<IDiagnosticRenderSession>* result) override;
  ndk::ScopedAStatus getSelectedSessionIds(std::vector<int32_t>* result) override;
  ndk::ScopedAStatus getConcreteRenderSessionById(
      int32_t in_sessionId, std::optional<ConcreteRenderSession>* result) override;
  ndk::ScopedAStatus injectAmbientTransitionEvent(
      IDisplayOffloadDiagnostics::AmbientTransitionEventType in_event) override;
  ndk::ScopedAStatus injectOnFailure(int32_t in_sessionId, int32_t in_reason,
                                     const std::string& in_message) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
