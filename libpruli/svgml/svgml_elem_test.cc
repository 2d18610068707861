// The element type table: tags, identifiers, record sizes and the internal
// fields served by id.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "svgml/svgml_names.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

uint32_t Tag(const char* name) { return parse_xml_elem_tag_type(name, static_cast<int>(strlen(name))); }

TEST(ElementTypeTest, TagLookupIsExactAndCaseSensitive) {
  struct Case {
    const char* name;
    uint32_t tag_type;
  } cases[] = {{"a", 0x21401},           {"animate", 0x80F02},  {"animateTransform", 0x80F04},
               {"textarea", 0x6F41F},    {"textArea", 0x6F41F}, {"textArc", 0x6F41E},
               {"var", 0xA0423},         {"svg", 0x2741B},      {"feBlur-deprecated", 0x0040A},
               {"TEXT", 0x80000000},     {"Text", 0x80000000},  {"anim", 0x80000000},
               {"animated", 0x80000000}, {"tspan", 0x80000000}, {"usemask", 0x80000000},
               {"", 0x80000000}};
  for (const Case& c : cases) EXPECT_EQ(Tag(c.name), c.tag_type) << c.name;
  // The length bounds the name: a longer buffer is not read past it.
  EXPECT_EQ(parse_xml_elem_tag_type("textArcX", 7), 0x6F41Eu);
  // Every tagged type is found under its own name.
  for (uint32_t number = 1; number <= 35; number++) {
    uint32_t type = elem_identifier_to_type(number);
    if (number == 32) continue;
    ASSERT_EQ(Tag(xml_elem_tag_type_to_tag_name(type)), type) << number;
  }
}

TEST(ElementTypeTest, NamesSizesAndIdentifiers) {
  EXPECT_STREQ(xml_elem_tag_type_to_tag_name(0x80F28), "animate");
  EXPECT_STREQ(xml_elem_tag_type_to_tag_name(0x80D2C), "animateTransform");
  EXPECT_EQ(xml_elem_tag_type_to_tag_name(0x2342D), nullptr);
  EXPECT_EQ(xml_elem_tag_type_to_tag_name(0), nullptr);
  EXPECT_EQ(get_svgelem_struct_size_for_type(0), 24u);
  EXPECT_EQ(get_svgelem_struct_size_for_type(50), 24u);
  EXPECT_EQ(get_svgelem_struct_size_for_type(SVGML_TYPE_SET), 716u);
  for (uint32_t number = 1; number <= 49; number++) {
    uint32_t type = elem_identifier_to_type(number);
    EXPECT_EQ(type & 0x3F, number == 32 ? 31u : number);
    EXPECT_EQ(get_svgelem_struct_size_for_type(type) % 4, 0u);
    if (number != 32) {
      EXPECT_EQ(elem_type_to_identifier(type), number);
    }
    EXPECT_EQ(type & 0xC0, 0u);
  }
  EXPECT_EQ(elem_identifier_to_type(32), 0x6F41Fu);
  EXPECT_EQ(elem_identifier_to_type(50), 0u);
  EXPECT_EQ(elem_identifier_to_type(0), 0u);
  EXPECT_EQ(elem_type_to_identifier(50), 0u);
}

class ElementFieldTest : public SvgmlTest {
 protected:
  std::vector<int> Ids(uint32_t handle) {
    uint8_t ids[40];
    int count = -1;
    EXPECT_EQ(get_element_field_ids(view, handle, ids, 40, &count), 0);
    return std::vector<int>(ids, ids + (count > 0 ? count : 0));
  }
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  svgml* view = nullptr;
};

