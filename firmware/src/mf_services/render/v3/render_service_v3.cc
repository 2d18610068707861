#define PW_LOG_MODULE_NAME "RENDER"

#include "vek/mf_services/render/v3/render_service_v3.h"

#include <cinttypes>
#include <cstdio>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::render::v3 {
namespace {

constexpr size_t kCapabilitiesBufferSize = 2701;
constexpr size_t kResponseBufferSize = 90;
constexpr size_t kCycleStatsBufferSize = 64;
constexpr size_t kSessionFailedBufferSize = 50;
constexpr size_t kSelectedLogBytes = 128;

void WriteOrLog(DisplayOffloadOverDataLink& link, pw::Result<pw::ConstByteSpan> encoded,
                const char* encode_failure) {
  if (!encoded.ok()) {
    PW_LOG_ERROR("%s", encode_failure);
    return;
  }
  if (pw::Status written = link.Write(*encoded); !written.ok()) {
    PW_LOG_ERROR("Failed to write through DataLink: %s", written.str());
  }
}

}  // namespace

RenderServiceV3::RenderServiceV3(Config config)
    : Service(kServiceId, "RenderService"),
      allocator_(config.allocator),
      link_(config.render_link),
      render_target_(config.render_target),
      ostel_factory_(config.ostel_factory),
      fps_throttle_(config.fps_throttle),
      on_all_sessions_closed_(std::move(config.on_all_sessions_closed)),
      on_begin_updates_(std::move(config.on_begin_updates)),
      testing_factory_(config.testing_allocator),
      brightness_factory_(config.brightness_allocator),
      receiver_(manager_, config.allocator),
      capabilities_listener_(config.render_link),
      clock_synced_([this] {
        PostPrivate(msgframework::Message(
                        static_cast<MessageType>(RenderMessageType::kOpenDataLink)))
            .IgnoreError();
      }) {
  link_.SetConnectionStatusCallback([this](bool connected) { OnConnectionStatus(connected); });
  link_.SetWriteCompletionCallback(
      [this](pw::Status status, pw::ConstByteSpan) { OnWriteComplete(status); });
  manager_.setAllSessionsClosedCallback([this] {
    if (on_all_sessions_closed_) on_all_sessions_closed_();
  });
}

void RenderServiceV3::Setup() {
  link_.SetMessageHandler(this);
  chrono::AndroidElapsedRealtime::RegisterClockSyncedCallback(clock_synced_);
  PW_CHECK_OK(manager_.addRenderSessionFactory(testing_factory_));
  PW_CHECK_OK(manager_.addRenderSessionFactory(brightness_factory_));
  if (ostel_factory_ != nullptr) PW_CHECK_OK(manager_.addRenderSessionFactory(*ostel_factory_));
  PW_CHECK_UINT_LE(manager_.getRenderSessionFactories().size(), kMaxSupportedRenderSessions);
  manager_.setSupportedSystemFeatures(1);
}

void RenderServiceV3::Teardown() {
  link_.Close();
  link_.SetMessageHandler(nullptr);
}

void RenderServiceV3::OnConnectionStatus(bool connected) {
  PW_LOG_INFO("Data link %s", connected ? "connected" : "disconnected");
  if (connected) {
    PostPrivate(
        msgframework::Message(static_cast<MessageType>(RenderMessageType::kDataLinkConnected)))
        .IgnoreError();
  }
}

void RenderServiceV3::OnWriteComplete(pw::Status status) {
  if (!status.ok()) PW_LOG_WARN("DataLink write failed: %s", status.str());
}

void RenderServiceV3::OnMessageReceived(pw::ConstByteSpan) {
  PostPrivate(msgframework::Message(static_cast<MessageType>(RenderMessageType::kDataLinkMessage)))
      .IgnoreError();
}

pw::Status RenderServiceV3::ProcessReceivedMessage(pw::ByteSpan message) {
  HandleHalV3McuMessageFromAp(message);
  return pw::OkStatus();
}

