#define PW_LOG_MODULE_NAME "DISPLAY"

#include "vek/mf_services/display/v3/display_service_v3.h"

#include <array>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::display::v3 {
namespace {

using hardware::ambiq::apollo5::DsiHostEvent;
using hardware::display::DisplayEvent;
using hardware::display::DisplayMode;
using messages::render::RenderMessageType;
using messages::ui_data::UiDataMessageType;
using msgframework::Message;

constexpr ServiceId kRenderServiceId = kRenderService;
constexpr ServiceId kAudioServiceId = kAudioService;
constexpr ServiceId kTouchServiceId = kTouchService;
constexpr ServiceId kSideButtonServiceId = kRsbService;
constexpr ServiceId kUiDataServiceId = kUiDataService;
// No service of this firmware is routed there: the posts fail and are
// ignored.
constexpr ServiceId kIrmServiceId = kImageRetentionService;

// 150 ms and 0.2 s of the 32768 Hz steady clock.
constexpr chrono::SteadyClock::duration kYieldWait{4916};
constexpr chrono::SteadyClock::duration kReadBackIdle{6554};
// A transfer completing this soon after its send is counted short.
constexpr chrono::SteadyClock::duration kShortFrame{19 * 32768 / 1000};

template <typename T>
Message PayloadMessage(MessageType type, const T& value) {
  return Message(type, Message::Payload(new Message::TypedPayload<T>(value)));
}

uint64_t TicksToMs(chrono::SteadyClock::duration ticks) {
  return static_cast<uint64_t>(ticks.count()) * 125 / 4096;
}

}  // namespace

// --- ReadBufferCacheState ---------------------------------------------------

void DisplayServiceV3::ReadBufferCacheState::Reset() {
  data_ = nullptr;
  size_ = 0;
  offset_ = 0;
  total_ = 0;
}

void DisplayServiceV3::ReadBufferCacheState::Renew(const uint8_t* data, uint32_t size) {
  data_ = data;
  size_ = data != nullptr ? size : 0;
  offset_ = 0;
  total_ += size_;
}

uint32_t DisplayServiceV3::ReadBufferCacheState::AvailableSize() const {
  if (data_ == nullptr || offset_ > size_) return 0;
  return size_ - offset_;
}

const uint8_t* DisplayServiceV3::ReadBufferCacheState::AvailableData() const {
  if (AvailableSize() == 0) return nullptr;
  return data_ + offset_;
}

const uint8_t* DisplayServiceV3::ReadBufferCacheState::ConsumeData(uint32_t n) {
  const uint8_t* available = AvailableData();
  if (available == nullptr || n > size_ - offset_) return nullptr;
  offset_ += n;
  return available;
}

// --- Service ------------------------------------------------------------------

DisplayServiceV3::DisplayServiceV3(const Config& config, ap::PellakTransport& transport)
    : Service(kServiceId, "Display"),
      config_(config),
      transport_(transport),
      yield_timer_([this](chrono::SteadyClock::time_point) {
        if (yield_waits_for_irm_)
          PW_LOG_WARN("Failed to yield control in time. Now forcefully do it");
        PostPrivate(Message(kFinishYield)).IgnoreError();
      }),
      read_back_timer_([this](chrono::SteadyClock::time_point) {
        PW_LOG_WARN("AP read framebuffer timeout. Now forcefully reset the cache!");
        PostPrivate(Message(kReadBackTimeout)).IgnoreError();
      }),
      metrics_("display_service"),
      frames_sent_("frames_sent", 0u, metrics_),
      short_frames_("short_frames", 0u, metrics_) {}

void DisplayServiceV3::Setup() {
  config_.display.GetConfig().host->SetCallback(
      [this](DsiHostEvent event) { OnDisplayEvent(event); });
  config_.display.SetEventCallback([this](DisplayEvent event) { OnDisplayNotification(event); });
  PW_CHECK_OK(config_.display.Enable());
  config_.message_queue.SetSender(&sender_);
  config_.display_control_link.SetMessageHandler(&config_.message_queue);
  config_.display_control_link.Open();
  if (pw::Status added = transport_.AddMessageListener(ap::MessageService::kDisplayK, this);
      !added.ok()) {
    PW_LOG_ERROR("Display kernel channel listener not taken: %s", added.str());
  }
}

void DisplayServiceV3::Teardown() {
  config_.display_control_link.Close();
  config_.display_control_link.SetMessageHandler(nullptr);
  config_.message_queue.SetSender(nullptr);
  transport_.RemoveMessageListener(ap::MessageService::kDisplayK, this);
}

Message DisplayServiceV3::BrightnessMsg(const BrightnessRequest& request) {
  return PayloadMessage(kBrightnessUpdate, request);
}

Message DisplayServiceV3::ModeMsg(DisplayMode mode) {
  return Message(kModeUpdate, static_cast<uint32_t>(mode));
}

Message DisplayServiceV3::DsiReadMsg(const DsiReadRequest& request) {
  return PayloadMessage(kDsiRead, request);
}

Message DisplayServiceV3::DsiWriteMsg(uint8_t command, uint8_t parameter) {
  return Message(kDsiWrite, static_cast<uint32_t>(command) * 256u + parameter);
}

