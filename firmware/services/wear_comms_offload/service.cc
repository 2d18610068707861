// Carries wear-comms traffic over an offloaded socket, steered by the AP. Control messages come in
// through HandleMessage, which handles them at once, or through DelegateApMessage, which posts
// them; socket events and outgoing frames are posted too, and Dispatch takes them in turn. Both
// paths hold state_mutex_ while they work, since they share the session, socket and authentication
// state. A connection needs an init, a start message with challenge and expected reply, an
// offloaded socket and a matching handshake, in that order. After that, frames go from PostFrame
// through QueueFrame and FlushTxQueues to Write, and each write response starts the next write.
#define PW_LOG_MODULE_NAME "WearComms"

#include "vek/mf_services/wear_comms_offload/service.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "pb_decode.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::wear_comms_offload {
namespace {

using msgframework::Message;
using pb_utility::BytesSink;
using socket_manager::SocketClientInterface;

constexpr const char* kClientName = "WearCommsOffload";

// Forwards the record into a new TypedPayload of its decayed type, so an rvalue is moved and
// move-only records work. Dispatch reads the record back with PayloadAs, and the type named there
// must be the one packed here for the same MessageType.
template <typename T>
Message RecordMessage(MessageType type, T&& record) {
  return Message(
      type, Message::Payload(new Message::TypedPayload<std::decay_t<T>>(std::forward<T>(record))));
}

// The kind is tested first, so GetPayload is reached only for payload messages. A payload message
// holding null counts as having no record.
bool HasRecord(const Message& message) {
  return message.Kind() == Message::PayloadKind::kPayload && message.GetPayload().get() != nullptr;
}

using ApMessage = pw::Vector<std::byte, kMaxDelegatedApMessageBytes>;

// Equal length and bytes, in time that depends only on the buffers'
// capacity, not on where the first difference lies.
bool ConstantTimeEquals(pw::ConstByteSpan received,
                        const std::array<std::byte, kMaxChallengeBytes>& expected,
                        size_t expected_length) {
  // A wrong length is recorded here rather than returned, so the loop still runs in full. For "xy"
  // against "xyz" the difference starts at 1 and the third round compares zero with 'z'.
  unsigned difference = received.size() == expected_length ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Bytes past either length read as zero, which keeps both reads in bounds. A reply of "xyz"
    // plus a zero byte would therefore match "xyz" in each round, and just the length test above
    // tells them apart.
    const std::byte mine = i < expected_length ? expected[i] : std::byte{0};
    const std::byte theirs = i < received.size() ? received[i] : std::byte{0};
    difference |= static_cast<unsigned>(mine ^ theirs);
  }
  return difference == 0;
}

// Logs 16 bytes per line under the offset of the first one. Twenty bytes give a line at 0000 with
// 16 and a line at 0010 with 4; an empty span logs nothing.
void HexDump(pw::ConstByteSpan bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += 16) {
    // Each byte takes two digits and a space, and one more place holds the terminator: 49
    // characters for a full line.
    char line[16 * 3 + 1] = {};
    const size_t count = std::min<size_t>(16, bytes.size() - offset);
    for (size_t i = 0; i < count; ++i) {
      // Each call overwrites the terminator of the one before. The sixteenth byte starts at 45 and
      // has 4 characters left, just enough for its three and the terminator.
      std::snprintf(line + 3 * i, sizeof(line) - 3 * i, "%02X ",
                    static_cast<unsigned>(bytes[offset + i]));
    }
    PW_LOG_WARN("%04zX: %s", offset, line);
  }
}

}  // namespace

// Lock-free, so callers on several threads may draw ids at once and still get different ones until
// the counter wraps.
uint32_t RequestIdCounter::Next() {
  uint32_t last = last_.load();
  uint32_t next;
  // When another caller got in first, compare_exchange_weak reloads last with the current value,
  // so the next id must be computed again on each round.
  do {
    // Wraps to 1 and not to 0, so 0 is not handed out as an id. With the last id at 0xFFFFFFFE,
    // the one after it is 1.
    next = (last >= kLast) ? 1 : last + 1;
  } while (!last_.compare_exchange_weak(last, next));
  return next;
}

// The function-local static is built on the first call, under the language's own guard against two
// threads building it. Callers that use this function share one sequence of ids.
RequestIdCounter& ProcessRequestIds() {
  static RequestIdCounter counter;
  return counter;
}

// The interceptor may be null: Setup, Teardown and SendMessageToAp each test for it, and messages
// to the AP then go through the sender given to SetApMessageSender.
Service::Service(const Parts& parts)
    : msgframework::Service(kServiceId, kClientName),
      chre::HostLinkInterceptor::Client(kClientName, kWearCommsNanoappId, /*version=*/0,
                                        /*permissions=*/0),
      tx_builder_(parts.tx_builder),
      decoder_(parts.decoder),
      control_builder_(parts.control_builder),
      remote_endpoints_(parts.remote_endpoints),
      tx_queues_(parts.tx_queues),
      socket_manager_(parts.socket_manager),
      interceptor_(parts.interceptor),
      request_ids_(parts.request_ids) {}

// Takes the mutex that Dispatch and HandleMessage hold while they handle a message, so a call from
// another thread waits for that message to finish. Code already under the lock reads
// authenticated_ directly.
bool Service::authenticated() {
  std::lock_guard lock(state_mutex_);
  return authenticated_;
}
uint64_t Service::session_id() {
  std::lock_guard lock(state_mutex_);
  return session_id_;
}
// Empty until a socket has been offloaded, and again once the close event for that socket has been
// handled.
std::optional<uint64_t> Service::socket_id() {
  std::lock_guard lock(state_mutex_);
  return socket_id_;
}