void RenderServiceV3::Dispatch(const msgframework::Message* message) {
  switch (static_cast<RenderMessageType>(message->Type())) {
    case RenderMessageType::kDataLinkMessage:
      if (pw::Status processed = link_.ProcessReadMessage(); !processed.ok()) {
        PW_LOG_ERROR("DataLink client ProcessReadMessage failed, error: %s", processed.str());
      }
      return;
    case RenderMessageType::kOpenDataLink:
      link_.Open();
      return;
    case RenderMessageType::kDataLinkConnected:
      if (!listener_installed_) {
        listener_installed_ = true;
        manager_.setDisplayOffloadCapabilitiesChangedListener(&capabilities_listener_);
      }
      return;
    case RenderMessageType::kBeginLowPowerUpdates:
      BeginLowPowerUpdates();
      return;
    case RenderMessageType::kEndLowPowerUpdates:
      EndLowPowerUpdates();
      return;
    case RenderMessageType::kDisplayTakenOver:
    case RenderMessageType::kDisplayHandedBack:
      return;
    case RenderMessageType::kSetFpsThrottle:
      fps_throttle_ = message->Value();
      PW_LOG_INFO("kRenderSetFpsThrottle, fps throttle: %u", static_cast<unsigned>(fps_throttle_));
      PostToDisplay(DisplayMessageType::kFpsThrottle, fps_throttle_);
      return;
    case RenderMessageType::kAodEnabled:
      aod_enabled_ = message->Value() != 0;
      PW_LOG_INFO("AOD is %s", aod_enabled_ ? "enabled" : "disabled");
      return;
    case RenderMessageType::kTiltToBright:
      if (!aod_enabled_) {
        PW_LOG_INFO(
            "Received kUiDataOnTiltToBright but AOD is off. Skipping transition animation.");
        return;
      }
      if (message->Value() == 0) {
        OnAmbientTransitionEvent(1);
      } else if (message->Value() == 1 || message->Value() == 2) {
        OnAmbientTransitionEvent(0);
      }
      return;
    case RenderMessageType::kAudioState:
      OnAudioState(message->Value());
      return;
    case RenderMessageType::kRenderFrame:
      if (message->Kind() != msgframework::Message::PayloadKind::kPayload) {
        PW_LOG_ERROR("RenderServiceV3: message->Data is NULL, type: %d",
                     static_cast<int>(message->Type()));
        return;
      }
      DoRender(message->PayloadAs<Framebuffer*>());
      return;
  }
  PW_LOG_WARN("Unknown message: %d", static_cast<int>(message->Type()));
}

void RenderServiceV3::HandleHalV3McuMessageFromAp(pw::ConstByteSpan message) {
  if (message.size() > kMaxDataLinkPayload) {
    PW_LOG_ERROR("Received message size %zu exceeds max data link payload %zu", message.size(),
                 kMaxDataLinkPayload);
    return;
  }
  HalV3McuMessageDecoder decoder(message);
  pw::Result<Halv3MessageType> type = decoder.ParseMessageType();
  if (!type.ok()) {
    PW_LOG_ERROR("Parse HALV3 MCU Message Type failed: %s", type.status().str());
    return;
  }
  switch (*type) {
    case Halv3MessageType::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD:
      receiver_.HandleSessionMessageDataPayload(decoder).IgnoreError();
      return;
    case Halv3MessageType::RENDER_SESSION_MESSAGE_TO_MCU_HEADER:
      receiver_.HandleSessionMessageDataHeader(decoder).IgnoreError();
      return;
    case Halv3MessageType::REQUEST_RENDER_SESSION:
      HandleRequestRenderSession(decoder);
      return;
    case Halv3MessageType::GET_OFFLOAD_CYCLE_STATS: {
      std::array<std::byte, kCycleStatsBufferSize> buffer;
      pw::Result<pw::ConstByteSpan> encoded =
          HalV3McuMessageEncoder::EncodeOffloadCycleStatsErrorResponse(pb::McuErrorCode::NO_DATA,
                                                                       buffer);
      if (!encoded.ok()) return;
      if (pw::Status written = link_.Write(*encoded); !written.ok()) {
        PW_LOG_ERROR("Failed to send NoData GetCycleStatsResponse: %s", written.str());
      }
      return;
    }
    case Halv3MessageType::GET_CAPABILITIES:
      HandleGetCapabilities();
      return;
    case Halv3MessageType::SET_SESSION_ELIGIBILITY:
    case Halv3MessageType::SET_SESSION_BOUNDING_BOX:
    case Halv3MessageType::SET_SESSION_Z_ORDER:
      HandleSessionAttribute(*type, decoder);
      return;
    case Halv3MessageType::CLOSE_SESSION:
      HandleCloseSession(decoder);
      return;
    case Halv3MessageType::SEND_TIME_REFERENCE:
      HandleTimeReference(decoder);
      return;
    case Halv3MessageType::SET_LOCALE_CONFIG: {
      pw::Result<LocaleConfig> locale = decoder.ParseLocaleConfigParams();
      if (!locale.ok()) {
        PW_LOG_ERROR("Parse SetLocaleConfig protobuf failed: %s", locale.status().str());
        return;
      }
      if (pw::Status set = manager_.onNewLocaleConfig(*locale); !set.ok()) {
        PW_LOG_ERROR("RenderSessionManager onNewLocaleConfig failed: %s", set.str());
      }
      return;
    }
    case Halv3MessageType::SET_SELECTED_RENDER_SESSIONS:
      HandleSelectedSessions(decoder);
      return;
    case Halv3MessageType::RESET_RENDER_SESSIONS:
      HandleReset();
      return;
    default:
      PW_LOG_WARN("Unknown halv3_pb::MessageType: %u", static_cast<unsigned>(*type));
      return;
  }
}