void DisplayServiceV3::OnDisplayEvent(DsiHostEvent event) {
  switch (event) {
    case DsiHostEvent::kVsync:
      PostPrivate(Message(kVsync)).IgnoreError();
      return;
    case DsiHostEvent::kTransferStart:
      config_.display.TxStartCallback();
      return;
    case DsiHostEvent::kTransferComplete:
      config_.display.TxCompleteCallback();
      PostPrivate(Message(kTransferComplete)).IgnoreError();
      return;
  }
}

void DisplayServiceV3::OnDisplayNotification(DisplayEvent event) {
  switch (event) {
    case DisplayEvent::kModeChanged:
      HandleDisplayModeChanged();
      return;
    case DisplayEvent::kBrightnessChanged:
      HandleDisplayBrightnessChanged();
      return;
    case DisplayEvent::kFakeAodEnd:
      PostPrivate(Message(kFakeAodReset)).IgnoreError();
      return;
  }
}

pw::Result<std::optional<Message>> DisplayServiceV3::ParseKernelMessage(const uint8_t* bytes,
                                                                        uint32_t size) {
  if (bytes == nullptr || size < 2) return pw::Status::InvalidArgument();
  if (bytes[0] != kKernelVersion) {
    PW_LOG_ERROR("Receive message of unsupported version=%d (expect=%d)", bytes[0], kKernelVersion);
    return pw::Status::Unimplemented();
  }
  switch (bytes[1]) {
    case 0:
      return std::optional<Message>(Message(kYieldControl));
    case 1:
      PW_LOG_INFO("RpcCommandType::kTakeControl DSv3 is not using this path");
      return std::optional<Message>();
    case 2:
      return std::optional<Message>(Message(kClearFrameState));
    case 3:
      return std::optional<Message>(Message(kGetFramebuffer));
    case 4:
      return std::optional<Message>(Message(kKernelCommand4));
    case 5:
      if (size != 4) return pw::Status::InvalidArgument();
      return std::optional<Message>(
          Message(kGetNextFramebufferChunk,
                  static_cast<uint32_t>(bytes[2]) | static_cast<uint32_t>(bytes[3]) << 8));
    case 6:
      return std::optional<Message>(Message(kSendModeToKernel));
    case 7:
      return std::optional<Message>(Message(kSendSyncToKernel));
    default:
      PW_LOG_ERROR("Invalid message type %u sent to DisplayService by AP",
                   static_cast<unsigned>(bytes[1]));
      return pw::Status::InvalidArgument();
  }
}

pw::Status DisplayServiceV3::DoOnMessage(uint8_t, const uint8_t* bytes, uint32_t size) {
  pw::Result<std::optional<Message>> message = ParseKernelMessage(bytes, size);
  if (!message.ok()) return message.status();
  if (message->has_value()) PostPrivate(std::move(**message)).IgnoreError();
  return pw::OkStatus();
}

