// The markup parser: well-formed markup into the element buffer, malformed
// markup into the markup errors with their lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::Dump;
using svgml_testing::ExpectConsistent;

using ParserTest = svgml_testing::ParserFixture;

TEST_F(ParserTest, WellFormedMarkupBuildsTheTree) {
  std::string tree = Parse(
      "<svg id=\"face\" width='200'>\n"
      "  <!-- a comment -- with dashes --->\n"
      "  <rect id=\"r\" x='1' width=\"20\" fill='red'/>\n"
      "  <g id=\"hands\">\n"
      "    <circle r=\"3\" />\n"
      "  </g>\n"
      "  <rect xml:lang=\"en\"/>\n"
      "</svg>\n");
  EXPECT_EQ(tree, "svg#face(rect#r g#hands(circle) rect)");
  EXPECT_EQ(finish_result, 0);
  EXPECT_EQ(view->record->last_error, 0);
  uint32_t svg = view->first_offset;
  const svgelement* root = get_svgml_elem(view, svg, 0);
  uint32_t rect = svg + root->own_size;
  EXPECT_EQ(Attr(svg, "width"), "200.00");
  EXPECT_EQ(Attr(rect, "x"), "1.00");
  EXPECT_EQ(Attr(rect, "fill"), "red");
  const svgelement* r = get_svgml_elem(view, rect, 0);
  EXPECT_EQ(r->type & 0x7000000u, 0x7000000u);  // start read, self-closing, closed
  EXPECT_EQ(r->type & 0x30000000u, 0x30000000u);
  EXPECT_EQ(root->subtree_size, view->end_offset - svg);
  EXPECT_EQ(view->state_flags & (SVGML_STATE_READING | SVGML_STATE_EDITABLE), 0u);
}

TEST_F(ParserTest, MarkupSplitAcrossCallsParsesAsOne) {
  EXPECT_EQ(Parse({"<svg id=\"fa", "ce\"><re", "ct x='1", "'/></s", "vg>"}), "svg#face(rect)");
  EXPECT_EQ(view->record->last_error, 0);
}

// The records' bytes and the log lines of one parse of the pieces in a
// view of its own.
std::string ParsedRecordsAndLog(gluecontext* ctx, pruli::testing::FakeHost& host,
                                std::initializer_list<std::string> pieces) {
  host.log().Clear();
  svgml* view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr || create_parser(view) != 0) return "no view";
  int read = 0;
  for (const std::string& piece : pieces) {
    int result = parse_svgml(view, static_cast<int>(piece.size()), piece.data());
    if (result != 0) read = result;
  }
  std::string out = std::to_string(read) + " " + std::to_string(parse_svgml_finish(view)) + "\n";
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) return out + "<broken>";
    out.append(reinterpret_cast<const char*>(element), element->own_size);
    at += element->own_size;
  }
  delete_parser(view);
  delete_svgml(view);
  out += "\n";
  for (const auto& entry : host.log().Entries()) out += entry.tag + ": " + entry.text + "\n";
  return out;
}

TEST_F(ParserTest, PiecesSplitAnywhereGiveTheSameRecordsAndLog) {
  const std::string markup =
      "<svg id='face' width='100%'>\n <g id=\"ring\" opacity='0.5' transform='rotate(30)'>"
      "<rect id='r1' x='12' y=\"34\" width='5' height='20' fill='#FF8000' rx='1'/>\n"
      "<rect id='r2' x = '1' fill='&#x72;ed' y='bad' qq='1' width='1\n0' height=''/>"
      "<text id='t' x='1' font-size='9'>ab &amp; c</text></g>\n</svg>\n";
  std::string whole = ParsedRecordsAndLog(ctx, host, {markup});
  EXPECT_NE(whole.find("Invalid value"), std::string::npos);
  for (size_t split = 1; split < markup.size(); split++) {
    EXPECT_EQ(ParsedRecordsAndLog(ctx, host, {markup.substr(0, split), markup.substr(split)}), whole)
        << "split at " << split;
  }
}

