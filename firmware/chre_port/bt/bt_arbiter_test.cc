// The arbiter on the simulated controller: host traffic both ways, the
// request queue shared with firmware clients, buffer sizes through the
// proxy, resets, event routing, and refusals instead of losses.

#include "chre/bt/bt_arbiter.h"

#include <vector>

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre {
namespace {

using bt_test::Bytes;
using HciStatus = BtArbiter::HciStatus;

const Bytes kReset{0x01, 0x03, 0x0C, 0x00};
// Clients get events without the H4 type byte, so this starts at the event code while the commands
// around it start with 01.
const Bytes kResetComplete{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
// Opcode 0x1405, low byte first, with two parameter bytes that hold handle 0x0040.
const Bytes kReadRssi{0x01, 0x05, 0x14, 0x02, 0x40, 0x00};

// A firmware client that records what reaches it and resends on request.
class FakeClient : public BtHciClient {
 public:
  FakeClient(BtArbiter& arbiter, BtClientType type) : mArbiter(arbiter), mType(type) {
    arbiter.registerBtHciClient(type, this);
  }
  HciStatus Send(const Bytes& h4) {
    // The arbiter keeps a pointer to the bytes, so they live in the client until the send, or a
    // later retry, has run.
    mPacket = h4;
    return mArbiter.sendHciPacketToController(mPacket.data(), mPacket.size(), true, mType, false);
  }
  void notifyReset() override { ++resets; }
  void handleHciCommandResponse(uint8_t* event, uint32_t length) override {
    // Copied, because a refusal event is built on the arbiter's stack and is gone after the call.
    responses.emplace_back(event, event + length);
  }
  void retrySend() override {
    ++retries;
    // The last argument says that the request is already queued; false would push it a second
    // time.
    mArbiter.sendHciPacketToController(mPacket.data(), mPacket.size(), true, mType, true);
  }

  std::vector<Bytes> responses;
  int resets = 0;
  int retries = 0;

 private:
  BtArbiter& mArbiter;
  BtClientType mType;
  Bytes mPacket;
};

// The bench is built in SetUp and not as a direct member, so that the port is reset and the clock
// started before its parts are constructed.
class BtArbiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    bench_ = std::make_unique<bt_test::OffloadBench>();
    bench_->PowerOn();
  }
  void TearDown() override { bench_.reset(); }

  bt_test::OffloadBench& bench() { return *bench_; }
  std::unique_ptr<bt_test::OffloadBench> bench_;
};

TEST_F(BtArbiterTest, HostCommandsGoToTheControllerAndAnswersComeBack) {
  ASSERT_TRUE(bench().SendFromHost(kReset));
  const auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].type, H4PacketType::kEvent);
  EXPECT_EQ(packets[0].bytes, kResetComplete);  // 04 0E 04 01 03 0C 00 without the type
  EXPECT_EQ(bench().sim.controller().opcodes(), std::vector<uint16_t>{0x0C03});
  // The answer removed the request, and with the queue empty the in-flight flag went back to 0.
  EXPECT_EQ(bench().arbiter.requestQueueSize(), 0u);
  EXPECT_EQ(bench().settings.hciSettings.commandInFlight, 0);
}