void DisplayServiceV3::Dispatch(const Message* message) {
  switch (message->Type()) {
    case kBrightnessUpdate:
      if (message->Kind() == Message::PayloadKind::kPayload &&
          message->GetPayload().get() != nullptr) {
        UpdateBrightness(message->PayloadAs<BrightnessRequest>());
      }
      return;
    case kBrightnessRead:
      Reply(*message, Message(kBrightnessReadReply, control_state_ == ControlState::kMcu
                                                        ? config_.display.GetBrightness(true)
                                                        : 0u))
          .IgnoreError();
      return;
    case kBrightnessRampDuration:
      if (message->Kind() == Message::PayloadKind::kPayload &&
          message->GetPayload().get() != nullptr) {
        config_.display.SetBrightnessRampDuration(
            message->PayloadAs<BrightnessRampDurationRequest>().duration_ms);
      }
      return;
    case kModeUpdate:
      UpdateDisplayMode(static_cast<DisplayMode>(message->Value()));
      return;
    case kSendModeToKernel:
      SendModeToKernel();
      return;
    case kDsiRead:
      ReadRegister(*message);
      return;
    case kDsiWrite:
      WriteRegister(message->Value());
      return;
    case kRegisterRender:
      RegisterRenderer(message->SourceId());
      return;
    case kUnregisterRender:
      UnregisterRenderer(message->SourceId());
      return;
    case kFrameDrawnByCpu:
      config_.display.CleanFramebufferDataCache();
      OnFrameRendered();
      return;
    case kFrameRendered:
      OnFrameRendered();
      return;
    case kNoFrame:
      OnNoFrame();
      return;
    case kCheckerboardOn:
      SwitchCheckerboard(true);
      return;
    case kCheckerboardOff:
      SwitchCheckerboard(false);
      return;
    case kCheckerboardConfig:
      if (message->Kind() == Message::PayloadKind::kPayload &&
          message->GetPayload().get() != nullptr) {
        config_.display.DsiCheckerboardSetConfig(message->PayloadAs<uint32_t>());
      }
      return;
    case kDsiLogging:
      config_.display.SetDsiLogging(static_cast<uint8_t>(message->Value()));
      return;
    case kSendSyncToKernel:
      SendSyncToKernel();
      return;
    case kTakeControl:
      TakeControlFromAp(*message);
      return;
    case kYieldControl:
      HandBack();
      return;
    case kFinishYield:
      yield_timer_.Cancel();
      if (yield_waits_for_irm_) {
        yield_waits_for_irm_ = false;
        FinishUpYieldControl();
      }
      return;
    case kClearFrameState:
      frame_state_ = FrameState::kIdle;
      return;
    case kGetFramebuffer:
      StartReadBack();
      return;
    case kGetNextFramebufferChunk:
      if (pw::Status sent = SendFramebufferChunkToAp(); !sent.ok()) {
        PW_LOG_ERROR("Could not send line to AP %s", sent.str());
      }
      return;
    case kVsync:
      OnVsync();
      return;
    case kTransferComplete:
      OnTransferComplete();
      return;
    case kFpsThrottle:
      requested_fps_ = message->Value();
      UpdateVsyncThrottle();
      return;
    case kReadBackTimeout:
      ResetApReadBufferState();
      return;
    case kFakeAodReset:
      if (config_.display.IsFakeAodEnabled()) {
        const BrightnessRequest request{config_.display.GetBrightness(true), true};
        config_.display.EnableBrightnessRamp().IgnoreError();
        PostPrivate(BrightnessMsg(request)).IgnoreError();
        PW_LOG_INFO("Fake AoD reset, setting brightness to AoD range");
      }
      return;
    case kBeginDisplayUpdates:
      Post(kRenderServiceId, Message(messages::AsType(RenderMessageType::kBeginLowPowerUpdates)))
          .IgnoreError();
      Post(kBrightnessServiceId, Message(messages::brightness::kBeginDisplayUpdates)).IgnoreError();
      if (pw::Status sent =
              SendBeginDisplayUpdatesResponse(pw::OkStatus(), config_.display_control_link);
          !sent.ok()) {
        PW_LOG_ERROR("Send BeginDisplayUpdatesResponse failed, error: %s", sent.str());
      }
      return;
    case kEndDisplayUpdates:
      Post(kRenderServiceId, Message(messages::AsType(RenderMessageType::kEndLowPowerUpdates)))
          .IgnoreError();
      Post(kBrightnessServiceId, Message(messages::brightness::kEndDisplayUpdates)).IgnoreError();
      if (pw::Status sent =
              SendEndDisplayUpdatesResponse(pw::OkStatus(), config_.display_control_link);
          !sent.ok()) {
        PW_LOG_ERROR("Send EndDisplayUpdatesResponse failed, error: %s", sent.str());
      }
      return;
    case kGetIsSurfaceShown:
      SendIsSurfaceShownResponse(control_state_ == ControlState::kMcu, config_.display_control_link)
          .IgnoreError();
      return;
    case kDisplayControlDatagram:
      if (pw::Status processed = config_.display_control_link.ProcessReadMessage();
          !processed.ok()) {
        PW_LOG_ERROR("DataLink client ProcessReadMessage failed, error: %s", processed.str());
      }
      return;
    case kEarlyWakeUp:
      if (control_state_ != ControlState::kMcu) {
        PW_LOG_INFO("Skip Early Wake-Up: MCU not control");
      } else if (config_.display.GetDisplayMode() == DisplayMode::kOff) {
        PW_LOG_INFO("Early Wake-Up Panel On");
        PostPrivate(ModeMsg(DisplayMode::kOn)).IgnoreError();
      } else {
        PW_LOG_INFO("Skip Early Wake-Up: disp: %s",
                    hardware::display::DisplayModeToString(config_.display.GetDisplayMode()));
      }
      return;
    default:
      // Replies, messages for the renderers and anything else: ignored.
      return;
  }
}

// --- Hand-over ------------------------------------------------------------------

