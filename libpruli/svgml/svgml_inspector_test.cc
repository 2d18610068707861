// The markup inspector: records made while parsing and by later changes,
// skip markers, cut values, offsets through buffer edits, the console and
// JSON output (read back with jsoncpp), selection and mouse selection.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_text.h"

namespace {

using svgml_testing::ParserFixture;

// Collects the JSON output in memory. The writer has to stay the first member: the inspector hands
// back the address of that member, and Write casts it to the whole TextWriter to reach the text.
struct TextWriter {
  inspector_json_writer writer{Write};
  std::string text;
  size_t largest = 0;
  static int Write(inspector_json_writer* w, const char* data, int length) {
    auto* self = reinterpret_cast<TextWriter*>(w);
    self->text.append(data, static_cast<size_t>(length));
    // The longest single piece is kept so that a test can compare it with the 512-byte output
    // buffer, of which one byte goes to the terminator.
    if (static_cast<size_t>(length) > self->largest) self->largest = static_cast<size_t>(length);
    return 0;
  }
};

// Returns false when the text as a whole is not one readable JSON document, which is how a
// truncated or badly escaped answer shows up. The reader's error text is dropped, so the callers
// print the JSON itself on failure.
bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

// Installs a live inspector around the parser fixture, so that the records under test come from
// real parsing and real attribute changes. The helpers address elements by buffer offset and
// attributes by name, and turn both into handles at the time of use.
class InspectorTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    // The feature flag and the inspector are in place before a test loads its markup. Records are
    // made as elements are parsed, so an inspector installed after the load would hold nothing for
    // them.
    glueEnable(ctx, kGlueFeatureInspector, 1);
    glueSetInspector(ctx, create_inspector(ctx));
    ASSERT_NE(glueGetInspector(ctx), nullptr);
    enable_inspector(ctx, 1);
  }
  // Order matters here. Views go before the inspector, because deleting a view still reaches into
  // its records and highlights. The pointer in the context is cleared once the inspector is freed.
  // Last, a new view and parser are made, so that the base fixture tears down a live pair and not
  // the ones deleted above.
  void TearDown() override {
    delete_parser(view);
    while (glueGetSVGML(ctx) != nullptr) delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
    delete_inspector(ctx, glueGetInspector(ctx));
    glueSetInspector(ctx, nullptr);
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    create_parser(view);
    ParserFixture::TearDown();
  }

  inspector* In() { return static_cast<inspector*>(glueGetInspector(ctx)); }

  // The loaded face; the offset of the element with the id.
  uint32_t Load(const char* markup, const char* id) {
    // The loaded flag is set by hand after the parse, since the tests go on to use the view as a
    // finished one. The offset returned holds until an edit moves bytes in the element buffer.
    Parse(markup);
    EXPECT_EQ(finish_result, 0);
    view->state_flags |= SVGML_STATE_LOADED;
    return Find(id);
  }

  // Walks the element buffer from front to back. When an id occurs twice the last element wins,
  // which the instancing test relies on to get the copied child and not the one in the definition.
  // The result is 0 when no element has the id.
  uint32_t Find(const char* id) {
    uint32_t found = 0;
    for (uint32_t at = view->first_offset; at < view->end_offset;) {
      svgelement* element = get_svgml_elem(view, at, 0);
      if (element->id != 0 && strcmp(get_svgml_name(view, element->id), id) == 0) found = at;
      // own_size covers the element without its children, so the step from a parent lands on its
      // first child and the walk sees nested elements too.
      at += element->own_size;
    }
    return found;
  }

  // The handle is made for this element, so the same name has to be looked up again for an element
  // of another type.
  uint32_t Attribute(uint32_t offset, const char* name) {
    uint32_t element = get_xml_elem_handle(view, offset);
    return create_xml_elem_attribute_handle_from_string(view, element, name, static_cast<int>(strlen(name)));
  }

  // Stores the value first and records it second: update_inspector_offset is not given a value, it
  // reads the one the element now holds. The zero line and zero animation offset leave the origin
  // text to stand by itself, and that text also decides the kind, as with "Application" and
  // "Widget".
  int Set(uint32_t offset, const char* name, const char* value, const char* origin = "Application") {
    uint32_t element = get_xml_elem_handle(view, offset);
    uint32_t handle = Attribute(offset, name);
    EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, handle, value, static_cast<int>(strlen(value))), 0);
    return update_inspector_offset(view, element, handle, origin, 0, 0);
  }

  // Records the attribute's current value as the application's.
  int Record(uint32_t offset, const char* name) {
    return update_inspector_offset(view, get_xml_elem_handle(view, offset), Attribute(offset, name), "Application", 0,
                                   0);
  }

  // Gives the newest change, with older ones behind it through next. Null means either that the
  // element has no live record or that the attribute was never recorded, so a test that needs to
  // tell them apart checks the record first. Deleted records are not looked at.
  inspector_attr_record* List(uint32_t offset, const char* name) {
    inspector_element_record* r = get_element_record_by_offset(view, offset, 0);
    uint32_t index = 0;
    EXPECT_EQ(get_inspector_attr_index(view, get_xml_elem_handle(view, offset), Attribute(offset, name), &index), 0);
    return r != nullptr ? r->lists[index] : nullptr;
  }

  // Counts list nodes, not changes: a skip marker adds one however many changes were folded into
  // it.
  static int Count(const inspector_attr_record* r) {
    int n = 0;
    for (; r != nullptr; r = r->next) ++n;
    return n;
  }

  // Runs the work with the console redirected into a string and then puts the earlier sink back,
  // so that later output does not write into a string that has gone out of scope.
  std::string Console(std::function<void()> work) {
    std::string text;
    printwriter sink{[](void* user, const char* piece) { *static_cast<std::string*>(user) += piece; }, &text};
    const printwriter* previous = console_set_sink(&sink);
    work();
    console_set_sink(previous);
    return text;
  }
};

