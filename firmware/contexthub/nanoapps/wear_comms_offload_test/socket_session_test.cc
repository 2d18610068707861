// The test nanoapp over the wear-comms service on the offload's real socket
// path: the context hub runtime runs the nanoapp, the socket manager and
// the offload's sockets go through the proxy to the controller simulator's
// L2CAP peer, behind which the simulator's companion phone answers the
// challenge and echoes the requests to "/android/echo_service"; the application
// processor's control messages and the status it is sent go through the
// host-link interceptor to a recorder at the host link.

#include <cstdlib>
#include <memory>
#include <vector>

// The services' headers first: they name the runtime's ::chre as chre, which
// the nanoapp headers' vek::chre would hide.
#include "testing/doubles.h"
#include "testing/pools.h"
#include "testing/wire.h"
#include "vek/mf_services/socket_manager/chre_socket_routing.h"
#include "vek/mf_services/socket_manager/service.h"
#include "vek/mf_services/wear_comms_offload/service.h"
#include "vek/msgframework/service_registry.h"

#include "chre.h"
#include "chre/bt/bt_socket.h"
#include "chre/bt/testing/offload_bench.h"
#include "chre/core/event_loop_common.h"
#include "chre/core/event_loop_manager.h"
#include "chre_test/runtime.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "testing/wear_comms_phone.h"
#include "vek/chrono/steady_clock.h"
#include "wear_comms_offload_test/wear_comms_offload_test_app.h"

// Names to which a linker's --wrap option redirects malloc and free; here both go straight to the
// standard heap.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* pointer) { std::free(pointer); }
namespace vek::chre::platform {
// The runtime's clock: the steady clock in nanoseconds.
uint64_t SensorFrameworkTimeNs() {
  const uint64_t ticks =
      static_cast<uint64_t>(vek::chrono::SteadyClock::now().time_since_epoch().count());
  // Whole seconds and the remainder are converted separately, because ticks * 1000000000 would
  // overflow 64 bits once ticks passes about 18 billion. If there were 1000 ticks per second, 2500
  // ticks would give 2000000000 + 500000000 ns.
  return ticks / hostsim::kTicksPerSecond * 1000000000 +
         ticks % hostsim::kTicksPerSecond * 1000000000 / hostsim::kTicksPerSecond;
}
int64_t SensorFrameworkTimeOffsetNs(uint64_t) { return 0; }
}  // namespace vek::chre::platform
// The runtime's time conversion (the doubles that usually bring it clash
// with the Bluetooth offload's test support).
namespace chre_test {
uint64_t NanosecondsToTicksCeil(uint64_t nanoseconds) {
  const uint64_t seconds = nanoseconds / 1000000000;
  const uint64_t rest = nanoseconds % 1000000000;
  // Adding 999999999 before the division rounds up, so a wait is not cut short. If there were 1000
  // ticks per second, 1 ns would become 1 tick, while 0 stays 0.
  return seconds * hostsim::kTicksPerSecond +
         (rest * hostsim::kTicksPerSecond + 999999999) / 1000000000;
}
}  // namespace chre_test
namespace vek::tasks {
// The fixture hands its services over by reference, so code that looks one up here ends the
// process instead of getting a service.
msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId) {
  std::abort();
}
}  // namespace vek::tasks

namespace chre::wcomms_offload::test {
namespace {

namespace wc = vek::mf_services::wear_comms_offload;
namespace sm = vek::mf_services::socket_manager;
using wc::testing::Bytes;

constexpr uint16_t kHandle = 0x0041;
// The two channel ids must agree between the simulated peer and the socket: the socket receives on
// kLocalCid and sends on kPeerCid, and the phone is served on kPeerCid.
constexpr uint16_t kLocalCid = 0x0040;
constexpr uint16_t kPeerCid = 0x0080;
constexpr uint16_t kHostEndpoint = 0x0031;

// Holds the app by value over a service known at construction, where WearCommsOffloadTestNanoapp
// asks a getter at its start. DoStart passes on the result of Initialize.
class AppNanoapp final : public vek::chre::StaticNanoapp {
 public:
  explicit AppNanoapp(wc::WearCommsOffloadApiInterface& api)
      : StaticNanoapp("WearCommsOffloadTestApp", kAppId), app(api) {}
  bool DoStart() override { return app.Initialize(); }
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    app.HandleEvent(sender, type, data);
  }
  WearCommsOffloadTestApp app;
};

// Builds the bytes the utility would send: a request within a request, each level choosing its
// variant through which_request. It asks for count requests of 100 bytes, one every 50 ms,
// starting at once.
Bytes SendConfigure(uint32_t count) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_wear_comms_test_nanoapp_request_tag;
  auto& inner = request.request.wear_comms_test_nanoapp_request;
  inner.which_request = nanoapp_cli_util_WearCommsTestNanoappRequest_send_configure_tag;
  auto& configure = inner.request.send_configure;
  // nanopb encodes an optional field only when its has_ flag is set; without these flags the
  // values below would be left out of the message.
  configure.has_mode = configure.has_start = configure.has_packet_count = true;
  configure.has_packet_size = configure.has_interval_ms = true;
  configure.mode = nanoapp_cli_util_WearCommsTestNanoappRequest_SendConfigure_Mode_MODE_REQUESTS;
  configure.start = true;
  configure.packet_count = count;
  configure.packet_size = 100;
  configure.interval_ms = 50;
  Bytes out(256);
  pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
  EXPECT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
  // 256 bytes is just an upper bound for the encoder; the result is cut to what was written.
  out.resize(stream.bytes_written);
  return out;
}

class SocketSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<chre_test::Runtime>();
    runtime_->Start();
    // The recorder is shared through Get(), so whatever it already holds is thrown away before the
    // test looks at it.
    host_.Take();
    bench_ = std::make_unique<::chre::bt_test::OffloadBench>();
    sockets_ = std::make_unique<::chre::BtSocketManager>(bench_->proxy);
    backend_ = std::make_unique<sm::ChreSocketBackend>(*sockets_);
    socket_service_ = std::make_unique<sm::Service>(*backend_);
    socket_service_->SetRouter(&router_);
    service_ = std::make_unique<wc::Service>(wc::Service::Parts{tx_builder_, decoder_,
                                                                control_builder_, remotes_, queues_,
                                                                *socket_service_, &interceptor_});
    service_->SetRouter(&router_);
    service_->Setup();
    // A global registration that TearDown has to undo, since service_ belongs to this one test.
    sm::SetWearCommsSocketClient(service_.get());
    sm::RouteChreSocketEvents(*sockets_);
    bench_->PowerOn();
    // Packet type 0x01 marks an HCI command; the opcode 0x2002 follows with its low byte first,
    // then a parameter length of zero. The packets returned to the host are taken out below so
    // that they don't linger in the bench.
    ASSERT_TRUE(bench_->SendFromHost({0x01, 0x02, 0x20, 0x00}));  // LE_Read_Buffer_Size
    bench_->TakeHostPackets();
    nanoapp_ = std::make_unique<AppNanoapp>(*service_);
    instance_ = runtime_->StartNanoapp(*nanoapp_);
    ASSERT_NE(instance_, 0);
  }
  void TearDown() override {
    // Pending work runs while every object it may refer to still exists.
    Settle();
    router_.Clear();
    service_->Teardown();
    sm::SetWearCommsSocketClient(nullptr);
    // The socket manager was built on the bench's proxy, so it goes before the bench. The runtime
    // goes last of the three.
    sockets_.reset();
    bench_.reset();
    runtime_.reset();
  }
  // Until the proxy, both services and the runtime have nothing left.
  void Settle() {
    // One layer's work can queue more for a layer already drained in the same pass, so the three
    // are run in turn several times. The count is fixed; nothing checks that the queues are empty.
    for (int i = 0; i < 6; ++i) {
      bench_->Pump();
      router_.Run({socket_service_.get(), service_.get()});
      chre_test::Runtime::Settle();
    }
  }
  void FromHost(const Bytes& control) {
    // Control messages enter through the interceptor, whereas FromCli posts an event straight to
    // the nanoapp's instance.
    interceptor_.InterceptMessage(wc::kWearCommsNanoappId, wc::kControlMessageHostType,
                                  kHostEndpoint, control.data(),
                                  static_cast<uint32_t>(control.size()), false, 0);
    Settle();
  }
  void FromCli(const Bytes& request) {
    // Both are static because the event is posted by pointer with no free callback, so the message
    // and its bytes must outlive the post. The next call reuses them, after Settle has let this
    // event be handled.
    static chreMessageFromHostData message;
    static Bytes copy;
    copy = request;
    // Filled in after the assignment to copy, which may move the buffer that copy.data() points
    // to.
    message = {kCliHostMessageType, static_cast<uint32_t>(copy.size()), copy.data(), 0x0010};
    ASSERT_TRUE(EventLoopManagerSingleton::get()->postEvent(CHRE_EVENT_MESSAGE_FROM_HOST, &message,
                                                            nullptr, false, kSystemInstanceId,
                                                            instance_, kDefaultTargetGroupMask));
    Settle();
  }
  // The phone's answers to what the MCU wrote.
  void PhoneAnswers() {
    // Serve lets the phone read what reached its channel and write its replies; the Settle after
    // it carries those replies back to the nanoapp.
    phone_.Serve(bench_->sim.controller(), kPeerCid);
    Settle();
  }

  pw::log_host::ScopedCapture logs_;
  std::unique_ptr<chre_test::Runtime> runtime_;
  wc::testing::RecordingHost& host_ = wc::testing::RecordingHost::Get();
  // The pools come before the builders, decoder and registries that take references to them, as
  // members are constructed in declaration order.
  wc::testing::Pools pools_;
  wc::TxMessageBuilder tx_builder_{pools_.tx_messages, pools_.frames};
  wc::MessageDecoder decoder_{pools_.rx_messages, pools_.frames};
  wc::ControlMessageBuilder control_builder_{pools_.control_messages};
  wc::RemoteEndpointRegistry remotes_{pools_.remote_endpoints};
  wc::TxMessageQueueRegistry queues_{pools_.tx_queues};
  HostLinkInterceptor interceptor_;
  wc::testing::LoopbackRouter router_;
  std::unique_ptr<::chre::bt_test::OffloadBench> bench_;
  std::unique_ptr<::chre::BtSocketManager> sockets_;
  std::unique_ptr<sm::ChreSocketBackend> backend_;
  std::unique_ptr<sm::Service> socket_service_;
  std::unique_ptr<wc::Service> service_;
  std::unique_ptr<AppNanoapp> nanoapp_;
  uint16_t instance_ = 0;
  // The phone answers "abc" with "xyz" and echoes requests to endpoint 8.
  bt_sim::WearCommsPhone phone_{{{'a', 'b', 'c'}, {'x', 'y', 'z'}, 8}};
};

