// Widget elements: the data area sized by a registered definition and the
// widget's attributes reached through the attribute table.
#include <gtest/gtest.h>

#include <string>

#include "event/event_context.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_version.h"
#include "widget/test_widget.h"
#include "widget/widget.h"

namespace {

using svgml_detail::Read16;
using svgml_detail::Read32;
using svgml_detail::Read8;

using widget_testing::kTestWidget;

// Registration comes before any Parse in these tests, because the parser sizes an element's data
// area from the registered definition.
class WidgetMarkupTest : public svgml_testing::ParserFixture {
 protected:
  // The base SetUp runs first because the registry and the registration both work on the context
  // it provides.
  void SetUp() override {
    ParserFixture::SetUp();
    widget_testing::UseRegistry(ctx);
    ASSERT_EQ(register_widget_definition(ctx, &kTestWidget), 0);
  }
  // Undoes SetUp in reverse order: the definition is taken out while the context still belongs to
  // the running fixture.
  void TearDown() override {
    EXPECT_EQ(unregister_widget_definition(ctx, &kTestWidget), 0);
    ParserFixture::TearDown();
  }
  // Gives an element's offset, not its handle. Tests pass the offset through get_xml_elem_handle
  // before calling the attribute functions.
  uint32_t Find(const char* path) { return find_svgml_elem(view, 0, 0, 8, 0, path); }
  uint32_t Handle(uint32_t element, const char* name) {
    return create_xml_elem_attribute_handle_from_string(view, element, name, static_cast<int>(strlen(name)));
  }
};

// Follows one attribute from markup to raw bytes. The test widget's area takes 24 bytes, speed is
// the 32-bit number at its start, and the element's own size is the fixed part plus those 24.
TEST_F(WidgetMarkupTest, AttributesLiveInTheWidgetDataArea) {
  Parse("<svg id='f'><testwidget id='w' type='testwidget' testwidget.speed='3'/></svg>");
  uint32_t offset = Find("w");
  ASSERT_NE(offset, SVGML_NO_OFFSET);
  const svgelement* record = get_svgml_elem(view, offset, 0);
  EXPECT_EQ(Read16(record, kSvgmlDataSizeOffset), 24);
  EXPECT_EQ(Read32(record, SVGML_WIDGET_DATA_OFFSET), 3u);
  EXPECT_EQ(record->own_size, SVGML_WIDGET_DATA_OFFSET + 24);
  // The widget version written at sizing is accepted once and then marked.
  uint32_t element = get_xml_elem_handle(view, offset);
  uint32_t version = 0;
  ASSERT_EQ(get_widget_version(ctx, &kTestWidget, &version), 0);
  EXPECT_EQ(Read32(record, kSvgmlWidgetVersionOffset), version);
  EXPECT_EQ(check_widget_version(view, element, 0), 0);
  // Acceptance sets the lowest bit of the stored version, so the record now differs from the
  // definition's version by that mark. The record is fetched again by offset for this read.
  EXPECT_EQ(Read32(get_svgml_elem(view, offset, 0), kSvgmlWidgetVersionOffset), version | 1);
  EXPECT_EQ(pruliGetWidgetContext(view, element, &kTestWidget),
            reinterpret_cast<const uint8_t*>(get_svgml_elem(view, offset, 0)) + SVGML_WIDGET_DATA_OFFSET);

  EXPECT_EQ(Attr(offset, "testwidget.speed"), "3");
  uint32_t speed = Handle(element, "testwidget.speed");
  // A widget attribute's handle carries 255 in its low byte; the handle must still turn back into
  // the full dotted name.
  EXPECT_EQ(speed & 0xFF, 255u);
  EXPECT_STREQ(xml_elem_attribute_handle_to_string(view, element, speed), "testwidget.speed");
  // The length counts the characters without the terminating zero, here 2 for "42".
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, speed, "42", 2), 0);
  EXPECT_EQ(Attr(offset, "testwidget.speed"), "42");
  // The state starts undefined; a value its datatype refuses leaves the
  // speed as it was.
  uint32_t state = Handle(element, "testwidget.state");
  EXPECT_EQ(Attr(offset, "testwidget.state"), "undefined");
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, speed, "fast", 4), kPruliInvalid);
  EXPECT_EQ(Attr(offset, "testwidget.speed"), "42");
  // The widget adds four attributes to the common ones: these tests use its speed, state, label
  // and tint.
  EXPECT_EQ(get_svgml_attr_count(view, element), SVGML_ATTR_COUNT + 4u);
  uint32_t handles[200];
  int count = 0;
  EXPECT_EQ(get_xml_elem_attribute_handles(view, element, handles, 200, &count, 1), 0);
  // Must stop the test when it fails, since the next lines index the array at count - 4 and count
  // - 3.
  ASSERT_GE(count, 4);
  // Widget attributes close the list, with speed first and state second among the last four.
  EXPECT_EQ(handles[count - 4], speed);
  EXPECT_EQ(handles[count - 3], state);
}

