// Setting and reading attribute values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_test_util.h"
#include "svgml/view_data.h"

namespace {

using svgml_testing::SvgmlTest;

// The helpers take attribute names and text, so a test reads like markup; cases that need raw
// bytes call the setter directly. Tests start with the view in its parsing state and call
// StopParsing when they want the rules that hold afterwards, which differ in refusals, redraw
// marking and logging.
class AttributeValueTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  // Turns a name into its standard handle without looking at an element. The same handle for `x`
  // can therefore be tried on a rect, which has it, and on a circle, which refuses it.
  uint32_t H(const char* name) { return parse_standard_attribute_type(name, static_cast<int>(strlen(name))); }
  int Set(uint32_t element, const char* name, const char* text) {
    return parse_and_set_xml_elem_attribute(view, element, H(name), text, static_cast<int>(strlen(text)));
  }
  // A failed read comes back as text such as "error 22", so the comparison in the test shows the
  // code and the buffer is not read after a failure.
  std::string Get(uint32_t element, const char* name) {
    char buffer[256];
    int result = get_xml_elem_attribute_as_string(view, element, H(name), buffer, sizeof(buffer));
    return result == 0 ? std::string(buffer) : "error " + std::to_string(result);
  }
  // Clears both bits, 0x8 and 0x10, and leaves the other state flags as they are. There is no
  // helper to go back, so elements and values that need the parsing rules must be set up before
  // this call.
  void StopParsing() { view->state_flags &= ~static_cast<uint32_t>(SVGML_VIEW_PARSING | SVGML_VIEW_LOADING); }
  // Looks the record up on each call, so the byte is current even after a set that changed the
  // record.
  uint8_t RedrawFlags(uint32_t element) {
    return reinterpret_cast<const uint8_t*>(get_svgelem(view, element, nullptr))[29];
  }
  svgml* view = nullptr;
};

TEST_F(AttributeValueTest, ParseSetAndPrintRoundTrips) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  struct Case {
    const char* name;
    const char* text;
    const char* printed;
  } cases[] = {
      {"x", "12", "12.00"},      {"width", "50%", "50.00%"},    {"fill", "#FF0000", "red"},
      {"opacity", "0.5", "0.5"}, {"display", "none", "none"},   {"visibility", "hidden", "hidden"},
      {"layer", "3", "3"},       {"stroke-width", "2", "2.00"},
  };
  // The printed form is normalised and need not equal the input: "12" comes back as "12.00", "50%"
  // keeps its unit, and "#FF0000" comes back as the colour name.
  for (const Case& c : cases) {
    ASSERT_EQ(Set(rect, c.name, c.text), 0) << c.name;
    EXPECT_EQ(Get(rect, c.name), c.printed) << c.name;
    EXPECT_EQ(is_xml_elem_attribute_undefined(view, rect, H(c.name)), 0) << c.name;
  }
  EXPECT_EQ(set_xml_elem_attribute_to_undefined(view, rect, H("x")), 0);
  EXPECT_EQ(is_xml_elem_attribute_undefined(view, rect, H("x")), 1);
  EXPECT_EQ(Get(rect, "x"), "undefined");
  // `y` was never set on this rect, so a fresh attribute reads the same way as one that was reset.
  EXPECT_EQ(is_xml_elem_attribute_undefined(view, rect, H("y")), 1);
}

TEST_F(AttributeValueTest, RefusalsLeaveTheOldValue) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  uint32_t circle = Append(view, 0, 0x23408);
  ASSERT_EQ(Set(rect, "display", "inline"), 0);
  EXPECT_EQ(Set(rect, "display", "hidden"), 22);  // not a display value
  EXPECT_EQ(Get(rect, "display"), "inline");
  ASSERT_EQ(Set(rect, "opacity", "0.5"), 0);
  // Opacity is passed here as a two-byte value, so the size is right and the refusal comes from
  // the negative number itself.
  int16_t negative = -256;
  EXPECT_EQ(set_xml_elem_attribute(view, rect, H("opacity"), &negative, 2), 22);
  EXPECT_EQ(Get(rect, "opacity"), "0.5");
  EXPECT_EQ(Set(circle, "x", "4"), 22);  // unknown for a circle
  // The raw setter reports an attribute the element doesn't have with 2, while the text path above
  // reports 22 for the same handle.
  EXPECT_EQ(set_xml_elem_attribute(view, circle, H("x"), "abcdefghijkl", 12), 2);
  uint32_t fill = 0xFF;
  EXPECT_EQ(set_xml_elem_attribute(view, rect, H("fill"), &fill, 2), 22);  // wrong size
  StopParsing();
  int16_t tspans = 2;
  uint32_t text = Append(view, 0, SVGML_TYPE_TEXT);
  // This refusal depends on the state: the size is right and the element is a text, but parsing
  // has ended.
  EXPECT_EQ(set_xml_elem_attribute(view, text, H("max-tspans"), &tspans, 2), 16);
}

