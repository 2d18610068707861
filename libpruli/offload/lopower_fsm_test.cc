// The low-power engine's offload machine, driven through its message and
// event inputs on an engine in the low-power role.
#include <gtest/gtest.h>

#include "glue/glue.h"
#include "offload/lopower_fsm.h"
#include "offload/offload_fsm.h"
#include "offload/testing/offload_test_host.h"

namespace {

using pruli::offload_testing::OffloadTestHost;
using pruli::offload_testing::SentMessage;

class LopowerMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = host.NewEngine(/*low_power_role=*/true);
    offload = offload_get_context(ctx);
  }
  int State() { return offload_get_state_callback(ctx); }
  void Set(int state) { ASSERT_EQ(offload_fsm_set_state(offload, state), 0); }
  int Feed(int input) { return offload_fsm_transition(offload, input); }
  int Sent(int type) const {
    int n = 0;
    for (const SentMessage& m : host.sent) n += m.type() == type;
    return n;
  }

  OffloadTestHost host;
  gluecontext* ctx = nullptr;
  offload_context* offload = nullptr;
};

TEST_F(LopowerMachineTest, StartsWithoutAViewAndTakesANewApp) {
  EXPECT_EQ(State(), LOPOWER_STATE_NO_VIEW);
  EXPECT_EQ(host.Deliver(ctx, host.Header(ctx, TIVRO_INIT_APP, 0, 12)), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_RECEIVING_VIEW);
}

// The time-out armed at initialisation waits for the peer's app: the app's
// INIT APP disarms it, so a face rendered for long logs no expiry; without
// an app the expiry is an error line and changes no state.
TEST_F(LopowerMachineTest, TheInitialisationTimeOutWaitsForThePeersApp) {
  for (bool app : {true, false}) {
    SCOPED_TRACE(app ? "app" : "no app");
    OffloadTestHost engines;
    gluecontext* engine = engines.NewEngine(/*low_power_role=*/true);
    EXPECT_EQ(offload_utils_is_timer_set(offload_get_context(engine)), 1);
    if (app) {
      ASSERT_EQ(engines.Deliver(engine, engines.Header(engine, TIVRO_INIT_APP, 0, 12)), 0);
    }
    EXPECT_EQ(offload_utils_is_timer_set(offload_get_context(engine)), app ? 0 : 1);
    engines.Advance(61000);
    EXPECT_EQ(engines.Logged("Offload timer expired!"), !app);
    EXPECT_EQ(offload_get_state_callback(engine),
              app ? LOPOWER_STATE_RECEIVING_VIEW : LOPOWER_STATE_NO_VIEW);
  }
}

TEST_F(LopowerMachineTest, DeoffloadWithoutAViewSendsReadyToInteractiveAndStays) {
  EXPECT_EQ(offload_event_callback(ctx, GLUE_OFFLOAD_EVENT_DEOFFLOAD), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_NO_VIEW);
  EXPECT_EQ(Sent(TIVRO_READY_TO_INTERACTIVE_MODE), 1);
  // While the view or its assets arrive, or an update runs, it is ignored.
  for (int state :
       {LOPOWER_STATE_RECEIVING_VIEW, LOPOWER_STATE_RECEIVING_ASSETS, LOPOWER_STATE_UPDATE_VIEW}) {
    Set(state);
    EXPECT_EQ(offload_event_callback(ctx, GLUE_OFFLOAD_EVENT_DEOFFLOAD), 0) << state;
    EXPECT_EQ(State(), state);
  }
  EXPECT_EQ(Sent(TIVRO_READY_TO_INTERACTIVE_MODE), 1);
  // Any other event is refused.
  EXPECT_NE(offload_event_callback(ctx, 4), 0);
  EXPECT_TRUE(host.Logged("Unknown offload event (4) received"));
}

TEST_F(LopowerMachineTest, DeoffloadWhileRenderingSendsTheViewBack) {
  Set(LOPOWER_STATE_READY_TO_RENDER);
  EXPECT_EQ(offload_event_callback(ctx, GLUE_OFFLOAD_EVENT_DEOFFLOAD), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_READY_TO_RENDER);
  EXPECT_TRUE(host.Logged("Sending view data to hipower side"));
  EXPECT_GE(Sent(TIVRO_READY_TO_INTERACTIVE_MODE), 1);
}