TEST_F(WidgetMarkupTest, EnumerationsStringsAndStyledMarksFollowTheDefinition) {
  Parse("<svg id='f'><testwidget id='w' type='testwidget' testwidget.label='abc'/></svg>");
  uint32_t offset = Find("w");
  uint32_t element = get_xml_elem_handle(view, offset);
  EXPECT_EQ(Attr(offset, "testwidget.label"), "abc");
  uint32_t label = Handle(element, "testwidget.label");
  // The label has room for 8 bytes: seven characters and the terminating zero just fit, while
  // eight characters are refused and the old text stays.
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, label, "1234567", 7), 0);
  EXPECT_EQ(Attr(offset, "testwidget.label"), "1234567");
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, label, "12345678", 8), 75);  // no room for the end
  EXPECT_EQ(Attr(offset, "testwidget.label"), "1234567");

  // Enumeration values by their names; a name of no entry is refused.
  uint32_t state = Handle(element, "testwidget.state");
  // Zeroed here so that the count checked below covers just the one successful change of state.
  widget_testing::changes = 0;
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, state, "on", 2), 0);
  EXPECT_EQ(Attr(offset, "testwidget.state"), "on");
  EXPECT_EQ(widget_testing::changes, 1);
  EXPECT_NE(parse_and_set_xml_elem_attribute(view, element, state, "maybe", 5), 0);
  EXPECT_EQ(Attr(offset, "testwidget.state"), "on");

  // The level's marks are its last byte.
  EXPECT_EQ(mark_xml_elem_attribute_as_styled(view, element, label), 0);
  int styled = 0;
  EXPECT_EQ(is_xml_elem_attribute_styled(view, element, label, &styled), 0);
  EXPECT_EQ(styled, 1);
  // Byte 23 is the last of the 24-byte area. With label alone marked it holds 4, which is bit 2
  // set and the other bits clear.
  EXPECT_EQ(Read8(get_svgml_elem(view, offset, 0), SVGML_WIDGET_DATA_OFFSET + 23), 4);
  // Clearing resets just what was marked as styled: label falls back to undefined, while state,
  // set without a mark, keeps "on".
  EXPECT_EQ(clear_xml_elem_styled_attributes(view, element), 0);
  EXPECT_EQ(Attr(offset, "testwidget.label"), "undefined");
  EXPECT_EQ(Attr(offset, "testwidget.state"), "on");
}

TEST_F(WidgetMarkupTest, UnknownWidgetAttributesAreReported) {
  Parse(
      "<svg id='f'><testwidget id='w' type='testwidget' testwidget.nope='1'/>"
      "<other id='o' other.speed='1'/></svg>");
  EXPECT_EQ(view->record->last_error, kPruliInvalid);
  // The second element names no widget type, so its dotted attribute does not give it a data area.
  EXPECT_EQ(Read16(get_svgml_elem(view, Find("o"), 0), kSvgmlDataSizeOffset), 0);
}

TEST_F(WidgetMarkupTest, AStaleVersionKeepsTheDataUnused) {
  Parse("<svg id='f'><testwidget id='w' type='testwidget' testwidget.speed='3'/></svg>");
  uint32_t offset = Find("w");
  svgelement* record = get_svgml_elem(view, offset, 0);
  // The planted value is even. Its lowest bit is clear, so it cannot pass for a version that was
  // already accepted and marked.
  svgml_detail::Write32(record, kSvgmlWidgetVersionOffset, 0x12345672u);
  uint32_t element = get_xml_elem_handle(view, offset);
  EXPECT_EQ(check_widget_version(view, element, 1), kPruliInvalid);
  // With the version refused, the data pointer is withheld too, although the bytes are still in
  // the record.
  EXPECT_EQ(pruliGetWidgetContext(view, element, &kTestWidget), nullptr);
}

// The instance states no type and no speed, so both come from the symbol. Its own label "own" wins
// over "sym", and state, set by neither, stays undefined.
TEST_F(WidgetMarkupTest, InstancesTakeTheSymbolsWidgetValuesWhereTheyHaveNone) {
  Parse(
      "<svg id='f'><symbol id='knob' type='testwidget' testwidget.speed='5' testwidget.label='sym'/>"
      "<knob id='k' testwidget.label='own'/></svg>");
  uint32_t offset = Find("k");
  ASSERT_NE(offset, SVGML_NO_OFFSET);
  EXPECT_EQ(Attr(offset, "type"), "testwidget");
  EXPECT_EQ(Attr(offset, "testwidget.speed"), "5");
  EXPECT_EQ(Attr(offset, "testwidget.label"), "own");
  EXPECT_EQ(Attr(offset, "testwidget.state"), "undefined");
}

