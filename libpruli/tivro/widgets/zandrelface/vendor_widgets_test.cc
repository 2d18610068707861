// The device layer's vendor app, widget set and face widgets on parsed
// faces: the linear complication, distance colour and scale, the IMU data
// handler and the older arc live space.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "event/event_context.h"
#include "event/event_timers.h"
#include "text/text_pieces_testing.h"
#include "tivro/app/app_framework.h"
#include "tivro/widgets/device_layer_test.h"
#include "tivro/widgets/sysui/live_space.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "tivro/widgets/zandrelface/device_easing.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "trove/trove.h"
#include "widget/test_widget.h"
#include "widget/widget_protocol.h"

namespace zandrelface {
// Drives the device layer the way the engine does: a test parses a small face, loads a widget's
// definition, sends it events and then reads back attributes, trove values, log lines and timers.
// The fixture supplies the view, the engine context and a host whose clock moves when the test
// moves it. The order matters throughout: the face must exist before a widget can be loaded from
// it, and data or sensor values must be set before the event that makes the widget read them.
// Trove values carry input, such as the rotation sensor, as well as output, such as the centre of
// influence.
float ScaleForDistance(float distance, int32_t diameter, float factor);
}

namespace {

using zandrel_display_offload::tivro::app::AppContext;
using zandrel_display_offload::tivro::app::AppFramework;

// Asks the base fixture for a trove store, because the distance and IMU widgets exchange their
// positions through it and the helpers below read and write it.
class DeviceWidgetsTest : public device_layer_testing::DeviceLayerTest {
 protected:
  DeviceWidgetsTest() : DeviceLayerTest(/*with_trove=*/true) {}
  // Gives NAN when the value can't be read. NAN fails the float comparisons made on the result, so
  // a missing value can't pass for a number. The type is not checked: the first four bytes are
  // taken as a float.
  float Trove(const char* name) {
    trove_value_block block{};
    if (pruliGetTroveValue(view, name, &block) != 0) return NAN;
    float value = NAN;
    std::memcpy(&value, block.value, sizeof(value));
    return value;
  }
  // The assertion leaves this helper, not the calling test, which goes on after a failed set.
  void SetTrove(const char* name, float value) {
    trove_value_block block{};
    std::memcpy(block.value, &value, sizeof(value));
    block.type = kTroveFloat;
    ASSERT_EQ(pruliSetTroveValue(view, name, &block, 0), 0);
  }
  // The widget timer's delay (ms), or -1.
  struct Timer {
    int64_t delay;
  };
  // Walks the engine's list of used timers, linked by index and ended by an index of
  // kEventTimerCount or more, to learn whether a widget timer exists. The delay itself is the
  // context's next deadline less the host's clock, so it is the widget timer's own delay when that
  // timer is the first one due.
  Timer WidgetTimer() {
    for (uint16_t i = engine_events->used_timers; i < kEventTimerCount;
         i = engine_events->timers[i].next) {
      if (engine_events->timers[i].source != kTimerSourceWidget) continue;
      return {glueGetNextTimerDeadline(ctx) - host.monotonic_ms};
    }
    return {-1};
  }
  // Counts lines that hold the text, so a line holding it twice counts once. The count must match
  // exactly: 0 asserts that the text was not logged.
  bool AppLogged(const std::string& text, size_t times = 1) {
    size_t n = 0;
    for (const auto& line : capture.Texts("")) n += line.find(text) != std::string::npos;
    return n == times;
  }
  // Captures from the building of the fixture on, so a count also includes what earlier steps of
  // the same test logged.
  vek::android_log::ScopedCapture capture;
};

TEST_F(DeviceWidgetsTest, TheVendorAppBringsTheWidgetSetAndTheCustomEvents) {
  pruli_application app{};
  glueviewcontext record{ctx};
  ASSERT_EQ(tivro_vendor_lopower_app(&record, 0, &app), 0);
  ASSERT_NE(app.definition, nullptr);
  EXPECT_EQ(app.definition->tag, PRULI_APP_DEFINITION_TAG);
  EXPECT_EQ(app.definition->width, 400);
  EXPECT_EQ(app.definition->depth, PRULI_UNDEFINED);
  ASSERT_EQ(app.definition->view_count, 1);
  EXPECT_EQ(app.definition->views[0].name, nullptr);
  ASSERT_EQ(app.definition->widget_count, 5);
  const char* names[] = {"ComplicationLinear", "DistanceColorAndScale", "IMUDataHandler",
                         "SysUI_LiveSpace", "SysUI_LiveSpaceItem"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(static_cast<const pruliwidgetdefinition*>(app.definition->widgets[i])->name,
                 names[i]);
    // Compares pointers, not names: the app must hand out the very definitions of the device list.
    EXPECT_EQ(tivro_vendor_widget_list[i], app.definition->widgets[i]);
  }
  EXPECT_EQ(tivro_vendor_widget_list[3], &gSysUiLiveSpace) << "the older form is not in the set";
  EXPECT_EQ(check_event_handlers(ctx), 0);
  ASSERT_EQ(tivro_vendor_custom_events_count(), 12);
  const glue_custom_event* events_list = tivro_vendor_custom_events_list();
  // A strict order also rules out duplicate names. Twelve events make eleven neighbouring pairs,
  // hence the start at 1.
  for (int i = 1; i < 12; i++)
    EXPECT_LT(std::strcmp(events_list[i - 1].name, events_list[i].name), 0);
  // The first and last values pin the range: twelve events from 224 end at 224 + 12 - 1 = 235.
  EXPECT_EQ(pruliGetEventValue(view, "toAmbient"), 224);
  EXPECT_EQ(pruliGetEventValue(view, "widgetValidationError"), 235);
  // The death check runs the call in a child process, so the fatal stop leaves this test running.
  EXPECT_DEATH(tivro_vendor_lopower_app(&record, 0, nullptr), "Check failed: app");
}

// Follows a trigger's periods from the face to the app context and on to the manager, and back to
// the defaults on exit.
TEST_F(DeviceWidgetsTest, ARenderTriggerWithADataPeriodOnlyClearsTheTimePeriod) {
  Face(
      "<svg id='top'><g id='render-trigger'><g id='min-data-period' value='1000'/></g><g "
      "id='other'/></svg>");
  glueviewcontext record{ctx};
  ASSERT_EQ(tivro_vendor_app_start(&record, 0, nullptr), 0);
  auto* app = static_cast<AppContext*>(pruliGetApplicationContext(&record));
  ASSERT_NE(app, nullptr);
  // The face has no time period, so a value is planted here. Without it, the later check that the
  // period was cleared would prove nothing.
  app->render_triggers().min_time_period_ms = 5000;
  app->SetActive(true);
  // A load whose third argument is not 1 reads nothing.
  tivro_vendor_view_callback(view, Id("render-trigger"), nullptr, 0, 8, 0, 0, 2);
  EXPECT_EQ(app->render_triggers().min_time_period_ms, 5000);
  // Unlike the load above, this event reads the trigger's children: 1000 is taken from
  // min-data-period, and the planted 5000 goes because the face gives no time period.
  tivro_vendor_view_callback(view, Id("render-trigger"), nullptr, 0, 33, 0, 0, 0);
  EXPECT_FALSE(app->render_triggers().min_time_period_ms.has_value());
  EXPECT_EQ(app->render_triggers().min_data_period_ms, 1000);
  auto& manager = AppFramework::GetInstance().GetRenderTriggersManager();
  EXPECT_EQ(manager.min_data_period_ms(), 1000);
  // The manager shows an absent time period as 0, where the app context has an empty optional.
  EXPECT_EQ(manager.min_time_period_ms(), 0);
  ASSERT_EQ(tivro_vendor_app_exit(&record), 0);
  EXPECT_EQ(pruliGetApplicationContext(&record), nullptr);
  // The manager belongs to the framework's single instance, so it can still be asked after the
  // exit. Its data period falls back from 1000 to 1.
  EXPECT_EQ(manager.min_data_period_ms(), 1);
}

TEST_F(DeviceWidgetsTest, LoPowerAtTheTopmostElementSendsToAmbientOnce) {
  Face(
      "<svg id='top'><g id='other'/><IMUDataHandler id='imu' type='IMUDataHandler' "
      "system-events='all'/></svg>");
  // The same event at an element other than the topmost must neither log nor send. This runs
  // first, so the later count of exactly 1 belongs to the topmost element alone.
  tivro_vendor_view_callback(view, Id("other"), nullptr, 0, 69, 0, 0, 0);
  EXPECT_TRUE(AppLogged("pruliLoPowerEvent received", 0));
  EXPECT_FALSE(Logged("toAmbient:"));
  const uint32_t top = pruliGetTopmostElement(view);
  // The 7 is an arbitrary argument that must turn up in the log line, which proves it is passed
  // through.
  tivro_vendor_view_callback(view, top, nullptr, 0, 69, 7, 0, 0);
  EXPECT_TRUE(AppLogged("pruliLoPowerEvent received: 7", 1));
  // "toAmbient" reaches the view's widgets that take system events.
  EXPECT_TRUE(Logged("complication \"imu\": toAmbient:")) << Lines();
  // A paint of another element draws nothing.
  EXPECT_EQ(tivro_vendor_view_callback(view, Id("other"), nullptr, 0, 7, 0, 0, 0), 0);
}

// The two content sections repeat the ids image-container, title and comp-text, so those ids are
// not unique in this face. The class "lc" is the base that the composed class must keep in front.
const char kLinearFace[] =
    "<svg id='top'><ComplicationLinear id='c' type='ComplicationLinear' class='lc' width='200' "
    "height='40'>"
    "<section id='linear-content' width='200'><section id='image-container' x='0' width='30'/>"
    "<text id='title' x='0' width='0' text-length='32'/><text id='comp-text' x='0' width='0' "
    "text-length='64'/>"
    "</section><section id='linear-content-aod' width='200'><section id='image-container' x='0' "
    "width='30'/>"
    "<text id='title' x='0' width='0' text-length='32'/><text id='comp-text' x='0' width='0' "
    "text-length='64'/>"
    "</section><image id='image'/><image id='image-ambient'/>"
    "<transform id='text-expression'/><transform "
    "id='title-expression'/></ComplicationLinear></svg>";

// The 244-byte record that the complication takes under key 103. The type starts at byte 0, the
// text at 64, the validity window at 224 and 232, and byte 240 is a flag. The zeroed array ends
// the copied strings, which are copied without their terminator. A type must therefore stay below
// 64 bytes, and a text of more than 160 bytes would run into the window.
struct LinearRecord {
  uint8_t bytes[244] = {};
  explicit LinearRecord(const char* type) { std::memcpy(bytes, type, std::strlen(type)); }
  void Text(const char* text) { std::memcpy(bytes + 64, text, std::strlen(text)); }
  // Both ends are in seconds, and 0 leaves an end open. They are copied bytewise because a byte
  // array need not be aligned for 64-bit access.
  void Window(int64_t from, int64_t until) {
    std::memcpy(bytes + 224, &from, 8);
    std::memcpy(bytes + 232, &until, 8);
  }
};

TEST_F(DeviceWidgetsTest, ALinearComplicationWaitsForItsValidityWindow) {
  Face(kLinearFace);
  Load(pruliComplicationLinear, "c");
  // The view's time is in milliseconds and the window in seconds, hence the division.
  const int64_t now = pruliGetEpochTime(view) / 1000;
  struct Case {
    int64_t from, until;
    const char* opacity;
    // A window that starts in 10 s hides the complication and sets a timer for its start. One that
    // ended a second ago hides it with no timer, as nothing is left to wait for. One that is open
    // for 60 s shows it and sets a timer for its end.
    int64_t delay;
  } cases[] = {{now + 10, 0, "0", 10000}, {0, now - 1, "0", -1}, {0, now + 60, "1", 60000}};
  for (const Case& c : cases) {
    LinearRecord record("short-text");
    record.Text("12 km");
    record.Window(c.from, c.until);
    ASSERT_EQ(pruliSetWidgetData(view, Id("c"), 103, record.bytes, 244), 0) << Lines();
    Send(pruliComplicationLinear, "c", PRULI_EVENT_RELOAD, 0, 0, 2);
    EXPECT_EQ(Attr("c", "opacity"), c.opacity) << c.from << Lines();
    // The cases share one widget, so -1 in the second also proves that the first case's timer was
    // cancelled.
    EXPECT_EQ(WidgetTimer().delay, c.delay) << c.from;
  }
  // Ten seconds on, the first record's timer shows it.
  LinearRecord later("short-text");
  later.Window(now + 10, 0);
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), 103, later.bytes, 244), 0);
  Send(pruliComplicationLinear, "c", PRULI_EVENT_RELOAD, 0, 0, 2);
  // Advancing moves the clock but the test still sends the timer event itself. The clock must move
  // first, since the widget compares it with the window again.
  host.Advance(10000);
  Send(pruliComplicationLinear, "c", PRULI_EVENT_TIMER, 0, 0, 100);
  EXPECT_EQ(Attr("c", "opacity"), "1");
  // This record carries no text, so what the earlier cases wrote must be gone.
  EXPECT_EQ(Attr("comp-text", "text-buffer"), "");
}

