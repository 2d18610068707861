#include "display_offload_service/display_offload_diagnostics.h"

#include <android/log.h>

#include <string>
#include <utility>

#include "android-base/properties.h"
#include "display_offload_service/display_offload.h"

namespace display_offload::render_session_manager::diagnostic_hal {
namespace {

constexpr char kTag[] = "display_offload";

#define DO_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

ndk::ScopedAStatus Exception(binder_exception_t code) {
  return ndk::ScopedAStatus::fromExceptionCode(code);
}

// The diagnostics numbering of renderers as the interface's.
std::optional<aidl_do::RendererType> ToRendererType(int type) {
  switch (type) {
    case diag_proto::RENDERER_TYPE_OSTEL:
      return aidl_do::RendererType::OSTEL;
    case diag_proto::RENDERER_TYPE_REMOVISTA:
      return aidl_do::RendererType::REMOVISTA;
    case diag_proto::RENDERER_TYPE_TESTING:
      return aidl_do::RendererType::TESTING;
    case diag_proto::RENDERER_TYPE_UNKNOWN:
      return aidl_do::RendererType::UNSUPPORTED;
    case diag_proto::RENDERER_TYPE_BRIGHTNESS:
      return aidl_do::RendererType::BRIGHTNESS;
    default:
      return std::nullopt;
  }
}

bool Succeeded(const std::optional<diag_proto::Response>& response) {
  return response.has_value() && response->status() == diag_proto::STATUS_SUCCESS;
}

}  // namespace

IDisplayOffloadDiagnosticsProto::IDisplayOffloadDiagnosticsProto(MessageSender sender)
    : message_sender_(std::move(sender)) {}

IDisplayOffloadDiagnosticsProto::~IDisplayOffloadDiagnosticsProto() = default;

std::optional<diag_proto::Response> IDisplayOffloadDiagnosticsProto::doRequest(
    const diag_proto::Request& request) {
  std::vector<uint8_t> bytes(request.ByteSizeLong(), 0);
  if (!request.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
  const std::vector<uint8_t> answer = message_sender_(bytes);
  if (answer.empty()) return std::nullopt;
  diag_proto::Response response;
  if (!response.ParseFromArray(answer.data(), static_cast<int>(answer.size()))) return std::nullopt;
  return response;
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsProto::isSurfaceShown(bool*) {
  return Exception(EX_UNSUPPORTED_OPERATION);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsProto::getRenderSessionById(
    int32_t session_id, std::shared_ptr<diag::IDiagnosticRenderSession>* result) {
  *result = nullptr;
  diag_proto::Request request;
  request.set_get_session_by_id(session_id);
  const std::optional<diag_proto::Response> response = doRequest(request);
  if (!Succeeded(response) || response->inner_case() != diag_proto::Response::kGetSessionById) {
    return Exception(EX_ILLEGAL_STATE);
  }
  const diag_proto::DiagnosticRenderSession& session = response->get_session_by_id();
  const std::optional<aidl_do::RendererType> type = ToRendererType(session.renderer_type());
  const int eligibility = session.eligibility();
  if (!type.has_value() || eligibility < 1 || eligibility > 3) return Exception(EX_ILLEGAL_STATE);
  std::optional<aidl_do::RectF> box;
  if (session.has_bounding_box()) {
    const diag_proto::Rect& rect = session.bounding_box();
    aidl_do::RectF converted;
    converted.bottom = rect.bottom();
    converted.left = rect.left();
    converted.right = rect.right();
    converted.top = rect.top();
    box = converted;
  }
  *result = ndk::SharedRefBase::make<DiagnosticRenderSession>(session.id(), *type, eligibility - 1,
                                                              session.z_order(), box);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsProto::getSelectedSessionIds(
    std::vector<int32_t>* result) {
  diag_proto::Request request;
  request.mutable_get_selected_session_ids();
  const std::optional<diag_proto::Response> response = doRequest(request);
  if (!Succeeded(response) || response->inner_case() != diag_proto::Response::kSelectedSessions) {
    return Exception(EX_ILLEGAL_STATE);
  }
  const auto& ids = response->selected_sessions().session_ids();
  result->assign(ids.begin(), ids.end());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsProto::getConcreteRenderSessionById(
    int32_t session_id, std::optional<diag::ConcreteRenderSession>* result) {
  // Through the interface, as a caller would.
  std::shared_ptr<diag::IDiagnosticRenderSession> session;
  ndk::ScopedAStatus status = getRenderSessionById(session_id, &session);
  if (!status.isOk()) return status;
  aidl_do::RendererType type;
  status = session->getRendererType(&type);
  if (!status.isOk()) return status;
  using Tag = diag::ConcreteRenderSession::Tag;
  switch (type) {
    case aidl_do::RendererType::OSTEL:
      *result = diag::ConcreteRenderSession::make<Tag::ostelSession>(
          ndk::SharedRefBase::make<DiagnosticOstelRenderSession>(session_id, message_sender_));
      return ndk::ScopedAStatus::ok();
    case aidl_do::RendererType::REMOVISTA:
      *result = diag::ConcreteRenderSession::make<Tag::removistaSession>(
          ndk::SharedRefBase::make<DiagnosticRemovistaRenderSession>(session_id, message_sender_));
      return ndk::ScopedAStatus::ok();
    case aidl_do::RendererType::TESTING:
      *result = diag::ConcreteRenderSession::make<Tag::testingSession>(
          ndk::SharedRefBase::make<DiagnosticTestingRenderSession>(session_id, message_sender_));
      return ndk::ScopedAStatus::ok();
    default:
      DO_LOG(ERROR, "Unknown renderer type %d", static_cast<int>(type));
      return Exception(EX_ILLEGAL_ARGUMENT);
  }
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsProto::injectAmbientTransitionEvent(
    diag::IDisplayOffloadDiagnostics::AmbientTransitionEventType event) {
  diag_proto::Request request;
  switch (static_cast<int>(event)) {
    case 0:
      request.set_inject_ambient_transition(diag_proto::AMBIENT_TRANSITION_TO_AMBIENT);
      break;
    case 1:
      request.set_inject_ambient_transition(diag_proto::AMBIENT_TRANSITION_TO_INTERACTIVE);
      break;
    default:
      request.set_inject_ambient_transition(diag_proto::AMBIENT_TRANSITION_UNSET);
      break;
  }
  return Succeeded(doRequest(request)) ? ndk::ScopedAStatus::ok() : Exception(EX_ILLEGAL_STATE);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsProto::injectOnFailure(int32_t session_id,
                                                                    int32_t reason,
                                                                    const std::string& message) {
  diag_proto::Request request;
  diag_proto::OnFailureParams* params = request.mutable_inject_on_failure();
  params->set_id(session_id);
  params->set_reason(reason);
  params->set_message_string(message);
  return Succeeded(doRequest(request)) ? ndk::ScopedAStatus::ok() : Exception(EX_ILLEGAL_STATE);
}

}  // namespace display_offload::render_session_manager::diagnostic_hal

namespace vendor::norvale_hathwick::displayoffload3 {

DisplayOffloadDiagnostics::DisplayOffloadDiagnostics(
    std::shared_ptr<DisplayOffload> display_offload,
    ::display_offload::render_session_manager::diagnostic_hal::MessageSender sender)
    : IDisplayOffloadDiagnosticsProto(std::move(sender)),
      display_offload_(std::move(display_offload)) {}

ndk::ScopedAStatus DisplayOffloadDiagnostics::isSurfaceShown(bool* result) {
  const std::optional<bool> shown = display_offload_->getIsSurfaceShown();
  if (!shown.has_value()) {
    *result = false;
    return ndk::ScopedAStatus::fromExceptionCode(EX_SERVICE_SPECIFIC);
  }
  *result = *shown;
  return ndk::ScopedAStatus::ok();
}

std::shared_ptr<DisplayOffloadDiagnostics> RegisterDiagnostics(
    const std::shared_ptr<DisplayOffload>& display_offload, const ndk::SpAIBinder& binder) {
  std::shared_ptr<DisplayOffloadDiagnostics> diagnostics;
  if (android::base::GetProperty("ro.build.type", "user") != "user") {
    diagnostics = ndk::SharedRefBase::make<DisplayOffloadDiagnostics>(
        display_offload, [display_offload](std::vector<uint8_t>& request) {
          return display_offload->diagnosticsMessageSender(request);
        });
  }
  if (diagnostics) {
    __android_log_print(ANDROID_LOG_INFO, "display_offload", "Register diagnostics HAL");
    AIBinder_setExtension(binder.get(), diagnostics->asBinder().get());
  } else {
    AIBinder_setExtension(binder.get(), nullptr);
  }
  return diagnostics;
}

}  // namespace vendor::norvale_hathwick::displayoffload3