// --- Set-up and the host link ---

void Service::Setup() {
  if (interceptor_ != nullptr) {
    interceptor_->AddClient(*this);
  } else {
    PW_LOG_WARN("Hostlink interceptor not available");
  }
}

void Service::Teardown() {
  if (interceptor_ != nullptr) interceptor_->RemoveClient(*this);
}

// Runs to the end on the caller's thread and is not posted, so replies to the host are sent before
// it returns. A message for another app or of another type is dropped before the lock is taken.
void Service::HandleMessage(const void* message, uint32_t size, uint16_t host_endpoint,
                            uint64_t app_id, uint32_t message_type, bool, uint32_t) {
  if (app_id != kWearCommsNanoappId) {
    PW_LOG_WARN("Host message for unknown app");
    return;
  }
  if (message_type != kControlMessageHostType) {
    PW_LOG_WARN("Unknown message type received from host");
    return;
  }
  // A null message becomes an empty span whatever size says, so the decoder does not read through
  // the null pointer.
  const pw::ConstByteSpan data(static_cast<const std::byte*>(message),
                               message == nullptr ? 0 : size);
  // Held across the whole handling, replies included, because Dispatch may be changing the same
  // state on the service's thread.
  std::lock_guard lock(state_mutex_);
  if (!HandleApMessage(data, host_endpoint).ok()) PW_LOG_ERROR("HandleApMessage failed");
}

// Entry for AP messages that come without a host endpoint. The bytes are copied into the posted
// record, so the caller may reuse its buffer once this returns.
void Service::DelegateApMessage(pw::ConstByteSpan data) {
  // The copy below has a fixed capacity, so the size has to be checked before it is built.
  if (data.size() > kMaxDelegatedApMessageBytes) {
    PW_LOG_ERROR("AP message of %zu bytes too large to delegate", data.size());
    return;
  }
  ApMessage copy(data.begin(), data.end());
  const pw::Status status = PostPrivate(RecordMessage(kWearCommsApMessage, std::move(copy)));
  if (!status.ok()) PW_LOG_ERROR("Failed to post AP message: %s", status.str());
}

// The pointer is swapped atomically and can be replaced while messages are being sent. Null takes
// the sender away; a sender must stay alive for as long as a send may still be using it.
void Service::SetApMessageSender(ApMessageSender* sender) { ap_message_sender_.store(sender); }

// Sends through the interceptor's host link when there is one, otherwise through the registered
// ApMessageSender. Failures end in the log and not in a result, so a caller's OkStatus means the
// message was built, not that it arrived.
void Service::SendMessageToAp(const ControlMessage& message, EventMember kind) {
  const pw::ConstByteSpan bytes = message.GetMessage();
  // The event's member number doubles as the host message type, which tells the receiver the kind
  // of event before it decodes any bytes.
  const auto type = static_cast<uint32_t>(kind);
  if (interceptor_ == nullptr) {
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // SetApMessageSender runs in between.
    ApMessageSender* sender = ap_message_sender_.load();
    if (sender == nullptr) {
      PW_LOG_ERROR("Failed to send to host. No wear-comms nanoapp");
      return;
    }
    sender->SendMessagetoAp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), type);
    return;
  }
  // Empty until an init has come in over the host link; before that there is no endpoint to
  // address.
  if (!host_endpoint_.has_value()) {
    PW_LOG_ERROR("Failed to send to host. Host Endpoint unknown!");
    return;
  }
  if (!SendToHost(bytes.data(), static_cast<uint32_t>(bytes.size()), type, *host_endpoint_,
                  /*messagePermissions=*/0)) {
    PW_LOG_ERROR("SendToHost failed");
  }
}

// --- Control messages ---

pw::Status Service::HandleApMessage(pw::ConstByteSpan data, std::optional<uint16_t> host_endpoint) {
  // The stream is read in two steps: first the member that is set, then its content by the chosen
  // handler. It is therefore passed on by reference and continues where the first step stopped.
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(data.data()), data.size());
  std::optional<pb_utility::OneOfMember> member =
      pb_utility::DecodePbMessageOneOf(stream, wcomms_OffloadControlMessage_fields);
  // Zero stands for "no member found" and matches no case below. The cases can thus use member->
  // without testing it again.
  const auto kind = static_cast<ControlMember>(member.has_value() ? member->field_number : 0);

  // Only the host endpoint that initialised the service controls it.
  if (host_endpoint.has_value()) {
    // An init binds the service to its sender, and a later init from another endpoint takes it
    // over. Before the first init host_endpoint_ is empty, which compares unequal to any real
    // endpoint, so other messages are refused. Delegated messages carry no endpoint and skip this
    // block.
    if (kind == ControlMember::kOffloadInit) {
      host_endpoint_ = host_endpoint;
    } else if (host_endpoint_ != host_endpoint) {
      PW_LOG_WARN("Control message from host endpoint %u refused: not the initialising endpoint",
                  static_cast<unsigned>(*host_endpoint));
      return pw::Status::PermissionDenied();
    }
  }

  switch (kind) {
    case ControlMember::kOffloadInit:
      return HandleOffloadInit();
    case ControlMember::kStartChannelOffload:
      return HandleStartChannelOffload(stream, member->descriptor);
    case ControlMember::kStopChannelOffload:
      return HandleStopChannelOffload(stream, member->descriptor);
    case ControlMember::kEndpointLookupResponse:
      return HandleEndpointLookupResponse(stream, member->descriptor);
  }
  PW_LOG_ERROR("Unhandled control message type: %u", static_cast<unsigned>(kind));
  return pw::Status::OutOfRange();
}

