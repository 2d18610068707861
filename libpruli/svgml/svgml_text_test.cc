// Character references and the stored-text check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_text.h"
#include "svgml/svgml_text_elem.h"

namespace {

// Checks the text routines on two levels. The first tests call the decoder, the small helpers and
// the stored-text check without a view, largely from tables of input and expected result. The
// later ones build a text element through the SvgmlTest fixture and read raw bytes back from its
// record, so they pin field offsets as well as behaviour. TextSpanTest adds tspan children to that
// element. Some tests clear state flags of the view midway to reach the paths for a record that
// may not grow or for a finished parse.
struct DecodeCase {
  const char* input;
  int capacity;
  const char* output;
};

// The buffer is filled with 'Z' so that the check at output[length] passes only if the decoder
// wrote the terminator. The capacity must not exceed the 64 bytes of the local buffer.
std::string Decode(const char* input, int capacity, int* out_length = nullptr) {
  char output[64];
  memset(output, 'Z', sizeof(output));
  int length = parse_svgml_string(nullptr, output, capacity, input, static_cast<int>(strlen(input)));
  if (out_length != nullptr) *out_length = length;
  if (length < 0) return "<error>";
  EXPECT_EQ(output[length], '\0');
  return std::string(output, static_cast<size_t>(length));
}

// The capacity includes the terminator. With 4, "abcdef" keeps three bytes, and "ab" plus a
// two-byte character would need five, so that character is dropped whole.
TEST(TextDecode, References) {
  const DecodeCase cases[] = {
      {"a&amp;b", 64, "a&b"},
      {"&lt; x", 64, "< x"},  // ended by a space, which stays
      {"&#65;&#x41;&#X61;", 64, "AAa"},
      {"&foo;", 64, "&foo;"},  // unknown names stay as written
      {"&AMP;", 64, "&AMP;"},  // names are case-sensitive
      {"&#0;", 64, "&#0;"},    // code point 0 stays as written
      {"&&amp;", 64, "&&"},    // a lone "&" stays, the next opens
      {"x&amp", 64, "x&"},     // finished by the end of the input
      {"x&foo", 64, "x&foo"},  // nothing past the input is copied
      {"&copy;&nbsp;", 64, "\xC2\xA9\xC2\xA0"},
      {"&check;&cross;&hat;&nl;", 64, "\xE2\x9C\x93\xE2\x9D\x8C^\n"},
      {"&#x1F600;", 64, "\xF0\x9F\x98\x80"},
      {"&#x110000;", 64, "&#x110000;"},  // past the last code point: kept as written
      {"abcdef", 4, "abc"},              // cut for want of space
      {"ab\xC3\xA9", 4, "ab"},           // a character is stored whole or not at all
      {"a\xC3", 64, "a"},                // a sequence cut by the end of the input
      {"&#99999999999;", 64, ""},        // digits past the overflow limit end the decoding
      {"<b>", 64, "<b>"},                // no inline tags in plain text
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.input, c.capacity), c.output) << c.input;
}

TEST(TextDecode, InPlaceAndBadArguments) {
  char buffer[32] = "x&lt;y&#65;";
  // Input and output are the same buffer here. The eleven bytes shrink to four, as "&lt;" and
  // "&#65;" become one byte each.
  EXPECT_EQ(parse_svgml_string(nullptr, buffer, sizeof(buffer), buffer, static_cast<int>(strlen(buffer))), 4);
  EXPECT_STREQ(buffer, "x<yA");
  char nul_input[] = {'a', '\0', 'b'};
  char output[8];
  // A NUL ends the input even when the given length goes on: only the "a" of three bytes is
  // decoded.
  EXPECT_EQ(parse_svgml_string(nullptr, output, sizeof(output), nul_input, 3), 1);
  EXPECT_EQ(parse_svgml_string(nullptr, output, -1, "a", 1), -1);
  EXPECT_EQ(parse_svgml_string(nullptr, output, 0, "a", 1), -1);
  // The capacity of 40000 lies above kSvgmlTextMaxLength (32768) and is refused before the far
  // smaller output array could be overrun.
  EXPECT_EQ(parse_xml_text(nullptr, 0, 0, output, 40000, "a", 1), -1);
}

TEST(TextDecode, EntityTable) {
  // The lookup runs from code point to name: 38 is "&" and 10060 is U+274C, the character that
  // "&cross;" gives above. A code point without an entry returns the caller's default.
  EXPECT_STREQ(get_entity_name(38, nullptr), "amp");
  EXPECT_STREQ(get_entity_name(10060, nullptr), "cross");
  EXPECT_STREQ(get_entity_name(0x263A, "none"), "none");
}

