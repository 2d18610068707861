// Styles: compiled selectors, matching and precedence, style sheets with
// media blocks, apply-style modes, and the style cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_reader.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/svgml_test_util.h"

namespace {

namespace fs = std::filesystem;
using svgml_testing::Dump;
using svgml_testing::ExpectConsistent;
using svgml_testing::SvgmlTest;

// Gives each test its own file tree and one view. Parse feeds markup straight to the parser, while
// Read goes through the reader and so can follow links to sheets put there by Write. The lookups
// below then address elements by id. TearDown handles one view, so a test that assigned a second
// one would leave the first one's parser behind.
class StyleTest : public SvgmlTest {
 protected:
  // The path root has to be in place before the engine context exists and is taken away only after
  // that context is gone, so TearDown mirrors this order.
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    root = fs::temp_directory_path() / ("pruli_style_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
    // Makes "@media round" true and "@media not round" false for the sheets in these tests. It
    // must be set before a sheet is read.
    host.environment["round"] = "1";
  }
  void TearDown() override {
    // The parser goes first, because the base TearDown deletes the view it belongs to. The pointer
    // stays null when a test fails before making a view.
    if (view != nullptr) delete_parser(view);
    SvgmlTest::TearDown();
    scoped.reset();
    fs::remove_all(root);
  }

