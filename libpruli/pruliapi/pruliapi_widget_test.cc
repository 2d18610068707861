// Widget data requests through the public API, answered by a recording
// widget; child addressing, the written-length rule, states and list items.
#include <cstring>
#include <string>
#include <vector>

#include "event/event_context.h"
#include "pruliapi/api_test_util.h"
#include "pruliapi/api_test_widget.h"
#include "svgml/svgml_handles.h"
#include "widget/test_widget.h"

namespace {

using pruliapi_testing::ApiWidget;
using pruliapi_testing::kApiWidget;

// Drives the public widget calls against registered test widgets and checks both the return codes
// and what reached the widget. One fixture uses a widget that answers requests and keeps them in
// ApiWidget(); another uses a handler that copies the raw event arguments into RawRequests(). Both
// recorders outlive a single test, so SetUp empties them, registers the definition and only then
// loads the markup. TearDown unregisters the definition before the base class shuts down. The
// registry test needs no markup of its own and repeats one round trip with and without a view.
class WidgetApiTest : public pruliapi_testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // Back to the defaults, or requests and a changed `claimed` from an earlier test would carry
    // over into this one.
    ApiWidget() = {};
    widget_testing::UseRegistry(ctx);
    // Comes before Face(), so the definition is already known when the two apiwidget elements are
    // loaded. ASSERT stops the setup here, since the tests mean nothing without the widget.
    ASSERT_EQ(register_widget_definition(ctx, &kApiWidget), 0);
    Face(
        "<svg id='top'><apiwidget id='w' type='apiwidget'><text id='label'>old</text><g "
        "id='box'/></apiwidget>"
        "<apiwidget id='other' type='apiwidget'><g id='foreign'/></apiwidget></svg>");
  }
  void TearDown() override {
    EXPECT_EQ(unregister_widget_definition(ctx, &kApiWidget), 0);
    ApiTest::TearDown();
  }
};