void RenderServiceV3::HandleRequestRenderSession(const HalV3McuMessageDecoder& decoder) {
  pw::Result<int32_t> id = decoder.ParseSessionId();
  if (!id.ok()) {
    PW_LOG_ERROR("Parse session id failed: %s", id.status().str());
    return;
  }
  if (receiver_.in_transfer() && receiver_.session_id() == *id) {
    PW_LOG_WARN(
        "Session %d is being requested (replaced) while a message transfer is in progress. "
        "Aborting transfer.",
        static_cast<int>(*id));
    receiver_.AbortMessageDownload();
  }
  rsm::Owned<rsm::platform::MessageSender> sender =
      rsm::New<RenderServiceMessageSender>(allocator_, link_, *id);
  if (sender == nullptr) {
    PW_LOG_ERROR("Failed to allocate sender for RenderSession, id: %d", static_cast<int>(*id));
    return;
  }
  std::shared_ptr<rsm::platform::FailureHandler> failure =
      rsm::MakeShared<RenderFailureSender>(allocator_, link_, *id);
  if (failure == nullptr) {
    PW_LOG_ERROR("Failed to allocate failure sender for RenderSession, id: %d",
                 static_cast<int>(*id));
    return;
  }
  pw::Result<rsm::RenderSessionParams> params =
      decoder.ParseRenderSessionParams(std::move(sender), std::move(failure));
  if (!params.ok()) {
    PW_LOG_ERROR("Parse RenderSessionParams protobuf failed: %s", params.status().str());
    return;
  }
  rsm::RenderSessionManager::RequestRenderSessionResult result =
      manager_.requestRenderSession(std::move(*params));
  pb::Status status = pb::Status::FAILURE_UNKNOWN;
  std::optional<rsm::RendererType> type;
  const char* version = nullptr;
  int32_t max_header = 0;
  if (result.session == nullptr) {
    PW_LOG_ERROR("Create render session failed (id: %d), reason: %s (retriable: %d)",
                 static_cast<int>(*id), result.error, result.retriable ? 1 : 0);
  } else {
    const int session_type = static_cast<int>(result.session->getType());
    const std::optional<const rsm::RendererInfo*>* renderer =
        session_type >= 0 && session_type <= rsm::kMaxRendererType
            ? &manager_.getCapabilities().getRenderer(session_type)
            : nullptr;
    if (renderer != nullptr && renderer->has_value() && **renderer != nullptr) {
      status = pb::Status::SUCCESS;
      type = result.session->getType();
      version = (**renderer)->getVersion();
      max_header = static_cast<int32_t>((**renderer)->getMaximumHeaderSize());
    } else {
      PW_LOG_ERROR("Failed to find corresponding renderer for type: %u (id: %d)",
                   static_cast<unsigned>(session_type), static_cast<int>(*id));
    }
  }
  std::array<std::byte, kResponseBufferSize> buffer;
  pw::Result<pw::ConstByteSpan> encoded = HalV3McuMessageEncoder::EncodeRequestRenderSessionResponse(
      *id, type, version, status, max_header, buffer);
  if (!encoded.ok()) {
    PW_LOG_ERROR("Generate response failed");
    return;
  }
  // A lost answer leaves the session open; the AP may close or request it anew.
  if (pw::Status written = link_.Write(*encoded); !written.ok()) {
    PW_LOG_ERROR("Failed to write through DataLink: %s", written.str());
    return;
  }
  PostToDisplay(DisplayMessageType::kFpsThrottle, fps_throttle_);
}

