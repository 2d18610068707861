// The wear-comms service on the Bluetooth offload's real socket path: the
// socket manager over the offload's sockets, through the proxy to the
// controller simulator's L2CAP peer, which plays the phone (it answers the
// challenge and echoes requests from "/android/echo_service"). The
// application processor's control messages come through the host-link
// interceptor and its answers are recorded at the host link.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chre/bt/bt_socket.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pb_decode.h"
#include "pw_log/host_sink.h"
#include "testing/doubles.h"
#include "testing/pools.h"
#include "testing/wire.h"
#include "vek/mf_services/socket_manager/chre_socket_routing.h"
#include "vek/mf_services/socket_manager/service.h"
#include "vek/mf_services/wear_comms_offload/service.h"
#include "vek/msgframework/service_registry.h"

// What the context hub's runtime needs of the image here: its heap and its
// clock (unused by this test).
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* pointer) { std::free(pointer); }
namespace vek::chre::platform {
uint64_t SensorFrameworkTimeNs() { return 0; }
int64_t SensorFrameworkTimeOffsetNs(uint64_t) { return 0; }
}  // namespace vek::chre::platform

namespace vek::tasks {

// No service of the registry is asked for here.
msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId) {
  // Aborting ends the test process at the first unexpected lookup, since there is no service a
  // reference could be returned to.
  std::abort();
}

}  // namespace vek::tasks