TEST_F(InspectorTest, ParsingRecordsEveryElementWithItsLine) {
  uint32_t rect = Load("<svg id='top'>\n<g id='g'>\n<rect id='r' x='10'/></g></svg>", "r");
  inspector_element_record* r = get_element_record_by_offset(view, rect, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->line, 3);
  EXPECT_STREQ(r->path, "faces/face.svgml");
  inspector_attr_record* x = List(rect, "x");
  ASSERT_NE(x, nullptr);
  // Values are recorded as the element formats them after parsing, so the markup's 10 reads back
  // with two decimals.
  EXPECT_STREQ(x->value, "10.00");
  EXPECT_STREQ(x->origin, "faces/face.svgml:3");
  EXPECT_EQ(x->kind, kInspectorKindXml);
}

TEST_F(InspectorTest, LikeChangesFoldIntoASkipMarkerAfterTwelve) {
  uint32_t rect = Load("<svg id='top'><rect id='r'/></svg>", "r");
  // Twelve changes, with the values 0 to 11, exactly fill the run and leave no marker yet.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Set(rect, "x", std::to_string(i).c_str()), 0);
  EXPECT_EQ(Count(List(rect, "x")), 12);
  ASSERT_EQ(Set(rect, "x", "12"), 0);
  inspector_attr_record* list = List(rect, "x");
  // The thirteenth change keeps twelve plain records and adds one marker node, 12 + 1 = 13.
  EXPECT_EQ(Count(list), 13);
  // The marker is searched for by its kind and not by position. A kind above 9 carries the number
  // of folded changes, so 10 stands for one and 17 for eight. The list is fetched anew on each
  // call because later changes replace its head.
  auto marker = [&]() -> inspector_attr_record* {
    for (inspector_attr_record* a = List(rect, "x"); a != nullptr; a = a->next) {
      if (a->kind > kInspectorKindMarker) return a;
    }
    return nullptr;
  };
  ASSERT_NE(marker(), nullptr);
  EXPECT_EQ(marker()->kind - kInspectorKindMarker, 1);
  // The seven values 13 to 19 bring the folded total from 1 to 8 while the list stays at 13 nodes.
  for (int i = 13; i < 20; ++i) ASSERT_EQ(Set(rect, "x", std::to_string(i).c_str()), 0);
  EXPECT_EQ(Count(List(rect, "x")), 13);
  EXPECT_EQ(marker()->kind - kInspectorKindMarker, 8);
  // Folding takes away older changes; the value set last is still at the head of the list.
  EXPECT_STREQ(List(rect, "x")->value, "19.00");
  // Another origin is never folded.
  ASSERT_EQ(Set(rect, "x", "1", "Widget"), 0);
  EXPECT_EQ(Count(List(rect, "x")), 14);
  std::string text = Console([&] { print_inspector(ctx, "r", "x"); });
  EXPECT_NE(text.find("PRULI: XML Inspector: Element with id 'r' (0)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Skipped 8 similar changes from: Application\n"), std::string::npos) << text;
}