// Drops the authentication and the queued endpoint frames first, then answers with three messages
// in a fixed order: init response, local endpoints, lookup request. The first one that cannot be
// built ends the sequence and its status is returned.
pw::Status Service::HandleOffloadInit() {
  PW_LOG_INFO("Received init from AP");
  ResetAndNotifyCommsNotReady();
  if (pw::Status status = SendInitResponse(); !status.ok()) return status;
  if (pw::Status status = SendLocalEndpoints(); !status.ok()) return status;
  return SendEndpointLookupRequest();
}

// Decodes into local variables and copies them to the members after the whole message has decoded,
// so a broken message leaves the configuration of the earlier session as it was.
pw::Status Service::HandleStartChannelOffload(pb_istream_t& stream,
                                              const pb_msgdesc_t* descriptor) {
  std::array<std::byte, kMaxChallengeBytes> challenge{};
  std::array<std::byte, kMaxChallengeBytes> expected_reply{};
  // The sinks refer to the two arrays and count the bytes written to them, so arrays and sinks
  // must both outlive the decode call.
  BytesSink challenge_sink{challenge};
  BytesSink reply_sink{expected_reply};
  wcomms_StartChannelOffload start = wcomms_StartChannelOffload_init_zero;
  // nanopb hands bytes fields to callbacks. They have to be set after the zero initialiser, which
  // would clear them, and before the decode, which calls them.
  start.socket_configuration.challenge.funcs.decode = pb_utility::DecodePbBytesCallback;
  start.socket_configuration.challenge.arg = &challenge_sink;
  start.socket_configuration.expected_reply.funcs.decode = pb_utility::DecodePbBytesCallback;
  start.socket_configuration.expected_reply.arg = &reply_sink;
  if (!pb_utility::DecodePbMessageContent(stream, descriptor, &start)) {
    PW_LOG_ERROR("Failed to decode control_message msg: %s", pb_utility::ErrorText(stream));
    return pw::Status::DataLoss();
  }
  challenge_ = challenge;
  challenge_length_ = challenge_sink.length;
  expected_reply_ = expected_reply;
  expected_reply_length_ = reply_sink.length;
  // A session without both cannot authenticate anyone.
  authentication_configured_ = challenge_length_ > 0 && expected_reply_length_ > 0;
  // A new session starts with its full number of attempts, whatever failures the one before had
  // collected.
  failed_authentications_ = 0;
  PW_LOG_INFO("Received start offload message from AP. Session id: 0x%llx",
              static_cast<unsigned long long>(start.session_id));
  // From here on a nonzero id marks a session as open. HandleSocketOffloaded tests it before it
  // sends the challenge, so the start message must come before the socket.
  session_id_ = start.session_id;
  return SendOffloadStatusUpdateToAp(session_id_,
                                     wcomms_OffloadStatus_OFFLOAD_STATUS_START_OFFLOAD_RESPONSE);
}

pw::Status Service::HandleStopChannelOffload(pb_istream_t& stream, const pb_msgdesc_t* descriptor) {
  wcomms_StopChannelOffload stop = wcomms_StopChannelOffload_init_zero;
  if (!pb_utility::DecodePbMessageContent(stream, descriptor, &stop)) {
    PW_LOG_ERROR("Failed to decode control_message msg: %s", pb_utility::ErrorText(stream));
    return pw::Status::DataLoss();
  }
  PW_LOG_INFO("Received stop offload message from AP. Session id: 0x%llx",
              static_cast<unsigned long long>(stop.session_id));
  // Sent before the id is cleared, so that the AP gets the id of the session that ends. The result
  // is kept until the end, and the clean-up below runs even if the update could not be built.
  const pw::Status status = SendOffloadStatusUpdateToAp(
      session_id_, wcomms_OffloadStatus_OFFLOAD_STATUS_STOP_OFFLOAD_RESPONSE);
  // Zero means no session: a socket offloaded after this is reported as an error until the next
  // start message.
  session_id_ = 0;
  // Cleared with both lengths, so that a handshake arriving after the stop cannot match the ended
  // session's reply.
  authentication_configured_ = false;
  challenge_length_ = 0;
  expected_reply_length_ = 0;
  failed_authentications_ = 0;
  ResetAndNotifyCommsNotReady();
  return status;
}