namespace vek::mf_services::wear_comms_offload {
namespace {

using testing::Bytes;

constexpr uint16_t kHandle = 0x0041;
// The simulated peer and the offloaded socket are set up from these same values and must agree:
// kLocalCid goes into rx_config, where the MCU receives, and kPeerCid into tx_config, where the
// phone does.
constexpr uint16_t kLocalCid = 0x0040;
constexpr uint16_t kPeerCid = 0x0080;
constexpr uint64_t kSocket = 9;
constexpr uint16_t kHostEndpoint = 0x0031;

// The phone's side of a frame.
struct PhoneFrame {
  pb_size_t member = 0;
  uint32_t request_id = 0;
  Bytes payload;
};

// nanopb hands the callback a stream bounded to this one field, so bytes_left is the field's
// length: 3 for the challenge "abc". The callback has to consume all of it, and a false return
// fails the whole decode.
bool ReadPayload(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* out = static_cast<Bytes*>(*arg);
  out->resize(stream->bytes_left);
  return pb_read(stream, out->data(), out->size());
}

// The first two bytes hold the frame's total length, header included, high byte first: 0x01 0x04
// means 260 bytes. The protobuf message starts after the fourth byte. The payload callbacks write
// straight into `frame`, so it is filled by the time it is returned.
PhoneFrame ReadFrame(const Bytes& sdu) {
  PhoneFrame frame;
  EXPECT_GE(sdu.size(), 4u);
  EXPECT_EQ((sdu[0] << 8) | sdu[1], static_cast<int>(sdu.size()));
  wcomms_WearCommsMessage message = wcomms_WearCommsMessage_init_zero;
  message.message.handshake_message.handshake_data.funcs.decode = ReadPayload;
  message.message.handshake_message.handshake_data.arg = &frame.payload;
  // The members share their storage: set the request's and message's
  // callbacks when the one-of is decoded through its submessage callback.
  pb_istream_t stream = pb_istream_from_buffer(sdu.data() + 4, sdu.size() - 4);
  wcomms_MailboxRequest request = wcomms_MailboxRequest_init_zero;
  request.payload.funcs.decode = ReadPayload;
  request.payload.arg = &frame.payload;
  // Member 3 (request) or 7 (handshake) is all the MCU sends here.
  pb_wire_type_t wire_type;
  uint32_t tag = 0;
  bool eof = false;
  // The key is read by hand so that the member is known before its body is decoded. A key byte of
  // 0x1A gives member 3 (0x1A >> 3) and 0x3A gives member 7, both with wire type 2,
  // length-delimited.
  EXPECT_TRUE(pb_decode_tag(&stream, &wire_type, &tag, &eof));
  frame.member = static_cast<pb_size_t>(tag);
  if (tag == 3) {
    // The key is already consumed but the length prefix is not, so the delimited form is needed to
    // read it and stop at the submessage's end.
    EXPECT_TRUE(pb_decode_ex(&stream, wcomms_MailboxRequest_fields, &request, PB_DECODE_DELIMITED));
    frame.request_id = request.request_id;
  } else if (tag == 7) {
    EXPECT_TRUE(pb_decode_ex(&stream, wcomms_WearHandshakeMessage_fields,
                             &message.message.handshake_message, PB_DECODE_DELIMITED));
  }
  return frame;
}

class EchoReplies final : public LocalEndpoint {
 public:
  // SendRequest in the test names this endpoint by the same string as the sender, so the two must
  // stay equal.
  EchoReplies() : LocalEndpoint(7, "/mcu/echo_service", "com.norvale.android.xms", "00") {}
  pw::Status OnDataReceived(UniquePtr<RxMessage> message) override {
    // Only responses count; a message of another kind is accepted and released without changing
    // the total.
    if (message->kind() == RxMessageKind::kResponse) ++responses;
    return pw::OkStatus();
  }
  int responses = 0;
};

class Listener final : public RemoteEndpointListenerInterface {
 public:
  void OnWearCommsOffloadReady() override { ready = true; }
  void OnWearCommsOffloadUnavailable() override { ready = false; }
  void OnWearCommsOffloadTxBlocked() override {}
  void OnWearCommsOffloadTxUnblocked() override {}
  bool ready = false;
};

class SocketPathTest : public ::testing::Test {
 protected:
  // Each layer is built on a reference to the one before it: proxy, socket manager, backend,
  // socket service, wear-comms service. The port is reset and the clock started before any of them
  // exists, and the event routes are in place before power-on.
  void SetUp() override {
    freertos::test::ResetPort();
    ::chre::bt_test::StartSteadyClock();
    // The recording host is shared by the whole process, so messages left by an earlier test are
    // dropped first.
    host_.Take();
    bench_ = std::make_unique<::chre::bt_test::OffloadBench>();
    sockets_ = std::make_unique<::chre::BtSocketManager>(bench_->proxy);
    backend_ = std::make_unique<socket_manager::ChreSocketBackend>(*sockets_);
    socket_service_ = std::make_unique<socket_manager::Service>(*backend_);
    socket_service_->SetRouter(&router_);
    service_ =
        std::make_unique<Service>(Service::Parts{tx_builder_, decoder_, control_builder_, remotes_,
                                                 queues_, *socket_service_, &interceptor_});
    service_->SetRouter(&router_);
    service_->Setup();
    socket_manager::SetWearCommsSocketClient(service_.get());
    socket_manager::RouteChreSocketEvents(*sockets_);
    ASSERT_EQ(service_->RegisterLocalEndpointClient(local_), pw::OkStatus());
    ASSERT_EQ(service_->RegisterRemoteEndpointListener(listener_, 8, "/android/echo_service",
                                                       "com.norvale.android.xms", "00"),
              pw::OkStatus());
    bench_->PowerOn();
    // 0x01 marks an HCI command, 0x02 0x20 is opcode 0x2002 in little-endian order, and 0x00 says
    // that no parameters follow.
    ASSERT_TRUE(bench_->SendFromHost({0x01, 0x02, 0x20, 0x00}));  // LE_Read_Buffer_Size
    bench_->TakeHostPackets();
  }
  // Work in flight is delivered while all layers still exist, and leftover posts are dropped
  // before the service is torn down. The global client pointer is cleared before the service it
  // points to is destroyed, and the sockets go before the bench whose proxy they use.
  void TearDown() override {
    Settle();
    router_.posts.clear();
    service_->Teardown();
    socket_manager::SetWearCommsSocketClient(nullptr);
    sockets_.reset();
    bench_.reset();
  }
  // One pass is not enough, because a dispatched post can create traffic for the next pump and the
  // reverse. Six rounds is a fixed bound, so a longer exchange needs another call.
  void Settle() {
    for (int i = 0; i < 6; ++i) {
      bench_->Pump();
      router_.Run({socket_service_.get(), service_.get()});
    }
  }
  void FromHost(const Bytes& control) {
    interceptor_.InterceptMessage(kWearCommsNanoappId, kControlMessageHostType, kHostEndpoint,
                                  control.data(), static_cast<uint32_t>(control.size()), false, 0);
    Settle();
  }
  // The phone answers what the MCU wrote: the challenge with `reply`, each
  // request with a response carrying its payload.
  int PhoneAnswers(const Bytes& reply) {
    int answered = 0;
    // Taking the SDUs removes them from the peer, so each one is answered once. Only requests are
    // counted; a call that finds just the challenge returns 0.
    for (const Bytes& sdu : bench_->sim.controller().TakeL2capPeerSdus(kPeerCid)) {
      const PhoneFrame frame = ReadFrame(sdu);
      if (frame.member == 7) {
        EXPECT_EQ(frame.payload, (Bytes{'a', 'b', 'c'}));
        bench_->sim.controller().L2capPeerSend(kPeerCid, testing::HandshakeFrame(reply));
      } else if (frame.member == 3) {
        bench_->sim.controller().L2capPeerSend(
            kPeerCid, testing::ResponseFrame(frame.request_id, frame.payload));
        ++answered;
      }
    }
    // The answers are delivered before returning, so callers can check the service and its
    // endpoints at once.
    Settle();
    return answered;
  }
  // Take empties the record, so a call sees only what arrived since the last one, and messages
  // after a match are lost too. Check statuses in the order they occur, one call per stage.
  bool HostSawStatus(uint32_t status) {
    for (const testing::HostMessage& message : host_.Take()) {
      std::optional<wcomms_OffloadStatusUpdate> update = testing::StatusUpdateOf(message);
      if (update.has_value() && update->status == status && message.type == 2 &&
          message.host_endpoint == kHostEndpoint) {
        return true;
      }
    }
    return false;
  }

