// References and instancing: definitions merged into the elements that use
// them, masks, animation targets, `set` elements, final values and the
// passes after parsing and at preload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gfx_path.h"
#include "glue/glue.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_detail::Read16;
using svgml_detail::Read32;
using svgml_testing::Dump;
using svgml_testing::ExpectConsistent;

class RefsTest : public svgml_testing::ParserFixture {
 protected:
  // Offset of the element with the id path.
  uint32_t Find(const char* path, uint32_t type = 0) { return find_svgml_elem(view, 0, 0, 8, type, path); }
  const svgelement* At(uint32_t offset) { return get_svgml_elem(view, offset, 0); }
};

TEST_F(RefsTest, UseOfSymbolCopiesItsChildrenAndFillsUndefinedValues) {
  std::string tree = Parse(
      "<svg id='f'>"
      "<symbol id='s' fill='red' opacity='0.5' x='7'><rect id='r1' width='3'/><circle/></symbol>"
      "<use id='u' href='s'/>"
      "<use id='v' href='#s' fill='blue'><g id='own'/></use>"
      "</svg>");
  EXPECT_EQ(tree, "svg#f(symbol#s(rect#r1 circle) use#u(rect#r1 circle) use#v(rect#r1 circle g#own))");
  EXPECT_EQ(finish_result, 0);
  EXPECT_EQ(view->record->last_error, 0);
  uint32_t u = Find("u");
  uint32_t v = Find("v");
  EXPECT_EQ(Attr(u, "fill"), "red");
  EXPECT_EQ(Attr(v, "fill"), "blue");  // its own value stays
  EXPECT_EQ(Attr(v, "opacity"), Attr(Find("s", SVGML_TYPE_SYMBOL), "opacity"));
  EXPECT_EQ(Attr(u, "x"), "7.00");
  EXPECT_EQ(Attr(Find("u/r1"), "width"), "3.00");
  ExpectConsistent(view);
}

TEST_F(RefsTest, GroupsWithAndWithoutDefinitionAmongMaskedElements) {
  // A tag named after a `g` makes a `g` that takes it as its definition;
  // elements of one type read their mask slot alike, with other types and
  // masks between.
  std::string tree = Parse(
      "<svg id='f'>"
      "<mask id='m'><rect id='mr'/></mask>"
      "<g id='tpl' opacity='0.5'><rect id='r1'/><text id='t1'/></g>"
      "<g id='a'><rect id='p'/></g>"
      "<tpl id='b'><circle id='c'/></tpl>"
      "<rect id='q' mask='m'/><text id='t'/><rect id='n'/><g id='d' mask='m'/>"
      "</svg>");
  EXPECT_EQ(tree,
            "svg#f(mask#m(rect#mr) g#tpl(rect#r1 text#t1) g#a(rect#p) g#b(rect#r1 text#t1 circle#c) "
            "rect#q(?#m(rect#mr)) text#t rect#n g#d(?#m(rect#mr)))");
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(Attr(Find("b"), "opacity"), "0.5");
  EXPECT_EQ(Attr(Find("a"), "opacity"), "undefined");
  ExpectConsistent(view);
}

TEST_F(RefsTest, WidgetElementTakesTheSymbolTypeAndChildren) {
  Parse(
      "<svg id='f'><symbol id='knob' type='dial' data-size='8'><circle/></symbol>"
      "<knob id='k'><rect/></knob></svg>");
  EXPECT_EQ(Dump(view), "svg#f(symbol#knob(circle) widget#k(circle rect))");
  EXPECT_EQ(view->record->last_error, 0);
  EXPECT_EQ(Attr(Find("k"), "type"), "dial");
  ExpectConsistent(view);
}

