// The attribute table, the own attribute lists of the element types and the
// attribute handle operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "svgml/svgml_attr.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

// Looks a name up in the standard table with no element involved, so the handle tells an id and a
// datatype but is not tied to a record. A name the table lacks gives 0.
uint32_t Template(const char* name) { return parse_standard_attribute_type(name, static_cast<int>(strlen(name))); }
uint32_t Id(const char* name) { return Template(name) & 0xFF; }

// An id is the table index plus one, which leaves 0 free to mean no attribute: index 0 has id 1
// and index 130 has id 131. The order is checked strictly, so a name entered twice fails as well.
TEST(AttributeTableTest, NamesAreSortedAndRoundTrip) {
  for (int i = 0; i < SVGML_ATTR_COUNT; i++) {
    const char* name = get_attr_name(i);
    ASSERT_NE(name, nullptr);
    if (i > 0) {
      EXPECT_LT(strcmp(get_attr_name(i - 1), name), 0) << name;
    }
    EXPECT_EQ(Id(name), static_cast<uint32_t>(i + 1)) << name;
  }
  EXPECT_EQ(get_attr_name(131), nullptr);
  EXPECT_EQ(Template("X"), 0u);
  EXPECT_EQ(Template("xmlns:xlinkz"), 0u);
  // The length bounds the name.
  EXPECT_EQ(parse_standard_attribute_type("x1yz", 2), Template("x1"));
  EXPECT_EQ(parse_standard_attribute_type("x", 0), 0u);
}

// Identifiers and ids are separate numberings. `d` has 24 in both, but `href` has id 59 in the
// setter's list and identifier 58 here, and `glyph-warping` takes the last identifier, 131. Mixing
// them up goes unnoticed for the early names.
TEST(AttributeTableTest, DatatypesEventsLacunaAndIdentifiers) {
  struct Case {
    const char* name;
    uint32_t datatype;
    uint32_t events;
    uint32_t lacuna;
    uint32_t identifier;
  } cases[] = {
      {"actuate", SVGML_DT_EVENT, 0, 17, 1},
      {"anchor", SVGML_DT_ENUM, 3, 109, 2},
      {"apply-style", SVGML_DT_ANY, 0, 93, 5},
      {"brightness", SVGML_DT_SHORTFIXED, 0, 0xC000, 13},
      {"class", SVGML_DT_NAME, 31, 0, 19},
      {"d", SVGML_DT_BLOB, 3, 0, 24},
      {"display", SVGML_DT_ENUM, 8, 2, 28},
      {"glyph-warping", SVGML_DT_ENUM, 0, 32, 131},
      {"gradient-color1", SVGML_DT_COLOR, 0, 0xC0000000, 47},
      {"href", SVGML_DT_STRING, 4, 0, 58},
      {"pointer-events", SVGML_DT_ENUM, 0, 0xFFFFFFE0, 77},
      {"stroke-width", SVGML_DT_LENGTH, 3, 0x3F800000, 102},
      {"text-buffer", SVGML_DT_STRING, 5, 0, 107},
      {"writing-mode", SVGML_DT_ENUM, 0, 84, 122},
      {"y2", SVGML_DT_LENGTH, 3, 0, 130},
      {"sweep-angle", SVGML_DT_FLOAT, 0, 0, 103},
  };
  for (const Case& c : cases) {
    uint32_t handle = Template(c.name);
    // The id sits in the low eight bits and the datatype in the five above. Lacuna values are
    // compared as raw 32-bit words, so 0x3F800000 for `stroke-width` is the float 1.0.
    EXPECT_EQ(handle >> 8 & 0x1F, c.datatype) << c.name;
    EXPECT_EQ(get_attribute_change_events(handle & 0xFF), c.events) << c.name;
    ASSERT_NE(get_attribute_lacuna_value(handle & 0xFF), nullptr);
    EXPECT_EQ(*get_attribute_lacuna_value(handle & 0xFF), c.lacuna) << c.name;
    EXPECT_EQ(attr_to_attribute_identifier(handle), c.identifier) << c.name;
    EXPECT_EQ(attribute_identifier_to_attr(c.identifier) & 0xFF, handle & 0xFF) << c.name;
  }
  // 131 is the last id and still answers; 132 lies past the end, and 0 has no events.
  EXPECT_EQ(get_attribute_change_events(131), 3u);
  EXPECT_EQ(get_attribute_change_events(0), 0u);
  EXPECT_EQ(get_attribute_lacuna_value(132), nullptr);
  EXPECT_EQ(attribute_identifier_to_attr(132), 0u);
  EXPECT_EQ(has_change_actions(Template("font-size")), 1);
  EXPECT_EQ(get_attribute_change_action_argument(Template("font-size")), 5u);
  EXPECT_EQ(get_attribute_change_action_argument(Template("rows")), 4u);
  EXPECT_EQ(has_change_actions(Template("fill")), 0);
  EXPECT_EQ(get_datatype_size(Template("transform")), 64u);
  EXPECT_EQ(get_datatype_size(Template("from")), 0u);
}

