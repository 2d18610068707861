// The flow control behind the shim, over a scripted transport: the test
// writes the controller's events into the transport's receive callback, as
// its reader thread would.
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"

namespace android::hardware::bluetooth::hci {
namespace {

using testing::Octets;
using testing::ScriptedLink;

// Opcodes are stored low byte first: 0x0C03, 0x0C14 and 0xFC01. The third byte counts the
// parameters.
const Octets kReset = {0x03, 0x0C, 0x00};
const Octets kReadName = {0x14, 0x0C, 0x00};
const Octets kWriteAddress = {0x01, 0xFC, 0x06, 1, 2, 3, 4, 5, 6};

// Complete(0x0C03, 1) is 0E 04 01 03 0C 00: credits, opcode, then a status of 0.
Octets Complete(uint16_t opcode, uint8_t credits) {
  return {0x0E, 0x04, credits, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          0x00};
}
// Here the status comes before the credits, which moves credits and opcode one byte on: 0F 04 00
// 01 03 0C.
Octets Status(uint16_t opcode, uint8_t credits) {
  return {
      0x0F, 0x04, 0x00, credits, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
}
// The parameters are the whole command, so kReset gives 19 03 03 0C 00. There is no credit byte;
// the flow control counts one.
Octets Loopback(const Octets& command) {
  Octets event{0x19, static_cast<uint8_t>(command.size())};
  for (uint8_t byte : command) event.push_back(byte);
  return event;
}

// Keeps each event it is given and answers with a fixed verdict, so a test can tell being called
// from consuming.
class Watcher : public HciEventWatcher {
 public:
  Watcher(uint8_t code, uint16_t opcode, bool consume)
      : HciEventWatcher("test", code, opcode), consume_(consume) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    seen.push_back(event);
    return consume_;
  }
  std::vector<Octets> seen;

 private:
  bool consume_;
};

class FlowControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the shim opens, so that the shim runs on the scripted link.
    testing::UseLink(link_);
    flow_ = shim::InitializeHciHandle(
        [this](const Octets& event) {
          std::lock_guard lock(mutex_);
          stack_events_.push_back(event);
        },
        nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
  }
  void TearDown() override {
    shim::Deinitialize();
    // Several tests end with commands still queued, and the flow control stops the queue's
    // watchdog only when the queue empties.
    Watchdog::Get().Clear();
    shim::SetBackendFactory(nullptr);
  }
  size_t Send(const Octets& command) {
    return flow_->Send(HciFlowControl::kCommand, command.data(), command.size());
  }
  // Only command packets, in the order written; ACL data on the same link is left out.
  std::vector<Octets> Commands() {
    std::vector<Octets> commands;
    for (const auto& written : link_.written()) {
      if (written.type == HciFlowControl::kCommand) commands.push_back(written.bytes);
    }
    return commands;
  }
  std::vector<Octets> StackEvents() {
    std::lock_guard lock(mutex_);
    return stack_events_;
  }