TEST_F(RefsTest, InstancesNestAndCopiesAcrossViewsAreReinterned) {
  Parse(
      "<svg id='f'><symbol id='a'><rect id='in-a'/></symbol>"
      "<symbol id='b'><use id='ua' href='a'/><circle/></symbol>"
      "<use id='ub' href='b'/></svg>");
  EXPECT_EQ(Dump(view),
            "svg#f(symbol#a(rect#in-a) symbol#b(use#ua(rect#in-a) circle) use#ub(use#ua(rect#in-a) circle))");
  EXPECT_EQ(view->record->last_error, 0);
  ExpectConsistent(view);
}

TEST_F(RefsTest, MaskGetsAMaskInstance) {
  Parse(
      "<svg id='f'><mask id='m'><rect id='mr'/></mask>"
      "<rect id='r' mask='m'/><g id='q' mask='nomask'/></svg>");
  // The tree dump names the mask instance "?".
  EXPECT_EQ(Dump(view), "svg#f(mask#m(rect#mr) rect#r(?#m(rect#mr)) g#q)");
  EXPECT_EQ(At(Find("r") + At(Find("r"))->own_size)->type & SVGML_ELEM_TYPE_MASK, uint32_t{SVGML_TYPE_USEMASK});
  EXPECT_TRUE(host.Logged("Invalid value 'nomask'"));
  EXPECT_EQ(Attr(Find("q"), "mask"), Attr(Find("r/m"), "mask"));  // both undefined now
  ExpectConsistent(view);
}

TEST_F(RefsTest, DataSizeBoundsTheWidgetData) {
  Parse("<svg id='f'><use id='ok' data-size='296'/><use id='big' data-size='297'/></svg>");
  EXPECT_TRUE(host.Logged("Invalid value 'data-size'"));
  EXPECT_EQ(Dump(view), "svg#f(use#ok)");
  const svgelement* ok = At(Find("ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->own_size, 244u + 296u);
  EXPECT_EQ(Read32(ok, 244), 0x80000000u);
  EXPECT_EQ(Read32(ok, 244 + 292), 0x80000000u);
}

TEST_F(RefsTest, SelfAndAncestorReferencesAreRefused) {
  Parse("<svg id='f'><use id='u' href='u'/><use id='a'><use id='b' href='a'/></use></svg>");
  EXPECT_EQ(Dump(view), "svg#f(use#u use#a(use#b))");
  EXPECT_TRUE(host.Logged("Invalid value 'u'"));
  EXPECT_TRUE(host.Logged("Invalid value 'a'"));
  ExpectConsistent(view);
}

TEST_F(RefsTest, NestedInstancingStopsAtTheBufferBound) {
  // Each level uses the one before four times: the copies would grow
  // fourfold per level without bound.
  std::string markup = "<svg id='f'><symbol id='s0'><rect/><rect/><rect/><rect/></symbol>";
  for (int level = 1; level <= 14; level++) {
    markup += "<symbol id='s" + std::to_string(level) + "'>";
    for (int i = 0; i < 4; i++) markup += "<use href='s" + std::to_string(level - 1) + "'/>";
    markup += "</symbol>";
  }
  markup += "</svg>";
  Parse(markup);
  EXPECT_TRUE(host.Logged("Invalid value 's"));
  EXPECT_LE(view->end_offset - view->first_offset, SVGML_MAX_INSTANCED_BUFFER);
  ExpectConsistent(view);
}

TEST_F(RefsTest, AnimationTargetsAreBound) {
  Parse(
      "<svg id='f'><g id='g' opacity='0.25'>"
      "<animate id='a' attributeName='opacity' final='restore'/>"
      "<animateTransform id='t' attributeType='rotate'/>"
      "</g></svg>");
  EXPECT_EQ(view->record->last_error, 0);
  const svgelement* g = At(Find("g"));
  const svgelement* a = At(Find("g/a"));
  const svgelement* t = At(Find("g/t"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(a->type & 0x3F, 38u) << "animate_shortfixed";
  EXPECT_EQ(a->own_size, 108u);
  EXPECT_EQ(t->type & 0x3F, 42u) << "animate_rotate";
  uint32_t opacity = Read32(a, 24);
  ASSERT_NE(opacity, 0x80000000u);
  EXPECT_EQ(Read16(a, 102), Read16(g, opacity)) << "final value recorded";
  EXPECT_EQ(Read16(a, 96), Read16(g, opacity)) << "from taken when not given";
  EXPECT_EQ(Read32(t, 24), 104u + 36u);  // the rotate part of the parent's transform
}

TEST_F(RefsTest, SetValuesAreDecodedOnce) {
  Parse("<svg id='f'><a id='a'/><set href='a' attributeName='href' to='x&amp;amp;y'/></svg>");
  EXPECT_EQ(Attr(Find("a"), "href"), "x&amp;y");
}

TEST_F(RefsTest, SetElementsSetEarlierSiblingsAndDisappear) {
  Parse(
      "<svg id='f'><rect id='a' x='1'/><set href='a' attributeName='x' to='5'/>"
      "<set href='later' attributeName='x' to='6'/><rect id='later'/>"
      "<set href='a' attributeName='nonsense' to='1'/></svg>");
  EXPECT_EQ(Dump(view), "svg#f(rect#a rect#later)");
  EXPECT_EQ(Attr(Find("a"), "x"), "5.00");
  EXPECT_TRUE(host.Logged("Invalid value 'later'"));
  EXPECT_TRUE(host.Logged("Unknown attribute 'nonsense'"));
  ExpectConsistent(view);
}

TEST_F(RefsTest, TextSpansFromMarkup) {
  Parse("<svg id='f'><text id='t' max-tspans='1' text-buffer=\"a <tspan fill='red'>b</tspan> c\"/></svg>");
  EXPECT_EQ(view->record->last_error, 0);
  uint32_t t = Find("t");
  const svgelement* text = At(t);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text) + 200, Read16(text, 108)), "a b c");
  const svgelement* span = At(t + text->own_size);
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->type & SVGML_ELEM_TYPE_MASK, 0xC742Eu);
  EXPECT_EQ(Read16(span, 106), 2);
  EXPECT_EQ(Read16(span, 108), 1);
  ExpectConsistent(view);
}

