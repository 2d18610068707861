// Carries side button motion to the application processor and obeys the commands that come back.
// DoOnMessage checks the raw bytes and posts them as typed messages; Dispatch then changes the
// driver and the service state. An interrupt takes the same queue, where Dispatch wakes the
// reader, and OnReadTask calls ReadReport until the driver has no more motion. What Dispatch and
// the reader share, such as the debounce and the display mode, is atomic.
#define PW_LOG_MODULE_NAME "[pat9xxx OFFLD]"

#include "vek/mf_services/rsb/rsb_service.h"

#include <chrono>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "pw_thread/thread.h"
#include "vek/chrono/steady_clock.h"
#include "vek/mf_services/ap/message_service_channels.h"
#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"

namespace vek::mf_services::rsb {
namespace {

using hardware::display::DisplayMode;
using msgframework::Message;

constexpr ap::MessageService kMessageService = ap::MessageService::kRsb;
constexpr uint8_t kChannel = ap::ChannelOf(kMessageService);

// Copies with memcpy because the bytes may not be aligned for T. The caller must have checked that
// sizeof(T) bytes are there.
template <typename T>
Message PayloadMessage(MessageType type, const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return Message(type, Message::Payload(new Message::TypedPayload<T>(value)));
}

// T has to be the type that was posted under this message type. Null means the message carries no
// payload, and the caller then skips that step.
template <typename T>
const T* PayloadOf(const Message& message) {
  if (message.Kind() != Message::PayloadKind::kPayload || message.GetPayload().get() == nullptr) {
    return nullptr;
  }
  return &message.PayloadAs<T>();
}

}  // namespace

Rsb::Rsb(ap::PellakTransport& transport, device::palvine::rsb::Rsb& driver,
         const pw::thread::Options* reader_options)
    : Service(kServiceId, "Rsb"),
      transport_(transport),
      driver_(driver),
      reader_options_(reader_options) {}

void Rsb::Setup() {
  PW_LOG_INFO("RSB offload service starting...");
  // The callbacks capture this, so the service must outlive the driver's use of them. They have no
  // one to report to, hence the ignored post result.
  driver_.SetIrqCallback([this](void*) { PostPrivate(Message(msg::kRsbInterrupt)).IgnoreError(); },
                         nullptr);
  driver_.SetI2cErrorCallback([this] { PostPrivate(Message(msg::kRsbI2cError)).IgnoreError(); });
  // Without the listener no command would arrive, so a failed registration halts the firmware
  // here.
  PW_CHECK_OK(transport_.AddMessageListener(kMessageService, this));
  if (reader_options_ != nullptr) {
    // The thread is detached and its loop never ends, so the service must live as long as the
    // thread does.
    pw::thread::DetachedThread(*reader_options_, [this] { OnReadTask(); });
  }
}

pw::Status Rsb::DoOnMessage(uint8_t, const uint8_t* data, uint32_t size) {
  // The version and the command type take one byte each and are read below without another check.
  if (size < 2) {
    PW_LOG_ERROR("DoOnMessage: Invalid msg_size=%d", static_cast<int>(size));
    return pw::Status::InvalidArgument();
  }
  if (data[0] != protocol::kVersion) {
    PW_LOG_ERROR("Receieved command of unsupported version=%d (expect=%d)", data[0],
                 protocol::kVersion);
    return pw::Status::Unimplemented();
  }
  // The needed sizes count the whole message with its two leading bytes: an ack is 2 + 4 = 6.
  const auto too_short = [size](const char* name, size_t needed) {
    if (size >= needed) return false;
    PW_LOG_ERROR("DoOnMessage: Invalid msg_size=%d for %s, expected at least %d",
                 static_cast<int>(size), name, static_cast<int>(needed));
    return true;
  };
  const uint8_t* body = data + 2;
  switch (data[1]) {
    case protocol::kRsbEventAck:
      if (too_short("kRsbEventAck", protocol::kEventAckBytes)) return pw::Status::InvalidArgument();
      return PostPrivate(PayloadMessage<MotionAckMessage>(msg::kRsbEventAckReceived, body));
    case protocol::kRsbEnableOffload:
      // Eight bytes are 2 of header, 2 of padding and two 16-bit sensitivities, which are read
      // from offset 4.
      if (too_short("kRsbEnableOffload", protocol::kEnableOffloadBytes)) {
        return pw::Status::InvalidArgument();
      }
      // Two bytes of padding keep the sensitivities aligned.
      return PostPrivate(
          PayloadMessage<InputOffloadEnableMessage>(msg::kRsbEnableOffloadRequest, data + 4));
    case protocol::kRsbDisableOffload:
      return PostPrivate(Message(msg::kRsbDisableOffloadRequest));
    case protocol::kRsbDriverOpened:
      return PostPrivate(Message(msg::kRsbDriverOpenedNotice));
    case protocol::kRsbDriverClosed:
      return PostPrivate(Message(msg::kRsbDriverClosedNotice));
    case protocol::kSetDebounceTimeOut:
      if (too_short("kSetDebounceTimeOut", protocol::kSetDebounceBytes)) {
        return pw::Status::InvalidArgument();
      }
      // The timeout is a single byte, so the AP can set 0 to 255 ms.
      return PostPrivate(Message(msg::kRsbSetDebounceTimeout, body[0]));
    case protocol::kRsbDisplaySuspend:
      return PostPrivate(Message(msg::kRsbDisplaySuspendNotice));
    case protocol::kRsbDisplayResume:
      return PostPrivate(Message(msg::kRsbDisplayResumeNotice));
    default:
      PW_LOG_ERROR("DoOnMessage: Invalid command type = %d", data[1]);
      return pw::Status::InvalidArgument();
  }
}

// A failure is only logged and the caller carries on, so offload_enabled_ tells what was asked
// for, not whether the driver obeyed.
void Rsb::EnableDriver() {
  if (pw::Status enabled = driver_.Enable(); !enabled.ok()) {
    PW_LOG_ERROR("Failed to enable the RSB driver: %s", enabled.str());
  }
}

void Rsb::DisableDriver() {
  if (pw::Status disabled = driver_.Disable(); !disabled.ok()) {
    PW_LOG_ERROR("Failed to disable the RSB driver: %s", disabled.str());
  }
}

void Rsb::Dispatch(const Message* message) {
  switch (message->Type()) {
    case msg::kRsbInterrupt:
      // Several releases before the reader wakes merge into one. No motion is lost by that,
      // because the reader goes on until the driver has none left.
      reader_notification_.release();
      return;
    case msg::kRsbI2cError:
      PW_LOG_ERROR("I2C Error received!");
      return;
    // Sets the sensitivities and the state but does not switch the driver on. EnableDriver runs
    // when the arbiter gives the bus, or on an opened notice while offload_enabled_ is set.
    case msg::kRsbEnableOffloadRequest: {
      PW_LOG_INFO("Enable RSB offload request received from AP");
      if (const auto* enable = PayloadOf<InputOffloadEnableMessage>(*message)) {
        driver_.SetRsbSensitivity(enable->rsb_sensitivity);
        driver_.SetWakeSensitivity(enable->wake_sensitivity);
      }
      driver_state_ = DriverState::kOpened;
      offload_enabled_ = true;
      // The count starts again with each enable request from the AP; the arbiter's grant below
      // leaves it alone.
      dropped_reports_ = 0;
      return;
    }
    // Losing the bus is handled just like a request from the AP. With offload_enabled_ false,
    // later opened, closed, suspend and resume notices no longer reach the driver.
    case msg::kRsbDisableOffloadRequest:
    case input_offload::arbitration::kI2cBusToAp:
      PW_LOG_INFO("Disable RSB offload request received");
      offload_enabled_ = false;
      DisableDriver();
      return;
    // Acks are accepted and dropped: no report waits for one or is sent again.
    case msg::kRsbEventAckReceived:
      return;
    case msg::kRsbDriverOpenedNotice:
      driver_state_ = DriverState::kOpened;
      PW_LOG_INFO("Kernel reported device driver Opened");
      // Outside offload the notice only updates driver_state_ and leaves the hardware alone.
      if (offload_enabled_) EnableDriver();
      return;
    case msg::kRsbDriverClosedNotice:
      driver_state_ = DriverState::kClosed;
      PW_LOG_INFO("Kernel reported device driver Closed");
      if (offload_enabled_) DisableDriver();
      return;
    case msg::kRsbSetDebounceTimeout:
      // The reader loads this before each pause, so a new value applies from the next one and does
      // not shorten a sleep already begun.
      debounce_ms_ = message->Value();
      PW_LOG_INFO("Debounce Timeout set to %u", static_cast<unsigned>(message->Value()));
      return;
    case msg::kRsbDisplaySuspendNotice:
      PW_LOG_INFO("Received display suspend notif from Kernel");
      // Outside offload the notice is ignored entirely, and display_mode_ keeps its value too.
      if (offload_enabled_) {
        display_mode_ = DisplayMode::kOff;
        driver_.HandleDisplaySuspend();
      }
      return;
    case msg::kRsbDisplayResumeNotice:
      PW_LOG_INFO("Received display resume notif from Kernel");
      if (offload_enabled_) {
        display_mode_ = DisplayMode::kOn;
        driver_.HandleDisplayResume();
      }
      return;
    // Start and stop are only logged; gss_filter_ does not change here.
    case msg::kRsbGssStart:
      PW_LOG_INFO("Received GSS activation notification");
      return;
    case msg::kRsbGssStop:
      PW_LOG_INFO("Received GSS disable notification");
      return;
    case msg::kRsbDisplayModeChanged:
      // Unlike the suspend and resume notices, this updates the mode whether or not offload is
      // enabled.
      display_mode_ = static_cast<DisplayMode>(message->Value());
      PW_LOG_INFO("Received Display mode change event; mode changed to %s",
                  hardware::display::DisplayModeToString(display_mode_.load()));
      return;
    case input_offload::arbitration::kI2cBusToMcu:
      PW_LOG_INFO("Enable RSB offload request received from arbiter");
      // The grant counts as opened even if the last notice from the kernel said closed.
      driver_state_ = DriverState::kOpened;
      EnableDriver();
      offload_enabled_ = true;
      return;
    default:
      return;
  }
}

bool Rsb::ReadReport() {
  // Checked before a number is taken, so an empty pass leaves no gap in the indices.
  if (!driver_.IsMotionDataAvailable()) return false;
  const uint32_t number = sequence_.fetch_add(1);
  // The first report has index 0, the hundredth 99, and the next one 0 again, overwriting the
  // oldest time in the ring.
  const uint32_t index = number % kRingSize;
  ring_[index] = static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
  const int16_t motion = static_cast<int16_t>(driver_.ReadMotionData());
  const DisplayMode mode = display_mode_.load();
  // While gss_filter_ is true, as it is from the start, the display mode does not matter and the
  // report goes on to be sent.
  if (!gss_filter_.load() && mode != DisplayMode::kOn && mode != DisplayMode::kHbm) {
    dropped_reports_.fetch_add(1);
    // The motion was read even though nothing is sent, so the caller has to go on draining.
    return true;
  }
  // The unsigned copy keeps the bit pattern for the shifts below, which write the low byte first.
  // A motion of -2 becomes 0xFFFE and is sent as FE FF.
  const uint16_t raw_motion = static_cast<uint16_t>(motion);
  const uint8_t report[protocol::kMotionEventBytes] = {protocol::kVersion,
                                                       protocol::kRsbMotionEvent,
                                                       static_cast<uint8_t>(index),
                                                       static_cast<uint8_t>(index >> 8),
                                                       static_cast<uint8_t>(index >> 16),
                                                       static_cast<uint8_t>(index >> 24),
                                                       static_cast<uint8_t>(raw_motion),
                                                       static_cast<uint8_t>(raw_motion >> 8),
                                                       0,
                                                       0};
  // A failed send is not retried and does not raise dropped_reports_; its index stays used.
  transport_.SendMessage(kChannel, report, sizeof report).IgnoreError();
  return true;
}

void Rsb::OnReadTask() {
  while (true) {
    // Blocks until Dispatch handles an interrupt. One that comes during the inner loop is kept,
    // and costs at most an extra pass that finds nothing.
    reader_notification_.acquire();
    while (ReadReport()) {
      // The pause follows the last report too, so motion that builds up meanwhile is read without
      // a new interrupt. At 16 ms this allows about 62 reports a second; for_at_least rounds up,
      // so the pause is never shorter than set.
      pw::this_thread::sleep_for(
          pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(debounce_ms_.load())));
    }
  }
}

}  // namespace vek::mf_services::rsb
