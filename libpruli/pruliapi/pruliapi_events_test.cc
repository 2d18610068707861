// Event names and classes, easing and spring curves, and keyboard capture
// through the public API.
#include <cmath>
#include <string>
#include <vector>

#include "pruliapi/api_test_util.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

namespace {

using pruliapi_testing::ApiTest;

// Does nothing and returns 0. Tests that pass it check whether a capture is accepted, refused or
// released, not what gets delivered.
int KeyCallback(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

TEST_F(ApiTest, EventNamesAndValues) {
  Face("<svg id='top'/>");
  EXPECT_EQ(pruliGetEventValue(view, "click"), 19);
  EXPECT_EQ(pruliGetEventValue(view, "keypress"), 28);
  // Here 0 is a real event number, so a failed lookup has to be compared with PRULI_UNDEFINED, as
  // on the next line, and not tested for zero.
  EXPECT_EQ(pruliGetEventValue(view, "setposition"), 0);
  EXPECT_EQ(pruliGetEventValue(view, "no-such-event"), PRULI_UNDEFINED);
  EXPECT_STREQ(pruliGetEventName(view, 19), "click");
  EXPECT_STREQ(pruliGetEventName(view, 72), "unlisten");
}

TEST_F(ApiTest, EventClasses) {
  struct Case {
    const char* what;
    int result;
    int expected;
  };
  // The calls run while the array is being built, so the results are already fixed when the loop
  // compares them. Activation depends on event and key together: event 28 activates with 13 or 32
  // but not with 65, while event 19 activates with key 0. The value 0x01000001 passes the trove
  // and size tests for event 33 and fails the position test.
  const Case cases[] = {
      {"keypress Enter activates", pruliIsActivateEvent(view, 28, 13), 1},
      {"keypress Space activates", pruliIsActivateEvent(view, 28, 32), 1},
      {"keypress A does not", pruliIsActivateEvent(view, 28, 65), 0},
      {"click activates", pruliIsActivateEvent(view, 19, 0), 1},
      {"keydown is keyboard", pruliIsKeyboardEvent(view, 26), 1},
      {"click is pointer", pruliIsPointerEvent(view, 19), 1},
      {"click is not keyboard", pruliIsKeyboardEvent(view, 19), 0},
      {"animationend", pruliIsAnimationEvent(view, 30), 1},
      {"click bubbles", pruliIsBubblingEvent(view, 19), 1},
      {"rotate does not bubble", pruliIsBubblingEvent(view, 66), 0},
      {"activate does not bubble", pruliIsBubblingEvent(view, 45), 0},
      {"change with trove bit", pruliIsTroveChangeEvent(view, 33, 0x01000001), 1},
      {"change with size bit", pruliIsSizeChangeEvent(view, 33, 0x01000001), 1},
      {"change without position bit", pruliIsPositionChangeEvent(view, 33, 0x01000001), 0},
      {"setsize is a change", pruliIsChangeEvent(view, 57), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(PruliCurves, EasingBezierAndSpring) {
  // Control points (0,0) and (1,1) lie on the diagonal, so the curve is a straight line and 500 of
  // 1000 gives one half.
  EXPECT_NEAR(pruliGetEasing(nullptr, 500, 1000, 0, 0, 1, 1), 0.5f, 0.0001f);
  // Both ends are compared exactly, so a curve that starts or finishes must hit 0 and 1 without
  // rounding error.
  EXPECT_EQ(pruliGetEasing(nullptr, 1000, 1000, 0.42f, 0, 1, 1), 1.0f);
  EXPECT_EQ(pruliGetEasing(nullptr, 0, 1000, 0.42f, 0, 1, 1), 0.0f);
  // A duration of 0 yields 0.0 and not 1.0, even though time has already passed.
  EXPECT_EQ(pruliGetEasing(nullptr, 10, 0, 0.42f, 0, 1, 1), 0.0f);
  // At t = 0.5 the four weights are 1/8, 3/8, 3/8 and 1/8, so the values 0, 1, 1, 0 give 3/8 + 3/8
  // = 0.75.
  EXPECT_FLOAT_EQ(pruliGetCubicBezierValue(nullptr, 0.5f, 0, 1, 1, 0), 0.75f);
  // With t held at 1 just the last control value counts, hence 5.
  EXPECT_FLOAT_EQ(pruliGetCubicBezierValue(nullptr, 2.0f, 0, 1, 1, 5), 5.0f) << "t is clamped";
  // Starting at -1 shows that the zeros expected below were really written by the call.
  float x = -1;
  float v = -1;
  EXPECT_EQ(pruliSwipeTransition(nullptr, 0, 100, 0, 0, &x, &v), 0);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(v, 0.0f);
  // The fourth argument is the start offset. From 0 the spring stays at 0, and from 100 it must
  // end up strictly between 0 and 100.
  EXPECT_EQ(pruliSwipeTransition(nullptr, 0, 100, 100, 0, &x, &v), 0);
  EXPECT_GT(x, 0.0f);
  EXPECT_LT(x, 100.0f) << "the spring pulls toward rest";
  EXPECT_EQ(pruliSwipeTransition(nullptr, 0, 100, 100, 0, nullptr, &v), EINVAL);
}

TEST_F(ApiTest, KeyboardCapture) {
  Face("<svg id='top'><g id='g'/></svg>");
  // The system element, a null element and a null callback are each refused. The check for no
  // capture that follows shows that a refused call leaves nothing registered.
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_SYSTEM_ELEMENT, 0, KeyCallback), EINVAL);
  EXPECT_EQ(pruliCaptureKeyboard(view, 0, 0, KeyCallback), EINVAL);
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, nullptr), EINVAL);
  EXPECT_EQ(pruliIsKeyboardCaptured(view), 0);
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, KeyCallback), 0);
  EXPECT_EQ(pruliCaptureKeyboard(view, Id("g"), 0, KeyCallback), 0);
  // Two captures are active here, yet the result is 1: it is a yes or no answer and not a count.
  EXPECT_EQ(pruliIsKeyboardCaptured(view), 1);
  EXPECT_EQ(pruliReleaseKeyboard(view, Id("g")), 0);
  EXPECT_EQ(pruliReleaseKeyboard(view, PRULI_APPLICATION_ELEMENT), 0);
  EXPECT_EQ(pruliIsKeyboardCaptured(view), 0);
  // The application's capture was released two lines up, so a second release finds nothing and
  // fails.
  EXPECT_EQ(pruliReleaseKeyboard(view, PRULI_APPLICATION_ELEMENT), EINVAL);
}