// nanopb calls this once for each endpoint in the response; arg holds the Service set by
// HandleEndpointLookupResponse. Returning false would end the whole decode, so that is kept for an
// entry that cannot be decoded.
bool Service::DecodeLookupEndpoint(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* service = static_cast<Service*>(*arg);
  wcomms_CommsEndpoint endpoint = wcomms_CommsEndpoint_init_zero;
  if (!pb_decode(stream, wcomms_CommsEndpoint_fields, &endpoint)) return false;
  PW_LOG_INFO("Found endpoint %s(%d), package: %s", endpoint.id,
              static_cast<int>(endpoint.id_number), endpoint.package_name);
  // nanopb terminates a decoded string within its field.
  const std::string_view id(endpoint.id, std::char_traits<char>::length(endpoint.id));
  pw::Result<RemoteEndpoint*> known = service->remote_endpoints_.GetEndpoint(id);
  if (!known.ok()) {
    PW_LOG_WARN("Remote endpoint %s(%d) found was not requested", endpoint.id,
                static_cast<int>(endpoint.id_number));
    // An endpoint nobody asked for is skipped with true, so the entries after it are still read.
    return true;
  }
  // Must be read before SetEndpointIdNum overwrites it, since the transmit queue is still filed
  // under the old number. An endpoint registered as 8 and looked up as 9 has its queue moved from
  // 8 to 9.
  const uint32_t old_number = (*known)->id_number;
  (void)service->remote_endpoints_.SetEndpointIdNum(id, endpoint.id_number);
  // The endpoint's transmit queue follows its number, or its frames would
  // find no queue.
  if (old_number != endpoint.id_number &&
      service->tx_queues_.RenameTxMessageQueue(old_number, endpoint.id_number).ok()) {
    PW_LOG_INFO("Moved tx queue %u to %u", static_cast<unsigned>(old_number),
                static_cast<unsigned>(endpoint.id_number));
  }
  return true;
}

pw::Status Service::HandleEndpointLookupResponse(pb_istream_t& stream,
                                                 const pb_msgdesc_t* descriptor) {
  wcomms_EndpointLookupResponse response = wcomms_EndpointLookupResponse_init_zero;
  // The endpoints are handled while the message decodes, one callback per entry. When the decode
  // returns, the registry and the queue numbers are already up to date, and nothing else has to be
  // applied.
  response.endpoints.funcs.decode = DecodeLookupEndpoint;
  response.endpoints.arg = this;
  // A failure partway through does not undo the entries handled before it; their new numbers stay.
  if (!pb_utility::DecodePbMessageContent(stream, descriptor, &response)) {
    PW_LOG_ERROR("Failed to decode control_message msg: %s", pb_utility::ErrorText(stream));
    return pw::Status::DataLoss();
  }
  // The decoder stores whatever number the AP sent, an unnamed one too:
  // it is read as a number (the targets are little-endian), never as the
  // enumeration.
  uint32_t result = 0;
  // Copies as many bytes as the field has, which must not be more than four. With a narrower field
  // the upper bytes keep the zero from the line above.
  std::memcpy(&result, &response.result, sizeof(response.result));
  PW_LOG_INFO("Endpoint look up response from AP result: %s", LookupResultText(result));
  return pw::OkStatus();
}

// Shared by the handlers of control messages and socket events. The session id is a parameter, and
// callers pass 0 through it when no session is open.
pw::Status Service::SendOffloadStatusUpdateToAp(uint64_t session_id, wcomms_OffloadStatus status) {
  PW_LOG_INFO("Sending status update to AP: %s", OffloadStatusText(status));
  wcomms_OffloadStatusUpdate update = wcomms_OffloadStatusUpdate_init_zero;
  update.session_id = session_id;
  update.status = status;
  pw::Result<UniquePtr<ControlMessage>> message =
      control_builder_.BuildOffloadEventStatusUpdate(update);
  if (!message.ok()) {
    PW_LOG_ERROR("Error building Status Update control message: %s", message.status().str());
    return message.status();
  }
  // The message is freed when this method returns, so the bytes handed over here are valid just
  // for the duration of the call.
  SendMessageToAp(**message, EventMember::kStatusUpdate);
  return pw::OkStatus();
}

pw::Status Service::SendInitResponse() {
  PW_LOG_INFO("Sending init response");
  // Initialised by position, so the values have to follow the field order of the generated struct.
  const wcomms_OffloadInitResponse response = {
      wcomms_OffloadInitResult_OFFLOAD_INIT_RESULT_UNSPECIFIED, 1, 3};
  pw::Result<UniquePtr<ControlMessage>> message =
      control_builder_.BuildOffloadEventInitResponse(response);
  if (!message.ok()) {
    PW_LOG_ERROR("Error building Init Response control message: %s", message.status().str());
    return message.status();
  }
  SendMessageToAp(**message, EventMember::kInitResponse);
  return pw::OkStatus();
}

// Reports the registry as it stands at this moment. RegisterLocalEndpointClient sends nothing to
// the AP, so an endpoint registered after an init is included in the next one.
pw::Status Service::SendLocalEndpoints() {
  pw::Result<UniquePtr<ControlMessage>> message =
      control_builder_.BuildOffloadEventServiceUpdate(local_endpoints_);
  if (!message.ok()) {
    PW_LOG_ERROR("Failed to build OffloadEventServiceUpdate: (%d)",
                 static_cast<int>(message.status().code()));
    return message.status();
  }
  SendMessageToAp(**message, EventMember::kEndpointsUpdate);
  return pw::OkStatus();
}

// Asks the AP for the current numbers of the registered remote endpoints. The answer comes later
// as a control message of its own and is applied by DecodeLookupEndpoint.
pw::Status Service::SendEndpointLookupRequest() {
  PW_LOG_INFO("Sending endpoint lookup request for:");
  remote_endpoints_.ForEach(
      [](const RemoteEndpoint& endpoint) { PW_LOG_INFO("- %s", Printable(endpoint.id).data()); });
  pw::Result<UniquePtr<ControlMessage>> message =
      control_builder_.BuildOffloadEventEndpointLookupRequest(remote_endpoints_);
  if (!message.ok()) {
    PW_LOG_ERROR("Failed to build OffloadEventServiceUpdate: (%d)",
                 static_cast<int>(message.status().code()));
    return message.status();
  }
  SendMessageToAp(**message, EventMember::kEndpointLookupRequest);
  return pw::OkStatus();
}