void DisplayServiceV3::TakeControlFromAp(const Message& message) {
  if (control_state_ != ControlState::kAp) {
    PW_LOG_INFO("Already in control, sending success response immediately");
    SendBeginDisplayControlResponse(pw::OkStatus(), config_.display_control_link).IgnoreError();
    return;
  }
  // The shell's take-over carries no sync data: the panel is taken as it is.
  const DisplaySyncData sync = message.Kind() == Message::PayloadKind::kValue
                                   ? message.Value()
                                   : static_cast<DisplaySyncData>(SyncPowerMode::kUnknown) << 24;
  hand_back_time_.reset();
  const uint8_t mode = static_cast<uint8_t>(SyncMode(sync));
  PW_LOG_INFO("kDisplayTakeControl: brightness_dbv=%d, refresh_rate_hz=%d, mode=%s",
              SyncBrightness(sync), SyncRefreshRate(sync), SyncPowerModeToString(mode));
  DisplayStatus status;
  if (mode != static_cast<uint8_t>(SyncPowerMode::kUnknown)) {
    const bool aod = mode == static_cast<uint8_t>(SyncPowerMode::kAod);
    hardware::display::DsiDisplay& display = config_.display;
    display.SyncBrightnessFromAp(SyncBrightness(sync), aod);
    status.nbm_brightness = aod ? display.GetBrightness(true) : SyncBrightness(sync);
    status.aod_brightness = aod ? SyncBrightness(sync) : display.GetBrightness(false);
    DisplayMode display_mode = DisplayMode::kNone;
    DisplayMode panel_mode = DisplayMode::kNone;
    switch (static_cast<SyncPowerMode>(mode)) {
      case SyncPowerMode::kOn:
        display_mode = DisplayMode::kIdle;
        panel_mode = DisplayMode::kOn;
        transfer_state_ = TransferState::kIdle;
        break;
      case SyncPowerMode::kAod:
        display_mode = DisplayMode::kIdle;
        panel_mode = DisplayMode::kIdle;
        transfer_state_ = TransferState::kIdle;
        break;
      case SyncPowerMode::kHbm:
        display_mode = DisplayMode::kIdle;
        panel_mode = DisplayMode::kHbm;
        transfer_state_ = TransferState::kIdle;
        break;
      case SyncPowerMode::kOff:
        display_mode = DisplayMode::kOff;
        panel_mode = DisplayMode::kOff;
        transfer_state_ = TransferState::kOff;
        break;
      default:
        transfer_state_ = TransferState::kIdle;
        break;
    }
    display.SyncDisplayModeFromAp(display_mode, panel_mode);
    status.display_mode = static_cast<uint8_t>(display_mode);
    status.panel_mode = static_cast<uint8_t>(panel_mode);
    status.refresh_rate_hz = SyncRefreshRate(sync);
  }
  const pw::Status taken = TakeControl(status);
  if (pw::Status sent = SendBeginDisplayControlResponse(taken, config_.display_control_link);
      !sent.ok()) {
    PW_LOG_ERROR("Send BeginDisplayControlResponse failed, error: %s", sent.str());
  }
}

pw::Status DisplayServiceV3::TakeControl(const DisplayStatus& status) {
  control_state_ = ControlState::kMcu;
  if (render_subscribers_) {
    PW_LOG_INFO("TakeControl, enabling vsync as there're render subscribers");
    if (pw::Status enabled = EnableVsync(); !enabled.ok()) return enabled;
    if (config_.img_retention_mitigation_supported) EnableImgRetentionMitigation(false);
  } else {
    PW_LOG_INFO("TakeControl, no render subscribers");
  }
  Post(kUiDataServiceId, Message(messages::AsType(UiDataMessageType::kMcuTakeDisplayControl)))
      .IgnoreError();
  Post(kBrightnessServiceId, PayloadMessage(messages::brightness::kMcuTakeDisplayControl, status))
      .IgnoreError();
  UpdateVsyncThrottle();
  Post(kRenderServiceId, Message(messages::AsType(RenderMessageType::kDisplayTakenOver)))
      .IgnoreError();
  return pw::OkStatus();
}

void DisplayServiceV3::HandBack() {
  if (control_state_ != ControlState::kMcu) return;
  hand_back_time_ = chrono::SteadyClock::now();
  if (transferring()) {
    PW_LOG_INFO("Waiting to yield display");
    control_state_ = ControlState::kMcuYielding;
    return;
  }
  YieldControl();
}

void DisplayServiceV3::YieldControl() {
  if (config_.display.IsCheckerboardDisabled()) {
    FinishUpYieldControl();
    return;
  }
  PW_LOG_INFO("Delaying YieldControl to disable IRM mask");
  control_state_ = ControlState::kMcu;
  yield_waits_for_irm_ = true;
  // Without mitigation support nothing turns the mask off here: the
  // hand-back finishes when the timer runs out.
  if (config_.img_retention_mitigation_supported) DisableImgRetentionMitigation();
  yield_timer_.InvokeAfter(kYieldWait);
}

void DisplayServiceV3::FinishUpYieldControl() {
  if (hand_back_time_.has_value()) {
    PW_LOG_INFO(
        "FinishUpYieldControl (delayed by %llums) and disable vsync",
        static_cast<unsigned long long>(TicksToMs(chrono::SteadyClock::now() - *hand_back_time_)));
    hand_back_time_.reset();
  } else {
    PW_LOG_INFO("FinishUpYieldControl without being requested");
  }
  control_state_ = ControlState::kAp;
  frame_state_ = FrameState::kIdle;
  if (config_.display.GetDisplayMode() != DisplayMode::kOff) config_.display.Restore();
  if (!DisableVsync().ok()) return;
  Post(kBrightnessServiceId, Message(messages::brightness::kMcuYieldDisplayControl)).IgnoreError();
  Post(kRenderServiceId, Message(messages::AsType(RenderMessageType::kDisplayHandedBack)))
      .IgnoreError();
  Post(kAudioServiceId, Message(messages::audio::kMcuYieldDisplayControl)).IgnoreError();
  const DisplayMode mode = config_.display.GetDisplayMode();
  SendEndDisplayControlResponse(
      static_cast<float>(config_.display.GetBrightness(mode == DisplayMode::kIdle)), mode,
      config_.display_control_link)
      .IgnoreError();
}

// --- Frames ------------------------------------------------------------------------