TEST_F(ApiTest, AKeyboardCaptureTwiceOrASixthIsRefused) {
  Face("<svg id='top'><g id='a'/><g id='b'/><g id='c'/><g id='d'/><g id='e'/></svg>");
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, KeyCallback), 0);
  // One capture is in use at this point, so this refusal comes from the repeated element and not
  // from a lack of room.
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, KeyCallback), EINVAL);
  EXPECT_EQ(pruliCaptureKeyboard(view, Id("a"), 0, KeyCallback), 0);
  EXPECT_EQ(pruliCaptureKeyboard(view, Id("a"), 0, KeyCallback), EINVAL);
  // With the application and a already captured, b, c and d bring the total to five.
  for (const char* id : {"b", "c", "d"})
    EXPECT_EQ(pruliCaptureKeyboard(view, Id(id), 0, KeyCallback), 0) << id;
  EXPECT_EQ(pruliCaptureKeyboard(view, Id("e"), 0, KeyCallback), EINVAL);  // all five in use
  // Releasing all five with result 0 also shows that the refused calls did not disturb the
  // captures already held.
  for (const char* id : {"a", "b", "c", "d"})
    EXPECT_EQ(pruliReleaseKeyboard(view, Id(id)), 0) << id;
  EXPECT_EQ(pruliReleaseKeyboard(view, PRULI_APPLICATION_ELEMENT), 0);
}

}  // namespace