TEST(AttributeTableTest, EnumWhitelist) {
  const uint16_t* table = get_enum_attribute_values_whitelist_table();
  ASSERT_EQ(get_enum_attribute_values_whitelist_table_size(), 132);
  for (int i = 1; i < 132; i++) EXPECT_LT(table[i - 1], table[i]);
  struct Case {
    const char* attribute;
    const char* value;
    int valid;
  } cases[] = {
      {"display", "flexible", 1},    {"display", "hidden", 0}, {"display", "none", 1}, {"visibility", "hidden", 1},
      {"anchor", "bottom-right", 1}, {"anchor", "center", 0},  {"target", "_top", 1},  {"target", "_overlay", 0},
      {"stroke-linecap", "none", 0}, {"cap", "none", 1},       {"to", "hidden", 1},    {"display", "undefined", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_enum_attribute_value_valid(nullptr, 0, Template(c.attribute), get_enum_value(c.value)), c.valid)
        << c.attribute << "=" << c.value;
  }
  // 300 does not fit the one byte an enum value is stored in. Cut to a byte it would read as 44,
  // so the check has to see the whole number.
  EXPECT_EQ(is_enum_attribute_value_valid(nullptr, 0, Template("display"), 300), 0);
}

class AttributeHandleTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  uint32_t Handle(uint32_t element, const char* name) {
    return create_xml_elem_attribute_handle_from_string(view, element, name, static_cast<int>(strlen(name)));
  }
  svgml* view = nullptr;
};

