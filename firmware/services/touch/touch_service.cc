// Carries touch input between the AP, the touch device and the other services. Bytes from the AP
// are checked in DoOnMessage and become messages the service posts to itself; Dispatch then does
// the work. The plain service takes bare input events. The offload variant expects a version and
// command header, asks the AP for control, and once enabled reads the device itself and reports
// the touches its filter lets through. Message types it does not handle go on to the base
// Dispatch.
#define PW_LOG_MODULE_NAME "TOUCH"

#include "vek/mf_services/touch/touch_service.h"

#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/mf_services/ap/message_service_channels.h"
#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"

namespace vek::mf_services::touch {
namespace {

using msgframework::Message;

constexpr ap::MessageService kMessageService = ap::MessageService::kTouch;
constexpr uint8_t kChannel = ap::ChannelOf(kMessageService);
constexpr uint8_t kKernelChannel = ap::ChannelOf(ap::MessageService::kTouchK);

constexpr ServiceId kBrightnessServiceId = kBrightnessService;
constexpr uint8_t kFingerDown = 1;
constexpr uint8_t kFingerUp = 2;

}  // namespace

// The gesture code is the index, so the order of the names must follow the codes: 3 gives "Swipe
// left" and 9 "Invalid". Codes from 10 up give "Unknown", so the result can be logged without a
// null check.
const char* GetGestureName(uint8_t gesture) {
  static constexpr const char* kNames[] = {
      "Motion",          "Palm",     "Tap",        "Swipe left",
      "Swipe right",     "Swipe up", "Swipe down", "Water mode enter",
      "Water mode exit", "Invalid"};
  return gesture < sizeof(kNames) / sizeof(kNames[0]) ? kNames[gesture] : "Unknown";
}

// ---- TouchEventDispatcher ----

pw::Status TouchEventDispatcher::HandleTouchInputEvent(const InputMessage& message) {
  PW_LOG_DEBUG("handle input event, type: %u, key %u, value %u", message.type,
               static_cast<unsigned>(message.code), static_cast<unsigned>(message.value));
  switch (message.type) {
    case 0:
    case 3:
      return pw::OkStatus();
    case 1:
      return DispatchTouchKeyEvent(message.code, message.value);
    default:
      return pw::Status::InvalidArgument();
  }
}

pw::Status TouchEventDispatcher::DispatchTouchKeyEvent(uint32_t code, int32_t value) {
  // A palm key with value 1 posts kPalmDown to the brightness service. The same key with value 0,
  // or a different key, is still answered with OK, and so is a failed post.
  if (code == kPalmKey && value == 1) {
    sender_.Post(kBrightnessServiceId, Message(messages::brightness::kPalmDown)).IgnoreError();
  }
  return pw::OkStatus();
}

// ---- TouchFilterController ----

int TouchFilterController::FilterTouch(const TouchPoints& points) {
  // Both flags must be set for a touch to be dropped, so the lock setting alone filters nothing. A
  // return of 1 makes HandleTouchEvent withhold the report.
  if (!enabled_ || !touch_lock_) return 0;
  ++filtered_count_;
  PW_LOG_INFO("Filter %s event by %s. (Total filtered: %u)", GetGestureName(points.gesture),
              "Touch lock", static_cast<unsigned>(filtered_count_));
  return 1;
}

void TouchFilterController::OnTouchLockSettingChanged(bool lock) {
  PW_LOG_INFO("Touch Lock %s", lock ? "Enabled" : "Disabled");
  touch_lock_ = lock;
}

// ---- TouchService ----

pw::Status TouchService::SendToAp(const uint8_t* bytes, uint32_t size) {
  return transport_.SendMessage(kChannel, bytes, size);
}

void TouchService::ReportDisplayModeToTouchKernel(hardware::display::DisplayMode mode) {
  if (!config_.report_display_mode) return;
  // This is sent on kKernelChannel directly, since SendToAp is bound to kChannel. The mode is
  // narrowed to one byte, so its values have to fit in 0 to 255.
  const uint8_t message[3] = {protocol::kVersion, protocol::kKernelDisplayMode,
                              static_cast<uint8_t>(mode)};
  transport_.SendMessage(kKernelChannel, message, sizeof message).IgnoreError();
}

pw::Status TouchService::OnInputMessage(const uint8_t* bytes, uint32_t size) {
  if (size != sizeof(InputMessage)) {
    PW_LOG_ERROR("OnInputMessage: Invalid msg_size=%d", static_cast<int>(size));
    return pw::Status::InvalidArgument();
  }
  InputMessage message;
  // Copied because the buffer may not be aligned for InputMessage (the offload variant passes data
  // + 2) and because the posted message is handled after this call.
  std::memcpy(&message, bytes, sizeof message);
  PostPrivate(Message(msg::kTouchInputEvent,
                      Message::Payload(new Message::TypedPayload<InputMessage>(message))))
      .IgnoreError();
  return pw::OkStatus();
}

pw::Status TouchService::DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) {
  if (channel != kChannel) {
    PW_LOG_ERROR("DoOnMessage: Invalid message id = %d (expected %d)", channel, kChannel);
    return pw::Status::Unimplemented();
  }
  if (size != sizeof(InputMessage)) {
    PW_LOG_ERROR("DoOnMessage: Invalid message size = %d (expected %d)", static_cast<int>(size),
                 static_cast<int>(sizeof(InputMessage)));
    return pw::Status::InvalidArgument();
  }
  return OnInputMessage(data, size);
}

