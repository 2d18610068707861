#pragma once

// The per-session objects of the diagnostics interface: a fixed snapshot of
// one render session, and one object per renderer kind whose every call is
// one renderer request carried by the diagnostics exchange.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticOstelRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRemovistaRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticTestingRenderSession.h"
#include "ostel_diagnostics.pb.h"
#include "removista_diagnostics.pb.h"
#include "render_session_diagnostics.pb.h"
#include "testing_diagnostics.pb.h"

namespace display_offload::render_session_manager::diagnostic_hal {

namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;
namespace diag_proto = ::com::norvale::display_offload::diagnostics;

// Takes one serialized diagnostics request and returns the serialized
// response, empty when there is none.
using MessageSender = std::function<std::vector<uint8_t>(std::vector<uint8_t>&)>;

class DiagnosticRenderSession : public diag::BnDiagnosticRenderSession {
 public:
  // A session's experience type is never reported by the MCU.
  static constexpr int32_t kNoExperienceType = 0;

  DiagnosticRenderSession(int32_t session_id, aidl_do::RendererType renderer_type,
                          int32_t eligibility, int32_t z_order,
                          std::optional<aidl_do::RectF> bounding_box);

  ndk::ScopedAStatus getId(int32_t* result) override;
  ndk::ScopedAStatus getRendererType(aidl_do::RendererType* result) override;
  ndk::ScopedAStatus getEligibility(int32_t* result) override;
  ndk::ScopedAStatus getZOrder(int32_t* result) override;
  ndk::ScopedAStatus getBoundingBox(std::optional<aidl_do::RectF>* result) override;
  ndk::ScopedAStatus getExperienceType(int32_t* result) override;

 private:
  const int32_t session_id_;
  const aidl_do::RendererType renderer_type_;
  const int32_t eligibility_;
  const int32_t z_order_;
  const int32_t experience_type_ = kNoExperienceType;
  const std::optional<aidl_do::RectF> bounding_box_;
};

// Wraps `renderer_request` (serialized) as the renderer-specific case of a
// common request for `session_id`, exchanges it and returns the common
// response's bytes: empty when the request could not be built or nothing
// came back.
std::vector<uint8_t> ExchangeRendererRequest(const MessageSender& sender, int32_t session_id,
                                             const std::string& renderer_request);

class DiagnosticOstelRenderSession : public diag::BnDiagnosticOstelRenderSession {
 public:
  DiagnosticOstelRenderSession(int32_t session_id, MessageSender sender);

  ndk::ScopedAStatus getAttribute(const std::string& view_path, const std::string& element_id,
                                  const std::string& attribute_name, std::string* result) override;
  ndk::ScopedAStatus getCacheInfo(std::vector<diag::CacheItem>* result) override;
  ndk::ScopedAStatus setAttribute(const std::string& view_path, const std::string& element_id,
                                  const std::string& attribute_name,
                                  const std::string& value) override;
  ndk::ScopedAStatus setDebugTimeDirect(int64_t time) override;
  ndk::ScopedAStatus getDebugTime(int64_t* result) override;
  ndk::ScopedAStatus getOffloadState(diag::OffloadState* result) override;
  ndk::ScopedAStatus isReadyToRender(bool* result) override;
  ndk::ScopedAStatus countResourcesByHash(int32_t hash, int32_t* result) override;

  std::optional<diag_proto::ostel::Response> sendRequest(const diag_proto::ostel::Request& request);

 private:
  const int32_t session_id_;
  const MessageSender sender_;
};

class DiagnosticRemovistaRenderSession : public diag::BnDiagnosticRemovistaRenderSession {
 public:
  DiagnosticRemovistaRenderSession(int32_t session_id, MessageSender sender);

  ndk::ScopedAStatus getNamedString(const std::string& name, std::string* result) override;
  ndk::ScopedAStatus setNamedString(const std::string& name, const std::string& value) override;
  ndk::ScopedAStatus getNamedFloat(const std::string& name, float* result) override;
  ndk::ScopedAStatus setNamedFloat(const std::string& name, float value) override;
  ndk::ScopedAStatus getNamedInt(const std::string& name, int32_t* result) override;
  ndk::ScopedAStatus setNamedInt(const std::string& name, int32_t value) override;
  ndk::ScopedAStatus getNamedLong(const std::string& name, int64_t* result) override;
  ndk::ScopedAStatus setNamedLong(const std::string& name, int64_t value) override;
  ndk::ScopedAStatus getComponentVisibility(
      int32_t component_id, diag::IDiagnosticRemovistaRenderSession::Visibility* result) override;
  ndk::ScopedAStatus getTextLayoutText(int32_t component_id, std::string* result) override;

  std::optional<diag_proto::removista::Response> sendRequest(
      const diag_proto::removista::Request& request);

 private:
  const int32_t session_id_;
  const MessageSender sender_;
};

class DiagnosticTestingRenderSession : public diag::BnDiagnosticTestingRenderSession {
 public:
  DiagnosticTestingRenderSession(int32_t session_id, MessageSender sender);

  ndk::ScopedAStatus hasIncomingMessageQueue(bool* result) override;
  ndk::ScopedAStatus hasIncomingMessageInQueue(bool* result) override;
  ndk::ScopedAStatus popIncomingMessageFromQueue(aidl_do::RenderSessionMessage* result) override;
  ndk::ScopedAStatus hasOutgoingMessageSender(bool* result) override;
  ndk::ScopedAStatus sendOutgoingMessage(const aidl_do::RenderSessionMessage& message) override;
  ndk::ScopedAStatus echoIncomingMessage() override;
  ndk::ScopedAStatus getAmbientState(
      diag::IDiagnosticTestingRenderSession::AmbientStateType* result) override;

  std::optional<diag_proto::testing::Response> sendRequest(
      const diag_proto::testing::Request& request);

 private:
  const int32_t session_id_;
  const MessageSender sender_;
};

}  // namespace display_offload::render_session_manager::diagnostic_hal