// Holding the answers keeps the host's reset in flight, so the RSSI command has to wait in the
// request queue.
TEST_F(BtArbiterTest, ASecondClientWaitsForTheFirstCommand) {
  FakeClient rssi(bench().arbiter, BtClientType::CHRE_RSSI_READ);
  bench().sim.controller().HoldResponses(true);
  ASSERT_TRUE(bench().SendFromHost(kReset));
  EXPECT_EQ(rssi.Send(kReadRssi), HciStatus::QUEUED);
  // Runs the worker. Until then the client's send sits in the worker's queue and is not yet
  // counted by requestQueueSize.
  bench().Pump();
  EXPECT_EQ(bench().arbiter.requestQueueSize(), 2u);
  EXPECT_EQ(bench().sim.controller().commands(), 1u);  // only the host's so far
  EXPECT_EQ(rssi.retries, 0);

  bench().sim.controller().ReleaseResponses();
  bench().Pump();
  // The reset's answer popped the front request and told the client to retry, and the pump carried
  // that retry to the controller.
  EXPECT_EQ(rssi.retries, 1);
  EXPECT_EQ(bench().sim.controller().opcodes(), (std::vector<uint16_t>{0x0C03, 0x1405}));
  // The controller still holds its answers, so the RSSI answer needs a release of its own.
  bench().sim.controller().ReleaseResponses();
  bench().Pump();
  ASSERT_EQ(rssi.responses.size(), 1u);
  EXPECT_EQ(rssi.responses[0][0], 0x0E);
  EXPECT_EQ(bench().TakeHostPackets().size(), 1u);  // only the host's own answer
  EXPECT_EQ(bench().arbiter.requestQueueSize(), 0u);
  EXPECT_EQ(bench().sim.controller().credit_violations(), 0u);
}

// The reverse case: the firmware's command is in flight and the host's has to wait. The host's
// send still counts as accepted.
TEST_F(BtArbiterTest, AQueuedHostCommandIsResentFromTheWorker) {
  FakeClient rssi(bench().arbiter, BtClientType::CHRE_RSSI_READ);
  bench().sim.controller().HoldResponses(true);
  EXPECT_EQ(rssi.Send(kReadRssi), HciStatus::QUEUED);
  bench().Pump();
  ASSERT_TRUE(bench().SendFromHost(kReset));
  EXPECT_TRUE(bench().host.hasPendingCommand());
  // One host command waits: another is refused, and the waiting one stays.
  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(bench().SendFromHost({0x01, 0x01, 0x10, 0x00}));
  EXPECT_TRUE(logs.Contains("the previous one still waits"));
  EXPECT_TRUE(bench().host.hasPendingCommand());

  bench().sim.controller().ReleaseResponses();
  // The RSSI answer puts the host's resend on the worker, and the same pump runs it. The reset's
  // own answer is held until the next release.
  bench().Pump();
  EXPECT_FALSE(bench().host.hasPendingCommand());
  bench().sim.controller().ReleaseResponses();
  bench().Pump();
  const auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes, kResetComplete);
}

TEST_F(BtArbiterTest, BufferSizesReachTheProxyBeforeTheHost) {
  ASSERT_TRUE(bench().SendFromHost({0x01, 0x05, 0x10, 0x00}));
  ASSERT_TRUE(bench().SendFromHost({0x01, 0x02, 0x20, 0x00}));
  // The proxy took 1021 from the first answer as it passed through on its way to the host.
  EXPECT_EQ(bench().proxy.br_edr_acl_data_packet_length(), 1021);
  EXPECT_EQ(bench().proxy.GetNumFreeLeAclPackets(), 2);
  const auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 2u);
  // The host is offered 6 LE packets of 0x00FB = 251 bytes, while the proxy has 2 free for its own
  // use.
  EXPECT_EQ(packets[1].bytes, (Bytes{0x0E, 0x07, 0x01, 0x02, 0x20, 0x00, 0xFB, 0x00, 0x06}));
}

TEST_F(BtArbiterTest, PowerOffEmptiesTheQueueAndResetsEveryParty) {
  FakeClient rssi(bench().arbiter, BtClientType::CHRE_RSSI_READ);
  // Reading the LE buffer size first gives the proxy its send capability, so its loss after
  // power-off can be seen.
  ASSERT_TRUE(bench().SendFromHost({0x01, 0x02, 0x20, 0x00}));
  EXPECT_TRUE(bench().proxy.HasSendLeAclCapability());
  bench().sim.controller().HoldResponses(true);
  ASSERT_TRUE(bench().SendFromHost(kReset));
  // At power-off the host's reset is in flight and this command waits behind it, so both kinds of
  // request have to be dropped.
  EXPECT_EQ(rssi.Send(kReadRssi), HciStatus::QUEUED);
  bench().Pump();
  EXPECT_EQ(bench().settings.hciSettings.commandInFlight, 1);

  bench().PowerOff();
  EXPECT_EQ(bench().arbiter.requestQueueSize(), 0u);
  EXPECT_EQ(bench().settings.hciSettings.commandInFlight, 0);
  EXPECT_EQ(rssi.resets, 1);
  EXPECT_FALSE(bench().proxy.HasSendLeAclCapability());
  EXPECT_FALSE(bench().host.hasPendingCommand());
  EXPECT_FALSE(bench().sim.controller().powered());
}