// Runs in two stages: the handshake has to authenticate the link first, then the utility's command
// starts a session whose requests the phone echoes.
TEST_F(SocketSessionTest, TwentyPacketsToThePhonesEchoAndNoneLost) {
  const Bytes challenge{'a', 'b', 'c'}, reply{'x', 'y', 'z'};
  FromHost(wc::testing::InitControl());
  // The challenge and reply are the pair phone_ was built with, so its answer matches what the
  // service expects.
  FromHost(wc::testing::StartControl(0x77, &challenge, &reply));
  // Maps the app's remote name to 8, the same number as kRemoteIdNumber and the phone's echo
  // endpoint. With another number the requests would not reach the echo.
  FromHost(wc::testing::LookupResponseControl({{"/android/echo_service", 8}}));

  // The peer must exist before the socket offload starts, because the service's challenge goes out
  // over that channel.
  bench_->sim.controller().OpenL2capPeer(kHandle, kPeerCid, kLocalCid, 256, 8);
  // The test grants no credits itself, so the peer has to return them for the stream to keep
  // flowing.
  bench_->sim.controller().L2capPeerAutoGrant(kPeerCid, true);
  ASSERT_TRUE(socket_service_
                  ->StartSocketOffload({.socket_id = 5,
                                        .endpoint_id = sm::kWearCommsEndpointId,
                                        .acl_connection_handle = kHandle,
                                        .rx_config = {kLocalCid, 1024, 256, 8},
                                        .tx_config = {kPeerCid, 1024, 256, 8}})
                  .ok());
  Settle();
  PhoneAnswers();  // the challenge
  EXPECT_EQ(phone_.counts().handshakes_answered, 1u);
  ASSERT_TRUE(service_->authenticated());
  EXPECT_TRUE(logs_.Contains("Rcvd Wcomms Ready"));
  bool connected = false;
  // Take may return several host messages, some of them not status updates, so connected becomes
  // true if one of them reports the connected status.
  for (const wc::testing::HostMessage& message : host_.Take()) {
    auto update = wc::testing::StatusUpdateOf(message);
    connected |=
        update.has_value() && update->status == wcomms_OffloadStatus_OFFLOAD_STATUS_CONNECTED;
  }
  EXPECT_TRUE(connected);

  FromCli(SendConfigure(20));
  EXPECT_TRUE(logs_.Contains("===Send Test Started==="));
  // Twenty packets at one per period need about 20 rounds; 25 leaves some slack and still ends the
  // loop if the session hangs. The searched text stops before the result, so a failed session ends
  // the loop too, and the SUCCESS check below tells them apart.
  for (int period = 0; period < 25 && !logs_.Contains("===Send Test Completed"); ++period) {
    // 51 ms is just over the 50 ms interval, so the timer falls due within each step. The phone
    // then answers before the next packet is sent.
    runtime_->AdvanceBy(51'000'000);
    Settle();
    PhoneAnswers();
  }
  // The phone's own counts confirm the app's report: all 20 requests reached endpoint 8, with none
  // sent elsewhere and none unreadable.
  EXPECT_EQ(phone_.counts().requests_echoed, 20u);
  EXPECT_EQ(phone_.counts().requests_elsewhere, 0u);
  EXPECT_EQ(phone_.counts().unreadable, 0u);
  EXPECT_TRUE(logs_.Contains("===Send Test Completed: SUCCESS==="));
  EXPECT_TRUE(logs_.Contains("===Total Lost Packets: 0==="));
}

}  // namespace
}  // namespace chre::wcomms_offload::test