// Plain values are set from the read piece itself, others from the
// collected text (a value split between pieces always is): both give the
// same records, and a refused value's detail is cut to the same length.
TEST_F(ParserTest, ValuesSetFromThePieceMatchCollectedOnes) {
  const std::string long_bad(300, 'q');
  const std::string markup =
      "<svg id='face'>\n<rect id='r' x='-3' y='1&#48;' width='inherit' height='none' stroke-width='-2' fill='" +
      long_bad + "' opacity='0.5\n'/>\n<circle id='c' r='-1' cx='+4dp' fill='none' cy=''/></svg>\n";
  std::string whole = ParsedRecordsAndLog(ctx, host, {markup});
  EXPECT_NE(whole.find(std::string(200, 'q')), std::string::npos);
  EXPECT_EQ(whole.find(std::string(211, 'q')), std::string::npos) << "the detail is cut behind the value";
  for (size_t split = 1; split < markup.size(); split++) {
    EXPECT_EQ(ParsedRecordsAndLog(ctx, host, {markup.substr(0, split), markup.substr(split)}), whole)
        << "split at " << split;
  }
}

// Values of sixteen bytes and more with a byte the text decoder changes or
// the line count takes (a line break, a tab, a control byte, a reference, a
// multi-byte sequence) at each place before the quote: read from the piece
// as when the value goes on into the next piece and is collected.
TEST_F(ParserTest, LongValuesWithBytesToLookAtReadAlikeFromThePiece) {
  const char* const kBytes[] = {"\n", "\t", "\x01", "&amp;", "\xC3\xA9", "\xFF", "<"};
  for (const char* byte : kBytes) {
    for (size_t at = 0; at < 34; at++) {
      const std::string value = std::string(at, 'a') + byte + std::string(33 - at, 'b');
      const std::string head = "<svg id='face'>\n<rect id='" + value;
      const std::string markup = head + "' fill='" + value + "'/>\n<rect x=1/></svg>\n";
      std::string whole = ParsedRecordsAndLog(ctx, host, {markup});
      ASSERT_NE(whole.find("face.svgml:"), std::string::npos);
      EXPECT_EQ(ParsedRecordsAndLog(ctx, host, {head, markup.substr(head.size())}), whole)
          << "byte " << static_cast<int>(static_cast<uint8_t>(byte[0])) << " at " << at;
    }
  }
}

struct BadCase {
  const char* markup;
  const char* logged;  // message and detail as the log shows them
  const char* tree;
};

