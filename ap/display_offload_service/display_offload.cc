/*
 * Runs the host side of display offload: client calls become Halv3McuMessage packets on one of two
 * transports, display control or render, and the MCU's answers return through one dispatcher per
 * transport. Both dispatchers hold mutex_ while a handler finds the waiting callback or session
 * and answers it, so a request stores its callback before it sends. diagnostics_mutex_ guards the
 * replies a caller blocks on; where both locks are held, mutex_ is taken first. The mux file
 * selects whether the MCU or the AP has the display.
 */
#include "display_offload_service/display_offload.h"

#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "android-base/properties.h"
#include "binder_ndk/statistics.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

constexpr char kTag[] = "display_offload";

#define DO_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

ndk::ScopedAStatus Exception(binder_exception_t code) {
  return ndk::ScopedAStatus::fromExceptionCode(code);
}

void CopyRect(const aidl_do::RectF& from, halv3::RectF* to) {
  to->set_bottom(from.bottom);
  to->set_left(from.left);
  to->set_right(from.right);
  to->set_top(from.top);
}

}  // namespace

// The result reports serialization only, not what Write returns. The text in `what` is used for
// the log line alone.
bool SendMessage(DisplayOffloadTransport& transport, const Halv3McuMessage& message,
                 const char* what) {
  std::vector<std::byte> bytes(message.ByteSizeLong());
  if (!message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()))) {
    DO_LOG(ERROR, "Failed to serialize %s message", what);
    return false;
  }
  transport.Write(std::move(bytes));
  return true;
}

// Used for texts shown to clients, so a status this build doesn't know still gets a printable
// name.
const char* StatusName(int status) {
  switch (status) {
    case halv3::SUCCESS:
      return "SUCCESS";
    case halv3::FAILURE_UNKNOWN:
      return "FAILURE_UNKNOWN";
    default:
      return "UNDEFINED";
  }
}

aidl_do::RendererInfo FillRendererInfo(const halv3::RendererInfo& info) {
  aidl_do::RendererInfo out;
  const int type = info.renderer_type();
  // The MCU numbers renderers 1 to 5 and the AIDL enum 0 to 4, so 1 becomes 0 and 5 becomes 4.
  // Anything else, such as 0 or 9, becomes 2. requestRenderSession applies the opposite shift.
  out.rendererType = static_cast<aidl_do::RendererType>(type >= 1 && type <= 5 ? type - 1 : 2);
  out.maximumHeaderSizeBytes = info.maximum_header_size_bytes();
  out.version = info.version();
  for (const halv3::StringEntry& entry : info.capabilities()) {
    out.capabilities.putString(entry.key(), entry.value());
  }
  for (const halv3::BoolEntry& entry : info.feature_flags()) {
    out.featureFlags.putBoolean(entry.key(), entry.value());
  }
  return out;
}

// --------------------------------------------------------------- RenderSession

RenderSession::RenderSession(int32_t session_id, DisplayOffloadTransport& render_transport,
                             std::shared_ptr<aidl_do::IRenderSessionMessageReceiver> receiver,
                             std::shared_ptr<aidl_do::IRenderSessionFailure> failure_callback,
                             CloseFunction close_function)
    : session_id_(session_id),
      render_transport_(render_transport),
      receiver_(std::move(receiver)),
      failure_callback_(std::move(failure_callback)),
      close_function_(std::move(close_function)) {}

// Puts the session id on the message, so the callers fill in only the type and their parameters. A
// message that can't be serialized reaches the client as EX_SERVICE_SPECIFIC.
ndk::ScopedAStatus RenderSession::Send(Halv3McuMessage& message, const char* what) {
  message.set_session_id(session_id_);
  if (!SendMessage(render_transport_, message, what)) return Exception(EX_SERVICE_SPECIFIC);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus RenderSession::setEligibility(aidl_do::IRenderSession::Eligibility eligibility) {
  DO_LOG(INFO, "RenderSession::setEligibility for session %d", session_id_);
  const int value = static_cast<int>(eligibility);
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_SESSION_ELIGIBILITY);
  // AIDL's 0 to 2 go out as 1 to 3, and any other value goes out as 0. So 2 is sent as 3, and 7 is
  // sent as 0.
  message.mutable_set_session_eligibility_params()->set_eligibility(
      static_cast<halv3::Eligibility>(value >= 0 && value <= 2 ? value + 1 : 0));
  return Send(message, "SET_SESSION_ELIGIBILITY");
}

ndk::ScopedAStatus RenderSession::setBoundingBox(const aidl_do::RectF& box) {
  DO_LOG(INFO, "RenderSession::setBoundingBox for session %d", session_id_);
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_SESSION_BOUNDING_BOX);
  CopyRect(box, message.mutable_set_session_bounding_box_params()->mutable_bounding_box());
  return Send(message, "SET_SESSION_BOUNDING_BOX");
}

ndk::ScopedAStatus RenderSession::setZOrder(int32_t z_order) {
  DO_LOG(INFO, "RenderSession::setZOrder for session %d", session_id_);
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_SESSION_Z_ORDER);
  message.mutable_set_session_z_order_params()->set_z_order(z_order);
  return Send(message, "SET_SESSION_Z_ORDER");
}

// Tells the MCU first and then drops the session from the service through close_function_. If the
// message can't be built the session stays registered, so close() can be called again.
ndk::ScopedAStatus RenderSession::close() {
  DO_LOG(INFO, "RenderSession::close for session %d", session_id_);
  Halv3McuMessage message;
  message.set_message_type(halv3::CLOSE_SESSION);
  ndk::ScopedAStatus status = Send(message, "CLOSE_SESSION");
  if (status.isOk() && close_function_) close_function_(session_id_);
  return status;
}

// Called by DisplayOffload once a message is complete, either straight from a header without
// payload or after the last chunk.
void RenderSession::OnRenderSessionMessageFromMcu(const std::string& header,
                                                  const std::vector<uint8_t>& payload) {
  DeliverMessageFromMcu(session_id_, receiver_, header, payload);
}

void RenderSession::OnSessionFailed(const halv3::SessionFailedParams& params) {
  // The client gets one text with the reason number appended: "lost" with reason 3 becomes "lost
  // (3)".
  const std::string text = params.message_string() + " (" + std::to_string(params.reason()) + ")";
  DO_LOG(ERROR, "Session %d failed %s", session_id_, text.c_str());
  // The failure listener is optional in a session request, so it may be null here.
  if (failure_callback_) failure_callback_->onFailed(text);
}

// -------------------------------------------------------------- DisplayOffload

DisplayOffload::DisplayOffload(std::unique_ptr<DisplayOffloadTransport> display_control_transport,
                               std::unique_ptr<DisplayOffloadTransport> render_transport,
                               DisplayConfig* display_config, std::unique_ptr<DelayedRunner> runner)
    : display_control_handler_(
          [this](const Halv3McuMessage& message) { OnDisplayControlMessage(message); }),
      render_handler_([this](const Halv3McuMessage& message) { OnRenderSessionMessage(message); }),
      runner_(runner != nullptr ? std::move(runner) : std::make_unique<ThreadDelayedRunner>()),
      display_control_transport_(std::move(display_control_transport)),
      render_transport_(std::move(render_transport)),
      display_config_(display_config != nullptr ? display_config : &DisplayConfig::GetInstance()) {
  // The handlers are attached before Open(), so no packet can arrive on a link that has nobody to
  // take it.
  display_control_transport_->SetMessageHandler(&display_control_handler_);
  render_transport_->SetMessageHandler(&render_handler_);
  // These lambdas capture nothing, so they don't depend on this object being alive when a write
  // completes.
  display_control_transport_->SetWriteCompletionCallback(
      [](pw::Status status, const std::vector<std::byte>&) {
        DO_LOG(ERROR, "Write to display control channel failed: %s", status.str());
      });
  render_transport_->SetWriteCompletionCallback(
      [](pw::Status status, const std::vector<std::byte>&) {
        DO_LOG(ERROR, "Write to render session channel failed: %s", status.str());
      });
  display_control_transport_->Open();
  render_transport_->Open();
}