TEST_F(ElementFieldTest, FieldIdsFollowClassesAndTypes) {
  uint32_t use = Append(view, 0, SVGML_TYPE_USE);
  uint32_t animate = Append(view, 0, 0x80F02);
  uint32_t text = Append(view, 0, SVGML_TYPE_TEXT);
  uint32_t style = Append(view, 0, SVGML_TYPE_STYLE);
  EXPECT_EQ(Ids(use), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(Ids(animate), (std::vector<int>{2, 3, 4, 5, 6, 23}));
  EXPECT_EQ(Ids(text), (std::vector<int>{13, 14, 15, 16}));
  EXPECT_EQ(Ids(style), (std::vector<int>{18, 19, 20, 21, 22}));
  uint8_t ids[4];
  int count = 0;
  EXPECT_EQ(get_element_field_ids(view, animate, ids, 4, &count), 22);
  EXPECT_EQ(get_element_field_ids(view, use, ids, 4, &count), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(ElementFieldTest, GetAndSetAFieldByIdInsideTheRecord) {
  uint32_t animate = Append(view, 0, 0x80F28);  // short animation
  int16_t value = 1234;
  EXPECT_EQ(set_element_field(view, animate, 25, &value, 2), 0);
  void* pointer = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  ASSERT_EQ(get_elem_field(view, animate, 25, &pointer, &size, &datatype), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(datatype, static_cast<uint32_t>(SVGML_FIELD_SHORT));
  int16_t read;
  memcpy(&read, pointer, 2);
  EXPECT_EQ(read, 1234);
  EXPECT_EQ(static_cast<uint8_t*>(pointer) - reinterpret_cast<uint8_t*>(get_svgelem(view, animate, nullptr)), 102);

  EXPECT_EQ(set_element_field(view, animate, 25, &value, 4), 22);  // wrong size
  EXPECT_EQ(set_element_field(view, animate, 23, &value, 4), 22);  // not this type's
  EXPECT_EQ(get_elem_field(view, animate, 8, &pointer, &size, &datatype), 22);
  EXPECT_EQ(set_element_field(view, animate, 36, &value, 2), 95);
  EXPECT_EQ(set_element_field(view, animate, 7, &value, 2), 95);
  EXPECT_EQ(set_element_field(view, animate, 1, &value, 2), 22);
  EXPECT_EQ(get_elem_field(view, animate, 36, &pointer, &size, &datatype), 22);
}

TEST_F(ElementFieldTest, AWidgetNameMustBeAnInternedName) {
  uint32_t widget = Append(view, 0, SVGML_TYPE_WIDGET);
  uint16_t name = create_svgml_name(view, "clock");
  ASSERT_NE(name, 0);
  EXPECT_EQ(set_element_field(view, widget, 8, &name, 2), 0);
  EXPECT_STREQ(svgml_elem_type_to_tag_name(view, widget), "clock");
  uint16_t bad = 0x7FF1;
  EXPECT_EQ(set_element_field(view, widget, 8, &bad, 2), 22);
  void* pointer = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  ASSERT_EQ(get_elem_field(view, widget, 8, &pointer, &size, &datatype), 0);
  uint16_t stored;
  memcpy(&stored, pointer, 2);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(datatype, static_cast<uint32_t>(SVGML_FIELD_NAME));
}

TEST_F(ElementFieldTest, TagNamesOfInternalTypes) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  uint32_t usemask = Append(view, 0, SVGML_TYPE_USEMASK);
  EXPECT_STREQ(svgml_elem_type_to_tag_name(view, rect), "rect");
  EXPECT_STREQ(svgml_elem_type_to_tag_name(view, usemask), "usemask");
  EXPECT_EQ(svgml_elem_type_to_tag_name(nullptr, rect), nullptr);
}

TEST_F(ElementFieldTest, StyleBufferSizeComesFromItsCounts) {
  uint32_t style = Append(view, 0, SVGML_TYPE_STYLE);
  auto* record = get_svgelem(view, style, nullptr);
  uint16_t selector = 5, strings = 11;
  uint8_t attributes = 3;
  memcpy(reinterpret_cast<uint8_t*>(record) + 20, &selector, 2);
  memcpy(reinterpret_cast<uint8_t*>(record) + 22, &strings, 2);
  memcpy(reinterpret_cast<uint8_t*>(record) + 26, &attributes, 1);
  EXPECT_EQ(calculate_style_elem_buffer_size(record), 40u);
  void* pointer = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  ASSERT_EQ(get_elem_field(view, style, 22, &pointer, &size, &datatype), 0);
  EXPECT_EQ(size, 40u);
  attributes = 20;  // past the record
  memcpy(reinterpret_cast<uint8_t*>(record) + 26, &attributes, 1);
  EXPECT_EQ(get_elem_field(view, style, 22, &pointer, &size, &datatype), 22);
  EXPECT_EQ(calculate_style_elem_buffer_size(get_svgelem(view, Append(view, 0, SVGML_TYPE_RECT), nullptr)), 0u);
}

}  // namespace