TEST_F(InspectorTest, LongValuesAreCutAtWholeCharacters) {
  // A record has 128 bytes for a value, 127 without the terminator. The 130 letters are cut to 124
  // and the three dots fill the rest.
  std::string ascii(130, 'a');
  std::string wide = "a";
  // The second text is 1 + 64 * 2 = 129 bytes, also too long. The letter and 61 pairs take 123
  // bytes; the next pair would cover bytes 124 and 125 and so cross the 124-byte limit. The cut
  // moves back to 123, and the dots end the value at 126 bytes.
  for (int i = 0; i < 64; ++i) wide += "\xC3\xA9";
  uint32_t text =
      Load(("<svg id='top'><text id='t'>" + ascii + "</text><text id='u'>" + wide + "</text></svg>").c_str(), "t");
  ASSERT_EQ(Record(text, "text-buffer"), 0);
  ASSERT_EQ(Record(Find("u"), "text-buffer"), 0);
  inspector_attr_record* value = List(text, "text-buffer");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(strlen(value->value), 127u);
  EXPECT_EQ(std::string(value->value + 124), "...");
  // "a" and 64 two-byte characters: the cut falls before a whole one.
  value = List(Find("u"), "text-buffer");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value->value + 123), "...");
  Json::Value json;
  // In quotes, the shortened value still has to read as a JSON string.
  EXPECT_TRUE(ParseJson(std::string("\"") + value->value + "\"", &json));
}

TEST_F(InspectorTest, RemovedBytesMarkRecordsDeletedAndMoveTheRest) {
  uint32_t a = Load("<svg id='top'><rect id='a'/><rect id='b'/><rect id='c'/></svg>", "a");
  uint32_t b = get_svgml_elem(view, a, 0)->own_size + a;
  uint32_t c = get_svgml_elem(view, b, 0)->own_size + b;
  uint32_t size = c - b;
  // Tells the inspector that the bytes from b to c are gone, with an end limit high enough to take
  // in the records behind them. The element buffer itself is left as it was; this test is about
  // the bookkeeping alone.
  adjust_inspector_offsets(view, b, 0x7FFFFFFFu, -static_cast<int32_t>(size));
  inspector_svgml_record* s = get_svgml_record(view);
  ASSERT_NE(s, nullptr);
  int deleted = 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    if (s->elements[i].deleted) {
      ++deleted;
      // The deleted record keeps its old offset, so after the shift it shares offset b with the
      // record that moved down from c.
      EXPECT_EQ(s->elements[i].offset, b);
    }
  }
  EXPECT_EQ(deleted, 1);
  // c - size equals b, the offset the deleted record still holds. The lookup passes over deleted
  // records and so finds the one that moved here.
  EXPECT_NE(get_element_record_by_offset(view, c - size, 0), nullptr);
  EXPECT_NE(get_element_record_by_offset(view, a, 0), nullptr);
  const inspector_element_record* gone = nullptr;
  for (uint32_t i = 0; i < s->count; ++i) {
    if (s->elements[i].deleted) gone = &s->elements[i];
  }
  std::string text = Console([&] { print_inspector_element(view, gone, nullptr, 0); });
  // rfind with position 0 tests for a prefix, so the attributes printed further down are free to
  // change.
  EXPECT_EQ(text.rfind("<DELETED id='b'> faces/face.svgml:1\n  ein\n    0\n", 0), 0u) << text;
}

TEST_F(InspectorTest, JsonSelectsThenClearsAndParses) {
  uint32_t rect = Load("<svg id='top'>\n<rect id='r' x='10'/></svg>", "r");
  // A quote, a tab, a control character and a backslash each need escaping in JSON. If one were
  // written raw, the parse below would fail or give back a different id.
  ASSERT_EQ(Set(rect, "id", "q\"\t\x01\\"), 0);
  TextWriter first, second;
  // With offset 0 the element is found by its line and path. The request both prints the element
  // and selects it.
  ASSERT_EQ(print_inspector_svgml_json(&first.writer, ctx, 2, "faces/face.svgml", 0), 0);
  EXPECT_EQ(In()->selected_offset, rect);
  EXPECT_EQ(In()->selected_view, view);
  EXPECT_EQ(is_inspector_highlight_offset(view, rect), 1);
  // The same request again takes the selection back, which leaves INSPECTOR_NO_OFFSET behind. The
  // printed text does not depend on this switch, so both answers are equal.
  ASSERT_EQ(print_inspector_svgml_json(&second.writer, ctx, 2, "faces/face.svgml", 0), 0);
  EXPECT_EQ(In()->selected_offset, INSPECTOR_NO_OFFSET);
  EXPECT_EQ(is_inspector_highlight_offset(view, rect), 0);
  EXPECT_EQ(first.text, second.text);
  EXPECT_LE(first.largest, 511u);
  Json::Value json;
  ASSERT_TRUE(ParseJson(first.text, &json)) << first.text;
  EXPECT_EQ(json["absolute_path"].asString(), "faces/face.svgml");
  EXPECT_EQ(json["line"].asInt(), 2);
  const Json::Value& element = json["elements"][0];
  EXPECT_EQ(element["name"].asString(), "rect");
  bool seen = false;
  for (const Json::Value& attribute : element["attributes"]) {
    if (attribute["name"].asString() == "id") {
      // History entry 0 is the newest change, here the id set by the test and not the one from the
      // markup.
      EXPECT_EQ(attribute["history"][0]["value"].asString(), "q\"\t\x01\\");
      seen = true;
    }
  }
  EXPECT_TRUE(seen) << first.text;
  // The reader turns the escape back into the character, so the raw text is searched as well to
  // see that it was written as an escape.
  EXPECT_NE(first.text.find("\\u0001"), std::string::npos);
}

