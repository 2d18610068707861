#pragma once

// The wear-comms offload service (ServiceId 36, "WearCommsOffload", on
// "service_queue"): code on the MCU exchanges messages with endpoints of
// the companion phone over a Bluetooth socket that the application
// processor hands over, while the application processor sleeps.
//
// The application processor controls it with host messages to the
// wear-comms nanoapp's identity (through the host-link interceptor):
// OffloadInit, StartChannelOffload with the session's challenge and the
// reply the phone must give, StopChannelOffload and the answers to endpoint
// look-ups. Once a socket is offloaded the service sends the challenge; a
// matching reply authenticates the link, tells the listeners it is ready
// and reports Connected. Only then do endpoint frames flow.
//
// Threads: the API and the socket callbacks may be called from any thread;
// they only build frames (the registries lock themselves) and post to the
// service. Host messages are handled on the host-receive thread. The
// session state is guarded by one mutex, held by each handler on the
// service's thread and by the host-message handling.
//
// Authentication is refused until the session's StartChannelOffload gave a
// challenge and an expected reply; the reply is compared in constant time;
// the third failed reply in a session closes the socket. Control messages
// are taken only from the host endpoint that sent the last OffloadInit.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "chre/host_link/host_link_interceptor.h"
#include "pw_containers/inline_deque.h"
#include "pw_containers/vector.h"
#include "pw_multibuf/multibuf.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/mf_services/wear_comms_offload/api.h"
#include "vek/mf_services/wear_comms_offload/protocol.h"
#include "vek/mf_services/wear_comms_offload/registries.h"
#include "vek/msgframework/service.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::mf_services::wear_comms_offload {

// The identity the service answers host messages under: the wear-comms
// nanoapp's.
inline constexpr uint64_t kWearCommsNanoappId = vek::nanoapp_ids::kWearCommsOffload;
// Host message types: 1 from the application processor carries an
// OffloadControlMessage; towards it the type is the event's member number.
inline constexpr uint32_t kControlMessageHostType = 1;
inline constexpr uint32_t kMaxFailedAuthentications = 3;
inline constexpr size_t kMaxDelegatedApMessageBytes = 255;

// Request ids 1 to 0xFFFFFFFE, then 1 again; never 0 or 0xFFFFFFFF.
class RequestIdCounter {
 public:
  static constexpr uint32_t kLast = 0xFFFFFFFE;
  explicit constexpr RequestIdCounter(uint32_t last_issued = 0) : last_(last_issued) {}
  uint32_t Next();

 private:
  std::atomic<uint32_t> last_;
};
// The one counter of the firmware.
RequestIdCounter& ProcessRequestIds();

struct EnqueuedTxMessage {
  std::optional<uint32_t> queue_id;
  UniquePtr<TxMessage> message;
};

