// Time, timers, the UI lock and the services this engine does not have,
// through the public API.
#include <cstring>
#include <string>

#include "event/event_context.h"
#include "glue/glue.h"
#include "pruliapi/api_test_util.h"
#include "svgml/svgml_events.h"

namespace {

using pruliapi_testing::ApiTest;

// Each test loads a small SVG face into `view`, calls the public API and checks the return code,
// the outputs, the log lines and the state behind the glue context `ctx`. Success is 0. Refused
// arguments give 22, absent services 95, a slot that is already filled 17 and a full timer table
// 16. The fixture leaves the test inside event processing with the engine mutex held. Tests that
// change the event context, its flags, the mutex or the system slots put them back before they
// end.
TEST_F(ApiTest, TimeFollowsTheTestTime) {
  Face("<svg id='top'/>");
  EXPECT_EQ(pruliSetTestTime(view, 100), 0);
  EXPECT_EQ(pruliGetTestTime(view), 100);
  // The test time is scaled by 1000 on this path: 100 set above reads as 100 * 1000 = 100000 here,
  // while pruliGetTestTime gives the plain 100.
  EXPECT_EQ(pruliGetTime(view), 100000);
  EXPECT_EQ(pruliSetTestTime(view, 0), 0);
  // A test time of 0 switches the override off. Two separate clock reads are compared, so equality
  // needs a clock that stands still between them.
  EXPECT_EQ(pruliGetTime(view), glueGetTime(ctx)) << "the engine's own time without one";
  EXPECT_EQ(pruliGetEpochTime(view), glueEpochTime(ctx));
}

TEST_F(ApiTest, MemoryReportAndElementCounts) {
  Face("<svg id='top'><rect id='a'/><g><rect id='b'/></g></svg>");
  EXPECT_EQ(pruliPrintMemoryUsage(view, 0, 1000), 0);
  EXPECT_EQ(pruliPrintMemoryUsage(nullptr, 0, 0), kPruliInvalid);
  // Cleared so that the lines matched below can come from the count call alone.
  host.log().Clear();
  EXPECT_EQ(pruliPrintElementCounts(view), 0);
  EXPECT_TRUE(Logged("rect: 2")) << Lines();
  EXPECT_TRUE(Logged("g: 1")) << Lines();
  // One svg, one g and two rects make 4. The rect inside the g counts like the one directly under
  // the root.
  EXPECT_TRUE(Logged("Elements: 4, bytes: ")) << Lines();
  EXPECT_EQ(pruliPrintElementCounts(nullptr), kPruliInvalid);
}

TEST_F(ApiTest, TimersNeedEventProcessingAndAValidInterval) {
  Face("<svg id='top'><rect id='r'/></svg>");
  // The engine's own event context, with its timer table.
  event_context* engine_events = create_event_context(ctx, nullptr);
  ASSERT_NE(engine_events, nullptr);
  // From here the API sees engine_events, so flags have to be set on that object; changing the
  // fixture's `events` would have no effect on these calls.
  glueSetEventContext(ctx, engine_events);
  engine_events->flags = kEventInEvent;
  EXPECT_EQ(pruliSetTimer(view, -1, 7), 22);
  EXPECT_TRUE(Logged("Interval must not be negative"));
  // The interval of 100 is valid; it is the system element that an application timer refuses,
  // while pruliSetSystemTimer below accepts an ordinary element.
  EXPECT_EQ(pruliSetApplicationTimer(view, PRULI_SYSTEM_ELEMENT, 100, 7), 22);
  EXPECT_EQ(pruliSetTimer(view, 100, 7), 0) << Lines();
  EXPECT_EQ(pruliSetTimer(view, 0, 7), 0) << "0 stops it";
  const uint32_t rect = Id("r");
  EXPECT_EQ(pruliSetSystemTimer(view, rect, 50, 1), 0);
  // Interval 0 stops this timer as it did the one before. The loop below expects 32 successful
  // starts in a row, so nothing may still be running when it begins.
  EXPECT_EQ(pruliSetSystemTimer(view, rect, 0, 1), 0);
  // 32 slots: the next timer gives 16.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(pruliSetTimer(view, 1000, i), 0) << i;
  EXPECT_EQ(pruliSetTimer(view, 1000, 99), 16);
  // Stopping goes by timer id, so the same ids 0 to 31 empty the table again. Id 99 never got a
  // slot and needs no stop.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(pruliSetTimer(view, 0, i), 0) << i;
  // The strict guard: a thread that only holds the UI lock is refused.
  engine_events->flags = kEventUiLocked;
  host.log().Clear();
  // The guard applies even to interval 0, which would merely stop a timer. The check is on the log
  // line, not on the return code.
  pruliSetApplicationTimer(view, 0, 0, 3);
  EXPECT_TRUE(Logged("Invalid call from outside PRULI event loop")) << Lines();
  // The fixture's context goes back first; deleting engine_events while ctx still pointed to it
  // would leave a dangling pointer for the next call.
  glueSetEventContext(ctx, &events);
  delete_event_context(ctx, engine_events);
}

// Inside an event handler the UI lock is refused and the mutex stays free.
TEST_F(ApiTest, TheUiLockIsRefusedInsideEventProcessing) {
  Face("<svg id='top'/>");
  // The fixture holds the mutex. Giving it up first makes the lock further down a real test of
  // whether the refused call kept it.
  glueUnlockMultithreadingMutex(ctx);
  EXPECT_EQ(pruliLockUiThread(view), 22);
  EXPECT_EQ(events.flags & kEventUiLocked, 0u);
  // Free: this thread can take it (and it is not held twice).
  ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
  // Released again so that pruliLockUiThread below starts from a free mutex.
  glueUnlockMultithreadingMutex(ctx);
  // Outside event processing it is taken and given back.
  events.flags = 0;
  EXPECT_EQ(pruliLockUiThread(view), 0);
  EXPECT_NE(events.flags & kEventUiLocked, 0u);
  EXPECT_EQ(pruliUnlockUiThread(view), 0);
  EXPECT_EQ(events.flags & kEventUiLocked, 0u);
  // Flag and mutex return to the state in which the fixture handed them over: inside an event,
  // with the lock held.
  events.flags = kEventInEvent;
  ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
}

TEST_F(ApiTest, ServicesThisEngineDoesNotHave) {
  Face("<svg id='top'/>");
  // Starts at 5 so that the 0 checked below proves the output is cleared even though the call
  // fails with 95.
  uint32_t system = 5;
  EXPECT_EQ(pruliCreateParticleSystem(view, "a.particles", &system), 95);
  EXPECT_EQ(system, 0u);
  // The null output is judged before the absent service, hence 22 and not 95.
  EXPECT_EQ(pruliCreateParticleSystem(view, "a.particles", nullptr), 22);
  int32_t loaded = 3;
  EXPECT_EQ(pruliIsParticleSystemLoaded(view, 1, &loaded), 95);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(pruliLoadParticleSystem(view, 1), 95);
  EXPECT_EQ(pruliGetStorageItem(view, "k", nullptr, 0), 95);
  EXPECT_EQ(pruliFindFiles(view, "*.png", nullptr, nullptr), 95);
  // Emptied so that the comparison below sees exactly one signal, whose number 4 is handed to the
  // host unchanged.
  host.signals.clear();
  EXPECT_EQ(pruliSignalMainThread(view, 4), 0);
  EXPECT_EQ(host.signals, std::vector<int>{4});
}

TEST_F(ApiTest, SettingsOfTheEngine) {
  Face("<svg id='top'/>");
  int32_t value = -1;
  struct Case {
    int32_t stored, read;
  };
  // 24 and 12 are passed through, 7 reads as 0. As `value` still holds 12 from the round before,
  // the 0 must have been written by the last call.
  for (const Case& c : {Case{24, 24}, Case{12, 12}, Case{7, 0}}) {
    glueSetValue(ctx, 16, c.stored);
    EXPECT_EQ(pruliGetSettingValue(view, 1, &value), 0);
    EXPECT_EQ(value, c.read) << c.stored;
  }
  EXPECT_EQ(pruliGetSettingValue(view, 4, &value), 22);
  glueSetFloatValue(ctx, 15, 1.5f);
  float scale = 0;
  EXPECT_EQ(pruliGetFloatSettingValue(view, 2, &scale), 0);
  // 1.5 has an exact binary form, so the comparison needs no tolerance.
  EXPECT_EQ(scale, 1.5f);
  EXPECT_EQ(pruliSetDisplayOrientation(view, 1), 0);
  EXPECT_EQ(pruliGetDisplayOrientation(view), 1);
  // Orientation 2 is accepted with 0 but not stored, so the return code alone does not tell
  // whether the orientation changed.
  EXPECT_EQ(pruliSetDisplayOrientation(view, 2), 0);
  EXPECT_EQ(pruliGetDisplayOrientation(view), 1) << "2 changes nothing";
  EXPECT_EQ(pruliSetDisplayOrientation(view, 0), 0);
  EXPECT_EQ(pruliGetDisplayOrientation(view), 0);
  const glue_locale_text texts[] = {{"hello", "Hallo"}};
  EXPECT_EQ(pruliSetLocaleTexts(view, texts, 1), 0);
  EXPECT_STREQ(pruliGetLocaleString(view, "hello"), "Hallo");
  EXPECT_STREQ(pruliGetLocaleString(view, "bye"), "bye") << "an unknown key stands for itself";
  // `texts` is a local array, so the table is taken off the context before the array goes out of
  // scope.
  glueSetLocaleTexts(ctx, nullptr, 0);
}

TEST_F(ApiTest, ApplicationMemory) {
  Face("<svg id='top'/>");
  auto* block = static_cast<uint8_t*>(pruliAllocMemory(view, 16));
  ASSERT_NE(block, nullptr);
  block[0] = 9;
  // The result replaces `block`, because the old pointer may not be used after a successful
  // reallocation. The first byte has to survive the growth from 16 to 4096.
  block = static_cast<uint8_t*>(pruliReallocMemory(view, block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 9);
  pruliFreeMemory(view, block);
  // A size of 0 is treated as a failed allocation: null comes back and the out-of-memory line is
  // logged.
  EXPECT_EQ(pruliAllocMemory(view, 0), nullptr);
  EXPECT_TRUE(Logged("Out of memory"));
}

TEST_F(ApiTest, FormattedTimesAndThreads) {
  Face("<svg id='top'/>");
  print_time_fields time{};
  time.hours = 10;
  time.minutes = 5;
  char buffer[16] = "x";
  EXPECT_EQ(pruliFormatTime(view, buffer, 0, "%H:%M", &time), 0);
  EXPECT_EQ(buffer[0], 'x') << "a size of 0 touches nothing";
  // The result counts characters without the terminator: "10:05" is 5, with the minute 5 padded to
  // two digits.
  EXPECT_EQ(pruliFormatTime(view, buffer, sizeof(buffer), "%H:%M", &time), 5) << Lines();
  EXPECT_STREQ(buffer, "10:05");
  // A null format yields length 0 and no error code.
  EXPECT_EQ(pruliFormatTime(view, buffer, sizeof(buffer), nullptr, &time), 0);
  EXPECT_EQ(pruliCreateThread(view, nullptr, nullptr), 22);
  EXPECT_EQ(pruliThreadSleep(nullptr, 0), 0);
  EXPECT_EQ(pruliGetEnvironmentVariable(view, nullptr, 0), nullptr);
}

TEST_F(ApiTest, TheApplicationsSlotsOfTheEngine) {
  Face("<svg id='top'/>");
  glueviewcontext app{ctx};
  int context = 0, system = 0;
  pruli_app_definition definition{
      .tag = PRULI_APP_DEFINITION_TAG, .width = 454, .height = 454, .depth = 32};
  const glue_app_start_callback start = [](glueviewcontext*, int, char**) { return 0; };
  const glue_app_exit_callback exit = [](glueviewcontext*) { return 0; };
  const glue_system_callback callback = [](glueviewcontext*, int, int, void*, int64_t, int, int32_t,
                                           intptr_t, intptr_t) { return 0; };
  // The engine's own system context and callback make way for the test's.
  void* const engine_system = glueGetSystemContext(ctx);
  const glue_system_callback engine_callback = glueGetSystemCallback(ctx);
  // A filled system slot refuses another value, so both are emptied with null before the wrappers
  // can fill them. The saved pointers are needed at the end.
  ASSERT_EQ(glueSetSystemContext(ctx, nullptr), 0);
  ASSERT_EQ(glueSetSystemCallback(ctx, nullptr), 0);
  EXPECT_EQ(pruliSetApplicationContext(&app, &context), 0);
  EXPECT_EQ(pruliSetApplicationDefinition(&app, &definition), 0);
  EXPECT_EQ(pruliSetApplicationStartCallback(&app, start), 0);
  EXPECT_EQ(pruliSetApplicationExitCallback(&app, exit), 0);
  EXPECT_EQ(pruliSetSystemContext(&app, &system), 0);
  EXPECT_EQ(pruliSetSystemCallback(&app, callback), 0);
  EXPECT_EQ(pruliGetApplicationContext(&app), &context);
  EXPECT_EQ(pruliGetApplicationDefinition(&app), &definition);
  EXPECT_EQ(pruliGetApplicationStartCallback(&app), start);
  EXPECT_EQ(pruliGetApplicationExitCallback(&app), exit);
  EXPECT_EQ(pruliGetSystemContext(&app), &system);
  EXPECT_EQ(glueGetSystemCallback(ctx), callback);
  // The system context and callback are set once; the engine's refusal is
  // reported with its code.
  host.log().Clear();
  EXPECT_EQ(pruliSetSystemContext(&app, &context), 17);
  EXPECT_TRUE(Logged("Failed to set system context")) << Lines();
  // The refused call must leave the first pointer in place.
  EXPECT_EQ(pruliGetSystemContext(&app), &system);
  EXPECT_EQ(pruliSetApplicationContext(&app, nullptr), 0);
  EXPECT_EQ(pruliGetApplicationContext(&app), nullptr);
  EXPECT_EQ(pruliSetApplicationDefinition(&app, nullptr), 0);
  EXPECT_EQ(pruliSetSystemContext(&app, nullptr), 0) << "null always clears";
  EXPECT_EQ(pruliSetSystemCallback(&app, nullptr), 0);
  // This succeeds because the slots were cleared just above; with the test's values still in them,
  // the engine's own would be refused.
  EXPECT_EQ(glueSetSystemContext(ctx, engine_system), 0);
  EXPECT_EQ(glueSetSystemCallback(ctx, engine_callback), 0);

  // Without an engine: the getters give null, the setters 22.
  glueviewcontext none{nullptr};
  // There are two ways to have no engine, a null application context and one whose engine pointer
  // is null, and the calls below use both.
  EXPECT_EQ(pruliGetApplicationContext(nullptr), nullptr);
  EXPECT_EQ(pruliGetApplicationDefinition(&none), nullptr);
  EXPECT_EQ(pruliGetApplicationStartCallback(&none), nullptr);
  EXPECT_EQ(pruliSetApplicationExitCallback(nullptr, exit), 22);
  EXPECT_EQ(pruliSetSystemCallback(&none, callback), 22);
  EXPECT_EQ(pruliExit(nullptr, 3), 22);

  // Exit is a request carried out once the event is done.
  EXPECT_EQ(glueGetExitFlag(ctx), 0);
  // The call returns and the test goes on: it records the flag and the status 3 in the context and
  // ends nothing by itself.
  EXPECT_EQ(pruliExit(&app, 3), 0);
  EXPECT_EQ(glueGetExitFlag(ctx), 1);
  EXPECT_EQ(glueGetExitStatus(ctx), 3);
  EXPECT_EQ(pruliSetAutotestSetupCallback(&app), 0);
}

TEST_F(ApiTest, ViewEventsReachTheHostsApplicationCallback) {
  constexpr int kClick = 19;
  Face("<svg id='top'/>");
  const uint32_t top = Id("top");
  EXPECT_EQ(
      pruliJavaApplicationCallback(view, top, nullptr, 5, kClick, -1, static_cast<intptr_t>(-2), 7),
      0);
  // An event without a name still goes, with no name.
  EXPECT_EQ(pruliJavaApplicationCallback(view, top, nullptr, 5, PRULI_EVENT_UNDEFINED, 0, 0, 0), 0);
  // Fatal on purpose, because the checks below index entries 0 and 1.
  ASSERT_EQ(host.app_events.size(), 2u);
  const auto& first = host.app_events[0];
  EXPECT_EQ(first.view, view);
  EXPECT_EQ(first.element, top);
  EXPECT_EQ(first.name, "click");
  EXPECT_EQ(first.x, -1);
  // The -2 went in as an intptr_t and has to come out negative, not as a large unsigned number.
  EXPECT_EQ(first.y, -2) << "sign-extended";
  EXPECT_EQ(first.z, 7);
  EXPECT_EQ(host.app_events[1].name, "(none)");
  // The handle was taken by Id above and is given back here.
  pruliDeleteElementHandle(view, top);
}

// Two layers answer a lookup: values set through the API come first, then the host's. Setting
// hides the host's value without changing it, and unsetting uncovers it again.
TEST_F(ApiTest, TheEnginesEnvironment) {
  Face("<svg id='top'/>");
  host.environment["locale"] = "de-CH";
  // Turns null into "(unset)" so that a variable holding an empty string can be told from one that
  // does not exist.
  auto get = [&](const char* name) {
    const char* value = pruliGetEnvironmentVariable(view, name, static_cast<int>(strlen(name)));
    return value != nullptr ? std::string(value) : std::string("(unset)");
  };
  EXPECT_EQ(get("locale"), "de-CH");
  EXPECT_EQ(pruliSetEnvironmentVariable(view, "locale", "fr-CH"), 0);
  EXPECT_EQ(get("locale"), "fr-CH") << "what the engine set comes first";
  EXPECT_EQ(pruliSetEnvironmentVariable(view, "round", "1"), 0);
  // An empty value is stored as a value; it does not remove the variable.
  EXPECT_EQ(pruliSetEnvironmentVariable(view, "round", ""), 0);
  EXPECT_EQ(get("round"), "");
  // The length names a prefix of the name.
  EXPECT_STREQ(pruliGetEnvironmentVariable(view, "roundabout", 5), "");
  EXPECT_EQ(pruliUnsetEnvironmentVariable(view, "round"), 0);
  EXPECT_EQ(get("round"), "(unset)");
  // Removing a name that was never set counts as success, so callers need not check first.
  EXPECT_EQ(pruliUnsetEnvironmentVariable(view, "never-set"), 0);
  EXPECT_EQ(pruliUnsetEnvironmentVariable(view, "locale"), 0);
  EXPECT_EQ(get("locale"), "de-CH") << "the host's own again";

  host.log().Clear();
  EXPECT_EQ(pruliSetEnvironmentVariable(view, nullptr, "x"), 22);
  EXPECT_EQ(pruliSetEnvironmentVariable(view, "x", nullptr), 22);
  EXPECT_TRUE(Logged("Name and value must not be null")) << Lines();
  EXPECT_EQ(pruliUnsetEnvironmentVariable(view, nullptr), 22);
  EXPECT_EQ(pruliSetEnvironmentVariable(nullptr, "x", "y"), 22);
}

}  // namespace