class MalformedMarkupTest : public ParserTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedMarkupTest, IsReportedAndParsingGoesOn) {
  const BadCase& c = GetParam();
  EXPECT_EQ(Parse(c.markup), c.tree) << c.markup;
  EXPECT_TRUE(host.Logged(c.logged)) << c.markup << " should log " << c.logged;
  EXPECT_EQ(view->record->last_error, 22) << c.markup;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMarkupTest,
    ::testing::Values(BadCase{"<svg id='f'><rect x=1/></svg>", "Bad SVGML '1/'", "svg#f"},
                      BadCase{"<svg id='f'><a:b/></svg>", "Bad SVGML", "svg#f"},
                      // A tag name starts with a letter; an attribute's may start with '_'.
                      BadCase{"<svg id='f'><_g /></svg>", "Bad SVGML", "svg#f"},
                      BadCase{"<svg id='f'><rect a.b.c='1'/></svg>", "Bad SVGML", "svg#f"},
                      BadCase{"<svg id='f'><rect a.b='1'/></svg>", "Unknown attribute or widget type not seen 'a.b'",
                              "svg#f(rect)"},
                      BadCase{"<svg id='f'><rect wide='1'/></svg>", "Unknown attribute or widget type not seen 'wide'",
                              "svg#f(rect)"},
                      BadCase{"<svg id='f'><g></g ></svg>", "Bad SVGML", "svg#f(g)"},
                      BadCase{"<?xml version='1.0'?><svg id='f'/>", "Bad SVGML", "svg#f"},
                      BadCase{"<svg id='f'><!-x><g/></svg>", "Bad SVGML", "svg#f(g)"},
                      BadCase{"<svg id='f'><g>x</g></svg>", "Non-whitespace character between tags 'x'", "svg#f(g)"},
                      BadCase{"<svg id='f'><g></svg>", "Unclosed element 'g'", "svg#f(g)"},
                      BadCase{"<svg id='f'></nothing></svg>", "Unknown element 'nothing'", "svg#f"},
                      BadCase{"<svg id='f'/></svg>", "Illegal element 'svg'", "svg#f"},
                      BadCase{"<rect/>", "Unnamed top-level element 'rect'", "rect#unnamed"},
                      BadCase{"<rect id='r'/>", "Illegal element 'rect' in r", "rect#r"},
                      BadCase{"<svg id='f'><g>", "Unclosed element 'g'", "svg#f(g)"},
                      BadCase{"<svg id='f'><rect fill='nocolour'/></svg>", "Invalid value 'nocolour'", "svg#f(rect)"},
                      BadCase{"<svg id='f'><rect _private='1'/></svg>",
                              "Unknown attribute or widget type not seen '_private'", "svg#f(rect)"}));

TEST_F(ParserTest, AttributeValuesDecodeReferences) {
  Parse("<svg id='f'><a href='x&lt;y&#65;'/></svg>");
  EXPECT_EQ(view->record->last_error, 0);
  uint32_t svg = view->first_offset;
  EXPECT_EQ(Attr(svg + get_svgml_elem(view, svg, 0)->own_size, "href"), "x<yA");
}

// The offsets of the root's children, in order.
std::vector<uint32_t> Children(svgml* view) {
  std::vector<uint32_t> children;
  uint32_t root = view->first_offset;
  const svgelement* element = get_svgml_elem(view, root, 0);
  for (uint32_t at = root + element->own_size; at < root + element->subtree_size;) {
    children.push_back(at);
    at += get_svgml_elem(view, at, 0)->subtree_size;
  }
  return children;
}

// The same attribute on element types that have it and types that do not,
// in turn: each element is read as its own type reads it.
TEST_F(ParserTest, AnAttributeIsTakenByEachElementTypeInTurn) {
  Parse(
      "<svg id='f'><rect x='1' fill='red'/><circle x='2' cx='3' fill='blue'/>"
      "<rect x='4' fill='#000002'/><circle cx='5' x='6'/><rect x='7'/></svg>");
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), 5u);
  EXPECT_EQ(Attr(at[0], "x"), "1.00");
  EXPECT_EQ(Attr(at[0], "fill"), "red");
  EXPECT_EQ(Attr(at[1], "cx"), "3.00");
  EXPECT_EQ(Attr(at[1], "fill"), "blue");
  EXPECT_EQ(Attr(at[2], "x"), "4.00");
  EXPECT_EQ(Attr(at[3], "cx"), "5.00");
  EXPECT_EQ(Attr(at[4], "x"), "7.00");
  int refused = 0;
  for (const auto& entry : host.log().Entries())
    refused += entry.text.find("Invalid attribute 'x'") != std::string::npos;
  EXPECT_EQ(refused, 2);  // the circles'
}

// Tag names that are prefixes of one another, around eight bytes (a name
// of eight, of seven, of four, one past eight), in start and end tags,
// come back each time among more names than the parser remembers at once.
TEST_F(ParserTest, TagNamesAreReadAlikeEachTimeTheyComeBack) {
  const std::string round =
      "<textArc/><textArea>a</textArea><text>b</text><gradientArc/><line/><defs/><path/>"
      "<rect/><circle/><image/><g/><canvas/><section id='s'/>";
  const std::string names = "textArc textArea text gradientArc line defs path rect circle image g canvas section#s";
  std::string markup = "<svg id='f'>", tree = "svg#f(";
  for (int i = 0; i < 3; i++) {
    markup += "<section id='r" + std::to_string(i) + "'>" + round + "</section>";
    tree += std::string(i > 0 ? " " : "") + "section#r" + std::to_string(i) + "(" + names + ")";
  }
  EXPECT_EQ(Parse(markup + "</svg>"), tree + ")");
  EXPECT_EQ(view->record->last_error, 0);
}