void DisplayServiceV3::RegisterRenderer(ServiceId id) {
  render_subscribers_.Add(id);
  if (control_state_ == ControlState::kMcu) {
    PW_LOG_INFO("kDisplayRegisterRender: Enabling vsync");
    if (EnableVsync().ok() && config_.img_retention_mitigation_supported) {
      EnableImgRetentionMitigation(false);
    }
  }
}

void DisplayServiceV3::UnregisterRenderer(ServiceId id) {
  render_subscribers_.Remove(id);
  if (!render_subscribers_) {
    PW_LOG_INFO("kDisplayUnregisterRender: display is driven without renderers");
  }
}

void DisplayServiceV3::OnVsync() {
  ++vsyncs_since_last_frame_;
  config_.display.VsyncReceived();
  if (config_.img_retention_mitigation_supported && yield_waits_for_irm_ &&
      config_.display.IsCheckerboardDisabled()) {
    PostPrivate(Message(kFinishYield)).IgnoreError();
  }
  if (brightness_hold_count_ > 0) --brightness_hold_count_;
  if (control_state_ != ControlState::kMcu) return;
  if (render_subscribers_) {
    SendFrameIfReady();
    RenderFrame();
  } else {
    ApplyDeferredUpdates().IgnoreError();
  }
}

void DisplayServiceV3::RenderFrame() {
  if (frame_state_ != FrameState::kIdle || !render_subscribers_) return;
  Post(render_subscribers_, PayloadMessage(kRenderFrame, config_.framebuffer)).IgnoreError();
  frame_state_ = FrameState::kRequested;
}

void DisplayServiceV3::OnFrameRendered() {
  if (control_state_ == ControlState::kMcu) {
    if (frame_state_ == FrameState::kRequested) {
      PostRender();
    } else {
      PW_LOG_WARN("Ignoring new frame because of current frame state %u",
                  static_cast<unsigned>(frame_state_));
    }
    return;
  }
  if (frame_state_ == FrameState::kRequestedForAp) {
    ContinueReadBackAfterRender();
    return;
  }
  PW_LOG_WARN("Ignoring new frame because MCU not in control of display");
  frame_state_ = FrameState::kIdle;
}

void DisplayServiceV3::OnNoFrame() {
  if (send_at_once_ && frame_state_ == FrameState::kRequested) {
    PostRender();
    return;
  }
  frame_state_ = FrameState::kIdle;
  ApplyDeferredUpdates().IgnoreError();
}

void DisplayServiceV3::PostRender() {
  frame_state_ = FrameState::kRendered;
  SendFrameIfReady();
}

void DisplayServiceV3::SendFrameIfReady() {
  if (frame_state_ != FrameState::kRendered) return;
  if (!vsync_enabled_) {
    PW_LOG_WARN("Vsync disabled, skipping frame transfer.");
    frame_state_ = FrameState::kIdle;
    return;
  }
  switch (transfer_state_) {
    case TransferState::kOff:
      frame_state_ = FrameState::kIdle;
      PW_LOG_DEBUG("Drop offscreen rendering frame");
      return;
    case TransferState::kWaking:
      SendFrame();
      return;
    case TransferState::kIdle:
      if (send_at_once_ || vsyncs_since_last_frame_ >= vsync_divisor_) SendFrame();
      return;
    case TransferState::kInTransfer:
      return;
  }
}

void DisplayServiceV3::SendFrame() {
  vsyncs_since_last_frame_ = 0;
  // Borrowed elsewhere (a read-back, the drawing side): tried again later.
  if (cache_.held() || !config_.framebuffer_lock.TryLock()) return;
  framebuffer_lent_ = true;
  frame_state_ = FrameState::kIdle;
  last_send_ = chrono::SteadyClock::now();
  if (pw::Status sent =
          config_.display.SendFrame(config_.framebuffer->pixels(), config_.framebuffer->info());
      !sent.ok()) {
    PW_LOG_ERROR("Failed to send frame: %s", sent.str());
  }
  transfer_state_ = TransferState::kInTransfer;
  frames_sent_.Increment();
  send_at_once_ = false;
}

void DisplayServiceV3::OnTransferComplete() {
  config_.display.TxCompleteReceived();
  if (framebuffer_lent_) {
    framebuffer_lent_ = false;
    config_.framebuffer_lock.Unlock();
  }
  transfer_state_ = TransferState::kIdle;
  RenderFrame();
  if (last_send_.has_value()) {
    if (chrono::SteadyClock::now() - *last_send_ <= kShortFrame) short_frames_.Increment();
    last_send_.reset();
  }
  ApplyDeferredUpdates().IgnoreError();
  if (control_state_ == ControlState::kMcuYielding) YieldControl();
}

void DisplayServiceV3::UpdateVsyncThrottle() {
  if (requested_fps_ == 0) {
    if (vsync_divisor_ != 0) {
      PW_LOG_INFO("Clearing FPS throttle");
      vsync_divisor_ = 0;
    }
    return;
  }
  const uint32_t divisor = (requested_fps_ + refresh_rate_hz_ - 1) / requested_fps_;
  if (divisor != vsync_divisor_) {
    vsync_divisor_ = divisor;
    PW_LOG_INFO("Requested throttle = %u FPS. Effective throttle = %u FPS",
                static_cast<unsigned>(requested_fps_),
                static_cast<unsigned>(refresh_rate_hz_ / divisor));
  }
}

