// Hosts the render sessions that the AP opens on the MCU and draws the selected ones into
// framebuffers that come with frame messages. Link, clock and timer callbacks mostly just post a
// message to the service itself, and `Dispatch` does the work when it arrives.
// `BeginLowPowerUpdates` and `EndLowPowerUpdates` bracket the time in which the MCU draws;
// `updates_active_` records it and decides whether sessions hear of events and whether apps count
// as active. In between, `DoRender` answers each frame request with either a drawn frame or no
// frame. `Setup` must run first, since it installs the link's message handler and the session
// factories.
#define PW_LOG_MODULE_NAME "RENDER"

#include "vek/mf_services/render/v3/render_service_v3.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::render::v3 {
namespace {

// Sizes of the stack buffers that answers are encoded into. An answer that fails to encode is
// dropped whole, not sent in part. Diagnostic answers vary with their result and are allocated
// instead.
constexpr size_t kCapabilitiesBufferSize = 2701;
constexpr size_t kResponseBufferSize = 90;
constexpr size_t kCycleStatsBufferSize = 64;
constexpr size_t kSessionFailedBufferSize = 50;
constexpr size_t kSelectedLogBytes = 128;

// Takes the encoder's result directly, so a caller can encode within the argument list. Both kinds
// of failure end here in the log; the caller does not learn of them.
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

msgframework::Message Bare(RenderMessageType type) {
  return msgframework::Message(static_cast<MessageType>(type));
}

// Steady-clock ticks to milliseconds.
int64_t TicksToMs(int64_t ticks) { return ticks / 4096 * 125 + ticks % 4096 * 125 / 4096; }

}  // namespace

// A null reporter is replaced here, so `SendTelemetry` can call `reporter_` without a check.
RenderServiceTelemetryV3::RenderServiceTelemetryV3(Reporter reporter)
    : reporter_(
          reporter != nullptr
              ? reporter
              : &morvel::sensors::TelemetryWrapper::LogFalseInteractiveModeSinceLastReported) {}

// The count rises on entry, so a period that spans a report is counted in the report where it
// began and not again in the next one.
void RenderServiceTelemetryV3::EnterFalseInteractive(chrono::SteadyClock::time_point now) {
  PW_LOG_INFO("Entered false interactive");
  start_ = now;
  ++count_;
}

// An exit without an entry is ignored. The duration is summed in ticks and cut to milliseconds
// only for the report: two periods of 50 ticks would give 1 ms each if cut singly, while their 100
// ticks give 3 ms.
void RenderServiceTelemetryV3::ExitFalseInteractive(chrono::SteadyClock::time_point now) {
  if (!start_.has_value()) return;
  const int64_t ticks = (now - *start_).count();
  PW_LOG_INFO("Exiting false interactive, adding %lldms to our telemetry duration",
              static_cast<long long>(TicksToMs(ticks)));
  duration_ += ticks;
  start_.reset();
}

// An open period is split at the report: the time so far is added and its start moves to `now`. A
// period from second 50 to second 80 with a report at second 60 gives 10 seconds to that report
// and 20 to the next.
void RenderServiceTelemetryV3::SendTelemetry(chrono::SteadyClock::time_point now) {
  if (start_.has_value()) {
    duration_ += (now - *start_).count();
    start_ = now;
  }
  const int64_t duration_ms = TicksToMs(duration_);
  PW_LOG_INFO("Sending render service telemetry logs, count: %d, duration: %lldms",
              static_cast<int>(count_), static_cast<long long>(duration_ms));
  reporter_(duration_ms, count_);
  duration_ = 0;
  count_ = 0;
}

// The link, the clock and the timers hold callbacks that capture `this`, so the service must stay
// at its address for as long as they can fire. The optional collaborators are pointers and may be
// null; each use checks for that.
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
      clock_synced_([this] { PostPrivate(Bare(RenderMessageType::kOpenDataLink)).IgnoreError(); }),
      cpu_boost_(config.cpu_boost),
      apps_(config.apps),
      health_data_(config.health_data),
      statistics_(config.statistics),
      diagnostics_(config.diagnostics),
      telemetry_(config.telemetry_reporter),
      boost_timer_([this](chrono::SteadyClock::time_point) { InteractiveCpuBoostEnd(); }),
      telemetry_timer_([this](chrono::SteadyClock::time_point) {
        PostPrivate(Bare(RenderMessageType::kSendTelemetry)).IgnoreError();
      }) {
  link_.SetConnectionStatusCallback([this](bool connected) { OnConnectionStatus(connected); });
  link_.SetWriteCompletionCallback(
      [this](pw::Status status, pw::ConstByteSpan) { OnWriteComplete(status); });
  manager_.setAllSessionsClosedCallback([this] {
    if (on_all_sessions_closed_) on_all_sessions_closed_();
  });
}