namespace {

TEST_F(ApiTest, KeywordLookupsAndCheckedClasses) {
  Face("<svg id='top'/>");
  EXPECT_EQ(pruliGetStateValue(view, "selected"), 2);
  EXPECT_EQ(pruliGetStateValue(view, "custom"), 99);
  // An unknown state name gives 0, whereas the enum lookup below reports a null name as
  // PRULI_UNDEFINED. Callers cannot use one failure test for both.
  EXPECT_EQ(pruliGetStateValue(view, "nonsense"), 0);
  EXPECT_EQ(pruliGetKeycodeValue(view, "enter"), 13);
  EXPECT_EQ(pruliIsUndefinedKeycode(view, pruliGetKeycodeValue(view, "nonsense")), 1);
  EXPECT_EQ(pruliGetEnumValue(view, nullptr), PRULI_UNDEFINED);
  EXPECT_EQ(pruliIsWidgetEvent(view, 45), 1) << "activate";
  EXPECT_EQ(pruliIsWidgetEvent(view, 19), 0) << "click";
  // Event 17 returns 0 just as click does, so the log is what tells an invalid event from an
  // ordinary no. Clearing it first ties the message to this call.
  host.log().Clear();
  EXPECT_EQ(pruliIsWidgetEvent(view, 17), 0);
  EXPECT_TRUE(Logged("Invalid event"));
  EXPECT_EQ(pruliSetWidgetForward(view, pruliGetTopmostElement(view), 2), EINVAL);
}

// One delivered key event. The id is copied into a string because the element handle passed to the
// callback is freed afterwards and could not be looked up later.
struct KeySeen {
  int event;
  int32_t key;
  uint32_t element;
  std::string id;
};
// Lets the callback hand its results to the test body. The vector lives as long as the process, so
// a test must clear it before sending keys.
std::vector<KeySeen>& KeysSeen() {
  static std::vector<KeySeen> seen;
  return seen;
}
int RecordKey(svgml* view, uint32_t element, void*, int64_t, int event, int32_t key, intptr_t,
              intptr_t) {
  // Small numbers such as PRULI_APPLICATION_ELEMENT are not looked up and get an empty id. A
  // handle that fails to resolve is recorded as "?", since building a string from a null pointer
  // is undefined.
  const char* id = element > 3 ? pruliGetElementId(view, element) : "";
  KeysSeen().push_back({event, key, element, id != nullptr ? id : "?"});
  return 0;
}

TEST_F(ApiTest, KeysGoToTheFirstKeyboardCapture) {
  Face("<svg id='top'><g id='g'/></svg>");
  view->state_flags |= SVGML_STATE_LOADED;
  KeysSeen().clear();
  // The order of these two captures is what the test is about: g comes first, so it must receive
  // the keys although the application has a capture too.
  ASSERT_EQ(pruliCaptureKeyboard(view, Id("g"), 0, RecordKey), 0);
  ASSERT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, RecordKey), 0);
  // Taken after both captures, so that any handles they hold are part of the baseline.
  int used = Used();
  events.flags = 0;  // keys arrive from the host, outside event processing
  EXPECT_EQ(keyboard_event_callback(ctx, 1000, 13, 0, 0), 0) << Lines();
  EXPECT_EQ(keyboard_up_event_callback(ctx, 1010, 13, 0, 0), 0);
  // Puts the flag back before further API calls, which would otherwise be reported as coming from
  // outside the event loop.
  events.flags = kEventInEvent;
  // Stops the test on a wrong count, because the loop below indexes three entries. One key press
  // yields events 26 and 28, and the release yields 27.
  ASSERT_EQ(KeysSeen().size(), 3u) << Lines();
  const int expected[3] = {26, 28, 27};  // keydown, keypress, keyup
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(KeysSeen()[i].event, expected[i]);
    EXPECT_EQ(KeysSeen()[i].key, 13);
    EXPECT_EQ(KeysSeen()[i].id, "g") << "the first capture receives the key";
  }
  EXPECT_LE(Used(), used) << "the callback's handle is freed";

  KeysSeen().clear();
  // Once g lets go, the application's capture is the next in line. No key release is sent this
  // time, so two events are expected instead of three.
  ASSERT_EQ(pruliReleaseKeyboard(view, Id("g")), 0);
  events.flags = 0;
  EXPECT_EQ(keyboard_event_callback(ctx, 1100, 65, 0, 0), 0);
  events.flags = kEventInEvent;
  ASSERT_EQ(KeysSeen().size(), 2u);
  EXPECT_EQ(KeysSeen()[0].element, PRULI_APPLICATION_ELEMENT) << "the whole view";
  ASSERT_EQ(pruliReleaseKeyboard(view, PRULI_APPLICATION_ELEMENT), 0);
}