TEST_F(RefsTest, TextContentThatLocalizesLongerGrowsItsElement) {
  glue_locale_text texts[] = {{"k", "A localized text much longer than its key"}};
  ASSERT_EQ(glueSetLocaleTexts(ctx, texts, 1), 0);
  // Records after the text move when it grows.
  Parse("<svg id='f'><text id='t'>_k</text><rect id='after'/></svg>");
  const svgelement* text = At(Find("t"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text) + 200, Read16(text, 108)),
            "A localized text much longer than its key");
  ExpectConsistent(view);
  glueSetLocaleTexts(ctx, nullptr, 0);
}

TEST_F(RefsTest, PathsAreStoredInTheirRecord) {
  EXPECT_EQ(Parse("<svg id='f'><path id='p' d='M0 0 L10 10 L20 0 Z'/><path id='room' data-size='400'/>"
                  "<path id='bad' d='M0 0 Q'/><path id='small' data-size='8' d='M0 0 L10 10 Z'/></svg>"),
            "svg#f(path#p path#room path#bad path#small)");
  const svgelement* p = At(Find("p"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Read16(p, 96) & 0xFF, 1) << "a path is present";
  EXPECT_GT(Read16(p, 100), 0) << "its element count";
  EXPECT_GE(p->own_size, 104u + 48u);
  EXPECT_EQ(Read16(p, 102), p->own_size - 104u);
  EXPECT_TRUE(host.Logged("Buffer is too small to hold given data"));
  const svgelement* room = At(Find("room"));
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->own_size, 504u);
  EXPECT_EQ(Read16(room, 102), 400);
  EXPECT_TRUE(host.Logged("Invalid path value"));
  const svgelement* bad = At(Find("bad"));
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(Read16(bad, 96) & 0xFF, 0);
  // After parsing a path must fit the area it has.
  uint32_t handle = get_xml_elem_handle(view, Find("p"));
  uint32_t d = parse_standard_attribute_type("d", 1);
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, handle, d, "M1 1 L2 2", 9), 0);
  std::string longer = "M0 0";
  for (int i = 1; i < 60; i++) longer += " L" + std::to_string(i) + " " + std::to_string(i);
  EXPECT_EQ(parse_and_set_xml_elem_attribute(view, handle, d, longer.c_str(), static_cast<int>(longer.size())), 12);
  EXPECT_EQ(Read16(At(Find("p")), 96) & 0xFF, 1) << "the stored path stays";
  ExpectConsistent(view);
}

