/*
 * Runs the router in the test process between a recording stack, HAL clients and a scripted
 * controller behind the test transport of type 150. A typical test brings the HAL to kRunning,
 * sends packets from either end, drains the router thread and then compares what reached the other
 * side. The router, client agent, transport factory, configuration loader and scripted controller
 * are process-wide, so the fixture resets them in a fixed order and tests undo what they register
 * or configure. The drains matter because the router works on its own thread: a check made without
 * one could run before the packet was handled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "router_test_support.h"

namespace bluetooth_hal::hci {
namespace {

using bluetooth_hal::testing::Eventually;
using testing::Command;
using testing::CommandComplete;
using testing::CommandStatus;
using testing::DrainRouter;
using testing::RecordingStack;
using testing::RouterAsync;
using testing::ScriptedController;
using transport::TransportFactory;
using transport::TransportInstance;
using transport::TransportType;

// An opcode is the group number shifted left by 10 plus the command number: 0x0C03 is group 3,
// command 3. In a packet the low byte comes first, so it reads 03 0C.
constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kReadLocalVersion = 0x1001;
constexpr uint16_t kReadBdAddr = 0x1009;

class RouterTest : public ::testing::Test {
 protected:
  // The configuration, the transport and the provisioner factory are in place before the new
  // router is made, because the router asks for its provisioner once, at creation, and can start
  // on its own when accelerated power-on is set.
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    Configure(false);
    TransportFactory::ResetForTesting();
    // Registered after the factory's reset, so that the reset cannot undo it; type 150 is the only
    // one that Configure lists.
    testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<testing::ScriptedChipProvisioner>(); });
    // Clears the agent's state and both flags but keeps its clients, so a client left registered
    // by one test would still be called in the next.
    static_cast<HciRouterClientAgentImpl&>(HciRouterClientAgent::GetAgent()).ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
  }

  // Brings the HAL to kShutdown, which ResetForTesting in the next SetUp requires of the old
  // router. The drain comes before the wrapper is withdrawn, so router tasks do not lose it
  // halfway.
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }

  // With true, the loader gets {"transport_type_priority": [150], "accelerated_bt_on_enabled":
  // true}. ASSERT_TRUE returns from this helper only: after a failure the calling test is marked
  // failed but goes on.
  static void Configure(bool accelerated) {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        std::string(R"({"transport_type_priority": [150], "accelerated_bt_on_enabled": )") +
        (accelerated ? "true" : "false") + "}"));
  }

  // The state is an atomic that can be read while the router task that set it is still running.
  // The drain lets that task end, so its notifications have arrived when this returns. The result
  // tells that the state was seen, not that it still holds.
  static bool WaitFor(HalState state) {
    const bool reached =
        Eventually([state] { return HciRouter::GetRouter().GetHalState() == state; });
    DrainRouter();
    return reached;
  }

  // The stack attached and the HAL running.
  void StartRunning() {
    ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(WaitFor(HalState::kRunning));
  }

  // Sends `packet` from the stack and waits until the router handled it
  // and the scripted controller's answer, posted while it was handled.
  static void StackSends(const HalPacket& packet) {
    ASSERT_TRUE(HciRouter::GetRouter().Send(packet));
    DrainRouter();
    DrainRouter();
  }

  // Plays a packet from the controller and returns once the router has handled it, so a test can
  // check the effect on its next line.
  static void ControllerSends(const HalPacket& packet) {
    ScriptedController::Get().Deliver(packet);
    DrainRouter();
  }

  // SetUp hands out the address of this member, so it must stay alive until TearDown has set the
  // wrapper back to null.
  testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<RecordingStack> stack_ = std::make_shared<RecordingStack>();
};

// ---- states -------------------------------------------------------------------

TEST(HalStateTest, NamesAndTransitionTable) {
  EXPECT_EQ(HalStateToString(HalState::kShutdown), "Shutdown");
  EXPECT_EQ(HalStateToString(HalState::kFirmwareDownloadCompleted), "FirmwareDownloadCompleted");
  EXPECT_EQ(HalStateToString(HalState::kRunning), "Running");
  EXPECT_EQ(HalStateToString(static_cast<HalState>(8)), "Unknown");

  using S = HalState;
  // Each entry is the current state, the next state and the expected answer. Only kBtChipReady and
  // kShutdown appear here as allowed to follow themselves; 8 is no state and has no entry, so even
  // kShutdown is refused from it.
  const std::vector<std::tuple<S, S, bool>> cases = {
      {S::kBtChipReady, S::kBtChipReady, true}, {S::kRunning, S::kRunning, false},
      {S::kShutdown, S::kShutdown, true},       {S::kShutdown, S::kInit, true},
      {S::kFirmwareReady, S::kInit, false},     {S::kInit, S::kFirmwareDownloading, false},
      {S::kRunning, S::kBtChipReady, true},     {static_cast<S>(8), S::kShutdown, false},
  };
  for (const auto& [from, to, allowed] : cases) {
    EXPECT_EQ(IsHalStateValid(from, to), allowed)
        << HalStateToString(from) << " -> " << HalStateToString(to);
  }
  // Shutdown is reachable from each of the eight states, itself included, while kInit can be
  // entered from kShutdown alone.
  for (int state = 0; state <= 7; ++state) {
    EXPECT_TRUE(IsHalStateValid(static_cast<S>(state), S::kShutdown));
    EXPECT_EQ(IsHalStateValid(static_cast<S>(state), S::kInit), state == 0);
  }
}

TEST_F(RouterTest, ChipReadyToChipReadyNotifiesAgain) {
  StartRunning();
  // The first update leaves kRunning, the second repeats the state. The repeat must still reach
  // the stack as a change of its own, not be swallowed as a duplicate.
  HciRouter::GetRouter().UpdateHalState(HalState::kBtChipReady);
  HciRouter::GetRouter().UpdateHalState(HalState::kBtChipReady);
  DrainRouter();
  const std::vector<std::string> states = stack_->States();
  // Guards the index below: with fewer than two entries, size() - 2 would wrap around to a huge
  // unsigned value.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], "Running->BtChipReady");
  EXPECT_EQ(states.back(), "BtChipReady->BtChipReady");
}

TEST_F(RouterTest, RunningToRunningEndsTheProcess) {
  // The block runs in a child process, so the router of this process stays in kShutdown and
  // TearDown works as usual. The drain keeps the child going until the update is handled. The
  // pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(
      {
        StartRunning();
        HciRouter::GetRouter().UpdateHalState(HalState::kRunning);
        DrainRouter();
      },
      "Invalid Bluetooth HAL state changed! Running \\(7\\) -> Running \\(7\\)");
}

// ---- router life cycle -----------------------------------------------------------

TEST_F(RouterTest, InitializeFromShutdownReachesRunningThroughEveryState) {
  StartRunning();
  // The stack is attached before the first change, so its list starts at kShutdown and shows each
  // step of the bring-up; a skipped or repeated state would alter it.
  EXPECT_EQ(stack_->States(),
            (std::vector<std::string>{"Shutdown->Init", "Init->PreFirmwareDownload",
                                      "PreFirmwareDownload->FirmwareDownloading",
                                      "FirmwareDownloading->FirmwareDownloadCompleted",
                                      "FirmwareDownloadCompleted->FirmwareReady",
                                      "FirmwareReady->BtChipReady", "BtChipReady->Running"}));
  EXPECT_EQ(TransportFactory::GetTransportType(), testing::kTestTransportType);

  HciRouter::GetRouter().Cleanup();
  // Read without a drain: Cleanup has finished the change to kShutdown and given up the transport
  // when it returns.
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  EXPECT_EQ(stack_->States().back(), "Running->Shutdown");
  EXPECT_EQ(TransportFactory::GetTransportType(), TransportType::kUnknown);
  // A second clean-up only says so.
  vek::android_log::ScopedCapture capture;
  HciRouter::GetRouter().Cleanup();
  EXPECT_TRUE(capture.Contains("Cleanup was called, when already in kShutdown state"));
}

TEST_F(RouterTest, AcceleratedPowerOnWithoutStackStopsAtChipReady) {
  Configure(true);
  // The router made in SetUp did not have the setting. A new one has to be created after the
  // configuration changes, and this one comes up with no stack attached.
  HciRouter::ResetForTesting();
  ASSERT_TRUE(WaitFor(HalState::kBtChipReady));
  EXPECT_TRUE(HciRouterClientAgent::GetAgent().IsBluetoothChipReady());

  // The stack's start resets the firmware and runs; its close goes back.
  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
  ASSERT_TRUE(WaitFor(HalState::kRunning));
  // The stack was attached at kBtChipReady, so it hears only the last step and none of the earlier
  // bring-up.
  EXPECT_EQ(stack_->States(), std::vector<std::string>{"BtChipReady->Running"});
  // With accelerated power-on, Close keeps the chip up and returns to kBtChipReady; without it,
  // Close ends in kShutdown, as CloseFromARouterTaskDoesNotDeadlock checks.
  HciRouter::GetRouter().Close();
  ASSERT_TRUE(WaitFor(HalState::kBtChipReady));
  Configure(false);
}

TEST_F(RouterTest, ThreadHandlerStartsWhenRunningAndStopsAtCleanup) {
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"thread_dispatcher_enabled": true})"));
  std::atomic<int> started{0};
  std::atomic<int> stopped{0};
  // The members are filled in order: initialize, is_running, cleanup; is_daemon_running stays
  // empty. The running answer comes from the counters: after the start 1 > 0 is true, after the
  // stop 1 > 1 is false.
  HciRouter::RegisterThreadHandlerHooks({[&started] { ++started; },
                                         [&started, &stopped] { return started > stopped; },
                                         [&stopped] { ++stopped; }});
  StartRunning();
  EXPECT_EQ(started.load(), 1);
  HciRouter::GetRouter().Cleanup();
  EXPECT_EQ(stopped.load(), 1);
  // The hooks refer to counters local to this test, and TearDown calls Cleanup again after they
  // are gone, so the hooks must be emptied here.
  HciRouter::RegisterThreadHandlerHooks({});
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"thread_dispatcher_enabled": false})"));
}

TEST_F(RouterTest, CloseFromARouterTaskDoesNotDeadlock) {
  StartRunning();
  std::atomic<bool> closed{false};
  // Close is called on the router thread itself. If it posted its work there and waited for it,
  // the thread would wait for itself and `closed` would stay false.
  RouterAsync().DoInRouterThread([&closed] {
    HciRouter::GetRouter().Close();
    closed = true;
  });
  EXPECT_TRUE(Eventually([&closed] { return closed.load(); }));
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
}

TEST_F(RouterTest, TransportThatCannotOpenShutsTheHalDown) {
  // No factory for 101 and no UART driver: the fallback cannot open.
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [101]})"));
  vek::android_log::ScopedCapture capture;
  // Initialize still returns true: the transport is opened later on the router thread, and its
  // failure shows in the state changes, not in this result.
  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
  DrainRouter();
  EXPECT_TRUE(capture.Contains("Failed to initialize transport!"));
  EXPECT_EQ(stack_->States(), (std::vector<std::string>{"Shutdown->Init", "Init->Shutdown"}));
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  Configure(false);
}

TEST_F(RouterTest, SendingWithoutATransportDropsThePacketAndItsVote) {
  StartRunning();
  vek::android_log::ScopedCapture capture;
  // Starts as true, so that a false afterwards can only come from the send inside the task.
  bool sent = true;
  // Closing the transport and sending happen in one router task, so no other task can run in
  // between. The synchronous form waits for the task, which makes the captured local valid and its
  // value ready for the check.
  RouterAsync().SynchronousDoInRouterThread([&sent] {
    TransportFactory::CleanupTransport();
    sent = RouterAsync().SendCommandNoAck(Command(kReadLocalVersion));
  });
  EXPECT_FALSE(sent);
  EXPECT_TRUE(capture.Contains("Transport is closed. Drop packet: "));
  // The send takes a wake lock vote before the transport turns out to be closed. Were the vote
  // kept, the wake source would remain held for a packet that never left.
  EXPECT_FALSE(
      util::power::Wakelock::GetWakelock().IsWakeSourceAcquired(util::power::WakeSource::kTx));
}

TEST_F(RouterTest, ShutDownHalRefusesToSend) {
  vek::android_log::ScopedCapture capture;
  // These calls go straight to the router object without StartRunning, so the state is still
  // kShutdown. The refusal comes before the command's callback matters, which is why a null one
  // will do.
  EXPECT_FALSE(RouterAsync().Send(Command(kReset)));
  EXPECT_FALSE(RouterAsync().SendCommand(Command(kReset), nullptr));
  EXPECT_TRUE(capture.Contains("Send: Hal is shut down."));
  EXPECT_TRUE(capture.Contains("SendCommand: Hal is shut down."));
}

// ---- command flow ------------------------------------------------------------------

TEST_F(RouterTest, SecondCommandWaitsForTheFirstsCompletion) {
  StartRunning();
  // Without automatic answers the first command stays outstanding until the test completes it,
  // which keeps the second in the queue.
  ScriptedController::Get().SetAutoReply(false);
  // Counted after the start, so commands sent during the bring-up do not disturb the sums below.
  const size_t before = ScriptedController::Get().SentCount();
  vek::android_log::ScopedCapture capture;
  StackSends(Command(kReadLocalVersion));
  StackSends(Command(kReadBdAddr));
  EXPECT_TRUE(capture.Contains("command queued: " + Command(kReadBdAddr).ToString()));
  // One more than before: only the first command reached the controller, the second is waiting in
  // the queue.
  EXPECT_EQ(ScriptedController::Get().SentCount(), before + 1);

  // This completion removes the head and sends the waiting command within the same handling, so
  // the count rises to before + 2 with no further send from the stack.
  ControllerSends(CommandComplete(kReadLocalVersion));
  ASSERT_EQ(ScriptedController::Get().SentCount(), before + 2);
  EXPECT_EQ(ScriptedController::Get().Sent().back().GetCommandOpcode(), kReadBdAddr);
  ControllerSends(CommandComplete(kReadBdAddr));

  const std::vector<HalPacket> answers = stack_->Commands();
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers[answers.size() - 2].GetCommandOpcodeFromGeneratedEvent(), kReadLocalVersion);
  EXPECT_EQ(answers.back().GetCommandOpcodeFromGeneratedEvent(), kReadBdAddr);
  EXPECT_EQ(RouterAsync().QueuedCommandCount(), 0u);
}

TEST_F(RouterTest, CommandStatusCompletesTheHeadAndALaterCompleteIsUnexpected) {
  StartRunning();
  ScriptedController::Get().SetAutoReply(false);
  StackSends(Command(0x0405));
  // A Command Status alone completes the head, since some commands are answered that way and
  // report their outcome in a later event. The queue is empty from here on.
  ControllerSends(CommandStatus(0x0405));
  EXPECT_EQ(RouterAsync().QueuedCommandCount(), 0u);
  EXPECT_EQ(stack_->Commands().back(), CommandStatus(0x0405));

  vek::android_log::ScopedCapture capture;
  ControllerSends(CommandComplete(0x0405));
  // 1029 is 0x0405 in decimal. With no command outstanding the event matches nothing, so it
  // reaches the stack as an ordinary packet, not as a command's answer.
  EXPECT_TRUE(capture.Contains("Unexpected command complete or command status event! opcode=1029"));
  EXPECT_EQ(stack_->Packets().back(), CommandComplete(0x0405));
}

TEST_F(RouterTest, NoAckOpcodeGoesAtOnceAndItsCallbackNeverRuns) {
  StartRunning();
  ScriptedController::Get().SetAutoReply(false);
  // Left unanswered on purpose, so that the no-ack command below has to pass an outstanding one.
  StackSends(Command(kReadLocalVersion));
  std::atomic<int> called{0};
  ASSERT_TRUE(HciRouter::GetRouter().SendCommand(Command(0xFD5B, {0x01}),
                                                 [&called](const HalPacket&) { ++called; }));
  DrainRouter();
  EXPECT_EQ(ScriptedController::Get().Sent().back().GetCommandOpcode(), 0xFD5B);
  // The one entry is still the first command: the no-ack opcode was sent past it without being
  // queued, so there is nothing to which its callback could be tied.
  EXPECT_EQ(RouterAsync().QueuedCommandCount(), 1u);
  ControllerSends(CommandComplete(0xFD5B));
  EXPECT_EQ(called.load(), 0);
  // Its answer matched nothing and went to the stack.
  EXPECT_EQ(stack_->Packets().back(), CommandComplete(0xFD5B));
  // Completes the command still outstanding, so the test ends with an empty queue.
  ControllerSends(CommandComplete(kReadLocalVersion));
}

TEST_F(RouterTest, ControllerReadyEventWithEmptyQueueGoesToTheStack) {
  StartRunning();
  // A controller uses opcode 0 in a Command Complete to announce command credits without answering
  // a command. It must pass through and not be taken for the completion of a queued command.
  ControllerSends(CommandComplete(0x0000));
  EXPECT_EQ(stack_->Packets().back(), CommandComplete(0x0000));
}

TEST_F(RouterTest, RefusedCommandCompletesAsFailedAndFreesTheQueue) {
  StartRunning();
  ScriptedController::Get().SetAutoReply(false);
  ScriptedController::Get().RefuseOpcode(kReadLocalVersion);
  // The call is made on the router thread, where the transport is tried at once and its refusal
  // can be returned. The task must not use ASSERT, which would leave only the lambda.
  RouterAsync().DoInRouterThread([] {
    // The transport's refusal comes back as the result.
    EXPECT_FALSE(RouterAsync().SendCommand(
        Command(kReadLocalVersion), std::make_shared<HalPacketCallback>([](const HalPacket&) {})));
  });
  DrainRouter();
  // The same refusal as the stack sees it: the answer has to be made up by the router, because the
  // controller never got the command. Without one the head would block the queue.
  StackSends(Command(kReadLocalVersion));
  StackSends(Command(kReadBdAddr));
  // The refused command was answered with a failed Command Status and the
  // next one went out.
  EXPECT_EQ(stack_->Commands().back(), CommandStatus(kReadLocalVersion, 0x1F));
  // The last packet sent is the second command, so the refused head did not hold it up.
  EXPECT_EQ(ScriptedController::Get().Sent().back().GetCommandOpcode(), kReadBdAddr);
  ControllerSends(CommandComplete(kReadBdAddr));
  EXPECT_EQ(RouterAsync().QueuedCommandCount(), 0u);
}

// ---- clients -------------------------------------------------------------------------

class CountingClient : public HciRouterClient {
 public:
  // Monitors are added while the client is being built, before Create registers it with the agent,
  // so no packet can arrive when only one of them is in place.
  explicit CountingClient(MonitorMode mode = MonitorMode::kNone) {
    if (mode != MonitorMode::kNone) {
      // The first monitor matches one opcode's Command Complete, the second an LE Meta event with
      // any content, as it sets no byte values.
      RegisterMonitor(HciCommandCompleteEventMonitor(kReadLocalVersion), mode);
      RegisterMonitor(HciMonitor(HciMonitorType::kEvent, 0x3E), mode);
    }
  }
  void OnCommandCallback(const HalPacket& packet) override {
    // Answers arrive on the router thread while the test thread reads the list, so both sides take
    // this lock.
    std::lock_guard lock(mutex_);
    answers.push_back(packet);
  }
  void OnMonitorPacketCallback(MonitorMode, const HalPacket&) override { ++monitored; }
  // The four callbacks append to one string, so a single comparison checks order and number:
  // "ready;enabled;" means one of each, in that order.
  void OnBluetoothChipReady() override { events += "ready;"; }
  void OnBluetoothEnabled() override { events += "enabled;"; }
  void OnBluetoothDisabled() override { events += "disabled;"; }
  void OnBluetoothChipClosed() override { events += "closed;"; }

  // Separate from the base class's private mutex of the same name, and public so that a test can
  // hold it while it reads the answers.
  std::mutex mutex_;
  std::vector<HalPacket> answers;
  std::atomic<int> monitored{0};
  std::string events;
};

TEST_F(RouterTest, HciResetEnablesBluetoothOnlyWhileRunningAndOnce) {
  Configure(true);
  HciRouter::ResetForTesting();
  ASSERT_TRUE(WaitFor(HalState::kBtChipReady));
  auto client = HciRouterClient::Create<CountingClient>();
  // The client was made after the chip became ready; the "ready;" comes from the catch-up in
  // Create, not from a state change.
  EXPECT_EQ(client->events, "ready;");
  // The same event that enables Bluetooth later has no such effect at kBtChipReady.
  ControllerSends(CommandComplete(kReset));
  EXPECT_FALSE(client->IsBluetoothEnabled());

  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
  ASSERT_TRUE(WaitFor(HalState::kRunning));
  StackSends(Command(kReset));
  EXPECT_TRUE(client->IsBluetoothEnabled());
  // A second reset while already enabled must not notify again, so the string still holds one
  // "enabled;".
  StackSends(Command(kReset));
  EXPECT_EQ(client->events, "ready;enabled;");

  // A late client catches up at once.
  auto late = HciRouterClient::Create<CountingClient>();
  EXPECT_EQ(late->events, "ready;enabled;");

  // Back to chip ready: disabled, not closed.
  HciRouter::GetRouter().Close();
  ASSERT_TRUE(WaitFor(HalState::kBtChipReady));
  EXPECT_EQ(client->events, "ready;enabled;disabled;");
  Configure(false);
}

TEST_F(RouterTest, MonitorsAreRegisteredOnce) {
  auto client = HciRouterClient::Create<CountingClient>();
  const HciMonitor monitor = HciCommandCompleteEventMonitor(kReadBdAddr);
  EXPECT_TRUE(client->RegisterMonitor(monitor, MonitorMode::kMonitor));
  // The mode is not part of the key, so the same monitor cannot be added again with another mode;
  // it would have to be unregistered first.
  EXPECT_FALSE(client->RegisterMonitor(monitor, MonitorMode::kIntercept));
  HciMonitor other_direction(HciMonitorType::kEvent, 0x0E, PacketDirection::kHostToController);
  // For 0x1009 position 4 holds 0x09 and position 5 holds 0x10, as in the Command Complete 04 0E
  // 04 01 09 10 00. Only the direction differs from `monitor`, and since the key order ignores it,
  // this counts as a duplicate.
  other_direction.MonitorOffsetAsValue(4, kReadBdAddr & 0xFF)
      .MonitorOffsetAsValue(5, kReadBdAddr >> 8);
  EXPECT_FALSE(client->RegisterMonitor(other_direction, MonitorMode::kMonitor));
  // A monitor without a mode would have no effect and is refused, although its event code is new.
  EXPECT_FALSE(
      client->RegisterMonitor(HciMonitor(HciMonitorType::kEvent, 0x05), MonitorMode::kNone));
  EXPECT_TRUE(client->UnregisterMonitor(monitor));
  EXPECT_FALSE(client->UnregisterMonitor(monitor));
}

TEST_F(RouterTest, TwoInterceptorsAreBothCalledAndThePacketDroppedOnce) {
  StartRunning();
  auto first = HciRouterClient::Create<CountingClient>(MonitorMode::kIntercept);
  auto second = HciRouterClient::Create<CountingClient>(MonitorMode::kIntercept);
  const size_t stack_packets = stack_->Packets().size();
  // Type 04, event 3E, length 2 and two parameter bytes. Byte 1 holds the code that both clients
  // watch.
  const HalPacket le_event({0x04, 0x3E, 0x02, 0x01, 0x00});
  ControllerSends(le_event);
  // The first interception does not end the dispatch: both clients are called before the strongest
  // mode decides that the packet stays away from the stack.
  EXPECT_EQ(first->monitored.load(), 1);
  EXPECT_EQ(second->monitored.load(), 1);
  EXPECT_EQ(stack_->Packets().size(), stack_packets);
}

TEST_F(RouterTest, ClientInterceptingTheHeadsAnswerCompletesIt) {
  StartRunning();
  ScriptedController::Get().SetAutoReply(false);
  // Watches the answer to kReadLocalVersion but not the one to kReadBdAddr, so of the two commands
  // below only the first loses its answer to the client.
  auto interceptor = HciRouterClient::Create<CountingClient>(MonitorMode::kIntercept);
  const size_t answers = stack_->Commands().size();
  StackSends(Command(kReadLocalVersion));
  StackSends(Command(kReadBdAddr));
  ControllerSends(CommandComplete(kReadLocalVersion));
  EXPECT_EQ(interceptor->monitored.load(), 1);
  // The stack gets no answer to its own command, yet the queue has moved on. If interception also
  // skipped the completion, the second command would wait for good.
  EXPECT_EQ(stack_->Commands().size(), answers);
  EXPECT_EQ(ScriptedController::Get().Sent().back().GetCommandOpcode(), kReadBdAddr);
  ControllerSends(CommandComplete(kReadBdAddr));
  EXPECT_EQ(stack_->Commands().size(), answers + 1);
}

TEST_F(RouterTest, ClientCommandsAreAnsweredToTheClientAndNeverShownToClients) {
  StartRunning();
  auto watcher = HciRouterClient::Create<CountingClient>(MonitorMode::kMonitor);
  auto sender = HciRouterClient::Create<CountingClient>();
  // Each call takes only its own kind: SendData refuses a command, and SendCommand refuses a
  // packet of type 02, which is ACL data.
  EXPECT_FALSE(sender->SendData(Command(kReadLocalVersion)));
  EXPECT_FALSE(sender->SendCommand(HalPacket({0x02, 0x01, 0x00, 0x00, 0x00})));
  ASSERT_TRUE(sender->SendCommand(Command(kReadLocalVersion)));
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(sender->mutex_);
    return sender->answers.size() == 1;
  }));
  // The sender's answer may be in before the router has finished with the event; the drain makes
  // sure the watcher's count is final.
  DrainRouter();
  // The watcher saw the controller's answer, not the client's command.
  EXPECT_EQ(watcher->monitored.load(), 1);
}

TEST_F(RouterTest, AnswerToAClientThatIsGoneIsDropped) {
  StartRunning();
  ScriptedController::Get().SetAutoReply(false);
  auto sender = HciRouterClient::Create<CountingClient>();
  ASSERT_TRUE(sender->SendCommand(Command(kReadLocalVersion)));
  DrainRouter();
  // Drops the last reference, which runs the deleter from Create: the client is unregistered and
  // its answers stopped before it is deleted. The command itself stays outstanding in the router.
  sender.reset();
  ControllerSends(CommandComplete(kReadLocalVersion));
  // The late answer still frees the queue although there is no one left to receive it.
  EXPECT_EQ(RouterAsync().QueuedCommandCount(), 0u);
}

// ---- transport factory -----------------------------------------------------------------

class OtherTypeTransport : public TransportInstance {
 public:
  // The factory owns and destroys the instances, so they report their end through a counter that
  // belongs to the test and must outlive them.
  explicit OtherTypeTransport(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~OtherTypeTransport() override { ++*destroyed_; }
  bool Initialize(transport::TransportInstanceCallback*) override { return true; }
  void Cleanup() override {}
  bool IsTransportActive() const override { return true; }
  bool Send(const HalPacket&) override { return true; }
  // Reports 120 under whichever type the factory was registered, which gives the test both a
  // matching and a mismatched registration.
  TransportType GetInstanceTransportType() const override {
    return static_cast<TransportType>(120);
  }

 private:
  std::atomic<int>* destroyed_;
};

class CountingSubscriber : public transport::Subscriber {
 public:
  void NotifyHalStateChange(HalState) override { ++calls; }
  int calls = 0;
};

TEST_F(RouterTest, FactoryFallsBackToUartH4) {
  // The loader keeps its list when a file gives an empty one, so an
  // exhausted list stands for it: both end in the same fallback.
  vek::android_log::ScopedCapture capture;
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [101]})"));
  ASSERT_NE(TransportFactory::GetTransport(), nullptr);
  EXPECT_TRUE(capture.Contains("Vendor factory for type 101 not found or returned null."));
  EXPECT_TRUE(
      capture.Contains("No transport from priority list initialized. Falling back to UartH4."));
  EXPECT_EQ(TransportFactory::GetTransportType(), TransportType::kUartH4);
  TransportFactory::CleanupTransport();
  // A second clean-up with no active transport has to be harmless and leave the type at kUnknown.
  TransportFactory::CleanupTransport();
  EXPECT_EQ(TransportFactory::GetTransportType(), TransportType::kUnknown);

  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [101, 1]})"));
  // Drops the lines logged above; the earlier fallback message would otherwise make the check for
  // its absence fail.
  capture.Clear();
  TransportFactory::GetTransport();
  EXPECT_TRUE(capture.Contains("Vendor factory for type 101 not found or returned null."));
  // The result is again kUartH4, but this time because 1 is in the list. Only the absent message
  // tells this case from the fallback.
  EXPECT_FALSE(capture.Contains("Falling back to UartH4."));
  EXPECT_EQ(TransportFactory::GetTransportType(), TransportType::kUartH4);

  for (int requested : {0, 1000}) {
    // Starts each round without a transport, so that a UART left over from the round before cannot
    // satisfy the check.
    TransportFactory::CleanupTransport();
    EXPECT_TRUE(TransportFactory::UpdateTransportType(static_cast<TransportType>(requested)));
    EXPECT_EQ(TransportFactory::GetTransportType(), TransportType::kUartH4);
  }
  TransportFactory::CleanupTransport();
  Configure(false);
}

TEST_F(RouterTest, FactoryRegistrationsAndMismatchedTypes) {
  std::atomic<int> destroyed{0};
  EXPECT_TRUE(TransportFactory::RegisterVendorTransport(
      static_cast<TransportType>(120),
      [&destroyed] { return std::make_unique<OtherTypeTransport>(&destroyed); }));
  // The factory makes a transport that says it is another type: rejected.
  const auto bad = static_cast<TransportType>(121);
  EXPECT_TRUE(TransportFactory::RegisterVendorTransport(
      bad, [&destroyed] { return std::make_unique<OtherTypeTransport>(&destroyed); }));
  // The new instance reports 120 where 121 was asked for. It is destroyed at once, hence the count
  // of 1, and no transport becomes active.
  EXPECT_FALSE(TransportFactory::UpdateTransportType(bad));
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(TransportFactory::GetTransportType(), TransportType::kUnknown);

  // Both values lie outside the range for vendor types, which accepts 120, 121 and 150 in this
  // test.
  for (int type : {99, 200}) {
    EXPECT_FALSE(TransportFactory::RegisterVendorTransport(
        static_cast<TransportType>(type), [] { return std::unique_ptr<TransportInstance>(); }));
  }
  EXPECT_FALSE(TransportFactory::RegisterVendorTransport(static_cast<TransportType>(100), nullptr));

  // The active type keeps its instance and cannot be re-registered.
  ASSERT_TRUE(TransportFactory::UpdateTransportType(static_cast<TransportType>(120)));
  TransportInstance* active = TransportFactory::GetTransport();
  // Asking for the type already in use succeeds without building anew; the pointer comparison
  // below shows that the instance is the same.
  EXPECT_TRUE(TransportFactory::UpdateTransportType(static_cast<TransportType>(120)));
  EXPECT_EQ(TransportFactory::GetTransport(), active);
  EXPECT_FALSE(TransportFactory::RegisterVendorTransport(
      static_cast<TransportType>(120),
      [&destroyed] { return std::make_unique<OtherTypeTransport>(&destroyed); }));
  vek::android_log::ScopedCapture capture;
  // Type 150 is registered but not active, so it may be replaced with only a log line, unlike 120
  // above.
  testing::RegisterTestTransport();
  EXPECT_TRUE(
      capture.Contains("Vendor transport factory already registered for type: 150. Overwriting."));
  // Destroys the active instance while the counter it points to still exists.
  TransportFactory::CleanupTransport();
}

TEST_F(RouterTest, SubscribersHearEachNewStateOnce) {
  CountingSubscriber subscriber;
  TransportFactory::Subscribe(subscriber);
  // The second subscription adds nothing: one state change below gives one call, and a single
  // Unsubscribe is enough to end them.
  TransportFactory::Subscribe(subscriber);
  TransportFactory::NotifyHalStateChange(HalState::kInit);  // the initial state
  TransportFactory::NotifyHalStateChange(HalState::kPreFirmwareDownload);
  TransportFactory::NotifyHalStateChange(HalState::kPreFirmwareDownload);
  // Of the three notifications only the middle one counts: the first equals the initial state and
  // the last repeats the one before it.
  EXPECT_EQ(subscriber.calls, 1);
  // The factory was given a reference to a local object, so it has to be taken out before the test
  // returns.
  TransportFactory::Unsubscribe(subscriber);
  TransportFactory::NotifyHalStateChange(HalState::kShutdown);
  EXPECT_EQ(subscriber.calls, 1);
}

}  // namespace
}  // namespace bluetooth_hal::hci