  ScriptedLink link_;
  HciFlowControl* flow_ = nullptr;
  // Guards stack_events_, which the event callback fills.
  std::mutex mutex_;
  std::vector<Octets> stack_events_;
};

// Three kinds of event can finish a command, each with its opcode in a different place; all must
// release the next one.
TEST_F(FlowControlTest, TheSecondCommandWaitsForTheFirstsCompletion) {
  struct Case {
    const char* name;
    Octets completion;
  };
  const Case cases[] = {
      {"Command Complete", Complete(0x0C03, 1)},
      {"Command Status", Status(0x0C03, 1)},
      {"Loopback Command", Loopback(kReset)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The link keeps its writes across the cases, and each case adds two, so the counts are
    // relative: 0, 2, then 4.
    const size_t before = Commands().size();
    EXPECT_EQ(Send(kReset), kReset.size());
    EXPECT_EQ(Send(kReadName), kReadName.size());
    ASSERT_EQ(Commands().size(), before + 1);
    EXPECT_EQ(Commands().back(), kReset);
    link_.Deliver(4, c.completion);
    ASSERT_EQ(Commands().size(), before + 2);
    EXPECT_EQ(Commands().back(), kReadName);
    // Finishes the second command as well, so the next case starts with an empty queue.
    link_.Deliver(4, Complete(0x0C14, 1));
    EXPECT_EQ(flow_->queued_commands(), 0u);
    EXPECT_EQ(StackEvents().back(), Complete(0x0C14, 1));
  }
}

TEST_F(FlowControlTest, NoCreditsRemovesWithoutSending) {
  Send(kReset);
  Send(kReadName);
  // The opcode matches, so the reset leaves the queue, but 0 credits hold the next command back.
  link_.Deliver(4, Complete(0x0C03, 0));
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_EQ(flow_->queued_commands(), 1u);
  // Any event with credits lets the next one go, whatever its opcode.
  link_.Deliver(4, Status(0x0000, 1));
  ASSERT_EQ(Commands().size(), 2u);
  EXPECT_EQ(Commands()[1], kReadName);
}

// Unlike an unsent front, an outstanding command can only be finished by its own opcode: both
// events carry a credit, and neither may remove the reset or release the second command.
TEST_F(FlowControlTest, OtherCompletionsLeaveTheQueueAlone) {
  Send(kReset);
  Send(kReadName);
  link_.Deliver(4, Complete(0x0000, 1));  // opcode 0: no command
  link_.Deliver(4, Complete(0xFC01, 1));  // another command's
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_EQ(flow_->queued_commands(), 2u);
}

TEST_F(FlowControlTest, WatchersAndConsumedEvents) {
  // Waits for 0xFC01, so the completion of 0x0C03 below passes it by; opcode 0 in the others takes
  // any command.
  Watcher address(0x0E, 0xFC01, true);
  Watcher any_first(0x0E, 0, true);
  Watcher any_second(0x0E, 0, false);
  Watcher status(0x0F, 0, false);
  for (Watcher* w : {&address, &any_first, &any_second, &status}) flow_->RegisterEventWatcher(w);
  Send(kReset);
  Send(kReadName);
  link_.Deliver(4, Complete(0x0C03, 1));
  EXPECT_TRUE(address.seen.empty());
  EXPECT_EQ(any_first.seen.size(), 1u);
  EXPECT_EQ(any_second.seen.size(), 1u);  // called although the first consumed it
  EXPECT_TRUE(status.seen.empty());
  EXPECT_TRUE(StackEvents().empty());
  // Consumed, yet it completed the reset: the next command went out.
  ASSERT_EQ(Commands().size(), 2u);
  EXPECT_EQ(Commands()[1], kReadName);
  // The flow control holds bare pointers to these locals, so they leave before the test returns.
  // With no consumer left, the next completion reaches the stack.
  for (Watcher* w : {&address, &any_first, &any_second, &status}) flow_->UnregisterEventWatcher(w);
  link_.Deliver(4, Complete(0x0C14, 1));
  EXPECT_EQ(StackEvents().size(), 1u);
  EXPECT_EQ(any_first.seen.size(), 1u);
}

TEST_F(FlowControlTest, AMalformedCommandIsRefusedAtOnce) {
  // The length byte claims five parameters that are absent, one byte too many follows, and the
  // length byte itself is missing. The opcode is 0x0C03 in all three, so the answer is the same.
  const Octets commands[] = {{0x03, 0x0C, 0x05}, {0x03, 0x0C, 0x00, 0x00}, {0x03, 0x0C}};
  for (const Octets& bad : commands) {
    EXPECT_EQ(Send(bad), 0u);
    EXPECT_TRUE(Commands().empty());
    // A refused command must not stay queued, or every later one would wait behind it.
    EXPECT_EQ(flow_->queued_commands(), 0u);
    EXPECT_EQ(StackEvents().back(),
              (Octets{0x0F, 0x04, HciFlowControl::kInvalidParameters, 0x01, 0x03, 0x0C}));
  }
  // The road stays free.
  EXPECT_EQ(Send(kReset), kReset.size());
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(FlowControlTest, DataAndNoAckSendsBypassTheQueue) {
  Send(kReset);
  const Octets acl = {0x01, 0x00, 0x01, 0x00, 0xAA};
  EXPECT_EQ(flow_->Send(HciFlowControl::kAcl, acl.data(), acl.size()), acl.size());
  EXPECT_EQ(flow_->SendNoAck(HciFlowControl::kCommand, kWriteAddress.data(), kWriteAddress.size()),
            kWriteAddress.size());
  // The reset is still outstanding, yet the data and the second command went out at once; only the
  // reset holds a place in the queue.
  EXPECT_EQ(link_.written().size(), 3u);
  EXPECT_EQ(flow_->queued_commands(), 1u);
}

TEST_F(FlowControlTest, AFailedWriteReturnsZero) {
  link_.fail_writes = true;
  EXPECT_EQ(Send(kReset), 0u);
  const Octets acl = {0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(flow_->Send(HciFlowControl::kAcl, acl.data(), acl.size()), 0u);
  EXPECT_EQ(flow_->SendNoAck(HciFlowControl::kAcl, acl.data(), acl.size()), 0u);
}

TEST_F(FlowControlTest, AfterHaltNothingIsDone) {
  flow_->Halt();
  EXPECT_EQ(Send(kReset), 0u);
  Watcher watcher(0x0E, 0, true);
  // Refused because of the halt, so the flow control never holds this local and no unregistering
  // is needed.
  flow_->RegisterEventWatcher(&watcher);
  link_.Deliver(4, Complete(0x0C03, 1));
  EXPECT_TRUE(watcher.seen.empty());
  EXPECT_TRUE(link_.written().empty());
}

// Events that end the process with error 130; the stack never sees them.
TEST_F(FlowControlTest, BadEventsReachNobody) {
  struct Case {
    Octets event;
    std::string report;
  };
  // The first two fail the length check: 5 bytes where 7 are due, and no length byte at all. The
  // last two pass it but lack the opcode: 4 bytes where 6 are needed, and 3 where 4 are.
  const Case cases[] = {
      // The length byte disagrees with the size.
      // (The recorded text is cut at 128 bytes.)
      {{0x0E, 0x05, 0x01, 0x03, 0x0C}, "(130): Invalid / un-reassembled HCI event: [5]{"},
      {{0x0E}, "(130): Invalid / un-reassembled HCI event: [1]{"},
      // Complete, yet too short for its opcode: never read past its end.
      {{0x0F, 0x02, 0x00, 0x01}, "(130): Invalid HCI event: [4]{15, 2, 0, 1}"},
      {{0x19, 0x01, 0x03}, "(130): Invalid HCI event: [3]{25, 1, 3}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const auto end = android::hardware::bluetooth::testing::RunInChild([this, &c] {
      // Matches the event's code with any opcode, so it would be called if the event got through.
      Watcher watcher(c.event[0], 0, false);
      flow_->RegisterEventWatcher(&watcher);
      link_.Deliver(4, c.event);
      // The child's memory is lost to the parent, so a wrong delivery is reported through the
      // error output, which is searched below.
      if (!watcher.seen.empty()) (void)!write(STDERR_FILENO, "watcher got it\n", 15);
      if (!StackEvents().empty()) (void)!write(STDERR_FILENO, "stack got it\n", 13);
    });
    EXPECT_TRUE(WIFSIGNALED(end.status));
    EXPECT_NE(end.error_output.find(c.report), std::string::npos) << end.error_output;
    EXPECT_EQ(end.error_output.find("stack got it"), std::string::npos);
    EXPECT_EQ(end.error_output.find("watcher got it"), std::string::npos);
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