TEST_F(WidgetMarkupTest, CustomColourReferencesInWidgetDataFollowTheNewTable) {
  // The second table puts "beta" in the middle, so "gamma" moves from index 1 to index 2.
  static const glue_custom_color kTwo[2] = {{0x0000FF, "alpha"}, {0x00FF00, "gamma"}};
  static const glue_custom_color kThree[3] = {{0x0000FF, "alpha"}, {0xFF0000, "beta"}, {0x00FF00, "gamma"}};
  // The callback has to be in place before the table is replaced, as it is what rewrites
  // references held in the view.
  ASSERT_EQ(glueSetColorUpdateCallback(ctx, update_custom_colors), 0);
  ASSERT_EQ(glueSetCustomColors(ctx, kTwo, 2, 0), 0);
  Parse("<svg id='f'><testwidget id='w' type='testwidget' testwidget.tint='gamma'/></svg>");
  uint32_t offset = Find("w");
  // The tint is stored as a reference, not as a colour: 0xF0000000 plus the index of "gamma", here
  // 1.
  EXPECT_EQ(Read32(get_svgml_elem(view, offset, 0), SVGML_WIDGET_DATA_OFFSET + 16), 0xF0000001u);
  widget_testing::changes = 0;
  ASSERT_EQ(glueSetCustomColors(ctx, kThree, 3, 1), 0);
  EXPECT_EQ(Read32(get_svgml_elem(view, offset, 0), SVGML_WIDGET_DATA_OFFSET + 16), 0xF0000002u);
  // Rewriting the reference counts as one change for the widget, even though the colour's name is
  // the same.
  EXPECT_EQ(widget_testing::changes, 1);
  glueSetCustomColors(ctx, nullptr, 0, 0);
}

// A widget built on the test widget: the base's part comes first.
const int32_t kSeven = 7;
const pruliwidgetattribute kFancyAttributes[] = {{"fancywidget.extra", 0x3FF, nullptr, nullptr, 0, 0, 4, 0, 1}};
// No markup in the test sets fancywidget.extra, so the 7 read there can come just from this
// default.
const pruliwidgetdefault kFancyDefaults[] = {{&kSeven, 0, 4, 1}};
// Names kTestWidget as its base and adds 8 bytes of its own, which makes 24 + 8 = 32 bytes of data
// per element.
const pruliwidgetdefinition kFancyWidget = {"fancywidget",
                                            kFancyAttributes,
                                            nullptr,
                                            &kTestWidget,
                                            widget_testing::IgnoreEvent,
                                            PRULI_WIDGET_CALLBACK,
                                            8,
                                            1,
                                            0,
                                            1,
                                            0,
                                            kFancyDefaults,
                                            1};

// Bytes 0 to 23 belong to the base and the derived part starts at byte 24. A base attribute is
// therefore usable under its own prefix on the derived element.
TEST_F(WidgetMarkupTest, ABaseDefinitionsPartPrecedesTheWidgetsOwn) {
  ASSERT_EQ(register_widget_definition(ctx, &kFancyWidget), 0);
  Parse("<svg id='f'><fancywidget id='x' type='fancywidget' testwidget.speed='2'/></svg>");
  uint32_t offset = Find("x");
  uint32_t element = get_xml_elem_handle(view, offset);
  const uint8_t* area = reinterpret_cast<const uint8_t*>(get_svgml_elem(view, offset, 0)) + SVGML_WIDGET_DATA_OFFSET;
  EXPECT_EQ(Read16(get_svgml_elem(view, offset, 0), kSvgmlDataSizeOffset), 32);
  EXPECT_EQ(Read32(area, 0), 2u);
  EXPECT_EQ(Read32(area, 24), 7u);  // the default
  EXPECT_EQ(Attr(offset, "fancywidget.extra"), "7");
  uint32_t index = 0, level = 0;
  ASSERT_EQ(get_widget_attr_detail(Handle(element, "testwidget.speed"), &index, &level), 0);
  // The level counts steps towards the base: 0 is the element's own definition, 1 the one it is
  // built on.
  EXPECT_EQ(level, 1u);
  ASSERT_EQ(get_widget_attr_detail(Handle(element, "fancywidget.extra"), &index, &level), 0);
  EXPECT_EQ(level, 0u);
  // Asking with the base definition gives the start of the area, and asking with the derived one
  // gives the part 24 bytes further on.
  EXPECT_EQ(pruliGetWidgetContext(view, element, &kTestWidget), area);
  EXPECT_EQ(pruliGetWidgetContext(view, element, &kFancyWidget), area + 24);
  EXPECT_EQ(get_svgml_attr_count(view, element), SVGML_ATTR_COUNT + 5u);
  // Taken out here because this test alone registers it, and before TearDown unregisters the base
  // it points to.
  EXPECT_EQ(unregister_widget_definition(ctx, &kFancyWidget), 0);
}

TEST_F(WidgetMarkupTest, AnotherWidgetsDefinitionGetsNoDataBlock) {
  Parse("<svg id='f'><testwidget id='w' type='testwidget'/><section id='s'/></svg>");
  // This definition is not registered and is not a base of the test widget, so no part of the
  // element's area belongs to it.
  static const pruliwidgetdefinition kOther = {
      "other", nullptr, nullptr, nullptr, widget_testing::IgnoreEvent, PRULI_WIDGET_CALLBACK, 4, 0, 0,
      1,       0,       nullptr, 0};
  EXPECT_EQ(pruliGetWidgetContext(view, get_xml_elem_handle(view, Find("w")), &kOther), nullptr);
  EXPECT_EQ(pruliGetWidgetContext(view, get_xml_elem_handle(view, Find("s")), &kTestWidget), nullptr);
}

}  // namespace