TEST_F(DeviceWidgetsTest, ALinearComplicationComposesItsClassFromTheContent) {
  Face(kLinearFace);
  Load(pruliComplicationLinear, "c");
  LinearRecord record("ranged-value");
  // With this flag set and no text, the class gets the icon layout and comp-w-icon.
  record.bytes[240] = 1;
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), 103, record.bytes, 244), 0);
  Send(pruliComplicationLinear, "c", PRULI_EVENT_RELOAD, 0, 0, 2);
  EXPECT_EQ(Attr("c", "class"), "lc ranged-value comp-layout-icon comp-w-icon") << Lines();
  // Key/value data with a title: the title layouts.
  const char* pairs[] = {"title", "Run", "text", "5 km"};
  // The size is in bytes of the pointer array, not a count of strings. The pairs add to the record
  // set before: ranged-value and comp-w-icon stay in the class while the title parts join them.
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), 104, pairs, sizeof(pairs)), 0);
  Send(pruliComplicationLinear, "c", PRULI_EVENT_RELOAD, 0, 0, 2);
  EXPECT_EQ(Attr("c", "class"), "lc ranged-value comp-layout-icon-title comp-w-icon comp-w-title");
  EXPECT_EQ(Attr("title", "text-buffer"), "Run");
}

TEST(DeviceEasing, BisectionAndScale) {
  // Finds the curve parameter for x = 0.5, with control points at 0.34 and 0.34. The solution
  // can't be written down simply, so x_of puts it back into the cubic Bezier formula with end
  // points 0 and 1.
  const float t = solve_bezier_t_for_x(0.5f, 0.34f, 0.34f);
  auto x_of = [](float s) {
    return 3 * (1 - s) * (1 - s) * s * 0.34f + 3 * (1 - s) * s * s * 0.34f + s * s * s;
  };
  EXPECT_NEAR(x_of(t), 0.5f, 1.0f / 2048) << t;
  // Control points at 1/3 and 2/3 make x(t) = t, so here the parameter found must be the input
  // itself.
  for (float x : {0.1f, 0.37f, 0.8f})
    EXPECT_NEAR(solve_bezier_t_for_x(x, 1.f / 3, 2.f / 3), x, 1.0f / 2048);
  // Input outside the curve is held at its ends: x = -1 gives 0, and 2 in the next check gives the
  // end value 1.
  EXPECT_EQ(solve_bezier_t_for_x(-1, 0.3f, 0.3f), 0.0f);
  EXPECT_EQ(cubic_bezier_y(2, 0.8f, 1), 1.0f);
  struct Case {
    float distance;
    // With diameter and factor both 0, the reach is 385 and the gain 0.75. At 192.5, half the
    // reach, the scale is 1 + 0.75 x 0.5 x 0.5 = 1.1875; from 385 on it stays at 1.
    float scale;
  } cases[] = {{0, 1.75f}, {385, 1.0f}, {500, 1.0f}, {192.5f, 1.1875f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(zandrelface::ScaleForDistance(c.distance, 0, 0), c.scale) << c.distance;
}

// One pill lies on the centre and one at the origin, 240 x sqrt(2) = 339.4 px away. The dots have
// no position of their own, so their expected colours come from the distances of the pills they go
// with.
TEST_F(DeviceWidgetsTest, DistanceScaleAndColourFollowTheCentreOfInfluence) {
  Face(
      "<svg id='top'><DistanceColorAndScale id='d' type='DistanceColorAndScale' "
      "DistanceColorAndScale.scale-class-name='pill' DistanceColorAndScale.color-class-name='dot' "
      "DistanceColorAndScale.widget-control-type='color-and-scale' "
      "DistanceColorAndScale.color-start='#FF0000' "
      "DistanceColorAndScale.color-middle='#00FF00' DistanceColorAndScale.color-end='#0000FF' "
      "DistanceColorAndScale.color-break='16'>"
      "<g id='near' class='pill' transform='translate(240,240)'/><rect id='near-dot' class='dot' "
      "fill='black'/>"
      "<g id='far' class='pill' transform='translate(0,0)'/><rect id='far-dot' class='dot' "
      "fill='black'/>"
      "</DistanceColorAndScale></svg>");
  // The centre is set before the load so that the widget finds it when it first lays out its
  // children.
  SetTrove("oem.center_of_influence.x", 240);
  SetTrove("oem.center_of_influence.y", 240);
  Load(pruliDistanceColorAndScaleWidget, "d");
  pruliReloadWidget(view, Id("d"));
  pruliSetElementAttributeValue(view, Id("d"), "DistanceColorAndScale.influence-diameter", "0");
  pruli_transform transform{};
  ASSERT_EQ(pruliGetTransformAttributeValue(
                view, Id("near"), pruliGetAttribute(view, Id("near"), "transform"), &transform),
            0);
  EXPECT_FLOAT_EQ(transform.scale_x, 1.75f) << Lines();
  ASSERT_EQ(pruliGetTransformAttributeValue(
                view, Id("far"), pruliGetAttribute(view, Id("far"), "transform"), &transform),
            0);
  // 339.4 px away: 1 + 0.75 x (1 - 339.4 / 385)^2.
  EXPECT_NEAR(transform.scale_x, 1.0105f, 1e-4);
  uint32_t color = 0;
  pruliGetColorAttributeValue(view, Id("near-dot"), pruliGetAttribute(view, Id("near-dot"), "fill"),
                              &color);
  // The mask leaves out the top byte, so the comparison covers red, green and blue alone.
  EXPECT_EQ(color & 0xFFFFFF, pruliRGB(view, 255, 0, 0) & 0xFFFFFF) << "index 0 is color-start";
  // 339.4 px from the centre is index 16 of 32, the break: color-middle.
  pruliGetColorAttributeValue(view, Id("far-dot"), pruliGetAttribute(view, Id("far-dot"), "fill"),
                              &color);
  EXPECT_EQ(color & 0xFFFFFF, pruliRGB(view, 0, 255, 0) & 0xFFFFFF);
}

const char kImuFace[] =
    "<svg id='top'><IMUDataHandler id='imu' type='IMUDataHandler' "
    "IMUDataHandler.tilt_sensitivity_degrees='30' "
    "IMUDataHandler.max_value='480'/></svg>";

TEST_F(DeviceWidgetsTest, TheWristsRollAndPitchMoveTheCentreOfInfluence) {
  Face(kImuFace);
  Load(pruliIMUDataHandlerWidget, "imu");
  EXPECT_FLOAT_EQ(Trove("oem.center_of_influence.x"), 240) << Lines();
  Send(pruliIMUDataHandlerWidget, "imu", 225, 0, 0, 0);
  // A rotation vector holds the sine of half the angle, so sin(15 degrees), about 0.259, stands
  // for a roll of 30 degrees. That is the face's full tilt sensitivity and moves the centre from
  // 240 right to an edge.
  const float half = std::sin(15.0f * 3.1415927f / 180);
  struct Case {
    float y;
    int crown;
    float x;
  } cases[] = {{0, 0, 240}, {half, 0, 0}, {-half, 0, 480}, {half, 1, 480}};
  // Setting the crown orientation to 1 mirrors the movement: the same roll that leads to 0 then
  // leads to 480. A roll alone must leave y at 240.
  for (const Case& c : cases) {
    pruliSetElementAttributeValue(view, Id("imu"), "IMUDataHandler.crown_orientation",
                                  c.crown ? "1" : "0");
    SetTrove("oem.rotation_vector_sensor.x", 0);
    SetTrove("oem.rotation_vector_sensor.y", c.y);
    SetTrove("oem.rotation_vector_sensor.z", 0);
    Send(pruliIMUDataHandlerWidget, "imu", PRULI_EVENT_CHANGE, 0x1000000, 0, 0);
    EXPECT_NEAR(Trove("oem.center_of_influence.x"), c.x, 0.01f) << c.y << " " << c.crown << Lines();
    EXPECT_NEAR(Trove("oem.center_of_influence.y"), 240, 0.01f);
  }
  // A point outside the square (a smaller max_value) is refused.
  host.log().Clear();
  pruliSetElementAttributeValue(view, Id("imu"), "IMUDataHandler.max_value", "100");
  Send(pruliIMUDataHandlerWidget, "imu", PRULI_EVENT_RELOAD, 0, 0, 2);
  EXPECT_TRUE(Logged("IMU data out of bounds. No trove update made.")) << Lines();
  EXPECT_NEAR(Trove("oem.center_of_influence.x"), 480, 0.01f) << "unchanged";
}

// With momentum on, a sensor change sets a target and the timer frames move the centre towards it.
// The full tilt gives the target 0, starting from 240.
TEST_F(DeviceWidgetsTest, ASpringFrameIntegratesAtMost100Ms) {
  Face(kImuFace);
  Load(pruliIMUDataHandlerWidget, "imu");
  for (const char* setting :
       {"interactive_animation_step_ms=16", "interactive_animation_momentum_stiffness=0.001",
        "interactive_animation_momentum_damping=1", "enable_momentum=1"}) {
    std::string name = std::string("IMUDataHandler.") + setting;
    // The value must be cut out before the name is shortened, since both come from the same
    // string.
    const std::string value = name.substr(name.find('=') + 1);
    name.resize(name.find('='));
    pruliSetElementAttributeValue(view, Id("imu"), name.c_str(), value.c_str());
  }
  Send(pruliIMUDataHandlerWidget, "imu", 225, 0, 0, 0);
  SetTrove("oem.rotation_vector_sensor.y", std::sin(15.0f * 3.1415927f / 180));
  Send(pruliIMUDataHandlerWidget, "imu", PRULI_EVENT_CHANGE, 0x1000000, 0, 0);
  // There is no earlier frame to measure from, so this one takes the configured step of 16 ms.
  Send(pruliIMUDataHandlerWidget, "imu", PRULI_EVENT_TIMER, 0, 0, 106, 1000);
  const float first = Trove("oem.center_of_influence.x");
  // v = 16 x 0.001 x (0 - 240) = -3.84 px/s over 16 ms.
  EXPECT_NEAR(first, 240 - 0.016f * 3.84f, 1e-3) << Lines();
  Send(pruliIMUDataHandlerWidget, "imu", PRULI_EVENT_TIMER, 0, 0, 106, 1500);
  // A damping of 1 keeps the old velocity whole. Capped at 100 ms, the new one is -3.84 - 23.99 =
  // -27.83 px/s, a move of 2.78 px to about 237.16. With the full 500 ms the centre would land
  // near 178.
  const float v = -3.84f + 100 * 0.001f * (0 - first);
  EXPECT_NEAR(Trove("oem.center_of_influence.x"), first + 0.1f * v, 1e-3)
      << "500 ms integrate only 100";
}

TEST_F(DeviceWidgetsTest, TheOlderLiveSpaceCutsItsTextAt120Degrees) {
  // A device list of its own carries the older form under the type name.
  const pruliwidgetdefinition* const older[] = {&gSysUiLiveSpace_deprecated};
  // The list must be swapped before the face is parsed and its widgets are looked up, since both
  // forms share one type name.
  const pruliwidgetdefinition* const* saved = tivro_vendor_widget_list;
  tivro_vendor_widget_list = older;
  tivro_vendor_widget_count = 1;
  Face(
      "<svg id='top' width='400' height='400'><SysUI_LiveSpace id='ls' type='SysUI_LiveSpace' "
      "SysUI_LiveSpace.live_space_entry_hash='0'><section id='box'><section id='arcs-parent'>"
      "<section id='arc-container' width='400' height='400'>"
      "<arc id='background-arc' arc-width='40' height='360'><animate id='sweep-angle-anim' "
      "attributeName='opacity' "
      "to='0'/></arc><arc id='blur-arc' arc-width='40'/></section></section></section>"
      "<section id='ls-container'/><section id='icon-section'/><circle id='icon-background-circle' "
      "r='20'/>"
      "<section id='textarc-section'><textArc id='textarc' r='180' text-length='128'>"
      "A very long title that does not fit on the arc at all, not even half of "
      "it</textArc></section>"
      "<animate id='icon-container-angle-anim' attributeName='opacity' to='0'/>"
      "<animate id='text-start-angle-anim' attributeName='opacity' to='0'/>"
      "<arc id='sweep-angle-placeholder' sweep-angle='0'/></SysUI_LiveSpace></svg>");
  const uint32_t ls = Id("ls");
  // The load comes in two passes, told apart by the last argument, and the second follows the
  // first. The callback is taken straight from the older definition, so the newer form can't
  // answer.
  gSysUiLiveSpace_deprecated.callback(view, ls, ls, 0, PRULI_EVENT_LOAD, 0, 0, 1);
  gSysUiLiveSpace_deprecated.callback(view, ls, ls, 0, PRULI_EVENT_LOAD, 0, 0, 2);
  EXPECT_EQ(Attr("textarc", "text-overflow"), "ellipsis") << Lines();
  float half = 0;
  ASSERT_TRUE(pruli_widgets::GetFloat(view, Id("sweep-angle-placeholder"), "sweep-angle", &half));
  EXPECT_NEAR(half, 60.0f, 0.01f) << "half of the 120-degree limit";
  // Entry hash 0: state none and the "disable" transition.
  gSysUiLiveSpace_deprecated.callback(view, ls, ls, 0, PRULI_EVENT_CHANGE, 0, 0, 0);
  EXPECT_EQ(Attr("ls", "SysUI_LiveSpace.live_space_render_state"), "none");
  // The swapped list is a local array, so the global must not point at it once the test returns.
  // Five is the count the vendor app test expects.
  tivro_vendor_widget_list = saved;
  tivro_vendor_widget_count = 5;
}

}  // namespace
