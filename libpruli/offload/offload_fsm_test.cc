// Scripts through the offload state machine, checked on the history the
// engine prints and on what the host was told.
#include <gtest/gtest.h>

#include <sstream>

#include "android/glue_host.h"
#include "offload/offload_fsm.h"
#include "offload/testing/offload_test_host.h"

namespace {

using pruli::offload_testing::OffloadTestHost;
using pruli::offload_testing::StringWriter;

// Drives a whole engine on a fake host with host events and peer messages, then compares the
// state, the printed history and what the host recorded. Start must run before the other helpers,
// since ctx and offload are null until then. Steps turns the history into state+input strings, so
// a test can compare a whole path at once. The last test leaves the fixture aside and checks the
// result codes of a bare machine with a 2 x 2 table.
class MachineTest : public ::testing::Test {
 protected:
  // Creating the engine already runs the first transition, so host settings such as peer_version
  // have to be made before this call.
  void Start() {
    ctx = host.NewEngine();
    offload = offload_get_context(ctx);
  }
  // The result is dropped; a refused event shows only in the log, the state or the pending
  // exception.
  void Event(int event) { offload_event_callback(ctx, event); }
  // READY TO INTERACTIVE MODE carries its 4-byte interactive flag.
  void Peer(int type) {
    host.Deliver(ctx, host.Header(ctx, type, 0, type == TIVRO_READY_TO_INTERACTIVE_MODE ? 4 : 0));
  }
  int State() { return offload_get_state_callback(ctx); }
  // The history lines' state and input columns, oldest first.
  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    std::istringstream lines(host.History(ctx));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string position, date, time, state, input;
      // Skips lines of fewer than five words, such as a lone "Current state: OffloadReady".
      if (!(words >> position >> date >> time >> state >> input)) continue;
      // A history row starts with a numeric position; this drops longer heading lines.
      if (position.find_first_not_of("0123456789") != std::string::npos) continue;
      steps.push_back(state + "+" + input);
    }
    return steps;
  }
  // The peer's ready message is needed twice, once to answer the start and once to answer the
  // finalize. A failed ASSERT leaves only this helper, so the calling test would run on.
  void ToOffloaded() {
    Event(OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
    Event(OFFLOAD_EVENT_OFFLOAD_START);
    Peer(TIVRO_LOPOWER_READY);
    Event(OFFLOAD_EVENT_OFFLOAD_FINALIZE);
    Peer(TIVRO_LOPOWER_READY);
    Event(OFFLOAD_EVENT_OFFLOADED);
    ASSERT_EQ(State(), HIPOWER_STATE_OFFLOADED);
  }

  OffloadTestHost host;
  gluecontext* ctx = nullptr;
  offload_context* offload = nullptr;
};

TEST_F(MachineTest, StartsInInitializeWithTheRenderSessionRequested) {
  Start();
  EXPECT_EQ(State(), HIPOWER_STATE_INITIALIZE);
  EXPECT_EQ(host.initializes, 1);
  EXPECT_EQ(host.states, std::vector<int>{HIPOWER_STATE_INITIALIZE});
  EXPECT_TRUE(offload_utils_is_timer_set(offload));
  // The render-session request times out after 60 s and is re-armed only by
  // the next initialisation.
  host.Advance(59999);
  EXPECT_FALSE(host.Logged("RenderSession request timeout"));
  // The last millisecond completes the 60000 of kOffloadInitializeTimeoutMs, which pins the expiry
  // to the exact tick.
  host.Advance(1);
  EXPECT_TRUE(host.Logged("RenderSession request timeout"));
  EXPECT_EQ(State(), HIPOWER_STATE_INITIALIZE);
}

TEST_F(MachineTest, LopowerReadyCompletesTheRequestInOffloadReady) {
  Start();
  Event(OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  Event(OFFLOAD_EVENT_OFFLOAD_START);
  ASSERT_EQ(State(), HIPOWER_STATE_OFFLOAD_START);
  // An engine without lists, fonts or trove values sends INIT APP, TIME
  // SYNC, its (empty) text blob, its settings and its (empty) view.
  std::vector<int> types;
  for (const auto& m : host.sent) types.push_back(m.type());
  ASSERT_EQ(types, (std::vector<int>{TIVRO_INIT_APP, TIVRO_TIME_SYNC, TIVRO_TEXT_BLOB,
                                     TIVRO_SETTINGS_PUSH, TIVRO_VIEW_OPERATION, TIVRO_BLOB_SEND,
                                     TIVRO_BLOB_SEND, TIVRO_VIEW_OPERATION}));
  EXPECT_NE(host.sent.front().id(), 0);
  // Forgets the earlier notifications, so that the check below sees only those caused by the
  // peer's message.
  host.states.clear();
  Peer(TIVRO_LOPOWER_READY);
  EXPECT_EQ(State(), HIPOWER_STATE_OFFLOAD_READY);
  // State 9 is OffloadReady. It is told twice because two transitions completed: LoPowerReady
  // entered it, and the follow-up CompleteRequest stayed in it.
  EXPECT_EQ(host.states, (std::vector<int>{9, 9}));
  EXPECT_EQ(host.lopower_ready, 1);
  EXPECT_EQ(host.completes, 1);
  // Each entry pairs an input with the state it arrived in, not the state it led to.
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{"Reset+Initialize", "Initialize+RenderSessionCreated",
                                      "Deoffloaded+OffloadStart", "OffloadStart+LoPowerReady",
                                      "OffloadReady+CompleteRequest"}));
  EXPECT_TRUE(host.History(ctx).find("Current state: OffloadReady") != std::string::npos);
}