void RenderServiceV3::HandleGetCapabilities() {
  std::array<std::byte, kCapabilitiesBufferSize> buffer;
  WriteOrLog(link_,
             HalV3McuMessageEncoder::EncodeGetCapabilitiesResponse(manager_.getCapabilities(),
                                                                   buffer),
             "Generate response failed");
}

void RenderServiceV3::HandleSessionAttribute(Halv3MessageType type,
                                             const HalV3McuMessageDecoder& decoder) {
  pw::Result<int32_t> id = decoder.ParseSessionId();
  if (!id.ok()) {
    PW_LOG_ERROR("Parse session id failed: %s", id.status().str());
    return;
  }
  if (type == Halv3MessageType::SET_SESSION_ELIGIBILITY) {
    pw::Result<int32_t> eligibility = decoder.ParseSessionEligibilityParams();
    if (!eligibility.ok()) {
      PW_LOG_ERROR("Parse SessionEligibilityParams protobuf failed: %s",
                   eligibility.status().str());
      return;
    }
    std::shared_ptr<rsm::RenderSession> session = manager_.getRenderSession(*id);
    if (session == nullptr) {
      PW_LOG_WARN("Unknown session id %d, ignore this SetEligibility.", static_cast<int>(*id));
      return;
    }
    session->setEligibility(static_cast<rsm::Eligibility>(*eligibility));
  } else if (type == Halv3MessageType::SET_SESSION_BOUNDING_BOX) {
    pw::Result<lumet::SkRect> box = decoder.ParseSessionBoundingBoxParams();
    if (!box.ok()) {
      PW_LOG_ERROR("Parse SessionBoundingBoxParams protobuf failed: %s", box.status().str());
      return;
    }
    std::shared_ptr<rsm::RenderSession> session = manager_.getRenderSession(*id);
    if (session == nullptr) {
      PW_LOG_WARN("Unknown session id %d, ignore this SetSessionBoundingBox.",
                  static_cast<int>(*id));
      return;
    }
    session->setBoundingBox(RoundRect(*box));
  } else {
    pw::Result<int32_t> z_order = decoder.ParseSessionZOrderParams();
    if (!z_order.ok()) {
      PW_LOG_ERROR("Parse SessionZOrderParams protobuf failed: %s", z_order.status().str());
      return;
    }
    std::shared_ptr<rsm::RenderSession> session = manager_.getRenderSession(*id);
    if (session == nullptr) {
      PW_LOG_WARN("Unknown session id %d, ignore this SetSessionZOrder.", static_cast<int>(*id));
      return;
    }
    session->setZOrder(*z_order);
  }
}

void RenderServiceV3::HandleCloseSession(const HalV3McuMessageDecoder& decoder) {
  pw::Result<int32_t> id = decoder.ParseSessionId();
  if (!id.ok()) {
    PW_LOG_ERROR("Parse session id failed: %s", id.status().str());
    return;
  }
  if (receiver_.in_transfer() && receiver_.session_id() == *id) {
    PW_LOG_WARN(
        "Session %d is closing while a message transfer is in progress. Aborting transfer.",
        static_cast<int>(*id));
    receiver_.AbortMessageDownload();
  }
  std::shared_ptr<rsm::RenderSession> session = manager_.getRenderSession(*id);
  if (session == nullptr) {
    PW_LOG_WARN("Unknown session id %d, ignore this Close.", static_cast<int>(*id));
    return;
  }
  session->destroy();
}