// --- Readiness ---

void Service::ResetAndNotifyCommsNotReady() {
  // Tested before the flag is cleared, so listeners hear "unavailable" once for a connection that
  // had been ready, and not again when a stop follows a closed socket.
  if (authenticated_) {
    PW_LOG_INFO("Notifying the clients wear comms is unavailable");
    listeners_.AlertListenersOnWearCommsUnavailable();
  }
  authenticated_ = false;
  // Runs even if the service was not authenticated, so that frames queued for one connection do
  // not go out on the next.
  tx_queues_.ClearAllTxMessageQueues();
}

// The caller must set authenticated_ first, as otherwise this returns without telling anyone.
void Service::CheckAndNotifyCommsReady() {
  if (!authenticated_) return;
  PW_LOG_INFO("Notifying the clients wear comms is ready");
  listeners_.AlertListenersOnWearCommsReady();
}

// --- The API ---

pw::Status Service::RegisterLocalEndpointClient(LocalEndpoint& endpoint) {
  // The queue comes before the registry entry, so a registered endpoint has a place for its
  // responses: SendResponse files them under this same number.
  if (pw::Status status = tx_queues_.RegisterNewTxMessageQueue(endpoint.id_number); !status.ok()) {
    PW_LOG_ERROR("Failed to register tx queue for local endpoint %s",
                 Printable(endpoint.id).data());
    return status;
  }
  // The registry is given a pointer, so the endpoint must stay alive until it has been
  // unregistered.
  const pw::Status status = local_endpoints_.RegisterEndpoint(&endpoint);
  // Takes back the queue made above, so that a failed registration leaves nothing behind and can
  // be tried again.
  if (!status.ok()) (void)tx_queues_.UnregisterTxMessageQueue(endpoint.id_number);
  return status;
}

pw::Status Service::UnregisterLocalEndpointClient(std::string_view id) {
  // Looked up before anything is removed, because the queue is known by the endpoint's number
  // while the caller gives the id.
  pw::Result<LocalEndpoint*> endpoint = local_endpoints_.GetEndpoint(id);
  if (!endpoint.ok()) {
    PW_LOG_WARN("Local endpoint was not registered");
    return pw::Status::Unavailable();
  }
  (void)tx_queues_.UnregisterTxMessageQueue((*endpoint)->id_number);
  return local_endpoints_.UnregisterEndpoint(id);
}

// The number may be 0 while the companion's number is unknown. The lookup response then fills it
// in and moves the queue along; until that happens SendMessage and SendRequest refuse the
// endpoint.
pw::Status Service::RegisterRemoteEndpointListener(RemoteEndpointListenerInterface& listener,
                                                   uint32_t id_number, std::string_view id,
                                                   std::string_view package_name,
                                                   std::string_view package_digest) {
  if (pw::Status status = tx_queues_.RegisterNewTxMessageQueue(id_number); !status.ok()) {
    return status;
  }
  if (pw::Status status = listeners_.RegisterListener(&listener); !status.ok()) {
    PW_LOG_ERROR("Remote listener registration failed: %s", status.str());
    (void)tx_queues_.UnregisterTxMessageQueue(id_number);
    return status;
  }
  const pw::Status status =
      remote_endpoints_.RegisterRemoteEndpoint(id_number, id, package_name, package_digest);
  if (!status.ok()) PW_LOG_ERROR("Remote endpoint registration failed: %s", status.str());
  return status;
}

pw::Status Service::UnregisterRemoteEndpointListener(RemoteEndpointListenerInterface& listener) {
  return listeners_.UnregisterListener(&listener);
}

// Takes the builder's result as it is, so the three send methods share one place for build errors.
// OkStatus means the frame was posted: whether it is authenticated and has a socket is decided
// later, in QueueFrame on the service's thread.
pw::Status Service::PostFrame(pw::Result<UniquePtr<TxMessage>>&& built, uint32_t queue_id) {
  if (!built.ok()) {
    PW_LOG_ERROR("Error Building Message: %s", built.status().str());
    return built.status();
  }
  return PostPrivate(
      RecordMessage(kWearCommsSendWireMessage, EnqueuedTxMessage{queue_id, std::move(*built)}));
}

pw::Status Service::SendMessage(std::string_view remote_id, pw::ConstByteSpan data) {
  // An early refusal without the lock. The flag may change right after this test, so frames can
  // still be posted while sending is blocked; they then wait in their queue.
  if (!write_available_.load()) {
    PW_LOG_WARN("Socket write not available - not sending");
    return pw::Status::Unavailable();
  }
  pw::Result<RemoteEndpoint*> remote = remote_endpoints_.GetEndpoint(remote_id);
  if (!remote.ok()) {
    PW_LOG_ERROR("Remote endpoint was not registered with listener");
    return pw::Status::Unavailable();
  }
  const uint32_t destination = (*remote)->id_number;
  // Zero marks a remote the lookup has not resolved yet, so there is no number to address the
  // frame to.
  if (destination == 0) {
    PW_LOG_ERROR("Remote endpoint was not found in companion");
    return pw::Status::Unavailable();
  }
  return PostFrame(tx_builder_.BuildMessage(0, data, destination), destination);
}

