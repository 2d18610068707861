// Attribute expressions of read views: compiled while the markup is read,
// activated with the view, re-evaluated when their trove values change,
// carried by compiled markup files, and set again at run time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_test_util.h"
#include "text/shapedlayout.h"
#include "text/shapedtext.h"
#include "text/text_blob.h"
#include "tvx/tvx.h"

namespace {

namespace fs = std::filesystem;

// Feature number handed to glueEnable. With it on before the first read, that read produces one
// compiled write in host.compiled_writes.
constexpr int kCompiledMarkup = 11;

// Gives the same value on every call, so repeated reads of the face within a test see one
// unchanged checksum.
int Checksum(gluecontext*, uint32_t* out) {
  *out = 0x5678;
  return 0;
}

// Position matters here. The battery transform must stay the first expression, because one test
// patches function 1 of the block as its main function, and it must stay on the second line,
// because the inspector test expects an origin ending in ":2". The name "hidden" may occur only
// inside the symbol.
const char kFace[] =
    "<svg id='face'>\n"
    "<text id='level'>----------------<transform id='battery' attributeName='text-buffer' "
    "expression='getDataBinding(\"battery\", 0)'/></text>\n"
    "<text id='steps'>----------------<transform id='count' attributeName='text-buffer' "
    "expression='fmt(\"%d steps\", getDataBinding(\"steps\", 0))'/></text>\n"
    "<symbol id='template'><text id='inner'>--<transform attributeName='text-buffer' "
    "expression='getDataBinding(\"hidden\", 0)'/></text></symbol>\n"
    "</svg>\n";

// Gives each test a temporary root directory, a trove and the face file on disk. A test calls Read
// first, which registers the trove names, then Set to change the store and Notify to rerun the
// expressions that depend on it.
class ExpressionViewTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once apart. Tests of one process share the
    // path, so TearDown has to remove it.
    root = fs::temp_directory_path() / ("pruli_expr_" + std::to_string(getpid()));
    fs::create_directories(root / "faces");
    fs::create_directories(root / "cache");
    // Paths such as "/faces/face.svgml" resolve below this root. It is in place before the base
    // set-up and is reset only after the base teardown.
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
    host.compiled_directory = "/cache/";
    ASSERT_EQ(glueSetWidgetSetChecksumCallback(ctx, Checksum), 0);
    store = create_trove(ctx);
    glueSetTrove(ctx, store);
    // The unnamed stream closes at the end of the statement, so the file is complete before a test
    // reads it.
    std::ofstream(root.string() + "/faces/face.svgml", std::ios::binary) << kFace;
  }
  void TearDown() override {
    for (svgml* view : views) {
      // Deletes only views that are neither the context's current one nor linked to a neighbour.
      // The test reads the view's own fields, so every pointer still in the list must be alive; a
      // test that deletes a view itself takes it out first.
      if (glueGetSVGML(ctx) != view && view->prev == nullptr && view->next == nullptr) delete_svgml(view);
    }
    SvgmlTest::TearDown();
    scoped.reset();
    fs::remove_all(root);
  }
  // Creates a new view of the same file on each call and remembers it for TearDown. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  svgml* Read() {
    svgml* view = create_svgml(ctx, "/faces/face.svgml", 300, 400, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(read_svgml(view, 0), 0);
    views.push_back(view);
    return view;
  }
  // Reports a missing element or a failed read as a marker string, so that a comparison in a test
  // fails with a readable value.
  std::string Text(svgml* view, const char* id) {
    uint32_t at = find_svgml_elem(view, 0, 0, 8, 0, id);
    if (at == SVGML_NO_OFFSET) return "<no element>";
    uint32_t handle = get_xml_elem_handle(view, at);
    char buffer[256];
    int printed = get_xml_elem_attribute_as_string(view, handle, parse_standard_attribute_type("text-buffer", 11),
                                                   buffer, sizeof(buffer));
    delete_xml_elem_handle(view, handle);
    return printed == 0 ? std::string(buffer) : "error";
  }
  svgelement* Element(svgml* view, const char* id) {
    uint32_t at = find_svgml_elem(view, 0, 0, 8, 0, id);
    return at == SVGML_NO_OFFSET ? nullptr : get_svgml_elem(view, at, 0);
  }
  // The id stays -1 when the lookup stores nothing, which is how tests recognise a name that no
  // activation has registered.
  int Id(const char* name) {
    int id = -1;
    get_trove_value_id(store, name, &id);
    return id;
  }
  // Changes the store only; texts follow after Notify. A failed ASSERT leaves this helper, not the
  // calling test.
  void Set(const char* name, uint32_t value, int mode = kTroveSetAlways) {
    trove_value_block block{};
    std::memcpy(block.value, &value, 4);
    block.type = kTroveU32;
    ASSERT_EQ(set_trove_value(store, name, &block, mode, nullptr), 0);
  }
  // What the event loop does for a batch of changed values.
  int Notify(svgml* view, std::initializer_list<const char*> names) {
    // Turns names into ids first, so each name must already be registered by a Read.
    trove_id_set changed{};
    for (const char* name : names) trove_enable_id(&changed, Id(name), 1);
    return propagate_trove_changes_to_svgml_expressions(view, &changed);
  }

  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  trove* store = nullptr;
  std::vector<svgml*> views;
};