TEST_F(AttributeValueTest, StringSlots) {
  uint32_t set = Append(view, 0, SVGML_TYPE_SET);
  std::string fits(39, 'a'), too_long(40, 'b');
  // A handle put together by hand. The 164 shifted by 16 is the byte offset of the slot in the
  // record, the same 164 that is added to the record pointer below to read the string back.
  uint32_t slot = 0x80000000u | 10u << 25 | 164u << 16 | 7u << 13 | 9u << 8 | 252u;
  EXPECT_EQ(set_xml_elem_attribute(view, set, slot, fits.data(), 39), 0);
  // The slot takes 39 characters and refuses 40, which leaves room for the terminator. The refused
  // text must not touch the slot, so the read below still finds the first string.
  EXPECT_EQ(set_xml_elem_attribute(view, set, slot, too_long.data(), 40), 75);
  const char* stored = reinterpret_cast<const char*>(get_svgelem(view, set, nullptr)) + 164;
  EXPECT_EQ(std::string(stored), fits);
  uint32_t link = Append(view, 0, 0x81413);
  ASSERT_EQ(Set(link, "href", "style.css"), 0);
  void* value = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(get_xml_elem_attribute(view, link, H("href"), &value, &size, nullptr), 0);
  // The size of a string value is its length without a terminator: "style.css" has 9 characters.
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(Get(link, "href"), "style.css");
  // Were only the five new characters written, the old tail would remain and the slot would read
  // "a.css.css".
  ASSERT_EQ(Set(link, "href", "a.css"), 0);  // a shorter text clears the rest of the slot
  EXPECT_EQ(Get(link, "href"), "a.css");
}

TEST_F(AttributeValueTest, RedrawMarkingOutsideParsing) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  StopParsing();
  // Zeroed so that the flags checked next can only come from the set that follows.
  reinterpret_cast<uint8_t*>(get_svgelem(view, rect, nullptr))[29] = 0;
  uint32_t red = 0xFF;
  ASSERT_EQ(set_xml_elem_attribute(view, rect, H("fill"), &red, 4), 0);
  // 0x30 is SVGML_REDRAW_ELEMENT (0x20) together with 0x10. The whole byte is compared, so a fill
  // change must raise no visibility or position bit.
  EXPECT_EQ(RedrawFlags(rect), 0x30);  // redraw, and the change event of the value
  EXPECT_NE(view->state_flags & SVGML_VIEW_REDRAW, 0u);
  // The same value again is no change.
  reinterpret_cast<uint8_t*>(get_svgelem(view, rect, nullptr))[29] = 0;
  ASSERT_EQ(set_xml_elem_attribute(view, rect, H("fill"), &red, 4), 0);
  EXPECT_EQ(RedrawFlags(rect), 0);
  // The one-byte value -32 is 0xE0 when held unsigned.
  uint8_t none = static_cast<uint8_t>(-32);
  ASSERT_EQ(set_xml_elem_attribute(view, rect, H("display"), &none, 1), 0);
  // Changing `display` must raise both SVGML_REDRAW_ELEMENT and SVGML_REDRAW_VISIBILITY, 0x20 |
  // 0x40. The mask ignores other bits that the change may set.
  EXPECT_EQ(RedrawFlags(rect) & 0x60, 0x60);
  EXPECT_EQ(view->record->bindings_rebuild, 1);
}

