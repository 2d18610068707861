/*
 * Starts glue contexts on a fake host and checks the settings, modules, application callbacks and
 * return codes that result, then tears them down. The tests share one path: glueCreate,
 * glue_main_init, glueCloseEvent, glueDelete, after which the host must hold no outstanding
 * allocation. An application has to be registered before glue_main_init, since its start function
 * runs inside that call. The callbacks are plain functions without access to the fixture, so they
 * record into the global g_app, which is reset before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "glue/glue.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "testing/fake_host.h"
#include "trove/trove.h"

namespace {

// What the application and the host's system callback saw.
struct AppLog {
  std::vector<std::string> calls;
  std::vector<int> system_events;
  void* system_context = nullptr;
  // Starts at -1 so that a start with no arguments (0) differs from no start at all.
  int start_argc = -1;
} g_app;

int AppStart(glueviewcontext* view, int argc, char** argv) {
  g_app.start_argc = argc;
  // Reads argv[0] without looking at argc, so a test that registers this function must pass at
  // least one argument.
  g_app.calls.push_back(std::string("start ") + argv[0]);
  return pruliSetApplicationContext(view, &g_app);
}

int AppExit(glueviewcontext* view) {
  g_app.calls.push_back("exit");
  return pruliSetApplicationContext(view, nullptr);
}

int SystemCallback(glueviewcontext* view, int source, int target, void* system_context, int64_t, int event, int32_t x,
                   intptr_t, intptr_t) {
  // These are EXPECT checks because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns int.
  EXPECT_NE(view->context, nullptr);
  EXPECT_EQ(source, 1);
  EXPECT_EQ(target, 1);
  EXPECT_EQ(x, PRULI_UNDEFINED);
  g_app.system_context = system_context;
  g_app.system_events.push_back(event);
  return 0;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { g_app = AppLog{}; }
  // The registered applications are locals of the test bodies, so the pointer must be dropped
  // before another test starts a context.
  void TearDown() override { register_initial_application(nullptr); }

  // The host's destruction sequence; everything must be freed after it.
  void Teardown(gluecontext* ctx) {
    // The close event comes before the delete. Unlike gtest's TearDown, this helper runs only
    // where a test calls it.
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }

  pruli::testing::FakeHost host;
};

TEST_F(StartupTest, RemoteHostStartsAndSettingsBlockHoldsTheDefaults) {
  gluecontext* ctx = glueCreate(&host);
  char remote[] = "--remote";
  char empty[] = "";
  char* argv[] = {remote, empty};
  ASSERT_EQ(glue_main_init(ctx, 2, argv), 0);

  uint8_t* block = nullptr;
  int size = 0;
  ASSERT_EQ(glueGetSettingsPtr(ctx, &block, &size), 0);
  ASSERT_EQ(size, 28);
  // Multi-byte values are little-endian: 1.0f is 0x3F800000, stored as 00 00 80 3F. The padding
  // bytes are compared too, so the block must have them zeroed.
  const uint8_t expected[28] = {
      24,   0,    0,    0,     // clock type (the host says 24 h), voice-over, prefetch, padding
      0x00, 0x00, 0x80, 0x3F,  // animation duration scale 1.0
      0x00, 0x00, 0x80, 0x3F,  // font scale 1.0
      0,    0,    0,    0,     // font weight
      1,    0,                 // text blob strings, padding
      '.',  0,    ',',  0,     // separators
      0,    0,                 // padding
      0x00, 0x00, 0x00, 0x40,  // device pixel scale 2.0
  };
  EXPECT_EQ(std::memcmp(block, expected, sizeof(expected)), 0);

  EXPECT_EQ(glueGetGraphicsEngine(ctx), 8);  // "--remote": no local engine yet
  EXPECT_EQ(glueGetGfx(ctx), nullptr);
  EXPECT_NE(glueGetMath(ctx), nullptr);
  EXPECT_NE(glueGetFontManager(ctx), nullptr);
  EXPECT_NE(glueGetTrove(ctx), nullptr);
  EXPECT_NE(glueGetEventContext(ctx), nullptr);
  EXPECT_NE(glueGetGlyphMap(ctx), nullptr);
  EXPECT_NE(glueGetCanvas(ctx), nullptr);
  EXPECT_NE(glueGetOffload(ctx), nullptr);
  EXPECT_EQ(glueIsEnabled(ctx, 2), 1);
  EXPECT_EQ(glueGetTraceFlags(ctx, 1), 0x1015u);
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);
  EXPECT_TRUE(host.Logged("Initializing glue"));
  EXPECT_EQ(glue_host_engine(), ctx);
  EXPECT_TRUE(host.exceptions.empty());

  // The installed trove callback writes into the trove.
  EXPECT_EQ(glueSetTroveValueInt32(ctx, "steps", 42, 0, 0), 0);
  trove_value_block value;
  // ASSERT, because value is uninitialised until this call succeeds.
  ASSERT_EQ(get_trove_value(static_cast<trove*>(glueGetTrove(ctx)), "steps", &value), 0);
  EXPECT_EQ(value.type, 4);
  EXPECT_EQ(value.value[0], 42);
  // Comparing the whole vector also shows that nothing earlier in the test, startup included,
  // raised a signal.
  EXPECT_EQ(host.signals, std::vector<int>{7});

  Teardown(ctx);
}

TEST_F(StartupTest, ApplicationStartsAndExitsOnce) {
  pruli_app_definition definition{
      .tag = PRULI_APP_DEFINITION_TAG, .width = 320, .height = 300, .depth = PRULI_UNDEFINED};
  pruli_application app{&definition, AppStart, AppExit, nullptr};
  register_initial_application(&app);
  gluecontext* ctx = glueCreate(&host);
  // Installed before glue_main_init because the first system event arrives during that call.
  ASSERT_EQ(glueSetSystemCallback(ctx, SystemCallback), 0);
  char remote[] = "--remote";
  char disabled[] = "--offload-disabled";
  char inspector[] = "--use-xml-inspector";
  char* argv[] = {remote, disabled, inspector};
  ASSERT_EQ(glue_main_init(ctx, 3, argv), 0);

  EXPECT_EQ(g_app.calls, std::vector<std::string>{"start --remote"});
  EXPECT_EQ(g_app.start_argc, 3);
  EXPECT_EQ(glueGetAppContext(ctx), &g_app);
  EXPECT_EQ(g_app.system_events, std::vector<int>{62});  // "init"
  EXPECT_EQ(g_app.system_context, &host);
  int w, h;
  glueGetWindowSize(ctx, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(glueIsOffloadable(ctx), 0);
  EXPECT_EQ(is_inspector_enabled(ctx), 1);

  Teardown(ctx);
  // Start and exit must each appear once: comparing the full list catches a repeated call as well
  // as a missing one.
  EXPECT_EQ(g_app.calls, (std::vector<std::string>{"start --remote", "exit"}));
  EXPECT_EQ(g_app.system_events, (std::vector<int>{62, 63}));  // "exit"
}

TEST_F(StartupTest, FailedApplicationStartLeavesAContextThatTearsDown) {
  pruli_app_definition definition{
      .tag = PRULI_APP_DEFINITION_TAG, .width = PRULI_UNDEFINED, .height = PRULI_UNDEFINED, .depth = PRULI_UNDEFINED};
  pruli_application app{&definition, [](glueviewcontext*, int, char**) { return 5; }, nullptr, nullptr};
  register_initial_application(&app);
  gluecontext* ctx = glueCreate(&host);
  // The application's own code 5 is not passed on; the caller sees 22. A null argv works here
  // because this start function never reads it.
  EXPECT_EQ(glue_main_init(ctx, 0, nullptr), 22);
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);  // released
  EXPECT_NE(glueGetTrove(ctx), nullptr);
  EXPECT_FALSE(host.exceptions.empty());
  Teardown(ctx);
}

TEST_F(StartupTest, SecondEngineHasItsOwnTextShaper) {
  // HarfBuzz runs under one process-wide lock, so every engine may shape.
  gluecontext* first = glueCreate(&host);
  gluecontext* second = glueCreate(&host);
  ASSERT_EQ(glue_main_init(first, 0, nullptr), 0);
  ASSERT_EQ(glue_main_init(second, 0, nullptr), 0);
  EXPECT_NE(glueGetShaperContext(second), nullptr);
  EXPECT_NE(glueGetShaperContext(second), glueGetShaperContext(first));
  // Closed by hand, because Teardown expects zero outstanding allocations and that can hold only
  // when both engines are gone.
  EXPECT_EQ(glueCloseEvent(second, host.monotonic_ms), 0);
  EXPECT_EQ(glueDelete(second), 0);
  Teardown(first);
}

TEST_F(StartupTest, TeardownStopsAtAViewThatWillNotGo) {
  gluecontext* ctx = glueCreate(&host);
  ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
  // A view that belongs to no context cannot be deleted.
  svgml stray{};
  glueSetSVGML(ctx, &stray);
  EXPECT_EQ(glueCloseEvent(ctx, 0), 0);
  // The refused delete leaves the context usable: the calls below clear the slot and delete again,
  // with no second close event.
  EXPECT_EQ(glueDelete(ctx), 22);  // the views slot is still set
  glueSetSVGML(ctx, nullptr);
  EXPECT_EQ(glueDelete(ctx), 0);
  EXPECT_EQ(host.Outstanding(), 0u);
}

}  // namespace
