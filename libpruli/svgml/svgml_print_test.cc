// The markup printer read back by our parser and by expat, the reports, and
// the time formatter with and without host translations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/log.h"
#include "svgml/svgml_print.h"
#include "svgml/svgml_test_util.h"

#ifdef VEK_HAVE_EXPAT
#include <expat.h>
#endif

namespace {

using svgml_testing::ParserFixture;

// Checks the view printer, the console reports and the time formatter through their C functions,
// comparing with exact text. Markup tests go through Loaded, which parses into the fixture's view,
// marks it loaded and prints it to a string. The round trip then strips the element numbers from
// that string, parses it into a second view and compares the raw element bytes of both views. The
// time tests use the view just as an argument and take their date from At.
class PrintTest : public ParserFixture {
 protected:
  std::string Print(svgml* v, uint32_t start = 0, uint32_t end = 0) {
    int length = 0;
    char* text = print_view_to_memory(v, start, end, &length);
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return "";
    // The buffer is copied by its reported length first, because it belongs to the caller and is
    // freed on the next line.
    std::string out(text, static_cast<size_t>(length));
    glueFreeMemory(ctx, text);
    return out;
  }

  std::string Loaded(const char* markup) {
    Parse(markup);
    EXPECT_EQ(finish_result, 0);
    // Without this flag the printer writes nothing, as NothingPrintsForAViewNotLoaded checks.
    view->state_flags |= SVGML_STATE_LOADED;
    return Print(view);
  }

  // The element records of a view, with the element numbers left out and
  // the parser's flags of how the element was closed in the markup (an end tag
  // or "/>") masked.
  static std::vector<uint8_t> Elements(svgml* v) {
    std::vector<uint8_t> bytes;
    for (uint32_t at = v->first_offset; at < v->end_offset;) {
      svgelement* element = get_svgml_elem(v, at, 0);
      if (element == nullptr) break;
      const auto* p = reinterpret_cast<const uint8_t*>(element);
      size_t from = bytes.size();
      // Skipping four bytes leaves out the number at the start of each record, so byte 3 of the
      // copy is byte 7 of the element, the top byte of its flags. That is why the masks are
      // shifted down by 24.
      bytes.insert(bytes.end(), p + 4, p + element->own_size);
      bytes[from + 3] &= static_cast<uint8_t>(~((SVGML_ELEM_ROOT | SVGML_ELEM_CLOSED) >> 24));
      at += element->own_size;
    }
    return bytes;
  }

