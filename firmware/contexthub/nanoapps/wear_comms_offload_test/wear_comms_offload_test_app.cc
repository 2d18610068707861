// Drives a send test over the wear-comms API from host commands. A decoded configure request
// starts a session; a repeating timer then sends a packet per tick, and the session ends once
// enough messages are sent or enough responses are counted. mode_ ties the handlers together:
// kNone means idle, and the timer, flow-control and response paths check it before they touch a
// session. Incoming requests are echoed whether or not a session runs. The nanoapp wrapper builds
// the app in static storage at start and forwards events to it, so events have no effect before
// DoStart.
#define PW_LOG_MODULE_NAME "WcommsTest"

#include "wear_comms_offload_test/wear_comms_offload_test_app.h"

#include <cstring>
#include <new>

#include "chre.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::wcomms_offload::test {
namespace {

namespace wc = vek::mf_services::wear_comms_offload;
using Configure = nanoapp_cli_util_WearCommsTestNanoappRequest_SendConfigure;

constexpr uint64_t kNsPerMs = 1000000;

}  // namespace

WearCommsOffloadTestApp::WearCommsOffloadTestApp(wc::WearCommsOffloadApiInterface& api)
    : local_endpoint_(kLocalIdNumber, kLocalId, kPackageName, kPackageDigest),
      timer_id_(CHRE_TIMER_INVALID),
      api_(api) {}

bool WearCommsOffloadTestApp::Initialize() {
  const auto instance_id = static_cast<uint16_t>(chreGetInstanceId());
  // The ID goes to both the listener base and the local endpoint before either is registered.
  // Without it their adapters cannot post events to this nanoapp, and received frames are dropped.
  set_instance_id(instance_id);
  local_endpoint_.set_instance_id(instance_id);
  if (pw::Status status = api_.RegisterLocalEndpointClient(local_endpoint_); !status.ok()) {
    PW_LOG_ERROR("Failed to register echo service local endpoint: %s", status.str());
  }
  if (pw::Status status = api_.RegisterRemoteEndpointListener(*this, kRemoteIdNumber, kRemoteId,
                                                              kPackageName, kPackageDigest);
      !status.ok()) {
    PW_LOG_ERROR("Failed to register echo service remote listener: %s", status.str());
  }
  // A failed registration is logged above but does not keep the nanoapp from loading.
  return true;
}

void WearCommsOffloadTestApp::HandleEvent(uint32_t, uint16_t event_type, const void* event_data) {
  switch (event_type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST: {
      const auto* message = static_cast<const chreMessageFromHostData*>(event_data);
      if (message != nullptr && message->messageType == kCliHostMessageType) {
        HandleHostRequest(*message);
      }
      return;
    }
    case CHRE_EVENT_TIMER:
      // The timer carries a null cookie and the event data is not looked at, so a second timer
      // added to this app would also send packets.
      SendTestPacket();
      return;
    case wc::kEventReady:
      PW_LOG_INFO("Rcvd Wcomms Ready");
      return;
    case wc::kEventUnavailable:
      PW_LOG_INFO("Rcvd Wcomms Unavailable");
      return;
    case wc::kEventData:
      if (event_data != nullptr) {
        // The frame is borrowed for the length of this event: HandleReceived works on a reference
        // and nothing here frees it.
        HandleReceived(*static_cast<wc::RxMessage*>(const_cast<void*>(event_data)));
      }
      return;
    case wc::kEventTxBlocked:
      if (mode_ != SendMode::kNone) {
        PW_LOG_INFO("Rcvd tx blocked! Pausing sends");
        CancelTimer();
      }
      return;
    case wc::kEventTxUnblocked:
      // Without this check an unblock while idle would start a timer that belongs to no session.
      if (mode_ != SendMode::kNone) {
        PW_LOG_INFO("Rcvd tx unblocked! Resuming sends");
        StartTimer();
      }
      return;
    default:
      PW_LOG_WARN("Received unknown event %hu", event_type);
      return;
  }
}