// Both ends must be registered. The frame carries the number of the local endpoint as well, which
// lets the phone address its answer: a request to 9 with replies to 7 goes out with both numbers.
pw::Status Service::SendRequest(std::string_view remote_id, std::string_view reply_local_id,
                                pw::ConstByteSpan data) {
  if (!write_available_.load()) {
    PW_LOG_WARN("Socket write not available - not sending");
    return pw::Status::Unavailable();
  }
  pw::Result<RemoteEndpoint*> remote = remote_endpoints_.GetEndpoint(remote_id);
  if (!remote.ok()) {
    PW_LOG_ERROR("Remote endpoint was not registered with listener");
    return pw::Status::Unavailable();
  }
  const uint32_t destination = (*remote)->id_number;
  if (destination == 0) {
    PW_LOG_ERROR("Remote endpoint was not found in companion");
    return pw::Status::Unavailable();
  }
  pw::Result<LocalEndpoint*> local = local_endpoints_.GetEndpoint(reply_local_id);
  if (!local.ok()) {
    PW_LOG_ERROR("Reply endpoint was not registered");
    return pw::Status::Unavailable();
  }
  // The id is drawn here, after the checks above, so a refused call does not use one up.
  return PostFrame(
      tx_builder_.BuildRequest(request_ids_.Next(), data, destination, (*local)->id_number),
      destination);
}

// The caller passes the id of the request it answers. A response takes no destination number, so
// it waits in the queue of the local endpoint that sends it.
pw::Status Service::SendResponse(std::string_view local_id, uint32_t request_id,
                                 pw::ConstByteSpan data) {
  if (!write_available_.load()) {
    PW_LOG_WARN("Socket write not available - not sending");
    return pw::Status::Unavailable();
  }
  pw::Result<LocalEndpoint*> local = local_endpoints_.GetEndpoint(local_id);
  if (!local.ok()) {
    PW_LOG_ERROR("Reply endpoint was not registered");
    return pw::Status::Unavailable();
  }
  return PostFrame(tx_builder_.BuildResponse(request_id, data), (*local)->id_number);
}

// --- Socket events: posted, then handled on the service's thread ---

void Service::SocketOffloaded(const SocketOffloadedParameters& params) {
  (void)PostPrivate(RecordMessage(kWearCommsSocketOffloaded, SocketOffloadedParameters(params)));
}
// Moves the parameters into the record, so the received buffer reaches HandleSocketData without
// its bytes being copied.
void Service::SocketReadReceived(SocketReadReceivedParameters&& params) {
  (void)PostPrivate(RecordMessage(kWearCommsSocketReadReceived, std::move(params)));
}
void Service::SocketWriteResponse(SocketWriteResponseParameters&& params) {
  (void)PostPrivate(RecordMessage(kWearCommsSocketWriteResponse, std::move(params)));
}
// The caller's struct may be gone by the time Dispatch runs, so the record gets its own copy.
void Service::SocketWriteAvailable(const SocketWriteAvailableParameters& params) {
  (void)PostPrivate(
      RecordMessage(kWearCommsSocketWriteAvailable, SocketWriteAvailableParameters(params)));
}
void Service::SocketClosed(const SocketClosedParameters& params) {
  (void)PostPrivate(RecordMessage(kWearCommsSocketClosed, SocketClosedParameters(params)));
}

void Service::Dispatch(const Message* message) {
  const MessageType type = message->Type();
  // Rests on the order of the MessageType values: a type outside this range is not tested for its
  // record. A new type that carries one has to lie between these two, or PayloadAs would read
  // something that is not there.
  if (type >= kWearCommsSocketOffloaded && type <= kWearCommsSocketWriteAvailable &&
      !HasRecord(*message)) {
    PW_LOG_ERROR("msg_type %d without its record", static_cast<int>(type));
    return;
  }
  // Covers each handler below and the listeners they alert, so the handlers use the shared state
  // without locking again.
  std::lock_guard lock(state_mutex_);
  pw::Status status = pw::OkStatus();
  switch (type) {
    case kWearCommsSocketOffloaded:
      status = HandleSocketOffloaded(message->PayloadAs<SocketOffloadedParameters>());
      break;
    case kWearCommsSocketReadReceived:
      status = HandleSocketData(message->PayloadAs<SocketReadReceivedParameters>());
      break;
    case kWearCommsApMessage: {
      const ApMessage& data = message->PayloadAs<ApMessage>();
      // The empty endpoint tells HandleApMessage to skip its endpoint test, since a delegated
      // message does not say which host endpoint it came from.
      status = HandleApMessage(pw::ConstByteSpan(data.data(), data.size()), std::nullopt);
      if (!status.ok()) PW_LOG_ERROR("HandleApMessage failed");
      break;
    }
    case kWearCommsSendWireMessage:
      // Moves the frame out of the record, which is left hollow, so a message must not be
      // dispatched twice.
      status = QueueFrame(std::move(message->PayloadAs<EnqueuedTxMessage>()),
                          /*require_authentication=*/true);
      break;
    case kWearCommsSocketClosed:
      status = HandleSocketClosed(message->PayloadAs<SocketClosedParameters>());
      break;
    case kWearCommsSocketWriteResponse:
      status = HandleWriteResponse(message->PayloadAs<SocketWriteResponseParameters>());
      break;
    case kWearCommsSocketWriteAvailable:
      PW_LOG_INFO("Socket Write Available: id: %llu",
                  static_cast<unsigned long long>(
                      message->PayloadAs<SocketWriteAvailableParameters>().socket_id));
      // Sends one waiting payload, or marks writing as available again if none waits.
      status = FlushTxQueues();
      break;
    default:
      PW_LOG_ERROR("msg_type not defined: %d", static_cast<int>(type));
      return;
  }
  if (!status.ok()) PW_LOG_DEBUG("msg_type %d: %s", static_cast<int>(type), status.str());
}