TEST_F(MachineTest, ForcedOffloadFailureRecoversThroughInitialize) {
  Start();
  StringWriter out;
  const char* set[] = {"set", "force_offload_fail", "1"};
  offload_debug_flags(ctx, &out.writer, 3, set);
  Event(OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  Event(OFFLOAD_EVENT_OFFLOAD_START);
  Peer(TIVRO_LOPOWER_READY);
  // One peer message runs three transitions: into OffloadReady, on to OffloadError in place of
  // completing the request, and back to Initialize.
  EXPECT_EQ(State(), HIPOWER_STATE_INITIALIZE);
  std::vector<std::string> steps = Steps();
  // Guards the end() - 3 below, which would be invalid on a shorter history.
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
            (std::vector<std::string>{"OffloadStart+LoPowerReady", "OffloadReady+OffloadError",
                                      "OffloadError+Initialize"}));
  EXPECT_EQ(host.aborts, std::vector<int>{kAbortOffloadError});
}

TEST_F(MachineTest, DeoffloadPrepareTimeoutGoesBackToOffloadedWithoutAReport) {
  Start();
  ToOffloaded();
  Peer(TIVRO_READY_TO_INTERACTIVE_MODE);
  ASSERT_EQ(State(), HIPOWER_STATE_DEOFFLOAD_PREPARE);
  // Drops the values recorded on the way here, so the single 1 expected below comes from the
  // timeout.
  host.suppress.clear();
  host.Advance(kOffloadDeoffloadPrepareTimeoutMs);
  EXPECT_EQ(State(), HIPOWER_STATE_OFFLOADED);
  EXPECT_EQ(glue_host_take_exception(nullptr, 0), 0);
  EXPECT_FALSE(host.Logged("Transition failed for input"));
  EXPECT_EQ(host.suppress, std::vector<int>{1});
  EXPECT_EQ(Steps().back(), "DeoffloadPrepare+OffloadTimeout");
  // Back to interactive through the finalize request.
  Event(OFFLOAD_EVENT_DEOFFLOAD_FINALIZE);
  // The finalize event makes the engine ask the peer. The same ready message that led from
  // Offloaded to DeoffloadPrepare now leads to DeoffloadReady, because the state differs.
  EXPECT_EQ(host.sent.back().type(), TIVRO_DEOFFLOAD_REQUEST);
  Peer(TIVRO_READY_TO_INTERACTIVE_MODE);
  EXPECT_EQ(State(), HIPOWER_STATE_DEOFFLOAD_READY);
  Event(OFFLOAD_EVENT_DEOFFLOADED);
  EXPECT_EQ(State(), HIPOWER_STATE_DEOFFLOADED);
  EXPECT_EQ(glue_host_take_exception(nullptr, 0), 0);
}

TEST_F(MachineTest, EventsOutsideTheTableAreReported) {
  Start();
  // 10 is the first number past the host events 0-9.
  EXPECT_EQ(offload_event_callback(ctx, 10), 22);
  EXPECT_TRUE(host.Logged("Unknown offload event (10) received"));
  // LoPowerReady has no entry in Initialize: the wrapper reports it.
  glue_host_take_exception(nullptr, 0);
  Peer(TIVRO_LOPOWER_READY);
  EXPECT_TRUE(host.Logged("Transition failed for input LoPowerReady, current state Initialize"));
  // Taking an exception also clears it. The one from the unknown event was taken before the peer
  // message, so this 1 belongs to the refused input.
  EXPECT_EQ(glue_host_take_exception(nullptr, 0), 1);
  EXPECT_EQ(State(), HIPOWER_STATE_INITIALIZE);
}

