// The offload context, its facade, the pipe tests and the debug flags.
#include <gtest/gtest.h>

#include "android/glue_host.h"
#include "offload/offload_debug_flags.h"
#include "offload/offload_fsm.h"
#include "offload/pipe_test.h"
#include "offload/testing/offload_test_host.h"

namespace {

using pruli::offload_testing::OffloadTestHost;
using pruli::offload_testing::SentMessage;
using pruli::offload_testing::StringWriter;

// Drives the offload engine through its C facade against a test host that records what the engine
// logs and sends. ContextTest gives each test its own engine, already holding an offload context;
// PipeTest adds a filter over the sent messages and a way to answer as the peer. A test calls the
// facade, reads host.sent or the log, and then delivers a message, which the engine has handled by
// the time the call returns. Time moves when a test advances it, so timeouts need no waiting.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = host.NewEngine(); }
  // Returns what the command wrote and drops its return value, so a refused command shows only as
  // the text "Invalid argument".
  std::string Flags(std::vector<const char*> words) {
    StringWriter out;
    offload_debug_flags(ctx, &out.writer, static_cast<int>(words.size()), words.data());
    return out.text;
  }
  OffloadTestHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(ContextTest, CreateTwiceKeepsTheFirstAndDeleteTwiceIsLogged) {
  // NewEngine has already created the context, so the offload_create below is the second one: it
  // succeeds, keeps the same pointer and leaves the count of initialisations at 1.
  void* first = glueGetOffload(ctx);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(offload_create(ctx), 0);
  EXPECT_TRUE(host.Logged("Using existing offload context!"));
  EXPECT_EQ(glueGetOffload(ctx), first);
  EXPECT_EQ(host.initializes, 1);
  EXPECT_EQ(offload_delete(ctx), 0);
  EXPECT_TRUE(host.Logged("Offload context deleted"));
  // Deleting takes away the message and timeout callbacks but leaves the one that reports the
  // state.
  EXPECT_EQ(glueGetOffloadMessageCallback(ctx), nullptr);
  EXPECT_EQ(glueGetOffloadTimeoutCallback(ctx), nullptr);
  EXPECT_NE(glueGetOffloadGetStateCallback(ctx), nullptr);
  EXPECT_EQ(offload_delete(ctx), 0);
  EXPECT_TRUE(host.Logged("Offload context already deleted!"));
  // The facade without a table does nothing.
  EXPECT_EQ(offload_get_version(ctx), 0);
  EXPECT_EQ(offload_is_ready_for_signal(ctx), 0);
  EXPECT_EQ(offload_ping_test(ctx, 1, 1, 0, 0, 0), 0);
}

TEST_F(ContextTest, OperationsAndSessionNumbers) {
  offload_context* offload = offload_get_context(ctx);
  EXPECT_EQ(offload_get_version(ctx), static_cast<int>(TIVRO_OFFLOAD_VERSION));
  EXPECT_EQ(offload_get_checksum(ctx), 1);
  EXPECT_EQ(offload_is_ready_for_signal(ctx), 1);
  EXPECT_EQ(offload_is_task_offloaded(ctx), 0);
  EXPECT_EQ(offload_handle_signal(ctx, 10), 0);
  EXPECT_EQ(glueGetLopowerState(ctx, kLopowerInteractive), kLopowerInteractive);
  EXPECT_EQ(offload_handle_signal(ctx, 11), 0);
  EXPECT_EQ(glueGetLopowerState(ctx, kLopowerInteractive), 0u);
  glueSetLopowerFlags(ctx, kLopowerTimeNotSynced);
  EXPECT_EQ(offload_is_time_synched(ctx), 0);
  offload_set_time_synced(ctx);
  EXPECT_EQ(offload_is_time_synched(ctx), 1);

  EXPECT_EQ(offload_get_session_number(offload), 1u);
  // The number goes 0xFFFFFFFE, 0xFFFFFFFF and then 1: the 0 that plain addition would give at the
  // wrap is skipped.
  offload_set_session_number(offload, 0xFFFFFFFEu);
  EXPECT_EQ(offload_increment_session_number(offload), 0xFFFFFFFFu);
  EXPECT_EQ(offload_increment_session_number(offload), 1u);

  // The shell command and asset discard leave with their sizes.
  ASSERT_EQ(offload_send_shell_command(ctx, "dumpsys", 8), 0);
  EXPECT_EQ(host.sent.back().type(), TIVRO_REMOTE_SHELL_CMD);
  EXPECT_NE(host.sent.back().id(), 0);
  EXPECT_EQ(tivro_get32(host.sent.back().header.data() + 20), 8u);
  ASSERT_EQ(offload_send_asset_discard(ctx, "/a.png", 7), 0);
  EXPECT_EQ(host.sent.back().type(), TIVRO_ASSET_DISCARD);
  EXPECT_EQ(host.sent.back().id(), 0);
  ASSERT_EQ(offload_send_cache_reset(ctx), 0);
  EXPECT_EQ(host.sent.back().type(), TIVRO_CACHE_RESET);
}

TEST_F(ContextTest, DebugFlagsCommand) {
  EXPECT_EQ(Flags({"set", "force_offload_timeout", "true"}), "");
  EXPECT_EQ(Flags({"get", "force_offload_timeout"}), "1\n");
  EXPECT_EQ(Flags({"set", "force_offload_timeout", "2"}), "Invalid argument\n");
  EXPECT_EQ(Flags({"set", "no_such_flag", "1"}), "Invalid argument\n");
  EXPECT_EQ(Flags({"get"}), "Invalid argument\n");
  EXPECT_EQ(Flags({"set", "force_offload_timeout", "false"}), "");
  EXPECT_EQ(Flags({"get", "force_offload_timeout"}), "0\n");
  Flags({"set", "force_file_not_found_error", "1"});
  std::string list = Flags({"list"});
  EXPECT_EQ(list.find("Offload debug flags\n0x00001: unset : force_offload_fail\n"), 0u);
  EXPECT_NE(list.find("0x00020: set   : force_file_not_found_error\n"), std::string::npos);
  // The flags start cleared at every initialisation.
  offload_initialize(offload_get_context(ctx));
  EXPECT_EQ(Flags({"get", "force_file_not_found_error"}), "0\n");
}

TEST_F(ContextTest, ForcedOffloadTimeoutIgnoresLopowerReady) {
  offload_event_callback(ctx, OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  offload_event_callback(ctx, OFFLOAD_EVENT_OFFLOAD_START);
  // The flag is set after the offload has started and still takes effect: the ready message that
  // follows leaves the state at OFFLOAD_START, so the timer runs out.
  Flags({"set", "force_offload_timeout", "1"});
  host.Deliver(ctx, host.Header(ctx, TIVRO_LOPOWER_READY));
  EXPECT_EQ(offload_get_state_callback(ctx), HIPOWER_STATE_OFFLOAD_START);
  host.Advance(kOffloadTransferTimeoutMs);
  EXPECT_TRUE(host.Logged("Offload timeout triggered"));
  EXPECT_EQ(offload_get_state_callback(ctx), HIPOWER_STATE_INITIALIZE);
}

class PipeTest : public ContextTest {
 protected:
  // The pipe-test messages sent since `from`: (command, payload size).
  std::vector<std::pair<int, size_t>> PipeMessages(size_t from = 0) {
    std::vector<std::pair<int, size_t>> out;
    // The index counts all sent messages, not only pipe tests, so a test takes host.sent.size()
    // beforehand and passes that.
    for (size_t i = from; i < host.sent.size(); ++i) {
      if (host.sent[i].type() == TIVRO_PIPE_TEST_MSG)
        out.push_back({host.sent[i].id(), host.sent[i].payload.size()});
    }
    return out;
  }
  // Answers as the peer would: one record with the command.
  void PeerSends(int command, uint16_t sequence, uint16_t flags = 0, uint32_t session = 1) {
    auto header = host.Header(ctx, TIVRO_PIPE_TEST_MSG, command);
    // Overwrites the session that host.Header put in, so that a test can speak from a foreign
    // session; the default of 1 is the number a new engine starts with.
    tivro_put32(header.data() + kTivroSessionAt, session);
    std::vector<uint8_t> record(4, 0);
    tivro_put16(record.data(), sequence);
    tivro_put16(record.data() + 2, flags);
    tivro_put32(header.data(), 4);
    host.Deliver(ctx, header, record);
  }
};

TEST_F(PipeTest, PingOfSizeZeroUsesTheLargestMessage) {
  ASSERT_EQ(offload_ping_test(ctx, 0, 2, 0, 0, 0), 0);
  auto sent = PipeMessages();
  // Two pings are asked for but only one has gone: after the start message, each ping waits for
  // the acknowledgement of the one before.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(static_cast<int>(kPipeTestStart), size_t{24}));
  EXPECT_EQ(sent[1], std::make_pair(static_cast<int>(kPipeTestPingData), size_t{0x108000 + 4}));
  const SentMessage& ping = host.sent.back();
  // The two directions are numbered apart: this first ping carries 1, while the peer's
  // acknowledgements below start from 0.
  EXPECT_EQ(tivro_get16(ping.payload.data()), 1);
  EXPECT_EQ(tivro_get16(ping.payload.data() + 2), kPipeFlagAck);
  EXPECT_EQ(ping.payload[4], 0x55);
  EXPECT_EQ(ping.payload.back(), 0x55);
  // Two acknowledgements complete the test and stop it.
  PeerSends(kPipeTestAck, 0);
  // The first answer released the second ping, the third message sent; this one completes the
  // count and brings the stop, the fourth.
  PeerSends(kPipeTestAck, 1);
  sent = PipeMessages();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].first, kPipeTestStop);
  EXPECT_EQ(glueGetPipeTest(ctx), 0u);
  EXPECT_EQ(offload_get_context(ctx)->pipe_counts.pings_completed, 2u);
}