TEST_F(ExpressionViewTest, TroveChangesReevaluateTheExpressionsThatReadThem) {
  svgml* view = Read();
  ASSERT_NE(view->record->bytecode, nullptr);
  // Activation registered the names the view's expressions read.
  ASSERT_GE(Id("battery"), 0);
  ASSERT_GE(Id("steps"), 0);
  EXPECT_TRUE(is_trove_id_set(&view->record->bindings, Id("battery")));

  Set("battery", 42);
  ASSERT_EQ(Notify(view, {"battery"}), 0);
  EXPECT_EQ(Text(view, "level"), "42");
  EXPECT_EQ(Text(view, "steps"), "----------------");  // its ids did not change

  Set("steps", 1234);
  // The store now holds 50, but the next batch names only "steps", so the level text keeps the 42
  // of its last evaluation.
  Set("battery", 50, kTroveSetSilently);
  ASSERT_EQ(Notify(view, {"steps"}), 0);
  EXPECT_EQ(Text(view, "steps"), "1234 steps");
  EXPECT_EQ(Text(view, "level"), "42");  // not evaluated again
}

// A text an expression writes keeps its layout in the context's blob while
// the value gives the same text (the low-power engine draws its peer's
// layouts and lays a text out itself only once it changes); another text
// drops it.
TEST_F(ExpressionViewTest, AnExpressionsTextKeepsItsLayoutUntilItChanges) {
  svgml* view = Read();
  Set("steps", 1234);
  ASSERT_EQ(Notify(view, {"steps"}), 0);
  ASSERT_EQ(Text(view, "steps"), "1234 steps");
  auto* blob = static_cast<textblob*>(textblob_create(ctx, 0));
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(glueSetTextBlob(ctx, blob), 0);
  const uint64_t id = get_svgml_elem_unique_id_number(view, Element(view, "steps"));
  auto store_layout = [&] {
    shapedtext* text = nullptr;
    shapedlayout* layout = nullptr;
    const layoutinput input{};
    ASSERT_EQ(shapedtext_create(ctx, &text, 24, kDefaultStyleLow, kDefaultStyleHigh), 0);
    ASSERT_EQ(shapedlayout_create(ctx, &layout, text, &input), 0);
    // The blob takes the 64-bit element id as two words, low half first; the finds below use it
    // whole.
    ASSERT_EQ(shapedlayout_add_to_textblob(blob, layout, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)),
              0);
    ASSERT_EQ(shapedtext_add_to_textblob(blob, text, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32), 0), 0);
    shapedlayout_delete(ctx, layout);
    shapedtext_delete(ctx, text);
  };
  store_layout();
  // Setting the same number still causes a new evaluation, whose result is again "1234 steps".
  Set("steps", 1234);
  ASSERT_EQ(Notify(view, {"steps"}), 0);
  EXPECT_NE(textblob_find_shapedlayout(blob, id), nullptr) << "the same text lost its layout";
  EXPECT_NE(textblob_find_shapedtext(blob, id, 0), nullptr);
  Set("steps", 1235);
  ASSERT_EQ(Notify(view, {"steps"}), 0);
  EXPECT_EQ(Text(view, "steps"), "1235 steps");
  EXPECT_EQ(textblob_find_shapedlayout(blob, id), nullptr) << "another text kept the old layout";
  EXPECT_EQ(textblob_find_shapedtext(blob, id, 0), nullptr);
  // Detached from the context before it is deleted, so that teardown does not meet a dangling
  // pointer.
  glueSetTextBlob(ctx, nullptr);
  textblob_delete(ctx, blob);
}

