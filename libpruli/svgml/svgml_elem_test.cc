// The element type table: tags, identifiers, record sizes and the internal
// fields served by id.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml_elem.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

uint32_t Tag(const char* name) { return parse_xml_elem_tag_type(name, static_cast<int>(strlen(name))); }

// The cases pair real names with near misses: a prefix (anim), an extension (animated) and another
// case (TEXT) must all give 0x80000000, the answer for an unknown tag. The two spellings textarea
// and textArea share one tag type, so the lookup is not one name per type.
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
    // Number 32 yields a tag type whose own number is 31, so it has no name-to-type round trip of
    // its own to check.
    if (number == 32) continue;
    ASSERT_EQ(Tag(xml_elem_tag_type_to_tag_name(type)), type) << number;
  }
}

TEST(ElementTypeTest, NamesSizesAndIdentifiers) {
  // 0x80F28 carries number 40, while parsing "animate" gives number 2 (0x80F02). Several types can
  // thus share one tag name, and going from type to name and back need not return the same type.
  // 0x2342D, number 45, has no tag name.
  EXPECT_STREQ(xml_elem_tag_type_to_tag_name(0x80F28), "animate");
  EXPECT_STREQ(xml_elem_tag_type_to_tag_name(0x80D2C), "animateTransform");
  EXPECT_EQ(xml_elem_tag_type_to_tag_name(0x2342D), nullptr);
  EXPECT_EQ(xml_elem_tag_type_to_tag_name(0), nullptr);
  // Numbers 0 and 50 lie just outside the table's 1 to 49 and still report 24 bytes, not zero, so
  // a nonzero size does not prove that a type exists.
  EXPECT_EQ(get_svgelem_struct_size_for_type(0), 24u);
  EXPECT_EQ(get_svgelem_struct_size_for_type(50), 24u);
  EXPECT_EQ(get_svgelem_struct_size_for_type(SVGML_TYPE_SET), 716u);
  for (uint32_t number = 1; number <= 49; number++) {
    uint32_t type = elem_identifier_to_type(number);
    // The low six bits of a tag type are its number: 0x6F41F & 0x3F = 0x1F = 31. Number 32 shares
    // that type, which is why it is the exception here and in the inverse check below.
    EXPECT_EQ(type & 0x3F, number == 32 ? 31u : number);
    EXPECT_EQ(get_svgelem_struct_size_for_type(type) % 4, 0u);
    if (number != 32) {
      EXPECT_EQ(elem_type_to_identifier(type), number);
    }
    // Bits 6 and 7 lie between the number and the higher class bits, and stay clear for each table
    // type.
    EXPECT_EQ(type & 0xC0, 0u);
  }
  EXPECT_EQ(elem_identifier_to_type(32), 0x6F41Fu);
  EXPECT_EQ(elem_identifier_to_type(50), 0u);
  EXPECT_EQ(elem_identifier_to_type(0), 0u);
  EXPECT_EQ(elem_type_to_identifier(50), 0u);
}

// Runs each test on a fresh editable view. The base SetUp has to run before EditableView is
// called, and `view` is null until then.
class ElementFieldTest : public SvgmlTest {
 protected:
  std::vector<int> Ids(uint32_t handle) {
    uint8_t ids[40];
    // Starting at -1 lets a call that fails without writing the count end as an empty list, since
    // the range below is clamped at zero.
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

// Pins the list of field ids for four types, in the order returned. A plain animate ends with 23;
// the short animation used in the next test answers to 25 instead.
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
  // The animate record has six ids, so a buffer of four is refused with 22. The use record's three
  // fit in the same buffer.
  EXPECT_EQ(get_element_field_ids(view, animate, ids, 4, &count), 22);
  EXPECT_EQ(get_element_field_ids(view, use, ids, 4, &count), 0);
  EXPECT_EQ(count, 3);
}

// Sets a field through its id, then reads it back through the pointer that get_elem_field returns.
// That pointer leads into the live record, which the offset check of 102 bytes confirms.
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

