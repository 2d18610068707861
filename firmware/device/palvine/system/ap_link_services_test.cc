// The board's RPC server over its RPC links, called from a scripted
// application-processor end.
#include "vek/device/palvine/ap_link_services.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "counting_debug_log.h"
#include "link_doubles.h"
#include "pw_rpc/client.h"
#include "pw_rpc/echo_service.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/rpc_services/debug_log_rpc_service.h"
#include "vek/rpc_services/mcu_fault_ids.h"
#include "vek/rpc_services/wake_lock/wake_lock_service.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kRpcPacketBytes;

namespace vek::device::palvine::system {
namespace {

// This program's build: the firmware's (VEK_SHELL_DIAGNOSTICS) or, for
// ap_link_services_no_diagnostics_test, one without diagnostics.
constexpr bool kDiagnostics = VEK_SHELL_DIAGNOSTICS != 0;
#if VEK_SHELL_DIAGNOSTICS
#define AP_LINK_SUITE ApLinkServicesTest
#else
#define AP_LINK_SUITE ApLinkServicesNoDiagnosticsTest
#endif

using shared::data_link::McuPellakDataLinkWorker;
using shared::data_link::testing::Bytes;
using shared::data_link::testing::FakeTransport;
using shared::data_link::testing::QueueRouter;
using shared::data_link::testing::ScriptedPeer;

// Lets a Pigweed client send through a scripted link end. Send reports success for each packet;
// whether the firmware answered shows only in the peer's packets() after pumping.
class PeerOutput : public pw::rpc::ChannelOutput {
 public:
  explicit PeerOutput(ScriptedPeer& peer) : ChannelOutput("peer"), peer_(peer) {}
  pw::Status Send(pw::span<const std::byte> packet) override {
    // Copied, because the client's buffer is only lent for the duration of Send.
    peer_.SendPacket(Bytes(packet.begin(), packet.end()));
    return pw::OkStatus();
  }