// A request that finds nothing returns kPruliNotFound, yet the writer still receives a complete
// JSON document, so the host-side tool can show the error without handling half an answer.
TEST_F(InspectorTest, FailedRequestsEndAsValidJson) {
  Load("<svg id='top'><rect id='r'/></svg>", "r");
  TextWriter out;
  std::string console =
      Console([&] { EXPECT_EQ(print_inspector_svgml_json(&out.writer, ctx, 1, "nowhere.svgml", 0), kPruliNotFound); });
  EXPECT_NE(console.find("PRULI: XML Inspector: No element found with line: '1' and path: 'nowhere.svgml'."),
            std::string::npos);
  Json::Value json;
  ASSERT_TRUE(ParseJson(out.text, &json)) << out.text;
  EXPECT_EQ(json["error"].asString(), "No data!");
  TextWriter none;
  // A line of -1 makes the request go by offset. The path is that of the loaded view this time,
  // but no element is recorded at offset 8.
  EXPECT_EQ(print_inspector_svgml_json(&none.writer, ctx, -1, "faces/face.svgml", 8), kPruliNotFound);
  ASSERT_TRUE(ParseJson(none.text, &json)) << none.text;
}

TEST_F(InspectorTest, MouseSelectionIsPendingUntilTheNextRequest) {
  uint32_t rect = Load("<svg id='top'><rect id='r'/></svg>", "r");
  // Records stand in parse order, so index 1 is the rect behind the top element. Its path is
  // replaced by one with a space and an ampersand to see both encoded, as %20 and %26, while the
  // slash stays as it is.
  pruli_strlcpy(get_svgml_record(view)->elements[1].path, "faces/my face&1.svgml", kInspectorPathSize);
  char* text = nullptr;
  int length = 0;
  ASSERT_EQ(set_inspector_mouse_select_element(view, rect, &text, &length), 0);
  // The length counts the terminator, hence the minus one. The text belongs to the caller, who
  // frees it through the context.
  std::string request(text, static_cast<size_t>(length - 1));
  glueFreeMemory(ctx, text);
  EXPECT_EQ(request,
            "GET /mouseSelect?path=faces/my%20face%261.svgml&offset=" + std::to_string(rect) + " HTTP/1.0\r\n\r\n");
  // The first selection has not been collected yet, so a second one is turned away with the
  // pending code and makes no new request.
  EXPECT_EQ(set_inspector_mouse_select_element(view, rect, &text, &length), kInspectorSelectionPending);
  TextWriter out;
  // A JSON request by offset answers the pending selection, and the view it was held for is
  // cleared. It succeeds although the element's own path was overwritten above.
  ASSERT_EQ(print_inspector_svgml_json(&out.writer, ctx, -1, "faces/face.svgml", rect), 0);
  EXPECT_EQ(In()->mouse_selected_view, nullptr);
  Json::Value json;
  EXPECT_TRUE(ParseJson(out.text, &json)) << out.text;
}

TEST_F(InspectorTest, DeletingTheViewFreesItsRecordsAndTheHighlight) {
  uint32_t rect = Load("<svg id='top'><rect id='r'/></svg>", "r");
  const float box[4] = {1, 2, 3, 4};
  const float matrix[6] = {1, 0, 0, 1, 0, 0};
  ASSERT_EQ(add_inspector_highlight(view, box, matrix, sizeof(matrix)), 0);
  int count = 0;
  float out[8];
  // A rectangle is four floats, so the eight in out have room for two; one was added, and one is
  // counted.
  get_inspector_svgml_highlight(out, 2, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[3], 4.0f);
  (void)rect;
  // The parser goes before the view it works on. The replacements made next are there for
  // TearDown, which deletes whatever view and parser the fixture holds.
  delete_parser(view);
  delete_svgml(view);
  view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(create_parser(view), 0);
  // With capacity 0 nothing is copied, so a null buffer will do to ask for the count.
  get_inspector_svgml_highlight(nullptr, 0, &count);
  EXPECT_EQ(count, 0);
  // The view's slot in the inspector outlives the view and is marked freed, which lets records
  // that refer to it find out that their source is gone.
  EXPECT_EQ(In()->records[0].freed, 1);
}