pw::Status Service::HandleSocketOffloaded(const SocketOffloadedParameters& params) {
  PW_LOG_INFO("Socket Offloaded: id: %llu, MTU rx/tx: %hu / %hu",
              static_cast<unsigned long long>(params.socket_id), params.rx_mtu, params.tx_mtu);
  // The newer socket wins. A close event that arrives later for the old id no longer matches and
  // is ignored by HandleSocketClosed.
  if (socket_id_.has_value()) {
    PW_LOG_WARN("Overwriting socket id: %llu with %llu",
                static_cast<unsigned long long>(*socket_id_),
                static_cast<unsigned long long>(params.socket_id));
  }
  socket_id_ = params.socket_id;
  // Must be set before SendChallenge: QueueFrame would otherwise leave the handshake waiting in
  // its queue.
  write_available_.store(true);
  if (session_id_ != 0) {
    if (SendChallenge().ok()) return pw::OkStatus();
    return SendOffloadStatusUpdateToAp(session_id_, wcomms_OffloadStatus_OFFLOAD_STATUS_ERROR);
  }
  PW_LOG_ERROR("Socket opened without session!");
  const pw::Status status =
      SendOffloadStatusUpdateToAp(session_id_, wcomms_OffloadStatus_OFFLOAD_STATUS_ERROR);
  // The AP has been told by now, but the event still counts as failed for Dispatch. If the report
  // itself failed, its status is returned instead.
  return status.ok() ? pw::Status::FailedPrecondition() : status;
}

pw::Status Service::SendChallenge() {
  PW_LOG_INFO("Sending auth challenge to phone.");
  pw::Result<UniquePtr<TxMessage>> frame =
      tx_builder_.BuildHandshake(pw::ConstByteSpan(challenge_.data(), challenge_length_));
  if (!frame.ok()) {
    PW_LOG_ERROR("Failed to build handshake for challenge to phone.");
    return frame.status();
  }
  // With no queue id the frame goes to the handshake queue, which is sent ahead of endpoint
  // traffic. The authentication test is switched off because this frame is what starts the
  // authentication.
  return QueueFrame({std::nullopt, std::move(*frame)}, /*require_authentication=*/false);
}

pw::Status Service::HandleSocketData(SocketReadReceivedParameters& params) {
  // The decoder needs one unbroken span, so the payload must lie in a single piece of memory; the
  // check below stops the firmware if it does not.
  std::optional<pw::ByteSpan> incoming_data = params.payload.ContiguousSpan();
  PW_CHECK(incoming_data.has_value());
  PW_LOG_INFO("Socket Data Received: %zu bytes", incoming_data->size());
  pw::Result<UniquePtr<RxMessage>> decoded = decoder_.DecodeMessage(*incoming_data);
  if (!decoded.ok()) return decoded.status();
  RxMessage& message = **decoded;
  // Until the handshake has succeeded, each decoded frame goes to Authenticate, so no local
  // endpoint gets data before that.
  if (!authenticated_) return Authenticate(message);

  if (message.kind() == RxMessageKind::kHandshake) {
    PW_LOG_WARN("Unexpected challenge message received");
  }
  pw::Result<LocalEndpoint*> endpoint =
      local_endpoints_.GetEndpointByIdNum(message.destination_id());
  if (!endpoint.ok()) {
    PW_LOG_ERROR("Local Endpoint %u not found", static_cast<unsigned>(message.destination_id()));
    return pw::Status::NotFound();
  }
  // Ownership passes to the endpoint, so the reference called message must not be used after this
  // line. The callback runs with state_mutex_ held.
  return (*endpoint)->OnDataReceived(std::move(*decoded));
}

pw::Status Service::Authenticate(RxMessage& message) {
  // Data that arrives too early is refused but does not count as a failed attempt and sends no
  // status update.
  if (message.kind() != RxMessageKind::kHandshake) {
    PW_LOG_ERROR("Unexpected message while waiting for challenge");
    return pw::Status::Unauthenticated();
  }
  const pw::ConstByteSpan reply = message.payload();
  // The flag has to be tested as well: with no expected reply its length is 0, and an empty
  // handshake would compare as equal.
  if (authentication_configured_ &&
      ConstantTimeEquals(reply, expected_reply_, expected_reply_length_)) {
    PW_LOG_INFO("Authentication successful!");
    // Set before CheckAndNotifyCommsReady, which tests it, and before the AP is told that the
    // session is connected.
    authenticated_ = true;
    failed_authentications_ = 0;
    CheckAndNotifyCommsReady();
    return SendOffloadStatusUpdateToAp(session_id_, wcomms_OffloadStatus_OFFLOAD_STATUS_CONNECTED);
  }
  if (!authentication_configured_) {
    PW_LOG_ERROR("Authentication refused: no challenge and expected reply for this session");
  }
  PW_LOG_ERROR("Authentication failed! Received:");
  HexDump(reply);
  ++failed_authentications_;
  if (failed_authentications_ >= kMaxFailedAuthentications && socket_id_.has_value()) {
    PW_LOG_ERROR("Authentication failed %u times: closing socket %llu",
                 static_cast<unsigned>(failed_authentications_),
                 static_cast<unsigned long long>(*socket_id_));
    // Starts the count afresh, so the next failure does not ask for another close. socket_id_
    // stays set until the close event arrives, and HandleSocketClosed clears it.
    failed_authentications_ = 0;
    (void)socket_manager_.SocketClose({*socket_id_});
  }
  return SendOffloadStatusUpdateToAp(session_id_, wcomms_OffloadStatus_OFFLOAD_STATUS_ERROR);
}