// A path is read once while its record is made room for; what it stores
// is what writing the text into the record's area gives, on either side of
// the stored size that reading keeps.
TEST_F(RefsTest, PathsOfEveryLengthStoreWhatTheirTextWrites) {
  std::vector<std::string> texts;
  std::string markup = "<svg id='f'>";
  for (int lines : {0, 1, 35, 36, 37, 38, 60}) {
    std::string d = "M0 0";
    for (int i = 1; i <= lines; i++) d += " L" + std::to_string(i) + " " + std::to_string(i % 7);
    d += " Z";
    markup += "<path id='p" + std::to_string(lines) + "' d='" + d + "'/>";
    texts.push_back(d);
  }
  markup += "<path id='roomy' data-size='600' d='M1 2 L3 4 Z'/></svg>";
  texts.push_back("M1 2 L3 4 Z");
  Parse(markup.c_str());
  ASSERT_EQ(view->record->last_error, 0);
  const char* ids[] = {"p0", "p1", "p35", "p36", "p37", "p38", "p60", "roomy"};
  for (size_t k = 0; k < texts.size(); k++) {
    const svgelement* p = At(Find(ids[k]));
    ASSERT_NE(p, nullptr) << ids[k];
    EXPECT_EQ(Read16(p, 96) & 0xFF, 1) << ids[k];
    uint32_t capacity = Read16(p, 102);
    ASSERT_LE(104u + capacity, p->own_size) << ids[k];
    const uint8_t* area = reinterpret_cast<const uint8_t*>(p) + 104;
    GLPathSize size;
    ASSERT_EQ(gfxGetPathSize(glueGetMath(view->ctx), texts[k].c_str(), &size), 0);
    ASSERT_LE(size.total, capacity) << ids[k];
    // The bytes around the fields written stay as the record had them.
    std::vector<uint8_t> expected(area, area + capacity);
    for (uint32_t at : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 45u, 46u, 47u}) EXPECT_EQ(area[at], 0) << ids[k];
    ASSERT_EQ(gfxSerializePath(glueGetMath(view->ctx), texts[k].c_str(), expected.data(), size, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(area, area + capacity), expected) << ids[k];
    EXPECT_EQ(Read16(p, 100), Read16(area, 22)) << ids[k];
  }
  ExpectConsistent(view);
}

TEST_F(RefsTest, AtUseElementsAreStyledWhereTheyAreUsed) {
  Parse(
      "<svg id='f'><style selector='.x' fill='red'/>"
      "<symbol id='a'><rect id='r' class='x' apply-style='at-use'/></symbol>"
      "<symbol id='b' apply-style='at-use'><use id='inner' href='a'/></symbol>"
      "<use id='outer' href='b'/></svg>");
  EXPECT_EQ(view->record->last_error, 0);
  uint32_t b = Find("b", SVGML_TYPE_SYMBOL);
  EXPECT_EQ(Attr(find_svgml_elem(view, b, 0, 0, 0, "inner/r"), "fill"), "undefined")
      << "inside a definition it waits for its use";
  // The walk after parsing passes over the definitions' elements, however
  // long the run of elements before them that it takes at once.
  uint32_t r = find_svgml_elem(view, Find("a", SVGML_TYPE_SYMBOL), 0, 0, 0, "r");
  ASSERT_NE(At(r), nullptr);
  EXPECT_EQ(get_apply_style_mode(At(r)), SVGML_APPLY_AT_USE);
  EXPECT_EQ(Attr(r, "fill"), "undefined");
  EXPECT_EQ(Attr(Find("outer/inner/r"), "fill"), "red");
}