TEST(TextRoutines, KeywordAndTrim) {
  // Only the given length of the text counts, so the ";" behind "none" is ignored. A match must
  // cover the whole keyword and the whole length, so a prefix fails in either direction.
  EXPECT_TRUE(is_keyword("none", "none;", 4));
  EXPECT_FALSE(is_keyword("none", "non", 3));
  EXPECT_FALSE(is_keyword("no", "none", 4));
  const char* text = " \t ab c\n ";
  int length = static_cast<int>(strlen(text));
  // Trimming moves the pointer and shortens the length, and the characters themselves stay as they
  // are. A text of nothing but blanks ends with length 0.
  trim_whitespace(&text, &length);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "ab c");
  const char* spaces = "   ";
  length = 3;
  trim_whitespace(&spaces, &length);
  EXPECT_EQ(length, 0);
}

// In the results 75 is a text that was cut and 22 a bad encoding. The check mark takes three
// bytes: behind "a" with capacity 4 only two of them would fit, so the cut goes back to "a", while
// "ab" plus the mark is five bytes and fits capacity 6.
TEST(TextRoutines, StoredTextKeepsWholeCharacters) {
  struct Case {
    const char* text;
    int capacity;
    int overflow;
    int result;
    const char* kept;
  } cases[] = {
      {"abc", 8, 0, 0, "abc"},
      {"abcdef", 4, 0, 75, "abc"},
      {"abcdef", 4, 81, 75, "abc"},      // "ignore": cut silently
      {"a\xE2\x9C\x93", 4, 0, 75, "a"},  // three-byte character cut in the middle
      {"ab\xE2\x9C\x93", 6, 0, 0, "ab\xE2\x9C\x93"},
      {"a\x80\x80", 8, 0, 22, ""},  // stray continuation bytes: the cut goes before the byte reached
      {"\xFF", 8, 0, 22, ""},
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    strcpy(buffer, c.text);
    int length = static_cast<int>(strlen(c.text));
    EXPECT_EQ(verify_text_length_and_encoding(nullptr, buffer, &length, c.capacity, c.overflow, 0), c.result) << c.text;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), c.kept) << c.text;
    // For the rows that are cut, this byte held text before the call, so the check itself must
    // have terminated the buffer.
    EXPECT_EQ(buffer[length], '\0');
  }
}

}  // namespace

namespace {

using svgml_testing::SvgmlTest;

// Holds one text element by its handle. The low six bits of the type 0x6F41D are 29, which puts
// the text buffer at offset 200.
class TextElementTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
    text = Append(view, 0, 0x6F41D, "t");
  }
  // Looked up on each call, because the record may move when its text grows; a pointer from here
  // must not be kept across a change.
  const uint8_t* Record() { return reinterpret_cast<const uint8_t*>(get_svgelem(view, text, nullptr)); }
  uint16_t U16(uint32_t at) {
    // Copied bytewise, so the offset needs no alignment.
    uint16_t value;
    memcpy(&value, Record() + at, 2);
    return value;
  }
  // Uses the stored length at 108 and not the terminator, so a wrong length shows up as a wrong
  // text.
  std::string Text() { return std::string(reinterpret_cast<const char*>(Record()) + 200, U16(108)); }
  svgml* view = nullptr;
  uint32_t text = 0;
};

TEST_F(TextElementTest, GrowsWithItsTextWhileTheViewMayGrow) {
  // A new element has the smallest capacity, 1, and the undefined marker 0, 1.
  EXPECT_EQ(U16(166), 1);
  EXPECT_EQ(Record()[200], 0);
  EXPECT_EQ(Record()[201], 1);  // undefined
  std::string long_text(300, 'x');
  int changed = 0;
  EXPECT_EQ(set_text_buffer_attribute(view, text, long_text.data(), 300, 0, &changed), 0);
  EXPECT_EQ(changed, 1);
  // The 300 bytes and a terminator need 301. The record is then 200 + 301 = 501 bytes, rounded up
  // to 504.
  EXPECT_EQ(U16(166), 301);
  EXPECT_EQ(get_svgelem(view, text, nullptr)->own_size, 504);
  EXPECT_EQ(Text(), long_text);
  // Capacity 10 leaves nine characters, and 210 bytes round up to 212.
  EXPECT_EQ(resize_text_elem(view, text, 10), 0);  // shrinking cuts the text
  EXPECT_EQ(Text(), std::string(9, 'x'));
  EXPECT_EQ(get_svgelem(view, text, nullptr)->own_size, 212);
}