void RenderServiceV3::HandleTimeReference(const HalV3McuMessageDecoder& decoder) {
  pw::Result<TimeReference> time = decoder.ParseTimeReferenceSnapshot();
  if (!time.ok()) {
    PW_LOG_ERROR("Parse TimeReferenceSnapshot protobuf failed: %s", time.status().str());
    return;
  }
  time_reference_ = *time;
  Post(kUiDataServiceId, msgframework::Message(
                             static_cast<MessageType>(UiDataMessageType::kMsSinceMidnight),
                             time->ms_since_midnight))
      .IgnoreError();
  // Sixty-four bits: as a payload.
  Post(kUiDataServiceId,
       msgframework::Message(
           static_cast<MessageType>(UiDataMessageType::kUnixTimeAtBootMs),
           msgframework::Message::Payload(
               new msgframework::Message::TypedPayload<uint64_t>(time->unix_time_at_boot_ms))))
      .IgnoreError();
  PW_LOG_INFO("kSendTimeReference: unix_time_at_boot_ms=%lli, ms_since_midnight=%u, gmtoff_sec=%i",
              static_cast<long long>(time->unix_time_at_boot_ms),
              static_cast<unsigned>(time->ms_since_midnight), static_cast<int>(time->gmtoff_sec));
}

void RenderServiceV3::HandleSelectedSessions(const HalV3McuMessageDecoder& decoder) {
  pw::Result<SelectedSessions> ids = decoder.ParseSetSelectedRenderSessions();
  if (!ids.ok()) {
    PW_LOG_ERROR("Parse session IDs failed: %s", ids.status().str());
    return;
  }
  char text[kSelectedLogBytes] = {};
  size_t used = 0;
  for (size_t i = 0; i < ids->size() && used + 1 < sizeof(text); ++i) {
    const int n = std::snprintf(text + used, sizeof(text) - used, "%s%d", i == 0 ? "" : ", ",
                                static_cast<int>((*ids)[i]));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  PW_LOG_INFO("Set selected render session IDs: [%s]", text);
  manager_.setSelectedRenderSessions(pw::span<const int32_t>(ids->data(), ids->size()));
}

void RenderServiceV3::HandleReset() {
  PW_LOG_INFO("Reset RenderSessions");
  receiver_.AbortMessageDownload();
  if (pw::Status reset = manager_.reset(); !reset.ok()) {
    PW_LOG_ERROR("Failed to reset RenderSessionManager: %s", reset.str());
  }
  PostToDisplay(DisplayMessageType::kEndDisplayControl);
}

void RenderServiceV3::OnAmbientTransitionEvent(uint32_t event) {
  if (event > 1) {
    PW_LOG_WARN("Unknown transition event");
    return;
  }
  const auto next = static_cast<rsm::AmbientTransitionEvent>(event);
  const char* name = event == 0 ? "TO_AMBIENT" : "TO_INTERACTIVE";
  if (next == ambient_state_) {
    PW_LOG_INFO("Ignoring %s (already in state)", name);
    return;
  }
  if (updates_active_) {
    PW_LOG_INFO("Dispatching %s", name);
    if (pw::Status dispatched = manager_.onAmbientTransitionEvent(next); !dispatched.ok()) {
      PW_LOG_ERROR("Error %d dispatching %s", static_cast<int>(dispatched.code()), name);
    }
  } else {
    PW_LOG_INFO("Not dispatching %s because MCU is not rendering", name);
  }
  ambient_state_ = next;
}

void RenderServiceV3::OnAudioState(uint32_t value) {
  const auto event = static_cast<rsm::AudioStateEvent>((value ^ 1u) & 1u);
  const char* name = event == rsm::AudioStateEvent::kState0 ? "STATE_LISTENING"
                                                             : "STATE_NOT_LISTENING";
  if (!updates_active_) {
    PW_LOG_INFO("Not dispatching AudioStateEvent: %s because MCU is not rendering", name);
    return;
  }
  PW_LOG_INFO("Dispatching AudioStateEvent: %s", name);
  if (pw::Status dispatched = manager_.onAudioStateEvent(event); !dispatched.ok()) {
    PW_LOG_ERROR("Error %d dispatching AudioStateEvent: %s", static_cast<int>(dispatched.code()),
                 name);
  }
}

void RenderServiceV3::PostToDisplay(DisplayMessageType type, uint32_t value) {
  Post(kDisplayServiceId, msgframework::Message(static_cast<MessageType>(type), value))
      .IgnoreError();
}

uint64_t RenderServiceV3::NowNs() const {
  std::optional<chrono::AndroidElapsedRealtime::time_point> now =
      chrono::AndroidElapsedRealtime::now();
  if (!now.has_value()) return 0;
  const int64_t ns = now->time_since_epoch().count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

rsm::RenderTime RenderServiceV3::GetRenderTime(uint64_t elapsed_ns) const {
  rsm::RenderTime time;
  time.elapsed = static_cast<int64_t>(elapsed_ns / 1953125 * 64 + (elapsed_ns % 1953125) * 64 / 1953125);
  if (time_reference_.has_value()) {
    const uint64_t wall_ms = elapsed_ns / 1000000 + time_reference_->unix_time_at_boot_ms;
    time.wall_clock = static_cast<int64_t>(wall_ms / 125 * 4096 + (wall_ms % 125) * 4096 / 125);
    time.utc_offset = static_cast<int64_t>(time_reference_->gmtoff_sec) * 32768;
  }
  return time;
}

void RenderServiceV3::ProcessSelectedUpdates() {
  const rsm::RenderTime time = GetRenderTime(NowNs());
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.selectedSessions()) {
    session->processUpdates(time);
  }
}

void RenderServiceV3::BeginLowPowerUpdates() {
  PostToDisplay(DisplayMessageType::kRegisterRenderer);
  next_render_time_.reset();
  first_frame_ = true;
  updates_active_ = true;
  manager_.beginLowPowerDisplayUpdates();
  if (on_begin_updates_) on_begin_updates_();
  ProcessSelectedUpdates();
}

void RenderServiceV3::EndLowPowerUpdates() {
  PostToDisplay(DisplayMessageType::kUnregisterRenderer);
  updates_active_ = false;
  ProcessSelectedUpdates();
  manager_.endLowPowerDisplayUpdates();
}

void RenderServiceV3::DoRender(Framebuffer* framebuffer) {
  const uint64_t now_ns = NowNs();
  const rsm::RenderTime time = GetRenderTime(now_ns);
  if (next_render_time_.has_value() && time.elapsed < *next_render_time_) {
    PostToDisplay(DisplayMessageType::kNoFrame);
    return;
  }
  if (!PerformRender(framebuffer, time)) {
    PostToDisplay(DisplayMessageType::kNoFrame);
    return;
  }
  if (render_target_ != nullptr) render_target_->Deactivate();
  next_render_time_.reset();
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.selectedSessions()) {
    std::optional<int64_t> next = session->getNextRenderTime();
    if (next.has_value() && (!next_render_time_.has_value() || *next < *next_render_time_)) {
      next_render_time_ = next;
    }
  }
  PostToDisplay(DisplayMessageType::kFrameRendered);
}