void WearCommsOffloadTestApp::HandleHostRequest(const chreMessageFromHostData& message) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const pb_byte_t*>(message.message), message.messageSize);
  if (!pb_decode(&stream, nanoapp_cli_util_Request_fields, &request)) {
    const char* error = PB_GET_ERROR(&stream);
    PW_LOG_ERROR("Failed to decode util message with error: %s.",
                 error != nullptr ? error : "(none)");
    return;
  }
  // The request is a union, so its tag has to be checked before the member is read; the same goes
  // for the inner request below.
  if (request.which_request != nanoapp_cli_util_Request_wear_comms_test_nanoapp_request_tag) {
    PW_LOG_INFO("Incoming CLI util request is not for WearComms.");
    return;
  }
  const auto& inner = request.request.wear_comms_test_nanoapp_request;
  if (inner.which_request != nanoapp_cli_util_WearCommsTestNanoappRequest_send_configure_tag) {
    return;
  }
  const Configure& configure = inner.request.send_configure;
  if (!configure.has_mode) {
    PW_LOG_ERROR("Send mode not set");
    return;
  }
  if (!configure.has_start) {
    PW_LOG_ERROR("Send start/stop not set");
    return;
  }
  // Handled before the count, size and interval checks, so a stop needs just mode and start.
  // Stopping early is reported as success, and a stop while idle does nothing.
  if (!configure.start) {
    if (mode_ != SendMode::kNone) FinishTestSession(/*success=*/true);
    return;
  }
  if (!configure.has_packet_count || !configure.has_packet_size || !configure.has_interval_ms) {
    PW_LOG_ERROR("Missing send config input(s)");
    return;
  }
  // The limit itself is allowed: the test has 994 bytes accepted and 995 refused.
  if (configure.packet_size > kMaxPacketSize) {
    PW_LOG_ERROR("Requested packet size too large!");
    return;
  }
  // A second start leaves the running session and its counters as they are.
  if (mode_ != SendMode::kNone) {
    PW_LOG_WARN("Send session already in progress!");
    return;
  }
  // The mode is still an unchecked number from the host here; StartSession turns down values other
  // than the two it knows.
  StartSession(static_cast<SendMode>(configure.mode), configure.packet_count, configure.packet_size,
               static_cast<uint32_t>(configure.interval_ms));
}

void WearCommsOffloadTestApp::StartSession(SendMode mode, uint32_t count, uint32_t size,
                                           uint32_t interval_ms) {
  mode_ = mode;
  if (mode_ != SendMode::kRequests && mode_ != SendMode::kMessages) {
    PW_LOG_WARN("Unknown mode! Ignoring");
    mode_ = SendMode::kNone;
    return;
  }
  // The sent, lost and response counters are not set here; the session relies on FinishTestSession
  // having zeroed them.
  packet_count_ = count;
  packet_size_ = size;
  interval_ms_ = interval_ms;
  StartTimer();
  session_start_ns_ = chreGetTime();
  PW_LOG_INFO("===Send Test Started===");
}

void WearCommsOffloadTestApp::StartTimer() {
  // Cancelling first keeps a restart from leaving two repeating timers running.
  CancelTimer();
  // The first packet leaves one full interval after the start, not at once. The product is 64 bits
  // wide: 5000 ms gives 5,000,000,000 ns, more than 32 bits hold.
  timer_id_ = chreTimerSet(static_cast<uint64_t>(interval_ms_) * kNsPerMs, nullptr,
                           /*oneShot=*/false);
}

void WearCommsOffloadTestApp::CancelTimer() {
  if (timer_id_ != CHRE_TIMER_INVALID) {
    chreTimerCancel(timer_id_);
    // Clearing the handle makes a repeated cancel harmless, as when the last request cancels the
    // timer and FinishTestSession does so again.
    timer_id_ = CHRE_TIMER_INVALID;
  }
}

void WearCommsOffloadTestApp::SendTestPacket() {
  if (mode_ == SendMode::kNone) {
    PW_LOG_ERROR("Timer received with unknown send config!");
    FinishTestSession(/*success=*/false);
    return;
  }
  // Ticks can still come after the last request, because an unblock while responses are awaited
  // restarts the timer.
  if (packets_sent_ >= packet_count_) return;
  // An empty packet still asks for one byte, so that a null result can be read as out of memory.
  auto* buffer = static_cast<std::byte*>(chreHeapAlloc(packet_size_ == 0 ? 1 : packet_size_));
  if (buffer == nullptr) {
    PW_LOG_ERROR("OOM");
    FinishTestSession(/*success=*/false);
    return;
  }
  // The whole packet is filled with the low byte of its zero-based index: packet 257 is all 1s, as
  // 257 & 0xFF = 1.
  std::memset(buffer, static_cast<int>(packets_sent_ & 0xFF), packet_size_);
  const pw::ConstByteSpan packet(buffer, packet_size_);
  const pw::Status status = mode_ == SendMode::kMessages
                                ? api_.SendMessage(kRemoteId, packet)
                                : api_.SendRequest(kRemoteId, kLocalId, packet);
  // Counted before the status is looked at, so a failed send uses up its place and the warning
  // below numbers packets from 1.
  ++packets_sent_;
  chreHeapFree(buffer);
  if (status.IsUnavailable()) {
    FinishTestSession(/*success=*/false);
    return;
  }
  if (!status.ok()) {
    PW_LOG_WARN("Could not send test packet! Skipping packet %d", static_cast<int>(packets_sent_));
    ++packets_lost_;
    // A request that was not sent gets no response, so it is counted as answered; otherwise the
    // session would wait for it without end.
    if (mode_ == SendMode::kRequests) ++responses_;
  }
  if (packets_sent_ >= packet_count_) {
    if (mode_ == SendMode::kRequests) {
      CancelTimer();
      // Needed when the last send fails after the other responses are in. With 3 requests, 2
      // answered and the third failing, responses_ reaches 3 here and no later response would end
      // the session.
      if (responses_ >= packet_count_) FinishTestSession(/*success=*/true);
    } else {
      FinishTestSession(/*success=*/true);
    }
  }
}