// --- Brightness and display mode ---------------------------------------------------

void DisplayServiceV3::UpdateBrightness(const BrightnessRequest& request) {
  if (control_state_ != ControlState::kMcu) {
    PW_LOG_INFO("Brightness update ignored, not controlling display");
    return;
  }
  requested_brightness_ = request;
  brightness_pending_ = true;
  if (transfer_state_ == TransferState::kInTransfer || transfer_state_ == TransferState::kWaking ||
      brightness_hold_count_ > 0 || !config_.display.AcceptingBrightnessUpdates()) {
    PW_LOG_INFO("Brightness update received but deferred");
    return;
  }
  ApplyBrightnessUpdate().IgnoreError();
}

pw::Status DisplayServiceV3::ApplyBrightnessUpdate() {
  if (brightness_hold_count_ > 0 || !config_.display.AcceptingBrightnessUpdates()) {
    PW_LOG_INFO("Brightness from previous update is still taking effect");
    return pw::Status::FailedPrecondition();
  }
  if (pw::Status set =
          config_.display.SetBrightness(requested_brightness_.level, requested_brightness_.aod);
      !set.ok()) {
    PW_LOG_ERROR("Failed to apply brightness update level:%d AOD:%d with status = %s",
                 requested_brightness_.level, requested_brightness_.aod ? 1 : 0, set.str());
    return set;
  }
  brightness_pending_ = false;
  return pw::OkStatus();
}

void DisplayServiceV3::UpdateDisplayMode(DisplayMode mode) {
  if (control_state_ != ControlState::kMcu) {
    PW_LOG_INFO("Display mode update ignored, not controlling display");
    return;
  }
  requested_mode_ = mode;
  if (transferring()) {
    PW_LOG_INFO("Display mode update received but deferred");
    mode_deferred_ = true;
    return;
  }
  ApplyDisplayMode().IgnoreError();
}

pw::Status DisplayServiceV3::ApplyDisplayMode() {
  const DisplayMode current = config_.display.GetDisplayMode();
  if (current == requested_mode_) {
    mode_deferred_ = false;
    return pw::OkStatus();
  }
  if (render_subscribers_) {
    if (current == DisplayMode::kOff &&
        (requested_mode_ == DisplayMode::kIdle || requested_mode_ == DisplayMode::kOn)) {
      transfer_state_ = TransferState::kWaking;
      send_at_once_ = true;
      frame_state_ = FrameState::kIdle;
      RenderFrame();
    } else if (requested_mode_ == DisplayMode::kOff) {
      transfer_state_ = TransferState::kOff;
      mode_deferred_ = false;
      vsyncs_since_last_frame_ = 0;
      brightness_hold_count_ = 0;
      send_at_once_ = false;
      brightness_pending_ = false;
    } else {
      transfer_state_ = TransferState::kIdle;
    }
  }
  if (current == DisplayMode::kIdle && requested_mode_ == DisplayMode::kOn &&
      config_.brightness_hold > brightness_hold_count_) {
    brightness_hold_count_ = config_.brightness_hold;
  }
  if (pw::Status set = config_.display.SetDisplayMode(requested_mode_); !set.ok()) {
    PW_LOG_ERROR("Failed to set display mode %d with status = %s",
                 static_cast<int>(requested_mode_), set.str());
    mode_deferred_ = false;
    return set;
  }
  if (config_.img_retention_mitigation_supported && render_subscribers_) {
    if (requested_mode_ == DisplayMode::kIdle) {
      EnableImgRetentionMitigation(true);
    } else {
      DisableImgRetentionMitigation();
    }
  }
  mode_deferred_ = false;
  return pw::OkStatus();
}

pw::Status DisplayServiceV3::ApplyDeferredUpdates() {
  if (transfer_state_ != TransferState::kIdle) return pw::Status::FailedPrecondition();
  if (mode_deferred_) {
    PW_LOG_INFO("Deferred display mode update now applied");
    if (pw::Status applied = ApplyDisplayMode(); !applied.ok()) return applied;
  }
  if (brightness_pending_ && brightness_hold_count_ == 0 &&
      config_.display.AcceptingBrightnessUpdates()) {
    if (pw::Status applied = ApplyBrightnessUpdate(); !applied.ok()) return applied;
  }
  if (!render_subscribers_ && !send_at_once_ && brightness_hold_count_ == 0 && vsync_enabled_) {
    PW_LOG_INFO("ApplyDeferredUpdates: Vsync no longer required. Disabling vsync");
    DisableVsync().IgnoreError();
  }
  return pw::OkStatus();
}

pw::Status DisplayServiceV3::EnableVsync() {
  if (vsync_enabled_) return pw::OkStatus();
  pw::Status enabled = config_.display.EnableVsync();
  if (enabled.ok()) vsync_enabled_ = true;
  return enabled;
}

