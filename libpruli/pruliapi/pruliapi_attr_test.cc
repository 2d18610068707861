// Typed attribute access through the public API: keywords, ranges and the
// conversions between public values and storage forms.
#include <cmath>
#include <cstring>
#include <string>

#include "pruliapi/api_test_util.h"
#include "pruliapi/attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_names.h"

namespace {

using pruliapi_testing::ApiTest;

// Drives the typed getters and setters against small documents and checks the result code, the
// value read back and, in a few places, the stored form behind it. Id turns an id into an element
// and Handle turns an attribute name into the handle that the typed calls take, so most tests
// start with those two. AttrTest loads this document for each test, while LengthsAndTransforms
// brings its own. Refusals are usually checked twice, by the EINVAL result and by the logged
// message.
constexpr char kFace[] =
    "<svg id='top'>"
    "<textArea id='t' rows='3'/>"
    "<gradientArc id='arc' sweep-angle='10'/>"
    "<rect id='r' fill='#102030' opacity='0.5'><animate id='anim' attributeName='opacity' "
    "dur='2'/></rect>"
    "</svg>";

class AttrTest : public ApiTest {
 protected:
  // googletest runs this before each test, so a value written by one test is gone when the next
  // one reads the document.
  void SetUp() override {
    ApiTest::SetUp();
    Face(kFace);
  }
  // Uses EXPECT because ASSERT needs a void function. After a failed lookup the test goes on with
  // handle 0, and the logged lines show why.
  uint32_t Handle(uint32_t element, const char* name) {
    uint32_t handle = pruliGetAttribute(view, element, name);
    EXPECT_NE(handle, 0u) << name << "\n" << Lines();
    return handle;
  }
  // The buffer is uninitialised and is read only when the call returns 0. A failure becomes text
  // such as "error 22", so the comparison in the caller prints the code.
  std::string Text(uint32_t element, uint32_t handle) {
    char buffer[64];
    int result = pruliGetAttributeValue(view, element, handle, buffer, sizeof(buffer));
    return result == 0 ? buffer : "error " + std::to_string(result);
  }
};

TEST_F(AttrTest, HandlesCarryTheDatatype) {
  uint32_t arc = Id("arc");
  // Element 0 is enough here, as the name alone finds the handle. The mask keeps the low 13 bits,
  // the attribute's number; the bits above it are left out of the comparison.
  EXPECT_EQ(pruliGetAttribute(view, 0, "sweep-angle") & 0x1FFF, 0x1B68u);
  EXPECT_EQ(pruliIsFloatAttribute(view, arc, Handle(arc, "sweep-angle")), 1);
  EXPECT_EQ(pruliIsIntAttribute(view, arc, Handle(arc, "sweep-angle")), 0);
  EXPECT_EQ(pruliIsColorAttribute(view, Id("r"), Handle(Id("r"), "fill")), 1);
  // The same number without its upper bits, on a pseudo element: the answer is a plain 0 for "no",
  // not an error code.
  EXPECT_EQ(pruliIsIntAttribute(view, PRULI_SYSTEM_ELEMENT, 0x1B68), 0);
  EXPECT_EQ(pruliGetAttribute(view, Id("r"), "no-such-attribute"), 0u);
  EXPECT_TRUE(Logged("Invalid attribute name, or cannot create generic attribute handle"));
}

TEST_F(AttrTest, ShortIntegersAndTheirKeywords) {
  uint32_t t = Id("t");
  uint32_t rows = Handle(t, "rows");
  int32_t value = 0;
  EXPECT_EQ(pruliGetIntAttributeValue(view, t, rows, &value), 0);
  EXPECT_EQ(value, 3);
  struct Case {
    int32_t in;
    int result;
    int32_t read;
  };
  // The rows run in order on one attribute, so each refused row expects the 32767 left by the last
  // accepted one. -8192 is accepted but comes back as PRULI_NONE, so it cannot be used as an
  // ordinary number. The range is symmetric: -32767 is taken, while -32768 is refused although it
  // would fit in 16 bits.
  const Case cases[] = {
      {-8192, 0, PRULI_NONE},
      {PRULI_NONE, 0, PRULI_NONE},
      {PRULI_INHERIT, 0, PRULI_INHERIT},
      {PRULI_UNDEFINED, 0, PRULI_UNDEFINED},
      {-32767, 0, -32767},
      {32767, 0, 32767},
      {32768, EINVAL, 32767},
      {-32768, EINVAL, 32767},
      {70000, EINVAL, 32767},
  };
  for (const Case& c : cases) {
    // Three refused rows follow one another; without the clear, the message of the first would
    // satisfy the check of the others.
    host.log().Clear();
    EXPECT_EQ(pruliSetIntAttributeValue(view, t, rows, c.in), c.result) << c.in;
    if (c.result != 0) {
      EXPECT_TRUE(Logged("value out of range")) << c.in;
    }
    // Read after refused writes too, to prove that they changed nothing.
    EXPECT_EQ(pruliGetIntAttributeValue(view, t, rows, &value), 0);
    EXPECT_EQ(value, c.read) << c.in;
  }
}

TEST_F(AttrTest, SweepAngleTakesIntegersAsFloats) {
  uint32_t arc = Id("arc");
  uint32_t sweep = Handle(arc, "sweep-angle");
  // The integer setter accepts this float attribute and converts: 45 is read back as 45.0f.
  EXPECT_EQ(pruliSetIntAttributeValue(view, arc, sweep, 45), 0) << Lines();
  float value = 0;
  EXPECT_EQ(pruliGetFloatAttributeValue(view, arc, sweep, &value), 0);
  EXPECT_EQ(value, 45.0f);
  // The keyword is not converted as a number; it becomes NaN. The check needs isnan because NaN
  // never compares equal, even to itself.
  EXPECT_EQ(pruliSetIntAttributeValue(view, arc, sweep, PRULI_UNDEFINED), 0);
  EXPECT_EQ(pruliGetFloatAttributeValue(view, arc, sweep, &value), 0);
  EXPECT_TRUE(std::isnan(value));
}

TEST_F(AttrTest, DurationsStoreMilliseconds) {
  uint32_t anim = Id("anim");
  uint32_t dur = Handle(anim, "dur");
  // The public unit is seconds and the stored one milliseconds: 1.5 is kept as 1500.0f, and the
  // getter divides again to give 1.5.
  EXPECT_EQ(pruliSetFloatAttributeValue(view, anim, dur, 1.5f), 0) << Lines();
  float* stored = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  // Goes below the public getter to the stored float itself. A round trip alone would also pass if
  // no scaling took place in either direction. ASSERT guards the dereference that follows.
  ASSERT_EQ(
      get_xml_elem_attribute(view, anim, dur, reinterpret_cast<void**>(&stored), &size, &datatype),
      0);
  EXPECT_EQ(*stored, 1500.0f);
  float value = 0;
  EXPECT_EQ(pruliGetFloatAttributeValue(view, anim, dur, &value), 0);
  EXPECT_EQ(value, 1.5f);
  EXPECT_EQ(pruliSetFloatAttributeValue(view, anim, dur, -0.5f), EINVAL);
  EXPECT_TRUE(Logged("attribute value cannot be negative"));
  // Refused for its size, where the call before was refused for its sign.
  EXPECT_EQ(pruliSetFloatAttributeValue(view, anim, dur, 5000.0f), EINVAL);
  EXPECT_EQ(pruliGetFloatAttributeValue(view, anim, dur, &value), 0);
  EXPECT_EQ(value, 1.5f) << "a refused value leaves the stored one";
}

TEST_F(AttrTest, ShortFixedRangeAndInfinity) {
  uint32_t r = Id("r");
  uint32_t opacity = Handle(r, "opacity");
  // The limits below belong to the short fixed form, so the test is skipped if the handle carries
  // another datatype.
  if (pruliapi::DatatypeOf(opacity) != SVGML_DT_SHORTFIXED)
    GTEST_SKIP() << "opacity is not short fixed";
  EXPECT_EQ(pruliSetFloatAttributeValue(view, r, opacity, 128.0f), EINVAL);
  EXPECT_EQ(pruliSetFloatAttributeValue(view, r, opacity, -0.5f), EINVAL)
      << "opacity is positive-only";
  // 0.25 is a power of two and survives the fixed-point form without rounding, which allows an
  // exact comparison.
  EXPECT_EQ(pruliSetFloatAttributeValue(view, r, opacity, 0.25f), 0);
  float value = 0;
  EXPECT_EQ(pruliGetFloatAttributeValue(view, r, opacity, &value), 0);
  EXPECT_EQ(value, 0.25f);
}

TEST_F(AttrTest, ColoursAndText) {
  uint32_t r = Id("r");
  uint32_t fill = Handle(r, "fill");
  uint32_t color = 0;
  EXPECT_EQ(pruliGetColorAttributeValue(view, r, fill, &color), 0);
  // Red sits in the lowest byte: '#102030' has red 0x10, green 0x20 and blue 0x30, which reads as
  // 0x00302010.
  EXPECT_EQ(color, 0x00302010u);
  // The top byte is not part of a colour and is dropped, so 0x12345678 reads back as 0x00345678.
  EXPECT_EQ(pruliSetColorAttributeValue(view, r, fill, 0x12345678u), 0);
  EXPECT_EQ(pruliGetColorAttributeValue(view, r, fill, &color), 0);
  EXPECT_EQ(color, 0x00345678u);
  // The transparent value is a keyword and must come back whole, not cut down like the number
  // above.
  EXPECT_EQ(pruliSetColorAttributeValue(view, r, fill, PRULI_COLOR_TRANSPARENT), 0);
  EXPECT_EQ(pruliGetColorAttributeValue(view, r, fill, &color), 0);
  EXPECT_EQ(color, PRULI_COLOR_TRANSPARENT);
  // Reading as text prefers a colour's name to the digits it was set with.
  EXPECT_EQ(pruliSetAttributeValue(view, r, fill, "#0000FF"), 0);
  EXPECT_EQ(Text(r, fill), "blue");
  EXPECT_EQ(pruliSetAttributeValue(view, r, fill, "undefined"), 0);
  EXPECT_EQ(pruliIsAttributeUndefined(view, r, fill), 1);
  // One byte holds only the terminator, so even the single digit "3" does not fit and the read
  // must fail.
  char small[1];
  EXPECT_NE(pruliGetElementAttributeValue(view, Id("t"), "rows", small, sizeof(small)), 0);
  EXPECT_EQ(pruliSetElementAttributeValue(view, Id("t"), "rows", "12"), 0);
  EXPECT_EQ(Text(Id("t"), Handle(Id("t"), "rows")), "12");
  // A null pointer is no way to clear an attribute; the text "undefined" used above is.
  EXPECT_EQ(pruliSetAttributeValue(view, r, fill, nullptr), EINVAL);
  EXPECT_TRUE(Logged("Value must not be null"));
}

TEST_F(AttrTest, TypedAccessRejectsPseudoElementsAndWrongTypes) {
  uint32_t r = Id("r");
  uint32_t fill = Handle(r, "fill");
  // Starts at 7 to show that the refused read still writes its output: the caller finds
  // PRULI_UNDEFINED, not its old value.
  int32_t value = 7;
  EXPECT_EQ(pruliGetIntAttributeValue(view, PRULI_APPLICATION_ELEMENT, fill, &value), EINVAL);
  EXPECT_EQ(value, PRULI_UNDEFINED);
  // The element is valid from here on; the refusal now comes from the datatype, since fill is a
  // colour and neither an integer nor an enum.
  EXPECT_EQ(pruliGetIntAttributeValue(view, r, fill, &value), EINVAL);
  EXPECT_EQ(pruliSetIntAttributeValue(view, r, fill, 1), EINVAL);
  EXPECT_EQ(pruliSetEnumAttributeValue(view, r, fill, 1), EINVAL);
  EXPECT_EQ(pruliGetIntAttributeValue(view, r, 0, &value), EINVAL);
  EXPECT_TRUE(Logged("Attribute must not be null"));
}

TEST_F(ApiTest, LengthsAndTransforms) {
  Face(
      "<svg id='top'><g id='g' transform='rotate(30)'><rect id='r' width='40%' "
      "height='12'/></g><g id='plain'/></svg>");
  uint32_t r = Id("r");
  uint32_t width = pruliGetAttribute(view, r, "width");
  ASSERT_EQ(pruliIsLengthAttribute(view, r, width), 1) << Lines();
  pruli_length length{};
  ASSERT_EQ(pruliGetLengthAttributeValue(view, r, width, &length), 0) << Lines();
  // Flags 0 marks a defined length, with the 40 of '40%' in the percent field.
  EXPECT_EQ(length.flags, 0u);
  EXPECT_FLOAT_EQ(length.percent, 40.0f);

  struct Case {
    pruli_length in;
    uint32_t stored_flags;
  };
  // The stored flags are not a copy of the public ones. 3 has both bit 0 (undefined) and bit 1
  // set, and only bit 1 is kept; 0x11 loses bit 4 and stays undefined as 1. The two numbers are
  // stored as given even then, as the 7.0 of the last row shows.
  const Case cases[] = {
      {{0u, 0.0f, 25.0f}, 0u},
      {{3u, 10.0f, 0.0f}, 2u},  // the "$" form wins over undefined
      {{0x11u, 0.0f, 7.0f}, 1u},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(pruliSetLengthAttributeValue(view, r, width, &c.in), 0) << Lines();
    void* stored = nullptr;
    uint32_t size = 0, type = 0;
    ASSERT_EQ(get_xml_elem_attribute(view, r, width, &stored, &size, &type), 0);
    // Copied out because the stored bytes come as a bare pointer with no promise of alignment for
    // the struct.
    svgml_length raw;
    memcpy(&raw, stored, sizeof(raw));
    EXPECT_EQ(raw.flags, c.stored_flags);
    EXPECT_FLOAT_EQ(raw.absolute, c.in.absolute);
    EXPECT_FLOAT_EQ(raw.percent, c.in.percent);
  }
  // An undefined length leaves the preset.
  const pruli_length undefined{1u, 0.0f, 0.0f};
  ASSERT_EQ(pruliSetLengthAttributeValue(view, r, width, &undefined), 0);
  // Filled with junk so that the reset is visible: the read succeeds, yet flags go from 0x40 to 1
  // and absolute from 5 to 0.
  length = {0x40u, 5.0f, 5.0f};
  EXPECT_EQ(pruliGetLengthAttributeValue(view, r, width, &length), 0);
  EXPECT_EQ(length.flags, 1u);
  EXPECT_EQ(length.absolute, 0.0f);
  EXPECT_EQ(pruliSetLengthAttributeValue(view, r, pruliGetAttribute(view, r, "fill"), &length),
            EINVAL);
  EXPECT_TRUE(Logged("Attribute is not LENGTH type"));

  uint32_t g = Id("g");
  uint32_t transform = pruliGetAttribute(view, g, "transform");
  pruli_transform value{};
  ASSERT_EQ(pruliGetTransformAttributeValue(view, g, transform, &value), 0) << Lines();
  // Only a rotation was given, so the rest must be defaults: scale 1, rotation about z, and a
  // translation flagged undefined rather than zero.
  EXPECT_FLOAT_EQ(value.angle, 30.0f);
  EXPECT_FLOAT_EQ(value.scale_x, 1.0f);
  EXPECT_FLOAT_EQ(value.axis_z, 1.0f);
  EXPECT_EQ(value.translate_x.flags & 1u, 1u);
  ASSERT_EQ(pruliSetTransformRotateAngle(view, g, 45.5f), 0) << Lines();
  // Changes only the local struct. The next read must overwrite it, which shows that callers need
  // not clear the struct between reads.
  value.translate_x = {0u, 0.0f, 12.0f};
  ASSERT_EQ(pruliGetTransformAttributeValue(view, g, transform, &value), 0);
  EXPECT_FLOAT_EQ(value.angle, 45.5f);
  EXPECT_EQ(value.translate_x.flags & 1u, 1u) << "the preset comes back for each read";
  value.scale_x = 2.0f;
  value.angle = std::nanf("");
  ASSERT_EQ(pruliSetTransformAttributeValue(view, g, transform, &value), 0);
  ASSERT_EQ(pruliGetTransformAttributeValue(view, g, transform, &value), 0);
  EXPECT_FLOAT_EQ(value.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(value.angle, 0.0f) << "NaN is stored as 0";
  EXPECT_EQ(pruliSetTransformRotateAngle(view, Id("r"), 1.0f), EINVAL) << "a rect has none";
  EXPECT_TRUE(Logged("Element has no transform attribute"));
  EXPECT_EQ(pruliSetTransformRotateAngle(view, 0, 1.0f), EINVAL);
}

TEST_F(AttrTest, NamesLookupsAndTypedAccessByName) {
  uint32_t r = Id("r");
  EXPECT_EQ(pruliHasAttribute(view, r, "fill"), 1);
  // The name is a real attribute, but of another element type, so a rect answers 0.
  EXPECT_EQ(pruliHasAttribute(view, r, "rows"), 0);
  struct Failure {
    uint32_t element;
    const char* name;
    const char* message;
  };
  // 0 means both "not there" and "refused", so only the log tells these rows apart. The null
  // element and the system element have different messages.
  const Failure failures[] = {
      {0, "fill", "Element must not be null or system/application element"},
      {PRULI_SYSTEM_ELEMENT, "fill", "Element must not be system or application element"},
      {r, "", "Attribute must not be null or empty string"},
  };
  for (const Failure& f : failures) {
    host.log().Clear();
    EXPECT_EQ(pruliHasAttribute(view, f.element, f.name), 0);
    EXPECT_TRUE(Logged(f.message)) << f.message;
  }
  uint32_t fill = Handle(r, "fill");
  EXPECT_STREQ(pruliGetAttributeName(view, r, fill), "fill");
  EXPECT_EQ(pruliGetAttributeName(view, PRULI_APPLICATION_ELEMENT, fill), nullptr);
  EXPECT_EQ(pruliGetAttributeName(view, r, 0), nullptr);
  int named = 0;
  // Valid indexes run from 0 to 130. The two calls after the loop check that one step past either
  // end gives null.
  for (int i = 0; i < 131; ++i) named += pruliEnumAttributes(view, i) != nullptr ? 1 : 0;
  EXPECT_EQ(named, 131);
  EXPECT_EQ(pruliEnumAttributes(view, 131), nullptr);
  EXPECT_EQ(pruliEnumAttributes(view, -1), nullptr);

  uint32_t id = Handle(r, "id");
  int32_t length = -1;
  EXPECT_EQ(pruliGetStringAttributeLength(view, r, id, &length), 0) << Lines();
  EXPECT_EQ(length, 1);
  // The refused call also resets the length, here from 1 to 0.
  EXPECT_EQ(pruliGetStringAttributeLength(view, r, fill, &length), EINVAL);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(Logged("Attribute is not STRING type"));

  EXPECT_EQ(pruliGetColorRGBValue(view, "red"), 0x0000FFu);
  // An unknown name gives a value with bits above the 24 of a colour, so it cannot be mistaken for
  // one.
  EXPECT_EQ(pruliGetColorRGBValue(view, "no-such-colour"), 0xE0000000u);
  EXPECT_EQ(pruliGetColorRGBValue(view, nullptr), 0u);
  EXPECT_STREQ(pruliGetNameString(view, find_svgml_name(view, "anim")), "anim");

  uint32_t color = 0;
  EXPECT_EQ(pruliGetAttributeValueWithType(view, r, "fill", "color", &color, 4), 0);
  EXPECT_EQ(color, 0x302010u);
  pruli_length undefined{};
  // The size is checked against the named type: a length is a flags word and two floats, so 4
  // bytes are too few.
  EXPECT_EQ(pruliGetAttributeValueWithType(view, r, "width", "length", &undefined, 4), EINVAL)
      << "a length needs 12 bytes";
  EXPECT_EQ(pruliGetAttributeValueWithType(view, r, "fill", "bogus", &color, 4), EINVAL);
  EXPECT_TRUE(Logged("pruliGetAttributeValueWithType"));
  const float opacity = 0.25f;
  EXPECT_EQ(pruliSetAttributeValueWithType(view, r, "opacity", "float", &opacity), 0) << Lines();
  char text[16];
  // "string" works on an attribute of another type and formats its value; "int" on the colour
  // below is refused although 4 bytes would suffice.
  EXPECT_EQ(pruliGetAttributeValueWithType(view, r, "opacity", "string", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "0.25");
  EXPECT_EQ(pruliSetAttributeValueWithType(view, r, "fill", "string", "blue"), 0);
  EXPECT_EQ(pruliGetAttributeValueWithType(view, r, "fill", "int", &color, 4), EINVAL)
      << "a colour is no integer";
  EXPECT_EQ(pruliSetAttributeValueWithType(view, PRULI_SYSTEM_ELEMENT, "fill", "int", &color),
            EINVAL);
}

}  // namespace