// A factory that cannot be registered stops the device here rather than leaving a session type
// missing at run time. The link is not opened yet: that waits for the `kOpenDataLink` message
// posted by the clock-synced callback.
void RenderServiceV3::Setup() {
  link_.SetMessageHandler(this);
  chrono::AndroidElapsedRealtime::RegisterClockSyncedCallback(clock_synced_);
  PW_CHECK_OK(manager_.addRenderSessionFactory(testing_factory_));
  PW_CHECK_OK(manager_.addRenderSessionFactory(brightness_factory_));
  if (ostel_factory_ != nullptr) PW_CHECK_OK(manager_.addRenderSessionFactory(*ostel_factory_));
  PW_CHECK_UINT_LE(manager_.getRenderSessionFactories().size(), kMaxSupportedRenderSessions);
  manager_.setSupportedSystemFeatures(1);
  // Fires once per call; the `kSendTelemetry` case arms it again after each report, which is what
  // makes it periodic.
  telemetry_timer_.InvokeAfter(kTelemetryPeriod);
}

// A held CPU boost lock has to be given back here, as the release messages may no longer be
// handled. The handler is removed after the link is closed, so the link does not keep a pointer to
// this service.
void RenderServiceV3::Teardown() {
  ClearCpuBoost();
  telemetry_timer_.Cancel();
  link_.Close();
  link_.SetMessageHandler(nullptr);
}

// Only a new connection is acted on. Losing the link leaves the sessions and any open transfer as
// they are.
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

// The bytes are not read here. The message is only a wake-up, and its case in `Dispatch` has the
// link process what it received.
void RenderServiceV3::OnMessageReceived(pw::ConstByteSpan) {
  PostPrivate(msgframework::Message(static_cast<MessageType>(RenderMessageType::kDataLinkMessage)))
      .IgnoreError();
}

// Reports success even for a message that could not be handled: such failures are logged where
// they occur and are not the link's concern.
pw::Status RenderServiceV3::ProcessReceivedMessage(pw::ByteSpan message) {
  HandleHalV3McuMessageFromAp(message);
  return pw::OkStatus();
}