TEST_F(TextElementTest, MarkersAndUndefinedText) {
  // A doubled marker is stored as one literal "_", and no lookup takes place.
  EXPECT_EQ(set_text_buffer_attribute(view, text, "__key", 5, 0, nullptr), 0);
  EXPECT_EQ(Text(), "_key");
  int changed = 0;
  EXPECT_EQ(set_text_buffer_attribute(view, text, nullptr, 0, 0, &changed), 0);
  // Counts as a change because "_key" was stored before; clearing an element whose length is
  // already 0 reports none.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(U16(108), 0);
  EXPECT_EQ(Record()[200], 0);
  EXPECT_EQ(Record()[201], 1);
  EXPECT_EQ(set_text_buffer_attribute(view, text, "", 0, 0, nullptr), 0);
  EXPECT_EQ(Record()[201], 0);  // empty, not undefined
}

TEST_F(TextElementTest, FixedBufferCutsAndReports) {
  ASSERT_EQ(set_text_buffer_attribute(view, text, "abcd", 4, 0, nullptr), 0);
  // The capacity is 5 from here on, as "abcd" needed. Without the flag the record cannot grow, so
  // eight bytes are cut to four plus the terminator.
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_EDITABLE);
  EXPECT_EQ(set_text_buffer_attribute(view, text, "abcdefgh", 8, 0, nullptr), 75);
  EXPECT_TRUE(host.Logged("Too long string"));
  EXPECT_EQ(Text(), "abcd");
  // Both values lie outside the accepted range of 1 to 32767 and are refused before the record is
  // touched.
  EXPECT_EQ(resize_text_elem(view, text, 0), 22);
  EXPECT_EQ(resize_text_elem(view, text, 40000), 22);
  view->state_flags |= SVGML_STATE_EDITABLE;
}

// Inline `tspan` tags in the text of a text element with spans.
class TextSpanTest : public TextElementTest {
 protected:
  int SetSpans(int count) { return set_max_tspans(view, text, count); }
  int SetText(const std::string& value) {
    return set_text_buffer_attribute(view, text, value.data(), static_cast<int>(value.size()), 0, nullptr);
  }
  // The text spans as "offset+length" in order.
  std::string Spans() {
    std::string out;
    uint32_t span = get_next_tspan_elem(view, text, 0, nullptr);
    while (span != 0) {
      const auto* record = reinterpret_cast<const uint8_t*>(get_svgelem(view, span, nullptr));
      uint16_t offset, length;
      memcpy(&offset, record + 106, 2);
      memcpy(&length, record + 108, 2);
      if (!out.empty()) out += " ";
      out += std::to_string(offset) + "+" + std::to_string(length);
      // Fetched before the current handle is deleted, since the search continues from that handle.
      uint32_t next = get_next_tspan_elem(view, text, span, nullptr);
      delete_xml_elem_handle(view, span);
      span = next;
    }
    return out;
  }
  // Turns the element back into markup, which shows whether tags and attributes can be rebuilt
  // from the plain text and its spans.
  std::string Printed() {
    uint32_t handle = create_xml_elem_attribute_handle_from_string(view, text, "text-buffer", 11);
    char buffer[200];
    int result = get_xml_elem_attribute_as_string(view, text, handle, buffer, sizeof(buffer));
    return result == 0 ? buffer : "error " + std::to_string(result);
  }
};

TEST_F(TextSpanTest, TagsFillTheSpans) {
  ASSERT_EQ(SetSpans(1), 0);
  ASSERT_EQ(SetText("a <tspan fill='red'>b</tspan> c"), 0);
  EXPECT_EQ(Text(), "a b c");
  // The stored text carries no tags; the span selects "b" by offset 2 and length 1. When printed,
  // the colour appears in its hexadecimal form.
  EXPECT_EQ(Spans(), "2+1");
  EXPECT_EQ(Printed(), "a <tspan fill='#ff0000'>b</tspan> c");
  svgml_testing::ExpectConsistent(view);
}