// A parse call reads the display density once, when it starts: lengths in
// dp follow the density set before the call that reads them.
TEST_F(ParserTest, LengthsInDpFollowTheDensityOfTheirParseCall) {
  ASSERT_EQ(glueSetFloatValue(ctx, GLUE_DEVICE_PIXEL_SCALE, 2.0f), 0);
  EXPECT_EQ(parse_svgml(view, -1, "<svg id='f'><rect x='3dp' width='1dp+50%'/>"), 0);
  ASSERT_EQ(glueSetFloatValue(ctx, GLUE_DEVICE_PIXEL_SCALE, 3.0f), 0);
  EXPECT_EQ(parse_svgml(view, -1, "<rect x='3dp'/></svg>"), 0);
  EXPECT_EQ(parse_svgml_finish(view), 0);
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(Attr(at[0], "x"), "6.00");
  EXPECT_EQ(Attr(at[0], "width"), "50.00% + 2.00");
  EXPECT_EQ(Attr(at[1], "x"), "9.00");
}

// Whole and decimal lengths, the most common forms, at the edges of what a
// length holds and beside the forms around them; the last rect has no x.
TEST_F(ParserTest, PlainLengthsAreReadToTheirEdges) {
  const struct {
    const char* text;
    const char* read;  // null: refused, the x of a rect without one
  } kCases[] = {
      {"0", "0.00"},           {"007", "7.00"},        {"32767", "32767.00"},   {"32768", nullptr},
      {"0%", "0.00"},          {"2047%", "2047.00%"},  {"2048%", nullptr},      {"123456789", nullptr},
      {"1234567890", nullptr}, {"99999999%", nullptr}, {" 12 ", "12.00"},       {"12%%", nullptr},
      {"%", nullptr},          {"4.5", "4.50"},        {"-3", "-3.00"},         {"12 %", nullptr},
      {"49.5%", "49.50%"},     {"0.25", "0.25"},       {"32767.0", "32767.00"}, {"32767.5", nullptr},
      {"2047.5%", nullptr},    {".5", nullptr},        {"1.5.5", nullptr},
  };
  std::string markup = "<svg id='f'>";
  for (const auto& c : kCases) markup += std::string("<rect x='") + c.text + "'/>";
  markup += "<rect/></svg>";
  EXPECT_EQ(parse_svgml(view, -1, markup.c_str()), 0);
  EXPECT_EQ(parse_svgml_finish(view), 0);
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), std::size(kCases) + 1);
  const std::string unset = Attr(at.back(), "x");
  for (size_t i = 0; i < std::size(kCases); i++) {
    EXPECT_EQ(Attr(at[i], "x"), kCases[i].read != nullptr ? kCases[i].read : unset) << kCases[i].text;
  }
}

// Colors in six hex digits, of either case, beside the near misses.
TEST_F(ParserTest, HexColorsAreReadInEitherCase) {
  const struct {
    const char* text;
    const char* read;  // null: refused, the fill of a rect without one
  } kCases[] = {
      {"#30c060", "#30C060"}, {"#A1b2C3", "#A1B2C3"}, {"#Fa0F0E", "#FA0F0E"},
      {"#000001", "#000001"}, {"#12345g", nullptr},   {"#1234567", nullptr},
      {"#12345", nullptr},    {"#", nullptr},         {"# 12345", nullptr},
  };
  std::string markup = "<svg id='f'>";
  for (const auto& c : kCases) markup += std::string("<rect fill='") + c.text + "'/>";
  markup += "<rect/></svg>";
  EXPECT_EQ(parse_svgml(view, -1, markup.c_str()), 0);
  EXPECT_EQ(parse_svgml_finish(view), 0);
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), std::size(kCases) + 1);
  const std::string unset = Attr(at.back(), "fill");
  for (size_t i = 0; i < std::size(kCases); i++) {
    EXPECT_EQ(Attr(at[i], "fill"), kCases[i].read != nullptr ? kCases[i].read : unset) << kCases[i].text;
  }
}