TEST_F(MachineTest, PeerVersionChoosesTheHeaderForm) {
  // Set before Start because the context's header version is already settled when Start returns.
  host.peer_version = TIVRO_PIPE_VERSION;
  Start();
  EXPECT_EQ(offload->header_version, TIVRO_PIPE_VERSION);
  Event(OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  Event(OFFLOAD_EVENT_OFFLOAD_START);
  EXPECT_EQ(host.sent.back().version(), TIVRO_PIPE_VERSION);
  EXPECT_EQ(host.sent.back().session(), 1u);
}

TEST_F(MachineTest, OldOrMissingPeerDisablesOffload) {
  // This is 1310719 in decimal, the form the log line uses.
  host.peer_version = 0x13FFFF;
  Start();
  EXPECT_EQ(State(), HIPOWER_STATE_OFFLOAD_DISABLED);
  EXPECT_TRUE(host.Logged("Unsupported offload version 1310719"));
  EXPECT_EQ(host.initializes, 0);
}

TEST_F(MachineTest, HistoryKeepsTheNewestHundred) {
  Start();
  // With the transition made by Start this gives 101, one more than kHipowerHistoryLength.
  for (int i = 0; i < 100; ++i) Event(OFFLOAD_EVENT_CAPABILITIES_CHANGED);
  int count = 0;
  ASSERT_EQ(fsm_history_get_event_count(offload->machine, &count), 0);
  EXPECT_EQ(count, 100);
  std::vector<std::string> steps = Steps();
  ASSERT_EQ(steps.size(), 100u);
  // The creation's first transition was the oldest: overwritten by the 101st.
  EXPECT_EQ(steps.front(), "Initialize+CapabilitiesChanged");
  std::string history = host.History(ctx);
  EXPECT_NE(history.find("\n    99   "), std::string::npos);
  EXPECT_NE(history.find("\n     0   "), std::string::npos);
  // Positions run from 0 to 99, so a full history must not print a row 100.
  EXPECT_EQ(history.find("\n   100   "), std::string::npos);
  EXPECT_EQ(history.find("Reset "), std::string::npos);
}

TEST_F(MachineTest, FailedPushRecoversUnlessAnExceptionIsPending) {
  Start();
  Event(OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  // Switched on only after the render session exists, so the pushes of the offload start are the
  // first to fail.
  host.override_send = true;
  host.send_result = 7;  // the host took part of the message only
  Event(OFFLOAD_EVENT_OFFLOAD_START);
  EXPECT_TRUE(host.Logged("Offload error, attempting recovery through error state"));
  EXPECT_EQ(State(), HIPOWER_STATE_INITIALIZE);
  // Two aborts are expected: one for the failed push, then one from passing through the error
  // state.
  EXPECT_EQ(host.aborts, (std::vector<int>{kAbortOffloadPush, kAbortOffloadError}));
}

TEST(FsmTest, GenericResults) {
  pruli::testing::FakeHost host;
  gluecontext* ctx = glueCreate(&host);
  // Static, like machine below, because the lambdas convert to plain function pointers and so
  // cannot capture locals.
  static int calls;
  calls = 0;
  static fsm* machine;
  // Re-enters its own machine during a transition and succeeds only if that call is refused, so
  // the kFsmOk below also proves the refusal.
  auto recurse = [](void*, int*) {
    return fsm_transition_loop(machine, 0) == kFsmRecursive ? 0 : 1;
  };
  auto fail = [](void*, int*) { return 5; };
  // Entries are indexed by state * 2 + input, so the last one is state 1 with input 1. Its next
  // state, 7, lies outside the two states.
  const fsm_entry table[] = {
      {recurse, 0, 1},
      {fail, 0, 1},  // state 0
      {nullptr, 1, -1},
      {nullptr, 0, 7},  // state 1
  };
  machine = fsm_create(ctx, table, 0, 2, 2, nullptr, nullptr, [](void*, int) { ++calls; });
  ASSERT_NE(machine, nullptr);
  int next = 0;
  // A failing action must leave the machine in state 0, or the successful transition below could
  // not start there.
  EXPECT_EQ(fsm_transition(machine, 1, &next), kFsmActionFailed);
  EXPECT_EQ(fsm_transition(machine, 2, &next), kFsmBadInput);
  // Refused without moving the machine; a move to state 1 here would make the next call fail.
  EXPECT_EQ(fsm_transition(machine, 0, nullptr), kFsmNoOut);
  EXPECT_EQ(fsm_transition(machine, 0, &next), kFsmOk);
  // Four attempts so far, but only the completed one is told to the callback.
  EXPECT_EQ(calls, 1);
  // The machine is now in state 1, where input 0 is marked as having no transition; the check and
  // the real attempt must agree.
  EXPECT_EQ(fsm_check_input(machine, 0), kFsmNoTransition);
  EXPECT_EQ(fsm_transition(machine, 0, &next), kFsmNoTransition);
  EXPECT_EQ(fsm_transition(machine, 1, &next), kFsmBadNextState);
  EXPECT_EQ(fsm_history_get_event_count(machine, &next), kFsmNoHistory);
  EXPECT_EQ(fsm_delete(machine), 0);
  EXPECT_EQ(fsm_delete(nullptr), kFsmNoMachine);
  glueDelete(ctx);
}

}  // namespace