  // The given size must equal the field's, here 2. `value` holds just two bytes, so the refusal
  // has to come before any copy.
  EXPECT_EQ(set_element_field(view, animate, 25, &value, 4), 22);  // wrong size
  EXPECT_EQ(set_element_field(view, animate, 23, &value, 4), 22);  // not this type's
  EXPECT_EQ(get_elem_field(view, animate, 8, &pointer, &size, &datatype), 22);
  // Setting distinguishes two errors: ids 36 and 7 give 95, while id 1 and fields of other types
  // give 22. Getting id 36 gives 22, so the two calls do not share one error for the same id.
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
  // A refused name still changes the record: the field reads back as 0 below, not as the name
  // stored for "clock".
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
  // usemask has a name here although the tag lookup refuses "usemask" as markup, so a name from
  // this call is not necessarily one that parses.
  EXPECT_STREQ(svgml_elem_type_to_tag_name(view, usemask), "usemask");
  EXPECT_EQ(svgml_elem_type_to_tag_name(nullptr, rect), nullptr);
}

TEST_F(ElementFieldTest, StyleBufferSizeComesFromItsCounts) {
  uint32_t style = Append(view, 0, SVGML_TYPE_STYLE);
  auto* record = get_svgelem(view, style, nullptr);
  uint16_t selector = 5, strings = 11;
  uint8_t attributes = 3;
  // The counts are written straight into the record at offsets 20, 22 and 26, so this test depends
  // on the style layout. Counts of 5, 11 and 3 must give 40 bytes, both from the calculation and
  // as the size of field 22.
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
  // A record that is not a style has no style buffer, so the size is 0.
  EXPECT_EQ(calculate_style_elem_buffer_size(get_svgelem(view, Append(view, 0, SVGML_TYPE_RECT), nullptr)), 0u);
}

// A record of `size` bytes with the header `type`, `parent` and `size`, and
// `fill` in every other byte, reset by `reset`.
std::vector<uint8_t> ResetOf(int (*reset)(svgelement*), uint32_t type, uint32_t size, uint8_t fill, int* result) {
  // Rounds up to whole words and adds one guard word: 160 bytes give 41 words, so four bytes lie
  // past the record to reveal an overrun. Words rather than bytes keep the buffer aligned for the
  // record's 32-bit fields.
  std::vector<uint32_t> words((size + 3) / 4 + 1);
  memset(words.data(), fill, words.size() * 4);
  auto* record = reinterpret_cast<svgelement*>(words.data());
  record->type = type;
  // Parent and subtree size get distinctive values, so a reset that overwrites or mixes up the
  // header shows in the comparison.
  record->parent = 0x1234;
  record->subtree_size = 0x9999;
  record->own_size = static_cast<uint16_t>(size);
  *result = reset(record);
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  return std::vector<uint8_t>(bytes, bytes + words.size() * 4);  // with the bytes past the record
}