TEST_F(BtArbiterTest, MalformedHostCommandsAreRefusedButFirmwareOnesAreFatal) {
  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(bench().SendFromHost({0x01, 0x03, 0x0C}));
  // Long enough, but its type byte 02 marks data, so no opcode can be taken from it as a command.
  EXPECT_FALSE(bench().SendFromHost({0x02, 0x03, 0x0C, 0x00}));
  EXPECT_TRUE(logs.Contains("Refusing malformed HCI command of 3 bytes from the host"));
  EXPECT_FALSE(bench().host.hasPendingCommand());
  EXPECT_EQ(bench().sim.controller().commands(), 0u);
  // Host data is not a command and passes; an empty packet does not.
  EXPECT_TRUE(bench().SendFromHost({0x02, 0x40, 0x00, 0x00, 0x00}, false));
  EXPECT_FALSE(bench().SendFromHost({}, false));

  // A firmware client's opcode is decoded on the worker, so the crash comes from Pump and not from
  // Send. Both stand inside the death test.
  FakeClient rssi(bench().arbiter, BtClientType::CHRE_RSSI_READ);
  EXPECT_DEATH(
      {
        rssi.Send({0x01, 0x05});
        bench().Pump();
      },
      "Unable to get command op code from client 2");
}

// The host's reset and one command from each of three clients make 4 requests, two more make 6,
// and the seventh is refused. Each send is followed by a pump, which frees the client's single
// send slot for the next one.
TEST_F(BtArbiterTest, RequestsBeyondTheQueueOrTheWorkerFailAtOnce) {
  std::vector<std::unique_ptr<FakeClient>> clients;
  bench().sim.controller().HoldResponses(true);
  ASSERT_TRUE(bench().SendFromHost(kReset));
  for (BtClientType type : {BtClientType::CHRE_LE_SCANNER, BtClientType::CHRE_RSSI_READ,
                            BtClientType::CHRE_SNIFF_MANAGER}) {
    clients.push_back(std::make_unique<FakeClient>(bench().arbiter, type));
    EXPECT_EQ(clients.back()->Send(kReadRssi), HciStatus::QUEUED);
    bench().Pump();
  }
  // Two more from one client fill the queue of 6 and then overflow it.
  EXPECT_EQ(clients[0]->Send(kReadRssi), HciStatus::QUEUED);
  bench().Pump();
  EXPECT_EQ(clients[0]->Send(kReadRssi), HciStatus::QUEUED);
  bench().Pump();
  EXPECT_EQ(bench().arbiter.requestQueueSize(), 6u);
  // Still QUEUED, because the worker finds the request queue full only later. The refusal then
  // arrives as a Command Status event.
  EXPECT_EQ(clients[0]->Send(kReadRssi), HciStatus::QUEUED);
  bench().Pump();
  EXPECT_EQ(bench().arbiter.requestQueueSize(), 6u);
  ASSERT_EQ(clients[0]->responses.size(), 1u);
  EXPECT_EQ(clients[0]->responses[0],
            (Bytes{0x0F, 0x04, BtArbiter::kHciMemoryCapacityExceeded, 0x01, 0x05, 0x14}));

  // A worker that cannot take the send: FAILED to the caller.
  bench().worker.setCapacity(0);
  // Here the send never gets onto the worker, so the caller learns of it from the return value and
  // no event follows.
  EXPECT_EQ(clients[1]->Send(kReadRssi), HciStatus::FAILED);
  bench().worker.setCapacity(50);
  // Empties the queue while the clients still exist: they are destroyed at the end of this body,
  // before TearDown.
  bench().PowerOff();
}