  // Parses printed markup into a second view: its element records.
  std::vector<uint8_t> Reparse(const std::string& text) {
    svgml* again = create_svgml(ctx, "faces/again.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(again, nullptr);
    if (again == nullptr) return {};
    EXPECT_EQ(create_parser(again), 0);
    EXPECT_EQ(parse_svgml(again, -1, text.c_str()), 0) << text;
    EXPECT_EQ(parse_svgml_finish(again), 0);
    delete_parser(again);
    // The bytes are copied out while the second view still exists; the result does not point into
    // it.
    std::vector<uint8_t> bytes = Elements(again);
    delete_svgml(again);
    return bytes;
  }
};

std::string StripNumbers(std::string text) {
  // The search can't match inside a value, since quotes there are printed as references. In "<svg
  // ein='12' id='a'>" at is 4 and the closing quote is at 12, so 9 characters go, leading space
  // included, and "<svg id='a'>" is left. The next search starts at the same index because the
  // rest has moved down.
  for (size_t at = text.find(" ein='"); at != std::string::npos; at = text.find(" ein='", at)) {
    size_t end = text.find('\'', at + 6);
    text.erase(at, end + 1 - at);
  }
  return text;
}

#ifdef VEK_HAVE_EXPAT
bool ExpatAccepts(const std::string& text) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}
#endif

TEST_F(PrintTest, RectInsideSvgIsLaidOutOneAttributeALine) {
  std::string text = Loaded("<svg><rect x='10'/></svg>");
  // The rect: a line feed and two spaces, its number, then x one column
  // past the tag name.
  size_t rect = text.find("\n  <rect ein='");
  ASSERT_NE(rect, std::string::npos) << text;
  // Eight spaces: two of indentation, five for "<rect" and one more.
  size_t x = text.find("\n        x='10.00'", rect);
  EXPECT_NE(x, std::string::npos) << text;
  EXPECT_NE(text.find("'/>\n</svg>\n", x), std::string::npos) << text;
  EXPECT_EQ(text.rfind("<svg ein='", 0), 0u) << text;
}

TEST_F(PrintTest, TextCharactersOutsideAsciiAndQuotesAreReferences) {
  // The three bytes are one UTF-8 character, U+2603, so a single reference is expected and not one
  // per byte.
  std::string text = Loaded("<svg><text>a&apos;b\xE2\x98\x83</text></svg>");
  EXPECT_NE(text.find("'a&apos;b&#x2603;'"), std::string::npos) << text;
}

// Values with ' & < are written as references in every attribute, long
// texts in pieces; our parser reads the result back to the same elements
// and expat accepts it.
TEST_F(PrintTest, PrintedMarkupReadsBackToTheSameElements) {
  // Longer than the 256-byte stream buffer, so it has to be written in several pieces.
  std::string long_text(600, 'w');
  const std::string fixtures[] = {
      "<svg><rect x='10' width='20' fill='#ff0000'/></svg>",
      "<svg id='a&apos;b&amp;c&lt;d'><g id='q'><text>x&lt;y &amp; z&apos;s</text></g></svg>",
      "<svg><text>" + long_text + "</text></svg>",
      "<svg><style selector='.big'>fill: #00ff00;</style><rect class='big'/></svg>",
      "<svg><style selector='#r' fill='#00ff00' font-family='a&apos;b'/><rect id='r'/></svg>",
  };
  for (const std::string& markup : fixtures) {
    SCOPED_TRACE(markup);
    std::string text = Loaded(markup.c_str());
    std::vector<uint8_t> first = Elements(view);
    std::vector<uint8_t> second = Reparse(StripNumbers(text));
    // An index into the trimmed copies, not a view offset, as each element has lost four bytes. If
    // one copy is a prefix of the other, the message shows -1 for the shorter.
    size_t differ = 0;
    while (differ < first.size() && differ < second.size() && first[differ] == second[differ]) ++differ;
    EXPECT_EQ(second, first) << text << "\nfirst difference at " << differ << " of " << first.size() << ": "
                             << (differ < first.size() ? int(first[differ]) : -1) << " vs "
                             << (differ < second.size() ? int(second[differ]) : -1);
#ifdef VEK_HAVE_EXPAT
    EXPECT_TRUE(ExpatAccepts(text)) << text;
#endif
    // Each fixture needs an empty view with its own parser. The last pass leaves one behind too,
    // which the Loaded call after the loop uses.
    delete_parser(view);
    delete_svgml(view);
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(create_parser(view), 0);
  }
  EXPECT_NE(StripNumbers(Loaded(fixtures[2].c_str())).find(long_text), std::string::npos);
}

TEST_F(PrintTest, NothingPrintsForAViewNotLoaded) {
  Parse("<svg/>");
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_LOADED);
  // Starts non-empty so that the test proves the printer writes the terminator even when it prints
  // nothing.
  char buffer[64] = "x";
  EXPECT_EQ(snprint_svgml(buffer, sizeof(buffer), view, 0, 0, 0), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(PrintTest, SnprintCutsAtTheCapacity) {
  Loaded("<svg><rect x='10'/><rect x='20'/></svg>");
  char buffer[20];
  // Running out of room is not an error here: the result is still 0, with 19 characters and the
  // NUL in the buffer.
  EXPECT_EQ(snprint_svgml(buffer, sizeof(buffer), view, 0, 0, 0), 0);
  EXPECT_EQ(strlen(buffer), sizeof(buffer) - 1);
}

TEST_F(PrintTest, LineRangeAndReportsGoToTheConsole) {
  Loaded("<svg id='top'><rect id='r' x='10'/></svg>");
  std::string console;
  printwriter sink{[](void* user, const char* text) { *static_cast<std::string*>(user) += text; }, &console};
  // The sink points at the local string, so the previous one is put back before the function ends.
  const printwriter* previous = console_set_sink(&sink);
  EXPECT_EQ(print_view_line_range(view, 3, 1, 1), 0);
  EXPECT_EQ(print_svgml_memory_usage(view), 0);
  EXPECT_EQ(print_svgml_stack(view), 0);
  console_set_sink(previous);
  EXPECT_NE(console.find("PRULI: print view faces/face.svgml (1 lines starting from 3)"), std::string::npos);
  EXPECT_NE(console.find("    3|  <rect ein="), std::string::npos) << console;
  EXPECT_NE(console.find("PRULI: end of printing range for: faces/face.svgml (has total"), std::string::npos);
  EXPECT_NE(console.find("top-level fragments:            offsets,    size"), std::string::npos) << console;
  EXPECT_NE(console.find("                                       top:"), std::string::npos) << console;
  EXPECT_NE(console.find("                                      rect:      1 *"), std::string::npos) << console;
  EXPECT_NE(console.find("Path                             Strings        XML"), std::string::npos);
}

TEST_F(PrintTest, StateLetters) {
  Parse("<svg/>");
  view->state_flags = SVGML_STATE_LOADED | SVGML_STATE_VISIBLE | 0x40;
  view->load_flags = 0x4;
  char text[64];
  EXPECT_EQ(get_svgml_state_as_string(view, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "r---d------- RO CO");
  // The full text needs 18 characters and a NUL. Unlike snprint_svgml, this function reports a
  // short buffer as an error.
  char small[4];
  EXPECT_EQ(get_svgml_state_as_string(view, small, sizeof(small)), kPruliTooLarge);
}

// The date is Friday 31 May 2024: months count from 0, years from 1900, and yearday 151 is the
// 152nd day of a leap year. Seconds stay 0.
print_time_fields At(int hours, int minutes) {
  print_time_fields t{};
  t.hours = hours;
  t.minutes = minutes;
  t.day = 31;
  t.month = 4;
  t.years = 124;
  t.weekday = 5;
  t.yearday = 151;
  return t;
}

TEST_F(PrintTest, TimeFormats) {
  struct Case {
    int hours, minutes;
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {7, 5, "%H:%M", "07:05"},
      {7, 5, "%-H", "7"},
      {7, 5, "%_3H", "  7"},
      {0, 30, "%I %p", "12 AM"},
      {13, 0, "%l%p", " 1PM"},
      {7, 5, "%x", "05/31/24"},
      {7, 5, "%F %j", "2024-05-31 152"},
      {7, 5, "%a %b %e", "Fri May 31"},
      {7, 5, "%u%w%%%q", "55%%q"},
      {7, 5, "%X", "07:05:00"},
      {7, 5, "%Ex", "May 31"},
      {7, 5, "%03M", "005"},
  };
  for (const Case& c : cases) {
    print_time_fields t = At(c.hours, c.minutes);
    char out[64];
    int n = print_strftime(view, out, sizeof(out), c.pattern, &t);
    EXPECT_STREQ(out, c.expected) << c.pattern;
    EXPECT_EQ(n, static_cast<int>(strlen(c.expected))) << c.pattern;
  }
}

TEST_F(PrintTest, TimeNamesComeFromTheHost) {
  // A host text can be a pattern as well as a name: %x expands the date format given here, so it
  // prints 31.05.2024 instead of 05/31/24.
  const glue_locale_text texts[] = {{"AM", "vorm."}, {"May", "Mai"}, {"~LOCALE_DATE_FORMAT", "%d.%m.%Y"}};
  ASSERT_EQ(glueSetLocaleTexts(ctx, texts, 3), 0);
  print_time_fields t = At(0, 30);
  char out[64];
  print_strftime(view, out, sizeof(out), "%p %b %x", &t);
  EXPECT_STREQ(out, "vorm. Mai 31.05.2024");
  glueSetLocaleTexts(ctx, nullptr, 0);
}

TEST_F(PrintTest, TimeOutputThatFillsUpGivesZero) {
  print_time_fields t = At(7, 5);
  char out[5];
  // "2024-05" needs 8 bytes with its NUL. The 0 returned for a full output is also what the null
  // view below gives, while a width of 9 in 5 bytes has its own code.
  EXPECT_EQ(print_strftime(view, out, sizeof(out), "%Y-%m", &t), 0);
  EXPECT_EQ(print_strftime(view, out, sizeof(out), "%9H", &t), kPruliInvalid);
  EXPECT_EQ(print_strftime(nullptr, out, sizeof(out), "%H", &t), 0);
}

}  // namespace