void TouchService::Dispatch(const Message* message) {
  switch (message->Type()) {
    case msg::kTouchDisplayModeChanged:
      ReportDisplayModeToTouchKernel(static_cast<hardware::display::DisplayMode>(message->Value()));
      return;
    case msg::kTouchInputEvent:
      if (message->Kind() == Message::PayloadKind::kPayload &&
          message->GetPayload().get() != nullptr) {
        dispatcher_.HandleTouchInputEvent(message->PayloadAs<InputMessage>()).IgnoreError();
      }
      return;
    default:
      PW_LOG_WARN("Dispatch: received an unknown message, Type = 0x%x", message->Type());
      return;
  }
}

// ---- TouchServiceOffload ----

TouchServiceOffload::TouchServiceOffload(const Config& config, ap::PellakTransport& transport,
                                         device::palvine::touch::RM6D031Touch& device,
                                         bool wait_for_ap)
    : TouchService(config, transport),
      device_(device),
      request_timer_([this](chrono::SteadyClock::time_point) {
        // The timer just posts, so the request count and the offloaded flag are handled in
        // Dispatch and not in the timer's context.
        PostPrivate(Message(msg::kTouchRequestControl)).IgnoreError();
      }),
      wait_for_ap_(wait_for_ap) {}

void TouchServiceOffload::Setup() {
  PW_LOG_INFO("TouchService starting");
  // The listener is added before the settings request so that the reply finds a receiver; a failed
  // registration stops the program. With wait_for_ap_ set no request timer starts, and control
  // comes when an enable message arrives.
  PW_CHECK_OK(transport_.AddMessageListener(kMessageService, this));
  if (!wait_for_ap_) request_timer_.InvokeAfter(kRequestInterval);
  const uint8_t request[2] = {protocol::kVersion, protocol::kSettings};
  SendToAp(request, sizeof request).IgnoreError();
}

pw::Status TouchServiceOffload::DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) {
  if (channel != kChannel) {
    PW_LOG_ERROR("DoOnMessage: Invalid message id = %d (expected %d)", channel, kChannel);
    return pw::Status::Unimplemented();
  }
  if (size < 2) {
    PW_LOG_ERROR("DoOnMessage: Message too short to contain header (size=%zu)",
                 static_cast<size_t>(size));
    return pw::Status::DataLoss();
  }
  if (data[0] != protocol::kVersion) {
    PW_LOG_ERROR("Receive message of unsupported version=%d (expect=%d)", data[0],
                 protocol::kVersion);
    return pw::Status::Unimplemented();
  }
  switch (data[1]) {
    case protocol::kInputEvent:
      // kInputEventBytes counts the two header bytes as well: OnInputMessage gets size - 2 and
      // compares that with sizeof(InputMessage).
      if (size != protocol::kInputEventBytes) return pw::Status::InvalidArgument();
      return OnInputMessage(data + 2, size - 2);
    case protocol::kOffloadEnable:
      PostPrivate(Message(msg::kTouchOffloadEnable)).IgnoreError();
      return pw::OkStatus();
    case protocol::kOffloadDisable:
      PostPrivate(Message(msg::kTouchOffloadDisable)).IgnoreError();
      return pw::OkStatus();
    case protocol::kSettings:
      // This check must come before data[2] is read, as the header check covers just two bytes. A
      // nonzero byte there turns the lock on.
      if (size != protocol::kSettingsBytes) return pw::Status::InvalidArgument();
      PostPrivate(Message(data[2] != 0 ? msg::kTouchLockOn : msg::kTouchLockOff)).IgnoreError();
      return pw::OkStatus();
    default:
      PW_LOG_ERROR("DoOnMessage: Received unexpected command type %d", data[1]);
      return pw::Status::InvalidArgument();
  }
}

