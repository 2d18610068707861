// Event names and classes, easing and spring curves, and keyboard capture
// through the public API.
#include <cmath>

#include "pruliapi/api_test_util.h"

namespace {

using pruliapi_testing::ApiTest;

int KeyCallback(svgml*, uint32_t, void*, int64_t, int, int32_t, int32_t, int32_t) { return 0; }

TEST_F(ApiTest, EventNamesAndValues) {
  Face("<svg id='top'/>");
  EXPECT_EQ(pruliGetEventValue(view, "click"), 19);
  EXPECT_EQ(pruliGetEventValue(view, "keypress"), 28);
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
  EXPECT_NEAR(pruliGetEasing(nullptr, 500, 1000, 0, 0, 1, 1), 0.5f, 0.0001f);
  EXPECT_EQ(pruliGetEasing(nullptr, 1000, 1000, 0.42f, 0, 1, 1), 1.0f);
  EXPECT_EQ(pruliGetEasing(nullptr, 0, 1000, 0.42f, 0, 1, 1), 0.0f);
  EXPECT_EQ(pruliGetEasing(nullptr, 10, 0, 0.42f, 0, 1, 1), 0.0f);
  EXPECT_FLOAT_EQ(pruliGetCubicBezierValue(nullptr, 0.5f, 0, 1, 1, 0), 0.75f);
  EXPECT_FLOAT_EQ(pruliGetCubicBezierValue(nullptr, 2.0f, 0, 1, 1, 5), 5.0f) << "t is clamped";
  float x = -1;
  float v = -1;
  EXPECT_EQ(pruliSwipeTransition(nullptr, 0, 100, 0, 0, &x, &v), 0);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(pruliSwipeTransition(nullptr, 0, 100, 100, 0, &x, &v), 0);
  EXPECT_GT(x, 0.0f);
  EXPECT_LT(x, 100.0f) << "the spring pulls toward rest";
  EXPECT_EQ(pruliSwipeTransition(nullptr, 0, 100, 100, 0, nullptr, &v), EINVAL);
}

TEST_F(ApiTest, KeyboardCapture) {
  Face("<svg id='top'><g id='g'/></svg>");
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_SYSTEM_ELEMENT, 0, KeyCallback), EINVAL);
  EXPECT_EQ(pruliCaptureKeyboard(view, 0, 0, KeyCallback), EINVAL);
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, nullptr), EINVAL);
  EXPECT_EQ(pruliIsKeyboardCaptured(view), 0);
  EXPECT_EQ(pruliCaptureKeyboard(view, PRULI_APPLICATION_ELEMENT, 0, KeyCallback), 0);
  EXPECT_EQ(pruliCaptureKeyboard(view, Id("g"), 0, KeyCallback), 0);
  EXPECT_EQ(pruliIsKeyboardCaptured(view), 1);
  EXPECT_EQ(pruliReleaseKeyboard(view, Id("g")), 0);
  EXPECT_EQ(pruliReleaseKeyboard(view, PRULI_APPLICATION_ELEMENT), 0);
  EXPECT_EQ(pruliIsKeyboardCaptured(view), 0);
  EXPECT_EQ(pruliReleaseKeyboard(view, PRULI_APPLICATION_ELEMENT), EINVAL);
}

}  // namespace

namespace {

TEST_F(ApiTest, KeywordLookupsAndCheckedClasses) {
  Face("<svg id='top'/>");
  EXPECT_EQ(pruliGetStateValue(view, "selected"), 2);
  EXPECT_EQ(pruliGetStateValue(view, "custom"), 99);
  EXPECT_EQ(pruliGetStateValue(view, "nonsense"), 0);
  EXPECT_EQ(pruliGetKeycodeValue(view, "enter"), 13);
  EXPECT_EQ(pruliIsUndefinedKeycode(view, pruliGetKeycodeValue(view, "nonsense")), 1);
  EXPECT_EQ(pruliGetEnumValue(view, nullptr), PRULI_UNDEFINED);
  EXPECT_EQ(pruliIsWidgetEvent(view, 45), 1) << "activate";
  EXPECT_EQ(pruliIsWidgetEvent(view, 19), 0) << "click";
  host.log().Clear();
  EXPECT_EQ(pruliIsWidgetEvent(view, 17), 0);
  EXPECT_TRUE(Logged("Invalid event"));
  EXPECT_EQ(pruliSetWidgetForward(view, pruliGetTopmostElement(view), 2), EINVAL);
}

}  // namespace