// Each handled type returns from inside the switch, so only a type without a case reaches the
// warning at the end.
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
      // The listener writes to the link, so it waits for the first connection. The flag keeps a
      // reconnection from installing it again.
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
    // Listed so that these types are accepted quietly and do not reach the unknown-message
    // warning.
    case RenderMessageType::kDisplayTakenOver:
    case RenderMessageType::kReserved1906:
    case RenderMessageType::kReserved1907:
    case RenderMessageType::kReserved190b:
      return;
    case RenderMessageType::kDisplayHandedBack:
      // Drops every boost reason at once, including the `kBoostDisplayWithAp` that
      // `EndLowPowerUpdates` took. The statistics are logged before the reset, which would
      // otherwise erase them.
      ClearCpuBoost();
      if (statistics_ != nullptr) {
        statistics_->Dump();
        statistics_->Reset();
      }
      return;
    case RenderMessageType::kDumpRenderStats:
      if (statistics_ != nullptr) statistics_->Dump();
      return;
    case RenderMessageType::kResetRenderStats:
      if (statistics_ != nullptr) statistics_->Reset();
      return;
    case RenderMessageType::kInteractiveBoostEnd:
      // The message may have been queued before a new interactive period began, and cancelling the
      // timer does not take it back. Without this check it would end the boost of the new period.
      if (ambient_state_ != rsm::AmbientTransitionEvent::kToInteractive) {
        UpdateCpuBoost(kBoostInteractive, false);
      }
      return;
    case RenderMessageType::kSendTelemetry:
      telemetry_.SendTelemetry(chrono::SteadyClock::now());
      telemetry_timer_.InvokeAfter(kTelemetryPeriod);
      return;
    case RenderMessageType::kSetFpsThrottle:
      // Kept as well as forwarded, because each successful session request sends the current value
      // to the display again.
      fps_throttle_ = message->Value();
      PW_LOG_INFO("kRenderSetFpsThrottle, fps throttle: %u", static_cast<unsigned>(fps_throttle_));
      PostToDisplay(messages::display::kFpsThrottle, fps_throttle_);
      return;
    case RenderMessageType::kAodEnabled:
      aod_enabled_ = message->Value() != 0;
      PW_LOG_INFO("AOD is %s", aod_enabled_ ? "enabled" : "disabled");
      return;
    case RenderMessageType::kOnTiltToBright:
      if (!aod_enabled_) {
        PW_LOG_INFO(
            "Received kUiDataOnTiltToBright but AOD is off. Skipping transition animation.");
        return;
      }
      // Value 0 opens the brightened period and becomes event 1, to interactive. Values 1 and 2
      // both close it and become event 0, to ambient. Other values do nothing.
      if (message->Value() == 0) {
        telemetry_.EnterFalseInteractive(chrono::SteadyClock::now());
        OnAmbientTransitionEvent(1);
      } else if (message->Value() == 1 || message->Value() == 2) {
        telemetry_.ExitFalseInteractive(chrono::SteadyClock::now());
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
    case RenderMessageType::kRenderFrameForAp:
      // A missing payload is passed on as null instead of returning early, because `RenderForAp`
      // has to answer the display even then.
      RenderForAp(message->Kind() == msgframework::Message::PayloadKind::kPayload
                      ? message->PayloadAs<Framebuffer*>()
                      : nullptr);
      return;
  }
  PW_LOG_WARN("Unknown message: %d", static_cast<int>(message->Type()));
}

// The size is checked before any decoding, and the type is parsed first because it decides how the
// rest is read. The receiver's results are ignored here since it has already logged its failures.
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
      // No cycle statistics are kept here, so the AP gets an explicit NO_DATA error instead of
      // silence.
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
    case Halv3MessageType::RENDER_SESSION_DIAGNOSTIC:
      HandleDiagnostic(decoder);
      return;
    default:
      PW_LOG_WARN("Unknown halv3_pb::MessageType: %u", static_cast<unsigned>(*type));
      return;
  }
}