bool RenderServiceV3::PerformRender(Framebuffer* framebuffer, const rsm::RenderTime& time) {
  bool needed = false;
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.selectedSessions()) {
    session->processUpdates(time);
    if (session->isRenderNeeded()) needed = true;
  }
  if (!needed || render_target_ == nullptr) return false;
  lumet::SkCanvas* surface = render_target_->Activate(framebuffer);
  if (surface == nullptr) return false;
  if (first_frame_) {
    const lumet::SkImageInfo& info = surface->imageInfo();
    lumet::SkPaint black;
    black.color = 0xff000000u;
    surface->drawRect(lumet::SkRect{0, 0, static_cast<float>(info.width),
                                    static_cast<float>(info.height)},
                      black);
    first_frame_ = false;
  }
  // The list may change while a session draws (a failure closes it): walk
  // a copy.
  rsm::RenderSessionManager::SessionList selected = manager_.selectedSessions();
  for (const std::shared_ptr<rsm::RenderSession>& session : selected) {
    session->render(*surface, time);
    render_target_->ExecuteSync();
  }
  return true;
}

void RenderServiceV3::RenderFailureSender::onFailure(int error_code, std::string_view reason) {
  std::array<std::byte, kSessionFailedBufferSize> buffer;
  WriteOrLog(link_,
             HalV3McuMessageEncoder::EncodeSessionFailedParams(session_id_, error_code, reason,
                                                               buffer),
             "Generate SessionFailedParams response failed");
}

void RenderServiceV3::CapabilitiesChangedListener::onDisplayOffloadCapabilitiesChanged(
    const rsm::DisplayOffloadCapabilities& caps) {
  std::array<std::byte, kCapabilitiesBufferSize> buffer;
  WriteOrLog(link_, HalV3McuMessageEncoder::EncodeCapabilitiesChangedResponse(caps, buffer),
             "Generate CapabilitiesChanged response failed");
}

}  // namespace vek::mf_services::render::v3