TEST_F(BtArbiterTest, EventsGoToTheirHandlersOrToTheHost) {
  std::vector<Bytes> handled;
  bench().arbiter.registerEventHandler(
      BtArbiter::EventType::GENERIC, 0x05,
      [&](uint8_t* event, uint32_t length) { handled.emplace_back(event, event + length); });
  bench().arbiter.registerEventHandler(
      BtArbiter::EventType::LE_META, 0x0D,
      [&](uint8_t* event, uint32_t length) { handled.emplace_back(event, event + length); });
  // Event 05 with 4 parameter bytes matches the GENERIC handler by its event code.
  bench().sim.controller().InjectRaw({0x04, 0x05, 0x04, 0x00, 0x40, 0x00, 0x13});
  // The LE event is matched by its subevent 0D and not by 3E; its length byte 2 covers 0D 00.
  bench().sim.controller().InjectRaw({0x04, 0x3E, 0x02, 0x0D, 0x00});
  bench().sim.controller().InjectRaw({0x04, 0xFF, 0x00});  // vendor, too short to look up
  bench().sim.controller().InjectRaw({0x04, 0x0E, 0x04, 0x01, 0x01, 0x10, 0x00});  // no command
  bench().Pump();
  EXPECT_EQ(handled.size(), 2u);
  const auto packets = bench().TakeHostPackets();
  // The two handled events are missing here: a handler that takes an event keeps it from the host.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].bytes, (Bytes{0xFF, 0x00}));
  EXPECT_EQ(packets[1].bytes[0], 0x0E);
  EXPECT_DEATH(bench().arbiter.registerEventHandler(BtArbiter::EventType::GENERIC, 0x05,
                                                    [](uint8_t*, uint32_t) {}),
               "Must only register one event handler per type 0 and eventCode 5");
}

TEST_F(BtArbiterTest, QualityReportsFromTheFirmwareReachTheHost) {
  bench().sim.controller().InjectRaw({0x09});  // not an H4 type
  bench().Pump();
  const auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 1u);
  // The controller sent one stray byte, yet the host gets a complete vendor event, produced on the
  // firmware's side, and collection pauses.
  EXPECT_EQ(packets[0].bytes, (Bytes{0xFF, 0x04, 0x58, 0x05, 0x00, 0xE0}));
  EXPECT_EQ(bench().collector.state(), BtDebugCollector::State::PAUSED);
}

TEST_F(BtArbiterTest, ControllerDebugInformationPausesCollection) {
  bench().sim.controller().InjectQualityReport(0x05, {0x00, 0x01});  // not debug information
  bench().Pump();
  EXPECT_EQ(bench().collector.state(), BtDebugCollector::State::COLLECTING);
  bench().sim.controller().InjectQualityReport(0x13, {0x00});
  bench().Pump();
  EXPECT_EQ(bench().collector.state(), BtDebugCollector::State::PAUSED);
  // Collection is started again so that the next pause can be put down to the second kind of
  // event, whose first parameter is 0x57 and not 0x58.
  bench().collector.start();
  bench().sim.controller().InjectRaw({0x04, 0xFF, 0x02, 0x57, 0x01});
  bench().Pump();
  EXPECT_EQ(bench().collector.state(), BtDebugCollector::State::PAUSED);
  const auto packets = bench().TakeHostPackets();
  ASSERT_EQ(packets.size(), 3u);  // every one reaches the host
  EXPECT_EQ(packets[1].bytes, (Bytes{0xFF, 0x03, 0x58, 0x13, 0x00}));
}

}  // namespace
}  // namespace chre