  // Parses markup into a fresh view and finishes the parse.
  std::string Parse(const std::string& markup) {
    // The path matters to the tests: its last part is the "face.svgml" that stands before the line
    // number in the logged errors.
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(create_parser(view), 0);
    // Zero is expected even for markup with refused rules or bad values. Such errors show up in
    // last_error and in the host's log, so tests of bad input look there and can still use this
    // helper.
    EXPECT_EQ(parse_svgml(view, -1, markup.c_str()), 0);
    EXPECT_EQ(parse_svgml_finish(view), 0);
    return Dump(view);
  }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root.string() + "/faces/" + name, std::ios::binary) << content;
  }
  // Reads /faces/<name> through the reader.
  int Read(const char* name) {
    // The leading slash is resolved under the scoped root, so this reaches the file that Write put
    // into root/faces.
    std::string path = std::string("/faces/") + name;
    view = create_svgml(ctx, path.c_str(), 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    // The result is left to the caller. Like Parse, it is 0 for a face whose sheet has errors, so
    // success here does not mean that all rules were taken.
    return read_svgml(view, 0);
  }

  // The styling step of the preload (as the event loop runs it).
  void Preload() {
    // Styling writes into the element records, so the view is put into the reading and editable
    // state for the call. Both flags are cleared afterwards, whatever they were before.
    view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
    EXPECT_EQ(finalize_svgml(view, 3), 0);
    view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  }

  // Offsets change when records are inserted or removed, so elements are looked up afresh by id on
  // each call. A missing id fails the test but yields handle 0, which lets the remaining checks
  // run.
  uint32_t Find(const char* id) {
    uint32_t offset = find_svgml_elem(view, 0, 0, 0, 0, id);
    EXPECT_NE(offset, SVGML_NO_OFFSET) << id;
    return offset == SVGML_NO_OFFSET ? 0 : get_xml_elem_handle(view, offset);
  }
  // Yields 0 for a name that gives no attribute handle. Attr turns that into its own text, while
  // Styled passes it on.
  uint32_t Handle(uint32_t element, const char* name) {
    return create_xml_elem_attribute_handle_from_string(view, element, name, static_cast<int>(strlen(name)));
  }
  // The attribute's value as text, "undefined" when not set.
  std::string Attr(const char* id, const char* name) {
    uint32_t element = Find(id);
    uint32_t handle = Handle(element, name);
    if (handle == 0) return "no attribute";
    // Asked before the value is read, so that an attribute nobody set can be told from one whose
    // conversion fails. The latter comes back as "error" with its code and shows up in the failed
    // comparison.
    if (is_xml_elem_attribute_undefined(view, element, handle)) return "undefined";
    char buffer[200];
    int result = get_xml_elem_attribute_as_string(view, element, handle, buffer, sizeof(buffer));
    return result == 0 ? buffer : "error " + std::to_string(result);
  }
  bool Styled(const char* id, const char* name) {
    uint32_t element = Find(id);
    // Starts at a value that is neither yes nor no, so a call that leaves it untouched counts as
    // not styled.
    int styled = -1;
    EXPECT_EQ(is_xml_elem_attribute_styled(view, element, Handle(element, name), &styled), 0);
    return styled == 1;
  }

  // The rule offsets a cache lookup yields, in order.
  std::vector<uint32_t> Drain(svgml_style_cache_iterator iterator) {
    // The iterator is taken by value: the caller's copy is not advanced and still stands at its
    // first entry.
    std::vector<uint32_t> offsets;
    for (uint32_t at = style_cache_next(&iterator); at != SVGML_STYLE_CACHE_END; at = style_cache_next(&iterator)) {
      offsets.push_back(at);
    }
    return offsets;
  }
  std::vector<uint32_t> ByClass(const char* name) {
    svgml_style_cache_iterator iterator;
    EXPECT_EQ(style_cache_get_by_class(view, &iterator, name, static_cast<int>(strlen(name))), 0);
    return Drain(iterator);
  }
  // Offsets of the `style` elements in document order.
  std::vector<uint32_t> Rules() {
    std::vector<uint32_t> rules;
    // Steps by own_size rather than subtree_size, so that it enters children too and finds rules
    // nested inside other elements.
    for (uint32_t at = view->first_offset; at < view->end_offset;) {
      svgelement* element = get_svgml_elem(view, at, 0);
      // The type word also carries flag bits, which have to be masked off before the comparison.
      if ((element->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_STYLE) rules.push_back(at);
      at += element->own_size;
    }
    return rules;
  }

  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  svgml* view = nullptr;
};

// ----- compiled selectors

struct SelectorCase {
  // Null marks the two cases whose text is built in the test because it is too long to write out.
  const char* text;
  std::vector<uint16_t> words;  // empty: refused
  uint16_t specificity;
  // Null for a selector that compiles. Otherwise the text that has to appear in the log, together
  // with result 22.
  const char* logged;
};

// Runs the compiler on bare style records, without a parser, and compares the stored words bit by
// bit. A change to the word layout therefore has to be made here as well.
TEST_F(StyleTest, SelectorsCompileToWordsOrAreRefused) {
  // A name's length has the seven bits between the class bit 0x8000 and the low byte, so 127 is
  // the longest that fits and 128 is refused.
  std::string long_name(128, 'n');
  // A name's position has only the low byte. Here the class name starts at 260 + 2 = 262, which
  // does not fit.
  std::string far_text = std::string(260, 'a') + " .abcdefgh";  // a class starting past byte 255
  // A simple selector is its names followed by a closing word. A name word holds 0x8000 for a
  // class, the length from bit 8 and the position in the text. The closing word holds the name
  // count, the combinator (1 << 8 child, 2 << 8 descendant) and the type from bit 10. In "g.a.b"
  // the names start at 2 and 4, so the closing word is 2 | 13 << 10, and the specificity is 10 +
  // 10 + 1 = 21.
  const SelectorCase cases[] = {
      {"rect", {23 << 10}, 1, nullptr},
      {"  g > rect ", {13 << 10, 1 << 8 | 23 << 10}, 2, nullptr},
      {"g.a.b", {0x8000 | 1 << 8 | 2, 0x8000 | 1 << 8 | 4, 2 | 13 << 10}, 21, nullptr},
      {"#x .y", {1 << 8 | 1, 1, 0x8000 | 1 << 8 | 4, 1 | 2 << 8}, 1010, nullptr},
      {"* clock", {0, 2 << 8 | 49 << 10}, 2, nullptr},
      {"g>rect", {13 << 10, 1 << 8 | 23 << 10}, 2, nullptr},
      {"a + b", {}, 0, "Unsupported selector combinator '+'"},
      {"g >", {}, 0, "Invalid value 'g >'"},
      {"g > > rect", {}, 0, "Invalid value 'g > > rect'"},
      {"> rect", {}, 0, "Invalid value '> rect'"},
      {"g . a", {}, 0, "Empty simple selector"},
      {"a$b", {}, 0, "Selector has illegal character '$'"},
      {"a, b", {}, 0, "Selector has illegal character ','"},
      {nullptr, {}, 0, "Too long style selector"},
      {nullptr, {}, 0, "Too long style selector 'abcdefgh'"},
  };
  view = EditableView();
  uint32_t svg = Append(view, 0, SVGML_TYPE_SVG, "f");
  int index = 0;
  for (const SelectorCase& c : cases) {
    // The choice between the two built texts hangs on the position in the table: 13 is the long
    // name and 14 the far class. A case added before them shifts both.
    std::string text = c.text != nullptr ? c.text : index == 13 ? "." + long_name : far_text;
    index++;
    // A new style element for each case, so that nothing of an earlier selector can pass for the
    // result of this one.
    uint32_t style = Append(view, svg, SVGML_TYPE_STYLE);
    int result = parse_and_set_style_selector(view, style, text.c_str(), static_cast<int>(text.size()));
    svgelement* record = get_svgelem(view, style, nullptr);
    uint16_t length = 0, specificity = 0;
    // The stored length counts bytes, hence the halving below: the three words of "g.a.b" give 6.
    // The fields are copied out by byte offset because the record is reached through its general
    // element type.
    memcpy(&length, reinterpret_cast<uint8_t*>(record) + kStyleSelectorLengthOffset, 2);
    memcpy(&specificity, reinterpret_cast<uint8_t*>(record) + kStyleSpecificityOffset, 2);
    std::vector<uint16_t> words(length / 2);
    if (length > 0) memcpy(words.data(), reinterpret_cast<uint8_t*>(record) + kStyleBufferOffset, length);
    // Checked for refused selectors too. They must leave a length of 0, so that no half compiled
    // words stay in the record.
    EXPECT_EQ(words, c.words) << text;
    if (c.logged == nullptr) {
      EXPECT_EQ(result, 0) << text;
      EXPECT_EQ(specificity, c.specificity) << text;
    } else {
      EXPECT_EQ(result, 22) << text;
      EXPECT_TRUE(host.Logged(c.logged)) << text << " should log " << c.logged;
    }
    // Append hands out persistent handles. TearDown reports those still in use, so each one is
    // released here.
    delete_xml_elem_handle(view, style);
  }
  delete_xml_elem_handle(view, svg);
}

// ----- matching and precedence

TEST_F(StyleTest, RulesApplyBySpecificityAndMarkupWins) {
  Parse(
      "<svg id='f'>\n"
      "<style selector='.warn' fill='red' opacity='0.5'/>\n"
      "<style selector='rect' fill='blue' stroke='green'/>\n"
      "<style selector='rect.warn' stroke='black'/>\n"
      "<style selector='#special' fill='yellow'/>\n"
      "<style selector='.tie' fill='red'/><style selector='.tie' fill='blue'/>\n"
      "<style selector='#idwins' fill='red'/><style selector='rect.tie' fill='blue'/>\n"
      "<rect id='a' class='warn'/>\n"
      "<rect id='b' class='warning'/>\n"
      "<circle id='c' class='x  warn'/>\n"
      "<rect id='special' class='warn'/>\n"
      "<rect id='own' class='warn' fill='white'/>\n"
      "<rect id='t' class='tie'/>\n"
      "<rect id='idwins' class='tie'/>\n"
      "<style selector='.open' fill='green'></style><rect id='o' class='open'/>\n"
      "</svg>");
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(Attr("a", "fill"), "red");  // the class (10) over the type (1)
  // Two rules set a stroke: "rect.warn" with 10 + 1 = 11 beats "rect" with 1.
  EXPECT_EQ(Attr("a", "stroke"), "black");
  EXPECT_EQ(Attr("b", "fill"), "blue");  // "warning" is not the class "warn"
  EXPECT_EQ(Attr("b", "stroke"), "green");
  EXPECT_EQ(Attr("c", "fill"), "red");
  // The circle matches only ".warn", in spite of the double space in its class list, and that rule
  // sets no stroke.
  EXPECT_EQ(Attr("c", "stroke"), "undefined");
  // Both "#special" (1000) and ".warn" (10) match, and the id rule wins although the class rule
  // also fits.
  EXPECT_EQ(Attr("special", "fill"), "yellow");
  EXPECT_EQ(Attr("t", "fill"), "blue");      // equal specificity: the later rule
  EXPECT_EQ(Attr("idwins", "fill"), "red");  // an id (1000) over a class and a type (11)
  EXPECT_EQ(Attr("own", "fill"), "white");
  EXPECT_EQ(Attr("o", "fill"), "green");  // a rule written with an end tag
  // A value from the markup is not marked as styled even though matching rules set the same
  // attribute. The mark is kept per attribute: the same element's stroke came from a rule.
  EXPECT_FALSE(Styled("own", "fill"));
  EXPECT_TRUE(Styled("own", "stroke"));
  EXPECT_TRUE(Styled("a", "fill"));
  EXPECT_FALSE(Styled("a", "x"));
  ExpectConsistent(view);
  EXPECT_EQ(style_cache_validate_offsets(view), 0);
}

// A selector is satisfied from its last part outwards. For "#outer section > .leaf" the element
// "deep" has the class, its direct parent is a section, and "outer" is found further up. The same
// element fails "g > rect", since its g is not the direct parent.
TEST_F(StyleTest, CombinatorsWalkParentsAndAncestors) {
  Parse(
      "<svg id='f'>\n"
      "<style selector='g > rect' fill='red'/>\n"
      "<style selector='g rect' stroke='blue'/>\n"
      "<style selector='#outer section > .leaf' opacity='0.5'/>\n"
      "<g id='outer'><rect id='child'/><section id='mid'><rect id='deep' class='leaf'/></section></g>\n"
      "<rect id='top'/>\n"
      "<style selector='clock' fill='red'/><style selector='clockface' stroke='blue'/>\n"
      "<symbol id='clock'/><clock id='w'/>\n"
      "</svg>");
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(Attr("w", "fill"), "red");  // a widget type matches by its name
  // The type name is compared as a whole: "clockface" does not match a "clock" element.
  EXPECT_EQ(Attr("w", "stroke"), "undefined");
  EXPECT_EQ(Attr("child", "fill"), "red");
  EXPECT_EQ(Attr("child", "stroke"), "blue");
  EXPECT_EQ(Attr("deep", "fill"), "undefined");  // its parent is a section
  EXPECT_EQ(Attr("deep", "stroke"), "blue");
  EXPECT_EQ(Attr("deep", "opacity"), "0.5");
  // The only parent of "top" is the svg element, so neither the child nor the descendant form of
  // the g rules reaches it.
  EXPECT_EQ(Attr("top", "stroke"), "undefined");
}

TEST_F(StyleTest, RefusedRulesAndFailedDeclarationsAreReported) {
  std::string markup =
      "<svg id='f'>\n<style selector='a + b' fill='red'/>\n<style fill='red'/>\n"
      "<style selector='.k' class='x' apply-style='at-use'/>\n"
      "<style selector='.k' font-weight='heavyish' stroke='nocolour'/>\n"
      "<text id='r' class='k' apply-style='sometimes'/>\n<rect id='s' apply-style='after'/>\n";
  // All sixteen match the same element, which is already more than one element may collect.
  for (int i = 0; i < 16; i++) markup += "<style selector='.many' fill='red'/>";
  markup += "\n<rect id='m' class='many'/>\n</svg>";
  Parse(markup);
  EXPECT_TRUE(host.Logged("face.svgml:2: Error 22 Unsupported selector combinator '+'"));
  EXPECT_TRUE(host.Logged("face.svgml:2: Error 22 Undefined attribute 'selector'"));
  EXPECT_TRUE(host.Logged("face.svgml:3: Error 22 Undefined attribute 'selector'"));
  EXPECT_TRUE(host.Logged("face.svgml:4: Error 22 Invalid attribute 'class'"));
  EXPECT_TRUE(host.Logged("face.svgml:4: Error 22 Invalid attribute 'apply-style'"));
  EXPECT_TRUE(host.Logged("face.svgml:5: Error 22 Invalid value 'heavyish'"));
  EXPECT_TRUE(host.Logged("face.svgml:6: Error 22 Failed to set styled attribute 'stroke' in r"));
  EXPECT_TRUE(host.Logged("face.svgml:7: Error 22 Invalid value 'after' in s"));
  EXPECT_FALSE(host.Logged("sometimes")) << "a word that is no keyword is the enum parser's code alone";
  EXPECT_TRUE(host.Logged("face.svgml:9: Error 22 Too many matching styles in m"));
  EXPECT_EQ(Attr("r", "font-weight"), "undefined");
  // Too many matches is an error but not a full stop: the rules that were collected are still
  // applied.
  EXPECT_EQ(Attr("m", "fill"), "red");
  // Two ".k" rules and sixteen ".many" rules remain, 18 in all. A rule with a bad declaration
  // stays, only one without a selector is dropped.
  EXPECT_EQ(Rules().size(), 18u);  // the two rules without a selector are gone
  // The code of the earlier errors is still there after the parse has finished, although the parse
  // calls themselves return 0.
  EXPECT_EQ(view->record->last_error, 22);
  ExpectConsistent(view);
  EXPECT_EQ(style_cache_validate_offsets(view), 0);
}

TEST_F(StyleTest, AtLoadElementsAreStyledAtPreload) {
  Parse(
      "<svg id='f'>\n<style selector='.k' fill='red'/>\n"
      "<g id='lazy' apply-style='at-load'><rect id='inner' class='k'/></g>\n"
      "<rect id='now' class='k'/>\n"
      "<rect id='gone' class='gone' apply-style='at-load'/>\n<style selector='.gone' display='discard'/>\n"
      "<rect id='late' class='late' apply-style='at-use'/>\n<style selector='.late' fill='blue'/>\n"
      "</svg>");
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(Attr("now", "fill"), "red");
  // The rect has no apply-style of its own. It waits because its parent does.
  EXPECT_EQ(Attr("inner", "fill"), "undefined");
  EXPECT_EQ(Attr("late", "fill"), "undefined");  // styled when saved, before its rule
  Preload();
  EXPECT_EQ(Attr("inner", "fill"), "red");
  // Fetched only after the preload, which may discard elements and so move the records.
  const svgelement* inner = get_svgelem(view, Find("inner"), nullptr);
  // Once an element has been styled its mode reads as at-parse, whatever it was before. This is
  // how a styled element can be told from one that still waits.
  EXPECT_EQ(get_apply_style_mode(inner), SVGML_APPLY_AT_PARSE);
  EXPECT_EQ(Dump(view).find("rect#gone"), std::string::npos) << "a style may discard: it goes at preload";
}

TEST_F(StyleTest, AtUseElementsOutsideDefinitionsAreStyledWhenSavedWithoutRules) {
  // No rule anywhere: an at-use element outside definitions is marked
  // styled when it is saved, as one with rules to look in is, and its child
  // takes that; an at-load one waits. Read before the parse is finished.
  view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(create_parser(view), 0);
  // The svg element is left open in this piece, so the modes are seen while the parse is still
  // under way. The closing tag follows as a second piece after the checks.
  ASSERT_EQ(parse_svgml(view, -1,
                        "<svg id='f'>\n<g id='late' apply-style='at-use'><rect id='child'/></g>\n"
                        "<g id='lazy' apply-style='at-load'><rect id='inner'/></g>\n<rect id='last'/>"),
            0);
  auto mode = [&](const char* id) { return get_apply_style_mode(get_svgelem(view, Find(id), nullptr)); };
  EXPECT_EQ(mode("late"), SVGML_APPLY_AT_PARSE);
  EXPECT_EQ(mode("child"), SVGML_APPLY_AT_PARSE);
  EXPECT_EQ(mode("lazy"), SVGML_APPLY_AT_LOAD);
  EXPECT_EQ(mode("inner"), SVGML_APPLY_AT_LOAD);
  EXPECT_EQ(parse_svgml(view, -1, "</svg>"), 0);
  EXPECT_EQ(parse_svgml_finish(view), 0);
  EXPECT_EQ(view->record->last_error, 0);
}

// Styling must not use up one handle for each element it visits. The checked rect is the last of
// 1601 matching ones, so it would be the first to stay unstyled if handles ran out on the way.
TEST_F(StyleTest, PreloadStylesMoreElementsThanThereAreHandles) {
  std::string markup = "<svg id='f'><style selector='.k' fill='red'/><g apply-style='at-load'>";
  for (int i = 0; i < 1600; i++) markup += "<rect class='k'/>";
  markup += "<rect id='last' class='k'/></g></svg>";
  Parse(markup);
  Preload();
  EXPECT_EQ(Attr("last", "fill"), "red");
}

// ----- style sheets

TEST_F(StyleTest, WatchFaceWithLinkedSheetAndMediaBlocks) {
  // Covers the ways to write a sheet at once: quoted and bare values, missing last semicolons, a
  // value with commas and brackets, and media blocks inside media blocks.
  Write("face.css",
        "/* the face */\n"
        ".hand { fill: #102030; stroke: \"white\" }\n"
        "rect.hour{stroke-width:3}\n"
        "g > rect { fill: red; opacity: '0.5' }\n"
        "#dial { fill: blue ; transform: translate(5, 10) }\n"
        "@media round { .dial { stroke: green; } }\n"
        "@media not round { .dial { fill: black } @media all { .x { fill: red } } }\n"
        "@media (width > 100) { @media round { #dial { stroke-width: 7 } } }\n");
  Write("face.svgml",
        "<svg id='face'>\n"
        "<link rel='stylesheet' href='face.css'/>\n"
        "<g id='hands' class='hand'>\n"
        "<rect id='hour' class='hand hour'/>\n"
        "<rect id='minute' class='hand'/>\n"
        "</g>\n"
        "<g id='dial' class='dial'/>\n"
        "<rect id='x' class='x'/>\n"
        "</svg>\n");
  // Makes "(width > 100)" true. It has to be set before the read, as the blocks are decided while
  // the sheet is read.
  glueSetValue(ctx, GLUE_WINDOW_WIDTH, 384);
  ASSERT_EQ(Read("face.svgml"), 0);
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(Attr("hands", "fill"), "#102030");
  EXPECT_EQ(Attr("hour", "fill"), "#102030");  // the class (10) over "g > rect" (2)
  // The quotes around the value in the sheet are not part of it.
  EXPECT_EQ(Attr("hour", "stroke"), "white");
  EXPECT_EQ(Attr("hour", "stroke-width"), "3.00");
  EXPECT_EQ(Attr("minute", "stroke-width"), "undefined");
  EXPECT_EQ(Attr("minute", "opacity"), "0.5");
  // The black fill stands in the "not round" block, which is false here, so only the "#dial" rule
  // sets a fill.
  EXPECT_EQ(Attr("dial", "fill"), "blue");
  EXPECT_EQ(Attr("dial", "transform"), "translate(5.00,10.00)");
  EXPECT_EQ(Attr("dial", "stroke"), "green");
  // Both nested conditions hold, 384 > 100 and round, so the inner rule counts.
  EXPECT_EQ(Attr("dial", "stroke-width"), "7.00");
  EXPECT_EQ(Attr("x", "fill"), "undefined");  // nested in a false block
  // Reading the linked sheet must not leave its own path behind in the view's record.
  EXPECT_STREQ(view->record->path, "/faces/face.svgml");
  ExpectConsistent(view);
  EXPECT_EQ(style_cache_validate_offsets(view), 0);
}

// One face file with everything a face uses at once: a linked sheet with a
// media block, a symbol used twice, entities and a text with a span.
TEST_F(StyleTest, WatchFaceFileLoadsIntoItsTree) {
  Write("full.css",
        ".tick { fill: #405060 }\n"
        "@media round { #label { fill: green } }\n"
        "@media not round { #label { fill: black } }\n");
  Write("full.svgml",
        "<svg id='face'>\n"
        "<link rel='stylesheet' href='full.css'/>\n"
        "<symbol id='mark' opacity='0.25'><rect id='bar' class='tick' width='4'/></symbol>\n"
        "<use id='twelve' href='#mark'/>\n"
        "<use id='six' href='mark' opacity='0.75'/>\n"
        "<text id='label' max-tspans='1' text-buffer=\"10 &amp; 2 &#x41;<tspan fill='red'>M</tspan>\"/>\n"
        "</svg>\n");
  ASSERT_EQ(Read("full.svgml"), 0);
  EXPECT_EQ(view->record->last_error, 0);
  // Each use holds its own copy of the symbol's child, and the href is accepted with or without
  // the "#". The two style entries are the ".tick" rule and the one from the true media block.
  EXPECT_EQ(Dump(view),
            "svg#face(style style symbol#mark(rect#bar) use#twelve(rect#bar) use#six(rect#bar) "
            "text#label(?))");                   // the sheet's rules stand where it was linked; "?" is the span
  EXPECT_EQ(Attr("twelve", "opacity"), "0.25");  // from the symbol
  EXPECT_EQ(Attr("six", "opacity"), "0.75");     // its own value stays
  // The id "bar" occurs three times, in the symbol and in both copies, so the search names the use
  // element as well.
  uint32_t bar = find_svgml_elem(view, 0, 0, 8, 0, "six/bar");
  ASSERT_NE(bar, SVGML_NO_OFFSET);
  char buffer[64];
  uint32_t bar_handle = get_xml_elem_handle(view, bar);
  ASSERT_EQ(get_xml_elem_attribute_as_string(view, bar_handle, Handle(bar_handle, "fill"), buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "#405060");            // the sheet styles the copied child
  EXPECT_EQ(Attr("label", "fill"), "green");  // the true media block
  const svgelement* text = get_svgml_elem(view, find_svgml_elem(view, 0, 0, 0, 0, "label"), 0);
  ASSERT_NE(text, nullptr);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  // The text length is stored as two bytes, low byte first, and the text itself starts at byte
  // 200. The expected string has 9 characters: both entities are decoded and the span's "M" is
  // joined to the text before it.
  const size_t length = static_cast<size_t>(bytes[108] | (bytes[109] << 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text) + 200, length), "10 & 2 AM");
  ExpectConsistent(view);
  EXPECT_EQ(style_cache_validate_offsets(view), 0);
}

struct SheetCase {
  const char* sheet;
  // For most cases this includes the sheet's name and line, counted with the comment line that the
  // test puts in front.
  const char* logged;
  const char* fill;  // of the rect after the sheet
};

// Runs one test body per broken sheet. Each case fixes what is reported and also how much of the
// sheet still takes effect.
class MalformedSheetTest : public StyleTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(MalformedSheetTest, IsReportedWithItsLine) {
  const SheetCase& c = GetParam();
  Write("bad.css", std::string("/* bad */\n") + c.sheet);
  Write("face.svgml",
        "<svg id='face'>\n<link rel='stylesheet' href='bad.css'/>\n<rect id='r' class='k'/>\n"
        "<rect x=1/>\n</svg>");
  ASSERT_EQ(Read("face.svgml"), 0) << c.sheet;
  EXPECT_TRUE(host.Logged(c.logged)) << c.sheet << " should log " << c.logged;
  EXPECT_TRUE(host.Logged("face.svgml:4: Error 22 Bad SVGML")) << "the markup's own lines after the sheet";
  EXPECT_EQ(Attr("r", "fill"), c.fill) << c.sheet;
  ExpectConsistent(view);
  EXPECT_EQ(style_cache_validate_offsets(view), 0);
}

// The fill shows where reading stops. After a declaration without a colon or a stray brace the
// rest is dropped, so the later blue rule is lost and red stays. After an unknown at-rule, an
// empty selector or a bad value reading goes on, and the red that follows is applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedSheetTest,
    ::testing::Values(
        SheetCase{".k + .j { fill: red }", "bad.css:2: Error 22 Unsupported selector combinator '+'", "undefined"},
        SheetCase{".k { fill: red }\n.k { fill red }\n.k { fill: blue }", "bad.css:3: Error 22 Bad SVGML 'r'", "red"},
        SheetCase{".k { fill: red } }\n.k { fill: blue }", "Error 22 Bad SVGML '}'", "red"},
        SheetCase{".k { fill: red }\n.k { fill: blue", "bad.css:3: Error 22 Unclosed element 'style'", "red"},
        SheetCase{"@import 'x';\n.k { fill: red }", "bad.css:2: Error 22 Invalid media query '@import 'x';'", "red"},
        SheetCase{"@page { .k { fill: blue } }\n.k { fill: red }", "Invalid media query '@page {'", "red"},
        SheetCase{". { fill: blue }\n.k { fill: red }", "bad.css:2: Error 22 Empty simple selector", "red"},
        SheetCase{".k { font-weight: heavy; fill: red }", "bad.css:2: Error 22 Invalid value 'heavy'", "red"},
        SheetCase{".k, .j { fill: red }", "bad.css:2: Error 22 Bad SVGML '.k,'", "undefined"},
        SheetCase{"@media round { .k { fill: red }", "", "red"},
        SheetCase{"/* open comment .k { fill: red }", "", "undefined"}));