TEST_F(AttributeHandleTest, HandlesOfElements) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  uint32_t circle = Append(view, 0, 0x23408);
  uint32_t g = Append(view, 0, SVGML_TYPE_G);
  uint32_t x = Handle(rect, "x");
  // Bits 0 to 7 hold the id, 8 to 12 the datatype, 13 to 15 the group, 16 to 24 the record offset,
  // 25 to 30 the index, and bit 31 marks a complete handle. Group 7 is the element's own list. The
  // index 24 counts the 3 identity, 6 event and 15 presentation attributes before it, so `x` is
  // the first own one.
  EXPECT_EQ(x & 0xFF, 124u);
  EXPECT_EQ(x >> 8 & 0x1F, static_cast<uint32_t>(SVGML_DT_LENGTH));
  EXPECT_EQ(x >> 13 & 7, 7u);
  EXPECT_EQ(x >> 16 & 0x1FF, 84u);
  EXPECT_EQ(x >> 25 & 0x3F, 24u);
  EXPECT_NE(x & 0x80000000u, 0u);
  EXPECT_EQ(Handle(circle, "x"), 0u);
  // Group attributes are the same everywhere, and exist only with the group.
  uint32_t fill = Handle(rect, "fill");
  EXPECT_NE(fill, 0u);
  EXPECT_EQ(Handle(circle, "fill"), fill);
  EXPECT_EQ(Handle(g, "fill"), fill);
  // Without an element a group attribute still resolves, since its place does not depend on the
  // type; an own attribute such as `x` needs the element to find its offset.
  EXPECT_EQ(Handle(0, "fill"), fill);
  EXPECT_EQ(Handle(0, "x"), 0u);
  EXPECT_EQ(Handle(rect, "font-size"), 0u);
  EXPECT_EQ(create_xml_elem_attribute_handle(view, circle, x), 0u);
  EXPECT_EQ(create_xml_elem_attribute_handle(view, rect, x), x);
  // A bare id is completed against the element. With element 0 a handle that is already complete
  // comes back as it is.
  EXPECT_EQ(create_xml_elem_attribute_handle(view, rect, 124), x);
  EXPECT_EQ(create_xml_elem_attribute_handle(view, 0, x), x);
  EXPECT_EQ(is_existing_xml_elem_attribute(view, rect, x), 1);
  EXPECT_EQ(is_existing_xml_elem_attribute(view, circle, x), 0);
  // A complete handle that differs from the list entry does not exist.
  EXPECT_EQ(is_existing_xml_elem_attribute(view, rect, x ^ (4u << 16)), 0);
  uint32_t datatype = 0;
  EXPECT_EQ(get_xml_elem_attr_offset(view, rect, 124, &datatype), 84u);
  EXPECT_EQ(datatype, static_cast<uint32_t>(SVGML_DT_LENGTH << 8));
  EXPECT_EQ(get_xml_elem_attr_offset(view, circle, x, &datatype), SVGML_NO_ATTR_OFFSET);
  EXPECT_EQ(get_xml_elem_attr_offset(view, rect, 0, &datatype), SVGML_NO_ATTR_OFFSET);
  EXPECT_STREQ(xml_elem_attribute_handle_to_string(view, rect, x), "x");
}

TEST_F(AttributeHandleTest, ListingHandles) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  uint32_t handles[64];
  int count = 0;
  // A list that is too short is filled as far as it goes and the call returns an error, so the
  // count is valid even then.
  EXPECT_EQ(get_xml_elem_attribute_handles(view, rect, handles, 2, &count, 0), 75);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(get_xml_elem_attribute_handles(view, rect, handles, 64, &count, 0), 0);
  EXPECT_EQ(count, 3 + 6 + 15 + 6);  // identity, events, presentation, own
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(is_existing_xml_elem_attribute(view, rect, handles[i]), 1) << i;
    // The index picks the styled-mark bit of an attribute, so a gap or a repeat would make two
    // attributes share a mark or waste one.
    EXPECT_EQ(static_cast<int>(handles[i] >> 25 & 0x3F), i) << i;  // indices run on without gaps
  }
}

TEST_F(AttributeHandleTest, KeycodeAnimationUsesKeycodeHandles) {
  uint32_t animate = Append(view, 0, 0x80F28);
  svgelement* record = get_svgelem(view, animate, nullptr);
  // Writes a complete `shortcut` handle by hand into the animation's target slot at byte 28. Short
  // and keycode animations share the type 0x80F28, so the type alone cannot tell them apart; the
  // datatype of `to` has to come from this target.
  uint32_t shortcut = SVGML_ATTR_COMPLETE | 52u << 25 | 212u << 16 | 7u << 13 | SVGML_DT_KEYCODE << 8 | Id("shortcut");
  memcpy(reinterpret_cast<uint8_t*>(record) + 28, &shortcut, 4);
  uint32_t to = Handle(animate, "to");
  EXPECT_EQ(to >> 8 & 0x1F, static_cast<uint32_t>(SVGML_DT_KEYCODE));
  EXPECT_EQ(to >> 16 & 0x1FF, 98u);
  EXPECT_EQ(Handle(animate, "by") >> 16 & 0x1FF, 100u);
}