// A group's transform holds what the transform reader makes of its text;
// a text the reader refuses leaves the transform unset.
TEST_F(ParserTest, TransformsHoldWhatTheirReaderMakesOfThem) {
  const char* kTexts[] = {"rotate(30)",         "translate(10, 8)", "translate(10, 8) rotate(45) scale(2)",
                          "scale(2,3)",         " rotate(45) ",     "rotate(30) translate(4,5)",
                          "translate(50%)",     "skew(2)",          "rotate(45",
                          "translate(1,2,3,4)", "rotate()",         "scale(2) scale(3)"};
  std::string markup = "<svg id='f'>";
  for (const char* text : kTexts) markup += std::string("<g transform='") + text + "'/>";
  markup += "<g/></svg>";
  EXPECT_EQ(parse_svgml(view, -1, markup.c_str()), 0);
  EXPECT_EQ(parse_svgml_finish(view), 0);
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), std::size(kTexts) + 1);
  auto stored = [&](uint32_t offset) {
    uint32_t element = get_xml_elem_handle(view, offset);
    uint32_t handle = create_xml_elem_attribute_handle_from_string(view, element, "transform", 9);
    void* value = nullptr;
    uint32_t size = 0, datatype = 0;
    EXPECT_EQ(get_xml_elem_attribute(view, element, handle, &value, &size, &datatype), 0);
    return size == 64 ? std::vector<uint8_t>(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + 64)
                      : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> unset = stored(at.back());
  ASSERT_EQ(unset.size(), 64u);
  const svgml_datatype* transform = get_svgml_datatype(SVGML_DT_TRANSFORM);
  for (size_t i = 0; i < std::size(kTexts); i++) {
    std::vector<uint8_t> read(64);
    int result = transform->parse(view, 0, 0, kTexts[i], static_cast<int>(strlen(kTexts[i])), read.data(), 64, nullptr);
    EXPECT_EQ(stored(at[i]), result == 0 ? read : unset) << kTexts[i];
  }
}

// A length's slot holds what the length reader makes of its text, signs,
// zeros, percent, digit counts and range bounds included; a text the reader
// refuses leaves the length unset.
TEST_F(ParserTest, LengthsHoldWhatTheirReaderMakesOfThem) {
  const char* kTexts[] = {"5", "-5", "0", "-0", "-0%", "-00", "2047%", "2048%", "-2047%", "-2048%", "32767", "32768",
                          "-32767", "-32768", "000000005", "0000000005", "4294967301", "-4294967301", "49.5%", "-49.5%",
                          "-0.0", "-2.25", "0000000001.5", "-0000000001.5", "-.5", "5.", "--5", "-", "5%%", "%", "-5x",
                          "12dp", "-5 - 3", "7 ",
                          // Fractions: range edges, many digits, near misses, the reader's length.
                          "32767.5", "-32767.5", "2047.5%", "-2047.5%", "0.000001", "12.345678901234", "32766.99999",
                          "1.5.5", "1.%", "000000001.25", "1.00000000000000000000001", "-1.0000000000000000000001",
                          "7.0000000000000001", "4294967297.5", "-4294967297.5"};
  std::string markup = "<svg id='f'>";
  for (const char* text : kTexts) markup += std::string("<rect x='") + text + "'/>";
  markup += "<rect/></svg>";
  EXPECT_EQ(parse_svgml(view, -1, markup.c_str()), 0);
  EXPECT_EQ(parse_svgml_finish(view), 0);
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), std::size(kTexts) + 1);
  auto stored = [&](uint32_t offset) {
    uint32_t element = get_xml_elem_handle(view, offset);
    uint32_t handle = create_xml_elem_attribute_handle_from_string(view, element, "x", 1);
    void* value = nullptr;
    uint32_t size = 0, datatype = 0;
    EXPECT_EQ(get_xml_elem_attribute(view, element, handle, &value, &size, &datatype), 0);
    return size == 12 ? std::vector<uint8_t>(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + 12)
                      : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> unset = stored(at.back());
  ASSERT_EQ(unset.size(), 12u);
  const svgml_datatype* length = get_svgml_datatype(SVGML_DT_LENGTH);
  for (size_t i = 0; i < std::size(kTexts); i++) {
    std::vector<uint8_t> read(12);
    int result = length->parse(view, 0, 0, kTexts[i], static_cast<int>(strlen(kTexts[i])), read.data(), 12, nullptr);
    EXPECT_EQ(stored(at[i]), result == 0 ? read : unset) << kTexts[i];
  }
}