TEST_F(StyleTest, MissingOrEscapingSheetsAreRefused) {
  Write("face.svgml",
        "<svg id='face'>\n<link rel='stylesheet' href='nothing.css'/>\n"
        "<link rel='stylesheet' href='../secret.css'/>\n<link rel='stylesheet' href='/etc/passwd'/>\n</svg>");
  // The file really exists, one level above the face's folder, so its refusal cannot be put down
  // to a missing file.
  std::ofstream(root.string() + "/secret.css") << ".k { fill: red }";
  ASSERT_EQ(Read("face.svgml"), 0);
  // The missing sheet is named by its path after joining with the face's folder. The two refused
  // ones are named as written.
  EXPECT_TRUE(host.Logged("Invalid value '/faces/nothing.css'"));
  EXPECT_TRUE(host.Logged("Invalid value '../secret.css'"));
  EXPECT_TRUE(host.Logged("Invalid value '/etc/passwd'"));
  EXPECT_TRUE(Rules().empty());
}

// ----- the style cache

TEST_F(StyleTest, CacheEntersEachRuleOnceAndFollowsTheBuffer) {
  // Sets up 20 rules whose order the offsets below rely on: rules 0 to 2 have different selectors,
  // 3 to 10 are ".eight" and 11 to 19 are ".nine".
  std::string markup =
      "<svg id='f'>\n<style selector='g.a.b' fill='red'/>\n<style selector='#x .y' fill='red'/>\n"
      "<style selector='rect' fill='red'/>\n<g id='x'/>\n";
  for (int i = 0; i < 8; i++) markup += "<style selector='.eight' fill='red'/>";
  for (int i = 0; i < 9; i++) markup += "<style selector='.nine' fill='red'/>";
  markup += "</svg>";
  Parse(markup);
  std::vector<uint32_t> rules = Rules();
  ASSERT_EQ(rules.size(), 20u);
  // A rule is entered once, under a name of its last simple selector. For "g.a.b" that is the last
  // class, so a lookup by "a" finds nothing, and for "#x .y" it is "y" and not the id.
  EXPECT_EQ(ByClass("b"), std::vector<uint32_t>{rules[0]});
  EXPECT_TRUE(ByClass("a").empty());
  EXPECT_EQ(ByClass("y"), std::vector<uint32_t>{rules[1]});
  svgml_style_cache_iterator iterator;
  EXPECT_EQ(style_cache_get_by_id(view, &iterator, "x", 1), 0);
  EXPECT_TRUE(Drain(iterator).empty());
  EXPECT_EQ(style_cache_get_by_type(view, &iterator, 23), 0);
  EXPECT_EQ(Drain(iterator), std::vector<uint32_t>{rules[2]});
  // A type number outside the table is an error, unlike a type without rules, which gives an empty
  // iterator.
  EXPECT_EQ(style_cache_get_by_type(view, &iterator, 50), 22);
  // Eight rules of one class take two nodes: the eighth first.
  std::vector<uint32_t> eight(rules.begin() + 3, rules.begin() + 11);
  // A node holds seven entries and a new node goes in front of the full one. The order is
  // therefore 8, 1, 2 and so on up to 7, and callers cannot take it for document order.
  std::vector<uint32_t> expected{eight[7]};
  expected.insert(expected.end(), eight.begin(), eight.begin() + 7);
  EXPECT_EQ(ByClass("eight"), expected);

  // A record inserted below a rule moves its entry up by its size; a
  // removed rule's entry is gone.
  view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
  uint32_t svg = get_xml_elem_handle(view, view->first_offset);
  uint32_t inserted = alloc_xml_elem_to_svgml_buffer(
      view, rules[1], svg,
      static_cast<uint32_t>(SVGML_TYPE_RECT) | SVGML_ELEM_APPENDED | SVGML_ELEM_ROOT | SVGML_ELEM_CLOSED);
  ASSERT_NE(inserted, 0u);
  uint32_t size = get_svgelem(view, inserted, nullptr)->own_size;
  // The record goes in at the offset of rule 1, so rule 0, which lies below that point, keeps its
  // offset.
  EXPECT_EQ(ByClass("b"), std::vector<uint32_t>{rules[0]});
  EXPECT_EQ(ByClass("y"), std::vector<uint32_t>{rules[1] + size});
  // Has to be read before the deletion, since the record is gone afterwards. The next rule ends up
  // at its old offset plus the inserted size minus this one.
  uint32_t removed = get_svgml_elem(view, rules[1] + size, 0)->own_size;
  EXPECT_EQ(delete_xml_elem(view, get_xml_elem_handle(view, rules[1] + size)), 0);
  EXPECT_TRUE(ByClass("y").empty());
  EXPECT_EQ(style_cache_get_by_type(view, &iterator, 23), 0);
  EXPECT_EQ(Drain(iterator), std::vector<uint32_t>{rules[2] + size - removed});
  // Removing more than seven rules of a bucket compacts it into one node.
  svgml_style_cache_node** nine = &view->record->style_cache->classes[pruli_hash("nine", 4) & 63];
  ASSERT_NE((*nine)->next, nullptr);
  for (int i = 0; i < 8; i++) {
    // Looked up again in each round, because a deletion moves the rules that lie behind it.
    uint32_t last = ByClass("nine").back();
    ASSERT_EQ(delete_xml_elem(view, get_xml_elem_handle(view, last)), 0);
  }
  EXPECT_EQ(ByClass("nine").size(), 1u);
  EXPECT_EQ((*nine)->next, nullptr);
  EXPECT_EQ((*nine)->count, 1u);
  // The neighbouring class has lost no rule, so compacting one bucket must leave its eight entries
  // alone.
  EXPECT_EQ(ByClass("eight").size(), 8u);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  EXPECT_EQ(style_cache_validate_offsets(view), 0);
  ExpectConsistent(view);
  EXPECT_EQ(style_cache_reset(view), 0);
  EXPECT_TRUE(ByClass("b").empty());
}

// Without any rule no cache is created, and every lookup has to cope with the null pointer. An
// empty result is still a success, while an empty class name is refused with 22 even here.
TEST_F(StyleTest, ViewWithoutRulesAnswersEmpty) {
  Parse("<svg id='f'><rect id='r' class='k'/></svg>");
  EXPECT_EQ(view->record->style_cache, nullptr);
  EXPECT_TRUE(ByClass("k").empty());
  svgml_style_cache_iterator iterator;
  EXPECT_EQ(style_cache_get_by_type(view, &iterator, 23), 0);
  EXPECT_EQ(style_cache_next(&iterator), SVGML_STYLE_CACHE_END);
  EXPECT_EQ(style_cache_get_by_class(view, &iterator, "", 0), 22);
  EXPECT_EQ(style_cache_dump(view), 0);
  EXPECT_EQ(apply_matching_styles(view, Find("r")), 0);
}

}  // namespace