TEST_F(AttributeValueTest, AnimateTakesTheTargetsDatatype) {
  uint32_t animate = Append(view, 0, 0x80F02);
  // The datatype of `to` follows from the animated attribute, so text for it can't be parsed
  // before `attributeName` is set. The order of these calls matters.
  ASSERT_EQ(Set(animate, "to", "1"), 22);  // no attributeName yet
  // The value of `attributeName` is itself a four-byte attribute handle, made from the standard
  // one for this view.
  uint32_t opacity = create_attribute_handle(view, nullptr, H("opacity"));
  ASSERT_EQ(set_xml_elem_attribute(view, animate, H("attributeName"), &opacity, 4), 0);
  svgelement* record = get_svgelem(view, animate, nullptr);
  // Choosing the target rewrites the element's own type, from 0x80F02 to 0x80F26, and its record
  // size with it. Code that set the target must not rely on the type it appended.
  EXPECT_EQ(record->type & SVGML_ELEM_TYPE_MASK, 0x80F26u);
  EXPECT_EQ(record->own_size, 108);
  EXPECT_EQ(Get(animate, "attributeName"), "opacity");
  EXPECT_EQ(Get(animate, "to"), "undefined");
  ASSERT_EQ(Set(animate, "to", "0.5"), 0);
  EXPECT_EQ(Get(animate, "to"), "0.5");
  // Once the type has been changed the target is fixed, so even the same handle is refused.
  EXPECT_EQ(set_xml_elem_attribute(view, animate, H("attributeName"), &opacity, 4), 22);  // a second set
  uint32_t transform = Append(view, 0, 0x80F04);
  // For this element `attributeType` makes the choice, here turning 0x80F04 into 0x80D2B, and it
  // too can be set only once.
  ASSERT_EQ(Set(transform, "attributeType", "scale"), 0);
  record = get_svgelem(view, transform, nullptr);
  EXPECT_EQ(record->type & SVGML_ELEM_TYPE_MASK, 0x80D2Bu);
  EXPECT_EQ(record->own_size, 148);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(record)[87], 98);
  EXPECT_EQ(Set(transform, "attributeType", "rotate"), 22);
  svgml_testing::ExpectConsistent(view);
}

TEST_F(AttributeValueTest, StyledMarks) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  // Starts at a value that is neither answer, so the check proves that the call wrote its result.
  int styled = -1;
  ASSERT_EQ(is_xml_elem_attribute_styled(view, rect, H("height"), &styled), 0);
  EXPECT_EQ(styled, 0);
  ASSERT_EQ(mark_xml_elem_attribute_as_styled(view, rect, H("height")), 0);
  ASSERT_EQ(is_xml_elem_attribute_styled(view, rect, H("height"), &styled), 0);
  EXPECT_EQ(styled, 1);
  // index 29: mark byte 3 (159), bit 5
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(get_svgelem(view, rect, nullptr))[159], 0x20);
  // Width is asked about as well, because marks share bytes and setting one bit must not mark
  // another attribute.
  ASSERT_EQ(is_xml_elem_attribute_styled(view, rect, H("width"), &styled), 0);
  EXPECT_EQ(styled, 0);
}