class Service final : public WearCommsOffloadInterface,
                      public WearCommsOffloadApiInterface,
                      public socket_manager::SocketClientInterface,
                      public msgframework::Service,
                      public ::chre::HostLinkInterceptor::Client {
 public:
  static constexpr ServiceId kServiceId = kWearCommsOffloadService;
  static constexpr MessageType kWearCommsSocketOffloaded =
      MessageTypeOf(kWearCommsOffloadService, 0x01);
  static constexpr MessageType kWearCommsSocketReadReceived =
      MessageTypeOf(kWearCommsOffloadService, 0x02);
  static constexpr MessageType kWearCommsApMessage = MessageTypeOf(kWearCommsOffloadService, 0x03);
  static constexpr MessageType kWearCommsSendWireMessage =
      MessageTypeOf(kWearCommsOffloadService, 0x04);
  static constexpr MessageType kWearCommsSocketClosed =
      MessageTypeOf(kWearCommsOffloadService, 0x05);
  static constexpr MessageType kWearCommsSocketWriteResponse =
      MessageTypeOf(kWearCommsOffloadService, 0x06);
  static constexpr MessageType kWearCommsSocketWriteAvailable =
      MessageTypeOf(kWearCommsOffloadService, 0x07);

  struct Parts {
    TxMessageBuilder& tx_builder;
    MessageDecoder& decoder;
    ControlMessageBuilder& control_builder;
    RemoteEndpointRegistry& remote_endpoints;
    TxMessageQueueRegistry& tx_queues;
    socket_manager::SocketManagerInterface& socket_manager;
    ::chre::HostLinkInterceptor* interceptor;  // null: through the ApMessageSender
    RequestIdCounter& request_ids = ProcessRequestIds();
  };

  explicit Service(const Parts& parts);

  // WearCommsOffloadInterface
  void DelegateApMessage(pw::ConstByteSpan data) override;
  void SetApMessageSender(ApMessageSender* sender) override;

  // WearCommsOffloadApiInterface
  pw::Status RegisterLocalEndpointClient(LocalEndpoint& endpoint) override;
  pw::Status UnregisterLocalEndpointClient(std::string_view id) override;
  pw::Status RegisterRemoteEndpointListener(RemoteEndpointListenerInterface& listener,
                                            uint32_t id_number, std::string_view id,
                                            std::string_view package_name,
                                            std::string_view package_digest) override;
  pw::Status UnregisterRemoteEndpointListener(RemoteEndpointListenerInterface& listener) override;
  pw::Status SendMessage(std::string_view remote_id, pw::ConstByteSpan data) override;
  pw::Status SendRequest(std::string_view remote_id, std::string_view reply_local_id,
                         pw::ConstByteSpan data) override;
  pw::Status SendResponse(std::string_view local_id, uint32_t request_id,
                          pw::ConstByteSpan data) override;

  // SocketClientInterface: each posts its record to the service.
  void SocketOffloaded(const SocketOffloadedParameters& params) override;
  void SocketReadReceived(SocketReadReceivedParameters&& params) override;
  void SocketWriteResponse(SocketWriteResponseParameters&& params) override;
  void SocketWriteAvailable(const SocketWriteAvailableParameters& params) override;
  void SocketClosed(const SocketClosedParameters& params) override;

  // msgframework::Service
  void Dispatch(const msgframework::Message* message) override;
  void Setup() override;
  void Teardown() override;

  // chre::HostLinkInterceptor::Client (host-receive thread)
  void HandleMessage(const void* message, uint32_t size, uint16_t host_endpoint, uint64_t app_id,
                     uint32_t message_type, bool is_reliable, uint32_t sequence_number) override;

  // For tests and diagnostics.
  bool authenticated();
  uint64_t session_id();
  std::optional<uint64_t> socket_id();
  bool write_available() const { return write_available_.load(); }

 private:
  pw::Status HandleApMessage(pw::ConstByteSpan data, std::optional<uint16_t> host_endpoint);
  pw::Status HandleOffloadInit();
  pw::Status HandleStartChannelOffload(pb_istream_t& stream, const pb_msgdesc_t* descriptor);
  pw::Status HandleStopChannelOffload(pb_istream_t& stream, const pb_msgdesc_t* descriptor);
  pw::Status HandleEndpointLookupResponse(pb_istream_t& stream, const pb_msgdesc_t* descriptor);
  static bool DecodeLookupEndpoint(pb_istream_t* stream, const pb_field_t* field, void** arg);

  pw::Status SendOffloadStatusUpdateToAp(uint64_t session_id, wcomms_OffloadStatus status);
  pw::Status SendInitResponse();
  pw::Status SendLocalEndpoints();
  pw::Status SendEndpointLookupRequest();
  void SendMessageToAp(const ControlMessage& message, EventMember kind);

  void ResetAndNotifyCommsNotReady();
  void CheckAndNotifyCommsReady();

  pw::Status HandleSocketOffloaded(const SocketOffloadedParameters& params);
  pw::Status HandleSocketData(SocketReadReceivedParameters& params);
  pw::Status Authenticate(RxMessage& message);
  pw::Status HandleSocketClosed(const SocketClosedParameters& params);
  pw::Status HandleWriteResponse(SocketWriteResponseParameters& params);
  pw::Status SendChallenge();
  pw::Status QueueFrame(EnqueuedTxMessage&& frame, bool require_authentication);
  pw::Status FlushTxQueues();
  void Write(pw::multibuf::MultiBuf&& payload);

  pw::Status PostFrame(pw::Result<UniquePtr<TxMessage>>&& built, uint32_t queue_id);

  // 1-2. Session and socket.
  uint64_t session_id_ = 0;
  std::optional<uint64_t> socket_id_;
  // 3. Codecs.
  TxMessageBuilder& tx_builder_;
  MessageDecoder& decoder_;
  ControlMessageBuilder& control_builder_;
  // 4-6. Endpoints, listeners, queues and the socket.
  EndpointRegistry<LocalEndpoint> local_endpoints_;
  ListenerRegistry listeners_;
  RemoteEndpointRegistry& remote_endpoints_;
  TxMessageQueueRegistry& tx_queues_;
  socket_manager::SocketManagerInterface& socket_manager_;
  // 7-9. Authentication of the session.
  std::array<std::byte, kMaxChallengeBytes> challenge_{};
  size_t challenge_length_ = 0;
  std::array<std::byte, kMaxChallengeBytes> expected_reply_{};
  size_t expected_reply_length_ = 0;
  bool authentication_configured_ = false;
  uint32_t failed_authentications_ = 0;
  bool authenticated_ = false;
  // 10-12. Flow control.
  std::atomic<bool> write_available_{false};
  pw::InlineDeque<pw::multibuf::MultiBuf, 2> resend_queue_;
  pw::InlineDeque<UniquePtr<TxMessage>, 1> handshake_queue_;
  // 13-14. The host link.
  ::chre::HostLinkInterceptor* interceptor_;
  std::optional<uint16_t> host_endpoint_;
  std::atomic<ApMessageSender*> ap_message_sender_{nullptr};

  RequestIdCounter& request_ids_;
  pw::sync::Mutex state_mutex_;
};

}  // namespace vek::mf_services::wear_comms_offload
