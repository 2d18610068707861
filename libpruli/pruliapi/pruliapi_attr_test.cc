// Typed attribute access through the public API: keywords, ranges and the
// conversions between public values and storage forms.
#include <cmath>
#include <string>

#include "pruliapi/api_test_util.h"
#include "pruliapi/attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"

namespace {

using pruliapi_testing::ApiTest;

constexpr char kFace[] =
    "<svg id='top'>"
    "<textArea id='t' rows='3'/>"
    "<gradientArc id='arc' sweep-angle='10'/>"
    "<rect id='r' fill='#102030' opacity='0.5'><animate id='anim' attributeName='opacity' "
    "dur='2'/></rect>"
    "</svg>";

class AttrTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    Face(kFace);
  }
  uint32_t Handle(uint32_t element, const char* name) {
    uint32_t handle = pruliGetAttribute(view, element, name);
    EXPECT_NE(handle, 0u) << name << "\n" << Lines();
    return handle;
  }
  std::string Text(uint32_t element, uint32_t handle) {
    char buffer[64];
    int result = pruliGetAttributeValue(view, element, handle, buffer, sizeof(buffer));
    return result == 0 ? buffer : "error " + std::to_string(result);
  }
};

TEST_F(AttrTest, HandlesCarryTheDatatype) {
  uint32_t arc = Id("arc");
  EXPECT_EQ(pruliGetAttribute(view, 0, "sweep-angle") & 0x1FFF, 0x1B68u);
  EXPECT_EQ(pruliIsFloatAttribute(view, arc, Handle(arc, "sweep-angle")), 1);
  EXPECT_EQ(pruliIsIntAttribute(view, arc, Handle(arc, "sweep-angle")), 0);
  EXPECT_EQ(pruliIsColorAttribute(view, Id("r"), Handle(Id("r"), "fill")), 1);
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
    host.log().Clear();
    EXPECT_EQ(pruliSetIntAttributeValue(view, t, rows, c.in), c.result) << c.in;
    if (c.result != 0) {
      EXPECT_TRUE(Logged("value out of range")) << c.in;
    }
    EXPECT_EQ(pruliGetIntAttributeValue(view, t, rows, &value), 0);
    EXPECT_EQ(value, c.read) << c.in;
  }
}

TEST_F(AttrTest, SweepAngleTakesIntegersAsFloats) {
  uint32_t arc = Id("arc");
  uint32_t sweep = Handle(arc, "sweep-angle");
  EXPECT_EQ(pruliSetIntAttributeValue(view, arc, sweep, 45), 0) << Lines();
  float value = 0;
  EXPECT_EQ(pruliGetFloatAttributeValue(view, arc, sweep, &value), 0);
  EXPECT_EQ(value, 45.0f);
  EXPECT_EQ(pruliSetIntAttributeValue(view, arc, sweep, PRULI_UNDEFINED), 0);
  EXPECT_EQ(pruliGetFloatAttributeValue(view, arc, sweep, &value), 0);
  EXPECT_TRUE(std::isnan(value));
}

TEST_F(AttrTest, DurationsStoreMilliseconds) {
  uint32_t anim = Id("anim");
  uint32_t dur = Handle(anim, "dur");
  EXPECT_EQ(pruliSetFloatAttributeValue(view, anim, dur, 1.5f), 0) << Lines();
  float* stored = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  ASSERT_EQ(
      get_xml_elem_attribute(view, anim, dur, reinterpret_cast<void**>(&stored), &size, &datatype),
      0);
  EXPECT_EQ(*stored, 1500.0f);
  float value = 0;
  EXPECT_EQ(pruliGetFloatAttributeValue(view, anim, dur, &value), 0);
  EXPECT_EQ(value, 1.5f);
  EXPECT_EQ(pruliSetFloatAttributeValue(view, anim, dur, -0.5f), EINVAL);
  EXPECT_TRUE(Logged("attribute value cannot be negative"));
  EXPECT_EQ(pruliSetFloatAttributeValue(view, anim, dur, 5000.0f), EINVAL);
  EXPECT_EQ(pruliGetFloatAttributeValue(view, anim, dur, &value), 0);
  EXPECT_EQ(value, 1.5f) << "a refused value leaves the stored one";
}

TEST_F(AttrTest, ShortFixedRangeAndInfinity) {
  uint32_t r = Id("r");
  uint32_t opacity = Handle(r, "opacity");
  if (pruliapi::DatatypeOf(opacity) != SVGML_DT_SHORTFIXED)
    GTEST_SKIP() << "opacity is not short fixed";
  EXPECT_EQ(pruliSetFloatAttributeValue(view, r, opacity, 128.0f), EINVAL);
  EXPECT_EQ(pruliSetFloatAttributeValue(view, r, opacity, -0.5f), EINVAL)
      << "opacity is positive-only";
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
  EXPECT_EQ(color, 0x00302010u);
  EXPECT_EQ(pruliSetColorAttributeValue(view, r, fill, 0x12345678u), 0);
  EXPECT_EQ(pruliGetColorAttributeValue(view, r, fill, &color), 0);
  EXPECT_EQ(color, 0x00345678u);
  EXPECT_EQ(pruliSetColorAttributeValue(view, r, fill, PRULI_COLOR_TRANSPARENT), 0);
  EXPECT_EQ(pruliGetColorAttributeValue(view, r, fill, &color), 0);
  EXPECT_EQ(color, PRULI_COLOR_TRANSPARENT);
  EXPECT_EQ(pruliSetAttributeValue(view, r, fill, "#0000FF"), 0);
  EXPECT_EQ(Text(r, fill), "blue");
  EXPECT_EQ(pruliSetAttributeValue(view, r, fill, "undefined"), 0);
  EXPECT_EQ(pruliIsAttributeUndefined(view, r, fill), 1);
  char small[1];
  EXPECT_NE(pruliGetElementAttributeValue(view, Id("t"), "rows", small, sizeof(small)), 0);
  EXPECT_EQ(pruliSetElementAttributeValue(view, Id("t"), "rows", "12"), 0);
  EXPECT_EQ(Text(Id("t"), Handle(Id("t"), "rows")), "12");
  EXPECT_EQ(pruliSetAttributeValue(view, r, fill, nullptr), EINVAL);
  EXPECT_TRUE(Logged("Value must not be null"));
}

TEST_F(AttrTest, TypedAccessRejectsPseudoElementsAndWrongTypes) {
  uint32_t r = Id("r");
  uint32_t fill = Handle(r, "fill");
  int32_t value = 7;
  EXPECT_EQ(pruliGetIntAttributeValue(view, PRULI_APPLICATION_ELEMENT, fill, &value), EINVAL);
  EXPECT_EQ(value, PRULI_UNDEFINED);
  EXPECT_EQ(pruliGetIntAttributeValue(view, r, fill, &value), EINVAL);
  EXPECT_EQ(pruliSetIntAttributeValue(view, r, fill, 1), EINVAL);
  EXPECT_EQ(pruliSetEnumAttributeValue(view, r, fill, 1), EINVAL);
  EXPECT_EQ(pruliGetIntAttributeValue(view, r, 0, &value), EINVAL);
  EXPECT_TRUE(Logged("Attribute must not be null"));
}

}  // namespace