pw::Status DisplayServiceV3::DisableVsync() {
  if (!vsync_enabled_) return pw::OkStatus();
  pw::Status disabled = config_.display.DisableVsync();
  if (disabled.ok()) vsync_enabled_ = false;
  return disabled;
}

void DisplayServiceV3::EnableImgRetentionMitigation(bool flag) {
  PW_CHECK(config_.img_retention_mitigation_supported);
  if (config_.display.GetDisplayMode() == DisplayMode::kIdle) {
    Post(kIrmServiceId,
         Message(flag ? messages::image_retention::kIrmOn : messages::image_retention::kIrmOff))
        .IgnoreError();
  }
}

void DisplayServiceV3::DisableImgRetentionMitigation() {
  PW_CHECK(config_.img_retention_mitigation_supported);
  if (!config_.display.IsCheckerboardDisabled()) {
    Post(kIrmServiceId, Message(messages::image_retention::kIrmDisable)).IgnoreError();
  }
}

void DisplayServiceV3::SwitchCheckerboard(bool on) {
  if (on == checkerboard_on_) return;
  checkerboard_on_ = on;
  if (on) {
    config_.display.DsiCheckerboardEnable();
  } else {
    config_.display.DsiCheckerboardDisable();
  }
  send_at_once_ = true;
}

// --- Panel registers, notifications, kernel ------------------------------------------

void DisplayServiceV3::ReadRegister(const Message& message) {
  bool ok = false;
  if (control_state_ != ControlState::kMcu || transferring()) {
    PW_LOG_WARN("Requested read of display register ignored");
  } else if (message.Kind() == Message::PayloadKind::kPayload &&
             message.GetPayload().get() != nullptr) {
    const DsiReadRequest& request = message.PayloadAs<DsiReadRequest>();
    const pw::Status read =
        config_.display.DsiReadReg(request.reg, pw::as_writable_bytes(request.answer));
    if (!read.ok()) {
      PW_LOG_ERROR("Display read reg 0x%2X fail, status=%d", request.reg,
                   static_cast<int>(read.code()));
    }
    ok = read.ok();
  }
  Reply(message, Message(kDsiReadReply, ok ? 1u : 0u)).IgnoreError();
}

void DisplayServiceV3::WriteRegister(uint32_t value) {
  if (control_state_ != ControlState::kMcu || transferring()) {
    PW_LOG_WARN("Requested write of display register ignored");
    return;
  }
  PW_LOG_INFO("Writing display register");
  const std::array<std::byte, 2> command = {static_cast<std::byte>(value >> 8),
                                            static_cast<std::byte>(value)};
  config_.display.WriteDcsCommand(command).IgnoreError();
}

void DisplayServiceV3::HandleDisplayModeChanged() {
  const DisplayMode mode = config_.display.GetDisplayMode();
  PW_LOG_INFO("Handle ModeChanged: disp: %s, panel: %s",
              hardware::display::DisplayModeToString(mode),
              hardware::display::DisplayModeToString(config_.display.GetPanelMode()));
  const uint32_t value = static_cast<uint32_t>(mode);
  Post(kBrightnessServiceId, Message(messages::brightness::kOnModeChanged, value)).IgnoreError();
  Post(kTouchServiceId, Message(messages::touch::kTouchDisplayModeChanged, value)).IgnoreError();
  Post(kSideButtonServiceId, Message(messages::rsb::kRsbDisplayModeChanged, value)).IgnoreError();
}

void DisplayServiceV3::HandleDisplayBrightnessChanged() {
  const bool aod = config_.display.GetDisplayMode() == DisplayMode::kIdle;
  const uint16_t value = config_.display.GetBrightness(aod);
  const uint64_t ticks =
      static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
  Post(kBrightnessServiceId,
       PayloadMessage(messages::brightness::kOnBrightnessChanged,
                      BrightnessUpdateEvent{config_.display.ConvertDbvToNits(value, aod), value,
                                            aod, ticks * 1953125 / 64}))
      .IgnoreError();
}

void DisplayServiceV3::SendModeToKernel() {
  const uint8_t mode = control_state_ == ControlState::kMcu
                           ? static_cast<uint8_t>(config_.display.GetDisplayMode())
                           : 0;
  const uint8_t message[3] = {kKernelVersion, 6, mode};
  if (!transport_.SendMessage(kKernelChannel, message, sizeof message).ok()) {
    PW_LOG_ERROR("Failed to send display mode to kernel");
  }
}

void DisplayServiceV3::SendSyncToKernel() {
  const uint16_t nbm = config_.display.GetBrightness(false);
  const uint16_t aod = config_.display.GetBrightness(true);
  const uint8_t message[8] = {kKernelVersion,
                              7,
                              static_cast<uint8_t>(config_.display.GetDisplayMode()),
                              static_cast<uint8_t>(config_.display.GetPanelMode()),
                              static_cast<uint8_t>(nbm),
                              static_cast<uint8_t>(nbm >> 8),
                              static_cast<uint8_t>(aod),
                              static_cast<uint8_t>(aod >> 8)};
  if (!transport_.SendMessage(kKernelChannel, message, sizeof message).ok()) {
    PW_LOG_ERROR("Failed to send display sync info to kernel");
  }
}