  pw::log_host::ScopedCapture logs_;
  testing::RecordingHost& host_ = testing::RecordingHost::Get();
  // Declared ahead of the builders, registries and service that use it, so that it is destroyed
  // after them.
  testing::Pools pools_;
  TxMessageBuilder tx_builder_{pools_.tx_messages, pools_.frames};
  MessageDecoder decoder_{pools_.rx_messages, pools_.frames};
  ControlMessageBuilder control_builder_{pools_.control_messages};
  RemoteEndpointRegistry remotes_{pools_.remote_endpoints};
  TxMessageQueueRegistry queues_{pools_.tx_queues};
  ::chre::HostLinkInterceptor interceptor_;
  testing::LoopbackRouter router_;
  // The layers are held by pointer because they can be built only after SetUp has reset the port.
  std::unique_ptr<::chre::bt_test::OffloadBench> bench_;
  std::unique_ptr<::chre::BtSocketManager> sockets_;
  std::unique_ptr<socket_manager::ChreSocketBackend> backend_;
  std::unique_ptr<socket_manager::Service> socket_service_;
  std::unique_ptr<Service> service_;
  EchoReplies local_;
  Listener listener_;
};

TEST_F(SocketPathTest, PhoneCompletesTheHandshakeAndEchoesTwentyRequests) {
  // The MCU is given both values in the start message: it sends the challenge and compares the
  // phone's answer with the reply. PhoneAnswers expects exactly "abc", so a change here must be
  // made there too.
  const Bytes challenge{'a', 'b', 'c'}, reply{'x', 'y', 'z'};
  FromHost(testing::InitControl());
  FromHost(testing::StartControl(0x77, &challenge, &reply));
  FromHost(testing::LookupResponseControl({{"/android/echo_service", 8}}));
  EXPECT_TRUE(HostSawStatus(4));

  bench_->sim.controller().OpenL2capPeer(kHandle, kPeerCid, kLocalCid, 256, 8);
  // The channel starts with 8 credits, while one handshake and twenty requests take at least 21
  // frames, so the peer has to return credits along the way.
  bench_->sim.controller().L2capPeerAutoGrant(kPeerCid, true);
  // Starting from Unknown makes the check below fail if the completion never runs. The lambda
  // captures this variable by reference, so it must outlive the offload request.
  pw::Status started = pw::Status::Unknown();
  ASSERT_TRUE(socket_service_
                  ->StartSocketOffload({.socket_id = kSocket,
                                        .endpoint_id = socket_manager::kWearCommsEndpointId,
                                        .acl_connection_handle = kHandle,
                                        .rx_config = {kLocalCid, 1024, 256, 8},
                                        .tx_config = {kPeerCid, 1024, 256, 8},
                                        .completion = [&](pw::Status status, uint16_t,
                                                          uint64_t) { started = status; }})
                  .ok());
  Settle();
  ASSERT_EQ(started, pw::OkStatus());
  EXPECT_EQ(PhoneAnswers(reply), 0);
  EXPECT_TRUE(service_->authenticated());
  EXPECT_TRUE(listener_.ready);
  EXPECT_TRUE(HostSawStatus(1));

  int answered = 0;
  for (uint8_t packet = 0; packet < 20; ++packet) {
    const std::vector<std::byte> payload(100, std::byte{packet});
    ASSERT_EQ(service_->SendRequest("/android/echo_service", "/mcu/echo_service", payload),
              pw::OkStatus());
    // The request has to reach the peer before PhoneAnswers collects it. PhoneAnswers then settles
    // again for the response, so one request is in flight at a time.
    Settle();
    answered += PhoneAnswers(reply);
  }
  // The first count is what reached the phone and the second what came back to the local endpoint,
  // so together they show in which direction a frame was lost.
  EXPECT_EQ(answered, 20);
  EXPECT_EQ(local_.responses, 20);  // none lost

  // The phone's end closes first here, and the service has to drop its socket id and tell the host
  // without a request from either.
  bench_->sim.controller().L2capPeerClose(kPeerCid);
  Settle();
  EXPECT_FALSE(service_->socket_id().has_value());
  EXPECT_TRUE(HostSawStatus(5));
}

}  // namespace
}  // namespace vek::mf_services::wear_comms_offload