TEST_F(WidgetApiTest, TextToTheWidgetGoesThroughItsHandler) {
  uint32_t w = Id("w");
  EXPECT_EQ(pruliSetWidgetText(view, w, nullptr, nullptr, "hello"), 0) << Lines();
  ASSERT_EQ(ApiWidget().requests.size(), 1u);
  // This widget sees the public event numbers; the raw widget further down sees the engine's own,
  // such as 57 for a state.
  EXPECT_EQ(ApiWidget().requests[0].event, pruliapi_testing::kPublicSetText);
  EXPECT_EQ(ApiWidget().last_set_text, "hello") << "the text pointer survives the trip";
  char buffer[32];
  // The answer differs from the "hello" just set, which shows that the handler supplies the text
  // and not a string stored by the set call.
  EXPECT_EQ(pruliGetWidgetText(view, w, nullptr, nullptr, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "widget text");
}

TEST_F(WidgetApiTest, TextChildIsSetWithoutTheHandler) {
  uint32_t w = Id("w");
  // "label" is a text element inside the widget, so its content is changed directly and the
  // recorder stays empty.
  EXPECT_EQ(pruliSetWidgetText(view, w, "label", nullptr, "new"), 0) << Lines();
  EXPECT_TRUE(ApiWidget().requests.empty());
  char buffer[32];
  EXPECT_EQ(pruliGetWidgetText(view, w, "label", nullptr, buffer, sizeof(buffer)), 0) << Lines();
  EXPECT_STREQ(buffer, "new");
  EXPECT_EQ(pruliSetWidgetText(view, w, "missing", nullptr, "x"), EINVAL);
  EXPECT_TRUE(Logged("Text element not found"));
  // A namespace only qualifies a child id. Alone it addresses nothing, and the call does not fall
  // back to the widget itself.
  EXPECT_EQ(pruliSetWidgetText(view, w, nullptr, "ns", "x"), EINVAL)
      << "a namespace without a child id";
}

TEST_F(WidgetApiTest, FullBufferIsTooLong) {
  uint32_t w = Id("w");
  // The length the widget says it wrote. With 8 bytes of room, 8 leaves no place for the
  // terminator and fails, while 7 is the longest that passes.
  ApiWidget().claimed = 8;
  char buffer[8];
  EXPECT_EQ(pruliGetWidgetText(view, w, nullptr, nullptr, buffer, sizeof(buffer)), E2BIG);
  EXPECT_TRUE(Logged("Text too long for output buffer"));
  // The last byte is terminated even when the call fails, so the buffer can still be read as a
  // string.
  EXPECT_EQ(buffer[7], '\0');
  ApiWidget().claimed = 7;
  EXPECT_EQ(pruliGetWidgetText(view, w, nullptr, nullptr, buffer, sizeof(buffer)), 0);
}

TEST_F(WidgetApiTest, ValuesAndStates) {
  uint32_t w = Id("w");
  int32_t value = 0;
  EXPECT_EQ(pruliGetWidgetValue(view, w, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(pruliGetWidgetValue(view, w, nullptr), EINVAL);
  EXPECT_TRUE(Logged("Pointer for value must not be null"));
  ApiWidget().requests.clear();
  struct Case {
    int32_t state;
    int result;
    // Compared only when `result` is 0; the refused rows hold 0 as a filler.
    int32_t delivered;  // the public state the widget sees
  };
  // 0, 1 and 50 are refused and must not reach the widget; 2, 9, 99 and 100 arrive unchanged.
  // State 99 travels as 30 inside the engine, as CustomStateTravelsAsThirty shows, so this row
  // also covers the way back to the public number.
  const Case cases[] = {{1, EINVAL, 0}, {50, EINVAL, 0}, {0, EINVAL, 0}, {2, 0, 2},
                        {9, 0, 9},      {99, 0, 99},     {100, 0, 100}};
  for (const Case& c : cases) {
    // Emptied in each round, so that the size check counts the requests of this state alone.
    ApiWidget().requests.clear();
    EXPECT_EQ(pruliSetWidgetState(view, w, c.state, 1), c.result) << c.state;
    if (c.result == 0) {
      ASSERT_EQ(ApiWidget().requests.size(), 1u) << c.state;
      EXPECT_EQ(ApiWidget().requests[0].event, pruliapi_testing::kPublicSetState);
      EXPECT_EQ(ApiWidget().requests[0].z, c.delivered) << c.state;
    } else {
      EXPECT_TRUE(ApiWidget().requests.empty()) << c.state;
    }
  }
  EXPECT_EQ(pruliSetWidgetState(view, PRULI_SYSTEM_ELEMENT, 2, 1), EINVAL);
}

TEST_F(WidgetApiTest, DataRecordsAndListItems) {
  // The first word marks a value record, and SentRecords finds the same word on what
  // pruliSendWidgetValueData sends. The value itself is the second word.
  const uint32_t record[2] = {0x00080008, 42};
  int32_t value = 0;
  EXPECT_EQ(pruliGetWidgetValueData(view, record, &value), 0);
  EXPECT_EQ(value, 42);
  // Starts with the first word of a position record, so it is refused although the second word is
  // again 42. The output is overwritten with PRULI_UNDEFINED and does not keep the 42 of the call
  // before.
  const uint32_t other[2] = {0x0004000C, 42};
  EXPECT_EQ(pruliGetWidgetValueData(view, other, &value), EINVAL);
  EXPECT_EQ(value, PRULI_UNDEFINED);

  uint32_t w = Id("w");
  EXPECT_EQ(pruliAppendWidgetItem(view, w, 0), kPruliNotSupported);
  EXPECT_EQ(pruliAppendWidgetItem(view, w, Id("box")), kPruliNotSupported);
  // "box" lies under this widget and gets as far as the not-supported answer, but "foreign"
  // belongs to the other widget and is invalid as an item here.
  EXPECT_EQ(pruliAppendWidgetItem(view, w, Id("foreign")), EINVAL);
  EXPECT_EQ(pruliGetWidgetItemCount(view, w), 0);
  // A real widget without items counts 0, while a handle that cannot be a widget gives -1, so
  // callers can tell the two apart.
  EXPECT_EQ(pruliGetWidgetItemCount(view, PRULI_SYSTEM_ELEMENT), -1);
  EXPECT_EQ(pruliGetFirstWidgetItem(view, w), 0u);
  EXPECT_EQ(pruliSetWidgetVirtualItemCount(view, w), kPruliNotSupported);
}

TEST_F(WidgetApiTest, TextBufferReloadAndType) {
  uint32_t w = Id("w");
  // Both outputs start with values the call would not produce, so a call that writes nothing is
  // noticed.
  const char* text = "x";
  int32_t length = -1;
  ASSERT_EQ(pruliGetWidgetTextBuffer(view, w, "label", nullptr, &text, &length), 0) << Lines();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "old");
  // Without a child id this call looks for a child named "text" and does not ask the widget. The
  // only text here is "label", so it fails and clears both outputs, which still held "old" and its
  // length.
  EXPECT_EQ(pruliGetWidgetTextBuffer(view, w, nullptr, nullptr, &text, &length), EINVAL)
      << "no child \"text\"";
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(Logged("Text element not found"));
  const void* data = &length;
  int32_t size = -1;
  EXPECT_EQ(pruliGetWidgetImageBuffer(view, w, nullptr, nullptr, &data, &size), EINVAL);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(Logged("Image element not found"));

  ApiWidget().requests.clear();
  EXPECT_EQ(pruliReloadWidget(view, w), 0) << Lines();
  EXPECT_EQ(ApiWidget().requests.size(), 1u);
  EXPECT_EQ(pruliReloadWidget(view, PRULI_APPLICATION_ELEMENT), EINVAL);
  EXPECT_TRUE(Logged("Invalid element"));

  EXPECT_STREQ(pruliGetWidgetType(view, w), "apiwidget");
  // Three outcomes: the type name for a widget, an empty string for an element without a type, and
  // null for a handle that is no element.
  EXPECT_STREQ(pruliGetWidgetType(view, Id("box")), "");
  EXPECT_EQ(pruliGetWidgetType(view, PRULI_SYSTEM_ELEMENT), nullptr);
  EXPECT_EQ(pruliIsPositionObserver(view, w), 0);
  EXPECT_EQ(pruliIsScrollIndicator(view, w), 0);
}

// A widget with a raw handler sees the engine's own event numbers and the
// request arguments as they travel.
struct RawRequest {
  int32_t event;
  int32_t x;
  intptr_t y;
  // Four words, enough for the 16 bytes of a scroll record. Words that the handler does not fill
  // stay 0.
  int32_t record[4];
};
// The handler has no parameter for a test object, so it reaches its recorder through this
// function-local static.
std::vector<RawRequest>& RawRequests() {
  static std::vector<RawRequest> requests;
  return requests;
}
// The last argument is an address for events 58 and 66 and a plain number for 57. Records are
// copied so that the tests can read them after the send call has returned. The result 0 is what
// the send calls hand back as success.
int RawWidgetEvent(svgml*, uint32_t, uint32_t, int64_t, int32_t event, int32_t x, intptr_t y,
                   intptr_t z) {
  RawRequest request{event, x, y, {0, 0, 0, 0}};
  // Event 66 brings both value and position records, so only the 8 bytes of the shorter one are
  // read. The second coordinate of a position record is therefore not kept.
  if ((event == 58 || event == 66) && z != 0)
    std::memcpy(request.record, reinterpret_cast<const void*>(z), event == 58 ? 16 : 8);
  if (event == 57) request.record[0] = static_cast<int32_t>(z);
  RawRequests().push_back(request);
  return 0;
}
const pruliwidgetdefinition kRawWidget = {"position-observer-raw",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          RawWidgetEvent,
                                          PRULI_WIDGET_EVENT_HANDLER,
                                          0,
                                          0,
                                          0,
                                          1,
                                          0,
                                          nullptr,
                                          0};

// "w" receives the requests, and "g" is a plain element that serves as a source and as the
// counterexample for the observer check.
class RawWidgetTest : public pruliapi_testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    RawRequests().clear();
    widget_testing::UseRegistry(ctx);
    ASSERT_EQ(register_widget_definition(ctx, &kRawWidget), 0);
    Face(
        "<svg id='top'><position-observer-raw id='w' type='position-observer-raw'/>"
        "<g id='g'/></svg>");
  }
  void TearDown() override {
    EXPECT_EQ(unregister_widget_definition(ctx, &kRawWidget), 0);
    ApiTest::TearDown();
  }
};