TEST(AttributeHandleWidgetTest, WidgetSpecificHandles) {
  uint32_t handle = 0;
  ASSERT_EQ(create_widget_specific_attr_handle(SVGML_DT_INT << 8, 4, 8, 3, 1, &handle), 0);
  EXPECT_EQ(handle, 0x80000000u | 3u << 25 | 256u << 16 | 1u << 13 | SVGML_DT_INT << 8 | 0xFFu);
  uint32_t index = 0, level = 0;
  ASSERT_EQ(get_widget_attr_detail(handle, &index, &level), 0);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(level, 1u);
  // Index 64 needs seven bits where the handle has six, and level 8 needs four where it has three,
  // so both are refused instead of spilling into the neighbouring fields.
  EXPECT_EQ(create_widget_specific_attr_handle(0, 0, 0, 64, 0, &handle), 22);
  EXPECT_EQ(create_widget_specific_attr_handle(0, 0, 0, 0, 8, &handle), 22);
  EXPECT_EQ(create_widget_specific_attr_handle(0, 200, 68, 0, 0, &handle), 22);
  EXPECT_EQ(get_widget_attr_detail(Template("x"), &index, &level), 22);
}

// Value ranges of the attributes of each type never overlap one another and
// lie inside the record; styled-mark bytes exist for every attribute index.
TEST(ElementLayoutTest, AttributeValuesFitTheirRecords) {
  for (uint32_t number = 1; number <= 49; number++) {
    uint32_t type = 0;
    for (uint32_t id = 1; id <= 49; id++) {
      if ((elem_identifier_to_type(id) & 0x3F) == number) type = elem_identifier_to_type(id);
    }
    if (type == 0) continue;
    // The test builds a bare record with no view, so the lists and offsets must be found from the
    // type and size in the header.
    uint32_t size = get_svgelem_struct_size_for_type(type);
    // A whole zeroed record: the element's own list is read from its values.
    std::vector<uint32_t> record((size + sizeof(svgelement) + 3) / 4, 0);
    svgelement& header = *reinterpret_cast<svgelement*>(record.data());
    header.type = type;
    header.own_size = static_cast<uint16_t>(size);
    const uint32_t* own = nullptr;
    int own_count = get_svgelem_own_attribute_handles(nullptr, &header, &own);
    std::vector<uint32_t> handles;
    for (uint32_t id = 1; id <= SVGML_ATTR_COUNT; id++) {
      uint32_t h = create_attribute_handle(nullptr, &header, id);
      // Own attributes, group 7, are skipped here because they are added from the own list below;
      // taken twice they would overlap themselves.
      if (h != 0 && (h >> 13 & 7) != 7) handles.push_back(h);
    }
    for (int i = 0; i < own_count; i++) handles.push_back(own[i]);
    // For each byte of the record, the position in `handles` of the attribute that claims it, or
    // -1 while it is free.
    std::vector<int> owner(size, -1);
    const uint16_t* marks = get_svgelem_styled_mark_bytes(type);
    int mark_count = 0;
    while (mark_count < 8 && marks[mark_count] != 0) mark_count++;
    for (size_t i = 0; i < handles.size(); i++) {
      uint32_t h = handles[i];
      uint32_t id = h & 0xFF, offset = h >> 16 & 0x1FF, width = get_datatype_size(h);
      const char* name = get_attr_name_by_handle(h, "slot");
      // These slots and the strings below have widths their datatype does not tell. The 40, 512
      // and 128 bytes match capacities that StoreString keeps; other strings claim the two bytes
      // of the undefined marker.
      if (id == 252) width = 40;
      if (id == 253) width = 512;
      if ((h >> 8 & 0x1F) == SVGML_DT_STRING && id != 252 && id != 253) {
        width = strcmp(name, "href") == 0 ? 128 : 2;
      }
      if ((h >> 8 & 0x1F) == SVGML_DT_ANY) width = strcmp(name, "attributeName") == 0 ? 4 : 36;
      // This must stop the test at a failure, because the loop below indexes `owner` with the same
      // range.
      ASSERT_LE(offset + width, size) << number << " " << name;
      for (uint32_t at = offset; at < offset + width; at++) {
        ASSERT_EQ(owner[at], -1) << number << " " << name << " overlaps "
                                 << get_attr_name_by_handle(handles[owner[at]], "?");
        owner[at] = static_cast<int>(i);
      }
      // Eight indices share a mark byte, so index 24 needs a fourth byte in the list.
      EXPECT_LT(static_cast<int>(h >> 25 & 0x3F) / 8, mark_count) << number << " " << name;
    }
    for (int m = 0; m < mark_count; m++) {
      ASSERT_LT(marks[m], size);
      EXPECT_EQ(owner[marks[m]], -1) << number << " mark " << marks[m];
    }
  }
}