// A density beyond what lengths are read at refuses plain lengths too.
TEST_F(ParserTest, PlainLengthsAreRefusedAtADensityOutOfRange) {
  ASSERT_EQ(glueSetFloatValue(ctx, GLUE_DEVICE_PIXEL_SCALE, 200.0f), 0);
  EXPECT_EQ(parse_svgml(view, -1, "<svg id='f'><rect x='5' y='50%' width='4.5'/><rect/></svg>"), 0);
  parse_svgml_finish(view);
  std::vector<uint32_t> at = Children(view);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(Attr(at[0], "x"), Attr(at[1], "x"));
  EXPECT_EQ(Attr(at[0], "y"), Attr(at[1], "y"));
  EXPECT_EQ(Attr(at[0], "width"), Attr(at[1], "width"));
}

TEST_F(ParserTest, TextContentIsCollectedIntoTheTextElement) {
  std::string long_text(300, 'w');
  std::string markup = "<svg id='f'>\n<text id='t'>\n  Hello &amp; bye  \n</text><text id='u'>" + long_text +
                       "</text><textArea id='v' text-buffer='a&lt;b'/></svg>";
  EXPECT_EQ(Parse(markup.c_str()), "svg#f(text#t text#u textArea#v)");
  EXPECT_EQ(view->record->last_error, 0);
  uint32_t at = view->first_offset;
  at += get_svgml_elem(view, at, 0)->own_size;
  auto text_of = [&](uint32_t offset, uint32_t buffer) {
    const auto* bytes = reinterpret_cast<const char*>(get_svgml_elem(view, offset, 0));
    uint16_t length;
    memcpy(&length, bytes + 108, 2);
    return std::string(bytes + buffer, length);
  };
  EXPECT_EQ(text_of(at, 200), "Hello & bye");
  at += get_svgml_elem(view, at, 0)->own_size;
  EXPECT_EQ(text_of(at, 200), long_text);
  EXPECT_GE(get_svgml_elem(view, at, 0)->own_size, 200u + 301u);
  at += get_svgml_elem(view, at, 0)->own_size;
  EXPECT_EQ(text_of(at, 198), "a<b");
  ExpectConsistent(view);
}