TEST_F(ApiTest, PointerCaptureAndQueries) {
  Face("<svg id='top'><g id='g'/><g id='h'/></svg>");
  uint32_t g = Id("g");
  // Unlike keyboard capture, pointer capture does not accept the application element.
  EXPECT_EQ(pruliCapturePointer(view, PRULI_APPLICATION_ELEMENT, 0, KeyCallback), EINVAL);
  EXPECT_EQ(pruliCapturePointer(view, g, 0, nullptr), EINVAL);
  EXPECT_EQ(pruliHasPointerCapture(view, g), 0);
  EXPECT_EQ(pruliCapturePointer(view, g, 0, KeyCallback), 0);
  EXPECT_EQ(pruliCapturePointer(view, g, 0, KeyCallback), EINVAL) << "the same capture twice";
  EXPECT_EQ(pruliHasPointerCapture(view, g), 1);
  EXPECT_EQ(pruliHasPointerCapture(view, Id("h")), 0);
  EXPECT_EQ(pruliReleasePointer(view, g), 0);
  EXPECT_EQ(pruliHasPointerCapture(view, g), 0);

  events.pointer_x = 12;
  events.pointer_y = 34;
  int32_t x = 0;
  // Either coordinate may be of no interest: a null y is accepted here, while the velocity call
  // further down refuses a null output.
  EXPECT_EQ(pruliGetPointerPosition(view, &x, nullptr), 0);
  EXPECT_EQ(x, 12);
  // Samples (t=0, x=0) .. (t=100, x=50): 512 per 1024 ms; 5 pixels is slow.
  const int64_t times[4] = {60, 100, 0, 40};
  // The arrays form a ring. In time order the samples sit at indexes 2, 3, 0 and 1, which are t =
  // 0, 40, 60 and 100.
  const int16_t xs[4] = {30, 50, 0, 20};
  const int16_t ys[4] = {3, 5, 0, 2};
  for (int i = 0; i < 4; ++i) {
    events.pointer_times[i] = times[i];
    events.pointer_xs[i] = xs[i];
    events.pointer_ys[i] = ys[i];
  }
  // Index 1 holds the newest sample, t = 100, so the oldest one follows it at index 2.
  events.pointer_index = 1;
  float vx = -1, vy = -1;
  EXPECT_EQ(pruliGetPointerVelocity(view, &vx, &vy), 0);
  // 50 pixels in 100 ms times 1024 is 512. The same sum for y would be 51.2, but so slow a
  // movement is reported as 0.
  EXPECT_EQ(vx, 512.0f);
  EXPECT_EQ(vy, 0.0f);
  EXPECT_EQ(pruliGetPointerVelocity(view, &vx, nullptr), EINVAL);

  events.long_tap_deadline = 5000;
  events.held_key = 13;
  EXPECT_EQ(pruliResetPointer(view), 0);
  EXPECT_EQ(events.long_tap_deadline, 0);
  // Event 19 is accepted without error yet leaves held_key alone; event 28 below is what clears
  // it.
  EXPECT_EQ(pruliResetKeyEvent(view, 19), 0);
  EXPECT_EQ(events.held_key, 13) << "not a key event";
  EXPECT_EQ(pruliResetKeyEvent(view, 28), 0);
  EXPECT_EQ(events.held_key, 0);
}

// Collects the names of the handlers in the order they run. It outlives a single test, so it is
// cleared before a dispatch is checked.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
void First(svgml*, uint32_t, int32_t, int64_t, int32_t, int32_t, int32_t, int32_t) {
  Calls().push_back("first");
}
void Second(svgml*, uint32_t, int32_t, int64_t, int32_t, int32_t, int32_t, int32_t) {
  Calls().push_back("second");
}
void Third(svgml*, uint32_t, int32_t, int64_t, int32_t, int32_t, int32_t, int32_t) {
  Calls().push_back("third");
}
// Sits in the table under ids that are never dispatched, so "other" in the list would mean a wrong
// match.
void Other(svgml*, uint32_t, int32_t, int64_t, int32_t, int32_t, int32_t, int32_t) {
  Calls().push_back("other");
}

TEST_F(ApiTest, DispatchCallsEveryHandlerOfTheIdInTableOrder) {
  Face("<svg id='top'><g id='b'/><g id='zz'/></svg>");
  // The entries are sorted by id, with three equal ones in the middle and neighbours on both
  // sides. A search that lands on the second "b" still has to start from the first and stop before
  // "c".
  const pruli_event_handler_entry table[] = {
      {"a", Other}, {"b", First}, {"b", Second}, {"b", Third}, {"c", Other}, {"d", Other},
  };
  Calls().clear();
  EXPECT_EQ(pruliDispatchEvent(view, Id("b"), 19, 0, 1, 2, 3, 4, table, 6, 0), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"first", "second", "third"}));
  Calls().clear();
  // An element whose id has no entry is not an error: the call succeeds and runs no handler.
  EXPECT_EQ(pruliDispatchEvent(view, Id("zz"), 19, 0, 1, 2, 3, 4, table, 6, 0), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(pruliDispatchEvent(view, 0, 19, 0, 1, 2, 3, 4, table, 6, 0), EINVAL);
  // Same call as the successful one except for the last argument, which must be 0.
  EXPECT_EQ(pruliDispatchEvent(view, Id("b"), 19, 0, 1, 2, 3, 4, table, 6, 1), EINVAL);
}