// A device error is logged but does not stop the handover: the service still counts itself as not
// offloaded. The timer is not restarted here, so no new request for control follows from this
// call.
void TouchServiceOffload::Disable() {
  PW_LOG_INFO("Received OffloadDisable message");
  request_timer_.Cancel();
  if (pw::Status disabled = device_.Disable(); !disabled.ok()) {
    PW_LOG_ERROR("Failed to disable touch device: %s", disabled.str());
  }
  offloaded_ = false;
  filter_.Disable();
}

void TouchServiceOffload::Enable() {
  PW_LOG_INFO("Received OffloadEnable message");
  // The callback is set before the device is enabled, so an early interrupt already has a handler.
  // If enabling fails, the early return leaves a running request timer alone and the requests go
  // on.
  device_.SetIrqCallback([this](void*) { OnTouchInterrupt(); }, nullptr);
  if (pw::Status enabled = device_.Enable(); !enabled.ok()) {
    PW_LOG_ERROR("Failed to enable touch device: %s", enabled.str());
    return;
  }
  offloaded_ = true;
  request_timer_.Cancel();
  request_count_ = 0;
  filter_.Enable();
}

void TouchServiceOffload::RequestControl() {
  // A request posted just before Enable cancelled the timer can still arrive, and this check drops
  // it.
  if (offloaded_) {
    PW_LOG_INFO("Touch is already offloaded");
    return;
  }
  PW_LOG_INFO("Start to ask AP for the control");
  const uint8_t request[2] = {protocol::kVersion, protocol::kRequestControl};
  SendToAp(request, sizeof request).IgnoreError();
  // Requests repeat until Enable cancels the timer or the count reaches the limit. With a limit of
  // 3, the first two calls rearm the timer and the third logs the warning. Enable sets the count
  // back to zero.
  ++request_count_;
  if (request_count_ < kMaxControlRequests) {
    request_timer_.InvokeAfter(kRequestInterval);
  } else {
    PW_LOG_WARN("Touch AP didn't respond to the enable request\n");
  }
}

void TouchServiceOffload::HandleTouchEvent(const TouchData& data) {
  const uint8_t gesture = data.points.gesture;
  if (gesture == static_cast<uint8_t>(GestureType::kInvalid)) {
    PW_LOG_WARN("Unknown gesture received: %d", gesture);
    return;
  }
  if (gesture >= 1 && gesture <= 8) PW_LOG_INFO("%s received.", GetGestureName(gesture));
  // The count is capped at kMaxFingers to keep the index inside the event array. The loop serves
  // the debug log and does not change the report.
  const size_t count =
      std::min<size_t>(data.points.finger_count, device::palvine::touch::kMaxFingers);
  for (size_t i = 0; i < count; ++i) {
    if (data.points.event[i] == kFingerDown) {
      PW_LOG_DEBUG("Finger down received on slot %d", static_cast<int>(i));
    } else if (data.points.event[i] == kFingerUp) {
      PW_LOG_DEBUG("Finger up received on slot %d", static_cast<int>(i));
    }
  }
  if (filter_.FilterTouch(data.points) != 0) return;
  uint8_t report[protocol::kTouchReportBytes];
  report[0] = protocol::kVersion;
  report[1] = protocol::kTouchReport;
  // TouchData follows the two header bytes as raw memory, so kTouchReportBytes must cover 2 +
  // sizeof data, and a change to that struct changes what the AP receives.
  std::memcpy(report + 2, &data, sizeof data);
  SendToAp(report, sizeof report).IgnoreError();
}

void TouchServiceOffload::Dispatch(const Message* message) {
  switch (message->Type()) {
    case msg::kTouchOffloadDisable:
    case input_offload::arbitration::kI2cBusToAp:
      Disable();
      return;
    case msg::kTouchOffloadEnable:
    case input_offload::arbitration::kI2cBusToMcu:
      Enable();
      return;
    case msg::kTouchInterrupt: {
      pw::Result<TouchData> data = device_.ReadTouchData();
      if (!data.ok()) {
        PW_LOG_ERROR("Failed to read touch data: %s", data.status().str());
        return;
      }
      HandleTouchEvent(*data);
      return;
    }
    case msg::kTouchRequestControl:
      RequestControl();
      return;
    case msg::kTouchLockOn:
      filter_.OnTouchLockSettingChanged(true);
      return;
    case msg::kTouchLockOff:
      filter_.OnTouchLockSettingChanged(false);
      return;
    // These types need no work; listing them keeps them away from the base's unknown-message
    // warning.
    case msg::kTouchReserved:
    case msg::kTouchGssClientReady:
      return;
    default:
      TouchService::Dispatch(message);
      return;
  }
}

}  // namespace vek::mf_services::touch