TEST_F(InspectorTest, CopiesTakeTheLineAndPathOfTheirSource) {
  uint32_t rect = Load("<svg id='top'>\n\n<rect id='r' x='3'/><rect id='s'/></svg>", "r");
  uint32_t other = Find("s");
  svgml* source = view;
  // A second view whose element is a copy of the rect.
  svgml* copy = create_svgml(ctx, "faces/copy.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(create_parser(copy), 0);
  ASSERT_EQ(parse_svgml(copy, -1, "<svg id='c'><rect id='k'/></svg>"), 0);
  ASSERT_EQ(parse_svgml_finish(copy), 0);
  delete_parser(copy);
  uint32_t k = copy->first_offset + get_svgml_elem(copy, copy->first_offset, 0)->own_size;
  ASSERT_EQ(copy_inspector_element(copy, source, k, rect), 0);
  ASSERT_EQ(copy_inspector_element(copy, source, k, other),
            0);  // a copy always gets a record of its own
  const inspector_svgml_record* s = get_svgml_record(copy);
  ASSERT_NE(s, nullptr);
  // Both copies were appended behind the two records that parsing made, so the copy of the rect is
  // last but one.
  const inspector_element_record* made = &s->elements[s->count - 2];
  // A line of -1 says that the record has no place of its own in a file; line and path come from
  // the record it refers to.
  EXPECT_EQ(made->line, -1);
  int line = 0;
  const char* path = nullptr;
  ASSERT_EQ(get_element_record_line_and_path(made, &line, &path), 0);
  EXPECT_EQ(line, 3);
  EXPECT_STREQ(path, "faces/face.svgml");
  // The history came along.
  uint32_t index = 0;
  // The index is worked out on the source's rect and used on the copy's lists, which holds because
  // both are of the same element type.
  ASSERT_EQ(get_inspector_attr_index(source, get_xml_elem_handle(source, rect), Attribute(rect, "x"), &index), 0);
  ASSERT_NE(made->lists[index], nullptr);
  EXPECT_STREQ(made->lists[index]->value, "3.00");
  std::string text = Console([&] { print_inspector_element(copy, made, "x", 0); });
  EXPECT_EQ(text.rfind("<rect> (inserted from faces/face.svgml:3)\n", 0), 0u) << text;
  // Once the source view is gone the path reads "No data!".
  delete_parser(view);
  delete_svgml(view);
  view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(create_parser(view), 0);
  // The call still succeeds once the source view is deleted. The copy's own record stays valid,
  // since it belongs to the view that is still alive, and the path is replaced by a fixed text.
  ASSERT_EQ(get_element_record_line_and_path(made, &line, &path), 0);
  EXPECT_STREQ(path, "No data!");
  delete_svgml(copy);
}

TEST_F(InspectorTest, SpansOfATextGetRecordsThatPointAtIt) {
  uint32_t text = Load(
      "<svg id='top'>\n<text id='t' "
      "max-tspans='2'>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</text></svg>",
      "t");
  const char* spans = "a <tspan fill='red'>b</tspan> c";
  // The spans do not come from the parsed markup: setting the text with tspan tags in it makes
  // them, and their records are added at that moment.
  ASSERT_EQ(parse_and_set_xml_elem_attribute(view, get_xml_elem_handle(view, text), Attribute(text, "text-buffer"),
                                             spans, static_cast<int>(strlen(spans))),
            0);
  const inspector_svgml_record* s = get_svgml_record(view);
  ASSERT_NE(s, nullptr);
  const inspector_element_record* span = nullptr;
  for (uint32_t i = 0; i < s->count; ++i) {
    // A span's record refers to the text element by offset, which is how it is told from the other
    // records here.
    if (s->elements[i].reference_offset == text) span = &s->elements[i];
  }
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span->line, -1);
  EXPECT_EQ(span->tag_type, static_cast<uint32_t>(SVGML_TYPE_TSPAN));
  int line = 0;
  const char* path = nullptr;
  ASSERT_EQ(get_element_record_line_and_path(span, &line, &path), 0);
  EXPECT_EQ(line, 2);
  // Selecting the text highlights its span too.
  TextWriter out;
  ASSERT_EQ(print_inspector_svgml_json(&out.writer, ctx, 2, "faces/face.svgml", 0), 0);
  EXPECT_EQ(In()->selected_offset, text);
  // The selection holds the text's offset, not the span's. The span is highlighted through its
  // reference to the text.
  EXPECT_EQ(is_inspector_highlight_offset(view, span->offset), 1);
}

