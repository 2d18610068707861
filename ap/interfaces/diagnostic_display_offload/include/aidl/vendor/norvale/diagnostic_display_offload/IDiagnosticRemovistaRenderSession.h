#pragma once

// Diagnostics of a render session that runs the remote renderer: its values, each addressed by
// name.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class IDiagnosticRemovistaRenderSession : public ndk::ICInterface {
 public:
  // A component's visibility, 0 to 3 as the MCU reports it.
  enum class Visibility : int8_t {};

  static const char* descriptor;

  static constexpr transaction_code_t TRANSACTION_getNamedString = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_setNamedString = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_getNamedFloat = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_setNamedFloat = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_getNamedInt = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_setNamedInt = FIRST_CALL_TRANSACTION + 5;
  static constexpr transaction_code_t TRANSACTION_getNamedLong = FIRST_CALL_TRANSACTION + 6;
  static constexpr transaction_code_t TRANSACTION_setNamedLong = FIRST_CALL_TRANSACTION + 7;
  static constexpr transaction_code_t TRANSACTION_getComponentVisibility =
      FIRST_CALL_TRANSACTION + 8;
  static constexpr transaction_code_t TRANSACTION_getTextLayoutText = FIRST_CALL_TRANSACTION + 9;

  IDiagnosticRemovistaRenderSession();
  ~IDiagnosticRemovistaRenderSession() override;

  static std::shared_ptr<IDiagnosticRemovistaRenderSession> fromBinder(
      const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IDiagnosticRemovistaRenderSession>& instance);
  static binder_status_t readFromParcel(
      const AParcel* parcel, std::shared_ptr<IDiagnosticRemovistaRenderSession>* instance);

  virtual ndk::ScopedAStatus getNamedString(const std::string& in_name, std::string* result) = 0;
  virtual ndk::ScopedAStatus setNamedString(const std::string& in_name,
                                            const std::string& in_value) = 0;
  virtual ndk::ScopedAStatus getNamedFloat(const std::string& in_name, float* result) = 0;
  virtual ndk::ScopedAStatus setNamedFloat(const std::string& in_name, float in_value) = 0;
  virtual ndk::ScopedAStatus getNamedInt(const std::string& in_name, int32_t* result) = 0;
  virtual ndk::ScopedAStatus setNamedInt(const std::string& in_name, int32_t in_value) = 0;
  virtual ndk::ScopedAStatus getNamedLong(const std::string& in_name, int64_t* result) = 0;
  virtual ndk::ScopedAStatus setNamedLong(const std::string& in_name, int64_t in_value) = 0;
  virtual ndk::ScopedAStatus getComponentVisibility(
      int32_t in_componentId, IDiagnosticRemovistaRenderSession::Visibility* result) = 0;
  virtual ndk::ScopedAStatus getTextLayoutText(int32_t in_componentId, std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDiagnosticRemovistaRenderSessionDefault : public IDiagnosticRemovistaRenderSession {
 public:
  ndk::ScopedAStatus getNamedString(const std::string& in_name, std::string* result) override;
  ndk::ScopedAStatus setNamedString(const std::string& in_name,
                                    const std::string& in_value) override;
  ndk::ScopedAStatus getNamedFloat(const std::string& in_name, float* result) override;
  ndk::ScopedAStatus setNamedFloat(const std::string& in_name, float in_value) override;
  ndk::ScopedAStatus getNamedInt(const std::string& in_name, int32_t* result) override;
  ndk::ScopedAStatus setNamedInt(const std::string& in_name, int32_t in_value) override;
  ndk::ScopedAStatus getNamedLong(const std::string& in_name, int64_t* result) override;
  ndk::ScopedAStatus setNamedLong(const std::string& in_name, int64_t in_value) override;
  ndk::ScopedAStatus getComponentVisibility(
      int32_t in_componentId, IDiagnosticRemovistaRenderSession::Visibility* result) override;
  ndk::ScopedAStatus getTextLayoutText(int32_t in_componentId, std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