// The first row has no spans and no "&", so the decoder is not started and the tags stay as plain
// text. The other rows have one span and differ in whether a bad tag is kept or dropped.
TEST_F(TextSpanTest, MalformedTagsAreReportedAndKept) {
  struct Case {
    int spans;
    const char* input;
    const char* text;
    const char* logged;  // nullptr: nothing
  } cases[] = {
      {0, "a <tspan fill='red'>b</tspan> c", "a <tspan fill='red'>b</tspan> c", nullptr},
      {1, "<tspan>a</tspan><tspan>b</tspan>", "ab", "Too many 'tspan' elements at '<tspan>b</tspan>'"},
      {1, "x</b>y", "x</b>y", "Invalid end tag at '</b>y'"},
      {1, "x</tspan>y", "xy", "Extra '</tspan>' end tag at"},
      {1, "<tspan nonsense='1'>a</tspan>", "a", "Invalid <tspan> attribute at 'nonsense"},
      {1, "<tspan %>a</tspan>b", "ab", "Invalid character in text at '%>a"},
      {1, "1 < 2 &amp; <b>", "1 < 2 & <b>", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that a message from an earlier row cannot satisfy the check.
    host.log().Clear();
    ASSERT_EQ(SetSpans(c.spans), 0) << c.input;
    // The return value is left unchecked; the stored text and the log decide.
    SetText(c.input);
    EXPECT_EQ(Text(), c.text) << c.input;
    if (c.logged != nullptr) {
      EXPECT_TRUE(host.Logged(c.logged)) << c.input << " should log " << c.logged;
    }
  }
  svgml_testing::ExpectConsistent(view);
}

TEST_F(TextSpanTest, SpanCountIsParseTime) {
  ASSERT_EQ(SetSpans(5), 0);
  // Fresh spans select nothing yet.
  EXPECT_EQ(Spans(), "32768+32768 32768+32768 32768+32768 32768+32768 32768+32768");
  // Lowering the limit deletes the last two of the five spans.
  ASSERT_EQ(SetSpans(3), 0);
  EXPECT_EQ(Spans(), "32768+32768 32768+32768 32768+32768");
  EXPECT_EQ(SetSpans(-1), 22);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_READING_TEXT);
  // Outside reading the call gives 16 (kPruliBusy) before it touches the element.
  EXPECT_EQ(SetSpans(2), 16);
  view->state_flags |= SVGML_STATE_READING;
  svgml_testing::ExpectConsistent(view);
}

TEST_F(TextElementTest, LocalizationKeys) {
  glue_locale_text texts[] = {{"greeting", "Hello"}, {"long", "A much longer localized text"}};
  ASSERT_EQ(glueSetLocaleTexts(ctx, texts, 2), 0);
  // The returned 0 and the text together show that the key was stored and then replaced in the
  // same call.
  EXPECT_EQ(set_text_buffer_attribute(view, text, "_greeting", 9, 0, nullptr), 0);
  EXPECT_EQ(Text(), "Hello");
  // The key has five bytes and its translation 28, so the record has to grow for the translation
  // and not for the key.
  EXPECT_EQ(set_text_buffer_attribute(view, text, "_long", 5, 0, nullptr), 0);
  EXPECT_EQ(Text(), "A much longer localized text");
  EXPECT_EQ(set_text_buffer_attribute(view, text, "_unknown", 8, 0, nullptr), 0);
  EXPECT_EQ(Text(), "_unknown") << "kept when there is no translation";
  // While parsing "~" has no meaning; afterwards "~~" is a literal "~".
  EXPECT_EQ(set_text_buffer_attribute(view, text, "~~a", 3, 0, nullptr), 0);
  EXPECT_EQ(Text(), "~~a");
  // The same input now takes the other branch: outside reading "~" is a marker, so "~~a" loses one
  // "~".
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_READING_TEXT);
  EXPECT_EQ(set_text_buffer_attribute(view, text, "~~a", 3, 0, nullptr), 0);
  EXPECT_EQ(Text(), "~a");
  EXPECT_EQ(set_text_buffer_attribute(view, text, "~greeting", 9, 0, nullptr), 0);
  EXPECT_EQ(Text(), "Hello");
  // Unlike "_unknown" above, a "~" key without a translation returns an error and leaves nothing
  // of itself behind.
  EXPECT_NE(set_text_buffer_attribute(view, text, "~unknown", 8, 0, nullptr), 0);
  EXPECT_EQ(Text(), "") << "a key that cannot be localized empties the text";
  view->state_flags |= SVGML_STATE_READING;
  glueSetLocaleTexts(ctx, nullptr, 0);
}

}  // namespace