TEST_F(InspectorTest, JsonShowsComputedSizesThatDifferFromTheStoredValue) {
  Load("<svg id='top' width='100' height='100'>\n<rect id='p' width='50%' height='40'/></svg>", "p");
  TextWriter out;
  ASSERT_EQ(print_inspector_svgml_json(&out.writer, ctx, 2, "faces/face.svgml", 0), 0);
  Json::Value json;
  ASSERT_TRUE(ParseJson(out.text, &json)) << out.text;
  std::string width, height;
  for (const Json::Value& attribute : json["elements"][0]["attributes"]) {
    if (attribute["name"].asString() == "width") width = attribute["history"][0]["value"].asString();
    if (attribute["name"].asString() == "height") height = attribute["history"][0]["value"].asString();
  }
  // Half of the 400-pixel view.
  EXPECT_EQ(width, "50.00% (200px)") << out.text;
  // The pixel size is added where it differs from the stored value. A plain 40 is 40 pixels
  // already, so it is printed without one.
  EXPECT_EQ(height, "40.00") << out.text;
}

TEST_F(InspectorTest, AnimationFramesAreRecordedWithTheAnimationsLine) {
  glueSetFloatValue(ctx, GLUE_ANIMATION_DURATION_SCALE, 1.0f);
  uint32_t rect = Load(
      "<svg id='top'>\n<rect id='r'>\n<animate id='a' attributeName='opacity' from='0' to='1' "
      "dur='1s'/>"
      "</rect></svg>",
      "r");
  const int64_t t = 100000;
  ASSERT_EQ(start_svgml_animation(view, view->first_offset, t, 35, 0), 0);
  for (int i = 1; i <= 20; ++i) {
    view->next_animation_time = 0;
    animate_one_svgml(view, 0, t + 10 * i, view->first_offset, view->end_offset);
  }
  inspector_attr_record* list = List(rect, "opacity");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, kInspectorKindAnimation);
  EXPECT_STREQ(list->origin, "faces/face.svgml:3");
  // 21 changes of one origin: twelve kept, the rest folded into a marker.
  EXPECT_EQ(Count(list), 13);
}

TEST_F(InspectorTest, StyledValuesNameTheirRule) {
  uint32_t rect = Load(
      "<svg id='top'>\n<style selector='.big' fill='#00ff00'/>\n<rect id='r' class='big' "
      "x='1'/></svg>",
      "r");
  inspector_attr_record* fill = List(rect, "fill");
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->kind, kInspectorKindCss);
  EXPECT_STREQ(fill->origin, "faces/face.svgml:2");
  EXPECT_EQ(Count(fill), 1);
  // The same value from the same rule again changes nothing.
  uint32_t style = view->first_offset + get_svgml_elem(view, view->first_offset, 0)->own_size;
  EXPECT_EQ(update_inspector_css(view, get_xml_elem_handle(view, rect), Attribute(rect, "fill"), fill->value, view,
                                 get_xml_elem_handle(view, style)),
            0);
  EXPECT_EQ(Count(List(rect, "fill")), 1);
  // A class change clears it; the styles applied again come ahead of that.
  ASSERT_EQ(reapply_inspector_css_attribute(view, get_xml_elem_handle(view, rect), Attribute(rect, "fill"), 0), 0);
  EXPECT_EQ(update_inspector_css(view, get_xml_elem_handle(view, rect), Attribute(rect, "fill"), "#0000ff", view,
                                 get_xml_elem_handle(view, style)),
            0);
  ASSERT_EQ(reapply_inspector_css_attribute(view, get_xml_elem_handle(view, rect), 0, 1), 0);
  fill = List(rect, "fill");
  // From the newest back: the value applied again, the class change, and the value from loading.
  ASSERT_EQ(Count(fill), 3);
  EXPECT_STREQ(fill->value, "#0000ff");
  EXPECT_EQ(fill->next->kind, kInspectorKindClassChange);
  EXPECT_STREQ(fill->next->value, "undefined");
  EXPECT_EQ(fill->next->next->kind, kInspectorKindCss);
}