// The order matters: the display goes back to the AP while the mux file is still open, the worker
// is joined, and only then are the transports torn down.
DisplayOffload::~DisplayOffload() {
  if (mux_fd_ >= 0) {
    setDisplayMuxToAp();
    ::close(mux_fd_);
    // Marks the file as closed, so a later mux call logs and returns false instead of writing to a
    // descriptor number that may have been reused.
    mux_fd_ = -1;
  }
  // A waiting statistics worker ends at once instead of at its time-out.
  std::thread worker;
  {
    // The thread is moved out under the lock but joined after its release, so a worker that wants
    // mutex_ can't be blocked by the join.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    worker = std::move(cycle_stats_worker_);
  }
  cycle_stats_wake_.notify_all();
  // No worker may have been started, and joining such a thread object would throw.
  if (worker.joinable()) worker.join();
  // The transports close their links and stop their dispatch threads before
  // the handlers they call go.
  render_transport_.reset();
  display_control_transport_.reset();
}

// Only the mux file is essential: without it the result is false. A missing display table or an
// unsent time reference is logged and start-up goes on, with setBrightnessConfig refusing work
// until a table is loaded.
bool DisplayOffload::Initialize(const std::string& mux_file_path) {
  if (mux_file_path.empty()) {
    DO_LOG(ERROR, "mux_file_path is empty. Cannot initialize DisplayOffload HAL");
    return false;
  }
  const int fd = vek::pathroot::Open(mux_file_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    DO_LOG(ERROR, "Failed to open display mux file: %d", errno);
    return false;
  }
  // Has to be stored before setDisplayMuxToAp(), which writes through this member. The service
  // thus starts with the display on the AP side.
  mux_fd_ = fd;
  setDisplayMuxToAp();
  if (!display_config_->initialize()) DO_LOG(ERROR, "Failed to initialize display config");
  if (!SendTimeReference()) DO_LOG(ERROR, "Failed to send time reference to MCU");
  return true;
}

namespace {

// One write of the two bytes; errno tells why it failed.
bool WriteMux(int fd, const char* text) {
  ssize_t written;
  do {
    // Offset 0 makes each write start at the beginning of the file, however many went before;
    // plain write() would move on by two bytes each time.
    written = ::pwrite(fd, text, 2, 0);
  } while (written < 0 && errno == EINTR);
  // A write of only one byte counts as a failure too.
  return written == 2;
}

}  // namespace

// Called while display control begins, before BEGIN_DISPLAY_CONTROL is sent. The result is false
// when the file was never opened or the write failed.
bool DisplayOffload::setDisplayMuxToMcu() {
  if (mux_fd_ < 0) {
    DO_LOG(ERROR, "setDisplayMuxToMcu called with invalid mux_fd_");
    return false;
  }
  if (!WriteMux(mux_fd_, "0\n")) {
    DO_LOG(ERROR, "Failed to write to display mux file to 0 (MCU), error: %d (%s)", errno,
           std::strerror(errno));
    return false;
  }
  DO_LOG(INFO, "Set display mux select to 0 (MCU)");
  return true;
}

// The way back to the AP, used at start-up, on the end-of-control response, in reset() and on
// destruction.
bool DisplayOffload::setDisplayMuxToAp() {
  if (mux_fd_ < 0) {
    DO_LOG(ERROR, "setDisplayMuxToAp called with invalid mux_fd_");
    return false;
  }
  if (!WriteMux(mux_fd_, "1\n")) {
    DO_LOG(ERROR, "Unable to set display mux select to 1 (AP), error: %d (%s)", errno,
           std::strerror(errno));
    return false;
  }
  DO_LOG(INFO, "Set display mux select to 1 (AP)");
  return true;
}

std::string StateText(const aidl_do::DisplayControlState& state) {
  std::string mode;
  switch (state.displayPowerMode) {
    case aidl_do::DisplayPowerMode::OFF:
      mode = "OFF";
      break;
    case aidl_do::DisplayPowerMode::DOZE:
      mode = "DOZE";
      break;
    case aidl_do::DisplayPowerMode::ON:
      mode = "ON";
      break;
    default:
      mode = std::to_string(static_cast<int>(state.displayPowerMode));
      break;
  }
  return "DisplayControlState{displayBrightness: " + std::to_string(state.displayBrightness) +
         ", displayPowerMode: " + mode + "}";
}

// Sends the ramp settings ahead of each hand-over to the MCU. Apart from the two fade times they
// are fixed here.
void DisplayOffload::SendBrightnessRampConfig() {
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_BRIGHTNESS_RAMP_CONFIG);
  halv3::SetBrightnessRampConfigParams* params =
      message.mutable_set_brightness_ramp_config_params();
  const auto ramp = [](halv3::BrightnessTransitionRampConfig* config, uint32_t up1, uint32_t up2,
                       uint32_t down1, uint32_t down2, uint32_t threshold) {
    // The arguments land in f1 to f5 in order, so for aod f1 is 400 and f5 is 200. The nbm ramp
    // differs from it only in f1 and f2.
    config->set_f1(up1);
    config->set_f2(up2);
    config->set_f3(down1);
    config->set_f4(down2);
    config->set_f5(threshold);
  };
  ramp(params->mutable_aod(), 400, 800, 1200, 2000, 200);
  ramp(params->mutable_nbm(), 100, 200, 1200, 2000, 200);
  // The fade times are read from system properties on each call, with 300 used when a property is
  // unset or not a number. A changed property takes effect at the next begin request.
  params->mutable_fade_config()->set_f1(static_cast<uint32_t>(
      android::base::GetIntProperty("vendor.display.brightness.fade_in_ramp_ms", 300)));
  params->mutable_fade_config()->set_f2(static_cast<uint32_t>(
      android::base::GetIntProperty("vendor.display.brightness.fade_out_ramp_ms", 300)));
  params->set_f4(2000);
  if (SendMessage(*display_control_transport_, message, "SET_BRIGHTNESS_RAMP_CONFIG")) {
    DO_LOG(INFO, "sendBrightnessRampConfig sent to data link");
  }
}

