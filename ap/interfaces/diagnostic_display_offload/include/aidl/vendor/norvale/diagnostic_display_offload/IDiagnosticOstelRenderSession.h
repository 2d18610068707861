#pragma once

// Diagnostics of a render session that runs the UI engine (Ostel).

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/vendor/norvale/diagnostic_display_offload/CacheItem.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/OffloadState.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class IDiagnosticOstelRenderSession : public ndk::ICInterface {
 public:
  static const char* descriptor;

  static constexpr transaction_code_t TRANSACTION_getAttribute = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_getCacheInfo = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_setAttribute = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_setDebugTimeDirect = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_getDebugTime = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_getOffloadState = FIRST_CALL_TRANSACTION + 5;
  static constexpr transaction_code_t TRANSACTION_isReadyToRender = FIRST_CALL_TRANSACTION + 6;
  static constexpr transaction_code_t TRANSACTION_countResourcesByHash = FIRST_CALL_TRANSACTION + 7;

  IDiagnosticOstelRenderSession();
  ~IDiagnosticOstelRenderSession() override;

  static std::shared_ptr<IDiagnosticOstelRenderSession> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IDiagnosticOstelRenderSession>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IDiagnosticOstelRenderSession>* instance);

  virtual ndk::ScopedAStatus getAttribute(const std::string& in_viewPath,
                                          const std::string& in_elementId,
                                          const std::string& in_attributeName,
                                          std::string* result) = 0;
  virtual ndk::ScopedAStatus getCacheInfo(std::vector<CacheItem>* result) = 0;
  virtual ndk::ScopedAStatus setAttribute(const std::string& in_viewPath,
                                          const std::string& in_elementId,
                                          const std::string& in_attributeName,
                                          const std::string& in_value) = 0;
  virtual ndk::ScopedAStatus setDebugTimeDirect(int64_t in_time) = 0;
  virtual ndk::ScopedAStatus getDebugTime(int64_t* result) = 0;
  virtual ndk::ScopedAStatus getOffloadState(OffloadState* result) = 0;
  virtual ndk::ScopedAStatus isReadyToRender(bool* result) = 0;
  virtual ndk::ScopedAStatus countResourcesByHash(int32_t in_hash, int32_t* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDiagnosticOstelRenderSessionDefault : public IDiagnosticOstelRenderSession {
 public:
  ndk::ScopedAStatus getAttribute(const std::string& in_viewPath, const std::string& in_elementId,
                                  const std::string& in_attributeName,
                                  std::string* result) override;
  ndk::ScopedAStatus getCacheInfo(std::vector<CacheItem>* result) override;
  ndk::ScopedAStatus setAttribute(const std::string& in_viewPath, const std::string& in_elementId,
                                  const std::string& in_attributeName,
                                  const std::string& in_value) override;
  ndk::ScopedAStatus setDebugTimeDirect(int64_t in_time) override;
  ndk::ScopedAStatus getDebugTime(int64_t* result) override;
  ndk::ScopedAStatus getOffloadState(OffloadState* result) override;
  ndk::ScopedAStatus isReadyToRender(bool* result) override;
  ndk::ScopedAStatus countResourcesByHash(int32_t in_hash, int32_t* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