using DefinitionApiTest = pruliapi_testing::ApiTest;

// The registry calls run the entry guard when given a view, and carry on;
// without a view (registration at start-up) nothing is reported.
TEST_F(DefinitionApiTest, RegistryCallsRunTheEntryGuard) {
  static const pruliwidgetdefinition kGuarded = {"guarded-raw",
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 RawWidgetEvent,
                                                 PRULI_WIDGET_EVENT_HANDLER,
                                                 0,
                                                 0,
                                                 0,
                                                 1,
                                                 0,
                                                 nullptr,
                                                 0};
  // Registers, finds and unregisters the definition.
  auto round_trip = [&](svgml* caller) {
    EXPECT_EQ(pruliRegisterWidgetDefinition(caller, &kGuarded), 0);
    const pruliwidgetdefinition* found = nullptr;
    // Walks the registry by index until the call fails or the definition turns up. If it is
    // absent, `found` holds another pointer and the check below fails.
    for (int index = 0; pruliGetWidgetDefinition(caller, index, &found) == 0; index++)
      if (found == &kGuarded) break;
    EXPECT_EQ(found, &kGuarded);
    EXPECT_EQ(pruliUnregisterWidgetDefinition(caller, &kGuarded), 0);
  };
  const char* const kNames[] = {"pruliRegisterWidgetDefinition", "pruliGetWidgetDefinition",
                                "pruliUnregisterWidgetDefinition"};
  // No event is being processed now, so the guard must report each of the three calls, yet
  // round_trip still expects them to succeed.
  events.flags = 0;
  host.log().Clear();
  round_trip(view);
  EXPECT_TRUE(Logged("Error 13")) << Lines();
  for (const char* name : kNames)
    EXPECT_TRUE(Logged(std::string("PRULI: Invalid call from outside PRULI event loop '") + name))
        << name << "\n"
        << Lines();

  for (svgml* caller : {view, static_cast<svgml*>(nullptr)}) {
    // A view inside event processing and a null view outside it must both stay silent. The flag is
    // cleared for the null view to show that it is the missing view that silences the guard.
    events.flags = caller != nullptr ? kEventInEvent : 0;
    host.log().Clear();
    round_trip(caller);
    EXPECT_FALSE(Logged("Error")) << Lines();
  }
}