// A text that outgrows its place once it already holds a child element
// moves while still open: the child keeps the text as its parent, so the
// tree can be edited (here: a discarded definition after it) afterwards.
TEST_F(ParserTest, AnOpenTextThatMovesKeepsItsChildren) {
  for (const std::string& child : {std::string("<g/>"), std::string("<g><rect/></g>")}) {
    SCOPED_TRACE(child);
    TearDown();
    SetUp();
    std::string markup =
        "<svg><text>x" + child + std::string(9000, 'y') + "</text><defs discard='after-preload'><rect/></defs></svg>";
    EXPECT_EQ(Parse(markup),
              child == "<g/>" ? "svg#unnamed(text(g) defs(rect))" : "svg#unnamed(text(g(rect)) defs(rect))");
    ExpectConsistent(view);
    EXPECT_EQ(svgml_preload_finish(view), 0);
    EXPECT_EQ(Dump(view), child == "<g/>" ? "svg#unnamed(text(g))" : "svg#unnamed(text(g(rect)))");
    ExpectConsistent(view);
  }
}

TEST_F(ParserTest, DefsDiscardedAfterParseAreGone) {
  EXPECT_EQ(Parse("<svg id='f'><defs id='a' discard='after-parse'><rect/></defs>"
                  "<defs id='b' discard='after-preload'/><g id='c' display='discard'/>"
                  "<g id='d' display='discard'><rect/></g><g id='e'/></svg>"),
            "svg#f(defs#b g#e)");
  EXPECT_EQ(view->record->last_error, 0);
  ExpectConsistent(view);
}

// Elements closed in their own tag that are discarded go as they are saved,
// before the parse ends; a style rule's is read after the rule is linked.
TEST_F(ParserTest, DiscardedElementsClosedInTheirTagGoWhenSaved) {
  ASSERT_EQ(parse_svgml(view, -1,
                        "<svg id='f'><style selector='#s' fill='red'/><g id='c' display='discard'/>"
                        "<rect id='r' x='1' display='discard'/><style selector='#t' display='discard'/><g id='e'/>"),
            0);
  EXPECT_EQ(Dump(view), "svg#f style style g#e") << "the open root, then its children";
}

TEST_F(ParserTest, DefsWhoseMediaIsFalseAreDropped) {
  host.environment["round"] = "1";
  EXPECT_EQ(Parse("<svg id='f'><defs id='a' media='round'><rect/></defs>"
                  "<defs id='b' media='not round'><rect/></defs></svg>"),
            "svg#f(defs#a(rect))");
  EXPECT_EQ(view->record->last_error, 0);
}

TEST_F(ParserTest, EasingValues) {
  int32_t x1, y1, x2, y2;
  ASSERT_EQ(get_easing_values(&x1, &y1, &x2, &y2, "cubic-bezier(0.25, 0.1, 0.25, 1)"), 0);
  EXPECT_EQ(x1, 64 * 256);  // shortfixed 0.25
  EXPECT_EQ(y2, 256 * 256);
  EXPECT_NE(get_easing_values(&x1, &y1, &x2, &y2, "fast"), 0);
}

TEST_F(ParserTest, ErrorsCarryTheirLine) {
  Parse("<svg id='f'>\n<g>\n<rect x=1/>\n</g></svg>");
  EXPECT_TRUE(host.Logged("face.svgml:3: Error 22 Bad SVGML")) << "line of the bad tag";
}

// Lines inside attribute values count, short values and long ones.
TEST_F(ParserTest, LinesInsideValuesCount) {
  Parse("<svg id='f'>\n<g id='a\nb' x='1'>\n<path d='M0 0\nL10 0\nL10 10 L20 20 L30 30 Z'/>\n<rect x=1/>\n</g></svg>");
  EXPECT_TRUE(host.Logged("face.svgml:7: Error 22 Bad SVGML")) << "line of the bad tag";
}

TEST_F(ParserTest, HrefIsTheReferenceWithinItsBound) {
  std::string href127(127, 'h');
  std::string markup = "<use id='u' href='" + href127 + "'";
  ASSERT_EQ(parse_svgml(view, -1, markup.c_str()), 0);
  auto* parser = static_cast<svgml_parser*>(view->record->parser);
  EXPECT_EQ(std::string(parser->reference), href127);
  EXPECT_EQ(parse_svgml(view, -1, " href='other'"), 0);
  EXPECT_TRUE(host.Logged("Conflicting use of attribute 'href'"));
  EXPECT_TRUE(host.Logged("Ignored attribute value 'other'"));
  EXPECT_EQ(std::string(parser->reference), href127);
  std::string second = "/><use id='v' href='" + std::string(128, 'h') + "'/>";
  EXPECT_EQ(parse_svgml(view, -1, second.c_str()), 0);
  EXPECT_TRUE(host.Logged("Too big string"));
  Parse("");
}