TEST_F(PipeTest, SecondSizeStepsUpByOne) {
  // With 100 as the last argument the sizes climb from it: 100, 101 and 102 bytes of data, each
  // with a four-byte record, give 104, 105 and 106.
  ASSERT_EQ(offload_ping_test(ctx, 0, 3, 0, 0, 100), 0);
  PeerSends(kPipeTestAck, 0);
  PeerSends(kPipeTestAck, 1);
  auto sent = PipeMessages();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].second, 104u);
  EXPECT_EQ(sent[2].second, 105u);
  EXPECT_EQ(sent[3].second, 106u);
}

TEST_F(PipeTest, SecondTestIsRefusedOnceThenReplacesTheFirst) {
  ASSERT_EQ(offload_ping_test(ctx, 8, 5, 0, 0, 0), 0);
  size_t before = host.sent.size();
  EXPECT_EQ(offload_burst_test(ctx, 8, 3, 1, 0, 0, 0), kPruliBusy);
  EXPECT_TRUE(host.Logged("get_pipe_test_control_block: Pipe test already going!!"));
  EXPECT_EQ(host.sent.size(), before);
  // The same call made again succeeds. It sends five messages at once: the stop of the old test,
  // the start of the new one and three bursts, which do not wait for acknowledgements.
  ASSERT_EQ(offload_burst_test(ctx, 8, 3, 1, 0, 0, 0), 0);
  auto sent = PipeMessages(before);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].first, kPipeTestStop);
  EXPECT_EQ(sent[1].first, kPipeTestStart);
  // Index before + 2 passes over the stop and the start and lands on the first burst. The last
  // burst also asks for an acknowledgement.
  EXPECT_EQ(tivro_get16(host.sent[before + 2].payload.data() + 2), kPipeFlagFirst);
  EXPECT_EQ(tivro_get16(host.sent.back().payload.data() + 2), kPipeFlagLast | kPipeFlagAck);
}