// Merging a use's group values takes a group's attributes as existing on
// a record when GroupAttributesExist says so, without asking for each: the
// answer must be AttributeExists's for every handle of the group, on every
// element type.
TEST(ElementLayoutTest, GroupAttributesExistAsEachOfThemDoes) {
  int types = 0, groups_held = 0;
  for (uint32_t id = 1; id <= 49; id++) {
    uint32_t type = elem_identifier_to_type(id);
    if (type == 0) continue;
    uint32_t size = get_svgelem_struct_size_for_type(type);
    std::vector<uint32_t> record((size + sizeof(svgelement) + 3) / 4, 0);
    svgelement& header = *reinterpret_cast<svgelement*>(record.data());
    header.type = type;
    header.own_size = static_cast<uint16_t>(size);
    types++;
    for (int group = SVGML_GROUP_IDENTITY; group <= SVGML_GROUP_TEXT; group++) {
      const uint32_t* handles = nullptr;
      int count = svgml_detail::GroupAttributeHandles(group, &handles);
      ASSERT_GT(count, 0) << group;
      bool all = true;
      for (int i = 0; i < count; i++) all = all && svgml_detail::AttributeExists(nullptr, &header, handles[i]);
      // The quick answer for the group is compared with the one gathered handle by handle, for a
      // group that is held in part as well, where both must be false.
      EXPECT_EQ(svgml_detail::GroupAttributesExist(&header, group), all) << "type " << type << " group " << group;
      groups_held += all ? 1 : 0;
    }
    EXPECT_FALSE(svgml_detail::GroupAttributesExist(&header, SVGML_GROUP_OWN)) << type;
  }
  // Both answers are met: most types hold some groups and none holds all.
  EXPECT_GT(types, 30);
  // These bounds keep the comparison meaningful: a pair of functions that gave one constant answer
  // would agree everywhere and still fail here.
  EXPECT_GT(groups_held, types);
  EXPECT_LT(groups_held, types * (SVGML_GROUP_TEXT + 1));
}

}  // namespace

namespace {

class ElementResetTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  // The record is looked up at each call, so a check does not read through a pointer taken before
  // a later Append.
  const uint8_t* Bytes(uint32_t handle) { return reinterpret_cast<const uint8_t*>(get_svgelem(view, handle, nullptr)); }
  uint32_t U32(uint32_t handle, uint32_t at) {
    uint32_t v;
    memcpy(&v, Bytes(handle) + at, 4);
    return v;
  }
  uint16_t U16(uint32_t handle, uint32_t at) {
    uint16_t v;
    memcpy(&v, Bytes(handle) + at, 2);
    return v;
  }
  // An undefined length is the three words 0, 0, 1. The last word is what tells it from a length
  // of zero.
  void ExpectUndefinedLength(uint32_t handle, uint32_t at) {
    EXPECT_EQ(U32(handle, at), 0u) << at;
    EXPECT_EQ(U32(handle, at + 4), 0u) << at;
    EXPECT_EQ(U32(handle, at + 8), 1u) << at;
  }
  svgml* view = nullptr;
};