TEST_F(ExpressionViewTest, ExpressionsInASymbolStayInactive) {
  svgml* view = Read();
  // Activation is what registers a name, so a negative id shows that the activation function
  // inside the symbol never ran.
  EXPECT_LT(Id("hidden"), 0);
  svgelement* battery = Element(view, "battery");
  ASSERT_NE(battery, nullptr);
  trove_id_set ids;
  std::memcpy(&ids, reinterpret_cast<uint8_t*>(battery) + kTvxExpressionTroveIds, sizeof(ids));
  EXPECT_TRUE(is_trove_id_set(&ids, Id("battery")));
  EXPECT_FALSE(is_trove_id_set(&ids, Id("steps")));
}

TEST_F(ExpressionViewTest, AFailedEvaluationKeepsTheAttribute) {
  svgml* view = Read();
  Set("battery", 7);
  ASSERT_EQ(Notify(view, {"battery"}), 0);
  ASSERT_EQ(Text(view, "level"), "7");
  // The same expression element running a function that fails.
  svgelement* battery = Element(view, "battery");
  ASSERT_NE(battery, nullptr);
  // The opcode sits in the top byte of an instruction word: 44 is divide and 14 return. The
  // failing divide ends the run, so the return is not reached.
  const uint32_t broken[] = {44u << 24, 14u << 24};  // divides two nones
  uint8_t* block = static_cast<uint8_t*>(view->record->bytecode);
  uint32_t instructions, first;
  std::memcpy(&instructions, block + 16, 4);
  uint32_t functions;
  std::memcpy(&functions, block + 24, 4);
  // Function records are 28 bytes, with the index of their first instruction at byte 4.
  // Instructions take 4 bytes each, so a first index of 5 puts the patch 20 bytes into the
  // instruction section.
  std::memcpy(&first, block + functions + 28 * 1 + 4, 4);
  std::memcpy(block + instructions + 4 * first, broken, sizeof(broken));
  // The call still returns 0; the failure shows only in the log and in the unchanged text.
  EXPECT_EQ(set_svgml_element_value_from_expression(view, battery, nullptr, 1), 0);
  EXPECT_EQ(Text(view, "level"), "7");
  EXPECT_TRUE(host.Logged("Empty expression result for element 'battery' attribute 'text-buffer'"));
  EXPECT_TRUE(host.Logged("Error: Instruction error"));
}

TEST_F(ExpressionViewTest, ACompiledFileCarriesTheBlock) {
  glueEnable(ctx, kCompiledMarkup, 1);
  svgml* parsed = Read();
  ASSERT_EQ(host.compiled_writes.size(), 1u);
  ASSERT_NE(parsed->record->bytecode, nullptr);
  svgml* loaded = Read();
  ASSERT_NE(loaded->record->bytecode, nullptr);
  // Equal sizes are asserted first, so the byte comparison stays inside both blocks.
  ASSERT_EQ(loaded->record->bytecode_size, parsed->record->bytecode_size);
  EXPECT_EQ(std::memcmp(loaded->record->bytecode, parsed->record->bytecode, parsed->record->bytecode_size), 0);
  Set("battery", 42);
  Set("steps", 3);
  ASSERT_EQ(Notify(parsed, {"battery", "steps"}), 0);
  ASSERT_EQ(Notify(loaded, {"battery", "steps"}), 0);
  EXPECT_EQ(Text(loaded, "level"), "42");
  EXPECT_EQ(Text(loaded, "steps"), "3 steps");
  EXPECT_EQ(Text(parsed, "level"), "42");
}