// Hands the display to the MCU in fixed steps: claim the callback slot, send the ramp settings,
// switch the mux, then send BEGIN_DISPLAY_CONTROL with the brightness converted to a dbv. The
// client's callback gets the MCU's answer in HandleDisplayControlAnswer.
ndk::ScopedAStatus DisplayOffload::beginLowPowerDisplayControl(
    const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback,
    const aidl_do::DisplayControlState& state) {
  DO_LOG(INFO, "DisplayOffload::beginLowPowerDisplayControl with state: %s",
         StateText(state).c_str());
  {
    std::lock_guard lock(mutex_);
    // A second request while one is unanswered fails alone; the first keeps
    // its callback.
    if (begin_display_control_callback_) {
      DO_LOG(ERROR, "beginLowPowerDisplayControl already pending");
      if (callback) {
        callback->onBeginLowPowerDisplayControlResponse(
            aidl_do::IDisplayControlCallback::Response::FAILURE);
      }
      return Exception(EX_ILLEGAL_STATE);
    }
    // Stored before anything is sent, since the answer comes in on another thread and would find
    // an empty slot. The lock is released before the sends.
    begin_display_control_callback_ = callback;
  }
  SendBrightnessRampConfig();
  if (!setDisplayMuxToMcu()) {
    std::lock_guard lock(mutex_);
    // Looked at again under the lock because reset() may have emptied the slot since it was
    // filled.
    if (begin_display_control_callback_) {
      begin_display_control_callback_->onBeginLowPowerDisplayControlResponse(
          aidl_do::IDisplayControlCallback::Response::FAILURE);
    }
    // Frees the slot, so the client can try again after a failed mux write.
    begin_display_control_callback_.reset();
    return Exception(EX_SERVICE_SPECIFIC);
  }
  uint32_t dbv;
  // The power mode picks the curve: the same brightness usually gives one dbv in DOZE and another
  // in ON. OFF ignores the brightness and sends 0.
  switch (state.displayPowerMode) {
    case aidl_do::DisplayPowerMode::OFF:
      dbv = 0;
      break;
    case aidl_do::DisplayPowerMode::ON:
      dbv = display_config_->getNormalDbv(state.displayBrightness);
      break;
    case aidl_do::DisplayPowerMode::DOZE:
      dbv = display_config_->getDozeDbv(state.displayBrightness);
      break;
    default:
      // A mode this switch doesn't know gets this fixed value whatever brightness was asked for.
      dbv = 204;
      break;
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::BEGIN_DISPLAY_CONTROL);
  // The narrowing to 16 bits loses nothing, because the table loader accepts no dbv above 65535.
  // The protocol field itself is a float.
  message.mutable_begin_display_control_params()->set_display_brightness(
      static_cast<float>(static_cast<uint16_t>(dbv)));
  message.mutable_begin_display_control_params()->set_display_power_mode(
      static_cast<halv3::PowerMode>(state.displayPowerMode));
  SendMessage(*display_control_transport_, message, "BEGIN_DISPLAY_CONTROL");
  // Says that the request was taken, not that the MCU has control; that is reported through the
  // callback.
  return ndk::ScopedAStatus::ok();
}

namespace {

// Stores `callback` in `slot` unless a request of the kind is unanswered; a
// refused one is answered with FAILURE through `refuse`.
template <typename Refuse>
bool StorePending(std::shared_ptr<aidl_do::IDisplayControlCallback>& slot,
                  const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback,
                  const char* what, Refuse refuse) {
  // The caller must hold mutex_, as the test and the store have to be one step. Otherwise two
  // clients could both find the slot empty.
  if (slot) {
    DO_LOG(ERROR, "%s already pending", what);
    // The refused caller's own callback is answered, not the stored one, which still waits for the
    // MCU.
    if (callback) refuse(*callback);
    return false;
  }
  slot = callback;
  return true;
}

}  // namespace

// Only asks the MCU to let go. The mux is not touched here: it is switched back when
// END_DISPLAY_CONTROL_RESPONSE arrives, so the MCU keeps the display until it has answered.
ndk::ScopedAStatus DisplayOffload::endLowPowerDisplayControl(
    const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback) {
  DO_LOG(INFO, "DisplayOffload::endLowPowerDisplayControl");
  {
    std::lock_guard lock(mutex_);
    if (!StorePending(end_display_control_callback_, callback, "endLowPowerDisplayControl",
                      [](aidl_do::IDisplayControlCallback& c) {
                        // The interface wants a state with the answer, so a refusal carries a
                        // default-constructed one.
                        c.onEndLowPowerDisplayControlResponse(
                            aidl_do::IDisplayControlCallback::Response::FAILURE, {});
                      })) {
      return Exception(EX_ILLEGAL_STATE);
    }
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::END_DISPLAY_CONTROL);
  SendMessage(*display_control_transport_, message, "END_DISPLAY_CONTROL");
  return ndk::ScopedAStatus::ok();
}

// Sends a fresh time reference first, so the MCU has current time data when it starts updating the
// display by itself. If that fails, the updates are not begun.
ndk::ScopedAStatus DisplayOffload::beginLowPowerDisplayUpdates(
    const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback) {
  DO_LOG(INFO, "DisplayOffload::beginLowPowerDisplayUpdates");
  {
    std::lock_guard lock(mutex_);
    if (!StorePending(begin_display_updates_callback_, callback, "beginLowPowerDisplayUpdates",
                      [](aidl_do::IDisplayControlCallback& c) {
                        c.onBeginLowPowerDisplayUpdatesResponse(
                            aidl_do::IDisplayControlCallback::Response::FAILURE);
                      })) {
      return Exception(EX_ILLEGAL_STATE);
    }
  }
  if (!SendTimeReference()) {
    DO_LOG(ERROR, "Failed to send time reference to MCU");
    std::lock_guard lock(mutex_);
    // The slot may have been cleared by reset() while SendTimeReference ran without the lock.
    if (begin_display_updates_callback_) {
      begin_display_updates_callback_->onBeginLowPowerDisplayUpdatesResponse(
          aidl_do::IDisplayControlCallback::Response::FAILURE);
    }
    begin_display_updates_callback_.reset();
    return Exception(EX_SERVICE_SPECIFIC);
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::BEGIN_DISPLAY_UPDATES);
  SendMessage(*display_control_transport_, message, "BEGIN_DISPLAY_UPDATES");
  return ndk::ScopedAStatus::ok();
}

// Holds its own slot, apart from the three other request kinds, so it can be outstanding at the
// same time as any of them.
ndk::ScopedAStatus DisplayOffload::endLowPowerDisplayUpdates(
    const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback) {
  DO_LOG(INFO, "DisplayOffload::endLowPowerDisplayUpdates");
  {
    std::lock_guard lock(mutex_);
    if (!StorePending(end_display_updates_callback_, callback, "endLowPowerDisplayUpdates",
                      [](aidl_do::IDisplayControlCallback& c) {
                        c.onEndLowPowerDisplayUpdatesResponse(
                            aidl_do::IDisplayControlCallback::Response::FAILURE);
                      })) {
      return Exception(EX_ILLEGAL_STATE);
    }
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::END_DISPLAY_UPDATES);
  SendMessage(*display_control_transport_, message, "END_DISPLAY_UPDATES");
  return ndk::ScopedAStatus::ok();
}