// --- Read-back ---------------------------------------------------------------------

void DisplayServiceV3::StartReadBack() {
  const StaticFramebufferInfo& info = config_.framebuffer->info();
  if (pw::Status sent = SendFramebufferInfo(
          static_cast<int32_t>(info.width), static_cast<int32_t>(info.row_pixels()),
          static_cast<int32_t>(info.height), true, config_.display_control_link);
      !sent.ok()) {
    PW_LOG_ERROR("Could not send framebuffer info to AP %s", sent.str());
    return;
  }
  if (pw::Status triggered = TriggerApRender(); !triggered.ok()) {
    PW_LOG_ERROR("Could not trigger an AP render %s", triggered.str());
  }
}

pw::Status DisplayServiceV3::TriggerApRender() {
  ReleaseReadBackLock();
  if (render_subscribers_) {
    if (control_state_ != ControlState::kMcu && frame_state_ == FrameState::kIdle) {
      Post(render_subscribers_, PayloadMessage(kRenderFrameForAp, config_.framebuffer))
          .IgnoreError();
      frame_state_ = FrameState::kRequestedForAp;
      return pw::OkStatus();
    }
    PW_LOG_ERROR("Invalid control state (%u) or frame state (%u) for AP requested render",
                 static_cast<unsigned>(control_state_), static_cast<unsigned>(frame_state_));
    return pw::Status::Internal();
  }
  frame_state_ = FrameState::kReadBack;
  if (!SendFramebufferChunkToAp().ok()) {
    PW_LOG_ERROR("Could not send first chunk to AP");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

void DisplayServiceV3::ContinueReadBackAfterRender() {
  frame_state_ = FrameState::kReadBack;
  if (!SendFramebufferChunkToAp().ok()) PW_LOG_ERROR("DisplayService failed to reply to AP");
}

pw::Status DisplayServiceV3::SendFramebufferChunkToAp() {
  if (frame_state_ != FrameState::kReadBack) {
    PW_LOG_ERROR("Cannot send framebuffer to AP due to invalid frame state (%u)",
                 static_cast<unsigned>(frame_state_));
    return pw::Status::Internal();
  }
  // Armed before anything may refuse the chunk: a read-back that never gets
  // its first chunk out still ends after 0.2 s and frees the panel.
  read_back_timer_.InvokeAfter(kReadBackIdle);
  if (framebuffer_lent_) {
    PW_LOG_WARN("Framebuffer currently being sent to display");
    return pw::Status::Internal();
  }
  const StaticFramebufferInfo& info = config_.framebuffer->info();
  if (cache_.AvailableSize() == 0) {
    if (info.format != 2) {
      PW_LOG_ERROR("Framebuffer is in the wrong format");
      ResetApReadBufferState();
      return pw::Status::Internal();
    }
    ReleaseReadBackLock();
    const bool locked = config_.framebuffer_lock.TryLock();
    cache_.Renew(locked ? static_cast<const uint8_t*>(config_.framebuffer->pixels()) : nullptr,
                 info.row_bytes() * info.height);
    chunk_active_ = true;
    for (uint8_t& byte : chunk_) byte = 0;
    rle_context_ = lumet::SkRLE::ResumptionContext{};
  }
  if (cache_.AvailableData() == nullptr) {
    PW_LOG_ERROR("Failed to read cache buffer for AP");
    ResetApReadBufferState();
    return pw::Status::Internal();
  }
  if (!SendReadBufferToAp().ok()) {
    PW_LOG_ERROR("Failed to send framebuffer buffer to AP");
    ResetApReadBufferState();
    return pw::Status::Internal();
  }
  if (rle_context_.done) cache_.ConsumeData(cache_.AvailableSize());
  if (cache_.AvailableSize() == 0) ResetApReadBufferState();
  return pw::OkStatus();
}

pw::Status DisplayServiceV3::SendReadBufferToAp() {
  const StaticFramebufferInfo& info = config_.framebuffer->info();
  const lumet::SkIRect rect{0, 0, static_cast<int32_t>(info.width),
                            static_cast<int32_t>(info.height)};
  const uint32_t n = lumet::SkRLE::Encode(
      cache_.AvailableData(), info.row_bytes(), static_cast<uint16_t>(info.width),
      static_cast<uint16_t>(info.height), info.bytes_per_pixel(), rect, chunk_,
      static_cast<uint32_t>(kFramebufferChunkBytes), nullptr, &rle_context_);
  return SendFramebufferChunk(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(chunk_), n),
                              rle_context_.done, config_.display_control_link);
}

void DisplayServiceV3::ReleaseReadBackLock() {
  if (cache_.held()) config_.framebuffer_lock.Unlock();
  cache_.Reset();
}

void DisplayServiceV3::ResetApReadBufferState() {
  frame_state_ = FrameState::kIdle;
  read_back_timer_.Cancel();
  ReleaseReadBackLock();
  rle_context_ = lumet::SkRLE::ResumptionContext{};
  chunk_active_ = false;
}

}  // namespace vek::mf_services::display::v3