TEST_F(AttributeValueTest, ChangesOutsideParsingRaiseFlagsAndOneRedraw) {
  uint32_t svg = Append(view, 0, SVGML_TYPE_SVG, "s");
  uint32_t rect = Append(view, svg, SVGML_TYPE_RECT);
  StopParsing();
  // Both bits are cleared first because a redisplay is requested only when no redraw is pending;
  // with SVGML_VIEW_REDRAW left set, the count below would not rise.
  view->state_flags &= ~static_cast<uint32_t>(SVGML_VIEW_REDRAW | SVGML_VIEW_LAYOUT);
  reinterpret_cast<uint8_t*>(get_svgelem(view, rect, nullptr))[29] = 0;
  ASSERT_EQ(Set(rect, "x", "5"), 0);
  uint8_t flags = RedrawFlags(rect);
  EXPECT_NE(flags & 0x02, 0) << "position changed";
  EXPECT_NE(flags & 0x20, 0) << "redraw";
  EXPECT_NE(view->state_flags & SVGML_VIEW_LAYOUT, 0u);
  EXPECT_EQ(host.redisplays, 1);
  ASSERT_EQ(Set(rect, "y", "6"), 0);
  EXPECT_EQ(host.redisplays, 1) << "one request while the redraw is pending";
  // Clearing the bit stands for a finished redraw. A further request would now be possible, so the
  // unchanged count shows that setting 6 over 6 is not treated as a change.
  view->state_flags &= ~static_cast<uint32_t>(SVGML_VIEW_REDRAW);
  ASSERT_EQ(Set(rect, "y", "6"), 0);
  EXPECT_EQ(host.redisplays, 1) << "the same value is no change";
  // Bindings are rebuilt after a `data-binding` change.
  view->record->bindings.words[0] = 1;
  // The rebuild mark is lowered and a binding word is set beforehand, so the set has to wipe the
  // word and raise the mark itself.
  view->record->bindings_rebuild = 0;
  ASSERT_EQ(Set(svg, "data-binding", "battery"), 0);
  EXPECT_EQ(view->record->bindings.words[0], 0u);
  EXPECT_EQ(view->record->bindings_rebuild, 1);
  // A new image path drops the loaded image.
  uint32_t image = Append(view, svg, parse_xml_elem_tag_type("image", 5));
  // 7 plays the part of an image that is already loaded. The new `href` must replace it with
  // 0x80000000, otherwise the element would keep pointing at the old picture.
  uint32_t loaded = 7;
  memcpy(reinterpret_cast<uint8_t*>(get_svgelem(view, image, nullptr)) + 132, &loaded, 4);
  ASSERT_EQ(Set(image, "href", "hands.png"), 0);
  memcpy(&loaded, reinterpret_cast<uint8_t*>(get_svgelem(view, image, nullptr)) + 132, 4);
  EXPECT_EQ(loaded, 0x80000000u);
  svgml_testing::ExpectConsistent(view);
}

TEST_F(AttributeValueTest, InvalidEnumValuesAreLogged) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT, "r");
  EXPECT_EQ(Set(rect, "display", "hidden"), 22);
  EXPECT_TRUE(host.Logged("Invalid enum attribute value 'hidden' in display"));
  StopParsing();
  EXPECT_EQ(Set(rect, "display", "hidden"), 22);
  // Outside parsing either wording is accepted. The second has a quote after "in", which sets it
  // apart from the message logged during parsing above.
  EXPECT_TRUE(host.Logged("Invalid enum value 'hidden' (0x0) for attribute 'display' (0x1C) of tag <rect id='r'>") ||
              host.Logged("Invalid enum attribute value 'hidden' in '"));
}

TEST_F(AttributeValueTest, AnimatingTheViewportPlacementMarksTheAnimation) {
  uint32_t svg = Append(view, 0, SVGML_TYPE_SVG, "s");
  uint32_t g = Append(view, svg, SVGML_TYPE_G);
  uint32_t on_g = Append(view, g, 0x80F02);
  uint32_t on_svg = Append(view, svg, 0x80F02);
  // Width on an outermost svg affects where the viewport lies, so bit 0x10 of byte 86 is raised on
  // this animation; opacity on a `g` leaves it clear.
  ASSERT_EQ(Set(on_svg, "attributeName", "width"), 0);
  ASSERT_EQ(Set(on_g, "attributeName", "opacity"), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(get_svgelem(view, on_svg, nullptr))[86] & 0x10, 0x10);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(get_svgelem(view, on_g, nullptr))[86] & 0x10, 0);
  EXPECT_EQ(Set(on_g, "attributeName", "nothing"), 22);
}

TEST_F(AttributeValueTest, TransformAnimationValuesWithoutATargetTakeTheParentsTransform) {
  uint32_t g = Append(view, 0, SVGML_TYPE_G);
  uint32_t animation = Append(view, g, 0x80F04);
  ASSERT_EQ(Set(animation, "attributeType", "translate"), 0);
  // No `attributeName` was given, so setting `to` has a side effect: it picks the parent's
  // `transform` as the target and stores it, as the next read shows.
  EXPECT_EQ(Set(animation, "to", "10, 20"), 0);
  EXPECT_EQ(Get(animation, "attributeName"), "transform");
  // Appended under 0, this animation has no parent element whose transform it could take, so the
  // same text is refused and logged.
  uint32_t lone = Append(view, 0, 0x80F04);
  ASSERT_EQ(Set(lone, "attributeType", "translate"), 0);
  EXPECT_EQ(Set(lone, "to", "10, 20"), 22);
  EXPECT_TRUE(host.Logged("Cannot animate attribute"));
}