TEST_F(LopowerMachineTest, AFailedDeoffloadSendEndsInError) {
  Set(LOPOWER_STATE_READY_TO_RENDER);
  host.override_send = true;
  host.send_result = -1;
  offload_event_callback(ctx, GLUE_OFFLOAD_EVENT_DEOFFLOAD);
  EXPECT_EQ(State(), LOPOWER_STATE_ERROR);
  EXPECT_TRUE(host.Logged("Deoffload error"));
  // Only a new app, a de-offload (ignored) and shutdown lead on.
  EXPECT_NE(Feed(LOPOWER_INPUT_VIEW_READY), 0);
  EXPECT_EQ(Feed(LOPOWER_INPUT_DEOFFLOAD), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_ERROR);
  EXPECT_EQ(Feed(LOPOWER_INPUT_INIT_APP), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_RECEIVING_VIEW);
}

TEST_F(LopowerMachineTest, HiPowerReadyOutsideSendingViewIsRefused) {
  for (int state :
       {LOPOWER_STATE_NO_VIEW, LOPOWER_STATE_RECEIVING_VIEW, LOPOWER_STATE_RECEIVING_ASSETS,
        LOPOWER_STATE_READY_TO_RENDER, LOPOWER_STATE_UPDATE_VIEW, LOPOWER_STATE_ERROR}) {
    Set(state);
    EXPECT_NE(Feed(LOPOWER_INPUT_HIPOWER_READY), 0) << state;
    EXPECT_EQ(State(), state);
  }
  EXPECT_TRUE(host.Logged("Transition failed for input HiPowerReady, current state readyToRender"));
  Set(LOPOWER_STATE_SENDING_VIEW);
  EXPECT_EQ(Feed(LOPOWER_INPUT_HIPOWER_READY), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_READY_TO_RENDER);
}

TEST_F(LopowerMachineTest, AssetsAreTakenOnlyOnceTheViewIsThereAndNotWhileSendingIt) {
  struct Case {
    int state;
    int assets, render;
  } const cases[] = {
      {LOPOWER_STATE_NO_VIEW, 0, 0},          {LOPOWER_STATE_RECEIVING_VIEW, 0, 0},
      {LOPOWER_STATE_RECEIVING_ASSETS, 1, 0}, {LOPOWER_STATE_READY_TO_RENDER, 1, 1},
      {LOPOWER_STATE_SENDING_VIEW, 0, 0},     {LOPOWER_STATE_UPDATE_VIEW, 1, 0},
  };
  for (const Case& c : cases) {
    Set(c.state);
    EXPECT_EQ(offload_fsm_can_receive_assets(offload), c.assets) << c.state;
    EXPECT_EQ(offload_fsm_is_able_to_render(offload), c.render) << c.state;
    int able = -1;
    EXPECT_EQ(offload_render_status_callback(ctx, &able), 0);
    EXPECT_EQ(able, c.render);
  }
  // An asset while rendering or updating changes nothing.
  for (int state : {LOPOWER_STATE_READY_TO_RENDER, LOPOWER_STATE_UPDATE_VIEW}) {
    Set(state);
    EXPECT_EQ(Feed(LOPOWER_INPUT_ASSET_READY), 0);
    EXPECT_EQ(State(), state);
  }
}

TEST_F(LopowerMachineTest, AnUpdateEndsReadyToRender) {
  Set(LOPOWER_STATE_READY_TO_RENDER);
  EXPECT_EQ(host.Deliver(ctx, host.Header(ctx, TIVRO_UPDATE_START)), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_UPDATE_VIEW);
  const int ready_before = Sent(TIVRO_LOPOWER_READY);
  EXPECT_EQ(host.Deliver(ctx, host.Header(ctx, TIVRO_UPDATE_READY)), 0);
  EXPECT_EQ(State(), LOPOWER_STATE_READY_TO_RENDER);
  EXPECT_EQ(Sent(TIVRO_LOPOWER_READY), ready_before + 1);
}

TEST_F(LopowerMachineTest, DestroyingWhileRenderingShutsDownFirst) {
  Set(LOPOWER_STATE_READY_TO_RENDER);
  EXPECT_EQ(offload_fsm_delete(offload), 0);
  EXPECT_TRUE(host.Logged(
      "Lopower offload state machine in incorrect state (readyToRender), shutting down"));
  EXPECT_EQ(offload->machine, nullptr);
}

TEST(LopowerNamesTest, NamesOfStatesAndInputs) {
  EXPECT_STREQ(lopower_state_to_string(LOPOWER_STATE_READY_TO_RENDER), "readyToRender");
  EXPECT_STREQ(lopower_state_to_string(9), "Invalid");
  EXPECT_STREQ(lopower_input_to_string(LOPOWER_INPUT_HIPOWER_READY), "HiPowerReady");
  EXPECT_STREQ(lopower_input_to_string(-1), "Invalid");
}

}  // namespace