TEST_F(ElementResetTest, RectStartsUndefined) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  // The six own lengths lie 12 bytes apart from 84 on, and the one at 40 is outside the own list.
  for (uint32_t at : {84u, 96u, 108u, 120u, 132u, 144u, 40u}) ExpectUndefinedLength(rect, at);
  for (uint32_t at = 64; at <= 76; at += 2) EXPECT_EQ(U16(rect, at), 0x8000) << at;
  EXPECT_EQ(U16(rect, 78), 0);  // mask
  EXPECT_EQ(U32(rect, 56), 0x80000000u);
  EXPECT_EQ(U32(rect, 60), 0x80000000u);
  for (uint32_t at = 156; at < 160; at++) EXPECT_EQ(Bytes(rect)[at], 0) << at;
  EXPECT_EQ(Bytes(rect)[29], 0x60);
  EXPECT_EQ(Bytes(rect)[80], 0x80);  // display: undefined enum
}

TEST_F(ElementResetTest, TypeSpecificValues) {
  uint32_t use = Append(view, 0, SVGML_TYPE_USE);
  EXPECT_EQ(U16(use, 218), 0);       // data-size
  EXPECT_EQ(U16(use, 212), 0x8000);  // shortcut
  EXPECT_EQ(U32(use, 244), 0x80000000u);
  EXPECT_EQ(U32(use, 188), 0x80000000u);  // value
  EXPECT_EQ(Bytes(use)[232], 0x80);       // particle handle keeps the fill
  uint32_t text = Append(view, 0, SVGML_TYPE_TEXT);
  EXPECT_EQ(Bytes(text)[200], 0);
  EXPECT_EQ(Bytes(text)[201], 1);
  EXPECT_EQ(U16(text, 166), 1);
  // 0x7FC00000 is a quiet NaN, the undefined value of a float.
  EXPECT_EQ(U32(text, 84), 0x7FC00000u);  // font-size
  uint32_t animate = Append(view, 0, 0x80F02);
  EXPECT_EQ(U32(animate, 28), 0u);
  EXPECT_EQ(Bytes(animate)[85], 1);
  EXPECT_EQ(U32(animate, 60), 0x7FC00000u);
  EXPECT_EQ(U32(animate, 36), 0x80000000u);  // high word of timing.start
  for (uint32_t at = 88; at <= 94; at += 2) EXPECT_EQ(U16(animate, at), 0x8000);
  for (uint32_t at : {96u, 100u, 104u, 108u}) EXPECT_EQ(U32(animate, at), 0x80000000u) << at;
  uint32_t transform = Append(view, 0, 0x80521);
  EXPECT_EQ(U32(transform, 88), 0u);
  EXPECT_EQ(U32(transform, 96), 0x80000000u);
  EXPECT_EQ(Bytes(transform)[127], 0);
  uint32_t set = Append(view, 0, SVGML_TYPE_SET);
  // An undefined string is a zero byte followed by a one, so it differs from an empty text, whose
  // slot is zero throughout.
  for (uint32_t at : {36u, 164u, 204u}) {
    EXPECT_EQ(Bytes(set)[at], 0);
    EXPECT_EQ(Bytes(set)[at + 1], 1);
  }
  EXPECT_EQ(Bytes(set)[715], 0);
  uint32_t style = Append(view, 0, SVGML_TYPE_STYLE);
  EXPECT_EQ(U32(style, 28), 0x80000000u);
  EXPECT_EQ(Bytes(style)[155], 0);
}

TEST_F(ElementResetTest, WrongRecordSizes) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  svgelement* record = get_svgelem(view, rect, nullptr);
  record->own_size = 156;  // the record is larger, so the fill stays inside it
  EXPECT_EQ(reset_xml_elem(view, rect), 22);
  record->own_size = 23;
  EXPECT_EQ(reset_xml_elem(view, rect), 22);
  record->own_size = 160;
  // With the size of its type back in place the same record resets, so the size alone was what the
  // calls above refused.
  EXPECT_EQ(reset_xml_elem(view, rect), 0);
}

}  // namespace