// Runs with mutex_ held by OnDisplayControlMessage, which is why the callback slots are used here
// without locking. Each slot is answered once and then emptied, so a repeated response does
// nothing.
void DisplayOffload::HandleDisplayControlAnswer(const Halv3McuMessage& message) {
  using Response = aidl_do::IDisplayControlCallback::Response;
  // Every status but SUCCESS, including ones unknown to StatusName, is a FAILURE to the client.
  const auto answer = [](halv3::Status status) {
    return status == halv3::SUCCESS ? Response::SUCCESS : Response::FAILURE;
  };
  switch (message.message_type()) {
    case halv3::BEGIN_DISPLAY_CONTROL_RESPONSE:
      if (begin_display_control_callback_) {
        begin_display_control_callback_->onBeginLowPowerDisplayControlResponse(
            answer(message.begin_display_control_response().status()));
        // From here on a new beginLowPowerDisplayControl is accepted again.
        begin_display_control_callback_.reset();
      }
      break;
    case halv3::BEGIN_DISPLAY_UPDATES_RESPONSE:
      if (begin_display_updates_callback_) {
        begin_display_updates_callback_->onBeginLowPowerDisplayUpdatesResponse(
            answer(message.begin_display_updates_response().status()));
        begin_display_updates_callback_.reset();
      }
      break;
    case halv3::END_DISPLAY_UPDATES_RESPONSE:
      DO_LOG(INFO, "END DISPLAY UPDATES RESPONSE");
      if (end_display_updates_callback_) {
        end_display_updates_callback_->onEndLowPowerDisplayUpdatesResponse(
            answer(message.end_display_updates_response().status()));
        end_display_updates_callback_.reset();
      }
      break;
    case halv3::END_DISPLAY_CONTROL_RESPONSE: {
      DO_LOG(INFO, "END DISPLAY CONTROL RESPONSE");
      // The callback is gone after a reset(), but the mux still has to go back, so the switch
      // below stands outside this test.
      if (end_display_control_callback_) {
        const halv3::EndDisplayControlResponse& response = message.end_display_control_response();
        const float last = response.last_display_brightness_configured();
        // A DBV carried as a float; anything outside a DBV's range reads as 0.
        const uint32_t dbv = (last >= 0 && last < 4294967296.0f) ? static_cast<uint32_t>(last) : 0;
        const int mode = response.last_display_power_mode_configured();
        // Mirrors the choice made in beginLowPowerDisplayControl, except that every mode other
        // than DOZE, OFF included, is read from the normal curve.
        const double brightness = mode == halv3::DOZE ? display_config_->getDozeBrightness(dbv)
                                                      : display_config_->getNormalBrightness(dbv);
        aidl_do::DisplayControlState state;
        state.displayBrightness = static_cast<float>(brightness);
        state.displayPowerMode = static_cast<aidl_do::DisplayPowerMode>(mode);
        // The client is given the brightness and mode the MCU last set, so it can carry on from
        // what is on the display.
        end_display_control_callback_->onEndLowPowerDisplayControlResponse(Response::SUCCESS,
                                                                           state);
        DO_LOG(INFO, "END_DISPLAY_CONTROL_RESPONSE with state: %s", StateText(state).c_str());
        end_display_control_callback_.reset();
      }
      // Without the mux the AP could not show anything, so a failure ends the process:
      // __android_log_assert does not return.
      if (!setDisplayMuxToAp()) {
        __android_log_assert("!setDisplayMuxToAp()", kTag,
                             "Check failed: !setDisplayMuxToAp() "
                             "END_DISPLAY_CONTROL_RESPONSE: cannot switch display mux back to AP");
      }
      break;
    }
    case halv3::GET_IS_SURFACE_SHOWN_RESPONSE: {
      DO_LOG(INFO, "Received GET_IS_SURFACE_SHOWN_RESPONSE");
      // Taken while mutex_ is already held. Code that needs both locks must keep this order, or
      // the two threads could block each other.
      std::lock_guard lock(diagnostics_mutex_);
      if (surface_shown_reply_.has_value()) {
        surface_shown_reply_->set_value(message.is_surface_shown_response().is_surface_shown());
        // Empties the slot, because a promise can be given a value only once; a second set_value
        // would throw.
        surface_shown_reply_.reset();
      } else {
        DO_LOG(WARN, "Received is surface shown response with no pending promise");
      }
      break;
    }
    default:
      break;
  }
}

// Sends a question and blocks until the answer or a time-out, so it must not be called on the
// dispatch thread or with mutex_ held: the answer could then never be delivered. The result is
// nullopt when another call is waiting, on a failed send or on a time-out.
std::optional<bool> DisplayOffload::getIsSurfaceShown() {
  std::future<bool> reply;
  {
    std::lock_guard lock(diagnostics_mutex_);
    if (surface_shown_reply_.has_value()) {
      DO_LOG(ERROR, "Is surface shown request already in progress");
      return std::nullopt;
    }
    // Created before the send, so even a very quick answer finds the promise.
    surface_shown_reply_.emplace();
    reply = surface_shown_reply_->get_future();
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::GET_IS_SURFACE_SHOWN);
  if (!SendMessage(*display_control_transport_, message, "is surface shown")) {
    std::lock_guard lock(diagnostics_mutex_);
    surface_shown_reply_.reset();
    return std::nullopt;
  }
  DO_LOG(INFO, "is surface shown message sent to data link");
  // Waits without holding a lock, as the handler needs both of them to set the value.
  if (reply.wait_until(std::chrono::steady_clock::now() + kSurfaceShownTimeout) !=
      std::future_status::ready) {
    DO_LOG(ERROR, "getIsSurfaceShown: Timeout waiting for response");
    std::lock_guard lock(diagnostics_mutex_);
    // An answer may have come in between the time-out and this lock, and then the slot is already
    // empty. The call still counts as timed out.
    if (surface_shown_reply_.has_value()) {
      surface_shown_reply_->set_value(false);
      surface_shown_reply_.reset();
    }
    return std::nullopt;
  }
  DO_LOG(INFO, "getIsSurfaceShown: response received");
  // The value is there, so this doesn't block. It is false when reset() ended the wait.
  return reply.get();
}

// Gives the MCU what it needs to work out wall-clock time from its own running clock: the wall
// time at boot, the local time of day and the offset from UTC.
bool DisplayOffload::SendTimeReference() {
  timespec realtime{};
  clock_gettime(CLOCK_REALTIME, &realtime);
  timespec boottime{};
  // CLOCK_BOOTTIME goes on counting during suspend, unlike CLOCK_MONOTONIC, so the boot moment
  // worked out below doesn't shift when the device sleeps.
  clock_gettime(CLOCK_BOOTTIME, &boottime);
  uint32_t ms_since_midnight = 0;
  long gmtoff = 0;
  tm local{};
  const time_t seconds = realtime.tv_sec;
  // On failure the time of day and the offset both stay 0, and the message is still sent with the
  // time at boot.
  if (localtime_r(&seconds, &local) == nullptr) {
    DO_LOG(ERROR, "timeinfo is NULL, sending ms_since_midnight=0");
  } else {
    // Worked out in 64 bits, since a day has far more nanoseconds than 32 bits hold. At 01:02:03.5
    // local time this is 3723 seconds and a half, sent as 3723500 ms.
    const uint64_t ns =
        (static_cast<uint64_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) *
         1000000000ull) +
        static_cast<uint64_t>(realtime.tv_nsec);
    ms_since_midnight = static_cast<uint32_t>(ns / 1000000ull);
    gmtoff = local.tm_gmtoff;
  }
  const int64_t now_ms = static_cast<int64_t>(realtime.tv_sec) * 1000 + realtime.tv_nsec / 1000000;
  const int64_t boot_ms = static_cast<int64_t>(boottime.tv_sec) * 1000 + boottime.tv_nsec / 1000000;
  // With a wall clock of 1700000000000 ms and 60000 ms since boot, the result is 1699999940000.
  const long long unix_time_at_boot_ms = static_cast<long long>(now_ms - boot_ms);
  DO_LOG(DEBUG,
         "Sending time reference: ms_since_midnight=%u, unix_time_at_boot_ms=%lld, gmtoff=%ld",
         ms_since_midnight, unix_time_at_boot_ms, gmtoff);
  Halv3McuMessage message;
  message.set_message_type(halv3::SEND_TIME_REFERENCE);
  halv3::TimeReferenceSnapshot* snapshot = message.mutable_time_reference_snapshot();
  snapshot->set_unix_time_at_boot_ms(static_cast<uint64_t>(unix_time_at_boot_ms));
  snapshot->set_ms_since_midnight(ms_since_midnight);
  snapshot->set_gmtoff_sec(static_cast<int32_t>(gmtoff));
  // Goes over the render link, although the display update requests that depend on it use the
  // display control link.
  return SendMessage(*render_transport_, message, "SEND_TIME_REFERENCE");
}