 private:
  ScriptedPeer& peer_;
};

// Makes the same four calls over each link in turn: echo, wake lock, debug-log flush and fault
// injection.
TEST(AP_LINK_SUITE, Rpc0AndRpc1ServeTheFirmwaresServices) {
  QueueRouter router;
  FakeTransport transport;
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  mf_services::pellak_data_link::PellakDataLinkWorkerService worker(slots);
  router.Add(worker);
  mf_services::debug_log::test::CountingDebugLog debug_log;
  // The getter's statics are built from this test's locals. A second test in the same program
  // would be handed this same server after those locals are gone, so further checks belong inside
  // this test.
  mf_services::PwRpcServer& server = GetPwRpcServer(worker, transport, router, debug_log);
  router.Add(server);
  server.Setup();

  ScriptedPeer rpc0(transport, 8, 22, 0x0100, 5, kRpcPacketBytes);
  ScriptedPeer rpc1(transport, 9, 23, 0x0200, 5, kRpcPacketBytes);
  // Nothing here runs by itself: requests and answers advance only as the router and the peers are
  // pumped. The ten rounds are a fixed number and wait for no condition, so an exchange that needs
  // more would fail the checks after it.
  const auto settle = [&] {
    for (int i = 0; i < 10; ++i) {
      router.Pump();
      rpc0.Pump();
      rpc1.Pump();
    }
  };
  // Both links start before the first pump, so their handshakes run side by side.
  rpc0.SendInit();
  rpc1.SendInit();
  settle();
  ASSERT_TRUE(rpc0.connected());
  ASSERT_TRUE(rpc1.connected());
  EXPECT_NE(rpc0.mcu_session(), std::nullopt);

  std::array<std::byte, 800> buffer;
  pw::rpc::Client client(buffer);
  for (ScriptedPeer* peer : {&rpc0, &rpc1}) {
    PeerOutput output(*peer);
    // Channel 22 serves for both peers, since the firmware's link table gives both links the same
    // application-processor channel.
    ASSERT_EQ(client.OpenChannel(22, output), pw::OkStatus());
    pw::rpc::RawUnaryReceiver call;
    std::optional<Bytes> echoed;
    // A hand-encoded protobuf message: 0x0A is field 1 with a length, 2 is that length, and the
    // text follows. The echo has to return these bytes unchanged.
    const Bytes hello = {std::byte{0x0A}, std::byte{2}, std::byte{'h'}, std::byte{'i'}};
    ASSERT_EQ(
        client.InvokeUnary(
            call, 22, pw::rpc::EchoService::kServiceId, pw::rpc::EchoService::kEchoMethodId, hello,
            [&](pw::ConstByteSpan payload, pw::Status) {
              // The payload is valid only during the callback, so it is copied for the comparison
              // below.
              echoed = Bytes(payload.begin(), payload.end());
            },
            nullptr),
        pw::OkStatus());
    settle();
    // The peer's packets pile up over the pass, so the expected count rises from 1 to 4. An exact
    // count also shows that each call drew one answer; each peer starts from zero.
    ASSERT_EQ(peer->packets().size(), 1u);
    EXPECT_EQ(client.ProcessPacket(peer->packets().back()), pw::OkStatus());
    EXPECT_EQ(echoed, hello);

    // The wake-lock service answers "done" to a release.
    std::optional<pw::Status> wake_lock_status;
    // The request is field 1 with the value 0, the release.
    ASSERT_EQ(client.InvokeUnary(
                  call, 22, rpc_services::wake_lock::WakeLockService::kServiceId,
                  rpc_services::wake_lock::WakeLockService::kWakeLockSetMethodId,
                  Bytes{std::byte{0x08}, std::byte{0x00}},
                  [&](pw::ConstByteSpan payload, pw::Status status) {
                    wake_lock_status = status;
                    // Protobuf does not encode a field that holds its default, so a zero status
                    // makes an empty payload.
                    EXPECT_TRUE(payload.empty()) << "status 0 is left out";
                  },
                  nullptr),
              pw::OkStatus());
    settle();
    ASSERT_EQ(peer->packets().size(), 2u);
    EXPECT_EQ(client.ProcessPacket(peer->packets().back()), pw::OkStatus());
    EXPECT_EQ(wake_lock_status, pw::OkStatus());

    // The debug-log service flushes the debug log.
    const int flushes = debug_log.flushes;
    std::optional<pw::Status> flush_status;
    ASSERT_EQ(client.InvokeUnary(
                  call, 22, rpc_services::debug_log::DebugLogServiceRpcService::kServiceId,
                  rpc_services::debug_log::DebugLogServiceRpcService::kFlushMethodId, {},
                  [&](pw::ConstByteSpan, pw::Status status) { flush_status = status; }, nullptr),
              pw::OkStatus());
    settle();
    ASSERT_EQ(peer->packets().size(), 3u);
    EXPECT_EQ(client.ProcessPacket(peer->packets().back()), pw::OkStatus());
    EXPECT_EQ(flush_status, pw::OkStatus());
    // Compared with the count taken before the call, because both passes share one debug log: the
    // second starts from the first one's flushes.
    EXPECT_EQ(debug_log.flushes, flushes + 1);

    // Fault injection answers under its id in every build: with diagnostics
    // the service itself refuses an unknown kind; without them the stand-in
    // answers UNIMPLEMENTED, even to a kind that would end the image.
    std::optional<pw::Status> fault_status;
    // Field 1 is the kind: 99 with diagnostics, 1 without. Kind 1 must not go to the real service,
    // which would end this test program.
    const Bytes fault_request =
        kDiagnostics ? Bytes{std::byte{0x08}, std::byte{99}} : Bytes{std::byte{0x08}, std::byte{1}};
    ASSERT_EQ(client.InvokeUnary(
                  call, 22, rpc_services::mcu_fault::kServiceId,
                  rpc_services::mcu_fault::kMcuFaultMethodId, fault_request,
                  [&](pw::ConstByteSpan, pw::Status status) { fault_status = status; }, nullptr),
              pw::OkStatus());
    settle();
    ASSERT_EQ(peer->packets().size(), 4u);
    EXPECT_EQ(client.ProcessPacket(peer->packets().back()), pw::OkStatus());
    EXPECT_EQ(fault_status,
              kDiagnostics ? pw::Status::InvalidArgument() : pw::Status::Unimplemented());
    // The output is local to this pass, so the channel has to be closed before it goes. The next
    // pass also needs id 22 free, or OpenChannel would refuse it.
    ASSERT_EQ(client.CloseChannel(22), pw::OkStatus());
  }
}

}  // namespace
}  // namespace vek::device::palvine::system