void WearCommsOffloadTestApp::HandleReceived(wc::RxMessage& message) {
  const pw::ConstByteSpan payload = message.payload();
  // Has to come before payload[0] is read. An empty request therefore gets no reply.
  if (payload.empty()) {
    PW_LOG_INFO("Received empty payload");
    return;
  }
  const unsigned first = static_cast<unsigned>(payload[0]);
  switch (message.kind()) {
    case wc::RxMessageKind::kMessage:
      PW_LOG_INFO("Got a Message. Size: %zu, First byte: %x", payload.size(), first);
      return;
    case wc::RxMessageKind::kRequest: {
      PW_LOG_INFO("Got a Request. Size: %zu, First byte: %x Looping back as response.",
                  payload.size(), first);
      // The reply carries the request's own ID, which lets the sender match the two.
      const pw::Status status = api_.SendResponse(kLocalId, *message.request_id(), payload);
      if (!status.ok()) PW_LOG_ERROR("Error(%d) sending response", static_cast<int>(status.code()));
      return;
    }
    case wc::RxMessageKind::kResponse:
      PW_LOG_INFO("Got a Response. Size: %zu, First byte: %x", payload.size(), first);
      if (mode_ == SendMode::kRequests) {
        // Responses are counted, not matched to requests by ID or content. Those that arrive with
        // no request session running are just logged.
        ++responses_;
        if (responses_ >= packet_count_) FinishTestSession(/*success=*/true);
      }
      return;
    default:
      PW_LOG_WARN("Got an unknown message type");
      return;
  }
}

void WearCommsOffloadTestApp::FinishTestSession(bool success) {
  CancelTimer();
  if (success) {
    PW_LOG_INFO("===Send Test Completed: SUCCESS===");
  } else {
    PW_LOG_ERROR("===Send Test Completed: ERROR===");
  }
  // Logged before the counters are cleared below.
  PW_LOG_INFO("===Total Lost Packets: %d===", static_cast<int>(packets_lost_));
  responses_ = 0;
  packets_sent_ = 0;
  packets_lost_ = 0;
  session_start_ns_ = 0;
  // Back to idle, which lets HandleHostRequest accept the next start.
  mode_ = SendMode::kNone;
}

namespace {

// Raw storage, so the app is constructed at DoStart by placement new and not during static
// initialisation, and takes no heap. Its destructor is not run here.
alignas(WearCommsOffloadTestApp) unsigned char g_app_storage[sizeof(WearCommsOffloadTestApp)];
WearCommsOffloadTestApp* g_app = nullptr;

}  // namespace

WearCommsOffloadTestNanoapp::WearCommsOffloadTestNanoapp(ApiGetter api)
    : StaticNanoapp("WearCommsOffloadTestApp", kAppId, /*version=*/0, /*permissions=*/0),
      api_(api) {}

bool WearCommsOffloadTestNanoapp::DoStart() {
  // The getter is called at the first start, so the API object need not exist when the nanoapp
  // object is constructed. A later start reuses the same app and registers it again.
  if (g_app == nullptr) g_app = new (g_app_storage) WearCommsOffloadTestApp(api_());
  return g_app->Initialize();
}

void WearCommsOffloadTestNanoapp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (g_app != nullptr) g_app->HandleEvent(sender, type, data);
}

// Null until the first DoStart.
WearCommsOffloadTestApp* WearCommsOffloadTestNanoapp::app() { return g_app; }

}  // namespace chre::wcomms_offload::test