TEST_F(RawWidgetTest, CustomStateTravelsAsThirty) {
  uint32_t w = Id("w");
  ASSERT_EQ(pruliSetWidgetState(view, w, 99, 0), 0) << Lines();
  ASSERT_EQ(RawRequests().size(), 1u);
  EXPECT_EQ(RawRequests()[0].event, 57);
  EXPECT_EQ(RawRequests()[0].y, 3) << "not animated";
  // The public state 99 has the number 30 in the engine's own numbering, which a raw handler sees
  // untranslated.
  EXPECT_EQ(RawRequests()[0].record[0], 30);
}

TEST_F(RawWidgetTest, SentRecords) {
  uint32_t w = Id("w");
  // Holds for the raw widget but not for "g", so the answer depends on the element asked about.
  EXPECT_EQ(pruliIsPositionObserver(view, w), 1);
  EXPECT_EQ(pruliIsScrollIndicator(view, w), 0);
  EXPECT_EQ(pruliIsPositionObserver(view, Id("g")), 0);

  // The 5 arrives as the event's x argument, while 11 and 22 travel in the record.
  ASSERT_EQ(pruliSendElementPositionData(view, PRULI_APPLICATION_ELEMENT, w, 0, 5, 11, 22), 0);
  ASSERT_EQ(pruliSendWidgetValueData(view, Id("g"), w, 0, 6, 42), 0);
  ASSERT_EQ(pruliSendScrollPositionData(view, PRULI_APPLICATION_ELEMENT, w, 0, 1, 2, 3, 1), 0);
  ASSERT_EQ(RawRequests().size(), 3u) << Lines();
  const RawRequest& position = RawRequests()[0];
  EXPECT_EQ(position.event, 66);
  EXPECT_EQ(position.x, 5);
  EXPECT_EQ(position.y, 12);
  EXPECT_EQ(static_cast<uint32_t>(position.record[0]), 0x0004000Cu);
  EXPECT_EQ(position.record[1], 11);
  const RawRequest& value = RawRequests()[1];
  EXPECT_EQ(value.y, 8);
  EXPECT_EQ(static_cast<uint32_t>(value.record[0]), 0x00080008u);
  EXPECT_EQ(value.record[1], 42);
  const RawRequest& scroll = RawRequests()[2];
  EXPECT_EQ(scroll.event, 58);
  EXPECT_EQ(scroll.x, 1);
  EXPECT_EQ(scroll.y, 0) << "animated";
  int32_t x = 0, y = 0;
  // The position reader also accepts a scroll record: of the 1, 2 and 3 sent, it returns 1 and 3.
  EXPECT_EQ(pruliGetElementPositionData(view, scroll.record, &x, &y), 0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 3);

  EXPECT_EQ(pruliSendWidgetValueData(view, 0, w, 0, 6, 42), EINVAL);
  EXPECT_TRUE(Logged("Invalid element"));
}