TEST_F(ExpressionViewTest, AnExpressionSetAtRunTimeGetsItsOwnBlock) {
  svgml* view = Read();
  Set("steps", 99);
  uint32_t at = find_svgml_elem(view, 0, 0, 8, 0, "count");
  ASSERT_NE(at, SVGML_NO_OFFSET);
  uint32_t handle = get_xml_elem_handle(view, at);
  uint32_t attribute = parse_standard_attribute_type("expression", 10);
  // With steps at 99 this yields 198. The length passed below leaves out the terminating NUL.
  const char formula[] = "getDataBinding('steps', 0) * 2";
  ASSERT_EQ(parse_and_set_xml_elem_attribute(view, handle, attribute, formula, sizeof(formula) - 1), 0);
  delete_xml_elem_handle(view, handle);
  svgelement* count = Element(view, "count");
  uint32_t program;
  std::memcpy(&program, reinterpret_cast<uint8_t*>(count) + kTvxExpressionPrivateBlock, 4);
  EXPECT_NE(program, 0u);
  uint16_t main;
  std::memcpy(&main, reinterpret_cast<uint8_t*>(count) + kTvxExpressionMain, 2);
  // The index counts within the element's own block, not the view's shared one.
  EXPECT_EQ(main, 1);
  ASSERT_EQ(Notify(view, {"steps"}), 0);
  EXPECT_EQ(Text(view, "steps"), "198");
  // A formula that does not compile leaves the element without one.
  handle = get_xml_elem_handle(view, at);
  EXPECT_NE(parse_and_set_xml_elem_attribute(view, handle, attribute, "1 +", 3), 0);
  delete_xml_elem_handle(view, handle);
  // The element is looked up again after the failed set instead of reusing the earlier pointer.
  std::memcpy(&program, reinterpret_cast<uint8_t*>(Element(view, "count")) + kTvxExpressionPrivateBlock, 4);
  EXPECT_EQ(program, 0u);
}

TEST_F(ExpressionViewTest, TheInspectorRecordsExpressionValuesWithTheExpressionsLine) {
  glueEnable(ctx, kGlueFeatureInspector, 1);
  // The inspector is installed and enabled before the read, so it is there when the expression
  // writes its value.
  glueSetInspector(ctx, create_inspector(ctx));
  ASSERT_NE(glueGetInspector(ctx), nullptr);
  enable_inspector(ctx, 1);
  svgml* view = Read();
  Set("battery", 42);
  ASSERT_EQ(Notify(view, {"battery"}), 0);
  ASSERT_EQ(Text(view, "level"), "42");
  uint32_t level = find_svgml_elem(view, 0, 0, 8, 0, "level");
  uint32_t element = get_xml_elem_handle(view, level);
  uint32_t attribute = create_xml_elem_attribute_handle_from_string(view, element, "text-buffer", 11);
  uint32_t index = 0;
  ASSERT_EQ(get_inspector_attr_index(view, element, attribute, &index), 0);
  const inspector_element_record* r = get_element_record_by_offset(view, level, 0);
  ASSERT_NE(r, nullptr);
  const inspector_attr_record* newest = r->lists[index];
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->kind, kInspectorKindAnimation);
  EXPECT_STREQ(newest->value, "42");
  std::string origin = newest->origin;
  EXPECT_EQ(origin.substr(origin.size() - 2), ":2") << origin;
  delete_xml_elem_handle(view, element);
  // Emptied before the view is deleted, since TearDown would otherwise read the freed view. The
  // inspector goes after the view, and the context's pointer to it is then cleared.
  views.clear();
  delete_svgml(view);
  delete_inspector(ctx, glueGetInspector(ctx));
  glueSetInspector(ctx, nullptr);
}

}  // namespace