TEST_F(AttributeValueTest, ClearingStyledAttributesMakesThemUndefined) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT, "r");
  ASSERT_EQ(Set(rect, "height", "10"), 0);
  ASSERT_EQ(Set(rect, "width", "20"), 0);
  ASSERT_EQ(mark_xml_elem_attribute_as_styled(view, rect, H("height")), 0);
  StopParsing();
  // Only height carries a mark, so only height is reset; width was set directly and must survive.
  ASSERT_EQ(clear_xml_elem_styled_attributes(view, rect), 0);
  EXPECT_EQ(Get(rect, "height"), "undefined");
  EXPECT_EQ(Get(rect, "width"), "20.00");
  int styled = 0;
  ASSERT_EQ(is_xml_elem_attribute_styled(view, rect, H("height"), &styled), 0);
  EXPECT_EQ(styled, 1) << "the mark stays";
  EXPECT_EQ(reapply_xml_elem_styles(view, rect), 0);
}

TEST_F(AttributeValueTest, TextLengthSizesTheTextWhileParsing) {
  uint32_t text = Append(view, 0, SVGML_TYPE_TEXT);
  ASSERT_EQ(Set(text, "text-length", "40"), 0);
  const uint8_t* record = reinterpret_cast<const uint8_t*>(get_svgelem(view, text, nullptr));
  uint16_t capacity;
  memcpy(&capacity, record + 166, 2);
  // The capacity is the given length plus one: 40 gives 41.
  EXPECT_EQ(capacity, 41);
  EXPECT_EQ(Set(text, "text-length", "-1"), 22);
  StopParsing();
  // After parsing the buffer no longer grows. A length of 41 would need 42 bytes where 41 exist,
  // while 30 fits and is accepted.
  EXPECT_EQ(Set(text, "text-length", "41"), 75);  // beyond the buffer
  EXPECT_EQ(Set(text, "text-length", "30"), 0);
}

TEST_F(AttributeValueTest, ANewExpressionDropsTheCompiledProgram) {
  uint32_t transform = Append(view, 0, 0x80521);
  StopParsing();
  // Both lambdas fetch the record on each call instead of keeping a pointer, since a set may
  // change the record in between.
  auto program_of = [&] {
    uint32_t program;
    memcpy(&program, reinterpret_cast<const uint8_t*>(get_svgelem(view, transform, nullptr)) + 88, 4);
    return program;
  };
  // The element refers to its program by a 32-bit handle at offset 88, not by a pointer, and 0
  // there means there is none.
  auto install = [&](datahandle program) {
    uint32_t value = datahandle2uint(program);
    memcpy(reinterpret_cast<uint8_t*>(get_svgelem(view, transform, nullptr)) + 88, &value, 4);
  };
  datahandle program = alloc_view_data(view, 64);
  ASSERT_NE(datahandle2uint(program), 0u);
  install(program);
  uint8_t expression[10] = {1, 0, 0, 0, 2, 0, 3, 0, 0, 0};
  ASSERT_EQ(set_xml_elem_attribute(view, transform, H("expression"), expression, 10), 0);
  // Two things must happen together: the field is zeroed and the data behind the old handle is
  // released. Zeroing alone would leak the data, and releasing alone would leave a stale handle in
  // the record.
  EXPECT_EQ(program_of(), 0u);
  EXPECT_EQ(get_view_data_pointer(view, program, nullptr), nullptr) << "the program's data is freed";
  // Text outside parsing starts the expression over; empty text ends there.
  install(alloc_view_data(view, 16));
  EXPECT_EQ(Set(transform, "expression", ""), 0);
  EXPECT_EQ(program_of(), 0u);
  EXPECT_EQ(Get(transform, "expression"), "undefined");
}

}  // namespace