// Opens a session or replaces the one with the same id. Failures up to the parsing of the
// parameters are only logged, without an answer. Once the manager has been asked, its outcome is
// encoded as the response, whether it succeeded or not.
void RenderServiceV3::HandleRequestRenderSession(const HalV3McuMessageDecoder& decoder) {
  pw::Result<int32_t> id = decoder.ParseSessionId();
  if (!id.ok()) {
    PW_LOG_ERROR("Parse session id failed: %s", id.status().str());
    return;
  }
  // The open transfer fills a buffer obtained from the session being replaced, so it must not
  // carry on into the new one. A transfer for another session is left alone.
  if (receiver_.in_transfer() && receiver_.session_id() == *id) {
    PW_LOG_WARN(
        "Session %d is being requested (replaced) while a message transfer is in progress. "
        "Aborting transfer.",
        static_cast<int>(*id));
    receiver_.AbortMessageDownload();
  }
  // The sender and the failure handler are bound to this id and passed on inside the parameters,
  // so the session can reach the AP without knowing the service.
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
  // Set before the manager is asked, so the id is already in place while the session is being
  // created.
  if (apps_ != nullptr) apps_->SetRenderSessionId(*id);
  rsm::RenderSessionManager::RequestRenderSessionResult result =
      manager_.requestRenderSession(std::move(*params));
  // Failure is the starting point. Success needs both a session and a renderer listed for its
  // type; otherwise the type, version and header size stay empty in the answer.
  pb::Status status = pb::Status::FAILURE_UNKNOWN;
  std::optional<rsm::RendererType> type;
  const char* version = nullptr;
  int32_t max_header = 0;
  if (result.session == nullptr) {
    PW_LOG_ERROR("Create render session failed (id: %d), reason: %s (retriable: %d)",
                 static_cast<int>(*id), result.error, result.retriable ? 1 : 0);
  } else {
    // The type is used as an index, so its range is checked before the lookup. An entry can still
    // be absent, or present with a null pointer, and both count as no renderer.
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
  pw::Result<pw::ConstByteSpan> encoded =
      HalV3McuMessageEncoder::EncodeRequestRenderSessionResponse(*id, type, version, status,
                                                                 max_header, buffer);
  if (!encoded.ok()) {
    PW_LOG_ERROR("Generate response failed");
    return;
  }
  // A lost answer leaves the session open; the AP may close or request it anew.
  if (pw::Status written = link_.Write(*encoded); !written.ok()) {
    PW_LOG_ERROR("Failed to write through DataLink: %s", written.str());
    return;
  }
  // Reached only once the answer has been written.
  PostToDisplay(messages::display::kFpsThrottle, fps_throttle_);
}

void RenderServiceV3::HandleGetCapabilities() {
  std::array<std::byte, kCapabilitiesBufferSize> buffer;
  WriteOrLog(
      link_,
      HalV3McuMessageEncoder::EncodeGetCapabilitiesResponse(manager_.getCapabilities(), buffer),
      "Generate response failed");
}

// The three attribute messages share one pattern: id, value, then session. The value is parsed
// before the session is looked up, so a malformed message is reported as such even for an unknown
// id. The last branch takes the z-order, the only type left of the three that are routed here.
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
    // Recomputed after the change, because the app's active state depends on whether the session
    // is selected now.
    UpdateAppActiveState(*session);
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
  // Stopped before the session is destroyed, so later pieces find no transfer open for it. This
  // happens even if the id turns out to be unknown to the manager.
  if (receiver_.in_transfer() && receiver_.session_id() == *id) {
    PW_LOG_WARN("Session %d is closing while a message transfer is in progress. Aborting transfer.",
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
  // Kept for `GetRenderTime`, which derives wall clock and UTC offset from it. The UI data service
  // gets its own copy of the two times in separate messages.
  time_reference_ = *time;
  Post(kUiDataServiceId,
       msgframework::Message(static_cast<MessageType>(UiDataMessageType::kSetMsSinceMidnight),
                             time->ms_since_midnight))
      .IgnoreError();
  // Sixty-four bits: as a payload.
  Post(kUiDataServiceId,
       msgframework::Message(
           static_cast<MessageType>(UiDataMessageType::kSetUnixTime),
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
  // `snprintf` returns the length it wanted, so `used` can pass the end of the buffer; the loop
  // test then stops before the remaining size could wrap. With 125 of 128 bytes used, ", 42" wants
  // 4, `used` becomes 129 and the loop ends. Only the log text is cut: the manager gets the full
  // list.
  for (size_t i = 0; i < ids->size() && used + 1 < sizeof(text); ++i) {
    const int n = std::snprintf(text + used, sizeof(text) - used, "%s%d", i == 0 ? "" : ", ",
                                static_cast<int>((*ids)[i]));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  PW_LOG_INFO("Set selected render session IDs: [%s]", text);
  manager_.setSelectedRenderSessions(pw::span<const int32_t>(ids->data(), ids->size()));
  // Must follow the new selection, which the active states are computed from.
  UpdateAllAppActiveStates();
}

void RenderServiceV3::HandleReset() {
  PW_LOG_INFO("Reset RenderSessions");
  // The transfer goes first, since its session is about to be dropped. A manager that fails to
  // reset is logged, and the display is still told to yield control.
  receiver_.AbortMessageDownload();
  if (pw::Status reset = manager_.reset(); !reset.ok()) {
    PW_LOG_ERROR("Failed to reset RenderSessionManager: %s", reset.str());
  }
  PostToDisplay(messages::display::kYieldControl);
}

void RenderServiceV3::HandleDiagnostic(const HalV3McuMessageDecoder& decoder) {
  // A missing request id becomes 0 and the request goes on, while missing data ends it without an
  // answer.
  const uint32_t request_id = decoder.ParseRenderSessionDiagnosticRequestId().value_or(0);
  pw::Result<pw::ConstByteSpan> data = decoder.ParseRenderSessionDiagnosticData();
  if (!data.ok()) {
    PW_LOG_ERROR("Parse RenderSessionDiagnosticData protobuf failed: %s", data.status().str());
    return;
  }
  // The handler takes ownership of its request, while the decoded data is only a view, so the
  // bytes are copied.
  pw::Result<OwnedBuffer> request = OwnedBuffer::CopyOf(allocator_, *data);
  // Starting from an error lets the one check below cover a failed copy, an absent handler and a
  // handler that reports failure.
  pw::Result<OwnedBuffer> result = pw::Status::Unavailable();
  if (request.ok() && diagnostics_ != nullptr) {
    result = diagnostics_->HandleDiagnosticMessage(manager_, std::move(*request));
  }
  if (!result.ok()) {
    PW_LOG_ERROR("Diagnostic handling failed");
    return;
  }
  // The result is read while the answer is being written, so the answer needs its own buffer,
  // larger by the encoder's fixed overhead.
  pw::Result<OwnedBuffer> output = OwnedBuffer::Allocate(
      allocator_, result->size() + HalV3McuMessageEncoder::kDiagnosticResponseOverhead);
  if (!output.ok()) {
    PW_LOG_ERROR("Could not allocate memory for diagnostics response");
    return;
  }
  pw::Result<pw::ConstByteSpan> encoded =
      HalV3McuMessageEncoder::EncodeRenderSessionDiagnosticResponse(request_id, result->span(),
                                                                    output->span());
  if (!encoded.ok()) {
    PW_LOG_ERROR("Failed to encode diagnostic response: %s", encoded.status().str());
    return;
  }
  if (pw::Status written = link_.Write(*encoded); !written.ok()) {
    PW_LOG_ERROR("Failed to write diagnostic response: %s", written.str());
  }
}

// Event 0 is to ambient and 1 to interactive; anything else only releases the interactive boost.
// Repeats are dropped, so the boost and the statistics see starts and ends in turn.
void RenderServiceV3::OnAmbientTransitionEvent(uint32_t event) {
  if (event > 1) {
    PW_LOG_WARN("Unknown transition event");
    UpdateCpuBoost(kBoostInteractive, false);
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
  // Recorded even when the sessions were not told or the dispatch failed. The boost and the
  // rotation vector subscription follow this state, so it is set before either is updated.
  ambient_state_ = next;
  const chrono::SteadyClock::time_point now = chrono::SteadyClock::now();
  if (next == rsm::AmbientTransitionEvent::kToInteractive) {
    InteractiveCpuBoostStart();
    if (statistics_ != nullptr) statistics_->RecordFalseInteractiveStart(now);
  } else {
    // The boost is not dropped at once but allowed to run on for the frames of the transition. If
    // it has been cleared in the meantime there is nothing to wind down, and no timer is started.
    if ((boost_reasons_ & kBoostInteractive) != 0) ScheduleInteractiveCpuBoostEnd();
    if (statistics_ != nullptr) statistics_->RecordFalseInteractiveEnd(now);
  }
  UpdateImuSubscription();
}

// Each reason is one bit, and the lock is held while at least one is set. First frame on takes the
// lock, interactive on adds a bit, first frame off changes nothing, and interactive off releases
// it. Setting a bit twice does not lock twice.
void RenderServiceV3::UpdateCpuBoost(uint32_t reason, bool on) {
  const uint32_t before = boost_reasons_;
  if (on) {
    PW_LOG_INFO("Requested to boost CPU (reason: 0x%02x)", static_cast<unsigned>(reason));
    boost_reasons_ |= reason;
  } else {
    PW_LOG_INFO("Released request to boost CPU (reason: 0x%02x)", static_cast<unsigned>(reason));
    boost_reasons_ &= ~reason;
  }
  if (cpu_boost_ == nullptr) return;
  if (before == 0 && boost_reasons_ != 0) cpu_boost_->lock();
  if (before != 0 && boost_reasons_ == 0) cpu_boost_->unlock();
}

// However many reasons are set, they share one lock, so one unlock is enough. The timer is
// cancelled too, since there is no boost left for it to end.
void RenderServiceV3::ClearCpuBoost() {
  boost_timer_.Cancel();
  if (boost_reasons_ != 0) {
    PW_LOG_INFO("Released request to boost CPU (Clear)");
    if (cpu_boost_ != nullptr) cpu_boost_->unlock();
  }
  boost_reasons_ = 0;
}

void RenderServiceV3::InteractiveCpuBoostStart() {
  // A countdown left from an earlier period would otherwise end the boost that starts now.
  boost_timer_.Cancel();
  UpdateCpuBoost(kBoostInteractive, true);
}

// The deadline and the frame flag are set before the timer is armed, because its callback reads
// both. Clearing the flag means that only frames drawn from now on can prolong the boost.
void RenderServiceV3::ScheduleInteractiveCpuBoostEnd() {
  boost_deadline_.store(
      (chrono::SteadyClock::now() + kBoostGracePeriod).time_since_epoch().count());
  frame_rendered_.store(false);
  boost_timer_.InvokeAfter(kBoostCheckPeriod);
}

void RenderServiceV3::InteractiveCpuBoostEnd() {
  const int64_t now = chrono::SteadyClock::now().time_since_epoch().count();
  // The boost lasts another check period only if a frame was drawn since the last check and the
  // deadline is still ahead. With no frames it ends at the first check; with steady frames, at the
  // first check past the deadline. The release is posted, so `Dispatch` can look at the ambient
  // state again.
  if (frame_rendered_.load() && now < boost_deadline_.load()) {
    frame_rendered_.store(false);
    boost_timer_.InvokeAfter(kBoostCheckPeriod);
    return;
  }
  PostPrivate(Bare(RenderMessageType::kInteractiveBoostEnd)).IgnoreError();
}

// Messages go out only when the need changes, with the flag recording what was last asked for, so
// every stop follows one start. The sensor is wanted only while interactive and while an active
// app asks for it.
void RenderServiceV3::UpdateImuSubscription() {
  const bool wanted = ambient_state_ == rsm::AmbientTransitionEvent::kToInteractive &&
                      apps_ != nullptr && apps_->AnyActiveAppWantsRotationVector();
  if (wanted && !rotation_vector_subscribed_) {
    PW_LOG_INFO("Subscribing to IMU Rotation Vector");
    rotation_vector_subscribed_ = true;
    Post(kUiDataServiceId,
         msgframework::Message(static_cast<MessageType>(UiDataMessageType::kStartRotationVector),
                               kRotationVectorPeriodNs))
        .IgnoreError();
  } else if (!wanted && rotation_vector_subscribed_) {
    PW_LOG_INFO("Unsubscribing from IMU Rotation Vector");
    rotation_vector_subscribed_ = false;
    Post(kUiDataServiceId,
         msgframework::Message(static_cast<MessageType>(UiDataMessageType::kStopRotationVector)))
        .IgnoreError();
  }
}

void RenderServiceV3::UpdateAllAppActiveStates() {
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.sessions()) {
    UpdateAppActiveState(*session);
  }
}

// An app is active when its session is selected and the MCU is drawing. Both can change
// separately, so this runs again after a new selection, a change of eligibility and each start or
// end of updates.
void RenderServiceV3::UpdateAppActiveState(const rsm::RenderSession& session) {
  if (apps_ != nullptr) apps_->SetAppActive(session.id(), session.isSelected() && updates_active_);
}

// Called before drawing, so sessions work with the newest reading. With no source or no reading
// yet they keep what they had.
void RenderServiceV3::UpdateSensorMetrics() {
  if (health_data_ == nullptr) return;
  const rsm::HealthDataPayload* data = health_data_->NewestHealthData();
  if (data != nullptr) manager_.onNewHealthData(*data).IgnoreError();
}

void RenderServiceV3::OnAudioState(uint32_t value) {
  // Flips the lowest bit and ignores the rest: value 1 gives event 0, value 0 gives event 1, and 3
  // gives 0 again. Unlike the ambient state, an event that comes while the MCU is not drawing is
  // not remembered.
  const auto event = static_cast<rsm::AudioStateEvent>((value ^ 1u) & 1u);
  const char* name =
      event == rsm::AudioStateEvent::kState0 ? "STATE_LISTENING" : "STATE_NOT_LISTENING";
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

void RenderServiceV3::PostToDisplay(MessageType type, uint32_t value) {
  Post(kDisplayServiceId, msgframework::Message(type, value)).IgnoreError();
}

// Gives 0 until elapsed real time is available. A negative time is also held at 0, as the unsigned
// result would otherwise be enormous.
uint64_t RenderServiceV3::NowNs() const {
  std::optional<chrono::AndroidElapsedRealtime::time_point> now =
      chrono::AndroidElapsedRealtime::now();
  if (!now.has_value()) return 0;
  const int64_t ns = now->time_since_epoch().count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

// Converts to ticks of 1/32768 second. Dividing first and adding the remainder's share keeps the
// products small without losing precision: one second is 1000000000 / 1953125 = 512, times 64 =
// 32768. For the wall clock, 1001 ms gives 8 x 4096 + 4096 / 125 = 32800. Without a time reference
// the wall clock and the offset keep their defaults.
rsm::RenderTime RenderServiceV3::GetRenderTime(uint64_t elapsed_ns) const {
  rsm::RenderTime time;
  time.elapsed =
      static_cast<int64_t>(elapsed_ns / 1953125 * 64 + (elapsed_ns % 1953125) * 64 / 1953125);
  if (time_reference_.has_value()) {
    const uint64_t wall_ms = elapsed_ns / 1000000 + time_reference_->unix_time_at_boot_ms;
    time.wall_clock = static_cast<int64_t>(wall_ms / 125 * 4096 + (wall_ms % 125) * 4096 / 125);
    time.utc_offset = static_cast<int64_t>(time_reference_->gmtoff_sec) * 32768;
  }
  return time;
}

// Lets the selected sessions take in changes without drawing. It runs at both edges of the drawing
// period.
void RenderServiceV3::ProcessSelectedUpdates() {
  const rsm::RenderTime time = GetRenderTime(NowNs());
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.selectedSessions()) {
    session->processUpdates(time);
  }
}

// The first-frame boost is taken before the display boost is released, so the lock is not let go
// in between. The old render time is forgotten, or it could hold back the first frame.
// `updates_active_` must be set before the app states are recomputed, or the apps would stay
// inactive.
void RenderServiceV3::BeginLowPowerUpdates() {
  first_frame_boost_ = true;
  UpdateCpuBoost(kBoostFirstFrame, true);
  UpdateCpuBoost(kBoostDisplayWithAp, false);
  PostToDisplay(messages::display::kRegisterRender);
  next_render_time_.reset();
  first_frame_ = true;
  updates_active_ = true;
  manager_.beginLowPowerDisplayUpdates();
  if (on_begin_updates_) on_begin_updates_();
  ProcessSelectedUpdates();
  UpdateAllAppActiveStates();
}

// Takes the boost that the next begin, or the return of the display, releases. Clearing
// `updates_active_` before the recomputation makes every app inactive, and the sessions get a last
// update before the manager is told of the end.
void RenderServiceV3::EndLowPowerUpdates() {
  UpdateCpuBoost(kBoostDisplayWithAp, true);
  PostToDisplay(messages::display::kUnregisterRender);
  updates_active_ = false;
  ProcessSelectedUpdates();
  UpdateAllAppActiveStates();
  manager_.endLowPowerDisplayUpdates();
}

// Each path posts one answer to the display. The request is recorded even if it is turned down,
// while a start is recorded only when a frame is really attempted.
void RenderServiceV3::DoRender(Framebuffer* framebuffer) {
  const uint64_t now_ns = NowNs();
  const chrono::SteadyClock::time_point steady_now = chrono::SteadyClock::now();
  if (statistics_ != nullptr) statistics_->RecordRequest(steady_now);
  const rsm::RenderTime time = GetRenderTime(now_ns);
  // No session needs a frame before this time, so the request is declined without taking the wake
  // lock. A request exactly at the time goes ahead.
  if (next_render_time_.has_value() && time.elapsed < *next_render_time_) {
    PostToDisplay(messages::display::kNoFrame);
    return;
  }
  if (statistics_ != nullptr) statistics_->RecordStart(steady_now);
  UpdateSensorMetrics();
  std::lock_guard awake(wake_lock_);
  // The stored render time is left alone when nothing was drawn. It has already passed or was
  // empty, so the next request gets another try.
  if (!PerformRender(framebuffer, time)) {
    PostToDisplay(messages::display::kNoFrame);
    return;
  }
  if (statistics_ != nullptr) statistics_->RecordCompletion(chrono::SteadyClock::now());
  if (render_target_ != nullptr) render_target_->Deactivate();
  // Finds the earliest time among the selected sessions: 500, none and 300 give 300. If no session
  // names one it stays empty, and the next request is attempted at once.
  next_render_time_.reset();
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.selectedSessions()) {
    std::optional<int64_t> next = session->getNextRenderTime();
    if (next.has_value() && (!next_render_time_.has_value() || *next < *next_render_time_)) {
      next_render_time_ = next;
    }
  }
  // Tells the boost timer's next check that frames are still coming.
  frame_rendered_.store(true);
  PostToDisplay(messages::display::kFrameRendered);
  // The boost taken in `BeginLowPowerUpdates` lasts until a frame has actually been drawn;
  // requests that end without one keep it.
  if (first_frame_boost_) {
    first_frame_boost_ = false;
    UpdateCpuBoost(kBoostFirstFrame, false);
  }
}

// --- The AP's framebuffer read-back ------------------------------------------
// Answered every time: unanswered, the display service would wait for good
// with the panel's frames held back.
void RenderServiceV3::RenderForAp(Framebuffer* framebuffer) {
  // A null framebuffer skips the drawing but not the answer. This path neither consults nor
  // changes the next render time and leaves the statistics alone.
  if (framebuffer != nullptr) {
    std::lock_guard awake(wake_lock_);
    if (PerformRender(framebuffer, GetRenderTime(NowNs())) && render_target_ != nullptr) {
      render_target_->Deactivate();
    }
  }
  PostToDisplay(messages::display::kFrameRendered);
}

// True means that the sessions have drawn and the target is still active, so the caller must
// deactivate it. False means that no session needed a frame, or there was no target or no surface
// to draw on.
bool RenderServiceV3::PerformRender(Framebuffer* framebuffer, const rsm::RenderTime& time) {
  bool needed = false;
  for (const std::shared_ptr<rsm::RenderSession>& session : manager_.selectedSessions()) {
    // The loop does not stop at the first session that needs a frame, because each one must take
    // in its updates before any of them draws.
    session->processUpdates(time);
    if (session->isRenderNeeded()) needed = true;
  }
  if (!needed || render_target_ == nullptr) return false;
  lumet::SkCanvas* surface = render_target_->Activate(framebuffer);
  if (surface == nullptr) return false;
  // Paints over whatever the framebuffer held before the MCU took over. The flag is cleared only
  // after a surface was obtained, so a failed activation leaves the clearing for the next attempt.
  if (first_frame_) {
    const lumet::SkImageInfo& info = surface->imageInfo();
    lumet::SkPaint black;
    black.color = 0xff000000u;
    surface->drawRect(
        lumet::SkRect{0, 0, static_cast<float>(info.width), static_cast<float>(info.height)},
        black);
    first_frame_ = false;
  }
  // The list may change while a session draws (a failure closes it): walk
  // a copy.
  rsm::RenderSessionManager::SessionList selected = manager_.selectedSessions();
  // One session needing a frame is enough to redraw all the selected ones. The copied pointers
  // keep each session alive through its own drawing, and the work of one is executed before the
  // next begins.
  for (const std::shared_ptr<rsm::RenderSession>& session : selected) {
    session->render(*surface, time);
    render_target_->ExecuteSync();
  }
  return true;
}

// The id was fixed when the session was requested, so the report does not depend on the session's
// state. It only informs the AP and does not close anything itself.
void RenderServiceV3::RenderFailureSender::onFailure(int error_code, std::string_view reason) {
  std::array<std::byte, kSessionFailedBufferSize> buffer;
  WriteOrLog(
      link_,
      HalV3McuMessageEncoder::EncodeSessionFailedParams(session_id_, error_code, reason, buffer),
      "Generate SessionFailedParams response failed");
}

// Sent unasked whenever the manager reports a change, with a buffer of the same size as the answer
// to a capabilities request.
void RenderServiceV3::CapabilitiesChangedListener::onDisplayOffloadCapabilitiesChanged(
    const rsm::DisplayOffloadCapabilities& caps) {
  std::array<std::byte, kCapabilitiesBufferSize> buffer;
  WriteOrLog(link_, HalV3McuMessageEncoder::EncodeCapabilitiesChangedResponse(caps, buffer),
             "Generate CapabilitiesChanged response failed");
}

}  // namespace vek::mf_services::render::v3