// ------------------------------------------------------------------ sessions

ndk::ScopedAStatus DisplayOffload::requestRenderSession(
    const aidl_do::IDisplayOffload::RenderSessionParams& params,
    const std::shared_ptr<aidl_do::IRenderSessionRequestCallback>& callback) {
  // Opens a session in two halves: the checks and the request here, the RenderSession object in
  // HandleRequestRenderSessionResponse. Until the MCU answers, the id is held in
  // pending_requests_.
  const int32_t id = params.sessionId;
  DO_LOG(INFO, "DisplayOffload::requestRenderSession for session ID: %d", id);
  if (!callback) {
    DO_LOG(ERROR, "requestRenderSession with null callback provided");
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  const int type = static_cast<int>(params.rendererType);
  // Keeps the shift by one below inside the MCU's range of 1 to 5.
  if (type < 0 || type > 4) {
    // The MCU could not read the request and would never answer it: the id
    // would stay pending for good.
    DO_LOG(ERROR, "Session ID %d asks for unknown renderer type %d", id, type);
    callback->onOpenFailed("Unknown renderer type", false);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  {
    std::lock_guard lock(mutex_);
    // An id may be pending or active, never both or twice. Both maps are checked and the entry
    // added under one lock, so two clients asking for the same id can't both pass.
    if (pending_requests_.count(id) != 0) {
      DO_LOG(ERROR, "Session ID %d is already pending", id);
      callback->onOpenFailed("Session ID is already pending", true);
      return Exception(EX_ILLEGAL_ARGUMENT);
    }
    if (active_sessions_.count(id) != 0) {
      DO_LOG(ERROR, "Session ID %d is already active", id);
      callback->onOpenFailed("Session ID is already active", true);
      return Exception(EX_ILLEGAL_ARGUMENT);
    }
    // Recorded before the send, for the answer is matched by this id and may arrive at once.
    pending_requests_[id] = {callback, params.messageReceiver, params.failureListener};
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::REQUEST_RENDER_SESSION);
  message.set_session_id(id);
  halv3::RequestRenderSessionParams* out = message.mutable_request_render_session_params();
  // Shifts AIDL's 0 to 4 to the MCU's 1 to 5; FillRendererInfo undoes it for the answer.
  out->set_renderer_type(static_cast<halv3::RendererType>(type + 1));
  out->set_id(id);
  out->set_z_order(params.zOrder);
  CopyRect(params.boundingBox, out->mutable_bounding_box());
  if (params.authorizedBindings.has_value()) {
    for (const std::optional<std::string>& binding : *params.authorizedBindings) {
      // The list is nullable and so are its entries. Null entries are left out, so positions in
      // the sent list may differ from the client's.
      if (binding.has_value()) out->add_authorized_bindings(*binding);
    }
  }
  if (params.prohibitedBindings.has_value()) {
    for (const std::optional<std::string>& binding : *params.prohibitedBindings) {
      if (binding.has_value()) out->add_prohibited_bindings(*binding);
    }
  }
  if (!SendMessage(*render_transport_, message, "REQUEST_RENDER_SESSION")) {
    // The request is not left pending: its id may be asked for again.
    {
      std::lock_guard lock(mutex_);
      pending_requests_.erase(id);
    }
    // Called after the lock is released, so the client's callback doesn't hold up the dispatchers.
    callback->onOpenFailed("Failed to serialize request", true);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// The second half of requestRenderSession, with mutex_ already held. An answer whose id is not
// pending, for example after a reset(), is dropped without creating a session.
void DisplayOffload::HandleRequestRenderSessionResponse(const Halv3McuMessage& message) {
  auto it = pending_requests_.find(message.session_id());
  if (it == pending_requests_.end()) {
    DO_LOG(ERROR, "Received REQUEST_RENDER_SESSION_RESPONSE for unknown session ID: %d",
           message.session_id());
    return;
  }
  // Moved out and erased before the client is called, so whatever the outcome the id is no longer
  // pending.
  PendingSessionRequest request = std::move(it->second);
  pending_requests_.erase(it);
  const halv3::RequestRenderSessionResponse& response = message.request_render_session_response();
  if (response.status() != halv3::SUCCESS) {
    request.callback->onOpenFailed(
        std::string("MCU failed to create session: ") + StatusName(response.status()), true);
    return;
  }
  // The pending entry was found by the id on the envelope; from here on the id inside the response
  // names the session.
  const int32_t id = response.session_id();
  aidl_do::RenderSessionProperties properties;
  properties.sessionId = id;
  properties.rendererInfo = FillRendererInfo(response.renderer_info());
  properties.messageSender =
      ndk::SharedRefBase::make<RenderSessionMessageSender>(id, *render_transport_);
  // The session gets a function to unregister itself, which close() calls after telling the MCU.
  // It takes mutex_ because close() runs on a client's thread, outside the dispatchers.
  auto session = ndk::SharedRefBase::make<RenderSession>(
      id, *render_transport_, request.receiver, request.failure_callback, [this](int32_t closed) {
        std::lock_guard lock(mutex_);
        active_sessions_.erase(closed);
      });
  // Entered before onOpened, so the session is known by the time the client hears of it.
  active_sessions_[id] = session;
  request.callback->onOpened(properties, session);
}

// The MCU ended the session, so it is dropped here without sending CLOSE_SESSION. Runs with mutex_
// held.
void DisplayOffload::HandleSessionFailed(const Halv3McuMessage& message) {
  auto it = active_sessions_.find(message.session_id());
  if (it == active_sessions_.end()) {
    DO_LOG(WARN, "Received SESSION_FAILED for unknown session %d", message.session_id());
    return;
  }
  // The listener is told while the entry still exists; erasing first would leave the iterator
  // invalid.
  it->second->OnSessionFailed(message.session_failed_params());
  active_sessions_.erase(it);
}

// Starts a message from the MCU. Those with a payload come as one header that announces the size,
// followed by chunks that HandleMessagePayloadFromMcu collects.
void DisplayOffload::HandleMessageHeaderFromMcu(const Halv3McuMessage& message) {
  const int32_t id = message.session_id();
  DO_LOG(INFO, "Received RENDER_SESSION_MESSAGE_FROM_MCU_HEADER for session %d", id);
  auto it = active_sessions_.find(id);
  if (it == active_sessions_.end()) {
    DO_LOG(WARN, "Received RENDER_SESSION_MESSAGE_FROM_MCU_HEADER for unknown session %d", id);
    return;
  }
  // There is a single assembly buffer for all sessions, so messages can't interleave, not even
  // between different sessions. The one in progress is kept and the new header dropped.
  if (pending_message_.has_value()) {
    DO_LOG(
        ERROR,
        "Already processing a partial message for session %d, dropping new header for session %d.",
        pending_message_->session_id, id);
    return;
  }
  const halv3::RenderSessionMessageDataHeader& header = message.render_session_data_header();
  // The buffer is allocated at the announced size: a size the service could
  // not hold is refused before anything is allocated.
  if (header.payload_size() < 0 || header.payload_size() > kMaxMcuPayloadBytes) {
    DO_LOG(ERROR, "Session %d: refusing a message with a payload of %d bytes", id,
           static_cast<int>(header.payload_size()));
    return;
  }
  const size_t size = static_cast<size_t>(header.payload_size());
  // No chunk will follow an announced size of 0, so the message is delivered right away. Storing
  // it would block the buffer for good.
  if (size == 0) {
    it->second->OnRenderSessionMessageFromMcu(header.header(), {});
    return;
  }
  // The buffer gets its full size now, which lets the chunks be copied in by offset.
  pending_message_ = PendingMessage{id, header.header(), size, 0, std::vector<uint8_t>(size)};
}

// Adds one chunk and returns true once the message is complete. pending_message_ must be set on
// entry, and it is empty afterwards if the chunk was too long.
bool DisplayOffload::HandlePayloadChunk(int32_t session_id,
                                        const halv3::RenderSessionMessageDataPayload& piece) {
  PendingMessage& pending = *pending_message_;
  const std::string& bytes = piece.payload();
  // Checked before copying, as memcpy knows no bounds. With 10 bytes expected and 8 received, a
  // chunk of 4 would make 12, so the whole message is dropped.
  if (pending.received + bytes.size() > pending.expected_size) {
    DO_LOG(ERROR, "Received too much payload for session %d. Expected %zu, got %zu.", session_id,
           pending.expected_size, pending.received + bytes.size());
    pending_message_.reset();
    return false;
  }
  // Chunks carry no offset here: each goes directly behind the one before, so they have to arrive
  // in order.
  std::memcpy(pending.payload.data() + pending.received, bytes.data(), bytes.size());
  pending.received += bytes.size();
  return pending.received == pending.expected_size;
}

void DisplayOffload::HandleMessagePayloadFromMcu(const Halv3McuMessage& message) {
  const int32_t id = message.session_id();
  // A chunk counts only for the session whose header is being assembled. This also drops the
  // chunks that follow a refused or skipped header.
  if (!pending_message_.has_value() || pending_message_->session_id != id) {
    DO_LOG(WARN, "Received RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD for unexpected session %d", id);
    return;
  }
  // False means either that more chunks are due or that the message was given up; there is nothing
  // to deliver in both cases.
  if (!HandlePayloadChunk(id, message.render_session_data_payload())) return;
  // Moved out first, so the buffer is free for the next header whether or not the delivery takes
  // place.
  PendingMessage complete = std::move(*pending_message_);
  pending_message_.reset();
  // Looked up again, because the session may have been closed or have failed between its header
  // and its last chunk.
  auto it = active_sessions_.find(id);
  if (it == active_sessions_.end()) {
    DO_LOG(WARN, "Received full payload for unknown session %d", id);
    return;
  }
  it->second->OnRenderSessionMessageFromMcu(complete.header, complete.payload);
}

// Sends the ids as given and in the same order, without checking that such sessions exist. An
// empty list is sent as an empty selection.
ndk::ScopedAStatus DisplayOffload::setSelectedRenderSessions(
    const std::vector<int32_t>& session_ids) {
  std::string ids;
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_SELECTED_RENDER_SESSIONS);
  halv3::SetSelectedRenderSessionsParams* params =
      message.mutable_set_selected_render_sessions_params();
  for (int32_t id : session_ids) {
    params->add_session_id(id);
    if (!ids.empty()) ids += ", ";
    ids += std::to_string(id);
  }
  DO_LOG(INFO, "DisplayOffload::setSelectedRenderSessions: [%s]", ids.c_str());
  if (!SendMessage(*render_transport_, message, "SET_SELECTED_RENDER_SESSIONS")) {
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// Brings the service back to its starting state: sessions forgotten, open requests ended, blocked
// callers released and the display on the AP side. The MCU is told last to drop its own sessions.
ndk::ScopedAStatus DisplayOffload::reset(const std::shared_ptr<aidl_do::IResetCallback>& callback) {
  DO_LOG(INFO, "DisplayOffload::reset");
  if (!callback) {
    DO_LOG(ERROR, "reset with null callback provided");
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  std::map<int32_t, PendingSessionRequest> pending;
  {
    std::lock_guard lock(mutex_);
    active_sessions_.clear();
    // Taken over in one step, so the callbacks can be called below without the lock and a new
    // request may use the same ids meanwhile.
    pending.swap(pending_requests_);
    pending_message_.reset();
    // These four slots are emptied without an answer. A response that arrives later finds no
    // callback; END_DISPLAY_CONTROL_RESPONSE still switches the mux.
    begin_display_control_callback_.reset();
    begin_display_updates_callback_.reset();
    end_display_updates_callback_.reset();
    end_display_control_callback_.reset();
    if (cycle_stats_callback_) {
      AnswerCycleStats({}, aidl_do::IDisplayOffloadCycleStatsCallback::ErrorCode::UNKNOWN);
    }
    if (get_framebuffer_.callback_) FailFramebuffer();
  }
  for (auto& [id, request] : pending) request.callback->onOpenFailed("HAL Reset", true);
  {
    // Taken after mutex_ has been released. A thread blocked in getIsSurfaceShown or
    // diagnosticsMessageSender is woken here instead of waiting for its time-out.
    std::lock_guard lock(diagnostics_mutex_);
    if (surface_shown_reply_.has_value()) {
      surface_shown_reply_->set_value(false);
      surface_shown_reply_.reset();
    }
    // The sender sees its reply done with no bytes and returns an empty answer.
    if (diagnostic_reply_) CompleteDiagnosticReply({});
  }
  setDisplayMuxToAp();
  callback->onResetResponse(aidl_do::IResetCallback::Response::SUCCESS);
  Halv3McuMessage message;
  message.set_message_type(halv3::RESET_RENDER_SESSIONS);
  if (!SendMessage(*render_transport_, message, "RESET_RENDER_SESSIONS")) {
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// Writes the session counts and the refusal counters of both links as text to the descriptor that
// the caller passes in.
binder_status_t DisplayOffload::dump(int fd, const char** /*args*/, uint32_t /*count*/) {
  std::string text = "Display offload: " + std::to_string(active_session_count()) +
                     " render sessions, " + std::to_string(pending_request_count()) +
                     " requests pending\nRefused since start-up:\n";
  const struct {
    const char* link;
    const DisplayOffloadTransport* transport;
    const DisplayOffloadMessageHandler* handler;
  } links[] = {{"DisplayControl", display_control_transport_.get(), &display_control_handler_},
               {"Renderer", render_transport_.get(), &render_handler_}};
  for (const auto& [name, transport, handler] : links) {
    const DisplayOffloadTransport::Refusals refused = transport->refusals();
    // A link that reports no name of its own is listed under the name from the table above.
    text += "  " + (refused.link.empty() ? std::string(name) : refused.link) +
            " link: " + std::to_string(refused.datagrams) + " datagrams (" +
            std::to_string(refused.sessions) + " of them handshakes), " +
            std::to_string(refused.inits_awaiting_ack) + " INITs awaiting an ack, " +
            std::to_string(handler->refused_messages()) + " packets that are no Halv3McuMessage, " +
            std::to_string(refused.dropped_packets) +
            " packets dropped for a full dispatch queue\n";
  }
  text += vek::binder_ndk::RefusedTransactionsText();
  // A pipe may take only part of the text at a time, so the loop goes on from the first unwritten
  // byte.
  for (size_t at = 0; at < text.size();) {
    const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
    if (written < 0 && errno == EINTR) continue;
    // Zero is treated as an error as well, since going on without progress would loop for ever.
    if (written <= 0) return STATUS_UNKNOWN_ERROR;
    at += static_cast<size_t>(written);
  }
  return STATUS_OK;
}

// Takes mutex_ itself, and so does pending_request_count. dump() calls them one after the other,
// so its two numbers may belong to slightly different moments.
size_t DisplayOffload::active_session_count() const {
  std::lock_guard lock(mutex_);
  return active_sessions_.size();
}

size_t DisplayOffload::pending_request_count() const {
  std::lock_guard lock(mutex_);
  return pending_requests_.size();
}

// ---------------------------------------------------------------- dispatchers

void DisplayOffload::OnDisplayControlMessage(const Halv3McuMessage& message) {
  // Held for the whole dispatch, so the handlers rely on it and use the shared members without
  // locking. Client callbacks made from them run under this lock too.
  std::lock_guard lock(mutex_);
  switch (message.message_type()) {
    case halv3::BEGIN_DISPLAY_CONTROL_RESPONSE:
    case halv3::END_DISPLAY_CONTROL_RESPONSE:
    case halv3::BEGIN_DISPLAY_UPDATES_RESPONSE:
    case halv3::END_DISPLAY_UPDATES_RESPONSE:
    case halv3::GET_IS_SURFACE_SHOWN_RESPONSE:
      HandleDisplayControlAnswer(message);
      break;
    case halv3::FRAMEBUFFER_HEADER:
      HandleFramebufferHeader(message);
      break;
    case halv3::FRAMEBUFFER_PAYLOAD:
      HandleFramebufferPayload(message);
      break;
    default:
      DO_LOG(WARN, "Unhandled message type [%d] on display control channel",
             static_cast<int>(message.message_type()));
      break;
  }
}

void DisplayOffload::OnRenderSessionMessage(const Halv3McuMessage& message) {
  // The same lock as on the display control link, so messages from the two links are handled one
  // at a time.
  std::lock_guard lock(mutex_);
  switch (message.message_type()) {
    case halv3::REQUEST_RENDER_SESSION_RESPONSE:
      HandleRequestRenderSessionResponse(message);
      break;
    case halv3::SESSION_FAILED:
      HandleSessionFailed(message);
      break;
    // The answer to GET_CAPABILITIES and the MCU's unasked notice carry the same data and are
    // handled alike.
    case halv3::GET_CAPABILITIES_RESPONSE:
    case halv3::CAPABILITIES_CHANGED:
      HandleCapabilities(message);
      break;
    case halv3::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER:
      HandleMessageHeaderFromMcu(message);
      break;
    case halv3::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD:
      HandleMessagePayloadFromMcu(message);
      break;
    case halv3::GET_OFFLOAD_CYCLE_STATS_RESPONSE:
      HandleCycleStatsResponse(message);
      break;
    case halv3::RENDER_SESSION_DIAGNOSTIC_RESPONSE:
      HandleDiagnosticResponse(message);
      break;
    default:
      DO_LOG(WARN, "Unhandled message type [%d] on render session channel",
             static_cast<int>(message.message_type()));
      break;
  }
}

// ------------------------------------------- configuration and capabilities

ndk::ScopedAStatus DisplayOffload::setBrightnessConfig(
    const aidl_do::BrightnessConfig& config,
    const std::shared_ptr<aidl_do::IBrightnessConfigCallback>& callback) {
  using Response = aidl_do::IBrightnessConfigCallback::Response;
  // Translates the client's lux and brightness curves into dbv curves for the MCU. The client is
  // told of success once the message has been given to the link; no response from the MCU is
  // awaited.
  DO_LOG(INFO, "DisplayOffload::setBrightnessConfig");
  if (!callback) {
    DO_LOG(ERROR, "setBrightnessConfig with null callback provided");
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  // The lists are parallel, entry by entry, so 5 lux values with 4 brightness values can't be
  // paired. This error and the null callback are reported by status alone.
  if (config.aodLux.size() != config.aodBrightness.size() ||
      config.interactiveLux.size() != config.interactiveBrightness.size()) {
    DO_LOG(ERROR, "setBrightnessConfig with invalid config size provided");
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  // With no table loaded every brightness would convert to 0, and the MCU would get curves that
  // turn the display dark.
  if (!display_config_->loaded()) {
    DO_LOG(ERROR, "setBrightnessConfig: invalid display config");
    callback->onBrightnessConfigResponse(Response::FAILURE);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  const uint32_t transition = display_config_->getTransitionPointDbv();
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_BRIGHTNESS_CONFIG);
  halv3::SetBrightnessConfigParams* params = message.mutable_set_brightness_config_params();
  params->set_display_timeout_ms(config.displayTimeoutMs);
  for (float lux : config.aodLux) params->add_aod_lux(lux);
  for (float lux : config.interactiveLux) params->add_interactive_lux(lux);
  for (float brightness : config.aodBrightness) {
    // The always-on values use the doze curve, the interactive ones below use the normal curve.
    params->add_aod_brightness(static_cast<float>(display_config_->getDozeDbv(brightness)));
  }
  for (float brightness : config.interactiveBrightness) {
    // Interactive values are capped at the table's transition point: with a transition of 1000, a
    // dbv of 1500 is sent as 1000 and one of 700 stays.
    params->add_interactive_brightness(
        static_cast<float>(std::min(transition, display_config_->getNormalDbv(brightness))));
  }
  // The link refuses a longer message; the client is told instead of being
  // answered success for curves the MCU never gets.
  if (message.ByteSizeLong() > kDisplayControlMaxMessageBytes) {
    DO_LOG(ERROR, "setBrightnessConfig: curves of %zu and %zu points do not fit one message",
           config.aodLux.size(), config.interactiveLux.size());
    callback->onBrightnessConfigResponse(Response::FAILURE);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (!SendMessage(*display_control_transport_, message, "SET_BRIGHTNESS_CONFIG")) {
    callback->onBrightnessConfigResponse(Response::FAILURE);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  // For the log line only. Empty curves pass the size check above, so the first element can't be
  // read blindly.
  const auto first = [](const std::vector<float>& curve) {
    return curve.empty() ? 0.0 : static_cast<double>(curve[0]);
  };
  DO_LOG(INFO,
         "setBrightnessConfiguration: display_timeout_ms=%d, curve_len=%zu, lux[0]=%.1f, "
         "aod_br[0]=%.1f, nbm_br[0]=%.1f",
         config.displayTimeoutMs, config.aodLux.size(), first(config.aodLux),
         first(config.aodBrightness), first(config.interactiveBrightness));
  callback->onBrightnessConfigResponse(Response::SUCCESS);
  return ndk::ScopedAStatus::ok();
}

// Forwards the two tilt switches. As with the brightness settings, SUCCESS means that the message
// was given to the link, not that the MCU confirmed it.
ndk::ScopedAStatus DisplayOffload::setGestureConfig(
    const aidl_do::GestureConfig& config,
    const std::shared_ptr<aidl_do::IGestureConfigCallback>& callback) {
  using Response = aidl_do::IGestureConfigCallback::Response;
  DO_LOG(INFO, "DisplayOffload::setGestureConfig");
  if (!callback) {
    DO_LOG(ERROR, "setGestureConfig with null callback provided");
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_GESTURE_CONFIG);
  message.mutable_set_gesture_config_params()->set_wake_on_tilt(config.wakeOnTilt);
  message.mutable_set_gesture_config_params()->set_interactive_on_tilt(config.interactiveOnTilt);
  if (!SendMessage(*display_control_transport_, message, "SET_GESTURE_CONFIG")) {
    callback->onGestureConfigResponse(Response::FAILURE);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  DO_LOG(INFO, "setGestureConfig: wake_on_tilt=%d, interactive_on_tilt=%d",
         config.wakeOnTilt ? 1 : 0, config.interactiveOnTilt ? 1 : 0);
  callback->onGestureConfigResponse(Response::SUCCESS);
  return ndk::ScopedAStatus::ok();
}

namespace {

// Up to four UTF-8 bytes in one word, the first in the lowest byte.
int32_t PackSymbol(const std::string& text) {
  // "+" is the single byte 0x2B and packs to 0x2B. The minus sign U+2212 is E2 88 92 in UTF-8 and
  // packs to 0x009288E2. An empty text gives 0.
  uint32_t word = 0;
  for (size_t i = 0; i < text.size() && i < 4; ++i) {
    // The cast to uint8_t comes first because char may be signed: 0xE2 would otherwise be widened
    // with ones and overwrite the higher bytes.
    word |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  }
  return static_cast<int32_t>(word);
}

}  // namespace

ndk::ScopedAStatus DisplayOffload::setLocaleConfig(
    const aidl_do::LocaleConfig& config,
    const std::shared_ptr<aidl_do::ILocaleConfigCallback>& callback) {
  using Response = aidl_do::ILocaleConfigCallback::Response;
  // A null callback is allowed here, unlike in setBrightnessConfig; the returned status then
  // carries the result alone.
  const auto answer = [&](Response response) {
    if (callback) callback->onLocaleConfigResponse(response);
  };
  for (const std::string* text :
       {&config.plusSign, &config.minusSign, &config.decimalSeparator, &config.groupingSeparator}) {
    // Counted in bytes, not characters, because PackSymbol keeps only four and would cut a longer
    // symbol short without notice.
    if (text->size() > 4) {
      DO_LOG(ERROR, "The size of the locale config string is invalid");
      answer(Response::INVALID_ARGUMENT);
      return Exception(EX_ILLEGAL_ARGUMENT);
    }
  }
  // One entry for each decimal digit; the list is sent without indexes, so its order is its
  // meaning.
  if (config.digits.size() != 10) {
    DO_LOG(ERROR, "The locale config needs 10 digits, got %zu", config.digits.size());
    answer(Response::INVALID_ARGUMENT);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::SET_LOCALE_CONFIG);
  halv3::SetLocaleConfigParams* params = message.mutable_set_locale_config_params();
  // The packed sign goes into the prefix and the suffix is always 0, as the client's config has
  // just one text for each sign.
  params->set_plus_sign_prefix(PackSymbol(config.plusSign));
  params->set_plus_sign_suffix(0);
  params->set_minus_sign_prefix(PackSymbol(config.minusSign));
  params->set_minus_sign_suffix(0);
  params->set_decimal_separator(PackSymbol(config.decimalSeparator));
  params->set_grouping_separator(PackSymbol(config.groupingSeparator));
  params->set_group_size_primary(config.groupSizePrimary);
  params->set_group_size_secondary(config.groupSizeSecondary);
  params->set_group_size_min(config.groupSizeMin);
  for (int32_t digit : config.digits) params->add_digits(digit);
  if (!SendMessage(*render_transport_, message, "SET_LOCALE_CONFIG")) {
    answer(Response::FAILURE);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  DO_LOG(INFO, "setLocaleConfig sent to data link");
  answer(Response::SUCCESS);
  return ndk::ScopedAStatus::ok();
}

// Only sends the question. The answer comes in later through HandleCapabilities, where it updates
// the cache and the listener.
void DisplayOffload::requestCapabilitiesFromMcu() {
  Halv3McuMessage message;
  message.set_message_type(halv3::GET_CAPABILITIES);
  SendMessage(*render_transport_, message, "GET_CAPABILITIES");
}

// The listener hears twice: at once with the cached capabilities, then again when the MCU has
// answered the request sent below. There is one listener slot, so a new registration replaces the
// earlier one.
ndk::ScopedAStatus DisplayOffload::registerDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<aidl_do::IDisplayOffloadCapabilitiesChangedListener>& listener) {
  DO_LOG(INFO, "DisplayOffload::registerDisplayOffloadCapabilitiesChangedListener");
  if (!listener) {
    DO_LOG(ERROR, "capabilities listener is null");
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  aidl_do::DisplayOffloadCapabilities copy;
  {
    std::lock_guard lock(mutex_);
    capabilities_listener_ = listener;
    // Copied under the lock so the listener can be called without it while a dispatcher updates
    // capabilities_.
    copy = capabilities_;
  }
  listener->onDisplayOffloadCapabilitiesChanged(copy);
  requestCapabilitiesFromMcu();
  return ndk::ScopedAStatus::ok();
}

// The argument is ignored: whichever listener is registered is removed, and calling this with none
// registered is harmless and answers ok.
ndk::ScopedAStatus DisplayOffload::unregisterDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<aidl_do::IDisplayOffloadCapabilitiesChangedListener>&) {
  DO_LOG(INFO, "DisplayOffload::unregisterDisplayOffloadCapabilitiesChangedListener");
  std::lock_guard lock(mutex_);
  capabilities_listener_.reset();
  return ndk::ScopedAStatus::ok();
}

// Runs with mutex_ held by OnRenderSessionMessage. A new object is built each time, so renderers
// missing from this message don't linger from an earlier one.
void DisplayOffload::HandleCapabilities(const Halv3McuMessage& message) {
  DO_LOG(DEBUG, "Updated capabilities received");
  const halv3::DisplayOffloadCapabilities& from = message.capabilities();
  aidl_do::DisplayOffloadCapabilities capabilities;
  capabilities.enabled = from.enabled();
  for (const halv3::RendererInfo& info : from.supported_renderers()) {
    capabilities.supportedRenderers.push_back(FillRendererInfo(info));
  }
  capabilities.supportedSystemFeatures.flags = from.supported_system_features();
  // Stored even when nobody listens, so a listener that registers later gets the latest known
  // state straight away.
  capabilities_ = capabilities;
  if (capabilities_listener_)
    capabilities_listener_->onDisplayOffloadCapabilitiesChanged(capabilities);
}

}  // namespace vendor::norvale_hathwick::displayoffload3