pw::Status Service::HandleSocketClosed(const SocketClosedParameters& params) {
  PW_LOG_INFO("Socket Closed: id: %llu, reason %u",
              static_cast<unsigned long long>(params.socket_id),
              static_cast<unsigned>(params.reason));
  // A late event for a replaced socket must not tear down the current one: with 77 open, a close
  // for 78 changes nothing.
  if (!socket_id_.has_value() || *socket_id_ != params.socket_id) {
    PW_LOG_WARN("Ignoring closed event for unknown socket id: %llu",
                static_cast<unsigned long long>(params.socket_id));
    return pw::OkStatus();
  }
  ResetAndNotifyCommsNotReady();
  socket_id_.reset();
  write_available_.store(false);
  // The session id is kept, so the AP sees which session lost its socket and a new socket can be
  // offloaded for it.
  return SendOffloadStatusUpdateToAp(session_id_, wcomms_OffloadStatus_OFFLOAD_STATUS_DISCONNECTED);
}

// Works out where a frame waits and starts a write if the socket takes one. A frame refused by the
// first two tests is not moved from and is freed along with its owner.
pw::Status Service::QueueFrame(EnqueuedTxMessage&& frame, bool require_authentication) {
  // Tested now and not when the frame was posted, so a frame posted before the connection was
  // reset is refused if it is handled afterwards.
  if (require_authentication && !authenticated_) {
    PW_LOG_WARN("Send request before authentication");
    return pw::Status::PermissionDenied();
  }
  if (!socket_id_.has_value()) {
    PW_LOG_ERROR("Offload socket not setup");
    return pw::Status::Unauthenticated();
  }
  if (frame.queue_id.has_value()) {
    const pw::Status added =
        tx_queues_.AddEntryToTxQueue(*frame.queue_id, std::move(frame.message));
    // DataLoss means the new frame was stored and an older one gave way, whereas NotFound means
    // the new one is gone. Neither ends the method, and the flush below still runs for whatever is
    // waiting.
    if (added.IsDataLoss()) {
      PW_LOG_WARN("Overwrote old message for TX Queue %u", static_cast<unsigned>(*frame.queue_id));
    } else if (added.IsNotFound()) {
      PW_LOG_ERROR("No TX Queue %u: message dropped", static_cast<unsigned>(*frame.queue_id));
    }
  } else {
    if (handshake_queue_.full()) {
      PW_LOG_ERROR("Send queue full! Dropping message");
      return pw::Status::ResourceExhausted();
    }
    handshake_queue_.push_back(std::move(frame.message));
  }
  // While writing is blocked the frame stays queued, and the next write-available event starts the
  // flush.
  if (!write_available_.load()) return pw::OkStatus();
  return FlushTxQueues();
}

// Passes the payload to the socket manager; without a socket it is dropped.
void Service::Write(pw::multibuf::MultiBuf&& payload) {
  if (!socket_id_.has_value()) return;
  (void)socket_manager_.SocketWriteRequest({*socket_id_, std::move(payload)});
}

// Sends at most one payload per call, in the order resend, handshake, endpoint queues. The write
// response for it calls this again, which drains the queues step by step.
pw::Status Service::FlushTxQueues() {
  if (!resend_queue_.empty()) {
    pw::multibuf::MultiBuf payload = std::move(resend_queue_.front());
    resend_queue_.pop_front();
    Write(std::move(payload));
    return pw::OkStatus();
  }
  if (!handshake_queue_.empty()) {
    // Takes the buffer out of the frame first, since pop_front destroys the frame.
    pw::multibuf::MultiBuf payload = handshake_queue_.front()->ReleaseMessage();
    handshake_queue_.pop_front();
    Write(std::move(payload));
    return pw::OkStatus();
  }
  pw::Result<uint32_t> next = tx_queues_.NextAvailableTxQueue();
  if (next.ok()) {
    pw::Result<UniquePtr<TxMessage>> frame = tx_queues_.PopEntryFromTxQueue(*next);
    if (!frame.ok()) return frame.status();
    Write((*frame)->ReleaseMessage());
    return pw::OkStatus();
  }
  // Reached when nothing is waiting. exchange returns the old value, so listeners are told just
  // when the flag goes from false to true. After a block, senders thus stay refused until the
  // backlog has gone out.
  if (!write_available_.exchange(true)) listeners_.AlertListenersOnWearCommsTxUnblocked();
  return pw::OkStatus();
}

pw::Status Service::HandleWriteResponse(SocketWriteResponseParameters& params) {
  if (params.status.ok()) return FlushTxQueues();
  // Cleared before the listeners are told, so a listener that tries to send from its callback is
  // refused.
  write_available_.store(false);
  listeners_.AlertListenersOnWearCommsTxBlocked();
  if (resend_queue_.full()) {
    PW_LOG_ERROR("Resend queue full! Dropping message");
    return pw::Status::ResourceExhausted();
  }
  // The socket manager must hand the payload back with a failed write, because no other copy is
  // kept here. Without it the firmware stops.
  PW_CHECK(params.payload.has_value());
  // Added at the back while the flush takes from the front, so several failed writes go out again
  // in the order in which they failed.
  resend_queue_.push_back(std::move(*params.payload));
  return pw::OkStatus();
}

}  // namespace vek::mf_services::wear_comms_offload