// The table's records are the reset's own: a changed layout, datatype or
// reset step shows here, with the table to put in svgml_reset_records.inc.
TEST(ResetRecordTest, TableRecordsAreTheStepsRecords) {
  std::string table;
  std::string pointers;
  bool differs = false;
  for (uint32_t number = 1; number <= 49; number++) {
    uint32_t tag = elem_identifier_to_type(number);
    uint32_t size = get_svgelem_struct_size_for_type(tag);
    int stepped = -1, copied = -1;
    // The two resets start from different fills, 0x5A and 0xC3. A byte that either one leaves
    // unwritten therefore differs between the results, even if both skip it.
    std::vector<uint8_t> steps = ResetOf(svgml_detail::ComputeReset, tag | SVGML_ELEM_CLOSED, size, 0x5A, &stepped);
    std::vector<uint8_t> copy = ResetOf(svgml_detail::ResetRecord, tag | SVGML_ELEM_CLOSED, size, 0xC3, &copied);
    EXPECT_EQ(stepped, 0) << "type " << number;
    EXPECT_EQ(copied, 0) << "type " << number;
    // Past the record nothing is written.
    for (size_t at = size; at < copy.size(); at++) {
      EXPECT_EQ(steps[at], 0x5A) << "type " << number << " byte " << at;
      EXPECT_EQ(copy[at], 0xC3) << "type " << number << " byte " << at;
    }
    // The guard bytes still hold the two different fills, so both copies are cut to the record
    // before they are compared.
    steps.resize(size);
    copy.resize(size);
    if (steps != copy) {
      // The mismatch is noted and the loop goes on, so that the text printed at the end covers the
      // whole table.
      differs = true;
      ADD_FAILURE() << "type " << number << ": the table's record is not the steps' one";
    }
    char line[40];
    // A number whose tag type is another number's (textarea's) has no record
    // of its own.
    if ((tag & 0x3F) != number) {
      // The leading comma relies on this entry not being the first; it is reached for number 32.
      pointers += ", nullptr";
      continue;
    }
    // The header's type, parent and sizes are each record's own: zero in the table.
    memset(steps.data() + 4, 0, 14);
    snprintf(line, sizeof(line), "const uint8_t kReset%u[%u] = {", number, size);
    table += line;
    for (uint32_t at = 0; at < size; at++) {
      // Sixteen bytes go on a line: at 0, 16, 32 and so on a line break replaces the space. The
      // last byte gets no comma.
      snprintf(line, sizeof(line), "%s0x%02X%s", at % 16 == 0 ? "\n    " : " ", steps[at], at + 1 < size ? "," : "");
      table += line;
    }
    table += "};\n";
    // Entries follow the type numbers from 1, so the pointer for number n sits at index n - 1. The
    // nullptr entry above keeps later numbers in place.
    snprintf(line, sizeof(line), "%skReset%u", number == 1 ? "" : ", ", number);
    pointers += line;
  }
  if (differs) {
    ADD_FAILURE() << "svgml_reset_records.inc from the steps:\n"
                  << "// Generated by ResetRecordTest (svgml_elem_test.cc) from ComputeReset.\n"
                  << table << "const uint8_t* const kResetRecords[kTypeCount] = {" << pointers << "};\n";
  }
}

// A record that is not the size of its type, or whose tag type is not one of
// the table's, is reset by the steps: with their result and their error.
TEST(ResetRecordTest, OtherRecordsTakeTheSteps) {
  struct Case {
    uint32_t type;
    uint32_t size;
    int result;
  } cases[] = {
      {SVGML_TYPE_RECT, 164, 22},           // longer than its type
      {SVGML_TYPE_RECT, 100, 22},           // shorter
      {SVGML_TYPE_RECT & 0x3F, 160, 0},     // the type number without its classes
      {0x80F20, 200, 0},                    // a number whose table entry is another type's
      {SVGML_TYPE_TEXT & ~0x400u, 204, 0},  // a class left out
      {0, 40, 0},                           // no type
      {0x33, 40, 22},                       // past the types
      {SVGML_TYPE_RECT, 20, 22},            // shorter than a header
  };
  // Both resets start from the same fill here, unlike in the table test. A refused reset may leave
  // bytes as they were, and those must compare equal too; the comparison also takes in the guard
  // word.
  for (const Case& c : cases) {
    int stepped = -1, reset = -1;
    std::vector<uint8_t> steps = ResetOf(svgml_detail::ComputeReset, c.type, c.size, 0x5A, &stepped);
    std::vector<uint8_t> copy = ResetOf(svgml_detail::ResetRecord, c.type, c.size, 0x5A, &reset);
    EXPECT_EQ(stepped, c.result) << std::hex << c.type << " " << std::dec << c.size;
    EXPECT_EQ(reset, c.result) << std::hex << c.type << " " << std::dec << c.size;
    EXPECT_EQ(steps, copy) << std::hex << c.type << " " << std::dec << c.size;
  }
}

}  // namespace