TEST_F(PipeTest, WrongSequenceEndsTheTest) {
  ASSERT_EQ(offload_ping_test(ctx, 8, 5, 0, 0, 0), 0);
  // The first acknowledgement has to carry 0, so 3 is out of order and ends the test at once.
  PeerSends(kPipeTestAck, 3);
  EXPECT_TRUE(host.Logged("pipe_test_message: Wrong sequence number 3 (expected 0) in message 4"));
  EXPECT_EQ(glueGetPipeTest(ctx), 0u);
}

// A crash request is obeyed from the current session (or session 0) only.
TEST_F(PipeTest, CrashRequestNeedsTheCurrentSession) {
  // Takes and ignores whatever exception is already pending, so that the later reads speak of this
  // test alone.
  glue_host_take_exception(nullptr, 0);
  // The high-power engine drops any stale message before its handler.
  PeerSends(kPipeTestCrash, 0, kPipeFlagCrash, 9);
  EXPECT_TRUE(
      host.Logged("Dropping message with session number mismatch (expected: 1, actual: 9, type: "
                  "PIPE TEST MSG)"));
  // The low-power engine takes pipe tests from any session, but not a crash.
  gluecontext* lopower = host.NewEngine(true);
  auto header = host.Header(lopower, TIVRO_PIPE_TEST_MSG, kPipeTestCrash);
  tivro_put32(header.data() + kTivroSessionAt, 9);
  tivro_put32(header.data(), 4);
  // The same four bytes PeerSends builds, written out: sequence 0, then the flags with their low
  // byte first.
  std::vector<uint8_t> record = {0, 0, kPipeFlagCrash, 0};
  host.Deliver(lopower, header, record);
  EXPECT_TRUE(host.Logged("crash request refused (session 9)"));
  EXPECT_EQ(glue_host_take_exception(nullptr, 0), 0);
  // The refusals above hold in both kinds of build; what follows needs one that obeys the request.
  if (!pipe_test_crash_requests_allowed())
    GTEST_SKIP() << "this build refuses crash requests (pruli_offload_no_diagnostics_test)";
  PeerSends(kPipeTestCrash, 0, kPipeFlagCrash, 1);
  EXPECT_TRUE(host.Logged("pipe_test_message: crash request received"));
  EXPECT_EQ(glue_host_take_exception(nullptr, 0), 1);
  EXPECT_EQ(glueGetPipeTest(ctx), 0u);
}