TEST_F(ApiTest, SystemEventHandlerChecksTheAnimationFlag) {
  Face("<svg id='top'><g id='g'/></svg>");
  pruli_event_record record{1000, 51, 0, 5, 7};  // "setvalue", animated
  pruliCallSystemEventHandler(view, Id("g"), 0, &record);
  EXPECT_FALSE(Logged("Invalid animation flag")) << Lines();
  // The rest of the record is unchanged, so the message logged next can come just from y being 6
  // instead of 7.
  record.y = 6;
  pruliCallSystemEventHandler(view, Id("g"), 0, &record);
  EXPECT_TRUE(Logged("PRULI: Invalid animation flag"));
  EXPECT_EQ(pruliCallSystemEventHandler(view, Id("g"), 1, &record), EINVAL);
  EXPECT_EQ(pruliCallSystemEventHandler(view, 0, 0, &record), EINVAL);
}

TEST_F(ApiTest, FloatAnimationValues) {
  Face(
      "<svg id='top'><rect id='r' opacity='1'><animate id='a' attributeName='opacity' "
      "from='0' to='1' dur='1'/></rect></svg>");
  uint32_t a = Id("a");
  struct Case {
    float progress;
    float expected;
  };
  // The animation runs from 0 to 1, so the value equals the progress, and progress outside that
  // range is held at its ends: -1 gives 0 and 2 gives 1.
  const Case cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {2.0f, 1.0f}};
  for (const Case& c : cases) {
    float value = -1;
    ASSERT_EQ(pruliGetFloatAnimationValue(view, a, c.progress, &value), 0) << Lines();
    EXPECT_NEAR(value, c.expected, 0.01f) << c.progress;
  }
}

TEST_F(ApiTest, CustomEventsAndAnimations) {
  // With begin set to indefinite the animation does not start by itself, which the check before
  // the explicit begin relies on.
  Face(
      "<svg id='top'><rect id='r' width='4'><animate id='a' attributeName='width' to='8' "
      "dur='1' begin='indefinite'/></rect></svg>");
  // Click's number is refused as a custom event, while 230 is accepted below even before any name
  // has been registered.
  EXPECT_EQ(pruliSendCustomEvent(view, 19, 1), EINVAL);
  EXPECT_TRUE(Logged("Invalid custom event"));
  EXPECT_EQ(pruliSendCustomEvent(view, 230, 1), 0) << Lines();
  const glue_custom_event names[] = {{224, "ping"}};
  EXPECT_EQ(pruliSetCustomEvents(view, names, 1), 0);
  EXPECT_EQ(pruliGetEventValue(view, "ping"), 224);
  // A null table with count 0 is a valid argument.
  EXPECT_EQ(pruliSetCustomEvents(view, nullptr, 0), 0);

  uint32_t a = Id("a");
  EXPECT_EQ(pruliIsAnimationElement(view, a), 1);
  EXPECT_EQ(pruliIsAnimationElement(view, Id("r")), 0);
  EXPECT_EQ(pruliIsElementAnimating(view, a), 0);
  EXPECT_EQ(pruliBeginElementAnimation(view, a), 0) << Lines();
  EXPECT_EQ(pruliEndElementAnimation(view, a), 0) << Lines();
  EXPECT_EQ(pruliIsElementAnimating(view, a), 0);
  // Running (2) and restarting (3) count as animating.
  auto* record = reinterpret_cast<uint8_t*>(get_svgml_elem(view, get_xml_elem_offset(view, a), 0));
  // Writes the state byte straight into the element's record, so that all four states are tested
  // without running the animation.
  for (uint8_t state : {1, 2, 3, 4}) {
    record[kSvgmlTimingStateOffset] = state;
    EXPECT_EQ(pruliIsElementAnimating(view, a), state == 2 || state == 3 ? 1 : 0) << int(state);
  }
  EXPECT_EQ(pruliBeginElementAnimation(view, Id("r")), EINVAL);
  EXPECT_TRUE(Logged("Element must be an animation element"));
  EXPECT_EQ(pruliBeginElementAnimation(view, PRULI_SYSTEM_ELEMENT), EINVAL);
  float value = 0;
  EXPECT_EQ(pruliGetFloatAnimationValue(view, Id("r"), 0.5f, &value), EINVAL);
  // On failure the output is overwritten with NaN, so the 0 it held before cannot pass for a
  // result.
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(pruliAnimateWidget(view, Id("r"), 17, 1), EINVAL);
  EXPECT_TRUE(Logged("Unknown event"));
}

}  // namespace