TEST_F(ParserTest, PushBeyondTheStackIsRefused) {
  auto* parser = static_cast<svgml_parser*>(view->record->parser);
  parser->states[0] = svg_reset;
  parser->depth = 15;
  parser->states[15] = attr_reset;
  EXPECT_EQ(call_elem_fsm(parser, '<'), 22);
  EXPECT_EQ(parser->depth, 15u);
  EXPECT_EQ(parser->states[15], attr_reset);
  parser->depth = 0;
}

TEST_F(ParserTest, CollectedTextGrowsInSteps) {
  std::string long_value(20000, '1');
  Parse(("<svg id='f'><rect x='" + long_value + "'/></svg>").c_str());
  auto* parser = static_cast<svgml_parser*>(view->record->parser);
  EXPECT_EQ(parser->text_capacity, 24000u);
  EXPECT_EQ(Dump(view), "svg#f(rect)");
}

TEST_F(ParserTest, ContextLifecycle) {
  EXPECT_EQ(create_parser(view), 16);
  int line = 0;
  EXPECT_EQ(get_svgml_parsing_line_number(view, &line), 22);  // not parsing now
  EXPECT_EQ(get_parsed_line_number(view), 0);
  EXPECT_EQ(delete_parser(view), 0);
  EXPECT_EQ(delete_parser(view), 0);
  EXPECT_EQ(parse_svgml(view, -1, "<svg/>"), 22);
  EXPECT_EQ(create_parser(view), 0);
}

}  // namespace

namespace {

// Elements of a type met before start as a copy of its reset record; one
// that gets no handle for want of free ones is left as the insertion leaves
// its bytes: zeroed, with no part of the copy nor of the discarded element
// whose bytes it takes.
TEST_F(ParserTest, ElementWithoutAHandleLeavesZeroedBytes) {
  svgml* other = create_svgml(ctx, "faces/other.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  other->state_flags |= SVGML_STATE_READING;
  update_svgml_state(other);
  uint32_t group =
      promote_to_persistent_xml_elem_handle(other, append_xml_elem_to_svgml_buffer(other, 0, SVGML_TYPE_G));
  ASSERT_NE(group, 0u);
  EXPECT_EQ(parse_svgml(view, -1, "<svg id='f'><g id='g'><rect x='1'/><rect x='9' display='discard'/>"), 0);
  uint32_t before = view->end_offset;
  // One free entry: the parse call's own scope takes it.
  uint32_t scope = create_temporary_handle_stack(ctx);
  int32_t capacity = handles->entry_count - SVGML_FIRST_HANDLE_ENTRY;
  while (capacity - handles->used > 1) ASSERT_NE(get_copy_of_xml_elem_handle(other, group), 0u);
  parse_svgml(view, -1, "<rect x='2'/><rect x='3'/>");
  EXPECT_NE(handles->exhausted, 0u);
  ASSERT_GT(view->end_offset, before);
  uint32_t nonzero = 0;
  for (uint32_t at = before; at < view->end_offset;) {
    uint32_t remaining = 0;
    const uint8_t* bytes = get_svgml_buffer_block(view, at, &remaining);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(remaining, 0u);
    for (uint32_t i = 0; i < remaining; i++) nonzero += bytes[i] != 0 ? 1 : 0;
    at += remaining;
  }
  EXPECT_EQ(nonzero, 0u);
  EXPECT_EQ(delete_temporary_handle_stack(ctx, scope), 0);
  delete_svgml(other);
}

}  // namespace