// The engine obeys crash requests exactly where the build's diagnostics
// option is on.
TEST(PipeTestDiagnostics, CrashRequestsFollowTheBuildsDiagnosticsOption) {
  EXPECT_EQ(pipe_test_crash_requests_allowed(), VEK_EXPECT_OFFLOAD_DIAGNOSTICS);
}

// The peer asks this engine to burst: three messages of the sizes it names,
// the last asking for the acknowledgement that ends the test.
TEST_F(PipeTest, ReverseBurstRunsTheTestThePeerAsks) {
  auto header = host.Header(ctx, TIVRO_PIPE_TEST_MSG, kPipeTestStart);
  std::vector<uint8_t> start(kPipeTestStartRecordSize, 0);
  // The flags sit at offset 2, as in the short record. This one turns the roles round: the peer
  // starts the test and this engine sends the data.
  tivro_put16(start.data() + 2, kPipeFlagReverseBurst);
  tivro_put32(start.data() + 4, 10);  // minimum size
  tivro_put32(start.data() + 8, 12);  // maximum size
  tivro_put32(start.data() + 16, 3);  // messages
  tivro_put32(start.data() + 20, 1);  // loops
  tivro_put32(header.data(), kPipeTestStartRecordSize);
  host.Deliver(ctx, header, start);
  auto sent = PipeMessages();
  // Data of 10, 11 and 12 bytes plus the four-byte record gives 14, 15 and 16. No start message
  // goes out, as the peer sent it.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], std::make_pair(static_cast<int>(kPipeTestBurstData), size_t{14}));
  EXPECT_EQ(sent[1].second, 15u);
  EXPECT_EQ(sent[2].second, 16u);
  EXPECT_EQ(tivro_get16(host.sent.back().payload.data() + 2), kPipeFlagLast | kPipeFlagAck);
  // The peer's start message used sequence 0, so its acknowledgement is number 1; tests started
  // from this side expect 0 first.
  PeerSends(kPipeTestAck, 1);
  ASSERT_EQ(PipeMessages().size(), 4u);
  EXPECT_EQ(PipeMessages().back().first, kPipeTestStop);
  EXPECT_EQ(glueGetPipeTest(ctx), 0u);
}

TEST_F(PipeTest, CrashTestSendsItsRequest) {
  ASSERT_EQ(offload_mcu_crash_test(ctx, 1), 0);
  // The request goes alone, without a start before it or a stop after it.
  ASSERT_EQ(PipeMessages().size(), 1u);
  EXPECT_EQ(host.sent.back().id(), kPipeTestCrash);
  EXPECT_EQ(tivro_get16(host.sent.back().payload.data() + 2), kPipeFlagCrash);
  EXPECT_EQ(glueGetPipeTest(ctx), 0u);
}

}  // namespace