TEST_F(RefsTest, ElementsSetToDiscardGoAfterParsing) {
  // Set once its element was saved, the value is taken by the walk after
  // parsing, after a run of elements and after an element it must not drop.
  EXPECT_EQ(Parse("<svg id='f'><rect id='a'/><rect id='b'/><rect id='x'/><circle id='y'/>"
                  "<set href='x' attributeName='display' to='discard'/><rect id='c'/></svg>"),
            "svg#f(rect#a rect#b circle#y rect#c)");
  EXPECT_EQ(view->record->last_error, 0);
  ExpectConsistent(view);
}

struct BadCase {
  const char* markup;
  const char* logged;
  const char* tree;
};

class MalformedReferenceTest : public RefsTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedReferenceTest, IsReportedWithTheElementKeptOrRemoved) {
  const BadCase& c = GetParam();
  EXPECT_EQ(Parse(c.markup), c.tree) << c.markup;
  EXPECT_TRUE(host.Logged(c.logged)) << c.markup << " should log " << c.logged;
  EXPECT_EQ(view->record->last_error, 22) << c.markup;
  ExpectConsistent(view);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedReferenceTest,
    ::testing::Values(
        BadCase{"<svg id='f'><use id='u'/></svg>", "Undefined attribute 'href' in u", "svg#f(use#u)"},
        BadCase{"<svg id='f'><use id='u' href='none'/></svg>", "Invalid value 'none' in u", "svg#f(use#u)"},
        BadCase{"<svg id='f'><rect><animate attributeName='x'></animate></rect></svg>", "Unclosed element 'animate'",
                "svg#f(rect(animate))"},
        BadCase{"<svg id='f'><rect><animate/></rect></svg>", "Undefined attribute 'attributeName'", "svg#f(rect)"},
        BadCase{"<svg id='f'><g><animateTransform/></g></svg>", "Undefined attribute 'attributeType'", "svg#f(g)"},
        BadCase{"<svg id='f'><g><set href='x' attributeName='y' to='1'></set></g></svg>", "Unclosed element 'set'",
                "svg#f(g)"},
        BadCase{"<svg id='f'><g><set attributeName='x' to='1'/></g></svg>", "Undefined attribute 'href'", "svg#f(g)"},
        BadCase{"<svg id='f'><rect id='r'/><set href='r' to='1'/></svg>", "Undefined attribute 'attributeName'",
                "svg#f(rect#r)"},
        BadCase{"<svg id='f'><text id='t' text-length='32767'/></svg>", "Invalid value '32767'", "svg#f(text#t)"}));

TEST_F(RefsTest, PreloadFinishesTheView) {
  Parse(
      "<svg id='f'><defs id='d' discard='after-preload'><rect/></defs>"
      "<text id='t'>~~tilde</text><text id='k'>~greeting</text><g id='g'/></svg>");
  EXPECT_EQ(Dump(view), "svg#f(defs#d(rect) text#t text#k g#g)");
  glue_locale_text texts[] = {{"greeting", "Hello"}};
  ASSERT_EQ(glueSetLocaleTexts(ctx, texts, 1), 0);
  ASSERT_EQ(svgml_preload_finish(view), 0);
  glueSetLocaleTexts(ctx, nullptr, 0);
  EXPECT_EQ(Dump(view), "svg#f(text#t text#k g#g)");
  const svgelement* t = At(Find("t"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t) + 200, Read16(t, 108)), "~tilde");
  const svgelement* k = At(Find("k"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(k) + 200, Read16(k, 108)), "Hello");
  ExpectConsistent(view);
}

}  // namespace