TEST_F(InspectorTest, ViewsOfADefinitionFileElementUseTheDefinitionsRecords) {
  svgml* defs = create_svgml(ctx, "faces/lib.defs", 400, 400, SVGML_LOAD_DEFINITIONS | SVGML_LOAD_READ_ONLY, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(defs, nullptr);
  ASSERT_EQ(create_parser(defs), 0);
  // The unused first element shifts the offsets in the definitions, so that the view built from
  // "#top" has its rect at another offset. Without it, a lookup that forgot to translate offsets
  // could pass unnoticed.
  ASSERT_EQ(parse_svgml(defs, -1, "<svg id='a'/><svg id='top'>\n<rect id='label' x='5'/></svg>"), 0);
  ASSERT_EQ(parse_svgml_finish(defs), 0);
  delete_parser(defs);
  // Gives the offset of the element that follows in the buffer, which for a parent is its first
  // child.
  auto second = [](svgml* v, uint32_t first) { return first + get_svgml_elem(v, first, 0)->own_size; };
  uint32_t defs_top = second(defs, defs->first_offset);
  uint32_t defs_rect = second(defs, defs_top);
  svgml* one = construct_svgml(defs, ctx, "#top", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(read_svgml(one, 0), 0);
  uint32_t rect = second(one, one->first_offset);
  ASSERT_NE(rect, defs_rect);  // the copy starts elsewhere in its own buffer
  // No records of its own: lookups land in the definition's.
  EXPECT_EQ(get_svgml_record(one), get_svgml_record(defs));
  uint32_t count = get_svgml_record(defs)->count;
  EXPECT_EQ(count, 3u);  // reading the view added none
  inspector_element_record* r = get_element_record_by_offset(one, rect, 0);
  ASSERT_NE(r, nullptr);
  // The record carries the definition's offset although it was asked for with the view's, so
  // callers must not compare it with offsets in their own view.
  EXPECT_EQ(r->offset, defs_rect);
  int line = 0;
  const char* path = nullptr;
  ASSERT_EQ(get_inspector_element_line_and_path_from_offset(one, rect, &line, &path), 0);
  EXPECT_EQ(line, 2);
  EXPECT_STREQ(path, "faces/lib.defs");
  // Saving again finds the record; a change is kept with it.
  EXPECT_EQ(save_inspector_element(one, rect, 9), 0);
  EXPECT_EQ(get_svgml_record(defs)->count, count);
  uint32_t element = get_xml_elem_handle(one, rect);
  uint32_t x = create_xml_elem_attribute_handle_from_string(one, element, "x", 1);
  ASSERT_EQ(parse_and_set_xml_elem_attribute(one, element, x, "9", 1), 0);
  // The change is made in the view but lands in the definition's history, ahead of the 5 from the
  // markup. Other views of that definition would see it as well.
  ASSERT_EQ(update_inspector_offset(one, element, x, "Widget", 0, 0), 0);
  uint32_t index = 0;
  ASSERT_EQ(get_inspector_attr_index(one, element, x, &index), 0);
  const inspector_attr_record* list = get_element_record_by_offset(defs, defs_rect, 0)->lists[index];
  ASSERT_EQ(Count(list), 2);
  EXPECT_STREQ(list->value, "9.00");
  EXPECT_STREQ(list->next->value, "5.00");
  // The view goes first, as its records are looked up through the definition.
  delete_svgml(one);
  delete_svgml(defs);
}

TEST_F(InspectorTest, InstancesTakeTheirDefinitionsHistoryOfTheListedAttributes) {
  uint32_t use = Load(
      "<svg id='top'>\n<symbol id='s' fill='red' stroke-width='3' x='4'>\n<rect id='in' "
      "width='2'/></symbol>\n<use id='u' href='s'/></svg>",
      "u");
  // The use's own record first, then the symbol's, from the line it is on.
  inspector_attr_record* fill = List(use, "fill");
  ASSERT_NE(fill, nullptr);
  EXPECT_STREQ(fill->value, "red");
  EXPECT_STREQ(fill->origin, "faces/face.svgml:2");
  inspector_attr_record* x = List(use, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->origin, "faces/face.svgml:2");
  // Neither the stroke width nor the identity of the definition is listed.
  EXPECT_EQ(List(use, "stroke-width"), nullptr);
  inspector_attr_record* id = List(use, "id");
  ASSERT_EQ(Count(id), 1);
  EXPECT_STREQ(id->value, "u");
  // Not selective: every list; a record copied onto itself is left alone.
  uint32_t symbol = Find("s");
  // Without the selection the lists left out before come along too: the stroke width appears, and
  // the symbol's id joins the use's own, which makes two.
  ASSERT_EQ(copy_inspector_attribute_history(view, view, use, symbol, 0), 0);
  EXPECT_EQ(Count(List(use, "stroke-width")), 1);
  EXPECT_EQ(Count(List(use, "id")), 2);
  ASSERT_EQ(copy_inspector_attribute_history(view, view, symbol, symbol, 0), 0);
  EXPECT_EQ(Count(List(symbol, "fill")), 1);
  // The copied child is recorded as a copy of the symbol's child.
  uint32_t child = Find("in");
  ASSERT_GT(child, use);
  const inspector_element_record* copied = get_element_record_by_offset(view, child, 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->line, -1);
  int line = 0;
  const char* path = nullptr;
  ASSERT_EQ(get_element_record_line_and_path(copied, &line, &path), 0);
  EXPECT_EQ(line, 3);
  EXPECT_STREQ(List(child, "width")->value, "2.00");
  // Selecting the symbol highlights what was instanced from it.
  TextWriter out;
  ASSERT_EQ(print_inspector_svgml_json(&out.writer, ctx, 2, "faces/face.svgml", 0), 0);
  ASSERT_EQ(In()->selected_offset, symbol);
  // The child is not itself a copy of the symbol; it is highlighted because the element it was
  // copied from lies inside the symbol. The top element encloses the symbol and stays plain.
  EXPECT_EQ(is_inspector_highlight_offset(view, child), 1);
  EXPECT_EQ(is_inspector_highlight_offset(view, Find("top")), 0);
  // Every element, the copies too, has a record to take a change.
  EXPECT_EQ(update_all_inspector_elements(view, "Widget"), 0);
}

TEST_F(InspectorTest, RecordingAllElementsDropsRepeatsOfTheLastRecord) {
  uint32_t rect = Load("<svg id='top'><rect id='r' x='3'/></svg>", "r");
  // The steps build on each other: each one starts from the list the step before has left, so
  // their order cannot be changed.
  struct Step {
    const char* set;  // a value given without recording, or none
    const char* origin;
    int count;
    const char* newest;
  } steps[] = {
      {nullptr, "XML", 1, "3.00"},     // the same kind and value as the markup's
      {nullptr, "Widget", 2, "3.00"},  // another kind
      {nullptr, "Widget", 2, "3.00"},  // a repeat
      {"7", "Widget", 3, "7.00"},      // a new value
  };
  for (const Step& step : steps) {
    if (step.set != nullptr) {
      uint32_t element = get_xml_elem_handle(view, rect);
      // Sets the value without going through Set, which would record it. The change is then first
      // seen by the sweep over all elements.
      ASSERT_EQ(parse_and_set_xml_elem_attribute(view, element, Attribute(rect, "x"), step.set,
                                                 static_cast<int>(strlen(step.set))),
                0);
    }
    // A repeat is judged by kind and value, not by the origin text: "XML" differs from the file
    // and line in the markup's record, and is still dropped.
    ASSERT_EQ(update_all_inspector_elements(view, step.origin), 0);
    inspector_attr_record* x = List(rect, "x");
    ASSERT_EQ(Count(x), step.count) << step.origin;
    EXPECT_STREQ(x->value, step.newest);
  }
  // An attribute never given and never recorded stays without a list.
  EXPECT_EQ(List(rect, "opacity"), nullptr);
  // The sweeps cover the whole view, so the top element's id gains one record as well: the
  // markup's, then one from the first "Widget" sweep, whose repeats are dropped.
  EXPECT_EQ(Count(List(view->first_offset, "id")), 2);
}

TEST_F(InspectorTest, AnInsertedSymbolIsRecordedAsTheInstanceItBecomes) {
  uint32_t symbol = Load("<svg id='top'>\n<symbol id='s' x='1'/>\n<g id='g'/></svg>", "s");
  view->state_flags |= SVGML_STATE_READING;
  update_svgml_state(view);
  uint32_t top = get_xml_elem_handle(view, view->first_offset);
  uint32_t copy = insert_xml_elem_after(view, get_xml_elem_handle(view, Find("g")), top, "w", view,
                                        get_xml_elem_handle(view, symbol));
  ASSERT_NE(copy, 0u);
  const inspector_element_record* r = get_element_record_by_offset(view, get_xml_elem_offset(view, copy), 0);
  ASSERT_NE(r, nullptr);
  // The record holds the type in the low 20 bits, so the element's type is masked before the two
  // are compared.
  EXPECT_EQ(r->tag_type, get_xml_elem_tag_type(view, copy) & 0xFFFFFu);
  EXPECT_NE(r->tag_type, static_cast<uint32_t>(SVGML_TYPE_SYMBOL));
  int line = 0;
  const char* path = nullptr;
  ASSERT_EQ(get_element_record_line_and_path(r, &line, &path), 0);
  // The inserted element has no line of its own and reports the one of the symbol it was copied
  // from.
  EXPECT_EQ(line, 2);
}

TEST_F(InspectorTest, SetElementsAreRecordedWithTheirLine) {
  uint32_t rect = Load("<svg id='top'>\n<rect id='a' x='1'/>\n<set href='a' attributeName='x' to='5'/></svg>", "a");
  inspector_attr_record* x = List(rect, "x");
  // The set element takes effect while loading, so its value is recorded with the markup's kind.
  // The two records differ in their line: 3 for the set element, and 2 for the rect's own x behind
  // it.
  ASSERT_EQ(Count(x), 2);
  EXPECT_STREQ(x->value, "5.00");
  EXPECT_EQ(x->kind, kInspectorKindXml);
  EXPECT_STREQ(x->origin, "faces/face.svgml:3");
  EXPECT_STREQ(x->next->origin, "faces/face.svgml:2");
}

}  // namespace