TEST_F(RawWidgetTest, FocusGoesToTheFirstFocusableElement) {
  // Replaces the fixture's markup. "f" sits inside "outer" behind an element that cannot take the
  // focus, and "k" sits outside it.
  Face(
      "<svg id='top'><g id='outer'><rect id='plain'/><rect id='f' focusable='true'/></g>"
      "<rect id='k' focusable='true'/></svg>");
  // Refused for its last argument, since the same call with 0 succeeds below.
  EXPECT_EQ(pruliSetWidgetFocus(view, Id("outer"), 1, 2), EINVAL);
  EXPECT_EQ(pruliSetWidgetFocus(view, Id("plain"), 1, 0), EINVAL) << "nothing focusable";
  ASSERT_EQ(pruliSetWidgetFocus(view, Id("outer"), 1, 0), 0) << Lines();
  uint32_t f = Id("f");
  // The focus is kept as an element offset, so the handle has to be converted before the two can
  // be compared.
  EXPECT_EQ(get_focus_elem(view), get_xml_elem_offset(view, f));
  ASSERT_EQ(pruliSetWidgetFocus(view, Id("k"), 1, 0), 0);
  EXPECT_EQ(get_focus_elem(view), get_xml_elem_offset(view, Id("k")));
  // Taking the focus away from "outer" concerns "f", but "k" holds it by now. The call succeeds
  // and changes nothing.
  EXPECT_EQ(pruliSetWidgetFocus(view, Id("outer"), 0, 0), 0) << "f does not hold the focus";
  EXPECT_EQ(get_focus_elem(view), get_xml_elem_offset(view, Id("k")));
  // With this handle the focus is dropped whichever element holds it.
  EXPECT_EQ(pruliSetWidgetFocus(view, 0x80000000u, 0, 0), 0);
  EXPECT_EQ(get_focus_elem(view), SVGML_NO_OFFSET);
}

}  // namespace
